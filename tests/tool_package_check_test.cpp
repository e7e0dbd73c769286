// gbrtool info --package as a CI script runs it: a board summary (stack,
// board size, drills) and named findings, each fired by a small package that
// has the fault; the exit status says whether any is an error.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/toolrun.h"
#include "tools/layer_id.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::RunTool;

namespace {

using Folder = testsupport::TempFolder;

// Takes millimetres in both modes and writes the integer that the matching Layer header will
// decode. With three decimals, 10 mm becomes X10000; in inches with four decimals it is 10 * 10000
// / 25.4 = 3937.007, rounded to X3937. The two scales must stay in step with the FSLAX lines in
// Layer, or pads land in the wrong place.
std::string Xy(double x, double y, bool inch = false) {
    const double scale = inch ? 1e4 / 25.4 : 1e3;
    return "X" + std::to_string(std::lround(x * scale)) + "Y" + std::to_string(std::lround(y * scale));
}

// A Gerber layer in mm (or inch: coordinates still given in mm).
std::string Layer(const std::string& body, bool inch = false) {
    // The format line fixes how many digits of a coordinate are decimals (3 in mm, 4 in inches),
    // which is what Xy scales by. Both unit forms define D10 as a thin line and D11 as a pad of
    // about 1 mm (0.04 inch is 1.016 mm), so a body can pick an aperture without knowing the unit.
    // The end mark is added here, so even an empty body gives a complete file.
    return std::string(inch ? "%FSLAX24Y24*%\n%MOIN*%\n" : "%FSLAX33Y33*%\n%MOMM*%\n") +
           (inch ? "%ADD10C,0.004*%\n%ADD11C,0.04*%\n" : "%ADD10C,0.100*%\n%ADD11C,1.000*%\n") + body + "M02*\n";
}

// Selects the 1 mm aperture once and flashes it at each point. The inch flag has to reach both Xy
// and Layer, because coordinates scaled for one unit under the other's header would move the pads.
std::string Pads(std::initializer_list<std::pair<double, double>> at, bool inch = false) {
    std::string body = "D11*\n";
    for (const auto& [x, y] : at) body += Xy(x, y, inch) + "D03*\n";
    return Layer(body, inch);
}

// Moves to the origin without drawing, then draws four sides, the last one back to the start so
// that the contour closes. The stroke is 0.1 mm wide, so a 50 x 40 outline paints 50.1 x 40.1 mm
// while its centre line measures exactly 50 x 40.
std::string Outline(double w, double h) {
    return Layer("D10*\n" + Xy(0, 0) + "D02*\n" + Xy(w, 0) + "D01*\n" + Xy(w, h) + "D01*\n" + Xy(0, h) + "D01*\n" +
                 Xy(0, 0) + "D01*\n");
}

// Two hits with the 0.8 mm tool and one with the 3 mm tool, at the same points as the front copper
// pads. The tests below expect 3 holes and a smallest hole of 0.8 mm, so a change here has to be
// carried into both the JSON and the text expectations.
const std::string kDrill = "M48\nMETRIC\nT1C0.800\nT2C3.000\n%\nT1\nX10.0Y10.0\nX20.0Y20.0\nT2\nX40.0Y30.0\nM30\n";

// A clean two-layer board of 50 x 40 mm: KiCad names, an outline, masks and
// a drill file.
std::map<std::string, std::string> CleanBoard() {
    // Being a map, the files come out in name order: b-B_Cu, b-B_Mask, b-Edge_Cuts, b-F_Cu,
    // b-F_Mask, b.drl ('-' sorts before '.'). The tests index the report's files list by these
    // positions. The pads also lie well inside the outline, the outermost being at (40, 30), so
    // that the unchanged board raises no finding.
    return {
        {"b-F_Cu.gbr", Pads({{10, 10}, {20, 20}, {40, 30}})},
        {"b-B_Cu.gbr", Pads({{10, 10}, {20, 20}})},
        {"b-F_Mask.gbr", Pads({{10, 10}, {20, 20}})},
        {"b-B_Mask.gbr", Pads({{10, 10}})},
        {"b-Edge_Cuts.gbr", Outline(50, 40)},
        {"b.drl", kDrill},
    };
}

// The exit status goes out through a reference because the return value is the report. A parse
// failure is recorded with EXPECT, since gtest's ASSERT macros need a function that returns void;
// the caller then gets the discarded value.
json RunPackage(const Folder& folder, int& exitCode) {
    const testsupport::ToolResult r = RunTool({"info", "--package", folder.path(), "--json"});
    exitCode = r.exitCode;
    // The last argument turns exceptions off: bad output yields a discarded value, so the check
    // that follows can print what the tool really said.
    const json parsed = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << testsupport::Describe(r);
    return parsed;
}

// Keeps repeated names, one entry per finding, so the size of the result can be compared with the
// report's own count of errors.
std::vector<std::string> Checks(const json& report, const char* severity) {
    std::vector<std::string> checks;
    for (const json& f : report["package"]["findings"]) {
        if (f["severity"] == severity) checks.push_back(f["check"].get<std::string>());
    }
    return checks;
}

}  // namespace

