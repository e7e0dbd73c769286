// The kernel's fast paths: small blocks kept per thread for reuse, the live
// list shared by all threads, and the buffers of the files it opens. None of
// them may change what the kernel reports or what reaches a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel.h"
#include "support/testsupport.h"

namespace {

using testsupport::KernelLeakCheck;
using testsupport::TempFile;

constexpr int32_t kReadOnly = 0x4000;
constexpr int32_t kCreateReadWrite = 0x4302;

}  // namespace

// A block released and asked for again is reused, and counted as live again
// with the new request's size, line and path.
TEST(KernelBlocks, ReusedSmallBlocksAreReportedLikeNewOnes) {
    KernelLeakCheck leaks;
    const size_t blocks0 = KernelLiveBlocks();
    const size_t bytes0 = KernelLiveBytes();
    for (int round = 0; round < 1000; ++round) {
        void* a = KernelAlloc(21, 1, 100, "first");
        void* b = KernelAlloc(1, 200, 101, "second");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        std::memset(a, 0xAB, 21);
        std::memset(b, 0xCD, 200);
        EXPECT_EQ(KernelLiveBlocks(), blocks0 + 2);
        EXPECT_EQ(KernelLiveBytes(), bytes0 + 221);
        KernelFree(a, 102, "first");
        EXPECT_EQ(KernelLiveBlocks(), blocks0 + 1);
        EXPECT_EQ(KernelLiveBytes(), bytes0 + 200);
        KernelFree(b, 103, "second");
    }
    void* c = KernelAlloc(3, 1, 77, "reused");
    char report[4096];
    KernelLiveReport(report, sizeof report);
    EXPECT_NE(std::string(report).find("reused:77 3\n"), std::string::npos) << report;
    // A freed block is freed once: a second release is ignored.
    KernelFree(c, 78, "reused");
    KernelFree(c, 79, "reused");
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveBytes(), bytes0);
}

// A reallocation within a small block's size class keeps the block; beyond
// it the contents move. Either way the report follows.
TEST(KernelBlocks, ReallocationWithinAndBeyondTheClass) {
    KernelLeakCheck leaks;
    const size_t bytes0 = KernelLiveBytes();
    auto* text = static_cast<char*>(KernelAlloc(20, 1, 1, "text"));
    ASSERT_NE(text, nullptr);
    std::memcpy(text, "0123456789abcdefghi", 20);
    auto* grown = static_cast<char*>(KernelRealloc(text, 30, 2, "text"));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown), "0123456789abcdefghi");
    EXPECT_EQ(KernelLiveBytes(), bytes0 + 30);
    auto* large = static_cast<char*>(KernelRealloc(grown, 5000, 3, "text"));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(std::string(large), "0123456789abcdefghi");
    EXPECT_EQ(KernelLiveBytes(), bytes0 + 5000);
    KernelFree(large, 4, "text");
    EXPECT_EQ(KernelLiveBytes(), bytes0);
}

// Threads allocating, freeing each other's blocks and reporting at once:
// the counts and the report stay exact.
TEST(KernelBlocks, ThreadsShareOneExactLiveList) {
    KernelLeakCheck leaks;
    const size_t blocks0 = KernelLiveBlocks();
    constexpr int kThreads = 6;
    constexpr int kRounds = 6000;
    std::vector<std::vector<void*>> handedOver(kThreads);
    std::atomic<bool> reporting{true};
    std::thread reporter([&] {
        std::vector<char> report(1 << 16);
        while (reporting.load()) {
            size_t listed = KernelLiveReport(report.data(), report.size());
            EXPECT_GE(listed, blocks0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i) {
                void* block = KernelAlloc(1 + (i % 300), 1, i, "worker");
                ASSERT_NE(block, nullptr);
                if (i % 3 == 0) {
                    mine.push_back(block);
                } else {
                    KernelFree(block, i, "worker");
                }
            }
            handedOver[static_cast<size_t>(t)] = std::move(mine);
        });
    }
    for (std::thread& worker : workers) worker.join();
    // Every block kept is freed by another thread than its own.
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; ++t) {
        freers.emplace_back([&, t] {
            for (void* block : handedOver[static_cast<size_t>((t + 1) % kThreads)]) KernelFree(block, 0, "freer");
        });
    }
    for (std::thread& freer : freers) freer.join();
    reporting.store(false);
    reporter.join();
    EXPECT_EQ(KernelLiveBlocks(), blocks0);
    EXPECT_EQ(KernelLiveReport(nullptr, 0), blocks0);
}

