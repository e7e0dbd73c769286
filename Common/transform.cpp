// Placing objects: the copies of step-and-repeat blocks, the flashes of block
// apertures, and the flashes of apertures under LM, LR and LS. The copies of
// blocks go to the engine as instanced groups where it can hold them
// (PlaceInstance); the engine places them by the same rules as below. Every object
// of a source drawing is fetched, its geometry mapped by an affine placement
// (translation, rotation, mirror, uniform scale), its polarity swapped when
// asked, and added to the parse's current drawing. A rectangle turned by
// other than a right angle becomes the polygon of its four corners; a
// mirrored arc runs the other way.
#include <algorithm>
#include <cmath>

#include "Common/gerber.h"

namespace gbr {

namespace {

constexpr double kDegrees = 180.0 / kPi;
// Objects placed between two checks of the parse's stored bytes.
constexpr int32_t kCheckEvery = 256;

// Records are packed to 4 bytes, so their doubles may sit off their natural
// alignment: fields are read and written by value, never bound to a
// reference.
struct Xy {
    double x, y;
};
inline Xy Map(const Placement& p, double x, double y) { return {p.a * x + p.b * y + p.tx, p.c * x + p.d * y + p.ty}; }
inline void MapPoint(const Placement& p, ObjectPoint& point) {
    const Xy mapped = Map(p, point.x, point.y);
    point.x = mapped.x;
    point.y = mapped.y;
}

// Whether the placement keeps directions: a translation and a positive scale.
inline bool KeepsDirections(const Placement& p) { return p.b == 0.0 && p.c == 0.0 && p.a > 0.0 && p.d > 0.0; }

// Whether axis-parallel edges stay axis-parallel (a turn by a right angle,
// mirrors and scales).
bool KeepsAxes(const Placement& p) {
    const double tolerance = 1e-12 * (std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c) + std::fabs(p.d));
    return (std::fabs(p.b) <= tolerance && std::fabs(p.c) <= tolerance) ||
           (std::fabs(p.a) <= tolerance && std::fabs(p.d) <= tolerance);
}

// The direction of an angle (degrees) after the placement.
double MapAngle(const Placement& p, double degrees) {
    if (KeepsDirections(p)) return degrees;
    const double radians = degrees / kDegrees;
    const double x = std::cos(radians);
    const double y = std::sin(radians);
    return std::atan2(p.c * x + p.d * y, p.a * x + p.b * y) * kDegrees;
}

template <class Record>
void MapArc(const Placement& p, Record& record) {
    MapPoint(p, record.centre);
    record.radius = record.radius * p.scale;
    record.start = MapAngle(p, record.start);
    if (p.mirrored) record.sweep = -record.sweep;
}

void MapPoints(const Placement& p, ObjectPoint* points, int32_t count) {
    if (!points) return;
    for (int32_t i = 0; i < count; i++) MapPoint(p, points[i]);
}

struct Colours {
    ObjectPen* pen = nullptr;
    ObjectBrush* brush = nullptr;
};

// The pen and brush of a record of each kind, where records.h places them.
Colours ColoursOf(int32_t kind, uint8_t* record) {
    Colours c;
    const int32_t pen = ObjectPenOffset(kind);
    const int32_t brush = ObjectBrushOffset(kind);
    if (pen >= 0) c.pen = reinterpret_cast<ObjectPen*>(record + pen);
    if (brush >= 0) c.brush = reinterpret_cast<ObjectBrush*>(record + brush);
    return c;
}

// Dark becomes clear (colour 0) and clear becomes the drawing's dark colour.
inline uint32_t Toggled(uint32_t colour, uint32_t dark) { return colour == 0 ? dark : 0; }

void MapColours(const Placement& p, int32_t kind, uint8_t* record, DrawingHandle* target) {
    const Colours c = ColoursOf(kind, record);
    const uint32_t dark = ObjectColour(1, target);
    if (c.pen) {
        c.pen->width1 = ScalePenWidth(c.pen->width1, p.scale, target);
        c.pen->width2 = ScalePenWidth(c.pen->width2, p.scale, target);
        if (p.toggle) c.pen->color = Toggled(c.pen->color, dark);
    }
    if (c.brush && p.toggle) c.brush->color = Toggled(c.brush->color, dark);
}

// A rectangle whose edges do not stay axis-parallel: the polygon of its
// corners in the order the engine turns them, with its pen and brush.
int32_t AddTurnedRectangle(DrawingHandle* target, const Placement& p, const RectangleObject& rectangle) {
    ObjectPoint corners[4];
    KernelFill(corners, 0, sizeof corners);
    const double xs[4] = {rectangle.c0.x, rectangle.c1.x, rectangle.c1.x, rectangle.c0.x};
    const double ys[4] = {rectangle.c0.y, rectangle.c0.y, rectangle.c1.y, rectangle.c1.y};
    for (int i = 0; i < 4; i++) {
        corners[i].x = xs[i];
        corners[i].y = ys[i];
        MapPoint(p, corners[i]);
    }
    PolygonObject polygon;
    KernelFill(&polygon, 0, sizeof polygon);
    VectorInitObject(&polygon);
    polygon.header.size = static_cast<int32_t>(sizeof polygon);
    polygon.header.kind = kObjectPolygon;
    polygon.pen = rectangle.pen;
    polygon.brush = rectangle.brush;
    polygon.points = corners;
    polygon.count = 4;
    polygon.closed = 1;
    return VectorAddObject(target, nullptr, kObjectPolygon, &polygon, nullptr);
}


// The cosine and sine of a turn by degrees; right angles exactly, so that a
// turned rectangle stays one.
void TurnOf(double degrees, double& cosine, double& sine) {
    const double turns = degrees / 90.0;
    if (turns == std::floor(turns) && std::fabs(turns) < 1e9) {
        const int64_t quarter = ((static_cast<int64_t>(turns) % 4) + 4) % 4;
        const double cosines[4] = {1.0, 0.0, -1.0, 0.0};
        const double sines[4] = {0.0, 1.0, 0.0, -1.0};
        cosine = cosines[quarter];
        sine = sines[quarter];
    } else {
        cosine = std::cos(degrees / kDegrees);
        sine = std::sin(degrees / kDegrees);
    }
}

struct PlaceJob {
    ParserContext* context;
    DrawingHandle* source;
    DrawingHandle* target;
    const Placement* placement;
    // Runs of objects with placements of their own (PlaceObjectsInRuns):
    // the next run starts at object index runs[nextRun].first.
    const PlacementRun* runs = nullptr;
    int32_t runCount = 0;
    int32_t nextRun = 0;
    int32_t index = 0;
    // Objects (indices in increasing order) that take the first run's
    // placement whatever their run.
    const int32_t* fixed = nullptr;
    int32_t fixedCount = 0;
    int32_t nextFixed = 0;
    int32_t layer = -1;     // the source layer of the last object
    bool inGroup = false;   // the target's active layer is a group layer made here
    // The target (empty at the start) gets the source's layers one for one,
    // so that a layer index means the same in both (PlaceObjectsInRuns).
    bool keepLayers = false;
    int32_t sinceCheck = 0;
};

// A new source layer: a group layer starts a group layer in the target, and
// the end of one starts a fresh ordinary layer.
// The target's layers made up to the source's count, each with the flags of
// the source's layer of its index; the last made is the active one.
int32_t CopyLayersUpTo(PlaceJob& job, int32_t count) {
    for (int32_t made = VectorLayerCount(job.target); made >= 0 && made < count; made++) {
        const int32_t flags = VectorLayerFlags(job.source, made);
        const int32_t status = AddLayer(job.target, flags > 0 ? flags : 0);
        if (status != 1) return status;
    }
    return 1;
}

int32_t EnterLayer(PlaceJob& job, int32_t layer) {
    job.layer = layer;
    if (job.keepLayers) return CopyLayersUpTo(job, layer + 1);
    const int32_t flags = VectorLayerFlags(job.source, layer);
    const bool group = flags > 0 && (flags & VECTOR_LAYER_GROUP) != 0;
    if (job.inGroup) {
        const int32_t status = AddDefaultLayer(job.target);
        if (status != 1) return status;
        job.inGroup = false;
    }
    if (group) {
        const int32_t status = AddLayer(job.target, VECTOR_LAYER_GROUP);
        if (status != 1) return status;
        job.inGroup = true;
        return 1;
    }
    LayerReference active{};
    if (VectorGetActiveLayer(job.target, &active) == 1) return 1;
    return AddDefaultLayer(job.target);
}

// Whether the placement keeps shapes (a turn, a mirror and one scale for
// both axes): a circle stays a circle.
bool KeepsShapes(const Placement& p) {
    const double tolerance = 1e-12 * (std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c) + std::fabs(p.d));
    return (std::fabs(p.a - p.d) <= tolerance && std::fabs(p.b + p.c) <= tolerance) ||
           (std::fabs(p.a + p.d) <= tolerance && std::fabs(p.b - p.c) <= tolerance);
}

