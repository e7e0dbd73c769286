// Small files that would write gigabytes, run as gbrtool: convert and the
// vector pages refuse an output out of all proportion to its input in
// words, quickly and before anything large is kept; convert reports what it
// could not write.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/filtersupport.h"
#include "support/gerbv.h"
#include "support/testsupport.h"
#include "support/toolrun.h"

using testsupport::Describe;
using testsupport::RunTool;
using testsupport::TempFile;
using testsupport::ToolResult;

namespace {

const std::string kHead = "%FSLAX24Y24*%%MOIN*%";

// The entries of the folder a file is in.
std::vector<std::string> Siblings(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.substr(0, path.rfind('/')).c_str())) {
        while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

struct Refusal {
    const char* name;
    std::string text;
    std::vector<std::string> options;  // after the input and the output
    const char* suffix;                // of the output
    const char* words;                 // the end of the one line on stderr
};

// Each is refused with its reason and status; the output never appears and
// no temporary file is left beside it.
TEST(SmallFiles, OutputsOutOfProportionAreRefusedInWords) {
    // 250,000 copies of a dark and a clear flash: 500,000 polarity changes,
    // more than the written file could be loaded with. The steps go down,
    // which a saved step and repeat cannot say: the copies are written out.
    const std::string polarity =
        kHead + "%ADD10C,0.01*%%SRX500Y500I-0.001J-0.001*%%LPD*%D10*X0Y0D03*%LPC*%X0Y0D03*%SR*%M02*\n";
    // A block of two flashes repeated 800 x 800 times: 1.28 million discs, a
    // page of more than 300 MB.
    const std::string blocks =
        kHead + "%ADD10C,0.001*%%ABD11*%D10*X0Y0D03*X1Y0D03*%AB*%%SRX800Y800I0.01J0.01*%D11*X0Y0D03*%SR*%M02*\n";
    // A million small discs at one place: cheap on the board's own small
    // page, but as costly to paint as the PNG of the same view, which the
    // painting budget refuses.
    const std::string heap = kHead + "%ADD10C,0.01*%%SRX1000Y1000I0J0*%D10*X0Y0D03*%SR*%M02*\n";
    const std::string far = "%FSLAX46Y46*%%MOMM*%%ADD10C,0.1*%D10*X9000000000000000000000000Y0D03*M02*\n";
    const char* const unloadable = "more polarity changes than it could be loaded with again (-20)\n";
    const char* const outOfProportion = "out of all proportion to the input (more than 8 bytes for each unit of "
                                        "the input's geometry budget) (-19)\n";
    const char* const painting = "painting refused: the picture would cost more than the painting budget (-7)\n";
    const std::vector<Refusal> refusals = {
        {"polarity changes, converted", polarity, {}, ".gbr", unloadable},
        {"polarity changes, converted the host's way", polarity, {"--host-semantics"}, ".gbr", unloadable},
        {"1.28e6 discs as SVG", blocks, {}, ".svg", outOfProportion},
        {"1.28e6 discs as PDF", blocks, {}, ".pdf", outOfProportion},
        {"1.28e6 discs as the host's SVG", blocks, {"--host-semantics"}, ".svg", outOfProportion},
        {"10^6 discs at one place as SVG", heap, {}, ".svg", painting},
        {"10^6 discs at one place as PDF", heap, {}, ".pdf", painting},
        {"a coordinate of 9e18 mm, converted", far, {}, ".gbr",
         "a coordinate or size too large for a Gerber file (beyond 10^12 of the drawing's unit) (-18)\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        TempFile input(r.text);
        TempFile output("", r.suffix);
        std::remove(output.path().c_str());
        const std::vector<std::string> before = Siblings(output.path());
        std::vector<std::string> args;
        if (std::string(r.suffix) == ".gbr") {
            args = {"convert", input.path(), output.path()};
        } else {
            args = {"render", input.path(), "-o", output.path()};
        }
        args.insert(args.end(), r.options.begin(), r.options.end());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exitCode, 1) << Describe(result);
        const std::string words = r.words;
        EXPECT_TRUE(result.err.size() >= words.size() &&
                    result.err.compare(result.err.size() - words.size(), words.size(), words) == 0)
            << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(Siblings(output.path()), before);
    }
}

// Objects a saved file gets nothing of are counted by kind in one warning;
// the file is written and convert succeeds.
TEST(SmallFiles, ConvertWarnsOfWhatItCouldNotWrite) {
    // A flash of a rectangle of no size and a knockout of none (which only
    // an exact load draws), beside a disc.
    TempFile input(kHead + "%ADD10R,0X0*%%ADD11C,0.01*%D10*X0Y0D03*D11*X1Y1D03*%KOCX0Y0I0J0*%M02*\n");
    struct Mode {
        const char* option;
        const char* warning;
    };
    for (const Mode& mode : {Mode{"", ": warning: 2 objects could not be written (rectangle 2)"},
                             Mode{"--host-semantics", ": warning: 1 object could not be written (rectangle 1)"}}) {
        SCOPED_TRACE(mode.option);
        TempFile output;
        std::vector<std::string> args{"convert", input.path(), output.path()};
        if (*mode.option) args.push_back(mode.option);
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NE(r.err.find(output.path() + mode.warning), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "wrote " + output.path() + "\n");
        EXPECT_NE(output.Read().find("M02*"), std::string::npos);
    }
}

}  // namespace

