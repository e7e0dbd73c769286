// gbrtool diff run as a process: a verdict that does not follow the
// resolution, changed places at their coordinates, trouble that is never
// "same", its outputs (PNG, PDF, standard output, JSON) and packages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/gerbv.h"
#include "support/json_reader.h"
#include "support/picture.h"
#include "support/testsupport.h"
#include "support/toolrun.h"

using testsupport::Describe;
using testsupport::Json;
using testsupport::JsonReader;
using testsupport::RunTool;
using testsupport::TempFile;
using testsupport::ToolResult;

namespace {

namespace fs = std::filesystem;

// A test board in mm or in inches, written the way a CAD program writes
// one in either unit (six decimals): pads of each standard aperture,
// tracks straight and slanted, an arc, a region, and a 0.2 mm square pad
// at (16 + padShiftMm, 10) mm.
std::string Board(bool inch, double padShiftMm = 0.0) {
    auto len = [inch](double mm) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", inch ? mm / 25.4 : mm);
        return std::string(text);
    };
    auto at = [inch](double xMm, double yMm, const char* op) {
        const double scale = inch ? 1e6 / 25.4 : 1e6;
        char text[64];
        std::snprintf(text, sizeof text, "X%lldY%lld%s*\n", std::llround(xMm * scale), std::llround(yMm * scale), op);
        return std::string(text);
    };
    std::string g = std::string(inch ? "%FSLAX26Y26*%\n%MOIN*%\n" : "%FSLAX46Y46*%\n%MOMM*%\n") + "%LPD*%\n";
    g += "%ADD10C," + len(1.0) + "*%\n%ADD11R," + len(1.5) + "X" + len(0.8) + "*%\n";
    g += "%ADD12O," + len(1.2) + "X" + len(0.6) + "*%\n%ADD13C," + len(0.25) + "*%\n";
    g += "%ADD14R," + len(0.2) + "X" + len(0.2) + "*%\n";
    g += "G01*\nD10*\n" + at(2, 2, "D03") + at(6, 2, "D03") + "D11*\n" + at(10, 2, "D03");
    g += "D12*\n" + at(14, 2, "D03");
    g += "D13*\n" + at(2, 2, "D02") + at(6, 2, "D01") + at(10, 6, "D01") + at(14, 6, "D01");
    g += "G75*\n" + at(2, 8, "D02") + "G03*\n";
    const std::string arcEnd = at(6, 8, "");
    g += arcEnd.substr(0, arcEnd.size() - 2) + "I" + std::to_string(std::llround(2.0 * (inch ? 1e6 / 25.4 : 1e6))) +
         "J0D01*\nG01*\n";
    g += "G36*\n" + at(8, 8, "D02") + at(12, 8, "D01") + at(12, 11, "D01") + at(8, 11, "D01") + at(8, 8, "D01") +
         "G37*\n";
    g += "D14*\n" + at(16 + padShiftMm, 10, "D03");
    return g + "M02*\n";
}

Json ReadJson(const std::string& text) {
    Json json;
    EXPECT_TRUE(JsonReader(text).Read(json)) << text;
    return json;
}

double Number(const Json& json, const char* key) {
    const Json* value = json.Find(key);
    EXPECT_NE(value, nullptr) << key;
    return value ? value->number : NAN;
}

}  // namespace

// The same artwork in mm and in inches is the same at every resolution; a
// 0.2 mm pad moved by 0.2 mm is one changed place at every resolution,
// centred within a pixel of where the two pads together lie (16.1, 10) and
// as large (0.4 x 0.2 mm). Without a tolerance the grid's rounding alone is
// still no change.
TEST(GbrToolDiffTolerance, TheVerdictDoesNotFollowTheResolution) {
    TempFile mm(Board(false)), inch(Board(true)), inchMoved(Board(true, 0.2)), png("", ".png");
    for (const char* dpi : {"300", "600", "1000", "2000"}) {
        SCOPED_TRACE(std::string(dpi) + " dpi");
        const double pixelMm = 25.4 / std::stod(dpi);
        for (const char* tolerance : {"0.5mil", "0"}) {
            ToolResult r = RunTool({"diff", mm.path(), inch.path(), "-o", png.path(), "--dpi", dpi, "--tolerance",
                                    tolerance, "--json"});
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            const Json same = ReadJson(r.out);
            ASSERT_NE(same.Find("places"), nullptr) << r.out;
            EXPECT_EQ(same.Find("places")->items.size(), 0u) << r.out;
            EXPECT_EQ(same.Find("verdict")->text, "same");
            EXPECT_EQ(Number(same, "added_mm2"), 0.0);
        }
        ToolResult r = RunTool({"diff", mm.path(), inchMoved.path(), "-o", png.path(), "--dpi", dpi, "--json"});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        const Json moved = ReadJson(r.out);
        EXPECT_EQ(moved.Find("verdict")->text, "different");
        EXPECT_DOUBLE_EQ(Number(moved, "tolerance_mm"), 0.0127);
        const Json* places = moved.Find("places");
        ASSERT_NE(places, nullptr) << r.out;
        ASSERT_EQ(places->items.size(), 1u) << r.out;
        const Json& place = places->items[0];
        ASSERT_NE(place.Find("center_mm"), nullptr) << r.out;
        EXPECT_NEAR(place.Find("center_mm")->items[0].number, 16.1, pixelMm);
        EXPECT_NEAR(place.Find("center_mm")->items[1].number, 10.0, pixelMm);
        EXPECT_NEAR(place.Find("size_mm")->items[0].number, 0.4, 2 * pixelMm);
        EXPECT_NEAR(place.Find("size_mm")->items[1].number, 0.2, 2 * pixelMm);
        EXPECT_GT(Number(place, "added_mm2"), 0.0);
        EXPECT_GT(Number(place, "removed_mm2"), 0.0);
    }
}

