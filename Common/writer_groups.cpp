// Group layers of an exact drawing: the objects of a group layer written as
// one aperture macro, flashed once.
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
#include "Common/writer_internal.h"
#include "host/arc_flattening.h"

namespace gbr::writer {

namespace {

constexpr double kGroupHole = -1.0;
inline double GroupKey(int32_t layer) { return -1.0 - static_cast<double>(layer); }

int32_t OpenGroup(WriterContext& context, int32_t layer) {
    const int32_t code = LookupAperture(context, GroupKey(layer), kGroupHole);
    if (code == 0) return kStatusTooManyApertures;
    context.groupOpen = 1;
    context.groupPrimitives = 0;
    context.groupCode = code;
    return WriteFormatted(context, "\r\n%%AMGROUP%d*", layer);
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

// An arc of a macro as strokes along its chords, by the shared rule
// (host/arc_flattening.h) at the format's tolerance.
int32_t MacroArc(WriterContext& context, int32_t exposure, double width, const ArcObject& arc) {
    const double pi = context.format.pi;
    const double radius = std::fabs(arc.radius);
    const double sweep = arc.sweep * pi / 180.0;
    const int32_t segments = arc_flattening::Chords(radius, sweep, context.format.chordTolerance);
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

}  // namespace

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

}  // namespace gbr::writer
