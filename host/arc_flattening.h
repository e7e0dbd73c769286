// The one rule by which an arc becomes chords wherever a true arc cannot be
// kept: the engine's polygon points for hosts that do not ask for arcs, the
// exact reader's arcs that become polygons (apertures, macro primitives,
// strokes whose radius changes), the writer's arcs inside aperture macros.
//
// No chord's middle strays more than the tolerance from the true arc: an
// absolute part (0.5 um, in the drawing's unit), which keeps small pads
// within what any plotter resolves, or 1e-4 of the radius when that is
// larger, which keeps large arcs at about 222 chords a turn. A full turn has
// at least 8 chords however coarse the tolerance, and one arc at most 10000.
//
// Header only and standard library only, so that the filter, the engine and
// the tools share it.
#ifndef GERBERFILTER_HOST_ARC_FLATTENING_H
#define GERBERFILTER_HOST_ARC_FLATTENING_H

#include <cmath>
#include <cstdint>

namespace arc_flattening {

inline constexpr double kPi = 3.14159265358979323846;
// The absolute part of the tolerance, in millimetres and in inches.
inline constexpr double kToleranceMm = 0.0005;
inline constexpr double kToleranceInch = kToleranceMm / 25.4;
inline constexpr double kToleranceRelative = 1e-4;
inline constexpr int32_t kMinChordsPerTurn = 8;
inline constexpr int32_t kMaxChords = 10000;

// The absolute part of the tolerance in a drawing of the unit.
inline double AbsoluteTolerance(bool inches) { return inches ? kToleranceInch : kToleranceMm; }

// How far a chord of an arc of the radius may stray from it.
inline double Tolerance(double absolute, double radius) {
    return std::fmax(absolute, kToleranceRelative * std::fabs(radius));
}

// Chords for a sweep (radians, either sign) of a circle of the radius.
inline int32_t Chords(double radius, double sweep, double absolute) {
    const double r = std::fabs(radius);
    double step = 2.0 * kPi / kMinChordsPerTurn;
    if (r > 0.0) {
        const double c = 1.0 - Tolerance(absolute, r) / r;
        if (c > -1.0) step = std::fmin(step, 2.0 * std::acos(c));
    }
    const double n = std::ceil(std::fabs(sweep) / step);
    if (!(n >= 1.0)) return 1;
    return n > kMaxChords ? kMaxChords : static_cast<int32_t>(n);
}

// Start angle and signed sweep (radians, negative clockwise) of the arc
// about (cx, cy) from (x0, y0) to the ray through (x1, y1): a sweep in
// (0, 2 pi] either way, so that an end on the start's ray is a full turn.
inline void Angles(double x0, double y0, double cx, double cy, double x1, double y1, bool clockwise,
                   double& start, double& sweep) {
    start = std::atan2(y0 - cy, x0 - cx);
    const double end = std::atan2(y1 - cy, x1 - cx);
    double ccw = end - start;
    while (ccw <= 0.0) ccw += 2.0 * kPi;
    while (ccw > 2.0 * kPi) ccw -= 2.0 * kPi;
    if (clockwise) {
        const double cw = 2.0 * kPi - ccw;
        sweep = cw > 0.0 ? -cw : -2.0 * kPi;
    } else {
        sweep = ccw;
    }
}

// The points k = first .. last of an arc about (cx, cy) from angle start by
// sweep in chords steps (point 0 its start, point chords its end), the
// radius running from r0 to r1: add(x, y) for each.
template <class Add>
void Points(double cx, double cy, double r0, double r1, double start, double sweep, int32_t chords, int32_t first,
            int32_t last, Add&& add) {
    for (int32_t k = first; k <= last; k++) {
        const double t = static_cast<double>(k) / chords;
        const double a = start + sweep * t;
        const double r = r0 + (r1 - r0) * t;
        add(cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

}  // namespace arc_flattening

#endif
