// The Excellon drill reader: a table of small drill texts (each header form,
// number form, repeat, slot form, unit change, missing format and size) with
// the holes and slots they must give; the load of drill files through
// fltLoad in both geometries; and the real drill files beside the project,
// with the holes gerbv finds in them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Common/excellon.h"
#include "Common/gerber.h"
#include "host/filter.h"
#include "support/filtersupport.h"

namespace {

namespace drill = gbr::drill;
using testsupport::Drawing;
using testsupport::KernelLeakCheck;

// For holes, the reader's x, y and drawn diameter are each compared with these to within 1e-9, so
// a value here must be given in the unit the whole drill ends up in, even where the text changes
// unit halfway.
struct Hit {
    double x, y, d;  // in the drill's unit
};

// Each row is one complete drill text and everything expected of it. Slots take two entries in
// slotEnds, start then end, so one slot gives two and a text without slots gives none. The start's
// d is filled with 0 and is not compared.
struct Case {
    const char* name;
    const char* text;
    bool inch;
    std::vector<Hit> holes;
    std::vector<Hit> slotEnds;  // start and end of each slot, the end's d its width
    const char* warning;        // a piece of a warning the reader must give, or ""
};

// Reads a text that must succeed. It uses EXPECT because the ASSERT macros return void and can't
// stand in a function that returns a value. After a failed read the test goes on with whatever is
// in d, which is why callers assert sizes before they index. The default name carries no plating
// word, so plating found under it comes from the text.
drill::Drill Read(const std::string& text, const std::string& name = "board.drl") {
    drill::Drill d;
    EXPECT_EQ(drill::ReadDrill(text.data(), text.size(), name, int64_t{1} << 25, d), drill::kDrillRead) << text;
    return d;
}

// Looks for a substring, so a test needn't repeat a warning's full wording. An empty piece would
// match the first warning there is, so the table's "" has to be left out by the caller.
bool HasWarning(const drill::Drill& d, const std::string& piece) {
    for (const drill::Warning& w : d.warnings)
        if (w.text.find(piece) != std::string::npos) return true;
    return false;
}

// How the digit forms work out: with TZ in inches the digits count from the right, so X01000 is
// 1000 ten-thousandths, 0.1. With LZ they count from the left, so X001 is filled up to 001000 and
// is 0.1 too, and Y03 is 3.0. The 2:3 comment makes X1875 read as 1.875. R2X1000Y-1500 after (1,
// 1) adds two holes, each 0.1 right and 0.15 down from the one before: (1.1, 0.85) and (1.2, 0.7).
const std::vector<Case>& Cases() {
    // Built once, on the first call, so the returned reference stays good for later calls. Rows
    // that change unit keep the header's: after METRIC and M72, X1.Y1. is one inch and is expected
    // as 25.4. A tool without a size is drawn 0.5 mm wide in the metric rows, and a warning is
    // expected with it.
    static const std::vector<Case> cases = {
        {"inch, trailing zeros kept", "M48\nINCH,TZ\nT1C0.05\n%\nT1\nX-001000Y030000\nX01000Y30000\nM30\n", true,
         {{-0.1, 3.0, 0.05}, {0.1, 3.0, 0.05}}, {}, ""},
        {"inch, leading zeros kept", "M48\nINCH,LZ\nT13C0.05\n%\nT13\nX-001000Y030000\nX001Y03\nM30\n", true,
         {{-0.1, 3.0, 0.05}, {0.1, 3.0, 0.05}}, {}, ""},
        {"metric with digit counts", "M48\nMETRIC,LZ,000.000\nT1C0.8\n%\nT1\nX0123Y00045\nM30\n", false,
         {{12.3, 0.45, 0.8}}, {}, ""},
        {"Altium format comment", "M48\n;FILE_FORMAT=2:3\nINCH,TZ\nT1F00S00C0.028\n%\nT01\nX1875Y350\nM30\n", true,
         {{1.875, 0.35, 0.028}}, {}, ""},
        {"decimal points, modal coordinates", "M48\nMETRIC\nT1C1.0\n%\nT1\nX1.5Y2.\nY-3.25\nX55.\nM30\n", false,
         {{1.5, 2, 1}, {1.5, -3.25, 1}, {55, -3.25, 1}}, {}, ""},
        {"spaces between words", "M48\nINCH,LZ\nT13C0.05\n%\nT13\nX-001000 Y030000\nX001 Y03\nM30\n", true,
         {{-0.1, 3.0, 0.05}, {0.1, 3.0, 0.05}}, {}, ""},
        {"repeats", "M48\nINCH,TZ\nT01C0.050\n%\nT01\nX10000Y10000\nR2X1000Y-1500\nM30\n", true,
         {{1, 1, 0.05}, {1.1, 0.85, 0.05}, {1.2, 0.7, 0.05}}, {}, ""},
        {"incremental (ICI)", "M48\nINCH,TZ\nICI,ON\nT1C0.02\n%\nT1\nX10000Y10000\nX5000\nY-2500\nM30\n", true,
         {{1, 1, 0.02}, {1.5, 1, 0.02}, {1.5, 0.75, 0.02}}, {}, ""},
        {"incremental (G91) and back (G90)", "M48\nMETRIC\nT1C1\n%\nT1\nG91\nX1.Y1.\nX1.\nG90\nX0.Y0.\nM30\n", false,
         {{1, 1, 1}, {2, 1, 1}, {0, 0, 1}}, {}, ""},
        {"zero set (G93)", "M48\nMETRIC\nT1C1\n%\nG93X10.Y20.\nT1\nX1.Y2.\nM30\n", false, {{11, 22, 1}}, {}, ""},
        {"G85 drilled slot", "M48\nINCH\nT4C0.05\n%\nT4\nX2.0872Y0.6494G85X2.1463Y0.6494\nM30\n", true, {},
         {{2.0872, 0.6494, 0}, {2.1463, 0.6494, 0.05}}, ""},
        {"routed slot", "M48\nMETRIC\nT3C0.8\n%\nT3\nG00X2.Y8.\nM15\nG01Y7.\nX3.\nM16\nG05\nX0.Y0.\nM30\n", false,
         {{0, 0, 0.8}}, {{2, 8, 0}, {2, 7, 0.8}, {2, 7, 0}, {3, 7, 0.8}}, ""},
        {"routed arc by radius", "M48\nMETRIC\nT3C1\n%\nT3\nG00X0.Y0.\nM15\nG03X2.Y0.A1.\nM17\nM30\n", false, {},
         {{0, 0, 0}, {2, 0, 1}}, ""},
        {"unit change in the body", "M48\nMETRIC\nT1C1.0\n%\nT1\nX25.4Y0.\nM72\nX1.Y1.\nM30\n", false,
         {{25.4, 0, 1}, {25.4, 25.4, 1}}, {}, ""},
        {"tools defined in the body, no header", "INCH,TZ\nT1C0.028F200S100\nX002250Y002300\nM30\n", true,
         {{0.225, 0.23, 0.028}}, {}, "no M48 header"},
        {"no M30", "M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\n", false, {{1, 1, 1}}, {}, "does not end with M30"},
        {"missing format: leading zeros in the digits", "M48\nM71\nT01C.5\n%\nT01\nX126467Y128118\nX1397Y095885\nM30\n",
         false, {{126.467, 128.118, 0.5}, {139.7, 95.885, 0.5}}, {}, "read as leading zeros kept (LZ), from the digits"},
        {"missing format: trailing zeros in the digits", "M48\nT01C0.02\n%\nT01\nX7003Y2680\nX11400Y4082\nM30\n",
         true, {{0.7003, 0.268, 0.02}, {1.14, 0.4082, 0.02}}, {}, "does not say its unit"},
        {"tool used but never sized", "M48\nMETRIC\n%\nT2\nX1.Y1.\nM30\n", false, {{1, 1, 0.5}}, {},
         "T2 is used but never sized"},
        {"tool sized by a table comment", "M48\n; T2 0.900mm\nMETRIC\n%\nT2\nX1.Y1.\nM30\n", false, {{1, 1, 0.9}},
         {}, ""},
        {"tool sized by a legend line", "M48\n;Holesize 3. = 32.000000 Tolerance = +2.0/-2.0 PLATED MILS\nINCH\n%\n"
         "T3\nX1.Y1.\nM30\n", true, {{1, 1, 0.032}}, {}, ""},
        {"tool sized by an equals comment", "M48\n;T04 = 1.1 MM\nMETRIC\n%\nT4\nX1.Y1.\nM30\n", false,
         {{1, 1, 1.1}}, {}, ""},
        {"T0 puts the tool away", "M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nT0\nX2.Y2.\nM30\n", false,
         {{1, 1, 1}, {2, 2, 0.5}}, {}, "before any tool was selected"},
        {"M00, M01 and M02 read over, M30 ends", "M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM00\nM30\nX5.Y5.\n", false,
         {{1, 1, 1}}, {}, ""},
    };
    return cases;
}

TEST(ExcellonReader, EachFormGivesItsHolesAndSlots) {
    for (const Case& c : Cases()) {
        // Names the row in every failure below; without it a failed comparison would show only
        // numbers.
        SCOPED_TRACE(c.name);
        const drill::Drill d = Read(c.text);
        EXPECT_EQ(d.inch, c.inch);
        // An ASSERT, because the loop indexes d.holes by the table's count and would run past the
        // end if the reader gave fewer.
        ASSERT_EQ(d.holes.size(), c.holes.size());
        for (size_t i = 0; i < c.holes.size(); i++) {
            EXPECT_NEAR(d.holes[i].x, c.holes[i].x, 1e-9) << i;
            EXPECT_NEAR(d.holes[i].y, c.holes[i].y, 1e-9) << i;
            // A hole holds an index into d.tools, not the tool's T number: in the T13 rows the
            // only tool defined is number 13. The diameter is taken through DrawnDiameter so that
            // tools without a size of their own are checked as well.
            EXPECT_NEAR(drill::DrawnDiameter(d, d.tools[d.holes[i].tool]), c.holes[i].d, 1e-9) << i;
        }
        // Two table entries make one slot, so slot i runs from entry 2i to entry 2i + 1. This
        // check keeps both indexes in range below.
        ASSERT_EQ(d.slots.size() * 2, c.slotEnds.size());
        for (size_t i = 0; i < d.slots.size(); i++) {
            const drill::Slot& s = d.slots[i];
            EXPECT_NEAR(s.x0, c.slotEnds[2 * i].x, 1e-9);
            EXPECT_NEAR(s.y0, c.slotEnds[2 * i].y, 1e-9);
            EXPECT_NEAR(s.x1, c.slotEnds[2 * i + 1].x, 1e-9);
            EXPECT_NEAR(s.y1, c.slotEnds[2 * i + 1].y, 1e-9);
            // The width is read from the end's entry. The routed slot's two pieces show why each
            // slot is complete in itself: the second starts at (2, 7), where the first ended.
            EXPECT_NEAR(drill::DrawnDiameter(d, d.tools[s.tool]), c.slotEnds[2 * i + 1].d, 1e-9);
        }
        // An empty string only means that no warning is asked for; a row with "" still passes if
        // the reader warns about something.
        if (*c.warning) {
            EXPECT_TRUE(HasWarning(d, c.warning)) << c.warning;
        }
    }
}

TEST(ExcellonReader, ArcsTurnTheWayTheirCodeSays) {
    // The chord from (0, 0) to (2, 0) is as long as the diameter for radius 1, so only one centre
    // is possible, the midpoint (1, 0). The turn can't be told from the centre here, so the arc
    // code alone carries it: 2 for G03, counterclockwise.
    const drill::Drill ccw = Read("M48\nMETRIC\nT3C1\n%\nT3\nG00X0.Y0.\nM15\nG03X2.Y0.A1.\nM16\nM30\n");
    ASSERT_EQ(ccw.slots.size(), 1u);
    EXPECT_EQ(ccw.slots[0].arc, 2);
    EXPECT_NEAR(ccw.slots[0].cx, 1.0, 1e-9);
    EXPECT_NEAR(ccw.slots[0].cy, 0.0, 1e-9);
    const drill::Drill cw = Read("M48\nMETRIC\nT3C1\n%\nT3\nG00X0.Y0.\nM15\nG02X2.Y2.I2.J0.\nM16\nM30\n");
    ASSERT_EQ(cw.slots.size(), 1u);
    EXPECT_EQ(cw.slots[0].arc, 1);
    EXPECT_NEAR(cw.slots[0].cx, 2.0, 1e-9);
    EXPECT_NEAR(cw.slots[0].cy, 0.0, 1e-9);
}

TEST(ExcellonReader, PlatingFromAttributesTypeCommentsOrTheName) {
    struct Row {
        const char* text;
        const char* name;
        drill::Plating plating;
    };
    // The rows also fix which source wins: a Plated attribute holds against a file name with NPTH
    // in it. TYPE comments apply to the tools defined after them, so one plated and one non-plated
    // tool make the file mixed. The names "unplated" and "NonPlated" both contain "plated", so a
    // reader that searched for that word first would get them backwards.
    const Row rows[] = {
        {"M48\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "x.drl",
         drill::Plating::kNonPlated},
        {"M48\n; #@! TF.FileFunction,Plated,1,2,PTH\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "x-NPTH.drl",
         drill::Plating::kPlated},
        {"M48\nMETRIC\n;TYPE=PLATED\nT1C1\n;TYPE=NON_PLATED\nT2C2\n%\nT1\nX1.Y1.\nT2\nX2.Y2.\nM30\n", "x.drl",
         drill::Plating::kMixed},
        {"M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "board-NPTH.drl", drill::Plating::kNonPlated},
        {"M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "board-unplated.drl", drill::Plating::kNonPlated},
        {"M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "board-NonPlated.drl", drill::Plating::kNonPlated},
        {"M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "board.plated-drill.cnc", drill::Plating::kPlated},
        {"M48\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n", "board.drl", drill::Plating::kUnknown},
    };
    for (const Row& row : rows) {
        const drill::Drill d = Read(row.text, row.name);
        EXPECT_EQ(d.plating, row.plating) << row.text << " " << row.name;
    }
    // The generator is the value of the GenerationSoftware attribute with its commas kept.
    // Attributes stay in file order and their names lose the "TF" but keep the dot, so
    // FileFunction is at index 1 as ".FileFunction".
    const drill::Drill kicad = Read(
        "M48\n; #@! TF.GenerationSoftware,Kicad,Pcbnew,7.0\n; #@! TF.FileFunction,Plated,1,2,PTH\nMETRIC\nT1C1\n%\n"
        "T1\nX1.Y1.\nM30\n");
    EXPECT_EQ(kicad.generator, "Kicad,Pcbnew,7.0");
    ASSERT_EQ(kicad.attributes.size(), 2u);
    EXPECT_EQ(kicad.attributes[1].name, ".FileFunction");
    EXPECT_EQ(kicad.attributes[1].value, "Plated,1,2,PTH");
}

TEST(ExcellonReader, TellsDrillFilesFromGerber) {
    EXPECT_TRUE(drill::LooksLikeDrill("M48\nINCH\n", 10));
    EXPECT_TRUE(drill::LooksLikeDrill("%\nT1C0.028F200S100\n", 19));
    EXPECT_TRUE(drill::LooksLikeDrill("G90\nM72\nM48\n", 12));
    EXPECT_TRUE(drill::LooksLikeDrill("INCH,TZ\n%\n", 10));
    // An M48 line alone must not decide it: this Gerber text has one after its format and unit
    // commands and still has to be refused.
    const std::string gerber = "%FSLAX24Y24*%\n%MOIN*%\nM48\n";
    EXPECT_FALSE(drill::LooksLikeDrill(gerber.data(), gerber.size()));
    // Here the drill words are present but out of place: METRIC sits inside a G04 comment, and the
    // line after it has the form of a tool definition.
    const std::string comment = "G04 METRIC*\nT1C0.8\n";
    EXPECT_FALSE(drill::LooksLikeDrill(comment.data(), comment.size()));
    EXPECT_FALSE(drill::LooksLikeDrill("hello\nworld\n", 12));
}

// Every tool number the reader takes (0 to 10^6), each defined once: tool
// changes find theirs by number, not by a search through all the others
// (which made this file a night's work).
TEST(ExcellonReader, AMillionToolsAreFoundByTheirNumbers) {
    // One more than a million, because both ends, 0 and 1000000, are included.
    constexpr int32_t kTools = 1000001;
    std::string text = "M48\nMETRIC\n";
    // The longest definition, such as "T1000000C2." with its line end, takes 12 bytes, so 16 for
    // each tool also leaves room for the few lines after them and the string never has to grow.
    text.reserve(static_cast<size_t>(kTools) * 16);
    // Defined from the highest number down, so a tool's place in the file differs from its number
    // nearly everywhere and an index mistaken for a number shows up. Diameters run from 1 to 9:
    // tool 7 gets 8, and tool 1000000 gets 2.
    for (int32_t t = kTools - 1; t >= 0; t--) text += "T" + std::to_string(t) + "C" + std::to_string(t % 9 + 1) + ".\n";
    text += "%\n";
    // Each hole's X is the number of the tool that drills it, so the checks below can tell from
    // the hole alone which tool it should have.
    for (int32_t t : {1000000, 7, 0, 500000}) text += "T" + std::to_string(t) + "\nX" + std::to_string(t) + ".Y1.\n";
    text += "M30\n";
    drill::Drill d;
    // The budget of 1000000 is one less than the number of tools and the read must still succeed,
    // so tool definitions don't count against it.
    ASSERT_EQ(drill::ReadDrill(text.data(), text.size(), "x.drl", 1000000, d), drill::kDrillRead) << d.error;
    ASSERT_EQ(d.tools.size(), static_cast<size_t>(kTools));
    ASSERT_EQ(d.holes.size(), 4u);
    for (const drill::Hole& hole : d.holes) {
        const drill::Tool& tool = d.tools[static_cast<size_t>(hole.tool)];
        EXPECT_EQ(tool.number, static_cast<int32_t>(hole.x));
        // Both sides are small whole numbers, which a double holds exactly, so no tolerance is
        // needed.
        EXPECT_DOUBLE_EQ(tool.diameter, tool.number % 9 + 1);
        EXPECT_EQ(tool.hits, 1);
    }
}

TEST(ExcellonReader, HugeRepeatsAreRefusedWithinTheBudget) {
    // One repeat far over the budget, and a run of three that are each twice the budget. Both must
    // fail with the budget status and its message.
    const std::string texts[] = {
        "M48\nMETRIC\nT1C1\n%\nT1\nX0.Y0.\nR1000000000X.001\nM30\n",
        "M48\nMETRIC\nT1C1\n%\nT1\nX0.Y0.\nR2000000X.001\nR2000000X.001\nR2000000X.001\nM30\n",
    };
    for (const std::string& text : texts) {
        // ReadDrill is called directly because Read expects success. The drill is looked at after
        // the failure on purpose: the holes it holds must not exceed the budget, so a repeat can't
        // be fully laid out first and counted afterwards.
        drill::Drill d;
        EXPECT_EQ(drill::ReadDrill(text.data(), text.size(), "x.drl", 1000000, d), drill::kDrillBudget) << text;
        EXPECT_NE(d.error.find("more holes and slots"), std::string::npos);
        EXPECT_LE(d.holes.size(), 1000000u);
    }
}

// ---- Through the entry points ------------------------------------------------------

TEST(ExcellonLoad, HolesAndSlotsBecomeCirclesAndRoundEndedStrokesInBothGeometries) {
    // Two holes and then a slot, so the drawing must list two circles and, at index 2, one line.
    const char* text = "M48\nMETRIC\nT1C0.8\nT2C2.0\n%\nT1\nX1.Y1.\nX3.Y1.\nT2\nX0.Y5.G85X4.Y5.\nM30\n";
    for (int32_t geometry : {DRAWING_GEOMETRY_HOST, DRAWING_GEOMETRY_EXACT}) {
        SCOPED_TRACE(geometry);
        // Declared before the drawing: locals are destroyed in reverse order, so the drawing is
        // already gone when this object's turn comes. Swapping the two would leave the drawing
        // alive at that point.
        KernelLeakCheck leaks;
        Drawing drawing;
        ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get(), geometry), 1);
        EXPECT_EQ(drawing->source, DRAWING_SOURCE_EXCELLON);
        EXPECT_EQ(drawing->unit, DRAWING_UNIT_MM);
        const std::vector<std::string> objects = testsupport::Describe(drawing.get());
        ASSERT_EQ(objects.size(), 3u);
        EXPECT_NE(objects[0].find("circle"), std::string::npos) << objects[0];
        // A circle is described by its radius, so the 0.8 mm tool shows as 0.4.
        EXPECT_NE(objects[0].find("0.4"), std::string::npos) << objects[0];
        EXPECT_NE(objects[2].find("line"), std::string::npos) << objects[2];
        std::vector<ObjectEntry> entries = testsupport::ListObjects(drawing.get());
        LineObject line{};
        ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[2], kObjectLine, &line), 1);
        // The true width in millionths of a millimetre, or the host's pen.
        EXPECT_EQ(line.pen.width1, geometry == DRAWING_GEOMETRY_EXACT ? 2000000 : 1);
    }
}

TEST(ExcellonLoad, GerberLoadsSayTheyAreGerberAndDrillFailuresGiveStatuses) {
    // The Gerber drawing comes before the leak check and so outlives it; the two drawings after
    // the check are destroyed before it.
    Drawing gerber;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing("%FSLAX24Y24*%\n%MOMM*%\n%ADD10C,1*%\nD10*\nX0Y0D03*\nM02*\n",
                                               gerber.get(), DRAWING_GEOMETRY_EXACT),
              1);
    EXPECT_EQ(gerber->source, DRAWING_SOURCE_GERBER);
    KernelLeakCheck leaks;
    // A valid drill text that defines a tool but never drills gives 0, neither the 1 of a load nor
    // the status of a failure.
    Drawing empty;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing("M48\nMETRIC\nT1C1\n%\nM30\n", empty.get()), 0);
    // The reader's budget failure must come out of the load as the geometry budget status, not as
    // the 0 of an empty drawing.
    Drawing huge;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing("M48\nMETRIC\nT1C1\n%\nT1\nX0.Y0.\nR1000000000X.001\nM30\n",
                                               huge.get(), DRAWING_GEOMETRY_EXACT),
              gbr::kStatusGeometryBudget);
}

