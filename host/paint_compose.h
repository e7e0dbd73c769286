// The painter's third part: device shapes composed into layers on a Cairo
// context, in drawing order.
//
// Order. Layers are painted in creation order and objects in insertion
// order, so later objects cover earlier ones. Clear objects carry colour 0,
// the background colour, and so cut holes into the dark ones beneath them.
// Filled kinds are filled with their brush colour (unless the brush style is
// 1, no fill) with the non-zero winding rule, then outlined with their pen;
// the other kinds are stroked with their pen, with round caps and joins.
// The drawing's painting option (word 468) chooses antialiased (1) or
// aliased (otherwise) pixels.
//
// Groups. Layers flagged VECTOR_LAYER_GROUP are composed on their own (a
// Cairo group in which clear objects erase with CAIRO_OPERATOR_CLEAR; in a
// clear group, a clear flash, its dark objects erase and its clear ones are
// its ink) and then laid over what lies below; elsewhere clear objects paint
// the background colour as in host drawings. VectorPaintCairoWindowOver
// paints clear objects as what a callback paints instead, inside clips
// (clear runs, see paint_compose.cpp).
#ifndef GERBERFILTER_HOST_PAINT_COMPOSE_H
#define GERBERFILTER_HOST_PAINT_COMPOSE_H

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "host/paint_geometry.h"
#include "host/vector.h"
#include "host/vector_internal.h"

namespace vector_engine {

// How a drawing is painted, read once from its words where a painting call
// starts (PaintRulesOf).
struct PaintRules {
    // Aliased painting (painting option other than 1), which lets a band
    // drop what lies beyond it and, with batch, paint objects in batches.
    bool aliased = false;
    bool batch = false;
    DrawingRules drawing;  // exact pens and extent; the background colour
    // When set, clear objects show what the callback paints in place of
    // the background colour (VectorPaintCairoWindowOver).
    VectorPaintUnderCallback under = nullptr;
    void* underUser = nullptr;
    // When set, the drawing's coverage is painted as luminance
    // (VectorPaintCairoWindowCoverage): ink white, what erases black, all
    // with the OVER operator, and a group layer as a mask of its own.
    bool coverage = false;
};

PaintRules PaintRulesOf(const DrawingHandle* drawing);

// The pen rule of a picture: the fit's scale and the view's pen limit.
inline PenRule PenRuleOf(const Fit& fit, const View& view, const PaintRules& rules) {
    return PenRule{fit.scale, PenLimitFor(view), rules.drawing.exact};
}

// The drawing's objects in painting order, layers in creation order and
// objects in insertion order, are numbered from 0: starts[l] is the number
// of layer l's first object, starts.back() the number of objects.
std::vector<size_t> LayerStarts(const EngineDrawing& state);

// Finds objects by number; cheapest when the numbers go up.
class ObjectCursor {
public:
    ObjectCursor(const EngineDrawing& state, const std::vector<size_t>& starts) : state_(state), starts_(starts) {}
    void Load(size_t position, Object& object);
    // The layer of object position (it becomes the cursor's).
    size_t Seek(size_t position);
    // The layer of the object loaded last.
    size_t layer() const { return layer_; }

private:
    const EngineDrawing& state_;
    const std::vector<size_t>& starts_;
    size_t layer_ = 0;
};

// The work the repaints of one picture may take (see paint_compose.cpp);
// past either limit the picture is refused with VECTOR_E_BUDGET.
struct RepaintBudget {
    uint64_t visits = uint64_t{1} << 28;
    uint64_t painted = uint64_t{1} << 16;
};

// Paints every object of the layers before layerEnd that touches band into
// cr, clipped to band (device coordinates inside the view), reading every
// object; only those that meet one of the boxes near, when given. Reads the
// drawing only. Returns 1, the under callback's failing status, or
// VECTOR_E_BUDGET when a repaint (one given the picture's budget, which
// counts its work) exhausts it.
int32_t PaintLayers(cairo_t* cr, const EngineDrawing& state, const Fit& fit, const View& view, const Box& band,
                    const PaintRules& rules, size_t layerEnd = SIZE_MAX, const std::vector<Box>* near = nullptr,
                    RepaintBudget* budget = nullptr);

// Paints the listed objects (numbers of LayerStarts, in painting order) of
// one band into cr (device coordinates of the whole picture), clipped to
// clip, which holds the band: their shapes from shapes where it keeps them,
// else made from the drawing. Returns 1 or the under callback's failing
// status.
int32_t PaintListed(cairo_t* cr, const EngineDrawing& state, const std::vector<size_t>& starts, const uint32_t* listed,
                    size_t count, const Fit& fit, const View& view, const Box& band, const Box& clip,
                    const PaintRules& rules, const ShapeStore* shapes = nullptr);

}  // namespace vector_engine

#endif