// A real layer against gerbv's re-export of it (inches, apertures rounded
// to 0.1 mil) is the same at every resolution (the old diff found 4, 17,
// 51 and 97 changed places); one of its pads moved by 0.2 mm is a change
// at each: one place centred within a pixel of the midpoint of its two
// positions, or at 300 dpi two, its trailing and leading edges (the 0.4 mm
// both positions share lies between them).
TEST(GbrToolDiffTolerance, ALayerAgainstGerbvsReexportIsTheSame) {
    const std::string corpus = testsupport::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is not there: no real layer to compare";
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed: no re-export to compare with";
    const std::string layer = corpus + "/pygerber/src/pygerber/examples/simple_2layer-F_Cu.gbr";
    std::ifstream in(layer);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string pad = "X106760000Y-99350000D03*";
    const size_t at = text.find(pad);
    ASSERT_NE(at, std::string::npos) << layer;
    TempFile exported("", ".gbr"), moved(text.replace(at, pad.size(), "X106960000Y-99350000D03*")), png("", ".png");
    const std::string command = "gerbv --export=rs274x --output='" + exported.path() + "' '" + layer + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* dpi : {"300", "600", "1000", "2000"}) {
        SCOPED_TRACE(std::string(dpi) + " dpi");
        ToolResult r = RunTool({"diff", layer, exported.path(), "-o", png.path(), "--dpi", dpi, "--json"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(ReadJson(r.out).Find("places")->items.size(), 0u) << r.out;
        r = RunTool({"diff", exported.path(), moved.path(), "-o", png.path(), "--dpi", dpi, "--json"});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        const Json json = ReadJson(r.out);
        const std::vector<Json>& places = json.Find("places")->items;
        const double pixelMm = 25.4 / std::stod(dpi);
        ASSERT_GE(places.size(), 1u) << r.out;
        ASSERT_LE(places.size(), std::string(dpi) == "300" ? 2u : 1u) << r.out;
        for (const Json& place : places) {
            // One place: the midpoint of the pad's two positions; two: its
            // edges, on either side of it.
            const Json& centre = *place.Find("center_mm");
            EXPECT_NEAR(centre.items[0].number, 106.86, places.size() == 1 ? pixelMm : 0.35) << r.out;
            EXPECT_NEAR(centre.items[1].number, -99.35, places.size() == 1 ? pixelMm : 0.1) << r.out;
        }
        EXPECT_GT(Number(json, "added_mm2"), 0.0);
        EXPECT_GT(Number(json, "removed_mm2"), 0.0);
    }
}

// A pad grown by 0.02 mm all round is a change beyond a tolerance of 0.01
// mm and none within one of 0.05 mm, at 2000 dpi (0.0127 mm pixels).
TEST(GbrToolDiffTolerance, TheToleranceIsALength) {
    const std::string head = "%FSLAX46Y46*%\n%MOMM*%\n";
    TempFile small(head + "%ADD10C,1.0*%\nD10*\nX0Y0D03*\nM02*\n");
    TempFile grown(head + "%ADD10C,1.04*%\nD10*\nX0Y0D03*\nM02*\n");
    TempFile png("", ".png");
    struct Case {
        const char* tolerance;
        int exit;
    };
    for (const Case& c : {Case{"0.01mm", 1}, Case{"0.05mm", 0}, Case{"2mil", 0}, Case{"0.0004in", 1}}) {
        SCOPED_TRACE(c.tolerance);
        ToolResult r = RunTool({"diff", small.path(), grown.path(), "-o", png.path(), "--dpi", "2000",
                                "--tolerance", c.tolerance});
        EXPECT_EQ(r.exitCode, c.exit) << Describe(r);
    }
    for (const char* bad : {"-1mm", "5", "mm", "1e400mm"}) {
        ToolResult r = RunTool({"diff", small.path(), grown.path(), "-o", png.path(), "--tolerance", bad});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--tolerance takes a length"), std::string::npos) << r.err;
    }
}

// Each changed place is a line of its own with its centre and size in mm.
TEST(GbrToolDiffPlaces, EachPlaceIsListedWithItsCentreAndSize) {
    const std::string head = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.0*%\n%ADD11R,2.0X1.0*%\nD10*\nX0Y0D03*\n";
    TempFile old(head + "M02*\n"), neu(head + "X20000000Y5000000D03*\nD11*\nX-3000000Y-8000000D03*\nM02*\n");
    TempFile png("", ".png");
    ToolResult r = RunTool({"diff", old.path(), neu.path(), "-o", png.path(), "--dpi", "1000"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find(" 2 changed places at 1000 dpi; wrote " + png.path()), std::string::npos) << r.out;
    // The top one first, each within a pixel (0.0254 mm) of the truth.
    struct Truth {
        double x, y, width, height;
    };
    const Truth truths[] = {{20, 5, 1, 1}, {-3, -8, 2, 1}};
    size_t at = 0;
    for (int i = 0; i < 2; i++) {
        at = r.out.find("\n  place " + std::to_string(i + 1) + ": ", at);
        ASSERT_NE(at, std::string::npos) << r.out;
        double x = 0, y = 0, w = 0, h = 0, added = 0, removed = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "\n  place %*d: centre (%lf, %lf) mm, size %lf x %lf mm, %lf mm² added, "
                                                  "%lf mm² removed",
                              &x, &y, &w, &h, &added, &removed),
                  6)
            << r.out.substr(at);
        EXPECT_NEAR(x, truths[i].x, 0.0254);
        EXPECT_NEAR(y, truths[i].y, 0.0254);
        EXPECT_NEAR(w, truths[i].width, 2 * 0.0254);
        EXPECT_NEAR(h, truths[i].height, 2 * 0.0254);
        EXPECT_GT(added, 0.0);
        EXPECT_EQ(removed, 0.0);
    }
}

