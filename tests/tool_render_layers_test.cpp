// A stack's layers as render paints them: --order auto in the board's order
// whatever the order of the arguments (the far side first, the near side
// over it), and an SVG page with one group per layer named by what it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/picture.h"
#include "support/toolrun.h"

namespace fs = std::filesystem;

namespace {

using Folder = testsupport::TempFolder;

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
    // A layer nothing places is said to be so, not guessed.
    const std::string mystery = folder.Write("mystery.gbr", kPad);
    const testsupport::ToolResult r = testsupport::RunTool({"render", mystery, top, "-o", out, "--order", "auto"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("mystery.gbr: warning: not identified"), std::string::npos) << r.err;
}

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The groups opened in the page, in order: "id|class".
std::vector<std::string> Groups(const std::string& svg) {
    std::vector<std::string> groups;
    for (size_t at = svg.find("<g id=\""); at != std::string::npos; at = svg.find("<g id=\"", at + 1)) {
        const size_t idEnd = svg.find('"', at + 7);
        const size_t cls = svg.find("class=\"", idEnd);
        const size_t tag = svg.find('>', at);
        if (cls == std::string::npos || cls > tag) continue;  // Cairo's own groups have no class
        groups.push_back(svg.substr(at + 7, idEnd - at - 7) + "|" + svg.substr(cls + 7, svg.find('"', cls + 7) - cls - 7));
    }
    return groups;
}

}  // namespace

TEST(RenderLayers, AnSvgPageHasAGroupPerLayerNamedByTypeAndSide) {
    Folder folder;
    const std::string drill = "M48\nMETRIC\nT1C0.800\n%\nT1\nX0.0Y0.0\nM30\n";
    const std::string top = folder.Write("b-F_Cu.gbr", kPad), silk = folder.Write("b-F_SilkS.gbr", kPad),
                      bottom = folder.Write("b-B_Cu.gbr", kPad), inner = folder.Write("b-In2_Cu.gbr", kPad),
                      holes = folder.Write("b-NPTH.drl", drill);
    const std::string out = folder.path() + "/out.svg";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> groups;
    };
    const Case cases[] = {
        {{silk, top, inner, bottom, holes},
         {"top-silkscreen|silkscreen top", "top-copper|copper top", "inner-copper-3|copper inner",
          "bottom-copper|copper bottom", "drill|drill all nonplated"}},
        {{silk, top, inner, bottom, "--order", "auto"},
         {"bottom-copper|copper bottom", "inner-copper-3|copper inner", "top-copper|copper top",
          "top-silkscreen|silkscreen top"}},
        // Two layers of one kind are numbered; one of opacity 0 is an empty group.
        {{top, top + "::0", "--host-semantics"}, {"top-copper-1|copper top", "top-copper-2|copper top"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::ToolResult r = testsupport::RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
        const std::string svg = ReadText(out);
        EXPECT_EQ(Groups(svg), c.groups) << svg.substr(svg.find("</defs>"));
        // Each painted layer's group holds its one masked element.
        size_t masked = 0;
        for (size_t at = svg.find("mask=\"url(#"); at != std::string::npos; at = svg.find("mask=\"url(#", at + 1)) masked++;
        EXPECT_EQ(masked, c.groups.size() - (c.args.size() == 3 ? 1 : 0));
    }
    const std::string svg = ReadText(out);
    EXPECT_NE(svg.find("<g id=\"top-copper-2\" class=\"copper top\">\n</g>"), std::string::npos);
}
