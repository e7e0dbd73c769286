// Polygons whose contours hold arcs: their stored form, the chords every
// reader that does not ask for arcs sees, their extent, and the two calls
// that hand arcs in and out (VectorAddPolygonArcs, VectorGetObjectArcPath).
//
// Stored form. The polygon's point array keeps each arc as two points: its
// centre, marked by the flag word (kStoredArcCcw or kStoredArcCw) and
// holding the arc's chord tolerance in z, then the arc's end point. The
// arc starts at the point before the centre. Those points keep their z and
// flag words, so the store keeps them whole (vector_store.cpp), and an
// array without a marked point is an ordinary polygon's.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "host/arc_flattening.h"
#include "host/vector_internal.h"

namespace vector_engine {

namespace {

bool IsCentre(const ObjectPoint& p) { return p.flag == kStoredArcCcw || p.flag == kStoredArcCw; }

// One stored arc: its start, centre and end as the array holds them.
struct StoredArc {
    const ObjectPoint& start;
    const ObjectPoint& centre;
    const ObjectPoint& end;

    bool clockwise() const { return centre.flag == kStoredArcCw; }
    void Geometry(double& r0, double& r1, double& a0, double& sweep) const {
        r0 = std::hypot(start.x - centre.x, start.y - centre.y);
        r1 = std::hypot(end.x - centre.x, end.y - centre.y);
        arc_flattening::Angles(start.x, start.y, centre.x, centre.y, end.x, end.y, clockwise(), a0, sweep);
    }
};

// The radius of the arc at angle a, when a lies within its sweep.
bool RadiusAt(double a0, double sweep, double r0, double r1, double a, double& r) {
    double t = sweep >= 0.0 ? a - a0 : a0 - a;
    while (t < 0.0) t += 2.0 * arc_flattening::kPi;
    while (t >= 2.0 * arc_flattening::kPi) t -= 2.0 * arc_flattening::kPi;
    const double span = std::fabs(sweep);
    if (t > span) return false;
    r = span > 0.0 ? r0 + (r1 - r0) * (t / span) : r0;
    return true;
}

}  // namespace

bool HasArcs(const ObjectPoint* points, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (IsCentre(points[i])) return true;
    return false;
}

void FlattenArcs(const ObjectPoint* points, size_t count, std::vector<ObjectPoint>& out) {
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const ObjectPoint& p = points[i];
        if (!IsCentre(p)) {
            out.push_back(ObjectPoint{p.x, p.y, 0.0, 0});
            continue;
        }
        // A centre without a start or an end stands for nothing.
        if (i == 0 || i + 1 >= count || IsCentre(points[i + 1])) continue;
        const StoredArc arc{points[i - 1], p, points[i + 1]};
        double r0, r1, a0, sweep;
        arc.Geometry(r0, r1, a0, sweep);
        const int32_t chords = arc_flattening::Chords(std::fmax(r0, r1), sweep, p.z);
        // The inner points; the end point follows as the array's next.
        arc_flattening::Points(p.x, p.y, r0, r1, a0, sweep, chords, 1, chords - 1,
                               [&](double x, double y) { out.push_back(ObjectPoint{x, y, 0.0, 0}); });
    }
}

void AddArcContourExtent(const std::vector<ObjectPoint>& points, Bounds& bounds) {
    for (size_t i = 0; i < points.size(); ++i) {
        const ObjectPoint& p = points[i];
        if (!IsCentre(p)) {
            bounds.Add(p.x, p.y);
            continue;
        }
        if (i == 0 || i + 1 >= points.size() || IsCentre(points[i + 1])) continue;
        const StoredArc arc{points[i - 1], p, points[i + 1]};
        double r0, r1, a0, sweep;
        arc.Geometry(r0, r1, a0, sweep);
        // The arc reaches furthest along an axis where it crosses it.
        for (int quarter = 0; quarter < 4; ++quarter) {
            const double a = quarter * arc_flattening::kPi / 2.0;
            double r = 0.0;
            if (RadiusAt(a0, sweep, r0, r1, a, r)) {
                const double c = quarter == 0 ? 1.0 : quarter == 2 ? -1.0 : 0.0;
                const double s = quarter == 1 ? 1.0 : quarter == 3 ? -1.0 : 0.0;
                bounds.Add(p.x + r * c, p.y + r * s);
            }
        }
    }
}

