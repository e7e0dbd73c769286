// Object storage of the vector engine: the chunked arena, the blob layout of
// an object, and the checks a caller's record passes before it is stored.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

static_assert(sizeof(Entry) == 8, "an index entry stays small");
static_assert(Arena::kChunkBytes <= 65536, "an offset inside a shared chunk fits an entry");
static_assert(sizeof(PolygonObject) <= OBJECT_RECORD_MAX_SIZE && sizeof(PathObject) <= OBJECT_RECORD_MAX_SIZE &&
                  sizeof(ClosedCurveObject) <= OBJECT_RECORD_MAX_SIZE,
              "every record fits an Object");

}  // namespace

// ---- Arena -------------------------------------------------------------------

Arena::Arena(const Arena& other) : held_(0), open_(other.open_) {
    chunks_.reserve(other.chunks_.size());
    for (const Chunk& chunk : other.chunks_) {
        Chunk copy;
        copy.data = std::make_unique_for_overwrite<uint8_t[]>(chunk.capacity);
        copy.capacity = chunk.capacity;
        copy.used = chunk.used;
        std::memcpy(copy.data.get(), chunk.data.get(), chunk.used);
        chunks_.push_back(std::move(copy));
        held_ += chunk.capacity;
    }
}

uint64_t Arena::Reserve(size_t count) {
    if (count > UINT32_MAX || chunks_.size() >= UINT32_MAX) throw std::bad_alloc();
    if (count > kLargeBlob) {
        // A chunk of its own; small blobs go on filling the open chunk.
        Chunk chunk;
        chunk.data = std::make_unique_for_overwrite<uint8_t[]>(count > 0 ? count : 1);
        chunk.capacity = count;
        chunk.used = count;
        chunks_.push_back(std::move(chunk));
        held_ += count;
        return static_cast<uint64_t>(chunks_.size() - 1) << 32;
    }
    if (open_ == SIZE_MAX || chunks_[open_].capacity - chunks_[open_].used < count) {
        // Chunks start small and double up to kChunkBytes, so that a layer
        // of a few objects holds little.
        size_t capacity = open_ == SIZE_MAX ? kFirstChunkBytes : std::min(kChunkBytes, 2 * chunks_[open_].capacity);
        while (capacity < count) capacity *= 2;
        Chunk chunk;
        chunk.data = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        chunk.capacity = capacity;
        chunks_.push_back(std::move(chunk));
        held_ += capacity;
        open_ = chunks_.size() - 1;
    }
    Chunk& chunk = chunks_[open_];
    uint64_t location = (static_cast<uint64_t>(open_) << 32) | chunk.used;
    chunk.used += count;
    return location;
}

bool Arena::GrowInPlace(uint64_t location, size_t capacity, size_t newCapacity) {
    size_t index = static_cast<size_t>(location >> 32);
    size_t offset = static_cast<uint32_t>(location);
    if (index != open_ || index >= chunks_.size()) return false;
    Chunk& chunk = chunks_[index];
    if (offset + capacity != chunk.used || offset + newCapacity > chunk.capacity) return false;
    chunk.used = offset + newCapacity;
    return true;
}

// ---- Records -------------------------------------------------------------------

void SetArrayFields(Object& object, ObjectPoint* points, int32_t count, uint8_t* types) {
    if (!HasPoints(object.kind)) return;
    std::memcpy(object.record + kPointsOffset, &points, sizeof points);
    std::memcpy(object.record + kCountOffset, &count, sizeof count);
    if (object.kind == kObjectPath) std::memcpy(object.record + kTypesOffset, &types, sizeof types);
}

namespace {

// A caller's record of kind, checked: its size word covers the kind's
// record, and its arrays are there and of a count the kind accepts.
struct CheckedRecord {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    const ObjectPoint* points = nullptr;
    const uint8_t* types = nullptr;
    int32_t count = 0;
};

int32_t CheckRecord(int32_t kind, const void* record, CheckedRecord& out) {
    out.size = RecordSize(kind);
    if (out.size == 0) return VECTOR_E_KIND;
    if (!record) return VECTOR_E_ARGUMENT;
    out.bytes = static_cast<const uint8_t*>(record);
    int32_t sizeWord;
    std::memcpy(&sizeWord, out.bytes, sizeof sizeWord);
    if (sizeWord < 0 || static_cast<size_t>(sizeWord) < out.size) return VECTOR_E_KIND;
    if (!HasPoints(kind)) return 1;
    std::memcpy(&out.points, out.bytes + kPointsOffset, sizeof out.points);
    std::memcpy(&out.count, out.bytes + kCountOffset, sizeof out.count);
    if (kind == kObjectPath) std::memcpy(&out.types, out.bytes + kTypesOffset, sizeof out.types);
    const int32_t count = out.count;
    if (count < 0) return VECTOR_E_ARGUMENT;
    if (count > 0 && !out.points) return VECTOR_E_ARGUMENT;
    if (kind == kObjectPath && count > 0 && !out.types) return VECTOR_E_ARGUMENT;
    if (kind == kObjectBezier && count < 4) return VECTOR_E_ARGUMENT;
    if (kind == kObjectPolyBezier && (count < 4 || count % 3 != 1)) return VECTOR_E_ARGUMENT;
    return 1;
}

}  // namespace

