// Step and repeat (SR), block apertures (AB) and the aperture
// transformations (LM, LR, LS).
//
// An SR block or a block aperture's definition collects what is drawn while
// it is open in a drawing of its own, which takes the parse drawing's place
// until the block closes: every emitter writes there without knowing. When
// an SR block closes its objects are placed X x Y times into the drawing
// below it (copy (i, j) moved by i steps along X and j along Y, i the outer
// count); a closed definition keeps its drawing in the aperture, and each
// flash places its objects at the flash point under the aperture
// transformations in force, with dark and clear swapped under LPC. Flashes
// of other apertures under a transformation are drawn into a scratch
// drawing and placed the same way about the flash point; strokes take the
// transformation's scale (and a quarter turn) on their aperture's size.
//
// The copies of an SR block and of a block flash are an instanced group of
// the engine (PlaceInstance): the block stored once and its placements, so
// that a panel costs one board and its grid, while every host that reads
// the drawing sees the copies one by one. Each copy of an object is charged
// to the geometry budget as a drawing operation. Where the engine cannot
// hold the copies so (a block with group layers: macro flashes with
// exposure-off parts in exact geometry) they are multiplied out as before,
// and all the parse's drawings together are held to its storage limit.
#include <charconv>
#include <cmath>
#include <string_view>

#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {


// What a load records in its drawing besides objects goes on to the drawing
// below.
void MergeWords(const DrawingHandle* capture, DrawingHandle* parent) {
    const int64_t warnings = static_cast<int64_t>(parent->warnings) + capture->warnings;
    parent->warnings = static_cast<int32_t>(std::min<int64_t>(warnings, INT32_MAX));
    if (parent->unit == 0) parent->unit = capture->unit;
}

int32_t OpenBlockOf(ParserContext& context, Aperture* aperture) {
    if (context.openBlocks >= kMaxOpenBlocks) return kStatusBlocksTooDeep;
    DrawingHandle* capture = NewCapture(context.drawing);
    if (!capture) return kStatusNoMemory;
    OpenBlock& block = context.blocks[context.openBlocks++];
    block = OpenBlock{};
    block.parent = context.drawing;
    block.capture = capture;
    block.aperture = aperture;
    block.drawnBefore = context.gstate.drawn;
    block.unitsBefore = context.gstate.geometryUsed;
    block.layerUnitsBefore = context.gstate.layerUnitsUsed;
    // A definition tells whether it drew anything itself.
    if (aperture) context.gstate.drawn = 0;
    context.drawing = capture;
    return 1;
}

// Closes the innermost block: an SR block's objects are placed (when flush
// holds), a definition's become its aperture's.
int32_t CloseBlock(ParserContext& context, bool flush) {
    const OpenBlock block = context.blocks[--context.openBlocks];
    context.drawing = block.parent;
    MergeWords(block.capture, block.parent);
    // What drawing the block was charged, which each of its copies costs
    // again: its layers are not made again.
    const int64_t units = (context.gstate.geometryUsed - block.unitsBefore) -
                          (context.gstate.layerUnitsUsed - block.layerUnitsBefore);
    if (block.aperture) {
        Aperture& aperture = *block.aperture;
        ReleaseBlockAperture(context, aperture);
        aperture.blockOpen = 0;
        aperture.typeLetter = 'B';
        aperture.blockDrew = context.gstate.drawn;
        // Defining draws nothing; a flash of it does.
        context.gstate.drawn = block.drawnBefore;
        if (!flush) {
            FreeCapture(block.capture);
            return 1;
        }
        aperture.block = block.capture;
        aperture.blockUnits = units;
        context.blockBytes += VectorStoredBytes(block.capture);
        return 1;
    }
    int32_t status = 1;
    // The copies are one instanced group where the engine can hold them so.
    if (flush) status = PlaceInstance(context, block.capture, Placement{}, block.xCount, block.yCount, block.xStep,
                                      block.yStep, units);
    // An empty block is not walked X x Y times.
    if (status == kNotInstanced && VectorObjectCount(block.capture) > 0) {
        status = 1;
        for (int32_t i = 0; i < block.xCount && status == 1; i++) {
            for (int32_t j = 0; j < block.yCount && status == 1; j++) {
                Placement placement;
                placement.tx = i * block.xStep;
                placement.ty = j * block.yStep;
                status = PlaceObjects(context, block.capture, placement);
            }
        }
    }
    FreeCapture(block.capture);
    return status;
}

