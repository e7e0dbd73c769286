// The extended parameters that set the coordinate format, the units and the
// image transforms (AS, FS, MI, MO, OF, SF, IO, IP, IR, LP), and the skippers
// of ignored parameters and of G04 comments.
//
// Every handler is entered with the command's second letter as the current
// character. The common loop reads one character; '*' or '%' ends the
// parameter; otherwise blanks are skipped and the handler acts on the
// character. A character the handler does not expect is given back, so that
// the dispatcher reads it as a command of its own.
#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {

// Results of one action of a handler.
enum class Act {
    kContinue,  // the loop goes on
    kGiveBack,  // the current character is not the handler's: give it back, return positive
    kStop,      // return positive at once; the stream is already where it must be
    kEnded,     // the input ran out: return 0
};

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The current character, upper-cased.
inline uint8_t Current(const ParserContext& context) { return Upper(CurrentChar(context.input)); }

// Advances to the next significant character (the second letter or digit of
// an action). False when the input ran out.
bool Advance(ParserContext& context) {
    NextChar(context.input);
    return SkipBlanks(context.input) != 0;
}

// The common loop of every parameter handler but the skippers.
template <class Action>
int32_t ParameterLoop(ParserContext& context, Action&& action) {
    InputStream& in = context.input;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (c == '*' || c == '%') return 1;
        if (SkipBlanks(in) == 0) return 0;
        switch (action(Current(context))) {
            case Act::kContinue:
                break;
            case Act::kGiveBack:
                StepBack(in);
                return 1;
            case Act::kStop:
                return 1;
            case Act::kEnded:
                return 0;
        }
    }
}

// 10 to the power of minus n for the single-digit counts of FS, written out
// so that each step is the double nearest to its decimal value.
constexpr double kSteps[10] = {1.0, 0.1, 0.01, 0.001, 0.0001, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};

// The X or Y digit counts of FS: integer digits, then decimal digits, one
// digit each.
Act ReadDigitCounts(ParserContext& context, int32_t& intDigits, int32_t& decDigits, double& step) {
    GraphicsState& g = context.gstate;
    const int32_t integer = ReadInteger(context, 1);
    if (integer == kNoNumber) return Act::kStop;
    intDigits = integer;
    const int32_t decimal = ReadInteger(context, 1);
    if (decimal == kNoNumber) return Act::kStop;
    decDigits = decimal;
    // ReadInteger with limit 1 gives one digit, 0 to 9.
    step = kSteps[decimal >= 0 && decimal <= 9 ? decimal : 0];
    g.padTrailing = g.zeroLetter != 'L' ? 1 : 0;
    return Act::kContinue;
}

// The A and B values of OF, SF and IO; given gets bit 0 for A, bit 1 for B.
int32_t ReadValuePair(ParserContext& context, double& aField, double& bField, int32_t& given) {
    given = 0;
    return ParameterLoop(context, [&](uint8_t c) {
        if (c != 'A' && c != 'B') return Act::kGiveBack;
        double value;
        if (ReadNumber(context, kNumberPlain, value) != 1) return Act::kStop;
        (c == 'A' ? aField : bField) = context.gstate.family->frame.number(context.gstate, value);
        given |= c == 'A' ? 1 : 2;
        return Act::kContinue;
    });
}

int32_t ReadValuePair(ParserContext& context, double& aField, double& bField) {
    int32_t given = 0;
    return ReadValuePair(context, aField, bField, given);
}

// OF and IO: the distances given are sizes of the frame.
int32_t ReadOffsetPair(ParserContext& context, double& aField, double& bField) {
    int32_t given = 0;
    const int32_t status = ReadValuePair(context, aField, bField, given);
    const GraphicsState& g = context.gstate;
    if ((given & 1) != 0) aField = g.family->frame.size(g, aField);
    if ((given & 2) != 0) bField = g.family->frame.size(g, bField);
    return status;
}

// IP: after P or N the remaining letters of POS or NEG must follow.
Act ExpectLetters(ParserContext& context, uint8_t second, uint8_t third) {
    if (!Advance(context)) return Act::kEnded;
    if (Current(context) != second) return Act::kGiveBack;
    if (!Advance(context)) return Act::kEnded;
    if (Current(context) != third) return Act::kGiveBack;
    return Act::kContinue;
}

}  // namespace

int32_t ParamAxisSelect(ParserContext& context) {
    GraphicsState& g = context.gstate;
    return ParameterLoop(context, [&](uint8_t c) {
        if (c != 'A' && c != 'B') return Act::kGiveBack;
        if (!Advance(context)) return Act::kEnded;
        const uint8_t axis = Current(context);
        if (axis != 'X' && axis != 'Y') return Act::kGiveBack;
        // The A axis on Y, or the B axis on X, swaps the axes.
        g.axisSwap = (c == 'A') == (axis == 'Y') ? 1 : 0;
        return Act::kContinue;
    });
}

int32_t ParamFormat(ParserContext& context) {
    GraphicsState& g = context.gstate;
    const int32_t status = ParameterLoop(context, [&](uint8_t c) {
        switch (c) {
            case 'L':
            case 'T':
                g.zeroLetter = static_cast<char>(c);
                return Act::kContinue;
            case 'A':
            case 'I':
                g.coordMode = static_cast<char>(c);
                return Act::kContinue;
            case 'X':
                return ReadDigitCounts(context, g.xIntDigits, g.xDecDigits, g.xStep);
            case 'Y':
                return ReadDigitCounts(context, g.yIntDigits, g.yDecDigits, g.yStep);
            case 'N':
            case 'G':
            case 'D':
            case 'M':
                // RS-274-D digit counts of older format statements (N2, G2,
                // D2, M2): the letter and its one digit are passed over and
                // the command goes on. Anything else after the
                // letter is given back and ends the command.
                if (!Advance(context)) return Act::kEnded;
                return IsDigit(CurrentChar(context.input)) ? Act::kContinue : Act::kGiveBack;
            default:
                return Act::kGiveBack;
        }
    });
    NoteFormat(context);
    return status;
}

