// The input stream and the parse driver: every character of a Gerber file
// comes through NextChar, and ParseFile dispatches on the first letter of
// each command.
#include <cstring>

#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

int32_t StreamSetup(InputStream& stream, int32_t handle) {
    stream.handle = handle;
    stream.capacity = kFillSize;
    stream.extra = 0;
    stream.buffer = static_cast<uint8_t*>(KernelAlloc(kFillSize, 1, 26, kPathFile));
    if (!stream.buffer) return kStatusNoMemory;
    // The file size counts down as characters are handed out.
    stream.remaining = KernelFileSeek(handle, 0, 2);
    KernelFileSeek(handle, 0, 0);
    KernelFill(stream.buffer, 0, kFillSize);
    stream.capacity = kFillSize;
    stream.position = -1;
    stream.extra = 0;
    stream.previousChar = 0;
    KernelFileRead(handle, stream.buffer, kFillSize);
    return 1;
}

uint8_t NextCharRefill(InputStream& stream) {
    stream.position++;
    if (stream.position >= stream.capacity + stream.extra) {
        stream.previousChar = stream.buffer[stream.position - 1];
        KernelFill(stream.buffer, 0, kFillSize);
        stream.capacity = kFillSize;
        stream.position = -1;
        stream.extra = 0;
        if (KernelFileRead(stream.handle, stream.buffer, kFillSize) == 0) stream.remaining = -1;
        stream.position++;
    }
    // Saturate so that a reader that keeps reading past the end cannot wrap
    // the count back to positive.
    if (stream.remaining > INT32_MIN) stream.remaining--;
    if (stream.position > 0) stream.previousChar = stream.buffer[stream.position - 1];
    return stream.buffer[stream.position];
}

int32_t StepBackAcrossFill(InputStream& stream) {
    // At the start of a fill (or before the first character) only
    // previousChar remembers the character before.
    if (stream.position < 0 || stream.previousChar == 0) return 2;
    // Grow the buffer by one byte at its front. When either step fails the
    // old buffer stays as it was and no step is made, so later reads stay safe.
    const int32_t valid = stream.capacity + stream.extra;
    auto* saved = static_cast<uint8_t*>(KernelAlloc(static_cast<size_t>(valid), 1, 126, kPathFile));
    if (!saved) return kStatusNoMemory;
    KernelCopy(saved, stream.buffer, static_cast<size_t>(valid));
    auto* grown = static_cast<uint8_t*>(KernelRealloc(stream.buffer, static_cast<size_t>(valid) + 1, 135, kPathFile));
    if (!grown) {
        KernelFree(saved, 138, kPathFile);
        return kStatusNoMemory;
    }
    grown[0] = stream.previousChar;
    KernelCopy(grown + 1, saved, static_cast<size_t>(valid));
    KernelFree(saved, 150, kPathFile);
    stream.buffer = grown;
    stream.extra++;
    stream.remaining++;
    return 1;
}