namespace {

// The bundled board wrapped in a step and repeat of columns x rows.
std::string Panel(int columns, int rows) {
    std::FILE* file = std::fopen(testsupport::SourcePath("examples/demo.gbr").c_str(), "rb");
    std::string board;
    if (file) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) board.append(buffer, n);
        std::fclose(file);
    }
    const size_t header = board.find("%MOMM*%\n") + 8;
    const size_t end = board.rfind("M02*");
    return board.substr(0, header) + "%SRX" + std::to_string(columns) + "Y" + std::to_string(rows) +
           "I45J35*%\n" + board.substr(header, end - header) + "%SR*%\nM02*\n";
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) count++;
    return count;
}

}  // namespace

// A panel is saved as its board once inside a step and repeat, in both
// modes: about the size of the board's own file, and it draws the same
// picture as the panel it came from.
TEST(Panels, ConvertWritesTheBoardOnceAndTheSamePicture) {
    TempFile panel(Panel(3, 2));
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--host-semantics"}}) {
        SCOPED_TRACE(options.empty() ? "exact" : "host");
        TempFile single("", ".gbr"), converted("", ".gbr");
        std::vector<std::string> board = {"convert", testsupport::SourcePath("examples/demo.gbr"), single.path()};
        std::vector<std::string> args = {"convert", panel.path(), converted.path()};
        board.insert(board.end(), options.begin(), options.end());
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_EQ(RunTool(board).exitCode, 0);
        const ToolResult result = RunTool(args);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        const std::string text = converted.Read();
        EXPECT_EQ(Occurrences(text, "%SRX3Y2I45.000000J35.000000*%"), 1u) << text;
        EXPECT_EQ(Occurrences(text, "%SR"), 2u);
        EXPECT_LE(text.size(), single.Read().size() + 100);
        // The host's save draws its own pens; an exact save draws the
        // panel's picture again (diff's comparison finds no change).
        if (!options.empty()) continue;
        const std::string png = converted.path() + ".png";
        const ToolResult same = RunTool({"diff", panel.path(), converted.path(), "-o", png});
        std::remove(png.c_str());
        EXPECT_EQ(same.exitCode, 0) << Describe(same);
    }
}

// A panel of dark and clear flashes is saved small and loads again into
// every copy: the output bounds that refuse multiplied-out copies let it
// through.
TEST(Panels, APolarityPanelIsSavedAsOneStepAndRepeat) {
    TempFile input(kHead + "%ADD10C,0.01*%%SRX500Y500I0.001J0.001*%%LPD*%D10*X0Y0D03*%LPC*%X0Y0D03*%SR*%M02*\n");
    TempFile converted("", ".gbr");
    const ToolResult result = RunTool({"convert", input.path(), converted.path()});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_LT(converted.Read().size(), 1000u);
    const ToolResult before = RunTool({"dump", input.path(), "--summary"});
    const ToolResult after = RunTool({"dump", converted.path(), "--summary"});
    ASSERT_EQ(after.exitCode, 0) << Describe(after);
    EXPECT_EQ(after.out, before.out);
}

