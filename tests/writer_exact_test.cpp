// The writer on drawings that hold exact geometry: the text it writes (the
// drawing's unit, six decimals, true aperture sizes, regions, clear discs,
// group layers as aperture macros), drawings both kinds of drawing must save
// alike, and what a peer reader and our own make of the files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/filter.h"
#include "support/filtersupport.h"
#include "support/writerboard.h"

using testsupport::KernelLeakCheck;
using namespace writerboard;

namespace {

const std::string kTrailer = "\r\nM02*\r\n";

std::string Header(const char* unit) {
    return std::string("G04 Korvan Technologies Products RS-274X Output*\r\n\r\n%FSLAX46Y46*%\r\n") + unit +
           "\r\n%ASAXBY*%\r\n%SFA1.000000B1.000000*%\r\n%IPPOS*%\r\n";
}

// Pen widths of an exact drawing: millionths of the drawing's unit.
constexpr int32_t kMillionths = DRAWING_EXACT_WIDTH_SCALE;
// A filled shape's pen: no outline.
ObjectPen NoOutline() { return Pen(0); }

using ExactBuilder = std::function<void(Board&)>;

std::string WrittenExact(const ExactBuilder& build, int32_t unit) {
    Board board(DRAWING_GEOMETRY_EXACT, unit);
    build(board);
    TempFile out;
    EXPECT_EQ(Save(board.get(), out.path()), 1);
    return out.Read();
}

// A square of side 2 round a square hole of side 1, as one contour: round
// the outside, along a bridge of no width, round the hole the other way,
// and back along the bridge.
const std::vector<ObjectPoint> kSquareWithHole = {Pt(0, 0),     Pt(2, 0),     Pt(2, 2),   Pt(0, 2),
                                                  Pt(0, 0),     Pt(0.5, 0.5), Pt(0.5, 1.5), Pt(1.5, 1.5),
                                                  Pt(1.5, 0.5), Pt(0.5, 0.5), Pt(0, 0)};

struct ExactCase {
    const char* name;
    int32_t unit;
    ExactBuilder build;
    const char* body;  // everything between the header and the trailer
};

const std::vector<ExactCase>& ExactCases() {
    static const std::vector<ExactCase> cases = {
        {"MillimetreStrokeOfItsTrueWidth", DRAWING_UNIT_MM,
         [](Board& b) { b.Line(0, 0, 1, 0.5, Pen(300000)); },
         "\r\n%ADD10C,0.300000*%\r\nG54D10*\r\nG01X1000000Y500000D01*"},
        {"InchDrawing", DRAWING_UNIT_INCH, [](Board& b) { b.Line(0, 0, 0.001, 0, Pen(8000)); },
         "\r\n%ADD10C,0.008000*%\r\nG54D10*\r\nG01X1000D01*"},
        {"NoUnitKnownIsInches", DRAWING_UNIT_NONE, [](Board& b) { b.Line(0, 0, 1, 0, Pen(1)); },
         "\r\n%ADD10C,0.000001*%\r\nG54D10*\r\nG01X1000000D01*"},
        {"NanometreCoordinates", DRAWING_UNIT_MM, [](Board& b) { b.Line(0.000001, 0, 1.234567, -0.000002, Pen(100)); },
         "\r\n%ADD10C,0.000100*%\r\nG54D10*\r\nX1D02*\r\nG01X1234567Y-2D01*"},
        {"StrokesAndDiscsOfOneDiameterShareAnAperture", DRAWING_UNIT_MM,
         [](Board& b) {
             b.Line(0, 0, 1, 0, Pen(500000));
             b.Circle(2, 0, 0.25, NoOutline(), Solid(kInk));
         },
         "\r\n%ADD10C,0.500000*%\r\nG54D10*\r\nG01X1000000D01*\r\nX2000000Y0D03*"},
        {"ClearDiscIsASolidClearFlash", DRAWING_UNIT_MM,
         [](Board& b) {
             b.Circle(0, 0, 1, NoOutline(), Solid(kInk));
             b.Circle(0, 0, 0.4, NoOutline(), Solid(kPaper));
         },
         // The drawing holds clear objects, so the first object states its
         // polarity too.
         "\r\n%ADD10C,2.000000*%\r\n%ADD11C,0.800000*%\r\n%LPD*%\r\nG54D10*\r\nX0Y0D03*\r\n%LPC*%\r\nG54D11*"
         "\r\nX0Y0D03*"},
        {"UnfilledCircleIsAFullCircleStroke", DRAWING_UNIT_MM,
         [](Board& b) { b.Circle(0, 0, 1, Pen(100000), NoFill()); },
         "\r\n%ADD10C,0.100000*%\r\nG54D10*\r\nX1000000D02*\r\nG75*\r\nG03X1000000Y-0I-1000000J0D01*"},
        {"ZeroLengthStrokeIsItsFlash", DRAWING_UNIT_MM, [](Board& b) { b.Line(1, 1, 1, 1, Pen(200000)); },
         "\r\n%ADD10C,0.200000*%\r\nG54D10*\r\nX1000000Y1000000D03*"},
        {"ArcWithTheTruePi", DRAWING_UNIT_MM, [](Board& b) { b.Arc(0, 0, 1, 0, 90, Pen(100000)); },
         "\r\n%ADD10C,0.100000*%\r\nG54D10*\r\nX1000000D02*\r\nG75*\r\nG03X0Y1000000I-1000000J0D01*"},
        {"FilledRectangleIsARegionWithoutAperture", DRAWING_UNIT_MM,
         [](Board& b) { b.Rectangle(0, 0, 1, 2, NoOutline(), Solid(kInk)); },
         "\r\nG36*\r\nG01X1000000D01*\r\nY2000000D01*\r\nX0D01*\r\nY0D01*\r\nG37*"},
        {"HoleIsOneBridgedContour", DRAWING_UNIT_MM,
         [](Board& b) { b.Polygon(kSquareWithHole, NoOutline(), Solid(kInk)); },
         "\r\nG36*\r\nG01X2000000D01*\r\nY2000000D01*\r\nX0D01*\r\nY0D01*\r\nX500000Y500000D01*\r\nY1500000D01*"
         "\r\nX1500000D01*\r\nY500000D01*\r\nX500000D01*\r\nX0Y0D01*\r\nG37*"},
        {"ClearRegionHasNoOutline", DRAWING_UNIT_MM,
         [](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(1, 1)}, NoOutline(), Solid(kPaper)); },
         "\r\n%LPC*%\r\nG36*\r\nG01X1000000D01*\r\nY1000000D01*\r\nX0Y0D01*\r\nG37*"},
        {"GroupLayerIsOneMacroFlashedAtTheOrigin", DRAWING_UNIT_MM,
         [](Board& b) {
             b.Line(-1, 0, 3, 0, Pen(100000));
             b.Layer(VECTOR_LAYER_GROUP);
             b.Rectangle(0, 0, 2, 1, NoOutline(), Solid(kInk));
             b.Circle(1, 0.5, 0.25, NoOutline(), Solid(kPaper));
             b.Line(0, 0, 2, 0, Pen(50000, kPaper));
             b.Layer();
             b.Line(-1, 1, 3, 1, Pen(100000));
         },
         "\r\n%ADD10C,0.100000*%"
         "\r\n%AMGROUP1*"
         "\r\n4,1,4,0.000000,0.000000,2.000000,0.000000,2.000000,1.000000,0.000000,1.000000,0.000000,0.000000,0*"
         "\r\n1,0,0.500000,1.000000,0.500000*"
         "\r\n20,0,0.050000,0.000000,0.000000,2.000000,0.000000,0*"
         "\r\n1,0,0.050000,0.000000,0.000000*"
         "\r\n1,0,0.050000,2.000000,0.000000*%"
         "\r\n%ADD11GROUP1*%"
         "\r\nG54D10*\r\nX-1000000D02*\r\nG01X3000000D01*"
         "\r\nG54D11*\r\nX0Y0D03*"
         "\r\nG54D10*\r\nX-1000000Y1000000D02*\r\nX3000000D01*"},
    };
    return cases;
}

const char* UnitStatement(int32_t unit) { return unit == DRAWING_UNIT_MM ? "%MOMM*%" : "%MOIN*%"; }

class ExactText : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactText, MatchesByteForByte) {
    KernelLeakCheck leaks;
    const ExactCase& c = GetParam();
    EXPECT_EQ(WrittenExact(c.build, c.unit), Header(UnitStatement(c.unit)) + c.body + kTrailer);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactText, testing::ValuesIn(ExactCases()),
                         [](const testing::TestParamInfo<ExactCase>& param) { return std::string(param.param.name); });

}  // namespace
