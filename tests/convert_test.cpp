// Small files that would write gigabytes, run as gbrtool: convert and the
// vector pages refuse an output out of all proportion to its input in
// words, quickly and before anything large is kept; convert reports what it
// could not write.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