// A frame too large for a comparison at any resolution diff takes is
// trouble with the reason, never "same" (a stray flash a kilometre away
// made it "0 changed places at 0.0 dpi").
TEST(GbrToolDiffTrouble, AHugeExtentIsNeverSame) {
    const std::string head = "%FSLAX66Y66*%\n%MOMM*%\n%ADD10C,1.0*%\nD10*\nX0Y0D03*\nX900000000000Y0D03*\n";
    TempFile old(head + "M02*\n"), neu(head + "X5000000Y0D03*\nM02*\n"), png("", ".png");
    std::remove(png.path().c_str());
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--dpi", "300"}, {"--json"}}) {
        std::vector<std::string> args = {"diff", old.path(), neu.path(), "-o", png.path()};
        args.insert(args.end(), extra.begin(), extra.end());
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("cannot be compared: the artwork spans 900001.000 x 1.000 mm"), std::string::npos)
            << r.err;
        struct stat info;
        EXPECT_NE(stat(png.path().c_str(), &info), 0) << "a picture was written";
    }
    // A tolerance beyond what a comparison takes is trouble too.
    TempFile small("%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.0*%\nD10*\nX0Y0D03*\nM02*\n");
    ToolResult r = RunTool({"diff", small.path(), small.path(), "-o", png.path(), "--tolerance", "10mm"});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("choose a lower --dpi or a smaller --tolerance"), std::string::npos) << r.err;
}

