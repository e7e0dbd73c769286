// Stacks of layers rendered by gbrtool: vector pages (SVG, PDF) whose clear
// artwork erases within its own layer stay as large as their artwork, show
// what the PNG shows, and every picture is the same bytes whatever the
// number of threads and the band height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/picture.h"
#include "support/testsupport.h"
#include "support/toolrun.h"

using testsupport::Describe;
using testsupport::Picture;
using testsupport::PixelsApart;
using testsupport::ReadPng;
using testsupport::RunTool;
using testsupport::TempFile;

namespace {

// "X5000000Y2500000" for (5, 2.5) mm.
std::string Xy(double x, double y) {
    return "X" + std::to_string(std::llround(x * 1e6)) + "Y" + std::to_string(std::llround(y * 1e6));
}

// An inner plane as boards have them: a pour over 40 x 30 mm, then clear
// anti-pads (flashes) on a grid and clear strokes between them, dark pads
// inside some anti-pads again, and thermal flashes whose centres are
// exposure-off (a group that erases within itself); offset moves the grid.
std::string PlaneText(int columns, int rows, double offset) {
    std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%AMTHERMAL*1,1,1.6,0,0*1,0,0.9,0,0*%\n";
    text += "%ADD10C,0.7*%\n%ADD11C,0.15*%\n%ADD12C,0.3*%\n%ADD13THERMAL*%\n";
    text += "G36*\n" + Xy(0, 0) + "D02*\n" + Xy(40, 0) + "D01*\n" + Xy(40, 30) + "D01*\n" + Xy(0, 30) + "D01*\n" +
            Xy(0, 0) + "D01*\nG37*\n%LPC*%\nD10*\n";
    auto at = [&](int i, int j, double& x, double& y) {
        x = 1.0 + offset + 38.0 * i / columns;
        y = 1.0 + offset + 28.0 * j / rows;
    };
    double x, y;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < columns; i++) {
            at(i, j, x, y);
            text += Xy(x, y) + "D03*\n";
        }
    text += "D11*\n";
    for (int j = 0; j + 1 < rows; j += 2) {
        at(0, j, x, y);
        text += Xy(x, y + 0.3) + "D02*\n";
        at(columns - 1, j, x, y);
        text += Xy(x, y + 0.3) + "D01*\n";
    }
    text += "%LPD*%\nD12*\n";
    for (int j = 0; j < rows; j += 3)
        for (int i = 0; i < columns; i += 3) {
            at(i, j, x, y);
            text += Xy(x, y) + "D03*\n";
        }
    text += "D13*\n";
    for (int j = 1; j < rows; j += 4)
        for (int i = 1; i < columns; i += 4) {
            at(i, j, x, y);
            text += Xy(x, y) + "D03*\n";
        }
    return text + "M02*\n";
}

// Renders words into a file of the given ending and returns its bytes.
std::string Rendered(std::vector<std::string> words, const std::string& suffix,
                     const std::vector<std::string>& environment = {}) {
    TempFile out("", suffix);
    words.insert(words.begin(), "render");
    words.insert(words.end(), {"-o", out.path()});
    const testsupport::ToolResult r = RunTool(words, environment);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return out.Read();
}

bool HaveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A vector page rasterised at width x height pixels by an independent
// reader: rsvg-convert for SVG, pdftoppm for PDF.
Picture Rasterised(const std::string& page, const std::string& suffix, uint32_t width, uint32_t height) {
    TempFile picture("", ".png");
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::string command;
    if (suffix == ".svg") {
        command = "rsvg-convert -w " + w + " -h " + h + " -b white -o '" + picture.path() + "' '" + page + "'";
    } else {
        const std::string stem = picture.path().substr(0, picture.path().size() - 4);
        command = "pdftoppm -png -singlefile -scale-to-x " + w + " -scale-to-y " + h + " '" + page + "' '" + stem + "'";
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadPng(picture.path());
}

}  // namespace

