// Tests of the host kernel: tracked memory, fault hooks, files, bitmaps.
#include "host/kernel.h"

#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

// Leaves no fault armed and the default block limit behind, whatever a test did.
class KernelTest : public ::testing::Test {
protected:
    // Armed faults are cleared before anything is allocated, so a fault left on this thread cannot
    // fail the test's first request. The limit is read here rather than assumed, because TearDown
    // puts back the value found at this point.
    void SetUp() override {
        KernelClearFaults();
        limit_ = KernelBlockLimit();
    }
    // A failed ASSERT only returns from the test body and GoogleTest still calls TearDown, so
    // tests may arm persistent faults or lower the limit without cleaning up on each way out.
    void TearDown() override {
        KernelClearFaults();
        KernelSetBlockLimit(limit_);
    }

private:
    // The block limit in force when the test began; SetUp writes it and TearDown hands it back to
    // the kernel.
    size_t limit_ = 0;
};

// Gives the live report as a string for substring searches. Blocks from elsewhere in the process
// can be listed too, so callers look for their own lines and do not compare the whole text.
std::string Report() {
    std::vector<char> text(1 << 16);
    // The capacity is 65536 characters, and a report longer than that would be cut. A search that
    // expects a line to be absent therefore means something only while the report fits.
    KernelLiveReport(text.data(), text.size());
    // The string ends at the first zero byte, so the unused rest of the vector does not become
    // part of it.
    return std::string(text.data());
}

// ---- Tracked memory ---------------------------------------------------------

using MemoryTest = KernelTest;

// Counts are compared with a baseline taken at the start, since other blocks may be live in the
// process. Three blocks are made, listed and freed in the order middle, first, last.
TEST_F(MemoryTest, CountsBytesAndReportsPathAndLineOfEveryLiveBlock) {
    struct Case {
        size_t count, size;
        int32_t line;
        const char* path;
        const char* reportLine;
    };
    // A report line is path, colon, line number, space and the product of count and size: 3 x 8
    // gives 24, 7 x 1 gives 7. The newline in the expected text pins the end of the number, so 24
    // cannot match the start of 240.
    const Case cases[] = {
        {3, 8, 11, "memtest/alpha.cpp", "memtest/alpha.cpp:11 24\n"},
        {1, 100, 22, "memtest/beta.cpp", "memtest/beta.cpp:22 100\n"},
        {7, 1, 33, "memtest/gamma.cpp", "memtest/gamma.cpp:33 7\n"},
    };
    const size_t blocks0 = KernelLiveBlocks();
    const size_t bytes0 = KernelLiveBytes();
    std::vector<void*> made;
    size_t total = 0;
    for (const Case& c : cases) {
        void* block = KernelAlloc(c.count, c.size, c.line, c.path);
        ASSERT_NE(block, nullptr);
        // The address must be a multiple of 16 whatever the size requested; the 7-byte block
        // checks this as well as the 100-byte one.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.path;
        KernelFill(block, 0x5A, c.count * c.size);  // the whole block is usable
        made.push_back(block);
        total += c.count * c.size;
    }
    EXPECT_EQ(KernelLiveBlocks(), blocks0 + 3);
    EXPECT_EQ(KernelLiveBytes(), bytes0 + total);
    // With a null text and capacity 0 the report writes nothing and only returns the number of
    // live blocks, which must agree with KernelLiveBlocks.
    EXPECT_EQ(KernelLiveReport(nullptr, 0), blocks0 + 3);
    std::string report = Report();
    for (const Case& c : cases) EXPECT_NE(report.find(c.reportLine), std::string::npos) << report;

    // Freeing the middle block drops exactly its line.
    KernelFree(made[1], 1, "memtest");
    report = Report();
    EXPECT_EQ(report.find(cases[1].reportLine), std::string::npos) << report;
    EXPECT_NE(report.find(cases[0].reportLine), std::string::npos) << report;
    EXPECT_NE(report.find(cases[2].reportLine), std::string::npos) << report;
    // The three blocks hold 24 + 100 + 7 = 131 bytes. Without the middle one 31 remain above the
    // baseline.
    EXPECT_EQ(KernelLiveBytes(), bytes0 + total - 100);

    KernelFree(made[0], 1, "memtest");
    KernelFree(made[2], 1, "memtest");
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
    // The prefix is common to the three paths, so one search shows that none of their lines is
    // left.
    EXPECT_EQ(Report().find("memtest/"), std::string::npos);
}

// The new block's report line alone has more than 35 characters, so none of the capacities tried
// can hold the whole report. The text must then be cut, while the returned count stays complete.
TEST_F(MemoryTest, ReportIsTerminatedWhenTextIsShort) {
    void* block = KernelAlloc(1, 12345, 777, "memtest/a-rather-long-path-name.cpp");
    ASSERT_NE(block, nullptr);
    const size_t live = KernelLiveBlocks();
    for (size_t capacity : {size_t{1}, size_t{5}, size_t{20}}) {
        // Eight guard bytes lie behind the stated capacity. The '#' fill makes a write past the
        // capacity visible, and it leaves the report's own terminator as the only zero that strlen
        // can find.
        std::vector<char> text(capacity + 8, '#');
        // The result counts live blocks, not the lines that fitted: even capacity 1, with room for
        // the terminator alone, returns the full number.
        EXPECT_EQ(KernelLiveReport(text.data(), capacity), live);
        size_t length = std::strlen(text.data());
        // Strictly less, because the terminator takes one of the capacity's characters. For
        // capacity 1 the length has to be 0.
        EXPECT_LT(length, capacity);
        EXPECT_EQ(text[capacity], '#') << "wrote beyond the capacity " << capacity;
    }
    KernelFree(block, 1, "memtest");
}

