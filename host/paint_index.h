// Which objects of a drawing may touch a band of a window call, found
// without making every object's shape again.
//
// A picture painted in strips (the tools' stack and board views) makes one
// window call per strip and layer, each with the same window and device
// size: the same shapes, only another band. The second call with the same
// shapes builds the drawing's index of them: every object's device box,
// widened by its pen and the cull slack and rounded outwards to floats,
// sorted by its top; each later call with those shapes reads only the
// boxes that may meet its band, and makes the shapes of those objects
// alone, which then decide exactly as before. A call with other shapes
// (another window, size or pen rule) or any change of the drawing since
// (its change count) finds no index and reads every object, and the next
// such call builds one for its shapes.
#ifndef GERBERFILTER_HOST_PAINT_INDEX_H
#define GERBERFILTER_HOST_PAINT_INDEX_H

#include <cstdint>
#include <vector>

#include "host/paint_geometry.h"

namespace vector_engine {

// The numbers (LayerStarts, in painting order) of the objects whose shapes,
// made by ShapeMaker(fit, pen), may touch band: every object whose shape
// BoxTouches it, and maybe others. False when the drawing has no index for
// those shapes (then positions is left empty and every object is read).
bool IndexedObjects(EngineDrawing& state, const std::vector<size_t>& starts, const Fit& fit, const PenRule& pen,
                    const Box& band, std::vector<uint32_t>& positions);

// Bytes the drawing's index takes (0 without one), for tests.
size_t IndexBytes(const EngineDrawing& state);

}  // namespace vector_engine

#endif
