// The save of a drawing loaded from a drill file: an Excellon file in
// millimetres with decimal points (so that no reader has to guess a zero
// form or digit counts), a tool table of every diameter the drawing holds,
// and per tool its hits, straight slots as G85 and arcs as routed slots
// (G00 to the start, M15, G01 along the arc, M16).
//
// Holes are the drawing's filled circles (their diameter is the tool's);
// slots are its lines, arcs and polylines, whose pen width is the tool's:
// in millionths of the drawing's unit in an exact drawing, and, as the
// Gerber writer reads a host pen, the pen's number in drawing units in a
// host one.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/gerber.h"

namespace gbr {

namespace {

constexpr int32_t kOpenFlags = 0x4302;     // read-write, create, truncate, text mode
constexpr int32_t kOpenPermission = 0x80;  // write permission
constexpr int32_t kMaxTools = 9999;
// The largest distance of a routed arc's chords from the arc, in mm.
constexpr double kChordTolerance = 0.0005;
constexpr int32_t kMaxArcChords = 3600;

struct Point {
    double x, y;
};

// One tool's work: hits, and slots as point chains (two points for a
// straight slot, more for a routed arc).
struct ToolWork {
    double diameter;  // mm
    std::vector<Point> hits;
    std::vector<std::vector<Point>> slots;
};

struct Collected {
    double scale = 1.0;  // drawing units to mm
    bool exact = false;
    std::vector<ToolWork> tools;     // in the order the drawing first uses them
    std::vector<int32_t> byDiameter;  // indices into tools, by ascending diameter
    bool tooMany = false;
};

// The tool of a diameter, found by halving byDiameter (every object asks,
// and a drawing may hold millions of them and 9999 tools), or added.
ToolWork* ToolFor(Collected& c, double diameter) {
    const double key = std::round(diameter * 1e4) / 1e4;
    size_t low = 0;
    size_t high = c.byDiameter.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (c.tools[static_cast<size_t>(c.byDiameter[middle])].diameter < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < c.byDiameter.size()) {
        ToolWork& found = c.tools[static_cast<size_t>(c.byDiameter[low])];
        if (found.diameter == key) return &found;
    }
    if (static_cast<int32_t>(c.tools.size()) >= kMaxTools) {
        c.tooMany = true;
        return nullptr;
    }
    c.tools.push_back({key, {}, {}});
    const auto index = static_cast<int32_t>(c.tools.size() - 1);
    c.byDiameter.insert(c.byDiameter.begin() + static_cast<std::ptrdiff_t>(low), index);
    return &c.tools.back();
}

double PenDiameter(const Collected& c, const ObjectPen& pen) {
    const double width = c.exact ? pen.width1 / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE) : pen.width1;
    return width * c.scale;
}

std::vector<Point> ArcChain(const Collected& c, const ArcObject& arc) {
    const double radius = arc.radius * c.scale;
    // By value: the packed record holds the double where no reference may point.
    const double sweepDegrees = arc.sweep;
    const double sweep = std::clamp(sweepDegrees, -360.0, 360.0) * kPi / 180.0;
    int32_t chords = 1;
    if (radius > kChordTolerance) {
        const double step = 2.0 * std::acos(1.0 - kChordTolerance / radius);
        chords = std::clamp(CeilToInt(std::fabs(sweep) / step), 1, kMaxArcChords);
    }
    std::vector<Point> chain;
    const double start = arc.start * kPi / 180.0;
    for (int32_t i = 0; i <= chords; i++) {
        const double a = start + sweep * i / chords;
        chain.push_back({(arc.centre.x + arc.radius * std::cos(a)) * c.scale,
                         (arc.centre.y + arc.radius * std::sin(a)) * c.scale});
    }
    return chain;
}

int32_t CollectObject(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    Collected& c = *static_cast<Collected*>(user);
    union {
        CircleObject circle;
        LineObject line;
        ArcObject arc;
        PolylineObject polyline;
        uint8_t bytes[OBJECT_RECORD_MAX_SIZE];
    } record{};
    if (VectorGetObjectData(drawing, entry, entry->kind, &record) != 1) return 1;
    ToolWork* tool = nullptr;
    switch (entry->kind) {
        case kObjectCircle:
            if ((tool = ToolFor(c, 2.0 * record.circle.radius * c.scale)))
                tool->hits.push_back({record.circle.centre.x * c.scale, record.circle.centre.y * c.scale});
            break;
        case kObjectLine:
            if ((tool = ToolFor(c, PenDiameter(c, record.line.pen))))
                tool->slots.push_back({{record.line.p0.x * c.scale, record.line.p0.y * c.scale},
                                       {record.line.p1.x * c.scale, record.line.p1.y * c.scale}});
            break;
        case kObjectArc:
            if ((tool = ToolFor(c, PenDiameter(c, record.arc.pen)))) tool->slots.push_back(ArcChain(c, record.arc));
            break;
        case kObjectPolyline:
            if (record.polyline.count >= 2 && record.polyline.points &&
                (tool = ToolFor(c, PenDiameter(c, record.polyline.pen)))) {
                std::vector<Point> chain;
                for (int32_t i = 0; i < record.polyline.count; i++)
                    chain.push_back({record.polyline.points[i].x * c.scale, record.polyline.points[i].y * c.scale});
                tool->slots.push_back(std::move(chain));
            }
            break;
        default:
            break;  // a drill drawing holds no other kind
    }
    return c.tooMany ? 0 : 1;
}

void Append(std::string& out, const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    out += text;
}

std::string Coordinates(const Point& p) {
    std::string out;
    Append(out, "X%.4fY%.4f", p.x, p.y);
    return out;
}

void WriteTool(std::string& out, size_t index, const ToolWork& t) {
    out += 'T';
    out += std::to_string(index + 1);
    out += '\n';
    for (const Point& p : t.hits) {
        out += Coordinates(p);
        out += '\n';
    }
    for (const std::vector<Point>& chain : t.slots) {
        // Each chord its own G85 slot: round ends join them into the arc's
        // stroke, and readers without rout mode (gerbv) draw it too.
        for (size_t i = 1; i < chain.size(); i++) {
            out += Coordinates(chain[i - 1]);
            out += "G85";
            out += Coordinates(chain[i]);
            out += '\n';
        }
    }
}

std::string DrillText(const Collected& c, int32_t plating) {
    std::string out = "M48\n; DRILL file written by GerberFilter\n";
    if (plating == DRAWING_PLATING_PLATED) out += "; #@! TF.FileFunction,Plated,1,2,PTH\n";
    if (plating == DRAWING_PLATING_NON_PLATED) out += "; #@! TF.FileFunction,NonPlated,1,2,NPTH\n";
    if (plating == DRAWING_PLATING_MIXED) out += "; #@! TF.FileFunction,MixedPlating,1,2\n";
    out += "; FORMAT={-:-/ absolute / metric / decimal}\nFMAT,2\nMETRIC,TZ\n";
    for (size_t i = 0; i < c.tools.size(); i++) {
        out += 'T';
        out += std::to_string(i + 1);
        Append(out, "C%.4f\n", c.tools[i].diameter, 0.0);
    }
    out += "%\nG90\nG05\n";
    for (size_t i = 0; i < c.tools.size(); i++) WriteTool(out, i, c.tools[i]);
    out += "T0\nM30\n";
    return out;
}

int32_t WriteText(const char* fileName, const std::string& text) {
    const int32_t output = KernelFileOpen(fileName, kOpenFlags, kOpenPermission);
    if (output < 0) return kStatusOpenFailed;
    int32_t status = 1;
    for (size_t at = 0; at < text.size() && status == 1;) {
        const int32_t chunk = static_cast<int32_t>(std::min<size_t>(text.size() - at, size_t{1} << 20));
        if (KernelFileWrite(output, text.data() + at, chunk) < 0) status = kStatusWriteFailed;
        at += static_cast<size_t>(chunk);
    }
    if (KernelFileClose(output) < 0 && status == 1) status = kStatusWriteFailed;
    return status;
}

}  // namespace

int32_t WriteExcellon(const char* fileName, DrawingHandle* drawing) {
    try {
        Collected c;
        c.exact = drawing->geometry == DRAWING_GEOMETRY_EXACT;
        c.scale = drawing->unit == DRAWING_UNIT_INCH ? 25.4 : 1.0;
        const int32_t walked = VectorEnumObjects(drawing, CollectObject, &c, 0);
        if (c.tooMany) return kStatusTooManyApertures;
        if (walked < 0) return walked;
        return WriteText(fileName, DrillText(c, drawing->plating));
    } catch (...) {
        // Only the standard library's containers throw here: out of memory.
        return kStatusNoMemory;
    }
}

}  // namespace gbr