TEST_F(MemoryTest, OverflowingAndOverLimitRequestsFail) {
    // The setter returns the limit it replaces. That value is kept to undo the change halfway
    // through the test, where the same request has to succeed again.
    const size_t previous = KernelSetBlockLimit(4096);
    // This holds only if tests run earlier in the process restored the limit, which the fixture's
    // TearDown does for the tests here.
    EXPECT_EQ(previous, KERNEL_DEFAULT_BLOCK_LIMIT);
    EXPECT_EQ(KernelBlockLimit(), 4096u);
    struct Case {
        size_t count, size;
        bool succeeds;
    };
    // The limit applies to count times size, and 4096 itself is allowed: 2 x 2049 is 4098 and
    // fails. The wrapping rows need a check before the multiplication, because a product of 0
    // would pass for a zero-byte request, which is valid, and return a block far smaller than
    // asked for.
    const Case cases[] = {
        {1, 4096, true},
        {4096, 1, true},
        {1, 4097, false},
        {4097, 1, false},
        {2, 2049, false},
        {SIZE_MAX, 2, false},
        {2, SIZE_MAX / 2 + 1, false},  // the product wraps to 0
        {SIZE_MAX / 16 + 1, 16, false},  // wraps to 0 as well
    };
    const size_t blocks0 = KernelLiveBlocks();
    for (const Case& c : cases) {
        void* block = KernelAlloc(c.count, c.size, __LINE__, __FILE__);
        EXPECT_EQ(block != nullptr, c.succeeds) << c.count << " x " << c.size;
        // Refused requests pass null here, which KernelFree ignores, so the loop needs no branch
        // to release what it got.
        KernelFree(block, __LINE__, __FILE__);
    }
    EXPECT_EQ(KernelLiveBlocks(), blocks0);

    // Growing beyond the limit fails and keeps the block.
    void* block = KernelAlloc(1, 16, __LINE__, __FILE__);
    ASSERT_NE(block, nullptr);
    // The result is deliberately not stored in block: a refused reallocation leaves the old block
    // owned by the caller, and overwriting the pointer would lose it.
    EXPECT_EQ(KernelRealloc(block, 4097, __LINE__, __FILE__), nullptr);
    // Without an old block KernelRealloc acts as an allocation and falls under the same limit. The
    // unchanged count below shows that it left nothing behind.
    EXPECT_EQ(KernelRealloc(nullptr, 4097, __LINE__, __FILE__), nullptr);
    EXPECT_EQ(KernelLiveBlocks(), blocks0 + 1);

    // Restoring the limit lets the same request through again.
    EXPECT_EQ(KernelSetBlockLimit(previous), 4096u);
    // This takes over the block that survived the refusal above. Once it succeeds the old pointer
    // must not be used, and only grown is freed.
    void* grown = KernelRealloc(block, 4097, __LINE__, __FILE__);
    ASSERT_NE(grown, nullptr);
    KernelFree(grown, __LINE__, __FILE__);
    EXPECT_EQ(KernelAlloc(1, KERNEL_DEFAULT_BLOCK_LIMIT + 1, __LINE__, __FILE__), nullptr);
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
}

// A request for no bytes still gives a block of its own that is counted and must be freed. It adds
// 1 to the live blocks and 0 to the live bytes, whichever factor is zero.
TEST_F(MemoryTest, ZeroByteBlocksAreValidAndDistinct) {
    const size_t blocks0 = KernelLiveBlocks();
    const size_t bytes0 = KernelLiveBytes();
    void* blocks[] = {KernelAlloc(0, 8, 1, "z"), KernelAlloc(8, 0, 2, "z"), KernelAlloc(0, 0, 3, "z"),
                      KernelRealloc(nullptr, 0, 4, "z")};
    for (void* block : blocks) ASSERT_NE(block, nullptr);
    // All six pairs are compared. Were two requests to share one address, the caller could not
    // release them separately.
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(blocks[i], blocks[j]);
    EXPECT_EQ(KernelLiveBlocks(), blocks0 + 4);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
    // A 0-byte block can grow and shrink back to 0 bytes.
    blocks[0] = KernelRealloc(blocks[0], 32, 5, "z");
    ASSERT_NE(blocks[0], nullptr);
    // Reallocating to 0 bytes does not free the block. It returns a live one, and the loop below
    // has to release it like the other three.
    blocks[0] = KernelRealloc(blocks[0], 0, 6, "z");
    ASSERT_NE(blocks[0], nullptr);
    for (void* block : blocks) KernelFree(block, 7, "z");
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
}

TEST_F(MemoryTest, ReallocKeepsContentsAndTheListStaysIntact) {
    const size_t blocks0 = KernelLiveBlocks();
    const size_t bytes0 = KernelLiveBytes();
    // The block in the middle of the list moves when it grows a lot; its
    // neighbours must still be freed and reported correctly afterwards.
    void* before = KernelAlloc(1, 8, 1, "memtest/before");
    unsigned char* middle = static_cast<unsigned char*>(KernelAlloc(1, 64, 2, "memtest/middle"));
    void* after = KernelAlloc(1, 8, 3, "memtest/after");
    ASSERT_TRUE(before && middle && after);
    // The multiplier is odd, so the 64 bytes are all different modulo 256, and a shifted or partly
    // copied block shows. The last one is 63 x 7 = 441, stored as 185.
    for (int i = 0; i < 64; ++i) middle[i] = static_cast<unsigned char>(i * 7);

    // From here on middle may point to released memory, so the contents are checked through grown
    // only.
    unsigned char* grown = static_cast<unsigned char*>(KernelRealloc(middle, 1 << 20, 4, "memtest/grown"));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << i;
    // Touching the last byte exercises the far end of the enlarged block, not just the part copied
    // from the old one.
    grown[(1 << 20) - 1] = 1;
    EXPECT_EQ(KernelLiveBlocks(), blocks0 + 3);
    // The two neighbours hold 8 bytes each, which makes the 16. The moved block counts with its
    // new size alone, and its former 64 bytes are gone from the sum.
    EXPECT_EQ(KernelLiveBytes(), bytes0 + 16 + (1 << 20));
    EXPECT_NE(Report().find(":4 1048576\n"), std::string::npos) << Report();

    // Shrinking keeps the leading bytes up to the new size, here 5, and again replaces the path,
    // line and size in the report.
    unsigned char* shrunk = static_cast<unsigned char*>(KernelRealloc(grown, 5, 5, "memtest/shrunk"));
    ASSERT_NE(shrunk, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(shrunk[i], static_cast<unsigned char>(i * 7)) << i;
    EXPECT_EQ(KernelLiveBytes(), bytes0 + 16 + 5);

    // The neighbours go first, leaving the twice reallocated block alone in the list. Links still
    // pointing to its former address would show in the counts and the report that follow.
    KernelFree(before, 6, "memtest");
    KernelFree(after, 6, "memtest");
    EXPECT_EQ(KernelLiveBlocks(), blocks0 + 1);
    std::string report = Report();
    EXPECT_NE(report.find("memtest/shrunk:5 5\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("memtest/before"), std::string::npos) << report;
    EXPECT_EQ(report.find("memtest/after"), std::string::npos) << report;
    KernelFree(shrunk, 6, "memtest");
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
}

// The baselines are taken after the block exists, so they include it. That is why the failed call
// must leave them unchanged and the final count is one below.
TEST_F(MemoryTest, FailedReallocLeavesTheOldBlockValidAndTracked) {
    unsigned char* block = static_cast<unsigned char*>(KernelAlloc(1, 32, 41, "memtest/kept"));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xC3, 32);
    const size_t blocks0 = KernelLiveBlocks();
    const size_t bytes0 = KernelLiveBytes();

    // Arms a single failure for the next allocation on this thread. Growing from 32 to 4096 bytes
    // counts as an allocation, so the reallocation is the call that meets it.
    KernelFailAllocation(1, 0);
    EXPECT_EQ(KernelRealloc(block, 4096, 42, "memtest/moved"), nullptr);
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], 0xC3) << i;
    EXPECT_NE(Report().find("memtest/kept:41 32\n"), std::string::npos);

    // The fault was once only: the next attempt succeeds.
    unsigned char* grown = static_cast<unsigned char*>(KernelRealloc(block, 4096, 43, "memtest/moved"));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[31], 0xC3);
    KernelFree(grown, 44, "memtest");
    EXPECT_EQ(KernelLiveBlocks(), blocks0 - 1);
}