// The outline of a round-pen stroke or a disc, built in the source's
// coordinates and mapped point by point: the exact image of the shape under
// an affine placement that does not keep shapes (a scale factor that differs
// between the axes). Tracked memory; a failed growth fails the outline.
class Outline {
public:
    Outline(PlaceJob& job, const Placement& p) : job_(job), p_(p) {
        stretch_ = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c + p.d * p.d);
    }
    Outline(const Outline&) = delete;
    Outline& operator=(const Outline&) = delete;
    ~Outline() {
        if (points_) KernelFree(points_, __LINE__, kPathImage);
    }
    // Points of an arc about (cx, cy) of radius r from angle a0 by sweep
    // (radians, counter-clockwise when positive), both ends included.
    void Arc(double cx, double cy, double r, double a0, double sweep) {
        const int32_t n = ArcSegmentCount(job_.context->gstate, r * stretch_, sweep);
        for (int32_t k = 0; k <= n; k++) {
            const double a = a0 + sweep * k / n;
            Add(cx + r * std::cos(a), cy + r * std::sin(a));
        }
    }
    // One filled polygon in the colour given, charged to the geometry budget.
    int32_t Emit(uint32_t colour) {
        if (failed_ || !ChargeGeometry(job_.context->gstate, count_)) return kStatusNoMemory;
        if (count_ < 3) return 1;
        return EmitPolygon(job_.target, colour != 0 ? 1 : 0, points_, count_, 0.0);
    }