void BuildArcPath(const std::vector<ObjectPoint>& points, std::vector<ObjectPoint>& out, std::vector<uint8_t>& types) {
    out.clear();
    types.clear();
    if (points.empty()) return;
    for (size_t i = 0; i < points.size(); ++i) {
        const ObjectPoint& p = points[i];
        uint8_t type = i == 0 ? kPathMove : kPathLine;
        if (IsCentre(p)) {
            type = kPathArcCentre;
        } else if (i > 0 && IsCentre(points[i - 1])) {
            type = points[i - 1].flag == kStoredArcCw ? kPathArcCw : kPathArc;
        }
        out.push_back(ObjectPoint{p.x, p.y, IsCentre(p) ? p.z : 0.0, 0});
        types.push_back(type);
    }
    out.push_back(ObjectPoint{points[0].x, points[0].y, 0.0, 0});
    types.push_back(kPathLineClose);
}

// The stored points of a caller's contour, or false when it is not one
// figure of a move, lines and arcs.
bool StoredContour(const ObjectPath& contour, std::vector<ObjectPoint>& out) {
    if (contour.count < 1 || !contour.points || !contour.types) return false;
    const size_t count = static_cast<size_t>(contour.count);
    if ((contour.types[0] & ~1) != kPathMove) return false;
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const ObjectPoint& p = contour.points[i];
        const uint8_t type = contour.types[i];
        const bool afterCentre = i > 0 && contour.types[i - 1] == kPathArcCentre;
        ObjectPoint stored{p.x, p.y, 0.0, 0};
        if (type == kPathArcCentre) {
            if (i == 0 || i + 1 >= count) return false;
            const uint8_t next = contour.types[i + 1] & ~1;
            if (next != kPathArc && next != kPathArcCw) return false;
            stored.flag = next == kPathArcCw ? kStoredArcCw : kStoredArcCcw;
            stored.z = std::isfinite(p.z) && p.z > 0.0 ? p.z : 0.0;
        } else if ((type & ~1) == kPathArc || (type & ~1) == kPathArcCw) {
            if (!afterCentre) return false;
        } else if (i > 0 && (type & ~1) != kPathLine) {
            return false;
        }
        // The closing line back to the first point, with which
        // VectorGetObjectArcPath ends, adds nothing to a closed polygon.
        if (i > 0 && i + 1 == count && type == kPathLineClose && p.x == contour.points[0].x &&
            p.y == contour.points[0].y)
            break;
        out.push_back(stored);
    }
    return true;
}

}  // namespace vector_engine

using vector_engine::StateOf;

extern "C" int32_t VectorAddPolygonArcs(DrawingHandle* drawing, const LayerReference* layer,
                                        const PolygonObject* record, const ObjectPath* contour,
                                        ObjectReference* reference) {
    if (!drawing || !record || !contour) return VECTOR_E_ARGUMENT;
    std::vector<ObjectPoint> stored;
    const int32_t checked = vector_engine::Guarded([&]() -> int32_t {
        return vector_engine::StoredContour(*contour, stored) ? 1 : VECTOR_E_ARGUMENT;
    });
    if (checked != 1) return checked;
    if (stored.size() > static_cast<size_t>(INT32_MAX)) return VECTOR_E_NOMEM;
    PolygonObject polygon;
    std::memcpy(&polygon, record, sizeof polygon);
    polygon.header.kind = kObjectPolygon;
    polygon.points = stored.data();
    polygon.count = static_cast<int32_t>(stored.size());
    return VectorAddObject(drawing, layer, kObjectPolygon, &polygon, reference);
}

extern "C" ObjectPath* VectorGetObjectArcPath(DrawingHandle* drawing, const ObjectEntry* entry) {
    try {
        EngineDrawing* state = StateOf(drawing);
        vector_engine::Located located;
        if (!vector_engine::Locate(state, entry, located)) return nullptr;
        if (located.kind != kObjectPolygon) return nullptr;
        // A polygon whose points are not kept whole holds no arcs: its record
        // alone says so, without decoding its points.
        alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
        if (!vector_engine::MayHoldArcs(vector_engine::DecodeRecord(*located.layer, *located.entry, record)))
            return nullptr;
        std::lock_guard<std::mutex> lock(state->pathLock);
        const uint64_t key = vector_engine::ArcPathKey(entry->layer, entry->object);
        auto known = state->paths.find(key);
        if (known != state->paths.end()) return &known->second->path;
        vector_engine::Object object;
        vector_engine::LoadLocated(located, object, true);
        if (!vector_engine::HasArcs(object.points.data(), object.points.size())) return nullptr;
        auto cached = std::make_unique<vector_engine::CachedPath>();
        vector_engine::BuildArcPath(object.points, cached->points, cached->types);
        if (cached->points.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
        cached->path.count = static_cast<int32_t>(cached->points.size());
        cached->path.points = cached->points.data();
        cached->path.types = cached->types.data();
        ObjectPath* path = &cached->path;
        state->paths.emplace(key, std::move(cached));
        return path;
    } catch (...) {
        return nullptr;
    }
}