TEST(ExcellonSave, ConvertedDrillFilesReadBackToTheSameHolesAndSlots) {
    // In inches, 2.4 digits: holes at x 1.0, 1.1 and 1.2, a G85 slot from 0 to 0.5, and a
    // counterclockwise arc from (0, 2) to (1, 2). Radius 0.5 on a chord of length 1 makes that a
    // half circle about (0.5, 2).
    const char* text =
        "M48\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\nINCH,TZ\nT1C0.0315\nT2C0.04\n%\nT1\nX10000Y10000\n"
        "R2X1000\nT2\nX0Y0G85X5000Y0\nG00X0Y20000\nM15\nG03X10000Y20000A0.5\nM16\nM30\n";
    {
        const int32_t geometry = DRAWING_GEOMETRY_EXACT;
        KernelLeakCheck leaks;
        Drawing drawing;
        ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get(), geometry), 1);
        testsupport::TempFile out;
        ASSERT_EQ(gbr::WriteExcellon(out.path().c_str(), drawing.get()), 1);
        const std::string written = out.Read();
        EXPECT_NE(written.find("METRIC"), std::string::npos);
        EXPECT_NE(written.find("NonPlated"), std::string::npos);
        const drill::Drill original = Read(text);
        // Read under the default name, which says nothing of plating, so the non-plated result
        // below can only come from the written text.
        const drill::Drill again = Read(written);
        EXPECT_FALSE(again.inch);
        EXPECT_EQ(again.plating, drill::Plating::kNonPlated);
        ASSERT_EQ(again.holes.size(), original.holes.size());
        for (size_t i = 0; i < again.holes.size(); i++) {
            // The source is in inches and the saved file in millimetres: 1.1 inches must come back
            // as 27.94. The tolerance is wider than in the reader tests because the coordinates
            // have been through a written file.
            EXPECT_NEAR(again.holes[i].x, original.holes[i].x * 25.4, 1e-4);
            EXPECT_NEAR(again.holes[i].y, original.holes[i].y * 25.4, 1e-4);
            EXPECT_NEAR(drill::DrawnDiameter(again, again.tools[again.holes[i].tool]), 0.0315 * 25.4, 1e-4);
        }
        // The G85 slot stays one; the arc becomes a chain of G85 chords
        // along it, each of the tool's width, end to end.
        ASSERT_GE(again.slots.size(), 3u);
        EXPECT_NEAR(again.slots[0].x1, 0.5 * 25.4, 1e-4);
        for (size_t i = 0; i < again.slots.size(); i++) {
            const drill::Slot& s = again.slots[i];
            EXPECT_FALSE(s.routed);
            EXPECT_NEAR(drill::DrawnDiameter(again, again.tools[s.tool]), 0.04 * 25.4, 1e-4);
            // Slot 0 is the straight G85 slot; the circle checks below hold only for the arc's
            // chords.
            if (i == 0) continue;
            // Both ends of a chord must lie on the arc: centre (12.7, 50.8) mm, radius 12.7 mm.
            // Only the ends are on it, since the middle of a chord lies inside the circle.
            EXPECT_NEAR(std::hypot(s.x0 - 0.5 * 25.4, s.y0 - 2.0 * 25.4), 0.5 * 25.4, 1e-3);
            EXPECT_NEAR(std::hypot(s.x1 - 0.5 * 25.4, s.y1 - 2.0 * 25.4), 0.5 * 25.4, 1e-3);
            // The first chord, slot 1, follows the straight slot and has no chord before it to
            // join. From slot 2 on, each start must match the previous end, or the saved arc would
            // have gaps.
            if (i > 1) {
                EXPECT_NEAR(s.x0, again.slots[i - 1].x1, 1e-9);
            }
        }
    }
}