TEST_F(MemoryTest, FreeIgnoresNullAndForeignMemory) {
    const size_t blocks0 = KernelLiveBlocks();
    const size_t bytes0 = KernelLiveBytes();
    // The array is aligned to 16 so that its offset 64 looks like a possible block address while
    // offset 65 does not. Both lie well inside, so reading in front of them stays within the
    // array.
    alignas(16) static unsigned char zeros[256] = {};
    void* plain = std::malloc(256);
    ASSERT_NE(plain, nullptr);
    // malloc leaves its memory indeterminate. Clearing it gives the bytes around the foreign
    // pointer known contents, so the outcome does not vary from run to run.
    std::memset(plain, 0, 256);
    void* real = KernelAlloc(1, 16, 1, "memtest/real");
    ASSERT_NE(real, nullptr);

    // The pointers are null, an aligned and a misaligned static address, one inside a malloc
    // block, and the end of a real 16-byte kernel block. None is the start of a live block, so
    // none may be released.
    void* foreign[] = {nullptr, zeros + 64, zeros + 65, static_cast<unsigned char*>(plain) + 64,
                       static_cast<unsigned char*>(real) + 16};
    for (void* block : foreign) KernelFree(block, 2, "memtest");
    // The real block is still counted although the address just behind it was passed to
    // KernelFree.
    EXPECT_EQ(KernelLiveBlocks(), blocks0 + 1);
    // A foreign address is not treated like null: no new block is made and the result is null,
    // otherwise the final count would be one too high.
    EXPECT_EQ(KernelRealloc(zeros + 64, 8, 3, "memtest"), nullptr);
    KernelFree(real, 4, "memtest");
    std::free(plain);
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
}

TEST_F(MemoryTest, FillAndCopy) {
    unsigned char bytes[8] = {};
    KernelFill(bytes, 0x1AB, 6);  // only the low byte counts, as with memset
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], 0xAB) << i;
    // The byte after the sixth is still zero, so the fill stopped at its count.
    EXPECT_EQ(bytes[6], 0);
    unsigned char target[8] = {};
    KernelCopy(target, bytes, 7);
    // Only 7 bytes were copied but 8 are compared. The eighth is zero in both arrays, because
    // target starts cleared and the fill never reached bytes[7].
    EXPECT_EQ(std::memcmp(target, bytes, 8), 0);
    // Null pointers and empty counts do nothing.
    KernelFill(nullptr, 1, 8);
    // The value 0 with an empty count would wipe bytes[0] if even one byte were stored; the last
    // check finds 0xAB there.
    KernelFill(bytes, 0, 0);
    KernelCopy(nullptr, bytes, 8);
    KernelCopy(target, nullptr, 8);
    EXPECT_EQ(bytes[0], 0xAB);
}

// Every count from 1 to 70 at every alignment sets exactly its bytes (short
// counts take their own stores) with the low byte of the value.
TEST_F(MemoryTest, FillSetsExactlyItsBytesAtEveryLengthAndAlignment) {
    for (size_t count = 1; count <= 70; ++count) {
        // The array itself has no promised alignment, but eight consecutive start addresses cover
        // all remainders modulo 8 wherever it lies.
        for (size_t shift = 0; shift < 8; ++shift) {
            // The longest fill from the furthest start ends at 8 + 7 + 70 = 85, so at least 8
            // bytes in front and 11 behind stay 0x11 and reveal a store that is too wide.
            unsigned char bytes[96];
            std::memset(bytes, 0x11, sizeof bytes);
            KernelFill(bytes + 8 + shift, -0x55, count);  // low byte 0xAB
            for (size_t i = 0; i < sizeof bytes; ++i) {
                const bool inside = i >= 8 + shift && i < 8 + shift + count;
                ASSERT_EQ(bytes[i], inside ? 0xAB : 0x11) << "count " << count << " shift " << shift << " at " << i;
            }
        }
    }
}

// ---- Fault hooks --------------------------------------------------------------

using FaultTest = KernelTest;

TEST_F(FaultTest, AllocationFaultsCountFromNowOnceOrPersistently) {
    struct Case {
        // Position of the failing allocation, counted from the moment of arming: 1 is the next one
        // and 0 arms nothing, even when persistent is set.
        long n;
        int32_t persistent;
        const char* outcomes;  // of the next six allocations: 's' succeeds, 'f' fails
    };
    // With {3, 0} two allocations succeed, the third fails and the rest succeed again. With {4, 1}
    // the fourth fails and so does each one after it.
    const Case cases[] = {
        {1, 0, "fsssss"}, {3, 0, "ssfsss"}, {1, 1, "ffffff"}, {4, 1, "sssfff"}, {0, 1, "ssssss"},
    };
    for (const Case& c : cases) {
        // Earlier allocations on this thread do not move the target.
        for (int i = 0; i < 3; ++i) KernelFree(KernelAlloc(1, 1, __LINE__, __FILE__), __LINE__, __FILE__);
        KernelFailAllocation(c.n, c.persistent);
        // The counter covers attempts, not successes: it rises by 6 even in the case where all six
        // allocations fail.
        const long count0 = KernelAllocationCount();
        std::string seen;
        for (int i = 0; i < 6; ++i) {
            // Alternate the two ways of allocating: both count and both fail.
            void* block = i % 2 == 0 ? KernelAlloc(2, 4, __LINE__, __FILE__) : KernelRealloc(nullptr, 8, __LINE__, __FILE__);
            seen += block != nullptr ? 's' : 'f';
            KernelFree(block, __LINE__, __FILE__);
        }
        EXPECT_EQ(seen, c.outcomes) << "n=" << c.n << " persistent=" << c.persistent;
        EXPECT_EQ(KernelAllocationCount(), count0 + 6);
        // Without this a persistent fault would carry over and also fail the three preliminary
        // allocations of the next case.
        KernelClearFaults();
    }
}

TEST_F(FaultTest, ZeroTurnsAPersistentFaultOff) {
    KernelFailAllocation(1, 1);
    EXPECT_EQ(KernelAlloc(1, 1, __LINE__, __FILE__), nullptr);
    // A position of 0 replaces the armed fault with none. KernelClearFaults is not called here, so
    // the allocation below can succeed only because of this call.
    KernelFailAllocation(0, 0);
    void* block = KernelAlloc(1, 1, __LINE__, __FILE__);
    EXPECT_NE(block, nullptr);
    KernelFree(block, __LINE__, __FILE__);
}

// The fault is persistent, so it would hit the other thread's allocation if it were shared. That
// thread must succeed while this one still fails afterwards.
TEST_F(FaultTest, FaultsAndCountsBelongToTheCallingThread) {
    KernelFailAllocation(1, 1);
    const long count0 = KernelAllocationCount();
    bool otherSucceeded = false;
    // Starts at -1 so that a thread that never stored its count cannot be mistaken for one that
    // counted nothing.
    long otherCount = -1;
    std::thread other([&] {
        void* block = KernelAlloc(1, 16, __LINE__, __FILE__);
        otherSucceeded = block != nullptr;
        KernelFree(block, __LINE__, __FILE__);
        otherCount = KernelAllocationCount();
    });
    // The two results are plain variables written by the other thread. The join orders those
    // writes before the reads below, so they may not be read earlier.
    other.join();
    EXPECT_TRUE(otherSucceeded);
    // A new thread's counter starts at zero, so its single allocation makes 1, whatever the main
    // thread has allocated before.
    EXPECT_EQ(otherCount, 1);
    EXPECT_EQ(KernelAllocationCount(), count0);
    EXPECT_EQ(KernelAlloc(1, 16, __LINE__, __FILE__), nullptr);
}

