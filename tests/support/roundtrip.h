// What a saved drawing must bring back when it is loaded again: the objects
// of a drawing counted by kind, and the rules that tie the counts of a
// drawing the reader made to those of the same drawing saved and read back.
// Header only, so that the fuzz targets share it without the test support
// library.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/vector.h"

namespace roundtrip {

struct KindCounts {
    long lines = 0;         // every line ...
    long drawnLines = 0;    // ... and those with two distinct, writable ends
    long rectangles = 0;
    long polygons = 0;
    long circles = 0;
    long arcs = 0;
    long chords = 0;
    long others = 0;
};

// Ends the writer prints: a line to the point it starts from writes nothing.
inline bool DrawnLine(const LineObject& line) {
    const double values[] = {line.p0.x, line.p0.y, line.p1.x, line.p1.y};
    for (double value : values) {
        if (!std::isfinite(value) || std::fabs(value) > 1e300) return false;
    }
    return line.p0.x != line.p1.x || line.p0.y != line.p1.y;
}

inline KindCounts CountKinds(DrawingHandle* drawing) {
    KindCounts counts;
    VectorEnumObjects(
        drawing,
        [](DrawingHandle* owner, const ObjectEntry* entry, void* user) -> int32_t {
            KindCounts& c = *static_cast<KindCounts*>(user);
            switch (entry->kind) {
                case kObjectLine: {
                    c.lines++;
                    LineObject line;
                    std::memset(&line, 0, sizeof line);
                    if (VectorGetObjectData(owner, entry, kObjectLine, &line) == 1) {
                        if (DrawnLine(line)) c.drawnLines++;
                        VectorFreeObjectData(kObjectLine, &line);
                    }
                    break;
                }
                case kObjectRectangle: c.rectangles++; break;
                case kObjectPolygon: c.polygons++; break;
                case kObjectCircle: c.circles++; break;
                case kObjectArc: c.arcs++; break;
                case kObjectChord: c.chords++; break;
                default: c.others++; break;
            }
            return 1;
        },
        &counts, 0);
    return counts;
}

inline std::string Describe(const KindCounts& c) {
    return "lines " + std::to_string(c.lines) + " (drawn " + std::to_string(c.drawnLines) + "), rectangles " +
           std::to_string(c.rectangles) + ", polygons " + std::to_string(c.polygons) + ", circles " +
           std::to_string(c.circles) + ", arcs " + std::to_string(c.arcs) + ", chords " + std::to_string(c.chords) +
           ", others " + std::to_string(c.others);
}

// How much a comparison asks. Any drawing: what the writer guarantees for
// every drawing the reader can make. Real boards: also what holds for every
// board of the corpus, where no shape is degenerate.
enum class Rules { kAnyDrawing, kRealBoards };

// "" when a drawing the reader made (original) and the same drawing saved
// and loaded again (reloaded) agree, else what does not. The writer strokes
// lines and arcs, flashes circles and writes filled rectangles, polygons and
// chords as regions, so:
// - no straight stroke comes back as anything else (only a degenerate arc may
//   come back straight);
// - no flash is lost (a hole may come back as a flash of its own);
// - on real boards, every stroke comes back as one stroke, and no filled
//   shape is lost (the region of a chord reads back as a polygon and a
//   chord). A contrived drawing may hold an arc or a region too small to
//   read back as anything.
inline std::string Disagreement(const KindCounts& original, const KindCounts& reloaded, Rules rules) {
    std::string fault;
    if (reloaded.lines < original.drawnLines) fault += "straight strokes lost; ";
    if (reloaded.circles < original.circles) fault += "flashes lost; ";
    if (rules == Rules::kRealBoards) {
        if (reloaded.lines + reloaded.arcs != original.drawnLines + original.arcs)
            fault += "strokes do not come back one for one; ";
        if (reloaded.polygons + reloaded.chords < original.rectangles + original.polygons)
            fault += "filled shapes lost; ";
    }
    if (fault.empty()) return fault;
    return fault + "original: " + Describe(original) + "; reloaded: " + Describe(reloaded);
}

}  // namespace roundtrip
