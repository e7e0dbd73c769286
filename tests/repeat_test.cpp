// Step and repeat (SR), block apertures (AB) and the aperture
// transformations (LM, LR, LS) through whole loads, object by object:
// where the copies go and in which order, their polarity, the shapes of
// transformed flashes and strokes, the bounds on what a small file can
// multiply out, and saving the multiplied-out drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "host/filter.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Describe;
using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::N;
using testsupport::TempFile;
using Lines = std::vector<std::string>;

const std::string kHeader = "%FSLAX24Y24*%%MOIN*%\n%ADD10C,0.1*%\n%ADD11R,0.2X0.1*%\n";

struct FileCase {
    const char* name;
    std::string body;
    Lines objects;
    int32_t status = 1;
};

void RunCases(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHeader + c.body + "\nM02*\n", drawing.get()), c.status);
        EXPECT_EQ(Describe(drawing.get()), c.objects);
    }
}

// A point turned by degrees about (cx, cy), as the descriptions print it.
std::string Turned(double x, double y, double degrees, double cx, double cy) {
    const double r = degrees * std::acos(-1.0) / 180.0;
    const double dx = x - cx;
    const double dy = y - cy;
    return N(cx + dx * std::cos(r) - dy * std::sin(r)) + "," + N(cy + dx * std::sin(r) + dy * std::cos(r));
}

// The corners of the 0.2 x 0.1 rectangle flashed at (1, 1), turned.
std::string TurnedRectangle(double degrees) {
    return "polygon " + Turned(0.9, 0.95, degrees, 1, 1) + " " + Turned(1.1, 0.95, degrees, 1, 1) + " " +
           Turned(1.1, 1.05, degrees, 1, 1) + " " + Turned(0.9, 1.05, degrees, 1, 1);
}

// ---- SR ------------------------------------------------------------------------------

TEST(StepRepeat, CopiesGoColumnByColumnWithTheirPolarity) {
    // X = 2 columns 1.0 apart, Y = 3 rows 0.5 apart; the dark and clear
    // flash of each copy stay together, and the flash after the block is
    // drawn once.
    RunCases({{"2 x 3",
               "%SRX2Y3I1.0J0.5*%\nD10*X0Y0D03*%LPC*%X1000Y0D03*%LPD*%\n%SR*%\nX50000Y0D03*",
               {"circle 0,0 r=0.05", "circle 0.1,0 r=0.05 clear", "circle 0,0.5 r=0.05", "circle 0.1,0.5 r=0.05 clear",
                "circle 0,1 r=0.05", "circle 0.1,1 r=0.05 clear", "circle 1,0 r=0.05", "circle 1.1,0 r=0.05 clear",
                "circle 1,0.5 r=0.05", "circle 1.1,0.5 r=0.05 clear", "circle 1,1 r=0.05", "circle 1.1,1 r=0.05 clear",
                "circle 5,0 r=0.05"}}});
}

TEST(StepRepeat, BlocksCloseAtEverySrAndAtTheEnd) {
    const Lines twoThenOne = {"circle 0,0 r=0.05", "circle 1,0 r=0.05", "circle 3,0 r=0.05"};
    RunCases({
        {"SR*", "%SRX2Y1I1J0*%D10*X0Y0D03*%SR*%X30000Y0D03*", twoThenOne},
        {"X1Y1I0J0", "%SRX2Y1I1J0*%D10*X0Y0D03*%SRX1Y1I0J0*%X30000Y0D03*", twoThenOne},
        {"lower case, blanks", "%srx2 y1 i1 j0*%D10*X0Y0D03*%sr*%X30000Y0D03*", twoThenOne},
        {"a new SR closes the last",
         "%SRX2Y1I1J0*%D10*X0Y0D03*%SRX1Y2I0J1*%X30000Y0D03*%SR*%",
         {"circle 0,0 r=0.05", "circle 1,0 r=0.05", "circle 3,0 r=0.05", "circle 3,1 r=0.05"}},
        {"open at the end of the file", "%SRX2Y1I1J0*%D10*X0Y0D03*", {"circle 0,0 r=0.05", "circle 1,0 r=0.05"}},
        {"negative steps", "%SRX2Y1I-1J0*%D10*X0Y0D03*%SR*%", {"circle 0,0 r=0.05", "circle -1,0 r=0.05"}},
        {"an empty block of many copies draws nothing at once", "%SRX100000Y100000I1J1*%%SR*%", {}, 0},
    });
}

