// The Gerber writer: turns a host vector drawing into an RS-274X file.
//
// WriteGerber works on a private copy of the drawing and walks it twice. The
// collecting pass gives every distinct aperture a D-code (D10 upwards, in the
// order first met) and writes its definition at once, so all definitions
// follow the header. The writing pass writes, object by object, the polarity
// statement and the aperture selection when they change, then the geometry.
// A fixed trailer ends the file.
//
// Output units come from one OutputFormat, chosen in WriteGerber from the
// drawing's geometry word: the host's drawings are written as inches under a
// 4.3 format, exact drawings in their own unit under a 4.6 format. Out() is
// the only conversion of drawing units to output units.
//
// Every statement is handed to the file with one KernelFileWrite: formatted
// by WriteFormatted (format.cpp) into one 800-byte buffer, or, for the
// coordinate words and literal statements that make up most of a file, put
// together by a Statement into the same text. A statement that does not fit
// is not written at all. The writer takes no heap memory of its own: its
// whole state, the aperture table included, lives in WriteGerber's frame.
//
// What a save writes is held to what its input allowed: a drawing that
// loads made carries their geometry budget, and the file may take at most
// DRAWING_OUTPUT_BYTES_PER_UNIT bytes for each unit of it (-19 past that),
// and no more polarity changes than it could itself be loaded with again
// (-20). Every object that reaches the file as nothing a reader draws is
// counted by kind for the save request (SAVE_UNWRITTEN_SLOTS).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Common/gerber.h"

