// The Gerber writer: the text it writes for each object kind, apertures and
// polarity, the guards against unwritable values and malformed paths, every
// failure path of a save, a round trip over real files, and a peer reader's
// verdict on everything written here.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/filter.h"
#include "support/filtersupport.h"
#include "support/gerbv.h"
#include "support/writerboard.h"

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

using namespace writerboard;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text every saved file begins with. The format statement gives coordinates three decimals, so
// 0.5 in a drawing is written as 500 and 1 as 1000. The header ends with a line break and each
// statement begins with one, so a blank line separates the two.
const std::string kHeader =
    "G04 Korvan Technologies Products RS-274X Output*\r\n\r\n%FSLAX43Y43*%\r\n%MOIN*%\r\n%ASAXBY*%\r\n"
    "%SFA1.000000B1.000000*%\r\n%IPPOS*%\r\n";
// Statements carry their line break in front, not behind. The leading break here therefore ends
// the last statement of the body, and a body in these tests must not end with a break of its own.
const std::string kTrailer = "\r\nM02*\r\n";

std::string File(const std::string& body) { return kHeader + body + kTrailer; }

// ---- Written text ----------------------------------------------------------------

struct TextCase {
    // Doubles as the last part of the test's name, where the test library accepts only letters,
    // digits and underscores, and no two cases of one table may share it.
    const char* name;
    // Runs once for the byte comparison and again for the peer reader, so it must draw the same
    // thing on each call and keep no state between them.
    Builder build;
    const char* body;  // everything between the header and the trailer
};

