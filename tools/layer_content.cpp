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

struct End {
    Point at;
    size_t stroke;
};

struct Measure {
    DrawingHandle* drawing = nullptr;
    double mmPerUnit = 25.4;
    LayerShape* shape = nullptr;
    std::vector<End> ends;
    size_t strokes = 0;
};

void Include(LayerShape& shape, double minX, double minY, double maxX, double maxY) {
    double* e = shape.loopExtent;
    if (!shape.hasLoops) {
        e[0] = minX, e[1] = minY, e[2] = maxX, e[3] = maxY;
        shape.hasLoops = true;
        return;
    }
    e[0] = std::min(e[0], minX), e[1] = std::min(e[1], minY);
    e[2] = std::max(e[2], maxX), e[3] = std::max(e[3], maxY);
}

double PenWidthMm(const ObjectPen& pen, double mmPerUnit) {
    return pen.width1 / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE) * mmPerUnit;
}

// A stroke from a to b; closed, a stroke (a full circle, a closed
// polyline) is a loop of its own, of the extent given.
void AddStroke(Measure& m, Point a, Point b, double widthMm, const double* closedExtent = nullptr) {
    m.shape->strokes++;
    m.shape->widestStroke = std::max(m.shape->widestStroke, widthMm);
    if (std::hypot(a.x - b.x, a.y - b.y) < kMeetMm) {
        if (closedExtent) Include(*m.shape, closedExtent[0], closedExtent[1], closedExtent[2], closedExtent[3]);
        return;
    }
    m.ends.push_back({a, m.strokes});
    m.ends.push_back({b, m.strokes});
    m.strokes++;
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
        const double circle[4] = {cx - r, cy - r, cx + r, cy + r};
        AddStroke(m, {cx + r * std::cos(a0), cy + r * std::sin(a0)}, {cx + r * std::cos(a1), cy + r * std::sin(a1)},
                  PenWidthMm(arc.pen, s), circle);
    } else if (entry->kind == kObjectPolyline) {
        PolylineObject poly;
        if (VectorGetObjectData(drawing, entry, entry->kind, &poly) != 1) return 1;
        if (poly.count < 2) {
            VectorFreeObjectData(entry->kind, &poly);
            return 1;
        }
        const ObjectPoint& a = poly.points[0];
        const ObjectPoint& b = poly.points[poly.count - 1];
        double box[4] = {a.x * s, a.y * s, a.x * s, a.y * s};
        for (int32_t i = 1; i < poly.count; i++) {
            box[0] = std::min(box[0], poly.points[i].x * s), box[1] = std::min(box[1], poly.points[i].y * s);
            box[2] = std::max(box[2], poly.points[i].x * s), box[3] = std::max(box[3], poly.points[i].y * s);
        }
        AddStroke(m, {a.x * s, a.y * s}, {b.x * s, b.y * s}, PenWidthMm(poly.pen, s), box);
        VectorFreeObjectData(entry->kind, &poly);
    } else {
        m.shape->filled++;
    }
    return 1;
}

// Counts the ends that no other end lies within kMeetMm of; the strokes
// whose two ends both meet others are loops, and their ends give the
// loops' extent.
long DanglingEnds(std::vector<End>& ends, LayerShape& shape) {
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.at.x < b.at.x; });
    std::vector<bool> met(ends.size(), false);
    for (size_t i = 0; i < ends.size(); i++) {
        for (size_t j = i + 1; j < ends.size() && ends[j].at.x - ends[i].at.x <= kMeetMm; j++) {
            if (std::fabs(ends[j].at.y - ends[i].at.y) <= kMeetMm) met[i] = met[j] = true;
        }
    }
    // Each stroke's two ends, found by its number.
    std::vector<int> metEnds;
    for (size_t i = 0; i < ends.size(); i++) {
        if (ends[i].stroke >= metEnds.size()) metEnds.resize(ends[i].stroke + 1, 0);
        metEnds[ends[i].stroke] += met[i] ? 1 : 0;
    }
    for (size_t i = 0; i < ends.size(); i++) {
        if (metEnds[ends[i].stroke] == 2) Include(shape, ends[i].at.x, ends[i].at.y, ends[i].at.x, ends[i].at.y);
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
    shape.danglingEnds = shape.strokes > kMostStrokes ? shape.strokes : DanglingEnds(m.ends, shape);
    return shape;
}

bool LooksLikeOutline(const LayerShape& shape) {
    return shape.loaded && shape.strokes > 0 && shape.filled == 0 && shape.danglingEnds == 0 &&
           shape.widestStroke <= kOutlineWidestMm;
}

bool EnclosesOthers(const LayerShape& candidate, const std::vector<LayerShape>& others, bool tight, double marginMm) {
    if (!candidate.hasLoops) return false;
    // The outline's stroke is half outside the board; artwork may touch it.
    const double slack = candidate.widestStroke + kMeetMm;
    const double* loop = candidate.loopExtent;
    double all[4] = {0, 0, 0, 0};
    int inside = 0;
    for (const LayerShape& other : others) {
        if (!other.hasExtent) continue;
        const double* e = other.extent;
        if (e[0] < loop[0] - slack || e[1] < loop[1] - slack || e[2] > loop[2] + slack || e[3] > loop[3] + slack) {
            return false;
        }
        for (int k = 0; k < 4; k++) all[k] = inside == 0 ? e[k] : k < 2 ? std::min(all[k], e[k]) : std::max(all[k], e[k]);
        inside++;
    }
    if (inside == 0) return false;
    if (!tight) return true;
    // Tight: the loops are no more than a quarter larger each way than
    // what they hold, plus the margin.
    constexpr double kShare = 1.25;
    return loop[2] - loop[0] <= (all[2] - all[0]) * kShare + marginMm &&
           loop[3] - loop[1] <= (all[3] - all[1]) * kShare + marginMm;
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
        // else, a drawing when it has text, dimensions or a frame besides
        // (unless its loops turn out to hold the board tightly).
        const bool outline = LooksLikeOutline(shape);
        found.type = outline ? LayerType::kOutline : LayerType::kDrawing;
        found.side = outline ? BoardSide::kAll : BoardSide::kNone;
        if (!outline && shape.hasLoops) candidate = shape;
        return found;
    }
    found = LayerIdentity{};
    found.note = "neither its attributes, its name nor its artwork says which layer it is";
    if (LooksLikeOutline(shape)) candidate = shape;
    return found;
}