int32_t ImportRecord(int32_t kind, const void* record, Object& out) {
    CheckedRecord checked;
    const int32_t status = CheckRecord(kind, record, checked);
    if (status != 1) return status;
    const uint8_t* bytes = checked.bytes;
    const size_t size = checked.size;
    const ObjectPoint* points = checked.points;
    const uint8_t* types = checked.types;
    const int32_t count = checked.count;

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

namespace {

// The most bases a layer keeps.
constexpr size_t kMaxBases = 4096;
constexpr size_t kMaxWords = OBJECT_RECORD_MAX_SIZE / 4;
constexpr size_t kMaskWords = (kMaxWords + 63) / 64;

// Point arrays. When every z and flag word is zero (what the reader makes)
// and every coordinate is a whole number of one of the grid steps below
// (what the reader's coordinates are, from Gerber's integers), the points
// are kept as grid units, each the varint of its difference from the point
// before: a step number byte, then per point the x and y differences. Else x
// and y only when z and flag are zero, else whole points. A grid coordinate
// is decoded as units times the step, which is checked bit for bit when
// encoding, so every format gives back exactly the points it was given.
// Points off every grid (an exact drawing's flattened arcs) with zero z and
// flag are packed when that is smaller: see the packed form below.
constexpr uint8_t kPointsXY = 1;
constexpr uint8_t kPointsWhole = 2;
constexpr uint8_t kPointsGrid = 3;
constexpr uint8_t kPointsPacked = 4;
constexpr size_t kXYBytes = 2 * sizeof(double);
constexpr double kGridSteps[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-7, 1e-8, 1e-9};
constexpr double kGridScales[] = {1e6, 1e5, 1e4, 1e3, 1e2, 1e7, 1e8, 1e9};
constexpr size_t kGridStepCount = sizeof kGridSteps / sizeof kGridSteps[0];

inline uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// v as a whole number of step, when units * step gives v back exactly.
inline bool GridUnits(double v, size_t step, int64_t& units) {
    const double product = v * kGridScales[step];
    // Below 2^51 the nearest whole number comes from adding and taking away
    // 1.5 * 2^52 (the sum has no fraction bits left), without a library
    // call; the rounding is checked by the decode below either way.
    double scaled;
    if (std::fabs(product) < 0x1p51) {
        scaled = (product + 0x1.8p52) - 0x1.8p52;
    } else {
        scaled = std::nearbyint(product);
        if (!(std::fabs(scaled) < 0x1p62)) return false;
    }
    units = static_cast<int64_t>(scaled);
    return Bits(static_cast<double>(units) * kGridSteps[step]) == Bits(v);
}

inline uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// The bytes of a varint: one per started seven bits.
inline size_t Varint64Size(uint64_t value) {
    return static_cast<size_t>(63 - __builtin_clzll(value | 1)) / 7 + 1;
}

// The grid form of the points: the step number, and the byte count of the
// differences; false when some coordinate is off every grid. units
// (2 * count of them) receives x and y of every point.
bool GridPoints(const ObjectPoint* points, size_t count, int64_t* units, uint8_t& step, size_t& bytes) {
    for (size_t s = 0; s < kGridStepCount; ++s) {
        bool all = true;
        for (size_t p = 0; p < count && all; ++p) {
            all = GridUnits(points[p].x, s, units[2 * p]) && GridUnits(points[p].y, s, units[2 * p + 1]);
        }
        if (!all) continue;
        step = static_cast<uint8_t>(s);
        bytes = 1;
        int64_t px = 0, py = 0;
        for (size_t p = 0; p < count; ++p) {
            bytes += Varint64Size(ZigZag(units[2 * p] - px)) + Varint64Size(ZigZag(units[2 * p + 1] - py));
            px = units[2 * p];
            py = units[2 * p + 1];
        }
        return true;
    }
    return false;
}

// The packed form of x and y points. Each coordinate's bits, read as a
// 64-bit integer, are predicted from the same axis's two coordinates before
// it (on the line through them; the one before for the second point, 0 for
// the first), and the difference from the prediction is kept in as few
// bytes as hold its zig-zag value: a byte per point with the two byte
// counts (x in the low four bits, y in the high), then those bytes of x and
// of y, lowest first. Points along a flattened arc share their sign,
// exponent and leading digits and turn slowly, so the difference is short.
// The integer arithmetic wraps and is undone exactly, whatever the bits
// (NaNs included). Every difference is written and read eight bytes at a
// time, so the blob holds kPackedSlack bytes after the last point.
constexpr size_t kPackedSlack = 8;

// The bits of an axis's next coordinate as predicted from the two before.
struct AxisPrediction {
    uint64_t last = 0;
    uint64_t before = 0;
    // The second point is predicted to be the first: the line needs two.
    void Start(uint64_t first) {
        last = first;
        before = first;
    }
    uint64_t Next() const { return 2 * last - before; }
    void Take(uint64_t bits) {
        before = last;
        last = bits;
    }
};

// The bytes that hold a value: 0 for 0, else one per started eight bits.
inline uint32_t PackedBytes(uint64_t value) {
    return value == 0 ? 0 : static_cast<uint32_t>((71 - __builtin_clzll(value)) / 8);
}

inline uint64_t PackedDifference(AxisPrediction& axis, uint64_t bits) {
    const uint64_t difference = ZigZag(static_cast<int64_t>(bits - axis.Next()));
    axis.Take(bits);
    return difference;
}

// The packed size of points (at least one), header bytes included, without
// the slack.
size_t PackedSize(const ObjectPoint* points, size_t count) {
    AxisPrediction x, y;
    x.Start(Bits(points[0].x));
    y.Start(Bits(points[0].y));
    size_t bytes = count + PackedBytes(ZigZag(static_cast<int64_t>(x.last))) +
                   PackedBytes(ZigZag(static_cast<int64_t>(y.last)));
    for (size_t p = 1; p < count; ++p) {
        bytes += PackedBytes(PackedDifference(x, Bits(points[p].x))) +
                 PackedBytes(PackedDifference(y, Bits(points[p].y)));
    }
    return bytes;
}

inline uint8_t* PutPackedPoint(uint8_t* at, uint64_t dx, uint64_t dy) {
    const uint32_t nx = PackedBytes(dx);
    const uint32_t ny = PackedBytes(dy);
    *at++ = static_cast<uint8_t>(nx | (ny << 4));
    std::memcpy(at, &dx, sizeof dx);  // little-endian: the lowest bytes first
    at += nx;
    std::memcpy(at, &dy, sizeof dy);
    return at + ny;
}

void PutPacked(uint8_t* at, const ObjectPoint* points, size_t count) {
    AxisPrediction x, y;
    x.Start(Bits(points[0].x));
    y.Start(Bits(points[0].y));
    at = PutPackedPoint(at, ZigZag(static_cast<int64_t>(x.last)), ZigZag(static_cast<int64_t>(y.last)));
    for (size_t p = 1; p < count; ++p) {
        const uint64_t dx = PackedDifference(x, Bits(points[p].x));
        const uint64_t dy = PackedDifference(y, Bits(points[p].y));
        at = PutPackedPoint(at, dx, dy);
    }
}

// The value of a point's difference of `bytes` bytes at `at`.
inline int64_t PackedValue(const uint8_t* at, uint32_t bytes) {
    // Every nibble is covered, though only 0 to 8 are ever written, so that
    // no byte read can index past the table.
    static constexpr uint64_t kLowBytes[16] = {0,          0xFF,         0xFFFF,         0xFFFFFF,
                                               0xFFFFFFFF, 0xFFFFFFFFFF, 0xFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF,
                                               ~0ULL,      ~0ULL,        ~0ULL,          ~0ULL,
                                               ~0ULL,      ~0ULL,        ~0ULL,          ~0ULL};
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return UnZigZag(value & kLowBytes[bytes]);
}

inline void SetXY(ObjectPoint& point, uint64_t x, uint64_t y) {
    std::memcpy(&point.x, &x, sizeof x);
    std::memcpy(&point.y, &y, sizeof y);
    point.z = 0.0;
    point.flag = 0;
}

void GetPacked(const uint8_t* at, size_t count, ObjectPoint* points) {
    AxisPrediction x, y;
    for (size_t p = 0; p < count; ++p) {
        const uint32_t nx = at[0] & 0x0F;
        const uint32_t ny = at[0] >> 4;
        const int64_t dx = PackedValue(at + 1, nx);
        const int64_t dy = PackedValue(at + 1 + nx, ny);
        at += 1 + nx + ny;
        if (p == 0) {
            x.Start(static_cast<uint64_t>(dx));
            y.Start(static_cast<uint64_t>(dy));
        } else {
            x.Take(x.Next() + static_cast<uint64_t>(dx));
            y.Take(y.Next() + static_cast<uint64_t>(dy));
        }
        SetXY(points[p], x.last, y.last);
    }
}

uint8_t* PutVarint64(uint8_t* at, uint64_t value) {
    while (value >= 0x80) {
        *at++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<uint8_t>(value);
    return at;
}

inline const uint8_t* GetVarint64(const uint8_t* at, uint64_t& value) {
    // Neighbouring points mostly differ by less than 2^13 units: one or two bytes.
    if (at[0] < 0x80) {
        value = at[0];
        return at + 1;
    }
    if (at[1] < 0x80) {
        value = static_cast<uint64_t>(at[0] & 0x7F) | (static_cast<uint64_t>(at[1]) << 7);
        return at + 2;
    }
    uint64_t result = 0;
    int shift = 0;
    while (*at & 0x80) {
        result |= static_cast<uint64_t>(*at++ & 0x7F) << shift;
        shift += 7;
    }
    result |= static_cast<uint64_t>(*at++) << shift;
    value = result;
    return at;
}

inline uint32_t Word(const uint8_t* bytes, size_t i) {
    uint32_t w;
    std::memcpy(&w, bytes + 4 * i, 4);
    return w;
}

// One bit per 32-bit word of the record that differs from base; returns
// how many differ.
struct WordMask {
    uint64_t bits[kMaskWords];
};

// Set bits of a word, without a library call where the processor has no
// instruction for it.
inline size_t BitCount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<size_t>((v * 0x0101010101010101ULL) >> 56);
}

size_t BuildMask(const uint8_t* record, const uint8_t* base, size_t words, WordMask& mask) {
    // Each 64-word part of the mask is gathered in a register and stored
    // once.
    size_t n = 0;
    size_t i = 0;
    for (size_t chunk = 0; chunk < kMaskWords; ++chunk) {
        const size_t last = std::min(words, (chunk + 1) * 64);
        uint64_t bits = 0;
#if defined(__SSE2__)
        // Sixteen words at a time: four compares, packed to one byte per
        // word, one movemask. Parts start at multiples of 64 words, so a
        // group never straddles two of them.
        for (; i + 16 <= last; i += 16) {
            const auto* r = reinterpret_cast<const __m128i*>(record + 4 * i);
            const auto* b = reinterpret_cast<const __m128i*>(base + 4 * i);
            __m128i e0 = _mm_cmpeq_epi32(_mm_loadu_si128(r), _mm_loadu_si128(b));
            __m128i e1 = _mm_cmpeq_epi32(_mm_loadu_si128(r + 1), _mm_loadu_si128(b + 1));
            __m128i e2 = _mm_cmpeq_epi32(_mm_loadu_si128(r + 2), _mm_loadu_si128(b + 2));
            __m128i e3 = _mm_cmpeq_epi32(_mm_loadu_si128(r + 3), _mm_loadu_si128(b + 3));
            __m128i packed = _mm_packs_epi16(_mm_packs_epi32(e0, e1), _mm_packs_epi32(e2, e3));
            const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(packed));
            bits |= static_cast<uint64_t>(~same & 0xFFFFu) << (i % 64);
        }
        for (; i + 4 <= last; i += 4) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + 4 * i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 4 * i));
            unsigned same = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
            bits |= static_cast<uint64_t>(~same & 0xFu) << (i % 64);
        }
