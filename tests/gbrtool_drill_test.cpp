// gbrtool as a person runs it on drill files: a stack of copper and drill
// layers (the drill drawn last, in its colour), info of a drill file, the
// words of a failure, and convert's Excellon read back by gerbv to the
// same picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/gerbv.h"
#include "support/picture.h"
#include "support/toolrun.h"

namespace {

using testsupport::Describe;
using testsupport::ReadPng;
using testsupport::RunTool;
using testsupport::TempFile;

// A 10 mm copper square, and a drill file with a 4 mm hole at its centre
// and a slot along its bottom edge.
const char kCopper[] = "%FSLAX34Y34*%\n%MOMM*%\n%ADD10R,10X10*%\nD10*\nX50000Y50000D03*\nM02*\n";
const char kDrill[] =
    "M48\n; #@! TF.FileFunction,Plated,1,2,PTH\nMETRIC,TZ\nT1C4.000\nT2C1.000\n%\nG90\nG05\nT1\nX5.Y5.\nT2\n"
    "X1.Y0.5G85X9.Y0.5\nM30\n";

TEST(GbrtoolDrill, AStackDrawsTheDrillLastInItsColour) {
    TempFile copper(kCopper, "-F_Cu.gbr");
    TempFile drill(kDrill, ".drl");
    TempFile out("", ".png");
    // The drill file first: it is painted over the copper all the same.
    const auto r = RunTool({"render", drill.path(), copper.path(), "-o", out.path(), "--width", "200", "--height",
                            "200", "--border", "0"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const testsupport::Picture picture = ReadPng(out.path());
    ASSERT_EQ(picture.width, 200u);
    // The hole's centre shows the drill's grey, the copper around it the
    // copper colour.
    EXPECT_EQ(picture.At(100, 100), 0x808080u);
    EXPECT_EQ(picture.At(100, 40), 0xC87533u);
}

TEST(GbrtoolDrill, InfoDescribesTheDrillAndFaultsSaySo) {
    TempFile drill(kDrill, ".drl");
    const auto r = RunTool({"info", "--json", drill.path()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    for (const char* piece : {"\"type\": \"excellon\"", "\"units\": \"mm\"", "\"plating\": \"plated\"",
                              "\"holes\": 1", "\"slots\": 1", "\"number\": 1, \"diameter_mm\": 4"}) {
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    }
    TempFile empty("M48\nMETRIC\nT1C1.0\n%\nM30\n", ".drl");
    // An empty drill file is an empty layer: a warning, as for Gerber.
    const auto emptyRun = RunTool({"dump", empty.path()});
    EXPECT_EQ(emptyRun.exitCode, 0);
    EXPECT_NE(emptyRun.err.find("an empty drill file: no holes or slots in it"), std::string::npos) << emptyRun.err;
    TempFile huge("M48\nMETRIC\nT1C1\n%\nT1\nX0.Y0.\nR1000000000X.001\nM30\n", ".drl");
    const auto refused = RunTool({"render", huge.path(), "-o", TempFile("", ".png").path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("Excellon drill file: more holes and slots"), std::string::npos) << refused.err;
}

// gerbv's picture of a file, black on white at 400 dpi.
testsupport::Picture GerbvPicture(const std::string& path) {
    TempFile png("", ".png");
    const std::string command = "gerbv -x png --border=0 --dpi=400 -b '#FFFFFF' -f '#000000FF' -o '" + png.path() +
                                "' '" + path + "' > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return ReadPng(png.path());
}

TEST(GbrtoolDrill, ConvertedDrillFilesReadBackInGerbvToTheSamePicture) {
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    // Inch with trailing zeros kept, and metric with leading zeros kept.
    const char* texts[] = {kDrill,
                           "M48\nINCH,TZ\nT1C0.035\nT2C0.05\n%\nT1\nX10000Y10000\nR3X2000\nT2\nX0Y0G85X5000Y0\nM30\n",
                           "M48\nMETRIC,LZ,000.000\nT3C0.8\n%\nT3\nX0100Y0200\nX01Y03\nM30\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TempFile original(text, ".drl");
        TempFile converted("", ".drl");
        const auto r = RunTool({"convert", original.path(), converted.path()});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(testsupport::GerbvComplaints(converted.path(), true), "");
        const testsupport::Picture before = GerbvPicture(original.path());
        const testsupport::Picture after = GerbvPicture(converted.path());
        ASSERT_GT(before.width, 0u);
        EXPECT_EQ(testsupport::PixelsApart(before, after, 0), 0u);
    }
}

}  // namespace