inline bool InnermostIsRepeat(const ParserContext& context) {
    return context.openBlocks > 0 && !context.blocks[context.openBlocks - 1].aperture;
}

// A flash of a block aperture: its objects at the flash point.
int32_t FlashBlock(ParserContext& context, Aperture& aperture) {
    GraphicsState& g = context.gstate;
    // Flashed inside its own definition: the file asks for a block without end.
    if (aperture.blockOpen) return kStatusFileError;
    if (aperture.blockDrew) g.drawn = 1;
    Placement placement = AperturePlacement(g, 0.0, 0.0, g.curX, g.curY);
    placement.toggle = g.layerClear == 1;
    const int32_t status = PlaceInstance(context, aperture.block, placement, 1, 1, 0.0, 0.0, aperture.blockUnits);
    return status == kNotInstanced ? PlaceObjects(context, aperture.block, placement) : status;
}

// The operation drawn apart, then placed into the parse's drawing.
int32_t DrawPlaced(ParserContext& context, PointList& region, OperationDrawer draw, const Placement& placement) {
    DrawingHandle* target = context.drawing;
    DrawingHandle* scratch = NewCapture(target);
    if (!scratch) return kStatusNoMemory;
    context.drawing = scratch;
    int32_t status = draw(context, region);
    context.drawing = target;
    MergeWords(scratch, target);
    if (status >= 0) {
        const int32_t placed = PlaceObjects(context, scratch, placement);
        if (placed != 1) status = placed;
    }
    FreeCapture(scratch);
    return status;
}

// A flash under an aperture transformation: drawn apart, then placed about
// the flash point.
int32_t FlashTransformed(ParserContext& context, PointList& region, OperationDrawer draw) {
    GraphicsState& g = context.gstate;
    // A load that emits nothing has nothing to place.
    if (g.emitEnabled != 1) return draw(context, region);
    return DrawPlaced(context, region, draw, AperturePlacement(g, g.curX, g.curY, g.curX, g.curY));
}

// A straight stroke of a rectangle turned by other than quarter turns (or
// mirrored and turned): what the turned rectangle sweeps along the segment
// is the turn of what the plain rectangle sweeps along the segment turned
// back. So the stroke is drawn apart to the end point turned back about the
// start point, and placed turned about it.
int32_t TurnedRectangleStroke(ParserContext& context, PointList& region, OperationDrawer draw) {
    GraphicsState& g = context.gstate;
    GraphicsState turn = g;
    turn.apertureScale = 1.0;  // the size is scaled already
    const Placement placement = AperturePlacement(turn, g.prevX, g.prevY, g.prevX, g.prevY);
    // The placement's linear part is orthogonal: its inverse is its transpose.
    const double dx = g.curX - g.prevX;
    const double dy = g.curY - g.prevY;
    const double endX = g.curX;
    const double endY = g.curY;
    g.curX = g.prevX + placement.a * dx + placement.c * dy;
    g.curY = g.prevY + placement.b * dx + placement.d * dy;
    const int32_t status = DrawPlaced(context, region, draw, placement);
    g.curX = endX;
    g.curY = endY;
    return status;
}

// A stroke under an aperture transformation: a standard aperture strokes
// with its size scaled, a rectangle or obround turned by an odd number of
// quarter turns with its sides exchanged, and a rectangle turned otherwise
// as a turned sweep.
int32_t StrokeTransformed(ParserContext& context, PointList& region, OperationDrawer draw) {
    const GraphicsState& g = context.gstate;
    Aperture* aperture = context.currentAperture;
    if (!aperture || aperture->typeLetter == 0 || !aperture->modifiers || aperture->modifierCount < 1)
        return draw(context, region);
    const uint8_t letter = Upper(static_cast<uint8_t>(aperture->typeLetter));
    const int32_t sized = (letter == 'R' || letter == 'O') && aperture->modifierCount >= 2 ? 2 : 1;
    double* size = aperture->modifiers;
    const double saved[2] = {size[0], sized == 2 ? size[1] : 0.0};
    const double scale = std::fabs(g.apertureScale);
    for (int32_t k = 0; k < sized; k++) size[k] *= scale;
    const double quarters = g.apertureRotation / 90.0;
    const bool quarterTurns = quarters == std::floor(quarters);
    if (sized == 2 && quarterTurns && std::fmod(std::fabs(quarters), 2.0) == 1.0) std::swap(size[0], size[1]);
    // Arcs of a rectangle are not defined; they keep the plain sweep.
    const bool turnedSweep =
        letter == 'R' && !quarterTurns && g.circularMode == kLinear && g.emitEnabled == 1;
    const int32_t status = turnedSweep ? TurnedRectangleStroke(context, region, draw) : draw(context, region);
    size[0] = saved[0];
    if (sized == 2) size[1] = saved[1];
    return status;
}

}  // namespace