#endif
        for (; i < last; ++i) bits |= static_cast<uint64_t>(Word(record, i) != Word(base, i)) << (i % 64);
        mask.bits[chunk] = bits;
        n += BitCount(bits);
    }
    return n;
}

// The 32-bit varints of a blob's header (capacity, base number): the same
// bytes as the 64-bit ones of the points.
inline size_t VarintSize(uint32_t value) { return Varint64Size(value); }
inline uint8_t* PutVarint(uint8_t* at, uint32_t value) { return PutVarint64(at, value); }
inline const uint8_t* GetVarint(const uint8_t* at, uint32_t& value) {
    uint64_t wide;
    at = GetVarint64(at, wide);
    value = static_cast<uint32_t>(wide);
    return at;
}

// The bytes a blob may use, from its first varint.
uint32_t BlobCapacity(const uint8_t* blob) {
    uint32_t capacity;
    GetVarint(blob, capacity);
    return capacity;
}

// The capacity of a blob of size bytes after its capacity varint.
uint32_t CapacityFor(size_t size) {
    size_t capacity = size + 1;
    while (size + VarintSize(static_cast<uint32_t>(capacity)) > capacity) ++capacity;
    return static_cast<uint32_t>(capacity);
}

// The bytes of one object to be encoded: a normalised record (header with
// size and kind, engine bytes and pointer fields cleared, count word set)
// and its arrays.
struct Source {
    int32_t kind;
    const uint8_t* record;  // RecordSize(kind) bytes
    const ObjectPoint* points;
    size_t count;
    const uint8_t* types;   // kind 13
    double ellipseAngle;    // kind 7
};