TEST(StepRepeat, ClearRegionAndStrokesRepeat) {
    KernelLeakCheck leaks;
    Drawing once;
    Drawing twice;
    const std::string region = "%LPC*%G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y0D01*G37*%LPD*%D10*X0Y0D02*X0Y10000D01*";
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + region + "M02*", once.get()), 1);
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%SRX1Y2I0J2.0*%" + region + "%SR*%M02*", twice.get()), 1);
    const Lines first = Describe(once.get());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].substr(0, 8), "polygon ");
    EXPECT_NE(first[0].find(" clear"), std::string::npos);
    // The second copy: every y up by 2.
    Lines expected = first;
    Drawing shifted;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%OFA0B2.0*%" + region + "M02*", shifted.get()), 1);
    for (const std::string& line : Describe(shifted.get())) expected.push_back(line);
    EXPECT_EQ(Describe(twice.get()), expected);
}

// ---- AB ------------------------------------------------------------------------------

TEST(ApertureBlock, FlashesPlaceTheBlockWithTheTransformsInForce) {
    const std::string block = "%ABD20*%D11*X10000Y0D03*D10*X0Y0D02*X10000Y10000D01*%AB*%\n";
    RunCases({
        {"defining draws nothing", block, {}, 0},
        {"flashed twice, the second turned a quarter",
         block + "D20*X0Y0D03*%LR90*%X50000Y0D03*",
         {"rect 0.9,-0.05 1.1,0.05", "line 0,0 1,1", "rect 4.95,0.9 5.05,1.1", "line 5,0 4,1"}},
        {"mirrored in X and scaled",
         block + "D20*%LMX*%%LS0.5*%X0Y0D03*",
         {"rect -0.55,-0.025 -0.45,0.025", "line 0,0 -0.5,0.5"}},
        {"the current point moves, the aperture stays",
         block + "D20*X20000Y0D03*X30000Y0D03*",
         {"rect 2.9,-0.05 3.1,0.05", "line 2,0 3,1", "rect 3.9,-0.05 4.1,0.05", "line 3,0 4,1"}},
        {"a stroke with a block draws nothing", block + "D20*X0Y0D02*X50000Y0D01*", {}, 0},
        {"under LPC dark and clear swap",
         "%ABD20*%D10*X0Y0D03*%LPC*%X1000Y0D03*%AB*%%LPD*%D20*X0Y0D03*%LPC*%X20000Y0D03*",
         {"circle 0,0 r=0.05", "circle 0.1,0 r=0.05 clear", "circle 2,0 r=0.05 clear", "circle 2.1,0 r=0.05"}},
        {"nested definitions",
         "%ABD21*%%ABD20*%D10*X0Y0D03*%AB*%D20*X0Y0D03*X10000Y0D03*%AB*%D21*X0Y20000D03*",
         {"circle 0,2 r=0.05", "circle 1,2 r=0.05"}},
        {"redefined, the newer objects",
         block + "%ABD20*%D10*X0Y0D03*%AB*%D20*X10000Y0D03*",
         {"circle 1,0 r=0.05"}},
        {"a block in an SR, an SR in a block",
         "%ABD20*%%SRX2Y1I1J0*%D10*X0Y0D03*%SR*%%AB*%%SRX1Y2I0J3*%D20*X0Y0D03*%SR*%",
         {"circle 0,0 r=0.05", "circle 1,0 r=0.05", "circle 0,3 r=0.05", "circle 1,3 r=0.05"}},
        {"an SR left open in a block closes with it",
         "%ABD20*%%SRX2Y1I1J0*%D10*X0Y0D03*%AB*%D20*X0Y10000D03*",
         {"circle 0,1 r=0.05", "circle 1,1 r=0.05"}},
        {"an AD of the same code inside the definition is replaced by the block",
         "%ABD20*%%ADD20C,0.5*%D10*X0Y0D03*%AB*%D20*X10000Y0D03*",
         {"circle 1,0 r=0.05"}},
    });
}

