// gbrtool info as a process: it says what the filter's own reading of a
// file says (its report), agrees with dump on every real file, names every
// outcome, and fails when the load fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/json_reader.h"
#include "support/picture.h"
#include "support/testsupport.h"
#include "support/toolrun.h"

namespace {

using testsupport::Json;
using testsupport::JsonReader;
using testsupport::RunTool;
using testsupport::TempFile;

// info's text with its layer line (layer identification's words) left out.
std::string WithoutLayer(std::string text) {
    for (size_t at = text.find("\nlayer: "); at != std::string::npos; at = text.find("\nlayer: ", at)) {
        text.erase(at + 1, text.find('\n', at + 1) - at);
    }
    return text;
}

Json ReadJson(const std::string& text) {
    Json json;
    EXPECT_TRUE(JsonReader(text).Read(json)) << text.substr(0, 400);
    return json;
}

// An EAGLE 9 style file: the attribute in a comment begins with '%', which
// is where a second reader of the text once lost its way.
const char kEagleStyle[] =
    "G04 EAGLE Gerber RS-274X export*\n"
    "G75*\n"
    "%MOMM*%\n"
    "%FSLAX34Y34*%\n"
    "%LPD*%\n"
    "G04 #@! %TF.FileFunction,Copper,L1,Top*%\n"
    "%AMOC8*\n"
    "5,1,8,0,0,1.08239X$1,22.5*%\n"
    "%ADD10C,0.254*%\n"
    "%ADD11OC8,1.6*%\n"
    "D10*\n"
    "X0Y0D02*\n"
    "X100000Y0D01*\n"
    "D11*\n"
    "X50000Y50000D03*\n"
    "M02*\n";

TEST(GbrToolInfo, ReadsAPercentInACommentAsTheFilterDoes) {
    TempFile file(kEagleStyle);
    testsupport::ToolResult r = RunTool({"info", "--json", file.path()});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    EXPECT_TRUE(r.err.empty()) << r.err;
    const Json json = ReadJson(r.out);
    EXPECT_EQ(json.Find("outcome")->text, "usable");
    EXPECT_EQ(json.Find("units")->text, "mm");
    EXPECT_EQ(json.Find("units_declared")->type, Json::Bool);
    EXPECT_NE(r.out.find("\"units_declared\": true"), std::string::npos);
    EXPECT_EQ(json.Find("format")->Find("text")->text, "FSLAX34Y34");
    ASSERT_EQ(json.Find("apertures")->items.size(), 2u);
    EXPECT_EQ(json.Find("apertures")->items[1].Find("shape")->text, "OC8");
    EXPECT_EQ(json.Find("apertures")->items[1].Find("line")->number, 10);
    ASSERT_EQ(json.Find("macro_definitions")->items.size(), 1u);
    EXPECT_EQ(json.Find("macro_definitions")->items[0].Find("line")->number, 7);
    EXPECT_NE(r.out.find("\"ends_with_m02\": true"), std::string::npos);
    EXPECT_EQ(json.Find("polarity_changes")->number, 1);
    EXPECT_EQ(json.Find("attributes")->Find(".FileFunction")->text, "Copper,L1,Top");
    EXPECT_EQ(json.Find("generator")->text, "EAGLE");
    EXPECT_TRUE(json.Find("warnings")->items.empty());
    // render colours it by that attribute: top copper, not an unknown layer.
    TempFile png("", ".png");
    r = RunTool({"render", file.path(), "-o", png.path(), "--width", "40"});
    ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
    const testsupport::Picture picture = testsupport::ReadPng(png.path());
    EXPECT_EQ(picture.At(picture.width / 2, picture.height - 1), 0xC87533u);
}

// Every outcome by its name, each from a small file, in one run: the
// process fails when any file cannot be used, and not for an empty layer.
TEST(GbrToolInfo, NamesTheOutcomeOfEveryFile) {
    TempFile board("%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n");
    TempFile empty("%FSLAX24Y24*%\n%MOIN*%\nM02*\n"), text("Parts list\nR1 10k\n", ".txt"), zero("");
    // The reader stops at an aperture whose size is no number: the flash after it is never read.
    TempFile malformed("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,BBBB*%\nD10*\nX0Y0D03*\nM02*\n");
    // A step and repeat of 2^62 copies, refused by the geometry budget before
    // any is made.
    TempFile repeated("%FSLAX24Y24*%%ADD10C,1*%D10*%SRX2147483647Y2147483647I1J1*%X0Y0D03*%SR*%M02*\n");
    // 4000 flashes of a polygon of 1000 vertices (32 MB of points), refused by
    // the storage limit the run sets.
    std::string flashes = "%FSLAX24Y24*%%ADD10P,1X1000*%D10*\n";
    for (int i = 0; i < 4000; i++) flashes += "X" + std::to_string(i) + "Y0D03*\n";
    TempFile stored(flashes + "M02*\n");
    struct Case {
        std::string file, outcome;
        int status;
        bool usable;
    };
    const std::vector<Case> cases = {
        {board.path(), "usable", 1, true},          {empty.path(), "empty", 0, true},
        {text.path(), "not-gerber", 0, false},      {zero.path(), "empty-file", -9, false},
        {"/nonexistent.gbr", "unreadable", -14, false}, {repeated.path(), "refused-budget", -16, false},
        {stored.path(), "out-of-memory", -1, false},
        {malformed.path(), "malformed", 0, false},
    };
    std::vector<std::string> args{"info", "--json"};
    for (const Case& c : cases) args.push_back(c.file);
    const testsupport::ToolResult r = RunTool(args, {"GBRTOOL_STORAGE_LIMIT=8000000"});
    EXPECT_EQ(r.exitCode, 1);
    const Json json = ReadJson(r.out);
    const Json* files = json.Find("files");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->items.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].file);
        const Json& f = files->items[i];
        EXPECT_EQ(f.Find("outcome")->text, cases[i].outcome);
        EXPECT_EQ(f.Find("status")->number, cases[i].status);
        EXPECT_NE(r.out.find(std::string("\"usable\": ") + (cases[i].usable ? "true" : "false") + ", \"outcome\": \"" +
                             cases[i].outcome + "\""),
                  std::string::npos);
        const bool failure = !cases[i].usable;
        EXPECT_EQ(r.err.find("gbrtool: " + cases[i].file + ": ") != std::string::npos, failure) << r.err;
    }
    // The refused file: the load's status and reason, on stderr and in the text.
    const testsupport::ToolResult refused = RunTool({"info", stored.path()}, {"GBRTOOL_STORAGE_LIMIT=8000000"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "gbrtool: " + stored.path() + ": out of memory (-1)\n");
    EXPECT_EQ(WithoutLayer(refused.out).rfind("file: " + stored.path() + "\nusable: no\noutcome: out-of-memory\n", 0), 0u)
        << refused.out;
    EXPECT_EQ(refused.out.find("does not end with M02"), std::string::npos) << refused.out;
    const testsupport::ToolResult stopped = RunTool({"dump", malformed.path()});
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_EQ(stopped.err, "gbrtool: " + malformed.path() +
                               ": the reader stopped at line 3 at a command it cannot read; the rest of the file is not "
                               "read (0)\n");
}

