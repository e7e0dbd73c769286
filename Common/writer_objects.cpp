// One object of the walk: fetched from the private copy, tested for values
// the file can hold, given its style and aperture (defined in the collecting
// pass, selected in the writing pass), and written as commands by its kind's
// writer; and what reached the file as nothing a reader draws, counted.
#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

inline bool ArcPathWritable(const WriterContext& context, double limit) {
    return !context.arcPath || Writable(context.arcPath->points, context.arcPath->count, limit);
}

bool WrittenKind(int32_t kind) {
    return (kind >= kObjectPoint && kind <= kObjectRoundRect) || kind == kObjectCurve || kind == kObjectPolyBezier;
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
        case kObjectPolygon:
            // An exact drawing's polygon keeps the arcs of its contour.
            if (context.arcPath) return WriteArcPolygon(context, *context.arcPath);
            return WritePolygon(context, record.polygon.points, record.polygon.count);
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
    std::memset(&penInfo, 0, sizeof penInfo);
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
    if (status == 1 && context.writePass == 0) NoteExpectedOutput(context, kind, record);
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

int32_t TranslateExact(WriterContext& context, const ObjectEntry* entry, int32_t kind, RecordBuffer& record) {
    if (kind == kObjectRoundRect) record.roundRect.cornerRadius = std::fabs(record.roundRect.cornerRadius);
    // Values within the exact limit are writable, which is all but always
    // the case: one look at them then settles both tests. A polygon written
    // from its arc path is judged by the path's points.
    if (!RecordWritable(kind, record, kLargestExactValue) || !ArcPathWritable(context, kLargestExactValue)) {
        if (!RecordWritable(kind, record) || !ArcPathWritable(context, kLargestValue)) {
            CountUnwritten(context, kind);
            return 1;
        }
        // Beyond what a reader takes back in full: refused, never written cut.
        return kStatusCoordinateRange;
    }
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
    std::memset(&penInfo, 0, sizeof penInfo);
    VectorGetPen(pen, &penInfo);

    // A region is drawn with its pen's aperture selected (of no size for a
    // shape without outline), as readers of the format's older editions
    // expect; it adds nothing to the region, and no outline is written.
    const bool disc = kind == kObjectCircle && context.filled == 1;
    if (context.filled == 1 && !disc) context.penVisible = 0;
    const double diameter = disc ? 2.0 * std::fabs(record.circle.radius) : PenDiameter(penInfo);
    const int32_t code = LookupAperture(context, diameter, 0.0);
    if (code == 0) return kStatusTooManyApertures;
    if (context.writePass == 0) {
        const int32_t defined = context.apertureChanged == 1 ? DefineRoundAperture(context, code, diameter) : 1;
        if (defined == 1) NoteExpectedOutput(context, kind, record);
        return defined;
    }
    const int32_t status = SelectAperture(context, code);
    if (status != 1) return status;
    context.attempted = 1;
    return WriteExactKind(context, entry, kind, record);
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
    // Pies and chords share one record and one fetch kind. An exact polygon
    // whose contour holds arcs is written from its arc path (outside group
    // layers, whose macros take its points): its record is fetched alone,
    // without the chords the engine would flatten its arcs into.
    const int32_t fetchKind = kind == kObjectChord ? kObjectPie : kind;
    context.arcPath = nullptr;
    if (context.format.exact && kind == kObjectPolygon && context.layerIsGroup != 1)
        context.arcPath = VectorGetObjectArcPath(&context.copy, entry);
    RecordBuffer record;
    std::memset(record.bytes, 0, sizeof record.bytes);
    const int32_t fetched = VectorGetObjectData(
        &context.copy, entry, context.arcPath ? fetchKind | VECTOR_FETCH_WITHOUT_POINTS : fetchKind, record.bytes);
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

}  // namespace

int32_t WriterCallback(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    WriterContext& context = *static_cast<WriterContext*>(user);
    int32_t status = OpenRepeat(context, drawing, entry);
    bool flashed = false;
    if (status == 1) status = OpenBlockFlash(context, drawing, entry, flashed);
    if (status == 1 && !flashed) status = WriteObject(context, entry);
    // A step and repeat closes after its first copy, whatever that copy
    // met; so does a block aperture.
    bool closed = false;
    int32_t closing = CloseRepeat(context, entry, closed);
    if (status == 1) status = closing;
    closing = flashed ? 1 : CloseBlockFlash(context, entry);
    if (status == 1) status = closing;
    const int32_t next = closed ? VECTOR_ENUM_SKIP_COPIES : flashed ? VECTOR_ENUM_SKIP_COPY : 1;
    if (context.writePass == 0) return status == 1 ? next : status;
    // The writing pass goes on to the end; its first failure is what the
    // save reports.
    if (status != 1 && context.passFailed == 0) {
        context.passFailed = 1;
        context.passStatus = status;
    }
    return next;
}

}  // namespace gbr::writer