TEST(ApertureBlock, AStrokeWithABlockCountsAWarning) {
    KernelLeakCheck leaks;
    Drawing drawing;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%ABD20*%D10*X0Y0D03*%AB*%D20*X10000Y0D01*D10*X0Y0D03*M02*",
                                               drawing.get()),
              1);
    EXPECT_EQ(drawing->warnings, 1);
    EXPECT_EQ(VectorObjectCount(drawing.get()), 1);
}

// A block flashed inside its own definition is no usable Gerber (-9); more
// than 64 blocks open at once have a status of their own (-17).
TEST(ApertureBlock, SelfReferenceAndDeepNestingAreFileErrors) {
    std::string deep;
    for (int i = 0; i < gbr::kMaxOpenBlocks + 1; i++) deep += "%ABD" + std::to_string(20 + i) + "*%";
    std::string deepRepeats;
    for (int i = 0; i < gbr::kMaxOpenBlocks / 2; i++) deepRepeats += "%ABD" + std::to_string(20 + i) + "*%%SRX2Y1I1J0*%";
    deepRepeats += "%ABD99*%";
    RunCases({
        {"flashed inside its own definition", "%ABD20*%D10*X0Y0D03*D20*X0Y0D03*%AB*%D20*X0Y0D03*", {}, -9},
        {"a redefinition that flashes itself", "%ABD20*%D10*X0Y0D03*%AB*%%ABD20*%D20*X0Y0D03*%AB*%", {}, -9},
        {"nested beyond the bound", deep, {}, -17},
        {"SRs inside blocks beyond the bound", deepRepeats, {}, -17},
    });
}

// ---- LM, LR, LS ------------------------------------------------------------------------

TEST(ApertureTransforms, FlashesTurnMirrorAndScaleAboutTheFlashPoint) {
    // A macro circle 0.5 right and 0.2 up of the aperture's origin.
    const std::string macro = "%AMOFF*1,1,0.2,0.5,0.2*%%ADD12OFF*%";
    RunCases({
        {"rectangle LR30", "%LR30*%D11*X10000Y10000D03*", {TurnedRectangle(30)}},
        {"rectangle LR90 stays a rectangle", "%LR90*%D11*X10000Y10000D03*", {"rect 0.95,0.9 1.05,1.1"}},
        {"rectangle LS0.5", "%LS0.5*%D11*X10000Y10000D03*", {"rect 0.95,0.975 1.05,1.025"}},
        {"rectangle LMXY", "%LMXY*%D11*X10000Y10000D03*", {"rect 0.9,0.95 1.1,1.05"}},
        {"macro LR30", macro + "%LR30*%D12*X10000Y10000D03*", {"circle " + Turned(1.5, 1.2, 30, 1, 1) + " r=0.1"}},
        {"macro LMXY", macro + "%LMXY*%D12*X10000Y10000D03*", {"circle 0.5,0.8 r=0.1"}},
        {"macro LMX then LR90", macro + "%LMX*%%LR90*%D12*X10000Y10000D03*", {"circle 0.8,0.5 r=0.1"}},
        {"macro LS0.5", macro + "%LS0.5*%D12*X10000Y10000D03*", {"circle 1.25,1.1 r=0.05"}},
        {"positions and regions stay",
         "%LR45*%%LS2*%G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y0D01*G37*",
         {"polygon 0,0 1,0 1,1 0,0"}},
        {"LR0, LMN and LS1 end them",
         macro + "%LR30*%%LMXY*%%LS0.5*%%LR0*%%LMN*%%LS1*%D12*X10000Y10000D03*D11*X0Y0D03*",
         {"circle 1.5,1.2 r=0.1", "rect -0.1,-0.05 0.1,0.05"}},
    });
}

