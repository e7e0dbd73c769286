// Internal declarations of the Gerber filter: the parse context, the plotter
// state, the aperture and macro lists, and every routine the modules share.
// Nothing here is exported from the shared library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/kernel.h"
#include "host/records.h"
#include "host/status.h"
#include "host/vector.h"

#include "Common/exact_state.h"

namespace gbr {

inline constexpr double kPi = 3.14159265358979323846;

// A byte with its ASCII lower-case letter upper-cased: the reader takes
// command and aperture letters in either case.
inline uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

// Source paths the modules pass to the tracked allocator.
inline constexpr const char* kPathAD = ".\\Common\\AD";
inline constexpr const char* kPathAM = ".\\Common\\AM";
inline constexpr const char* kPathEmit = ".\\Common\\emit";
inline constexpr const char* kPathExact = ".\\Common\\exact";
inline constexpr const char* kPathFile = ".\\Common\\file";
inline constexpr const char* kPathG = ".\\Common\\G";
inline constexpr const char* kPathGbr = ".\\Common\\gbr";
inline constexpr const char* kPathGerbkorvan = ".\\Common\\gerbkorvan";
inline constexpr const char* kPathImage = ".\\Common\\image";
inline constexpr const char* kPathMatching = ".\\Common\\matching";
inline constexpr const char* kPathParser = ".\\Common\\parser";
inline constexpr const char* kPathPrimitives = ".\\Common\\primitives";
inline constexpr const char* kPathRepeat = ".\\Common\\repeat";
inline constexpr const char* kPathTransform = ".\\Common\\transform";

// Statuses the filter produces itself (host/status.h numbers them all).
inline constexpr int32_t kStatusNoMemory = FILTER_E_NOMEM;
inline constexpr int32_t kStatusWriteFailed = FILTER_E_WRITE;
inline constexpr int32_t kStatusNotGerber = FILTER_E_NOT_GERBER;
inline constexpr int32_t kStatusNoDrawing = FILTER_E_NO_DRAWING;
inline constexpr int32_t kStatusOpenFailed = FILTER_E_OPEN;
// A save needs more distinct apertures than a file's D-codes D10 to D9999.
inline constexpr int32_t kStatusTooManyApertures = FILTER_E_TOO_MANY_APERTURES;
// A parse that spent its geometry budget (ChargeGeometry): the file asks for
// more generated geometry than a file of its size may.
inline constexpr int32_t kStatusGeometryBudget = FILTER_E_GEOMETRY_BUDGET;
// A file that cannot be read as it stands (a block aperture flashed inside
// its own definition): the status of a file that is no Gerber file.
inline constexpr int32_t kStatusFileError = kStatusNotGerber;
// A file that opens more than kMaxOpenBlocks blocks (AB and SR) at once.
inline constexpr int32_t kStatusBlocksTooDeep = FILTER_E_TOO_MANY_BLOCKS;
// A save of an exact drawing with a coordinate or size beyond what a reader
// takes back in full (the writer's kLargestExactValue).
inline constexpr int32_t kStatusCoordinateRange = FILTER_E_COORDINATE_RANGE;
// A save whose file would be out of all proportion to the input the drawing
// was loaded from (DrawingHandle 876).
inline constexpr int32_t kStatusOutputBudget = FILTER_E_OUTPUT_BUDGET;
// A save whose file would hold more polarity changes than a load of it may
// make layers, so that it could not be loaded again.
inline constexpr int32_t kStatusOutputUnloadable = FILTER_E_OUTPUT_UNLOADABLE;

// Value sentinels of the aperture readers and the macro evaluator.
inline constexpr double kEndOfValues = 100000.0;
inline constexpr double kBadValue = 100001.0;
inline constexpr double kEndOfPrimitive = 100002.0;

// What ReadInteger returns when there is no code.
inline constexpr int32_t kNoNumber = -9;

// Flags word the parse sets in the drawing for its duration.
inline constexpr int32_t kParseFlags = 0x2002;

struct InputStream {
    int32_t handle;
    int32_t capacity;      // bytes of the current fill that count as data: 1024
    int32_t position;      // index of the current character; -1 before the first of a fill
    int32_t extra;         // bytes inserted at the front by StepBack since the last fill
    int32_t remaining;     // file bytes not yet consumed; negative past the end
    uint8_t previousChar;  // the character before the current one; survives a refill
    uint8_t* buffer;       // 1024 bytes, grown by one at each StepBack across a fill
};

inline constexpr int32_t kFillSize = 1024;

struct GraphicsState;
struct ShapeFamily;
struct ReportBuilder;
// The shapes of the host geometry; a plotter state draws with them unless
// ParseFile chose the exact family for an exact load.
extern const ShapeFamily kHostShapes;
extern const ShapeFamily kExactShapes;

// A stroke width, as the reader knows it: the integer points the host pen
// is built from (a size times `unitPoints`, truncated) and the size the file
// gives in its own unit. The pen builder alone decides which of them becomes
// the pen: points for a host drawing, the size in millionths for an exact one.
// A width made from bare points has no true size: in an exact drawing it is
// no outline at all (the filled kinds pass such widths).
struct PenWidth {
    int32_t points = 0;
    double size = 0.0;
    bool hasSize = false;
    constexpr PenWidth() = default;
    constexpr PenWidth(int32_t p) : points(p) {}  // NOLINT: bare points convert implicitly
    constexpr PenWidth(int32_t p, double s) : points(p), size(s), hasSize(true) {}
};

struct GraphicsState {
    double prevX;
    double prevY;
    double curX;
    double curY;
    int32_t operation;      // modal D code below 10: 1 draw, 2 move, 3 flash
    int32_t axisSwap;
    char zeroLetter;        // 'L' or 'T'
    double xStep;
    double yStep;
    int32_t padTrailing;
    char coordMode;         // 'A' or 'I'
    int32_t xIntDigits;
    int32_t yIntDigits;
    int32_t xDecDigits;
    int32_t yDecDigits;
    int32_t xMirror;        // +1 or -1
    int32_t yMirror;
    double unitPoints;      // 72 per inch, 72 / 25.4 per millimetre
    double xOffset;
    double yOffset;
    double xScale;
    double yScale;
    int32_t layerClear;
    int32_t imageNegative;
    double xImageOffset;
    double yImageOffset;
    double imageRotation;   // recorded only
    int32_t linearMode;
    int32_t singleQuadrant; // 1 under G74
    int32_t quadrantModeSet; // 1 once G74 or G75 has been read
    // 1 while the block's arc is read as a single-quadrant one although no
    // G74 is in force (FinishBlock: before any quadrant mode is set).
    int32_t quarterArc;
    // 1 when the block's end point lies off the circle about its centre
    // through its start point, beyond what rounding explains (FinishBlock).
    int32_t offCircle;
    int32_t clockwise;      // 1 for G02
    int32_t arcBlock;       // 1 while a circular-interpolation block executes
    int32_t regionMode;     // 1 between G36 and G37
    double linearScale;     // recorded only
    double centreX;
    double centreY;
    // The widths the arc of a circular block is drawn with (StoreStrokeWidths).
    PenWidth strokeWidth1;
    PenWidth strokeWidth2;
    int32_t drawn;
    int32_t emitEnabled;
    int32_t circularMode;   // interpolation of D01 blocks: kLinear, or the direction of G02/G03
    int64_t geometryUsed;   // units of generated geometry charged so far (ChargeGeometry)
    int64_t layerUnitsUsed; // of them, the kLayerUnits of polarity layers (a block's copies make none)
    int64_t geometryBudget; // units the parse may spend: kGeometryBudget, plus the file's share
    // Aperture transformations (LM, LR, LS) of later flashes and strokes.
    int32_t apertureMirrorX;  // 1 under LMX or LMXY
    int32_t apertureMirrorY;  // 1 under LMY or LMXY
    double apertureRotation;  // degrees, counter-clockwise
    double apertureScale;     // 1 when not scaled
    // The shapes and the coordinate frame this parse draws with; ParseFile
    // chooses them once from the load's geometry word.
    const ShapeFamily* family = &kHostShapes;
    // The exact family's own state (ParserContext::exactState); null for the
    // host family, which has none.
    ExactState* exact = nullptr;
};

int32_t DarkFlag(int32_t operation, int32_t layerClear, int32_t imageNegative);

// Whether the arc being drawn turns at most a quarter: under G74, or when the
// block's centre was read as G74 reads it (FinishBlock).
inline bool SingleQuadrantArc(const GraphicsState& state) {
    return state.singleQuadrant == 1 || state.quarterArc == 1;
}

// The width of a stroke with an aperture of the given size.
inline PenWidth WidthOf(const GraphicsState& state, double size);
// The widths the arc of a circular block is drawn with.
inline void StoreStrokeWidths(GraphicsState& state, PenWidth w1, PenWidth w2) {
    state.strokeWidth1 = w1;
    state.strokeWidth2 = w2;
}
inline PenWidth StoredWidth1(const GraphicsState& state) {
    // The sizes count only when both are true sizes.
    const bool sized = state.strokeWidth1.hasSize && state.strokeWidth2.hasSize;
    return sized ? state.strokeWidth1 : PenWidth(state.strokeWidth1.points);
}
inline PenWidth StoredWidth2(const GraphicsState& state) {
    const bool sized = state.strokeWidth1.hasSize && state.strokeWidth2.hasSize;
    return sized ? state.strokeWidth2 : PenWidth(state.strokeWidth2.points);
}

// Values of GraphicsState::circularMode. G02 and G03 set a circular mode that
// every following D01 block uses until G01, G10, G11 or G12.
inline constexpr int32_t kLinear = 0;
inline constexpr int32_t kCircularClockwise = 1;
inline constexpr int32_t kCircularCounterClockwise = 2;

// Bounds on the geometry that a few bytes of a hostile file can ask for.
// Real artwork stays far below each: regular polygons have 3 to 12 vertices,
// outlines a few dozen, moires a handful of rings, and the largest boards
// render a few million macro values in a whole parse. A shape beyond a bound,
// or a parse beyond the budget, is a request the filter cannot meet: it ends
// with -1 (no memory), as a block the kernel refuses does, instead of taking
// time and memory out of all proportion to the input; ParseFile turns the
// -1 of a spent budget into kStatusGeometryBudget.
inline constexpr int32_t kMaxPolygonVertices = 1000;   // a regular polygon: 28 KB of points
inline constexpr int32_t kMaxOutlineVertices = 10000;  // an outline, which lists its vertices: 280 KB
inline constexpr int32_t kMaxMoireRings = 10000;       // rings one moire draws
// Geometry a parse may generate in all, emitting or not, in units: one per
// drawing operation (a stroke, an arc, a flash, a region point), per macro
// primitive and per parameter value it is rendered with, per value of a
// macro instance built, per regular-polygon vertex, per moire ring, and
// kLayerUnits per layer. A unit stands for about what one stored point or
// object takes to hold, paint and save (20 to 30 bytes of memory and of
// written text), so the budget bounds all three. A parse may spend
// kGeometryBudget plus kGeometryPerByte for each byte of its file: a plain
// file, whose every operation takes at least four bytes, never comes near
// its share, and a small file cannot make more than a few hundred
// megabytes of drawing however it multiplies its shapes (docs/reliability.md
// gives the figures of the largest real boards).
inline constexpr int64_t kGeometryBudget = int64_t{1} << 25;
inline constexpr int64_t kGeometryPerByte = 4;
// A layer: a command of seven bytes that holds about 740 bytes before its
// first object. Charged well above those bytes, so that a file of nothing
// but polarity commands is held to about 100 MB of layers (real artwork
// changes polarity a few hundred times at most).
inline constexpr int64_t kLayerUnits = 256;
// The budget of a parse of a file of the given size.
inline int64_t GeometryBudgetFor(int64_t fileBytes) {
    if (fileBytes <= 0) return kGeometryBudget;
    if (fileBytes > (INT64_MAX - kGeometryBudget) / kGeometryPerByte) return INT64_MAX;
    return kGeometryBudget + kGeometryPerByte * fileBytes;
}
// Charges units to the parse; false once the budget is spent.
inline bool ChargeGeometry(GraphicsState& state, int64_t units) {
    if (units < 0 || units > state.geometryBudget - state.geometryUsed) {
        state.geometryUsed = state.geometryBudget;
        return false;
    }
    state.geometryUsed += units;
    return true;
}

struct Aperture {
    int32_t typeTextLength;
    int32_t modifierCount;
    int32_t instanceCount;
    int32_t dcode;
    int32_t primitiveCount;
    char typeLetter;        // C, O, P, R (either case) for a standard aperture; 0 for a macro
    char* typeText;         // macro name, or null
    double* modifiers;      // null when the definition has none
    double* instance;       // macro instance, or null
    // A block aperture (typeLetter 'B', from AB): the objects of its
    // definition, relative to the file's origin; null while the definition
    // is still open. blockDrew is set when the definition drew anything.
    DrawingHandle* block;
    int32_t blockOpen;
    int32_t blockDrew;
    int64_t blockUnits;     // the geometry the definition was charged (ChargeGeometry)
    Aperture* next;
    Aperture* prev;
    // Apertures of the same macro with the same modifiers share one
    // instance: the aperture that built it owns it and counts the others,
    // which name it here (ReleaseInstance).
    Aperture* instanceOwner;
    int32_t instanceBorrowers;
    // An exact load: the factor from the unit in force where the aperture was
    // defined into the drawing's, for a macro's size values (standard
    // apertures have their modifiers converted); 0 or 1 when none.
    double unitScale;
    // What the exact family found when it looked the instance over for a
    // primitive whose exposure is off: 0 not yet looked (a new instance),
    // 1 none, 2 one at least. The instance's values never change once
    // built, and neither does what the look finds.
    int32_t exposureLooked;
};

struct ApertureMacro {
    int32_t nameLength;
    int32_t bodyLength;
    int32_t readPosition;
    char* name;
    char* body;
    Aperture* lastAperture;
    ApertureMacro* next;
    ApertureMacro* prev;
};

struct PointList {
    ObjectPoint* points;
    int32_t capacity;       // bytes
    int32_t count;
    int32_t open;
};

inline constexpr int32_t kRegionGrowth = 560;  // 20 points
// An exact load keeps a region's arcs in its point list as two points: the
// centre, whose flag word is one of these (the direction) and whose z is
// the arc's chord tolerance, then the arc's end point. Every other point's
// flag word is 0.
inline constexpr int32_t kRegionArcCentreCcw = 1;
inline constexpr int32_t kRegionArcCentreCw = 2;

// A step-and-repeat block (SR) or an aperture block definition (AB) being
// read: the objects drawn since it opened go into a drawing of its own
// (capture), which replaces the parse's drawing until the block closes.
struct OpenBlock {
    DrawingHandle* parent;   // the drawing the block's objects go to when it closes
    DrawingHandle* capture;
    Aperture* aperture;      // the block aperture defined, or null for SR
    int32_t xCount;          // SR copies along X and Y
    int32_t yCount;
    double xStep;            // SR distances between copies, drawing units
    double yStep;
    int32_t drawnBefore;     // the state's drawn flag when an AB opened
    int64_t unitsBefore;     // the geometry charged to the parse when it opened,
    int64_t layerUnitsBefore;  // and of it to polarity layers
};
// Blocks that may be open at once (AB nested in AB, SR around them); one
// more is a file error.
inline constexpr int32_t kMaxOpenBlocks = 64;

struct ParserContext {
    int32_t ownsDrawing;
    int32_t emitObjects;
    // DRAWING_GEOMETRY_HOST or DRAWING_GEOMETRY_EXACT, from the load request;
    // ParserInit writes it into the drawing.
    int32_t geometry;
    DrawingHandle* drawing;
    InputStream input;
    Aperture* currentAperture;
    GraphicsState gstate;
    PointList regionPoints;
    uintptr_t macroMark;     // equals macroHead once the macro list exists
    uintptr_t apertureMark;  // equals apertureHead once the aperture list exists
    ApertureMacro* macroHead;
    ApertureMacro* macroTail;
    Aperture* apertureHead;
    Aperture* apertureTail;
    // Indexes of the two lists, so that a file of many definitions and
    // selections takes time in proportion to its length: the aperture of each
    // D-code, and the macros by name (open addressing, a power-of-two number
    // of slots). Either is only a shortcut: when its block cannot be had it
    // is null and the lists are walked.
    Aperture** apertureIndex;
    ApertureMacro** macroSlots;
    int32_t macroSlotCount;
    int32_t macroIndexed;
    // Open SR and AB blocks, innermost last, and the bytes the drawings of
    // closed block apertures hold (counted against the storage limit).
    OpenBlock blocks[kMaxOpenBlocks];
    int32_t openBlocks;
    size_t blockBytes;
    // The exact family's state (GraphicsState::exact points at it in an
    // exact parse).
    ExactState exactState;
    // The name of the file being loaded, or null (fltInfo has a handle
    // only): a drill file's name may say the plating of its holes.
    const char* fileName = nullptr;
    // What the load notes of the file for the host's report (report.h);
    // null when the host asked for none.
    ReportBuilder* report = nullptr;
};

// D-codes the aperture index covers: those an AD command can define (four
// digits at most).
inline constexpr int32_t kApertureIndexSize = 10000;

// ---- Saturating conversions ------------------------------------------------

// Truncates towards zero; saturates at the int32 range; NaN gives 0. A plain
// cast of an out-of-range double is undefined behaviour.
inline int32_t TruncToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}
// Rounds up; saturates like TruncToInt.
inline int32_t CeilToInt(double value) { return TruncToInt(std::ceil(value)); }
// Rounds to nearest (halves away from zero); saturates like TruncToInt.
inline int32_t RoundToInt(double value) { return TruncToInt(std::round(value)); }

