// The bounds of a save's output. A drawing that loads made may be saved into
// at most its allowance of bytes (-19 past it), and into no more polarity
// statements than the file could be loaded again with (-20). Both are kept
// statement by statement as the file is written; this module makes sure a
// save they refuse writes next to nothing before it stops.
//
// The collecting pass already meets every object the writing pass writes:
// it notes about how many bytes each takes (a flash ten, a stroke or each
// side of a polygon that moves eight, as their shortest statements do) and
// how often the polarity changes from one object to the next. Where that
// says the file would go past either bound, the writing pass is rehearsed on
// a copy of the save's state, its statements counted and not written; a
// rehearsal the bounds refuse refuses the save with the status the writing
// pass would have given, before any of it reaches the file. Anything else
// (an estimate off the mark, say for polygons written with their arcs) is
// written as always, held to both bounds as it goes, so that what a save
// writes and reports is decided by the writing pass alone. Files within their
// bounds, which are all real files by far, never come near the estimate's
// threshold and are not rehearsed.
//
// Past the most polarity statements a file within its allowance could be
// loaded again with, the refusal is certain whatever follows: the rest of
// the walk is counted, not written.
#include <algorithm>
#include <cstring>

#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

constexpr const char* kPathWriterBudget = ".\\Common\\writer_budget";

// The shortest statements: a draw or move of one word ("\r\nX0D01*"), a
// flash ("\r\nX0Y0D03*"), and a region's "\r\nG36*" and "\r\nG37*".
constexpr int64_t kShortestDraw = 8;
constexpr int64_t kShortestFlash = 10;
constexpr int64_t kRegionBytes = 12;
constexpr int64_t kMostExpected = INT64_MAX / 4;

// Draws along the points to each point that does not print where the one
// before it does.
int64_t MovingDraws(const WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points) return 0;
    int64_t draws = 0;
    for (int32_t i = 1; i < count; i++) {
        const bool moves = Out(context, points[i].x) != Out(context, points[i - 1].x) ||
                           Out(context, points[i].y) != Out(context, points[i - 1].y);
        draws += moves ? 1 : 0;
    }
    return draws;
}

int64_t ExpectedBytes(const WriterContext& context, int32_t kind, const RecordBuffer& record) {
    switch (kind) {
        case kObjectLine: {
            const ObjectPoint ends[2] = {record.line.p0, record.line.p1};
            if (MovingDraws(context, ends, 2) == 1) return kShortestDraw;
            // An exact drawing's line of no length is a draw in place.
            return context.format.exact ? kShortestFlash : 0;
        }
        case kObjectPolyline:
            return kShortestDraw * MovingDraws(context, record.polyline.points, record.polyline.count);
        case kObjectPolygon: {
            const int64_t region = context.filled == 1 ? kRegionBytes : 0;
            if (!context.arcPath)
                return kShortestDraw * MovingDraws(context, record.polygon.points, record.polygon.count) + region;
            // Written from its arc path: a statement for each line's end and
            // each arc (its centre and end are two points of the path).
            int64_t statements = 0;
            for (int32_t i = 1; i < context.arcPath->count; i++)
                statements += context.arcPath->types[i] == kPathArcCentre ? 0 : 1;
            return kShortestDraw * statements + region;
        }
        default: return kShortestFlash;
    }
}

// Whether the estimate says the writing pass goes past a bound.
bool ExpectedPastBounds(const WriterContext& context) {
    if (context.allowance <= 0) return false;
    const int64_t room = context.allowance - context.written;
    const int64_t rest = context.expectedBytes + static_cast<int64_t>(sizeof kTrailer - 1);
    if (rest > room) return true;
    return context.expectedPolarity > GeometryBudgetFor(context.written + rest) / kLayerUnits;
}

}  // namespace

void NoteExpectedOutput(WriterContext& context, int32_t kind, const RecordBuffer& record) {
    const int64_t bytes = ExpectedBytes(context, kind, record);
    // Held far below the largest value, so that the sums above stay exact.
    context.expectedBytes = std::min(context.expectedBytes + bytes, kMostExpected);
    if (context.styleSeen == 1 && context.clearPolarity != context.lastClear) context.expectedPolarity++;
    context.styleSeen = 1;
    context.lastClear = context.clearPolarity;
}

void CountPolarityStatement(WriterContext& context) {
    context.polarityStatements++;
    // The file is at most its allowance long, and the most statements a
    // load of it may make layers of grows with its length.
    if (context.allowance > 0 && context.polarityStatements > GeometryBudgetFor(context.allowance) / kLayerUnits)
        context.counting = 1;
}

bool LoadsBack(const WriterContext& context) {
    return context.polarityStatements <= GeometryBudgetFor(context.written) / kLayerUnits;
}

int32_t RefusalBeforeWriting(WriterContext& context) {
    if (!ExpectedPastBounds(context)) return 1;
    // The rehearsal's state is a copy of the whole save's (the aperture table
    // included), in the kernel's memory; without it the file is written and
    // held to its bounds as it goes.
    auto* rehearsal = static_cast<WriterContext*>(KernelAlloc(1, sizeof(WriterContext), 109, kPathWriterBudget));
    if (!rehearsal) return 1;
    std::memcpy(rehearsal, &context, sizeof context);
    rehearsal->counting = 1;
    int32_t status = WritingPass(*rehearsal);
    if (status == kStatusOutputBudget || status == kStatusOutputUnloadable) {
        // What the walk could not write is reported as the writing pass
        // would have counted it.
        std::memcpy(context.unwritten, rehearsal->unwritten, sizeof context.unwritten);
    } else {
        status = 1;
    }
    KernelFree(rehearsal, 121, kPathWriterBudget);
    return status;
}

}  // namespace gbr::writer