TEST(ApertureTransforms, AnObroundTurnsAsAWhole) {
    // Whatever objects an obround flash is made of, under LR30 each of them
    // is the plain flash's turned about the flash point.
    KernelLeakCheck leaks;
    Drawing plain;
    Drawing turned;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%ADD13O,0.4X0.1*%D13*X10000Y10000D03*M02*", plain.get()), 1);
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%ADD13O,0.4X0.1*%%LR30*%D13*X10000Y10000D03*M02*",
                                               turned.get()),
              1);
    const auto before = testsupport::ListObjects(plain.get());
    const auto after = testsupport::ListObjects(turned.get());
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(before.empty());
    for (size_t i = 0; i < before.size(); i++) {
        alignas(8) unsigned char a[OBJECT_RECORD_MAX_SIZE] = {};
        alignas(8) unsigned char b[OBJECT_RECORD_MAX_SIZE] = {};
        ASSERT_EQ(VectorGetObjectData(plain.get(), &before[i], before[i].kind, a), 1);
        ASSERT_EQ(VectorGetObjectData(turned.get(), &after[i], after[i].kind, b), 1);
        switch (before[i].kind) {
            case kObjectLine: {
                const auto& p = *reinterpret_cast<LineObject*>(a);
                const auto& q = *reinterpret_cast<LineObject*>(b);
                EXPECT_EQ(Turned(p.p0.x, p.p0.y, 30, 1, 1), N(q.p0.x) + "," + N(q.p0.y));
                EXPECT_EQ(Turned(p.p1.x, p.p1.y, 30, 1, 1), N(q.p1.x) + "," + N(q.p1.y));
                EXPECT_EQ(p.pen.width1, q.pen.width1);
                break;
            }
            case kObjectCircle: {
                const auto& p = *reinterpret_cast<CircleObject*>(a);
                const auto& q = *reinterpret_cast<CircleObject*>(b);
                EXPECT_EQ(Turned(p.centre.x, p.centre.y, 30, 1, 1), N(q.centre.x) + "," + N(q.centre.y));
                EXPECT_EQ(N(p.radius), N(q.radius));
                break;
            }
            case kObjectChord:
            case kObjectArc: {
                const auto& p = *reinterpret_cast<ChordObject*>(a);
                const auto& q = *reinterpret_cast<ChordObject*>(b);
                if (before[i].kind == kObjectChord) {
                    EXPECT_EQ(Turned(p.centre.x, p.centre.y, 30, 1, 1), N(q.centre.x) + "," + N(q.centre.y));
                    EXPECT_EQ(N(std::remainder(p.start + 30 - q.start, 360.0)), "0");
                    EXPECT_EQ(N(p.sweep), N(q.sweep));
                }
                break;
            }
            case kObjectPolygon: {
                const auto& p = *reinterpret_cast<PolygonObject*>(a);
                const auto& q = *reinterpret_cast<PolygonObject*>(b);
                ASSERT_EQ(p.count, q.count);
                for (int32_t k = 0; k < p.count; k++)
                    EXPECT_EQ(Turned(p.points[k].x, p.points[k].y, 30, 1, 1), N(q.points[k].x) + "," + N(q.points[k].y));
                break;
            }
            case kObjectRectangle: {
                // Turned by 30 degrees, a rectangle is the polygon of its corners.
                const auto& p = *reinterpret_cast<RectangleObject*>(a);
                const auto& q = *reinterpret_cast<PolygonObject*>(b);
                ASSERT_EQ(after[i].kind, kObjectPolygon);
                ASSERT_EQ(q.count, 4);
                const double xs[4] = {p.c0.x, p.c1.x, p.c1.x, p.c0.x};
                const double ys[4] = {p.c0.y, p.c0.y, p.c1.y, p.c1.y};
                for (int32_t k = 0; k < 4; k++)
                    EXPECT_EQ(Turned(xs[k], ys[k], 30, 1, 1), N(q.points[k].x) + "," + N(q.points[k].y));
                break;
            }
            default:
                ADD_FAILURE() << "obround part of kind " << before[i].kind;
        }
        VectorFreeObjectData(before[i].kind, a);
        VectorFreeObjectData(after[i].kind, b);
    }
}

