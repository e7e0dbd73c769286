// The vector engine's drawings, layers and objects: the exported calls.
//
// Rotation rule (VectorRotateObject). The angle is rotation->z in degrees,
// counter-clockwise. The engine adds it to the angle it reports through
// VectorObjectRotation. A non-finite angle is only recorded. A finite one is
// applied to the stored geometry about the object's own centre:
//   - point, circle: unchanged;
//   - line: both ends turn about its midpoint;
//   - rectangle: becomes a polygon (kind 6) of its four turned corners
//     (x0, y0), (x1, y0), (x1, y1), (x0, y1), keeping pen and brush;
//   - polyline, Bezier, polygon, closed curve, path, curve, poly-Bezier:
//     every point turns about the mean of the points;
//   - arc, chord, pie: the start angle grows by the angle;
//   - ellipse: keeps the sum of its turns beside its record (painting and
//     path conversion apply it);
//   - rounded rectangle (kind 14): becomes a path (kind 13) of its turned
//     outline, keeping its pen.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "host/vector_internal.h"

using vector_engine::Entry;
using vector_engine::Guarded;
using vector_engine::Layer;
using vector_engine::NoteChange;
using vector_engine::Object;
using vector_engine::StateOf;

namespace {

Layer* LayerAt(EngineDrawing* state, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= state->layers.size()) return nullptr;
    return state->layers[static_cast<size_t>(index)].get();
}

void DropPath(EngineDrawing* state, int32_t layer, int32_t object) {
    std::lock_guard<std::mutex> lock(state->pathLock);
    state->paths.erase(vector_engine::PathKey(layer, object));
    state->paths.erase(vector_engine::ArcPathKey(layer, object));
}

// A change of one object of a layer with instanced groups: every copy is
// stored as an object of its own first (the objects and their indices stay
// as they were), within the storage limit. Throws std::bad_alloc.
void StoreCopies(EngineDrawing* state, int32_t layerIndex) {
    std::shared_ptr<Layer>& layer = state->layers[static_cast<size_t>(layerIndex)];
    if (layer->instances.empty()) return;
    const size_t limit = vector_engine::StorageLimit();
    const size_t room = state->storedBytes < limit ? limit - state->storedBytes : 0;
    std::ptrdiff_t change = 0;
    std::shared_ptr<Layer> stored = vector_engine::StoreInstances(*layer, room, change);
    layer = std::move(stored);
    state->storedBytes = change >= 0 ? state->storedBytes + static_cast<size_t>(change)
                                     : state->storedBytes - std::min(state->storedBytes, static_cast<size_t>(-change));
    std::lock_guard<std::mutex> lock(state->pathLock);
    for (auto at = state->paths.begin(); at != state->paths.end();) {
        at = static_cast<int32_t>((at->first >> 32) & 0x7FFFFFFF) == layerIndex ? state->paths.erase(at) : std::next(at);
    }
}

// A placed copy's record for VectorGetObjectData: arrays in fresh malloc'd
// blocks that VectorFreeObjectData releases.
int32_t ExportPlaced(const vector_engine::Located& located, void* record) {
    Object object;
    vector_engine::LoadLocated(located, object);
    ObjectPoint* points = nullptr;
    uint8_t* types = nullptr;
    const size_t count = object.points.size();
    if (vector_engine::HasPoints(object.kind) && count > 0) {
        points = static_cast<ObjectPoint*>(std::malloc(count * sizeof(ObjectPoint)));
        if (!points) return VECTOR_E_NOMEM;
        std::memcpy(points, object.points.data(), count * sizeof(ObjectPoint));
        if (object.kind == kObjectPath) {
            types = static_cast<uint8_t*>(std::malloc(count));
            if (!types) {
                std::free(points);
                return VECTOR_E_NOMEM;
            }
            std::memcpy(types, object.types.data(), count);
        }
    }
    if (vector_engine::HasPoints(object.kind)) {
        std::memcpy(object.record + offsetof(PolylineObject, points), &points, sizeof points);
        if (object.kind == kObjectPath) std::memcpy(object.record + offsetof(PathObject, types), &types, sizeof types);
    }
    std::memcpy(record, object.record, vector_engine::RecordSize(object.kind));
    return 1;
}