// A save finds each object's tool among many by its diameter: 500 tools
// whose diameters come in no order, each hit twice (in turn, then again in
// reverse), read back with every hole at its own diameter, the tools in the
// order the drawing first used them.
TEST(ExcellonSave, EachHoleKeepsItsDiameterAmongManyTools) {
    constexpr int32_t kTools = 500;
    // 263 and 500 share no factor, so t * 263 % 500 takes each value from 0 to 499 once and no two
    // tools have the same diameter. Tool 1 gets 0.363, tool 2 gets 0.126 and tool 500 gets 0.1. A
    // change to either number must keep them without a common factor, or tools would share a size
    // and the counts below would fail.
    const auto diameter = [](int32_t t) { return 0.1 + 0.001 * ((t * 263) % kTools); };
    std::string text = "M48\nMETRIC\n";
    char line[64];
    for (int32_t t = 1; t <= kTools; t++) {
        std::snprintf(line, sizeof line, "T%dC%.4f\n", t, diameter(t));
        text += line;
    }
    text += "%\n";
    for (int32_t pass = 0; pass < 2; pass++) {
        for (int32_t i = 1; i <= kTools; i++) {
            // The second pass runs from tool 500 down to 1, so tool 500 is used twice in a row
            // where the passes meet and the others are returned to later. X is the tool's number
            // and Y the pass, which keeps all 1000 holes apart.
            const int32_t t = pass == 0 ? i : kTools + 1 - i;
            std::snprintf(line, sizeof line, "T%d\nX%d.Y%d.\n", t, t, pass);
            text += line;
        }
    }
    text += "M30\n";
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    testsupport::TempFile out;
    ASSERT_EQ(gbr::WriteExcellon(out.path().c_str(), drawing.get()), 1);
    const drill::Drill again = Read(out.Read());
    ASSERT_EQ(again.holes.size(), static_cast<size_t>(2 * kTools));
    // Exactly 500 tools: a second hit must find the tool of the first again and not add another.
    ASSERT_EQ(again.tools.size(), static_cast<size_t>(kTools));
    for (const drill::Hole& hole : again.holes) {
        // Rounded and not cut off, since a coordinate that came back a hair under 7 would
        // otherwise name tool 6.
        const int32_t t = static_cast<int32_t>(std::lround(hole.x));
        // Neighbouring diameters are 0.001 apart, ten times this tolerance, so a hole given the
        // next size up or down can't pass.
        EXPECT_NEAR(drill::DrawnDiameter(again, again.tools[static_cast<size_t>(hole.tool)]), diameter(t), 1e-4) << t;
    }
    // The first pass used the tools in the order 1 to 500, so tool t must be at index t - 1. A
    // list sorted by diameter would fail at once, as tool 1 is 0.363 and tool 500 the smallest.
    for (int32_t t = 1; t <= kTools; t++)
        EXPECT_NEAR(drill::DrawnDiameter(again, again.tools[static_cast<size_t>(t - 1)]), diameter(t), 1e-4) << t;
}

