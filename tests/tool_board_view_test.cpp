// gbrtool render --board: a small synthetic package (a folder of Gerber
// layers) seen from both sides, checked pixel by pixel where its features
// are, as PNG and through the SVG and PDF pages.
#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/picture.h"
#include "support/testsupport.h"
#include "support/toolrun.h"

namespace {

using testsupport::Picture;
using testsupport::ReadPng;
using testsupport::RunTool;
namespace fs = std::filesystem;

std::string Header(const std::string& function) {
    return "%FSLAX46Y46*%\n%MOMM*%\n%TF.FileFunction," + function + "*%\n";
}

// A board 20 x 10 mm whose top right corner is rounded to 2 mm, with a
// square cut-out from (8, 1) to (10, 3); its pieces out of order and some
// drawn backwards.
const char* const kOutline =
    "%ADD10C,0.1*%\nD10*\nG75*\n"
    "X0Y10000000D02*X0Y0D01*\n"                        // left edge, downwards
    "X8000000Y1000000D02*X10000000Y1000000D01*\n"      // cut-out, bottom
    "X18000000Y10000000D02*X0Y10000000D01*\n"          // top edge, leftwards
    "X20000000Y0D02*X0Y0D01*\n"                        // bottom edge, backwards
    "X10000000Y3000000D02*X10000000Y1000000D01*\n"     // cut-out, right, backwards
    "X20000000Y8000000D02*G03X18000000Y10000000I-2000000J0D01*G01*\n"  // the rounded corner
    "X8000000Y3000000D02*X10000000Y3000000D01*\n"      // cut-out, top
    "X20000000Y0D02*X20000000Y8000000D01*\n"           // right edge
    "X8000000Y1000000D02*X8000000Y3000000D01*\n"       // cut-out, left
    "X0Y12000000D02*X5000000Y12000000D01*\n"           // a note above the board, as Altium writes its name
    "M02*\n";

struct Package {
    fs::path folder;
    Package() {
        char name[] = "/tmp/gbr-board-XXXXXX";
        folder = mkdtemp(name);
        Write("board-Edge_Cuts.gbr", Header("Profile,NP") + kOutline);
        // Pad A, 3 x 3 at (5, 5), in a mask opening; pad B, 2 x 2 at (15, 5),
        // under the mask, with a plated hole of 1 mm through it.
        // A clear dot of 0.6 mm at (4, 4) in pad A erases the copper there.
        Write("board-F_Cu.gbr", Header("Copper,L1,Top") +
                                    "%ADD11R,3X3*%\n%ADD12R,2X2*%\n%ADD13C,0.6*%\nD11*X5000000Y5000000D03*\n"
                                    "D12*X15000000Y5000000D03*\n%LPC*%\nD13*X4000000Y4000000D03*\nM02*\n");
        Write("board-F_Mask.gbr", Header("Soldermask,Top") + "%ADD11R,3.2X3.2*%\nD11*X5000000Y5000000D03*\nM02*\n");
        // A silk line over the mask, and one across pad A (clipped there).
        Write("board-F_SilkS.gbr", Header("Legend,Top") +
                                       "%ADD10C,0.6*%\n%ADD11C,0.4*%\nD10*X2000000Y8500000D02*X12000000Y8500000D01*\n"
                                       "D11*X5000000Y2000000D02*X5000000Y8000000D01*\nM02*\n");
        Write("board-PTH.gbr", Header("Plated,1,2,PTH") + "%ADD10C,1*%\nD10*X15000000Y5000000D03*\nM02*\n");
        Write("board-B_SilkS.gbr", Header("Legend,Bot") + "%ADD10C,2*%\nD10*X3000000Y3000000D03*\nM02*\n");
    }
    ~Package() { fs::remove_all(folder); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
};

constexpr uint32_t kFinish = 0xFF0000, kSilk = 0x0000FF, kMask = 0x00FF00, kSubstrate = 0x808080,
                   kBackground = 0x202020;

std::vector<std::string> ColourOptions() {
    return {"--finish", "#ff0000", "--silk", "#0000ff", "--mask", "#00ff00ff", "--substrate", "#808080",
            "--background", "#202020"};
}

struct Probe {
    double x, y;  // mm on the board
    uint32_t rgb;
    const char* what;
};

// At 10 pixels a millimetre with a 1 mm border: the frame is (-1, -1) to
// (21, 11) mm; the bottom view sees x mirrored.
void ExpectProbes(const Picture& picture, bool bottom, const std::vector<Probe>& probes, const std::string& label) {
    ASSERT_EQ(picture.width, 220u) << label;
    ASSERT_EQ(picture.height, 120u) << label;
    for (const Probe& p : probes) {
        const auto px = static_cast<uint32_t>(bottom ? (21 - p.x) * 10 : (p.x + 1) * 10);
        const auto py = static_cast<uint32_t>((11 - p.y) * 10);
        const uint32_t got = picture.At(px, py);
        // Vector pages are drawn by another renderer, which blends edges: a
        // few levels either way.
        for (int shift : {16, 8, 0}) {
            const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((p.rgb >> shift) & 0xFF);
            EXPECT_LE(std::abs(a - b), 3) << label << ": " << p.what << " at (" << p.x << ", " << p.y << ") is "
                                          << std::hex << got << ", not " << p.rgb;
        }
    }
}

const std::vector<Probe> kTopProbes = {
    {5, 5, kFinish, "pad A in its mask opening"},
    {4, 4, kSubstrate, "the clear dot in pad A: bare laminate in the opening"},
    {15, 5, kBackground, "the plated hole through pad B"},
    {15.7, 5.7, kMask, "pad B under the mask"},
    {3, 8.5, kSilk, "silk over the mask"},
    {5, 7.5, kSilk, "the silk line off pad A"},
    {5, 4.2, kFinish, "the silk line across pad A, clipped"},
    {12, 3, kMask, "the mask sheet"},
    {-0.5, 5, kBackground, "outside the board"},
    {9, 2, kBackground, "the cut-out"},
    {19.8, 9.8, kBackground, "beyond the rounded corner"},
    {19.3, 9.3, kMask, "inside the rounded corner"},
};

const std::vector<Probe> kBottomProbes = {
    {3, 3, kSilk, "the bottom silk, mirrored"},
    {15, 5, kBackground, "the hole, mirrored"},
    {12, 3, kSubstrate, "bare substrate: the bottom has no mask"},
    {5, 5, kSubstrate, "the top's pad does not show"},
    {19.8, 9.8, kBackground, "beyond the rounded corner, mirrored"},
    {9, 2, kBackground, "the cut-out, mirrored"},
};

std::vector<std::string> BoardArgs(const std::string& side, const std::string& input, const std::string& output) {
    std::vector<std::string> args = {"render", "--board", side, input, "-o", output, "--dpi", "254", "--border", "1mm"};
    for (const std::string& option : ColourOptions()) args.push_back(option);
    return args;
}

TEST(BoardView, TopAndBottomOfAFolderShowEachFeatureInItsColour) {
    const Package package;
    for (const bool bottom : {false, true}) {
        testsupport::TempFile png;
        const auto r = RunTool(BoardArgs(bottom ? "bottom" : "top", package.folder.string(), png.path() + ".png"));
        ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
        EXPECT_NE(r.out.find("(220 x 120 pixels)"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << "no warning for a whole package";
        ExpectProbes(ReadPng(png.path() + ".png"), bottom, bottom ? kBottomProbes : kTopProbes,
                     bottom ? "bottom" : "top");
        std::remove((png.path() + ".png").c_str());
    }
}

// Zips the package's files, in a folder "gerbers" of the zip, with the
// extra members, into board.zip beside them; each member dated at mtime
// where it is not negative.
void ZipPackage(const Package& package, std::vector<std::pair<std::string, std::string>> members, time_t mtime,
                std::string& path) {
    path = (package.folder / "board.zip").string();
    for (const auto& entry : fs::directory_iterator(package.folder)) {
        if (entry.path().string() == path) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        members.emplace_back("gerbers/" + entry.path().filename().string(),
                             std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, text] : members) {  // libzip reads them when the archive closes
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, 0);
        ASSERT_GE(index, 0) << name;
        if (mtime >= 0) {
            ASSERT_EQ(zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), mtime, 0), 0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// The same package as a zip of its files, in a folder of the zip.
TEST(BoardView, AZipShowsWhatItsFolderShows) {
    const Package package;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(ZipPackage(package, {}, -1, path));
    testsupport::TempFile png;
    const auto r = RunTool(BoardArgs("top", path, png.path() + ".png"));
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    ExpectProbes(ReadPng(png.path() + ".png"), false, kTopProbes, "zip");
    std::remove((png.path() + ".png").c_str());
}

// A zip's members are named in messages as ZIP/member, not by the
// temporary folder they are unpacked into, and a PDF made from them is
// dated by the members' own dates (their unpacked files are gone by then).
TEST(BoardView, AZipsMembersKeepTheirNamesAndDates) {
    const Package package;
    std::string path;
    ASSERT_NO_FATAL_FAILURE(
        ZipPackage(package, {{"gerbers/broken.gbr", "G04 broken*\n%FSLAX26Y26*%\nD10*X1Y1D03*\n"}}, 1000000000, path));
    testsupport::TempFile pdf;
    std::vector<std::string> args = BoardArgs("top", path, pdf.path() + ".pdf");
    args.insert(args.end(), {"--format", "pdf"});
    const auto r = RunTool(args, {"SOURCE_DATE_EPOCH="});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.err.find("gbrtool: " + path + "/gerbers/broken.gbr: not a layer of a board"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("gbrtool-package"), std::string::npos) << r.err;
    std::ifstream in(pdf.path() + ".pdf", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("/CreationDate (20010909014640Z)"), std::string::npos) << "the members' date";
    std::remove((pdf.path() + ".pdf").c_str());
}

TEST(BoardView, LayerOrderComesFromIdentificationNotFromTheArguments) {
    const Package package;
    // The files in reverse order of the build-up, given one by one.
    const std::vector<std::string> names = {"board-PTH.gbr", "board-F_SilkS.gbr", "board-F_Mask.gbr",
                                            "board-F_Cu.gbr", "board-Edge_Cuts.gbr"};
    testsupport::TempFile png;
    std::vector<std::string> args = {"render", "--board", "top"};
    for (const std::string& name : names) args.push_back(package.Path(name));
    args.insert(args.end(), {"-o", png.path() + ".png", "--dpi", "254", "--border", "1mm"});
    for (const std::string& option : ColourOptions()) args.push_back(option);
    const auto r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    ExpectProbes(ReadPng(png.path() + ".png"), false, kTopProbes, "files in reverse");
    std::remove((png.path() + ".png").c_str());
}

// The SVG page, drawn by rsvg-convert, and the PDF page, drawn by pdftoppm,
// show what the PNG shows; the SVG has a group per layer named by its type
// and side.
TEST(BoardView, VectorPagesShowTheSameBoardWithAGroupPerLayer) {
    if (std::system("command -v rsvg-convert >/dev/null && command -v pdftoppm >/dev/null") != 0) {
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) or pdftoppm (poppler-utils) is not installed";
    }
    const Package package;
    const std::string base = (package.folder / "view").string();
    for (const std::string side : {"top", "bottom"}) {
        for (const std::string format : {"svg", "pdf"}) {
            const std::string page = base + "-" + side + "." + format, png = base + "-" + side + "-" + format + ".png";
            const auto r = RunTool(BoardArgs(side, package.folder.string(), page));
            ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
            EXPECT_NE(r.out.find("(22 x 12 mm)"), std::string::npos) << r.out;
            const std::string draw =
                format == "svg" ? "rsvg-convert -w 220 -h 120 '" + page + "' -o '" + png + "'"
                                : "pdftoppm -scale-to-x 220 -scale-to-y 120 -singlefile -png '" + page + "' '" + png.substr(0, png.size() - 4) + "'";
            ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
            ExpectProbes(ReadPng(png), side == "bottom", side == "bottom" ? kBottomProbes : kTopProbes,
                         side + " " + format);
        }
    }
    std::ifstream in(base + "-top.svg");
    const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* group : {R"(<g id="substrate" class="substrate")", R"(<g id="top-copper" class="copper top")",
                              R"(<g id="top-soldermask" class="soldermask top")", R"(<g id="top-finish" class="finish top")",
                              R"(<g id="top-silkscreen" class="silkscreen top")", R"(<g id="drill-1" class="drill plated")",
                              R"(<clipPath id="board-shape")"}) {
        EXPECT_NE(svg.find(group), std::string::npos) << group;
    }
    EXPECT_EQ(svg.find("<image"), std::string::npos) << "vectors only";
}

TEST(BoardView, WithoutAnOutlineTheArtworkIsTheBoardWithAWarning) {
    const Package package;
    fs::remove(package.Path("board-Edge_Cuts.gbr"));
    // An open outline: three sides of the board, and a closed cut-out
    // that must not pass for the board.
    package.Write("board-Edge_Cuts.gbr", Header("Profile,NP") +
                                             "%ADD10C,0.1*%\nD10*X0Y0D02*X20000000Y0D01*X20000000Y10000000D01*"
                                             "X0Y10000000D01*\nX8000000Y1000000D02*X10000000Y1000000D01*"
                                             "X10000000Y3000000D01*X8000000Y3000000D01*X8000000Y1000000D01*\nM02*\n");
    testsupport::TempFile png;
    auto r = RunTool({"render", "--board", "top", package.folder.string(), "-o", png.path() + ".png"});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the outline does not close (a gap of 10.000 mm"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the board is cut to the artwork's extent"), std::string::npos) << r.err;
    fs::remove(package.Path("board-Edge_Cuts.gbr"));
    r = RunTool({"render", "--board", "top", package.folder.string(), "-o", png.path() + ".png"});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.err.find("warning: no outline layer; the board is cut to the artwork's extent"), std::string::npos)
        << r.err;
    // A fabrication drawing whose closed loop is the board's edge, with a
    // note 20 mm above it, gives the shape instead.
    package.Write("board-Fab.gbr", Header("FabricationDrawing") +
                                       "%ADD10C,0.1*%\nD10*\nX0Y0D02*X20000000Y0D01*X20000000Y10000000D01*"
                                       "X0Y10000000D01*X0Y0D01*\nX0Y30000000D02*X5000000Y30000000D01*\n"
                                       // a part's outline on the board, no cut-out
                                       "X11000000Y2000000D02*X13000000Y2000000D01*X13000000Y4000000D01*"
                                       "X11000000Y4000000D01*X11000000Y2000000D01*\nM02*\n");
    std::vector<std::string> args = BoardArgs("top", package.folder.string(), png.path() + ".png");
    r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.err.find("board-Fab.gbr: no outline layer; the board's shape is this drawing's closed outline"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    const Picture picture = ReadPng(png.path() + ".png");
    EXPECT_EQ(picture.height, 120u) << "the frame is the drawing's loop and the border, not the note";
    ExpectProbes(picture, false, {{12, 3, kMask, "inside a part's outline on the drawing: board"}}, "drawing");
    std::remove((png.path() + ".png").c_str());
}

// An empty mask layer (pcb-rnd writes one for a side without pads) is a
// sheet open nowhere, in every format.
TEST(BoardView, AnEmptyMaskLayerCoversTheWholeSide) {
    const Package package;
    package.Write("board-F_Mask.gbr", Header("Soldermask,Top") + "%ADD11R,3.2X3.2*%\nM02*\n");
    const std::string base = (package.folder / "empty").string();
    const bool drawers = std::system("command -v rsvg-convert >/dev/null && command -v pdftoppm >/dev/null") == 0;
    for (const std::string format : {"png", "svg", "pdf"}) {
        if (format != "png" && !drawers) continue;
        const std::string page = base + "." + format, png = base + "-" + format + ".png";
        const auto r = RunTool(BoardArgs("top", package.folder.string(), page));
        ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
        const std::string draw = format == "png" ? "cp '" + page + "' '" + png + "'"
                                 : format == "svg"
                                     ? "rsvg-convert -w 220 -h 120 '" + page + "' -o '" + png + "'"
                                     : "pdftoppm -scale-to-x 220 -scale-to-y 120 -singlefile -png '" + page + "' '" +
                                           png.substr(0, png.size() - 4) + "'";
        ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
        ExpectProbes(ReadPng(png), false,
                     {{4.2, 5, kMask, "pad A under the sheet"},
                      {5, 5, kSilk, "the silk line over pad A, nowhere clipped"},
                      {12, 3, kMask, "the sheet"}},
                     "empty mask, " + format);
    }
}

TEST(BoardView, UsageErrorsAreSaid) {
    const Package package;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string dir = package.folder.string();
    for (const Case& c : std::vector<Case>{
             {{"render", "--board", "middle", dir, "-o", "x.png"}, "--board takes top or bottom"},
             {{"render", "--board", "top", "-o", "x.png"}, "render --board needs a DIR, ZIP or FILES"},
             {{"render", "--board", "top", dir, "-o", "x.png", "--mask", "sea"}, "--mask takes a colour"},
             {{"render", "--board", "top", dir, "-o", "x.png", "--mirror"}, "--mirror does not apply"},
         }) {
        const auto r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, 2) << testsupport::Describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace

// A PDF board view is a function of its files: its creation date is the
// newest input's modification time (or SOURCE_DATE_EPOCH's), not the time
// of the run, so two runs give the same bytes.
TEST(BoardView, APdfPageIsDatedByItsNewestInput) {
    const Package package;
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3);
    for (const auto& entry : fs::directory_iterator(package.folder)) fs::last_write_time(entry.path(), when);
    const testsupport::TempFile first("", ".pdf"), second("", ".pdf");
    for (const testsupport::TempFile* out : {&first, &second}) {
        const auto r = RunTool({"render", "--board", "top", package.folder.string(), "-o", out->path()});
        ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    }
    const std::string page = first.Read();
    EXPECT_EQ(page, second.Read());
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(std::chrono::time_point_cast<std::chrono::file_clock::duration>(when)));
    char year[8];
    std::tm utc{};
    std::strftime(year, sizeof year, "%Y", gmtime_r(&seconds, &utc));
    // Cairo writes the date given as digits, with or without "D:" before them.
    const bool dated = page.find(std::string("/CreationDate (") + year) != std::string::npos ||
                       page.find(std::string("/CreationDate (D:") + year) != std::string::npos;
    EXPECT_TRUE(dated) << "dated by its files";
}