const uint8_t kZeroRecord[OBJECT_RECORD_MAX_SIZE] = {};

// The low bit of a blob's tagged base number: the blob holds the geometry
// runs rather than a mask.
constexpr uint32_t kGeometryForm = 1;

// The words of a kind's record that hold its geometry (coordinates, radii,
// angles, the point count): they differ from object to object, the others
// (header, pen, brush) mostly do not. Bases are chosen on the others.
// Also, per kind, the runs of bytes the geometry words make (in record
// order), and a byte mask that is 0xFF on every byte of the other words.
struct GeometryRuns {
    static constexpr size_t kMost = 4;
    size_t count = 0;
    uint16_t offset[kMost] = {};
    uint16_t bytes[kMost] = {};
    size_t total = 0;
};

struct KindTables {
    WordMask geometry[kMaxKind + 1] = {};
    GeometryRuns runs[kMaxKind + 1] = {};
    uint8_t other[kMaxKind + 1][OBJECT_RECORD_MAX_SIZE] = {};

    constexpr void Mark(int32_t kind, size_t offset, size_t bytes) {
        for (size_t w = offset / 4; w < (offset + bytes) / 4; ++w)
            geometry[kind].bits[w / 64] |= uint64_t{1} << (w % 64);
    }
    constexpr void XY(int32_t kind, size_t offset) { Mark(kind, offset, 2 * sizeof(double)); }
    constexpr bool IsGeometry(int32_t kind, size_t word) const {
        return (geometry[kind].bits[word / 64] >> (word % 64)) & 1;
    }

    constexpr KindTables() {
        XY(kObjectPoint, offsetof(PointObject, point));
        XY(kObjectLine, offsetof(LineObject, p0));
        XY(kObjectLine, offsetof(LineObject, p1));
        XY(kObjectRectangle, offsetof(RectangleObject, c0));
        XY(kObjectRectangle, offsetof(RectangleObject, c1));
        XY(kObjectEllipse, offsetof(EllipseObject, centre));
        Mark(kObjectEllipse, offsetof(EllipseObject, radiusX), 2 * sizeof(double));
        XY(kObjectCircle, offsetof(CircleObject, centre));
        Mark(kObjectCircle, offsetof(CircleObject, radius), sizeof(double));
        XY(kObjectArc, offsetof(ArcObject, centre));
        Mark(kObjectArc, offsetof(ArcObject, radius), 3 * sizeof(double));
        for (int32_t kind : {kObjectPie, kObjectChord}) {
            XY(kind, offsetof(ChordObject, centre));
            Mark(kind, offsetof(ChordObject, radius), 3 * sizeof(double));
        }
        Mark(kObjectRoundRect, offsetof(RoundRectObject, x0), 4 * sizeof(double));
        Mark(kObjectRoundRect, offsetof(RoundRectObject, cornerRadius), sizeof(double));
        for (int32_t kind : {kObjectPolyline, kObjectBezier, kObjectPolygon, kObjectClosedCurve, kObjectPath,
                             kObjectCurve, kObjectPolyBezier})
            Mark(kind, kCountOffset, sizeof(int32_t));
        for (int32_t kind = 0; kind <= kMaxKind; ++kind) {
            const size_t words = RecordSize(kind) / 4;
            GeometryRuns& r = runs[kind];
            for (size_t w = 0; w < words; ++w) {
                if (!IsGeometry(kind, w)) {
                    for (size_t b = 0; b < 4; ++b) other[kind][4 * w + b] = 0xFF;
                    continue;
                }
                if (r.count > 0 && r.offset[r.count - 1] + r.bytes[r.count - 1] == 4 * w) {
                    r.bytes[r.count - 1] += 4;
                } else {
                    r.offset[r.count] = static_cast<uint16_t>(4 * w);
                    r.bytes[r.count] = 4;
                    ++r.count;
                }
                r.total += 4;
            }
        }
    }
};

constexpr KindTables kKinds{};

static_assert([] {
    for (int32_t kind = 0; kind <= kMaxKind; ++kind) {
        if (kKinds.runs[kind].count > GeometryRuns::kMost) return false;
        if (RecordSize(kind) != 0 && RecordSize(kind) < 16) return false;  // SameOtherWords reads 16 at a time
    }
    return true;
}(), "geometry runs and record sizes fit the tables");

const WordMask& GeometryOf(int32_t kind) { return kKinds.geometry[kind]; }

