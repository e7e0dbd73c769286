// The add queue of a large drawing: VectorAddObject checks each object and
// copies it, with its arrays, into a batch; a thread of the drawing's own
// encodes the batches into their layers, in the order the objects came.
// The adding thread goes on reading its file meanwhile.
//
// Nothing of this is visible through the interface. Every call that reads
// or changes a drawing's objects first waits until everything queued is
// stored (StateOf), so it sees exactly what storing each object at once
// would have made. The storage limit is judged the same way: an object is
// queued only while even the most its queued predecessors could take
// leaves it within the limit; otherwise the queue is settled and the
// object is judged against the exact figure.
//
// An object the thread cannot store (no memory) stops the thread; the
// settling call stores it and the rest on its own thread. If that fails
// too, the objects from it on are lost, and the drawing says so: the
// adding calls, the resets and the calls that hand the drawing on
// (copy, enumeration, size query) return the status from then on.
//
// The queue is off unless GBR_ENGINE_QUEUE=1 is in the environment: on
// the shared machines it was measured on, its gain depended on where the
// system put the second thread, from a third faster to a tenth slower.
#include <condition_variable>
#include <cstdlib>
#include <new>
#include <thread>

#include "host/vector_internal.h"

namespace vector_engine {

namespace {

// A drawing starts its thread after this many objects: small drawings
// never pay for one.
constexpr size_t kQueueAfter = 4096;
constexpr size_t kBatchBytes = size_t{1} << 16;
// Batches in flight at most, so the queue holds little memory; the adding
// thread waits for a free one beyond that.
constexpr size_t kMaxBatches = 8;
// A caller that reads the drawing after every few objects makes the
// thread wait and wake for little work: after this many settlings in a row
// with fewer than kShortSettling objects queued, the drawing stores the
// next kHoldOff objects itself before it tries its thread again.
constexpr size_t kShortSettling = 64;
constexpr int kShortSettlingsInARow = 16;
constexpr size_t kHoldOff = 16384;
// What a layer's arena may take beyond its objects' bytes when it starts a
// new chunk, counted once per layer and settling.
constexpr size_t kLayerSlack = 2 * Arena::kChunkBytes;

constexpr size_t RoundUp8(size_t n) { return (n + 7) & ~size_t{7}; }

// Settlings are numbered across all drawings, so that a layer shared by
// two drawings never carries a number the other drawing's queue is at.
std::atomic<uint64_t> gEpochs{0};
uint64_t NextEpoch() { return gEpochs.fetch_add(1, std::memory_order_relaxed) + 1; }

// One queued object: this header, the normal record (its kind's size,
// rounded up to 8), the points, the type bytes. A turn of a queued object
// is a header of kind kTurnItem naming the object, and the angle.
struct ItemHeader {
    Layer* layer;
    uint32_t bytes;  // the whole item, a multiple of 8
    int32_t kind;
    uint64_t count;  // points; for a turn, the object's index
};
constexpr int32_t kTurnItem = -1;
constexpr size_t kTurnBytes = sizeof(ItemHeader) + sizeof(double);
static_assert(sizeof(ItemHeader) % 8 == 0);

// Where the parts of an object's item start, counted from the item's
// start, and its whole size.
struct ItemLayout {
    size_t points;
    size_t types;
    size_t bytes;
};

ItemLayout LayoutOf(int32_t kind, size_t count) {
    ItemLayout layout;
    layout.points = sizeof(ItemHeader) + RoundUp8(RecordSize(kind));
    layout.types = layout.bytes = layout.points;
    if (HasPoints(kind)) {
        layout.types = layout.points + RoundUp8(count * sizeof(ObjectPoint));
        layout.bytes = layout.types + (kind == kObjectPath ? RoundUp8(count) : 0);
    }
    return layout;
}

// The most a queued object may add to the drawing's stored bytes. A blob
// is at most its record and arrays plus 64 bytes (varints, mask, format
// bytes), and an arena holds at most twice the blobs put into it plus one
// chunk, which kLayerSlack counts once per layer and settling.
size_t MostStored(size_t recordBytes) { return 2 * (recordBytes + 64) + sizeof(Entry); }

struct Batch {
    std::unique_ptr<uint8_t[]> bytes = std::make_unique_for_overwrite<uint8_t[]>(kBatchBytes);
    size_t used = 0;
    size_t done = 0;  // bytes of items already stored
};

// Stores the items of batch from its first one not yet stored; adds the
// bytes stored to stored. False when an item could not be stored: it and
// the ones after it are left.
bool StoreItems(Batch& batch, size_t& stored) {
    while (batch.done < batch.used) {
        uint8_t* at = batch.bytes.get() + batch.done;
        ItemHeader header;
        std::memcpy(&header, at, sizeof header);
        const uint8_t* record = at + sizeof header;
        if (header.kind == kTurnItem) {
            double degrees;
            std::memcpy(&degrees, record, sizeof degrees);
            try {
                TurnStored(*header.layer, static_cast<size_t>(header.count), degrees);
            } catch (...) {
                return false;
            }
            batch.done += header.bytes;
            continue;
        }
        NormalRecord normal;
        normal.kind = header.kind;
        normal.count = static_cast<size_t>(header.count);
        if (HasPoints(header.kind)) {
            const ItemLayout layout = LayoutOf(header.kind, normal.count);
            normal.points = reinterpret_cast<const ObjectPoint*>(at + layout.points);
            if (header.kind == kObjectPath) normal.types = at + layout.types;
        }
        try {
            stored += AppendNormal(*header.layer, normal, record);
        } catch (...) {
            return false;
        }
        batch.done += header.bytes;
    }
    return true;
}

}  // namespace

class AddQueue {
public:
    AddQueue() : epoch(NextEpoch()) {
        // Room for every batch in both lists, so that handing batches over
        // never allocates (settling may not fail).
        full_.reserve(kMaxBatches);
        spare_.reserve(kMaxBatches);
        worker_ = std::thread([this] { Run(); });
    }
    ~AddQueue() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
        }
        work_.notify_all();
        worker_.join();
    }

    // Room for an item of bytes in the batch being filled, or null when
    // none can be had without waiting for a thread that has stopped.
    uint8_t* Reserve(size_t bytes) {
        if (filling_ && filling_->used + bytes <= kBatchBytes) return filling_->bytes.get() + filling_->used;
        std::unique_lock<std::mutex> lock(lock_);
        if (filling_) {
            full_.push_back(std::move(filling_));
            work_.notify_one();
        }
        if (spare_.empty() && batches_ < kMaxBatches) {
            lock.unlock();
            auto batch = std::make_unique<Batch>();
            lock.lock();
            spare_.push_back(std::move(batch));
            ++batches_;
        }
        idle_.wait(lock, [&] { return !spare_.empty() || failed_; });
        if (spare_.empty()) return nullptr;
        filling_ = std::move(spare_.back());
        spare_.pop_back();
        filling_->used = filling_->done = 0;
        return filling_->bytes.get();
    }
    void Commit(size_t bytes) { filling_->used += bytes; }

    // Stores everything queued (on this thread what the queue's thread
    // could not store) and starts a new settling.
    void Settle(EngineDrawing& state) {
        std::unique_lock<std::mutex> lock(lock_);
        if (!state.queued.load(std::memory_order_relaxed)) return;  // another caller settled it
        if (filling_ && filling_->used > 0) {
            full_.push_back(std::move(filling_));
            work_.notify_one();
        }
        idle_.wait(lock, [&] { return !busy_ && (full_.empty() || failed_); });
        size_t stored = storedBytes_;
        storedBytes_ = 0;
        while (!full_.empty()) {
            // Left by a failure of the queue's thread: stored here, in order.
            Batch& batch = *full_.front();
            if (state.lostStatus == 1 && !StoreItems(batch, stored)) state.lostStatus = VECTOR_E_NOMEM;
            spare_.push_back(std::move(full_.front()));
            full_.erase(full_.begin());
        }
        failed_ = false;
        if (filling_) {
            spare_.push_back(std::move(filling_));
        }
        state.storedBytes += stored;
        epoch = NextEpoch();
        estimate = 0;
        shortSettlings = queuedObjects < kShortSettling ? shortSettlings + 1 : 0;
        queuedObjects = 0;
        if (shortSettlings >= kShortSettlingsInARow) {
            shortSettlings = 0;
            holdOff = kHoldOff;
        }
        state.queued.store(false, std::memory_order_release);
    }

    // Kept by the adding thread: the current settling, and the most the
    // objects queued in it may store.
    uint64_t epoch;
    size_t estimate = 0;
    size_t queuedObjects = 0;  // since the last settling
    int shortSettlings = 0;
    size_t holdOff = 0;  // objects the adding thread is still to store itself