namespace gbr {

namespace {

constexpr int32_t kOpenFlags = 0x4302;      // read-write, create, truncate, text mode
constexpr int32_t kOpenPermission = 0x80;   // write permission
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

constexpr const char* kHeader =
    "G04 Korvan Technologies Products RS-274X Output*\r\n\r\n%s\r\n%s\r\n%%ASAXBY*%%\r\n"
    "%%SFA%fB%f*%%\r\n%%IPPOS*%%\r\n";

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
OutputFormat ExactFormat(int32_t unit) {
    const bool millimetres = unit == DRAWING_UNIT_MM;
    return {"%FSLAX46Y46*%", millimetres ? "%MOMM*%" : "%MOIN*%", 1e6, 3.14159265358979323846, true,
            millimetres ? 0.0005 : 0.0005 / 25.4};
}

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
    // Group layers of an exact drawing (see the group section).
    int32_t layer;             // the layer of the object last met; -1 before the first
    int32_t layerIsGroup;      // that layer is a group layer
    int32_t groupOpen;         // the collecting pass is writing that layer's macro
    int32_t groupPrimitives;   // primitives the open macro holds
    int32_t groupCode;         // the open macro's D-code
    double positionX;          // plotter position in output units
    double positionY;
    // The bounds of the output and what the walk could not write.
    int64_t written;           // bytes handed to the file
    int64_t allowance;         // bytes the file may take; 0: no bound (no load made the drawing)
    int64_t polarityStatements;
    int32_t unwritten[SAVE_UNWRITTEN_SLOTS];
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

// ---- Output channel ------------------------------------------------------------

// Every byte of the file goes through here: the allowance is kept, and a
// statement beyond it is not written (the save then fails with -19).
int32_t Emit(WriterContext& context, const char* text, int32_t length) {
    if (context.allowance > 0 && length > context.allowance - context.written) return kStatusOutputBudget;
    if (KernelFileWrite(context.output, text, length) < 0) return kStatusWriteFailed;
    context.written += length;
    return 1;
}

[[gnu::format(printf, 2, 3)]] int32_t WriteFormatted(WriterContext& context, const char* format, ...) {
    char buffer[kStatementSize];
    buffer[0] = '\0';
    int length = 0;
    if (format) {
        va_list values;
        va_start(values, format);
        length = FormatStatementV(buffer, sizeof buffer, format, values);
        va_end(values);
        // A cut statement would corrupt the file: what does not fit is not
        // written at all, and the write counts as failed.
        if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) return kStatusWriteFailed;
    }
    return Emit(context, buffer, length);
}

// A statement without conversions, as WriteFormatted would hand it over.
int32_t WriteLiteral(WriterContext& context, const char* statement) {
    const size_t length = std::strlen(statement);
    if (length >= kStatementSize) return kStatusWriteFailed;
    return Emit(context, statement, static_cast<int32_t>(length));
}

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

// ---- Values the writer can print ---------------------------------------------------

// Whether a value can be written: finite and within limit (drawing units).
inline bool Writable(double value, double limit = kLargestValue) {
    return std::isfinite(value) && std::fabs(value) <= limit;
}

inline bool Writable(const ObjectPoint& point, double limit) {
    return Writable(point.x, limit) && Writable(point.y, limit);
}

bool Writable(const ObjectPoint* points, int32_t count, double limit) {
    if (!points) return true;  // nothing to write
    for (int32_t i = 0; i < count; i++) {
        if (!Writable(points[i], limit)) return false;
    }
    return true;
}

// Whether every coordinate and radius of a fetched record is finite and
// within limit, and its angles finite. With the default limit: an object
// that fails is skipped in both passes, so that neither its aperture nor its
// geometry ever reaches the file as "nan" or "inf".
bool RecordWritable(int32_t kind, const RecordBuffer& record, double limit = kLargestValue) {
    const double l = limit;
    switch (kind) {
        case kObjectPoint: return Writable(record.point.point, l);
        case kObjectLine: return Writable(record.line.p0, l) && Writable(record.line.p1, l);
        case kObjectRectangle: return Writable(record.rectangle.c0, l) && Writable(record.rectangle.c1, l);
        case kObjectPolyline: return Writable(record.polyline.points, record.polyline.count, l);
        case kObjectBezier: return Writable(record.bezier.points, record.bezier.count, l);
        case kObjectPolygon: return Writable(record.polygon.points, record.polygon.count, l);
        case kObjectEllipse:
            return Writable(record.ellipse.centre, l) && Writable(record.ellipse.radiusX, l) &&
                   Writable(record.ellipse.radiusY, l);
        case kObjectCircle: return Writable(record.circle.centre, l) && Writable(record.circle.radius, l);
        case kObjectArc:
            return Writable(record.arc.centre, l) && Writable(record.arc.radius, l) && Writable(record.arc.start) &&
                   Writable(record.arc.sweep);
        case kObjectClosedCurve: return Writable(record.closedCurve.points, record.closedCurve.count, l);
        case kObjectPie:
        case kObjectChord:
            return Writable(record.chord.centre, l) && Writable(record.chord.radius, l) &&
                   Writable(record.chord.start) && Writable(record.chord.sweep);
        case kObjectPath: return Writable(record.path.points, record.path.count, l);
        case kObjectRoundRect:
            return Writable(record.roundRect.x0, l) && Writable(record.roundRect.y0, l) &&
                   Writable(record.roundRect.x1, l) && Writable(record.roundRect.y1, l) &&
                   Writable(record.roundRect.cornerRadius, l);
        case kObjectCurve: return Writable(record.curve.points, record.curve.count, l);
        case kObjectPolyBezier: return Writable(record.polyBezier.points, record.polyBezier.count, l);
        default: return false;
    }
}

// An object that reached the file as nothing a reader draws, counted once
// (in the writing pass) in its kind's slot of the save request.
void CountUnwritten(WriterContext& context, int32_t kind) {
    if (context.writePass != 1) return;
    const int32_t slot = kind >= 1 && kind < SAVE_UNWRITTEN_SLOTS ? kind - 1 : SAVE_UNWRITTEN_SLOTS - 1;
    if (context.unwritten[slot] < INT32_MAX) context.unwritten[slot]++;
}

// ---- Apertures and polarity -------------------------------------------------------

void SetPolarity(WriterContext& context, int32_t clear);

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
ObjectStyle StyleOf(WriterContext& context, const ObjectPen* pen, const ObjectBrush* brush, bool forceOutline) {
    PenInfo penInfo;
    BrushInfo brushInfo;
    KernelFill(&penInfo, 0, sizeof penInfo);
    KernelFill(&brushInfo, 0, sizeof brushInfo);
    if (pen) VectorGetPen(pen, &penInfo);
    if (brush) VectorGetBrush(brush, &brushInfo);
    const uint32_t background = VectorGetBackgroundColor(&context.copy);
    ObjectStyle style{};
    if (brush && (brushInfo.style == 1 || forceOutline)) {
        style.fillIsBackground = true;
    } else if (brush) {
        style.filled = true;
        style.fillIsBackground = brushInfo.color == background;
    }
    style.penVisible = pen && penInfo.color != background;
    return style;
}

// The object's style becomes the one the writers read, and its polarity is
// due when it differs from the one in force.
void ApplyStyle(WriterContext& context, const ObjectStyle& style) {
    context.filled = style.filled ? 1 : 0;
    context.penVisible = style.penVisible ? 1 : 0;
    SetPolarity(context, style.Clear());
}

// The hole of the ring an outline circle is flashed with, or 0 when the
// aperture is a solid circle. A pen as wide as the circle, or wider, leaves
// no hole: the circle is then written solid, as it is painted.
double RingHole(const WriterContext& context, int32_t penWidth, double circleSize) {
    if (context.circleAperture != 1 || context.filled == 1) return 0.0;
    const double width = penWidth == 0 ? 1.0 : static_cast<double>(penWidth);
    const double hole = circleSize - width;
    return hole > 0.0 ? hole : 0.0;
}

// The key of a host drawing's aperture of this size.
double HostKey(const WriterContext& context, double size) {
    const double key = size / kKeyDivisor;
    return context.filled == 1 && context.circleAperture == 1 ? -key : key;
}

inline bool ApertureMatches(const WriterContext& context, int32_t i, double key, double hole) {
    return context.apertureKeys[i] == key && context.apertureHoles[i] == hole;
}

// The D-code of the aperture, entered into the table when it is new; 0 when
// the table is full. Neighbouring objects mostly share their aperture, so
// the entry found last is tried first. No two entries match alike (an entry
// is added only when none matches), so it is the entry a walk from the
// start would find.
int32_t LookupAperture(WriterContext& context, double key, double hole) {
    const int32_t last = context.lastFound - 1;
    const bool again = last >= 0 && ApertureMatches(context, last, key, hole);
    for (int32_t i = again ? last : 0; i < context.apertureCount; i++) {
        if (!ApertureMatches(context, i, key, hole)) continue;
        context.lastFound = i + 1;
        const int32_t code = i + kFirstDCode;
        if (context.writePass == 1) {
            if (context.selectedAperture == code) {
                context.apertureChanged = 0;
            } else {
                context.selectedAperture = code;
                context.apertureChanged = 1;
            }
        }
        return code;
    }
    if (context.apertureCount >= kApertureCapacity) return 0;
    context.apertureKeys[context.apertureCount] = key;
    context.apertureHoles[context.apertureCount] = hole;
    context.apertureCount++;
    context.apertureChanged = 1;
    return context.apertureCount + kFirstDCode - 1;
}

int32_t DefineAperture(WriterContext& context, int32_t code, double width, double circleSize, double hole) {
    if (width == 0.0) width = 1.0;
    int32_t status;
    if (context.circleAperture == 1) {
        context.circleAperture = 0;
        if (!FiniteOutput(circleSize) || !FiniteOutput(hole)) return kStatusWriteFailed;
        if (hole > 0.0) {
            status = WriteFormatted(context, "\r\n%%ADD%dC,%fX%f*%%", code, circleSize, hole);
        } else {
            status = WriteFormatted(context, "\r\n%%ADD%dC,%f*%%", code, circleSize);
        }
    } else {
        status = WriteFormatted(context, "\r\n%%ADD%dC,%f*%%", code, width);
    }
    context.apertureChanged = 0;
    return status;
}

// The writing pass's statements before an object: the polarity and the
// aperture selection when they change. A statement that could not be written
// stays due, so that the state kept here goes on describing the file.
int32_t SelectAperture(WriterContext& context, int32_t code) {
    int32_t status = 1;
    if (context.polarityChanged == 1) {
        status = WriteFormatted(context, context.clearPolarity == 1 ? "\r\n%%LPC*%%" : "\r\n%%LPD*%%");
        if (status == 1) {
            context.polarityChanged = 0;
            context.polarityStatements++;
        }
    }
    if (context.apertureChanged == 1 && status == 1) {
        status = Statement().Put("\r\nG54D").Number(static_cast<uint64_t>(code)).Put("*").Write(context);
        if (status != 1) context.selectedAperture = 0;
    }
    return status;
}

int32_t PrepareAperture(WriterContext& context, int32_t code, int32_t penWidth, double circleSize, double hole) {
    if (context.writePass == 0) {
        if (context.apertureChanged != 1) return 1;
        const int32_t status = DefineAperture(context, code, static_cast<double>(penWidth), circleSize, hole);
        context.apertureChanged = 0;
        return status;
    }
    return SelectAperture(context, code);
}

// The polarity an object needs, due when it differs from the one in force.
void SetPolarity(WriterContext& context, int32_t clear) {
    if (clear == context.clearPolarity) return;
    context.clearPolarity = clear;
    context.polarityChanged = 1;
}

// The fill-and-outline form: a filled object whose fill has the background
// colour and whose pen can be seen is written as a clear region, then as a
// dark outline.
inline bool FillAndOutline(const WriterContext& context) {
    return context.clearPolarity == 1 && context.penVisible == 1;
}

// Between the region and the outline of the fill-and-outline form.
int32_t SwitchToDark(WriterContext& context, const char* statement) {
    const int32_t status = WriteLiteral(context, statement);
    if (status == 1) {
        context.clearPolarity = 0;
        context.polarityStatements++;
    }
    return status;
}

// A region begins: its contour is watched for an area from here.
int32_t OpenRegion(WriterContext& context) {
    const int32_t status = WriteLiteral(context, "\r\nG36*");
    if (status == 1) context.region = 1;
    return status;
}

// A point of a region's contour, in output units: the contour encloses an
// area once a point lies off the line of its first two distinct points.
void NoteContourPoint(WriterContext& context, double x, double y) {
    if (context.region != 1 || context.contourArea == 1) return;
    double* c = context.contour;
    if (context.contourPoints == 0 || (context.contourPoints == 1 && x == c[0] && y == c[1])) {
        c[0] = x;
        c[1] = y;
        context.contourPoints = 1;
    } else if (context.contourPoints == 1) {
        c[2] = x;
        c[3] = y;
        context.contourPoints = 2;
    } else if ((c[2] - c[0]) * (y - c[1]) != (c[3] - c[1]) * (x - c[0])) {
        context.contourArea = 1;
    }
}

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

// ---- Coordinates, flashes and straight strokes -------------------------------------

// The coordinate statements of a file, "[G01][X..][Y..]D0d*" after a line
// break, with values below 2^52 and d of 1 to 3: the text Statement makes,
// put together without its checks, since such a statement is at most 45
// characters long.
class ShortStatement {
public:
    explicit ShortStatement(bool statesMode) {
        std::memcpy(text_, "\r\nG01", 5);
        at_ = text_ + (statesMode ? 5 : 2);
    }
    static bool Fits(double value) { return std::fabs(value) < 0x1p52; }
    ShortStatement& Word(char letter, double value) {
        *at_++ = letter;
        at_ = PutWhole(at_, value);
        return *this;
    }
    int32_t End(WriterContext& context, int32_t d) {
        std::memcpy(at_, "D0*", 3);
        at_[2] = static_cast<char>('0' + d);
        at_[3] = '*';
        const auto length = static_cast<int32_t>(at_ + 4 - text_);
        return Emit(context, text_, length);
    }

private:
    // 45 characters, and the eight bytes PutUnsigned may store past the last
    // digit.
    char text_[64];
    char* at_;
};

// A D01 (draw) or D02 (move) to (x, y) in output units. Words that do not
// change are left out, and a statement to the current position is dropped.
int32_t WriteCoordinate(WriterContext& context, int32_t d, double x, double y) {
    const bool newX = x != context.positionX;
    const bool newY = y != context.positionY;
    if (!newX && !newY) return 1;
    if (!FiniteOutput(x) || !FiniteOutput(y)) return kStatusWriteFailed;
    // A draw states linear interpolation unless the file already has it.
    const bool statesMode = d == 1 && context.interpolation != kModeLinear;
    int32_t status;
    if (ShortStatement::Fits(x) && ShortStatement::Fits(y) && (d == 1 || d == 2)) {
        ShortStatement statement(statesMode);
        if (newX) statement.Word('X', x);
        if (newY) statement.Word('Y', y);
        status = statement.End(context, d);
    } else {
        Statement statement;
        statement.Put("\r\n");
        if (statesMode) statement.Put("G01");
        if (newX) statement.Word('X', x);
        if (newY) statement.Word('Y', y);
        status = statement.Put("D0").Number(static_cast<uint64_t>(d)).Put("*").Write(context);
    }
    if (status == 1) {
        // A draw whose move was dropped starts at the position it was at.
        if (d == 1 && context.contourPoints == 0) NoteContourPoint(context, context.positionX, context.positionY);
        NoteContourPoint(context, x, y);
        context.positionX = x;
        context.positionY = y;
        if (statesMode) context.interpolation = kModeLinear;
        if (d == 1) context.drew = 1;
    }
    return status;
}

// A draw to the current position, written all the same: an exact drawing's
// line of no length, which a reader draws as the aperture's dot.
int32_t WriteDrawInPlace(WriterContext& context) {
    const bool statesMode = context.interpolation != kModeLinear;
    Statement statement;
    statement.Put("\r\n");
    if (statesMode) statement.Put("G01");
    const int32_t status =
        statement.Word('X', context.positionX).Word('Y', context.positionY).Put("D01*").Write(context);
    if (status == 1) {
        context.drew = 1;
        context.interpolation = kModeLinear;
    }
    return status;
}

// A flash always carries both coordinates, even at the current position.
int32_t WriteFlash(WriterContext& context, const ObjectPoint& point) {
    const double x = Out(context, point.x);
    const double y = Out(context, point.y);
    if (!FiniteOutput(x) || !FiniteOutput(y)) return kStatusWriteFailed;
    const int32_t status = ShortStatement::Fits(x) && ShortStatement::Fits(y)
                               ? ShortStatement(false).Word('X', x).Word('Y', y).End(context, 3)
                               : Statement().Put("\r\n").Word('X', x).Word('Y', y).Put("D03*").Write(context);
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
        context.drew = 1;
    }
    return status;
}