TEST(ApertureTransforms, AMirroredArcRunsTheOtherWay) {
    // A block holding a counter-clockwise quarter arc, flashed under LMX.
    RunCases({{"LMX",
               "%ABD20*%D10*G75*X10000Y0D02*G03X0Y10000I-10000J0D01*G01*%AB*%D20*%LMX*%X0Y0D03*",
               {"arc c=0,0 r=1 180+-90"}},
              {"plain", "%ABD20*%D10*G75*X10000Y0D02*G03X0Y10000I-10000J0D01*G01*%AB*%D20*X0Y0D03*",
               {"arc c=0,0 r=1 0+90"}}});
}

TEST(ApertureTransforms, StrokesTakeTheScaleAndQuarterTurns) {
    // Pens of the host mode: a 2 inch circle strokes with pen 2, half
    // of it with pen 1. The host reader sweeps a rectangle as a band
    // as wide as its first side (0.4 for 0.4 x 0.1); a quarter turn
    // exchanges the sides, so the band is 0.1 wide, and a scale of 0.5
    // halves that.
    auto strokePen = [](const std::string& body) {
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%ADD14C,2.0*%" + body + "M02*", drawing.get()), 1);
        const auto entries = testsupport::ListObjects(drawing.get());
        EXPECT_EQ(entries.size(), 1u);
        if (entries.size() != 1) return -1;
        LineObject line{};
        EXPECT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectLine, &line), 1);
        return line.pen.width1;
    };
    KernelLeakCheck leaks;
    EXPECT_EQ(strokePen("D14*X0Y0D02*X10000Y0D01*"), 2);
    EXPECT_EQ(strokePen("%LS0.5*%D14*X0Y0D02*X10000Y0D01*"), 1);
    EXPECT_EQ(strokePen("%LS0.5*%%LS1*%D14*X0Y0D02*X10000Y0D01*"), 2);

    auto sweptHeight = [](const std::string& body) {
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%ADD15R,0.4X0.1*%" + body + "M02*", drawing.get()), 1);
        double low = 1e9;
        double high = -1e9;
        for (const ObjectEntry& entry : testsupport::ListObjects(drawing.get())) {
            if (entry.kind != kObjectPolygon) continue;
            PolygonObject polygon{};
            EXPECT_EQ(VectorGetObjectData(drawing.get(), &entry, kObjectPolygon, &polygon), 1);
            for (int32_t k = 0; k < polygon.count; k++) {
                low = std::fmin(low, polygon.points[k].y);
                high = std::fmax(high, polygon.points[k].y);
            }
            VectorFreeObjectData(kObjectPolygon, &polygon);
        }
        return N(high - low);
    };
    EXPECT_EQ(sweptHeight("D15*X0Y0D02*X10000Y0D01*"), "0.4");
    EXPECT_EQ(sweptHeight("%LR90*%D15*X0Y0D02*X10000Y0D01*"), "0.1");
    EXPECT_EQ(sweptHeight("%LR90*%%LS0.5*%D15*X0Y0D02*X10000Y0D01*"), "0.05");
    EXPECT_EQ(sweptHeight("%LR90*%%LR0*%D15*X0Y0D02*X10000Y0D01*"), "0.4");
}

// ---- Bounds ------------------------------------------------------------------------------