// ---- Files ------------------------------------------------------------------

using FileTest = KernelTest;

constexpr int32_t kReadOnly = 0x4000;
// As the tests use them, these flags create a missing file, empty an existing one, and let the
// handle both read and write.
constexpr int32_t kCreateReadWrite = 0x4302;

// Whether one byte can be read from / written to handle.
bool CanRead(int32_t handle) {
    // A read at the end of a file gives 0 and would look like missing access, so the file needs at
    // least one byte left. A successful probe also moves the position on by one.
    char byte;
    return KernelFileRead(handle, &byte, 1) == 1;
}
// A successful probe changes the file, putting a 'w' at the current position. Callers can compare
// the old contents only where writing was refused.
bool CanWrite(int32_t handle) { return KernelFileWrite(handle, "w", 1) == 1; }

TEST_F(FileTest, OpenFlagsMapToAccess) {
    struct Case {
        int32_t flags, permission;
        bool readable, writable;
    };
    // Access comes from the flags alone when the file exists: the last row passes only the write
    // permission and yet may read.
    const Case cases[] = {
        {kReadOnly, KERNEL_PERMIT_READ, true, false},
        {0x8000, KERNEL_PERMIT_READ, true, false},   // binary read
        {0x4001, KERNEL_PERMIT_WRITE, false, true},  // write only
        {0x4002, KERNEL_PERMIT_READ | KERNEL_PERMIT_WRITE, true, true},
        {0x4102, KERNEL_PERMIT_WRITE, true, true},   // create on an existing file keeps it
    };
    for (const Case& c : cases) {
        testsupport::KernelLeakCheck leaks;
        testsupport::TempFile file("content");
        int32_t handle = KernelFileOpen(file.path().c_str(), c.flags, c.permission);
        ASSERT_GE(handle, 0) << std::hex << c.flags;
        // Passing the handle straight to fcntl works because the kernel's handles are the system's
        // own file descriptors.
        EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0) << "handles must not leak into child processes";
        EXPECT_EQ(CanRead(handle), c.readable) << std::hex << c.flags;
        EXPECT_EQ(CanWrite(handle), c.writable) << std::hex << c.flags;
        EXPECT_EQ(KernelFileClose(handle), 1);
        // Where writing is allowed, CanWrite has just altered the file, so the original text is
        // expected only of handles that refuse it.
        if (!c.writable) {
            EXPECT_EQ(file.Read(), "content");
        }
    }
}

TEST_F(FileTest, OpenRefusesUnknownBitsAndMissingFiles) {
    testsupport::KernelLeakCheck leaks;
    testsupport::TempFile file("content");
    const int32_t refused[] = {0x4004, 0x4010, 0x4800, 0x5000, 0x6000, 0x14000, -1,
                               0x4003,   // write-only and read-write at once
                               0x4200};  // truncating a file opened for reading
    // Both permissions are given, so a refusal can come only from the flags.
    for (int32_t flags : refused)
        EXPECT_EQ(KernelFileOpen(file.path().c_str(), flags, KERNEL_PERMIT_READ | KERNEL_PERMIT_WRITE), -1)
            << std::hex << flags;
    // A refused open must not have touched the file. This matters most for the truncating flags,
    // which could have emptied it before failing.
    EXPECT_EQ(file.Read(), "content");

    // Without contents the helper gives a path where no file exists yet, which the read-only open
    // must then refuse instead of creating.
    testsupport::TempFile missing;
    EXPECT_EQ(KernelFileOpen(missing.path().c_str(), kReadOnly, KERNEL_PERMIT_READ), -1);
    EXPECT_EQ(KernelFileOpen(nullptr, kReadOnly, KERNEL_PERMIT_READ), -1);
    // Exclusive creation refuses an existing file.
    EXPECT_EQ(KernelFileOpen(file.path().c_str(), 0x4502, KERNEL_PERMIT_WRITE), -1);
}

// Sets the process's umask for a scope.
class ScopedUmask {
public:
    // umask sets the new mask and returns the previous one, so a single call both applies and
    // saves. The mask belongs to the whole process, so other threads creating files meanwhile
    // would be affected.
    explicit ScopedUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ScopedUmask() { umask(saved_); }
    // A copy would restore the saved mask a second time, possibly after another scope had set its
    // own.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t saved_;
};

TEST_F(FileTest, CreateUsesMode0644UnderTheUmask) {
    struct Case {
        mode_t mask;
        int32_t flags, permission;
        mode_t mode;
    };
    // The resulting mode is the requested one without the bits of the mask: 0644 without 077
    // leaves 0600, while 022 takes nothing from 0644. The rows with mask 0 show the requested mode
    // itself.
    const Case cases[] = {
        {022, kCreateReadWrite, KERNEL_PERMIT_WRITE, 0644},
        {0, kCreateReadWrite, KERNEL_PERMIT_WRITE, 0644},  // the kernel asks for 0644, not more
        {077, kCreateReadWrite, KERNEL_PERMIT_WRITE, 0600},
        {0, kCreateReadWrite, KERNEL_PERMIT_READ | KERNEL_PERMIT_WRITE, 0644},
        {0, kCreateReadWrite, KERNEL_PERMIT_READ, 0444},  // read permission only: a read-only file
        {022, 0x4502, KERNEL_PERMIT_WRITE, 0644},         // exclusive creation of a missing file
    };
    for (const Case& c : cases) {
        testsupport::KernelLeakCheck leaks;
        // The mask has to be in place before the open, since the system applies it when the file
        // is created. It is restored at the end of each round.
        ScopedUmask mask(c.mask);
        testsupport::TempFile created;
        int32_t handle = KernelFileOpen(created.path().c_str(), c.flags, c.permission);
        ASSERT_GE(handle, 0) << std::oct << c.mask;
        EXPECT_EQ(KernelFileWrite(handle, "data", 4), 4);  // the new handle writes whatever the mode
        EXPECT_EQ(KernelFileClose(handle), 1);
        struct stat info;
        ASSERT_EQ(stat(created.path().c_str(), &info), 0);
        // st_mode also holds the file type, so only the nine permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, c.mode) << std::oct << "umask " << c.mask << " permission " << c.permission;
    }
}