// The expected texts rest on the position and mode in force. Both start at nothing set but
// position (0, 0): a line from there needs no D02 move, the first draw states G01 and later ones
// don't, and a draw omits a coordinate that has not changed, as in "G01X1000D01*" followed by
// "Y1000D01*". A flash gives both X and Y regardless. "X-0" is how "%.0f" prints a negative zero
// or a small negative value, so it belongs to the expected text.
const std::vector<TextCase>& TextCases() {
    static const std::vector<TextCase> cases = {
        {"Empty", [](Board&) {}, ""},
        {"Line", [](Board& b) { b.Line(0, 0, 1, 0.5, Pen(5)); },
         "\r\n%ADD10C,5.000000*%\r\nG54D10*\r\nG01X1000Y500D01*"},
        {"PointAtThePositionIsStillFlashed", [](Board& b) { b.Point(0, 0); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX0Y0D03*"},
        {"ZeroLengthLineMovesOnly", [](Board& b) { b.Line(1, 1, 1, 1); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX1000Y1000D02*"},
        {"Polyline", [](Board& b) { b.Polyline({Pt(0, 0), Pt(1, 0), Pt(1, 1)}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X1000D01*\r\nY1000D01*"},
        {"SharedApertureSelectedOnce",
         [](Board& b) {
             // The four lines run end to end, so no move comes between them and only the
             // selections differ. The widths 2, 3, 2, 2 select D10, D11 and D10 again; the fourth
             // line finds D10 still selected and states nothing.
             b.Line(0, 0, 1, 0, Pen(2));
             b.Line(1, 0, 1, 1, Pen(3));
             b.Line(1, 1, 0, 1, Pen(2));
             b.Line(0, 1, 0, 0, Pen(2));
         },
         "\r\n%ADD10C,2.000000*%\r\n%ADD11C,3.000000*%\r\nG54D10*\r\nG01X1000D01*\r\nG54D11*\r\nY1000D01*"
         "\r\nG54D10*\r\nX0D01*\r\nY0D01*"},
        {"PenWidthZeroIsDefinedAsOne",
         [](Board& b) {
             // Widths 0 and 1 both read 1.000000 in the file yet get separate codes, D10 and D11.
             // Entries are told apart by the pen of the drawing, not by the text of their
             // definition.
             b.Line(0, 0, 1, 0, Pen(0));
             b.Line(1, 0, 2, 0, Pen(1));
         },
         "\r\n%ADD10C,1.000000*%\r\n%ADD11C,1.000000*%\r\nG54D10*\r\nG01X1000D01*\r\nG54D11*\r\nX2000D01*"},
        {"ArcOfRadiusOne", [](Board& b) { b.Arc(0, 0, 1, 0, 90); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX1000D02*\r\nG75*\r\nG03X-0Y1000I-1000J0D01*"},
        {"ClockwiseArc", [](Board& b) { b.Arc(1, 1, 1, 90, -90); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX1000Y2000D02*\r\nG75*\r\nG02X2000Y1000I0J-1000D01*"},
        {"Pie", [](Board& b) { b.RoundShape(kObjectPie, 0, 0, 1, 0, 90, Pen(1), Solid(kInk)); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX1000D02*\r\nG75*\r\nG03X-0Y1000I-1000J0D01*\r\nG01X0Y0D01*"
         "\r\nX1000D01*"},
        {"FilledChord", [](Board& b) { b.RoundShape(kObjectChord, 0, 0, 1, 0, 180, Pen(1), Solid(kInk)); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG36*\r\nX1000D02*\r\nG75*\r\nG03X-1000Y-0I-1000J0D01*"
         "\r\nG01X1000Y0D01*\r\nG37*"},
        {"Ellipse", [](Board& b) { b.Ellipse(0, 0, 2, 1, Pen(1), NoFill()); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX-1000Y-1000D02*\r\nG75*\r\nG02X-1000Y1000I0J1000D01*"
         "\r\nG01X1000D01*\r\nG75*\r\nG02X1000Y-1000I0J-1000D01*\r\nG01X-1000D01*"},
        {"TallFilledEllipse", [](Board& b) { b.Ellipse(0, 0, 1, 2, Pen(1), Solid(kInk)); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX-1000Y-1000D02*\r\nG36*\r\nG75*\r\nG03X1000Y-1000I1000J0D01*"
         "\r\nG01Y1000D01*\r\nG75*\r\nG03X-1000Y1000I-1000J0D01*\r\nG01Y-1000D01*\r\nG37*"},
        {"EllipseFillAndOutline", [](Board& b) { b.Ellipse(0, 0, 2, 1, Pen(1), Solid(kPaper)); },
         "\r\n%ADD10C,1.000000*%\r\n%LPC*%\r\nG54D10*\r\nX-1000Y-1000D02*\r\nG36*"
         "\r\nG75*\r\nG02X-1000Y1000I0J1000D01*\r\nG01X1000D01*\r\nG75*\r\nG02X1000Y-1000I0J-1000D01*\r\nG01X-1000D01*"
         "\r\nG37*%LPD*%"
         "\r\nG75*\r\nG02X-1000Y1000I0J1000D01*\r\nG01X1000D01*\r\nG75*\r\nG02X1000Y-1000I0J-1000D01*\r\nG01X-1000D01*"},
        {"PathSquare",
         [](Board& b) { b.Path({Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(0, 1)}, {6, 2, 2, 3}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X1000D01*\r\nY1000D01*\r\nX0D01*\r\nY0D01*"},
        {"PathOfTwoFiguresClosesEach",
         [](Board& b) {
             // Type 6 starts a figure, 2 draws a segment and 3 draws one and then closes. The
             // close has to return to the start of its own figure: the first goes back to X0Y0,
             // the second to X5000Y5000 and not to the first point of the path.
             b.Path({Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(5, 5), Pt(6, 5), Pt(6, 6)}, {6, 2, 3, 6, 2, 3});
         },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X1000D01*\r\nY1000D01*\r\nX0Y0D01*"
         "\r\nX5000Y5000D02*\r\nX6000D01*\r\nY6000D01*\r\nX5000Y5000D01*"},
        {"PathWithoutMoveClosesToItsFirstPoint",
         [](Board& b) { b.Path({Pt(2, 2), Pt(3, 2), Pt(3, 3)}, {7, 2, 3}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX2000Y2000D02*\r\nG01X3000D01*\r\nY3000D01*\r\nX2000Y2000D01*"},
        {"PathUnknownTypeAndSegmentBeforeAnyPoint",
         [](Board& b) { b.Path({Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(0, 1)}, {9, 2, 2, 3}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX1000D02*\r\nG01Y1000D01*\r\nX0D01*\r\nX1000Y0D01*"},
        {"PathCurvePastTheEndEndsTheWalk",
         [](Board& b) { b.Path({Pt(0, 0), Pt(1, 0), Pt(2, 0), Pt(3, 0)}, {6, 2, 4, 4}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X1000D01*"},
        {"EmptyPath", [](Board& b) { b.Path({}, {}); }, "\r\n%ADD10C,1.000000*%\r\nG54D10*"},
        {"BezierOfOnePoint", [](Board& b) { b.Bezier({Pt(1, 1), Pt(1, 1), Pt(1, 1), Pt(1, 1)}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nX1000Y1000D02*"},
        {"Bezier", [](Board& b) { b.Bezier({Pt(0, 0), Pt(0, 1), Pt(1, 1), Pt(1, 0)}); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X28Y270D01*\r\nX104Y480D01*\r\nX216Y630D01*\r\nX352Y720D01*"
         "\r\nX500Y750D01*\r\nX648Y720D01*\r\nX784Y630D01*\r\nX896Y480D01*\r\nX972Y270D01*\r\nX1000Y0D01*"},
        {"FilledRectangle", [](Board& b) { b.Rectangle(0, 0, 1, 1, Pen(2), Solid(kInk)); },
         "\r\n%ADD10C,2.000000*%\r\nG54D10*\r\nG36*\r\nG01X1000D01*\r\nY1000D01*\r\nX0D01*\r\nY0D01*\r\nG37*"},
        {"RectangleFillAndOutline", [](Board& b) { b.Rectangle(1, 1, 3, 2, Pen(1), Solid(kPaper)); },
         "\r\n%ADD10C,1.000000*%\r\n%LPC*%\r\nG54D10*\r\nG36*\r\nX1000Y1000D02*\r\nG01X3000D01*\r\nY2000D01*"
         "\r\nX1000D01*\r\nY1000D01*\r\nG37*\r\n%LPD*%\r\nX3000D01*\r\nY2000D01*\r\nX1000D01*\r\nY1000D01*"},
        {"UnclosedFilledPolygonIsClosed",
         [](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(1, 1)}, Pen(1), Solid(kInk)); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG36*\r\nG01X1000D01*\r\nY1000D01*\r\nX0Y0D01*\r\nG37*"},
        {"ClosedFilledPolygon",
         [](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(0, 0)}, Pen(1), Solid(kInk)); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG36*\r\nG01X1000D01*\r\nY1000D01*\r\nX0Y0D01*\r\nG37*"},
        {"UnfilledPolygonStaysOpen",
         [](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(1, 1)}, Pen(1), NoFill()); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X1000D01*\r\nY1000D01*"},
        {"PolygonFillAndOutline",
         [](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(1, 1)}, Pen(1), Solid(kPaper)); },
         "\r\n%ADD10C,1.000000*%\r\n%LPC*%\r\nG54D10*\r\nG36*\r\nG01X1000D01*\r\nY1000D01*\r\nX0Y0D01*\r\nG37*"
         "\r\n%LPD*%\r\nX1000D01*\r\nY1000D01*\r\nX0Y0D01*"},
        {"PolarityOnlyWhenItChanges",
         [](Board& b) {
             // Pens run dark, clear, clear, dark. The expected text has LPD, LPC and LPD, with
             // nothing before the third line because clear is already in force there.
             b.Line(0, 0, 1, 0, Pen(1));
             b.Line(1, 0, 2, 0, Pen(1, kPaper));
             b.Line(2, 0, 3, 0, Pen(1, kPaper));
             b.Line(3, 0, 4, 0, Pen(1));
         },
         // The drawing holds clear objects, so the first object states its
         // polarity too.
         "\r\n%ADD10C,1.000000*%\r\n%LPD*%\r\nG54D10*\r\nG01X1000D01*\r\n%LPC*%\r\nX2000D01*\r\nX3000D01*"
         "\r\n%LPD*%\r\nX4000D01*"},
        {"CircleApertures",
         [](Board& b) {
             // The aperture's outer diameter is twice the radius and its hole is that less the pen
             // width: 4 - 1 = 3 here and 4 - 2 = 2 for the thicker ring. At radius 0.25 the result
             // is 0.5 - 1, below zero, so the definition has no hole.
             b.Circle(0, 0, 2, Pen(1), NoFill());           // ring
             b.Circle(5, 0, 0.25, Pen(1), NoFill());        // pen wider than the circle: solid
             b.Circle(10, 0, 2, Pen(2), NoFill());          // same circle, thicker ring
             b.Circle(15, 0, 2, Pen(1), Solid(kInk));       // solid disc
             // The disc before this and this pen are both defined as C,4.000000, but they keep
             // separate codes, D13 and D14. Merging entries by their text would renumber the later
             // apertures.
             b.Line(0, 5, 1, 5, Pen(4));                    // a pen as wide as the ring
             b.Circle(20, 0, 0.1, Pen(1, kPaper), Solid(kPaper));  // a clear disc, as the reader draws it
         },
         "\r\n%ADD10C,4.000000X3.000000*%\r\n%ADD11C,0.500000*%\r\n%ADD12C,4.000000X2.000000*%"
         "\r\n%ADD13C,4.000000*%\r\n%ADD14C,4.000000*%\r\n%ADD15C,0.200000*%"
         "\r\n%LPD*%\r\nG54D10*\r\nX0Y0D03*\r\nG54D11*\r\nX5000Y0D03*\r\nG54D12*\r\nX10000Y0D03*"
         "\r\nG54D13*\r\nX15000Y0D03*\r\nG54D14*\r\nX0Y5000D02*\r\nG01X1000D01*"
         "\r\n%LPC*%\r\nG54D15*\r\nX20000Y0D03*"},
        // Read as filled, the disc would be clear; as the ring of its
        // visible pen it is dark, as is the line before it: the polarity in
        // force is stated once more. (The collecting pass leaves the clear
        // reading in force, so the line states its polarity too.)
        {"RingOfAClearDiscRestatesDarkPolarity",
         [](Board& b) {
             b.Line(0, 0, 1, 0, Pen(1));
             b.Circle(5, 0, 2, Pen(1), Solid(kPaper));
         },
         "\r\n%ADD10C,1.000000*%\r\n%ADD11C,4.000000X3.000000*%\r\n%LPD*%\r\nG54D10*\r\nG01X1000D01*"
         "\r\n%LPD*%\r\nG54D11*\r\nX5000Y0D03*"},
        {"RoundRectOfSquareCorners", [](Board& b) { b.RoundRect(0, 0, 2, 1, 0); },
         "\r\n%ADD10C,1.000000*%\r\nG54D10*\r\nG01X2000D01*\r\nY1000D01*\r\nX0D01*\r\nY0D01*"},
    };
    return cases;
}

// Holds no state; it only carries the case as the test's parameter.
class WrittenText : public testing::TestWithParam<TextCase> {};

TEST_P(WrittenText, MatchesByteForByte) {
    KernelLeakCheck leaks;
    // Compares the whole file, line breaks included, so a changed separator fails a case just as a
    // changed coordinate does.
    EXPECT_EQ(Written(GetParam().build), File(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenText, testing::ValuesIn(TextCases()),
                         [](const testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

TEST(WrittenText, EmptyDrawingIsNineLines) {
    KernelLeakCheck leaks;
    const std::string text = Written([](Board&) {});
    // The header has seven line breaks, two of them in a row after the comment statement, and the
    // trailer adds two. Any stray statement in an empty drawing would raise the count above nine.
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) lines++;
    EXPECT_EQ(lines, 9u);
    EXPECT_EQ(text.substr(text.size() - 8), "\r\nM02*\r\n");
}

// ---- Drawings that must be written alike ---------------------------------------

// The engine's own path of a kind 10 or 18 record, added as a PathObject:
// what those kinds must come out as.
void AddEnginePath(Board& board, int32_t kind, std::vector<ObjectPoint> points) {
    // Both record types are filled from the same points, and the kind decides which one is handed
    // over. The records only point into the vector, which this function owns by value, so it
    // outlives the conversion.
    CurveObject record = Blank<CurveObject>();
    record.header.size = sizeof record;
    record.header.kind = kind;
    record.points = points.data();
    record.count = static_cast<int32_t>(points.size());
    record.pen = Pen(1);
    ClosedCurveObject closed = Blank<ClosedCurveObject>();
    closed.header.size = sizeof closed;
    closed.header.kind = kind;
    closed.points = points.data();
    closed.count = static_cast<int32_t>(points.size());
    closed.pen = Pen(1);
    ObjectPath path;
    std::memset(&path, 0, sizeof path);
    const void* source = kind == kObjectClosedCurve ? static_cast<const void*>(&closed) : &record;
    // A failed assertion leaves only this helper. The board then stays without the path and the
    // calling test carries on to its own comparison.
    ASSERT_EQ(VectorRecordToPath(source, &path), 1);
    // The points and types are copied out before the path is freed, since the path's arrays must
    // not be read after that call.
    std::vector<ObjectPoint> pathPoints(path.points, path.points + path.count);
    std::vector<uint8_t> types(path.types, path.types + path.count);
    VectorFreePath(&path);
    board.Path(pathPoints, types);
}

// Four points make exactly one cubic segment, so the same list serves the Bezier case as well as
// the curve and closed curve cases.
const std::vector<ObjectPoint> kWave = {Pt(0, 0), Pt(1, 2), Pt(2, -1), Pt(3, 0)};

// Two ways of drawing one thing. The expected side is itself a drawing, so these cases fix that
// two kinds agree and leave the exact text to the byte comparison above.
struct AlikeCase {
    const char* name;
    Builder build;
    Builder same;
};

const std::vector<AlikeCase>& AlikeCases() {
    static const std::vector<AlikeCase> cases = {
        {"PolyBezierIsItsBezier", [](Board& b) { b.Curve<PolyBezierObject>(kObjectPolyBezier, kWave); },
         [](Board& b) { b.Bezier(kWave); }},
        {"PolyBezierOfTwoSegmentsIsTwoBeziers",
         [](Board& b) {
             // A poly-Bezier of n segments has 3n + 1 points: seven points make two segments, and
             // the fourth point, (1, 0), ends the first and starts the second. That is why the
             // pair of single Beziers repeats it.
             b.Curve<PolyBezierObject>(kObjectPolyBezier,
                                       {Pt(0, 0), Pt(0, 1), Pt(1, 1), Pt(1, 0), Pt(1, -1), Pt(2, -1), Pt(2, 0)});
         },
         [](Board& b) {
             b.Bezier({Pt(0, 0), Pt(0, 1), Pt(1, 1), Pt(1, 0)});
             b.Bezier({Pt(1, 0), Pt(1, -1), Pt(2, -1), Pt(2, 0)});
         }},
        {"ClosedCurveThroughTheEnginePath", [](Board& b) { b.Curve<ClosedCurveObject>(kObjectClosedCurve, kWave); },
         [](Board& b) { AddEnginePath(b, kObjectClosedCurve, kWave); }},
        {"CurveThroughTheEnginePath", [](Board& b) { b.Curve<CurveObject>(kObjectCurve, kWave); },
         [](Board& b) { AddEnginePath(b, kObjectCurve, kWave); }},
        {"CutCornersAreWrittenRounded", [](Board& b) { b.RoundRect(0, 0, 2, 1, -0.25); },
         [](Board& b) { b.RoundRect(0, 0, 2, 1, 0.25); }},
        {"LayersInCreationOrder",
         [](Board& b) {
             // The line on the added layer starts where this one ends. In creation order the text
             // is that of one polyline with no move; in the other order the file would open with a
             // move to (1, 0).
             b.Line(0, 0, 1, 0);
             LayerDescriptor layer;
             std::memset(&layer, 0, sizeof layer);
             layer.size = sizeof layer;
             LayerReference reference{};
             ASSERT_EQ(VectorAddLayer(b.get(), &layer, &reference, 4), 1);
             VectorSetActiveLayer(b.get(), &reference);
             b.Line(1, 0, 1, 1);
         },
         [](Board& b) { b.Polyline({Pt(0, 0), Pt(1, 0), Pt(1, 1)}); }},
    };
    return cases;
}

class WrittenAlike : public testing::TestWithParam<AlikeCase> {};

TEST_P(WrittenAlike, SameText) {
    KernelLeakCheck leaks;
    const std::string text = Written(GetParam().build);
    EXPECT_EQ(text, Written(GetParam().same));
    // Without this check two drawings that both came out empty would compare equal and the case
    // would pass.
    EXPECT_GT(text.size(), File("").size()) << "nothing was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenAlike, testing::ValuesIn(AlikeCases()),
                         [](const testing::TestParamInfo<AlikeCase>& param) { return std::string(param.param.name); });

// A corner radius of -0.25 is written with the same text as 0.25. Whatever the save does to get
// there must not show in the drawing it was given, so the record is read back afterwards and both
// its radius and its closed-path flag are checked.
TEST(EnginePaths, TheCallersDrawingIsNotChanged) {
    KernelLeakCheck leaks;
    Board board;
    board.RoundRect(0, 0, 2, 1, -0.25);
    TempFile out;
    ASSERT_EQ(Save(board.get(), out.path()), 1);
    const std::vector<ObjectEntry> entries = testsupport::ListObjects(board.get());
    ASSERT_EQ(entries.size(), 1u);
    RoundRectObject record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(VectorGetObjectData(board.get(), &entries[0], kObjectRoundRect, &record), 1);
    const double radius = record.cornerRadius;  // a packed field: compared as a copy
    EXPECT_EQ(radius, -0.25);
    EXPECT_EQ(record.flags & ROUNDRECT_CLOSED_PATH, 0);
    VectorFreeObjectData(kObjectRoundRect, &record);
}

// ---- Values that cannot be written -------------------------------------------------

struct UnwritableCase {
    const char* name;
    Builder build;
};

TEST(Unwritable, ObjectsAreSkippedInBothPasses) {
    // Each case holds a value that is not finite, or becomes so on the way to the file: 1e306 is
    // an ordinary double, but times 1000 it passes the largest one, about 1.8e308, and turns
    // infinite.
    const std::vector<UnwritableCase> cases = {
        {"LineNaN", [](Board& b) { b.Line(kNaN, 0, 1, 1, Pen(7)); }},
        {"LineScaledPastTheRange", [](Board& b) { b.Line(0, 0, 1e306, 1, Pen(7)); }},
        {"PointInf", [](Board& b) { b.Point(0, kInf, Pen(7)); }},
        {"CircleRadiusInf", [](Board& b) { b.Circle(0, 0, kInf, Pen(1), Solid(kInk)); }},
        {"ClearCircleRadiusNaN", [](Board& b) { b.Circle(0, 0, kNaN, Pen(1, kPaper), Solid(kPaper)); }},
        {"ArcStartNaN", [](Board& b) { b.Arc(0, 0, 1, kNaN, 90, Pen(7)); }},
        {"ArcSweepInf", [](Board& b) { b.Arc(0, 0, 1, 0, -kInf, Pen(7)); }},
        {"ChordRadiusNaN", [](Board& b) { b.RoundShape(kObjectChord, 0, 0, kNaN, 0, 90, Pen(7), Solid(kInk)); }},
        {"EllipseRadiusInf", [](Board& b) { b.Ellipse(0, 0, kInf, 1, Pen(7), NoFill()); }},
        {"PolygonPointNaN", [](Board& b) { b.Polygon({Pt(0, 0), Pt(kNaN, 1), Pt(1, 1)}, Pen(7), Solid(kInk)); }},
        {"PolylinePointInf", [](Board& b) { b.Polyline({Pt(0, 0), Pt(1, -kInf)}, Pen(7)); }},
        {"BezierPointNaN", [](Board& b) { b.Bezier({Pt(0, 0), Pt(0, 1), Pt(kNaN, 1), Pt(1, 0)}, Pen(7)); }},
        {"PathPointInf", [](Board& b) { b.Path({Pt(0, 0), Pt(kInf, 0)}, {6, 2}, Pen(7)); }},
        {"RoundRectCornerNaN", [](Board& b) { b.RoundRect(0, 0, 1, 1, kNaN, Pen(7)); }},
        {"ClosedCurvePointNaN",
         [](Board& b) { b.Curve<ClosedCurveObject>(kObjectClosedCurve, {Pt(0, 0), Pt(1, kNaN), Pt(2, 0)}, Pen(7)); }},
    };
    // Each unwritable object before a line leaves exactly the line's file:
    // no definition, no polarity, no selection of its own.
    const std::string expected = File("\r\n%ADD10C,5.000000*%\r\nG54D10*\r\nG01X1000Y500D01*");
    // One expected text serves all cases because a trace of the skipped object would change it.
    // Had the collecting pass counted a pen of width 7, that pen would hold D10 and the line would
    // move to D11. Had it counted the clear circle, the line would be preceded by a %LPD*%
    // statement.
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        const std::string text = Written([&](Board& b) {
            c.build(b);
            b.Line(0, 0, 1, 0.5, Pen(5));
        });
        EXPECT_EQ(text, expected);
    }
}

TEST(Unwritable, StatementTooLongForTheBufferIsNotWrittenAtAll) {
    KernelLeakCheck leaks;
    Board board;
    // Four coordinates of some 250 digits each: the arc statement exceeds
    // the 799 characters of one statement.
    board.Arc(0, 0, 1e250, 45, 90);
    board.Line(0, 0, 1, 0);
    TempFile out;
    // The overlong statement is reported with the same status as a failed write, and like a failed
    // write in the drawing pass it does not stop the save.
    EXPECT_EQ(Save(board.get(), out.path()), -5);
    const std::string text = out.Read();
    EXPECT_EQ(text.find("G03"), std::string::npos);
    // The move to the arc's start has only two such coordinates, some 506 digits, and fits. So the
    // file holds the move and G75, and only the arc statement itself is absent.
    EXPECT_NE(text.find("G75*"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - kTrailer.size()), kTrailer);
    // The save goes on with the next object. The arc never reached the file,
    // so no mode is in force yet and the draw states linear interpolation.
    EXPECT_NE(text.find("\r\nX0Y0D02*\r\nG01X1000D01*"), std::string::npos);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 800u);
}

// ---- The aperture table ----------------------------------------------------------

TEST(ApertureTable, HoldsD10ToD9999) {
    // Codes D10 to D9999 are 9999 - 10 + 1 = 9990 entries. Widths are met in rising order, so
    // width w gets code w + 9, and the last one, 9990, lands on D9999.
    KernelLeakCheck leaks;
    Board board;
    for (int32_t width = 1; width <= 9990; width++) board.Line(0, width, 1, width, Pen(width));
    TempFile out;
    ASSERT_EQ(Save(board.get(), out.path()), 1);
    const std::string text = out.Read();
    EXPECT_NE(text.find("\r\n%ADD9999C,9990.000000*%\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nG54D9999*\r\n"), std::string::npos);
    EXPECT_EQ(text.find("D10000"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - kTrailer.size()), kTrailer);
}

// The table overflows while apertures are still being collected. The 9990 definitions that fit are
// already in the file, but the save stops there: no selection, no drawing and, unlike a failure in
// the drawing pass, no trailer.
TEST(ApertureTable, OneMoreDistinctApertureFailsTheSave) {
    KernelLeakCheck leaks;
    Board board;
    for (int32_t width = 1; width <= 9991; width++) board.Line(0, 0, 1, 0, Pen(width));
    TempFile out;
    EXPECT_EQ(Save(board.get(), out.path()), -15);
    const std::string text = out.Read();
    size_t definitions = 0;
    for (size_t at = text.find("%ADD"); at != std::string::npos; at = text.find("%ADD", at + 1)) definitions++;
    EXPECT_EQ(definitions, 9990u);
    EXPECT_EQ(text.find("G54"), std::string::npos);
    EXPECT_EQ(text.find("M02"), std::string::npos);
}

// ---- Failures ------------------------------------------------------------------------

// Two lines with apertures of their own. Writes: 1 header, 2 and 3 the
// definitions, 4 "G54D10", 5 the first line, 6 "G54D11", 7 the move and 8
// the draw of the second line, 9 the trailer. The first draw that reaches
// the file states linear interpolation.
void TwoLines(Board& b) {
    // The pens differ so that each line has its own definition and selection, and the second line
    // starts away from the end of the first, at (2, 2) and not (1, 0), so that it needs a move.
    // Changing either would shift the write numbers used in the failure cases.
    b.Line(0, 0, 1, 0, Pen(1));
    b.Line(2, 2, 3, 2, Pen(2));
}
const std::string kDefinitions = "\r\n%ADD10C,1.000000*%\r\n%ADD11C,2.000000*%";
const std::string kFirstLine = "\r\nG54D10*\r\nG01X1000D01*";
const std::string kSecondLine = "\r\nG54D11*\r\nX2000Y2000D02*\r\nX3000D01*";
// The second line as it reads when the first line's draw did not reach the file. The mode counts
// as set only once a statement carrying it has been written, so G01 shifts to this draw.
const std::string kSecondLineFirstDrawn = "\r\nG54D11*\r\nX2000Y2000D02*\r\nG01X3000D01*";

struct FailureCase {
    const char* name;
    // Counted from 1 over the writes of one save. Only that single write fails; the ones after it
    // succeed, which is why later statements still appear in the expected texts. A whole save
    // makes nine writes, so 10 stands for no failure.
    long failingWrite;
    int32_t status;
    std::string text;
};

TEST(Failures, EveryWriteThatFails) {
    // Failures fall into two groups. Up to the last definition a failed write ends the save at
    // once, leaving what was written so far and no trailer. After that, only the object at hand is
    // given up: when the first selection fails, its line is not drawn either, as it would come out
    // with the wrong aperture, and the next object starts afresh.
    const std::vector<FailureCase> cases = {
        {"Header", 1, -5, ""},
        {"SecondDefinition", 3, -5, kHeader + "\r\n%ADD10C,1.000000*%"},
        // The writing pass goes on and the trailer is still written; the
        // first failure is what the save reports.
        {"FirstSelection", 4, -5, kHeader + kDefinitions + kSecondLineFirstDrawn + kTrailer},
        {"FirstLine", 5, -5, kHeader + kDefinitions + "\r\nG54D10*" + kSecondLineFirstDrawn + kTrailer},
        {"LastDraw", 8, -5,
         kHeader + kDefinitions + kFirstLine + "\r\nG54D11*\r\nX2000Y2000D02*" + kTrailer},
        {"Trailer", 9, -5, kHeader + kDefinitions + kFirstLine + kSecondLine},
        {"None", 10, 1, kHeader + kDefinitions + kFirstLine + kSecondLine + kTrailer},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        Board board;
        TwoLines(board);
        TempFile out;
        // Set after the drawing and the temporary file exist, so that only writes of the save are
        // counted, and cleared again before the file is read back.
        KernelFailWrite(c.failingWrite);
        EXPECT_EQ(Save(board.get(), out.path()), c.status);
        KernelClearFaults();
        EXPECT_EQ(out.Read(), c.text);
    }
}

TEST(Failures, FileThatCannotBeCreated) {
    KernelLeakCheck leaks;
    Board board;
    TwoLines(board);
    // The folder does not exist, so creating the file fails. This has its own status, -14, apart
    // from the -5 of a failed write, and no file may remain open afterwards.
    EXPECT_EQ(Save(board.get(), "/nonexistent-folder/board.gbr"), -14);
    EXPECT_EQ(KernelOpenFiles(), 0);
}

TEST(Failures, TheWriterTakesNoMemory) {
    KernelLeakCheck leaks;
    Board board;
    TwoLines(board);
    TempFile out;
    KernelFailAllocation(1, 1);
    // The status is kept in a variable so that the fault can be cleared before the checks run. The
    // save has to succeed and give the complete file with the allocation fault in place.
    const int32_t status = Save(board.get(), out.path());
    KernelClearFaults();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.Read(), kHeader + kDefinitions + kFirstLine + kSecondLine + kTrailer);
}

TEST(Failures, CopyOfAnUnpreparedDrawingIsRefused) {
    KernelLeakCheck leaks;
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);  // never given to VectorInit
    TempFile out;
    // The drawing has to be refused before the output is opened. A refusal after that point would
    // leave an empty file behind, as a failed header write does.
    EXPECT_EQ(Save(&drawing, out.path()), VECTOR_E_ARGUMENT);
    EXPECT_FALSE(std::ifstream(out.path()).good()) << "no file is created";
}

// ---- Real files ---------------------------------------------------------------------------

// Corpus files up to maxBytes, from the corpus index.
std::vector<std::string> CorpusFiles(size_t maxBytes) {
    // Gives an empty list when there is no corpus folder, and also when the index cannot be
    // opened, because then no line can be read from it. A row with fewer than three tab-separated
    // fields is passed over.
    std::vector<std::string> files;
    const std::string dir = testsupport::CorpusDir();
    if (dir.empty()) return files;
    std::ifstream index(dir + "/INDEX.tsv");
    std::string line;
    std::getline(index, line);  // column names
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        std::string source, path, bytes;
        // The first field is read only to step over it; the path and the size are what is used.
        if (!std::getline(fields, source, '\t') || !std::getline(fields, path, '\t') ||
            !std::getline(fields, bytes, '\t'))
            continue;
        // The limit is inclusive. A size field that is not a number converts to 0, so such a file
        // is kept.
        if (std::strtoull(bytes.c_str(), nullptr, 10) <= maxBytes) files.push_back(dir + "/" + path);
    }
    return files;
}

constexpr size_t kRoundTripBytes = 100000;

TEST(RoundTrip, CorpusFilesLoadAgainAfterSaving) {
    if (testsupport::CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the project";
    size_t loaded = 0;
    for (const std::string& path : CorpusFiles(kRoundTripBytes)) {
        SCOPED_TRACE(path);
        KernelLeakCheck leaks;
        Drawing original;
        // Files that do not load with status 1 are left out and not counted as failures, since
        // this test is about saving. The counter below keeps a run in which nothing loaded from
        // passing as if it had checked something.
        if (testsupport::LoadIntoDrawing(path, original.get()) != 1) continue;
        loaded++;
        TempFile saved;
        ASSERT_EQ(Save(original.get(), saved.path()), 1);
        // A drawing made only of zero-length strokes at the start position
        // leaves no drawing statement in the file, because a draw to the
        // current position is dropped; such a file loads with 0.
        const std::string text = saved.Read();
        // Aperture codes start at D10, so a selection such as "G54D10*" or "G54D101*" contains
        // neither of these strings and only real draws and flashes match.
        const bool draws = text.find("D01*") != std::string::npos || text.find("D03*") != std::string::npos;
        Drawing again;
        EXPECT_EQ(testsupport::LoadIntoDrawing(saved.path(), again.get()), draws ? 1 : 0);
    }
    if (loaded == 0) GTEST_SKIP() << "the reader does not draw yet: no corpus file loaded with status 1";
}

// Straight strokes after an arc: circular interpolation stays in force in
// every reader until G01, so each must come back a line, object for object.
TEST(RoundTrip, LinesAfterAnArcComeBackAsLines) {
    KernelLeakCheck leaks;
    Board board;
    // The arc ends at (0, 1), where the first line starts, and each line starts where the one
    // before it ends. With no move in between, only a G01 on the first line separates it from the
    // arc.
    board.Arc(0, 0, 1, 0, 90);
    board.Line(0, 1, -1, 1);
    board.Line(-1, 1, -1, -1);
    board.Line(-1, -1, 2, -1);
    TempFile saved;
    ASSERT_EQ(Save(board.get(), saved.path()), 1);
    Drawing again;
    ASSERT_EQ(testsupport::LoadIntoDrawing(saved.path(), again.get()), 1);
    const std::vector<ObjectEntry> objects = testsupport::ListObjects(again.get());
    ASSERT_EQ(objects.size(), 4u) << saved.Read();
    ASSERT_EQ(objects[0].kind, kObjectArc);
    ArcObject arc;
    std::memset(&arc, 0, sizeof arc);
    ASSERT_EQ(VectorGetObjectData(again.get(), &objects[0], kObjectArc, &arc), 1);
    // One unit of the file's last decimal is 0.001, which is the tolerance for lengths. For the
    // sweep, an end point off by half a unit at radius 1 turns the angle by about 0.03 degrees,
    // within the 0.1 allowed.
    EXPECT_NEAR(arc.centre.x, 0.0, 1e-3);
    EXPECT_NEAR(arc.centre.y, 0.0, 1e-3);
    EXPECT_NEAR(arc.radius, 1.0, 1e-3);
    EXPECT_NEAR(arc.sweep, 90.0, 0.1);
    VectorFreeObjectData(kObjectArc, &arc);
    // Start x, start y, end x and end y of each line. Row i belongs to object i + 1, since object
    // 0 is the arc.
    const double ends[3][4] = {{0, 1, -1, 1}, {-1, 1, -1, -1}, {-1, -1, 2, -1}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // The kind must be settled before the record is read, because the buffer below is laid out
        // for a line and for no other kind.
        ASSERT_EQ(objects[i + 1].kind, kObjectLine);
        LineObject line;
        std::memset(&line, 0, sizeof line);
        ASSERT_EQ(VectorGetObjectData(again.get(), &objects[i + 1], kObjectLine, &line), 1);
        // These are expectations and not assertions, so a wrong coordinate still lets the loop
        // reach the call that frees the record.
        EXPECT_NEAR(line.p0.x, ends[i][0], 1e-3);
        EXPECT_NEAR(line.p0.y, ends[i][1], 1e-3);
        EXPECT_NEAR(line.p1.x, ends[i][2], 1e-3);
        EXPECT_NEAR(line.p1.y, ends[i][3], 1e-3);
        VectorFreeObjectData(kObjectLine, &line);
    }
}

// ---- A peer reader --------------------------------------------------------------------------

void ExpectGerbvReadsCleanly(const std::string& name, const std::string& path, const std::string& text) {
    SCOPED_TRACE(name);
    // For a text shorter than the trailer the subtraction would wrap round to a huge position and
    // substr would throw. Starting at 0 instead turns that case into an ordinary mismatch.
    EXPECT_EQ(text.substr(text.size() < kTrailer.size() ? 0 : text.size() - kTrailer.size()), kTrailer);
    EXPECT_EQ(testsupport::GerbvComplaints(path, text.find("%ADD") != std::string::npos), "");
}

void ExpectGerbvReadsCleanly(const std::string& name, const Builder& build) {
    Board board;
    build(board);
    TempFile out("", ".gbr");
    // A failed save leaves only this helper, so the remaining drawings are still tried.
    ASSERT_EQ(Save(board.get(), out.path()), 1) << name;
    ExpectGerbvReadsCleanly(name, out.path(), out.Read());
}

// Takes its drawings from the same tables as the text tests, so a case added there is put to the
// peer reader as well, both halves of a pair included. The full aperture table and the corpus
// files follow.
TEST(Gerbv, ReadsEveryFileTheWriterWrites) {
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    KernelLeakCheck leaks;
    for (const TextCase& c : TextCases()) ExpectGerbvReadsCleanly(c.name, c.build);
    for (const AlikeCase& c : AlikeCases()) {
        ExpectGerbvReadsCleanly(std::string(c.name) + " (first)", c.build);
        ExpectGerbvReadsCleanly(std::string(c.name) + " (second)", c.same);
    }
    ExpectGerbvReadsCleanly("FullApertureTable", [](Board& b) {
        for (int32_t width = 1; width <= 9990; width++) b.Line(0, width, 1, width, Pen(width));
    });
    for (const std::string& path : CorpusFiles(kRoundTripBytes)) {
        Drawing original;
        if (testsupport::LoadIntoDrawing(path, original.get()) != 1) continue;
        TempFile saved("", ".gbr");
        ASSERT_EQ(Save(original.get(), saved.path()), 1) << path;
        // A gerbv that reads no block apertures is not asked to read them in
        // a saved file when it cannot read them in the original either.
        const std::string text = saved.Read();
        // The original is put to the reader only when the saved text holds a block aperture,
        // because the search comes first and ends the condition for all other files.
        if (text.find("%ABD") != std::string::npos && !testsupport::GerbvComplaints(path, true).empty()) continue;
        ExpectGerbvReadsCleanly(path, saved.path(), text);
    }
}

}  // namespace

// ---- Words beyond the direct formatting ------------------------------------------

// Coordinates whose output units reach 2^52 and beyond are printed by the
// library's "%.0f"; just below, by the writer itself. Both must give the
// library's text, in flashes, draws, arcs and half circles alike.
std::string Whole(double value) {
    // The largest double prints as 309 digits with "%.0f"; a sign and the end mark make 311
    // characters, so the buffer holds any finite value.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

TEST(WrittenWords, LargeCoordinatesReadAsTheLibraryPrintsThem) {
    KernelLeakCheck leaks;
    // From 2^52 on, neighbouring doubles are at least 1 apart and have no fraction. The list has
    // the last whole value below that bound, the bound itself and values well past it, one of them
    // negative, and ends with an ordinary nine-digit one.
    for (double units : {0x1p52 - 1.0, 0x1p52, 0x1p52 + 2.0, 1e16, -1e17, 9.5e18, 1e22, 123456789.0}) {
        SCOPED_TRACE(units);
        const double at = units / 1000.0;  // drawing units: output units / 1000
        const std::string text = Written([&](Board& b) {
            b.Point(at, -at);
            b.Line(0, 0, at, 0);
            b.Arc(0, 0, at, 0, 90);
            // A negative entry of the list makes the coordinate negative, so the radii take its
            // magnitude. The width stays twice the height, which gives the half circles written
            // with G02.
            b.Ellipse(0, 0, std::fabs(at), std::fabs(at) / 2, Pen(1), NoFill());
        });
        // The expected word is computed from the coordinate and not from the list's value, because
        // dividing by 1000 and multiplying again need not give back the same double.
        const std::string x = Whole(at * 1000.0);
        const std::string y = Whole(-at * 1000.0);
        EXPECT_NE(text.find("\r\nX" + x + "Y" + y + "D03*"), std::string::npos);
        EXPECT_NE(text.find("\r\nG01X" + x + "D01*"), std::string::npos);
        EXPECT_NE(text.find("\r\nG03X"), std::string::npos);
        EXPECT_NE(text.find("\r\nG75*\r\nG02X"), std::string::npos);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // No word is ever cut or left without its digits.
            EXPECT_EQ(line.find("X-D"), std::string::npos);
            EXPECT_EQ(line.find("XD"), std::string::npos);
        }
    }
}

// Aperture selections of every number of digits.
TEST(WrittenWords, ApertureSelectionsOfEveryLength) {
    KernelLeakCheck leaks;
    const std::string text = Written([](Board& b) {
        // Width w gets code w + 9, so 1200 widths reach D1209. That covers codes of two, three and
        // four digits.
        for (int32_t width = 1; width <= 1200; width++) b.Line(0, 0, 1, width * 0.001, Pen(width));
    });
    // The codes sit at both ends of each length: 10 and 99, 100 and 999, then 1000 and the last
    // one in use. The asterisk in the searched text keeps G54D10 from being found inside G54D100.
    for (int32_t code : {10, 99, 100, 999, 1000, 1209}) {
        EXPECT_NE(text.find("\r\nG54D" + std::to_string(code) + "*\r\n"), std::string::npos) << code;
    }
}
