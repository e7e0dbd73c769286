// The coordinate frame of the exact plotter and its hooks into the reader.
//
// - The drawing takes the unit of the first unit command (MO, G70, G71) and
//   keeps it: every value read under another unit is converted into it,
//   through unitFactor, at the one place where a value of its kind enters
//   (a coordinate, an arc offset, a repeat step, a size of OF, IO, KO or IJ,
//   an aperture's sizes).
// - Numbers are taken as written.
// - A coordinate is mirrored and then moved by the layer offset; the scale
//   factor, which scales apertures too, and the image offset apply to the
//   objects when the parse ends (image.cpp), as do the image commands.
// - A negative image draws the file's dark polarity clear on its backdrop
//   and its clear polarity dark again.
#include <cmath>

#include "Common/exact.h"

namespace gbr {

namespace {

int32_t Mirror(const GraphicsState& g, int32_t axis) { return axis == kAxisX ? g.xMirror : g.yMirror; }

double Step(const GraphicsState& g, int32_t axis) { return axis == kAxisX ? g.xStep : g.yStep; }

}  // namespace

double ExactNumber(const GraphicsState&, double value) { return value; }

double ExactX(const GraphicsState& g, double number) {
    return g.xMirror * (number * g.xStep) * g.exact->unitFactor + g.xOffset;
}

double ExactY(const GraphicsState& g, double number) {
    return g.yMirror * (number * g.yStep) * g.exact->unitFactor + g.yOffset;
}

double ExactOffset(const GraphicsState& g, double number, int32_t axis) {
    return ExactStep(g, number * Step(g, axis), axis);
}

double ExactStep(const GraphicsState& g, double value, int32_t axis) {
    return value * static_cast<double>(Mirror(g, axis)) * g.exact->unitFactor;
}

double ExactSize(const GraphicsState& g, double value) { return value * g.exact->unitFactor; }

double ExactResolution(const GraphicsState& g) { return std::fmax(g.xStep, g.yStep) * g.exact->unitFactor; }

int32_t ExactDark(const GraphicsState& g) {
    return DarkFlag(g.operation, (g.layerClear != 0) != (g.imageNegative != 0) ? 1 : 0, 0);
}

void ExactUnitChanged(GraphicsState& g) {
    ExactState& own = *g.exact;
    if (own.drawingUnitPoints == 0.0) own.drawingUnitPoints = g.unitPoints;
    if (g.unitPoints == own.drawingUnitPoints) {
        own.unitFactor = 1.0;
    } else {
        own.unitFactor = g.unitPoints == 72.0 ? 25.4 : 1.0 / 25.4;
    }
}

// A standard aperture's sizes are converted into the drawing's unit (a
// polygon's vertex count and rotation are not sizes); a macro keeps the
// factor for its primitives.
void ExactApertureDefined(const GraphicsState& g, Aperture& aperture) {
    const double factor = g.exact->unitFactor;
    aperture.unitScale = factor;
    if (factor == 1.0 || !aperture.modifiers) return;
    const char type = static_cast<char>(aperture.typeLetter & ~0x20);
    if (type != 'C' && type != 'R' && type != 'O' && type != 'P') return;
    for (int32_t i = 0; i < aperture.modifierCount; i++) {
        if (type == 'P' && (i == 1 || i == 2)) continue;
        aperture.modifiers[i] *= factor;
    }
}

// The image placed once (image.cpp); then a negative image's backdrop is
// sized to the artwork as placed, before the justification moves the whole
// image where it stands.
int32_t ExactFinish(ParserContext& context) {
    DrawingHandle* drawing = context.drawing;
    if (!drawing) return 1;
    const int32_t unit = DrawingInInches(context.gstate) ? DRAWING_UNIT_INCH : DRAWING_UNIT_MM;
    drawing->unit = unit;
    // The objects drawn aside come into the load's drawing here.
    const int32_t placed = PlaceImage(context);
    context.drawing->unit = unit;
    if (placed != 1) return placed;
    const int32_t sized = SizeBackdrop(context);
    if (sized != 1) return sized;
    return JustifyImage(context);
}

void ReleaseExactState(ParserContext& context) {
    ExactState& state = context.exactState;
    ReleaseImage(context);
    if (state.polarityRuns) KernelFree(state.polarityRuns, __LINE__, kPathExact);
    state.polarityRuns = nullptr;
    state.polarityRunCount = 0;
    state.polarityRunCapacity = 0;
}

}  // namespace gbr
