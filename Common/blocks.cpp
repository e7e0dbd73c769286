// Coordinate blocks and D codes: a block such as X1200Y-350I100J0D01* is read
// word by word into the plotter state and its operation runs when the block
// ends. D01 draws (or adds a region point), D02 moves (or closes a region
// contour), D03 flashes; D words of 10 and above select an aperture.
//
// After every block the current and previous points are absolute and in
// plotter axes, and the arc centre of a circular block is in plotter axes:
// - Axis swap (AS with A = Y): every X word addresses the plotter's Y axis
//   and every Y word its X axis as it is read, whatever else the block holds,
//   so a block with one coordinate moves only the plotter axis its word
//   names. The I offset goes with the X word (to plotter Y), J with Y. Each
//   word is converted with its own file axis's format, offsets, mirror and
//   scale. G02 and G03 keep their direction in plotter axes.
// - Circular interpolation is modal: G02/G03 set it, G01/G10/G11/G12 end it,
//   and every D01 block in between is an arc block. In such a block an I or
//   J that the block does not give counts as 0, so a centre never comes from
//   an earlier block; a block with J but no I has its centre on the start
//   point's vertical.
// - Under G74 the side of each offset is decided when the block is complete,
//   from the absolute start and end points; in incremental mode too, where
//   the words still hold increments while I and J are read (FinishBlock).
//   Before any G74 or G75, an arc that only G74's reading puts on one circle
//   is read that way (ArcCentre).
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {

// Plotter axes seen so far in the block, and the centre offsets given.
struct BlockWords {
    int32_t xSeen = 0;
    int32_t ySeen = 0;
    int32_t iGiven = 0;  // offset along plotter X
    int32_t jGiven = 0;  // offset along plotter Y
    double jValue = 0.0;
    bool anyWord = false;
};

// An axis without a coordinate word so far starts where it stands.
void PreviousPointRule(GraphicsState& g, const BlockWords& words) {
    if (!words.ySeen) g.prevY = g.curY;
    if (!words.xSeen) g.prevX = g.curX;
}

// A coordinate word: the converted value goes to the plotter axis the word
// addresses; the axis's previous point is where it stood before.
void StoreCoordinate(GraphicsState& g, BlockWords& words, bool plotterX, double value) {
    if (plotterX) {
        g.prevX = g.curX;
        g.curX = value;
        words.xSeen = 1;
    } else {
        g.prevY = g.curY;
        g.curY = value;
        words.ySeen = 1;
    }
}

// The straight stroke a linear block would draw at a single point, for a
// circular block whose centre, start and end coincide.
int32_t DotForZeroCircle(GraphicsState& g, DrawingHandle* drawing, const Aperture* aperture) {
    if (!aperture) return StrokeLine(g, drawing, 1, 1);
    switch (aperture->typeLetter) {
        case 'R':
        case 'r':
            // Its quadrilateral is already drawn; as in a linear block, that
            // counts as drawing.
            if (aperture->modifierCount > 0) g.drawn = 1;
            return 1;
        case 0:
            if (!aperture->instance) return 1;  // a macro without instance draws nothing
            return StrokeLine(g, drawing, StoredWidth1(g), StoredWidth2(g));
        default:
            return StrokeLine(g, drawing, StoredWidth1(g), StoredWidth2(g));
    }
}

// Runs the block's operation; a D01 in circular mode is an arc block. The
// operation itself runs with `arcBlock` set (apertures only store their stroke
// widths, a region takes the end point), then the arc follows.
int32_t DrawOperation(ParserContext& context, PointList& region) {
    GraphicsState& g = context.gstate;
    if (g.circularMode == kLinear || g.operation != 1)
        return ExecuteOperation(g, region, context.drawing, context.currentAperture);
    g.arcBlock = 1;
    g.clockwise = g.circularMode == kCircularClockwise ? 1 : 0;
    const int32_t status = ExecuteOperation(g, region, context.drawing, context.currentAperture);
    if (status >= 0 && g.operation == 1) {
        const int32_t contourOpen = region.open;
        // The emitter status of the arc is not used, as for any arc block.
        const int32_t arc = g.family->blockArc(g, context.drawing, region, context.currentAperture);
        const bool zeroCircle = g.centreX == g.prevX && g.centreY == g.prevY && g.curX == g.prevX &&
                                g.curY == g.prevY;
        if (arc == 2 && zeroCircle && contourOpen != 1) {
            g.arcBlock = 0;
            DotForZeroCircle(g, context.drawing, context.currentAperture);
        }
    }
    g.arcBlock = 0;
    return status;
}

// Block apertures and aperture transformations are applied around the plain
// operation.
int32_t RunOperation(ParserContext& context, PointList& region) {
    return ApertureOperation(context, region, DrawOperation);
}

// An X or Y word of the file (its digits as read) as the plotter takes it:
// the family's frame converts it (CoordinateFrame, gerber.h).
inline double PlotterValue(const GraphicsState& g, double number, int32_t axis) {
    return g.family->frame.coordinate[axis](g, number);
}

// The number of the usual block at p: one to seven digits with at most a
// leading minus, followed by a character that is neither a blank nor part
// of a number (as ReadNumber's own fast path takes it); p moves past it.
inline bool TakeUsualNumber(const uint8_t*& p, double& value) {
    const int32_t sign = *p == '-' ? 1 : 0;
    uint64_t chunk;
    std::memcpy(&chunk, p + sign, sizeof chunk);
    const int32_t run = LeadingDigits(chunk);
    if (run == 0 || run == 8) return false;
    const uint8_t after = p[sign + run];
    if (IsBlankChar(after) || after == '-' || after == '+' || after == '.') return false;
    const double whole = static_cast<double>(LeadingDigitsValue(chunk, run));
    value = sign ? -whole : whole;
    p += sign + run;
    return true;
}

// The usual block, most of every board: an X word, a Y word and D01, D02 or
// D03, each optional but in that order, in upper case, with numbers as
// TakeUsualNumber takes them, no blank, and its '*' inside the fill and
// well before the file's last byte, in a format that pads no zeros. It is
// read in one pass and leaves the words and the stream (on the '*') as the
// word loop leaves them; false, with nothing changed, for any other block.
bool ReadUsualBlock(ParserContext& context, BlockWords& words, bool swap) {
    constexpr int32_t kReach = 48;  // longer than any usual block, plus a word
    InputStream& in = context.input;
    GraphicsState& g = context.gstate;
    const int32_t position = in.position;
    if (position < 0 || g.padTrailing == 1 || position + kReach >= in.capacity + in.extra ||
        in.remaining <= kReach) {
        return false;
    }
    const uint8_t* start = in.buffer + position;
    const uint8_t* p = start;
    double x = 0.0, y = 0.0;
    const bool hasX = *p == 'X';
    if (hasX && !TakeUsualNumber(++p, x)) return false;
    const bool hasY = *p == 'Y';
    if (hasY && !TakeUsualNumber(++p, y)) return false;
    int32_t d = 0;
    if (*p == 'D') {
        const uint8_t first = p[1] == '0' ? p[2] : p[1];
        if (first < '1' || first > '3') return false;
        d = first - '0';
        p += p[1] == '0' ? 3 : 2;
    }
    if (*p != '*' || p == start) return false;
    if (hasX) StoreCoordinate(g, words, !swap, PlotterValue(g, x, kAxisX));
    if (hasY) StoreCoordinate(g, words, swap, PlotterValue(g, y, kAxisY));
    if (d != 0) g.operation = d;
    words.anyWord = true;
    const int32_t taken = static_cast<int32_t>(p - start);
    in.position = position + taken;
    in.remaining -= taken;
    in.previousChar = start[taken - 1];
    return true;
}

// An I or J word (its digits as read): the offset of the arc's centre from
// the previous point, along the plotter axis the word belongs to.
void StoreArcOffset(GraphicsState& g, BlockWords& words, bool swap, bool isI, double number) {
    const double v = g.family->frame.offset(g, number, isI ? kAxisX : kAxisY);
    PreviousPointRule(g, words);
    // I goes with the X word, J with the Y word.
    const bool plotterX = isI != swap;
    SetArcCentre(v, plotterX ? 1 : 0, g);
    if (plotterX) {
        words.iGiven = 1;
        // The X offset resets the Y centre; an earlier J of this block
        // still counts.
        if (words.jGiven) SetArcCentre(words.jValue, 0, g);
    } else {
        words.jGiven = 1;
        words.jValue = v;
    }
    words.anyWord = true;
}

int32_t ReadBlock(ParserContext& context, PointList& region, bool skipWhenEmpty) {
    InputStream& in = context.input;
    GraphicsState& g = context.gstate;
    const bool swap = g.axisSwap == 1;
    BlockWords words;
    bool ended = false;
    if (CurrentChar(in) != '*' && !ReadUsualBlock(context, words, swap)) {
        while (in.remaining >= 0) {
            switch (Upper(CurrentChar(in))) {
                case 'X': {
                    double n;
                    const int32_t read = ReadNumber(context, kNumberX, n);
                    if (read != 1) return read < 0 ? read : 2;
                    const double v = PlotterValue(g, n, kAxisX);
                    StoreCoordinate(g, words, !swap, v);
                    words.anyWord = true;
                    break;
                }
                case 'Y': {
                    double n;
                    const int32_t read = ReadNumber(context, kNumberY, n);
                    if (read != 1) return read < 0 ? read : 2;
                    const double v = PlotterValue(g, n, kAxisY);
                    StoreCoordinate(g, words, swap, v);
                    words.anyWord = true;
                    break;
                }
                case 'I':
                case 'J': {
                    double n;
                    const bool isI = Upper(CurrentChar(in)) == 'I';
                    const int32_t read = ReadNumber(context, kNumberPlain, n);
                    if (read != 1) return read < 0 ? read : 2;
                    StoreArcOffset(g, words, swap, isI, n);
                    break;
                }
                case 'D': {
                    const int32_t d = ReadInteger(context, 10);
                    if (d == kNoNumber) return 2;
                    if (d >= 10) {
                        // An aperture selection ends the block: no operation.
                        const int32_t selected = SelectAperture(context, d);
                        return selected < 0 ? selected : 1;
                    }
                    g.operation = d;
                    words.anyWord = true;
                    break;
                }
                case 'G': {
                    // Every G code of a block counts: G03G91* sets both
                    // modes. A comment leaves its '*' current, which ends
                    // the block.
                    const int32_t code = ReadInteger(context, 2);
                    if (code >= 1 && code <= 91) ExecuteGCodeInBlock(context, code, region);
                    if (CurrentChar(in) == '*') ended = true;
                    break;
                }
                default:
                    break;  // anything else inside a block is skipped
            }
            if (ended || NextChar(in) == '*') break;
        }
    }
    if (skipWhenEmpty && !words.anyWord) return 1;
    PreviousPointRule(g, words);
    if (g.circularMode != kLinear) {
        if (!words.iGiven) g.centreX = g.prevX;
        if (!words.jGiven) g.centreY = g.prevY;
    }
    FinishBlock(g, words.xSeen, words.ySeen);
    return RunOperation(context, region);
}

// Single-quadrant centre: the side on each axis towards which the block
// moves; an axis without movement takes the offset subtracted.
inline double QuadrantSide(double start, double end, double offset) {
    return start < end ? start + offset : start - offset;
}

// Angle of the arc from s to e around c in the block's direction, in
// (-pi, pi].
double DirectedAngle(const GraphicsState& g, double cx, double cy) {
    const double a0 = std::atan2(g.prevY - cy, g.prevX - cx);
    const double a1 = std::atan2(g.curY - cy, g.curX - cx);
    double d = g.circularMode == kCircularClockwise ? a0 - a1 : a1 - a0;
    const double pi = std::acos(-1.0);
    while (d > pi) d -= 2 * pi;
    while (d <= -pi) d += 2 * pi;
    return d;
}

// How far apart the start point's and the end point's distances from a
// centre may be for both to lie on one circle: two units of the last digit,
// or 0.1 % of the radius if that is larger.
double CircleTolerance(const GraphicsState& g, double radius) {
    const double unit = g.family->frame.resolution(g);
    return std::fmax(2 * unit, 0.001 * radius);
}

double CircleError(const GraphicsState& g, double cx, double cy) {
    return std::fabs(std::hypot(g.prevX - cx, g.prevY - cy) - std::hypot(g.curX - cx, g.curY - cy));
}

// Chooses the centre of a single-quadrant arc from the four points the
// offsets' magnitudes allow around the start point. The distance tolerance
// admits candidates whose arc runs a little backwards or a little past the
// quarter; on a tiny arc (a radius of a few units) that is several degrees,
// and the mirrored centre then fits as well as the proper one. A candidate
// whose arc runs in the block's direction through 0 to 90 degrees, within
// the rounding of its coordinates, is a proper one: it always beats one
// that is merely admitted. Within each class the smaller distance error
// wins, and on equal error the earlier candidate (the sign rule's own
// centre first). Returns false, with the sign rule's centre in (cx, cy),
// when no candidate qualifies.
bool SingleQuadrantCentre(const GraphicsState& g, double& cx, double& cy) {
    const double i = std::fabs(g.centreX - g.prevX);
    const double j = std::fabs(g.centreY - g.prevY);
    const double ownX = QuadrantSide(g.prevX, g.curX, i);
    const double ownY = QuadrantSide(g.prevY, g.curY, j);
    const double radius = std::sqrt(i * i + j * j);
    const double tolerance = CircleTolerance(g, radius);
    const double angleTolerance = radius > 0 ? tolerance / radius : 0.0;
    // What the subtractions of the coordinates may lose, as an angle.
    const double magnitude = std::fabs(g.prevX) + std::fabs(g.prevY) + std::fabs(g.curX) + std::fabs(g.curY) + radius;
    const double rounding = radius > 0 ? 16 * DBL_EPSILON * magnitude / radius : 0.0;
    const double quarter = std::acos(-1.0) / 2;
    const double candidates[4][2] = {
        {ownX, ownY}, {2 * g.prevX - ownX, ownY}, {ownX, 2 * g.prevY - ownY}, {2 * g.prevX - ownX, 2 * g.prevY - ownY}};
    int best = -1;
    bool bestProper = false;
    double bestError = 0.0;
    for (int k = 0; k < 4; k++) {
        const double error = CircleError(g, candidates[k][0], candidates[k][1]);
        if (!(error <= tolerance)) continue;
        const double angle = DirectedAngle(g, candidates[k][0], candidates[k][1]);
        if (angle < -angleTolerance || angle > quarter + angleTolerance) continue;
        const bool proper = angle >= -rounding && angle <= quarter + rounding;
        const bool better = best < 0 || (proper && !bestProper) || (proper == bestProper && error < bestError);
        if (better) {
            best = k;
            bestProper = proper;
            bestError = error;
        }
    }
    const bool found = best >= 0;
    if (!found) best = 0;
    cx = candidates[best][0];
    cy = candidates[best][1];
    return found;
}

// The centre of an arc block once its end point is known.
// - Under G74 the offsets' sides are chosen (SingleQuadrantCentre); a
//   malformed arc keeps the sign rule's centre.
// - Before any G74 or G75 the file has not said how to read the offsets.
//   Old RS-274X writers left the mode out and meant single-quadrant arcs,
//   whose offsets are magnitudes; newer ones leave it out and mean signed
//   offsets. The signed centre is kept whenever it puts both ends on one
//   circle, which is every arc written with signed offsets and every
//   single-quadrant arc whose offsets point the way the block moves. When it
//   does not, and G74's reading does, the arc is read as G74 reads it
//   (centre and quarter-turn sweep): the signed reading would draw a wrong
//   arc, often almost a full circle, where the other draws the quarter the
//   file means. An arc neither reading explains keeps the signed centre.
// - Under G75 the signed centre stands.
void ArcCentre(GraphicsState& g) {
    double cx = 0.0;
    double cy = 0.0;
    if (g.singleQuadrant == 1) {
        SingleQuadrantCentre(g, cx, cy);
    } else if (g.quadrantModeSet == 0) {
        const double radius = std::hypot(g.centreX - g.prevX, g.centreY - g.prevY);
        if (CircleError(g, g.centreX, g.centreY) <= CircleTolerance(g, radius)) return;
        if (!SingleQuadrantCentre(g, cx, cy)) return;
        g.quarterArc = 1;
    } else {
        return;
    }
    g.centreX = cx;
    g.centreY = cy;
}

}  // namespace

