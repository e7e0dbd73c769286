// HostKernel: tracked memory and files for the filter and the host program
// (its bitmaps are in kernel_bitmap.cpp). Every exported function is a C
// function that never lets an exception escape; failures come back as
// status values.
#include "host/kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <linux/membarrier.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>

namespace {

// ---- Tracked memory ---------------------------------------------------------

// Sits in front of every tracked block. Its size is a multiple of 16, so the
// caller's pointer keeps malloc's 16-byte alignment.
struct alignas(16) BlockHeader {
    uintptr_t magic;  // kBlockMagic ^ address of the header; cleared when freed
    size_t size;      // bytes the caller asked for
    const char* path; // static source path of the allocating call
    BlockHeader* prev;
    BlockHeader* next;
    int32_t line;
    uint32_t capacity; // bytes malloc'd behind the header, when at most kLargestCached; else 0
    size_t room;       // bytes malloc'd behind an uncached block (at least size)
};
static_assert(sizeof(BlockHeader) % 16 == 0, "block header keeps 16-byte alignment");

constexpr uintptr_t kBlockMagic = static_cast<uintptr_t>(0x6B65726E656C424CULL);  // "kernelBL"

// Which threads take the kernel's locks. Until a second thread takes one,
// the first (the sole user) takes them without an atomic exchange (a full
// barrier, dozens of cycles, paid twice per parsed number): it only marks
// itself inside (gOwnerDepth) and checks that it is still the sole user.
// The second thread ends this once for the process: it marks the locks
// shared, makes every thread pass a full barrier (membarrier), and waits
// until the sole user is outside. Either the sole user's mark was visible
// by then, or its check comes after the barrier and sees the locks shared
// and takes them for real. Where membarrier is not to be had, the locks
// are shared from the start. Other threads of the process that never call
// the kernel (the engine's) change nothing.
constexpr uint64_t kNoUserYet = 0;
constexpr uint64_t kSharedLocks = UINT64_MAX;
constexpr uint64_t kSharing = UINT64_MAX - 1;  // the hand-over is under way
std::atomic<uint64_t> gSoleUser{kNoUserYet};
std::atomic<uint64_t> gFirstUser{kNoUserYet};  // the sole user, also once the locks are shared
std::atomic<int> gOwnerDepth{0};  // critical sections the sole user is inside; written by it only
std::atomic<uint64_t> gThreadTokens{0};
std::mutex gShareMutex;

// Constant-initialised and in the initial TLS block (the kernel is loaded
// with the program), so that reading it is one load.
__attribute__((tls_model("initial-exec"))) constinit thread_local uint64_t tThreadToken = 0;

inline uint64_t ThreadToken() {
    if (tThreadToken == 0) [[unlikely]]
        tThreadToken = gThreadTokens.fetch_add(1, std::memory_order_relaxed) + 1;
    return tThreadToken;
}

bool PrivateBarriersRegistered() {
#if defined(__NR_membarrier)
    static const bool registered =
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
#else
    return false;
#endif
}

// Called by a thread that is not the sole user: from now on every thread
// takes the locks for real. Threads that come while the hand-over is under
// way wait here until the sole user is outside; the sole user itself never
// waits here.
[[gnu::noinline]] void ShareLocks() {
    std::lock_guard<std::mutex> guard(gShareMutex);
    if (gSoleUser.load(std::memory_order_acquire) == kSharedLocks) return;
    gSoleUser.store(kSharing, std::memory_order_seq_cst);
#if defined(__NR_membarrier)
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
#endif
    while (gOwnerDepth.load(std::memory_order_acquire) != 0) sched_yield();
    gSoleUser.store(kSharedLocks, std::memory_order_release);
}

// Makes the calling thread the sole user if nobody is yet; whether it is.
[[gnu::noinline]] bool BecomeSoleUser(uint64_t me) {
    std::lock_guard<std::mutex> guard(gShareMutex);
    uint64_t sole = gSoleUser.load(std::memory_order_relaxed);
    if (sole == kNoUserYet) {
        sole = PrivateBarriersRegistered() ? me : kSharedLocks;
        if (sole == me) gFirstUser.store(me, std::memory_order_relaxed);
        gSoleUser.store(sole, std::memory_order_relaxed);
    }
    return sole == me;
}

// A short critical section: for the sole user a mark, otherwise one atomic
// exchange to take it and one store to release it. Waiters spin briefly,
// then yield.
class ListLock {
public:
    // A process with one thread has nobody to keep out (no thread can start
    // inside a critical section): that test is made where the lock is
    // taken, the rest in a call of its own.
    [[gnu::always_inline]] void lock() noexcept {
        if (__libc_single_threaded) return;
        LockShared();
    }
    void unlock() noexcept {
        if (ownerHolds_) {
            ownerHolds_ = false;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            gOwnerDepth.store(gOwnerDepth.load(std::memory_order_relaxed) - 1, std::memory_order_release);
            return;
        }
        // Taken while the process had one thread, the flag was left clear,
        // and clearing it again changes nothing.
        flag_.store(false, std::memory_order_release);
    }

private:
    [[gnu::noinline]] void LockShared() noexcept {
        const uint64_t me = ThreadToken();
        uint64_t sole = gSoleUser.load(std::memory_order_acquire);
        if (sole == kNoUserYet && BecomeSoleUser(me)) sole = me;
        if (sole == me) {
            const int depth = gOwnerDepth.load(std::memory_order_relaxed);
            gOwnerDepth.store(depth + 1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (gSoleUser.load(std::memory_order_relaxed) == me) {
                ownerHolds_ = true;
                return;
            }
            gOwnerDepth.store(depth, std::memory_order_release);  // shared meanwhile
        } else if (sole != kSharedLocks && me != gFirstUser.load(std::memory_order_relaxed)) {
            // Another thread was the sole user, or is being made to share:
            // not inside the lock before it is outside every one.
            ShareLocks();
        }
        for (int spins = 0; flag_.exchange(true, std::memory_order_acquire); ++spins) {
            while (flag_.load(std::memory_order_relaxed)) {
                if (++spins > 64) sched_yield();
            }
        }
    }
    std::atomic<bool> flag_{false};
    bool ownerHolds_ = false;  // taken by the sole user's mark; read by the holder only
};

// The live blocks, oldest first, so that a report lists them in the order
// they were made. The counts change only under the lock (a load and a
// store, no read-modify-write) and may be read at any time.
ListLock gBlockLock;
BlockHeader* gFirstBlock = nullptr;
BlockHeader* gLastBlock = nullptr;

std::atomic<size_t> gLiveBlocks{0};
std::atomic<size_t> gLiveBytes{0};
std::atomic<size_t> gBlockLimit{KERNEL_DEFAULT_BLOCK_LIMIT};

// Fault injection, per thread so that tests running side by side do not
// disturb each other. A target is an absolute call number on this thread;
// 0 means no fault.
struct ThreadFaults {
    long allocations = 0;       // allocations and reallocations so far
    long allocFailAt = 0;
    bool allocPersistent = false;
    long writes = 0;
    long writeFailAt = 0;
    long reads = 0;
    long readFailAt = 0;
    int32_t readShortTo = -1;
};

// Small blocks released on a thread are kept for its next requests of the
// same size class, so that the parse's many short-lived number texts do not
// go to malloc. A cached block is not live: it is off the list and its
// magic is cleared.
constexpr size_t kClassBytes = 16;
constexpr size_t kLargestCached = 256;
constexpr size_t kClasses = kLargestCached / kClassBytes + 1;
constexpr uint32_t kCacheDepth = 64;

// Plain data, zero at thread start, so that every access is a direct
// thread-local load (no initialisation check, no call into the dynamic
// linker).
struct ThreadState {
    ThreadFaults faults;
    BlockHeader* cached[kClasses];
    uint32_t cachedCount[kClasses];
    bool registered;  // the reaper will empty the cache at thread exit
    bool dead;        // the thread is exiting: nothing more is cached
};
static_assert(std::is_trivially_destructible_v<ThreadState>, "no thread-exit work on every access");
__attribute__((tls_model("initial-exec"))) constinit thread_local ThreadState tState{};

// Empties the calling thread's cache when the thread ends. It exists only on
// threads that cached a block.
struct CacheReaper {
    ~CacheReaper() {
        ThreadState& state = tState;
        state.dead = true;
        for (size_t c = 0; c < kClasses; ++c) {
            while (BlockHeader* header = state.cached[c]) {
                state.cached[c] = header->next;
                std::free(header);
            }
            state.cachedCount[c] = 0;
        }
    }
};

[[gnu::noinline]] void RegisterReaper() {
    static thread_local CacheReaper reaper;
    (void)&reaper;
    tState.registered = true;
}

uintptr_t MagicOf(const BlockHeader* header) { return kBlockMagic ^ reinterpret_cast<uintptr_t>(header); }

void* UserPointer(BlockHeader* header) { return reinterpret_cast<char*>(header) + sizeof(BlockHeader); }

// The header of a block the kernel handed out, or null for anything else
// (a misaligned pointer, a foreign block, a block already freed).
BlockHeader* HeaderOf(void* block) {
    if (block == nullptr) return nullptr;
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (address % alignof(BlockHeader) != 0 || address < sizeof(BlockHeader)) return nullptr;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - sizeof(BlockHeader));
    if (header->magic != MagicOf(header)) return nullptr;
    return header;
}

// Counts one allocation or reallocation and says whether an injected fault
// makes it fail.
inline bool CountAllocationAndCheckFault() {
    ThreadFaults& faults = tState.faults;
    long number = ++faults.allocations;
    if (faults.allocFailAt == 0 || number < faults.allocFailAt) return false;
    if (number == faults.allocFailAt || faults.allocPersistent) {
        if (!faults.allocPersistent) faults.allocFailAt = 0;
        return true;
    }
    return false;
}

// Whether a request of size bytes may be made at all: within the block
// limit and small enough that the header still fits in a size_t.
inline bool SizeAllowed(size_t size) {
    return size <= gBlockLimit.load(std::memory_order_relaxed) && size <= SIZE_MAX - sizeof(BlockHeader);
}

// The counts, changed by one writer at a time (the lock holder).
inline void AddLiveLocked(size_t blocks, size_t bytes) {
    gLiveBlocks.store(gLiveBlocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
    gLiveBytes.store(gLiveBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
}
inline void RemoveLiveLocked(size_t blocks, size_t bytes) {
    gLiveBlocks.store(gLiveBlocks.load(std::memory_order_relaxed) - blocks, std::memory_order_relaxed);
    gLiveBytes.store(gLiveBytes.load(std::memory_order_relaxed) - bytes, std::memory_order_relaxed);
}

// Links a header at the end of the live list; the caller holds gBlockLock.
inline void LinkLocked(BlockHeader* header) {
    header->prev = gLastBlock;
    header->next = nullptr;
    if (gLastBlock != nullptr) {
        gLastBlock->next = header;
    } else {
        gFirstBlock = header;
    }
    gLastBlock = header;
}

inline void UnlinkLocked(BlockHeader* header) {
    if (header->prev != nullptr) {
        header->prev->next = header->next;
    } else {
        gFirstBlock = header->next;
    }
    if (header->next != nullptr) {
        header->next->prev = header->prev;
    } else {
        gLastBlock = header->prev;
    }
    header->prev = header->next = nullptr;
}

// Whether header is really linked: its neighbours point back at it. Guards
// against a stale copy of a header whose magic happens to survive.
inline bool LinkedLocked(const BlockHeader* header) {
    bool prevOk = header->prev != nullptr ? header->prev->next == header : gFirstBlock == header;
    bool nextOk = header->next != nullptr ? header->next->prev == header : gLastBlock == header;
    return prevOk && nextOk;
}

// The size class of a request, or 0 for one too large to be cached.
inline size_t ClassOf(size_t size) {
    if (size > kLargestCached) return 0;
    return size == 0 ? 1 : (size + kClassBytes - 1) / kClassBytes;
}

[[gnu::always_inline]] inline void* AllocateTracked(size_t size, int32_t line, const char* path) {
    if (!SizeAllowed(size)) return nullptr;
    ThreadState& state = tState;
    size_t sizeClass = ClassOf(size);
    BlockHeader* header = nullptr;
    if (sizeClass != 0 && state.cached[sizeClass] != nullptr) {
        header = state.cached[sizeClass];
        state.cached[sizeClass] = header->next;
        state.cachedCount[sizeClass]--;
    } else {
        // A cacheable request takes its whole class, so that the block can
        // serve any request of the class later.
        size_t capacity = sizeClass != 0 ? sizeClass * kClassBytes : size;
        void* memory = std::malloc(sizeof(BlockHeader) + capacity);
        if (memory == nullptr) return nullptr;
        header = new (memory) BlockHeader;
        header->capacity = sizeClass != 0 ? static_cast<uint32_t>(capacity) : 0;
        header->room = capacity;
    }
    header->magic = MagicOf(header);
    header->size = size;
    header->path = path;
    header->line = line;
    gBlockLock.lock();
    LinkLocked(header);
    AddLiveLocked(1, size);
    gBlockLock.unlock();
    return UserPointer(header);
}

// Gives an unlinked block back: to this thread's cache when it fits one,
// else to the system.
void ReleaseMemory(BlockHeader* header) {
    ThreadState& state = tState;
    size_t capacity = header->capacity;
    if (capacity != 0 && !state.dead) {
        size_t sizeClass = capacity / kClassBytes;
        if (state.cachedCount[sizeClass] < kCacheDepth) {
            if (!state.registered) RegisterReaper();
            header->next = state.cached[sizeClass];
            state.cached[sizeClass] = header;
            state.cachedCount[sizeClass]++;
            return;
        }
    }
    std::free(header);
}

// ---- Files ----------------------------------------------------------------

constexpr int32_t kOpenWriteOnly = 0x0001;
constexpr int32_t kOpenAppend = 0x0008;
constexpr int32_t kOpenExclusive = 0x0400;
constexpr int32_t kOpenBinary = 0x8000;
constexpr int32_t kOpenKnownBits = KERNEL_OPEN_TEXT | kOpenWriteOnly | KERNEL_OPEN_RDWR | KERNEL_OPEN_CREATE |
                                   KERNEL_OPEN_TRUNCATE | kOpenExclusive | kOpenAppend | kOpenBinary;

std::atomic<int32_t> gOpenFiles{0};

// Descriptors the kernel opened and has not closed, so that closing some
// other descriptor does not change the open-file count.
std::mutex gFileMutex;
std::unordered_set<int>& KernelDescriptors() {
    static std::unordered_set<int> descriptors;
    return descriptors;
}

// Whether the next call of a counted operation is the one to fail; clears
// a one-shot target once it is reached.
bool TakeFault(long& calls, long& failAt) {
    long number = ++calls;
    if (failAt != 0 && number == failAt) {
        failAt = 0;
        return true;
    }
    return false;
}

// Buffers of the descriptors the kernel opened. Reading fills 64 KiB at a
// time and hands it out in the sizes asked for; writing collects the bytes
// of many small writes and hands them to the system when the buffer is full,
// before the handle reads or seeks, and when it closes. A failed deferred
// write is reported by the call that made it (a write, read, seek or close
// returns -1) and by every later write and the close, so that a caller that
// checks either learns that its file is incomplete. Descriptors the kernel
// did not open, and very large ones, are read and written directly.
constexpr int kBufferedDescriptors = 4096;
constexpr int32_t kFileBufferBytes = 1 << 16;

struct FileBuffer {
    ListLock lock;
    bool open = false;
    bool writable = false;
    bool failed = false;             // a deferred write failed
    std::unique_ptr<char[]> data;    // kFileBufferBytes, allocated on first use
    int32_t begin = 0, end = 0;      // unread bytes of the last fill
    int32_t pending = 0;             // bytes written into data and not yet to the system
};
FileBuffer gFileBuffers[kBufferedDescriptors];

FileBuffer* BufferOf(int32_t handle) {
    return handle >= 0 && handle < kBufferedDescriptors ? &gFileBuffers[handle] : nullptr;
}

// Reads until count bytes or the end. Returns the bytes read, or -1 when
// the first read fails.
int32_t ReadFully(int fd, char* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, bytes + done, static_cast<size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (got == 0) break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

bool WriteFully(int fd, const char* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, bytes + done, static_cast<size_t>(count - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (put == 0) return false;  // no progress: give up rather than spin
        done += static_cast<int32_t>(put);
    }
    return true;
}

// Hands the collected bytes to the system; the caller holds the lock.
bool FlushLocked(int fd, FileBuffer& file) {
    if (file.pending == 0) return !file.failed;
    bool written = WriteFully(fd, file.data.get(), file.pending);
    file.pending = 0;
    if (!written) file.failed = true;
    return written;
}

// Gives unread bytes of the last fill back to the file, so that the
// system's position is the caller's; the caller holds the lock.
bool UnreadLocked(int fd, FileBuffer& file) {
    int32_t unread = file.end - file.begin;
    file.begin = file.end = 0;
    if (unread == 0) return true;
    return ::lseek(fd, -static_cast<off_t>(unread), SEEK_CUR) >= 0;
}

bool EnsureData(FileBuffer& file) {
    if (!file.data) file.data.reset(new (std::nothrow) char[kFileBufferBytes]);
    return file.data != nullptr;
}

}  // namespace

// ---- Tracked memory ---------------------------------------------------------

extern "C" KERNEL_API void* KernelAlloc(size_t count, size_t size, int32_t line, const char* path) {
    if (CountAllocationAndCheckFault()) return nullptr;
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
    return AllocateTracked(bytes, line, path);
}

extern "C" KERNEL_API void* KernelRealloc(void* block, size_t newSize, int32_t line, const char* path) {
    if (CountAllocationAndCheckFault()) return nullptr;
    if (block == nullptr) return AllocateTracked(newSize, line, path);
    BlockHeader* header = HeaderOf(block);
    if (header == nullptr || !SizeAllowed(newSize)) return nullptr;
    // The lock is held across realloc: a moved block's neighbours must be
    // relinked before anyone else walks the list.
    std::lock_guard<ListLock> lock(gBlockLock);
    if (!LinkedLocked(header)) return nullptr;
    size_t oldSize = header->size;
    BlockHeader* moved = header;
    const size_t held = header->capacity != 0 ? header->capacity : header->room;
    if (newSize > held) {
        // A block of a size class holds its class's bytes, an uncached block
        // the room it was last given; only a request beyond them moves it.
        // A growing block gets half its size again as room, so that texts
        // and arrays grown by small steps cost amortised constant time
        // instead of a copy per step.
        size_t room = newSize;
        if (newSize > oldSize) {
            const size_t limit = gBlockLimit.load(std::memory_order_relaxed);
            size_t generous = oldSize + oldSize / 2;
            if (generous > limit) generous = limit;
            if (generous > room && generous <= SIZE_MAX - sizeof(BlockHeader)) room = generous;
        }
        void* memory = std::realloc(header, sizeof(BlockHeader) + room);
        if (memory == nullptr && room != newSize) {
            room = newSize;
            memory = std::realloc(header, sizeof(BlockHeader) + room);
        }
        if (memory == nullptr) return nullptr;
        moved = static_cast<BlockHeader*>(memory);
        moved->capacity = 0;
        moved->room = room;
        if (moved != header) {
            if (moved->prev != nullptr) {
                moved->prev->next = moved;
            } else {
                gFirstBlock = moved;
            }
            if (moved->next != nullptr) {
                moved->next->prev = moved;
            } else {
                gLastBlock = moved;
            }
            moved->magic = MagicOf(moved);
        }
    }
    moved->size = newSize;
    moved->line = line;
    moved->path = path;
    gLiveBytes.store(gLiveBytes.load(std::memory_order_relaxed) + newSize - oldSize, std::memory_order_relaxed);
    return UserPointer(moved);
}

extern "C" KERNEL_API void KernelFree(void* block, int32_t line, const char* path) {
    (void)line;
    (void)path;
    BlockHeader* header = HeaderOf(block);
    if (header == nullptr) return;
    {
        std::lock_guard<ListLock> lock(gBlockLock);
        if (!LinkedLocked(header)) return;
        UnlinkLocked(header);
        header->magic = 0;
        RemoveLiveLocked(1, header->size);
    }
    ReleaseMemory(header);
}

extern "C" KERNEL_API void KernelFill(void* block, int32_t value, size_t count) {
    if (block == nullptr || count == 0) return;
    auto* bytes = static_cast<unsigned char*>(block);
    if (count < 8) {
        // The code readers' blocks of two to five bytes: overlapping stores
        // as below, four bytes or one at a time.
        const uint8_t byte = static_cast<uint8_t>(value);
        if (count >= 4) {
            const uint32_t word = 0x01010101U * byte;
            std::memcpy(bytes, &word, 4);
            std::memcpy(bytes + count - 4, &word, 4);
        } else {
            bytes[0] = byte;
            bytes[count / 2] = byte;
            bytes[count - 1] = byte;
        }
        return;
    }
    if (count <= 32) {
        // The readers clear a short text block per number: two overlapping
        // fixed-size stores instead of a library call.
        const uint64_t word = 0x0101010101010101ULL * static_cast<uint8_t>(value);
        if (count >= 16) {
            const uint64_t run[2] = {word, word};
            std::memcpy(bytes, run, 16);
            std::memcpy(bytes + count - 16, run, 16);
        } else {
            std::memcpy(bytes, &word, 8);
            std::memcpy(bytes + count - 8, &word, 8);
        }
        return;
    }
    std::memset(block, value, count);
}

extern "C" KERNEL_API void KernelCopy(void* destination, const void* source, size_t count) {
    if (destination == nullptr || source == nullptr || count == 0) return;
    // memmove: overlapping ranges are copied correctly too.
    std::memmove(destination, source, count);
}

extern "C" KERNEL_API size_t KernelLiveBlocks(void) { return gLiveBlocks.load(std::memory_order_relaxed); }

extern "C" KERNEL_API size_t KernelLiveBytes(void) { return gLiveBytes.load(std::memory_order_relaxed); }

extern "C" KERNEL_API size_t KernelLiveReport(char* text, size_t capacity) {
    bool writing = text != nullptr && capacity > 0;
    if (writing) text[0] = '\0';
    size_t blocks = 0;
    try {
        std::lock_guard<ListLock> lock(gBlockLock);
        size_t used = 0;
        for (const BlockHeader* header = gFirstBlock; header != nullptr; header = header->next) {
            ++blocks;
            if (!writing || used + 1 >= capacity) continue;
            int written = std::snprintf(text + used, capacity - used, "%s:%d %zu\n",
                                        header->path != nullptr ? header->path : "?", static_cast<int>(header->line),
                                        header->size);
            if (written < 0) {
                text[used] = '\0';
                continue;
            }
            // snprintf truncates and terminates; remember where the text ends.
            used += std::min(static_cast<size_t>(written), capacity - used - 1);
        }
    } catch (...) {
        return gLiveBlocks.load(std::memory_order_relaxed);
    }
    return blocks;
}

extern "C" KERNEL_API size_t KernelSetBlockLimit(size_t limit) {
    return gBlockLimit.exchange(limit, std::memory_order_relaxed);
}

extern "C" KERNEL_API size_t KernelBlockLimit(void) { return gBlockLimit.load(std::memory_order_relaxed); }

// ---- Test hooks -------------------------------------------------------------

extern "C" KERNEL_API void KernelFailAllocation(long n, int32_t persistent) {
    ThreadFaults& faults = tState.faults;
    if (n <= 0) {
        faults.allocFailAt = 0;
        faults.allocPersistent = false;
        return;
    }
    faults.allocFailAt = faults.allocations + n;
    faults.allocPersistent = persistent != 0;
}

extern "C" KERNEL_API long KernelAllocationCount(void) { return tState.faults.allocations; }

extern "C" KERNEL_API void KernelFailWrite(long n) {
    ThreadFaults& faults = tState.faults;
    faults.writeFailAt = n > 0 ? faults.writes + n : 0;
}

extern "C" KERNEL_API void KernelFailRead(long n, int32_t shortTo) {
    ThreadFaults& faults = tState.faults;
    faults.readFailAt = n > 0 ? faults.reads + n : 0;
    faults.readShortTo = shortTo;
}

extern "C" KERNEL_API void KernelClearFaults(void) {
    ThreadFaults& faults = tState.faults;
    faults.allocFailAt = 0;
    faults.allocPersistent = false;
    faults.writeFailAt = 0;
    faults.readFailAt = 0;
    faults.readShortTo = -1;
}

// ---- Files ------------------------------------------------------------------

extern "C" KERNEL_API int32_t KernelFileOpen(const char* name, int32_t flags, int32_t permission) {
    if (name == nullptr) return -1;
    if ((flags & ~kOpenKnownBits) != 0) return -1;
    bool writeOnly = (flags & kOpenWriteOnly) != 0;
    bool readWrite = (flags & KERNEL_OPEN_RDWR) != 0;
    if (writeOnly && readWrite) return -1;
    // Truncating a file opened for reading only is left undefined by POSIX.
    if ((flags & KERNEL_OPEN_TRUNCATE) != 0 && !writeOnly && !readWrite) return -1;

    int mode = readWrite ? O_RDWR : writeOnly ? O_WRONLY : O_RDONLY;
    if (flags & KERNEL_OPEN_CREATE) mode |= O_CREAT;
    if (flags & KERNEL_OPEN_TRUNCATE) mode |= O_TRUNC;
    if (flags & kOpenExclusive) mode |= O_EXCL;
    if (flags & kOpenAppend) mode |= O_APPEND;
    mode |= O_CLOEXEC;
    // Text and binary mode make no difference here. A created file is
    // writable unless only read permission was asked for.
    bool readOnlyFile = (permission & KERNEL_PERMIT_READ) != 0 && (permission & KERNEL_PERMIT_WRITE) == 0;
    mode_t created = readOnlyFile ? 0444 : 0644;

    int fd;
    do {
        fd = ::open(name, mode, created);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    try {
        std::lock_guard<std::mutex> lock(gFileMutex);
        KernelDescriptors().insert(fd);
    } catch (...) {
        ::close(fd);
        return -1;
    }
    if (FileBuffer* file = BufferOf(fd)) {
        std::lock_guard<ListLock> lock(file->lock);
        file->open = true;
        file->writable = writeOnly || readWrite;
        file->failed = false;
        file->begin = file->end = file->pending = 0;
    }
    gOpenFiles.fetch_add(1, std::memory_order_relaxed);
    return fd;
}

extern "C" KERNEL_API int32_t KernelFileRead(int32_t handle, void* buffer, int32_t count) {
    ThreadFaults& faults = tState.faults;
    int32_t limit = count;
    if (TakeFault(faults.reads, faults.readFailAt)) {
        if (faults.readShortTo < 0) return -1;
        limit = std::min(count, faults.readShortTo);
    }
    if (count < 0 || handle < 0) return -1;
    if (limit == 0) return 0;
    if (buffer == nullptr) return -1;
    // Reads until count bytes or the end, so that a short result means the
    // end of the file (pipes may deliver less per call).
    char* bytes = static_cast<char*>(buffer);
    FileBuffer* file = BufferOf(handle);
    if (file == nullptr) return ReadFully(handle, bytes, limit);
    std::lock_guard<ListLock> lock(file->lock);
    if (!file->open) return ReadFully(handle, bytes, limit);
    if (file->pending > 0 && !FlushLocked(handle, *file)) return -1;
    int32_t done = 0;
    while (done < limit) {
        if (file->begin < file->end) {
            int32_t piece = std::min(limit - done, file->end - file->begin);
            std::memcpy(bytes + done, file->data.get() + file->begin, static_cast<size_t>(piece));
            file->begin += piece;
            done += piece;
            continue;
        }
        if (limit - done >= kFileBufferBytes || !EnsureData(*file)) {
            int32_t got = ReadFully(handle, bytes + done, limit - done);
            if (got < 0) return done > 0 ? done : -1;
            return done + got;
        }
        int32_t got = ReadFully(handle, file->data.get(), kFileBufferBytes);
        if (got < 0) return done > 0 ? done : -1;
        file->begin = 0;
        file->end = got;
        if (got == 0) break;
    }
    return done;
}

namespace {

// The write of a kernel handle when the bytes cannot simply be collected:
// a handle opened for reading only, a failed or unread buffer, a flush due,
// a large write. The caller holds the buffer's lock.
[[gnu::noinline]] int32_t WriteBufferedLocked(int32_t handle, FileBuffer& file, const char* bytes, int32_t count) {
    // A handle opened for reading only is refused by the system at once.
    if (!file.open || !file.writable) return WriteFully(handle, bytes, count) ? count : -1;
    if (file.failed) return -1;
    if (file.end > file.begin && !UnreadLocked(handle, file)) return -1;
    file.begin = file.end = 0;
    if (file.pending + count > kFileBufferBytes && !FlushLocked(handle, file)) return -1;
    if (count >= kFileBufferBytes / 2 || !EnsureData(file)) {
        // Bytes collected before go first, or they would land after these.
        if (file.pending > 0 && !FlushLocked(handle, file)) return -1;
        if (WriteFully(handle, bytes, count)) return count;
        file.failed = true;
        return -1;
    }
    std::memcpy(file.data.get() + file.pending, bytes, static_cast<size_t>(count));
    file.pending += count;
    return count;
}

}  // namespace

extern "C" KERNEL_API int32_t KernelFileWrite(int32_t handle, const void* buffer, int32_t count) {
    ThreadFaults& faults = tState.faults;
    if (TakeFault(faults.writes, faults.writeFailAt)) return -1;
    if (count < 0 || handle < 0) return -1;
    if (count == 0) return 0;
    if (buffer == nullptr) return -1;
    const char* bytes = static_cast<const char*>(buffer);
    FileBuffer* file = BufferOf(handle);
    if (file == nullptr) return WriteFully(handle, bytes, count) ? count : -1;
    std::lock_guard<ListLock> lock(file->lock);
    // The usual case, a short write that the open buffer has room for, is
    // collected here; everything else takes the full path.
    if (!file->open || !file->writable || file->failed || file->end > file->begin || !file->data ||
        count >= kFileBufferBytes / 2 || file->pending + count > kFileBufferBytes)
        return WriteBufferedLocked(handle, *file, bytes, count);
    file->begin = file->end = 0;
    char* to = file->data.get() + file->pending;
    if (count >= 16 && count <= 32) {
        // Most writes are statements of a few dozen bytes: two overlapping
        // fixed-size copies instead of a call.
        std::memcpy(to, bytes, 16);
        std::memcpy(to + count - 16, bytes + count - 16, 16);
    } else {
        std::memcpy(to, bytes, static_cast<size_t>(count));
    }
    file->pending += count;
    return count;
}

extern "C" KERNEL_API int32_t KernelFileSeek(int32_t handle, int32_t offset, int32_t origin) {
    if (handle < 0 || origin < 0 || origin > 2) return -1;
    FileBuffer* file = BufferOf(handle);
    std::unique_lock<ListLock> lock;
    if (file != nullptr) {
        lock = std::unique_lock<ListLock>(file->lock);
        if (file->open) {
            // Collected bytes reach the file first; unread ones count as
            // not yet read.
            if (file->pending > 0 && !FlushLocked(handle, *file)) return -1;
            if (file->end > file->begin && !UnreadLocked(handle, *file)) return -1;
            file->begin = file->end = 0;
        }
    }
    // The target is checked before the position moves, so a refused seek
    // leaves the file where it was.
    off_t current = ::lseek(handle, 0, SEEK_CUR);
    if (current < 0) return -1;
    int64_t base = 0;
    if (origin == 1) {
        base = static_cast<int64_t>(current);
    } else if (origin == 2) {
        off_t end = ::lseek(handle, 0, SEEK_END);
        if (end < 0) return -1;
        base = static_cast<int64_t>(end);
    }
    int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) {
        ::lseek(handle, current, SEEK_SET);
        return -1;
    }
    off_t placed = ::lseek(handle, static_cast<off_t>(target), SEEK_SET);
    if (placed < 0) return -1;
    return static_cast<int32_t>(placed);
}

extern "C" KERNEL_API int32_t KernelFileClose(int32_t handle) {
    if (handle < 0) return -1;
    bool ours = false;
    try {
        std::lock_guard<std::mutex> lock(gFileMutex);
        ours = KernelDescriptors().erase(handle) != 0;
    } catch (...) {
        return -1;
    }
    bool complete = true;
    if (FileBuffer* file = BufferOf(handle); file != nullptr && ours) {
        std::lock_guard<ListLock> lock(file->lock);
        if (file->open) {
            complete = FlushLocked(handle, *file);
            file->open = false;
            file->writable = false;
            file->failed = false;
            file->begin = file->end = file->pending = 0;
            file->data.reset();
        }
    }
    int result = ::close(handle);
    // Linux releases the descriptor even when close reports EINTR or an I/O
    // error (and EBADF means it was gone already), so a kernel file is no
    // longer open whatever close says; the failure is still reported, as is
    // a deferred write that failed.
    if (ours) gOpenFiles.fetch_sub(1, std::memory_order_relaxed);
    return result == 0 && complete ? 1 : -1;
}

extern "C" KERNEL_API int32_t KernelOpenFiles(void) { return gOpenFiles.load(std::memory_order_relaxed); }
