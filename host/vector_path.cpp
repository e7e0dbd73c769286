// Conversion of objects into paths of points and type bytes.
//
// Curves become cubic Bezier segments (two control points and an end point,
// type 4). Circles, ellipses, arcs, chords and pies use segments of at most
// 90 degrees; an arc sweeping more than one turn is drawn as one turn.
// Closed curves through points (kind 10) and open ones (kind 18) are
// Catmull-Rom splines: the tangent at a point is half the difference of its
// neighbours, so the control points sit a sixth of that difference away.
// Values that are not finite pass through unchanged: the painter and the
// writer guard against them.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "host/vector_internal.h"

namespace vector_engine {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Control distance of a quarter circle of radius 1.
constexpr double kQuarterControl = 0.55228474983079339840;

uint8_t Closing(uint8_t type) {
    switch (type) {
        case kPathLine: return kPathLineClose;
        case kPathCurve: return kPathCurveClose;
        case kPathMove: return kPathMoveClose;
        default: return type;
    }
}

class PathOut {
public:
    PathOut(std::vector<ObjectPoint>& points, std::vector<uint8_t>& types) : points_(points), types_(types) {}

    void Add(double x, double y, uint8_t type) {
        points_.push_back(ObjectPoint{x, y, 0.0, 0});
        types_.push_back(type);
    }
    void Add(const ObjectPoint& point, uint8_t type) { Add(point.x, point.y, type); }
    size_t size() const { return points_.size(); }
    const ObjectPoint& at(size_t index) const { return points_[index]; }
    void SetLast(const ObjectPoint& point) {
        points_.back().x = point.x;
        points_.back().y = point.y;
    }
    void CloseLast() {
        if (!types_.empty()) types_.back() = Closing(types_.back());
    }

private:
    std::vector<ObjectPoint>& points_;
    std::vector<uint8_t>& types_;
};

// An arc of the ellipse with radii rx, ry about (cx, cy) whose axes are
// turned by the angle of (axisCos, axisSin); start and sweep in degrees.
void AddArc(PathOut& out, double cx, double cy, double rx, double ry, double axisCos, double axisSin, double start,
            double sweep, bool move) {
    int segments = 1;
    if (std::isfinite(sweep)) {
        sweep = std::clamp(sweep, -360.0, 360.0);
        segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90.0)));
    }
    if (std::isfinite(start)) start = std::fmod(start, 360.0);
    double a = start * kPi / 180.0;
    double step = sweep * kPi / 180.0 / segments;
    double k = 4.0 / 3.0 * std::tan(step / 4.0);
    auto place = [&](double lx, double ly, uint8_t type) {
        out.Add(cx + lx * axisCos - ly * axisSin, cy + lx * axisSin + ly * axisCos, type);
    };
    if (move) place(rx * std::cos(a), ry * std::sin(a), kPathMove);
    for (int i = 0; i < segments; ++i) {
        double b = i == segments - 1 ? (start + sweep) * kPi / 180.0 : a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        place(rx * (ca - k * sa), ry * (sa + k * ca), kPathCurve);
        place(rx * (cb + k * sb), ry * (sb - k * cb), kPathCurve);
        place(rx * cb, ry * sb, kPathCurve);
        a = b;
    }
}

// A whole ellipse from angle 0, ending exactly on its start point.
void AddEllipse(PathOut& out, const ObjectPoint& centre, double rx, double ry, double turn) {
    double sine, cosine;
    SinCosDegrees(turn, sine, cosine);
    size_t first = out.size();
    AddArc(out, centre.x, centre.y, rx, ry, cosine, sine, 0.0, 360.0, true);
    out.SetLast(out.at(first));
    out.CloseLast();
}

void AddPolygon(PathOut& out, const ObjectPoint* points, size_t count) {
    if (count == 0) return;
    out.Add(points[0], kPathMove);
    for (size_t i = 1; i < count; ++i) out.Add(points[i], kPathLine);
    out.Add(points[0], kPathLineClose);
}

// Catmull-Rom segment from p1 to p2 with neighbours p0 and p3.
void AddSplineSegment(PathOut& out, const ObjectPoint& p0, const ObjectPoint& p1, const ObjectPoint& p2,
                      const ObjectPoint& p3) {
    out.Add(p1.x + (p2.x - p0.x) / 6.0, p1.y + (p2.y - p0.y) / 6.0, kPathCurve);
    out.Add(p2.x - (p3.x - p1.x) / 6.0, p2.y - (p3.y - p1.y) / 6.0, kPathCurve);
    out.Add(p2, kPathCurve);
}

void AddClosedSpline(PathOut& out, const std::vector<ObjectPoint>& p) {
    size_t n = p.size();
    if (n == 0) return;
    out.Add(p[0], kPathMove);
    for (size_t i = 0; i < n; ++i) {
        AddSplineSegment(out, p[(i + n - 1) % n], p[i], p[(i + 1) % n], p[(i + 2) % n]);
    }
    out.CloseLast();
}