inline PenWidth WidthOf(const GraphicsState& state, double size) {
    return PenWidth(TruncToInt(size * state.unitPoints), size);
}

// ---- Input stream (file) ------------------------------------------------------

int32_t StreamSetup(InputStream& stream, int32_t handle);
// NextChar when the current fill is used up: the next 1024 bytes are read.
uint8_t NextCharRefill(InputStream& stream);
// The next character: the position moves on by one, the remaining count
// goes down (saturating), the character before is remembered. Inline, as
// every character of a file passes here; a new fill is the rare case.
inline uint8_t NextChar(InputStream& stream) {
    const int32_t position = stream.position + 1;
    if (position >= stream.capacity + stream.extra) [[unlikely]]
        return NextCharRefill(stream);
    stream.position = position;
    if (stream.remaining > INT32_MIN) stream.remaining--;
    if (position > 0) stream.previousChar = stream.buffer[position - 1];
    return stream.buffer[position];
}
// StepBack at the start of a fill: only previousChar remembers the
// character before, and the buffer grows by one byte at its front.
int32_t StepBackAcrossFill(InputStream& stream);
// One character back: the position moves back by one and the remaining
// count up by one; inline, as every number read ends with it.
inline int32_t StepBack(InputStream& stream) {
    if (stream.position > 0) {
        stream.position--;
        stream.remaining++;
        return 1;
    }
    return StepBackAcrossFill(stream);
}
inline uint8_t CurrentChar(const InputStream& s) { return s.buffer[s.position < 0 ? 0 : s.position]; }
inline bool IsBlankChar(uint8_t c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }
inline int32_t IsSignificant(const InputStream& stream) { return IsBlankChar(CurrentChar(stream)) ? 0 : 1; }
// Whether all bytes of a word are ASCII digits.
inline bool AllDigits(uint64_t chunk) {
    // Every byte is 0x30..0x39: its high nibble is 3 and adding 6 keeps it 3.
    return (chunk & 0xF0F0F0F0F0F0F0F0ULL) == 0x3030303030303030ULL &&
           ((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) == 0x3030303030303030ULL;
}
inline bool AllDigits(uint32_t chunk) {
    return (chunk & 0xF0F0F0F0U) == 0x30303030U && ((chunk + 0x06060606U) & 0xF0F0F0F0U) == 0x30303030U;
}
// The value of four ASCII digits held little-endian.
inline uint32_t FourDigitsValue(uint32_t chunk) {
    chunk -= 0x30303030U;
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FFU;
    return (chunk * 100 + (chunk >> 16)) & 0xFFFFU;
}
// The value of eight ASCII digits held little-endian (first digit in the
// lowest byte): pairs, then quads, then the whole, each by one multiply.
inline uint64_t EightDigitsValue(uint64_t chunk) {
    chunk -= 0x3030303030303030ULL;
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
    return (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFULL;
}
// How many of a word's bytes, from the lowest, are ASCII digits before the
// first that is none (8 when all are). A byte's test is that of AllDigits;
// a carry out of a byte that is no digit reaches only higher bytes, past
// the one counted.
inline int32_t LeadingDigits(uint64_t chunk) {
    const uint64_t others = ((chunk & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
                            (((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL);
    return others == 0 ? 8 : __builtin_ctzll(others) / 8;
}
// The value of the first `digits` (1 to 7) ASCII digits of a word: they are
// moved to the top and zero digits put in front of them.
inline uint64_t LeadingDigitsValue(uint64_t chunk, int32_t digits) {
    const int32_t shift = 8 * (8 - digits);
    return EightDigitsValue((chunk << shift) | (0x3030303030303030ULL >> (64 - shift)));
}
inline constexpr uint64_t kDigitPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
// The stream's position, count and buffer held in locals for the number
// readers' loops, which touch every character of a number: Next steps
// exactly as NextChar does, and Sync puts the state back into the stream
// (the reader calls it before anything else looks at the stream). A fill
// that runs out is refilled through NextChar itself.
class StreamCursor {
public:
    explicit StreamCursor(InputStream& stream) : stream_(stream) { Load(); }
    // The next character, and whether the current one is not a blank (as
    // IsSignificant would say right after NextChar).
    uint8_t Next(bool& significant) {
        if (position_ + 1 < end_) [[likely]] {
            ++position_;
            if (remaining_ > INT32_MIN) remaining_--;
            const uint8_t c = buffer_[position_];
            significant = !IsBlankChar(c);
            return c;
        }
        Sync();
        const uint8_t c = NextChar(stream_);
        significant = IsSignificant(stream_) != 0;
        Load();
        return c;
    }
    // Steps, as Next would, over the characters after the current one that
    // accept holds for, at most room of them, copying them to out; returns
    // how many. It stops before a character outside the current fill and
    // before the step that would leave no file bytes remaining, so that
    // every step it makes is one the reader's loop would take as well.
    template <class Accept>
    int32_t TakeRun(Accept accept, char* out, int32_t room) {
        return TakeRun(accept, out, room, [](uint8_t) {});
    }
    // The same, handing each character taken to each as well.
    template <class Accept, class Each>
    int32_t TakeRun(Accept accept, char* out, int32_t room, Each each) {
        const int64_t allowed = Allowed(room);
        if (allowed <= 0) return 0;
        const uint8_t* next = buffer_ + position_ + 1;
        int32_t n = 0;
        while (n < allowed && accept(next[n])) {
            out[n] = static_cast<char>(next[n]);
            each(next[n]);
            n++;
        }
        position_ += n;
        remaining_ -= n;
        return n;
    }
    // TakeRun for digits that adds them to value instead of copying them
    // (value * 10 + digit, while value is at most limit; beyond it value
    // stays as it is, which the caller takes as too large).
    int32_t TakeDigits(int32_t room, int64_t& value, int64_t limit) {
        const int64_t allowed = Allowed(room);
        if (allowed <= 0) return 0;
        const uint8_t* next = buffer_ + position_ + 1;
        int32_t n = 0;
        int64_t v = value;
        while (n < allowed && static_cast<uint8_t>(next[n] - '0') <= 9) {
            if (v <= limit) v = v * 10 + (next[n] - '0');
            n++;
        }
        value = v;
        position_ += n;
        remaining_ -= n;
        return n;
    }
    // TakeRun for the digits that make most of a number: copied to out and
    // added to value (value * 10 + digit, wrapping; the caller counts them).
    // out may receive up to eight bytes past the digits taken, all within
    // room: the caller's later characters or its terminator overwrite them.
    int32_t TakeDigitText(char* out, int32_t room, uint64_t& value) {
        const int64_t allowed = Allowed(room);
        if (allowed <= 0) return 0;
        const uint8_t* next = buffer_ + position_ + 1;
        int32_t n = 0;
        uint64_t v = value;
        // Eight characters at a time while eight are allowed: a number of a
        // format without a point is mostly digits, and the digits that lead
        // a word are counted and valued at once.
        while (n + 8 <= allowed) {
            uint64_t chunk;
            std::memcpy(&chunk, next + n, 8);
            std::memcpy(out + n, next + n, 8);
            const int32_t digits = LeadingDigits(chunk);
            if (digits == 8) {
                v = v * 100000000 + EightDigitsValue(chunk);
                n += 8;
                continue;
            }
            if (digits > 0) v = v * kDigitPowers[digits] + LeadingDigitsValue(chunk, digits);
            n += digits;
            value = v;
            position_ += n;
            remaining_ -= n;
            return n;
        }
        if (n + 4 <= allowed) {
            uint32_t chunk;
            std::memcpy(&chunk, next + n, 4);
            if (AllDigits(chunk)) {
                std::memcpy(out + n, next + n, 4);
                v = v * 10000 + FourDigitsValue(chunk);
                n += 4;
            }
        }
        for (; n < allowed; n++) {
            const uint8_t digit = static_cast<uint8_t>(next[n] - '0');
            if (digit > 9) break;
            out[n] = static_cast<char>(next[n]);
            v = v * 10 + digit;
        }
        value = v;
        position_ += n;
        remaining_ -= n;
        return n;
    }
    int32_t remaining() const { return remaining_; }
    void Sync() {
        stream_.position = position_;
        stream_.remaining = remaining_;
        // NextChar remembers the character before the one it hands out; a
        // cursor that has not moved leaves what the stream remembered.
        if (position_ != start_ && position_ > 0) stream_.previousChar = buffer_[position_ - 1];
        start_ = position_;
    }

private:
    // The most characters a run may take: inside the current fill, leaving
    // one file byte remaining, and no more than room.
    int64_t Allowed(int32_t room) const {
        int64_t allowed = static_cast<int64_t>(end_) - 1 - position_;
        allowed = std::min<int64_t>(allowed, static_cast<int64_t>(remaining_) - 1);
        return std::min<int64_t>(allowed, room);
    }
    void Load() {
        buffer_ = stream_.buffer;
        position_ = stream_.position;
        start_ = position_;
        end_ = stream_.capacity + stream_.extra;
        remaining_ = stream_.remaining;
    }
    InputStream& stream_;
    const uint8_t* buffer_;
    int32_t position_;
    int32_t start_;  // the position the stream was last synced at
    int32_t end_;
    int32_t remaining_;
};
inline int32_t SkipBlanks(InputStream& stream) {
    while (!IsSignificant(stream)) {
        if (stream.remaining <= 0) return 0;
        NextChar(stream);
    }
    return 1;
}

// ---- Parse driver (file) and context (parser) ------------------------------

int32_t ParseFile(ParserContext& context, int32_t handle);
// Whether the stream's first fill is the start of an Excellon drill file,
// and the load of such a file in place of the Gerber commands (the context
// and the stream set up as ParseFile sets them): 1 when it drilled anything,
// 0 when it holds no hole or slot, else a failure status.
bool IsDrillFile(const InputStream& stream);
int32_t ParseDrill(ParserContext& context);
int32_t ParserInit(ParserContext& context);
void ParserTeardown(ParserContext& context);
void ResetGraphicsState(GraphicsState& state, int32_t emitFlag);

// ---- Numeric fields (AD, primitives) ----------------------------------------

// An unsigned code of at most limit digits (blanks among them skipped): the
// value, or kNoNumber when no digit came before a character that is none or
// the reader ran past the end of the input.
inline int32_t ReadInteger(ParserContext& context, int32_t limit);
// ReadInteger for every code (out of line).
int32_t ReadIntegerInGeneral(ParserContext& context, int32_t limit);
enum NumberMode : int32_t { kNumberX = 0, kNumberY = 1, kNumberPlain = 2 };
// A signed decimal number of at most 20 characters (blanks among them
// skipped); X and Y numbers of a format that omits trailing zeros are
// padded to the axis's digit count. 1 with the value as written; 0 when no
// number character came before one that is none, or the reader ran past the
// end of the input; kStatusNoMemory when the character after the number
// could not be given back. Neither reader ever takes the file's last byte,
// and both leave the character that ended the number as the next.
inline int32_t ReadNumber(ParserContext& context, int32_t mode, double& value);
// ReadNumber for every number (out of line).
int32_t ReadNumberInGeneral(ParserContext& context, int32_t mode, double& value);
// The longest leading part of text[0, length) that forms a decimal number,
// as atof reads it (0 when none does).
double DecimalValue(const char* text, int32_t length);

// Most codes are two digits (G01, D02, D10) followed by neither a digit nor
// a blank, inside the fill and well before the file's last byte: read in
// place, leaving the stream as the general reader leaves it.
inline int32_t ReadInteger(ParserContext& context, int32_t limit) {
    InputStream& in = context.input;
    const int32_t position = in.position;
    if (limit >= 2 && position >= 0 && position + 3 < in.capacity + in.extra && in.remaining > 3) {
        const uint8_t* next = in.buffer + position + 1;
        const uint32_t high = static_cast<uint32_t>(next[0]) - '0';
        const uint32_t low = static_cast<uint32_t>(next[1]) - '0';
        const uint8_t after = next[2];
        if (high <= 9 && low <= 9 &&
            (limit == 2 || (static_cast<uint8_t>(after - '0') > 9 && !IsBlankChar(after)))) {
            in.previousChar = next[1];
            in.position = position + 2;
            in.remaining -= 2;
            return static_cast<int32_t>(high * 10 + low);
        }
    }
    return ReadIntegerInGeneral(context, limit);
}

// Most numbers are one to seven digits with at most a leading minus,
// followed by a character that is neither a blank nor part of a number, in
// a format that pads no zeros, inside the fill and well before the file's
// last byte: read in place from one word of eight characters, leaving the
// stream as the general reader leaves it.
inline int32_t ReadNumber(ParserContext& context, int32_t mode, double& value) {
    InputStream& in = context.input;
    const int32_t position = in.position;
    if (position >= 0 && position + 11 < in.capacity + in.extra && in.remaining > 11 &&
        (context.gstate.padTrailing != 1 || mode == kNumberPlain)) {
        const uint8_t* next = in.buffer + position + 1;
        const int32_t sign = next[0] == '-' ? 1 : 0;
        uint64_t chunk;
        std::memcpy(&chunk, next + sign, sizeof chunk);
        const int32_t run = LeadingDigits(chunk);
        const uint8_t after = next[sign + run];
        if (run > 0 && run < 8 && !IsBlankChar(after) && after != '-' && after != '+' && after != '.') {
            const double whole = static_cast<double>(LeadingDigitsValue(chunk, run));
            value = sign ? -whole : whole;
            const int32_t taken = sign + run;
            in.previousChar = next[taken - 1];
            in.position = position + taken;
            in.remaining -= taken;
            return 1;
        }
    }
    return ReadNumberInGeneral(context, mode, value);
}

// ---- Parameter commands (params) --------------------------------------------

int32_t ParamAxisSelect(ParserContext& context);
int32_t ParamFormat(ParserContext& context);
int32_t ParamMirror(ParserContext& context);
int32_t ParamUnits(ParserContext& context);
int32_t ParamOffset(ParserContext& context);
int32_t ParamScale(ParserContext& context);
int32_t ParamImageOffset(ParserContext& context);
int32_t ParamImagePolarity(ParserContext& context);
int32_t ParamImageRotation(ParserContext& context);
int32_t ParamLayerPolarity(ParserContext& context);
int32_t SkipParameter(ParserContext& context);
int32_t SkipComment(ParserContext& context);

// ---- Parameter text (image, repeat) ----------------------------------------------

// Releases what the exact family kept (exact_frame.cpp).
void ReleaseExactState(ParserContext& context);
// The parameter's text up to its '*' or '%', blanks left out and letters
// upper-cased (beyond kParameterText - 1 characters it is dropped); 1, or 0
// when the input ran out first.
inline constexpr int32_t kParameterText = 64;
int32_t ReadParameterText(ParserContext& context, char (&text)[kParameterText], int32_t& length);
// The number at text[at] (an optional sign, digits, a point); at moves past
// it. False when there is none.
bool TakeNumber(const char* text, int32_t length, int32_t& at, double& value);
// A drawing for objects drawn aside, with the words of the drawing it stands
// in for; FreeCapture releases it.
DrawingHandle* NewCapture(DrawingHandle* parent);
void FreeCapture(DrawingHandle* capture);

// ---- Step and repeat, aperture blocks, aperture transformations (repeat) -------

// SR: closes an open SR block (its objects are drawn X x Y times) and opens a
// new one when X or Y is above 1.
int32_t ParamStepRepeat(ParserContext& context);
// AB: %ABDnn*% opens the definition of block aperture Dnn, %AB*% closes it.
int32_t ParamApertureBlock(ParserContext& context);
// LM, LR, LS: the aperture transformations of later flashes and strokes.
int32_t ParamApertureMirror(ParserContext& context);
int32_t ParamApertureRotation(ParserContext& context);
int32_t ParamApertureScale(ParserContext& context);
// The operation of a finished coordinate block with the current aperture:
// block apertures are placed, aperture transformations applied, everything
// else goes to draw, the plain operation with whatever the caller adds (the
// arc of a circular block).
using OperationDrawer = int32_t (*)(ParserContext& context, PointList& region);
int32_t ApertureOperation(ParserContext& context, PointList& region, OperationDrawer draw);
// Ends the parse's blocks: with flush, open SR blocks are drawn and open
// definitions closed as they stand; without, they are dropped. The parse's
// own drawing is current again afterwards. Returns the first failure.
int32_t EndBlocks(ParserContext& context, bool flush);
// Releases the drawing of a block aperture.
void ReleaseBlockAperture(ParserContext& context, Aperture& aperture);

// An affine placement of objects: (x, y) goes to (a x + b y + tx, c x + d y + ty);
// lengths (radii, pen widths) scale by scale; mirrored flips arc sweeps;
// toggle swaps dark and clear.
struct Placement {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0;
    double tx = 0.0, ty = 0.0;
    double scale = 1.0;
    bool mirrored = false;
    bool toggle = false;
};
// The placement of the aperture transformations in force (mirror, then
// rotation, then scale) about origin, with origin taken to (x, y).
Placement AperturePlacement(const GraphicsState& state, double originX, double originY, double x, double y);
bool HasApertureTransform(const GraphicsState& state);
// Adds every object of source to the parse's current drawing, placed; group
// layers of source become group layers there, followed by a fresh ordinary
// layer. Fails with VECTOR_E_NOMEM when the parse's drawings together would
// hold more than the storage limit. Returns the first failure.
int32_t PlaceObjects(ParserContext& context, DrawingHandle* source, const Placement& placement);
// Adds the objects of source to the parse's current drawing as an instanced
// group: columns x rows copies, copy (i, j) placed by placement moved by i
// steps along x and j along y, stored once (VectorAddInstance). The copies
// are the objects PlaceObjects would make. Each copy is charged to the
// geometry budget what drawing the block was charged (blockUnits), at least
// one unit an object. kNotInstanced where the engine
// cannot hold them so (group layers in source, a placement that does not
// keep shapes): the caller places copies instead.
inline constexpr int32_t kNotInstanced = 2;
int32_t PlaceInstance(ParserContext& context, DrawingHandle* source, const Placement& placement, int32_t columns,
                      int32_t rows, double stepX, double stepY, int64_t blockUnits);
// Bytes the parse's drawings hold: its own, the open blocks' and the block
// apertures'.
size_t ParseStoredBytes(ParserContext& context);
// PlaceObjects with a placement per run of objects: run i places the source's
// objects from index first (in the order VectorEnumObjects walks them) up to
// the next run's first; runs are in increasing order of first. Into a drawing
// without layers, the source's layers are kept one for one (a layer's index
// is the same in both). The objects listed in fixed (indices in increasing
// order) take the first run's placement, whatever run they are in.
struct PlacementRun {
    int32_t first;
    Placement placement;
};
int32_t PlaceObjectsInRuns(ParserContext& context, DrawingHandle* source, const PlacementRun* runs, int32_t count,
                           const int32_t* fixed = nullptr, int32_t fixedCount = 0);
// Chords an arc of the radius and sweep (radians) is flattened into in an
// exact drawing: none strays more than the chord tolerance from the arc.
int32_t ArcSegmentCount(const GraphicsState& state, double radius, double sweep);
// Maps the geometry of a record fetched from a drawing in place (points,
// corners, centres, radii and start angles). Returns false for a rectangle
// that must become a polygon (the placement does not keep the axes).
bool MapObjectGeometry(const Placement& placement, int32_t kind, uint8_t* record);
// The placement of inner followed by outer.
Placement ComposePlacements(const Placement& outer, const Placement& inner);
// A turn by degrees (counter-clockwise) about the origin; right angles exact.
Placement TurnAboutOrigin(double degrees);

// ---- Aperture table (AD) -------------------------------------------------------

int32_t NewApertureEntry(ParserContext& context);
int32_t ReadApertureDefinition(ParserContext& context);
Aperture* FindPreviousDefinition(ParserContext& context, int32_t dcode);
// Gives the list's last entry (just appended by NewApertureEntry) the D-code;
// when an earlier entry has it, the new one goes again and the earlier one,
// emptied, is returned to be defined anew.
Aperture* EnterApertureCode(ParserContext& context, int32_t dcode);
int32_t ReadApertureType(ParserContext& context, Aperture& aperture);
int32_t ReadModifiers(ParserContext& context, Aperture& aperture);
double ReadModifierValue(ParserContext& context);

// ---- Aperture macros (AM, matching) ------------------------------------------

int32_t NewMacroEntry(ParserContext& context);
int32_t ReadMacroDefinition(ParserContext& context);
char* ReadMacroName(ParserContext& context, ApertureMacro& macro);
int32_t ReadMacroBody(ParserContext& context, ApertureMacro& macro);
ApertureMacro* FindPreviousMacro(ApertureMacro* first, const char* name);
ApertureMacro* FindMacro(ApertureMacro* first, const char* name);
// FindMacro through the context's name index when it has one.
ApertureMacro* LookupMacro(ParserContext& context, const char* name);
// Enters a macro whose name no earlier entry has into the name index; a
// failed growth drops the index.
void IndexMacro(ParserContext& context, ApertureMacro& macro);
// The aperture of a D-code through the index when the context has one, else
// by walking the list; null when none has it.
Aperture* LookupAperture(ParserContext& context, int32_t dcode);
// Releases both indexes.
void ReleaseIndexes(ParserContext& context);
int32_t InstantiateMacro(ApertureMacro& macro, Aperture& aperture);
// Gives the aperture the instance of `built` (an aperture of the same macro
// whose instance was built from the macro's current text) when their
// modifiers are the same; false when they differ or `built` has none.
bool ShareInstance(Aperture& aperture, Aperture* built);
// Lets go of the aperture's instance: a shared one stays with the others
// (when the owner lets go, the first of them in the list from head becomes
// the owner), the last holder releases it.
void ReleaseInstance(Aperture* head, Aperture& aperture, int32_t line, const char* path);

// The variables of one instantiation: $1 to $count. They are the aperture's
// modifiers, read in place until the first definition ($n=...) copies them
// into a block of their own (tracked, ".\Common\matching"), which grows to
// hold the highest index defined; slots never set read 0.0. The aperture's
// own modifiers never change.
struct MacroVariables {
    const double* modifiers;  // the aperture's, read while values is null
    double* values;           // the copy, once a definition was met
    int32_t count;            // highest valid index
    int32_t capacity;         // doubles in values
    int32_t noMemory;         // set when the copy could not be made or grown
};
void StartMacroVariables(MacroVariables& variables, const Aperture& aperture);
void ReleaseMacroVariables(MacroVariables& variables);
// The slot of $index, or null when the index is not a variable.
const double* VariableSlot(const MacroVariables& variables, int32_t index);
// The next value of the macro's text from its readPosition, or one of the
// sentinels. BadValue with variables.noMemory set means out of memory.
double EvaluateExpression(ApertureMacro& macro, Aperture& aperture, MacroVariables& variables);

// ---- Standard and macro apertures (primitives) -------------------------------

// Macro primitive codes. The macro walker passes code 20 to the shape
// routines as 2.
inline constexpr int32_t kCodeCircle = 1;
inline constexpr int32_t kCodeVectorLine = 2;
inline constexpr int32_t kCodeVectorLineAlias = 20;
inline constexpr int32_t kCodeOutline = 4;
inline constexpr int32_t kCodePolygon = 5;
inline constexpr int32_t kCodeMoire = 6;
inline constexpr int32_t kCodeThermal = 7;
inline constexpr int32_t kCodeCentreLine = 21;
inline constexpr int32_t kCodeLowerLeftLine = 22;

int32_t DrawStandardAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing);
int32_t DrawCircleAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing);
int32_t DrawRectangleAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing);
int32_t DrawObroundAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing);
int32_t DrawPolygonAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing);
int32_t SweepRectangle(const GraphicsState& state, double w, ObjectPoint points[4]);
int32_t RenderMacro(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state, int32_t stroke);
// Draws the primitive whose code is at index (code 20 passed as 2) with count
// parameters; next receives the index the following primitive starts at.
int32_t RenderPrimitive(Aperture& aperture, int32_t index, int32_t code, int32_t count, DrawingHandle* drawing,
                        GraphicsState& state, int32_t stroke, int32_t hasExposure, int32_t& next);
int32_t PrimitiveShape(GraphicsState& state, int32_t count, int32_t code, const double* params,
                       DrawingHandle* drawing, int32_t stroke);
int32_t MacroStrokePen(GraphicsState& state, PenWidth w1, PenWidth w2, DrawingHandle* drawing);
int32_t MacroCircle(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroVectorLine(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroCentreLine(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroLowerLeftLine(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroOutline(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroPolygon(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroMoire(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);
int32_t MacroThermal(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing);

// ---- Coordinate blocks (blocks) and G codes (G) --------------------------------

int32_t ReadDBlock(ParserContext& context, PointList& region);
int32_t ReadCoordinateBlock(ParserContext& context, PointList& region);
// The rest of a block that began with G02 or G03: like ReadCoordinateBlock,
// but a block without any X, Y, I, J or D word executes nothing.
int32_t ReadCircularBlock(ParserContext& context, PointList& region);
void SetArcCentre(double value, int32_t isI, GraphicsState& state);
void FinishBlock(GraphicsState& state, int32_t xSeen, int32_t ySeen);
int32_t ExecuteOperation(GraphicsState& state, PointList& region, DrawingHandle* drawing, Aperture* aperture);
int32_t ExecuteGCode(ParserContext& context, int32_t code, PointList& region);
// A G code met inside a block (G03G91*, X0G04 text*): carried out where it
// stands; G02 and G03 only set the mode there, as the block is already being
// read.
int32_t ExecuteGCodeInBlock(ParserContext& context, int32_t code, PointList& region);
int32_t SelectAperture(ParserContext& context, int32_t dcode);
int32_t EndRegion(ParserContext& context);  // the G37 action

// ---- Geometry (gerbkorvan) -------------------------------------------------------

int32_t RegionStart(PointList& region, const GraphicsState& state);
int32_t RegionAppend(PointList& region, GraphicsState& state, DrawingHandle* drawing);
int32_t StrokeLine(GraphicsState& state, DrawingHandle* drawing, PenWidth w1, PenWidth w2);
int32_t AngleQuadrant(double x, double y, double cx, double cy);
int32_t DrawArc(GraphicsState& state, DrawingHandle* drawing, PenWidth w1, PenWidth w2, int32_t contourOpen,
                double startX, double endX, double startY, double endY, double centreX, double centreY,
                double rotation);
int32_t FlashCircle(GraphicsState& state, DrawingHandle* drawing, int32_t invert, double diameter);
int32_t FlashRectangle(GraphicsState& state, DrawingHandle* drawing, int32_t invert, double width, double height);
int32_t FlashObround(GraphicsState& state, DrawingHandle* drawing, double width, double height);
int32_t FlashPolygon(GraphicsState& state, DrawingHandle* drawing, double diameter, double vertices,
                     double rotation);
int32_t RegularPolygon(GraphicsState& state, DrawingHandle* drawing, int32_t vertices, double dx, double dy,
                       double diameter, double rotation);

// ---- Emitters (emit) --------------------------------------------------------------

int32_t EmitLine(DrawingHandle* drawing, int32_t dark, PenWidth w1, PenWidth w2, double x0, double y0, double x1,
                 double y1, double rotation);
int32_t EmitRectangle(DrawingHandle* drawing, int32_t dark, double x0, double y0, double x1, double y1,
                      double rotation);
int32_t EmitPolygon(DrawingHandle* drawing, int32_t dark, ObjectPoint* points, int32_t count, double rotation);
// A region's contour: a polygon, whose arcs, where the reader kept them
// (kRegionArcCentre*), go to the engine as arcs (VectorAddPolygonArcs). The
// marks are cleared.
int32_t EmitRegion(DrawingHandle* drawing, int32_t dark, ObjectPoint* points, int32_t count);
// An open stroked path through the points (an exact drawing's arc whose
// radius changes along it).
int32_t EmitPolyline(DrawingHandle* drawing, int32_t dark, PenWidth w1, PenWidth w2, ObjectPoint* points,
                     int32_t count);
int32_t EmitCircle(DrawingHandle* drawing, int32_t dark, double cx, double cy, double radius);
int32_t EmitArc(DrawingHandle* drawing, int32_t dark, PenWidth w1, PenWidth w2, double cx, double cy, double radius,
                double start, double sweep, double rotation);
int32_t EmitChord(DrawingHandle* drawing, int32_t dark, double cx, double cy, double radius, double start,
                  double sweep);
void BuildPen(ObjectPen& pen, PenWidth w1, PenWidth w2, int32_t dark, DrawingHandle* drawing);
// A pen width of the drawing (as BuildPen made it) grown by the scale of a
// placement: the other half of the one pen rule.
int32_t ScalePenWidth(int32_t width, double scale, DrawingHandle* drawing);
int32_t AddDefaultLayer(DrawingHandle* drawing);
// AddDefaultLayer with further layer flags (VECTOR_LAYER_GROUP).
int32_t AddLayer(DrawingHandle* drawing, int32_t flags);
// The colour of dark (1) or clear (0) objects in the drawing.
uint32_t ObjectColour(int32_t dark, DrawingHandle* drawing);

// ---- Coordinate frames ------------------------------------------------------------
//
// How the values of the file become values of the drawing, one conversion
// for each kind of value; each shape family has its frame. The host frame
// adds the layer and image offsets, then mirrors and scales, as the host
// reads a file; the exact frame converts values read in one unit into the
// drawing's, mirrors and adds the layer offset, and leaves the scale factor
// and the image commands to the end of the parse (image.cpp).
inline constexpr int32_t kAxisX = 0;
inline constexpr int32_t kAxisY = 1;
struct CoordinateFrame {
    // A plain value of a command (OF, IO, SF, IR) as the plotter takes it.
    double (*number)(const GraphicsState& state, double value);
    // An X or Y word (its digits as read) as a coordinate of the drawing,
    // one function for each axis of the file (kAxisX, kAxisY).
    double (*coordinate[2])(const GraphicsState& state, double number);
    // An I or J word (its digits as read) as a distance of the drawing.
    double (*offset)(const GraphicsState& state, double number, int32_t axis);
    // A step-and-repeat distance (already a value of the file's unit).
    double (*step)(const GraphicsState& state, double value, int32_t axis);
    // A size or position of a command (OF, IO, KO, IJ) in the drawing's unit.
    double (*size)(const GraphicsState& state, double value);
    // The step of the last digit of a coordinate as the drawing holds it,
    // which bounds how far rounding moves a point.
    double (*resolution)(const GraphicsState& state);
};

// ---- Shape families (primitives: host; exact) -------------------------------------
//
// The shapes a parse draws with, chosen once per parse: the host family
// reproduces the host's geometry, the exact family the artwork as the file
// describes it (true widths, holes, shapes, rotations about the macro origin).
// The plotter (blocks, G, params) calls the family for each operation and
// never asks which one it has.
struct ShapeFamily {
    // A D01 (stroke 1) or D03 (stroke 0) with a standard aperture.
    int32_t (*standardAperture)(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing);
    // A D01 or D03 with a macro aperture that has its instance.
    int32_t (*macroAperture)(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state,
                             int32_t stroke);
    // One primitive of a macro being rendered (PrimitiveShape's arguments).
    int32_t (*primitive)(GraphicsState& state, int32_t count, int32_t code, const double* params,
                         DrawingHandle* drawing, int32_t stroke);
    // A D01 or D03 outside a region with no aperture in force.
    int32_t (*withoutAperture)(GraphicsState& state, DrawingHandle* drawing, int32_t stroke);
    // The arc of a circular D01 block, after the block's operation ran: a
    // stroke, or part of the open region contour. 2 when the centre is the
    // start point and nothing was drawn.
    int32_t (*blockArc)(GraphicsState& state, DrawingHandle* drawing, PointList& region, Aperture* aperture);
    // The aperture in force after a selection of a D-code no AD defined.
    Aperture* (*undefinedSelection)(Aperture* current);
    // After an IP command.
    int32_t (*imagePolarity)(GraphicsState& state, DrawingHandle* drawing);
    // When the parse has read its last command; 1, or the failure that
    // ends the load.
    int32_t (*finish)(ParserContext& context);
    // Whether the block's operation draws dark under the polarities in force.
    int32_t (*dark)(const GraphicsState& state);
    // After a unit command (MO, G70, G71).
    void (*unitChanged)(GraphicsState& state);
    // After an AD command has read the aperture's modifiers.
    void (*apertureDefined)(const GraphicsState& state, Aperture& aperture);
    // After %LP% has started the active layer; 1, or -1 when what the family
    // keeps of it cannot be kept.
    int32_t (*layerPolarity)(ParserContext& context);
    // The image commands the family reads, with the parameter's text as the
    // current input: IJ, KO, RO, and the note after SF has set the scale.
    // Each returns what a parameter reader returns.
    int32_t (*imageJustify)(ParserContext& context);
    int32_t (*knockout)(ParserContext& context);
    int32_t (*layerRotation)(ParserContext& context);
    int32_t (*scaleChanged)(ParserContext& context);
    // After IR and IO have set the image's rotation or offset.
    int32_t (*imageMoved)(ParserContext& context);
    CoordinateFrame frame;
    // Parameters a macro circle takes beyond diameter and centre: 1 when
    // its rotation is read.
    int32_t circleRotation;
    // 1 when a D01 or D02 without coordinates (D01*, D02*) operates at the
    // current point, as D03* flashes there: a dot, or the end of a region's
    // contour. 0 when it only sets the modal operation.
    int32_t loneOperations;
};

// Whether the block's operation draws dark under the polarities in force.
inline int32_t PolarityDark(const GraphicsState& state) { return state.family->dark(state); }

// ---- Writer (writer, format) -------------------------------------------------------

// Writes drawing to fileName; unwritten (SAVE_UNWRITTEN_SLOTS words, or
// null) receives the counts of what could not be written, by kind.
int32_t WriteGerber(const char* fileName, DrawingHandle* drawing, int32_t* unwritten);
// The save of a drawing a drill file was loaded into (DRAWING_SOURCE_EXCELLON).
int32_t WriteExcellon(const char* fileName, DrawingHandle* drawing);
// The writer's formatted print: the text vsnprintf would give for the
// format and values, and its length. The conversions the writer uses
// (%d, %.0f, %f, %s, %%) are formatted directly; anything else goes to
// vsnprintf.
inline constexpr size_t kFastStatement = 1024;
int FormatStatementV(char* buffer, size_t size, const char* format, va_list values);
int FormatStatement(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The digit writers statements are put together with: Common/digits.h.

// ---- Entry points and bitmap delivery (gbr) -------------------------------------

int32_t RenderToBitmap(const LoadRequest& request, ParserContext& context);
int32_t DeliverRows(BitmapRecord* bitmap, uintptr_t arg, BitmapRecord* callerBitmap, RowCallback callback,
                    uintptr_t user);

}  // namespace gbr
