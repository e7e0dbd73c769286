// The parse context: its initialisation, its release, and the start values
// of the plotter state.
#include "Common/gerber.h"

namespace gbr {

int32_t ParserInit(ParserContext& context) {
    if (context.ownsDrawing == 1) {
        context.drawing = static_cast<DrawingHandle*>(KernelAlloc(sizeof(DrawingHandle), 1, 517, kPathParser));
        if (!context.drawing) return kStatusNoMemory;
        KernelFill(context.drawing, 0, sizeof(DrawingHandle));
    }
    context.drawing->flags = kParseFlags;
    context.drawing->geometry = context.geometry;
    context.drawing->source = DRAWING_SOURCE_GERBER;
    context.drawing->plating = DRAWING_PLATING_UNKNOWN;
    int32_t result = 1;
    if (context.ownsDrawing == 1) {
        int32_t status = VectorInit(context.drawing);
        if (status != 1) result = status;
    }
    if (result == 1) VectorPrepare(context.drawing);
    context.currentAperture = nullptr;
    context.regionPoints = PointList{};
    context.macroHead = nullptr;
    context.apertureHead = nullptr;
    context.macroMark = 1;
    context.apertureMark = 2;
    context.openBlocks = 0;
    context.blockBytes = 0;
    return result;
}

void ParserTeardown(ParserContext& context) {
    ReleaseIndexes(context);
    for (ApertureMacro* macro = context.macroHead; macro;) {
        if (macro->name) KernelFree(macro->name, 443, kPathParser);
        if (macro->body) KernelFree(macro->body, 448, kPathParser);
        ApertureMacro* next = macro->next;
        KernelFree(macro, 452, kPathParser);
        macro = next;
    }
    context.macroHead = nullptr;
    context.macroTail = nullptr;
    for (Aperture* aperture = context.apertureHead; aperture;) {
        if (aperture->typeText) KernelFree(aperture->typeText, 467, kPathParser);
        if (aperture->modifiers) KernelFree(aperture->modifiers, 472, kPathParser);
        // Every aperture goes: an instance is released by its owner alone.
        if (aperture->instance && !aperture->instanceOwner) KernelFree(aperture->instance, 478, kPathParser);
        ReleaseBlockAperture(context, *aperture);
        Aperture* next = aperture->next;
        KernelFree(aperture, 482, kPathParser);
        aperture = next;
    }
    context.apertureHead = nullptr;
    context.apertureTail = nullptr;
    context.currentAperture = nullptr;
    if (context.input.buffer) KernelFree(context.input.buffer, 490, kPathParser);
    context.input.buffer = nullptr;
    // A contour still open when the parse ended is dropped with its points.
    if (context.regionPoints.points) KernelFree(context.regionPoints.points, 495, kPathParser);
    context.regionPoints.points = nullptr;
    ReleaseExactState(context);
    if (context.drawing) {
        VectorFree(context.drawing);
        if (context.ownsDrawing == 1) KernelFree(context.drawing, 499, kPathParser);
        context.drawing = nullptr;
    }
}

void ResetGraphicsState(GraphicsState& state, int32_t emitFlag) {
    state = GraphicsState{};
    state.xStep = 0.001;
    state.yStep = 0.001;
    state.xIntDigits = 3;
    state.yIntDigits = 3;
    state.xDecDigits = 3;
    state.yDecDigits = 3;
    state.unitPoints = 72.0;
    state.xScale = 1.0;
    state.yScale = 1.0;
    state.xMirror = 1;
    state.yMirror = 1;
    state.apertureScale = 1.0;
    state.linearScale = 1.0;
    state.strokeWidth1 = PenWidth(1);
    state.strokeWidth2 = PenWidth(1);
    state.imageRotation = 0.0;
    state.operation = 2;
    state.zeroLetter = 'L';
    state.coordMode = 'A';
    state.drawn = 0;
    state.emitEnabled = emitFlag;
    state.geometryBudget = kGeometryBudget;
}

}  // namespace gbr