TEST(ExcellonLoad, FillsTheLoadReportWithTheDrillsFacts) {
    const std::string text =
        "M48\n; #@! TF.GenerationSoftware,Kicad,Pcbnew,7.0\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\n"
        "INCH,LZ\nT1C0.035\nT2C0.04\n%\nT1\nX01Y01\nX02Y02\nT2\nX0Y0G85X05Y0\nM30\n";
    testsupport::TempFile file(text, ".drl");
    KernelLeakCheck leaks;
    LoadReport report;
    // Cleared first, so that fields the test doesn't set start as zero or null; the size is then
    // filled in before the load sees the report.
    std::memset(&report, 0, sizeof report);
    report.size = static_cast<int32_t>(sizeof report);
    Drawing drawing;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = file.path().c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.geometry = DRAWING_GEOMETRY_EXACT;
    request.drawing = drawing.get();
    request.report.report = &report;
    ASSERT_EQ(fltLoad(&request), 1);
    EXPECT_EQ(report.fileKind, REPORT_FILE_EXCELLON);
    EXPECT_EQ(report.units, DRAWING_UNIT_INCH);
    EXPECT_EQ(report.unitsDeclared, 1);
    EXPECT_EQ(report.zeroOmission, 'T');  // LZ: leading zeros kept, trailing ones left off
    // The text gives no digit counts, so 2 and 4 are what the reader takes for an INCH header that
    // names only its zeros.
    EXPECT_EQ(report.xIntegerDigits, 2);
    EXPECT_EQ(report.xDecimalDigits, 4);
    // An ASSERT, as the lines below index the tools by this count.
    ASSERT_EQ(report.toolCount, 2);
    EXPECT_EQ(report.tools[0].number, 1);
    EXPECT_EQ(report.tools[0].hits, 2);
    EXPECT_EQ(report.tools[0].slots, 0);
    EXPECT_EQ(report.tools[0].plated, 0);
    EXPECT_DOUBLE_EQ(report.tools[0].diameter, 0.035);
    // The G85 line is counted as a slot of the second tool, apart from the hits that count single
    // holes.
    EXPECT_EQ(report.tools[1].slots, 1);
    ASSERT_EQ(report.attributeCount, 2);
    EXPECT_STREQ(report.attributes[1].name, ".FileFunction");
    EXPECT_STREQ(report.attributes[1].value, "NonPlated,1,2,NPTH");
    EXPECT_EQ(report.attributes[1].line, 3);
    ASSERT_NE(report.generator, nullptr);
    // The report puts spaces where the attribute, and the generator in the Drill, have commas.
    EXPECT_STREQ(report.generator, "Kicad Pcbnew 7.0");
    EXPECT_EQ(drawing->plating, DRAWING_PLATING_NON_PLATED);
    // The drill reader reads the file to its end: it never stopped early.
    EXPECT_EQ(report.stopLine, 0);
    for (int32_t i = 0; i < report.warningCount; i++) EXPECT_NE(report.warnings[i].kind, REPORT_WARNING_STOPPED);
    // The caller releases the report's storage. It comes after the last look at the report's
    // contents, and before the leak check goes out of scope.
    KernelFree(report.storage, __LINE__, __FILE__);
}