// This is also the baseline for the fault cases: they change one file of this board, so it must
// itself be free of errors and warnings.
TEST(PackageCheck, ACleanBoardHasItsStackSizeAndDrills) {
    Folder folder;
    for (const auto& [name, text] : CleanBoard()) folder.Write(name, text);
    int code = -1;
    const json report = RunPackage(folder, code);
    EXPECT_EQ(code, 0) << report.dump(1);
    const json& p = report["package"];
    EXPECT_EQ(p["errors"], 0) << p["findings"].dump(1);
    EXPECT_EQ(p["warnings"], 0) << p["findings"].dump(1);
    std::vector<std::string> stack;
    for (const json& s : p["stack"]) stack.push_back(s["file"]);
    // The stack runs through the board from front to back, mask outside copper, with the outline
    // and drill file last. This differs from the name order in which the files were written.
    EXPECT_EQ(stack, (std::vector<std::string>{"b-F_Mask.gbr", "b-F_Cu.gbr", "b-B_Cu.gbr", "b-B_Mask.gbr",
                                               "b-Edge_Cuts.gbr", "b.drl"}));
    // Entry 2 is b-B_Cu.gbr, the second copper layer of the board, hence index 2.
    EXPECT_EQ(p["stack"][2]["layer"]["index"], 2);
    // The board is the contour's centre line, not the stroke's outer edge.
    EXPECT_NEAR(p["board"]["width_mm"].get<double>(), 50.0, 1e-6);
    EXPECT_NEAR(p["board"]["height_mm"].get<double>(), 40.0, 1e-6);
    EXPECT_EQ(p["drills"]["holes"], 3);
    EXPECT_NEAR(p["drills"]["smallest_hole_mm"].get<double>(), 0.8, 1e-9);
    // An assertion rather than an expectation, because the next line reads the second element.
    ASSERT_EQ(p["drills"]["sizes"].size(), 2u);
    // The second size is the 3 mm tool with its single hole; the 0.8 mm tool has the other two.
    EXPECT_EQ(p["drills"]["sizes"][1]["holes"], 1);
    // Each file's own report is there too, with its layer.
    EXPECT_EQ(report["files"].size(), 6u);
    // The files list follows name order, not the stack, so its first entry is b-B_Cu.gbr.
    EXPECT_EQ(report["files"][0]["layer"]["type"], "copper");
}

