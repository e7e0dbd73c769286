// Internal structures of the vector engine, shared by its sources and the
// painter. Nothing here is exported from the library.
//
// Storage. Each layer keeps one arena of byte chunks, an 8-byte index entry
// per object and a table of base records. An object's bytes form one
// contiguous blob in the arena, encoded against one base record of its kind
// (or against a record of zeros):
//
//   [bytes the blob may use, varint]
//   [base number + 1, varint; 0 for the zero record]
//   [mask, one bit per 32-bit word of the record: the word differs from the base]
//   [the differing words]
//   [ellipse angle, 8 bytes, kind 7 only]
//   [kinds with points: a point format byte, the type bytes (kind 13 only),
//    then the points as grid units, as x and y, or whole (vector_store.cpp)]
//
// Objects of one kind mostly share their header, pen and brush, so a blob
// holds little more than the coordinates. Pointer fields inside a stored
// record are null and its count word holds the number of points. A changed
// object is written back in place when its new blob fits the bytes it had,
// and appended otherwise. No object has a heap block of its own.
//
// Layers are shared between drawings after VectorCopy and copied on the
// first change (MutableLayer), so a copy costs no storage until one side
// changes.
//
// With GBR_ENGINE_QUEUE=1, a drawing with many objects encodes them on a
// thread of its own: added objects wait in its add queue (vector_queue.cpp)
// until that thread has stored them, and StateOf waits for that before any
// call reads or changes objects.
#ifndef GERBERFILTER_HOST_VECTOR_INTERNAL_H
#define GERBERFILTER_HOST_VECTOR_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/vector.h"

namespace vector_engine {

// A growable store of contiguous blobs: appending never moves what is
// stored. A location is the chunk number in the high 32 bits and the offset
// inside the chunk in the low 32 bits.
class Arena {
public:
    static constexpr size_t kChunkBytes = size_t{1} << 16;
    static constexpr size_t kFirstChunkBytes = size_t{1} << 10;
    // Blobs larger than this get a chunk of their own.
    static constexpr size_t kLargeBlob = kChunkBytes / 4;

    Arena() = default;
    Arena(const Arena& other);
    Arena& operator=(const Arena&) = delete;

    // Bytes held in chunks, used or not.
    size_t heldBytes() const { return held_; }
    // count contiguous uninitialised bytes; returns their location. Throws
    // std::bad_alloc.
    uint64_t Reserve(size_t count);
    // Whether the blob at location with the given capacity can grow to
    // newCapacity where it is (it is the last blob of the last chunk and the
    // chunk has room); grows it when it can.
    bool GrowInPlace(uint64_t location, size_t capacity, size_t newCapacity);
    uint8_t* At(uint64_t location) {
        return chunks_[static_cast<size_t>(location >> 32)].data.get() + static_cast<uint32_t>(location);
    }
    const uint8_t* At(uint64_t location) const {
        return chunks_[static_cast<size_t>(location >> 32)].data.get() + static_cast<uint32_t>(location);
    }

private:
    struct Chunk {
        std::unique_ptr<uint8_t[]> data;
        size_t capacity = 0;
        size_t used = 0;
    };
    std::vector<Chunk> chunks_;
    size_t held_ = 0;
    size_t open_ = SIZE_MAX;  // the chunk small blobs are appended to
};

// The largest kind code the engine holds.
inline constexpr int32_t kMaxKind = 19;
// Bases a layer tries first for each kind.
inline constexpr size_t kRecentBases = 4;

// The index entry of one object: where its blob is (the chunk, and the
// offset in it: small blobs share chunks of at most 64 KiB, a large one has
// a chunk of its own at offset 0), its kind, and whether it was turned. The
// bytes the blob may use are the varint at its start.
struct Entry {
    uint32_t chunk;
    uint16_t offset;
    uint8_t kind;
    uint8_t turned;     // 1 when the layer's turn table holds a requested angle