private:
    void Add(double x, double y) {
        if (failed_) return;
        if (count_ == capacity_) {
            const int32_t wanted = capacity_ == 0 ? 64 : capacity_ * 2;
            void* grown = wanted > 8 * kMaxOutlineVertices
                              ? nullptr
                              : KernelRealloc(points_, static_cast<size_t>(wanted) * sizeof(ObjectPoint), __LINE__,
                                              kPathImage);
            if (!grown) {
                failed_ = true;
                return;
            }
            points_ = static_cast<ObjectPoint*>(grown);
            capacity_ = wanted;
        }
        ObjectPoint& point = points_[count_++];
        KernelFill(&point, 0, sizeof point);
        const Xy mapped = Map(p_, x, y);
        point.x = mapped.x;
        point.y = mapped.y;
    }
    PlaceJob& job_;
    const Placement& p_;
    double stretch_ = 1.0;
    ObjectPoint* points_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    bool failed_ = false;
};

// Half an exact pen's true width, in drawing units.
inline double HalfWidth(const ObjectPen& pen) { return 0.5 * pen.width1 / DRAWING_EXACT_WIDTH_SCALE; }

// A line, an arc or a disc under a placement that does not keep shapes: the
// polygon of its outline (a round-capped stroke's or the disc's) mapped.
int32_t AddStretched(PlaceJob& job, const Placement& p, int32_t kind, const uint8_t* record) {
    Outline outline(job, p);
    switch (kind) {
        case kObjectLine: {
            const auto& o = *reinterpret_cast<const LineObject*>(record);
            const double x0 = o.p0.x, y0 = o.p0.y, x1 = o.p1.x, y1 = o.p1.y;
            const double h = HalfWidth(o.pen);
            const double along = std::atan2(y1 - y0, x1 - x0);
            outline.Arc(x1, y1, h, along - kPi / 2, kPi);
            outline.Arc(x0, y0, h, along + kPi / 2, kPi);
            return outline.Emit(o.pen.color);
        }
        case kObjectArc: {
            const auto& o = *reinterpret_cast<const ArcObject*>(record);
            const double cx = o.centre.x, cy = o.centre.y, r = o.radius;
            const double h = HalfWidth(o.pen);
            const double a0 = o.start / kDegrees;
            const double sweep = std::fmin(std::fabs(o.sweep), 360.0) / kDegrees;
            const double a1 = a0 + sweep;
            // The outer edge, the end's cap, the inner edge back, the start's cap.
            outline.Arc(cx, cy, r + h, a0, sweep);
            outline.Arc(cx + r * std::cos(a1), cy + r * std::sin(a1), h, a1, kPi);
            outline.Arc(cx, cy, std::fmax(r - h, 0.0), a1, -sweep);
            outline.Arc(cx + r * std::cos(a0), cy + r * std::sin(a0), h, a0 + kPi, kPi);
            return outline.Emit(o.pen.color);
        }
        default: {
            const auto& o = *reinterpret_cast<const CircleObject*>(record);
            outline.Arc(o.centre.x, o.centre.y, o.radius, 0.0, 2.0 * kPi);
            return outline.Emit(o.brush.color);
        }
    }
}

