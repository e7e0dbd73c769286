// G-code actions: interpolation and arc modes, comments, filled regions,
// aperture selection, units and coordinate modes.
#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {

inline bool IsLetterD(uint8_t c) { return c == 'D' || c == 'd'; }

// G01, G10, G11, G12: linear interpolation, with a recorded scale.
int32_t LinearMode(GraphicsState& g, double scale) {
    g.linearMode = 1;
    g.linearScale = scale;
    g.circularMode = kLinear;
    return 1;
}

// G02, G03: circular interpolation for every following D01 block until a
// linear mode is set.
void SetCircularMode(GraphicsState& g, int32_t mode) {
    g.linearMode = 0;
    g.circularMode = mode;
    g.clockwise = mode == kCircularClockwise ? 1 : 0;
}

// G02 or G03 beginning a block: the mode, then the rest of the block as an
// arc block. A block that holds nothing but G codes only sets the modes.
int32_t CircularMode(ParserContext& context, PointList& region, int32_t mode) {
    SetCircularMode(context.gstate, mode);
    // Malformed text in an arc block never ends the parse; only a failure to
    // hold what the block asks for (no memory, the geometry budget spent)
    // is passed on.
    const int32_t status = ReadCircularBlock(context, region);
    return status < 0 ? status : 1;
}

// G54: the D word that follows, after blanks and '*'.
int32_t SelectFollowingAperture(ParserContext& context) {
    InputStream& in = context.input;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (in.remaining < 0) return 0;  // the input ran out: nothing selected
        if (IsLetterD(c)) break;
        if (IsSignificant(in) && c != '*') return 0;
    }
    const int32_t dcode = ReadInteger(context, 4);
    if (dcode <= 0) return 1;
    return SelectAperture(context, dcode);
}

}  // namespace

int32_t ExecuteGCode(ParserContext& context, int32_t code, PointList& region) {
    GraphicsState& g = context.gstate;
    switch (code) {
        case 1: return LinearMode(g, 1.0);
        case 10: return LinearMode(g, 10.0);
        case 11: return LinearMode(g, 0.1);
        case 12: return LinearMode(g, 0.01);
        case 2: return CircularMode(context, region, kCircularClockwise);
        case 3: return CircularMode(context, region, kCircularCounterClockwise);
        case 4: return ReadComment(context);
        case 36:
            g.regionMode = 1;  // the next D01 opens a contour
            return 1;
        case 37: return EndRegion(context);
        case 54: return SelectFollowingAperture(context);
        case 70:
            g.unitPoints = 72.0;
            g.family->unitChanged(g);
            NoteUnits(context);
            return 1;
        case 71:
            g.unitPoints = 72.0 / 25.4;
            g.family->unitChanged(g);
            NoteUnits(context);
            return 1;
        case 74:
            g.singleQuadrant = 1;
            g.quadrantModeSet = 1;
            return 1;
        case 75:
            g.singleQuadrant = 0;
            g.quadrantModeSet = 1;
            return 1;
        case 90:
            g.coordMode = 'A';
            return 1;
        case 91:
            g.coordMode = 'I';
            return 1;
        default:
            return 1;
    }
}

int32_t ExecuteGCodeInBlock(ParserContext& context, int32_t code, PointList& region) {
    // The block being read is the arc block of a G02 or G03 met inside it.
    if (code == 2 || code == 3) {
        SetCircularMode(context.gstate, code == 2 ? kCircularClockwise : kCircularCounterClockwise);
        return 1;
    }
    return ExecuteGCode(context, code, region);
}

int32_t EndRegion(ParserContext& context) {
    GraphicsState& g = context.gstate;
    PointList& region = context.regionPoints;
    g.regionMode = 0;
    if (region.open != 1) return 1;
    if (!region.points) {
        // A contour whose array could not be allocated or grown: nothing to
        // emit.
        region.open = 0;
        region.count = 0;
        return 1;
    }
    if (g.emitEnabled == 1) {
        // A region takes the polarity in force, as a D02 close gives it: a
        // lone D02* standing before G37 only sets the modal operation and
        // must not turn a dark region clear.
        int32_t dark = PolarityDark(g);
        if (g.operation == 2) dark = dark ? 0 : 1;
        EmitRegion(context.drawing, dark, region.points, region.count);  // its status is not used
    }
    KernelFree(region.points, 120, kPathG);
    region.points = nullptr;
    region.open = 0;
    region.count = 0;
    g.drawn = 1;
    return 1;
}

int32_t SelectAperture(ParserContext& context, int32_t dcode) {
    Aperture* aperture = LookupAperture(context, dcode);
    if (!aperture) {
        NoteUndefinedSelection(context, dcode);
        context.currentAperture = context.gstate.family->undefinedSelection(context.currentAperture);
        return 1;
    }
    if (aperture->typeLetter == 0 && !aperture->instance) {
        if (!aperture->typeText) return 0;
        // The instance is built once, at the first selection; a macro that is
        // missing or fails to build leaves an aperture that draws nothing.
        if (ApertureMacro* macro = LookupMacro(context, aperture->typeText)) {
            // The aperture built last from this macro holds an instance of
            // its current text: with the same modifiers the instance is the
            // same, and is shared instead of built again.
            Aperture* built = macro->lastAperture;
            macro->lastAperture = aperture;
            if (ShareInstance(*aperture, built)) {
                context.currentAperture = aperture;
                return 1;
            }
            InstantiateMacro(*macro, *aperture);
            // Every instance built is held to the end of the parse: its
            // values count against the geometry budget, so that a thousand
            // apertures of a huge macro cannot take gigabytes by selection
            // alone. Beyond the budget the instance is dropped and the parse
            // ends.
            if (!ChargeGeometry(context.gstate, aperture->instanceCount)) {
                if (aperture->instance) KernelFree(aperture->instance, 147, kPathMatching);
                aperture->instance = nullptr;
                aperture->instanceCount = 0;
                aperture->primitiveCount = 0;
                return kStatusNoMemory;
            }
        }
    }
    context.currentAperture = aperture;
    return 1;
}

}  // namespace gbr
