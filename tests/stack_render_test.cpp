// Stacks of layers rendered by gbrtool: vector pages (SVG, PDF) whose clear
// artwork erases within its own layer stay as large as their artwork, show
// what the PNG shows, and every picture is the same bytes whatever the
// number of threads and the band height.
#include <gtest/gtest.h>

#include <algorithm>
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

// gbrtool render of words (files and options) into path.
testsupport::ToolResult RenderInto(std::vector<std::string> words, const std::string& path) {
    words.insert(words.begin(), "render");
    words.insert(words.end(), {"-o", path});
    return RunTool(words);
}

// "X5000000Y2500000" for (5, 2.5) mm.
std::string Xy(double x, double y) {
    return "X" + std::to_string(std::llround(x * 1e6)) + "Y" + std::to_string(std::llround(y * 1e6));
}

// An inner plane as boards have them: a pour over 40 x 30 mm, then clear
// anti-pads (flashes) on a grid and clear strokes between them, dark pads
// inside some anti-pads again, and thermal flashes whose centres are
// exposure-off (a group that erases within itself; left out without
// thermals); offset moves the grid.
std::string PlaneText(int columns, int rows, double offset, bool thermals = true) {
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
    if (!thermals) return text + "M02*\n";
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

// A picture factor times as large in each direction, averaged down to
// its own size in factor x factor blocks.
Picture Shrunk(const Picture& large, uint32_t factor) {
    Picture small;
    small.width = large.width / factor;
    small.height = large.height / factor;
    small.rgb.resize(3 * static_cast<size_t>(small.width) * small.height);
    for (uint32_t y = 0; y < small.height; y++)
        for (uint32_t x = 0; x < small.width; x++)
            for (int c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for (uint32_t v = 0; v < factor; v++)
                    for (uint32_t u = 0; u < factor; u++)
                        sum += large.rgb[3 * ((static_cast<size_t>(y) * factor + v) * large.width + x * factor + u) +
                                         c];
                small.rgb[3 * (static_cast<size_t>(y) * small.width + x) + c] =
                    static_cast<uint8_t>((sum + factor * factor / 2) / (factor * factor));
            }
    return small;
}

// A vector page rasterised at width x height pixels by an independent
// reader: rsvg-convert for SVG, pdftoppm for PDF; with quiet, the reader
// has nothing to say of the page on stderr.
Picture Rasterised(const std::string& page, const std::string& suffix, uint32_t width, uint32_t height,
                   bool quiet = false) {
    TempFile picture("", ".png"), said("", ".txt");
    const std::string w = std::to_string(width), h = std::to_string(height);
    std::string command;
    if (suffix == ".svg") {
        command = "rsvg-convert -w " + w + " -h " + h + " -b white -o '" + picture.path() + "' '" + page + "'";
    } else {
        const std::string stem = picture.path().substr(0, picture.path().size() - 4);
        command = "pdftoppm -png -singlefile -scale-to-x " + w + " -scale-to-y " + h + " '" + page + "' '" + stem + "'";
    }
    if (quiet) command += " 2>'" + said.path() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    if (quiet) {
        EXPECT_EQ(said.Read(), "") << command;
    }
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
        const testsupport::ToolResult r = RenderInto(png, picture.path());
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
        const testsupport::ToolResult r = RenderInto(png, picture.path());
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const Picture expected = ReadPng(picture.path());
        ASSERT_GT(expected.width, 500u);
        TempFile page("", ".svg");
        const testsupport::ToolResult written = RenderInto(stack, page.path());
        ASSERT_EQ(written.exitCode, 0) << Describe(written);
        const std::string text = page.Read();
        EXPECT_NE(text.find("<mask id=\"layer-mask-2\""), std::string::npos) << "written straight";
        EXPECT_EQ(text.find("<image"), std::string::npos) << "vectors only";
        const Picture seen = Rasterised(page.path(), ".svg", expected.width, expected.height);
        EXPECT_EQ(PixelsApart(expected, seen, kTolerance), 0u);
    }
}