void ClearContents(EngineDrawing* state) {
    {
        std::lock_guard<std::mutex> lock(state->pathLock);
        state->paths.clear();
    }
    NoteChange(*state);
    state->layers.clear();
    state->activeLayer = -1;
    state->storedBytes = 0;
}

bool FetchKindMatches(int32_t requested, int32_t stored) {
    if (requested == stored) return true;
    // A pie and a chord share one record; kind 11 fetches both.
    return requested == kObjectPie && stored == kObjectChord;
}

int32_t SaturatedCount(size_t count) { return count > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(count); }

}  // namespace

// ---- Drawings -------------------------------------------------------------------

extern "C" int32_t VectorInit(DrawingHandle* drawing) {
    if (!drawing) return VECTOR_E_ARGUMENT;
    return Guarded([&]() -> int32_t {
        EngineDrawing* state = new (std::nothrow) EngineDrawing;
        if (!state) return VECTOR_E_NOMEM;
        drawing->state.engine = state;
        return 1;
    });
}

extern "C" int32_t VectorPrepare(DrawingHandle* drawing) {
    return StateOf(drawing) ? 1 : VECTOR_E_ARGUMENT;
}

extern "C" int32_t VectorFree(DrawingHandle* drawing) {
    if (!drawing) return VECTOR_E_ARGUMENT;
    delete drawing->state.engine;
    drawing->state.engine = nullptr;
    return 1;
}

extern "C" int32_t VectorCopy(DrawingHandle* target, const DrawingHandle* source, int32_t) {
    EngineDrawing* to = StateOf(target);
    EngineDrawing* from = StateOf(source);
    if (!to || !from) return VECTOR_E_ARGUMENT;
    if (from->lostStatus != 1) return from->lostStatus;
    if (to == from) return 1;
    // The copy is built aside; the target's old contents go only once it is
    // complete, and on failure the target is left without layers.
    try {
        // The layers are shared until either drawing changes one of them
        // (MutableLayer copies it then).
        std::vector<std::shared_ptr<Layer>> layers(from->layers);
        ClearContents(to);
        NoteChange(*to);
        to->layers.swap(layers);
        to->activeLayer = from->activeLayer;
        to->background = from->background;
        to->storedBytes = from->storedBytes;
        // The words that say how the objects are to be read (exact pens in
        // the file's unit) go with them.
        target->geometry = source->geometry;
        target->unit = source->unit;
        target->source = source->source;
        target->plating = source->plating;
        return 1;
    } catch (...) {
    }
    try {
        ClearContents(to);
    } catch (...) {
        NoteChange(*to);
        to->layers.clear();
        to->activeLayer = -1;
    }
    return VECTOR_E_NOMEM;
}

// ---- View settings --------------------------------------------------------------

extern "C" int32_t VectorSetLoadOption(DrawingHandle* drawing, int32_t option) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    state->view.loadOption = option;
    return 1;
}

extern "C" int32_t VectorResetOffset(DrawingHandle* drawing, void*, void*) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    ++state->view.offsetResets;
    return state->lostStatus;
}

extern "C" int32_t VectorResetRotation(DrawingHandle* drawing, void*) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    ++state->view.rotationResets;
    return state->lostStatus;
}

extern "C" int32_t VectorResetScale(DrawingHandle* drawing, void*) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    ++state->view.scaleResets;
    return state->lostStatus;
}

extern "C" int32_t VectorSetOrigin(DrawingHandle* drawing, const int32_t* origin) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    if (origin) {
        state->view.origin[0] = origin[0];
        state->view.origin[1] = origin[1];
        state->view.hasOrigin = true;
    }
    return 1;
}

// ---- Colours ----------------------------------------------------------------------

extern "C" void VectorInitObject(void*) {
    // The engine fills a record's header when it stores it; a fresh record
    // needs nothing from it.
}

extern "C" uint32_t VectorGetBackgroundColor(DrawingHandle* drawing) {
    const EngineDrawing* state = vector_engine::SettingsOf(drawing);
    return state ? state->background : 0;
}