TEST_F(FileTest, CreateTruncatesAnExistingFile) {
    testsupport::KernelLeakCheck leaks;
    testsupport::TempFile existing("old content");
    int32_t handle = KernelFileOpen(existing.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    // The distance to the end is 0 right after the open, so the truncation does not wait for the
    // first write. Without it, writing "new" over the old text would leave "new content".
    EXPECT_EQ(KernelFileSeek(handle, 0, 2), 0);
    EXPECT_EQ(KernelFileWrite(handle, "new", 3), 3);
    EXPECT_EQ(KernelFileClose(handle), 1);
    EXPECT_EQ(existing.Read(), "new");
}

TEST_F(FileTest, AppendWritesAtTheEnd) {
    testsupport::KernelLeakCheck leaks;
    testsupport::TempFile file("abc");
    // These flags send the write to the end. A handle that started at position 0 without appending
    // would replace the three letters and leave only "def".
    int32_t handle = KernelFileOpen(file.path().c_str(), 0x4009, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(KernelFileWrite(handle, "def", 3), 3);
    EXPECT_EQ(KernelFileClose(handle), 1);
    EXPECT_EQ(file.Read(), "abcdef");
}

TEST_F(FileTest, ReadWriteSeekRoundTrip) {
    testsupport::KernelLeakCheck leaks;
    testsupport::TempFile file;
    int32_t handle = KernelFileOpen(file.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(KernelFileWrite(handle, "hello world", 11), 11);
    // An empty write succeeds with 0 and a negative count is an error. Neither moves the position
    // or adds to the file, as the final contents show.
    EXPECT_EQ(KernelFileWrite(handle, "x", 0), 0);
    EXPECT_LT(KernelFileWrite(handle, "x", -1), 0);

    EXPECT_EQ(KernelFileSeek(handle, 0, 0), 0);
    char text[16] = {};
    EXPECT_EQ(KernelFileRead(handle, text, 5), 5);
    EXPECT_EQ(std::string(text, 5), "hello");
    EXPECT_EQ(KernelFileRead(handle, text, 0), 0);
    EXPECT_LT(KernelFileRead(handle, text, -1), 0);
    // A seek by 0 from the current position only reports it. It is 5 after the five bytes read, so
    // the empty and the refused read in between did not move it.
    EXPECT_EQ(KernelFileSeek(handle, 0, 1), 5);
    EXPECT_EQ(KernelFileSeek(handle, 1, 1), 6);
    // Sixteen bytes are asked for but only 5 remain after position 6, so the read is short without
    // being an error. The next one returns 0.
    EXPECT_EQ(KernelFileRead(handle, text, 16), 5);
    EXPECT_EQ(std::string(text, 5), "world");
    EXPECT_EQ(KernelFileRead(handle, text, 16), 0);  // at the end
    EXPECT_EQ(KernelFileSeek(handle, -5, 2), 6);
    EXPECT_EQ(KernelFileSeek(handle, 0, 2), 11);     // the size

    // Refused seeks leave the position where it was.
    struct Refused {
        int32_t offset, origin;
    };
    // At position 11 of an 11-byte file, -12 from the end would give -1. The last two targets
    // exceed the largest int32: 11 + INT32_MAX, and 11 + INT32_MAX - 5, which is 6 too many. The
    // first two rows have origins other than 0, 1 and 2.
    const Refused refused[] = {{0, 3}, {0, -1}, {-1, 0}, {-12, 2}, {INT32_MAX, 1}, {INT32_MAX - 5, 2}};
    for (const Refused& r : refused) {
        EXPECT_EQ(KernelFileSeek(handle, r.offset, r.origin), -1) << r.offset << " from " << r.origin;
        EXPECT_EQ(KernelFileSeek(handle, 0, 1), 11);
    }
    // The largest position an int32 can report is accepted although it lies far beyond the end.
    // Seeking there does not lengthen the file, which keeps its 11 bytes after the close.
    EXPECT_EQ(KernelFileSeek(handle, INT32_MAX, 0), INT32_MAX);
    EXPECT_EQ(KernelFileClose(handle), 1);
    EXPECT_EQ(file.Read(), "hello world");
}

TEST_F(FileTest, OpenFileCountFollowsKernelHandlesOnly) {
    testsupport::TempFile file("content");
    const int32_t open0 = KernelOpenFiles();
    int32_t a = KernelFileOpen(file.path().c_str(), kReadOnly, KERNEL_PERMIT_READ);
    int32_t b = KernelFileOpen(file.path().c_str(), kReadOnly, KERNEL_PERMIT_READ);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(KernelOpenFiles(), open0 + 2);
    EXPECT_EQ(KernelFileClose(a), 1);
    EXPECT_EQ(KernelOpenFiles(), open0 + 1);
    // The second close must come before another descriptor is opened, since the system may give
    // the freed number to the next one and the call would then close that instead.
    EXPECT_LT(KernelFileClose(a), 0);  // closed already
    EXPECT_EQ(KernelOpenFiles(), open0 + 1);

    // A descriptor the kernel did not open closes without touching the count.
    int foreign = dup(b);
    ASSERT_GE(foreign, 0);
    EXPECT_EQ(KernelFileClose(foreign), 1);
    EXPECT_EQ(KernelOpenFiles(), open0 + 1);
    // Closing the duplicate left the original descriptor open, so b still closes normally and
    // lowers the count.
    EXPECT_EQ(KernelFileClose(b), 1);
    EXPECT_EQ(KernelOpenFiles(), open0);
    EXPECT_LT(KernelFileClose(-1), 0);
    EXPECT_EQ(KernelOpenFiles(), open0);
}

TEST_F(FileTest, WriteFaultFailsTheNthWriteFromNow) {
    testsupport::KernelLeakCheck leaks;
    testsupport::TempFile file;
    int32_t handle = KernelFileOpen(file.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(KernelFileWrite(handle, "a", 1), 1);  // before the fault is armed
    // Counting starts here, so the earlier "a" is not included: "bc" is the first write and
    // succeeds, "de" is the second and fails.
    KernelFailWrite(2);
    EXPECT_EQ(KernelFileWrite(handle, "bc", 2), 2);
    EXPECT_EQ(KernelFileWrite(handle, "de", 2), -1);
    EXPECT_EQ(KernelFileWrite(handle, "fg", 2), 2);  // once only
    EXPECT_EQ(KernelFileClose(handle), 1);
    // The failed write stores nothing and leaves no gap, so "fg" follows "bc" directly. Unlike a
    // refusal by the device, this fault does not affect later writes or the close.
    EXPECT_EQ(file.Read(), "abcfg");
}

TEST_F(FileTest, ReadFaultFailsOrShortensTheNthReadFromNow) {
    struct Case {
        // Number of the affected read, counted from the arming call.
        long n;
        // A value of -1 makes the read fail. Zero or more is the most bytes that read may deliver.
        int32_t shortTo;
        std::vector<int32_t> results;  // of four reads of 4 bytes each
        std::string delivered;         // what those reads delivered in all
    };
    // In {2, 1} the four reads deliver 4, 1, 4 and 3 bytes, "abcd", "e", "fghi" and "jkl". A
    // failed or shortened read advances only by what it delivered, so no byte is lost. With {1, 0}
    // the first read returns 0 although data remains, just as at the end of a file.
    const std::vector<Case> cases = {
        {1, -1, {-1, 4, 4, 4}, "abcdefghijkl"},
        {2, -1, {4, -1, 4, 4}, "abcdefghijkl"},
        {2, 1, {4, 1, 4, 3}, "abcdefghijkl"},
        {1, 0, {0, 4, 4, 4}, "abcdefghijkl"},
        {3, 10, {4, 4, 4, 0}, "abcdefghijkl"},  // a limit above the count changes nothing
    };
    for (const Case& c : cases) {
        testsupport::KernelLeakCheck leaks;
        testsupport::TempFile file("abcdefghijkl");
        int32_t handle = KernelFileOpen(file.path().c_str(), kReadOnly, KERNEL_PERMIT_READ);
        ASSERT_GE(handle, 0);
        char scratch[4];
        EXPECT_EQ(KernelFileRead(handle, scratch, 0), 0);  // before the fault is armed
        KernelFailRead(c.n, c.shortTo);
        std::string delivered;
        for (size_t i = 0; i < c.results.size(); ++i) {
            char buffer[8];
            // The buffer is larger than the 4 bytes requested, so there is an untouched '#' to
            // look for even behind a full read.
            std::memset(buffer, '#', sizeof buffer);
            int32_t got = KernelFileRead(handle, buffer, 4);
            EXPECT_EQ(got, c.results[i]) << "n=" << c.n << " shortTo=" << c.shortTo << " read " << i;
            if (got > 0) delivered.append(buffer, static_cast<size_t>(got));
            // Looks at the first byte behind the delivered ones. A failed read returns -1, which
            // cannot be an index, so byte 0 is checked instead and must be unchanged.
            EXPECT_EQ(buffer[got > 0 ? got : 0], '#') << "read beyond its result";
        }
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(KernelFileClose(handle), 1);
        KernelClearFaults();
    }
}

TEST_F(FileTest, ClearFaultsDisarmsReadsAndWrites) {
    testsupport::KernelLeakCheck leaks;
    testsupport::TempFile file;
    int32_t handle = KernelFileOpen(file.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    KernelFailWrite(1);
    KernelFailRead(1, -1);
    KernelFailAllocation(1, 1);
    // Each of the three faults is set for the very next operation of its kind, so one left armed
    // would fail the first write, read or allocation below.
    KernelClearFaults();
    EXPECT_EQ(KernelFileWrite(handle, "ab", 2), 2);
    // The read starts where the write ended, so without going back to the start it would find no
    // bytes.
    EXPECT_EQ(KernelFileSeek(handle, 0, 0), 0);
    char text[2];
    EXPECT_EQ(KernelFileRead(handle, text, 2), 2);
    void* block = KernelAlloc(1, 1, __LINE__, __FILE__);
    EXPECT_NE(block, nullptr);
    KernelFree(block, __LINE__, __FILE__);
    EXPECT_EQ(KernelFileClose(handle), 1);
}

// ---- Bitmaps ----------------------------------------------------------------

using BitmapTest = KernelTest;

// A bitmap record released at the end of the scope.
struct Bitmap {
    BitmapRecord record;
    // The zeroed record lets the destructor call BitmapFree even if the test never initialises the
    // record or leaves early.
    Bitmap() { std::memset(&record, 0, sizeof record); }
    // Also drops a surface that is still open, so a test that stops between creating and deleting
    // one needs no cleanup of its own.
    ~Bitmap() { BitmapFree(&record); }
    // A copy would hold the same pixel and surface pointers, and both destructors would release
    // them.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    BitmapRecord* operator->() { return &record; }
    BitmapRecord* get() { return &record; }
};

// The B, G, R bytes of pixel x of row (0 = bottom).
std::vector<int> Pixel(BitmapRecord* bitmap, int32_t row, int32_t x) {
    std::vector<uint8_t> line(static_cast<size_t>(bitmap->bytesPerLine));
    // A refused row gives an empty vector, which differs from any expected triple, so the caller's
    // comparison fails without reading undefined bytes.
    if (BitmapGetRow(bitmap, line.data(), row, bitmap->bytesPerLine) != 1) return {};
    // x is not checked and must be below the width. The bytes are widened to int, so a failed
    // comparison prints numbers instead of characters.
    return {line[3 * x], line[3 * x + 1], line[3 * x + 2]};
}

TEST_F(BitmapTest, InitSetsTheFieldsWithPaddedLines) {
    struct Case {
        int32_t width, height, bytesPerLine;
    };
    // A line takes 3 bytes a pixel, rounded up to a multiple of 4: width 1 gives 3 and then 4,
    // width 5 gives 15 and then 16, width 100 needs no padding. The last width gives 2147483643,
    // rounded up to 2147483644.
    const Case cases[] = {{1, 7, 4}, {3, 2, 12}, {100, 1, 300}, {5, 0, 16}, {0, 4, 0},
                          {715827881, 1, 2147483644}};  // the widest line an int32 holds
    for (const Case& c : cases) {
        Bitmap bitmap;
        std::memset(bitmap.get(), 0xEE, sizeof(BitmapRecord));  // Init clears whatever was there
        // The 0xEE pattern would leave wild pointers in these two fields, and BitmapFree runs on
        // the record at the end of the scope, even when an assertion ends the test early.
        bitmap->data.pixels = nullptr;
        bitmap->paint.surface = nullptr;
        ASSERT_EQ(BitmapInit(bitmap.get(), 168, c.width, c.height, 24), 1) << c.width;
        EXPECT_EQ(bitmap->size, 168);
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->rows, c.height);
        EXPECT_EQ(bitmap->bitsPerPixel, 24);
        EXPECT_EQ(bitmap->bytesPerLine, c.bytesPerLine) << c.width;
        EXPECT_EQ(bitmap->hostWord52, 0);
        EXPECT_EQ(bitmap->xResolution, 0);
        EXPECT_EQ(bitmap->accessCount, 0);
        // Initialising only describes the bitmap. There are no pixels until BitmapAllocate is
        // called.
        EXPECT_EQ(bitmap->data.pixels, nullptr);
        EXPECT_EQ(bitmap->paint.surface, nullptr);
    }
}

TEST_F(BitmapTest, InitRefusesAndLeavesASafeRecord) {
    struct Case {
        int32_t recordSize, width, height, bitsPerPixel, status;
    };
    // Only record size 168 and 24 bits a pixel are accepted, and no negative dimension. Width
    // 715827882 needs 2147483646 bytes, which still fits an int32, but rounding up to a multiple
    // of 4 gives 2147483648, which does not.
    const Case cases[] = {
        {100, 4, 4, 24, KERNEL_E_ARGUMENT},       {169, 4, 4, 24, KERNEL_E_ARGUMENT},
        {168, 4, 4, 32, KERNEL_E_ARGUMENT},       {168, 4, 4, 8, KERNEL_E_ARGUMENT},
        {168, -1, 4, 24, KERNEL_E_ARGUMENT},      {168, 4, -1, 24, KERNEL_E_ARGUMENT},
        {168, 715827882, 1, 24, KERNEL_E_LIMIT},  {168, INT32_MAX, 1, 24, KERNEL_E_LIMIT},
    };
    for (const Case& c : cases) {
        Bitmap bitmap;
        EXPECT_EQ(BitmapInit(bitmap.get(), c.recordSize, c.width, c.height, c.bitsPerPixel), c.status)
            << c.recordSize << " " << c.width << "x" << c.height << "x" << c.bitsPerPixel;
        // The requested dimensions must not remain in the record after a refusal, or later calls
        // would trust a size that was never accepted.
        EXPECT_EQ(bitmap->width, 0);
        EXPECT_EQ(bitmap->rows, 0);
        EXPECT_EQ(bitmap->bytesPerLine, 0);
        EXPECT_EQ(bitmap->data.pixels, nullptr);
        // Every later call refuses or does nothing harmful.
        int32_t allocated = BitmapAllocate(bitmap.get(), 1);
        EXPECT_LT(allocated, 0);
        // With zero width and rows the record would otherwise look like a valid empty bitmap, and
        // the allocation would succeed. The reason for the refusal is thus still reported by the
        // later call.
        if (c.status == KERNEL_E_LIMIT) {
            EXPECT_EQ(allocated, KERNEL_E_LIMIT);
        }
        EXPECT_EQ(BitmapCreateSurface(bitmap.get()), nullptr);
        uint8_t row[4];
        EXPECT_LT(BitmapGetRow(bitmap.get(), row, 0, 4), 0);
        BitmapFill(bitmap.get(), 0xFFFFFF);
        EXPECT_EQ(BitmapFree(bitmap.get()), 1);
    }
    EXPECT_EQ(BitmapInit(nullptr, 168, 1, 1, 24), KERNEL_E_ARGUMENT);
}

TEST_F(BitmapTest, AllocateRefusesOverflowAndSizesBeyondTheLimit) {
    struct Case {
        int32_t width, height;
        size_t limit;
        int32_t status;
    };
    // Width 10 needs 30 bytes, padded to 32, so 10 rows take exactly 320 and 11 rows take 352.
    // Padding counts towards the limit. Empty bitmaps need 0 bytes and pass even a limit of 0.
    const Case cases[] = {
        {100000, 100000, KERNEL_DEFAULT_BLOCK_LIMIT, KERNEL_E_LIMIT},  // 30 GB
        {715827881, INT32_MAX, KERNEL_DEFAULT_BLOCK_LIMIT, KERNEL_E_LIMIT},
        {715827881, 1, KERNEL_DEFAULT_BLOCK_LIMIT, KERNEL_E_LIMIT},  // one 2 GiB line
        {10, 10, 320, 1},                                            // 32 bytes a line: exactly the limit
        {10, 11, 320, KERNEL_E_LIMIT},
        {0, 0, 0, 1},  // an empty bitmap is valid
        {7, 0, 0, 1},
    };
    const size_t blocks0 = KernelLiveBlocks();
    for (const Case& c : cases) {
        KernelSetBlockLimit(c.limit);
        Bitmap bitmap;
        ASSERT_EQ(BitmapInit(bitmap.get(), 168, c.width, c.height, 24), 1);
        EXPECT_EQ(BitmapAllocate(bitmap.get(), 1), c.status) << c.width << "x" << c.height;
        // A successful empty bitmap also gets a non-null pixel pointer, so null always means here
        // that nothing was allocated.
        EXPECT_EQ(bitmap->data.pixels != nullptr, c.status == 1);
        // Pixels are not tracked blocks.
        EXPECT_EQ(KernelLiveBlocks(), blocks0);
    }
    EXPECT_EQ(BitmapAllocate(nullptr, 1), KERNEL_E_ARGUMENT);
}

#if defined(__SANITIZE_ADDRESS__)
// Compilers announce the sanitizer either by a predefined macro or through __has_feature. The
// latter is tested in a nested #if, because a preprocessor that lacks it could not parse its use
// within the same condition.
#define KERNEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KERNEL_TEST_ASAN 1
#endif
#endif

TEST_F(BitmapTest, AllocateReportsExhaustedMemory) {
#if defined(KERNEL_TEST_ASAN)
    GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#else
    // With a 32-bit size_t the product of 2147483644 bytes a line and INT32_MAX rows cannot be
    // represented, so the request could not get as far as the allocator.
    if (sizeof(size_t) < 8) GTEST_SKIP() << "needs a 64-bit address space";
    // About 4.6e18 bytes: within a raised limit, beyond any address space.
    KernelSetBlockLimit(SIZE_MAX);
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 715827881, INT32_MAX, 24), 1);
    // The raised limit lets the size through, so the status must tell exhausted memory apart from
    // a refusal by the limit.
    EXPECT_EQ(BitmapAllocate(bitmap.get(), 1), KERNEL_E_NOMEM);
    EXPECT_EQ(bitmap->data.pixels, nullptr);
#endif
}

TEST_F(BitmapTest, AllocateZeroFillsEvenWhenRepeated) {
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 5, 3, 24), 1);
    ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);
    // White pixels make leftovers visible: if the second allocation kept or reused the old
    // contents uncleared, the rows would not read as zero.
    ASSERT_EQ(BitmapFill(bitmap.get(), 0x00FFFFFF), 1);
    ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);  // replaces the pixels with cleared ones
    // Five pixels take 15 bytes, so 16 covers the whole line and the comparison includes the
    // padding byte.
    std::vector<uint8_t> line(16, 0xEE);
    for (int32_t row = 0; row < 3; ++row) {
        ASSERT_EQ(BitmapGetRow(bitmap.get(), line.data(), row, 16), 1);
        EXPECT_EQ(line, std::vector<uint8_t>(16, 0)) << row;
    }
}

