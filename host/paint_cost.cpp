#include "host/paint_cost.h"

#include <cmath>
#include <cstdlib>

namespace vector_engine {

namespace {

constexpr uint64_t kTouchBase = 256;
constexpr uint64_t kVertexCost = 64;
constexpr double kEdgeCost = 16.0;

// A stroke pays for every row of the picture it crosses besides its pixels:
// in a wide picture each row is memory of its own. Measured (aliased, one
// thread, 20,000 traces 4000 pixels tall in a 4000-pixel-wide picture): a
// thin steep trace costs about 600 units a row beyond its pixels, a
// diagonal one 200, a vertical one 100; 100 pixels wide, a thin diagonal
// trace costs about a tenth of that a row. So a row costs kStrokeRowCost,
// in proportion less where the band is narrower than kRowCostWidth.
constexpr double kStrokeRowCost = 640.0;
constexpr double kRowCostWidth = 1024.0;

// The most a picture may cost: every pixel of the view painted
// kBudgetCoverage times, and never less than kBudgetFloor (about 20 s of
// one core here; GBR_PAINT_BUDGET sets another floor, in millions of
// units, for tests). A picture beyond it is refused with VECTOR_E_BUDGET
// before anything is painted. The largest boards of the corpus cost under
// a thousandth of the floor at 4000 pixels wide, and cover their view about
// 6 times where 1000 are allowed.
constexpr double kBudgetCoverage = 1000.0;
constexpr uint64_t kBudgetFloor = uint64_t{1} << 38;

// The part of a box, widened by a pen, that lies in area (empty: zero size).
Box WidenedWithin(const Box& box, double pen, const Box& area) {
    const double slack = pen * 0.5 + kCullSlack;
    Box within{std::max(box.x0 - slack, area.x0), std::max(box.y0 - slack, area.y0), std::min(box.x1 + slack, area.x1),
               std::min(box.y1 + slack, area.y1)};
    within.x1 = std::max(within.x1, within.x0);
    within.y1 = std::max(within.y1, within.y0);
    return within;
}

// The length of the part of a segment within area widened by reach.
double SegmentWithin(const StrokeReach& stroke, double reach, const Box& area) {
    // The part of the segment, p0 + t (p1 - p0), inside the box.
    const double lo[2] = {area.x0 - reach, area.y0 - reach}, hi[2] = {area.x1 + reach, area.y1 + reach};
    const double p[2] = {stroke.p0.x, stroke.p0.y}, d[2] = {stroke.p1.x - p[0], stroke.p1.y - p[1]};
    double t0 = 0.0, t1 = 1.0;
    for (int axis = 0; axis < 2; ++axis) {
        if (d[axis] == 0.0) {
            if (p[axis] < lo[axis] || p[axis] > hi[axis]) return 0.0;
            continue;
        }
        double a = (lo[axis] - p[axis]) / d[axis], b = (hi[axis] - p[axis]) / d[axis];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t1 > t0 ? (t1 - t0) * std::hypot(d[0], d[1]) : 0.0;
}

// The length of the part of a stroke within area (widened by the reach of
// its pen), an upper bound: a segment clipped to it exactly; an arc by the
// part of its whole circle within area's rows; a path at its whole length.
double LengthWithin(const StrokeReach& stroke, double reach, const Box& area) {
    switch (stroke.kind) {
        case StrokeReach::kSegment: return SegmentWithin(stroke, reach, area);
        case StrokeReach::kArc: {
            // A circle crosses a band of rows in two arcs, each as long as
            // the angles whose sine puts them in the band.
            const double r = stroke.radius;
            const double whole = r * stroke.sweep;
            if (!(r > 0.0)) return 0.0;
            const double a = std::clamp((area.y0 - reach - stroke.p0.y) / r, -1.0, 1.0);
            const double b = std::clamp((area.y1 + reach - stroke.p0.y) / r, -1.0, 1.0);
            return std::min(whole, 2.0 * r * (std::asin(b) - std::asin(a)));
        }
        case StrokeReach::kPath: return stroke.length;
        case StrokeReach::kNone: break;
    }
    return 0.0;
}

// A stroked outline's reach: its length along its points.
StrokeReach OutlineReach(const DeviceShape& shape) {
    const std::span<const DevicePoint> p = shape.points;
    double length = 0.0;
    for (size_t i = 1; i < p.size(); ++i) length += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    if (shape.closed) length += std::hypot(p.back().x - p[0].x, p.back().y - p[0].y);
    StrokeReach reach;
    reach.kind = StrokeReach::kPath;
    reach.length = length;
    return reach;
}

// A filled outline's area grown by reach: the areas of the triangles from
// its first point to each edge, each counted positive (a point that any fill
// rule fills lies in one of them), the band of width reach along its
// perimeter and the disc of the corners.
double FilledArea(const DeviceShape& shape, double reach) {
    const std::span<const DevicePoint> p = shape.points;
    double twiceArea = 0.0, perimeter = 0.0;
    for (size_t i = 1; i < p.size(); ++i) {
        const size_t j = i + 1 < p.size() ? i + 1 : 0;
        if (j != 0) twiceArea += std::fabs((p[i].x - p[0].x) * (p[j].y - p[0].y) - (p[j].x - p[0].x) * (p[i].y - p[0].y));
        perimeter += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    }
    perimeter += std::hypot(p.back().x - p[0].x, p.back().y - p[0].y);
    return 0.5 * twiceArea + perimeter * reach + kPi * reach * reach;
}

}  // namespace

ShapeCost CostOf(const DeviceShape& shape, const Box& area) {
    ShapeCost cost{shape.box, shape.pen, 0, shape.stroke, -1.0};
    if (shape.path == DeviceShape::Path::kOutline) {
        if (shape.op == PaintOp::kStroke) {
            cost.stroke = OutlineReach(shape);
        } else {
            cost.filled = FilledArea(shape, shape.pen * 0.5 + kCullSlack);
        }
    }
    const Box within = WidenedWithin(shape.box, shape.pen, area);
    const double touch = static_cast<double>(kTouchBase) + static_cast<double>(kVertexCost) * shape.vertices +
                         kEdgeCost * ((within.x1 - within.x0) + (within.y1 - within.y0));
    cost.touch = touch < 4294967295.0 ? static_cast<uint32_t>(touch) : UINT32_MAX;
    return cost;
}

uint64_t AreaCost(const ShapeCost& cost, const Box& band) {
    const Box within = WidenedWithin(cost.box, cost.pen, band);
    double pixels = (within.x1 - within.x0) * (within.y1 - within.y0);
    if (cost.stroke.kind != StrokeReach::kNone) {
        const double reach = cost.pen * 0.5 + kCullSlack;
        const double covered = (LengthWithin(cost.stroke, reach, band) + 2.0 * reach) * 2.0 * reach;
        const double rowCost = kStrokeRowCost * std::min(1.0, (band.x1 - band.x0) / kRowCostWidth);
        pixels = std::min(pixels, covered) + rowCost * (within.y1 - within.y0);
    } else if (cost.filled >= 0.0) {
        const double reach = cost.pen * 0.5 + kCullSlack;
        const double rows = cost.box.y1 - cost.box.y0 + 2.0 * reach;
        const double share = rows > 0.0 ? cost.filled * ((within.y1 - within.y0) / rows) : 0.0;
        const double rowCost = kStrokeRowCost * std::min(1.0, (band.x1 - band.x0) / kRowCostWidth);
        pixels = std::min(pixels, share + rowCost * (within.y1 - within.y0));
    }
    return pixels < 1.8e19 ? static_cast<uint64_t>(pixels) : UINT64_MAX;
}

uint64_t PaintBudget(const Box& area) {
    const int32_t asked = EnvironmentCount("GBR_PAINT_BUDGET", 0);
    const uint64_t floor = asked > 0 ? static_cast<uint64_t>(asked) * 1000000u : kBudgetFloor;
    const double pixels = std::max(0.0, (area.x1 - area.x0) * (area.y1 - area.y0));
    const double budget = kBudgetCoverage * pixels;
    if (!(budget > static_cast<double>(floor))) return floor;
    return budget < 1.8e19 ? static_cast<uint64_t>(budget) : UINT64_MAX;
}

int32_t EnvironmentCount(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 1 << 20) return fallback;
    return static_cast<int32_t>(value);
}

}  // namespace vector_engine
