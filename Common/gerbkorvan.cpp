// Stroke, arc, region and flash geometry: every plotter action ends here as
// one or more objects handed to the emitters.
//
// Every routine that can create an object sets `drawn` and creates objects
// only while `emitEnabled` is 1; the region start and append steps never set
// `drawn`. All angles handed to the emitters are degrees, counter-clockwise
// from +x.
#include <cmath>

#include "Common/gerber.h"

namespace gbr {

namespace {

// Radians to degrees with the single-precision constant the arc geometry is
// defined with (not 180/pi = 57.29577951...).
constexpr double kDegreesPerRadian = 57.2957763671875;
// 2 pi rounded to single precision; the polygon step divides it in double.
constexpr double kFullTurn = 6.2831854820251465;

constexpr int32_t kPointSize = static_cast<int32_t>(sizeof(ObjectPoint));

// Dark flag with the inversion a hole asks for.
inline int32_t ShapeDark(const GraphicsState& state, int32_t invert) {
    const int32_t dark = PolarityDark(state);
    return invert == 1 ? (dark == 0 ? 1 : 0) : dark;
}

inline void StorePoint(ObjectPoint& point, double x, double y) {
    point.x = x;
    point.y = y;
    point.z = 0.0;
    point.flag = 0;
}

// Full angle in [0, 360) of a point seen from the centre.
double FullAngle(double x, double y, double cx, double cy) {
    const double base = x == cx ? 90.0 : std::atan(std::fabs((y - cy) / (x - cx))) * kDegreesPerRadian;
    switch (AngleQuadrant(x, y, cx, cy)) {
        case 1: return base;
        case 2: return 180.0 - base;
        case 3: return 180.0 + base;
        case 4: return 360.0 - base;
        default: return 0.0;
    }
}

}  // namespace

int32_t DarkFlag(int32_t operation, int32_t layerClear, int32_t imageNegative) {
    const bool inverted = layerClear != 0 || imageNegative != 0;
    // Exposing operations draw dark under dark polarity; every other code
    // draws the opposite.
    if (operation == 1 || operation == 3) return inverted ? 0 : 1;
    return inverted ? 1 : 0;
}

int32_t RegionStart(PointList& region, const GraphicsState& state) {
    region.capacity = kRegionGrowth;
    region.count = 0;
    region.points = static_cast<ObjectPoint*>(KernelAlloc(kRegionGrowth, 1, 29, kPathGerbkorvan));
    if (!region.points) return kStatusNoMemory;
    KernelFill(region.points, 0, kRegionGrowth);
    if (state.operation == 1) {
        StorePoint(region.points[0], state.prevX, state.prevY);
        StorePoint(region.points[1], state.curX, state.curY);
        region.count = 2;
    }
    return 1;
}

int32_t RegionAppend(PointList& region, GraphicsState& state, DrawingHandle* drawing) {
    if (state.operation == 1 && region.open == 1) {
        // A contour whose array could not be allocated or grown holds nothing
        // to store into.
        if (!region.points) return kStatusNoMemory;
        StorePoint(region.points[region.count], state.curX, state.curY);
        region.count++;
        if (region.count < region.capacity / kPointSize) return 1;
        // Full: grow by 20 points at once, so there is always room for the next.
        ObjectPoint* grown = nullptr;
        if (region.capacity <= INT32_MAX - kRegionGrowth) {
            grown = static_cast<ObjectPoint*>(KernelRealloc(
                region.points, static_cast<size_t>(region.capacity) + kRegionGrowth, 74, kPathGerbkorvan));
        }
        if (!grown) {
            KernelFree(region.points, 77, kPathGerbkorvan);
            region.points = nullptr;
            return kStatusNoMemory;
        }
        region.points = grown;
        region.capacity += kRegionGrowth;
        KernelFill(region.points + region.count, 0, kRegionGrowth);
        return 1;
    }
    // A close. A contour left without an array emits nothing; the list is
    // simply reset.
    if (!region.points) {
        region.open = 0;
        region.count = 0;
        return 1;
    }
    state.drawn = 1;
    // A D02 close gets the colour a D01 would have.
    const int32_t dark = ShapeDark(state, state.operation == 2 ? 1 : 0);
    int32_t status = 1;
    if (state.emitEnabled == 1) status = EmitRegion(drawing, dark, region.points, region.count);
    KernelFree(region.points, 95, kPathGerbkorvan);
    region.points = nullptr;
    region.open = 0;
    region.count = 0;
    return status;
}

int32_t StrokeLine(GraphicsState& state, DrawingHandle* drawing, PenWidth w1, PenWidth w2) {
    state.drawn = 1;
    const int32_t dark = ShapeDark(state, 0);
    if (state.emitEnabled != 1) return 1;
    return EmitLine(drawing, dark, w1, w2, state.prevX, state.prevY, state.curX, state.curY, 0.0);
}

int32_t AngleQuadrant(double x, double y, double cx, double cy) {
    if (x >= cx && y >= cy) return 1;
    if (x < cx && y >= cy) return 2;
    if (x <= cx && y < cy) return 3;
    if (x > cx && y < cy) return 4;
    return 0;  // a coordinate that is not a number
}

int32_t DrawArc(GraphicsState& state, DrawingHandle* drawing, PenWidth w1, PenWidth w2, int32_t contourOpen,
                double startX, double endX, double startY, double endY, double centreX, double centreY,
                double rotation) {
    if (centreX == startX && centreY == startY) return 2;
    const double dx = endX - centreX;
    const double dy = endY - centreY;
    const double radius = std::sqrt(dx * dx + dy * dy);
    const double a0 = FullAngle(startX, startY, centreX, centreY);
    const double a1 = FullAngle(endX, endY, centreX, centreY);
    // The object always runs counter-clockwise from its start angle: a
    // clockwise arc is the counter-clockwise arc from its end back to its
    // start. Equal angles make a full circle.
    double start = 0.0;
    double sweep = 0.0;
    if (state.clockwise == 1) {
        start = a1;
        sweep = a0 - a1;
    } else {
        start = a0;
        sweep = a1 - a0;
    }
    if (!(sweep > 0.0)) sweep += 360.0;
    if (SingleQuadrantArc(state) && sweep > 180.0) sweep = 360.0 - sweep;
    state.drawn = 1;
    const int32_t dark = ShapeDark(state, 0);
    if (state.emitEnabled != 1) return 1;
    if (contourOpen == 1) return EmitChord(drawing, dark, centreX, centreY, radius, start, sweep);
    return EmitArc(drawing, dark, w1, w2, centreX, centreY, radius, start, sweep, rotation);
}

int32_t FlashCircle(GraphicsState& state, DrawingHandle* drawing, int32_t invert, double diameter) {
    state.drawn = 1;
    const int32_t dark = ShapeDark(state, invert);
    if (state.emitEnabled != 1) return 1;
    return EmitCircle(drawing, dark, state.curX, state.curY, diameter * 0.5);
}

int32_t FlashRectangle(GraphicsState& state, DrawingHandle* drawing, int32_t invert, double width, double height) {
    state.drawn = 1;
    const int32_t dark = ShapeDark(state, invert);
    if (state.emitEnabled != 1) return 1;
    const double hw = width / 2;
    const double hh = height / 2;
    return EmitRectangle(drawing, dark, state.curX - hw, state.curY - hh, state.curX + hw, state.curY + hh, 0.0);
}

int32_t FlashObround(GraphicsState& state, DrawingHandle* drawing, double width, double height) {
    const int32_t dark = ShapeDark(state, 0);
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    const double x = state.curX;
    const double y = state.curY;
    int32_t status = 1;
    if (height > width) {
        // Upright: half discs above and below the centre rectangle.
        const double shift = (height - width) / 2;
        const double r = width / 2;
        status = FlashRectangle(state, drawing, 0, width, height - width);
        if (status != 1) return status;
        status = EmitChord(drawing, dark, x, y + shift, r, 0.0, 180.0);
        if (status != 1) return status;
        return EmitChord(drawing, dark, x, y - shift, r, 180.0, 180.0);
    }
    // Lying (or round): half discs right and left of the centre rectangle.
    const double shift = (width - height) / 2;
    const double r = height / 2;
    status = FlashRectangle(state, drawing, 0, width - height, height);
    if (status != 1) return status;
    status = EmitChord(drawing, dark, x + shift, y, r, 270.0, 180.0);
    if (status != 1) return status;
    return EmitChord(drawing, dark, x - shift, y, r, 90.0, 180.0);
}

int32_t FlashPolygon(GraphicsState& state, DrawingHandle* drawing, double diameter, double vertices,
                     double rotation) {
    return RegularPolygon(state, drawing, TruncToInt(vertices), 0.0, 0.0, diameter, rotation);
}

int32_t RegularPolygon(GraphicsState& state, DrawingHandle* drawing, int32_t vertices, double dx, double dy,
                       double diameter, double rotation) {
    // A negative count has no polygon to draw; a count of 0 is an empty
    // polygon from a 0-byte block.
    if (vertices < 0) return 1;
    // A vertex count beyond the bound (gerber.h), or beyond what is left of
    // the parse's geometry budget, cannot be met.
    if (vertices > kMaxPolygonVertices || !ChargeGeometry(state, vertices)) return kStatusNoMemory;
    const size_t count = static_cast<size_t>(vertices);
    // The kernel refuses a block beyond its limit like an exhausted memory.
    auto* points = static_cast<ObjectPoint*>(KernelAlloc(count, sizeof(ObjectPoint), 651, kPathGerbkorvan));
    if (!points) return kStatusNoMemory;
    KernelFill(points, 0, count * sizeof(ObjectPoint));
    // The vertices are only worth computing when they are emitted.
    const double step = kFullTurn / vertices;
    const double half = diameter / 2;
    for (int32_t i = 0; i < vertices && state.emitEnabled == 1; i++) {
        const double angle = i * step;
        StorePoint(points[i], std::cos(angle) * half + state.curX + dx, std::sin(angle) * half + state.curY + dy);
    }
    state.drawn = 1;
    const int32_t dark = ShapeDark(state, 0);
    int32_t status = 1;
    if (state.emitEnabled == 1) status = EmitPolygon(drawing, dark, points, vertices, rotation);
    KernelFree(points, 675, kPathGerbkorvan);
    return status;
}

}  // namespace gbr
