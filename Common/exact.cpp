// The exact shape family: the artwork as the file describes it, for loads
// that ask for exact geometry. Pens carry true widths (the pen builder
// turns the sizes into millionths of the file's unit), filled shapes have
// no outline, holes are cut out of their shape, and macro primitives take
// their true shapes turned about the macro's origin.
#include <cmath>

#include "Common/gerber.h"

namespace gbr {

namespace {

// A D01 or D03 with no aperture defined for it draws nothing; the load
// counts the fault.
int32_t ExactWithoutAperture(GraphicsState&, DrawingHandle* drawing, int32_t) {
    if (drawing && drawing->warnings < INT32_MAX) drawing->warnings++;
    return 1;
}

int32_t ExactBlockArc(GraphicsState& g, DrawingHandle* drawing, PointList& region, const Aperture* aperture) {
    if (region.open != 1 && !aperture) return ExactWithoutAperture(g, drawing, 1);
    return DrawArc(g, drawing, StoredWidth1(g), StoredWidth2(g), region.open, g.prevX, g.curX, g.prevY, g.curY,
                   g.centreX, g.centreY, 0.0);
}

// A selection of an undefined D-code leaves no aperture in force.
Aperture* NoAperture(Aperture*) { return nullptr; }

int32_t ExactImagePolarity(GraphicsState&, DrawingHandle*) { return 1; }

// The drawing records the unit the file was read in.
void ExactFinish(ParserContext& context) {
    if (!context.drawing) return;
    context.drawing->unit = context.gstate.unitPoints == 72.0 ? DRAWING_UNIT_INCH : DRAWING_UNIT_MM;
}

}  // namespace

const ShapeFamily kExactShapes = {
    DrawStandardAperture, RenderMacro, PrimitiveShape,     ExactWithoutAperture,
    ExactBlockArc,        NoAperture,  ExactImagePolarity, ExactFinish,
};

}  // namespace gbr