TEST(PackageCheck, EachFaultFiresItsFinding) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> change;  // files replaced or added; empty text removes
        const char* check;
        const char* severity;
    };
    // Each row breaks one thing. In the first, the pad at (49, 39) reaches 49.5 and 39.5 mm and
    // stays inside, while the one at x = 52 lies past the 50 mm edge. The shifted layer has the
    // usual pads moved by 100 mm both ways. The open outline stops after two sides, and D99 is an
    // aperture that Layer does not define.
    const Case cases[] = {
        {"copper beyond the outline", {{"b-F_Cu.gbr", Pads({{10, 10}, {49, 39}, {52, 20}})}}, "outside-outline", "error"},
        {"a layer shifted off the board", {{"b-B_Cu.gbr", Pads({{110, 110}, {120, 120}})}}, "misaligned", "error"},
        {"an inch layer among mm", {{"b-B_Mask.gbr", Pads({{10, 10}}, true)}}, "mixed-units", "warning"},
        {"no outline", {{"b-Edge_Cuts.gbr", ""}}, "missing-outline", "error"},
        {"an outline that does not close",
         {{"b-Edge_Cuts.gbr", Layer("D10*\n" + Xy(0, 0) + "D02*\n" + Xy(50, 0) + "D01*\n" + Xy(50, 40) + "D01*\n")}},
         "outline-open", "error"},
        {"copper without its mask", {{"b-B_Mask.gbr", ""}}, "missing-soldermask", "warning"},
        {"no drill file", {{"b.drl", ""}}, "missing-drill", "warning"},
        {"an empty paste layer", {{"b-F_Paste.gbr", Layer("")}}, "empty-layer", "warning"},
        {"an undefined aperture", {{"b-F_Cu.gbr", Layer("D11*\n" + Xy(10, 10) + "D03*\nD99*\n" + Xy(20, 20) + "D03*\n")}},
         "undefined-apertures", "error"},
        {"a text file", {{"notes.txt", "Please use blue solder mask.\n"}}, "not-gerber-or-excellon", "warning"},
        {"a layer nothing places", {{"mystery.gbr", Pads({{30, 30}})}}, "unidentified-layer", "warning"},
    };
    // A new folder and a new clean board per case keep one fault from leaking into the next.
    for (const Case& c : cases) {
        Folder folder;
        std::map<std::string, std::string> files = CleanBoard();
        for (const auto& [name, text] : c.change) {
            // Empty text means the file is absent. The empty paste layer is not caught by this,
            // because Layer("") still returns a header and an end mark.
            if (text.empty()) {
                files.erase(name);
            } else {
                files[name] = text;
            }
        }
        for (const auto& [name, text] : files) folder.Write(name, text);
        int code = -1;
        const json report = RunPackage(folder, code);
        const std::vector<std::string> checks = Checks(report, c.severity);
        // The finding may stand among others, as one fault can lead to several. What must match is
        // its name together with its severity.
        EXPECT_NE(std::find(checks.begin(), checks.end(), c.check), checks.end())
            << c.what << ": " << report["package"]["findings"].dump(1);
        // Only errors fail the run.
        EXPECT_EQ(code, std::string(c.severity) == "error" ? 1 : 0) << c.what;
        // Checks the report's total against the findings it lists. In the warning cases both must
        // be zero, in line with the exit status above.
        EXPECT_EQ(report["package"]["errors"], Checks(report, "error").size()) << c.what;
    }
}