// Whether an engine path holds an arc segment.
bool HoldsArcs(const ObjectPath* path) {
    if (!path || !path->types) return false;
    for (int32_t i = 0; i < path->count; i++)
        if (path->types[i] == kPathArcCentre) return true;
    return false;
}

// A polygon with arcs under a placement that keeps shapes: its contour's
// points and centres mapped, each arc turning the other way when mirrored.
// The record carries the mapped pen and brush.
int32_t AddPlacedArcs(DrawingHandle* target, const Placement& p, const PolygonObject& record,
                      const ObjectPath& contour) {
    const int32_t count = contour.count;
    auto* points = static_cast<ObjectPoint*>(KernelAlloc(static_cast<size_t>(count), sizeof(ObjectPoint), __LINE__,
                                                         kPathTransform));
    auto* types = static_cast<uint8_t*>(KernelAlloc(static_cast<size_t>(count), 1, __LINE__, kPathTransform));
    int32_t status = points && types ? 1 : kStatusNoMemory;
    if (status == 1) {
        for (int32_t i = 0; i < count; i++) {
            points[i] = contour.points[i];
            MapPoint(p, points[i]);
            uint8_t type = contour.types[i];
            if (p.mirrored && (type & ~1) == kPathArc) type = static_cast<uint8_t>(type - kPathArc + kPathArcCw);
            else if (p.mirrored && (type & ~1) == kPathArcCw) type = static_cast<uint8_t>(type - kPathArcCw + kPathArc);
            types[i] = type;
        }
        ObjectPath placed{};
        placed.count = count;
        placed.points = points;
        placed.types = types;
        status = VectorAddPolygonArcs(target, nullptr, &record, &placed, nullptr);
    }
    if (points) KernelFree(points, __LINE__, kPathTransform);
    if (types) KernelFree(types, __LINE__, kPathTransform);
    return status;
}

