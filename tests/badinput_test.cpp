// Damaged real files: every prefix of a few of them, and copies with seeded
// random damage (bytes flipped, replaced, inserted, deleted, repeated, and
// Gerber words dropped in). Whatever the bytes, the entry points return a
// status of the filter's range, crash nothing and leave no block live and no
// file open; a drawing that loads is saved, and what is saved loads again.
// Under the sanitizer build any bad access or undefined arithmetic fails too.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/entrypoints.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

// The example, and small corpus files with regions, arcs, macros and
// attributes.
std::vector<std::string> Files() {
    std::vector<std::string> files = {testsupport::SourcePath("examples/demo.gbr")};
    const std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) return files;
    for (const char* relative : {"gerbv/doc/example-code/example1-input.gbx",
                                 "pygerber/test/assets/gerberx3/KicadGerberX2/simple_2layer-F_Mask.gbr",
                                 "tracespace/packages/fixtures/gerbers/macro-primitives/rotated-moire-primitive.gbr"}) {
        const std::string path = corpus + "/" + relative;
        if (testsupport::FileSize(path) > 0) files.push_back(path);
    }
    return files;
}

bool InRange(int32_t status) { return status >= -14 && status <= 1; }

// Loads text every way an entry point can take it.
void LoadEveryWay(const std::string& text, bool bitmap) {
    TempFile file(text);
    KernelLeakCheck leaks;
    {
        Drawing drawing;
        const int32_t status = testsupport::LoadIntoDrawing(file.path(), drawing.get());
        EXPECT_TRUE(InRange(status)) << "drawing load: " << status;
        if (status == 1) {
            TempFile saved;
            EXPECT_EQ(testsupport::SaveDrawing(drawing.get(), saved.path()), 1);
            Drawing again;
            EXPECT_TRUE(InRange(testsupport::LoadIntoDrawing(saved.path(), again.get())));
        }
    }
    const int32_t info = testsupport::InfoOf(file.path()).status;
    EXPECT_TRUE(InRange(info)) << "info: " << info;
    if (bitmap) {
        const testsupport::BitmapResult painted = testsupport::LoadBitmap(file.path(), 24, 16, 1);
        EXPECT_TRUE(InRange(painted.status)) << "bitmap load: " << painted.status;
        EXPECT_EQ(painted.rowCount, painted.status == 1 ? 16 : 0);
    }
}

TEST(BadInput, EveryPrefix) {
    const std::vector<std::string> files = Files();
    if (files.size() == 1) std::printf("no corpus beside the project: only the example's prefixes are loaded\n");
    for (const std::string& path : files) {
        SCOPED_TRACE(testsupport::ShortName(path));
        const std::string text = testsupport::ReadWhole(path);
        ASSERT_FALSE(text.empty());
        for (size_t length = 0; length <= text.size(); length++) {
            LoadEveryWay(text.substr(0, length), length % 16 == 0);
            if (HasFailure()) {
                ADD_FAILURE() << "at the prefix of " << length << " bytes";
                return;
            }
        }
    }
}

// Words whose insertion reaches deep into the readers.
const char* const kWords[] = {"%",          "*",           "%FSLAX66Y66*%", "%MOMM*%",     "%ADD10C,0.5X0.2*%",
                              "%ADD11P,1X5X30X0.2*%",      "%AMM*1,1,$1,0,0*4,1,2,0,0,1,1,0,0,30*%", "%ADD12M,2*%",
                              "$2=$1x2*",   "G36*",        "G37*",         "G02",         "G03",
                              "G74*",       "G75*",        "G91*",         "D01*",        "D02*",
                              "D03*",       "D10*",        "D12*",         "X99999999",   "Y-99999999",
                              "I5000J-5000", "%LPC*%",     "%SRX3Y3I1J1*%", "%IPNEG*%",   "%ASAYBX*%",
                              "%MIA1B1*%",  "%SFA1e3B2*%", "%OFA-1B1*%",   "G04 *",       "\r\n",
                              "M02*",       "100000",      "100001",       "100002",      "-9",
                              "-1"};

std::string Damage(std::string text, std::mt19937& random) {
    std::uniform_int_distribution<int> edits(1, 8);
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> word(0, sizeof kWords / sizeof kWords[0] - 1);
    for (int e = edits(random); e > 0; e--) {
        const size_t at = text.empty() ? 0 : std::uniform_int_distribution<size_t>(0, text.size() - 1)(random);
        switch (kind(random)) {
            case 0:
                if (!text.empty()) text[at] = static_cast<char>(text[at] ^ (1 << (byte(random) % 8)));
                break;
            case 1:
                if (!text.empty()) text[at] = static_cast<char>(byte(random));
                break;
            case 2:
                text.insert(at, 1, static_cast<char>(byte(random)));
                break;
            case 3:
                text.erase(at, static_cast<size_t>(byte(random) % 16 + 1));
                break;
            case 4:
                text.insert(at, text.substr(at, static_cast<size_t>(byte(random) % 64 + 1)));
                break;
            default:
                text.insert(at, kWords[word(random)]);
                break;
        }
    }
    return text;
}

TEST(BadInput, SeededRandomDamage) {
    std::mt19937 random(20261222u);
    int copies = 0;
    for (const std::string& path : Files()) {
        SCOPED_TRACE(testsupport::ShortName(path));
        const std::string text = testsupport::ReadWhole(path);
        for (int i = 0; i < 400; i++) {
            const std::string damaged = Damage(text, random);
            LoadEveryWay(damaged, i % 4 == 0);
            copies++;
            if (HasFailure()) {
                ADD_FAILURE() << "damaged copy " << i << ":\n" << damaged;
                return;
            }
        }
    }
    std::printf("%d damaged copies loaded\n", copies);
}

}  // namespace
