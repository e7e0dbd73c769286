// The load of an Excellon drill file: its text is read into holes and slots
// (excellon_read.cpp), which are then drawn with the Gerber reader's own
// shapes, as a flash and a stroke of a circular aperture of the tool's
// diameter, so that either geometry's pen rule holds for them as it holds
// for Gerber artwork.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "Common/excellon.h"
#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {

// The file's whole text: the stream's first fill and the rest of the file
// after it (not zero-filled first: every byte kept is one read). A read
// that fails ends the text there, as the end of the data ends a Gerber
// parse.
struct FileText {
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
};

FileText ReadWholeFile(const InputStream& stream) {
    FileText text;
    const int32_t first = std::max(0, std::min(stream.remaining, stream.capacity));
    const size_t size = static_cast<size_t>(std::max(stream.remaining, first));
    text.bytes.reset(new char[size + 1]);
    std::memcpy(text.bytes.get(), stream.buffer, static_cast<size_t>(first));
    size_t at = static_cast<size_t>(first);
    while (at < size) {
        const int32_t want = static_cast<int32_t>(std::min<size_t>(size - at, size_t{1} << 20));
        const int32_t got = KernelFileRead(stream.handle, text.bytes.get() + at, want);
        if (got <= 0) break;
        at += static_cast<size_t>(got);
    }
    text.length = at;
    return text;
}

// A circular aperture of one diameter, as the shapes take it.
struct ToolAperture {
    double diameter = 0.0;
    Aperture aperture{};
    explicit ToolAperture(double d) : diameter(d) {
        aperture.typeLetter = 'C';
        aperture.modifierCount = 1;
        aperture.modifiers = &diameter;
    }
};

int32_t PlotHole(ParserContext& context, const drill::Hole& hole, ToolAperture& tool) {
    GraphicsState& g = context.gstate;
    g.curX = hole.x;
    g.curY = hole.y;
    g.operation = 3;
    g.circularMode = kLinear;
    return ExecuteOperation(g, context.regionPoints, context.drawing, &tool.aperture);
}

int32_t PlotSlot(ParserContext& context, const drill::Slot& slot, ToolAperture& tool) {
    GraphicsState& g = context.gstate;
    g.prevX = slot.x0;
    g.prevY = slot.y0;
    g.curX = slot.x1;
    g.curY = slot.y1;
    g.operation = 1;
    if (slot.arc == 0) {
        g.circularMode = kLinear;
        return ExecuteOperation(g, context.regionPoints, context.drawing, &tool.aperture);
    }
    // As a circular block of a multi-quadrant Gerber file: the operation
    // keeps the widths, the arc follows.
    g.circularMode = slot.arc == 1 ? kCircularClockwise : kCircularCounterClockwise;
    g.clockwise = slot.arc == 1 ? 1 : 0;
    g.singleQuadrant = 0;
    g.quadrantModeSet = 1;
    g.quarterArc = 0;
    g.offCircle = 0;
    g.centreX = slot.cx;
    g.centreY = slot.cy;
    g.arcBlock = 1;
    int32_t status = ExecuteOperation(g, context.regionPoints, context.drawing, &tool.aperture);
    if (status >= 0) {
        const int32_t arc = g.family->blockArc(g, context.drawing, context.regionPoints, &tool.aperture);
        if (arc < 0 && g.geometryUsed >= g.geometryBudget) status = arc;
    }
    g.arcBlock = 0;
    g.circularMode = kLinear;
    return status;
}

// The drawing's unit for the plotter, once, before the first shape.
void StartPlot(ParserContext& context, const drill::Drill& d) {
    GraphicsState& g = context.gstate;
    g.unitPoints = d.inch ? 72.0 : 72.0 / 25.4;
    g.family->unitChanged(g);
    g.operation = 2;
}

// Draws each hole as the reader takes it, so that a load keeps none of them.
class PlotSink final : public drill::HoleSink {
public:
    explicit PlotSink(ParserContext& context) : context_(context) {}
    bool Take(const drill::Drill& d, const drill::Hole& hole) override {
        if (!started_) {
            StartPlot(context_, d);
            started_ = true;
        }
        ToolAperture tool(drill::DrawnDiameter(d, d.tools[static_cast<size_t>(hole.tool)]));
        status_ = PlotHole(context_, hole, tool);
        return status_ >= 0;
    }
    // The slots, after every hole.
    int32_t Finish(const drill::Drill& d) {
        if (!started_) StartPlot(context_, d);
        started_ = true;
        for (const drill::Slot& slot : d.slots) {
            ToolAperture tool(drill::DrawnDiameter(d, d.tools[static_cast<size_t>(slot.tool)]));
            const int32_t status = PlotSlot(context_, slot, tool);
            if (status < 0) return status;
        }
        return 1;
    }
    int32_t status() const { return status_; }

private:
    ParserContext& context_;
    bool started_ = false;
    int32_t status_ = 1;
};