extern "C" int32_t VectorSetBackgroundColor(DrawingHandle* drawing, uint32_t color) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    state->background = color;
    return 1;
}

// ---- Layers -------------------------------------------------------------------------

extern "C" int32_t VectorGetActiveLayer(DrawingHandle* drawing, LayerReference* layer) {
    const EngineDrawing* state = vector_engine::SettingsOf(drawing);
    if (!state || !layer) return VECTOR_E_ARGUMENT;
    if (state->activeLayer < 0) return VECTOR_E_NOTFOUND;
    layer->layer = state->activeLayer;
    layer->reserved = 0;
    return 1;
}

namespace {

// What one layer takes before it holds an object: the record, the shared
// pointer's block and the list's slot, rounded up.
constexpr size_t kLayerBytes = (sizeof(Layer) + 32 + sizeof(std::shared_ptr<Layer>) + 63) / 64 * 64;

}  // namespace

extern "C" int32_t VectorAddLayer(DrawingHandle* drawing, const LayerDescriptor* descriptor, LayerReference* layer,
                                  int32_t flags) {
    // A new layer changes no object waiting to be stored in another one.
    EngineDrawing* state = vector_engine::SettingsOf(drawing);
    if (!state || !descriptor) return VECTOR_E_ARGUMENT;
    if (descriptor->size < static_cast<int32_t>(sizeof(LayerDescriptor))) return VECTOR_E_ARGUMENT;
    if (state->layers.size() >= static_cast<size_t>(INT32_MAX)) return VECTOR_E_NOMEM;
    // A layer takes its record, its maps and its place in the list, objects
    // or not: it counts against the storage limit as an object does, so that
    // a file of a million polarity changes gets a status instead of taking
    // the machine's memory.
    const size_t limit = vector_engine::StorageLimit();
    if (state->storedBytes >= limit || kLayerBytes > limit - state->storedBytes) return VECTOR_E_NOMEM;
    return Guarded([&]() -> int32_t {
        auto added = std::make_shared<Layer>();
        size_t length = 0;
        while (length < 63 && descriptor->name[length] != 0) {
            added->name[length] = descriptor->name[length];
            ++length;
        }
        std::fill(added->name + length, added->name + 64, uint16_t{0});
        added->flags = flags;
        added->visible = descriptor->visible;
        NoteChange(*state);
        state->layers.push_back(std::move(added));
        state->storedBytes += kLayerBytes;
        if (layer) {
            layer->layer = static_cast<int32_t>(state->layers.size() - 1);
            layer->reserved = 0;
        }
        return 1;
    });
}

extern "C" int32_t VectorSetActiveLayer(DrawingHandle* drawing, const LayerReference* layer) {
    // Objects waiting to be stored carry their layer: they stay queued.
    EngineDrawing* state = vector_engine::SettingsOf(drawing);
    if (!state || !layer) return VECTOR_E_ARGUMENT;
    if (!LayerAt(state, layer->layer)) return VECTOR_E_NOTFOUND;
    state->activeLayer = layer->layer;
    return 1;
}

extern "C" int32_t VectorLayerCount(DrawingHandle* drawing) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    return SaturatedCount(state->layers.size());
}

extern "C" int32_t VectorLayerName(DrawingHandle* drawing, int32_t index, uint16_t* name, int32_t capacity) {
    EngineDrawing* state = StateOf(drawing);
    if (!state || !name || capacity <= 0) return VECTOR_E_ARGUMENT;
    Layer* layer = LayerAt(state, index);
    if (!layer) return VECTOR_E_NOTFOUND;
    int32_t at = 0;
    while (at < capacity - 1 && at < 63 && layer->name[at] != 0) {
        name[at] = layer->name[at];
        ++at;
    }
    name[at] = 0;
    return 1;
}

extern "C" int32_t VectorLayerFlags(DrawingHandle* drawing, int32_t index) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    Layer* layer = LayerAt(state, index);
    if (!layer) return VECTOR_E_NOTFOUND;
    return layer->flags & INT32_MAX;
}

extern "C" int32_t VectorObjectCount(DrawingHandle* drawing) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    size_t total = 0;
    for (const auto& layer : state->layers) total += vector_engine::ObjectsIn(*layer);
    return SaturatedCount(total);
}

