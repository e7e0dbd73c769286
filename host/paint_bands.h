// The painter's fourth part: a picture cut into horizontal bands, painted on
// several threads.
//
// VectorPaint paints the view as horizontal bands on several threads. Each
// band is a Cairo surface of its own over its rows only (its cells, filled
// from and stored back into the target's rows), so no second picture of
// the whole bitmap is held. Every band paints the objects that touch it,
// in drawing order, clipped to the band, with device coordinates shifted
// by the band's first row. A pixel's value depends only on the geometry
// and the order of the objects that cover it, so the bands give exactly
// the pixels of one pass over the whole view (VectorPaintCairo paints that
// one pass). The threads only read the drawing and the plan; they are all
// joined before VectorPaint returns. Which objects touch which band is
// decided first (PlanPicture): every object's shape is made once, its bands
// found with the composer's own test, and the shapes kept (ShapeStore) for
// the bands to paint. The bands are then joined, and their threads chosen,
// from the planned work (ThreadsThatPay). GBR_PAINT_THREADS sets the number
// of threads (1: everything on the caller's thread; the bands are joined
// for them) and GBR_PAINT_BAND_ROWS the band height, for tests and
// measurements.
#ifndef GERBERFILTER_HOST_PAINT_BANDS_H
#define GERBERFILTER_HOST_PAINT_BANDS_H

#include <cstdint>
#include <vector>

#include "host/paint_compose.h"
#include "host/paint_geometry.h"

namespace vector_engine {

// Where the bands go: the rows of a Cairo image, or a bitmap's 24-bit rows.
struct BandTarget {
    unsigned char* data = nullptr;   // the Cairo image, when there is one
    int stride = 0;
    BitmapRecord* bitmap = nullptr;  // else the bitmap
    int width = 0;
    int height = 0;
};

// The bands of the painted area, and which objects touch each.
struct BandPlan {
    Box area;  // the painted part of the view, in whole device rows
    int32_t rows = 0;
    std::vector<Box> bands;
    std::vector<uint64_t> cost;  // per band: an estimate of its painting work
    // Per object the first and last band it touches (first > last: none).
    // An object touches a run of bands, as they are stacked rows.
    std::vector<uint32_t> first, last;
    // Per band the numbers of the objects that touch it, in painting order:
    // those of band b at listed[offsets[b]] to listed[offsets[b + 1]].
    std::vector<size_t> offsets;
    std::vector<uint32_t> listed;
    // Per object what each band it touches costs besides its pixels, and
    // the cost of every object's pixels in the area.
    std::vector<uint32_t> touch;
    uint64_t areaCost = 0;
};

// What every band of one picture shares, read only while they are painted.
struct PicturePlan {
    const EngineDrawing* state = nullptr;
    std::vector<size_t> starts;  // LayerStarts
    Fit fit;
    View view{0.0, 0.0, 0.0, 0.0};
    PaintRules rules;
    BandPlan bands;
    ShapeStore shapes;  // the objects' shapes, made while planning
    unsigned threads = 1;
};

// A worker's own memory, kept from band to band.
struct BandScratch {
    std::vector<uint32_t> cells;  // the band and its margins as xRGB cells
};

// Paints band number band of the plan into target. Returns 1, or
// VECTOR_E_NOMEM when Cairo could not make the band's surface or context.
int32_t PaintOneBand(const PicturePlan& plan, size_t band, const BandTarget& target, BandScratch& scratch);

// Paints the drawing fitted into the view rectangle (left, top, right,
// bottom) into target, band by band. Reads the drawing only.
int32_t PaintBands(DrawingHandle* drawing, const BandTarget& target, double left, double top, double right,
                   double bottom);

}  // namespace vector_engine

#endif