// Whether record and base (both bytes long, at least 16) agree on every
// word outside the kind's geometry.
inline bool SameOtherWords(int32_t kind, const uint8_t* record, const uint8_t* base, size_t bytes) {
    const uint8_t* mask = kKinds.other[kind];
#if defined(__SSE2__)
    auto differs = [&](size_t at) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + at));
        return _mm_and_si128(_mm_xor_si128(r, b), m);
    };
    __m128i any = _mm_setzero_si128();
    size_t at = 0;
    for (; at + 16 <= bytes; at += 16) any = _mm_or_si128(any, differs(at));
    // The last bytes in one window ending at the record's end.
    if (at < bytes) any = _mm_or_si128(any, differs(bytes - 16));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    uint32_t any = 0;
    for (size_t at = 0; at < bytes; at += 4) {
        uint32_t r, b, m;
        std::memcpy(&r, record + at, 4);
        std::memcpy(&b, base + at, 4);
        std::memcpy(&m, mask + at, 4);
        any |= (r ^ b) & m;
    }
    return any == 0;
#endif
}

// Copies the geometry runs of a kind's record out (to a blob) or in.
inline uint8_t* PutGeometry(int32_t kind, const uint8_t* record, uint8_t* at) {
    const GeometryRuns& runs = kKinds.runs[kind];
    for (size_t k = 0; k < runs.count; ++k) {
        std::memcpy(at, record + runs.offset[k], runs.bytes[k]);
        at += runs.bytes[k];
    }
    return at;
}
inline const uint8_t* GetGeometry(int32_t kind, const uint8_t* at, uint8_t* record) {
    const GeometryRuns& runs = kKinds.runs[kind];
    for (size_t k = 0; k < runs.count; ++k) {
        std::memcpy(record + runs.offset[k], at, runs.bytes[k]);
        at += runs.bytes[k];
    }
    return at;
}

// The mask form of a record of words words against its base: the mask of
// the words that differ, then those words. Out (to a blob) or in.
uint8_t* PutMaskedWords(const uint8_t* record, size_t words, const WordMask& mask, uint8_t* at) {
    size_t maskBytes = (words + 7) / 8;
    std::memcpy(at, mask.bits, maskBytes);  // little-endian: bit i of the mask is bit i % 8 of byte i / 8
    at += maskBytes;
    for (size_t chunk = 0; chunk * 64 < words; ++chunk) {
        for (uint64_t bits = mask.bits[chunk]; bits != 0; bits &= bits - 1) {
            size_t i = chunk * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            std::memcpy(at, record + 4 * i, 4);
            at += 4;
        }
    }
    return at;
}
const uint8_t* GetMaskedWords(const uint8_t* at, size_t words, uint8_t* record) {
    // A part of 64 words at a time: whole parts with one load, the last one
    // byte by byte (the mask is stored little-endian).
    const uint8_t* maskAt = at;
    at += (words + 7) / 8;
    for (size_t chunk = 0; chunk * 64 < words; ++chunk) {
        const size_t partBytes = std::min<size_t>(8, (words - chunk * 64 + 7) / 8);
        uint64_t bits = 0;
        if (partBytes == 8) {
            std::memcpy(&bits, maskAt + 8 * chunk, 8);
        } else {
            for (size_t b = 0; b < partBytes; ++b) bits |= static_cast<uint64_t>(maskAt[8 * chunk + b]) << (8 * b);
        }
        for (; bits != 0; bits &= bits - 1) {
            size_t i = chunk * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            std::memcpy(record + 4 * i, at, 4);
            at += 4;
        }
    }
    return at;
}

size_t OtherWordsDiffering(const WordMask& mask, const WordMask& geometry) {
    size_t n = 0;
    for (size_t chunk = 0; chunk < kMaskWords; ++chunk) n += BitCount(mask.bits[chunk] & ~geometry.bits[chunk]);
    return n;
}

// A hash of the words of a record that are not its geometry.
uint64_t OtherWordsHash(const uint8_t* record, size_t words, const WordMask& geometry) {
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (size_t i = 0; i < words; ++i) {
        if (geometry.bits[i / 64] & (uint64_t{1} << (i % 64))) continue;
        h = (h ^ Word(record, i)) * 0x100000001B3ULL;
        h ^= h >> 29;
    }
    return h;
}

// Chooses the base a record is encoded against and fills mask against it:
// the base whose words other than the geometry are the record's. The most
// recent base of the kind is tried first, then the layer's table of bases
// by those words; a record whose combination is new becomes a base itself
// (while the table has room), else it is encoded against the nearest
// recent base or the zero record. Returns the base number + 1, or 0 for the
// zero record; differing receives the number of differing words. The
// recent bases before `first` are known not to match.
uint32_t ChooseBase(Layer& layer, int32_t kind, const uint8_t* record, size_t words, WordMask& mask,
                    size_t& differing, size_t first) {
    const WordMask& geometry = GeometryOf(kind);
    uint32_t* recent = layer.recentBases[kind];
    // The few bases of the kind used last, newest first: objects of a file
    // come in runs of few pens (a pad and its hole, dark and clear).
    for (size_t r = first; r < kRecentBases && recent[r] != 0; ++r) {
        size_t n = BuildMask(record, layer.bases[recent[r] - 1].data(), words, mask);
        if (OtherWordsDiffering(mask, geometry) == 0) {
            const uint32_t number = recent[r];
            for (size_t k = r; k > 0; --k) recent[k] = recent[k - 1];
            recent[0] = number;
            differing = n;
            return number;
        }
    }
    auto remember = [&](uint32_t number) {
        for (size_t k = kRecentBases - 1; k > 0; --k) recent[k] = recent[k - 1];
        recent[0] = number;
    };
    const uint64_t key = OtherWordsHash(record, words, geometry) ^ static_cast<uint64_t>(kind);
    auto found = layer.baseIndex.find(key);
    if (found != layer.baseIndex.end()) {
        size_t n = BuildMask(record, layer.bases[found->second - 1].data(), words, mask);
        if (OtherWordsDiffering(mask, geometry) == 0) {
            remember(found->second);
            differing = n;
            return found->second;
        }
    } else if (layer.bases.size() < kMaxBases) {
        layer.bases.emplace_back(record, record + words * 4);
        layer.baseKinds.push_back(static_cast<uint8_t>(kind));
        const uint32_t number = static_cast<uint32_t>(layer.bases.size());
        layer.baseIndex.emplace(key, number);
        remember(number);
        std::memset(mask.bits, 0, sizeof mask.bits);
        differing = 0;
        return number;
    }
    // No base of its own (a full table, or another combination with the
    // same hash): the newest base or zeros, whichever differs less.
    WordMask trial;
    size_t best = BuildMask(record, kZeroRecord, words, mask);
    uint32_t number = 0;
    if (recent[0] != 0) {
        size_t n = BuildMask(record, layer.bases[recent[0] - 1].data(), words, trial);
        if (n < best) {
            best = n;
            number = recent[0];
            mask = trial;
        }
    }
    differing = best;
    return number;
}