int32_t WriteSegment(WriterContext& context, const ObjectPoint* from, const ObjectPoint* to) {
    if (!from || !to) return 1;
    int32_t status = WriteCoordinate(context, 2, Out(context, from->x), Out(context, from->y));
    if (status == 1) status = WriteCoordinate(context, 1, Out(context, to->x), Out(context, to->y));
    return status;
}

// The four sides from corner A, in output units.
int32_t RectangleSides(WriterContext& context, double ax, double ay, double bx, double by) {
    int32_t status = WriteCoordinate(context, 2, ax, ay);
    if (status == 1) status = WriteCoordinate(context, 1, bx, ay);
    if (status == 1) status = WriteCoordinate(context, 1, bx, by);
    if (status == 1) status = WriteCoordinate(context, 1, ax, by);
    if (status == 1) status = WriteCoordinate(context, 1, ax, ay);
    return status;
}

int32_t WriteRectangle(WriterContext& context, const ObjectPoint& a, const ObjectPoint& b) {
    const double ax = Out(context, a.x), ay = Out(context, a.y);
    const double bx = Out(context, b.x), by = Out(context, b.y);
    // The outline's move is dropped: the region ended at corner A.
    return WriteFilledShape(context, [&] { return RectangleSides(context, ax, ay, bx, by); });
}

int32_t WritePolyline(WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points || count <= 0) return 1;
    int32_t status = 1;
    for (int32_t i = 0; i < count && status == 1; i++) {
        status = WriteCoordinate(context, i == 0 ? 2 : 1, Out(context, points[i].x), Out(context, points[i].y));
    }
    return status;
}

// A move to the first point and draws to the others, in output units.
int32_t PolygonSides(WriterContext& context, const ObjectPoint* points, int32_t count) {
    int32_t status = WriteCoordinate(context, 2, Out(context, points[0].x), Out(context, points[0].y));
    for (int32_t i = 1; i < count && status == 1; i++) {
        status = WriteCoordinate(context, 1, Out(context, points[i].x), Out(context, points[i].y));
    }
    return status;
}

inline int32_t DrawBackToFirst(WriterContext& context, const ObjectPoint* points) {
    return WriteCoordinate(context, 1, Out(context, points[0].x), Out(context, points[0].y));
}

int32_t WritePolygon(WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points || count <= 0) return 1;
    return WriteFilledShape(context, [&] {
        int32_t status = PolygonSides(context, points, count);
        // A region contour must be closed: when the last point is not the
        // first, one more draw goes back to it. When it is, the draw is
        // dropped. The outline of the fill-and-outline form is closed too.
        if (status == 1 && context.filled == 1) status = DrawBackToFirst(context, points);
        return status;
    });
}