namespace {

// A block of a disc and a stroke, flashed twice plainly, once mirrored
// (LMX), once turned (LR90) and twice in clear polarity over a dark pad:
// six flashes.
const std::string kBlockFlashes =
    "%FSLAX26Y26*%%MOIN*%%ADD10C,0.02*%%ADD11C,0.01*%%ADD12C,0.16*%"
    "%ABD20*%D10*X0Y0D03*D11*X0Y0D02*X40000Y20000D01*%AB*%"
    "D12*X250000Y200000D03*"
    "D20*X20000Y20000D03*X100000Y20000D03*%LMX*%X220000Y20000D03*%LMN*%"
    "%LR90*%X400000Y20000D03*%LR0*%"
    "%LPC*%X200000Y180000D03*X260000Y200000D03*%LPD*%M02*\n";

// The objects of a file loaded with exact geometry, each as its kind, its
// colour and its geometry: circles by centre and radius, lines by their
// ends and pen width. Copied out of the packed records one value at a time.
std::vector<std::vector<double>> ExactObjects(const std::string& path) {
    testsupport::Drawing drawing;
    std::vector<std::vector<double>> objects;
    EXPECT_EQ(testsupport::LoadIntoDrawing(path, drawing.get(), DRAWING_GEOMETRY_EXACT), 1) << path;
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing.get())) {
        alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
        if (VectorGetObjectData(drawing.get(), &entry, entry.kind, record) != 1) continue;
        std::vector<double> values = {static_cast<double>(entry.kind)};
        if (entry.kind == kObjectCircle) {
            const auto* o = reinterpret_cast<const CircleObject*>(record);
            const double centreX = o->centre.x, centreY = o->centre.y, radius = o->radius;
            values.insert(values.end(), {static_cast<double>(o->brush.color), centreX, centreY, radius});
        } else if (entry.kind == kObjectLine) {
            const auto* o = reinterpret_cast<const LineObject*>(record);
            const double x0 = o->p0.x, y0 = o->p0.y, x1 = o->p1.x, y1 = o->p1.y;
            values.insert(values.end(), {static_cast<double>(o->pen.color), x0, y0, x1, y1,
                                         static_cast<double>(o->pen.width1)});
        }
        VectorFreeObjectData(entry.kind, record);
        objects.push_back(values);
    }
    return objects;
}

void ExpectSameObjects(const std::string& original, const std::string& converted) {
    const std::vector<std::vector<double>> before = ExactObjects(original), after = ExactObjects(converted);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        SCOPED_TRACE("object " + std::to_string(i));
        ASSERT_EQ(after[i].size(), before[i].size());
        for (size_t k = 0; k < before[i].size(); k++) EXPECT_NEAR(after[i][k], before[i][k], 1e-6) << k;
    }
}

// The flashes of a D-code after its block's end: the statements from its
// selection to the next selection of another D-code.
size_t FlashesOf(const std::string& text, const std::string& code) {
    size_t count = 0;
    const std::string select = "G54D" + code + "*";
    for (size_t at = text.find(select, text.find("%AB*%")); at != std::string::npos; at = text.find(select, at + 1)) {
        const size_t next = text.find("G54D", at + 1);
        const std::string run = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        count += Occurrences(run, "D03*");
    }
    return count;
}

// The D-code a text's only block aperture is defined with.
std::string BlockCode(const std::string& text) {
    const size_t at = text.find("%ABD");
    if (at == std::string::npos) return "";
    return text.substr(at + 4, text.find('*', at) - at - 4);
}

}  // namespace

