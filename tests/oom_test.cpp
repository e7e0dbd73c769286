// Out of memory at every allocation of a load: for N = 1, 2, ... the N-th
// allocation fails; every run must end with a status, crash nothing and
// leave no block live, until a run completes without an injected failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/filter.h"
#include "support/filtersupport.h"

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

namespace {

struct SweepResult {
    long runs = 0;          // runs with an injected failure
    int32_t finalStatus = 0;  // status of the run without one
};

// Runs load(path) with the N-th allocation failing, for N = 1, 2, ...
template <typename Load>
SweepResult Sweep(const std::string& path, Load load) {
    SweepResult result;
    for (long n = 1; n < 200000; n++) {
        KernelLeakCheck leaks;
        const long before = KernelAllocationCount();
        KernelFailAllocation(n, 0);
        const int32_t status = load(path);
        const long made = KernelAllocationCount() - before;
        KernelClearFaults();
        if (made < n) {  // no allocation failed: the sweep is complete
            result.finalStatus = status;
            return result;
        }
        result.runs++;
        EXPECT_TRUE(status == -1 || status == 0 || status == 1) << "allocation " << n << " gave " << status;
        if (::testing::Test::HasFailure()) return result;
    }
    ADD_FAILURE() << "the sweep did not end";
    return result;
}

int32_t LoadDrawing(const std::string& path) {
    Drawing drawing;
    return testsupport::LoadIntoDrawing(path, drawing.get());
}

int32_t InfoOf(const std::string& path) {
    const int32_t handle = KernelFileOpen(path.c_str(), 0x4000, 0x100);
    FileInfoRecord info{};
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = &info;
    request.sizeMode = 1;
    const int32_t status = fltInfo(&request);
    KernelFileClose(handle);
    return status;
}

// Uses every command family the reader knows, with long texts so that
// buffers grow, and more than one fill of input.
std::string RichFile() {
    std::string text =
        "G04 every command family*\n%FSLAX24Y24*%\n%MOIN*%\n%TF.FileFunction,Copper,L1,Top*%\n"
        "%AMTHERMALLONGNAMEWITHMORETHANTWENTYCHARACTERS*7,0,0,0.1,0.06,0.01,45*%\n"
        "%AMDONUT*1,1,$1,0,0*1,0,$2,0,0*%\n"
        "%ADD10C,0.010*%\n%ADD11R,0.05X0.04*%\n%ADD12O,0.06X0.03*%\n%ADD13P,0.05X6X15*%\n"
        "%ADD14THERMALLONGNAMEWITHMORETHANTWENTYCHARACTERS*%\n%ADD15DONUT,0.1X0.05*%\n"
        "%ADD16C,1X2X3X4X5X6X7X8X9X10X11X12X13X14X15X16X17X18X19X20X21X22*%\n"
        "%IPPOS*%\n%LPD*%\n%OFA0B0*%\n%SFA1B1*%\n%MIA0B0*%\n%ASAXBY*%\n%IR0*%\n%INNAME*%\n";
    text += "G54D10*\nX0Y0D02*\nX10000Y0D01*\nG03X0Y10000I-10000J0D01*\n";
    text += "D11*\nX20000Y20000D03*\nX30000Y20000D01*\nD12*\nX40000Y0D03*\nD13*\nX50000Y0D03*\n";
    text += "D14*\nX60000Y0D03*\nD15*\nX70000Y0D03*\nX80000Y0D01*\n";
    text += "%LPC*%\nG36*\nX0Y0D02*\n";
    for (int i = 1; i <= 45; i++) text += "X" + std::to_string(i * 1000) + "Y" + std::to_string((i % 7) * 1000) + "D01*\n";
    text += "G02X0Y0I-1000J0D01*\nG37*\n%LPD*%\nG36*\nX0Y0D02*\nX1000Y0D01*\nX1000Y1000D01*\nX0Y0D01*\nD02*\nG37*\n";
    text += "G04 " + std::string(1200, 'c') + "*\nX5000Y5000D03*\nM02*\n";
    return text;
}

}  // namespace

TEST(OutOfMemory, EveryAllocationOfADrawingLoad) {
    TempFile file(RichFile());
    SweepResult sweep = Sweep(file.path(), LoadDrawing);
    EXPECT_GT(sweep.runs, 10);
    EXPECT_EQ(sweep.finalStatus, 1);
}

TEST(OutOfMemory, EveryAllocationOfAnInfoParse) {
    TempFile file(RichFile());
    SweepResult sweep = Sweep(file.path(), InfoOf);
    EXPECT_GT(sweep.runs, 10);
    EXPECT_EQ(sweep.finalStatus, 1);
}

TEST(OutOfMemory, EveryAllocationOfTheBundledExample) {
    const std::string path = testsupport::SourcePath("examples/demo.gbr");
    SweepResult sweep = Sweep(path, LoadDrawing);
    EXPECT_GT(sweep.runs, 10);
    EXPECT_EQ(sweep.finalStatus, 1);
}
