// Instanced groups of the vector engine: a block's objects stored once and
// placed once for each copy of each placement (VectorAddInstance). A copy is
// expanded when it is read: its block object is decoded and placed exactly as
// a host that fetched it, placed it and added it would have stored it, so
// that enumeration, data, paths, extents and painting see the same objects
// as for stored copies, bit for bit.
//
// A layer's objects are its stored entries with its instances' copies in
// between: an instance sits before the stored entry at index `at` and its
// copies take the object indices from `first` on. Indices are found by
// halving the list of instances; a layer without instances is read as
// before, entry for entry.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "host/vector_internal.h"

namespace vector_engine {

namespace {

constexpr double kPiValue = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPiValue;

struct Xy {
    double x, y;
};
inline Xy Map(const VectorPlacement& p, double x, double y) {
    return {p.a * x + p.b * y + p.tx, p.c * x + p.d * y + p.ty};
}
inline void MapPoint(const VectorPlacement& p, ObjectPoint& point) {
    const Xy mapped = Map(p, point.x, point.y);
    point.x = mapped.x;
    point.y = mapped.y;
}

inline bool KeepsDirections(const VectorPlacement& p) { return p.b == 0.0 && p.c == 0.0 && p.a > 0.0 && p.d > 0.0; }

double LinearTolerance(const VectorPlacement& p) {
    return 1e-12 * (std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c) + std::fabs(p.d));
}

// Whether axis-parallel edges stay axis-parallel.
bool KeepsAxes(const VectorPlacement& p) {
    const double tolerance = LinearTolerance(p);
    return (std::fabs(p.b) <= tolerance && std::fabs(p.c) <= tolerance) ||
           (std::fabs(p.a) <= tolerance && std::fabs(p.d) <= tolerance);
}

// Whether the map keeps shapes: a turn, a mirror and one scale.
bool KeepsShapes(const VectorPlacement& p) {
    const double tolerance = LinearTolerance(p);
    return (std::fabs(p.a - p.d) <= tolerance && std::fabs(p.b + p.c) <= tolerance) ||
           (std::fabs(p.a + p.d) <= tolerance && std::fabs(p.b - p.c) <= tolerance);
}

double MapAngle(const VectorPlacement& p, double degrees) {
    if (KeepsDirections(p)) return degrees;
    const double radians = degrees / kDegrees;
    const double x = std::cos(radians);
    const double y = std::sin(radians);
    return std::atan2(p.c * x + p.d * y, p.a * x + p.b * y) * kDegrees;
}

int32_t Saturated(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t ScaleWidth(int32_t width, double scale, bool exact) {
    if (width == 0 || scale == 1.0) return width;
    const double scaled = static_cast<double>(width) * scale;
    return exact ? Saturated(std::floor(scaled + 0.5)) : Saturated(std::ceil(scaled));
}

inline uint32_t Toggled(uint32_t colour, uint32_t dark) { return colour == 0 ? dark : 0; }

void MapColours(const VectorPlacement& p, bool exact, Object& object) {
    const int32_t penAt = ObjectPenOffset(object.kind);
    const int32_t brushAt = ObjectBrushOffset(object.kind);
    const bool toggle = (p.flags & VECTOR_PLACE_TOGGLE) != 0;
    if (penAt >= 0) {
        ObjectPen pen;
        std::memcpy(&pen, object.record + penAt, sizeof pen);
        pen.width1 = ScaleWidth(pen.width1, p.scale, exact);
        pen.width2 = ScaleWidth(pen.width2, p.scale, exact);
        if (toggle) pen.color = Toggled(pen.color, p.dark);
        std::memcpy(object.record + penAt, &pen, sizeof pen);
    }
    if (brushAt >= 0 && toggle) {
        ObjectBrush brush;
        std::memcpy(&brush, object.record + brushAt, sizeof brush);
        brush.color = Toggled(brush.color, p.dark);
        std::memcpy(object.record + brushAt, &brush, sizeof brush);
    }
}

template <class Record>
void MapArc(const VectorPlacement& p, Record& record) {
    ObjectPoint centre = record.centre;
    MapPoint(p, centre);
    record.centre = centre;
    record.radius = record.radius * p.scale;
    record.start = MapAngle(p, record.start);
    if (p.flags & VECTOR_PLACE_MIRRORED) record.sweep = -record.sweep;
}

// The record's fields changed in place: the bytes past the kind's record
// stay as they are.
template <class Record, class Change>
void Edit(Object& object, Change change) {
    static_assert(sizeof(Record) <= OBJECT_RECORD_MAX_SIZE);
    Record record;
    std::memcpy(&record, object.record, sizeof record);
    change(record);
    std::memcpy(object.record, &record, sizeof record);
}

// A rectangle whose edges turn: the closed polygon of its mapped corners,
// with its pen and brush.
void TurnedRectangle(const VectorPlacement& p, Object& object) {
    const RectangleObject rectangle = object.As<RectangleObject>();
    const double xs[4] = {rectangle.c0.x, rectangle.c1.x, rectangle.c1.x, rectangle.c0.x};
    const double ys[4] = {rectangle.c0.y, rectangle.c0.y, rectangle.c1.y, rectangle.c1.y};
    object.points.assign(4, ObjectPoint{});
    for (int i = 0; i < 4; i++) {
        object.points[i].x = xs[i];
        object.points[i].y = ys[i];
        MapPoint(p, object.points[i]);
    }
    PolygonObject polygon;
    std::memset(&polygon, 0, sizeof polygon);
    polygon.header.size = static_cast<int32_t>(sizeof polygon);
    polygon.header.kind = kObjectPolygon;
    polygon.pen = rectangle.pen;
    polygon.brush = rectangle.brush;
    polygon.count = 4;
    polygon.closed = 1;
    object.kind = kObjectPolygon;
    object.types.clear();
    object.Put(polygon);
}

void MapGeometry(const VectorPlacement& p, Object& object) {
    switch (object.kind) {
        case kObjectPoint:
            Edit<PointObject>(object, [&](PointObject& r) {
                ObjectPoint point = r.point;
                MapPoint(p, point);
                r.point = point;
            });
            return;
        case kObjectLine:
            Edit<LineObject>(object, [&](LineObject& r) {
                ObjectPoint p0 = r.p0, p1 = r.p1;
                MapPoint(p, p0);
                MapPoint(p, p1);
                r.p0 = p0;
                r.p1 = p1;
            });
            return;
        case kObjectRectangle:
            if (!KeepsAxes(p)) return TurnedRectangle(p, object);
            Edit<RectangleObject>(object, [&](RectangleObject& r) {
                const Xy a = Map(p, r.c0.x, r.c0.y);
                const Xy b = Map(p, r.c1.x, r.c1.y);
                r.c0.x = std::fmin(a.x, b.x);
                r.c1.x = std::fmax(a.x, b.x);
                r.c0.y = std::fmin(a.y, b.y);
                r.c1.y = std::fmax(a.y, b.y);
            });
            return;
        case kObjectEllipse:
            Edit<EllipseObject>(object, [&](EllipseObject& r) {
                ObjectPoint centre = r.centre;
                MapPoint(p, centre);
                r.centre = centre;
                r.radiusX = r.radiusX * p.scale;
                r.radiusY = r.radiusY * p.scale;
            });
            return;
        case kObjectCircle:
            Edit<CircleObject>(object, [&](CircleObject& r) {
                ObjectPoint centre = r.centre;
                MapPoint(p, centre);
                r.centre = centre;
                r.radius = r.radius * p.scale;
            });
            return;
        case kObjectArc: Edit<ArcObject>(object, [&](ArcObject& r) { MapArc(p, r); }); return;
        case kObjectPie:
        case kObjectChord: Edit<ChordObject>(object, [&](ChordObject& r) { MapArc(p, r); }); return;
        case kObjectRoundRect:
            Edit<RoundRectObject>(object, [&](RoundRectObject& r) {
                const Xy a = Map(p, r.x0, r.y0);
                const Xy b = Map(p, r.x1, r.y1);
                r.x0 = std::fmin(a.x, b.x);
                r.x1 = std::fmax(a.x, b.x);
                r.y0 = std::fmin(a.y, b.y);
                r.y1 = std::fmax(a.y, b.y);
                r.cornerRadius = r.cornerRadius * p.scale;
            });
            return;
        case kObjectPolygon:
            // An arc's centre keeps its mark and tolerance; a mirror turns
            // the arc the other way.
            for (ObjectPoint& point : object.points) {
                MapPoint(p, point);
                if ((p.flags & VECTOR_PLACE_MIRRORED) && (point.flag == kStoredArcCcw || point.flag == kStoredArcCw))
                    point.flag = point.flag == kStoredArcCcw ? kStoredArcCw : kStoredArcCcw;
            }
            return;
        default:
            // The other kinds with point arrays: every point.
            for (ObjectPoint& point : object.points) MapPoint(p, point);
            return;
    }
}

// The kind an object of the kind has once placed.
int32_t PlacedKind(int32_t kind, const VectorPlacement& p) {
    return kind == kObjectRectangle && !KeepsAxes(p) ? kObjectPolygon : kind;
}

// The placement of copy number `copy` of an instance: its placement with the
// grid's steps added (a step of copy 0 adds nothing, so that a translation of
// zero stays what it was given as).
VectorPlacement CopyPlacement(const Instance& instance, size_t copy) {
    const auto at = std::upper_bound(instance.copyStarts.begin(), instance.copyStarts.end(), copy);
    const size_t k = static_cast<size_t>(at - instance.copyStarts.begin()) - 1;
    VectorPlacement p = instance.placements[k];
    // One copy keeps the translation as given.
    if (p.columns == 1 && p.rows == 1) return p;
    const size_t n = copy - instance.copyStarts[k];
    const size_t rows = static_cast<size_t>(p.rows);
    const double i = static_cast<double>(n / rows);
    const double j = static_cast<double>(n % rows);
    const double dx = i * p.stepX;
    const double dy = j * p.stepY;
    p.tx = p.tx == 0.0 ? dx : p.tx + dx;
    p.ty = p.ty == 0.0 ? dy : p.ty + dy;
    return p;
}

// The block object at index of an instance's block.
bool LocateInBlock(const Instance& instance, size_t index, Located& out, size_t depth);

bool LocateIn(const Layer& layer, size_t index, Located& out, size_t depth) {
    if (layer.instances.empty() || index < layer.instances.front().first) {
        if (index >= layer.entries.size()) return false;
        out.layer = &layer;
        out.entry = &layer.entries[index];
        out.stored = index;
        out.kind = out.entry->kind;
        return true;
    }
    // The last instance that starts at or before the index.
    const auto after = std::upper_bound(layer.instances.begin(), layer.instances.end(), index,
                                        [](size_t i, const Instance& instance) { return i < instance.first; });
    const Instance& instance = *(after - 1);
    const size_t inside = index - instance.first;
    if (inside < instance.objects()) {
        if (depth >= kMaxPlacements) return false;
        const size_t copy = inside / instance.blockObjects;
        if (!LocateInBlock(instance, inside % instance.blockObjects, out, depth + 1)) return false;
        // Placements apply innermost first: this one after the block's own.
        const VectorPlacement p = CopyPlacement(instance, copy);
        out.placements[out.placed] = p;
        out.exact[out.placed] = instance.exact;
        out.placed++;
        out.kind = PlacedKind(out.kind, p);
        return true;
    }
    const size_t stored = instance.at + (inside - instance.objects());
    if (stored >= layer.entries.size()) return false;
    out.layer = &layer;
    out.entry = &layer.entries[stored];
    out.stored = stored;
    out.kind = out.entry->kind;
    return true;
}

bool LocateInBlock(const Instance& instance, size_t index, Located& out, size_t depth) {
    const auto at = std::upper_bound(instance.blockStarts.begin(), instance.blockStarts.end(), index);
    const size_t b = static_cast<size_t>(at - instance.blockStarts.begin()) - 1;
    return LocateIn(*instance.block[b], index - instance.blockStarts[b], out, depth);
}

void PlaceObject(const VectorPlacement& p, bool exact, double& turn, Object& object) {
    MapColours(p, exact, object);
    MapGeometry(p, object);
    if (object.kind != kObjectEllipse) {
        turn = 0.0;
        return;
    }
    // A copy of an ellipse is turned by the block's turn of it, mirrored as
    // the map mirrors, and by the map's turn of the x axis.
    double angle = (p.flags & VECTOR_PLACE_MIRRORED) ? -turn : turn;
    angle += MapAngle(p, 0.0);
    object.ellipseAngle = 0.0;
    turn = 0.0;
    if (angle != 0.0) {
        if (std::isfinite(angle)) TurnObject(object, angle);
        turn += angle;
    }
}

// The block layers of a drawing for an instance: its layers, none a group.
int32_t BlockLayers(const EngineDrawing& block, Instance& instance) {
    for (const auto& layer : block.layers) {
        if (layer->flags & VECTOR_LAYER_GROUP) return VECTOR_E_ARGUMENT;
        if (ObjectsIn(*layer) == 0) continue;
        instance.blockStarts.push_back(instance.blockObjects);
        instance.blockObjects += ObjectsIn(*layer);
        instance.block.push_back(layer);
        instance.depth = std::max(instance.depth, layer->depth + 1);
    }
    return instance.depth <= kMaxPlacements ? 1 : VECTOR_E_ARGUMENT;
}

int32_t CheckPlacements(const VectorPlacement* placements, int32_t count, size_t& copies) {
    copies = 0;
    for (int32_t k = 0; k < count; k++) {
        const VectorPlacement& p = placements[k];
        if (p.size < static_cast<int32_t>(sizeof(VectorPlacement)) || p.columns < 1 || p.rows < 1) return VECTOR_E_ARGUMENT;
        if (!KeepsShapes(p)) return VECTOR_E_ARGUMENT;
        const size_t n = static_cast<size_t>(p.columns) * static_cast<size_t>(p.rows);
        if (n > SIZE_MAX / 2 - copies) return VECTOR_E_NOMEM;
        copies += n;
    }
    return 1;
}

bool SameBlock(const Instance& a, const Instance& b) { return a.block == b.block && a.exact == b.exact; }

// The bytes an instance takes against the storage limit: its placements,
// and the block unless the instance before it in the layer has it already.
size_t InstanceBytes(const Instance& instance, size_t blockBytes, bool blockCounted) {
    return sizeof(Instance) + instance.placements.size() * (sizeof(VectorPlacement) + sizeof(size_t)) +
           instance.block.size() * (sizeof(std::shared_ptr<const Layer>) + sizeof(size_t)) +
           (blockCounted ? 0 : blockBytes);
}

}  // namespace

const Instance* InstanceAt(const Layer& layer, size_t index) {
    if (layer.instances.empty() || index < layer.instances.front().first) return nullptr;
    const auto after = std::upper_bound(layer.instances.begin(), layer.instances.end(), index,
                                        [](size_t i, const Instance& instance) { return i < instance.first; });
    const Instance& instance = *(after - 1);
    return index - instance.first < instance.objects() ? &instance : nullptr;
}

bool Locate(const Layer& layer, size_t index, Located& out) {
    out.placed = 0;
    return LocateIn(layer, index, out, 0);
}

bool Locate(const EngineDrawing* state, const ObjectEntry* entry, Located& out) {
    if (!state || !entry) return false;
    if (entry->layer < 0 || static_cast<size_t>(entry->layer) >= state->layers.size() || entry->object < 0)
        return false;
    return Locate(*state->layers[static_cast<size_t>(entry->layer)], static_cast<size_t>(entry->object), out);
}

void LoadLocated(const Located& located, Object& object, bool withArcs) {
    if (located.placed == 0) return LoadObjectInto(*located.layer, *located.entry, object, withArcs);
    // A polygon's arcs are placed as arcs (their centres and ends mapped,
    // turning the other way under a mirror) and only then become chords.
    LoadObjectInto(*located.layer, *located.entry, object, true);
    double turn = RequestedTurn(*located.layer, located.stored);
    for (size_t k = 0; k < located.placed; k++) PlaceObject(located.placements[k], located.exact[k], turn, object);
    if (!withArcs && object.kind == kObjectPolygon && HasArcs(object.points.data(), object.points.size())) {
        std::vector<ObjectPoint> chords;
        FlattenArcs(object.points.data(), object.points.size(), chords);
        if (chords.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
        object.points = std::move(chords);
        PolygonObject polygon = object.As<PolygonObject>();
        polygon.count = static_cast<int32_t>(object.points.size());
        object.Put(polygon);
    }
}

void LoadIndexed(const Layer& layer, size_t index, Object& object, bool withArcs) {
    if (layer.instances.empty()) return LoadObjectInto(layer, layer.entries[index], object, withArcs);
    Located located;
    if (Locate(layer, index, located)) LoadLocated(located, object, withArcs);
}

double LocatedTurn(const Located& located) {
    double turn = RequestedTurn(*located.layer, located.stored);
    if (located.placed == 0) return turn;
    if (located.entry->kind != kObjectEllipse) return 0.0;
    for (size_t k = 0; k < located.placed; k++) {
        const VectorPlacement& p = located.placements[k];
        double angle = (p.flags & VECTOR_PLACE_MIRRORED) ? -turn : turn;
        angle += MapAngle(p, 0.0);
        turn = angle != 0.0 ? 0.0 + angle : 0.0;
    }
    return turn;
}

std::shared_ptr<Layer> StoreInstances(const Layer& layer, size_t room, std::ptrdiff_t& change) {
    const auto held = [](const Layer& l) { return l.arena.heldBytes() + l.entries.size() * sizeof(Entry); };
    // The copies are held to the storage limit as they are stored, before
    // a layer of millions of them is multiplied out.
    const size_t most = held(layer) + room;
    auto rebuilt = std::make_shared<Layer>();
    std::memcpy(rebuilt->name, layer.name, sizeof rebuilt->name);
    rebuilt->flags = layer.flags;
    rebuilt->visible = layer.visible;
    const size_t count = ObjectsIn(layer);
    rebuilt->entries.reserve(count);
    Object object;
    Located located;
    for (size_t i = 0; i < count; ++i) {
        if (!Locate(layer, i, located)) throw std::bad_alloc();
        LoadLocated(located, object, true);
        const bool turned = located.placed == 0 ? located.entry->turned != 0 : LocatedTurn(located) != 0.0;
        AppendObject(*rebuilt, object);
        if (held(*rebuilt) > most) throw std::bad_alloc();
        if (turned) {
            rebuilt->turns[static_cast<uint32_t>(i)] = LocatedTurn(located);
            rebuilt->entries.back().turned = 1;
        }
    }
    change = static_cast<std::ptrdiff_t>(held(*rebuilt)) - static_cast<std::ptrdiff_t>(held(layer));
    return rebuilt;
}

}  // namespace vector_engine

using vector_engine::Guarded;
using vector_engine::Instance;
using vector_engine::Layer;

extern "C" int32_t VectorAddInstance(DrawingHandle* drawing, const LayerReference* layer, DrawingHandle* block,
                                     const VectorPlacement* placements, int32_t count) {
    EngineDrawing* state = vector_engine::StateOf(drawing);
    EngineDrawing* from = vector_engine::StateOf(block);
    if (!state || !from || state == from || (!placements && count > 0) || count < 0) return VECTOR_E_ARGUMENT;
    if (state->lostStatus != 1) return state->lostStatus;
    const int32_t layerIndex = layer ? layer->layer : state->activeLayer;
    if (layerIndex < 0 || static_cast<size_t>(layerIndex) >= state->layers.size()) return VECTOR_E_NOTFOUND;
    return Guarded([&]() -> int32_t {
        Instance instance;
        int32_t status = vector_engine::BlockLayers(*from, instance);
        if (status != 1) return status;
        size_t copies = 0;
        status = vector_engine::CheckPlacements(placements, count, copies);
        if (status != 1) return status;
        if (copies == 0 || instance.blockObjects == 0) return 1;
        if (copies > static_cast<size_t>(INT32_MAX) / instance.blockObjects) return VECTOR_E_NOMEM;
        instance.exact = vector_engine::DrawingRulesOf(drawing).exact;
        const Layer& current = *state->layers[static_cast<size_t>(layerIndex)];
        if (vector_engine::ObjectsIn(current) > static_cast<size_t>(INT32_MAX) - copies * instance.blockObjects)
            return VECTOR_E_NOMEM;
        instance.placements.assign(placements, placements + count);
        for (int32_t k = 0; k < count; k++) {
            instance.copyStarts.push_back(instance.copies);
            instance.copies += static_cast<size_t>(placements[k].columns) * static_cast<size_t>(placements[k].rows);
        }
        const Instance* last = current.instances.empty() ? nullptr : &current.instances.back();
        const bool follows = last && last->at == current.entries.size() && vector_engine::SameBlock(*last, instance);
        const bool counted = last && vector_engine::SameBlock(*last, instance);
        const size_t bytes = follows ? instance.placements.size() * (sizeof(VectorPlacement) + sizeof(size_t))
                                     : vector_engine::InstanceBytes(instance, from->storedBytes, counted);
        const size_t limit = vector_engine::StorageLimit();
        if (state->storedBytes >= limit || bytes > limit - state->storedBytes) return VECTOR_E_NOMEM;
        Layer& target = vector_engine::MutableLayer(*state, static_cast<size_t>(layerIndex));
        const size_t objects = instance.objects();
        const size_t depth = instance.depth;
        if (follows) {
            // Straight after an instance of the same block: its placements
            // grow, and the layer's objects stay in the same order.
            Instance& grown = target.instances.back();
            grown.placements.reserve(grown.placements.size() + instance.placements.size());
            grown.copyStarts.reserve(grown.copyStarts.size() + instance.copyStarts.size());
            for (size_t k = 0; k < instance.placements.size(); ++k) {
                grown.copyStarts.push_back(grown.copies + instance.copyStarts[k]);
                grown.placements.push_back(instance.placements[k]);
            }
            grown.copies += instance.copies;
        } else {
            instance.at = target.entries.size();
            instance.first = vector_engine::ObjectsIn(target);
            target.instances.push_back(std::move(instance));
        }
        target.instanced += objects;
        target.depth = std::max(target.depth, depth);
        state->storedBytes += bytes;
        return 1;
    });
}

namespace {

// The instanced group whose copy the entry's object is, and the object's
// index in its layer; null with status VECTOR_E_NOTFOUND for no such object
// and 0 for an object of no group.
const Instance* GroupOfEntry(const EngineDrawing& state, const ObjectEntry& entry, size_t& index, int32_t& status) {
    status = VECTOR_E_NOTFOUND;
    if (entry.layer < 0 || static_cast<size_t>(entry.layer) >= state.layers.size() || entry.object < 0)
        return nullptr;
    const Layer& layer = *state.layers[static_cast<size_t>(entry.layer)];
    index = static_cast<size_t>(entry.object);
    if (index >= vector_engine::ObjectsIn(layer)) return nullptr;
    status = 0;
    return vector_engine::InstanceAt(layer, index);
}

}  // namespace

extern "C" int32_t VectorGetInstance(DrawingHandle* drawing, const ObjectEntry* entry, VectorInstanceInfo* info) {
    EngineDrawing* state = vector_engine::StateOf(drawing);
    if (!state || !entry || !info || info->size < static_cast<int32_t>(sizeof(VectorInstanceInfo)))
        return VECTOR_E_ARGUMENT;
    size_t index = 0;
    int32_t status = 0;
    const Instance* group = GroupOfEntry(*state, *entry, index, status);
    if (!group) return status;
    // The counts fit: VectorAddInstance keeps a layer's objects within INT32_MAX.
    std::memset(info, 0, sizeof *info);
    info->size = static_cast<int32_t>(sizeof *info);
    info->first = static_cast<int32_t>(group->first);
    info->objects = static_cast<int32_t>(group->blockObjects);
    info->copies = static_cast<int32_t>(group->copies);
    info->placements = static_cast<int32_t>(group->placements.size());
    info->copy = static_cast<int32_t>((index - group->first) / group->blockObjects);
    info->placement = group->placements.front();
    // The block's layers, which groups of one block share, named by their
    // addresses (they live as long as the drawing holds the group).
    uint64_t name = group->exact ? 1469598103934665603ull : 1099511628211ull;
    for (const std::shared_ptr<const Layer>& blockLayer : group->block)
        name = (name ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(blockLayer.get()))) * 1099511628211ull;
    info->block[0] = static_cast<uint32_t>(name);
    info->block[1] = static_cast<uint32_t>(name >> 32);
    return 1;
}

extern "C" int32_t VectorGetCopyPlacement(DrawingHandle* drawing, const ObjectEntry* entry,
                                          VectorPlacement* placement) {
    EngineDrawing* state = vector_engine::StateOf(drawing);
    if (!state || !entry || !placement || placement->size < static_cast<int32_t>(sizeof(VectorPlacement)))
        return VECTOR_E_ARGUMENT;
    size_t index = 0;
    int32_t status = 0;
    const Instance* group = GroupOfEntry(*state, *entry, index, status);
    if (!group) return status;
    const size_t copy = (index - group->first) / group->blockObjects;
    // The last placement whose first copy is at or before this one.
    const auto after = std::upper_bound(group->copyStarts.begin(), group->copyStarts.end(), copy);
    *placement = group->placements[static_cast<size_t>(after - group->copyStarts.begin()) - 1];
    return 1;
}
