#include "host/paint_index.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>

#include "host/paint_compose.h"

namespace vector_engine {

// The index of one drawing's shapes for one fit and pen rule.
struct ShapeIndex {
    // What the shapes were made with, and the drawing's change count then.
    Fit fit;
    PenRule pen;
    uint64_t changes = 0;
    size_t objects = 0;
    bool built = false;  // false: these shapes were asked for once, not yet indexed
    // A shape's box widened by its pen and the slack, rounded outwards.
    struct Entry {
        float x0, y0, x1, y1;
        uint32_t position;
    };
    std::vector<Entry> entries;  // by y0
    std::vector<float> blockBottom;  // per block of kBlock entries, the largest y1
    static constexpr size_t kBlock = 64;
};

namespace {

// The float at or below value, and at or above it (beyond a float's range:
// the infinity on that side).
float FloatBelow(double value) {
    if (value < -static_cast<double>(FLT_MAX)) return -INFINITY;
    if (value > static_cast<double>(FLT_MAX)) return FLT_MAX;
    const auto f = static_cast<float>(value);
    return static_cast<double>(f) > value ? std::nextafter(f, -INFINITY) : f;
}

float FloatAbove(double value) {
    if (value > static_cast<double>(FLT_MAX)) return INFINITY;
    if (value < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    const auto f = static_cast<float>(value);
    return static_cast<double>(f) < value ? std::nextafter(f, INFINITY) : f;
}

bool SameShapes(const ShapeIndex& index, const Fit& fit, const PenRule& pen, uint64_t changes, size_t objects) {
    return index.changes == changes && index.objects == objects && index.fit.centreX == fit.centreX &&
           index.fit.centreY == fit.centreY && index.fit.scale == fit.scale && index.fit.viewX == fit.viewX &&
           index.fit.viewY == fit.viewY && index.pen.scale == pen.scale && index.pen.limit == pen.limit &&
           index.pen.exact == pen.exact;
}

// Makes every object's shape once and sorts their widened boxes. An object
// whose shape is not made, or whose box is not a number, touches nothing.
void Build(const EngineDrawing& state, const std::vector<size_t>& starts, ShapeIndex& index) {
    ShapeMaker maker(index.fit, index.pen);
    DeviceShape shape;
    ObjectCursor cursor(state, starts);
    Object object;
    index.entries.reserve(index.objects);
    for (size_t i = 0; i < index.objects; ++i) {
        cursor.Load(i, object);
        if (!maker.Make(object, shape)) continue;
        // As BoxTouches widens them.
        const double slack = shape.pen * 0.5 + kCullSlack;
        const Box& box = shape.box;
        const double x0 = box.x0 - slack, y0 = box.y0 - slack, x1 = box.x1 + slack, y1 = box.y1 + slack;
        if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) continue;
        index.entries.push_back(
            {FloatBelow(x0), FloatBelow(y0), FloatAbove(x1), FloatAbove(y1), static_cast<uint32_t>(i)});
    }
    index.entries.shrink_to_fit();
    std::sort(index.entries.begin(), index.entries.end(), [](const ShapeIndex::Entry& a, const ShapeIndex::Entry& b) {
        return a.y0 < b.y0 || (a.y0 == b.y0 && a.position < b.position);
    });
    const size_t blocks = (index.entries.size() + ShapeIndex::kBlock - 1) / ShapeIndex::kBlock;
    index.blockBottom.assign(blocks, -INFINITY);
    for (size_t e = 0; e < index.entries.size(); ++e) {
        float& bottom = index.blockBottom[e / ShapeIndex::kBlock];
        bottom = std::max(bottom, index.entries[e].y1);
    }
    index.built = true;
}

// The drawing's index for these shapes, built on the second call that asks
// for them; null while there is none. The index is built outside the lock:
// calls that ask for it meanwhile read every object, as before there was one.
std::shared_ptr<const ShapeIndex> IndexFor(EngineDrawing& state, const std::vector<size_t>& starts, const Fit& fit,
                                           const PenRule& pen) {
    const uint64_t changes = state.changes.load(std::memory_order_acquire);
    const size_t objects = starts.back();
    if (objects > UINT32_MAX) return nullptr;
    std::shared_ptr<ShapeIndex> index;
    {
        std::lock_guard<std::mutex> lock(state.indexLock);
        const std::shared_ptr<const ShapeIndex>& held = state.shapeIndex;
        if (held && SameShapes(*held, fit, pen, changes, objects)) {
            if (held->built) return held;
            if (state.indexBuilding) return nullptr;
            state.indexBuilding = true;
            index = std::make_shared<ShapeIndex>(*held);
        } else {
            // Asked for once: remembered, so that a second call builds it.
            auto asked = std::make_shared<ShapeIndex>();
            asked->fit = fit;
            asked->pen = pen;
            asked->changes = changes;
            asked->objects = objects;
            state.shapeIndex = std::move(asked);
            state.indexBuilding = false;
            return nullptr;
        }
    }
    try {
        Build(state, starts, *index);
    } catch (...) {
        std::lock_guard<std::mutex> lock(state.indexLock);
        state.indexBuilding = false;
        throw;
    }
    std::lock_guard<std::mutex> lock(state.indexLock);
    state.indexBuilding = false;
    // Kept unless other shapes were asked for meanwhile.
    if (state.shapeIndex && SameShapes(*state.shapeIndex, fit, pen, changes, objects)) state.shapeIndex = index;
    return index;
}

}  // namespace

bool IndexedObjects(EngineDrawing& state, const std::vector<size_t>& starts, const Fit& fit, const PenRule& pen,
                    const Box& band, std::vector<uint32_t>& positions) {
    positions.clear();
    const std::shared_ptr<const ShapeIndex> index = IndexFor(state, starts, fit, pen);
    if (!index) return false;
    const std::vector<ShapeIndex::Entry>& entries = index->entries;
    // The entries whose tops lie above the band's bottom, and of them those
    // whose box reaches into the band.
    const auto end = std::upper_bound(entries.begin(), entries.end(), band.y1,
                                      [](double y, const ShapeIndex::Entry& e) { return y < e.y0; });
    const size_t count = static_cast<size_t>(end - entries.begin());
    for (size_t from = 0; from < count; from += ShapeIndex::kBlock) {
        if (index->blockBottom[from / ShapeIndex::kBlock] < band.y0) continue;
        const size_t to = std::min(count, from + ShapeIndex::kBlock);
        for (size_t e = from; e < to; ++e) {
            const ShapeIndex::Entry& entry = entries[e];
            if (entry.y1 >= band.y0 && entry.x1 >= band.x0 && entry.x0 <= band.x1) positions.push_back(entry.position);
        }
    }
    std::sort(positions.begin(), positions.end());
    return true;
}

size_t IndexBytes(const EngineDrawing& state) {
    std::lock_guard<std::mutex> lock(const_cast<EngineDrawing&>(state).indexLock);
    const ShapeIndex* index = state.shapeIndex.get();
    if (!index) return 0;
    return sizeof *index + index->entries.capacity() * sizeof(ShapeIndex::Entry) +
           index->blockBottom.capacity() * sizeof(float);
}

}  // namespace vector_engine