// The stack explosion: every layer of a stack of inner planes (a pour with
// a thousand clear anti-pads and strokes, dark pads inside them, thermal
// flashes with exposure-off centres) keeps its clear artwork to itself, so a
// page of eight such layers holds eight layers' artwork: about eight times
// the page of one (a repaint of what lies below for every run of clear
// objects made three layers 400 times as large as one), and no image.
TEST(StackPages, PlanesWithClearArtworkStayAsLargeAsTheirArtwork) {
    TempFile plane(PlaneText(50, 40, 0.0));
    for (const std::string suffix : {".svg", ".pdf"}) {
        SCOPED_TRACE(suffix);
        const std::string one = Rendered({plane.path()}, suffix);
        std::vector<std::string> eight;
        for (int i = 0; i < 8; i++) eight.push_back(plane.path());
        const std::string page = Rendered(eight, suffix);
        ASSERT_GT(one.size(), 100000u) << "the plane's artwork is on the page";
        EXPECT_LT(page.size(), 8 * one.size() + one.size() / 10) << one.size();
        EXPECT_GT(page.size(), 7 * one.size());
        EXPECT_EQ(page.find(suffix == ".svg" ? "<image" : "/Image"), std::string::npos) << "vectors only";
    }
}

// What a person sees: a stack with clear artwork in every layer (planes
// offset from each other, one half opaque, a disc with a clear hole, the
// thermals' exposure-off centres) as an SVG read by rsvg and as a PDF read
// by poppler is the antialiased PNG within a pixel, top and bottom view
// (every pixel has one in the other picture at most a pixel away and within
// kTolerance in each channel: poppler antialiases the 1.5-pixel clear
// strokes a little darker than Cairo does).
TEST(StackPages, VectorPagesShowWhatThePngShows) {
    constexpr int kTolerance = 48;
    for (const char* program : {"rsvg-convert", "pdftoppm"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/setup --with-test-tools)";
    }
    TempFile lower(PlaneText(12, 9, 0.0)), upper(PlaneText(10, 8, 1.3));
    TempFile holed("%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,12*%\n%ADD11C,5*%\nD10*\n" + Xy(20, 15) + "D03*\n%LPC*%\nD11*\n" +
                   Xy(20, 15) + "D03*\nM02*\n");
    for (const char* mirror : {"", "--mirror"}) {
        SCOPED_TRACE(*mirror ? "bottom view" : "top view");
        std::vector<std::string> stack{lower.path() + ":#2040c0", upper.path() + ":#c04020:0.5",
                                       holed.path() + ":#20c040:0.8", "--background", "white", "--dpi", "254"};
        if (*mirror) stack.push_back(mirror);
        std::vector<std::string> png = stack;
        png.push_back("--antialias");
        TempFile picture("", ".png");
        png.insert(png.begin(), "render");
        png.insert(png.end(), {"-o", picture.path()});
        const testsupport::ToolResult r = RunTool(png);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const Picture expected = ReadPng(picture.path());
        ASSERT_EQ(expected.width, 400u) << "40 mm at 10 pixels a millimetre";
        for (const std::string suffix : {".svg", ".pdf"}) {
            SCOPED_TRACE(suffix);
            TempFile page("", suffix);
            std::vector<std::string> words = stack;
            words.insert(words.begin(), "render");
            words.insert(words.end(), {"-o", page.path()});
            const testsupport::ToolResult written = RunTool(words);
            ASSERT_EQ(written.exitCode, 0) << Describe(written);
            const Picture seen = Rasterised(page.path(), suffix, expected.width, expected.height);
            EXPECT_EQ(PixelsApart(expected, seen, kTolerance), 0u);
        }
    }
}