// Lowers the engine's storage limit for the scope, so that a full drawing
// comes after a few megabytes.
class StorageLimit {
public:
    explicit StorageLimit(size_t limit) : previous_(VectorSetStorageLimit(limit)) {}
    ~StorageLimit() { VectorSetStorageLimit(previous_); }
    StorageLimit(const StorageLimit&) = delete;
    StorageLimit& operator=(const StorageLimit&) = delete;

private:
    size_t previous_;
};

// The copies are stored once, but each counts against the geometry budget
// as a drawing operation: a small file cannot hand its host 10^9 objects to
// enumerate, and the refusal comes before anything is multiplied out.
TEST(RepeatBounds, WhatBlocksMultiplyOutEndsAtTheGeometryBudget) {
    StorageLimit limit(size_t{4} << 20);
    std::string large = "%ABD20*%D10*";
    for (int i = 0; i < 1000; i++) large += "X" + std::to_string(i * 10) + "Y0D03*";
    large += "%AB*%";
    // Each block flashes the one before twice: 2^40 flashes of D10.
    std::string doubling = "%ABD100*%D10*X0Y0D03*%AB*%";
    for (int i = 1; i <= 40; i++)
        doubling += "%ABD" + std::to_string(100 + i) + "*%D" + std::to_string(99 + i) + "*X0Y0D03*X" +
                    std::to_string(i) + "Y0D03*%AB*%";
    doubling += "D140*X0Y0D03*";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"1000 x 1000 copies of a block of 1000 flashes", large + "%SRX1000Y1000I1J1*%D20*X0Y0D03*%SR*%"},
        {"the same left open", large + "%SRX1000Y1000I1J1*%D20*X0Y0D03*"},
        {"blocks doubling 40 times", doubling},
        {"nested SR in blocks", "%ABD20*%%SRX1000Y1000I1J1*%D10*X0Y0D03*%SR*%%AB*%"
                                "%SRX1000Y1000I1J1*%D20*X0Y0D03*%SR*%"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHeader + body + "M02*", drawing.get()), gbr::kStatusGeometryBudget);
        EXPECT_LE(VectorStoredBytes(drawing.get()), VectorStorageLimit() / 8);
    }
}

// A copy costs what drawing its block cost, not one unit an object: a
// region of a thousand full circles is one object, but each copy of it is
// what an exact host paints, enumerates and saves as some 200,000 points.
TEST(RepeatBounds, ACopyOfARegionOfArcsIsChargedWhatTheRegionWas) {
    std::string region = "G36*X10000Y0D02*G75*";
    for (int i = 0; i < 1000; i++) region += "G03X10000Y0I-10000J0D01*";
    region += "G37*";
    const std::string block = "%ABD20*%" + region + "%AB*%";
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"100 x 100 copies of the region", "%SRX100Y100I3J3*%" + region + "%SR*%"},
        {"100 x 100 copies of a flash of it", block + "%SRX100Y100I3J3*%D20*X0Y0D03*%SR*%"},
        {"a block of one flash of it, flashed 10,000 times",
         block + "%ABD21*%D20*X0Y0D03*%AB*%D21*" + [] {
             std::string flashes;
             for (int i = 0; i < 10000; i++) flashes += "X" + std::to_string(i) + "Y0D03*";
             return flashes;
         }()},
    };
    for (const auto& [name, body] : refused) {
        SCOPED_TRACE(name);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHeader + body + "M02*", drawing.get(), DRAWING_GEOMETRY_EXACT),
                  gbr::kStatusGeometryBudget);
    }
    // A few copies are what a panel is.
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%SRX3Y2I3J3*%" + region + "%SR*%" + block + "D20*X0Y9D03*M02*",
                                               drawing.get(), DRAWING_GEOMETRY_EXACT),
              1);
    EXPECT_EQ(VectorObjectCount(drawing.get()), 7);
}

// ---- Saving and reading back ----------------------------------------------------------------