// ---- The real drill files ------------------------------------------------------------

std::string DrillDir() {
    // Gives an empty string if the path is missing or isn't a directory, which the test below
    // takes as the sign to skip instead of fail.
    std::string dir = testsupport::SourcePath("../shared/drill");
    struct stat info;
    return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? dir : "";
}

// Binary mode keeps the line ends as they are in the file. A file that can't be opened gives an
// empty string, which the caller must check for.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Holes and slots of each file, and one hole's place in mm, as gerbv finds
// them (its --export=drill, read back), except where the file says
// otherwise and gerbv's picture shows it misread: those rows say so.
struct RealFile {
    const char* path;
    size_t holes;
    size_t slots;
    size_t index;  // of the hole whose place is given
    // Zero for both means that no place is checked, so a hole that really lies at the origin can't
    // be used as the sample.
    double x, y;   // mm
};

const RealFile kRealFiles[] = {
    {"gerbv/example/ekf2/drill0.exc", 2704, 0, 0, 0, 0},
    {"gerbv/example/ekf2/drill1.exc", 16, 0, 0, 0, 0},
    {"gerbv/example/hellboard/hellboard.plated-drill.cnc", 360, 0, 0, 0, 0},
    {"gerbv/example/numpres/numpres.pcb.output_plated-drill.grb", 85, 0, 0, 0, 0},
    {"gerbv/example/orcad/thruhole.tap", 13, 0, 0, 5.715, 5.842},
    {"gerbv/example/nollezappare/ThruHolePlated.ncd", 94, 0, 0, 40.5, 6.27},
    {"gerbv/test/inputs/Altium_file_format_inch.drl", 2, 0, 0, 47.625, 8.89},
    {"gerbv/test/inputs/test-drill-repeat-1.exc", 37, 0, 0, 0, 0},
    {"gerbv/test/inputs/test-drill-slot-drilled-g85.exc", 0, 1, 0, 0, 0},
    {"tracespace/packages/fixtures/boards/clockblock/clockblock.drl", 206, 0, 0, 4.064, 55.372},
    {"tracespace/packages/fixtures/boards/mchck/mchck.drl", 73, 0, 0, 41.7, -51.7},
    {"tracespace/packages/fixtures/boards/arduino-uno/arduino-uno.drd", 169, 0, 0, 42.9514, 27.4574},
    // gerbv reads the short numbers of these LZ files as TZ ones and
    // scatters their holes; the file's LZ places them in one board.
    {"gerbv/test/inputs/test-drill-trailing-zero-suppression.exc", 215, 0, 0, 126.467, 128.118},
    {"tracespace/packages/fixtures/boards/usbvil/pic18f14k50.txt", 40, 0, 0, 80.899, 71.30034},
    // Routed slots (M15 ... M16), which gerbv draws as holes.
    {"gerbv/example/amacro-ref/jj1.drl", 0, 6, 0, 0, 0},
};