TEST_F(BitmapTest, FillSetsEveryPixelInBgrOrder) {
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 5, 3, 24), 1);  // 15 bytes of pixels, 1 of padding
    EXPECT_LT(BitmapFill(bitmap.get(), 0x00332211), 0);     // no pixels yet
    ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);
    // The colour word holds blue in its third byte, green in the second and red in the lowest:
    // 0x00332211 is stored as 0x33, 0x22, 0x11.
    ASSERT_EQ(BitmapFill(bitmap.get(), 0x00332211), 1);
    for (int32_t row = 0; row < 3; ++row) {
        std::vector<uint8_t> line(16);
        ASSERT_EQ(BitmapGetRow(bitmap.get(), line.data(), row, 16), 1);
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(line[3 * x], 0x33) << row << "," << x;
            EXPECT_EQ(line[3 * x + 1], 0x22) << row << "," << x;
            EXPECT_EQ(line[3 * x + 2], 0x11) << row << "," << x;
        }
    }
}

// The xRGB word of surface pixel (x, y), y from the top.
uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y) {
    // Cairo may hold back drawing, so the surface has to be flushed before its memory is read
    // directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    uint32_t word;
    // Rows are found by Cairo's stride, which may exceed 4 bytes times the width. The pixel is a
    // word in the machine's byte order, so it is copied as a whole and not assembled from bytes.
    std::memcpy(&word, data + y * cairo_image_surface_get_stride(surface) + 4 * x, 4);
    // The top byte of an RGB24 pixel is unused and may hold anything, so it is masked off before
    // comparing.
    return word & 0x00FFFFFF;
}