// ---- Arcs, pies, chords, ellipses and Bezier curves --------------------------------

// An arc from start angle a over sweep s (degrees), in multi-quadrant mode;
// chords add the straight edge back to the start, pies the two radii.
int32_t WriteArc(WriterContext& context, const ObjectPoint& centre, int32_t kindWord, double radius, double start,
                 double sweep) {
    const double pi = context.format.pi;
    const double a1 = start * pi / 180.0;
    const double a2 = (start + sweep) * pi / 180.0;
    ObjectPoint startPoint = centre;
    ObjectPoint endPoint = centre;
    startPoint.x = centre.x + radius * std::cos(a1);
    startPoint.y = centre.y + radius * std::sin(a1);
    endPoint.x = centre.x + radius * std::cos(a2);
    endPoint.y = centre.y + radius * std::sin(a2);
    const double sx = Out(context, startPoint.x), sy = Out(context, startPoint.y);
    // An exact drawing's full turn ends on its start's very digits, so that
    // rounding can never make it a short arc.
    const bool fullTurn = context.format.exact && std::fabs(sweep) >= 360.0;
    const double ex = fullTurn ? sx : Out(context, endPoint.x);
    const double ey = fullTurn ? sy : Out(context, endPoint.y);
    const double i = Out(context, centre.x) - sx;
    const double j = Out(context, centre.y) - sy;
    // In an exact drawing an arc that ends on its start's digits without
    // a full turn is one of no length: written as an arc, a reader would
    // draw the whole circle.
    if (context.format.exact && !fullTurn && kindWord == kObjectArc && std::round(ex) == std::round(sx) &&
        std::round(ey) == std::round(sy)) {
        const int32_t moved = WriteCoordinate(context, 2, sx, sy);
        return moved == 1 ? WriteDrawInPlace(context) : moved;
    }

    int32_t status = WriteCoordinate(context, 2, sx, sy);
    if (status == 1) status = WriteLiteral(context, "\r\nG75*");
    if (status == 1) {
        if (!FiniteOutput(ex) || !FiniteOutput(ey) || !FiniteOutput(i) || !FiniteOutput(j)) return kStatusWriteFailed;
        // A sweep of 0 counts as counter-clockwise.
        Statement statement;
        statement.Put(sweep >= 0.0 ? "\r\nG03" : "\r\nG02");
        status = statement.Word('X', ex).Word('Y', ey).Word('I', i).Word('J', j).Put("D01*").Write(context);
        if (status == 1) {
            context.positionX = ex;
            context.positionY = ey;
            context.interpolation = kModeCircular;
            context.drew = 1;
            if (radius != 0.0 && sweep != 0.0) context.contourArea = 1;
        }
    }
    if (status != 1) return status;
    if (kindWord == kObjectChord) return WriteCoordinate(context, 1, sx, sy);
    if (kindWord == kObjectPie) {
        // Both moves are dropped: each radius starts where the last stroke ended.
        status = WriteSegment(context, &endPoint, &centre);
        if (status == 1) status = WriteSegment(context, &centre, &startPoint);
    }
    return status;
}

int32_t WriteRoundShape(WriterContext& context, const ChordObject& record) {
    // The outline's move is dropped: the chord ended at the start point.
    return WriteFilledShape(context, [&] {
        return WriteArc(context, record.centre, record.header.kind, record.radius, record.start, record.sweep);
    });
}

// A half circle to (x, y) with centre offsets (i, j) from the current
// position, clockwise or counter-clockwise.
int32_t WriteHalfCircle(WriterContext& context, bool clockwise, double x, double y, double i, double j) {
    if (!FiniteOutput(x) || !FiniteOutput(y) || !FiniteOutput(i) || !FiniteOutput(j)) return kStatusWriteFailed;
    Statement statement;
    statement.Put(clockwise ? "\r\nG75*\r\nG02" : "\r\nG75*\r\nG03");
    const int32_t status = statement.Word('X', x).Word('Y', y).Word('I', i).Word('J', j).Put("D01*").Write(context);
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
        context.interpolation = kModeCircular;
        context.drew = 1;
        if (i != 0.0 || j != 0.0) context.contourArea = 1;
    }
    return status;
}

// An obround from corner P1 to corner P2: left and right half circles about
// (u1, u2) and (u3, u2) when wide, else lower and upper ones about (u1, u2)
// and (u1, u3).
int32_t WriteObround(WriterContext& context, const ObjectPoint& p1, const ObjectPoint& p2, bool wide, double u1,
                     double u2, double u3) {
    const double x1 = Out(context, p1.x), y1 = Out(context, p1.y);
    const double x2 = Out(context, p2.x), y2 = Out(context, p2.y);
    const double c1 = Out(context, u1), c2 = Out(context, u2), c3 = Out(context, u3);
    const int32_t times = FillAndOutline(context) ? 2 : 1;

    int32_t status = WriteCoordinate(context, 2, x1, y1);
    for (int32_t time = 0; time < times && status == 1; time++) {
        const bool region = context.filled == 1 && time == 0;
        if (region) status = OpenRegion(context);
        if (wide) {
            if (status == 1) status = WriteHalfCircle(context, true, x1, y2, c1 - x1, c2 - y1);
            if (status == 1) status = WriteCoordinate(context, 1, x2, y2);
            if (status == 1) status = WriteHalfCircle(context, true, x2, y1, c3 - x2, c2 - y2);
            if (status == 1) status = WriteCoordinate(context, 1, x1, y1);
        } else {
            if (status == 1) status = WriteHalfCircle(context, false, x2, y1, c1 - x1, c2 - y1);
            if (status == 1) status = WriteCoordinate(context, 1, x2, y2);
            if (status == 1) status = WriteHalfCircle(context, false, x1, y2, c1 - x2, c3 - y2);
            if (status == 1) status = WriteCoordinate(context, 1, x1, y1);
        }
        if (status == 1 && region) status = WriteLiteral(context, "\r\nG37*");
        // Here without a line break: it follows "G37*" on the same line.
        if (status == 1 && times == 2 && time == 0) {
            status = SwitchToDark(context, "%LPD*%");
            context.region = 0;
        }
    }
    return status;
}

// An ellipse is written as the obround of its bounding box: half circles of
// the smaller radius joined by straight edges.
int32_t WriteEllipse(WriterContext& context, const EllipseObject& record) {
    const double cx = record.centre.x, cy = record.centre.y;
    const double a = record.radiusX, b = record.radiusY;
    ObjectPoint p1 = record.centre;
    ObjectPoint p2 = record.centre;
    if (b < a) {
        const double d = a - b;
        p1.x = cx - d;
        p1.y = cy - b;
        p2.x = cx + d;
        p2.y = cy + b;
        return WriteObround(context, p1, p2, true, cx - d, cy, cx + d);
    }
    const double d = b - a;
    p1.x = cx - a;
    p1.y = cy - d;
    p2.x = cx + a;
    p2.y = cy + d;
    return WriteObround(context, p1, p2, false, cx, cy - d, cy + d);
}