int32_t ReadDBlock(ParserContext& context, PointList& region) {
    const int32_t d = ReadInteger(context, 10);
    if (d < 0) return 0;
    NoteData(context);
    if (d >= 10) {
        const int32_t selected = SelectAperture(context, d);
        return selected < 0 ? selected : 0;
    }
    context.gstate.operation = d;
    // D03 alone flashes at the current point; D01 and D02 alone draw or
    // move there where the shapes say so, else they only set the modal
    // operation.
    if (d == 3 || ((d == 1 || d == 2) && context.gstate.family->loneOperations == 1))
        return ReadCoordinateBlock(context, region);
    return 0;
}

int32_t ReadCoordinateBlock(ParserContext& context, PointList& region) { return ReadBlock(context, region, false); }

int32_t ReadCircularBlock(ParserContext& context, PointList& region) { return ReadBlock(context, region, true); }

void SetArcCentre(double value, int32_t isI, GraphicsState& state) {
    // Multi-quadrant offsets are signed; single-quadrant ones are magnitudes
    // whose side follows the direction of travel on that axis.
    if (isI == 1) {
        state.centreX = (state.singleQuadrant == 0 || state.prevX < state.curX) ? state.prevX + value
                                                                                : state.prevX - value;
        state.centreY = state.prevY;  // J is 0 unless it follows
    } else {
        state.centreY = (state.singleQuadrant == 0 || state.prevY < state.curY) ? state.prevY + value
                                                                                : state.prevY - value;
    }
}

