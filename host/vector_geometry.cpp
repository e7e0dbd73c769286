// Geometry of stored objects: turning them about their own centre, their
// extent, and the size query built on the extent.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <limits>

#include "host/vector_internal.h"

namespace vector_engine {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Turn {
    double sine, cosine, cx, cy;
    void Apply(ObjectPoint& p) const {
        double dx = p.x - cx, dy = p.y - cy;
        p.x = cx + dx * cosine - dy * sine;
        p.y = cy + dx * sine + dy * cosine;
    }
};

// The mean of the points, summed in parts so that large coordinates do not
// overflow.
void MeanOf(const std::vector<ObjectPoint>& points, double& x, double& y) {
    x = 0.0;
    y = 0.0;
    double n = static_cast<double>(points.size());
    for (const ObjectPoint& p : points) {
        x += p.x / n;
        y += p.y / n;
    }
}

double Midpoint(double a, double b) { return a / 2.0 + b / 2.0; }

}  // namespace

void SinCosDegrees(double degrees, double& sine, double& cosine) {
    double r = std::fmod(degrees, 360.0);
    if (r < 0) r += 360.0;
    if (r == 0.0 || r == 360.0) {
        sine = 0.0;
        cosine = 1.0;
    } else if (r == 90.0) {
        sine = 1.0;
        cosine = 0.0;
    } else if (r == 180.0) {
        sine = 0.0;
        cosine = -1.0;
    } else if (r == 270.0) {
        sine = -1.0;
        cosine = 0.0;
    } else {
        double radians = r * kPi / 180.0;
        sine = std::sin(radians);
        cosine = std::cos(radians);
    }
}

void TurnObject(Object& object, double degrees) {
    Turn turn{};
    SinCosDegrees(degrees, turn.sine, turn.cosine);
    switch (object.kind) {
        case kObjectPoint:
        case kObjectCircle: break;
        case kObjectLine: {
            LineObject line = object.As<LineObject>();
            turn.cx = Midpoint(line.p0.x, line.p1.x);
            turn.cy = Midpoint(line.p0.y, line.p1.y);
            turn.Apply(line.p0);
            turn.Apply(line.p1);
            object.Put(line);
            break;
        }
        case kObjectRectangle: {
            RectangleObject rect = object.As<RectangleObject>();
            turn.cx = Midpoint(rect.c0.x, rect.c1.x);
            turn.cy = Midpoint(rect.c0.y, rect.c1.y);
            object.points = {{rect.c0.x, rect.c0.y, 0.0, 0},
                             {rect.c1.x, rect.c0.y, 0.0, 0},
                             {rect.c1.x, rect.c1.y, 0.0, 0},
                             {rect.c0.x, rect.c1.y, 0.0, 0}};
            for (ObjectPoint& p : object.points) turn.Apply(p);
            PolygonObject polygon{};
            polygon.header.size = static_cast<int32_t>(sizeof polygon);
            polygon.header.kind = kObjectPolygon;
            polygon.points = nullptr;
            polygon.count = 4;
            polygon.pen = rect.pen;
            polygon.brush = rect.brush;
            polygon.closed = 1;
            object.kind = kObjectPolygon;
            object.Put(polygon);
            break;
        }
        case kObjectPolyline:
        case kObjectBezier:
        case kObjectPolygon:
        case kObjectClosedCurve:
        case kObjectPath:
        case kObjectCurve:
        case kObjectPolyBezier:
            if (object.points.empty()) break;
            MeanOf(object.points, turn.cx, turn.cy);
            for (ObjectPoint& p : object.points) turn.Apply(p);
            break;
        case kObjectEllipse: object.ellipseAngle = std::fmod(object.ellipseAngle + degrees, 360.0); break;
        case kObjectArc: {
            ArcObject arc = object.As<ArcObject>();
            arc.start += degrees;
            object.Put(arc);
            break;
        }
        case kObjectPie:
        case kObjectChord: {
            ChordObject chord = object.As<ChordObject>();
            chord.start += degrees;
            object.Put(chord);
            break;
        }
        case kObjectRoundRect: {
            RoundRectObject rect = object.As<RoundRectObject>();
            std::vector<ObjectPoint> outline;
            std::vector<uint8_t> types;
            BuildPath(object, outline, types);
            turn.cx = Midpoint(rect.x0, rect.x1);
            turn.cy = Midpoint(rect.y0, rect.y1);
            for (ObjectPoint& p : outline) turn.Apply(p);
            PathObject path{};
            path.header.size = static_cast<int32_t>(sizeof path);
            path.header.kind = kObjectPath;
            path.points = nullptr;
            path.count = static_cast<int32_t>(outline.size());
            path.types = nullptr;
            path.pen = rect.pen;
            object.kind = kObjectPath;
            object.Put(path);
            object.points = std::move(outline);
            object.types = std::move(types);
            break;
        }
        default: break;
    }
}

