// The storage limit of the vector engine's drawings: like the kernel's block
// limit, it keeps a request no host could meet (the objects of a hostile
// file that asks for gigabytes) from reaching the operating system, and turns
// it into a status.
#include <atomic>

#include "host/vector_internal.h"

namespace {

std::atomic<size_t> gStorageLimit{VECTOR_DEFAULT_STORAGE_LIMIT};

}  // namespace

namespace vector_engine {

size_t StorageLimit() { return gStorageLimit.load(std::memory_order_relaxed); }

size_t RecordBytes(int32_t kind, const void* record) {
    size_t bytes = RecordSize(kind);
    if (!record || !HasPoints(kind)) return bytes;
    int32_t count = 0;
    std::memcpy(&count, static_cast<const uint8_t*>(record) + offsetof(PolylineObject, count), sizeof count);
    if (count > 0) bytes += static_cast<size_t>(count) * (sizeof(ObjectPoint) + (kind == kObjectPath ? 1 : 0));
    return bytes;
}

}  // namespace vector_engine

extern "C" size_t VectorSetStorageLimit(size_t limit) {
    return gStorageLimit.exchange(limit, std::memory_order_relaxed);
}

extern "C" size_t VectorStorageLimit(void) { return vector_engine::StorageLimit(); }

extern "C" size_t VectorStoredBytes(DrawingHandle* drawing) {
    const EngineDrawing* state = vector_engine::StateOf(drawing);
    return state ? state->storedBytes : 0;
}
