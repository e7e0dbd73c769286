// The painter's second part: what painting a device shape costs.
//
// Costs are in units of about one painted pixel (here about 0.08 ns of one
// core): every band an object touches pays for its path (a base, every
// vertex, and the curves and edges, which grow with its size on the
// device), and the pixels it covers in the band are paid once. The sums
// decide how a picture is cut into bands, whether threads pay for
// themselves and whether a picture is painted at all (PaintBudget).
#ifndef GERBERFILTER_HOST_PAINT_COST_H
#define GERBERFILTER_HOST_PAINT_COST_H

#include <cstdint>

#include "host/paint_geometry.h"

namespace vector_engine {

// Whether a device box, widened by a pen and the slack, touches band.
inline bool BoxTouches(const Box& box, double penWidth, const Box& band) {
    const double slack = penWidth * 0.5 + kCullSlack;
    return box.x1 + slack >= band.x0 && box.x0 - slack <= band.x1 && box.y1 + slack >= band.y0 &&
           box.y0 - slack <= band.y1;
}

// What the cost of a shape depends on, taken from it once.
struct ShapeCost {
    Box box;
    double pen;
    uint32_t touch;     // what each band it touches costs besides its pixels
    StrokeReach stroke; // kNone unless the shape is only stroked
    // A filled outline's area grown by the reach of its pen and the slack
    // (an upper bound, whatever its fill rule); negative for other shapes,
    // whose box stands for their area.
    double filled;
};

// The cost of shape, painted within area.
ShapeCost CostOf(const DeviceShape& shape, const Box& area);

// The pixels a shape paints in band: at most its box's; for a stroke at
// most what its pen and the slack around it cover along the part of it in
// the band, with the rows it crosses; for a filled outline at most its
// area's share of the band's rows, with the rows.
uint64_t AreaCost(const ShapeCost& cost, const Box& band);

// The most a picture of area may cost (see paint_cost.cpp).
uint64_t PaintBudget(const Box& area);

inline uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// A count from the environment (tests and measurements set the painter's
// threads, band height, batching and budget floor), or fallback when the
// variable is unset or not a number from 1 to 2^20.
int32_t EnvironmentCount(const char* name, int32_t fallback);

}  // namespace vector_engine

#endif