int32_t ParamMirror(ParserContext& context) {
    GraphicsState& g = context.gstate;
    return ParameterLoop(context, [&](uint8_t c) {
        if (c != 'A' && c != 'B') return Act::kGiveBack;
        if (!Advance(context)) return Act::kEnded;
        const uint8_t digit = Current(context);
        if (digit != '0' && digit != '1') return Act::kGiveBack;
        (c == 'A' ? g.xMirror : g.yMirror) = digit == '1' ? -1 : 1;
        return Act::kContinue;
    });
}

int32_t ParamUnits(ParserContext& context) {
    GraphicsState& g = context.gstate;
    return ParameterLoop(context, [&](uint8_t c) {
        switch (c) {
            case 'I':
                g.unitPoints = 72.0;
                g.family->unitChanged(g);
                NoteUnits(context);
                return Act::kContinue;
            case 'M':
                g.unitPoints = 72.0 / 25.4;
                g.family->unitChanged(g);
                NoteUnits(context);
                return Act::kContinue;
            case 'N':
                return Act::kContinue;
            default:
                return Act::kGiveBack;
        }
    });
}

int32_t ParamOffset(ParserContext& context) {
    return ReadOffsetPair(context, context.gstate.xOffset, context.gstate.yOffset);
}

int32_t ParamScale(ParserContext& context) {
    const int32_t status = ReadValuePair(context, context.gstate.xScale, context.gstate.yScale);
    if (status < 0) return status;
    const int32_t noted = context.gstate.family->scaleChanged(context);
    return noted == 1 ? status : noted;
}

int32_t ParamImageOffset(ParserContext& context) {
    const int32_t status = ReadOffsetPair(context, context.gstate.xImageOffset, context.gstate.yImageOffset);
    if (status < 0) return status;
    const int32_t noted = context.gstate.family->imageMoved(context);
    return noted == 1 ? status : noted;
}

int32_t ParamImagePolarity(ParserContext& context) {
    GraphicsState& g = context.gstate;
    const int32_t status = ParameterLoop(context, [&](uint8_t c) {
        if (c == 'P') {
            g.imageNegative = 0;
            return ExpectLetters(context, 'O', 'S');
        }
        if (c == 'N') {
            g.imageNegative = 1;
            return ExpectLetters(context, 'E', 'G');
        }
        return Act::kGiveBack;
    });
    const int32_t shaped = g.family->imagePolarity(g, context.drawing);
    return shaped == 1 ? status : shaped;
}

int32_t ParamImageRotation(ParserContext& context) {
    GraphicsState& g = context.gstate;
    const int32_t status = ParameterLoop(context, [&](uint8_t) {
        // The current character is the angle's first: give it back so that
        // the number reader, which starts after the current character,
        // reads it. A failed growth leaves the stream as it was;
        // its result is not examined.
        StepBack(context.input);
        double angle;
        if (ReadNumber(context, kNumberPlain, angle) != 1) return Act::kStop;
        g.imageRotation = g.family->frame.number(g, angle);
        return Act::kContinue;
    });
    if (status < 0) return status;
    const int32_t noted = g.family->imageMoved(context);
    return noted == 1 ? status : noted;
}

int32_t ParamLayerPolarity(ParserContext& context) {
    GraphicsState& g = context.gstate;
    // One polarity per command: the first C or D is the command's, and
    // letters C and D after it are passed over (%LPCDCD...*% is one clear
    // layer, not one layer per letter).
    bool set = false;
    int32_t failed = 1;
    const int32_t status = ParameterLoop(context, [&](uint8_t c) {
        if (c != 'C' && c != 'D') return Act::kGiveBack;
        if (set) return Act::kContinue;
        set = true;
        NotePolarity(context);
        // An open region is closed with the polarity it was drawn in; the
        // G37 action always returns 1.
        EndRegion(context);
        g.layerClear = c == 'C' ? 1 : 0;
        // Every layer is charged to the geometry budget; beyond it the parse
        // ends. A layer the engine refuses (its storage limit counts layers
        // too) ends the parse with the engine's status, in an information
        // parse as well, whose own drawing takes the layers too.
        if (!ChargeGeometry(g, kLayerUnits)) {
            failed = kStatusNoMemory;
            return Act::kStop;
        }
        g.layerUnitsUsed += kLayerUnits;
        const int32_t added = AddDefaultLayer(context.drawing);
        if (added == VECTOR_E_NOMEM) {
            failed = added;
            return Act::kStop;
        }
        if (added == 1 && context.gstate.family->layerPolarity(context) != 1) {
            failed = kStatusNoMemory;
            return Act::kStop;
        }
        return Act::kContinue;
    });
    return failed < 0 ? failed : status;
}

int32_t SkipParameter(ParserContext& context) {
    InputStream& in = context.input;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (c == '*' || c == '%') return 1;
        if (in.remaining <= 0) return 0;
    }
}

int32_t SkipComment(ParserContext& context) {
    InputStream& in = context.input;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (c == '*' || c == '%' || c == '\n' || c == '\r') return 1;
        if (in.remaining < 0) return 0;
    }
}

}  // namespace gbr
