// The state of the exact plotter (exact.cpp, exact_frame.cpp,
// exact_backdrop.cpp, image.cpp), kept beside the plotter's modal state:
// the drawing's unit, the negative image's backdrop, the macro flash drawn
// as a group, the image commands met so far and the drawing the image is
// drawn into before it is placed. The parse context holds it; only the
// exact family reads it.
#pragma once

#include <cstdint>

struct DrawingHandle;

namespace gbr {

struct ImageCommands;

struct ExactState {
    // The drawing's unit in points per unit (as GraphicsState::unitPoints):
    // that of the first MO, G70 or G71, 0 before it. unitFactor converts a
    // value in the unit in force into the drawing's.
    double drawingUnitPoints = 0.0;
    double unitFactor = 1.0;
    // The unit factor of the macro aperture being flashed (its size values
    // are in the unit in force where it was defined); 1 otherwise.
    double primitiveUnitScale = 1.0;
    // A negative image: 1 once its dark extent (the drawing's first object)
    // is in the drawing, and the layer polarity it was added under (1 clear).
    int32_t negativeBackdrop = 0;
    int32_t negativeStartsClear = 0;
    // Where the layer polarity of a negative image changed, as the index of
    // the first layer drawn in the new polarity times two, plus one for
    // clear (NoteLayerPolarity). The backdrop is sized from the objects that
    // are dark in the file.
    int32_t* polarityRuns = nullptr;
    int32_t polarityRunCount = 0;
    int32_t polarityRunCapacity = 0;
    // Set while a macro flash is looked over when one of its primitives
    // draws with its exposure off.
    int32_t exposureOff = 0;
    // 1 while a flash of a macro is drawn as a group layer of its own
    // (ExactMacro); groupInked is 1 once one of its primitives has its
    // exposure on. Until then a primitive whose exposure is off erases
    // nothing and is left out, so that a group's first object is always its
    // ink, which gives the group its polarity for the painter and writer.
    int32_t groupFlash = 0;
    int32_t groupInked = 0;
    // The image commands (image.cpp), applied when the parse ends.
    ImageCommands* image = nullptr;
    // Once an image command turns, scales or moves the image, the plotter
    // draws into a drawing of its own (working), which replaces the load's
    // (host) as the parse's drawing; its objects are placed into the load's
    // drawing once, when the parse ends (PlaceImage).
    DrawingHandle* working = nullptr;
    DrawingHandle* host = nullptr;
};

}  // namespace gbr
