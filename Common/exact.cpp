// The exact shape family: the artwork as the file describes it, for loads
// that ask for exact geometry.
//
// - Pens carry true widths: the pen builder turns the sizes into millionths
//   of the file's unit. Filled shapes have no outline.
// - A standard aperture with a hole is one filled polygon whose contour runs
//   round the outside and back round the hole the other way, joined by a
//   bridge of no width, so that the non-zero rule leaves the hole open.
// - Macro primitives take their true shapes (lines as rectangles with square
//   ends, thermals as four sectors, moire rings as rings), all turned about
//   the macro's origin, the flash point. A flash with a primitive whose
//   exposure is off is one group layer of its own, so that what it erases
//   stays within the flash; a fresh ordinary layer follows it.
// - A rectangle stroke is the hull the rectangle sweeps, in the polarity in
//   force; a stroke of no length draws the aperture's flash.
// - Arcs inside a region become arcs of its contour (EmitRegion), unless
//   the end point lies off the arc's circle, where the arc's points join
//   the contour.
// - A negative image (IPNEG) is a dark extent under the file's dark objects,
//   drawn clear; its clear-polarity objects draw dark, within the extent.
//   The extent is the engine's measure of their ink (VectorGetObjectExtent).
// - D01*, D02* and D03* without coordinates act at the current point: a
//   dot of the aperture, the end of a region's contour, a flash.
//
// Arcs that become polygons are flattened by the shared rule
// (host/arc_flattening.h): no chord strays more than 0.5 um from the true
// arc, or 1e-4 of the radius when that is larger.
#include <cmath>
#include <cstring>
#include <utility>

#include "Common/exact.h"
#include "host/arc_flattening.h"