// A cubic Bezier segment through four consecutive points, as eleven straight
// draws. The cubic is taken in c = 2t - 1, with t stepping by 0.1.
int32_t WriteBezier(WriterContext& context, const ObjectPoint* p) {
    const double a3x = (3.0 * (p[1].x - p[2].x) + p[3].x - p[0].x) * 0.125;
    const double a3y = (3.0 * (p[1].y - p[2].y) + p[3].y - p[0].y) * 0.125;
    const double a2x = (((p[3].x - p[2].x) - p[1].x) + p[0].x) * 3.0 * 0.125;
    const double a2y = (((p[3].y - p[2].y) - p[1].y) + p[0].y) * 3.0 * 0.125;
    const double a1x = (p[3].x - p[0].x) * 0.5 - a3x;
    const double a1y = (p[3].y - p[0].y) * 0.5 - a3y;
    const double a0x = (p[0].x + p[3].x) * 0.5 - a2x;
    const double a0y = (p[0].y + p[3].y) * 0.5 - a2y;

    ObjectPoint from;
    ObjectPoint to;
    VectorCopyPoint(&from, &p[0]);
    VectorCopyPoint(&to, &p[0]);
    int32_t status = 1;
    double t = 0.0;
    do {
        const double c = 2.0 * t - 1.0;
        to.x = ((a3x * c) * c) * c + (c * a2x) * c + c * a1x + a0x;
        to.y = ((a3y * c) * c) * c + (c * a2y) * c + c * a1y + a0y;
        status = WriteCoordinate(context, 2, Out(context, from.x), Out(context, from.y));
        if (status == 1) status = WriteCoordinate(context, 1, Out(context, to.x), Out(context, to.y));
        t = t + 0.1;
        VectorCopyPoint(&from, &to);
    } while (t <= 1.0 && status == 1);
    return status;
}

// ---- Paths ------------------------------------------------------------------------------

inline bool KnownPathType(uint8_t type) { return type >= kPathLine && type <= kPathMoveClose; }

// A curve from the previous point through the three points at i.
int32_t WriteCurve(WriterContext& context, const ObjectPoint& from, const ObjectPoint* points, int32_t i) {
    ObjectPoint quad[4];
    VectorCopyPoint(&quad[0], &from);
    VectorCopyPoint(&quad[1], &points[i]);
    VectorCopyPoint(&quad[2], &points[i + 1]);
    VectorCopyPoint(&quad[3], &points[i + 2]);
    return WriteBezier(context, quad);
}

// Both walks share their treatment of malformed paths: a type byte outside 2
// to 7 is passed over; a segment or curve before any point starts the figure
// at its own point; a curve whose three points would run past the arrays
// ends the walk.

// The kind writer of a PathObject. Type 3 and 5 points are written as
// straight segments that close the figure: a draw back to the nearest point
// at or before them whose type is exactly 6, else to the figure's first point.
int32_t WritePathObject(WriterContext& context, const ObjectPoint* points, const uint8_t* types, int32_t count) {
    if (!points || !types || count <= 0) return 1;
    const ObjectPoint* previous = nullptr;
    int32_t firstPoint = 0;  // where the figure starts when no type-6 point precedes
    int32_t status = 1;
    int32_t i = 0;
    while (i < count && status == 1) {
        const uint8_t type = types[i];
        if (!KnownPathType(type)) {
            i++;
            continue;
        }
        if (type == kPathMove || type == kPathMoveClose) {
            previous = &points[i];
            i++;
            continue;
        }
        if (!previous) {
            previous = &points[i];
            firstPoint = i;
        }
        if (type == kPathCurve) {
            if (count - i < 3) break;
            status = WriteCurve(context, *previous, points, i);
            previous = &points[i + 2];
            i += 3;
            continue;
        }
        status = WriteSegment(context, previous, &points[i]);
        previous = &points[i];
        if (status == 1 && (type == kPathLineClose || type == kPathCurveClose)) {
            int32_t j = i;
            while (j >= 0 && types[j] != kPathMove) j--;
            if (j < 0) j = firstPoint;
            status = WriteSegment(context, &points[i], &points[j]);
        }
        i++;
    }
    return status;
}

// An engine path: straight segments and curves, no closing segments added.
int32_t WritePath(WriterContext& context, const ObjectPath& path) {
    const int32_t count = path.count;
    if (count <= 0 || !path.points || !path.types) return 1;
    const ObjectPoint* points = path.points;
    const ObjectPoint* previous = nullptr;
    int32_t status = 1;
    int32_t i = 0;
    while (i < count && status == 1) {
        const uint8_t type = path.types[i];
        if (!KnownPathType(type)) {
            i++;
            continue;
        }
        if (type == kPathMove || type == kPathMoveClose) {
            previous = &points[i];
            i++;
            continue;
        }
        if (!previous) previous = &points[i];
        if (type == kPathCurve || type == kPathCurveClose) {
            if (count - i < 3) break;
            status = WriteCurve(context, *previous, points, i);
            previous = &points[i + 2];
            i += 3;
            continue;
        }
        status = WriteSegment(context, previous, &points[i]);
        previous = &points[i];
        i++;
    }
    return status;
}

// Kinds 18 and 19: the engine converts the record into a path of our own.
int32_t WriteRecordPath(WriterContext& context, const void* record) {
    ObjectPath path;
    KernelFill(&path, 0, sizeof path);
    int32_t status = VectorRecordToPath(record, &path);
    if (status != 1) return status;
    status = WritePath(context, path);
    VectorFreePath(&path);
    return status;
}

// Kinds 10 and 14: the object's path as the engine holds it; none gives 0.
int32_t WriteObjectPath(WriterContext& context, const ObjectEntry* entry) {
    const ObjectPath* path = VectorGetObjectPath(&context.copy, entry);
    if (!path) return 0;
    return WritePath(context, *path);
}

// ---- Objects ------------------------------------------------------------------------------

bool WrittenKind(int32_t kind) {
    return (kind >= kObjectPoint && kind <= kObjectRoundRect) || kind == kObjectCurve || kind == kObjectPolyBezier;
}

// The pen and brush of the record in the buffer, where records.h places them
// for its kind; null where it has none.
const ObjectPen* PenOf(int32_t kind, const RecordBuffer& record) {
    const int32_t offset = ObjectPenOffset(kind);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const ObjectPen*>(reinterpret_cast<const uint8_t*>(&record) + offset);
}

const ObjectBrush* BrushOf(int32_t kind, const RecordBuffer& record) {
    const int32_t offset = ObjectBrushOffset(kind);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const ObjectBrush*>(reinterpret_cast<const uint8_t*>(&record) + offset);
}