TEST(ExcellonRealFiles, LoadWithTheHolesGerbvFinds) {
    const std::string dir = DrillDir();
    if (dir.empty()) GTEST_SKIP() << "../shared/drill is absent: no real drill files to read";
    for (const RealFile& f : kRealFiles) {
        SCOPED_TRACE(f.path);
        const std::string text = ReadFile(dir + "/" + f.path);
        ASSERT_FALSE(text.empty());
        // Recognition gets at most the first 1024 bytes, so each real file has to show that it is
        // a drill file within them.
        ASSERT_TRUE(drill::LooksLikeDrill(text.data(), std::min<size_t>(text.size(), 1024)));
        drill::Drill d;
        ASSERT_EQ(drill::ReadDrill(text.data(), text.size(), f.path, int64_t{1} << 25, d), drill::kDrillRead);
        EXPECT_EQ(d.holes.size(), f.holes);
        EXPECT_EQ(d.slots.size(), f.slots);
        if (f.x != 0 || f.y != 0) {
            ASSERT_LT(f.index, d.holes.size());
            // The table's places are in mm while the drill keeps its own unit, so inch files are
            // scaled before they are compared.
            const double scale = d.inch ? 25.4 : 1.0;
            EXPECT_NEAR(d.holes[f.index].x * scale, f.x, 1e-3);
            EXPECT_NEAR(d.holes[f.index].y * scale, f.y, 1e-3);
        }
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(dir + "/" + f.path, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
        // Each hole and each slot must become exactly one object in the drawing, with nothing
        // dropped, merged or added.
        EXPECT_EQ(static_cast<size_t>(VectorObjectCount(drawing.get())), f.holes + f.slots);
    }
}

}  // namespace