// Real boards with clear artwork (%LPC% pours and flashes, step and repeat
// over what is there, a clear moire), a translucent layer, top and bottom
// view: the SVG written straight (each layer's artwork as SVG elements in
// a mask of its own, no Cairo page) read by rsvg is the antialiased PNG
// within a pixel.
TEST(StackPages, StraightSvgPagesShowWhatThePngShows) {
    constexpr int kTolerance = 48;
    if (!HaveProgram("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup --with-test-tools)";
    const std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is not beside the project";
    const std::string gerbv = corpus + "/gerbv/example/", fixtures = corpus + "/tracespace/packages/fixtures/gerbers/";
    const std::vector<std::vector<std::string>> stacks = {
        {corpus + "/gerbv/test/inputs/test-merge-a.gbx:#2040c0",
         corpus + "/gerbv/test/inputs/test-merge-b.gbx:#c04020:0.5", "--background", "white"},
        {fixtures + "step-repeats/multi-polarity-over-existing.gbr:#2040c0",
         fixtures + "macros/clear-with-moire.gbr:#20c040:0.7", "--background", "white", "--mirror"},
        {gerbv + "thermal/dsp.GP1", gerbv + "orcad/rs232_cm.sst", "--mirror"},
    };
    for (std::vector<std::string> stack : stacks) {
        SCOPED_TRACE(stack[0]);
        stack.insert(stack.end(), {"--dpi", "500"});
        std::vector<std::string> png = stack;
        png.push_back("--antialias");
        TempFile picture("", ".png");
        png.insert(png.begin(), "render");
        png.insert(png.end(), {"-o", picture.path()});
        const testsupport::ToolResult r = RunTool(png);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const Picture expected = ReadPng(picture.path());
        ASSERT_GT(expected.width, 500u);
        TempFile page("", ".svg");
        std::vector<std::string> words = stack;
        words.insert(words.begin(), "render");
        words.insert(words.end(), {"-o", page.path()});
        const testsupport::ToolResult written = RunTool(words);
        ASSERT_EQ(written.exitCode, 0) << Describe(written);
        const std::string text = page.Read();
        EXPECT_NE(text.find("<mask id=\"layer-mask-2\""), std::string::npos) << "written straight";
        EXPECT_EQ(text.find("<image"), std::string::npos) << "vectors only";
        const Picture seen = Rasterised(page.path(), ".svg", expected.width, expected.height);
        EXPECT_EQ(PixelsApart(expected, seen, kTolerance), 0u);
    }
}

// A picture is a function of the input and the options: the same stack
// gives the same bytes of PNG, SVG and PDF whatever the number of painting
// threads, the band and tile heights (GBRTOOL_TILE for a stack's bands and
// tiles, GBR_PAINT_BAND_ROWS for the engine's bands of a single host-way
// file), aliased and antialiased, top and bottom view; generated planes with
// clear artwork and, where the corpus is beside the project, real boards.
TEST(StackPictures, SameBytesWhateverTheThreadsAndBands) {
    TempFile lower(PlaneText(30, 20, 0.0)), upper(PlaneText(24, 18, 0.7));
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> suffixes;
    };
    std::vector<Case> cases = {
        {{lower.path(), upper.path() + ":#c04020:0.5", "--width", "1201"}, {".png", ".svg", ".pdf"}},
        {{lower.path(), upper.path() + "::0.6", "--width", "1201", "--antialias", "--mirror"}, {".png"}},
        {{upper.path(), "--width", "1201", "--host-semantics", "--antialias"}, {".png"}},
        {{upper.path(), "--width", "1201", "--host-semantics"}, {".png"}},
    };
    const std::string corpus = testsupport::CorpusDir();
    if (!corpus.empty()) {
        const std::string kicad = corpus + "/pygerber/test/assets/gerberx3/KicadGerberX2/simple_2layer-";
        cases.push_back({{kicad + "Edge_Cuts.gbr", kicad + "F_Cu.gbr", kicad + "F_Mask.gbr",
                          kicad + "F_Silkscreen.gbr", "--width", "1601", "--antialias", "--host-semantics"},
                         {".png"}});
        cases.push_back({{corpus + "/gerbv/example/thermal/dsp.GP1", corpus + "/gerbv/example/orcad/rs232_cm.sst",
                          "--width", "1601", "--mirror"},
                         {".png", ".svg", ".pdf"}});
    }
    const std::vector<std::vector<std::string>> settings = {
        {"GBR_PAINT_THREADS=2"}, {"GBR_PAINT_THREADS=3"}, {"GBR_PAINT_THREADS=8"}, {"GBRTOOL_BAND_ROWS=97"},
        {"GBR_PAINT_THREADS=3", "GBRTOOL_BAND_ROWS=301"}, {"GBR_PAINT_THREADS=3", "GBR_PAINT_BAND_ROWS=7"},
        {"GBR_PAINT_BAND_ROWS=64"}, {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " ... " + c.words[c.words.size() - 1] : ""));
        for (const std::string& suffix : c.suffixes) {
            SCOPED_TRACE(suffix);
            const std::string one = Rendered(c.words, suffix, {"GBR_PAINT_THREADS=1"});
            ASSERT_FALSE(one.empty());
            for (const auto& setting : settings) {
                SCOPED_TRACE(setting.empty() ? "the machine's threads" : setting.back());
                EXPECT_TRUE(Rendered(c.words, suffix, setting) == one) << "bytes differ from one thread's";
            }
        }
    }
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is not beside the project: generated planes only";
}