// -o - writes the PNG to standard output and the words to stderr; a PDF is
// a page of the frame's size; --json with -o - is a usage error.
TEST(GbrToolDiffOutputs, StandardOutputAndPdf) {
    const std::string head = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.0*%\nD10*\nX0Y0D03*\n";
    TempFile old(head + "M02*\n"), neu(head + "X9000000Y0D03*\nM02*\n"), pdf("", ".pdf");
    ToolResult r = RunTool({"diff", old.path(), neu.path(), "-o", "-", "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.out.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    EXPECT_NE(r.err.find("1 changed place at 254 dpi\n  place 1: centre (9.000, 0.000) mm"), std::string::npos) << r.err;

    r = RunTool({"diff", old.path(), neu.path(), "-o", pdf.path(), "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::string page = pdf.Read();
    EXPECT_EQ(page.rfind("%PDF-", 0), 0u);
    // 10 x 1 mm in points.
    EXPECT_NE(page.find("/MediaBox [ 0 0 28.346457 2.834646 ]"), std::string::npos) << page.substr(0, 600);

    r = RunTool({"diff", old.path(), neu.path(), "-o", "-", "--json"});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    r = RunTool({"diff", old.path(), neu.path(), "-o", pdf.path(), "--format", "gif"});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
}

// Two folders are compared layer by layer, paired by what the files are
// (a KiCad front silkscreen with a Protel .GTO) and else by name: one line per
// layer and a total, a picture for each changed layer only, a file that is
// not a drawing compared by its bytes; exit 1 when anything differs.
TEST(GbrToolDiffPackages, FoldersArePairedByLayerThenByName) {
    const fs::path root = fs::temp_directory_path() / ("gbrtool-diff-" + std::to_string(getpid()));
    fs::remove_all(root);
    auto put = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    const std::string head = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,1.0*%\nD10*\nX0Y0D03*\n";
    for (const char* side : {"old", "new"}) {
        put(root / side / "top.gtl", head + "M02*\n");
        put(root / side / "notes.txt", "revision notes\n");
        put(root / side / "gerber" / "bottom.gbl", head + (side[0] == 'n' ? "X5000000Y0D03*\n" : "") + "M02*\n");
    }
    put(root / "old" / "paste.gtp", head + "M02*\n");
    put(root / "old" / "board-F_Silkscreen.gbr", head + "M02*\n");
    put(root / "new" / "board.GTO", head + "X0Y3000000D03*\nM02*\n");
    const std::string old = (root / "old").string(), neu = (root / "new").string(), out = (root / "out").string();
    ToolResult r = RunTool({"diff", old, neu, "-o", out, "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("gerber/bottom.gbl: 0.8000 mm² added, 0.0000 mm² removed,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 1 changed place at 254 dpi; wrote " + out + "/gerber_bottom.gbl.png"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("notes.txt: same (not a drawing; the same bytes)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("board-F_Silkscreen.gbr -> board.GTO: 0.8000 mm² added, 0.0000 mm² removed, 1 changed place"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("paste.gtp: only in OLD\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("top.gtl: same: 0.0000 mm² added"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("total: 5 layers: 2 same, 2 different, 1 only in OLD, 0 only in NEW, 0 not compared\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(out + "/gerber_bottom.gbl.png"));
    EXPECT_TRUE(fs::exists(out + "/board.GTO.png"));
    EXPECT_FALSE(fs::exists(out + "/top.gtl.png"));

    r = RunTool({"diff", old, neu, "-o", out, "--json"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const Json json = ReadJson(r.out);
    EXPECT_EQ(json.Find("verdict")->text, "different");
    EXPECT_EQ(Number(json, "same"), 2);
    EXPECT_EQ(Number(json, "only_in_old"), 1);
    ASSERT_NE(json.Find("layers"), nullptr);
    ASSERT_EQ(json.Find("layers")->items.size(), 5u);
    const Json& silk = json.Find("layers")->items[0];
    EXPECT_EQ(silk.Find("paired_by")->text, "identity");
    EXPECT_EQ(silk.Find("type")->text, "silkscreen");
    EXPECT_EQ(silk.Find("side")->text, "top");
    EXPECT_EQ(json.Find("layers")->items[2].Find("name")->text, "notes.txt");
    EXPECT_EQ(json.Find("layers")->items[2].Find("paired_by")->text, "name");
    const Json& bottom = json.Find("layers")->items[1];
    EXPECT_EQ(bottom.Find("name")->text, "gerber/bottom.gbl");
    EXPECT_EQ(bottom.Find("status")->text, "different");
    EXPECT_EQ(bottom.Find("places")->items.size(), 1u);

    // The same packages: exit 0; a folder against a file: trouble.
    r = RunTool({"diff", old, old, "-o", out});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    r = RunTool({"diff", old, old + "/top.gtl", "-o", out});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    // An -o that names a file, not a folder, is trouble that says so.
    r = RunTool({"diff", old, old, "-o", old + "/top.gtl"});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find(old + "/top.gtl: not a folder"), std::string::npos) << r.err;
    // Two changed layers whose names join alike get a picture each.
    put(root / "alike" / "old" / "a" / "b.gbr", head + "M02*\n");
    put(root / "alike" / "old" / "a_b.gbr", head + "M02*\n");
    put(root / "alike" / "new" / "a" / "b.gbr", head + "X5000000Y0D03*\nM02*\n");
    put(root / "alike" / "new" / "a_b.gbr", head + "X0Y5000000D03*\nM02*\n");
    const std::string alike = (root / "alike" / "out").string();
    r = RunTool({"diff", (root / "alike" / "old").string(), (root / "alike" / "new").string(), "-o", alike});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("wrote " + alike + "/a_b.gbr.png"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote " + alike + "/a_b.gbr-2.png"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(alike + "/a_b.gbr-2.png"));
    put(root / "one" / "top.gtl", head + "M02*\n");
    r = RunTool({"diff", (root / "one").string(), (root / "one").string(), "-o", out});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("\ntotal: 1 layer: 1 same, 0 different,"), std::string::npos) << r.out;
    fs::remove_all(root);
}