TEST_F(BitmapTest, SurfaceRoundTripStoresRowsBottomUp) {
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 4, 3, 24), 1);
    ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);
    ASSERT_EQ(BitmapFill(bitmap.get(), 0x00FF0000), 1);  // blue

    BitmapSurface* surface = BitmapCreateSurface(bitmap.get());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(bitmap->paint.surface, surface);
    // The refused second request must leave the first surface usable; the drawing below goes on
    // through it.
    EXPECT_EQ(BitmapCreateSurface(bitmap.get()), nullptr);  // one open surface at a time
    cairo_surface_t* image = static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(cairo_image_surface_get_format(image), CAIRO_FORMAT_RGB24);
    EXPECT_EQ(cairo_image_surface_get_width(image), 4);
    EXPECT_EQ(cairo_image_surface_get_height(image), 3);
    // The fill's 0x00FF0000 appears as 0x0000FF here: Cairo's word has red on top and blue at the
    // bottom, the reverse of the bitmap's colour word.
    EXPECT_EQ(SurfacePixel(image, 2, 1), 0x0000FFu);  // starts from the bitmap's pixels

    // Red at the top left, green at the bottom left.
    cairo_t* cr = cairo_create(image);
    // Without antialiasing each rectangle sets whole pixels, so the exact colours below are not
    // blended with the blue around them.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 0, 2, 1, 1);
    cairo_fill(cr);
    // The context holds a reference to the image, so it is released before the surface is deleted.
    cairo_destroy(cr);

    // Deleting the surface copies the drawing back into the bitmap's rows, so the pixels are
    // inspected only after this call.
    ASSERT_EQ(BitmapDeleteSurface(surface), 1);
    EXPECT_EQ(bitmap->paint.surface, nullptr);
    const int32_t top = bitmap->rows - 1;
    EXPECT_EQ(Pixel(bitmap.get(), top, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(Pixel(bitmap.get(), top, 1), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(bitmap.get(), 0, 0), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(Pixel(bitmap.get(), 1, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(Pixel(bitmap.get(), 0, 3), (std::vector<int>{255, 0, 0}));
}

TEST_F(BitmapTest, FillReachesAnOpenSurface) {
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 3, 2, 24), 1);
    ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);
    BitmapSurface* surface = BitmapCreateSurface(bitmap.get());
    ASSERT_NE(surface, nullptr);
    cairo_surface_t* image = static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface));
    // The surface was created before the fill, so the colour must also reach the surface's own
    // image. Otherwise deleting it would bring the old pixels back.
    ASSERT_EQ(BitmapFill(bitmap.get(), 0x0000FF00), 1);  // green
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(SurfacePixel(image, x, y), 0x00FF00u) << x << "," << y;
    ASSERT_EQ(BitmapDeleteSurface(surface), 1);
    EXPECT_EQ(Pixel(bitmap.get(), 1, 2), (std::vector<int>{0, 255, 0}));
}