int32_t PlaceOne(DrawingHandle*, const ObjectEntry* entry, void* user) {
    PlaceJob& job = *static_cast<PlaceJob*>(user);
    while (job.nextRun < job.runCount && job.runs[job.nextRun].first <= job.index) {
        job.placement = &job.runs[job.nextRun].placement;
        job.nextRun++;
    }
    const int32_t index = job.index++;
    while (job.nextFixed < job.fixedCount && job.fixed[job.nextFixed] < index) job.nextFixed++;
    const bool fixed = job.nextFixed < job.fixedCount && job.fixed[job.nextFixed] == index;
    const Placement& p = fixed ? job.runs[0].placement : *job.placement;
    if (++job.sinceCheck >= kCheckEvery) {
        job.sinceCheck = 0;
        if (ParseStoredBytes(*job.context) >= VectorStorageLimit()) return VECTOR_E_NOMEM;
    }
    if (entry->layer != job.layer) {
        const int32_t status = EnterLayer(job, entry->layer);
        if (status != 1) return status;
    }
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    KernelFill(record, 0, sizeof record);
    int32_t status = VectorGetObjectData(job.source, entry, entry->kind, record);
    if (status != 1) return status;
    const int32_t kind = reinterpret_cast<ObjectHeader*>(record)->kind;
    const bool stretched = (kind == kObjectLine || kind == kObjectArc || kind == kObjectCircle) && !KeepsShapes(p);
    if (!stretched) MapColours(p, kind, record, job.target);
    const ObjectPath* arcs =
        kind == kObjectPolygon && KeepsShapes(p) ? VectorGetObjectArcPath(job.source, entry) : nullptr;
    if (HoldsArcs(arcs)) {
        status = AddPlacedArcs(job.target, p, *reinterpret_cast<PolygonObject*>(record), *arcs);
    } else if (stretched) {
        status = AddStretched(job, p, kind, record);
    } else if (!MapObjectGeometry(p, kind, record)) {
        status = AddTurnedRectangle(job.target, p, *reinterpret_cast<RectangleObject*>(record));
    } else if (kind == kObjectEllipse) {
        // An ellipse keeps its turn beside its record: the copy is turned as
        // the placement turns its axes.
        double angle = VectorObjectRotation(job.source, entry);
        if (p.mirrored) angle = -angle;
        angle += MapAngle(p, 0.0);
        ObjectReference reference{};
        status = VectorAddObject(job.target, nullptr, kind, record, &reference);
        if (status == 1 && angle != 0.0) {
            ObjectPoint turn{};
            turn.z = angle;
            status = VectorRotateObject(job.target, &turn, &reference, 0, 1);
        }
    } else {
        status = VectorAddObject(job.target, nullptr, kind, record, nullptr);
    }
    VectorFreeObjectData(entry->kind, record);
    return status;
}

}  // namespace

bool HasApertureTransform(const GraphicsState& state) {
    return state.apertureMirrorX != 0 || state.apertureMirrorY != 0 || state.apertureRotation != 0.0 ||
           state.apertureScale != 1.0;
}

Placement AperturePlacement(const GraphicsState& state, double originX, double originY, double x, double y) {
    Placement p;
    const double mx = state.apertureMirrorX ? -1.0 : 1.0;
    const double my = state.apertureMirrorY ? -1.0 : 1.0;
    const double s = state.apertureScale;
    double cosine = 1.0;
    double sine = 0.0;
    if (state.apertureRotation != 0.0) TurnOf(state.apertureRotation, cosine, sine);
    // Mirror first, then turn, then scale.
    p.a = s * cosine * mx;
    p.b = -s * sine * my;
    p.c = s * sine * mx;
    p.d = s * cosine * my;
    p.scale = std::fabs(s);
    p.mirrored = mx * my < 0;
    p.tx = x - (p.a * originX + p.b * originY);
    p.ty = y - (p.c * originX + p.d * originY);
    return p;
}

size_t ParseStoredBytes(ParserContext& context) {
    size_t total = context.blockBytes;
    DrawingHandle* own = context.openBlocks > 0 ? context.blocks[0].parent : context.drawing;
    if (own) total += VectorStoredBytes(own);
    for (int32_t i = 0; i < context.openBlocks; i++) total += VectorStoredBytes(context.blocks[i].capture);
    return total;
}

