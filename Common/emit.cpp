// The vector object emitters: every shape the reader draws reaches the host
// drawing here, as one object record of the engine (host/records.h).
//
// Each emitter builds its record on its own stack, in this order: zero fill,
// VectorInitObject, size and kind, pen, brush (filled kinds), geometry; then
// makes sure the drawing has an active layer, adds the object and, for the
// kinds that take a rotation, turns it when the angle is not 0.0. Host
// statuses travel back unchanged.
#include <cmath>

#include "Common/gerber.h"

namespace gbr {

// Dark objects take the background's low byte plus 200, modulo 256; clear
// objects take 0.
uint32_t ObjectColour(int32_t dark, DrawingHandle* drawing) {
    const uint32_t background = VectorGetBackgroundColor(drawing);
    if (dark == 0) return 0;
    return ((background & 0xFFu) + 200u) & 0xFFu;
}

namespace {

constexpr int32_t kPenSize = 64;
constexpr int32_t kBrushSize = 176;
constexpr int32_t kLayerFlags = 4;
constexpr int32_t kRotateFlags = 0;
constexpr int32_t kRotateMode = 1;
constexpr double kPointsPerPenUnit = 72.0;

// A host pen: integer points in pen units, rounded up; 0 is taken as 1.
inline int32_t HostPenWidth(int32_t points) {
    if (points == 0) points = 1;
    return CeilToInt(static_cast<double>(points) / kPointsPerPenUnit);
}

// An exact pen: the true size in millionths of the drawing's unit, rounded
// to nearest. A width without a true size (the filled kinds) is no outline;
// a stroke narrower than half a millionth keeps the thinnest pen so that a
// zero-size aperture still draws a hairline.
inline int32_t ExactPenWidth(PenWidth width) {
    if (!width.hasSize) return 0;
    const int32_t w = RoundToInt(std::fabs(width.size) * DRAWING_EXACT_WIDTH_SCALE);
    return w < 1 ? 1 : w;
}

// A point of a zero-filled record: z and the flag word stay 0.
inline void SetPoint(ObjectPoint& point, double x, double y) {
    point.x = x;
    point.y = y;
}

// Every record starts alike: the engine's header (VectorInitObject), then the
// size word and the kind code, which tell the engine what follows. The size
// word holds sizeof the record struct: the host's size on 32-bit builds, more
// on 64-bit builds for records that hold an address.
template <class Record>
void StartRecord(Record& record, int32_t kind) {
    VectorInitObject(&record);
    record.header.size = static_cast<int32_t>(sizeof record);
    record.header.kind = kind;
}

// The brush of a filled kind, from a second reading of the background.
void BuildBrush(ObjectBrush& brush, int32_t dark, DrawingHandle* drawing) {
    const uint32_t colour = ObjectColour(dark, drawing);
    KernelFill(&brush, 0, sizeof brush);
    brush.size = kBrushSize;
    brush.color = colour;
}

// An object goes into the active layer: a drawing that has none yet (a new
// drawing, before the first object of a load) gets the default layer first.
int32_t EnsureLayer(DrawingHandle* drawing) {
    LayerReference layer{};  // filled by the engine, not used
    if (VectorGetActiveLayer(drawing, &layer) == 1) return 1;
    return AddDefaultLayer(drawing);
}

// Adds a record of a kind that may be turned (lines, rectangles, polygons,
// arcs: 2, 3, 6, 9) to the active layer, made first if need be, then has the
// engine turn it about its own centre when the shape has a rotation.
template <class Record>
int32_t AddRotated(DrawingHandle* drawing, int32_t kind, const Record& record, ObjectPoint& rotationRecord,
                   double rotation) {
    const int32_t layer = EnsureLayer(drawing);
    if (layer != 1) return layer;
    ObjectReference reference{};  // filled by the engine, passed back to it
    const int32_t added = VectorAddObject(drawing, nullptr, kind, &record, &reference);
    // -0.0 compares equal to 0.0 and makes no call; NaN compares unequal and
    // makes one.
    if (rotation == 0.0 || added != 1) return added;
    rotationRecord.z = rotation;
    return VectorRotateObject(drawing, &rotationRecord, &reference, kRotateFlags, kRotateMode);
}

// Adds a record of a kind that is never turned (polylines, circles, chords:
// 4, 8, 12) to the active layer, made first if need be.
template <class Record>
int32_t AddPlain(DrawingHandle* drawing, int32_t kind, const Record& record) {
    const int32_t layer = EnsureLayer(drawing);
    if (layer != 1) return layer;
    return VectorAddObject(drawing, nullptr, kind, &record, nullptr);
}

}  // namespace

void BuildPen(ObjectPen& pen, PenWidth w1, PenWidth w2, int32_t dark, DrawingHandle* drawing) {
    pen.size = kPenSize;
    const uint32_t colour = ObjectColour(dark, drawing);
    KernelFill(&pen, 0, sizeof pen);
    pen.size = kPenSize;
    pen.tail = 0;
    pen.style = 0;
    pen.color = colour;
    // The one place that chooses between the host's pen and the true one.
    const bool exact = drawing && drawing->geometry == DRAWING_GEOMETRY_EXACT;
    pen.width1 = exact ? ExactPenWidth(w1) : HostPenWidth(w1.points);
    pen.width2 = exact ? ExactPenWidth(w2) : HostPenWidth(w2.points);
}

int32_t ScalePenWidth(int32_t width, double scale, DrawingHandle* drawing) {
    if (width == 0 || scale == 1.0) return width;
    const double scaled = static_cast<double>(width) * scale;
    // The true widths rounded to the nearest millionth, the host's integer
    // pens rounded up as they are made.
    const bool exact = drawing && drawing->geometry == DRAWING_GEOMETRY_EXACT;
    return exact ? TruncToInt(std::floor(scaled + 0.5)) : CeilToInt(scaled);
}

int32_t AddDefaultLayer(DrawingHandle* drawing) { return AddLayer(drawing, 0); }

int32_t AddLayer(DrawingHandle* drawing, int32_t flags) {
    LayerDescriptor descriptor;
    KernelFill(&descriptor, 0, sizeof descriptor);
    descriptor.size = static_cast<int32_t>(sizeof descriptor);
    static constexpr char16_t kName[] = u"Layer1";
    for (size_t i = 0; i < sizeof kName / sizeof kName[0]; i++) descriptor.name[i] = kName[i];
    descriptor.visible = 1;
    descriptor.reserved1 = 0;
    descriptor.reserved2 = 0;
    LayerReference layer{};
    const int32_t status = VectorAddLayer(drawing, &descriptor, &layer, kLayerFlags | flags);
    if (status != 1) return status;
    VectorSetActiveLayer(drawing, &layer);  // its result is not examined
    return 1;
}

int32_t EmitLine(DrawingHandle* drawing, int32_t dark, PenWidth w1, PenWidth w2, double x0, double y0, double x1,
                 double y1, double rotation) {
    LineObject record;
    ObjectPoint rotationRecord;
    KernelFill(&record, 0, sizeof record);
    KernelFill(&rotationRecord, 0, sizeof rotationRecord);
    StartRecord(record, kObjectLine);
    BuildPen(record.pen, w1, w2, dark, drawing);
    SetPoint(record.p0, x0, y0);
    SetPoint(record.p1, x1, y1);
    return AddRotated(drawing, kObjectLine, record, rotationRecord, rotation);
}

int32_t EmitRectangle(DrawingHandle* drawing, int32_t dark, double x0, double y0, double x1, double y1,
                      double rotation) {
    RectangleObject record;
    ObjectPoint rotationRecord;
    KernelFill(&record, 0, sizeof record);
    KernelFill(&rotationRecord, 0, sizeof rotationRecord);
    StartRecord(record, kObjectRectangle);
    BuildPen(record.pen, 1, 1, dark, drawing);
    BuildBrush(record.brush, dark, drawing);
    SetPoint(record.c0, x0, y0);
    SetPoint(record.c1, x1, y1);
    return AddRotated(drawing, kObjectRectangle, record, rotationRecord, rotation);
}

int32_t EmitPolygon(DrawingHandle* drawing, int32_t dark, ObjectPoint* points, int32_t count, double rotation) {
    PolygonObject record;
    ObjectPoint rotationRecord;
    KernelFill(&record, 0, sizeof record);
    KernelFill(&rotationRecord, 0, sizeof rotationRecord);
    StartRecord(record, kObjectPolygon);
    BuildPen(record.pen, 1, 1, dark, drawing);
    BuildBrush(record.brush, dark, drawing);
    // The points stay the caller's; the engine copies them while adding.
    record.points = points;
    record.count = count;
    record.closed = 1;
    return AddRotated(drawing, kObjectPolygon, record, rotationRecord, rotation);
}

int32_t EmitRegion(DrawingHandle* drawing, int32_t dark, ObjectPoint* points, int32_t count) {
    int32_t arcs = 0;
    for (int32_t i = 0; i < count; i++)
        if (points[i].flag == kRegionArcCentreCcw || points[i].flag == kRegionArcCentreCw) arcs++;
    if (arcs == 0) return EmitPolygon(drawing, dark, points, count, 0.0);
    // A contour with arcs: its points unmarked and their path types.
    auto* types = static_cast<uint8_t*>(KernelAlloc(static_cast<size_t>(count), 1, __LINE__, kPathEmit));
    if (!types) return kStatusNoMemory;
    for (int32_t i = 0; i < count; i++) {
        const int32_t flag = points[i].flag;
        const int32_t before = i > 0 ? points[i - 1].flag : 0;
        types[i] = i == 0 ? kPathMove : kPathLine;
        if (flag == kRegionArcCentreCcw || flag == kRegionArcCentreCw) {
            types[i] = kPathArcCentre;
        } else if (before == kRegionArcCentreCw) {
            types[i] = kPathArcCw;
        } else if (before == kRegionArcCentreCcw) {
            types[i] = kPathArc;
        }
    }
    for (int32_t i = 0; i < count; i++) points[i].flag = 0;
    PolygonObject record;
    KernelFill(&record, 0, sizeof record);
    StartRecord(record, kObjectPolygon);
    BuildPen(record.pen, 1, 1, dark, drawing);
    BuildBrush(record.brush, dark, drawing);
    record.closed = 1;
    ObjectPath contour{};
    contour.count = count;
    contour.points = points;
    contour.types = types;
    int32_t status = EnsureLayer(drawing);
    if (status == 1) status = VectorAddPolygonArcs(drawing, nullptr, &record, &contour, nullptr);
    KernelFree(types, __LINE__, kPathEmit);
    return status;
}

int32_t EmitPolyline(DrawingHandle* drawing, int32_t dark, PenWidth w1, PenWidth w2, ObjectPoint* points,
                     int32_t count) {
    PolylineObject record;
    KernelFill(&record, 0, sizeof record);
    StartRecord(record, kObjectPolyline);
    BuildPen(record.pen, w1, w2, dark, drawing);
    // The points stay the caller's; the engine copies them while adding.
    record.points = points;
    record.count = count;
    return AddPlain(drawing, kObjectPolyline, record);
}

int32_t EmitCircle(DrawingHandle* drawing, int32_t dark, double cx, double cy, double radius) {
    CircleObject record;
    KernelFill(&record, 0, sizeof record);
    StartRecord(record, kObjectCircle);
    BuildPen(record.pen, 1, 1, dark, drawing);
    BuildBrush(record.brush, dark, drawing);
    SetPoint(record.centre, cx, cy);
    record.radius = radius;
    return AddPlain(drawing, kObjectCircle, record);
}

int32_t EmitArc(DrawingHandle* drawing, int32_t dark, PenWidth w1, PenWidth w2, double cx, double cy, double radius,
                double start, double sweep, double rotation) {
    ArcObject record;
    ObjectPoint rotationRecord;
    KernelFill(&record, 0, sizeof record);
    KernelFill(&rotationRecord, 0, sizeof rotationRecord);
    StartRecord(record, kObjectArc);
    BuildPen(record.pen, w1, w2, dark, drawing);
    SetPoint(record.centre, cx, cy);
    record.radius = radius;
    record.start = start;
    record.sweep = sweep;
    return AddRotated(drawing, kObjectArc, record, rotationRecord, rotation);
}

int32_t EmitChord(DrawingHandle* drawing, int32_t dark, double cx, double cy, double radius, double start,
                  double sweep) {
    ChordObject record;
    KernelFill(&record, 0, sizeof record);
    StartRecord(record, kObjectChord);
    BuildPen(record.pen, 1, 1, dark, drawing);
    BuildBrush(record.brush, dark, drawing);
    SetPoint(record.centre, cx, cy);
    record.radius = radius;
    record.start = start;
    record.sweep = sweep;
    return AddPlain(drawing, kObjectChord, record);
}

}  // namespace gbr