// ---- Objects ------------------------------------------------------------------------

extern "C" int32_t VectorAddObject(DrawingHandle* drawing, const LayerReference* layer, int32_t kind,
                                   const void* record, ObjectReference* reference) {
    // Objects queued before this one stay queued (vector_queue.cpp).
    EngineDrawing* state = vector_engine::SettingsOf(drawing);
    if (!state || !record) return VECTOR_E_ARGUMENT;
    if (vector_engine::RecordSize(kind) == 0) return VECTOR_E_KIND;
    if (state->lostStatus != 1) return state->lostStatus;
    int32_t layerIndex = layer ? layer->layer : state->activeLayer;
    if (!LayerAt(state, layerIndex)) return VECTOR_E_NOTFOUND;
    const int32_t queued = Guarded([&]() -> int32_t {
        int32_t object = 0;
        const int32_t status = vector_engine::QueueObject(*state, layerIndex, kind, record, object);
        if (status == 1 && reference) {
            std::memset(reference, 0, sizeof *reference);
            reference->layer = layerIndex;
            reference->object = object;
        }
        return status;
    });
    if (queued != vector_engine::kNotQueued) return queued;
    if (state->lostStatus != 1) return state->lostStatus;
    if (vector_engine::ObjectsIn(*state->layers[static_cast<size_t>(layerIndex)]) >= static_cast<size_t>(INT32_MAX))
        return VECTOR_E_NOMEM;
    // Within the storage limit, judged by the record as given; what the
    // object then takes once stored is what counts against it.
    const size_t limit = vector_engine::StorageLimit();
    if (state->storedBytes >= limit || vector_engine::RecordBytes(kind, record) > limit - state->storedBytes)
        return VECTOR_E_NOMEM;
    return Guarded([&]() -> int32_t {
        Layer& target = vector_engine::MutableLayer(*state, static_cast<size_t>(layerIndex));
        int32_t status = vector_engine::AppendRecord(target, kind, record, state->storedBytes);
        if (status != 1) return status;
        if (reference) {
            std::memset(reference, 0, sizeof *reference);
            reference->layer = layerIndex;
            reference->object = static_cast<int32_t>(vector_engine::ObjectsIn(target) - 1);
        }
        return 1;
    });
}

extern "C" int32_t VectorRotateObject(DrawingHandle* drawing, const ObjectPoint* rotation,
                                      const ObjectReference* reference, int32_t, int32_t) {
    EngineDrawing* state = vector_engine::SettingsOf(drawing);
    if (!state || !rotation || !reference) return VECTOR_E_ARGUMENT;
    // An object still waiting to be stored is turned after it, in order.
    const int32_t queued = Guarded(
        [&] { return vector_engine::QueueTurn(*state, reference->layer, reference->object, rotation->z); });
    if (queued != vector_engine::kNotQueued) return queued;
    state = StateOf(drawing);
    ObjectEntry named{static_cast<int32_t>(sizeof(ObjectEntry)), 0, reference->layer, reference->object};
    vector_engine::Located located;
    if (!vector_engine::Locate(state, &named, located)) return VECTOR_E_NOTFOUND;
    double degrees = rotation->z;
    size_t index = static_cast<size_t>(reference->object);
    return Guarded([&]() -> int32_t {
        StoreCopies(state, reference->layer);
        Layer& layer = vector_engine::MutableLayer(*state, static_cast<size_t>(reference->layer));
        vector_engine::TurnStored(layer, index, degrees);
        if (std::isfinite(degrees)) DropPath(state, reference->layer, reference->object);
        return 1;
    });
}

extern "C" double VectorObjectRotation(DrawingHandle* drawing, const ObjectEntry* entry) {
    EngineDrawing* state = StateOf(drawing);
    vector_engine::Located located;
    if (!vector_engine::Locate(state, entry, located)) return 0.0;
    return vector_engine::LocatedTurn(located);
}

