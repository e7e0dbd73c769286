// render --order auto paints a stack in the board's order, whatever the
// order of the arguments: the far side first, the near side over it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/picture.h"
#include "support/toolrun.h"

namespace fs = std::filesystem;

namespace {

class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "order-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One 4 mm pad at the origin.
const std::string kPad = "%FSLAX33Y33*%\n%MOMM*%\n%ADD10C,4.000*%\nD10*\nX0Y0D03*\nM02*\n";

uint32_t CentreOf(const std::string& png) {
    const testsupport::Picture picture = testsupport::ReadPng(png);
    return picture.width ? picture.At(picture.width / 2, picture.height / 2) : 0xFFFFFFFF;
}

}  // namespace

TEST(RenderOrder, AutoPaintsTheNearSideLast) {
    Folder folder;
    const std::string silk = folder.Write("b-F_SilkS.gbr", kPad), top = folder.Write("b-F_Cu.gbr", kPad),
                      bottom = folder.Write("b-B_Cu.gbr", kPad);
    const std::string out = folder.path() + "/out.png";
    struct Case {
        std::vector<std::string> options;
        uint32_t centre;  // the layer on top: its default colour
    };
    const Case cases[] = {
        {{}, 0x3A72C8},                              // as given: the bottom copper, listed last
        {{"--order", "given"}, 0x3A72C8},
        {{"--order", "auto"}, 0xF0F0F0},             // the top silkscreen over the copper
        {{"--order=auto", "--mirror"}, 0x3A72C8},    // from below: the bottom copper nearest
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", silk, top, bottom, "-o", out, "--width", "64"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testsupport::ToolResult r = testsupport::RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%06X", c.centre);
        char got[16];
        std::snprintf(got, sizeof got, "%06X", CentreOf(out));
        EXPECT_STREQ(got, expected) << (c.options.empty() ? "no --order" : c.options[0] + " " + c.options.back());
    }
    EXPECT_EQ(testsupport::RunTool({"render", silk, "-o", out, "--order", "sideways"}).exitCode, 2);
}