// ---- info and dump over every corpus file ------------------------------------

std::string Quoted(const std::string& path) {
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct DumpRun {
    int exitCode = -1;
    std::string summary, err;
};

// gbrtool dump --summary of path; stderr through a file of its own.
DumpRun DumpSummary(const std::string& path, const std::string& errFile) {
    DumpRun run;
    const std::string command = Quoted(GBR_TOOL) + " dump --summary " + Quoted(path) + " 2>" + Quoted(errFile);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.summary.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* err = std::fopen(errFile.c_str(), "rb");
    if (err) {
        while ((got = std::fread(buffer, 1, sizeof buffer, err)) > 0) run.err.append(buffer, got);
        std::fclose(err);
    }
    return run;
}

// What dump prints for a file info described: its summary (every kind with
// its count, then the total) and on stderr its failure or its warnings.
void ExpectDumpAgrees(const std::string& path, const Json& info, const DumpRun& dump) {
    SCOPED_TRACE(path);
    const bool usable = info.Find("outcome")->text == "usable" || info.Find("outcome")->text == "empty";
    ASSERT_EQ(dump.exitCode, usable ? 0 : 1) << dump.err;
    if (!usable) {
        EXPECT_EQ(dump.err, "gbrtool: " + path + ": " + info.Find("reason")->text + "\n");
        return;
    }
    std::string summary;
    const Json* objects = info.Find("objects");
    for (const auto& [kind, count] : objects->members) {
        if (kind != "total") summary += kind + " " + std::to_string(static_cast<long>(count.number)) + "\n";
    }
    summary += "total " + std::to_string(static_cast<long>(objects->Find("total")->number)) + "\n";
    EXPECT_EQ(dump.summary, summary);
    const std::vector<Json>& warnings = info.Find("warnings")->items;
    std::string expected;
    for (size_t i = 0; i < warnings.size() && i < 10; i++) {
        const Json* line = warnings[i].Find("line");
        expected += "gbrtool: " + path + (line->type == Json::Null ? "" : ":" + std::to_string(static_cast<int>(line->number))) +
                    ": warning: " + warnings[i].Find("text")->text + "\n";
    }
    if (warnings.size() > 10) {
        expected += "gbrtool: " + path + ": " + std::to_string(warnings.size() - 10) +
                    " more warnings not shown (gbrtool info lists them all)\n";
    }
    EXPECT_EQ(dump.err, expected);
}

TEST(GbrToolInfo, AgreesWithDumpOnEveryCorpusFile) {
    const std::string root = testsupport::CorpusDir();
    if (root.empty()) GTEST_SKIP() << "../shared/corpus is not there: no real files to compare";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "README.md" && name != "INDEX.tsv") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    // One info run for all of them.
    std::vector<std::string> args{"info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    const testsupport::ToolResult info = RunTool(args);
    const Json json = ReadJson(info.out);
    const Json* described = json.Find("files");
    ASSERT_NE(described, nullptr);
    ASSERT_EQ(described->items.size(), files.size());
    // A dump of each, eight at a time.
    std::vector<DumpRun> dumps(files.size());
    std::vector<std::unique_ptr<TempFile>> errFiles;
    std::vector<std::thread> workers;
    size_t next = 0;
    std::mutex taking;
    for (int w = 0; w < 8; w++) {
        errFiles.push_back(std::make_unique<TempFile>("", ".err"));
        workers.emplace_back([&, errFile = errFiles.back()->path()] {
            for (;;) {
                size_t i;
                {
                    std::lock_guard<std::mutex> lock(taking);
                    if (next == files.size()) return;
                    i = next++;
                }
                dumps[i] = DumpSummary(files[i], errFile);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < files.size(); i++) {
        EXPECT_EQ(described->items[i].Find("file")->text, files[i]);
        ExpectDumpAgrees(files[i], described->items[i], dumps[i]);
    }
}

}  // namespace
