// What gbrtool says on the first day: an empty file, a colour or opacity
// it does not take, an output it cannot create; each message clear in
// words, the status number after it, the same wording in every command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"
#include "support/toolrun.h"

using testsupport::Describe;
using testsupport::RunTool;
using testsupport::TempFile;
using testsupport::ToolResult;

namespace {

const std::string kExample = testsupport::SourcePath("examples/demo.gbr");

std::string Words(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    return line;
}

}  // namespace

// A file of no bytes is "empty file" in every command that reads one.
TEST(GbrToolFirstDay, AnEmptyFileSaysSo) {
    TempFile empty(""), converted("", ".gbr"), picture("", ".png");
    const std::string line = "gbrtool: " + empty.path() + ": empty file (-9)\n";
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {{"info", empty.path()}, 1},
        {{"dump", empty.path()}, 1},
        {{"render", empty.path(), "-o", picture.path()}, 1},
        {{"render", empty.path(), "-o", picture.path(), "--host-semantics"}, 1},
        {{"convert", empty.path(), converted.path()}, 1},
        {{"diff", empty.path(), kExample, "-o", picture.path()}, 2},
        {{"diff", kExample, empty.path(), "-o", picture.path()}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Words(c.args));
        ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << Describe(r);
        EXPECT_EQ(r.err, line);
    }
}

// A layer's colour and opacity: an opacity out of range says so (not that
// the number is no colour), an unknown colour lists the names there are;
// the same for diff's colour options.
TEST(GbrToolFirstDay, ColoursAndOpacitiesSayWhatIsWrong) {
    const std::string names = "black, white, red, green, blue, yellow, cyan, magenta, orange, grey, gray, copper, "
                              "gold, silver, purple";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"render", kExample + ":red:2", "-o", "x.png"},
         "render: " + kExample + ":red:2: the opacity '2' is out of range: it is 0 to 1, or 0% to 100%"},
        {{"render", kExample + "::150%", "-o", "x.png"},
         "render: " + kExample + "::150%: the opacity '150%' is out of range: it is 0 to 1, or 0% to 100%"},
        {{"render", kExample + ":red:half", "-o", "x.png"},
         "render: " + kExample + ":red:half: 'half' is not an opacity: it is 0 to 1, or 0% to 100%"},
        {{"render", kExample + ":reed", "-o", "x.png"},
         "render: " + kExample + ":reed: 'reed' is not a colour: #rrggbb, #rrggbbaa or one of " + names},
        {{"render", kExample + ":reed:0.5", "-o", "x.png"},
         "render: " + kExample + ":reed:0.5: 'reed' is not a colour: #rrggbb, #rrggbbaa or one of " + names},
        {{"render", kExample, "-o", "x.png", "--background", "navy"},
         "render: --background: 'navy' is not a colour: #rrggbb, #rrggbbaa or one of " + names},
        {{"diff", kExample, kExample, "-o", "x.png", "--old-color", "pink"},
         "diff: --old-color: 'pink' is not a colour: #rrggbb, #rrggbbaa or one of " + names},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Words(c.args));
        ToolResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err.rfind("gbrtool: " + c.message + "\n", 0), 0u) << r.err;
    }
    // In range, the same words are a layer as before.
    TempFile picture("", ".png");
    ToolResult r = RunTool({"render", kExample + ":red:50%", "-o", picture.path(), "--width", "40"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

// An output in a folder that does not exist: one wording, with the
// system's reason, in render (each format and the host's way), convert
// and diff, and no file left behind.
TEST(GbrToolFirstDay, AnOutputInAMissingFolderHasOneWording) {
    for (const char* ending : {".png", ".svg", ".pdf", ".gbr"}) {
        const std::string out = std::string("/nonexistent/folder/board") + ending;
        std::vector<std::vector<std::string>> commands;
        if (std::string(ending) == ".gbr") {
            commands = {{"convert", kExample, out}};
        } else {
            commands = {{"render", kExample, "-o", out, "--width", "20"}, {"diff", kExample, kExample, "-o", out}};
            if (std::string(ending) != ".pdf") commands.push_back({"render", kExample, "-o", out, "--host-semantics"});
        }
        for (const std::vector<std::string>& args : commands) {
            SCOPED_TRACE(Words(args));
            ToolResult r = RunTool(args);
            EXPECT_EQ(r.exitCode, args[0] == "diff" ? 2 : 1) << Describe(r);
            EXPECT_EQ(r.err, "gbrtool: " + out + ": cannot create the file: No such file or directory (-14)\n");
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
}