// Many small writes reach the file in order; a read or seek on the same
// handle sees every byte written before it.
TEST(KernelFiles, BufferedWritesArriveInOrder) {
    KernelLeakCheck leaks;
    TempFile file;
    int32_t handle = KernelFileOpen(file.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        std::string piece = "\r\nX" + std::to_string(i) + "Y" + std::to_string(-i) + "D01*";
        ASSERT_EQ(KernelFileWrite(handle, piece.data(), static_cast<int32_t>(piece.size())),
                  static_cast<int32_t>(piece.size()));
        expected += piece;
    }
    std::string large(200000, 'L');  // larger than the buffer: written at once
    ASSERT_EQ(KernelFileWrite(handle, large.data(), static_cast<int32_t>(large.size())), 200000);
    expected += large;
    EXPECT_EQ(KernelFileSeek(handle, 0, 1), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(KernelFileSeek(handle, 5, 0), 5);
    char text[16] = {};
    ASSERT_EQ(KernelFileRead(handle, text, 10), 10);
    EXPECT_EQ(std::string(text, 10), expected.substr(5, 10));
    // A write after a read goes where the read stopped.
    ASSERT_EQ(KernelFileWrite(handle, "####", 4), 4);
    expected.replace(15, 4, "####");
    EXPECT_EQ(KernelFileClose(handle), 1);
    EXPECT_EQ(file.Read(), expected);
}

// A write too large to collect (half the buffer or more) that fits beside
// bytes already collected goes to the file after them, not before.
TEST(KernelFiles, LargeWriteAfterCollectedBytesKeepsTheOrder) {
    KernelLeakCheck leaks;
    TempFile file;
    int32_t handle = KernelFileOpen(file.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    const std::string small = "collected first";
    const std::string large(40000, 'L');
    ASSERT_EQ(KernelFileWrite(handle, small.data(), static_cast<int32_t>(small.size())),
              static_cast<int32_t>(small.size()));
    ASSERT_EQ(KernelFileWrite(handle, large.data(), static_cast<int32_t>(large.size())),
              static_cast<int32_t>(large.size()));
    ASSERT_EQ(KernelFileWrite(handle, "!", 1), 1);
    EXPECT_EQ(KernelFileClose(handle), 1);
    EXPECT_EQ(file.Read(), small + large + "!");
}

// Writes of every short length, long writes, reads and seeks in random
// turns on one handle act as on a plain file: a model string follows every
// step, each read gives the model's bytes and the file ends as the model.
TEST(KernelFiles, MixedWritesReadsAndSeeksFollowAPlainFile) {
    KernelLeakCheck leaks;
    TempFile file;
    int32_t handle = KernelFileOpen(file.path().c_str(), kCreateReadWrite, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    std::mt19937 random(2024);
    std::string model;
    size_t position = 0;
    auto put = [&](const std::string& bytes) {
        if (model.size() < position + bytes.size()) model.resize(position + bytes.size());
        model.replace(position, bytes.size(), bytes);
        position += bytes.size();
    };
    for (int step = 0; step < 40000 && !::testing::Test::HasFailure(); ++step) {
        const uint32_t what = random() % 100;
        if (what < 85) {
            // Mostly statement-sized writes, now and then one beyond the buffer's half.
            const size_t length = what < 83 ? 1 + random() % 40 : 20000 + random() % 50000;
            std::string bytes(length, '\0');
            for (char& c : bytes) c = static_cast<char>('A' + random() % 26);
            ASSERT_EQ(KernelFileWrite(handle, bytes.data(), static_cast<int32_t>(length)),
                      static_cast<int32_t>(length));
            put(bytes);
        } else if (what < 93) {
            char text[64];
            const int32_t want = static_cast<int32_t>(1 + random() % 60);
            const int32_t got = KernelFileRead(handle, text, want);
            const size_t expected = std::min<size_t>(static_cast<size_t>(want), model.size() - position);
            ASSERT_EQ(got, static_cast<int32_t>(expected));
            EXPECT_EQ(std::string(text, expected), model.substr(position, expected));
            position += expected;
        } else {
            const size_t target = model.empty() ? 0 : random() % (model.size() + 1);
            ASSERT_EQ(KernelFileSeek(handle, static_cast<int32_t>(target), 0), static_cast<int32_t>(target));
            position = target;
        }
    }
    EXPECT_EQ(KernelFileClose(handle), 1);
    EXPECT_EQ(file.Read(), model);
}

// Reads served from the kernel's buffer give the bytes of the file in any
// sizes asked for, and seeks move exactly where asked.
TEST(KernelFiles, BufferedReadsAndSeeks) {
    KernelLeakCheck leaks;
    std::string content;
    for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
    TempFile file(content);
    int32_t handle = KernelFileOpen(file.path().c_str(), kReadOnly, KERNEL_PERMIT_READ);
    ASSERT_GE(handle, 0);
    std::string read;
    std::vector<char> buffer(100000);
    const int32_t sizes[] = {1, 1024, 7, 65536, 100000, 3};
    for (size_t k = 0; read.size() < content.size(); ++k) {
        int32_t got = KernelFileRead(handle, buffer.data(), sizes[k % 6]);
        ASSERT_GT(got, 0);
        read.append(buffer.data(), static_cast<size_t>(got));
    }
    EXPECT_EQ(read, content);
    EXPECT_EQ(KernelFileRead(handle, buffer.data(), 10), 0);
    EXPECT_EQ(KernelFileSeek(handle, 0, 2), static_cast<int32_t>(content.size()));
    EXPECT_EQ(KernelFileSeek(handle, 12345, 0), 12345);
    ASSERT_EQ(KernelFileRead(handle, buffer.data(), 5), 5);
    EXPECT_EQ(std::string(buffer.data(), 5), content.substr(12345, 5));
    EXPECT_EQ(KernelFileSeek(handle, 0, 1), 12350);
    EXPECT_EQ(KernelFileSeek(handle, -20000, 1), -1);  // refused: the position stays
    ASSERT_EQ(KernelFileRead(handle, buffer.data(), 5), 5);
    EXPECT_EQ(std::string(buffer.data(), 5), content.substr(12350, 5));
    EXPECT_EQ(KernelFileClose(handle), 1);
}

// A write the system refuses later, when the buffer goes to the file, is
// reported: by the write that sends it, by every write after it, and by the
// close.
TEST(KernelFiles, DeferredWriteFailuresAreReported) {
    int32_t handle = KernelFileOpen("/dev/full", 0x4001, KERNEL_PERMIT_WRITE);
    if (handle < 0) GTEST_SKIP() << "no /dev/full";
    bool failed = false;
    for (int i = 0; i < 100000 && !failed; ++i) failed = KernelFileWrite(handle, "0123456789", 10) < 0;
    EXPECT_TRUE(failed) << "a full device never refused";
    EXPECT_LT(KernelFileWrite(handle, "x", 1), 0);
    EXPECT_LT(KernelFileClose(handle), 0);

    handle = KernelFileOpen("/dev/full", 0x4001, KERNEL_PERMIT_WRITE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(KernelFileWrite(handle, "short", 5), 5);  // collected, not yet sent
    EXPECT_LT(KernelFileClose(handle), 0);               // the close sends it and fails
}