// The geometry of one object, in the writing pass.
int32_t WriteKind(WriterContext& context, const ObjectEntry* entry, int32_t kind, RecordBuffer& record) {
    switch (kind) {
        case kObjectPoint: return WriteFlash(context, record.point.point);
        case kObjectLine: return WriteSegment(context, &record.line.p0, &record.line.p1);
        case kObjectRectangle: return WriteRectangle(context, record.rectangle.c0, record.rectangle.c1);
        case kObjectPolyline: return WritePolyline(context, record.polyline.points, record.polyline.count);
        case kObjectBezier:
            // The first four points make the curve.
            if (!record.bezier.points || record.bezier.count < 4) return 1;
            return WriteBezier(context, record.bezier.points);
        case kObjectPolygon: return WritePolygon(context, record.polygon.points, record.polygon.count);
        case kObjectEllipse: return WriteEllipse(context, record.ellipse);
        case kObjectCircle: return WriteFlash(context, record.circle.centre);
        case kObjectArc:
            return WriteArc(context, record.arc.centre, record.header.kind, record.arc.radius, record.arc.start,
                            record.arc.sweep);
        case kObjectClosedCurve: return WriteObjectPath(context, entry);
        case kObjectPie:
        case kObjectChord: return WriteRoundShape(context, record.chord);
        case kObjectPath:
            return WritePathObject(context, record.path.points, record.path.types, record.path.count);
        case kObjectRoundRect: {
            // The outline path then ends with its closing segment.
            record.roundRect.flags |= ROUNDRECT_CLOSED_PATH;
            const int32_t status = VectorSetObjectData(&context.copy, entry, kObjectRoundRect, record.bytes);
            if (status != 1) return status;
            return WriteObjectPath(context, entry);
        }
        case kObjectCurve:
        case kObjectPolyBezier: return WriteRecordPath(context, record.bytes);
        default: return 1;
    }
}

// Attributes, aperture and, in the writing pass, geometry of a fetched object.
int32_t TranslateObject(WriterContext& context, const ObjectEntry* entry, int32_t kind, RecordBuffer& record) {
    if (kind == kObjectRoundRect) record.roundRect.cornerRadius = std::fabs(record.roundRect.cornerRadius);
    if (!RecordWritable(kind, record)) {
        CountUnwritten(context, kind);
        return 1;
    }

    const ObjectPen* pen = PenOf(kind, record);
    const ObjectBrush* brush = BrushOf(kind, record);
    PenInfo penInfo;
    KernelFill(&penInfo, 0, sizeof penInfo);
    VectorGetPen(pen, &penInfo);

    double size = static_cast<double>(penInfo.width);
    double circleSize = 0.0;
    if (kind == kObjectCircle) {
        // A circle is flashed with an aperture of its own size: a solid disc
        // when filled with a colour other than the background, otherwise a
        // ring whose polarity follows the pen.
        circleSize = 2.0 * record.circle.radius;
        size = circleSize;
        // The circle's style as filled is applied first: a polarity it makes
        // due stays due even where the ring's style takes it back, and the
        // file then states the polarity in force once more.
        context.circleAperture = 1;
        const ObjectStyle asFilled = StyleOf(context, pen, brush, false);
        ApplyStyle(context, asFilled);
        if (!(asFilled.filled && !asFilled.fillIsBackground)) ApplyStyle(context, StyleOf(context, pen, brush, true));
    } else {
        ApplyStyle(context, StyleOf(context, pen, brush, kind == kObjectPie));
    }

    const double hole = RingHole(context, penInfo.width, circleSize);
    const int32_t code = LookupAperture(context, HostKey(context, size), hole);
    if (code == 0) return kStatusTooManyApertures;
    const int32_t status = PrepareAperture(context, code, penInfo.width, circleSize, hole);
    if (status != 1 || context.writePass != 1) return status;
    context.attempted = 1;
    return WriteKind(context, entry, kind, record);
}


// ---- Exact drawings ------------------------------------------------------------------
//
// A drawing with exact geometry carries true pen widths, in millionths of
// its unit, and filled shapes without outline. Strokes and flashes use round
// apertures of their true diameter (a stroke and a disc of one size share
// one); filled shapes are regions, without outline; a filled circle is
// a disc flash, clear when its fill has the background colour; an unfilled
// circle is a full-circle stroke. A line or an arc of no length is a draw to
// the point it starts at, which readers draw as the aperture's dot.

// A negative width draws as none.
inline double PenDiameter(const PenInfo& pen) {
    return static_cast<double>(std::max(pen.width, int32_t{0})) / DRAWING_EXACT_WIDTH_SCALE;
}

int32_t DefineRoundAperture(WriterContext& context, int32_t code, double diameter) {
    context.apertureChanged = 0;
    return WriteFormatted(context, "\r\n%%ADD%dC,%.6f*%%", code, diameter);
}

int32_t WriteExactKind(WriterContext& context, const ObjectEntry* entry, int32_t kind, RecordBuffer& record) {
    switch (kind) {
        case kObjectLine: {
            const LineObject& line = record.line;
            if (line.p0.x != line.p1.x || line.p0.y != line.p1.y) return WriteSegment(context, &line.p0, &line.p1);
            const int32_t moved = WriteCoordinate(context, 2, Out(context, line.p0.x), Out(context, line.p0.y));
            return moved == 1 ? WriteDrawInPlace(context) : moved;
        }
        case kObjectCircle:
            if (context.filled == 1) return WriteFlash(context, record.circle.centre);
            return WriteArc(context, record.circle.centre, kObjectArc, record.circle.radius, 0.0, 360.0);
        default: return WriteKind(context, entry, kind, record);
    }
}

int32_t AddToGroup(WriterContext& context, int32_t kind, const RecordBuffer& record);
bool GroupPrimitiveKind(int32_t kind);

int32_t TranslateExact(WriterContext& context, const ObjectEntry* entry, int32_t kind, RecordBuffer& record) {
    if (kind == kObjectRoundRect) record.roundRect.cornerRadius = std::fabs(record.roundRect.cornerRadius);
    if (!RecordWritable(kind, record)) {
        CountUnwritten(context, kind);
        return 1;
    }
    // Beyond what a reader takes back in full: refused, never written cut.
    if (!RecordWritable(kind, record, kLargestExactValue)) return kStatusCoordinateRange;
    // A group holds strokes, discs and filled polygons; what else a group
    // layer holds is left out (the reader puts nothing else there).
    if (context.layerIsGroup == 1) {
        if (!GroupPrimitiveKind(kind)) CountUnwritten(context, kind);
        return context.writePass == 0 && GroupPrimitiveKind(kind) ? AddToGroup(context, kind, record) : 1;
    }
    const ObjectPen* pen = PenOf(kind, record);
    const ObjectBrush* brush = BrushOf(kind, record);
    ApplyStyle(context, StyleOf(context, pen, brush, kind == kObjectPie));
    PenInfo penInfo;
    KernelFill(&penInfo, 0, sizeof penInfo);
    VectorGetPen(pen, &penInfo);

    // A region is drawn with its pen's aperture selected (of no size for a
    // shape without outline), as readers of the format's older editions
    // expect; it adds nothing to the region, and no outline is written.
    const bool disc = kind == kObjectCircle && context.filled == 1;
    if (context.filled == 1 && !disc) context.penVisible = 0;
    const double diameter = disc ? 2.0 * std::fabs(record.circle.radius) : PenDiameter(penInfo);
    const int32_t code = LookupAperture(context, diameter, 0.0);
    if (code == 0) return kStatusTooManyApertures;
    if (context.writePass == 0) return context.apertureChanged == 1 ? DefineRoundAperture(context, code, diameter) : 1;
    const int32_t status = SelectAperture(context, code);
    if (status != 1) return status;
    context.attempted = 1;
    return WriteExactKind(context, entry, kind, record);
}