TEST(PackageCheck, AZipIsReadAsItsMembersAndTheTextSaysTheSame) {
    Folder folder;
    const std::string zipPath = folder.path() + "/board.zip";
    int error = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // The zip sources point into these strings without copying them, and libzip reads them when
    // the archive is closed. The map must therefore outlive zip_close and stay unchanged until
    // then.
    const std::map<std::string, std::string> files = CleanBoard();
    for (const auto& [name, text] : files) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        ASSERT_GE(zip_file_add(archive, ("gerbers/" + name).c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive is written to disk here, so the tool can be run on it only after this succeeds.
    ASSERT_EQ(zip_close(archive), 0);
    const testsupport::ToolResult r = RunTool({"info", "--package", zipPath, "--json"});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    const json report = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    EXPECT_EQ(report["package"]["source"], zipPath);
    // Members keep their folder in the name, and since the prefix is the same for all six, the
    // order is still that of CleanBoard: outline third, drill file last.
    EXPECT_EQ(report["files"][0]["file"], "gerbers/b-B_Cu.gbr");
    EXPECT_EQ(report["files"][2]["file"], "gerbers/b-Edge_Cuts.gbr");
    EXPECT_EQ(report["files"][5]["file"], "gerbers/b.drl");
    EXPECT_EQ(report["package"]["board"]["from"], "gerbers/b-Edge_Cuts.gbr");
    // The text report of the same package.
    const testsupport::ToolResult text = RunTool({"info", "--package", zipPath});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("board: 50.000 x 40.000 mm"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("drills: 1 file, 3 holes, 0 slots; smallest hole 0.800 mm"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("findings: 0 errors, 0 warnings"), std::string::npos) << text.out;
    // Usage and a package that cannot be opened.
    EXPECT_EQ(RunTool({"info", "--package"}).exitCode, 2);
    // A package that cannot be opened gives 1, the same status as a package with errors, while the
    // incomplete command line above gives 2.
    const testsupport::ToolResult missing = RunTool({"info", "--package", folder.path() + "/none.zip"});
    EXPECT_EQ(missing.exitCode, 1);
}

// A job file that cannot be used is passed over with a word on standard
// error, and the layers are still identified from their names.
TEST(PackageCheck, AnUnusableJobFileIsNamedNotIgnored) {
    // The texts fail at successive stages: broken syntax, then valid JSON of the wrong kind, then
    // an object without the list. The last has an empty list, which is still usable.
    const struct {
        const char* text;
        const char* why;  // empty: usable, so no word
    } cases[] = {
        {"{\"FilesAttributes\": [", "not valid JSON"},
        {"[1, 2]", "not a JSON object"},
        {"{\"Header\": {}}", "no FilesAttributes list"},
        {"{\"FilesAttributes\": []}", ""},
    };
    for (const auto& c : cases) {
        // The reason is checked at its source first, then below as the words the tool puts in
        // brackets in its message.
        EXPECT_EQ(JobFileProblem(c.text), c.why) << c.text;
        Folder folder;
        for (const auto& [name, text] : CleanBoard()) folder.Write(name, text);
        folder.Write("b-job.gbrjob", c.text);
        const testsupport::ToolResult r = RunTool({"info", "--package", folder.path()});
        // A job file that is passed over does not change the exit status, since the board itself
        // is clean.
        EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
        const bool warned = r.err.find("b-job.gbrjob: job file passed over (" + std::string(c.why) + ")") !=
                            std::string::npos;
        EXPECT_EQ(warned, *c.why != '\0') << c.text << "\n" << r.err;
        EXPECT_NE(r.out.find("b-F_Cu.gbr"), std::string::npos);
    }
    // A hundred nested arrays are valid JSON but also not an object, so this shows that the depth
    // is reported ahead of the kind of value.
    EXPECT_EQ(JobFileProblem(std::string(100, '[') + std::string(100, ']')), "nested deeper than 64 levels");
}

// A diff of two zips names their members as ZIP/member, in its messages and
// its JSON, never by the temporary folders they are unpacked into.
TEST(PackageCheck, ADiffOfZipsNamesTheirMembers) {
    Folder folder;
    const auto makeZip = [&](const std::string& name, bool withoutEnd) {
        const std::string path = folder.path() + "/" + name;
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        std::map<std::string, std::string> files = CleanBoard();
        // Cuts the front copper from its end mark onwards, leaving the pads as they were. It is
        // done before the sources are made, because they hold pointers into these strings.
        if (withoutEnd) files["b-F_Cu.gbr"].erase(files["b-F_Cu.gbr"].find("M02*"));  // kept alive until the close
        for (const auto& [member, text] : files) {
            zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
            EXPECT_GE(zip_file_add(archive, member.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
        }
        EXPECT_EQ(zip_close(archive), 0);
        return path;
    };
    const std::string a = makeZip("a.zip", false), b = makeZip("b.zip", true);
    const testsupport::ToolResult r = RunTool({"diff", a, b, "--json", "-o", folder.path() + "/out"});
    // The missing end mark is only a warning, so the diff still succeeds.
    EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_NE(r.err.find("gbrtool: " + b + "/b-F_Cu.gbr: warning: the file does not end with M02"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("gbrtool-package"), std::string::npos) << r.err;
    const json report = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << r.out;
    // The back copper is the same in both zips, so this also shows that an unchanged pair is
    // listed, with the older zip's member under "old".
    EXPECT_EQ(report["layers"][0]["old"], a + "/b-B_Cu.gbr");
    EXPECT_EQ(report["layers"][0]["new"], b + "/b-B_Cu.gbr");
}