namespace {

// Bytes a Gerber text file may hold in its first stretch.
bool IsTextByte(uint8_t c) {
    return (c >= 0x20 && c <= 0x7F) || c == 8 || c == 9 || c == 10 || c == 13 || c == 30;
}

int32_t TextCheck(const InputStream& stream) {
    const int32_t size = stream.remaining;
    if (size <= 6) return kStatusNotGerber;
    const int32_t checked = size >= kFillSize ? kFillSize - 500 : size - 6;
    for (int32_t i = 0; i < checked; i++) {
        if (!IsTextByte(stream.buffer[i])) return kStatusNotGerber;
    }
    return 1;
}

enum class Step { kContinue, kUnrecognised, kEnd };

// Runs one command that begins with the letter c. Sets result and returns
// kEnd when the parse must stop.
Step Dispatch(ParserContext& context, uint8_t c, int32_t& result) {
    InputStream& in = context.input;
    // A handler result that ends the parse: 0 or below for parameters.
    auto endIfNotPositive = [&result](int32_t status) {
        if (status <= 0) {
            result = status;
            return Step::kEnd;
        }
        return Step::kContinue;
    };
    switch (Upper(c)) {
        case 'D': {
            int32_t status = ReadDBlock(context, context.regionPoints);
            if (status < 0) {
                result = status;
                return Step::kEnd;
            }
            return Step::kContinue;
        }
        case 'X':
        case 'Y': {
            int32_t status = ReadCoordinateBlock(context, context.regionPoints);
            if (status < 0) {
                result = status;
                return Step::kEnd;
            }
            if (status != 2 && context.report) NoteData(context);
            return Step::kContinue;
        }
        case 'G': {
            int32_t code = ReadInteger(context, 2);
            if (code >= 1 && code <= 91) {
                if (code != 4 && context.report) NoteData(context);
                // Only a failure to hold what the code asks for (a macro
                // instance beyond the geometry budget) ends the parse.
                const int32_t status = ExecuteGCode(context, code, context.regionPoints);
                if (status < 0) {
                    result = status;
                    return Step::kEnd;
                }
            }
            return Step::kContinue;
        }
        case 'A':
        case 'F':
        case 'I':
        case 'K':
        case 'L':
        case 'M':
        case 'O':
        case 'P':
        case 'R':
        case 'S':
        case 'T':
            break;
        default:
            return Step::kUnrecognised;
    }
    // Two-letter commands: blanks may stand between the letters.
    const uint8_t first = Upper(c);
    NextChar(in);
    if (SkipBlanks(in) == 0) {
        result = 0;
        return Step::kEnd;
    }
    const uint8_t second = Upper(CurrentChar(in));
    switch (first) {
        case 'A':
            if (second == 'D') {
                if (Step s = endIfNotPositive(NewApertureEntry(context)); s == Step::kEnd) return s;
                return endIfNotPositive(ReadApertureDefinition(context));
            }
            if (second == 'M') {
                if (Step s = endIfNotPositive(NewMacroEntry(context)); s == Step::kEnd) return s;
                return endIfNotPositive(ReadMacroDefinition(context));
            }
            if (second == 'S') return endIfNotPositive(ParamAxisSelect(context));
            if (second == 'B') return endIfNotPositive(ParamApertureBlock(context));
            break;
        case 'F':
            if (second == 'S') return endIfNotPositive(ParamFormat(context));
            break;
        case 'I':
            if (second == 'J') return endIfNotPositive(context.gstate.family->imageJustify(context));
            if (second == 'N') return endIfNotPositive(SkipParameter(context));
            if (second == 'O') return endIfNotPositive(ParamImageOffset(context));
            if (second == 'P') return endIfNotPositive(ParamImagePolarity(context));
            if (second == 'R') return endIfNotPositive(ParamImageRotation(context));
            break;
        case 'K':
            if (second == 'O') return endIfNotPositive(context.gstate.family->knockout(context));
            break;
        case 'L':
            if (second == 'N') return endIfNotPositive(SkipParameter(context));
            if (second == 'P') return endIfNotPositive(ParamLayerPolarity(context));
            if (second == 'M') return endIfNotPositive(ParamApertureMirror(context));
            if (second == 'R') return endIfNotPositive(ParamApertureRotation(context));
            if (second == 'S') return endIfNotPositive(ParamApertureScale(context));
            break;
        case 'M':
            if (second == 'I') return endIfNotPositive(ParamMirror(context));
            if (second == 'O') return endIfNotPositive(ParamUnits(context));
            NoteMCode(context, second);
            break;
        case 'O':
            if (second == 'F') return endIfNotPositive(ParamOffset(context));
            break;
        case 'P':
            if (second == 'F') return endIfNotPositive(SkipParameter(context));
            break;
        case 'S':
            if (second == 'F') return endIfNotPositive(ParamScale(context));
            if (second == 'R') return endIfNotPositive(ParamStepRepeat(context));
            break;
        case 'T':
            // Attribute commands (TF, TA, TO, TD) carry names and values, never
            // plotter commands: their text is passed over whole so that a value
            // such as "D3" or "X1" does not move or flash.
            if (second == 'F') return endIfNotPositive(ReadAttributeParameter(context));
            if (second == 'A' || second == 'O' || second == 'D') return endIfNotPositive(SkipParameter(context));
            break;
        case 'R':
            if (second == 'O') return endIfNotPositive(context.gstate.family->layerRotation(context));
            break;
        default:
            break;
    }
    return Step::kContinue;
}

// Ends the parse with status: blocks still open are drawn (an SR block) or
// defined as they stand (an aperture block), or dropped after a failure;
// then the shape family finishes the drawing.
int32_t FinishParse(ParserContext& context, int32_t status) {
    const int32_t ended = EndBlocks(context, status >= 0);
    const int32_t finished = context.gstate.family->finish(context);
    if (status >= 0 && ended < 0) return ended;
    return status >= 0 && finished < 0 ? finished : status;
}

// Reads the file's commands until the input runs out or a command ends the
// parse.
int32_t ParseCommands(ParserContext& context) {
    int32_t unrecognised = 0;
    while (context.input.remaining >= 0) {
        const uint8_t c = NextChar(context.input);
        if (context.report) [[unlikely]]
            NoteCommandStart(context, c);
        // Line ends and blanks between commands are the commonest
        // characters that begin no command.
        if (IsBlankChar(c)) {
            if (unrecognised < INT32_MAX) unrecognised++;
            continue;
        }
        int32_t result = 0;
        Step step = Dispatch(context, c, result);
        if (step == Step::kEnd) return FinishParse(context, result);
        if (step == Step::kUnrecognised) {
            if (c == 0 && unrecognised == 0) {
                EndBlocks(context, false);
                return kStatusNotGerber;
            }
            if (unrecognised < INT32_MAX) unrecognised++;
        }
    }
    return FinishParse(context, context.gstate.drawn);
}

}  // namespace

int32_t ParseFile(ParserContext& context, int32_t handle) {
    int32_t status = ParserInit(context);
    if (status != 1) return status;
    ResetGraphicsState(context.gstate, context.emitObjects);
    // The one place that reads the geometry word: the shapes, the frame and
    // the state of the plotter follow from it.
    const bool exact = context.geometry == DRAWING_GEOMETRY_EXACT;
    context.gstate.family = exact ? &kExactShapes : &kHostShapes;
    context.gstate.exact = exact ? &context.exactState : nullptr;
    if (StreamSetup(context.input, handle) != 1) return kStatusNoMemory;
    NoteFileSize(context, context.input.remaining);
    // The stream counts the file's bytes down from its size.
    context.gstate.geometryBudget = GeometryBudgetFor(context.input.remaining);
    context.currentAperture = nullptr;
    if (TextCheck(context.input) != 1) return kStatusNotGerber;
    const int32_t result = IsDrillFile(context.input) ? ParseDrill(context) : ParseCommands(context);
    // Every place that charges the budget fails as a refused block would;
    // the caller learns which of the two it was.
    if (result == kStatusNoMemory && context.gstate.geometryUsed >= context.gstate.geometryBudget)
        return kStatusGeometryBudget;
    // What the drawing is made into later is held to what this input allows.
    if (result == 1 && context.drawing) {
        // By value: the word sits at 4 bytes past an 8-byte boundary.
        const int64_t budget = context.drawing->geometryBudget;
        const int64_t added = context.gstate.geometryBudget;
        context.drawing->geometryBudget = budget > INT64_MAX - added ? INT64_MAX : budget + added;
    }
    return result;
}

}  // namespace gbr