// The grid is saved as one step and repeat; the turned block flashes in it
// are written out.
TEST(RepeatSave, TheSavedFileHoldsTheGridAndNoBlocks) {
    KernelLeakCheck leaks;
    Drawing loaded;
    const std::string text = kHeader +
                             "%ABD20*%D11*X10000Y0D03*D10*X0Y0D02*X10000Y10000D01*%AB*%"
                             "%SRX3Y2I2J2*%D20*X0Y0D03*%LR30*%X0Y10000D03*%LR0*%%SR*%M02*";
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, loaded.get()), 1);
    EXPECT_EQ(VectorObjectCount(loaded.get()), 24);
    TempFile saved;
    SaveRequest save{};
    save.fileName = saved.path().c_str();
    save.check = 1;
    save.drawing = loaded.get();
    ASSERT_EQ(fltSave(&save), 1);
    const std::string written = saved.Read();
    EXPECT_NE(written.find("%SRX3Y2I2.000000J2.000000*%"), std::string::npos) << written;
    EXPECT_NE(written.find("%SR*%"), std::string::npos);
    EXPECT_EQ(written.find("%AB"), std::string::npos);
    EXPECT_EQ(written.find("%LR"), std::string::npos);
    Drawing again;
    ASSERT_EQ(testsupport::LoadIntoDrawing(saved.path(), again.get()), 1);
    EXPECT_EQ(VectorObjectCount(again.get()), 24);
}

TEST(RepeatInfo, AnInformationLoadLeavesNothingBehind) {
    KernelLeakCheck leaks;
    TempFile file(kHeader + "%ABD20*%D10*X0Y0D03*%AB*%%SRX3Y2I1J1*%D20*X0Y0D03*%LR30*%D11*X0Y0D03*%SR*%M02*");
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    ASSERT_GE(handle, 0);
    FileInfoRecord record{};
    ResolutionRecord resolution{0, 300, 600, 0};
    InfoRequest info{};
    info.handle = handle;
    info.info = &record;
    info.resolution = &resolution;
    info.sizeMode = 1;
    EXPECT_EQ(fltInfo(&info), 1);
    KernelFileClose(handle);
}

}  // namespace

// ---- Exact geometry ----------------------------------------------------------------------

// The flags of every layer that holds objects, in order, and the layer
// count.
std::vector<int32_t> LayerFlagsOf(DrawingHandle* drawing) {
    std::vector<int32_t> flags;
    for (int32_t i = 0; i < VectorLayerCount(drawing); i++) flags.push_back(VectorLayerFlags(drawing, i));
    return flags;
}

TEST(RepeatExact, GroupLayersRepeatWithTheirCopies) {
    KernelLeakCheck leaks;
    // A macro with a clear hole: one group layer per flash, and a fresh
    // ordinary layer after each.
    const std::string macro = "%AMHOLE*1,1,0.5,0,0*1,0,0.2,0,0*%%ADD12HOLE*%";
    Drawing once;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + macro + "D12*X0Y0D03*M02*", once.get(), DRAWING_GEOMETRY_EXACT),
              1);
    const std::vector<int32_t> single = LayerFlagsOf(once.get());
    ASSERT_EQ(std::count_if(single.begin(), single.end(), [](int32_t f) { return (f & VECTOR_LAYER_GROUP) != 0; }), 1);
    Drawing repeated;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + macro + "%SRX3Y1I1J0*%D12*X0Y0D03*%SR*%M02*", repeated.get(),
                                               DRAWING_GEOMETRY_EXACT),
              1);
    int32_t groups = 0;
    bool afterGroup = false;
    for (int32_t flags : LayerFlagsOf(repeated.get())) {
        const bool group = (flags & VECTOR_LAYER_GROUP) != 0;
        EXPECT_FALSE(group && afterGroup) << "two group layers in a row";
        groups += group ? 1 : 0;
        afterGroup = group;
    }
    EXPECT_EQ(groups, 3);
    EXPECT_FALSE(afterGroup) << "the drawing ends in a group layer";
    EXPECT_EQ(VectorObjectCount(repeated.get()), 3 * VectorObjectCount(once.get()));
}

