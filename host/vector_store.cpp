// Object storage of the vector engine: the chunked arena, the blob layout of
// an object, and the checks a caller's record passes before it is stored.
#include <algorithm>
#include <climits>
#include <limits>
#include <new>

#include "host/vector_internal.h"

namespace vector_engine {

namespace {

// Every kind with a point array keeps the array address at 32 and the count
// right after it, so one pair of offsets serves them all.
constexpr size_t kPointsOffset = offsetof(PolylineObject, points);
constexpr size_t kCountOffset = offsetof(PolylineObject, count);
constexpr size_t kTypesOffset = offsetof(PathObject, types);

#define SAME_ARRAY_FIELDS(T) \
    static_assert(offsetof(T, points) == kPointsOffset && offsetof(T, count) == kCountOffset, #T)
SAME_ARRAY_FIELDS(BezierObject);
SAME_ARRAY_FIELDS(PolygonObject);
SAME_ARRAY_FIELDS(ClosedCurveObject);
SAME_ARRAY_FIELDS(PathObject);
SAME_ARRAY_FIELDS(CurveObject);
SAME_ARRAY_FIELDS(PolyBezierObject);
#undef SAME_ARRAY_FIELDS

static_assert(sizeof(Entry) <= 32, "an index entry stays small");
static_assert(sizeof(PolygonObject) <= OBJECT_RECORD_MAX_SIZE && sizeof(PathObject) <= OBJECT_RECORD_MAX_SIZE &&
                  sizeof(ClosedCurveObject) <= OBJECT_RECORD_MAX_SIZE,
              "every record fits an Object");

size_t Padded4(size_t count) { return (count + 3) & ~size_t{3}; }

size_t BlobSize(int32_t kind, size_t count) {
    size_t size = RecordSize(kind);
    if (kind == kObjectEllipse) size += sizeof(double);
    if (count > (std::numeric_limits<size_t>::max() - size) / (sizeof(ObjectPoint) + 1)) throw std::bad_alloc();
    size += count * sizeof(ObjectPoint);
    if (kind == kObjectPath) size += Padded4(count);
    return size;
}

}  // namespace

// ---- Arena -------------------------------------------------------------------

Arena::Arena(const Arena& other) : size_(other.size_) {
    chunks_.reserve(other.chunks_.size());
    for (const auto& chunk : other.chunks_) {
        chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
        std::memcpy(chunks_.back().get(), chunk.get(), kChunkBytes);
    }
}

size_t Arena::Reserve(size_t count) {
    if (count > std::numeric_limits<size_t>::max() - size_) throw std::bad_alloc();
    size_t end = size_ + count;
    while (chunks_.size() * kChunkBytes < end) chunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
    size_t offset = size_;
    size_ = end;
    return offset;
}

size_t Arena::Append(const void* data, size_t count) {
    size_t offset = Reserve(count);
    Write(offset, data, count);
    return offset;
}

void Arena::Read(size_t offset, void* out, size_t count) const {
    auto* target = static_cast<uint8_t*>(out);
    while (count > 0) {
        size_t within = offset % kChunkBytes;
        size_t piece = std::min(count, kChunkBytes - within);
        std::memcpy(target, chunks_[offset / kChunkBytes].get() + within, piece);
        target += piece;
        offset += piece;
        count -= piece;
    }
}

void Arena::Write(size_t offset, const void* data, size_t count) {
    const auto* source = static_cast<const uint8_t*>(data);
    while (count > 0) {
        size_t within = offset % kChunkBytes;
        size_t piece = std::min(count, kChunkBytes - within);
        std::memcpy(chunks_[offset / kChunkBytes].get() + within, source, piece);
        source += piece;
        offset += piece;
        count -= piece;
    }
}

// ---- Records -------------------------------------------------------------------

size_t RecordSize(int32_t kind) {
    switch (kind) {
        case kObjectPoint: return sizeof(PointObject);
        case kObjectLine: return sizeof(LineObject);
        case kObjectRectangle: return sizeof(RectangleObject);
        case kObjectPolyline: return sizeof(PolylineObject);
        case kObjectBezier: return sizeof(BezierObject);
        case kObjectPolygon: return sizeof(PolygonObject);
        case kObjectEllipse: return sizeof(EllipseObject);
        case kObjectCircle: return sizeof(CircleObject);
        case kObjectArc: return sizeof(ArcObject);
        case kObjectClosedCurve: return sizeof(ClosedCurveObject);
        case kObjectPie:
        case kObjectChord: return sizeof(ChordObject);
        case kObjectPath: return sizeof(PathObject);
        case kObjectRoundRect: return sizeof(RoundRectObject);
        case kObjectCurve: return sizeof(CurveObject);
        case kObjectPolyBezier: return sizeof(PolyBezierObject);
        default: return 0;
    }
}

bool HasPoints(int32_t kind) {
    switch (kind) {
        case kObjectPolyline:
        case kObjectBezier:
        case kObjectPolygon:
        case kObjectClosedCurve:
        case kObjectPath:
        case kObjectCurve:
        case kObjectPolyBezier: return true;
        default: return false;
    }
}

void SetArrayFields(Object& object, ObjectPoint* points, int32_t count, uint8_t* types) {
    if (!HasPoints(object.kind)) return;
    std::memcpy(object.record + kPointsOffset, &points, sizeof points);
    std::memcpy(object.record + kCountOffset, &count, sizeof count);
    if (object.kind == kObjectPath) std::memcpy(object.record + kTypesOffset, &types, sizeof types);
}

int32_t ImportRecord(int32_t kind, const void* record, Object& out) {
    size_t size = RecordSize(kind);
    if (size == 0) return VECTOR_E_KIND;
    if (!record) return VECTOR_E_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(record);
    int32_t sizeWord;
    std::memcpy(&sizeWord, bytes, sizeof sizeWord);
    if (sizeWord < 0 || static_cast<size_t>(sizeWord) < size) return VECTOR_E_KIND;

    const ObjectPoint* points = nullptr;
    const uint8_t* types = nullptr;
    int32_t count = 0;
    if (HasPoints(kind)) {
        std::memcpy(&points, bytes + kPointsOffset, sizeof points);
        std::memcpy(&count, bytes + kCountOffset, sizeof count);
        if (kind == kObjectPath) std::memcpy(&types, bytes + kTypesOffset, sizeof types);
        if (count < 0) return VECTOR_E_ARGUMENT;
        if (count > 0 && !points) return VECTOR_E_ARGUMENT;
        if (kind == kObjectPath && count > 0 && !types) return VECTOR_E_ARGUMENT;
        if (kind == kObjectBezier && count < 4) return VECTOR_E_ARGUMENT;
        if (kind == kObjectPolyBezier && (count < 4 || count % 3 != 1)) return VECTOR_E_ARGUMENT;
    }

    out.kind = kind;
    std::memset(out.record, 0, sizeof out.record);
    std::memcpy(out.record, bytes, size);
    ObjectHeader header{};
    header.size = static_cast<int32_t>(size);
    header.kind = kind;
    std::memcpy(out.record, &header, sizeof header);
    out.points.assign(points, points + count);
    if (kind == kObjectPath) {
        out.types.assign(types, types + count);
    } else {
        out.types.clear();
    }
    out.ellipseAngle = 0.0;
    SetArrayFields(out, nullptr, count, nullptr);
    return 1;
}

// ---- Blobs -------------------------------------------------------------------

Object LoadObject(const Layer& layer, const Entry& entry) {
    Object object;
    object.kind = entry.kind;
    size_t size = RecordSize(entry.kind);
    size_t offset = static_cast<size_t>(entry.offset);
    layer.arena.Read(offset, object.record, size);
    offset += size;
    if (entry.kind == kObjectEllipse) {
        layer.arena.Read(offset, &object.ellipseAngle, sizeof(double));
        offset += sizeof(double);
    }
    if (entry.count > 0) {
        size_t count = static_cast<size_t>(entry.count);
        object.points.resize(count);
        layer.arena.Read(offset, object.points.data(), count * sizeof(ObjectPoint));
        offset += count * sizeof(ObjectPoint);
        if (entry.kind == kObjectPath) {
            object.types.resize(count);
            layer.arena.Read(offset, object.types.data(), count);
        }
    }
    return object;
}

void StoreObject(Layer& layer, Entry& entry, const Object& object) {
    if (object.points.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    size_t count = object.points.size();
    size_t size = BlobSize(object.kind, count);
    if (size > UINT32_MAX) throw std::bad_alloc();

    // A blob that outgrows its bytes moves to fresh space at the end of the
    // arena, except the arena's last blob, which grows where it is: an
    // object turned right after it was added (a rectangle becoming a
    // polygon) leaves no hole. Space is reserved before anything is written,
    // so that a failed allocation leaves the stored object as it was.
    size_t offset = static_cast<size_t>(entry.offset);
    bool moved = false;
    if (size > entry.capacity) {
        if (entry.capacity > 0 && offset + entry.capacity == layer.arena.size()) {
            layer.arena.Reserve(size - entry.capacity);
        } else {
            offset = layer.arena.Reserve(size);
            moved = true;
        }
        entry.capacity = static_cast<uint32_t>(size);
    }
    size_t at = RecordSize(object.kind);
    layer.arena.Write(offset, object.record, at);
    if (object.kind == kObjectEllipse) {
        layer.arena.Write(offset + at, &object.ellipseAngle, sizeof(double));
        at += sizeof(double);
    }
    if (count > 0) {
        layer.arena.Write(offset + at, object.points.data(), count * sizeof(ObjectPoint));
        at += count * sizeof(ObjectPoint);
        if (object.kind == kObjectPath) {
            static const uint8_t kZeros[4] = {0, 0, 0, 0};
            layer.arena.Write(offset + at, object.types.data(), count);
            layer.arena.Write(offset + at + count, kZeros, Padded4(count) - count);
        }
    }
    if (moved) entry.offset = offset;
    entry.kind = static_cast<uint8_t>(object.kind);
    entry.count = static_cast<int32_t>(count);
}

const Entry* FindEntry(const EngineDrawing* state, const ObjectEntry* entry) {
    if (!state || !entry) return nullptr;
    if (entry->layer < 0 || static_cast<size_t>(entry->layer) >= state->layers.size()) return nullptr;
    const Layer& layer = *state->layers[static_cast<size_t>(entry->layer)];
    if (entry->object < 0 || static_cast<size_t>(entry->object) >= layer.entries.size()) return nullptr;
    return &layer.entries[static_cast<size_t>(entry->object)];
}

double EllipseAngle(DrawingHandle* drawing, const ObjectEntry* entry) {
    try {
        EngineDrawing* state = StateOf(drawing);
        const Entry* found = FindEntry(state, entry);
        if (!found || found->kind != kObjectEllipse) return 0.0;
        const Layer& layer = *state->layers[static_cast<size_t>(entry->layer)];
        double angle = 0.0;
        layer.arena.Read(static_cast<size_t>(found->offset) + sizeof(EllipseObject), &angle, sizeof angle);
        return angle;
    } catch (...) {
        return 0.0;
    }
}

}  // namespace vector_engine