// ---- Group layers of an exact drawing ------------------------------------------------
//
// The objects of a group layer are one unit: one aperture macro of outline,
// circle and line primitives with their exposures, at the drawing's own
// coordinates, flashed once at the origin. The collecting pass writes the
// macro as it meets the layer's objects and closes it with its aperture
// definition when the walk leaves the layer; the writing pass flashes it
// where the layer's first object stands in the walk.
//
// The group's first object gives the flash's polarity: a macro's first
// primitive adds to the image, so a group that starts in the background
// colour is a clear flash (the reader paints a clear flash's primitives in
// the background colour, and those with exposure off dark). Objects painted
// like the first have exposure on, the others off.

constexpr double kGroupHole = -1.0;
inline double GroupKey(int32_t layer) { return -1.0 - static_cast<double>(layer); }

// Arcs of a macro are flattened so that no chord strays from the true arc
// by more than the format's tolerance, or 1e-4 of the radius when that is
// larger.
constexpr double kChordToleranceRelative = 1e-4;
constexpr int32_t kMaxArcSegments = 4096;

bool GroupPrimitiveKind(int32_t kind) {
    switch (kind) {
        case kObjectLine:
        case kObjectRectangle:
        case kObjectPolygon:
        case kObjectCircle:
        case kObjectArc: return true;
        default: return false;
    }
}

int32_t OpenGroup(WriterContext& context, int32_t layer) {
    const int32_t code = LookupAperture(context, GroupKey(layer), kGroupHole);
    if (code == 0) return kStatusTooManyApertures;
    context.groupOpen = 1;
    context.groupPrimitives = 0;
    context.groupCode = code;
    return WriteFormatted(context, "\r\n%%AMGROUP%d*", layer);
}

int32_t CloseGroup(WriterContext& context) {
    if (context.groupOpen != 1) return 1;
    context.groupOpen = 0;
    int32_t status = 1;
    // A macro holds at least one primitive: an empty one is a circle of no size.
    if (context.groupPrimitives == 0) status = WriteLiteral(context, "\r\n1,0,0,0,0*");
    if (status == 1) status = WriteLiteral(context, "%");
    if (status == 1) {
        const int32_t code = LookupAperture(context, GroupKey(context.layer), kGroupHole);
        status = WriteFormatted(context, "\r\n%%ADD%dGROUP%d*%%", code, context.layer);
    }
    context.apertureChanged = 0;
    return status;
}

// The writing pass: the flash of the group's macro, in the group's polarity
// (the primitives carry their own exposures).
int32_t FlashGroup(WriterContext& context) {
    const int32_t code = LookupAperture(context, GroupKey(context.layer), kGroupHole);
    if (code == 0) return kStatusTooManyApertures;
    SetPolarity(context, context.groupClear[code - kFirstDCode]);
    int32_t status = SelectAperture(context, code);
    ObjectPoint origin;
    KernelFill(&origin, 0, sizeof origin);
    if (status == 1) status = WriteFlash(context, origin);
    return status;
}

int32_t MacroCircle(WriterContext& context, int32_t exposure, double diameter, const ObjectPoint& centre) {
    context.groupPrimitives++;
    return WriteFormatted(context, "\r\n1,%d,%.6f,%.6f,%.6f*", exposure, diameter, centre.x, centre.y);
}

// A closed outline through count points; the start is repeated at the end
// when the last point is not the first. Fewer than three corners enclose
// nothing and are left out.
int32_t MacroOutline(WriterContext& context, int32_t exposure, const ObjectPoint* points, int32_t count) {
    if (!points) return 1;
    const bool closed = count > 1 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y;
    const int32_t corners = closed ? count - 1 : count;
    if (corners < 3) return 1;
    context.groupPrimitives++;
    int32_t status = WriteFormatted(context, "\r\n4,%d,%d", exposure, corners);
    for (int32_t i = 0; i < corners && status == 1; i++) {
        status = WriteFormatted(context, ",%.6f,%.6f", points[i].x, points[i].y);
    }
    if (status == 1) status = WriteFormatted(context, ",%.6f,%.6f,0*", points[0].x, points[0].y);
    return status;
}

// A round-capped stroke: a vector line between circles at both ends.
int32_t MacroStroke(WriterContext& context, int32_t exposure, double width, const ObjectPoint& from,
                    const ObjectPoint& to) {
    int32_t status = 1;
    if (from.x != to.x || from.y != to.y) {
        context.groupPrimitives++;
        status = WriteFormatted(context, "\r\n20,%d,%.6f,%.6f,%.6f,%.6f,%.6f,0*", exposure, width, from.x, from.y,
                                to.x, to.y);
    }
    if (status == 1) status = MacroCircle(context, exposure, width, from);
    if (status == 1) status = MacroCircle(context, exposure, width, to);
    return status;
}

int32_t MacroArc(WriterContext& context, int32_t exposure, double width, const ArcObject& arc) {
    const double pi = context.format.pi;
    const double radius = std::fabs(arc.radius);
    const double tolerance = std::max(context.format.chordTolerance, kChordToleranceRelative * radius);
    const double step = radius > tolerance ? 2.0 * std::acos(1.0 - tolerance / radius) : pi / 2.0;
    const double sweep = arc.sweep * pi / 180.0;
    const int32_t segments =
        std::clamp(static_cast<int32_t>(std::ceil(std::fabs(sweep) / step)), int32_t{1}, kMaxArcSegments);
    ObjectPoint from = arc.centre;
    from.x = arc.centre.x + radius * std::cos(arc.start * pi / 180.0);
    from.y = arc.centre.y + radius * std::sin(arc.start * pi / 180.0);
    int32_t status = 1;
    for (int32_t i = 1; i <= segments && status == 1; i++) {
        const double angle = arc.start * pi / 180.0 + sweep * i / segments;
        ObjectPoint to = arc.centre;
        to.x = arc.centre.x + radius * std::cos(angle);
        to.y = arc.centre.y + radius * std::sin(angle);
        status = MacroStroke(context, exposure, width, from, to);
        from = to;
    }
    return status;
}