namespace {

int32_t Place(PlaceJob& job) {
    if (!job.source || VectorObjectCount(job.source) <= 0) return 1;
    if (ParseStoredBytes(*job.context) >= VectorStorageLimit()) return VECTOR_E_NOMEM;
    int32_t status = VectorEnumObjects(job.source, PlaceOne, &job, 0);
    if (job.keepLayers) return status == 1 ? CopyLayersUpTo(job, VectorLayerCount(job.source)) : status;
    // Later objects of the target paint after a group layer made here.
    if (status == 1 && job.inGroup) status = AddDefaultLayer(job.target);
    return status;
}

}  // namespace

int32_t PlaceObjects(ParserContext& context, DrawingHandle* source, const Placement& placement) {
    PlaceJob job;
    job.context = &context;
    job.source = source;
    job.target = context.drawing;
    job.placement = &placement;
    return Place(job);
}

int32_t PlaceInstance(ParserContext& context, DrawingHandle* source, const Placement& placement, int32_t columns,
                      int32_t rows, double stepX, double stepY, int64_t blockUnits) {
    const int32_t objects = source ? VectorObjectCount(source) : 0;
    if (objects <= 0) return 1;
    if (ParseStoredBytes(context) >= VectorStorageLimit()) return VECTOR_E_NOMEM;
    // Every copy is charged what drawing its block was charged, and at least
    // one drawing operation an object: what hosts may enumerate, paint or
    // save of the drawing stays in proportion to the file, though it is
    // stored once (a region of thousands of arcs costs its points a copy).
    const double copies = static_cast<double>(std::max(columns, 1)) * std::max(rows, 1);
    const double units = copies * std::max<double>(objects, static_cast<double>(blockUnits));
    if (units > static_cast<double>(INT64_MAX / 2) || !ChargeGeometry(context.gstate, static_cast<int64_t>(units)))
        return kStatusNoMemory;
    DrawingHandle* target = context.drawing;
    VectorPlacement p;
    KernelFill(&p, 0, sizeof p);
    p.size = static_cast<int32_t>(sizeof p);
    p.flags = (placement.mirrored ? VECTOR_PLACE_MIRRORED : 0) | (placement.toggle ? VECTOR_PLACE_TOGGLE : 0);
    p.a = placement.a;
    p.b = placement.b;
    p.c = placement.c;
    p.d = placement.d;
    p.tx = placement.tx;
    p.ty = placement.ty;
    p.scale = placement.scale;
    p.stepX = stepX;
    p.stepY = stepY;
    p.columns = columns;
    p.rows = rows;
    p.dark = ObjectColour(1, target);
    // The copies go into the active layer, as placed objects would.
    LayerReference active{};
    if (VectorGetActiveLayer(target, &active) != 1) {
        const int32_t added = AddDefaultLayer(target);
        if (added != 1) return added;
    }
    const int32_t status = VectorAddInstance(target, nullptr, source, &p, 1);
    return status == VECTOR_E_ARGUMENT ? kNotInstanced : status;
}

int32_t PlaceObjectsInRuns(ParserContext& context, DrawingHandle* source, const PlacementRun* runs, int32_t count,
                           const int32_t* fixed, int32_t fixedCount) {
    if (!runs || count <= 0) return 1;
    PlaceJob job;
    job.context = &context;
    job.source = source;
    job.target = context.drawing;
    job.placement = &runs[0].placement;
    job.runs = runs;
    job.runCount = count;
    job.fixed = fixed;
    job.fixedCount = fixed ? fixedCount : 0;
    job.keepLayers = VectorObjectCount(context.drawing) == 0 && VectorLayerCount(context.drawing) == 0;
    return Place(job);
}