// Signs of life: a render shows its progress bar on stderr only when asked
// to here (stderr is a file, not a terminal: by default nothing), with the
// layer and the band, and clears it before it ends, PNG and vector page.
TEST(StackPictures, ProgressOnlyWhereAsked) {
    TempFile lower(PlaneText(10, 8, 0.0)), upper(PlaneText(8, 6, 0.5));
    for (const std::string suffix : {".png", ".svg"}) {
        SCOPED_TRACE(suffix);
        TempFile out("", suffix);
        const std::vector<std::string> words{"render", lower.path(), upper.path(), "-o", out.path()};
        const testsupport::ToolResult quiet = RunTool(words);
        ASSERT_EQ(quiet.exitCode, 0) << Describe(quiet);
        EXPECT_EQ(quiet.err, "") << "no bar where stderr is no terminal";
        const testsupport::ToolResult shown = RunTool(words, {"GBRTOOL_PROGRESS=1"});
        ASSERT_EQ(shown.exitCode, 0) << Describe(shown);
        EXPECT_EQ(shown.err.rfind("\rgbrtool: [", 0), 0u) << shown.err;
        EXPECT_NE(shown.err.find("% layer 1/2 "), std::string::npos) << shown.err;
        if (suffix == ".png") {
            EXPECT_NE(shown.err.find(", band 1/"), std::string::npos) << shown.err;
        }
        const std::string cleared = "\r\033[K";
        ASSERT_GE(shown.err.size(), cleared.size());
        EXPECT_EQ(shown.err.substr(shown.err.size() - cleared.size()), cleared) << "the bar is cleared";
    }
}

// Hairlines on a physical SVG page: a stroke of a zero-size aperture or of a
// pen below a micrometre (the painter's narrowest, one pixel of the page's
// thousand a millimetre) is one pixel of the viewer's wide at every zoom
// (SVG 2's non-scaling stroke), where it would otherwise vanish; a wider
// stroke keeps its true width.
TEST(StackPages, SvgHairlinesStayVisibleAtAnyZoom) {
    TempFile board("%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0*%\n%ADD11C,0.0002*%\n%ADD12C,0.5*%\nD10*\n" + Xy(0, 0) +
                   "D02*\n" + Xy(40, 0) + "D01*\n" + Xy(40, 30) + "D01*\nD11*\n" + Xy(5, 5) + "D02*\n" + Xy(35, 25) +
                   "D01*\nD12*\n" + Xy(5, 25) + "D02*\n" + Xy(35, 5) + "D01*\nM02*\n");
    const std::string page = Rendered({board.path()}, ".svg");
    // Strokes of one width in a row share a group that gives their style.
    size_t hairlines = 0, wide = 0;
    const std::string opening = "<g fill=\"none\"";
    for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at + 1)) {
        const std::string group = page.substr(at, page.find('>', at) - at);
        const std::string content = page.substr(at, page.find("</g>", at) - at);
        const bool hairline = group.find("stroke-width=\"1\"") != std::string::npos;
        if (hairline) {
            // Its true width where a viewer ignores that: a micrometre.
            EXPECT_NE(group.find("transform=\"scale(0.001)\""), std::string::npos) << group;
        } else if (group.find("stroke-width=\"0.5\"") == std::string::npos) {
            continue;
        }
        for (size_t path = content.find("<path"); path != std::string::npos; path = content.find("<path", path + 1)) {
            const std::string element = content.substr(path, content.find('>', path) - path);
            (hairline ? hairlines : wide)++;
            EXPECT_EQ(element.find("vector-effect=\"non-scaling-stroke\"") != std::string::npos, hairline) << element;
        }
    }
    EXPECT_EQ(hairlines, 3u) << "the two outline strokes and the fine diagonal";
    EXPECT_EQ(wide, 1u);
}