void Bounds::Add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
    any = true;
}

namespace {

void AddBox(Bounds& bounds, const ObjectPoint& centre, double halfX, double halfY) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(halfX) || !std::isfinite(halfY)) {
        return;
    }
    bounds.Add(centre.x - halfX, centre.y - halfY);
    bounds.Add(centre.x + halfX, centre.y + halfY);
}

void AddPoints(Bounds& bounds, const std::vector<ObjectPoint>& points) {
    for (const ObjectPoint& p : points) bounds.Add(p.x, p.y);
}

}  // namespace

void AddExtent(const Object& object, Bounds& bounds) {
    switch (object.kind) {
        case kObjectPoint: {
            ObjectPoint p = object.As<PointObject>().point;
            bounds.Add(p.x, p.y);
            break;
        }
        case kObjectLine: {
            LineObject line = object.As<LineObject>();
            bounds.Add(line.p0.x, line.p0.y);
            bounds.Add(line.p1.x, line.p1.y);
            break;
        }
        case kObjectRectangle: {
            RectangleObject rect = object.As<RectangleObject>();
            bounds.Add(rect.c0.x, rect.c0.y);
            bounds.Add(rect.c1.x, rect.c1.y);
            break;
        }
        case kObjectRoundRect: {
            RoundRectObject rect = object.As<RoundRectObject>();
            bounds.Add(rect.x0, rect.y0);
            bounds.Add(rect.x1, rect.y1);
            break;
        }
        case kObjectEllipse: {
            EllipseObject e = object.As<EllipseObject>();
            double sine, cosine;
            SinCosDegrees(object.ellipseAngle, sine, cosine);
            AddBox(bounds, e.centre, std::hypot(e.radiusX * cosine, e.radiusY * sine),
                   std::hypot(e.radiusX * sine, e.radiusY * cosine));
            break;
        }
        case kObjectCircle: {
            CircleObject c = object.As<CircleObject>();
            AddBox(bounds, c.centre, std::fabs(c.radius), std::fabs(c.radius));
            break;
        }
        case kObjectArc: {
            ArcObject a = object.As<ArcObject>();
            AddBox(bounds, a.centre, std::fabs(a.radius), std::fabs(a.radius));
            break;
        }
        case kObjectPie:
        case kObjectChord: {
            ChordObject c = object.As<ChordObject>();
            AddBox(bounds, c.centre, std::fabs(c.radius), std::fabs(c.radius));
            break;
        }
        case kObjectClosedCurve:
        case kObjectCurve: {
            // The splines leave their points; their control points hold them.
            std::vector<ObjectPoint> points;
            std::vector<uint8_t> types;
            BuildPath(object, points, types);
            AddPoints(bounds, points);
            break;
        }
        case kObjectPolygon:
            if (HasArcs(object.points.data(), object.points.size())) {
                AddArcContourExtent(object.points, bounds);
            } else {
                AddPoints(bounds, object.points);
            }
            break;
        default: AddPoints(bounds, object.points); break;
    }
}

DrawingRules DrawingRulesOf(const DrawingHandle* drawing) {
    DrawingRules rules;
    rules.exact = drawing->geometry == DRAWING_GEOMETRY_EXACT;
    if (const EngineDrawing* state = drawing->state.engine) rules.background = state->background & 0xFFFFFFu;
    return rules;
}

namespace {

// The box of the part of a circle an arc sweeps: its end points and the
// axis points it passes.
void AddArcBox(Bounds& bounds, const ArcObject& arc) {
    if (!std::isfinite(arc.start) || !std::isfinite(arc.sweep)) return;
    const double radius = std::fabs(arc.radius);
    if (std::fabs(arc.sweep) >= 360.0) {
        AddBox(bounds, arc.centre, radius, radius);
        return;
    }
    const double from = arc.sweep >= 0.0 ? arc.start : arc.start + arc.sweep;
    const double to = from + std::fabs(arc.sweep);
    auto add = [&](double degrees) {
        double sine, cosine;
        SinCosDegrees(degrees, sine, cosine);
        bounds.Add(arc.centre.x + radius * cosine, arc.centre.y + radius * sine);
    };
    add(from);
    add(to);
    for (double axis = std::ceil(from / 90.0) * 90.0; axis < to; axis += 90.0) add(axis);
}

}  // namespace

ObjectPen PenOf(const Object& object) {
    ObjectPen pen{};
    const int32_t offset = ObjectPenOffset(object.kind);
    if (offset >= 0) std::memcpy(&pen, object.record + offset, sizeof pen);
    return pen;
}

bool BrushOf(const Object& object, ObjectBrush& brush) {
    const int32_t offset = ObjectBrushOffset(object.kind);
    if (offset < 0) return false;
    std::memcpy(&brush, object.record + offset, sizeof brush);
    return true;
}

