// The Gerber writer: turns a host vector drawing into an RS-274X file.
//
// WriteGerber works on a private copy of the drawing and walks it twice. The
// collecting pass gives every distinct aperture a D-code (D10 upwards, in the
// order first met) and writes its definition at once, so all definitions
// follow the header. The writing pass writes, object by object, the polarity
// statement and the aperture selection when they change, then the geometry.
// A fixed trailer ends the file.
//
// Output units: drawing coordinates times 1000 under a 4.3 inch format, so
// one drawing unit is one inch. Aperture sizes are the drawing's pen widths
// as they are.
//
// Every statement is handed to the file with one KernelFileWrite: formatted
// by WriteFormatted into one 800-byte buffer, or, for the coordinate words
// and literal statements that make up most of a file, put together directly
// (WordsText, WriteLiteral) into the same text. A statement that does not
// fit is not written at all. The writer takes no
// heap memory of its own: its whole state, the aperture table included,
// lives in WriteGerber's frame.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Common/gerber.h"

namespace gbr {

namespace {

// The number of decimal digits of value (1 for 0).
inline int DecimalDigits(uint64_t value) {
    static constexpr uint64_t kPowers[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};
    if (value < 10) return 1;
    // About log10 from the bit length, then one comparison to correct it.
    const int bits = 64 - __builtin_clzll(value | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + (value >= kPowers[guess] ? 1 : 0);
}

// The eight decimal digits of value (below 10^8, leading zeros included)
// as the bytes of a little-endian word, first digit lowest: the two halves,
// then their pairs, then their digits are split side by side in lanes of
// the word, so that no chain of divisions waits on the one before.
inline uint64_t EightDigits(uint64_t value) {
    const uint64_t high = value / 10000;
    const uint64_t low = value - high * 10000;
    uint64_t lanes = high | (low << 32);                                     // two lanes below 10^4
    const uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007FULL;  // each lane / 100
    lanes = hundreds | ((lanes - hundreds * 100) << 16);                      // four lanes below 100
    const uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000FULL;        // each lane / 10
    return tens | ((lanes - tens * 10) << 8);                                // eight digits
}

// Appends the decimal digits of value. Below 10^8 (every coordinate and
// code of a usual file) they are made in a register and stored as one
// word, which may write up to eight bytes at `at`: every caller's buffer
// has room for twenty digits there. Larger values go two digits at a time,
// written from the last digit back, so that they land in place.
char* PutUnsigned(char* at, uint64_t value) {
    if (value < 100000000) {
        const uint64_t digits = EightDigits(value);
        // The leading zeros are the lowest zero bytes; 0 keeps one digit.
        const int zeros = value == 0 ? 7 : __builtin_ctzll(digits) / 8;
        const uint64_t text = (digits >> (8 * zeros)) + 0x3030303030303030ULL;
        std::memcpy(at, &text, sizeof text);
        return at + (8 - zeros);
    }
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* const end = at + DecimalDigits(value);
    char* p = end;
    while (value >= 100) {
        const uint64_t pair = value % 100;
        value /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}

// "%.0f" of a value whose magnitude is below 2^52, as the standard library
// prints it: the value rounded to a whole number in the current rounding
// mode (ties to even by default), with a minus sign whenever the value's
// sign bit is set (so -0.3 prints "-0").
char* PutWhole(char* at, double value) {
    const bool negative = std::signbit(value);
    // Moving the value by 2^52 away from zero and back rounds it to a whole
    // number in the current mode, as nearbyint does; volatile keeps the two
    // steps apart.
    const double shift = negative ? -0x1p52 : 0x1p52;
    volatile double shifted = value + shift;
    const double rounded = shifted - shift;
    *at = '-';
    at += negative ? 1 : 0;
    return PutUnsigned(at, static_cast<uint64_t>(std::fabs(rounded)));
}

}  // namespace

int FormatStatementV(char* buffer, size_t size, const char* format, va_list values) {
    // Statements are short: the fast path formats into a local buffer wide
    // enough for any of them and copies; anything it does not know, or a
    // value outside its range, goes to vsnprintf with the same arguments.
    va_list again;
    va_copy(again, values);
    // A caller's buffer with room for a conversion beyond the limit is
    // written directly; a small one gets the text copied.
    constexpr size_t kSlack = 64;
    char text[kFastStatement + kSlack];
    const bool direct = size > 2 * kSlack;
    char* const start = direct ? buffer : text;
    char* at = start;
    char* const limit = direct ? buffer + (size - kSlack) : text + kFastStatement;
    const char* f = format;
    bool fast = true;
    for (;;) {
        char c = *f;
        if (c != '%') {
            if (c == '\0') break;
            if (at >= limit) {
                fast = false;
                break;
            }
            *at++ = c;
            ++f;
            continue;
        }
        if (at >= limit) {
            fast = false;
            break;
        }
        c = f[1];
        if (c == '.' && f[2] == '0' && f[3] == 'f') {
            const double value = va_arg(values, double);
            if (!(std::fabs(value) < 0x1p52)) {
                fast = false;
                break;
            }
            at = PutWhole(at, value);
            f += 4;
        } else if (c == 'd') {
            const int value = va_arg(values, int);
            *at = '-';
            at += value < 0 ? 1 : 0;
            at = PutUnsigned(at, value < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(value))
                                           : static_cast<uint64_t>(value));
            f += 2;
        } else if (c == '%') {
            *at++ = '%';
            f += 2;
        } else if (c == 'f') {
            const double value = va_arg(values, double);
            const int n = std::snprintf(at, static_cast<size_t>(limit - at) + 1, "%f", value);
            if (n < 0 || n > limit - at) {
                fast = false;
                break;
            }
            at += n;
            f += 2;
        } else if (c == 's') {
            const char* value = va_arg(values, const char*);
            if (value == nullptr) {
                fast = false;
                break;
            }
            while (*value != '\0' && at < limit) *at++ = *value++;
            if (*value != '\0') {
                fast = false;
                break;
            }
            f += 2;
        } else {
            fast = false;
            break;
        }
    }
    int length;
    if (fast) {
        length = static_cast<int>(at - start);
        if (direct) {
            *at = '\0';
        } else if (size > 0) {
            const size_t copied = std::min(static_cast<size_t>(length), size - 1);
            std::memcpy(buffer, text, copied);
            buffer[copied] = '\0';
        }
    } else {
        length = std::vsnprintf(buffer, size, format, again);
    }
    va_end(again);
    return length;
}

int FormatStatement(char* buffer, size_t size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    const int length = FormatStatementV(buffer, size, format, values);
    va_end(values);
    return length;
}

namespace {

constexpr int32_t kOpenFlags = 0x4302;      // read-write, create, truncate, text mode
constexpr int32_t kOpenPermission = 0x80;   // write permission
constexpr size_t kStatementSize = 800;      // at most 799 characters and the terminating zero
constexpr int32_t kFirstDCode = 10;
constexpr int32_t kApertureCapacity = 9990;  // D10 to D9999
constexpr double kOutputScale = 1000.0;
constexpr double kKeyDivisor = 72.0;
// Angles are converted with pi rounded to single precision. The end points
// of arcs depend on it to the last printed digit.
constexpr double kPi = 3.1415927410125732;
// Values beyond this many drawing units are treated like non-finite ones:
// scaled to output units, or added up into arc ends and curve coefficients,
// they would overflow to infinity.
constexpr double kLargestValue = 1e300;

// The interpolation mode the written file has put in force. Circular
// interpolation is modal, so a straight draw after an arc carries G01; so does
// the first straight draw of the file, which has declared no mode yet.
constexpr int32_t kModeUnset = 0;
constexpr int32_t kModeLinear = 1;
constexpr int32_t kModeCircular = 2;

constexpr const char* kHeader =
    "G04 Korvan Technologies Products RS-274X Output*\r\n\r\n%%FSLAX43Y43*%%\r\n%%MOIN*%%\r\n%%ASAXBY*%%\r\n"
    "%%SFA%fB%f*%%\r\n%%IPPOS*%%\r\n";

// The state of one save, zero-filled as a whole before anything else.
struct WriterContext {
    int32_t output;            // file handle
    int32_t apertureCount;     // entries used in apertureKeys
    int32_t selectedAperture;  // D-code last selected in the writing pass; 0 = none
    int32_t writePass;         // 0 collecting, 1 writing
    int32_t fillIsBackground;  // the object's fill has the background colour
    int32_t filled;            // the object is written as a region
    int32_t clearPolarity;     // the object's polarity; once written, the polarity in force
    int32_t penVisible;        // the object's pen differs from the background
    int32_t apertureChanged;   // a definition (collecting) or a selection (writing) is due
    int32_t polarityChanged;   // a polarity statement is due
    int32_t circleAperture;    // the object is a CircleObject
    int32_t passFailed;        // the writing pass met a status other than 1 ...
    int32_t passStatus;        // ... and this was the first
    int32_t interpolation;     // the mode the file has in force: kModeUnset, kModeLinear or kModeCircular
    double positionX;          // plotter position in output units
    double positionY;
    // Entry i belongs to D-code i + 10. The key is the size / 72, negated for
    // a filled circle; the hole is the ring hole of an outline circle, 0 for
    // every solid circle. Both must match, so that a ring never stands in for
    // a solid circle of the same outer size, nor for a ring of another hole.
    double apertureKeys[kApertureCapacity];
    double apertureHoles[kApertureCapacity];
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
    return KernelFileWrite(context.output, buffer, length) >= 0 ? 1 : kStatusWriteFailed;
}

// A statement without conversions, as WriteFormatted would hand it over.
int32_t WriteLiteral(WriterContext& context, const char* statement) {
    const size_t length = std::strlen(statement);
    if (length >= kStatementSize) return kStatusWriteFailed;
    return KernelFileWrite(context.output, statement, static_cast<int32_t>(length)) >= 0 ? 1 : kStatusWriteFailed;
}

// Statements of words with whole values ("X%.0f" and the like) are the bulk
// of a file; they are put together here without a format to walk. Each value
// is printed as "%.0f" prints it; a value too large for PutWhole makes the
// caller fall back to WriteFormatted, which gives the same text.
constexpr size_t kWordsText = 160;  // a prefix, four words of at most 18 characters, a tail

struct WordsText {
    char text[kWordsText];
    char* at = text;
    // A literal part: its length is known here, so the copy is a fixed one.
    template <size_t N>
    void Put(const char (&part)[N]) {
        std::memcpy(at, part, N - 1);
        at += N - 1;
    }
    // False when the value is beyond the range PutWhole prints.
    bool Word(char letter, double value) {
        if (!(std::fabs(value) < 0x1p52)) return false;
        *at++ = letter;
        at = PutWhole(at, value);
        return true;
    }
    int32_t Write(WriterContext& context) const {
        return KernelFileWrite(context.output, text, static_cast<int32_t>(at - text)) >= 0 ? 1 : kStatusWriteFailed;
    }
};

inline bool Printable(double value) { return std::isfinite(value); }

// ---- Values the writer can print ---------------------------------------------------

inline bool Writable(double value) { return std::isfinite(value) && std::fabs(value) <= kLargestValue; }

inline bool Writable(const ObjectPoint& point) { return Writable(point.x) && Writable(point.y); }

bool Writable(const ObjectPoint* points, int32_t count) {
    if (!points) return true;  // nothing to write
    for (int32_t i = 0; i < count; i++) {
        if (!Writable(points[i])) return false;
    }
    return true;
}

// Whether every coordinate, radius and angle of a fetched record can be
// written. An object that fails is skipped in both passes, so that neither
// its aperture nor its geometry ever reaches the file as "nan" or "inf".
bool RecordWritable(int32_t kind, const RecordBuffer& record) {
    switch (kind) {
        case kObjectPoint: return Writable(record.point.point);
        case kObjectLine: return Writable(record.line.p0) && Writable(record.line.p1);
        case kObjectRectangle: return Writable(record.rectangle.c0) && Writable(record.rectangle.c1);
        case kObjectPolyline: return Writable(record.polyline.points, record.polyline.count);
        case kObjectBezier: return Writable(record.bezier.points, record.bezier.count);
        case kObjectPolygon: return Writable(record.polygon.points, record.polygon.count);
        case kObjectEllipse:
            return Writable(record.ellipse.centre) && Writable(record.ellipse.radiusX) &&
                   Writable(record.ellipse.radiusY);
        case kObjectCircle: return Writable(record.circle.centre) && Writable(record.circle.radius);
        case kObjectArc:
            return Writable(record.arc.centre) && Writable(record.arc.radius) && Writable(record.arc.start) &&
                   Writable(record.arc.sweep);
        case kObjectClosedCurve: return Writable(record.closedCurve.points, record.closedCurve.count);
        case kObjectPie:
        case kObjectChord:
            return Writable(record.chord.centre) && Writable(record.chord.radius) && Writable(record.chord.start) &&
                   Writable(record.chord.sweep);
        case kObjectPath: return Writable(record.path.points, record.path.count);
        case kObjectRoundRect:
            return Writable(record.roundRect.x0) && Writable(record.roundRect.y0) && Writable(record.roundRect.x1) &&
                   Writable(record.roundRect.y1) && Writable(record.roundRect.cornerRadius);
        case kObjectCurve: return Writable(record.curve.points, record.curve.count);
        case kObjectPolyBezier: return Writable(record.polyBezier.points, record.polyBezier.count);
        default: return false;
    }
}

// ---- Apertures and polarity -------------------------------------------------------

void EvaluateAttributes(WriterContext& context, const ObjectPen* pen, const ObjectBrush* brush,
                        int32_t forceOutline) {
    PenInfo penInfo;
    BrushInfo brushInfo;
    KernelFill(&penInfo, 0, sizeof penInfo);
    KernelFill(&brushInfo, 0, sizeof brushInfo);
    if (pen) VectorGetPen(pen, &penInfo);
    if (brush) VectorGetBrush(brush, &brushInfo);
    const uint32_t background = VectorGetBackgroundColor(&context.copy);

    if (!brush) {
        context.filled = 0;  // fillIsBackground is only read for filled objects
    } else if (brushInfo.style == 1 || forceOutline == 1) {
        context.filled = 0;
        context.fillIsBackground = 1;
    } else {
        context.filled = 1;
        context.fillIsBackground = brushInfo.color == background ? 1 : 0;
    }
    context.penVisible = pen && penInfo.color != background ? 1 : 0;

    // A filled object is clear exactly when its fill has the background
    // colour; an unfilled one exactly when its pen cannot be seen.
    const int32_t clear =
        (context.filled == 1 && context.fillIsBackground == 1) || (context.filled == 0 && context.penVisible == 0)
            ? 1
            : 0;
    if (clear != context.clearPolarity) {
        context.clearPolarity = clear;
        context.polarityChanged = 1;
    }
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

// The D-code of the aperture, entered into the table when it is new; 0 when
// the table is full.
int32_t LookupAperture(WriterContext& context, double size, double hole) {
    double key = size / kKeyDivisor;
    if (context.filled == 1 && context.circleAperture == 1) key = -key;
    for (int32_t i = 0; i < context.apertureCount; i++) {
        if (context.apertureKeys[i] != key || context.apertureHoles[i] != hole) continue;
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
        if (!Printable(circleSize) || !Printable(hole)) return kStatusWriteFailed;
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

int32_t PrepareAperture(WriterContext& context, int32_t code, int32_t penWidth, double circleSize, double hole) {
    if (context.writePass == 0) {
        if (context.apertureChanged != 1) return 1;
        const int32_t status = DefineAperture(context, code, static_cast<double>(penWidth), circleSize, hole);
        context.apertureChanged = 0;
        return status;
    }
    // A statement that could not be written stays due, so that the state
    // kept here goes on describing the file.
    int32_t status = 1;
    if (context.polarityChanged == 1) {
        status = WriteFormatted(context, context.clearPolarity == 1 ? "\r\n%%LPC*%%" : "\r\n%%LPD*%%");
        if (status == 1) context.polarityChanged = 0;
    }
    if (context.apertureChanged == 1 && status == 1) {
        if (code >= 0) {
            WordsText words;
            words.Put("\r\nG54D");
            words.at = PutUnsigned(words.at, static_cast<uint64_t>(code));
            *words.at++ = '*';
            status = words.Write(context);
        } else {
            status = WriteFormatted(context, "\r\nG54D%d*", code);
        }
        if (status != 1) context.selectedAperture = 0;
    }
    return status;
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
    if (status == 1) context.clearPolarity = 0;
    return status;
}

// ---- Coordinates, flashes and straight strokes -------------------------------------

// A D01 (draw) or D02 (move) to (x, y) in output units. Words that do not
// change are left out, and a statement to the current position is dropped.
int32_t WriteCoordinate(WriterContext& context, int32_t d, double x, double y) {
    const bool newX = x != context.positionX;
    const bool newY = y != context.positionY;
    if (!newX && !newY) return 1;
    if (!Printable(x) || !Printable(y)) return kStatusWriteFailed;
    // A draw states linear interpolation unless the file already has it.
    const bool statesMode = d == 1 && context.interpolation != kModeLinear;
    const char* const mode = statesMode ? "G01" : "";
    int32_t status;
    WordsText words;
    words.Put("\r\n");
    if (statesMode) words.Put("G01");
    if (d >= 0 && d <= 9 && (!newX || words.Word('X', x)) && (!newY || words.Word('Y', y))) {
        words.Put("D0");
        *words.at++ = static_cast<char>('0' + d);
        *words.at++ = '*';
        status = words.Write(context);
    } else if (newX && newY) {
        status = WriteFormatted(context, "\r\n%sX%.0fY%.0fD0%d*", mode, x, y, d);
    } else if (newX) {
        status = WriteFormatted(context, "\r\n%sX%.0fD0%d*", mode, x, d);
    } else {
        status = WriteFormatted(context, "\r\n%sY%.0fD0%d*", mode, y, d);
    }
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
        if (statesMode) context.interpolation = kModeLinear;
    }
    return status;
}

// A flash always carries both coordinates, even at the current position.
int32_t WriteFlash(WriterContext& context, const ObjectPoint& point) {
    const double x = point.x * kOutputScale;
    const double y = point.y * kOutputScale;
    if (!Printable(x) || !Printable(y)) return kStatusWriteFailed;
    WordsText words;
    words.Put("\r\n");
    int32_t status;
    if (words.Word('X', x) && words.Word('Y', y)) {
        words.Put("D03*");
        status = words.Write(context);
    } else {
        status = WriteFormatted(context, "\r\nX%.0fY%.0fD03*", x, y);
    }
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
    }
    return status;
}

int32_t WriteSegment(WriterContext& context, const ObjectPoint* from, const ObjectPoint* to) {
    if (!from || !to) return 1;
    int32_t status = WriteCoordinate(context, 2, from->x * kOutputScale, from->y * kOutputScale);
    if (status == 1) status = WriteCoordinate(context, 1, to->x * kOutputScale, to->y * kOutputScale);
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
    const double ax = a.x * kOutputScale, ay = a.y * kOutputScale;
    const double bx = b.x * kOutputScale, by = b.y * kOutputScale;
    const bool twice = FillAndOutline(context);
    int32_t status = 1;
    if (context.filled == 1) status = WriteLiteral(context, "\r\nG36*");
    if (status == 1) status = RectangleSides(context, ax, ay, bx, by);
    if (status == 1 && context.filled == 1) status = WriteLiteral(context, "\r\nG37*");
    if (status == 1 && twice) {
        status = SwitchToDark(context, "\r\n%LPD*%");
        // The move is dropped: the region ended at corner A.
        if (status == 1) status = RectangleSides(context, ax, ay, bx, by);
    }
    return status;
}

int32_t WritePolyline(WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points || count <= 0) return 1;
    int32_t status = 1;
    for (int32_t i = 0; i < count && status == 1; i++) {
        status = WriteCoordinate(context, i == 0 ? 2 : 1, points[i].x * kOutputScale, points[i].y * kOutputScale);
    }
    return status;
}

// A move to the first point and draws to the others, in output units.
int32_t PolygonSides(WriterContext& context, const ObjectPoint* points, int32_t count) {
    int32_t status = WriteCoordinate(context, 2, points[0].x * kOutputScale, points[0].y * kOutputScale);
    for (int32_t i = 1; i < count && status == 1; i++) {
        status = WriteCoordinate(context, 1, points[i].x * kOutputScale, points[i].y * kOutputScale);
    }
    return status;
}

inline int32_t DrawBackToFirst(WriterContext& context, const ObjectPoint* points) {
    return WriteCoordinate(context, 1, points[0].x * kOutputScale, points[0].y * kOutputScale);
}

int32_t WritePolygon(WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points || count <= 0) return 1;
    const bool twice = FillAndOutline(context);
    int32_t status = 1;
    if (context.filled == 1) status = WriteLiteral(context, "\r\nG36*");
    if (status == 1) status = PolygonSides(context, points, count);
    // A region contour must be closed: when the last point is not the first,
    // one more draw goes back to it. When it is, the draw is dropped.
    if (status == 1 && context.filled == 1) status = DrawBackToFirst(context, points);
    if (status == 1 && context.filled == 1) status = WriteLiteral(context, "\r\nG37*");
    if (status == 1 && twice) {
        status = SwitchToDark(context, "\r\n%LPD*%");
        if (status == 1) status = PolygonSides(context, points, count);
        if (status == 1) status = DrawBackToFirst(context, points);
    }
    return status;
}

// ---- Arcs, pies, chords, ellipses and Bezier curves --------------------------------

// An arc from start angle a over sweep s (degrees), in multi-quadrant mode;
// chords add the straight edge back to the start, pies the two radii.
int32_t WriteArc(WriterContext& context, const ObjectPoint& centre, int32_t kindWord, double radius, double start,
                 double sweep) {
    const double a1 = start * kPi / 180.0;
    const double a2 = (start + sweep) * kPi / 180.0;
    ObjectPoint startPoint = centre;
    ObjectPoint endPoint = centre;
    startPoint.x = centre.x + radius * std::cos(a1);
    startPoint.y = centre.y + radius * std::sin(a1);
    endPoint.x = centre.x + radius * std::cos(a2);
    endPoint.y = centre.y + radius * std::sin(a2);
    const double sx = startPoint.x * kOutputScale, sy = startPoint.y * kOutputScale;
    const double ex = endPoint.x * kOutputScale, ey = endPoint.y * kOutputScale;
    const double i = centre.x * kOutputScale - sx;
    const double j = centre.y * kOutputScale - sy;

    int32_t status = WriteCoordinate(context, 2, sx, sy);
    if (status == 1) status = WriteLiteral(context, "\r\nG75*");
    if (status == 1) {
        if (!Printable(ex) || !Printable(ey) || !Printable(i) || !Printable(j)) return kStatusWriteFailed;
        // A sweep of 0 counts as counter-clockwise.
        WordsText words;
        if (sweep >= 0.0) {
            words.Put("\r\nG03");
        } else {
            words.Put("\r\nG02");
        }
        if (words.Word('X', ex) && words.Word('Y', ey) && words.Word('I', i) && words.Word('J', j)) {
            words.Put("D01*");
            status = words.Write(context);
        } else if (sweep >= 0.0) {
            status = WriteFormatted(context, "\r\nG03X%.0fY%.0fI%.0fJ%.0fD01*", ex, ey, i, j);
        } else {
            status = WriteFormatted(context, "\r\nG02X%.0fY%.0fI%.0fJ%.0fD01*", ex, ey, i, j);
        }
        if (status == 1) {
            context.positionX = ex;
            context.positionY = ey;
            context.interpolation = kModeCircular;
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
    const bool twice = FillAndOutline(context);
    int32_t status = 1;
    if (context.filled == 1) status = WriteLiteral(context, "\r\nG36*");
    if (status == 1)
        status = WriteArc(context, record.centre, record.header.kind, record.radius, record.start, record.sweep);
    if (status == 1 && context.filled == 1) status = WriteLiteral(context, "\r\nG37*");
    if (status == 1 && twice) {
        status = SwitchToDark(context, "\r\n%LPD*%");
        // The move is dropped: the chord ended at the start point.
        if (status == 1)
            status =
                WriteArc(context, record.centre, record.header.kind, record.radius, record.start, record.sweep);
    }
    return status;
}

// A half circle to (x, y) with centre offsets (i, j) from the current
// position, clockwise or counter-clockwise.
int32_t WriteHalfCircle(WriterContext& context, bool clockwise, double x, double y, double i, double j) {
    if (!Printable(x) || !Printable(y) || !Printable(i) || !Printable(j)) return kStatusWriteFailed;
    WordsText words;
    if (clockwise) {
        words.Put("\r\nG75*\r\nG02");
    } else {
        words.Put("\r\nG75*\r\nG03");
    }
    int32_t status;
    if (words.Word('X', x) && words.Word('Y', y) && words.Word('I', i) && words.Word('J', j)) {
        words.Put("D01*");
        status = words.Write(context);
    } else {
        status = clockwise ? WriteFormatted(context, "\r\nG75*\r\nG02X%.0fY%.0fI%.0fJ%.0fD01*", x, y, i, j)
                           : WriteFormatted(context, "\r\nG75*\r\nG03X%.0fY%.0fI%.0fJ%.0fD01*", x, y, i, j);
    }
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
        context.interpolation = kModeCircular;
    }
    return status;
}

// An obround from corner P1 to corner P2: left and right half circles about
// (u1, u2) and (u3, u2) when wide, else lower and upper ones about (u1, u2)
// and (u1, u3).
int32_t WriteObround(WriterContext& context, const ObjectPoint& p1, const ObjectPoint& p2, bool wide, double u1,
                     double u2, double u3) {
    const double x1 = p1.x * kOutputScale, y1 = p1.y * kOutputScale;
    const double x2 = p2.x * kOutputScale, y2 = p2.y * kOutputScale;
    const double c1 = u1 * kOutputScale, c2 = u2 * kOutputScale, c3 = u3 * kOutputScale;
    const int32_t times = FillAndOutline(context) ? 2 : 1;

    int32_t status = WriteCoordinate(context, 2, x1, y1);
    for (int32_t time = 0; time < times && status == 1; time++) {
        const bool region = context.filled == 1 && time == 0;
        if (region) status = WriteLiteral(context, "\r\nG36*");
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
        if (status == 1 && times == 2 && time == 0) status = SwitchToDark(context, "%LPD*%");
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
        status = WriteCoordinate(context, 2, from.x * kOutputScale, from.y * kOutputScale);
        if (status == 1) status = WriteCoordinate(context, 1, to.x * kOutputScale, to.y * kOutputScale);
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

const ObjectPen* PenOf(int32_t kind, const RecordBuffer& record) {
    switch (kind) {
        case kObjectPoint: return &record.point.pen;
        case kObjectLine: return &record.line.pen;
        case kObjectRectangle: return &record.rectangle.pen;
        case kObjectPolyline: return &record.polyline.pen;
        case kObjectBezier: return &record.bezier.pen;
        case kObjectPolygon: return &record.polygon.pen;
        case kObjectEllipse: return &record.ellipse.pen;
        case kObjectCircle: return &record.circle.pen;
        case kObjectArc: return &record.arc.pen;
        case kObjectClosedCurve: return &record.closedCurve.pen;
        case kObjectPie:
        case kObjectChord: return &record.chord.pen;
        case kObjectPath: return &record.path.pen;
        case kObjectRoundRect: return &record.roundRect.pen;
        case kObjectCurve: return &record.curve.pen;
        case kObjectPolyBezier: return &record.polyBezier.pen;
        default: return nullptr;
    }
}

const ObjectBrush* BrushOf(int32_t kind, const RecordBuffer& record) {
    switch (kind) {
        case kObjectRectangle: return &record.rectangle.brush;
        case kObjectPolygon: return &record.polygon.brush;
        case kObjectEllipse: return &record.ellipse.brush;
        case kObjectCircle: return &record.circle.brush;
        case kObjectPie:
        case kObjectChord: return &record.chord.brush;
        default: return nullptr;
    }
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
    if (!RecordWritable(kind, record)) return 1;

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
        context.circleAperture = 1;
        EvaluateAttributes(context, pen, brush, 0);
        if (!(context.filled == 1 && context.fillIsBackground == 0)) EvaluateAttributes(context, pen, brush, 1);
    } else {
        EvaluateAttributes(context, pen, brush, kind == kObjectPie ? 1 : 0);
    }

    const double hole = RingHole(context, penInfo.width, circleSize);
    const int32_t code = LookupAperture(context, size, hole);
    if (code == 0) return kStatusTooManyApertures;
    const int32_t status = PrepareAperture(context, code, penInfo.width, circleSize, hole);
    if (status != 1 || context.writePass != 1) return status;
    return WriteKind(context, entry, kind, record);
}

int32_t WriteObject(WriterContext& context, const ObjectEntry* entry) {
    context.circleAperture = 0;
    const int32_t kind = entry->kind;
    if (!WrittenKind(kind)) return 1;
    // Pies and chords share one record and one fetch kind.
    const int32_t fetchKind = kind == kObjectChord ? kObjectPie : kind;
    RecordBuffer record;
    KernelFill(record.bytes, 0, sizeof record.bytes);
    const int32_t fetched = VectorGetObjectData(&context.copy, entry, fetchKind, record.bytes);
    if (fetched != 1) return fetched;
    const int32_t status = TranslateObject(context, entry, kind, record);
    VectorFreeObjectData(fetchKind, record.bytes);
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

int32_t WriteGerber(const char* fileName, DrawingHandle* drawing) {
    WriterContext context;
    KernelFill(&context, 0, sizeof context);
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

    status = WriteFormatted(context, kHeader, 1.0, 1.0);
    if (status == 1) {
        context.writePass = 0;
        status = VectorEnumObjects(&context.copy, WriterCallback, &context, 0);
    }
    if (status == 1) {
        context.writePass = 1;
        context.selectedAperture = 0;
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
    }
    // The kernel may hand collected statements to the file only at the
    // close: a failure there is a failed write too.
    if (KernelFileClose(context.output) < 0 && status == 1) status = kStatusWriteFailed;
    VectorFree(&context.copy);
    return status;
}

}  // namespace gbr