// Artwork of every kind the PDF writer writes itself: strokes of a round
// aperture and arcs (a half turn, a whole turn), rectangles, obrounds and
// polygons flashed, a region with an arc edge, macros of a turned rectangle
// and an outline, a step and repeat of dark and clear flashes, hairlines.
std::string ShapesText() {
    std::string text = "%FSLAX46Y46*%\n%MOMM*%\n%AMTURNED*21,1,4,1.5,0,0,30*%\n"
                       "%AMOUTLINE*4,1,4,0,0,3,0,2,2,0,3,0,0,15*%\n"
                       "%ADD10C,0.4*%\n%ADD11TURNED*%\n%ADD12R,2X1*%\n%ADD13O,3X1.5*%\n%ADD14P,2.5X6X15*%\n"
                       "%ADD15OUTLINE*%\n%ADD17C,1*%\nD10*\nG75*\n";
    text += Xy(2, 2) + "D02*\n" + Xy(38, 2) + "D01*\n" + Xy(38, 28) + "D01*\n";
    text += "G03*\n" + Xy(5, 5) + "D02*\n" + Xy(15, 5) + "I5000000J0D01*\n";
    text += "G02*\n" + Xy(25, 10) + "D02*\n" + Xy(25, 10) + "I3000000J0D01*\nG01*\n";
    text += "G36*\n" + Xy(30, 4) + "D02*\n" + Xy(36, 4) + "D01*\nG03*\n" + Xy(36, 12) + "I0J4000000D01*\nG01*\n" +
            Xy(30, 12) + "D01*\n" + Xy(30, 4) + "D01*\nG37*\n";
    text += "%SRX3Y2I6J5*%\nD12*\n" + Xy(4, 16) + "D03*\n%LPC*%\nD17*\n" + Xy(4, 16) + "D03*\n%LPD*%\nD13*\n" +
            Xy(6, 18) + "D03*\n%SR*%\n";
    text += "D11*\n" + Xy(28, 22) + "D03*\nD14*\n" + Xy(34, 22) + "D03*\nD15*\n" + Xy(30, 15) + "D03*\n";
    return text + "M02*\n";
}

// The same in inches, a smaller board: the page's scale follows the unit.
std::string InchText() {
    return "%FSLAX25Y25*%\n%MOIN*%\n%ADD10C,0.02*%\n%ADD11R,0.1X0.06*%\n%ADD12C,0.04*%\nD10*\n"
           "X0Y0D02*\nX100000Y0D01*\nX100000Y60000D01*\nD11*\nX20000Y20000D03*\nX50000Y30000D03*\n"
           "%LPC*%\nD12*\nX20000Y20000D03*\n%LPD*%\nM02*\n";
}

// Whether a PDF is the one gbrtool writes itself (not Cairo's page).
bool WrittenStraight(const std::string& page) {
    return page.find("/Producer (GerberFilter gbrtool)") != std::string::npos;
}