// The parameter's text up to its '*' or '%', blanks left out and letters
// upper-cased (beyond the capacity it is dropped); 1, or 0 when the input
// ran out first.
int32_t ReadParameterText(ParserContext& context, char (&text)[kParameterText], int32_t& length) {
    InputStream& in = context.input;
    length = 0;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (c == '*' || c == '%') {
            text[length] = 0;
            return 1;
        }
        if (in.remaining <= 0) return 0;
        if (!IsBlankChar(c) && length < kParameterText - 1) text[length++] = static_cast<char>(Upper(c));
    }
}

// The number at text[at] (an optional sign, digits, a point); at moves past
// it. False when there is none.
bool TakeNumber(const char* text, int32_t length, int32_t& at, double& value) {
    int32_t start = at;
    bool negative = false;
    if (start < length && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        start++;
    }
    double parsed = 0.0;
    const auto result = std::from_chars(text + start, text + length, parsed, std::chars_format::fixed);
    if (result.ec != std::errc() || !std::isfinite(parsed)) return false;
    at = static_cast<int32_t>(result.ptr - text);
    value = negative ? -parsed : parsed;
    return true;
}

// A drawing for the objects of a block or a transformed flash, with the
// words of the drawing it stands in for.
DrawingHandle* NewCapture(DrawingHandle* parent) {
    auto* capture = static_cast<DrawingHandle*>(KernelAlloc(sizeof(DrawingHandle), 1, 60, kPathRepeat));
    if (!capture) return nullptr;
    KernelFill(capture, 0, sizeof(DrawingHandle));
    if (VectorInit(capture) != 1) {
        KernelFree(capture, 64, kPathRepeat);
        return nullptr;
    }
    capture->flags = parent->flags;
    capture->geometry = parent->geometry;
    capture->unit = parent->unit;
    VectorSetBackgroundColor(capture, VectorGetBackgroundColor(parent));
    return capture;
}

void FreeCapture(DrawingHandle* capture) {
    VectorFree(capture);
    KernelFree(capture, 77, kPathRepeat);
}


int32_t ApertureOperation(ParserContext& context, PointList& region, OperationDrawer draw) {
    GraphicsState& g = context.gstate;
    Aperture* aperture = context.currentAperture;
    const bool contour = g.regionMode == 1 && g.operation != 3;
    if (aperture && aperture->typeLetter == 'B' && !contour) {
        if (g.operation == 3) return FlashBlock(context, *aperture);
        if (g.operation == 1) {
            // A block aperture cannot stroke: an error of the file, passed over.
            if (context.drawing->warnings < INT32_MAX) context.drawing->warnings++;
            NoteBlockStroke(context, aperture->dcode);
            return 1;
        }
        return draw(context, region);
    }
    if (contour || g.operation == 2 || !HasApertureTransform(g)) return draw(context, region);
    if (g.operation == 3) return FlashTransformed(context, region, draw);
    if (g.operation == 1) return StrokeTransformed(context, region, draw);
    return draw(context, region);
}