bool IsClear(const Object& object, const DrawingRules& rules) {
    ObjectBrush brush;
    const bool filled = BrushOf(object, brush) && brush.style != 1;
    const uint32_t colour = filled ? brush.color : PenOf(object).color;
    return (colour & 0xFFFFFFu) == rules.background;
}

void AddExtent(const Object& object, const DrawingRules& rules, Bounds& bounds) {
    if (!rules.exact) {
        AddExtent(object, bounds);
        return;
    }
    if (IsClear(object, rules)) return;
    AddInkExtent(object, bounds);
}

void AddInkExtent(const Object& object, Bounds& bounds) {
    Bounds own;
    if (object.kind == kObjectArc) {
        AddArcBox(own, object.As<ArcObject>());
    } else {
        AddExtent(object, own);
    }
    if (!own.any) return;
    const ObjectPen pen = PenOf(object);
    const double half = pen.width1 > 0 ? pen.width1 / (2.0 * DRAWING_EXACT_WIDTH_SCALE) : 0.0;
    bounds.Add(own.minX - half, own.minY - half);
    bounds.Add(own.maxX + half, own.maxY + half);
}

int32_t DrawingExtent(EngineDrawing* state, const DrawingRules& rules, Bounds& bounds) {
    Object object;
    for (const auto& layer : state->layers) {
        const size_t count = ObjectsIn(*layer);
        for (size_t i = 0; i < count; ++i) {
            LoadIndexed(*layer, i, object, true);
            AddExtent(object, rules, bounds);
        }
    }
    return bounds.any ? 1 : VECTOR_E_EMPTY;
}

}  // namespace vector_engine

namespace {

// A size in pixels from a double: rounded, at least 1, at most limit.
int32_t ShrunkSize(double value, int32_t limit) {
    if (!(value >= 1.0)) return 1;
    if (value >= static_cast<double>(limit)) return limit;
    return static_cast<int32_t>(std::floor(value + 0.5));
}

}  // namespace

extern "C" int32_t VectorGetExtent(DrawingHandle* drawing, double bounds[4]) {
    EngineDrawing* state = vector_engine::StateOf(drawing);
    if (!state || !bounds) return VECTOR_E_ARGUMENT;
    return vector_engine::Guarded([&]() -> int32_t {
        vector_engine::Bounds box;
        int32_t status = vector_engine::DrawingExtent(state, vector_engine::DrawingRulesOf(drawing), box);
        if (status != 1) return status;
        bounds[0] = box.minX;
        bounds[1] = box.minY;
        bounds[2] = box.maxX;
        bounds[3] = box.maxY;
        return 1;
    });
}

extern "C" int32_t VectorGetObjectExtent(DrawingHandle* drawing, const ObjectEntry* entry, double bounds[4]) {
    EngineDrawing* state = vector_engine::StateOf(drawing);
    if (!state || !entry || !bounds) return VECTOR_E_ARGUMENT;
    vector_engine::Located located;
    if (!vector_engine::Locate(state, entry, located)) return VECTOR_E_NOTFOUND;
    return vector_engine::Guarded([&]() -> int32_t {
        vector_engine::Object object;
        vector_engine::LoadLocated(located, object, true);
        vector_engine::Bounds box;
        vector_engine::AddInkExtent(object, box);
        if (!box.any) return VECTOR_E_EMPTY;
        bounds[0] = box.minX;
        bounds[1] = box.minY;
        bounds[2] = box.maxX;
        bounds[3] = box.maxY;
        return 1;
    });
}

extern "C" int32_t VectorQuerySize(DrawingHandle* drawing, int32_t, int32_t* width, int32_t* height) {
    EngineDrawing* state = vector_engine::StateOf(drawing);
    if (!state || !width || !height) return VECTOR_E_ARGUMENT;
    if (*width <= 0 || *height <= 0) return VECTOR_E_ARGUMENT;
    if (state->lostStatus != 1) return state->lostStatus;
    return vector_engine::Guarded([&]() -> int32_t {
        vector_engine::Bounds box;
        int32_t status = vector_engine::DrawingExtent(state, vector_engine::DrawingRulesOf(drawing), box);
        // A drawing without objects (a parse that only checks a file adds
        // none) has no shape to keep: the sizes stay as asked.
        if (status == VECTOR_E_EMPTY) return 1;
        if (status != 1) return status;
        // Halves first: the difference of two large coordinates stays finite.
        double spanX = box.maxX / 2.0 - box.minX / 2.0;
        double spanY = box.maxY / 2.0 - box.minY / 2.0;
        if (spanX <= 0.0 && spanY <= 0.0) return 1;  // a single point has no shape to keep
        double aspect = spanX / spanY;               // +inf for a flat extent
        double w = *width, h = *height;
        if (w / h > aspect) {
            *width = ShrunkSize(h * aspect, *width);
        } else {
            *height = ShrunkSize(w / aspect, *height);
        }
        return 1;
    });
}