// The drill's facts for the host's load report: units and format, its
// tools with their hits, slots and plating, attributes and the program
// that wrote it.
void NoteDrill(ParserContext& context, const drill::Drill& d) {
    if (!context.report) return;
    NoteFileKind(context, REPORT_FILE_EXCELLON);
    context.report->firstUnit = d.inch ? DRAWING_UNIT_INCH : DRAWING_UNIT_MM;
    LoadReport& r = *context.report->report;
    r.unitsDeclared = d.unitSource == drill::Source::kFile ? 1 : 0;
    r.formatDeclared = d.digitsSource == drill::Source::kFile || d.zerosSource == drill::Source::kFile ? 1 : 0;
    // Zeros kept at the front are zeros omitted at the back, and the other way.
    r.zeroOmission = d.zeros == drill::Zeros::kLeading ? 'T' : 'L';
    r.notation = d.incremental ? 'I' : 'A';
    r.xIntegerDigits = r.yIntegerDigits = d.integerDigits;
    r.xDecimalDigits = r.yDecimalDigits = d.decimalDigits;
    for (const drill::Tool& t : d.tools) {
        ReportTool tool{};
        tool.number = t.number;
        tool.hits = static_cast<int32_t>(std::min<int64_t>(t.hits, INT32_MAX));
        tool.slots = static_cast<int32_t>(std::min<int64_t>(t.slots, INT32_MAX));
        const drill::Plating p = t.plating != drill::Plating::kUnknown ? t.plating : d.plating;
        tool.plated = p == drill::Plating::kPlated ? 1 : p == drill::Plating::kNonPlated ? 0 : -1;
        tool.diameter = drill::DrawnDiameter(d, t);
        NoteTool(context, tool);
    }
    for (const drill::Attribute& a : d.attributes) {
        const std::string text = a.name + "," + a.value;
        NoteAttributeText(context, text.data(), text.size(), a.offset);
    }
    if (!d.generator.empty()) NoteGeneratorText(context, d.generator.data(), d.generator.size());
}

int32_t ReadDrillStatus(int32_t read) {
    if (read == drill::kDrillBudget) return kStatusGeometryBudget;
    if (read == drill::kDrillUnreadable) return kStatusNotGerber;
    return read;
}

}  // namespace

bool IsDrillFile(const InputStream& stream) {
    // A line cut at the end of the fill is left out unless the file ends there.
    const int32_t valid = std::min(stream.remaining, stream.capacity);
    if (valid <= 0) return false;
    size_t length = static_cast<size_t>(valid);
    const char* text = reinterpret_cast<const char*>(stream.buffer);
    if (stream.remaining > stream.capacity) {
        while (length > 0 && text[length - 1] != '\n' && text[length - 1] != '\r') length--;
    }
    return drill::LooksLikeDrill(text, length);
}

int32_t ParseDrill(ParserContext& context) {
    try {
        const FileText text = ReadWholeFile(context.input);
        // The stream's file is read to its end: no command was left unread.
        context.input.remaining = 0;
        drill::Drill d;
        const std::string name = context.fileName ? context.fileName : "";
        PlotSink plot(context);
        const int32_t read = drill::ReadDrill(text.bytes.get(), text.length, name, context.gstate.geometryBudget, d, &plot);
        NoteDrill(context, d);
        if (read == drill::kDrillStopped) return plot.status();
        if (read != drill::kDrillRead) return ReadDrillStatus(read);
        DrawingHandle* drawing = context.drawing;
        drawing->source = DRAWING_SOURCE_EXCELLON;
        drawing->plating = static_cast<int32_t>(d.plating);
        drawing->unit = d.inch ? DRAWING_UNIT_INCH : DRAWING_UNIT_MM;
        const int64_t warnings = static_cast<int64_t>(drawing->warnings) + static_cast<int64_t>(d.warnings.size());
        drawing->warnings = static_cast<int32_t>(std::min<int64_t>(warnings, INT32_MAX));
        int32_t status = plot.Finish(d);
        const int32_t finished = context.gstate.family->finish(context);
        if (status >= 0 && finished < 0) status = finished;
        if (status < 0) return status;
        return context.gstate.drawn;
    } catch (...) {
        // Only the standard library's containers throw here: out of memory.
        return kStatusNoMemory;
    }
}

}  // namespace gbr