bool OnlyXY(const ObjectPoint* points, size_t count) {
    for (size_t p = 0; p < count; ++p) {
        uint8_t bytes[sizeof(ObjectPoint)];
        std::memcpy(bytes, &points[p], sizeof bytes);
        uint64_t z;
        uint32_t flags;
        std::memcpy(&z, bytes + offsetof(ObjectPoint, z), sizeof z);
        std::memcpy(&flags, bytes + offsetof(ObjectPoint, flag), sizeof flags);
        if ((z | flags) != 0) return false;
    }
    return true;
}

// The blob of source against base; its size was computed beforehand. The
// record part is the tagged base number (base number * 2, + 1 for the
// geometry form), then either the kind's geometry runs (the geometry form:
// the base holds every other word) or the mask of differing words and
// those words.
void WriteBlob(uint8_t* at, const Source& source, uint32_t tag, const WordMask& mask, size_t words,
               uint8_t pointFormat, uint8_t gridStep, const int64_t* units) {
    at = PutVarint(at, tag);
    at = (tag & kGeometryForm) ? PutGeometry(source.kind, source.record, at)
                               : PutMaskedWords(source.record, words, mask, at);
    if (source.kind == kObjectEllipse) {
        std::memcpy(at, &source.ellipseAngle, sizeof(double));
        at += sizeof(double);
    }
    if (pointFormat != 0) {
        *at++ = pointFormat;
        // A path's type bytes come first, so that they are found without
        // reading the points.
        if (source.kind == kObjectPath && source.count > 0) {
            std::memcpy(at, source.types, source.count);
            at += source.count;
        }
        if (pointFormat == kPointsGrid) {
            *at++ = gridStep;
            int64_t px = 0, py = 0;
            for (size_t p = 0; p < source.count; ++p) {
                at = PutVarint64(at, ZigZag(units[2 * p] - px));
                at = PutVarint64(at, ZigZag(units[2 * p + 1] - py));
                px = units[2 * p];
                py = units[2 * p + 1];
            }
        } else if (pointFormat == kPointsPacked) {
            PutPacked(at, source.points, source.count);
        } else if (pointFormat == kPointsXY) {
            for (size_t p = 0; p < source.count; ++p) {
                std::memcpy(at, &source.points[p], kXYBytes);
                at += kXYBytes;
            }
        } else if (source.count > 0) {
            std::memcpy(at, source.points, source.count * sizeof(ObjectPoint));
        }
    }
}

// Encodes source into the entry's blob: in place when it fits, grown in
// place when it is the arena's last blob, else appended. Space is reserved
// before anything is written, so that a failed allocation leaves the stored
// object as it was.
void Encode(Layer& layer, Entry& entry, const Source& source, bool fresh) {
    if (source.count > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    size_t recordBytes = RecordSize(source.kind);
    size_t words = recordBytes / 4;
    const size_t geometryBytes = kKinds.runs[source.kind].total;
    WordMask mask;
    uint32_t tag;
    size_t size;
    // Most objects share every word but their geometry with the newest base
    // of their kind: one masked comparison, and the blob is the geometry.
    const uint32_t newest = layer.recentBases[source.kind][0];
    if (newest != 0 && SameOtherWords(source.kind, source.record, layer.bases[newest - 1].data(), recordBytes)) {
        tag = 2 * newest + kGeometryForm;
        size = VarintSize(tag) + geometryBytes;
    } else {
        size_t differing = 0;
        const uint32_t baseNumber =
            ChooseBase(layer, source.kind, source.record, words, mask, differing, newest != 0 ? 1 : 0);
        const size_t maskBytes = (words + 7) / 8;
        // The geometry form where the base agrees outside the geometry and
        // the form is no larger.
        const bool geometryForm = OtherWordsDiffering(mask, GeometryOf(source.kind)) == 0 &&
                                  geometryBytes <= maskBytes + 4 * differing;
        tag = 2 * baseNumber + (geometryForm ? kGeometryForm : 0);
        size = VarintSize(tag) + (geometryForm ? geometryBytes : maskBytes + 4 * differing);
    }
    if (source.kind == kObjectEllipse) size += sizeof(double);
    uint8_t pointFormat = 0;
    uint8_t gridStep = 0;
    int64_t* units = nullptr;
    if (HasPoints(source.kind)) {
        // Grid units of the points, in a block the thread keeps for the
        // next object.
        thread_local std::vector<int64_t> gridUnits;
        if (source.count > (UINT32_MAX - size - 2) / (sizeof(ObjectPoint) + 1)) throw std::bad_alloc();
        size_t gridBytes = 0;
        const bool xy = OnlyXY(source.points, source.count);
        if (xy && source.count > 0) {
            gridUnits.resize(2 * source.count);
            units = gridUnits.data();
        }
        if (units && GridPoints(source.points, source.count, units, gridStep, gridBytes)) {
            pointFormat = kPointsGrid;
            size += 1 + gridBytes;
        } else {
            pointFormat = xy ? kPointsXY : kPointsWhole;
            size_t pointBytes = source.count * (pointFormat == kPointsXY ? kXYBytes : sizeof(ObjectPoint));
            if (xy && source.count > 0) {
                const size_t packedBytes = PackedSize(source.points, source.count) + kPackedSlack;
                if (packedBytes < pointBytes) {
                    pointFormat = kPointsPacked;
                    pointBytes = packedBytes;
                }
            }
            size += 1 + pointBytes;
        }
        if (source.kind == kObjectPath) size += source.count;
    }
    if (size > UINT32_MAX - 8) throw std::bad_alloc();

    // The blob starts with the bytes it may use: kept when the new blob
    // fits them, else the blob grows (in place when it is the arena's last
    // one) or moves.
    uint64_t location = fresh ? 0 : entry.location();
    uint32_t capacity = fresh ? 0 : BlobCapacity(layer.arena.At(location));
    if (fresh || size + VarintSize(capacity) > capacity) {
        uint32_t grown = CapacityFor(size);
        if (fresh) {
            location = layer.arena.Reserve(grown);
        } else if (!layer.arena.GrowInPlace(location, capacity, grown)) {
            location = layer.arena.Reserve(grown);
        }
        capacity = grown;
    }
    uint8_t* at = PutVarint(layer.arena.At(location), capacity);
    WriteBlob(at, source, tag, mask, words, pointFormat, gridStep, units);
    entry.SetLocation(location);
    entry.kind = static_cast<uint8_t>(source.kind);
}

}  // namespace