bool MapObjectGeometry(const Placement& p, int32_t kind, uint8_t* record) {
    switch (kind) {
        case kObjectPoint: MapPoint(p, reinterpret_cast<PointObject*>(record)->point); return true;
        case kObjectLine: {
            auto* r = reinterpret_cast<LineObject*>(record);
            MapPoint(p, r->p0);
            MapPoint(p, r->p1);
            return true;
        }
        case kObjectRectangle: {
            if (!KeepsAxes(p)) return false;
            auto* r = reinterpret_cast<RectangleObject*>(record);
            const Xy a = Map(p, r->c0.x, r->c0.y);
            const Xy b = Map(p, r->c1.x, r->c1.y);
            // The first corner stays the lower left one.
            r->c0.x = std::fmin(a.x, b.x);
            r->c1.x = std::fmax(a.x, b.x);
            r->c0.y = std::fmin(a.y, b.y);
            r->c1.y = std::fmax(a.y, b.y);
            return true;
        }
        case kObjectPolyline:
        case kObjectBezier:
        case kObjectCurve:
        case kObjectPolyBezier: {
            auto* r = reinterpret_cast<PolylineObject*>(record);  // points and count lead each of these
            MapPoints(p, r->points, r->count);
            return true;
        }
        case kObjectPolygon: {
            auto* r = reinterpret_cast<PolygonObject*>(record);
            MapPoints(p, r->points, r->count);
            return true;
        }
        case kObjectClosedCurve: {
            auto* r = reinterpret_cast<ClosedCurveObject*>(record);
            MapPoints(p, r->points, r->count);
            return true;
        }
        case kObjectPath: {
            auto* r = reinterpret_cast<PathObject*>(record);
            MapPoints(p, r->points, r->count);
            return true;
        }
        case kObjectEllipse: {
            auto* r = reinterpret_cast<EllipseObject*>(record);
            MapPoint(p, r->centre);
            r->radiusX = r->radiusX * p.scale;
            r->radiusY = r->radiusY * p.scale;
            return true;
        }
        case kObjectCircle: {
            auto* r = reinterpret_cast<CircleObject*>(record);
            MapPoint(p, r->centre);
            r->radius = r->radius * p.scale;
            return true;
        }
        case kObjectArc: {
            MapArc(p, *reinterpret_cast<ArcObject*>(record));
            return true;
        }
        case kObjectPie:
        case kObjectChord: {
            MapArc(p, *reinterpret_cast<ChordObject*>(record));
            return true;
        }
        case kObjectRoundRect: {
            // Kept axis-parallel: its corners are mapped and ordered again.
            auto* r = reinterpret_cast<RoundRectObject*>(record);
            const Xy a = Map(p, r->x0, r->y0);
            const Xy b = Map(p, r->x1, r->y1);
            r->x0 = std::fmin(a.x, b.x);
            r->x1 = std::fmax(a.x, b.x);
            r->y0 = std::fmin(a.y, b.y);
            r->y1 = std::fmax(a.y, b.y);
            r->cornerRadius = r->cornerRadius * p.scale;
            return true;
        }
        default: return true;
    }
}

Placement ComposePlacements(const Placement& outer, const Placement& inner) {
    Placement p;
    p.a = outer.a * inner.a + outer.b * inner.c;
    p.b = outer.a * inner.b + outer.b * inner.d;
    p.c = outer.c * inner.a + outer.d * inner.c;
    p.d = outer.c * inner.b + outer.d * inner.d;
    p.tx = outer.a * inner.tx + outer.b * inner.ty + outer.tx;
    p.ty = outer.c * inner.tx + outer.d * inner.ty + outer.ty;
    p.scale = outer.scale * inner.scale;
    p.mirrored = outer.mirrored != inner.mirrored;
    p.toggle = outer.toggle != inner.toggle;
    return p;
}

Placement TurnAboutOrigin(double degrees) {
    Placement p;
    if (degrees == 0.0 || !std::isfinite(degrees)) return p;
    double cosine = 0.0;
    double sine = 0.0;
    TurnOf(degrees, cosine, sine);
    p.a = cosine;
    p.b = -sine;
    p.c = sine;
    p.d = cosine;
    return p;
}

}  // namespace gbr
