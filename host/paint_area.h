// Paths as the painter builds them (device coordinates), and the area that
// painting one covers, as a path of its own to clip to.
//
// The painter records an object's path as steps (PathStep) that it replays
// onto a Cairo context. PaintedArea turns the steps of one object, with how
// it is painted (filled, outlined with a round pen of some width, or both),
// into a path whose non-zero fill is exactly what that painting covers:
// every contour of it runs the positive way (Cairo's cairo_arc direction),
// so that the paths of many objects laid together fill their union. Cairo
// cannot clip to a stroke, so a pen's area is built from its pieces: a
// rectangle along every straight segment, an annular sector along every
// arc, a disc at every end and corner (round caps and joins).
#ifndef GERBERFILTER_HOST_PAINT_AREA_H
#define GERBERFILTER_HOST_PAINT_AREA_H

#include <cairo.h>

#include <cstdint>
#include <span>
#include <vector>

namespace vector_engine {

// A step of a path: move to (a, b), line to (a, b), an arc about (a, b) of
// radius c from angle d to e (radians; kArcNegative the other way), a new
// sub path, a close, or a rectangle at (a, b) of size c x d.
struct PathStep {
    enum Kind : uint8_t { kMove, kLine, kArc, kArcNegative, kNewSubPath, kClose, kRectangle } kind;
    double a, b, c, d, e;
};

// Adds the steps to cr's current path, as the painter's own calls would.
void ReplaySteps(cairo_t* cr, std::span<const PathStep> steps);

// Appends to area the area covered by painting path: its fill (filled true,
// non-zero rule, each contour closed) and its stroke by a round pen of
// penWidth device pixels (none when 0).
void PaintedArea(const std::vector<PathStep>& path, bool filled, double penWidth, std::vector<PathStep>& area);

}  // namespace vector_engine

#endif