void AddOpenSpline(PathOut& out, const std::vector<ObjectPoint>& p) {
    size_t n = p.size();
    if (n == 0) return;
    out.Add(p[0], kPathMove);
    for (size_t i = 0; i + 1 < n; ++i) {
        AddSplineSegment(out, p[i == 0 ? 0 : i - 1], p[i], p[i + 1], p[std::min(i + 2, n - 1)]);
    }
}

double Sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// The outline of a rectangle with rounded or cut corners, corner by corner
// in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1). Each corner runs from
// its point on the edge from the previous corner to its point on the edge to
// the next one; the outline ends on the last corner's second point.
void AddRoundRect(PathOut& out, const RoundRectObject& r) {
    const double xs[4] = {r.x0, r.x1, r.x1, r.x0};
    const double ys[4] = {r.y0, r.y0, r.y1, r.y1};
    double half = 0.5 * std::min(std::fabs(r.x1 - r.x0), std::fabs(r.y1 - r.y0));
    double d = std::min(std::fabs(r.cornerRadius), half);
    bool rounded = r.cornerRadius > 0 && d > 0;
    bool cut = r.cornerRadius < 0 && d > 0;
    size_t first = out.size();
    for (int i = 0; i < 4; ++i) {
        int prev = (i + 3) % 4, next = (i + 1) % 4;
        uint8_t lead = i == 0 ? kPathMove : kPathLine;
        if (!rounded && !cut) {
            out.Add(xs[i], ys[i], lead);
            continue;
        }
        double ax = xs[i] + d * Sign(xs[prev] - xs[i]), ay = ys[i] + d * Sign(ys[prev] - ys[i]);
        double bx = xs[i] + d * Sign(xs[next] - xs[i]), by = ys[i] + d * Sign(ys[next] - ys[i]);
        out.Add(ax, ay, lead);
        if (rounded) {
            out.Add(ax + kQuarterControl * (xs[i] - ax), ay + kQuarterControl * (ys[i] - ay), kPathCurve);
            out.Add(bx + kQuarterControl * (xs[i] - bx), by + kQuarterControl * (ys[i] - by), kPathCurve);
            out.Add(bx, by, kPathCurve);
        } else {
            out.Add(bx, by, kPathLine);
        }
    }
    if (r.flags & ROUNDRECT_CLOSED_PATH) {
        ObjectPoint start = out.at(first);
        out.Add(start, kPathLineClose);
    } else {
        out.CloseLast();
    }
}

}  // namespace

void BuildPath(const Object& object, std::vector<ObjectPoint>& points, std::vector<uint8_t>& types) {
    points.clear();
    types.clear();
    PathOut out(points, types);
    const std::vector<ObjectPoint>& p = object.points;
    switch (object.kind) {
        case kObjectPoint: out.Add(object.As<PointObject>().point, kPathMove); break;
        case kObjectLine: {
            LineObject line = object.As<LineObject>();
            out.Add(line.p0, kPathMove);
            out.Add(line.p1, kPathLine);
            break;
        }
        case kObjectRectangle: {
            RectangleObject rect = object.As<RectangleObject>();
            const ObjectPoint corners[4] = {{rect.c0.x, rect.c0.y, 0.0, 0},
                                            {rect.c1.x, rect.c0.y, 0.0, 0},
                                            {rect.c1.x, rect.c1.y, 0.0, 0},
                                            {rect.c0.x, rect.c1.y, 0.0, 0}};
            AddPolygon(out, corners, 4);
            break;
        }
        case kObjectPolyline:
            for (size_t i = 0; i < p.size(); ++i) out.Add(p[i], i == 0 ? kPathMove : kPathLine);
            break;
        case kObjectPolygon:
            if (HasArcs(p.data(), p.size())) {
                std::vector<ObjectPoint> chords;
                FlattenArcs(p.data(), p.size(), chords);
                AddPolygon(out, chords.data(), chords.size());
            } else {
                AddPolygon(out, p.data(), p.size());
            }
            break;
        case kObjectBezier:
            if (p.size() >= 4) {
                out.Add(p[0], kPathMove);
                for (size_t i = 1; i < 4; ++i) out.Add(p[i], kPathCurve);
            }
            break;
        case kObjectPolyBezier:
            for (size_t i = 0; i < p.size(); ++i) out.Add(p[i], i == 0 ? kPathMove : kPathCurve);
            break;
        case kObjectEllipse: {
            EllipseObject e = object.As<EllipseObject>();
            AddEllipse(out, e.centre, e.radiusX, e.radiusY, object.ellipseAngle);
            break;
        }
        case kObjectCircle: {
            CircleObject c = object.As<CircleObject>();
            AddEllipse(out, c.centre, c.radius, c.radius, 0.0);
            break;
        }
        case kObjectArc: {
            ArcObject a = object.As<ArcObject>();
            AddArc(out, a.centre.x, a.centre.y, a.radius, a.radius, 1.0, 0.0, a.start, a.sweep, true);
            break;
        }
        case kObjectPie:
        case kObjectChord: {
            ChordObject c = object.As<ChordObject>();
            size_t first = out.size();
            AddArc(out, c.centre.x, c.centre.y, c.radius, c.radius, 1.0, 0.0, c.start, c.sweep, true);
            ObjectPoint start = out.at(first);
            if (object.kind == kObjectPie) out.Add(c.centre, kPathLine);
            out.Add(start, kPathLineClose);
            break;
        }
        case kObjectClosedCurve: AddClosedSpline(out, p); break;
        case kObjectCurve: AddOpenSpline(out, p); break;
        case kObjectPath:
            points = object.points;
            types = object.types;
            break;
        case kObjectRoundRect: AddRoundRect(out, object.As<RoundRectObject>()); break;
        default: break;
    }
}

}  // namespace vector_engine