extern "C" int32_t VectorEnumObjects(DrawingHandle* drawing, VectorEnumCallback callback, void* user, int32_t flags) {
    EngineDrawing* state = StateOf(drawing);
    if (!state || !callback) return VECTOR_E_ARGUMENT;
    if (state->lostStatus != 1) return state->lostStatus;
    return Guarded([&]() -> int32_t {
        // By index: the callback may read and change objects of this drawing.
        vector_engine::Located located;
        for (size_t l = 0; l < state->layers.size(); ++l) {
            for (size_t i = 0; i < vector_engine::ObjectsIn(*state->layers[l]); ++i) {
                const Layer& layer = *state->layers[l];
                const int32_t kind = layer.instances.empty()                 ? layer.entries[i].kind
                                     : vector_engine::Locate(layer, i, located) ? located.kind
                                                                                : 0;
                ObjectEntry entry{static_cast<int32_t>(sizeof(ObjectEntry)), kind, static_cast<int32_t>(l),
                                  static_cast<int32_t>(i)};
                int32_t result = callback(drawing, &entry, user);
                if (result == VECTOR_ENUM_SKIP_COPIES && (flags & VECTOR_ENUM_SKIPS)) {
                    const vector_engine::Instance* group = vector_engine::InstanceAt(*state->layers[l], i);
                    if (group) {
                        i = group->first + group->objects() - 1;
                        continue;
                    }
                }
                if (result == VECTOR_ENUM_SKIP_COPY && (flags & VECTOR_ENUM_SKIPS)) {
                    const vector_engine::Instance* group = vector_engine::InstanceAt(*state->layers[l], i);
                    if (group) {
                        const size_t copy = (i - group->first) / group->blockObjects;
                        i = group->first + (copy + 1) * group->blockObjects - 1;
                        continue;
                    }
                }
                if (result != 1) return result;
            }
        }
        return 1;
    });
}

extern "C" int32_t VectorGetObjectData(DrawingHandle* drawing, const ObjectEntry* entry, int32_t kind, void* record) {
    EngineDrawing* state = StateOf(drawing);
    if (!state || !entry || !record) return VECTOR_E_ARGUMENT;
    const bool withoutPoints = kind == (kObjectPolygon | VECTOR_FETCH_WITHOUT_POINTS);
    if (withoutPoints) kind = kObjectPolygon;
    vector_engine::Located located;
    if (!vector_engine::Locate(state, entry, located)) return VECTOR_E_NOTFOUND;
    if (!FetchKindMatches(kind, located.kind)) return VECTOR_E_KIND;
    if (located.placed > 0) return Guarded([&] { return ExportPlaced(located, record); });
    const Entry* found = located.entry;
    return Guarded([&]() -> int32_t {
        // Decoded straight into the caller's record; the arrays are copies
        // in fresh malloc'd blocks, and nothing is changed on failure.
        const Layer& layer = *state->layers[static_cast<size_t>(entry->layer)];
        // A kind without arrays cannot fail: its record is decoded in place.
        if (!vector_engine::HasPoints(found->kind)) {
            vector_engine::DecodeRecord(layer, *found, static_cast<uint8_t*>(record));
            return 1;
        }
        alignas(8) uint8_t bytes[OBJECT_RECORD_MAX_SIZE];
        vector_engine::BlobArrays arrays = vector_engine::DecodeRecord(layer, *found, bytes);
        // The record alone: its pointer fields are null as decoded.
        if (withoutPoints) {
            std::memcpy(record, bytes, vector_engine::RecordSize(found->kind));
            return 1;
        }
        if (vector_engine::HasPoints(found->kind)) {
            ObjectPoint* points = nullptr;
            uint8_t* types = nullptr;
            if (arrays.count > 0) {
                points = static_cast<ObjectPoint*>(std::malloc(arrays.count * sizeof(ObjectPoint)));
                if (!points) return VECTOR_E_NOMEM;
                vector_engine::DecodePoints(arrays, points);
                // A polygon's arcs are handed out as their chords.
                if (found->kind == kObjectPolygon && vector_engine::HasArcs(points, arrays.count)) {
                    std::vector<ObjectPoint> chords;
                    try {
                        vector_engine::FlattenArcs(points, arrays.count, chords);
                    } catch (...) {
                        std::free(points);
                        throw;
                    }
                    std::free(points);
                    if (chords.size() > static_cast<size_t>(INT32_MAX)) return VECTOR_E_NOMEM;
                    points = static_cast<ObjectPoint*>(std::malloc(chords.size() * sizeof(ObjectPoint)));
                    if (!points) return VECTOR_E_NOMEM;
                    std::memcpy(points, chords.data(), chords.size() * sizeof(ObjectPoint));
                    const int32_t count = static_cast<int32_t>(chords.size());
                    std::memcpy(bytes + offsetof(PolygonObject, count), &count, sizeof count);
                }
                if (found->kind == kObjectPath) {
                    types = static_cast<uint8_t*>(std::malloc(arrays.count));
                    if (!types) {
                        std::free(points);
                        return VECTOR_E_NOMEM;
                    }
                    std::memcpy(types, vector_engine::BlobTypes(arrays), arrays.count);
                }
            }
            std::memcpy(bytes + offsetof(PolylineObject, points), &points, sizeof points);
            if (found->kind == kObjectPath) std::memcpy(bytes + offsetof(PathObject, types), &types, sizeof types);
        }
        std::memcpy(record, bytes, vector_engine::RecordSize(found->kind));
        return 1;
    });
}