// Flashes of a block aperture are saved as the block defined once and one
// flash a copy, in both modes, under the mirror, turn and polarity each
// copy had; the saved file loads into the same objects and draws the same
// picture as the file it came from.
TEST(BlockFlashes, ConvertDefinesTheBlockOnceAndFlashesItPerCopy) {
    TempFile input(kBlockFlashes);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--host-semantics"}}) {
        SCOPED_TRACE(options.empty() ? "exact" : "host");
        TempFile converted("", ".gbr");
        std::vector<std::string> args = {"convert", input.path(), converted.path()};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult result = RunTool(args);
        ASSERT_EQ(result.exitCode, 0) << Describe(result);
        const std::string text = converted.Read();
        EXPECT_EQ(Occurrences(text, "%ABD"), 1u) << text;
        EXPECT_EQ(Occurrences(text, "%AB*%"), 1u);
        const std::string code = BlockCode(text);
        ASSERT_FALSE(code.empty());
        EXPECT_EQ(FlashesOf(text, code), 6u) << text;
        EXPECT_EQ(Occurrences(text, "%LMX*%"), 1u);
        EXPECT_EQ(Occurrences(text, "%LMN*%"), 1u);
        EXPECT_EQ(Occurrences(text, "%LR90*%"), 1u);
        EXPECT_EQ(Occurrences(text, "%LR0*%"), 1u);
        // The block's two objects are written once, inside it.
        EXPECT_EQ(Occurrences(text, "D01*"), 1u);
        std::vector<std::string> before = {"dump", input.path(), "--summary"};
        std::vector<std::string> after = {"dump", converted.path(), "--summary"};
        before.insert(before.end(), options.begin(), options.end());
        after.insert(after.end(), options.begin(), options.end());
        EXPECT_EQ(RunTool(after).out, RunTool(before).out);
        if (!options.empty()) continue;
        ExpectSameObjects(input.path(), converted.path());
        const std::string png = converted.path() + ".png";
        const ToolResult same = RunTool({"diff", input.path(), converted.path(), "-o", png});
        std::remove(png.c_str());
        EXPECT_EQ(same.exitCode, 0) << Describe(same);
    }
}

// gerbv draws the saved file as it draws the original, where it reads
// block apertures at all.
TEST(BlockFlashes, GerbvDrawsTheSavedFileAsTheOriginal) {
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    TempFile input(kBlockFlashes, ".gbr");
    const std::string complaints = testsupport::GerbvComplaints(input.path(), true);
    if (!complaints.empty())
        GTEST_SKIP() << "this gerbv does not read the original: " << complaints.substr(0, complaints.find('\n'));
    TempFile converted("", ".gbr");
    const ToolResult result = RunTool({"convert", input.path(), converted.path()});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    testsupport::PictureAgreement agreement;
    ASSERT_NO_FATAL_FAILURE(testsupport::GerbvAgreement(input.path(), converted.path(), agreement));
    EXPECT_GT(agreement.ink, 1000u);
    EXPECT_LT(static_cast<double>(agreement.differing), 0.005 * agreement.pixels) << agreement.differing;
}

// A copy a flash cannot say exactly (its flash point between two points of
// the written grid) is written object by object; the other copies are
// still flashes of the block.
TEST(BlockFlashes, ACopyOffTheWrittenGridIsWrittenOut) {
    TempFile input(
        "%FSLAX27Y27*%%MOIN*%%ADD10C,0.02*%%ADD11C,0.01*%"
        "%ABD20*%D10*X0Y0D03*D11*X0Y0D02*X400000Y200000D01*%AB*%"
        "D20*X200000Y200000D03*X1000000Y200000D03*X2000001Y200000D03*X3000000Y200000D03*M02*\n");
    TempFile converted("", ".gbr");
    const ToolResult result = RunTool({"convert", input.path(), converted.path()});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    const std::string text = converted.Read();
    EXPECT_EQ(Occurrences(text, "%ABD"), 1u) << text;
    EXPECT_EQ(FlashesOf(text, BlockCode(text)), 3u) << text;
    EXPECT_EQ(Occurrences(text, "D01*"), 2u);
    ExpectSameObjects(input.path(), converted.path());
}