    uint64_t location() const { return (static_cast<uint64_t>(chunk) << 32) | offset; }
    void SetLocation(uint64_t location) {
        chunk = static_cast<uint32_t>(location >> 32);
        offset = static_cast<uint16_t>(location);
    }
};

struct Layer;

// An instanced group inside a layer: a block's objects (the objects of its
// layers, in order) placed once for each copy of each placement. The layer
// stores only the block (shared, never changed) and the placements; its
// objects are expanded when they are read (vector_instance.cpp).
struct Instance {
    size_t at = 0;     // stored objects of the layer before the first copy
    size_t first = 0;  // the index of the first copy's first object in the layer
    std::vector<std::shared_ptr<const Layer>> block;
    std::vector<size_t> blockStarts;  // per block layer: its first object in the block
    size_t blockObjects = 0;
    std::vector<VectorPlacement> placements;
    std::vector<size_t> copyStarts;   // per placement: its first copy
    size_t copies = 0;
    bool exact = false;  // pen widths are millionths (rounded to the nearest when scaled)
    size_t depth = 1;    // instances inside instances, this one included
    size_t objects() const { return copies * blockObjects; }
};

struct Layer {
    uint16_t name[64];
    int32_t flags = 0;
    int32_t visible = 1;
    Arena arena;
    std::vector<Entry> entries;
    // Base records (each the record size of its kind), found by a hash of
    // their words other than the geometry, and per kind the base numbers
    // (+ 1) used last.
    std::vector<std::vector<uint8_t>> bases;
    std::vector<uint8_t> baseKinds;
    std::unordered_map<uint64_t, uint32_t> baseIndex;
    uint32_t recentBases[kMaxKind + 1][kRecentBases] = {};  // newest first; 0: none
    // Sum of the turns asked for, degrees, of the objects whose entry says so.
    std::unordered_map<uint32_t, double> turns;
    // Kept by the adding thread while objects of the layer wait in the
    // drawing's add queue (vector_queue.cpp): the settling the count was
    // taken in, and the objects the layer holds once they are stored.
    // Instanced groups among the stored objects, in order, and the objects
    // they give together: the layer holds entries.size() + instanced objects.
    std::vector<Instance> instances;
    size_t instanced = 0;
    size_t depth = 0;  // the deepest of its instances
    uint64_t queueEpoch = 0;
    size_t queueFirst = 0;  // the first object queued in that settling
    size_t promised = 0;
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
inline constexpr uint16_t kRecordSizes[kMaxKind + 1] = {
    0, sizeof(PointObject), sizeof(LineObject), sizeof(RectangleObject), sizeof(PolylineObject),
    sizeof(BezierObject), sizeof(PolygonObject), sizeof(EllipseObject), sizeof(CircleObject), sizeof(ArcObject),
    sizeof(ClosedCurveObject), sizeof(ChordObject), sizeof(ChordObject), sizeof(PathObject),
    sizeof(RoundRectObject), 0, 0, 0, sizeof(CurveObject), sizeof(PolyBezierObject)};
constexpr size_t RecordSize(int32_t kind) { return kind >= 0 && kind <= kMaxKind ? kRecordSizes[kind] : 0; }
// Kinds whose records point at a point array.
inline bool HasPoints(int32_t kind) {
    return kind == kObjectPolyline || kind == kObjectBezier || kind == kObjectPolygon || kind == kObjectClosedCurve ||
           kind == kObjectPath || kind == kObjectCurve || kind == kObjectPolyBezier;
}

// A caller's record checked and made ready for storage: the stored header
// (size and kind), engine bytes and pointer fields cleared, in a buffer of
// RecordSize(kind) bytes; the arrays are still the caller's.
struct NormalRecord {
    int32_t kind = 0;
    const ObjectPoint* points = nullptr;
    const uint8_t* types = nullptr;  // kind 13
    size_t count = 0;
};
// Checks record like AppendRecord and writes its normal form into bytes.
// Returns 1 or a VECTOR_E_* status.
int32_t NormaliseRecord(int32_t kind, const void* record, uint8_t* bytes, NormalRecord& out);
// Appends a normalised record (bytes) as a new object of the layer and
// returns the bytes it adds to the drawing's stored bytes (the arena's
// growth and the index entry). Throws std::bad_alloc, leaving the layer's
// objects as they were.
size_t AppendNormal(Layer& layer, const NormalRecord& normal, const uint8_t* bytes);

// Checks a caller's record of the given kind and copies it and its arrays
// into out (the stored header gets the size and kind; its engine bytes are
// cleared). Returns 1 or a VECTOR_E_* status.
int32_t ImportRecord(int32_t kind, const void* record, Object& out);
// Writes the array pointers and the count into out's record bytes.
void SetArrayFields(Object& object, ObjectPoint* points, int32_t count, uint8_t* types);

// Where a blob's arrays are, once its record is decoded.
struct BlobArrays {
    const uint8_t* at = nullptr;     // the first point
    const uint8_t* types = nullptr;  // kind 13: the type bytes
    size_t count = 0;             // points (the record's count word)
    uint8_t pointFormat = 0;
    double ellipseAngle = 0.0;    // kind 7
};
// Decodes the record of an entry into record (RecordSize of its kind
// bytes; pointer fields null, the count word set).
BlobArrays DecodeRecord(const Layer& layer, const Entry& entry, uint8_t* record);
// The points of a decoded blob into points (arrays.count of them).
void DecodePoints(const BlobArrays& arrays, ObjectPoint* points);
// Whether a decoded blob's points may hold stored arcs: only points kept
// whole can (vector_arcs.cpp), so the others need not be decoded to know.
bool MayHoldArcs(const BlobArrays& arrays);
// The type bytes of a decoded kind 13 blob (arrays.count of them).
const uint8_t* BlobTypes(const BlobArrays& arrays);

struct Bounds;
// A polygon's arcs (vector_arcs.cpp) are stored in its point array: each
// arc as its centre, whose flag word is one of these and whose z is the
// arc's chord tolerance, then its end point; the arc starts at the point
// before the centre.
inline constexpr int32_t kStoredArcCcw = 0x41524331;
inline constexpr int32_t kStoredArcCw = 0x41524332;
// Whether a point array holds a stored arc.
bool HasArcs(const ObjectPoint* points, size_t count);
// The contour of stored points with every arc flattened into chords by the
// shared rule (host/arc_flattening.h), each at its own tolerance.
void FlattenArcs(const ObjectPoint* points, size_t count, std::vector<ObjectPoint>& out);
// Adds the extent of a contour with stored arcs: its points and the true
// arcs between them.
void AddArcContourExtent(const std::vector<ObjectPoint>& points, Bounds& bounds);
// The path VectorGetObjectArcPath hands out for a contour with stored arcs.
void BuildArcPath(const std::vector<ObjectPoint>& points, std::vector<ObjectPoint>& out, std::vector<uint8_t>& types);
// The stored points of a caller's contour (VectorAddPolygonArcs), or false
// when it is not one figure of a move, lines and arcs.
bool StoredContour(const ObjectPath& contour, std::vector<ObjectPoint>& out);

Object LoadObject(const Layer& layer, const Entry& entry);
// Decodes into object, reusing its arrays' capacity. A polygon's arcs
// become chords (FlattenArcs) unless withArcs asks for the stored points.
void LoadObjectInto(const Layer& layer, const Entry& entry, Object& object, bool withArcs = false);
void StoreObject(Layer& layer, Entry& entry, const Object& object);
// Appends object as a new entry of the layer.
void AppendObject(Layer& layer, const Object& object);
// Encodes object into entry: in place where it fits unless fresh.
void EncodeObject(Layer& layer, Entry& entry, const Object& object, bool fresh);
// Checks a caller's record like ImportRecord and appends it to the layer as
// a new object without building an Object first, adding what it takes to
// stored (as AppendNormal). Returns 1 or a VECTOR_E_* status; nothing is
// stored on failure.
int32_t AppendRecord(Layer& layer, int32_t kind, const void* record, size_t& stored);
// Turns stored object index of the layer by degrees (VectorRotateObject's
// change of the layer); throws std::bad_alloc before changing anything
// but the object's turn slot.
void TurnStored(Layer& layer, size_t index, double degrees);
// The requested turn of object index of the layer (0 when never turned).
double RequestedTurn(const Layer& layer, size_t index);
// The sum of the turns of object index, made 0 when the entry has none
// yet; the caller adds its turn and marks the entry turned.
double& TurnSlot(Layer& layer, size_t index);

// What the engine holds for the objects of a drawing: objects, bytes held
// (arenas, index entries, base records) and the sum of the objects' record
// sizes with their point and type arrays.
struct StorageFigures {
    size_t objects = 0;
    size_t heldBytes = 0;
    size_t recordBytes = 0;
    // Per kind: objects, and the bytes of their blobs and index entries.
    size_t kindObjects[kMaxKind + 1] = {};
    size_t kindBytes[kMaxKind + 1] = {};
};
StorageFigures MeasureStorage(const EngineDrawing& state);
// The bytes the engine holds for a drawing's objects: arenas, index
// entries, base records and turns (MeasureStorage's heldBytes).
size_t HeldBytes(const EngineDrawing& state);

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
// How a drawing's objects are measured and painted, read once from its
// words (DrawingRulesOf) where a call starts.
struct DrawingRules {
    // The geometry word is DRAWING_GEOMETRY_EXACT: pen widths are millionths
    // of the drawing's unit, and the extent is that of the ink.
    bool exact = false;
    uint32_t background = 0;  // the colour of clear objects (xBGR, low 24 bits)
};
DrawingRules DrawingRulesOf(const DrawingHandle* drawing);
// An object's pen, and its brush when its kind has one.
ObjectPen PenOf(const Object& object);
bool BrushOf(const Object& object, ObjectBrush& brush);
// Whether an exact drawing's object is clear: painted in the background
// colour (its fill where it is filled, else its pen).
bool IsClear(const Object& object, const DrawingRules& rules);
// Adds the finite parts of the object's geometry to bounds.
void AddExtent(const Object& object, Bounds& bounds);
// The extent an object adds under rules: its geometry; for an exact
// drawing its ink (an arc's own sweep, widened by half its pen) and nothing
// for a clear object.
void AddExtent(const Object& object, const DrawingRules& rules, Bounds& bounds);
// The box of an object's ink as an exact drawing measures it (its geometry,
// an arc's own sweep, half its pen beyond), whatever its colour.
void AddInkExtent(const Object& object, Bounds& bounds);
// The extent of every object: 1, or VECTOR_E_EMPTY when nothing is finite.
int32_t DrawingExtent(EngineDrawing* state, const DrawingRules& rules, Bounds& bounds);

// The object an entry names, or null. A copy of an instanced group has no
// entry of its own: use Locate.
const Entry* FindEntry(const EngineDrawing* state, const ObjectEntry* entry);

// Where an object of a layer comes from: a stored entry (of the layer
// itself, or of a block, placed by up to kMaxPlacements placements,
// innermost first), and the kind it has once placed.
inline constexpr size_t kMaxPlacements = 64;
struct Located {
    const Layer* layer = nullptr;   // the layer that stores the entry
    const Entry* entry = nullptr;
    size_t stored = 0;              // the entry's index in that layer
    int32_t kind = 0;
    size_t placed = 0;
    VectorPlacement placements[kMaxPlacements];
    bool exact[kMaxPlacements] = {};
};
// The objects a layer holds, its instanced groups' copies included.
inline size_t ObjectsIn(const Layer& layer) { return layer.entries.size() + layer.instanced; }
// Object index of the layer; false when there is none.
bool Locate(const Layer& layer, size_t index, Located& out);
// The object an entry of the drawing names; false when none.
bool Locate(const EngineDrawing* state, const ObjectEntry* entry, Located& out);
// Decodes a located object, placed, into object (reusing its arrays); a
// polygon's arcs as LoadObjectInto hands them out.
void LoadLocated(const Located& located, Object& object, bool withArcs = false);
// Object index of the layer into object; the layer must hold it.
void LoadIndexed(const Layer& layer, size_t index, Object& object, bool withArcs = false);
// The instanced group of the layer that object index is a copy of, or null.
const Instance* InstanceAt(const Layer& layer, size_t index);
// The turn VectorObjectRotation reports for a located object.
double LocatedTurn(const Located& located);
// The layer with every copy of its instanced groups stored as an object of
// its own (so that one can be changed), and the change in the bytes its
// objects take. Throws std::bad_alloc, also as soon as the objects would
// grow by more than room bytes.
std::shared_ptr<Layer> StoreInstances(const Layer& layer, size_t room, std::ptrdiff_t& change);

// The turn an ellipse keeps beside its record, in degrees counter-clockwise
// about its centre: the painter applies it. 0 for other kinds and for an
// entry that names no object.
double EllipseAngle(DrawingHandle* drawing, const ObjectEntry* entry);

// Sine and cosine of an angle in degrees, exact at multiples of 90.
void SinCosDegrees(double degrees, double& sine, double& cosine);

}  // namespace vector_engine

namespace vector_engine {
class AddQueue;
struct ShapeIndex;  // paint_index.cpp
struct AddQueueDeleter {
    void operator()(AddQueue* queue) const;
};
}  // namespace vector_engine

struct EngineDrawing {
    // Shared with copies of the drawing until one side changes a layer.
    std::vector<std::shared_ptr<vector_engine::Layer>> layers;
    int32_t activeLayer = -1;
    uint32_t background = 0;
    vector_engine::ViewSettings view;
    // Guards the path cache, so that reading calls (data, paths, extent)
    // may run on one drawing from several threads.
    std::mutex pathLock;
    std::unordered_map<uint64_t, std::unique_ptr<vector_engine::CachedPath>> paths;
    // Bytes VectorAddObject has stored, held against the storage limit
    // (vector_limit.cpp).
    size_t storedBytes = 0;
    // With the add queue on, objects added to a large drawing are stored by
    // a thread of its own (vector_queue.cpp). Set while objects wait to be
    // stored; every call that reads or changes the drawing's objects stores
    // them first.
    std::atomic<bool> queued{false};
    size_t directAdds = 0;   // objects stored by the adding thread itself
    bool queueRefused = false;  // the thread could not be started
    // A queued object could not be stored: what the adding calls, the
    // resets and the calls that hand the drawing on report from then on.
    int32_t lostStatus = 1;
    // Counts the changes of the drawing's objects and layers (MutableLayer,
    // NoteChange), so that what the painter keeps of them (its ShapeIndex)
    // is never read after a change.
    std::atomic<uint64_t> changes{0};
    std::mutex indexLock;
    std::shared_ptr<const vector_engine::ShapeIndex> shapeIndex;
    bool indexBuilding = false;  // a call is building the index; under indexLock
    // Last, so that the thread is stopped before the layers go.
    std::unique_ptr<vector_engine::AddQueue, vector_engine::AddQueueDeleter> queue;
};

namespace vector_engine {

// Stores every object the drawing's add queue holds (vector_queue.cpp).
void SettleQueue(EngineDrawing& state);

// The engine's state of a drawing, with every object added so far stored.
inline EngineDrawing* StateOf(const DrawingHandle* drawing) {
    EngineDrawing* state = drawing ? drawing->state.engine : nullptr;
    if (state && state->queued.load(std::memory_order_acquire)) [[unlikely]]
        SettleQueue(*state);
    return state;
}
// The state for calls that touch only drawing-wide settings (background,
// active layer), which objects waiting to be stored do not change.
inline EngineDrawing* SettingsOf(const DrawingHandle* drawing) { return drawing ? drawing->state.engine : nullptr; }

// Hands an object to the drawing's add queue, starting the queue's thread
// once the drawing has enough objects to be worth it. Returns 1 with the
// object's index, a VECTOR_E_* status for a record refused, or kNotQueued
// when the object is to be stored by the caller (everything queued before
// it is stored by then). Throws std::bad_alloc.
inline constexpr int32_t kNotQueued = 0;
int32_t QueueObject(EngineDrawing& state, int32_t layerIndex, int32_t kind, const void* record, int32_t& object);
// Queues VectorRotateObject's turn of an object that waits to be stored;
// kNotQueued for any other object.
int32_t QueueTurn(EngineDrawing& state, int32_t layerIndex, int32_t object, double degrees);

// The layer at index for a change: copied first when another drawing
// shares it.
Layer& MutableLayer(EngineDrawing& state, size_t index);
// Records a change of the drawing's layers or objects (MutableLayer does).
inline void NoteChange(EngineDrawing& state) { state.changes.fetch_add(1, std::memory_order_acq_rel); }

// The storage limit of every drawing (vector_limit.cpp), and the bytes a
// caller's record of the kind and its arrays take before they are stored:
// an object that alone would take the drawing past the limit is refused
// before anything is copied.
size_t StorageLimit();
size_t RecordBytes(int32_t kind, const void* record);

inline uint64_t PathKey(int32_t layer, int32_t object) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(layer)) << 32) | static_cast<uint32_t>(object);
}
// The key of an object's path with its arcs (VectorGetObjectArcPath), beside
// PathKey's in the same cache: layer indexes never reach the top bit.
inline uint64_t ArcPathKey(int32_t layer, int32_t object) { return PathKey(layer, object) | (uint64_t{1} << 63); }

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
