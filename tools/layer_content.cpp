#include "layer_content.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/records.h"
#include "host/vector.h"
#include "tooling.h"

namespace {

// Strokes wider than this are artwork, not the thin line of an outline.
constexpr double kOutlineWidestMm = 1.0;
// Stroke ends closer than this meet.
constexpr double kMeetMm = 0.02;
// Beyond this many strokes a layer is not measured end by end.
constexpr long kMostStrokes = 200000;
constexpr double kPi = 3.14159265358979323846;

struct Point {
    double x, y;
};

struct Measure {
    DrawingHandle* drawing = nullptr;
    double mmPerUnit = 25.4;
    LayerShape* shape = nullptr;
    std::vector<Point> ends;
};

double PenWidthMm(const ObjectPen& pen, double mmPerUnit) {
    return pen.width1 / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE) * mmPerUnit;
}

void AddStroke(Measure& m, Point a, Point b, double widthMm) {
    m.shape->strokes++;
    m.shape->widestStroke = std::max(m.shape->widestStroke, widthMm);
    if (std::hypot(a.x - b.x, a.y - b.y) < kMeetMm) return;  // a closed stroke has no ends
    m.ends.push_back(a);
    m.ends.push_back(b);
}

int32_t MeasureObject(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    Measure& m = *static_cast<Measure*>(user);
    if (m.shape->strokes > kMostStrokes) return 0;
    const double s = m.mmPerUnit;
    if (entry->kind == kObjectLine) {
        LineObject line;
        if (VectorGetObjectData(drawing, entry, entry->kind, &line) != 1) return 1;
        AddStroke(m, {line.p0.x * s, line.p0.y * s}, {line.p1.x * s, line.p1.y * s}, PenWidthMm(line.pen, s));
    } else if (entry->kind == kObjectArc) {
        ArcObject arc;
        if (VectorGetObjectData(drawing, entry, entry->kind, &arc) != 1) return 1;
        const double a0 = arc.start * kPi / 180, a1 = (arc.start + arc.sweep) * kPi / 180;
        const double cx = arc.centre.x * s, cy = arc.centre.y * s, r = arc.radius * s;
        AddStroke(m, {cx + r * std::cos(a0), cy + r * std::sin(a0)}, {cx + r * std::cos(a1), cy + r * std::sin(a1)},
                  PenWidthMm(arc.pen, s));
    } else if (entry->kind == kObjectPolyline) {
        PolylineObject poly;
        if (VectorGetObjectData(drawing, entry, entry->kind, &poly) != 1 || poly.count < 2) return 1;
        const ObjectPoint& a = poly.points[0];
        const ObjectPoint& b = poly.points[poly.count - 1];
        AddStroke(m, {a.x * s, a.y * s}, {b.x * s, b.y * s}, PenWidthMm(poly.pen, s));
    } else {
        m.shape->filled++;
    }
    return 1;
}

// Ends that no other end lies within kMeetMm of.
long DanglingEnds(std::vector<Point>& ends) {
    std::sort(ends.begin(), ends.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    std::vector<bool> met(ends.size(), false);
    for (size_t i = 0; i < ends.size(); i++) {
        for (size_t j = i + 1; j < ends.size() && ends[j].x - ends[i].x <= kMeetMm; j++) {
            if (std::fabs(ends[j].y - ends[i].y) <= kMeetMm) met[i] = met[j] = true;
        }
    }
    return static_cast<long>(std::count(met.begin(), met.end(), false));
}

}  // namespace

LayerShape MeasureLayer(const std::string& path) {
    LayerShape shape;
    FilterLibrary filter;
    if (!filter.Open()) return shape;
    EngineDrawingHolder holder;
    DrawingHandle* drawing = holder.get();
    if (LoadDrawing(filter, path, drawing, DRAWING_GEOMETRY_EXACT) != 1) return shape;
    shape.loaded = true;
    Measure m;
    m.drawing = drawing;
    m.mmPerUnit = drawing->unit == DRAWING_UNIT_MM ? 1.0 : 25.4;
    m.shape = &shape;
    VectorEnumObjects(drawing, MeasureObject, &m, 0);
    double extent[4];
    if (VectorObjectCount(drawing) > 0 && VectorGetExtent(drawing, extent) == 1) {
        shape.hasExtent = true;
        for (int i = 0; i < 4; i++) shape.extent[i] = extent[i] * m.mmPerUnit;
    }
    shape.danglingEnds = shape.strokes > kMostStrokes ? shape.strokes : DanglingEnds(m.ends);
    return shape;
}

bool LooksLikeOutline(const LayerShape& shape) {
    return shape.loaded && shape.strokes > 0 && shape.filled == 0 && shape.danglingEnds == 0 &&
           shape.widestStroke <= kOutlineWidestMm;
}

bool EnclosesOthers(const LayerShape& candidate, const std::vector<LayerShape>& others) {
    if (!candidate.hasExtent) return false;
    // The outline's stroke is half outside the board; artwork may touch it.
    const double slack = candidate.widestStroke + kMeetMm;
    int inside = 0;
    for (const LayerShape& other : others) {
        if (!other.hasExtent) continue;
        if (other.extent[0] < candidate.extent[0] - slack || other.extent[1] < candidate.extent[1] - slack ||
            other.extent[2] > candidate.extent[2] + slack || other.extent[3] > candidate.extent[3] + slack) {
            return false;
        }
        inside++;
    }
    return inside > 0;
}

LayerIdentity ConfirmByContent(const std::string& path, const LayerIdentity& id, NameStrength strength,
                               LayerShape& candidate) {
    const bool namedOutline = strength == NameStrength::kStrong && id.type == LayerType::kOutline;
    if (strength != NameStrength::kNone && strength != NameStrength::kMechanical && !namedOutline) return id;
    const LayerShape shape = MeasureLayer(path);
    LayerIdentity found = id;
    if (namedOutline) {
        if (!shape.loaded || shape.strokes > 0) return id;
        found = LayerIdentity{};
        found.note = "named as an outline, but it holds no strokes";
        return found;
    }
    found.from = IdentitySource::kContent;
    if (strength == NameStrength::kMechanical) {
        // An Altium mechanical layer: the board outline when it is nothing
        // else, a drawing when it has text, dimensions or a frame besides.
        const bool outline = LooksLikeOutline(shape);
        found.type = outline ? LayerType::kOutline : LayerType::kDrawing;
        found.side = outline ? BoardSide::kAll : BoardSide::kNone;
        return found;
    }
    found = LayerIdentity{};
    found.note = "neither its attributes, its name nor its artwork says which layer it is";
    if (LooksLikeOutline(shape)) candidate = shape;
    return found;
}