extern "C" int32_t VectorFreeObjectData(int32_t kind, void* record) {
    if (!record) return VECTOR_E_ARGUMENT;
    if (vector_engine::RecordSize(kind) == 0) return VECTOR_E_KIND;
    if (!vector_engine::HasPoints(kind)) return 1;
    auto* bytes = static_cast<uint8_t*>(record);
    ObjectPoint* points;
    std::memcpy(&points, bytes + offsetof(PolylineObject, points), sizeof points);
    std::free(points);
    points = nullptr;
    std::memcpy(bytes + offsetof(PolylineObject, points), &points, sizeof points);
    if (kind == kObjectPath) {
        uint8_t* types;
        std::memcpy(&types, bytes + offsetof(PathObject, types), sizeof types);
        std::free(types);
        types = nullptr;
        std::memcpy(bytes + offsetof(PathObject, types), &types, sizeof types);
    }
    return 1;
}

extern "C" int32_t VectorSetObjectData(DrawingHandle* drawing, const ObjectEntry* entry, int32_t kind,
                                       const void* record) {
    EngineDrawing* state = StateOf(drawing);
    if (!state || !entry || !record) return VECTOR_E_ARGUMENT;
    vector_engine::Located located;
    if (!vector_engine::Locate(state, entry, located)) return VECTOR_E_NOTFOUND;
    const int32_t knownKind = located.kind;
    if (!FetchKindMatches(kind, knownKind)) return VECTOR_E_KIND;
    return Guarded([&]() -> int32_t {
        Object object;
        int32_t status = vector_engine::ImportRecord(knownKind, record, object);
        if (status != 1) return status;
        // An ellipse keeps its turn across a change of its record.
        if (knownKind == kObjectEllipse) object.ellipseAngle = vector_engine::EllipseAngle(drawing, entry);
        StoreCopies(state, entry->layer);
        Layer& layer = vector_engine::MutableLayer(*state, static_cast<size_t>(entry->layer));
        vector_engine::StoreObject(layer, layer.entries[static_cast<size_t>(entry->object)], object);
        DropPath(state, entry->layer, entry->object);
        return 1;
    });
}

// ---- Pens and brushes ---------------------------------------------------------------

extern "C" int32_t VectorGetPen(const void* pen, PenInfo* info) {
    if (!pen || !info) return VECTOR_E_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(pen);
    std::memcpy(&info->style, bytes + 4, sizeof info->style);
    std::memcpy(&info->width, bytes + 8, sizeof info->width);
    std::memcpy(&info->color, bytes + 16, sizeof info->color);
    info->reserved = 0;
    return 1;
}

extern "C" int32_t VectorGetBrush(const void* brush, BrushInfo* info) {
    if (!brush || !info) return VECTOR_E_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(brush);
    std::memcpy(&info->style, bytes + 8, sizeof info->style);
    std::memcpy(&info->color, bytes + 12, sizeof info->color);
    info->reserved = 0;
    return 1;
}