void FinishBlock(GraphicsState& state, int32_t xSeen, int32_t ySeen) {
    // The words of the block already addressed plotter axes (see the top of
    // this file), so nothing is exchanged here. xSeen and ySeen name plotter
    // axes.
    if (state.coordMode == 'I') {
        // Increments become absolute positions from the point before the block.
        if (xSeen) state.curX = state.curX + state.prevX;
        if (ySeen) state.curY = state.prevY + state.curY;
    }
    // The arc's centre, now that the end point is known in absolute terms.
    state.quarterArc = 0;
    state.offCircle = 0;
    if (state.circularMode != kLinear && state.operation == 1) {
        ArcCentre(state);
        const double radius = std::hypot(state.centreX - state.prevX, state.centreY - state.prevY);
        state.offCircle = CircleError(state, state.centreX, state.centreY) > CircleTolerance(state, radius) ? 1 : 0;
    }
}

int32_t ExecuteOperation(GraphicsState& state, PointList& region, DrawingHandle* drawing, Aperture* aperture) {
    // Every stroke, arc, flash and region point is charged to the geometry
    // budget, whether objects are made or not.
    if ((state.operation == 1 || state.operation == 3) && !ChargeGeometry(state, 1)) return kStatusNoMemory;
    switch (state.operation) {
        case 1:
            if (state.regionMode == 1) {
                if (region.open != 1) {
                    const int32_t status = RegionStart(region, state);
                    // Marked open even when the array could not be allocated.
                    region.open = 1;
                    return status;
                }
                return RegionAppend(region, state, drawing);
            }
            if (!aperture) return state.family->withoutAperture(state, drawing, 1);
            if (aperture->typeLetter != 0) return state.family->standardAperture(state, 1, aperture, drawing);
            if (!aperture->instance) return 1;
            return state.family->macroAperture(*aperture, 0, drawing, state, 1);
        case 2:
            if (state.regionMode == 1 && region.open == 1) {
                region.open = 0;
                return RegionAppend(region, state, drawing);
            }
            return 1;
        case 3:
            if (!aperture) return state.family->withoutAperture(state, drawing, 0);
            if (aperture->typeLetter != 0) return state.family->standardAperture(state, 0, aperture, drawing);
            if (!aperture->instance) return 1;
            return state.family->macroAperture(*aperture, 0, drawing, state, 0);
        default:
            return 1;
    }
}

}  // namespace gbr