int32_t ParamStepRepeat(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    const int32_t read = ReadParameterText(context, text, length);
    if (read != 1) return read;
    double counts[2] = {1.0, 1.0};
    double steps[2] = {0.0, 0.0};
    for (int32_t at = 0; at < length;) {
        const char letter = text[at++];
        double value = 0.0;
        if (!TakeNumber(text, length, at, value)) continue;
        if (letter == 'X') counts[0] = value;
        if (letter == 'Y') counts[1] = value;
        if (letter == 'I') steps[0] = value;
        if (letter == 'J') steps[1] = value;
    }
    // The SR block open so far ends here.
    if (InnermostIsRepeat(context)) {
        const int32_t status = CloseBlock(context, true);
        if (status != 1) return status;
    }
    const GraphicsState& g = context.gstate;
    int32_t xCount = std::max(1, TruncToInt(counts[0]));
    int32_t yCount = std::max(1, TruncToInt(counts[1]));
    if (xCount == 1 && yCount == 1) return 1;
    // The distances as coordinates are converted: the file's X goes to the
    // plotter's Y under an axis swap.
    double xStep = g.family->frame.step(g, steps[0], kAxisX);
    double yStep = g.family->frame.step(g, steps[1], kAxisY);
    if (g.axisSwap == 1) {
        std::swap(xCount, yCount);
        std::swap(xStep, yStep);
    }
    const int32_t status = OpenBlockOf(context, nullptr);
    if (status != 1) return status;
    OpenBlock& block = context.blocks[context.openBlocks - 1];
    block.xCount = xCount;
    block.yCount = yCount;
    block.xStep = xStep;
    block.yStep = yStep;
    return 1;
}

int32_t ParamApertureBlock(ParserContext& context) {
    const int32_t offset = ReportOffset(context);
    char text[kParameterText];
    int32_t length = 0;
    const int32_t read = ReadParameterText(context, text, length);
    if (read != 1) return read;
    if (length == 0) {
        // %AB*% closes the innermost definition, and any SR block left open in it.
        bool defining = false;
        for (int32_t i = 0; i < context.openBlocks; i++) defining = defining || context.blocks[i].aperture;
        if (!defining) return 1;
        while (InnermostIsRepeat(context)) {
            const int32_t status = CloseBlock(context, true);
            if (status != 1) return status;
        }
        return CloseBlock(context, true);
    }
    if (text[0] != 'D') return 1;
    int32_t dcode = 0;
    const auto result = std::from_chars(text + 1, text + length, dcode);
    if (result.ec != std::errc() || dcode < 10 || dcode >= kApertureIndexSize) return 1;
    if (context.openBlocks >= kMaxOpenBlocks) return kStatusBlocksTooDeep;
    const int32_t entry = NewApertureEntry(context);
    if (entry != 1) return entry;
    Aperture* aperture = EnterApertureCode(context, dcode);
    aperture->typeLetter = 'B';
    aperture->blockOpen = 1;
    NoteBlockAperture(context, dcode, offset);
    return OpenBlockOf(context, aperture);
}

int32_t ParamApertureMirror(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    const int32_t read = ReadParameterText(context, text, length);
    if (read != 1) return read;
    GraphicsState& g = context.gstate;
    const std::string_view mode(text, static_cast<size_t>(length));
    if (mode == "N" || mode == "X" || mode == "Y" || mode == "XY") {
        g.apertureMirrorX = mode == "X" || mode == "XY" ? 1 : 0;
        g.apertureMirrorY = mode == "Y" || mode == "XY" ? 1 : 0;
    }
    return 1;
}

int32_t ParamApertureRotation(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    const int32_t read = ReadParameterText(context, text, length);
    if (read != 1) return read;
    int32_t at = 0;
    double degrees = 0.0;
    if (TakeNumber(text, length, at, degrees)) context.gstate.apertureRotation = degrees;
    return 1;
}

int32_t ParamApertureScale(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    const int32_t read = ReadParameterText(context, text, length);
    if (read != 1) return read;
    int32_t at = 0;
    double scale = 0.0;
    // A scale must be above 0; anything else leaves the one in force.
    if (TakeNumber(text, length, at, scale) && scale > 0.0) context.gstate.apertureScale = scale;
    return 1;
}

int32_t EndBlocks(ParserContext& context, bool flush) {
    int32_t result = 1;
    while (context.openBlocks > 0) {
        const int32_t status = CloseBlock(context, flush && result == 1);
        if (status != 1 && result == 1) result = status;
    }
    return result;
}

void ReleaseBlockAperture(ParserContext& context, Aperture& aperture) {
    if (!aperture.block) return;
    const size_t bytes = VectorStoredBytes(aperture.block);
    context.blockBytes = context.blockBytes >= bytes ? context.blockBytes - bytes : 0;
    FreeCapture(aperture.block);
    aperture.block = nullptr;
}

}  // namespace gbr