BlobArrays DecodeRecord(const Layer& layer, const Entry& entry, uint8_t* record) {
    size_t recordBytes = RecordSize(entry.kind);
    size_t words = recordBytes / 4;
    const uint8_t* at = layer.arena.At(entry.location());
    uint32_t capacity, tag;
    at = GetVarint(at, capacity);
    at = GetVarint(at, tag);
    const uint32_t baseNumber = tag / 2;
    const uint8_t* base = baseNumber == 0 ? kZeroRecord : layer.bases[baseNumber - 1].data();
    std::memcpy(record, base, recordBytes);
    at = (tag & kGeometryForm) ? GetGeometry(entry.kind, at, record) : GetMaskedWords(at, words, record);
    BlobArrays arrays;
    if (entry.kind == kObjectEllipse) {
        std::memcpy(&arrays.ellipseAngle, at, sizeof(double));
        at += sizeof(double);
    }
    if (HasPoints(entry.kind)) {
        int32_t count = 0;
        std::memcpy(&count, record + kCountOffset, sizeof count);
        arrays.count = count > 0 ? static_cast<size_t>(count) : 0;
        arrays.pointFormat = *at++;
        if (entry.kind == kObjectPath) {
            arrays.types = at;
            at += arrays.count;
        }
    }
    arrays.at = at;
    return arrays;
}

void DecodePoints(const BlobArrays& arrays, ObjectPoint* points) {
    const uint8_t* at = arrays.at;
    if (arrays.pointFormat == kPointsGrid) {
        const double step = kGridSteps[*at++ % kGridStepCount];
        int64_t x = 0, y = 0;
        for (size_t p = 0; p < arrays.count; ++p) {
            uint64_t dx, dy;
            at = GetVarint64(at, dx);
            at = GetVarint64(at, dy);
            x += UnZigZag(dx);
            y += UnZigZag(dy);
            ObjectPoint& point = points[p];
            point.x = static_cast<double>(x) * step;
            point.y = static_cast<double>(y) * step;
            point.z = 0.0;
            point.flag = 0;
        }
    } else if (arrays.pointFormat == kPointsPacked) {
        GetPacked(at, arrays.count, points);
    } else if (arrays.pointFormat == kPointsXY) {
        for (size_t p = 0; p < arrays.count; ++p) {
            ObjectPoint& point = points[p];
            std::memcpy(&point.x, at, sizeof(double));
            std::memcpy(&point.y, at + sizeof(double), sizeof(double));
            point.z = 0.0;
            point.flag = 0;
            at += kXYBytes;
        }
    } else if (arrays.count > 0) {
        std::memcpy(points, at, arrays.count * sizeof(ObjectPoint));
    }
}

const uint8_t* BlobTypes(const BlobArrays& arrays) { return arrays.types; }

bool MayHoldArcs(const BlobArrays& arrays) { return arrays.pointFormat == kPointsWhole; }