TEST(RepeatExact, ScaledStrokesAndFlashesKeepTrueSizes) {
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%LS0.5*%D10*X0Y0D02*X10000Y0D01*X0Y0D03*M02*", drawing.get(),
                                               DRAWING_GEOMETRY_EXACT),
              1);
    const auto entries = testsupport::ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[0].kind, kObjectLine);
    LineObject line{};
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectLine, &line), 1);
    EXPECT_EQ(line.pen.width1, 50000);  // 0.05 inch in millionths
    ASSERT_EQ(entries[1].kind, kObjectCircle);
    CircleObject circle{};
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[1], kObjectCircle, &circle), 1);
    EXPECT_EQ(N(circle.radius), "0.025");
    EXPECT_EQ(circle.pen.width1, 0);
}

// ---- Out of memory ---------------------------------------------------------------------------

TEST(RepeatOutOfMemory, EveryAllocationOfALoadWithBlocksAndTransforms) {
    // Every allocation of a load that opens SR and AB blocks, nests them
    // and flashes under a transformation fails in turn: the load ends with
    // -1 (or the status it has without the fault) and leaves nothing behind.
    TempFile file(kHeader +
                  "%AMOFF*1,1,0.2,0.5,0.2*%%ADD12OFF*%"
                  "%ABD21*%%ABD20*%D10*X0Y0D03*%LR30*%D11*X1000Y0D03*%LR0*%%AB*%D20*X0Y0D03*X10000Y0D03*%AB*%"
                  "%SRX2Y2I1J1*%D21*X0Y0D03*%LMX*%D12*X0Y0D03*%LMN*%%SR*%"
                  "%LS0.5*%D10*X0Y0D02*X10000Y0D01*M02*");
    int32_t reference = 0;
    {
        KernelLeakCheck leaks;
        Drawing drawing;
        reference = testsupport::LoadIntoDrawing(file.path(), drawing.get());
        EXPECT_EQ(VectorObjectCount(drawing.get()), 4 * (4 + 1) + 1);
    }
    ASSERT_EQ(reference, 1);
    const long runs = testsupport::SweepFailingAllocations(file.path(), reference);
    EXPECT_GT(runs, 20);
}

TEST(RepeatExact, ARectangleTurnedByOtherThanQuarterTurnsSweepsTurned) {
    // A 0.4 x 0.1 rectangle under LR30 (and LMX with LR30) stroked from
    // (0, 0) to (1, 0): every vertex of the swept shape is a corner of the
    // turned rectangle at one end, and the shape has the six corners of the
    // hull of both.
    for (const std::string& transform : {std::string("%LR30*%"), std::string("%LMX*%%LR30*%")}) {
        SCOPED_TRACE(transform);
        KernelLeakCheck leaks;
        Drawing drawing;
        ASSERT_EQ(testsupport::LoadTextIntoDrawing(kHeader + "%ADD15R,0.4X0.1*%" + transform +
                                                       "D15*X0Y0D02*X10000Y0D01*M02*",
                                                   drawing.get(), DRAWING_GEOMETRY_EXACT),
                  1);
        const auto entries = testsupport::ListObjects(drawing.get());
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries[0].kind, kObjectPolygon);
        PolygonObject polygon{};
        ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectPolygon, &polygon), 1);
        std::vector<std::string> corners;
        for (double end : {0.0, 1.0})
            for (double sx : {-0.2, 0.2})
                for (double sy : {-0.05, 0.05}) corners.push_back(Turned(end + sx, sy, 30, end, 0));
        EXPECT_EQ(polygon.count, 6);
        for (int32_t k = 0; k < polygon.count; k++) {
            const std::string vertex = N(polygon.points[k].x) + "," + N(polygon.points[k].y);
            EXPECT_NE(std::find(corners.begin(), corners.end(), vertex), corners.end()) << vertex;
        }
        VectorFreeObjectData(kObjectPolygon, &polygon);
    }
}
