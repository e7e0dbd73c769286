// Internal declarations of the exact plotter, shared by its sources: the
// shapes (exact.cpp), the image commands (image.cpp) and the negative
// image's backdrop (exact_backdrop.cpp).
#pragma once

#include "Common/gerber.h"

namespace gbr {

// IJ, KO and RO of an exact load (the host family passes them over).
int32_t ParamImageJustify(ParserContext& context);
int32_t ParamKnockout(ParserContext& context);
int32_t ParamLayerRotation(ParserContext& context);
// After SF: the objects drawn from here on are scaled.
int32_t NoteLayerScale(ParserContext& context);
// After IR and IO: an image turned or moved is drawn into the plotter's own
// drawing from here on (ExactState::working).
int32_t NoteImageMoved(ParserContext& context);
// The end of an exact parse: the layer and image rotations and the image
// offset applied to every object, then knockout borders sized from the
// placed image's extent (PlaceImage); after that the justification
// (JustifyImage), which moves the image by its extent. Each returns its
// first failure.
int32_t PlaceImage(ParserContext& context);
int32_t JustifyImage(ParserContext& context);
// Releases what the image commands kept; the load's drawing is the parse's
// drawing again.
void ReleaseImage(ParserContext& context);

// A negative image's backdrop takes the artwork's extent, and its clear
// objects are kept to it; 1, or the first failure.
int32_t SizeBackdrop(ParserContext& context);
// After %LP%: a negative image notes where the layer polarity changed.
int32_t NoteLayerPolarity(ParserContext& context);

// The exact family's frame and hooks (exact_frame.cpp; ShapeFamily and
// CoordinateFrame in gerber.h say what each does).
double ExactNumber(const GraphicsState& g, double value);
double ExactX(const GraphicsState& g, double number);
double ExactY(const GraphicsState& g, double number);
double ExactOffset(const GraphicsState& g, double number, int32_t axis);
double ExactStep(const GraphicsState& g, double value, int32_t axis);
double ExactSize(const GraphicsState& g, double value);
double ExactResolution(const GraphicsState& g);
int32_t ExactDark(const GraphicsState& g);
void ExactUnitChanged(GraphicsState& g);
void ExactApertureDefined(const GraphicsState& g, Aperture& aperture);
int32_t ExactFinish(ParserContext& context);
// After IP: a negative image of no objects so far takes its backdrop.
int32_t ExactImagePolarity(GraphicsState& state, DrawingHandle* drawing);

// Whether the drawing's unit is the inch (the format's default when no unit
// command came).
inline bool DrawingInInches(const GraphicsState& state) {
    const double points = state.exact->drawingUnitPoints;
    return (points != 0.0 ? points : state.unitPoints) == 72.0;
}

}  // namespace gbr