void LoadObjectInto(const Layer& layer, const Entry& entry, Object& object, bool withArcs) {
    object.kind = entry.kind;
    size_t recordBytes = RecordSize(entry.kind);
    BlobArrays arrays = DecodeRecord(layer, entry, object.record);
    if (recordBytes < sizeof object.record) std::memset(object.record + recordBytes, 0, sizeof object.record - recordBytes);
    object.ellipseAngle = arrays.ellipseAngle;
    object.points.resize(arrays.count);
    if (arrays.count > 0) DecodePoints(arrays, object.points.data());
    // Stored arcs keep their points whole; only such a polygon can hold one.
    if (!withArcs && entry.kind == kObjectPolygon && arrays.pointFormat == kPointsWhole &&
        HasArcs(object.points.data(), object.points.size())) {
        std::vector<ObjectPoint> chords;
        FlattenArcs(object.points.data(), object.points.size(), chords);
        if (chords.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
        object.points = std::move(chords);
        const int32_t count = static_cast<int32_t>(object.points.size());
        std::memcpy(object.record + kCountOffset, &count, sizeof count);
    }
    if (entry.kind == kObjectPath) {
        const uint8_t* types = BlobTypes(arrays);
        object.types.assign(types, types + arrays.count);
    } else {
        object.types.clear();
    }
}

Object LoadObject(const Layer& layer, const Entry& entry) {
    Object object;
    LoadObjectInto(layer, entry, object);
    return object;
}

void StoreObject(Layer& layer, Entry& entry, const Object& object) { EncodeObject(layer, entry, object, false); }

void AppendObject(Layer& layer, const Object& object) {
    Entry entry{};
    EncodeObject(layer, entry, object, true);
    layer.entries.push_back(entry);
}

void EncodeObject(Layer& layer, Entry& entry, const Object& object, bool fresh) {
    if (object.points.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    // The stored record's count word always matches the array.
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    std::memcpy(record, object.record, sizeof record);
    if (HasPoints(object.kind)) {
        int32_t count = static_cast<int32_t>(object.points.size());
        std::memcpy(record + kCountOffset, &count, sizeof count);
    }
    Source source{object.kind, record, object.points.data(), object.points.size(),
                  object.types.data(), object.ellipseAngle};
    if (object.kind == kObjectPath && object.types.size() < object.points.size()) throw std::bad_alloc();
    Encode(layer, entry, source, fresh);
}

int32_t NormaliseRecord(int32_t kind, const void* record, uint8_t* bytes, NormalRecord& out) {
    CheckedRecord checked;
    const int32_t status = CheckRecord(kind, record, checked);
    if (status != 1) return status;
    const size_t size = checked.size;
    std::memcpy(bytes, checked.bytes, size);
    if (HasPoints(kind)) {
        ObjectPoint* noPoints = nullptr;
        std::memcpy(bytes + kPointsOffset, &noPoints, sizeof noPoints);
        if (kind == kObjectPath) {
            uint8_t* noTypes = nullptr;
            std::memcpy(bytes + kTypesOffset, &noTypes, sizeof noTypes);
        }
    }
    ObjectHeader header{};
    header.size = static_cast<int32_t>(size);
    header.kind = kind;
    std::memcpy(bytes, &header, sizeof header);
    out.kind = kind;
    out.points = checked.points;
    out.types = checked.types;
    out.count = static_cast<size_t>(checked.count);
    return 1;
}

size_t AppendNormal(Layer& layer, const NormalRecord& normal, const uint8_t* bytes) {
    const size_t before = layer.arena.heldBytes();
    Entry entry{};
    Source source{normal.kind, bytes, normal.points, normal.count, normal.types, 0.0};
    Encode(layer, entry, source, true);
    // When this throws, the blob stays unused in the arena and the object
    // was never added.
    layer.entries.push_back(entry);
    return layer.arena.heldBytes() - before + sizeof(Entry);
}

int32_t AppendRecord(Layer& layer, int32_t kind, const void* record, size_t& stored) {
    alignas(8) uint8_t normal[OBJECT_RECORD_MAX_SIZE];
    NormalRecord checked;
    const int32_t status = NormaliseRecord(kind, record, normal, checked);
    if (status != 1) return status;
    stored += AppendNormal(layer, checked, normal);
    return 1;
}

void TurnStored(Layer& layer, size_t index, double degrees) {
    Entry& entry = layer.entries[index];
    // The slot for the angle exists before the geometry changes, so that
    // nothing can fail after it did.
    double& turned = TurnSlot(layer, index);
    if (std::isfinite(degrees)) {
        Object object = LoadObject(layer, entry);
        TurnObject(object, degrees);
        StoreObject(layer, entry, object);
    }
    turned += degrees;
    entry.turned = 1;
}

double RequestedTurn(const Layer& layer, size_t index) {
    if (index >= layer.entries.size() || !layer.entries[index].turned) return 0.0;
    auto found = layer.turns.find(static_cast<uint32_t>(index));
    return found != layer.turns.end() ? found->second : 0.0;
}

double& TurnSlot(Layer& layer, size_t index) {
    double& sum = layer.turns[static_cast<uint32_t>(index)];
    if (!layer.entries[index].turned) sum = 0.0;
    return sum;
}

size_t HeldBytes(const EngineDrawing& state) {
    size_t held = 0;
    for (const auto& layer : state.layers) {
        held += layer->arena.heldBytes() + layer->entries.size() * sizeof(Entry);
        for (size_t i = 0; i < layer->bases.size(); ++i) held += RecordSize(layer->baseKinds[i]);
        held += layer->turns.size() * (sizeof(uint32_t) + sizeof(double));
        for (const Instance& instance : layer->instances)
            held += sizeof(Instance) + instance.placements.size() * (sizeof(VectorPlacement) + sizeof(size_t));
    }
    return held;
}

StorageFigures MeasureStorage(const EngineDrawing& state) {
    StorageFigures figures;
    figures.heldBytes = HeldBytes(state);
    Object object;
    for (const auto& layer : state.layers) {
        for (const Entry& entry : layer->entries) {
            LoadObjectInto(*layer, entry, object);
            figures.objects++;
            figures.kindObjects[entry.kind]++;
            figures.kindBytes[entry.kind] += BlobCapacity(layer->arena.At(entry.location())) + sizeof(Entry);
            figures.recordBytes += RecordSize(entry.kind) + object.points.size() * sizeof(ObjectPoint) +
                                   object.types.size() + (entry.kind == kObjectEllipse ? sizeof(double) : 0);
        }
    }
    return figures;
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
        Located located;
        if (!Locate(state, entry, located) || located.kind != kObjectEllipse) return 0.0;
        Object object;
        LoadLocated(located, object);
        return object.ellipseAngle;
    } catch (...) {
        return 0.0;
    }
}

Layer& MutableLayer(EngineDrawing& state, size_t index) {
    NoteChange(state);
    std::shared_ptr<Layer>& layer = state.layers[index];
    // Another drawing still shares the layer: this one changes a copy.
    if (layer.use_count() > 1) layer = std::make_shared<Layer>(*layer);
    return *layer;
}

}  // namespace vector_engine