// One object of a group layer as primitives of the open macro: exposure on
// where it is painted as the group's first object is.
int32_t AddToGroup(WriterContext& context, int32_t kind, const RecordBuffer& record) {
    const ObjectPen* pen = PenOf(kind, record);
    const ObjectStyle style = StyleOf(context, pen, BrushOf(kind, record), false);
    const bool filled = style.filled;
    const uint8_t clear = style.Clear() ? 1 : 0;
    PenInfo penInfo;
    KernelFill(&penInfo, 0, sizeof penInfo);
    if (pen) VectorGetPen(pen, &penInfo);
    uint8_t& groupClear = context.groupClear[context.groupCode - kFirstDCode];
    if (context.groupPrimitives == 0) groupClear = clear;
    const int32_t exposure = clear == groupClear ? 1 : 0;
    const double width = PenDiameter(penInfo);
    switch (kind) {
        case kObjectLine: return MacroStroke(context, exposure, width, record.line.p0, record.line.p1);
        case kObjectArc: return MacroArc(context, exposure, width, record.arc);
        case kObjectCircle: {
            if (filled)
                return MacroCircle(context, exposure, 2.0 * std::fabs(record.circle.radius), record.circle.centre);
            ArcObject ring;
            KernelFill(&ring, 0, sizeof ring);
            ring.centre = record.circle.centre;
            ring.radius = record.circle.radius;
            ring.sweep = 360.0;
            return MacroArc(context, exposure, width, ring);
        }
        case kObjectRectangle: {
            const ObjectPoint& a = record.rectangle.c0;
            const ObjectPoint& b = record.rectangle.c1;
            ObjectPoint corners[4] = {a, a, b, b};
            corners[1].x = b.x;
            corners[3].x = a.x;
            if (filled) return MacroOutline(context, exposure, corners, 4);
            int32_t status = 1;
            for (int32_t i = 0; i < 4 && status == 1; i++)
                status = MacroStroke(context, exposure, width, corners[i], corners[(i + 1) % 4]);
            return status;
        }
        case kObjectPolygon: {
            const PolygonObject& polygon = record.polygon;
            if (filled) return MacroOutline(context, exposure, polygon.points, polygon.count);
            int32_t status = 1;
            for (int32_t i = 1; i < polygon.count && polygon.points && status == 1; i++)
                status = MacroStroke(context, exposure, width, polygon.points[i - 1], polygon.points[i]);
            return status;
        }
        default: return 1;
    }
}

// Keeps the walk's layer and, in the collecting pass, opens and closes group
// macros as the walk enters and leaves group layers; in the writing pass,
// flashes a group where the walk enters it.
int32_t EnterLayer(WriterContext& context, int32_t layer) {
    if (layer == context.layer) return 1;
    int32_t status = context.writePass == 0 ? CloseGroup(context) : 1;
    context.layer = layer;
    const int32_t flags = VectorLayerFlags(&context.copy, layer);
    context.layerIsGroup = flags >= 0 && (flags & VECTOR_LAYER_GROUP) != 0 ? 1 : 0;
    if (status != 1 || context.layerIsGroup != 1) return status;
    return context.writePass == 0 ? OpenGroup(context, layer) : FlashGroup(context);
}

int32_t WriteObject(WriterContext& context, const ObjectEntry* entry) {
    context.circleAperture = 0;
    const int32_t kind = entry->kind;
    if (context.format.exact) {
        const int32_t entered = EnterLayer(context, entry->layer);
        if (entered != 1) return entered;
    }
    if (!WrittenKind(kind)) {
        CountUnwritten(context, kind);
        return 1;
    }
    // Pies and chords share one record and one fetch kind.
    const int32_t fetchKind = kind == kObjectChord ? kObjectPie : kind;
    RecordBuffer record;
    KernelFill(record.bytes, 0, sizeof record.bytes);
    const int32_t fetched = VectorGetObjectData(&context.copy, entry, fetchKind, record.bytes);
    if (fetched != 1) return fetched;
    context.attempted = context.drew = context.region = 0;
    context.contourPoints = context.contourArea = 0;
    const int32_t status = context.format.exact ? TranslateExact(context, entry, kind, record)
                                                : TranslateObject(context, entry, kind, record);
    VectorFreeObjectData(fetchKind, record.bytes);
    const bool nothing = context.drew != 1 || (context.region == 1 && context.contourArea != 1);
    if (status == 1 && context.attempted == 1 && nothing) CountUnwritten(context, kind);
    return status;
}

int32_t WriterCallback(DrawingHandle*, const ObjectEntry* entry, void* user) {
    WriterContext& context = *static_cast<WriterContext*>(user);
    const int32_t status = WriteObject(context, entry);
    if (context.writePass == 0) return status;
    // The writing pass goes on to the end; its first failure is what the
    // save reports.
    if (status != 1 && context.passFailed == 0) {
        context.passFailed = 1;
        context.passStatus = status;
    }
    return 1;
}

}  // namespace

// Whether the written file could be loaded again within the budget its own
// size gives a parse: every polarity statement opens a layer, which a load
// charges kLayerUnits, far above its seven bytes.
bool LoadsBack(const WriterContext& context) {
    return context.polarityStatements <= GeometryBudgetFor(context.written) / kLayerUnits;
}

int32_t WriteGerber(const char* fileName, DrawingHandle* drawing, int32_t* unwritten) {
    WriterContext context;
    KernelFill(&context, 0, sizeof context);
    const int64_t budget = drawing->geometryBudget;
    context.allowance = budget > 0 && budget <= INT64_MAX / DRAWING_OUTPUT_BYTES_PER_UNIT
                            ? budget * DRAWING_OUTPUT_BYTES_PER_UNIT
                            : 0;
    VectorInit(&context.copy);
    int32_t status = VectorCopy(&context.copy, drawing, 0);
    if (status != 1) {
        VectorFree(&context.copy);  // the engine's own state of the empty copy
        return status;
    }
    VectorResetOffset(&context.copy, nullptr, nullptr);
    VectorResetRotation(&context.copy, nullptr);

    context.output = KernelFileOpen(fileName, kOpenFlags, kOpenPermission);
    if (context.output < 0) {
        VectorFree(&context.copy);
        return kStatusOpenFailed;
    }

    context.format = drawing->geometry == DRAWING_GEOMETRY_EXACT ? ExactFormat(drawing->unit) : kHostFormat;
    context.interpolation = kModeUnset;
    status = WriteFormatted(context, kHeader, context.format.formatStatement, context.format.unitStatement, 1.0, 1.0);
    if (status == 1) {
        context.writePass = 0;
        context.layer = -1;
        status = VectorEnumObjects(&context.copy, WriterCallback, &context, 0);
        if (status == 1) status = CloseGroup(context);
    }
    if (status == 1) {
        context.writePass = 1;
        context.selectedAperture = 0;
        context.layer = -1;
        const int32_t walked = VectorEnumObjects(&context.copy, WriterCallback, &context, 0);
        if (walked != 1 && context.passFailed == 0) {
            context.passFailed = 1;
            context.passStatus = walked;
        }
        // The trailer is written even after a failure, so that the file ends
        // as a Gerber file should; the failure is still what is reported.
        // The end-of-file code is a plain function code: between parameter
        // delimiters other readers take it for an unknown extended command
        // and report the file's end as missing.
        status = WriteFormatted(context, "\r\nM02*\r\n");
        if (context.passFailed == 1) status = context.passStatus;
        if (status == 1 && context.allowance > 0 && !LoadsBack(context)) status = kStatusOutputUnloadable;
    }
    if (unwritten) std::memcpy(unwritten, context.unwritten, sizeof context.unwritten);
    // The kernel may hand collected statements to the file only at the
    // close: a failure there is a failed write too.
    if (KernelFileClose(context.output) < 0 && status == 1) status = kStatusWriteFailed;
    VectorFree(&context.copy);
    return status;
}

}  // namespace gbr
