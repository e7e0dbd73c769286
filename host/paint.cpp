// Painting of drawings with Cairo: the engine's painting calls.
//
// The painter is four parts, each in a source of its own, and an index:
//   paint_geometry  an object turned into device geometry: the fit of the
//                   drawing's extent into the view, the pen rule, the
//                   guards that keep Cairo's numbers in range;
//   paint_cost      what painting that geometry costs, and the budget;
//   paint_compose   shapes composed into layers: drawing order, groups,
//                   clear objects, the under callback's runs, batches;
//   paint_bands     a picture cut into bands painted on several threads;
//   paint_index     the objects a window call's band may touch, found in
//                   an index of the drawing's shapes.
// This file holds the calls: VectorPaint paints bands into a bitmap;
// VectorPaintCairo and its window variants paint one pass into a Cairo
// context (any surface), within the painting budget.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/kernel.h"
#include "host/paint_bands.h"
#include "host/paint_compose.h"
#include "host/paint_cost.h"
#include "host/paint_geometry.h"
#include "host/paint_index.h"
#include "host/vector_internal.h"

// The kernel's way for a painter to reach a surface's bitmap rows: the
// bitmap of a surface whose Cairo image has not been made, else null.
extern "C" BitmapRecord* BitmapSurfaceRows(struct BitmapSurface* surface);

namespace vector_engine {

namespace {

// What painting the objects that touch band in one pass costs; listed, when
// given, receives those objects' positions in drawing order (the numbering
// of LayerStarts), so that painting them need not read the others again.
// Where the drawing's index of these shapes holds them, only the objects
// that may touch band are read.
uint64_t BandCost(EngineDrawing& state, const Fit& fit, const View& view, const Box& band, const PaintRules& rules,
                  std::vector<uint32_t>* listed = nullptr) {
    const PenRule pen = PenRuleOf(fit, view, rules);
    ShapeMaker maker(fit, pen);
    DeviceShape shape;
    uint64_t cost = 0;
    Object object;
    const std::vector<size_t> starts = LayerStarts(state);
    ObjectCursor cursor(state, starts);
    auto add = [&](uint32_t position) {
        cursor.Load(position, object);
        if (!maker.Make(object, shape) || !BoxTouches(shape.box, shape.pen, band)) return;
        const ShapeCost shapeCost = CostOf(shape, band);
        cost = SaturatingAdd(cost, SaturatingAdd(shapeCost.touch, AreaCost(shapeCost, band)));
        if (listed) listed->push_back(position);
    };
    std::vector<uint32_t> candidates;
    if (IndexedObjects(state, starts, fit, pen, band, candidates)) {
        for (uint32_t position : candidates) add(position);
    } else {
        for (size_t position = 0; position < starts.back(); ++position) add(static_cast<uint32_t>(position));
    }
    return cost;
}

// Paints the drawing fitted into the view (device coordinates of cr) in one
// pass; surface, when given, is the part of the device that exists. window,
// when given, is the part of the drawing that is fitted in place of its
// extent.
int32_t PaintDrawing(cairo_t* cr, DrawingHandle* drawing, double left, double top, double right, double bottom,
                     const Box* surface, const Bounds* window = nullptr, bool budgetOnly = false,
                     VectorPaintUnderCallback under = nullptr, void* underUser = nullptr, bool coverage = false) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return VECTOR_E_NOMEM;
    // The view, limited to where Cairo's coordinates are safe.
    left = ClampPoint(left);
    top = ClampPoint(top);
    right = ClampPoint(right);
    bottom = ClampPoint(bottom);
    View view{left, top, right - left, bottom - top};
    if (!(view.width > 0.0) || !(view.height > 0.0)) return 1;
    PaintRules rules = PaintRulesOf(drawing);
    rules.under = under;
    rules.underUser = underUser;
    rules.coverage = coverage;
    return Guarded([&]() -> int32_t {
        Bounds box;
        if (window) {
            box = *window;
        } else if (DrawingExtent(state, rules.drawing, box) != 1) {
            return 1;  // nothing finite to paint
        }
        Fit fit = MakeFit(box, view.left, view.top, view.width, view.height);
        Box band{left, top, right, bottom};
        if (surface) {
            band.x0 = std::max(band.x0, surface->x0);
            band.y0 = std::max(band.y0, surface->y0);
            band.x1 = std::min(band.x1, surface->x1);
            band.y1 = std::min(band.y1, surface->y1);
            if (!(band.x1 > band.x0) || !(band.y1 > band.y0)) return 1;
        }
        if (budgetOnly) return BandCost(*state, fit, view, band, rules) > PaintBudget(band) ? VECTOR_E_BUDGET : 1;
        int32_t painted = 1;
        if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE) {
            // Pixels: only the objects that touch the band are read again,
            // as the threads of banded painting do (which gives the pixels
            // of painting every object). Vector surfaces keep the pass over
            // every object, so that their output stays the same operations.
            std::vector<uint32_t> listed;
            if (BandCost(*state, fit, view, band, rules, &listed) > PaintBudget(band)) return VECTOR_E_BUDGET;
            const std::vector<size_t> starts = LayerStarts(*state);
            painted = PaintListed(cr, *state, starts, listed.data(), listed.size(), fit, view, band, band, rules);
        } else {
            if (BandCost(*state, fit, view, band, rules) > PaintBudget(band)) return VECTOR_E_BUDGET;
            painted = PaintLayers(cr, *state, fit, view, band, rules);
        }
        if (painted != 1) return painted;
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : VECTOR_E_NOMEM;
    });
}

