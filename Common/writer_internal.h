// What the Gerber writer's modules share: the state of one save, the output
// formats, the record buffer, the statements a file is made of, and each
// module's calls. Internal to the filter; the standard library only.
//
//   writer.cpp            the save entry: the copy, the header, both walks, the trailer
//   writer_output.cpp     the output channel, the output formats, the values the writer can print
//   writer_apertures.cpp  object styles, polarity, the D-code table, aperture definitions and selections
//   writer_regions.cpp    regions: G36/G37, the fill-and-outline form, whether a contour encloses an area
//   writer_strokes.cpp    coordinate statements, flashes and straight strokes
//   writer_curves.cpp     arcs, pies, chords, ellipses, Bezier curves and paths
//   writer_groups.cpp     the group layers of an exact drawing, as aperture macros
//   writer_objects.cpp    one object of the walk: its style, its aperture, its commands
//   writer_repeats.cpp    instanced groups on a grid, written once as a step and repeat
//   writer_blocks.cpp     instanced groups of block flashes, as a block aperture and its flashes
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Common/digits.h"
#include "Common/gerber.h"

namespace gbr::writer {

constexpr size_t kStatementSize = 800;      // at most 799 characters and the terminating zero
constexpr int32_t kFirstDCode = 10;
constexpr int32_t kApertureCapacity = 9990;  // D10 to D9999
constexpr double kKeyDivisor = 72.0;
// Values beyond this many drawing units are treated like non-finite ones:
// scaled to output units, or added up into arc ends and curve coefficients,
// they would overflow to infinity.
constexpr double kLargestValue = 1e300;
// An exact drawing's coordinates and sizes are refused beyond this many
// drawing units (-18): their output words would have more than the 20
// characters a reader takes for a number, and read back cut short.
constexpr double kLargestExactValue = 1e12;

// The interpolation mode the written file has put in force. Circular
// interpolation is modal, so a straight draw after an arc carries G01; so does
// the first straight draw of the file, which has declared no mode yet.
constexpr int32_t kModeUnset = 0;
constexpr int32_t kModeLinear = 1;
constexpr int32_t kModeCircular = 2;

// The end of every file.
constexpr char kTrailer[] = "\r\nM02*\r\n";

// How coordinates and sizes reach the file, chosen once for a save from the
// drawing's geometry word.
struct OutputFormat {
    const char* formatStatement;  // the coordinate format the header declares
    const char* unitStatement;    // the unit it declares
    double scale;                 // output units (the format's last digit) per drawing unit
    double pi;                    // what angles in degrees are turned into radians with
    bool exact;                   // the drawing holds exact geometry
    double chordTolerance;        // exact: how far a flattened arc may stray, in drawing units
};

// A drawing of the host's kind: drawing coordinates times 1000 under a 4.3
// inch format, so one drawing unit is one inch. Angles are converted with
// pi rounded to single precision; the end points of arcs depend on it to
// the last printed digit.
constexpr OutputFormat kHostFormat = {"%FSLAX43Y43*%", "%MOIN*%", 1000.0, 3.1415927410125732, false, 0.0};

// A drawing with exact geometry: the file's own unit (inches when none is
// known, the format's default), six decimals (1 nm in millimetres, 1
// microinch in inches), the true pi. Arcs that must become chords stray by
// at most 0.5 um (or 1e-4 of their radius, where that is more).
OutputFormat ExactFormat(int32_t unit);

// The state of one save, zero-filled as a whole before anything else.
struct WriterContext {
    int32_t output;            // file handle
    int32_t apertureCount;     // entries used in apertureKeys
    int32_t selectedAperture;  // D-code last selected in the writing pass; 0 = none
    int32_t writePass;         // 0 collecting, 1 writing
    int32_t filled;            // the object is written as a region
    int32_t clearPolarity;     // the object's polarity; once written, the polarity in force
    int32_t penVisible;        // the object's pen differs from the background
    int32_t apertureChanged;   // a definition (collecting) or a selection (writing) is due
    int32_t polarityChanged;   // a polarity statement is due
    int32_t circleAperture;    // the object is a CircleObject
    int32_t passFailed;        // the writing pass met a status other than 1 ...
    int32_t passStatus;        // ... and this was the first
    int32_t interpolation;     // the mode the file has in force: kModeUnset, kModeLinear or kModeCircular
    int32_t lastFound;         // the aperture entry LookupAperture gave last, + 1; 0 = none
    OutputFormat format;
    uint32_t background;       // the drawing's background colour, read once
    // The object is an exact polygon whose contour holds arcs, written from
    // this path (VectorGetObjectArcPath); its record holds no points.
    const ObjectPath* arcPath;
    // Group layers of an exact drawing (see the group section).
    int32_t layer;             // the layer of the object last met; -1 before the first
    int32_t layerIsGroup;      // that layer is a group layer
    int32_t groupOpen;         // the collecting pass is writing that layer's macro
    int32_t groupPrimitives;   // primitives the open macro holds
    int32_t groupCode;         // the open macro's D-code
    // A step and repeat (see the repeat section): open from its first
    // object to the last object of its first copy.
    int32_t repeatOpen;
    int32_t repeatLayer;
    int32_t repeatLast;
    // A block aperture (see the block section): open from the first object
    // of an instanced group to the last of its first copy, whose placement
    // moved the block to (blockX, blockY); its D-code is flashed for the
    // group's other copies.
    int32_t blockOpen;
    int32_t blockLayer;
    int32_t blockFirst;
    int32_t blockObjects;      // 0: no group's block has been written
    int32_t blockCode;
    int32_t blockClear;        // the first copy swapped dark and clear
    uint32_t blockName[2];     // the engine's name of the block (VectorInstanceInfo)
    double blockX;
    double blockY;
    double positionX;          // plotter position in output units
    double positionY;
    // The bounds of the output and what the walk could not write.
    int64_t written;           // bytes handed to the file
    int64_t allowance;         // bytes the file may take; 0: no bound (no load made the drawing)
    int64_t polarityStatements;
    int32_t unwritten[SAVE_UNWRITTEN_SLOTS];
    // What the collecting pass expects of the writing pass (see
    // writer_budget.cpp): its bytes and polarity changes, and the polarity
    // of the object before, once there was one.
    int64_t expectedBytes;
    int64_t expectedPolarity;
    int32_t styleSeen;
    int32_t lastClear;
    // The save is refused whatever follows: statements are counted, not
    // handed to the file.
    int32_t counting;
    // The object being written reached the file as something a reader draws:
    // a flash, a draw that moves or an arc (drew); for a region, a contour
    // that encloses an area (the first two distinct points, then any point
    // off their line).
    int32_t attempted;         // the object's kind writer ran
    int32_t drew;
    int32_t region;            // the object is being written as a region (G36 written)
    int32_t contourPoints;     // distinct points of the region's contour met so far, at most 2
    int32_t contourArea;
    double contour[4];         // those points' x, y
    // Entry i belongs to D-code i + 10. In a host drawing the key is the
    // size / 72, negated for a filled circle; the hole is the ring hole of an
    // outline circle, 0 for every solid circle. Both must match, so that a
    // ring never stands in for a solid circle of the same outer size, nor for
    // a ring of another hole. In an exact drawing the key is the diameter of
    // a round aperture, hole 0, or a group macro's key (GroupKey), hole -1.
    double apertureKeys[kApertureCapacity];
    double apertureHoles[kApertureCapacity];
    // For a group macro's entry: 1 when it is flashed in clear polarity.
    uint8_t groupClear[kApertureCapacity];
    DrawingHandle copy;
};

// The record buffer of one fetched object: large enough for every kind, and
// aligned for the doubles the records hold.
union alignas(double) RecordBuffer {
    unsigned char bytes[OBJECT_RECORD_MAX_SIZE];
    ObjectHeader header;
    PointObject point;
    LineObject line;
    RectangleObject rectangle;
    PolylineObject polyline;
    BezierObject bezier;
    PolygonObject polygon;
    EllipseObject ellipse;
    CircleObject circle;
    ArcObject arc;
    ClosedCurveObject closedCurve;
    ChordObject chord;
    PathObject path;
    RoundRectObject roundRect;
    CurveObject curve;
    PolyBezierObject polyBezier;
};
static_assert(sizeof(RecordBuffer) == OBJECT_RECORD_MAX_SIZE, "every record fits the record buffer");

// ---- Output channel (writer_output.cpp) ------------------------------------------

// Every byte of the file goes through here: the allowance is kept, and a
// statement beyond it is not written (the save then fails with -19).
inline int32_t Emit(WriterContext& context, const char* text, int32_t length) {
    if (context.allowance > 0 && length > context.allowance - context.written) return kStatusOutputBudget;
    if (context.counting == 0 && KernelFileWrite(context.output, text, length) < 0) return kStatusWriteFailed;
    context.written += length;
    return 1;
}

// A statement formatted by FormatStatementV (format.cpp) into one buffer of
// kStatementSize bytes; one that does not fit is not written at all, and the
// write counts as failed.
[[gnu::format(printf, 2, 3)]] int32_t WriteFormatted(WriterContext& context, const char* format, ...);

// A statement without conversions, as WriteFormatted would hand it over.
int32_t WriteLiteral(WriterContext& context, const char* statement);

// Statements of literal parts and words with whole values ("X%.0f" and the
// like) are the bulk of a file; they are put together here without a format
// to walk, each value printed as "%.0f" prints it. Like WriteFormatted, a
// statement of kStatementSize characters or more is not written at all.
class Statement {
public:
    // A literal part: its length is known here, so the copy is a fixed one.
    template <size_t N>
    Statement& Put(const char (&part)[N]) {
        if (!fits_ || Length() + (N - 1) >= kStatementSize) return Refuse();
        std::memcpy(at_, part, N - 1);
        at_ += N - 1;
        return *this;
    }
    Statement& Number(uint64_t value) {
        if (!fits_) return *this;
        at_ = PutUnsigned(at_, value);
        return Check();
    }
    // A letter and a whole value. Below 2^52 the digits are made here; a
    // larger value goes to the library's formatted print.
    Statement& Word(char letter, double value) {
        if (!fits_ || !std::isfinite(value)) return Refuse();
        *at_++ = letter;
        if (std::fabs(value) < 0x1p52) {
            at_ = PutWhole(at_, value);
            return Check();
        }
        const size_t room = kStatementSize - Length();
        const int n = std::snprintf(at_, room, "%.0f", value);
        if (n < 0 || static_cast<size_t>(n) >= room) return Refuse();
        at_ += n;
        return *this;
    }
    int32_t Write(WriterContext& context) const {
        if (!fits_) return kStatusWriteFailed;
        return Emit(context, text_, static_cast<int32_t>(Length()));
    }

private:
    size_t Length() const { return static_cast<size_t>(at_ - text_); }
    // At most kStatementSize - 1 characters, as a terminated statement of
    // WriteFormatted's buffer.
    Statement& Check() { return Length() < kStatementSize ? *this : Refuse(); }
    Statement& Refuse() {
        fits_ = false;
        return *this;
    }
    // Room past the limit for one number: a sign, twenty digits and the
    // eight bytes PutUnsigned may store past its last digit.
    static constexpr size_t kSlack = 32;
    char text_[kStatementSize + kSlack];
    char* at_ = text_;
    bool fits_ = true;
};

// A value computed for the file (scaled, or added up from writable values)
// that is still finite; Writable below is the test of the drawing's own values.
inline bool FiniteOutput(double value) { return std::isfinite(value); }

// Drawing units to output units: the only place where the scale is applied.
inline double Out(const WriterContext& context, double value) { return value * context.format.scale; }

// ---- Values the writer can print (writer_output.cpp) -----------------------------

// Whether a value can be written: finite and within limit (drawing units).
inline bool Writable(double value, double limit = kLargestValue) {
    return std::isfinite(value) && std::fabs(value) <= limit;
}

inline bool Writable(const ObjectPoint& point, double limit) {
    return Writable(point.x, limit) && Writable(point.y, limit);
}

bool Writable(const ObjectPoint* points, int32_t count, double limit);

// Whether every coordinate and radius of a fetched record is finite and
// within limit, and its angles finite. With the default limit: an object
// that fails is skipped in both passes, so that neither its aperture nor its
// geometry ever reaches the file as "nan" or "inf".
bool RecordWritable(int32_t kind, const RecordBuffer& record, double limit = kLargestValue);

// An object that reached the file as nothing a reader draws, counted once
// (in the writing pass) in its kind's slot of the save request.
void CountUnwritten(WriterContext& context, int32_t kind);

// ---- Apertures and polarity (writer_apertures.cpp) -------------------------------

// How an object is painted, as far as the file cares.
struct ObjectStyle {
    bool filled;            // written as a region
    bool fillIsBackground;  // the fill has the background colour (read for filled objects)
    bool penVisible;        // the pen differs from the background
    // A filled object is clear exactly when its fill has the background
    // colour; an unfilled one exactly when its pen cannot be seen.
    int32_t Clear() const { return (filled && fillIsBackground) || (!filled && !penVisible) ? 1 : 0; }
};

// The style of an object with this pen and brush; with forceOutline, as an
// outline whatever its brush.
ObjectStyle StyleOf(WriterContext& context, const ObjectPen* pen, const ObjectBrush* brush, bool forceOutline);

// The object's style becomes the one the writers read, and its polarity is
// due when it differs from the one in force.
void ApplyStyle(WriterContext& context, const ObjectStyle& style);

// The polarity an object needs, due when it differs from the one in force.
void SetPolarity(WriterContext& context, int32_t clear);

// The pen and brush of the record in the buffer, where records.h places them
// for its kind; null where it has none.
const ObjectPen* PenOf(int32_t kind, const RecordBuffer& record);
const ObjectBrush* BrushOf(int32_t kind, const RecordBuffer& record);

// The hole of the ring an outline circle is flashed with, 0 for a solid
// circle; and the key of a host drawing's aperture of this size.
double RingHole(const WriterContext& context, int32_t penWidth, double circleSize);
double HostKey(const WriterContext& context, double size);

// The D-code of the aperture, entered into the table when it is new; 0 when
// the table is full. In the writing pass it notes whether a selection is due.
int32_t LookupAperture(WriterContext& context, double key, double hole);

// A host aperture: its definition in the collecting pass, its selection in
// the writing pass.
int32_t PrepareAperture(WriterContext& context, int32_t code, int32_t penWidth, double circleSize, double hole);

// The writing pass's statements before an object: the polarity and the
// aperture selection when they change.
int32_t SelectAperture(WriterContext& context, int32_t code);

// An exact drawing's pen width in drawing units; a negative width draws as none.
inline double PenDiameter(const PenInfo& pen) {
    return static_cast<double>(std::max(pen.width, int32_t{0})) / DRAWING_EXACT_WIDTH_SCALE;
}

// The definition of an exact drawing's round aperture.
int32_t DefineRoundAperture(WriterContext& context, int32_t code, double diameter);

// ---- Regions (writer_regions.cpp) ------------------------------------------------

// The fill-and-outline form: a filled object whose fill has the background
// colour and whose pen can be seen is written as a clear region, then as a
// dark outline.
inline bool FillAndOutline(const WriterContext& context) {
    return context.clearPolarity == 1 && context.penVisible == 1;
}

// Between the region and the outline of the fill-and-outline form: the
// statement that makes the polarity dark again.
int32_t SwitchToDark(WriterContext& context, const char* statement);

// A region begins: its contour is watched for an area from here.
int32_t OpenRegion(WriterContext& context);

// A point of a region's contour, in output units: the contour encloses an
// area once a point lies off the line of its first two distinct points.
void NoteRegionPoint(WriterContext& context, double x, double y);
inline void NoteContourPoint(WriterContext& context, double x, double y) {
    if (context.region == 1 && context.contourArea != 1) NoteRegionPoint(context, x, y);
}
// A polygon whose contour holds arcs, from VectorGetObjectArcPath.
int32_t WriteArcPolygon(WriterContext& context, const ObjectPath& contour);

// A filled object is one region; in the fill-and-outline form its outline
// follows in dark polarity. An unfilled one is its outline alone. `contour`
// writes the object's contour once.
template <class Contour>
int32_t WriteFilledShape(WriterContext& context, Contour contour) {
    const bool twice = FillAndOutline(context);
    int32_t status = 1;
    if (context.filled == 1) status = OpenRegion(context);
    if (status == 1) status = contour();
    if (status == 1 && context.filled == 1) status = WriteLiteral(context, "\r\nG37*");
    if (status == 1 && twice) {
        status = SwitchToDark(context, "\r\n%LPD*%");
        // The outline draws of its own, whatever the region enclosed.
        context.region = 0;
        if (status == 1) status = contour();
    }
    return status;
}

// ---- Coordinates, flashes and straight strokes (writer_strokes.cpp) --------------

// A D01 (draw) or D02 (move) to (x, y) in output units. Words that do not
// change are left out, and a statement to the current position is dropped.
int32_t WriteCoordinate(WriterContext& context, int32_t d, double x, double y);

// A draw to the current position, written all the same: an exact drawing's
// line of no length, which a reader draws as the aperture's dot.
int32_t WriteDrawInPlace(WriterContext& context);

// A flash always carries both coordinates, even at the current position.
int32_t WriteFlash(WriterContext& context, const ObjectPoint& point);

int32_t WriteSegment(WriterContext& context, const ObjectPoint* from, const ObjectPoint* to);
int32_t WriteRectangle(WriterContext& context, const ObjectPoint& a, const ObjectPoint& b);
int32_t WritePolyline(WriterContext& context, const ObjectPoint* points, int32_t count);
int32_t WritePolygon(WriterContext& context, const ObjectPoint* points, int32_t count);

// ---- Arcs, ellipses, curves and paths (writer_curves.cpp) ------------------------

// An arc from start angle a over sweep s (degrees), in multi-quadrant mode;
// chords add the straight edge back to the start, pies the two radii.
int32_t WriteArc(WriterContext& context, const ObjectPoint& centre, int32_t kindWord, double radius, double start,
                 double sweep);
int32_t WriteRoundShape(WriterContext& context, const ChordObject& record);

// An ellipse is written as the obround of its bounding box.
int32_t WriteEllipse(WriterContext& context, const EllipseObject& record);

// A cubic Bezier segment through four consecutive points, as eleven straight draws.
int32_t WriteBezier(WriterContext& context, const ObjectPoint* p);

// The kind writer of a PathObject.
int32_t WritePathObject(WriterContext& context, const ObjectPoint* points, const uint8_t* types, int32_t count);

// Kinds 18 and 19: the engine converts the record into a path of our own.
int32_t WriteRecordPath(WriterContext& context, const void* record);

// Kinds 10 and 14: the object's path as the engine holds it; none gives 0.
int32_t WriteObjectPath(WriterContext& context, const ObjectEntry* entry);

// ---- Group layers of an exact drawing (writer_groups.cpp) ------------------------

// The kinds a group's macro holds.
bool GroupPrimitiveKind(int32_t kind);

// One object of a group layer as primitives of the open macro.
int32_t AddToGroup(WriterContext& context, int32_t kind, const RecordBuffer& record);

// The end of the open group's macro, with its aperture definition.
int32_t CloseGroup(WriterContext& context);

// Keeps the walk's layer, and opens, closes and flashes group macros as the
// walk enters and leaves group layers.
int32_t EnterLayer(WriterContext& context, int32_t layer);

// ---- The output bounds (writer_budget.cpp) --------------------------------------

// The collecting pass's note of an object the writing pass will write: about
// how many bytes it takes, and whether its polarity differs from the one
// before.
void NoteExpectedOutput(WriterContext& context, int32_t kind, const RecordBuffer& record);

// A polarity statement written; past the most a file within the allowance
// could be loaded again with, the save is refused whatever follows, and the
// rest of the walk is only counted.
void CountPolarityStatement(WriterContext& context);

// Whether the written file could be loaded again within the budget its own
// size gives a parse: every polarity statement opens a layer, which a load
// charges kLayerUnits, far above its seven bytes.
bool LoadsBack(const WriterContext& context);

// After the collecting pass: the status of a save its bounds refuse (-19,
// -20) before anything of the writing pass reaches the file, else 1.
int32_t RefusalBeforeWriting(WriterContext& context);

// The writing pass and the trailer (writer.cpp), and the save's status.
int32_t WritingPass(WriterContext& context);

// ---- The walk (writer_objects.cpp) -----------------------------------------------

// The engine's enumeration callback of both passes: one object of the drawing.
int32_t WriterCallback(DrawingHandle*, const ObjectEntry* entry, void* user);

// ---- Step and repeat (writer_repeats.cpp) ------------------------------------------

// Before an object: at the first object of an instanced group on a grid, the
// step and repeat opens (its statement in the writing pass).
int32_t OpenRepeat(WriterContext& context, DrawingHandle* drawing, const ObjectEntry* entry);
// After an object: at the last object of the open repeat's first copy it
// closes (closed), and the walk skips the other copies.
int32_t CloseRepeat(WriterContext& context, const ObjectEntry* entry, bool& closed);

// ---- Block flashes (writer_blocks.cpp) ----------------------------------------------

// Before an object: at the first object of an instanced group of block
// flashes the block aperture opens (its statement in the writing pass); at
// the first object of another copy of that group, the copy is one flash of
// it (flashed: the walk skips the copy) where its placement can be said so.
int32_t OpenBlockFlash(WriterContext& context, DrawingHandle* drawing, const ObjectEntry* entry, bool& flashed);
// After an object: at the last object of the open block's first copy the
// block closes and that copy is flashed.
int32_t CloseBlockFlash(WriterContext& context, const ObjectEntry* entry);

}  // namespace gbr::writer