// A PDF stack written straight (each layer's artwork a form in a soft mask
// of its own, no Cairo page) is read by poppler without a word, and
// qpdf finds nothing wrong where it is installed, and shows what the
// antialiased PNG shows within a pixel: clear artwork in planes and in
// steps and repeats, translucent layers, the bottom view, arcs, macros, an
// inch board; with the corpus, real boards too.
// (Poppler draws strokes about a fifth of a pixel thinner than Cairo and
// rsvg do, Cairo's own PDF of the same stack too: an edge pixel of a
// stroke is up to 72 levels darker.)
TEST(StackPages, StraightPdfPagesShowWhatThePngShows) {
    constexpr int kTolerance = 72;
    constexpr uint32_t kFinely = 4;
    if (!HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (scripts/setup --with-test-tools)";
    const bool qpdf = HaveProgram("qpdf");
    TempFile lower(PlaneText(12, 9, 0.0, false)), upper(PlaneText(10, 8, 1.3, false)), shapes(ShapesText()),
        inch(InchText());
    std::vector<std::vector<std::string>> stacks = {
        {lower.path() + ":#2040c0", upper.path() + ":#c04020:0.5", shapes.path() + ":#20c040:0.8", "--background",
         "white", "--dpi", "254"},
        {lower.path() + ":#2040c0", shapes.path() + ":#c04020:0.6", "--mirror", "--dpi", "254"},
        {inch.path() + ":#c0c020", "--dpi", "600"},
    };
    const std::string corpus = testsupport::CorpusDir();
    if (!corpus.empty()) {
        const std::string gerbv = corpus + "/gerbv/example/";
        const std::string fixtures = corpus + "/tracespace/packages/fixtures/gerbers/";
        stacks.push_back({corpus + "/gerbv/test/inputs/test-merge-a.gbx:#2040c0",
                          corpus + "/gerbv/test/inputs/test-merge-b.gbx:#c04020:0.5", "--background", "white",
                          "--dpi", "500"});
        stacks.push_back({fixtures + "step-repeats/multi-polarity-over-existing.gbr:#2040c0",
                          fixtures + "macros/clear-with-moire.gbr:#20c040:0.7", "--background", "white", "--mirror",
                          "--dpi", "500"});
        stacks.push_back({gerbv + "thermal/dsp.GP1", gerbv + "orcad/rs232_cm.sst", "--mirror", "--dpi", "500"});
    }
    for (const std::vector<std::string>& stack : stacks) {
        SCOPED_TRACE(stack[0] + (stack.size() > 1 ? " " + stack[1] : ""));
        std::vector<std::string> png = stack;
        png.push_back("--antialias");
        TempFile picture("", ".png");
        const testsupport::ToolResult r = RenderInto(png, picture.path());
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const Picture expected = ReadPng(picture.path());
        ASSERT_GT(expected.width, 100u);
        TempFile page("", ".pdf");
        const testsupport::ToolResult written = RenderInto(stack, page.path());
        ASSERT_EQ(written.exitCode, 0) << Describe(written);
        const std::string bytes = page.Read();
        EXPECT_TRUE(WrittenStraight(bytes)) << "written straight";
        EXPECT_EQ(bytes.find("/Image"), std::string::npos) << "vectors only";
        if (qpdf) {
            const std::string check = "qpdf --check '" + page.path() + "' >/dev/null";
            EXPECT_EQ(std::system(check.c_str()), 0) << check;
        }
        // Poppler moves the edges of strokes to whole pixels (stroke
        // adjustment), which shows in thin strokes; four times as large and
        // averaged down, the edges fall within a quarter of a pixel.
        const Picture seen = Shrunk(
            Rasterised(page.path(), ".pdf", expected.width * kFinely, expected.height * kFinely, true), kFinely);
        EXPECT_EQ(PixelsApart(expected, seen, kTolerance), 0u);
    }
}

// Hairlines on a PDF page written straight: a stroke of a zero-size
// aperture or of a pen below a micrometre (the painter's narrowest, one
// pixel of the page's thousand a millimetre) is PDF's thinnest line, a pixel
// of the viewer's wide at every zoom, where at its true width it would
// vanish: poppler shows it as dark at the PNG's size and at eight times it.
TEST(StackPages, PdfHairlinesStayVisibleAtAnyZoom) {
    if (!HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (scripts/setup --with-test-tools)";
    TempFile board("%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0*%\n%ADD11C,0.0002*%\n%ADD12C,0.5*%\nD12*\n" + Xy(0, 0) +
                   "D03*\n" + Xy(40, 30) + "D03*\nD10*\n" + Xy(5, 10) + "D02*\n" + Xy(35, 10) + "D01*\nD11*\n" +
                   Xy(5, 20) + "D02*\n" + Xy(35, 20) + "D01*\nM02*\n");
    TempFile page("", ".pdf");
    const testsupport::ToolResult r =
        RunTool({"render", board.path(), "--background", "white", "-o", page.path()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    ASSERT_TRUE(WrittenStraight(page.Read()));
    for (uint32_t scale : {1u, 8u}) {
        SCOPED_TRACE(scale);
        const Picture seen = Rasterised(page.path(), ".pdf", 400 * scale, 300 * scale, true);
        ASSERT_EQ(seen.width, 400 * scale);
        // The darkest pixel of the middle column near each line's height.
        for (double y : {10.0, 20.0}) {
            int darkest = 255;
            const auto row = static_cast<uint32_t>((30.0 - y) / 30.0 * seen.height);
            for (uint32_t v = row - 2 * scale; v <= row + 2 * scale; v++)
                darkest = std::min(darkest, static_cast<int>(seen.At(seen.width / 2, v) & 0xFF));
            EXPECT_LT(darkest, 128) << "the hairline at y " << y << " mm";
        }
    }
}

// What the PDF writer does not write (a macro flash whose exposure-off
// primitives erase within the flash alone: a group) leaves the whole page
// to Cairo's PDF surface, which still shows the clear artwork erasing
// (VectorPagesShowWhatThePngShows); the page is never half of one and half
// of the other.
TEST(StackPages, PdfOfWhatTheWriterCannotWriteIsCairosPage) {
    TempFile plain(PlaneText(6, 5, 0.0, false)), thermals(PlaneText(6, 5, 0.5));
    const std::string straight = Rendered({plain.path(), plain.path() + "::0.5"}, ".pdf");
    EXPECT_TRUE(WrittenStraight(straight));
    const std::string painted = Rendered({plain.path(), thermals.path() + "::0.5"}, ".pdf");
    EXPECT_FALSE(WrittenStraight(painted));
    EXPECT_NE(painted.find("/S /Luminosity"), std::string::npos) << "Cairo's page, its masks read by luminance";
    EXPECT_EQ(painted.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(painted.find("%PDF-", 1), std::string::npos) << "one page, nothing of the other writer's";
}

// A picture is a function of the input and the options: the same stack
// gives the same bytes of PNG, SVG and PDF whatever the number of painting
// threads, the band and tile heights (GBRTOOL_TILE for a stack's bands and
// tiles, GBR_PAINT_BAND_ROWS for the engine's bands of a single host-way
// file), aliased and antialiased, top and bottom view; generated planes with
// clear artwork and, where the corpus is beside the project, real boards.
TEST(StackPictures, SameBytesWhateverTheThreadsAndBands) {
    TempFile lower(PlaneText(30, 20, 0.0)), upper(PlaneText(24, 18, 0.7));
    // Without thermals: pages written straight rather than by Cairo.
    TempFile plainLower(PlaneText(30, 20, 0.0, false)), plainUpper(PlaneText(24, 18, 0.7, false));
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> suffixes;
    };
    std::vector<Case> cases = {
        {{lower.path(), upper.path() + ":#c04020:0.5", "--width", "1201"}, {".png", ".svg", ".pdf"}},
        {{plainLower.path(), plainUpper.path() + ":#c04020:0.5", "--width", "1201", "--mirror"}, {".svg", ".pdf"}},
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
