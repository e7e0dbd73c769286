// The writer's output channel, through which every byte of a saved file
// goes (the allowance of a drawing that a load made is kept here), the two
// output formats, and the test of the values the writer can print.
#include <cstdarg>
#include <cstring>

#include "Common/writer_internal.h"
#include "host/arc_flattening.h"

namespace gbr::writer {

OutputFormat ExactFormat(int32_t unit) {
    const bool millimetres = unit == DRAWING_UNIT_MM;
    return {"%FSLAX46Y46*%", millimetres ? "%MOMM*%" : "%MOIN*%", 1e6, 3.14159265358979323846, true,
            arc_flattening::AbsoluteTolerance(!millimetres)};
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
bool RecordWritable(int32_t kind, const RecordBuffer& record, double limit) {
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

void CountUnwritten(WriterContext& context, int32_t kind) {
    if (context.writePass != 1) return;
    const int32_t slot = kind >= 1 && kind < SAVE_UNWRITTEN_SLOTS ? kind - 1 : SAVE_UNWRITTEN_SLOTS - 1;
    if (context.unwritten[slot] < INT32_MAX) context.unwritten[slot]++;
}

}  // namespace gbr::writer
