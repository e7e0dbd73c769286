// Calls on different threads do not meet: sixteen threads run the three
// entry points at once, each over its own files (the examples, the
// regression inputs and corpus files when the corpus is present), and every
// result must equal the one a serial run gave: the drawing object by object,
// the bitmap row by row, the information record and the written file byte
// for byte. The test also runs under ThreadSanitizer (build-tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/entrypoints.h"

namespace {

using testsupport::KernelLeakCheck;

constexpr int kThreads = 16;

// Everything the entry points produce for one file.
struct Results {
    testsupport::DrawingResult drawing;
    testsupport::BitmapResult bitmap;
    testsupport::InfoResult info;
    testsupport::SaveResult save;
};

// Bitmap sizes and painting options vary with the file, so that threads
// paint different sizes at once.
Results RunAll(const std::string& path, size_t index) {
    Results r;
    r.drawing = testsupport::LoadAndDump(path);
    r.bitmap = testsupport::LoadBitmap(path, 64 + static_cast<int32_t>(index % 5) * 16, 48 + static_cast<int32_t>(index % 3) * 8,
                                       static_cast<int32_t>(index % 2));
    r.info = testsupport::InfoOf(path, static_cast<int32_t>(index % 2));
    r.save = testsupport::LoadAndSave(path);
    return r;
}

void ExpectSame(const Results& serial, const Results& parallel, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parallel.drawing.status, serial.drawing.status);
    EXPECT_TRUE(parallel.drawing.dump == serial.drawing.dump) << "the drawing differs";
    EXPECT_EQ(parallel.bitmap.status, serial.bitmap.status);
    EXPECT_EQ(parallel.bitmap.rowCount, serial.bitmap.rowCount);
    EXPECT_TRUE(parallel.bitmap.rows == serial.bitmap.rows) << "the bitmap differs";
    EXPECT_EQ(parallel.info.status, serial.info.status);
    EXPECT_TRUE(parallel.info.record == serial.info.record) << "the information record differs";
    EXPECT_EQ(parallel.save.status, serial.save.status);
    EXPECT_TRUE(parallel.save.written == serial.save.written) << "the written file differs";
}

// The kernel's locks cost the first thread that takes them nothing until a
// second thread takes one; the hand-over happens while the first is busy
// in them. Defined first, so that it sees the hand-over when the whole
// program runs (ctest runs each test in a process of its own anyway).
TEST(Threads, KernelLocksPassFromTheFirstThreadToMany) {
    KernelLeakCheck leaks;
    constexpr int kKept = 64;
    std::atomic<bool> go{false};
    std::atomic<long> failures{0};
    auto churn = [&](long rounds, bool signal) {
        std::vector<void*> kept(kKept, nullptr);
        for (long i = 0; i < rounds; i++) {
            if (signal && i == rounds / 4) go = true;
            void* block = KernelAlloc(1, 24, 1, "churn");
            if (!block) failures++;
            KernelFree(block, 2, "churn");
            // Longer-lived blocks too, freed out of order, so the list
            // changes in its middle as well as at its end.
            void*& slot = kept[static_cast<size_t>((i * 7) % kKept)];
            KernelFree(slot, 3, "churn");
            slot = KernelAlloc(1, static_cast<size_t>(16 + i % 200), 4, "churn");
            if (!slot) failures++;
        }
        for (void* block : kept) KernelFree(block, 5, "churn");
    };
    std::vector<std::thread> others;
    for (int t = 0; t < 3; t++) {
        others.emplace_back([&] {
            while (!go) std::this_thread::yield();
            churn(60000, false);
        });
    }
    churn(200000, true);
    for (std::thread& thread : others) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(KernelLiveReport(nullptr, 0), KernelLiveBlocks());
}

TEST(Threads, SixteenThreadsGiveWhatASerialRunGives) {
    // Large enough files that the threads overlap for a while, small enough
    // for a ThreadSanitizer run.
    std::vector<std::string> files = testsupport::ReliabilityInputs(3 * kThreads, 64 * 1024);
    if (testsupport::CorpusDir().empty())
        std::printf("no corpus beside the project: the threads share the %zu bundled files\n", files.size());
    ASSERT_FALSE(files.empty());
    // At least one file per thread, repeating the list when it is short.
    for (size_t i = files.size(); i < static_cast<size_t>(kThreads); i++) files.push_back(files[i % files.size()]);

    const size_t blocks = KernelLiveBlocks();
    std::vector<Results> serial;
    for (size_t i = 0; i < files.size(); i++) serial.push_back(RunAll(files[i], i));
    int drawn = 0;
    for (const Results& r : serial) drawn += r.drawing.status == 1 ? 1 : 0;
    EXPECT_GT(drawn, 0);

    // Rounds that hand the files to the threads differently.
    for (size_t round = 0; round < 3; round++) {
        std::vector<Results> parallel(files.size());
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                for (size_t i = (static_cast<size_t>(t) + round * 5) % kThreads; i < files.size(); i += kThreads)
                    parallel[i] = RunAll(files[i], i);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (size_t i = 0; i < files.size(); i++) ExpectSame(serial[i], parallel[i], testsupport::ShortName(files[i]));
        if (HasFailure()) break;
    }
    EXPECT_EQ(KernelLiveBlocks(), blocks);
    EXPECT_EQ(KernelOpenFiles(), 0);
}

// Faults injected on one thread stay on that thread: while one thread's
// allocations fail, the others' loads give their serial results.
TEST(Threads, InjectedFaultsStayOnTheirThread) {
    const std::string demo = testsupport::SourcePath("examples/demo.gbr");
    const testsupport::DrawingResult serial = testsupport::LoadAndDump(demo);
    ASSERT_EQ(serial.status, 1);
    KernelLeakCheck leaks;
    std::atomic<int> differing{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < 20; i++) {
                if (t == 0) KernelFailAllocation(1, 1);  // every allocation of this thread fails
                const testsupport::DrawingResult got = testsupport::LoadAndDump(demo);
                KernelClearFaults();
                const bool expected = t == 0 ? got.status == -1 : got.status == 1 && got.dump == serial.dump;
                if (!expected) differing++;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(differing.load(), 0);
}

}  // namespace