using vector_engine::StateOf;

extern "C" int32_t VectorReleaseObjectPaths(DrawingHandle* drawing, const ObjectEntry* entry) {
    try {
        if (!drawing || !entry) return VECTOR_E_ARGUMENT;
        EngineDrawing* state = StateOf(drawing);
        if (!state) return VECTOR_E_ARGUMENT;
        std::lock_guard<std::mutex> lock(state->pathLock);
        state->paths.erase(vector_engine::PathKey(entry->layer, entry->object));
        state->paths.erase(vector_engine::ArcPathKey(entry->layer, entry->object));
        return 1;
    } catch (...) {
        return VECTOR_E_ARGUMENT;
    }
}

extern "C" ObjectPath* VectorGetObjectPath(DrawingHandle* drawing, const ObjectEntry* entry) {
    try {
        EngineDrawing* state = StateOf(drawing);
        vector_engine::Located located;
        if (!vector_engine::Locate(state, entry, located)) return nullptr;
        std::lock_guard<std::mutex> lock(state->pathLock);
        uint64_t key = vector_engine::PathKey(entry->layer, entry->object);
        auto known = state->paths.find(key);
        if (known != state->paths.end()) return &known->second->path;

        auto cached = std::make_unique<vector_engine::CachedPath>();
        vector_engine::Object object;
        vector_engine::LoadLocated(located, object);
        vector_engine::BuildPath(object, cached->points, cached->types);
        if (cached->points.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
        cached->path.count = static_cast<int32_t>(cached->points.size());
        cached->path.points = cached->points.empty() ? nullptr : cached->points.data();
        cached->path.types = cached->types.empty() ? nullptr : cached->types.data();
        ObjectPath* path = &cached->path;
        state->paths.emplace(key, std::move(cached));
        return path;
    } catch (...) {
        return nullptr;
    }
}

extern "C" int32_t VectorRecordToPath(const void* record, ObjectPath* path) {
    if (!record || !path) return VECTOR_E_ARGUMENT;
    return vector_engine::Guarded([&]() -> int32_t {
        int32_t kind;
        std::memcpy(&kind, static_cast<const uint8_t*>(record) + offsetof(ObjectHeader, kind), sizeof kind);
        vector_engine::Object object;
        int32_t status = vector_engine::ImportRecord(kind, record, object);
        if (status != 1) return status;
        std::vector<ObjectPoint> points;
        std::vector<uint8_t> types;
        vector_engine::BuildPath(object, points, types);
        if (points.size() > static_cast<size_t>(INT32_MAX)) return VECTOR_E_NOMEM;
        ObjectPath made{};
        if (!points.empty()) {
            made.points = static_cast<ObjectPoint*>(std::malloc(points.size() * sizeof(ObjectPoint)));
            made.types = static_cast<uint8_t*>(std::malloc(types.size()));
            if (!made.points || !made.types) {
                std::free(made.points);
                std::free(made.types);
                return VECTOR_E_NOMEM;
            }
            std::memcpy(made.points, points.data(), points.size() * sizeof(ObjectPoint));
            std::memcpy(made.types, types.data(), types.size());
            made.count = static_cast<int32_t>(points.size());
        }
        *path = made;
        return 1;
    });
}

extern "C" int32_t VectorFreePath(ObjectPath* path) {
    if (!path) return VECTOR_E_ARGUMENT;
    std::free(path->points);
    std::free(path->types);
    path->points = nullptr;
    path->types = nullptr;
    path->count = 0;
    return 1;
}

extern "C" int32_t VectorCopyPoint(ObjectPoint* target, const ObjectPoint* source) {
    if (!target || !source) return VECTOR_E_ARGUMENT;
    std::memmove(target, source, sizeof(ObjectPoint));
    return 1;
}
