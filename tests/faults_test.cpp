// Fault sweeps over real inputs: the N-th allocation fails for every N of a
// load in drawing mode, of a load in bitmap mode and of an information
// parse, and the N-th write fails for every N of a save; the N-th read fails
// or comes back short. Every run must return a status (no memory, a failed
// write, or what the failing step's caller makes of it), crash nothing,
// and leave no block live and no file open; the first run without an
// injected failure must give what a clean run gives.
//
// Inputs are the bundled examples, the regression inputs, a few written
// here, and files spread over the shared corpus when it is beside the
// project. A run of many allocations is swept at every N for its first and
// last kEdge allocations and at kSpread values evenly between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/entrypoints.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

constexpr long kEveryUpTo = 500;  // runs of at most this many steps are swept at every N
constexpr long kEdge = 200;
constexpr long kSpread = 100;
constexpr size_t kCorpusFiles = 24;
constexpr long kCorpusMaxBytes = 48 * 1024;

// The N to try for a run of total steps: every one, or the edges and a
// spread sample of the middle; always in increasing order.
std::vector<long> Indices(long total) {
    std::vector<long> indices;
    if (total <= kEveryUpTo) {
        for (long n = 1; n <= total; n++) indices.push_back(n);
        return indices;
    }
    for (long n = 1; n <= kEdge; n++) indices.push_back(n);
    const long first = kEdge + 1;
    const long last = total - kEdge;
    for (long k = 0; k < kSpread; k++) indices.push_back(first + (last - first) * k / kSpread);
    for (long n = last; n <= total; n++) indices.push_back(n);
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// Written here so that the sweeps cover every command family even without
// the corpus: macros with variables, regions with arcs, polarity changes,
// step-backs across fills, and long texts that grow their blocks.
std::vector<std::pair<std::string, std::string>> BuiltInInputs() {
    std::string macros =
        "%FSLAX24Y24*%%MOMM*%\n"
        "%AMROUNDRECTANGLEWITHALONGNAMEOFMORETHANTWENTY*0 a comment*$4=$1x0.5*$5=$4-$3*"
        "21,1,$1,$2-$3,0,0,0*21,1,$1-$3,$2,0,0,0*1,1,$3,$5,$5*1,1,$3,-$5,$5*%\n"
        "%AMALL*1,1,0.5,0,0*20,1,0.1,0,0,1,1,30*22,1,0.5,0.2,0,0,0*4,1,3,0,0,1,0,1,1,0,0,15*"
        "5,1,8,0,0,1,0*6,0,0,1,0.1,0.05,3,0.01,1.2,0*7,0,0,0.8,0.6,0.1,45*%\n"
        "%ADD10ROUNDRECTANGLEWITHALONGNAMEOFMORETHANTWENTY,1X0.6X0.1*%%ADD11ALL*%%ADD12C,0.1*%\n"
        "%ADD13C,1X2X3X4X5X6X7X8X9X10X11X12X13X14X15X16X17X18X19X20X21X22X23*%\n";
    for (int i = 0; i < 30; i++) macros += (i % 2 ? "D10*" : "D11*") + std::string("X") + std::to_string(i * 5000) + "Y0D03*\n";
    macros += "D12*X0Y0D02*G01X10000Y10000D01*G03X20000Y0I10000J-10000D01*M02*\n";
    std::string regions = "%FSLAX33Y33*%%MOIN*%%IPPOS*%G75*\n";
    for (int r = 0; r < 12; r++) {
        regions += r % 3 == 0 ? "%LPC*%" : "%LPD*%";
        regions += "G36*X0Y" + std::to_string(r * 100) + "D02*";
        for (int p = 1; p < 25; p++) regions += "X" + std::to_string(p * 37) + "Y" + std::to_string(r * 100 + (p % 5) * 11) + "D01*";
        regions += "G02X0Y" + std::to_string(r * 100) + "I-10J0D01*G37*\n";
    }
    regions += "G04 " + std::string(3000, 'x') + "*\nM02*\n";
    // Each 1024-byte fill ends inside a stroke whose '*' opens the next.
    const std::string start = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D02*G04";
    std::string stepBacks = start + std::string(1024 - start.size() - 8, ' ') + "*X1Y1D01";
    for (int i = 0; i < 6; i++) stepBacks += "*G04" + std::string(1012, ' ') + "*X" + std::to_string(i % 2) + "Y1D01";
    stepBacks += "*M02*\n";
    return {{"macros", macros}, {"regions", regions}, {"step-backs", stepBacks}};
}

struct Input {
    std::string name;
    std::string path;
};

// The built-in inputs live in files for the whole run of the program.
const std::vector<Input>& Inputs() {
    static std::vector<std::unique_ptr<TempFile>> files;
    static const std::vector<Input> inputs = [] {
        std::vector<Input> all;
        for (const auto& [name, text] : BuiltInInputs()) {
            files.push_back(std::make_unique<TempFile>(text));
            all.push_back({"built-in " + name, files.back()->path()});
        }
        for (const std::string& path : testsupport::ReliabilityInputs(kCorpusFiles, kCorpusMaxBytes))
            all.push_back({testsupport::ShortName(path), path});
        return all;
    }();
    return inputs;
}

using Runner = std::function<int32_t(const std::string&)>;

int32_t DrawingLoad(const std::string& path) {
    Drawing drawing;
    return testsupport::LoadIntoDrawing(path, drawing.get());
}
int32_t BitmapLoad(const std::string& path) { return testsupport::LoadBitmap(path, 40, 30).status; }
int32_t InfoParse(const std::string& path) { return testsupport::InfoOf(path).status; }

struct SweepFigures {
    long steps = 0;  // allocations of the clean run
    long tried = 0;  // indices tried
};

// Fails the N-th allocation of run for the N that Indices gives, then at the
// first N past the clean run's allocations.
SweepFigures SweepAllocations(const std::string& path, const Runner& run) {
    SweepFigures figures;
    int32_t clean = 0;
    {
        KernelLeakCheck leaks;
        const long before = KernelAllocationCount();
        clean = run(path);
        figures.steps = KernelAllocationCount() - before;
    }
    std::vector<long> indices = Indices(figures.steps);
    indices.push_back(figures.steps + 1);
    for (const long n : indices) {
        KernelLeakCheck leaks;
        const long before = KernelAllocationCount();
        KernelFailAllocation(n, 0);
        const int32_t status = run(path);
        const long made = KernelAllocationCount() - before;
        KernelClearFaults();
        figures.tried++;
        if (n > figures.steps) {
            EXPECT_LT(made, n) << "a run made more allocations than the clean run";
            EXPECT_EQ(status, clean) << "the run without an injected failure";
        } else {
            // The runs are alike up to the failure.
            EXPECT_GE(made, n);
            // No memory, or what the failing reader's caller makes of it: a
            // macro that cannot be built draws nothing, a number that cannot
            // be read ends its command or the parse with 0, and a G code that
            // cannot be read leaves its text to be read as commands (the
            // "04 Creator: pcb-rnd 3.0.6" of a comment then flashes D03).
            EXPECT_TRUE(status == -1 || status == 0 || status == 1 || status == clean)
                << "allocation " << n << " of " << figures.steps << " gave " << status;
        }
        if (::testing::Test::HasFailure()) break;
    }
    return figures;
}

class FaultSweep : public ::testing::TestWithParam<Input> {};

TEST_P(FaultSweep, EveryAllocationOfADrawingLoad) {
    const SweepFigures f = SweepAllocations(GetParam().path, DrawingLoad);
    RecordProperty("allocations", static_cast<int>(f.steps));
    RecordProperty("tried", static_cast<int>(f.tried));
    std::printf("[sweep] drawing load %s: %ld allocations, %ld indices tried\n", GetParam().name.c_str(), f.steps,
                f.tried);
}

TEST_P(FaultSweep, EveryAllocationOfABitmapLoad) {
    const SweepFigures f = SweepAllocations(GetParam().path, BitmapLoad);
    std::printf("[sweep] bitmap load %s: %ld allocations, %ld indices tried\n", GetParam().name.c_str(), f.steps,
                f.tried);
}

TEST_P(FaultSweep, EveryAllocationOfAnInfoParse) {
    const SweepFigures f = SweepAllocations(GetParam().path, InfoParse);
    std::printf("[sweep] info %s: %ld allocations, %ld indices tried\n", GetParam().name.c_str(), f.steps, f.tried);
}

// From the N-th allocation on every one fails: each step that meets a
// failure must cope with the next one failing too.
TEST_P(FaultSweep, AllAllocationsFromTheNth) {
    const std::string& path = GetParam().path;
    long tried = 0;
    for (const Runner& run : {Runner(DrawingLoad), Runner(BitmapLoad), Runner(InfoParse)}) {
        long total = 0;
        int32_t clean = 0;
        {
            const long before = KernelAllocationCount();
            clean = run(path);
            total = KernelAllocationCount() - before;
        }
        for (long n = 1; n <= total; n += std::max(1L, total / 60)) {
            KernelLeakCheck leaks;
            KernelFailAllocation(n, 1);
            const int32_t status = run(path);
            KernelClearFaults();
            tried++;
            EXPECT_TRUE(status == -1 || status == 0 || status == 1 || status == clean)
                << "from allocation " << n << ": " << status;
            if (HasFailure()) return;
        }
    }
    std::printf("[sweep] from the n-th %s: %ld indices tried\n", GetParam().name.c_str(), tried);
}

// fltSave of the input's drawing with the N-th write failing. The writes of
// a save are not counted by the kernel: the first N at which the save
// succeeds is found by doubling and halving, as every run before the
// failing write is the same.
TEST_P(FaultSweep, EveryWriteOfASave) {
    KernelLeakCheck leaks;
    Drawing drawing;
    testsupport::LoadIntoDrawing(GetParam().path, drawing.get());
    TempFile target;
    const auto save = [&](long failAt) {
        if (failAt > 0) KernelFailWrite(failAt);
        const int32_t status = testsupport::SaveDrawing(drawing.get(), target.path());
        KernelClearFaults();
        return status;
    };
    const int32_t clean = save(0);
    const std::string written = target.Read();
    EXPECT_EQ(KernelOpenFiles(), 0);
    if (clean != 1) {
        // The moire of 10000 rings: more distinct circles than the writer
        // has D-codes.
        EXPECT_EQ(clean, -15);
        std::printf("[sweep] save %s: the save itself gives %d, no write sweep\n", GetParam().name.c_str(), clean);
        return;
    }
    long low = 0;  // a failing index
    long high = 1;
    while (save(high) != 1) {
        low = high;
        high *= 2;
        ASSERT_LT(high, 1L << 30);
    }
    while (high - low > 1) {
        const long mid = (low + high) / 2;
        (save(mid) == 1 ? high : low) = mid;
    }
    const long writes = low;  // the last write of a clean save
    long tried = 0;
    for (const long n : Indices(writes)) {
        KernelLeakCheck runLeaks;
        const int32_t status = save(n);
        tried++;
        EXPECT_EQ(status, -5) << "write " << n << " of " << writes;
        EXPECT_EQ(KernelOpenFiles(), 0) << "write " << n;
        if (HasFailure()) break;
    }
    EXPECT_EQ(save(writes + 1), 1);
    EXPECT_EQ(target.Read(), written) << "the save after the sweep";
    // The writer takes no tracked memory of its own; whatever a save
    // allocates is swept too.
    const long before = KernelAllocationCount();
    save(0);
    const long allocations = KernelAllocationCount() - before;
    for (long n = 1; n <= allocations; n++) {
        KernelLeakCheck runLeaks;
        KernelFailAllocation(n, 0);
        const int32_t status = save(0);
        KernelClearFaults();
        EXPECT_TRUE(status == -1 || status == 1) << "allocation " << n << ": " << status;
    }
    std::printf("[sweep] save %s: %ld writes, %ld indices tried, %ld allocations\n", GetParam().name.c_str(), writes,
                tried, allocations);
}

// The host's reads fail or come back short. A failed or empty first read
// leaves nothing but zero bytes to check: the file is not Gerber text.
// Later ones leave zeros in the middle of the text, which the parse reads as
// characters like any other until the count of bytes runs out.
TEST_P(FaultSweep, FailingAndShortReads) {
    const std::string& path = GetParam().path;
    const long size = testsupport::FileSize(path);
    ASSERT_GE(size, 0);
    const long reads = size / 1024 + 2;
    std::vector<long> indices = Indices(reads);
    indices.push_back(reads + 1);
    const int32_t cleanDrawing = DrawingLoad(path);
    const int32_t cleanInfo = InfoParse(path);
    long tried = 0;
    for (const int32_t shortTo : {-1, 0, 1, 700}) {
        for (const long n : indices) {
            for (const bool info : {false, true}) {
                KernelLeakCheck leaks;
                KernelFailRead(n, shortTo);
                const int32_t status = info ? InfoParse(path) : DrawingLoad(path);
                KernelClearFaults();
                tried++;
                SCOPED_TRACE("read " + std::to_string(n) + " to " + std::to_string(shortTo) +
                             (info ? ", info" : ", drawing"));
                EXPECT_LE(status, 1);
                EXPECT_GE(status, -14);
                if (n == 1 && shortTo <= 0) {
                    EXPECT_EQ(status, -9);
                }
                if (n > reads) {
                    EXPECT_EQ(status, info ? cleanInfo : cleanDrawing);
                }
                if (HasFailure()) return;
            }
        }
    }
    std::printf("[sweep] reads %s: %ld runs\n", GetParam().name.c_str(), tried);
}

std::string ParamName(const ::testing::TestParamInfo<Input>& info) {
    std::string name;
    for (const char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FaultSweep, ::testing::ValuesIn(Inputs()), ParamName);

TEST(FaultSweepInputs, AtLeastTwentyWithTheCorpus) {
    if (testsupport::CorpusDir().empty())
        GTEST_SKIP() << "no corpus beside the project (../shared/corpus): the sweeps ran over the " << Inputs().size()
                     << " built-in and bundled inputs only";
    EXPECT_GE(Inputs().size(), 20u);
}

}  // namespace
