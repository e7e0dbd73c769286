// Internal structures of the vector engine, shared by its sources and the
// painter. Nothing here is exported from the library.
//
// Storage. Each layer keeps one chunked byte arena and a small index entry
// per object. An object's bytes form one blob in the arena:
//
//   [record, sizeof of its kind][ellipse angle, 8 bytes, kind 7 only]
//   [points, 28 bytes each][type bytes, kind 13 only, padded to 4]
//
// Pointer fields inside a stored record are null; the points and types of
// the blob stand for them. A changed object is written back in place when
// its new blob fits the bytes it had, and appended otherwise. No object has
// a heap block of its own.
#ifndef GERBERFILTER_HOST_VECTOR_INTERNAL_H
#define GERBERFILTER_HOST_VECTOR_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/vector.h"

namespace vector_engine {

// A growable byte store made of fixed chunks: appending never moves what is
// stored, and the slack is at most one chunk.
class Arena {
public:
    static constexpr size_t kChunkBytes = size_t{1} << 16;

    Arena() = default;
    Arena(const Arena& other);
    Arena& operator=(const Arena&) = delete;

    size_t size() const { return size_; }
    size_t heldBytes() const { return chunks_.size() * kChunkBytes; }
    // Appends count bytes and returns their offset. Throws std::bad_alloc.
    size_t Append(const void* data, size_t count);
    // Adds count uninitialised bytes and returns their offset.
    size_t Reserve(size_t count);
    void Read(size_t offset, void* out, size_t count) const;
    void Write(size_t offset, const void* data, size_t count);

private:
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    size_t size_ = 0;
};

// The index entry of one object.
struct Entry {
    uint64_t offset;    // start of the object's blob in its layer's arena
    double requested;   // sum of the turns asked for, degrees
    uint32_t capacity;  // bytes the blob may use at offset
    int32_t count;      // points in the blob
    uint8_t kind;
};

struct Layer {
    uint16_t name[64];
    int32_t flags = 0;
    int32_t visible = 1;
    Arena arena;
    std::deque<Entry> entries;
};

struct ViewSettings {
    int32_t loadOption = 0;
    int32_t offsetResets = 0;
    int32_t rotationResets = 0;
    int32_t scaleResets = 0;
    int32_t origin[2] = {0, 0};
    bool hasOrigin = false;
};

// An engine-owned path handed out by VectorGetObjectPath.
struct CachedPath {
    ObjectPath path{};
    std::vector<ObjectPoint> points;
    std::vector<uint8_t> types;
};

// An object taken out of storage (or from a caller's record) to be read,
// converted or changed. record holds the kind's struct; its pointer fields
// are null and points/types hold the arrays.
struct Object {
    int32_t kind = 0;
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE] = {};
    std::vector<ObjectPoint> points;
    std::vector<uint8_t> types;
    double ellipseAngle = 0.0;  // degrees, counter-clockwise; kind 7 only

    template <class T>
    T As() const {
        static_assert(sizeof(T) <= OBJECT_RECORD_MAX_SIZE);
        T value;
        std::memcpy(&value, record, sizeof value);
        return value;
    }
    template <class T>
    void Put(const T& value) {
        static_assert(sizeof(T) <= OBJECT_RECORD_MAX_SIZE);
        std::memset(record, 0, sizeof record);
        std::memcpy(record, &value, sizeof value);
    }
};

// sizeof the record struct of a kind the engine holds; 0 for other kinds.
size_t RecordSize(int32_t kind);
// Kinds whose records point at a point array.
bool HasPoints(int32_t kind);

// Checks a caller's record of the given kind and copies it and its arrays
// into out (the stored header gets the size and kind; its engine bytes are
// cleared). Returns 1 or a VECTOR_E_* status.
int32_t ImportRecord(int32_t kind, const void* record, Object& out);
// Writes the array pointers and the count into out's record bytes.
void SetArrayFields(Object& object, ObjectPoint* points, int32_t count, uint8_t* types);

Object LoadObject(const Layer& layer, const Entry& entry);
void StoreObject(Layer& layer, Entry& entry, const Object& object);

// The path of an object (ellipses turned by their kept angle).
void BuildPath(const Object& object, std::vector<ObjectPoint>& points, std::vector<uint8_t>& types);
// Applies a finite turn (degrees, counter-clockwise) to the object's
// geometry about its own centre; may change its kind (3 to 6, 14 to 13).
void TurnObject(Object& object, double degrees);

struct Bounds {
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    bool any = false;
    // Points with a coordinate that is not finite are left out.
    void Add(double x, double y);
};
// Adds the finite parts of the object's geometry to bounds.
void AddExtent(const Object& object, Bounds& bounds);
// The extent of every object: 1, or VECTOR_E_EMPTY when nothing is finite.
int32_t DrawingExtent(EngineDrawing* state, Bounds& bounds);

// The object an entry names, or null.
const Entry* FindEntry(const EngineDrawing* state, const ObjectEntry* entry);

// The turn an ellipse keeps beside its record, in degrees counter-clockwise
// about its centre: the painter applies it. 0 for other kinds and for an
// entry that names no object.
double EllipseAngle(DrawingHandle* drawing, const ObjectEntry* entry);

// Sine and cosine of an angle in degrees, exact at multiples of 90.
void SinCosDegrees(double degrees, double& sine, double& cosine);

}  // namespace vector_engine

struct EngineDrawing {
    std::vector<std::unique_ptr<vector_engine::Layer>> layers;
    int32_t activeLayer = -1;
    uint32_t background = 0;
    vector_engine::ViewSettings view;
    // Guards the path cache, so that reading calls (data, paths, extent)
    // may run on one drawing from several threads.
    std::mutex pathLock;
    std::unordered_map<uint64_t, std::unique_ptr<vector_engine::CachedPath>> paths;
};

namespace vector_engine {

inline EngineDrawing* StateOf(const DrawingHandle* drawing) { return drawing ? drawing->state.engine : nullptr; }

inline uint64_t PathKey(int32_t layer, int32_t object) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(layer)) << 32) | static_cast<uint32_t>(object);
}

// Runs body, turning what the standard library may throw into a status.
template <class Body>
int32_t Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VECTOR_E_NOMEM;
    } catch (...) {
        return VECTOR_E_NOMEM;
    }
}

}  // namespace vector_engine

#endif