private:
    void Run() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || (!full_.empty() && !failed_); });
            if (stop_) return;
            Batch& batch = *full_.front();
            busy_ = true;
            lock.unlock();
            size_t stored = 0;
            const bool ok = StoreItems(batch, stored);
            lock.lock();
            busy_ = false;
            storedBytes_ += stored;
            if (ok) {
                spare_.push_back(std::move(full_.front()));
                full_.erase(full_.begin());
            } else {
                failed_ = true;
            }
            idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable work_;  // the thread waits here for batches
    std::condition_variable idle_;  // the adding thread waits here
    std::vector<std::unique_ptr<Batch>> full_;  // handed over, oldest first
    std::vector<std::unique_ptr<Batch>> spare_;
    std::unique_ptr<Batch> filling_;  // the adding thread's, outside the lock
    size_t batches_ = 0;
    size_t storedBytes_ = 0;  // stored by the thread since the last settling
    bool busy_ = false;
    bool failed_ = false;  // the thread stopped at an object it could not store
    bool stop_ = false;
    std::thread worker_;
};

void AddQueueDeleter::operator()(AddQueue* queue) const { delete queue; }

void SettleQueue(EngineDrawing& state) {
    if (state.queue) state.queue->Settle(state);
}

int32_t QueueObject(EngineDrawing& state, int32_t layerIndex, int32_t kind, const void* record, int32_t& object) {
    if (!state.queue) {
        static const bool wanted = [] {
            const char* text = std::getenv("GBR_ENGINE_QUEUE");
            return text && std::strcmp(text, "1") == 0;
        }();
        if (!wanted || state.queueRefused || ++state.directAdds <= kQueueAfter) return kNotQueued;
        try {
            state.queue.reset(new AddQueue);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // No thread to be had: this drawing stores its objects itself.
            state.queueRefused = true;
            return kNotQueued;
        }
    }
    AddQueue& queue = *state.queue;
    if (queue.holdOff > 0) {
        // Nothing is queued while the drawing holds off.
        --queue.holdOff;
        return kNotQueued;
    }
    auto settle = [&] {
        SettleQueue(state);
        return kNotQueued;
    };
    // A layer with instanced groups numbers its objects past its stored
    // entries: its objects are stored by the caller.
    if (!state.layers[static_cast<size_t>(layerIndex)]->instances.empty()) return settle();
    Layer& layer = MutableLayer(state, static_cast<size_t>(layerIndex));
    size_t slack = 0;
    if (layer.queueEpoch != queue.epoch) {
        // Nothing of this layer waits to be stored: its entries are all there.
        layer.promised = layer.entries.size();
        layer.queueFirst = layer.promised;
        slack = kLayerSlack;
    }
    if (layer.promised >= static_cast<size_t>(INT32_MAX)) return settle();
    const size_t recordBytes = RecordBytes(kind, record);
    const size_t limit = StorageLimit();
    const size_t most = MostStored(recordBytes) + slack;
    if (state.storedBytes >= limit || queue.estimate > limit - state.storedBytes ||
        most > limit - state.storedBytes - queue.estimate)
        return settle();
    int32_t count = 0;
    if (HasPoints(kind)) std::memcpy(&count, static_cast<const uint8_t*>(record) + offsetof(PolylineObject, count), sizeof count);
    if (count < 0) return settle();  // refused by the checks, as a caller's own store would refuse it
    const ItemLayout layout = LayoutOf(kind, static_cast<size_t>(count));
    const size_t bytes = layout.bytes;
    if (bytes > kBatchBytes) return settle();
    // The record part of the item is made here and copied into the batch
    // in one go: the batch's lines were last read by the queue's thread,
    // and stores into them one field at a time wait for each line in turn.
    alignas(16) uint8_t item[sizeof(ItemHeader) + OBJECT_RECORD_MAX_SIZE + 8];
    NormalRecord normal;
    const int32_t status = NormaliseRecord(kind, record, item + sizeof(ItemHeader), normal);
    if (status != 1) return status;
    uint8_t* at = queue.Reserve(bytes);
    if (!at) return settle();
    ItemHeader header{&layer, static_cast<uint32_t>(bytes), kind, normal.count};
    std::memcpy(item, &header, sizeof header);
    const size_t recordEnd = sizeof(ItemHeader) + RecordSize(kind);
    std::memset(item + recordEnd, 0, layout.points - recordEnd);
    std::memcpy(at, item, layout.points);
    if (HasPoints(kind) && normal.count > 0) {
        std::memcpy(at + layout.points, normal.points, normal.count * sizeof(ObjectPoint));
        if (kind == kObjectPath) std::memcpy(at + layout.types, normal.types, normal.count);
    }
    queue.Commit(bytes);
    layer.queueEpoch = queue.epoch;
    queue.estimate += most;
    ++queue.queuedObjects;
    object = static_cast<int32_t>(layer.promised++);
    state.queued.store(true, std::memory_order_relaxed);
    return 1;
}

int32_t QueueTurn(EngineDrawing& state, int32_t layerIndex, int32_t object, double degrees) {
    if (!state.queue || !state.queued.load(std::memory_order_relaxed)) return kNotQueued;
    AddQueue& queue = *state.queue;
    if (layerIndex < 0 || static_cast<size_t>(layerIndex) >= state.layers.size() || object < 0) return kNotQueued;
    // The layer is this drawing's own: objects were queued for it since
    // the last settling, and copying the drawing would have settled it.
    Layer& layer = *state.layers[static_cast<size_t>(layerIndex)];
    const size_t index = static_cast<size_t>(object);
    if (layer.queueEpoch != queue.epoch || index < layer.queueFirst || index >= layer.promised) return kNotQueued;
    uint8_t* at = queue.Reserve(kTurnBytes);
    if (!at) {
        SettleQueue(state);
        return kNotQueued;
    }
    ItemHeader header{&layer, static_cast<uint32_t>(kTurnBytes), kTurnItem, index};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + sizeof header, &degrees, sizeof degrees);
    queue.Commit(kTurnBytes);
    return 1;
}

}  // namespace vector_engine