TEST_F(BitmapTest, SurfaceCreationRefusesWhatCairoCannotHold) {
    {
        Bitmap bitmap;  // no pixels
        ASSERT_EQ(BitmapInit(bitmap.get(), 168, 4, 4, 24), 1);
        EXPECT_EQ(BitmapCreateSurface(bitmap.get()), nullptr);
    }
    {
        Bitmap bitmap;  // wider than Cairo's image surfaces
        // Cairo's image surfaces end at 32767 pixels a side. The bitmap itself needs only 120000
        // bytes, so the allocation succeeds and just the surface is refused.
        ASSERT_EQ(BitmapInit(bitmap.get(), 168, 40000, 1, 24), 1);
        ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);
        EXPECT_EQ(BitmapCreateSurface(bitmap.get()), nullptr);
        // A failed creation must not count as an open surface, or it would block later attempts.
        EXPECT_EQ(bitmap->paint.surface, nullptr);
    }
    EXPECT_EQ(BitmapCreateSurface(nullptr), nullptr);
    EXPECT_EQ(BitmapSurfaceCairo(nullptr), nullptr);
    EXPECT_LT(BitmapDeleteSurface(nullptr), 0);
}

TEST_F(BitmapTest, FreeDropsAnOpenSurfaceWithoutCopyingAndIsSafeTwice) {
    // A plain record is used instead of the Bitmap helper, so the test itself decides when and how
    // often it is freed.
    BitmapRecord record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(BitmapInit(&record, 168, 2, 2, 24), 1);
    ASSERT_EQ(BitmapAllocate(&record, 1), 1);
    ASSERT_NE(BitmapCreateSurface(&record), nullptr);
    EXPECT_EQ(BitmapFree(&record), 1);
    // Freeing clears both pointers, which leaves the second call nothing to release. The surface
    // must not be passed to BitmapDeleteSurface after this.
    EXPECT_EQ(record.data.pixels, nullptr);
    EXPECT_EQ(record.paint.surface, nullptr);
    EXPECT_EQ(BitmapFree(&record), 1);
    EXPECT_LT(BitmapFree(nullptr), 0);
}

TEST_F(BitmapTest, GetRowCopiesWithinBounds) {
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 2, 3, 24), 1);  // 8 bytes a line
    ASSERT_EQ(BitmapAllocate(bitmap.get(), 1), 1);
    ASSERT_EQ(BitmapFill(bitmap.get(), 0x00030201), 1);
    struct Case {
        int32_t row, count, status, copied;
    };
    // A count above the line length is cut to its 8 bytes and still succeeds, as {1, 20} shows. A
    // count of 0 succeeds without copying, while a negative count or a row outside 0 to 2 is
    // refused.
    const Case cases[] = {
        {0, 8, 1, 8}, {2, 8, 1, 8}, {1, 20, 1, 8}, {1, 3, 1, 3}, {1, 0, 1, 0},
        {-1, 8, KERNEL_E_ARGUMENT, 0}, {3, 8, KERNEL_E_ARGUMENT, 0}, {0, -1, KERNEL_E_ARGUMENT, 0},
    };
    // Two pixels of blue 3, green 2 and red 1 take 6 bytes. The last two are the line's padding,
    // which the fill leaves at zero.
    const uint8_t expected[8] = {3, 2, 1, 3, 2, 1, 0, 0};
    for (const Case& c : cases) {
        // The 0xEE bytes behind the copied part must survive, and after a refused call all 32
        // must, so nothing may be written before the arguments are checked.
        std::vector<uint8_t> buffer(32, 0xEE);
        EXPECT_EQ(BitmapGetRow(bitmap.get(), buffer.data(), c.row, c.count), c.status) << c.row << "/" << c.count;
        for (int32_t i = 0; i < 32; ++i)
            EXPECT_EQ(buffer[i], i < c.copied ? expected[i] : 0xEE) << c.row << "/" << c.count << " byte " << i;
    }
    EXPECT_EQ(BitmapGetRow(bitmap.get(), nullptr, 0, 8), KERNEL_E_ARGUMENT);
}

TEST_F(BitmapTest, AccessAndReleaseBalance) {
    Bitmap bitmap;
    ASSERT_EQ(BitmapInit(bitmap.get(), 168, 1, 1, 24), 1);
    EXPECT_EQ(BitmapAccess(bitmap.get()), 1);
    EXPECT_EQ(BitmapAccess(bitmap.get()), 1);
    EXPECT_EQ(bitmap->accessCount, 2);
    EXPECT_EQ(BitmapRelease(bitmap.get()), 1);
    EXPECT_EQ(BitmapRelease(bitmap.get()), 1);
    EXPECT_EQ(bitmap->accessCount, 0);
    // A release without a matching access fails and leaves the count at 0 instead of making it
    // negative.
    EXPECT_LT(BitmapRelease(bitmap.get()), 0);  // nothing to release
    EXPECT_EQ(bitmap->accessCount, 0);
    EXPECT_LT(BitmapAccess(nullptr), 0);
}

}  // namespace