namespace gbr {

namespace {

constexpr double kDegrees = 180.0 / kPi;

// ---- Contours -----------------------------------------------------------------

// The points of one polygon being built: up to kInlinePoints in the
// contour itself (most pads and primitives), beyond that in tracked memory.
// A failed growth marks the contour failed; later points are dropped.
class Contour {
public:
    // A contour that keeps arcs (AddArc) as arcs, or one of chords only.
    explicit Contour(bool arcs = true) : arcs_(arcs) {}
    Contour(const Contour&) = delete;
    Contour& operator=(const Contour&) = delete;
    ~Contour() {
        if (points_ != inline_) KernelFree(points_, __LINE__, kPathExact);
    }
    void Add(double x, double y) {
        if (failed_) return;
        if (count_ == capacity_ && !Grow()) return;
        ObjectPoint& p = points_[count_++];
        p.x = x;
        p.y = y;
        p.z = 0.0;
        p.flag = 0;
        charge_++;
    }
    // An arc's centre, marked with its direction and holding the chord
    // tolerance that flattens it; the arc's end point is added next. The
    // contour is charged the arc's inner chord points.
    void AddCentre(double x, double y, bool clockwise, double tolerance, int32_t chords) {
        Add(x, y);
        if (failed_) return;
        points_[count_ - 1].z = tolerance;
        points_[count_ - 1].flag = clockwise ? kRegionArcCentreCw : kRegionArcCentreCcw;
        charge_ += chords - 2;
    }
    bool keepsArcs() const { return arcs_; }
    ObjectPoint* points() { return points_; }
    int32_t count() const { return count_; }
    // The points the contour is charged to the geometry budget: those its
    // arcs would be flattened into.
    int32_t charge() const { return charge_; }
    bool failed() const { return failed_; }
    const ObjectPoint& at(int32_t i) const { return points_[i]; }

private:
    static constexpr int32_t kInlinePoints = 64;
    bool Grow() {
        const int32_t wanted = capacity_ * 2;
        if (wanted > kMaxOutlineVertices * 4) {
            failed_ = true;
            return false;
        }
        const size_t bytes = static_cast<size_t>(wanted) * sizeof(ObjectPoint);
        void* grown = points_ != inline_ ? KernelRealloc(points_, bytes, __LINE__, kPathExact)
                                         : KernelAlloc(static_cast<size_t>(wanted), sizeof(ObjectPoint), __LINE__,
                                                       kPathExact);
        if (!grown) {
            failed_ = true;
            return false;
        }
        if (points_ == inline_) std::memcpy(grown, inline_, static_cast<size_t>(count_) * sizeof(ObjectPoint));
        points_ = static_cast<ObjectPoint*>(grown);
        capacity_ = wanted;
        return true;
    }
    ObjectPoint inline_[kInlinePoints];
    ObjectPoint* points_ = inline_;
    int32_t count_ = 0;
    int32_t capacity_ = kInlinePoints;
    int32_t charge_ = 0;
    bool failed_ = false;
    bool arcs_ = true;
};

inline bool IsCentre(const ObjectPoint& p) { return p.flag == kRegionArcCentreCcw || p.flag == kRegionArcCentreCw; }

// Where a shape's own coordinates land in the drawing (a Placement, see
// gerber.h): standard apertures sit unturned on the flash point; macro
// primitives are turned about it.
inline void Map(const Placement& p, double x, double y, double& mx, double& my) {
    mx = p.a * x + p.b * y + p.tx;
    my = p.c * x + p.d * y + p.ty;
}

inline bool Turned(const Placement& p) { return p.b != 0.0 || p.c != 0.0 || p.a != 1.0 || p.d != 1.0; }

Placement AtPoint(const GraphicsState& state) {
    Placement p;
    p.tx = state.curX;
    p.ty = state.curY;
    return p;
}

// Turned by degrees about the flash point.
Placement TurnedAtPoint(const GraphicsState& state, double degrees) {
    Placement p = AtPoint(state);
    if (degrees != 0.0 && std::isfinite(degrees)) {
        const double a = degrees / kDegrees;
        const double c = std::cos(a);
        const double s = std::sin(a);
        p.a = c;
        p.b = -s;
        p.c = s;
        p.d = c;
    }
    return p;
}

// A contour point in the shape's own coordinates.
inline void AddPlaced(Contour& contour, const Placement& place, double x, double y) {
    double mx = 0.0;
    double my = 0.0;
    Map(place, x, y, mx, my);
    contour.Add(mx, my);
}

// The absolute part of the chord tolerance in the drawing's unit.
double AbsoluteTolerance(const GraphicsState& state) {
    return arc_flattening::AbsoluteTolerance(DrawingInInches(state));
}

// Segments for a sweep (radians) of a circle of radius, by the shared rule.
int32_t ArcSegments(const GraphicsState& state, double radius, double sweep) {
    return arc_flattening::Chords(radius, sweep, AbsoluteTolerance(state));
}

// Points of an arc about (cx, cy) in the shape's coordinates from angle a0
// by sweep (radians, counter-clockwise when positive), the radius running
// from r0 to r1; the start point only when withStart, the end point always.
void AddArc(Contour& contour, const GraphicsState& state, const Placement& place, double cx, double cy, double r0,
            double r1, double a0, double sweep, bool withStart) {
    const int32_t n = ArcSegments(state, std::fmax(std::fabs(r0), std::fabs(r1)), sweep);
    // On its circle under a placement that keeps circles round, the arc
    // stays one: its start, its centre and its end.
    const double scale = std::fabs(place.a) + std::fabs(place.b) + std::fabs(place.c) + std::fabs(place.d);
    const bool turned = std::fabs(place.a - place.d) <= 1e-12 * scale && std::fabs(place.b + place.c) <= 1e-12 * scale;
    const bool mirrored = std::fabs(place.a + place.d) <= 1e-12 * scale && std::fabs(place.b - place.c) <= 1e-12 * scale;
    if (contour.keepsArcs() && r0 == r1 && sweep != 0.0 && std::fabs(sweep) <= 2.0 * kPi && (turned || mirrored)) {
        if (withStart) AddPlaced(contour, place, cx + r0 * std::cos(a0), cy + r0 * std::sin(a0));
        double mx = 0.0;
        double my = 0.0;
        Map(place, cx, cy, mx, my);
        contour.AddCentre(mx, my, (sweep < 0.0) != (mirrored && !turned), AbsoluteTolerance(state), n);
        AddPlaced(contour, place, cx + r0 * std::cos(a0 + sweep), cy + r0 * std::sin(a0 + sweep));
        return;
    }
    for (int32_t k = withStart ? 0 : 1; k <= n; k++) {
        const double t = static_cast<double>(k) / n;
        const double a = a0 + sweep * t;
        const double r = r0 + (r1 - r0) * t;
        AddPlaced(contour, place, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

// A whole circle, counter-clockwise from angle 0, without its closing repeat
// (kept as an arc: a full turn back to its start).
void AddCircle(Contour& contour, const GraphicsState& state, const Placement& place, double cx, double cy,
               double r) {
    if (contour.keepsArcs() && r > 0.0) {
        AddArc(contour, state, place, cx, cy, r, r, 0.0, 2.0 * kPi, true);
        if (contour.count() >= 3 && IsCentre(contour.at(contour.count() - 2))) return;
    }
    const int32_t n = ArcSegments(state, r, 2.0 * kPi);
    for (int32_t k = 0; k < n; k++) {
        const double a = 2.0 * kPi * k / n;
        AddPlaced(contour, place, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

// A rectangle centred on (cx, cy), counter-clockwise.
void AddRectangle(Contour& contour, const Placement& place, double cx, double cy, double w, double h) {
    AddPlaced(contour, place, cx - w / 2, cy - h / 2);
    AddPlaced(contour, place, cx + w / 2, cy - h / 2);
    AddPlaced(contour, place, cx + w / 2, cy + h / 2);
    AddPlaced(contour, place, cx - w / 2, cy + h / 2);
}

// An obround w by h centred on the origin: a rectangle with half discs on
// its short sides, counter-clockwise.
void AddObround(Contour& contour, const GraphicsState& state, const Placement& place, double w, double h) {
    if (w > h) {
        const double r = h / 2;
        const double shift = (w - h) / 2;
        AddArc(contour, state, place, shift, 0.0, r, r, -kPi / 2, kPi, true);
        AddArc(contour, state, place, -shift, 0.0, r, r, kPi / 2, kPi, true);
    } else {
        const double r = w / 2;
        const double shift = (h - w) / 2;
        AddArc(contour, state, place, 0.0, shift, r, r, 0.0, kPi, true);
        AddArc(contour, state, place, 0.0, -shift, r, r, kPi, kPi, true);
    }
}

// A regular polygon centred on (cx, cy), its first vertex at degrees from +x.
void AddRegularPolygon(Contour& contour, const Placement& place, double cx, double cy, double diameter,
                       int32_t vertices, double degrees) {
    const double r = diameter / 2;
    for (int32_t k = 0; k < vertices; k++) {
        const double a = degrees / kDegrees + 2.0 * kPi * k / vertices;
        AddPlaced(contour, place, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

// The chords an arc kept in a contour stands for, by the shared rule.
int32_t ArcChordsOf(const ObjectPoint& start, const ObjectPoint& centre, const ObjectPoint& end) {
    double a0 = 0.0;
    double sweep = 0.0;
    arc_flattening::Angles(start.x, start.y, centre.x, centre.y, end.x, end.y, centre.flag == kRegionArcCentreCw, a0,
                           sweep);
    const double r = std::fmax(std::hypot(start.x - centre.x, start.y - centre.y),
                               std::hypot(end.x - centre.x, end.y - centre.y));
    return arc_flattening::Chords(r, sweep, centre.z);
}

// Cuts a hole out of the contour built so far: the contour returns to its
// first point, runs round the hole the other way and comes back along the
// same bridge. hole holds the hole counter-clockwise.
void CutHole(Contour& contour, const Contour& hole) {
    if (contour.count() == 0 || hole.count() == 0) return;
    const ObjectPoint first = contour.at(0);
    contour.Add(first.x, first.y);
    contour.Add(hole.at(0).x, hole.at(0).y);
    // Backwards: an arc runs from its end to its start the other way.
    int32_t k = hole.count() - 1;
    contour.Add(hole.at(k).x, hole.at(k).y);
    while (k > 0) {
        const ObjectPoint& before = hole.at(k - 1);
        if (IsCentre(before) && k >= 2) {
            const int32_t chords = ArcChordsOf(hole.at(k - 2), before, hole.at(k));
            contour.AddCentre(before.x, before.y, before.flag == kRegionArcCentreCcw, before.z, chords);
            contour.Add(hole.at(k - 2).x, hole.at(k - 2).y);
            k -= 2;
        } else {
            contour.Add(before.x, before.y);
            k -= 1;
        }
    }
}

inline int32_t Dark(const GraphicsState& state) { return ExactDark(state); }

// Emits the contour as one filled polygon, charged to the parse's geometry
// budget by its points.
int32_t EmitContour(GraphicsState& state, DrawingHandle* drawing, int32_t dark, Contour& contour) {
    if (contour.failed() || !ChargeGeometry(state, contour.charge())) return kStatusNoMemory;
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    return EmitRegion(drawing, dark, contour.points(), contour.count());
}

// ---- Standard apertures -----------------------------------------------------------

inline double Modifier(const Aperture& aperture, int32_t i) {
    return (aperture.modifiers && i < aperture.modifierCount) ? aperture.modifiers[i] : 0.0;
}

// The hole of a standard aperture after `first` modifiers: a circle for one
// more modifier, a rectangle (X by Y, turned with the shape) for two or
// more; gerbv passes over the modifiers after those two, and so do we.
void AddHole(Contour& hole, const GraphicsState& state, const Placement& place, const Aperture& a, int32_t first) {
    const int32_t extra = a.modifierCount - first;
    if (extra == 1) AddCircle(hole, state, place, 0.0, 0.0, Modifier(a, first) / 2);
    if (extra >= 2) AddRectangle(hole, place, 0.0, 0.0, Modifier(a, first), Modifier(a, first + 1));
}

// Whether a flash of the aperture has the modifiers of its shape.
bool FlashCountValid(const Aperture& a) {
    switch (a.typeLetter) {
        case 'C': case 'c': return a.modifierCount >= 1;
        case 'R': case 'r':
        case 'O': case 'o':
        case 'P': case 'p': return a.modifierCount >= 2;
        default: return false;
    }
}

// Modifiers before the hole's.
int32_t ShapeModifiers(const Aperture& a) {
    switch (a.typeLetter) {
        case 'C': case 'c': return 1;
        case 'P': case 'p': return 3;
        default: return 2;
    }
}

int32_t FlashStandard(GraphicsState& state, const Aperture& a, DrawingHandle* drawing) {
    if (!FlashCountValid(a)) return 1;
    const int32_t dark = Dark(state);
    const Placement place = AtPoint(state);
    const bool holed = a.modifierCount > ShapeModifiers(a);
    const char type = static_cast<char>(a.typeLetter & ~0x20);
    if (!holed && type == 'C') {
        state.drawn = 1;
        if (state.emitEnabled != 1) return 1;
        return EmitCircle(drawing, dark, state.curX, state.curY, Modifier(a, 0) / 2);
    }
    if (!holed && type == 'R') {
        state.drawn = 1;
        if (state.emitEnabled != 1) return 1;
        const double hw = Modifier(a, 0) / 2;
        const double hh = Modifier(a, 1) / 2;
        return EmitRectangle(drawing, dark, state.curX - hw, state.curY - hh, state.curX + hw, state.curY + hh, 0.0);
    }
    Contour contour;
    switch (type) {
        case 'C': AddCircle(contour, state, place, 0.0, 0.0, Modifier(a, 0) / 2); break;
        case 'R': AddRectangle(contour, place, 0.0, 0.0, Modifier(a, 0), Modifier(a, 1)); break;
        case 'O': AddObround(contour, state, place, Modifier(a, 0), Modifier(a, 1)); break;
        default: {
            const int32_t vertices = TruncToInt(Modifier(a, 1));
            if (vertices < 3) return 1;  // no polygon to draw
            if (vertices > kMaxPolygonVertices) return kStatusNoMemory;
            AddRegularPolygon(contour, place, 0.0, 0.0, Modifier(a, 0), vertices, Modifier(a, 2));
            break;
        }
    }
    if (holed) {
        // A polygon's rectangular hole turns with the polygon (a round one
        // keeps its points unturned).
        const bool turnedHole = type == 'P' && a.modifierCount - ShapeModifiers(a) >= 2;
        Contour hole;
        AddHole(hole, state, turnedHole ? TurnedAtPoint(state, Modifier(a, 2)) : place, a, ShapeModifiers(a));
        if (hole.failed()) return kStatusNoMemory;
        CutHole(contour, hole);
    }
    return EmitContour(state, drawing, dark, contour);
}

// The convex hull of points, counter-clockwise (monotone chain).
void AddHull(Contour& contour, double (*pts)[2], int32_t n) {
    for (int32_t i = 1; i < n; i++) {  // sort by x, then y
        for (int32_t j = i; j > 0 && (pts[j][0] < pts[j - 1][0] ||
                                      (pts[j][0] == pts[j - 1][0] && pts[j][1] < pts[j - 1][1])); j--) {
            std::swap(pts[j][0], pts[j - 1][0]);
            std::swap(pts[j][1], pts[j - 1][1]);
        }
    }
    double hull[16][2];
    int32_t k = 0;
    auto cross = [&](const double* o, const double* a, const double* b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    for (int32_t i = 0; i < n; i++) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) k--;
        hull[k][0] = pts[i][0];
        hull[k][1] = pts[i][1];
        k++;
    }
    for (int32_t i = n - 2, lower = k + 1; i >= 0; i--) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) k--;
        hull[k][0] = pts[i][0];
        hull[k][1] = pts[i][1];
        k++;
    }
    for (int32_t i = 0; i + 1 < k; i++) contour.Add(hull[i][0], hull[i][1]);
}

// A rectangle w by h swept from the previous to the current point: the
// hull of the rectangle at both ends.
int32_t SweptRectangle(GraphicsState& state, DrawingHandle* drawing, double w, double h) {
    double pts[8][2];
    const double ends[2][2] = {{state.prevX, state.prevY}, {state.curX, state.curY}};
    int32_t n = 0;
    for (const auto& e : ends) {
        for (const double sx : {-0.5, 0.5}) {
            for (const double sy : {-0.5, 0.5}) {
                pts[n][0] = e[0] + sx * w;
                pts[n][1] = e[1] + sy * h;
                n++;
            }
        }
    }
    Contour contour;
    AddHull(contour, pts, n);
    return EmitContour(state, drawing, Dark(state), contour);
}

inline bool NoLength(const GraphicsState& state) { return state.prevX == state.curX && state.prevY == state.curY; }

int32_t ExactStandardAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing) {
    if (!aperture) return 1;
    const Aperture& a = *aperture;
    if (stroke != 1) return FlashStandard(state, a, drawing);
    const char type = static_cast<char>(a.typeLetter & ~0x20);
    if (type != 'C' && type != 'R' && type != 'O' && type != 'P') return 1;
    // Obrounds and polygons stroke as circles of their width; an obround
    // keeps its height as the second width. A rectangle's arc (which the
    // format does not define) is drawn as wide as the rectangle.
    const PenWidth w1 = WidthOf(state, Modifier(a, 0));
    const PenWidth w2 = type == 'O' && a.modifierCount > 1 ? WidthOf(state, Modifier(a, 1)) : w1;
    StoreStrokeWidths(state, w1, w2);
    if (state.arcBlock == 1) return 1;
    if (NoLength(state)) return FlashStandard(state, a, drawing);
    if (type == 'R') {
        if (a.modifierCount < 1) return 1;
        return SweptRectangle(state, drawing, Modifier(a, 0), a.modifierCount > 1 ? Modifier(a, 1) : Modifier(a, 0));
    }
    return StrokeLine(state, drawing, w1, w2);
}

// ---- Macro apertures ----------------------------------------------------------------

inline double Param(const double* params, int32_t count, int32_t k) { return k < count ? params[k] : 0.0; }

// A rectangle in macro coordinates, w by h centred on (cx, cy); turned, a
// polygon of its corners.
int32_t PrimitiveRectangle(GraphicsState& state, DrawingHandle* drawing, const Placement& place, double cx,
                           double cy, double w, double h) {
    if (!Turned(place)) {
        state.drawn = 1;
        if (state.emitEnabled != 1) return 1;
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        Map(place, cx - std::fabs(w) / 2, cy - std::fabs(h) / 2, x0, y0);
        Map(place, cx + std::fabs(w) / 2, cy + std::fabs(h) / 2, x1, y1);
        return EmitRectangle(drawing, Dark(state), x0, y0, x1, y1, 0.0);
    }
    Contour contour;
    AddRectangle(contour, place, cx, cy, std::fabs(w), std::fabs(h));
    return EmitContour(state, drawing, Dark(state), contour);
}

int32_t PrimitiveCircle(GraphicsState& state, const double* p, int32_t count, DrawingHandle* drawing) {
    const Placement place = TurnedAtPoint(state, Param(p, count, 3));
    double x = 0.0, y = 0.0;
    Map(place, Param(p, count, 1), Param(p, count, 2), x, y);
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    return EmitCircle(drawing, Dark(state), x, y, std::fabs(Param(p, count, 0)) / 2);
}

// A line of width p0 from (p1, p2) to (p3, p4) with square ends: the
// rectangle whose short sides pass through the end points.
int32_t PrimitiveVectorLine(GraphicsState& state, const double* p, int32_t count, DrawingHandle* drawing) {
    const Placement place = TurnedAtPoint(state, Param(p, count, 5));
    const double x0 = Param(p, count, 1), y0 = Param(p, count, 2);
    const double x1 = Param(p, count, 3), y1 = Param(p, count, 4);
    const double length = std::hypot(x1 - x0, y1 - y0);
    if (!(length > 0.0)) return 1;  // no direction: nothing to draw
    const double t = Param(p, count, 0) / 2;
    const double nx = -(y1 - y0) / length * t;
    const double ny = (x1 - x0) / length * t;
    Contour contour;
    AddPlaced(contour, place, x0 - nx, y0 - ny);
    AddPlaced(contour, place, x1 - nx, y1 - ny);
    AddPlaced(contour, place, x1 + nx, y1 + ny);
    AddPlaced(contour, place, x0 + nx, y0 + ny);
    return EmitContour(state, drawing, Dark(state), contour);
}

int32_t PrimitiveOutline(GraphicsState& state, const double* p, int32_t count, DrawingHandle* drawing) {
    if (count < 3) return 1;
    const Placement place = TurnedAtPoint(state, p[count - 1]);
    int32_t points = (count - 2) / 2;
    // The closing repeat of the start point adds nothing to a polygon.
    if (points > 1 && p[1] == p[1 + 2 * (points - 1)] && p[2] == p[2 + 2 * (points - 1)]) points--;
    Contour contour;
    for (int32_t k = 0; k < points; k++) AddPlaced(contour, place, p[1 + 2 * k], p[2 + 2 * k]);
    return EmitContour(state, drawing, Dark(state), contour);
}

int32_t PrimitivePolygon(GraphicsState& state, const double* p, int32_t count, DrawingHandle* drawing) {
    const int32_t vertices = TruncToInt(Param(p, count, 0));
    if (vertices < 3) return 1;
    if (vertices > kMaxPolygonVertices) return kStatusNoMemory;
    // The rotation turns the centre about the origin as well as the vertices.
    const Placement place = TurnedAtPoint(state, Param(p, count, 4));
    Contour contour;
    AddRegularPolygon(contour, place, Param(p, count, 1), Param(p, count, 2), Param(p, count, 3), vertices, 0.0);
    return EmitContour(state, drawing, Dark(state), contour);
}

// Rings of a moire as rings with holes (a disc where the hole closes), and
// its cross-hair as two rectangles, all turned about the origin.
int32_t PrimitiveMoire(GraphicsState& state, const double* p, int32_t count, DrawingHandle* drawing) {
    const Placement place = TurnedAtPoint(state, Param(p, count, 8));
    const double cx = Param(p, count, 0), cy = Param(p, count, 1);
    const double thickness = Param(p, count, 3);
    const double step = thickness + Param(p, count, 4);
    const int32_t dark = Dark(state);
    double outer = Param(p, count, 2) / 2;
    int32_t drawnRings = 0;
    for (int32_t rings = TruncToInt(Param(p, count, 5)); rings > 0 && outer > 0.0; rings--) {
        if (drawnRings == kMaxMoireRings || !ChargeGeometry(state, 1)) return kStatusNoMemory;
        drawnRings++;
        const double inner = outer - thickness;
        Contour contour;
        AddCircle(contour, state, place, cx, cy, outer);
        if (inner > 0.0) {
            Contour hole;
            AddCircle(hole, state, place, cx, cy, inner);
            if (hole.failed()) return kStatusNoMemory;
            CutHole(contour, hole);
        }
        const int32_t status = EmitContour(state, drawing, dark, contour);
        if (status != 1) return status;
        const double smaller = outer - step;
        if (!(step > 0.0) || !(smaller < outer)) break;
        outer = smaller;
    }
    const double w = Param(p, count, 6);
    const double length = Param(p, count, 7);
    if (w > 0.0 && length > 0.0) {
        const int32_t status = PrimitiveRectangle(state, drawing, place, cx, cy, length, w);
        if (status != 1) return status;
        return PrimitiveRectangle(state, drawing, place, cx, cy, w, length);
    }
    state.drawn = 1;
    return 1;
}

// A thermal: the ring between the outer and inner circles less a cross of
// gaps along its axes, as four filled sectors. Each sector is bounded by the
// two circles and by straight gap edges parallel to the axes.
int32_t PrimitiveThermal(GraphicsState& state, const double* p, int32_t count, DrawingHandle* drawing) {
    const Placement turned = TurnedAtPoint(state, Param(p, count, 5));
    const double cx = Param(p, count, 0), cy = Param(p, count, 1);
    const double outer = std::fabs(Param(p, count, 2)) / 2;
    const double inner = std::fabs(Param(p, count, 3)) / 2;
    const double g = std::fabs(Param(p, count, 4)) / 2;
    state.drawn = 1;
    // Nothing is left where the gaps or the hole take the whole ring.
    if (!(inner < outer) || !(g * std::sqrt(2.0) < outer)) return 1;
    const double outerAngle = std::asin(g / outer);
    const bool innerArc = g * std::sqrt(2.0) < inner;
    const double innerAngle = innerArc ? std::asin(g / inner) : 0.0;
    const int32_t dark = Dark(state);
    for (int32_t quadrant = 0; quadrant < 4; quadrant++) {
        // The sector of the first quadrant turned by quarters about the
        // thermal's centre, then with the primitive about the origin.
        Placement place = turned;
        const double q = quadrant * kPi / 2;
        const double c = std::cos(q), s = std::sin(q);
        Map(turned, cx, cy, place.tx, place.ty);
        place.a = turned.a * c + turned.b * s;
        place.b = -turned.a * s + turned.b * c;
        place.c = turned.c * c + turned.d * s;
        place.d = -turned.c * s + turned.d * c;
        Contour contour;
        AddArc(contour, state, place, 0.0, 0.0, outer, outer, outerAngle, kPi / 2 - 2 * outerAngle, true);
        if (innerArc)
            AddArc(contour, state, place, 0.0, 0.0, inner, inner, kPi / 2 - innerAngle, -(kPi / 2 - 2 * innerAngle),
                   true);
        else
            AddPlaced(contour, place, g, g);
        const int32_t status = EmitContour(state, drawing, dark, contour);
        if (status != 1) return status;
    }
    return 1;
}

// Whether parameter i of a primitive is a size or a position (not an
// exposure, a count or a rotation): what a change of unit scales.
bool IsLength(int32_t code, int32_t i, int32_t count) {
    switch (code) {
        case kCodeCircle: return i <= 2;
        case kCodeVectorLine: return i <= 4;
        case kCodeCentreLine:
        case kCodeLowerLeftLine:
        case kCodeThermal: return i <= 3 || (code == kCodeThermal && i == 4);
        case kCodeOutline: return i >= 1 && i < count - 1;
        case kCodePolygon: return i >= 1 && i <= 3;
        case kCodeMoire: return i <= 4 || i == 6 || i == 7;
        default: return false;
    }
}

int32_t ExactPrimitiveInUnit(GraphicsState& state, int32_t count, int32_t code, const double* params,
                             DrawingHandle* drawing, int32_t stroke);

int32_t ExactPrimitive(GraphicsState& state, int32_t count, int32_t code, const double* params,
                       DrawingHandle* drawing, int32_t stroke) {
    const double scale = state.exact->primitiveUnitScale;
    if (scale == 1.0 || count <= 0 || !params) return ExactPrimitiveInUnit(state, count, code, params, drawing, stroke);
    // A macro defined under another unit than the drawing's: its sizes are
    // converted on a copy of the parameters.
    auto* copy = static_cast<double*>(KernelAlloc(static_cast<size_t>(count), sizeof(double), __LINE__, kPathExact));
    if (!copy) return kStatusNoMemory;
    for (int32_t i = 0; i < count; i++) copy[i] = IsLength(code, i, count) ? params[i] * scale : params[i];
    const int32_t status = ExactPrimitiveInUnit(state, count, code, copy, drawing, stroke);
    KernelFree(copy, __LINE__, kPathExact);
    return status;
}

int32_t ExactPrimitiveInUnit(GraphicsState& state, int32_t count, int32_t code, const double* params,
                             DrawingHandle* drawing, int32_t stroke) {
    // A stroke draws one line per primitive, as wide as its size.
    if (stroke == 1) return PrimitiveShape(state, count, code, params, drawing, stroke);
    if (state.exact->groupFlash == 1) {
        if (DarkFlag(state.operation, 0, 0) != 0) {
            state.exact->groupInked = 1;
        } else if (state.exact->groupInked == 0) {
            return 1;  // nothing of the flash to erase yet
        }
    }
    switch (code) {
        case kCodeCircle: return PrimitiveCircle(state, params, count, drawing);
        case kCodeVectorLine: return PrimitiveVectorLine(state, params, count, drawing);
        case kCodeCentreLine: {
            const Placement place = TurnedAtPoint(state, Param(params, count, 4));
            return PrimitiveRectangle(state, drawing, place, Param(params, count, 2), Param(params, count, 3),
                                      Param(params, count, 0), Param(params, count, 1));
        }
        case kCodeLowerLeftLine: {
            const Placement place = TurnedAtPoint(state, Param(params, count, 4));
            const double w = Param(params, count, 0), h = Param(params, count, 1);
            return PrimitiveRectangle(state, drawing, place, Param(params, count, 2) + w / 2,
                                      Param(params, count, 3) + h / 2, w, h);
        }
        case kCodeOutline: return PrimitiveOutline(state, params, count, drawing);
        case kCodePolygon: return PrimitivePolygon(state, params, count, drawing);
        case kCodeMoire: return PrimitiveMoire(state, params, count, drawing);
        case kCodeThermal: return PrimitiveThermal(state, params, count, drawing);
        default: return 1;
    }
}

// The family that only looks a macro flash over: it notes a primitive
// whose exposure is off and draws nothing.
int32_t NoteExposure(GraphicsState& state, int32_t, int32_t, const double*, DrawingHandle*, int32_t) {
    if (DarkFlag(state.operation, 0, 0) == 0) state.exact->exposureOff = 1;
    return 1;
}

// Whether a flash of the macro has a primitive whose exposure is off: the
// walker runs with a family that draws nothing, and what it charged to the
// geometry budget is given back.
bool LookForExposureOff(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state) {
    ShapeFamily looking = *state.family;
    looking.primitive = NoteExposure;
    const ShapeFamily* family = state.family;
    const int64_t used = state.geometryUsed;
    state.exact->exposureOff = 0;
    state.family = &looking;
    RenderMacro(aperture, start, drawing, state, 0);
    state.family = family;
    state.geometryUsed = used;
    const bool off = state.exact->exposureOff == 1;
    state.exact->exposureOff = 0;
    return off;
}

// LookForExposureOff once per instance (Aperture::exposureLooked): the walk
// of a whole instance finds the same at every flash, as its values are fixed
// and every flash starts from an exposing operation (D01 or D03, which an
// exposure of 2 both turn off).
bool HasExposureOff(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state) {
    if (start == 0 && aperture.exposureLooked != 0) return aperture.exposureLooked == 2;
    const bool off = LookForExposureOff(aperture, start, drawing, state);
    if (start == 0) aperture.exposureLooked = off ? 2 : 1;
    return off;
}

int32_t ExactMacroInUnit(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state,
                         int32_t stroke);

// The primitives of a macro flash take the unit factor of their aperture.
int32_t ExactMacro(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state, int32_t stroke) {
    const double before = state.exact->primitiveUnitScale;
    state.exact->primitiveUnitScale = aperture.unitScale > 0.0 ? aperture.unitScale : 1.0;
    const int32_t status = ExactMacroInUnit(aperture, start, drawing, state, stroke);
    state.exact->primitiveUnitScale = before;
    return status;
}

int32_t ExactMacroInUnit(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state,
                         int32_t stroke) {
    // A stroke of no length draws the flash.
    if (stroke == 1 && (state.arcBlock == 1 || !NoLength(state)))
        return RenderMacro(aperture, start, drawing, state, 1);
    if (state.emitEnabled != 1 || !HasExposureOff(aperture, start, drawing, state))
        return RenderMacro(aperture, start, drawing, state, 0);
    // What the flash erases stays within its own group layer; later objects
    // go to a fresh ordinary layer.
    int32_t status = AddLayer(drawing, VECTOR_LAYER_GROUP);
    if (status != 1) return status;
    state.exact->groupFlash = 1;
    state.exact->groupInked = 0;
    status = RenderMacro(aperture, start, drawing, state, 0);
    state.exact->groupFlash = 0;
    const int32_t fresh = AddDefaultLayer(drawing);
    return status == 1 ? fresh : status;
}

// ---- Arcs ---------------------------------------------------------------------------

// A D01 or D03 with no aperture defined for it draws nothing; the load
// counts the fault (once for an arc block, when its arc would be drawn).
int32_t ExactWithoutAperture(GraphicsState& state, DrawingHandle* drawing, int32_t stroke) {
    if (stroke == 1 && state.arcBlock == 1) return 1;
    if (drawing && drawing->warnings < INT32_MAX) drawing->warnings++;
    return 1;
}

// Start angle and signed sweep (radians, negative clockwise) of the block's
// arc. Equal start and end angles make a full circle, except for a
// single-quadrant arc (SingleQuadrantArc), which is never more than a
// quarter turn: there a sweep past half a turn is the short arc the other
// way, and a block back to its start point has none.
void ArcAngles(const GraphicsState& g, double& start, double& sweep) {
    start = std::atan2(g.prevY - g.centreY, g.prevX - g.centreX);
    const double end = std::atan2(g.curY - g.centreY, g.curX - g.centreX);
    double ccw = end - start;  // into (0, 2 pi]
    while (ccw <= 0.0) ccw += 2.0 * kPi;
    while (ccw > 2.0 * kPi) ccw -= 2.0 * kPi;
    if (g.clockwise == 1) {
        const double cw = 2.0 * kPi - ccw;
        sweep = cw > 0.0 ? -cw : -2.0 * kPi;
    } else {
        sweep = ccw;
    }
    if (SingleQuadrantArc(g) && std::fabs(sweep) > kPi)
        sweep = NoLength(g) ? 0.0 : sweep - std::copysign(2.0 * kPi, sweep);
}

// The radii an arc block runs through, from its start to its end. An arc
// whose end point lies on its circle, within rounding, runs from the start
// radius to the end radius, meeting both points. One whose end point is off
// the circle keeps the file's centre and is drawn as gerbv draws it, from
// the start angle to the end angle:
// - multi-quadrant: at the start radius all along; the arc stops on the
//   end point's ray, short of or beyond the end point, and what follows
//   starts from the file's end point (in a region, a straight edge joins
//   them);
// - single-quadrant: gerbv draws an ellipse whose axes are the two radii,
//   which passes through both points only when they lie on the axes from
//   the centre; the radius running from the start radius to the end radius
//   meets both points and stays closest to that picture.
// Returns whether the arc ends on the file's end point.
bool ArcRadii(const GraphicsState& g, double& r0, double& r1) {
    r0 = std::hypot(g.prevX - g.centreX, g.prevY - g.centreY);
    r1 = std::hypot(g.curX - g.centreX, g.curY - g.centreY);
    if (g.offCircle != 1 || SingleQuadrantArc(g)) return true;
    r1 = r0;
    return false;
}

// Room in the region list for count more points and the next one.
bool RegionRoom(PointList& region, int32_t more) {
    const int64_t needed = (static_cast<int64_t>(region.count) + more + 1) * static_cast<int64_t>(sizeof(ObjectPoint));
    if (needed <= region.capacity) return true;
    const int64_t capacity = (needed / kRegionGrowth + 1) * kRegionGrowth;
    if (capacity > INT32_MAX) return false;
    auto* grown =
        static_cast<ObjectPoint*>(KernelRealloc(region.points, static_cast<size_t>(capacity), __LINE__, kPathExact));
    if (!grown) return false;
    KernelFill(reinterpret_cast<uint8_t*>(grown) + region.capacity, 0, static_cast<size_t>(capacity - region.capacity));
    region.points = grown;
    region.capacity = static_cast<int32_t>(capacity);
    return true;
}

// An arc on its circle stays an arc of the contour: its centre goes in
// before its end point (the last of the list, which the block's operation
// appended), marked with the direction and holding the chord tolerance that
// flattens it where it must become chords. It charges the geometry its
// chords would.
int32_t KeepArcInContour(GraphicsState& g, PointList& region, double sweep, double r0, double r1) {
    if (sweep == 0.0) return 1;  // a single-quadrant arc back to its start: the point is there
    if (!ChargeGeometry(g, ArcSegments(g, std::fmax(r0, r1), sweep))) return kStatusNoMemory;
    if (!RegionRoom(region, 1)) return kStatusNoMemory;
    const ObjectPoint last = region.points[region.count - 1];
    ObjectPoint& centre = region.points[region.count - 1];
    centre.x = g.centreX;
    centre.y = g.centreY;
    centre.z = AbsoluteTolerance(g);
    centre.flag = sweep < 0.0 ? kRegionArcCentreCw : kRegionArcCentreCcw;
    region.points[region.count] = last;
    region.count++;
    return 1;
}

// Inserts the arc's inner points before the last point of the open
// contour (the arc's end, which the block's operation appended), keeping
// room for the next point as the region list does. An arc that stops short
// of the end point keeps its own last point as well.
int32_t ArcIntoContour(GraphicsState& g, PointList& region, double start, double sweep) {
    if (!region.points || region.count < 1) return 1;
    double r0 = 0.0;
    double r1 = 0.0;
    const bool meetsEnd = ArcRadii(g, r0, r1);
    if (g.offCircle != 1 && region.count >= 2) return KeepArcInContour(g, region, sweep, r0, r1);
    Contour arc(false);
    AddArc(arc, g, Placement{}, g.centreX, g.centreY, r0, r1, start, sweep, false);
    if (arc.failed() || !ChargeGeometry(g, arc.count())) return kStatusNoMemory;
    // The end point is already there.
    const int32_t inner = meetsEnd ? arc.count() - 1 : arc.count();
    if (inner <= 0) return 1;
    if (!RegionRoom(region, inner)) return kStatusNoMemory;
    const ObjectPoint last = region.points[region.count - 1];
    for (int32_t k = 0; k < inner; k++) region.points[region.count - 1 + k] = arc.at(k);
    region.count += inner;
    region.points[region.count - 1] = last;
    return 1;
}

int32_t ExactBlockArc(GraphicsState& g, DrawingHandle* drawing, PointList& region, Aperture* aperture) {
    if (g.centreX == g.prevX && g.centreY == g.prevY) {
        // No radius: a block that goes nowhere draws the aperture's flash.
        if (region.open == 1 || !NoLength(g) || !aperture) return 2;
        if (aperture->typeLetter == 0 && !aperture->instance) return 1;  // a macro that draws nothing
        g.arcBlock = 0;
        const int32_t status = aperture->typeLetter != 0 ? ExactStandardAperture(g, 0, aperture, drawing)
                                                         : ExactMacro(*aperture, 0, drawing, g, 0);
        g.arcBlock = 1;
        return status;
    }
    double start = 0.0;
    double sweep = 0.0;
    ArcAngles(g, start, sweep);
    if (region.open == 1) return ArcIntoContour(g, region, start, sweep);
    if (!aperture) return ExactWithoutAperture(g, drawing, 0);
    if (aperture->typeLetter == 0 && !aperture->instance) return 1;  // a macro that draws nothing
    if (sweep == 0.0 && aperture->typeLetter != 0) {
        g.arcBlock = 0;
        const int32_t status = ExactStandardAperture(g, 0, aperture, drawing);
        g.arcBlock = 1;
        return status;
    }
    double r0 = 0.0;
    double r1 = 0.0;
    ArcRadii(g, r0, r1);
    if (g.offCircle == 1 && r0 != r1) {
        // The radius changes along the stroke: a path through its points.
        Contour path(false);
        AddArc(path, g, Placement{}, g.centreX, g.centreY, r0, r1, start, sweep, true);
        if (path.failed() || !ChargeGeometry(g, path.count())) return kStatusNoMemory;
        g.drawn = 1;
        if (g.emitEnabled != 1) return 1;
        return EmitPolyline(drawing, Dark(g), StoredWidth1(g), StoredWidth2(g), path.points(), path.count());
    }
    g.drawn = 1;
    if (g.emitEnabled != 1) return 1;
    // On its circle the two radii differ by rounding only: the stroke takes
    // their mean.
    const double radius = 0.5 * (r0 + r1);
    // The object runs counter-clockwise from its start angle.
    double from = sweep < 0.0 ? start + sweep : start;
    from *= kDegrees;
    while (from < 0.0) from += 360.0;
    while (from >= 360.0) from -= 360.0;
    return EmitArc(drawing, Dark(g), StoredWidth1(g), StoredWidth2(g), g.centreX, g.centreY, radius, from,
                   std::fabs(sweep) * kDegrees, 0.0);
}

// A selection of an undefined D-code leaves no aperture in force.
Aperture* NoAperture(Aperture*) { return nullptr; }

}  // namespace

int32_t ArcSegmentCount(const GraphicsState& state, double radius, double sweep) {
    return ArcSegments(state, radius, sweep);
}

const ShapeFamily kExactShapes = {
    ExactStandardAperture,
    ExactMacro,
    ExactPrimitive,
    ExactWithoutAperture,
    ExactBlockArc,
    NoAperture,
    ExactImagePolarity,
    ExactFinish,
    ExactDark,
    ExactUnitChanged,
    ExactApertureDefined,
    NoteLayerPolarity,
    ParamImageJustify,
    ParamKnockout,
    ParamLayerRotation,
    NoteLayerScale,
    NoteImageMoved,
    {ExactNumber, {ExactX, ExactY}, ExactOffset, ExactStep, ExactSize, ExactResolution},
    1,
    1,
};

}  // namespace gbr