// The part of cr's user space that painting can reach: its clip, which
// without a clip of the caller's is the target's extent (a band of a large
// picture, when the caller translated the context onto a band-sized
// surface). Objects that do not touch it are not painted at all.
Box ClipReach(cairo_t* cr) {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return Box{x0, y0, x1, y1};
}

// The status of the calling thread's last painting call.
thread_local int32_t tLastPaintStatus = 1;

int32_t Remembered(int32_t status) {
    tLastPaintStatus = status;
    return status;
}

}  // namespace

}  // namespace vector_engine

extern "C" int32_t VectorLastPaintStatus(void) { return vector_engine::tLastPaintStatus; }

static int32_t PaintSurface(struct BitmapSurface* surface, DrawingHandle* drawing) {
    if (!surface || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    vector_engine::BandTarget target;
    if (BitmapRecord* bitmap = BitmapSurfaceRows(surface)) {
        // No Cairo image of the whole bitmap: the bands go to its rows.
        if (!bitmap->data.pixels || bitmap->width <= 0 || bitmap->rows <= 0) return 1;
        target.bitmap = bitmap;
        target.width = bitmap->width;
        target.height = bitmap->rows;
    } else {
        auto* image = static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface));
        if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return VECTOR_E_ARGUMENT;
        cairo_surface_flush(image);
        target.data = cairo_image_surface_get_data(image);
        target.stride = cairo_image_surface_get_stride(image);
        target.width = cairo_image_surface_get_width(image);
        target.height = cairo_image_surface_get_height(image);
        if (!target.data) return VECTOR_E_ARGUMENT;
    }
    // The view rectangle is four int32 words: left, top, right, bottom.
    const int32_t* rect = drawing->viewRect;
    int32_t status = vector_engine::PaintBands(drawing, target, rect[0], rect[1], rect[2], rect[3]);
    if (!target.bitmap) cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface)));
    return status;
}

static int32_t PaintContext(void* cairoContext, DrawingHandle* drawing, int32_t width, int32_t height) {
    if (!cairoContext || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    const vector_engine::Box reach = vector_engine::ClipReach(cr);
    int32_t status = vector_engine::PaintDrawing(cr, drawing, 0.0, 0.0, width, height, &reach);
    cairo_restore(cr);
    return status;
}

static int32_t PaintContextWindow(void* cairoContext, DrawingHandle* drawing, const double window[4], int32_t width,
                                  int32_t height, bool budgetOnly = false, VectorPaintUnderCallback under = nullptr,
                                  void* underUser = nullptr, bool coverage = false) {
    if (!cairoContext || !window || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(window[i])) return VECTOR_E_ARGUMENT;
    if (!(window[2] >= window[0]) || !(window[3] >= window[1])) return VECTOR_E_ARGUMENT;
    vector_engine::Bounds box;
    box.Add(window[0], window[1]);
    box.Add(window[2], window[3]);
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    const vector_engine::Box reach = vector_engine::ClipReach(cr);
    int32_t status =
        vector_engine::PaintDrawing(cr, drawing, 0.0, 0.0, width, height, &reach, &box, budgetOnly, under, underUser,
                                    coverage);
    cairo_restore(cr);
    return status;
}

// Every painting call leaves its status for VectorLastPaintStatus.
extern "C" int32_t VectorPaint(struct BitmapSurface* surface, DrawingHandle* drawing, int32_t) {
    return vector_engine::Remembered(PaintSurface(surface, drawing));
}

extern "C" int32_t VectorPaintCairo(void* cairoContext, DrawingHandle* drawing, int32_t width, int32_t height) {
    return vector_engine::Remembered(PaintContext(cairoContext, drawing, width, height));
}

extern "C" int32_t VectorPaintCairoWindow(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                          int32_t width, int32_t height) {
    return vector_engine::Remembered(PaintContextWindow(cairoContext, drawing, window, width, height));
}

extern "C" int32_t VectorCheckCairoWindowBudget(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                               int32_t width, int32_t height) {
    return vector_engine::Remembered(PaintContextWindow(cairoContext, drawing, window, width, height, true));
}

extern "C" int32_t VectorPaintCairoWindowOver(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                              int32_t width, int32_t height, VectorPaintUnderCallback under,
                                              void* user) {
    if (!under) return vector_engine::Remembered(VECTOR_E_ARGUMENT);
    return vector_engine::Remembered(
        PaintContextWindow(cairoContext, drawing, window, width, height, false, under, user));
}

extern "C" int32_t VectorPaintCairoWindowCoverage(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                                  int32_t width, int32_t height) {
    return vector_engine::Remembered(
        PaintContextWindow(cairoContext, drawing, window, width, height, false, nullptr, nullptr, true));
}
