// Coordinate blocks, D codes and G codes through whole parses: positions,
// transforms, axis swap, incremental blocks, arc centres in both quadrant
// modes, modal circular interpolation, regions, and out-of-memory at every
// allocation of a load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

// The pen colour the worked example expects on a line drawn in dark polarity.
constexpr uint32_t kDark = 200;

// Records are packed to 4 bytes, so their doubles may sit off their natural
// alignment: checks that bind references take them by value.
template <class T>
T V(T value) {
    return value;
}


using testsupport::Describe;
using testsupport::N;

using Lines = std::vector<std::string>;

// Parses text; inspect sees the context before the teardown.
int32_t Parse(const std::string& text, DrawingHandle* drawing,
              const std::function<void(gbr::ParserContext&)>& inspect = nullptr) {
    // The temporary file is a local, so it stays on disk until the handle opened on the next line
    // has been closed below. Every step after the parse runs whatever status it returned, so a
    // load that fails is closed and torn down like one that succeeds.
    TempFile file(text);
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    EXPECT_GE(handle, 0);
    gbr::ParserContext context{};
    // The drawing belongs to the calling test, which reads its objects after this function
    // returns. The context therefore only borrows the pointer.
    context.ownsDrawing = 0;
    context.emitObjects = 1;
    context.drawing = drawing;
    const int32_t status = gbr::ParseFile(context, handle);
    // The default nullptr makes an empty std::function, which tests false, so callers that only
    // need the status can leave the argument out. The call has to come before the teardown because
    // it reads state held in the context.
    if (inspect) inspect(context);
    KernelFileClose(handle);
    // The borrowed pointer is cleared first, so the teardown has no way to reach the caller's
    // drawing.
    context.drawing = nullptr;
    gbr::ParserTeardown(context);
    return status;
}

// One Gerber text and the objects it must leave, written as Describe prints them and in the
// drawing's order. The text carries no M02, since RunCases adds it.
struct FileCase {
    const char* name;
    std::string text;
    Lines objects;
    // Cases that draw something rely on this default. A text that parses but leaves no object must
    // give 0, so those cases state it next to their empty list.
    int32_t status = 1;
};

// Each case gets a fresh drawing and context, so modes, apertures and the current point start from
// the reader's defaults. The cases lean on those defaults: without an FS command X5000 reads as 5,
// a unit of 0.001, and without an AD command a flash is a circle of radius 0.005.
void RunCases(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        // Locals are destroyed in reverse order, so declaring the drawing after the leak check
        // releases it before the check ends. The other tests here keep the same order.
        Drawing drawing;
        EXPECT_EQ(Parse(c.text + "\nM02*\n", drawing.get()), c.status);
        EXPECT_EQ(Describe(drawing.get()), c.objects);
    }
}

// ---- The worked example -------------------------------------------------------------------

TEST(WorkedExample, OneLineAsTheEngineHoldsIt) {
    KernelLeakCheck leaks;
    Drawing drawing;
    // FSLAX24Y24 gives four decimals, so X10000 is 10000 / 10^4 = 1 inch. The 0.010 aperture is
    // thin enough that its pen width falls to the minimum checked below.
    const char* text = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nG54D10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n";
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get()), 1);
    ASSERT_EQ(VectorLayerCount(drawing.get()), 1);
    // Zero-filled, so the name is terminated when the cast below reads it as a char16_t string.
    uint16_t name[16] = {};
    VectorLayerName(drawing.get(), 0, name, 16);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"Layer1");
    const auto entries = testsupport::ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].kind, kObjectLine);
    LineObject line;
    // Clears the record first, so a field the engine does not write compares as 0 and not as stack
    // contents.
    std::memset(&line, 0, sizeof line);
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectLine, &line), 1);
    EXPECT_EQ(line.header.size, 152);
    EXPECT_EQ(line.header.kind, kObjectLine);
    EXPECT_EQ(V(line.p0.x), 0.0);
    EXPECT_EQ(V(line.p0.y), 0.0);
    EXPECT_EQ(V(line.p1.x), 1.0);
    EXPECT_EQ(V(line.p1.y), 0.0);
    EXPECT_EQ(V(line.p1.z), 0.0);
    EXPECT_EQ(line.pen.size, 64);
    EXPECT_EQ(line.pen.width1, 1);  // trunc(0.010 x 72) = 0, taken as 1, ceil(1 / 72)
    EXPECT_EQ(line.pen.width2, 1);
    EXPECT_EQ(line.pen.color, kDark);
    EXPECT_EQ(VectorObjectRotation(drawing.get(), &entries[0]), 0.0);
}

// ---- Coordinate blocks ----------------------------------------------------------------------

TEST(CoordinateBlocks, PositionsAndOperations) {
    // Some results need a trace. In "two X words" the first X moves the current point to 1 and the
    // second gives the end, so a single line from 1 to 2 appears. "Offset before mirror" gives -(1
    // + 0.5) = -1.5, where mirroring first would give -0.5. "Trailing zeros" fills digits on the
    // right up to the six of format 24: 15 becomes 150000, or 15, and -1 becomes -100000, or -10.
    // In "undefined aperture" D11 is not defined, so the flash still uses D10's square.
    RunCases({
        {"one word keeps the other axis", "X5000Y7000D02*D01*X100*", {"line 5,7 0.1,7"}},
        {"two X words", "X1000X2000D01*", {"line 1,0 2,0"}},
        {"lower case", "x1000y2000d01*", {"line 0,0 1,2"}},
        {"incremental twice", "G91*X100Y0D01*X100Y0D01*", {"line 0,0 0.1,0", "line 0.1,0 0.2,0"}},
        {"incremental one axis", "X1000Y1000D02*G91*Y-500D01*X250D01*", {"line 1,1 1,0.5", "line 1,0.5 1.25,0.5"}},
        {"back to absolute", "G91*X100Y100D02*G90*X100Y300D01*", {"line 0.1,0.1 0.1,0.3"}},
        {"offset before mirror", "%OFA0.5*%%MIA1*%X1000Y0D01*", {"line 0,0 -1.5,0"}},
        {"scale", "%SFA2B0.5*%X1000Y1000D01*", {"line 0,0 2,0.5"}},
        {"image offset", "%IOA1B-2*%X0Y0D01*", {"line 0,0 1,-2"}},
        {"format", "%FSLAX24Y24*%X12345Y-10000D01*", {"line 0,0 1.2345,-1"}},
        {"trailing zeros", "%FSTAX24Y24*%X15Y-1D01*", {"line 0,0 15,-10"}},
        {"a lone D01 only sets the operation", "D01*", {}, 0},
        {"modal D01", "D01*X1000Y0*Y1000*", {"line 0,0 1,0", "line 1,0 1,1"}},
        {"a lone D03 flashes", "X1000Y0D02*D03*", {"circle 1,0 r=0.005"}},
        {"operation 5 does nothing", "X1000Y0D05*", {}, 0},
        {"no digits leave the position", "X1000Y0D02*X*D01*Y1000*", {"line 1,0 1,1"}},
        {"D10 selects and keeps D01", "%ADD10C,0.1*%D01*D10*X1000Y1000*", {"line 0,0 1,1"}},
        {"D10 inside a block ends it", "%ADD10C,0.1*%X1000D10*X2000D01*", {"line 1,0 2,0"}},
        {"undefined aperture", "%ADD10R,1X1*%D10*D11*X1000Y0D03*", {"rect 0.5,-0.5 1.5,0.5"}},
        {"G54 with blanks", "%ADD10R,1X1*%G54 * D10*X0Y0D03*", {"rect -0.5,-0.5 0.5,0.5"}},
    });
}

// The file's X words address the plotter's Y axis under AS AY BX, whatever
// else the block holds; I goes with X and J with Y.
TEST(CoordinateBlocks, AxisSwap) {
    // Put in front of each case's text, so the swap is in force before the first coordinate is
    // read.
    const std::string swap = "%ASAYBX*%";
    // With the swap, X1000Y2000 lands on plotter (2, 1). An offset is added along the file's axis
    // before the exchange: A0.5 with X1000 gives 1.5 on plotter Y. In "centre offsets" the start
    // is plotter (1, 0) and J-1000 acts on plotter X, which puts the centre at (0, 0). G03 still
    // runs counter-clockwise in plotter coordinates, from (1, 0) to (0, 1).
    RunCases({
        {"both words", swap + "X1000Y2000D01*", {"line 0,0 2,1"}},
        {"X alone moves plotter Y", swap + "X1000Y2000D02*X3000D01*", {"line 2,1 2,3"}},
        {"Y alone moves plotter X", swap + "X1000Y2000D02*Y5000D01*", {"line 2,1 5,1"}},
        {"two X words", swap + "X1000X2000D01*", {"line 0,1 0,2"}},
        {"incremental", swap + "G91*X1000D01*Y2000D01*", {"line 0,0 0,1", "line 0,1 2,1"}},
        {"offsets follow their file axis", swap + "%OFA0.5B0*%X1000Y0D01*", {"line 0,0 0,1.5"}},
        {"centre offsets", swap + "X0Y1000D02*G75*G03X1000Y0I0J-1000D01*", {"arc c=0,0 r=1 0+90"}},
        {"J given first", swap + "X0Y1000D02*G75*G03J-1000I0X1000Y0D01*", {"arc c=0,0 r=1 0+90"}},
        {"back to AX BY", swap + "%ASAXBY*%X1000Y2000D01*", {"line 0,0 1,2"}},
    });
}

// ---- Arc centres ------------------------------------------------------------------------------

std::string Coordinate(char letter, double value) {
    // Writes the value as a whole number of millionths, matching the six decimals of the
    // FSLAX36Y36 header used below: 2.5 becomes X2500000. Rounding, not truncating, keeps a
    // product such as 2499999.9999 from losing a unit.
    char text[48];
    std::snprintf(text, sizeof text, "%c%lld", letter, std::llround(value * 1e6));
    return text;
}

// The order of the two angles also sets the direction: rising means G03, falling means G02. Both
// must lie in the same quadrant, because the text built from them is read under G74.
struct QuadrantArc {
    double from, to;  // degrees, in the block's direction
};

// An arc of radius 1 around (2, 3) written in single-quadrant form: offsets
// as magnitudes from the start point.
std::string SingleQuadrantArc(QuadrantArc arc, bool incremental = false) {
    const double pi = std::acos(-1.0);
    const double sx = 2 + std::cos(arc.from * pi / 180), sy = 3 + std::sin(arc.from * pi / 180);
    const double ex = 2 + std::cos(arc.to * pi / 180), ey = 3 + std::sin(arc.to * pi / 180);
    // The start as the reader will see it after six-decimal rounding. Increments and centre
    // offsets are measured from this point and not from the exact one, so the end and the centre
    // do not inherit the start's rounding error.
    const double rsx = std::llround(sx * 1e6) / 1e6, rsy = std::llround(sy * 1e6) / 1e6;
    std::string text = "%FSLAX36Y36*%G74*" + Coordinate('X', sx) + Coordinate('Y', sy) + "D02*";
    if (incremental) text += "G91*";
    text += arc.to > arc.from ? "G03" : "G02";
    if (incremental) {
        text += Coordinate('X', std::llround(ex * 1e6) / 1e6 - rsx) +
                Coordinate('Y', std::llround(ey * 1e6) / 1e6 - rsy);
    } else {
        text += Coordinate('X', ex) + Coordinate('Y', ey);
    }
    // Only magnitudes are written, so the reader has to find the signs itself. An arc starting at
    // 120 degrees starts at (1.5, 3.866025) and gets I500000J866025, though the centre lies to the
    // right of it and below. The offsets are the same in incremental mode, as they are always
    // relative to the start.
    text += Coordinate('I', std::fabs(rsx - 2)) + Coordinate('J', std::fabs(rsy - 3)) + "D01*";
    return text;
}

// Runs each arc in absolute and incremental form. The pairs cover both directions in all four
// quadrants, first at 30 degrees from the axes and then reaching to within a few degrees of them.
// None starts on an axis; those starts are in the next test.
TEST(ArcCentres, SingleQuadrantOffAxisInEveryQuadrant) {
    const QuadrantArc arcs[] = {
        {30, 60}, {60, 30}, {120, 150}, {150, 120}, {210, 240}, {240, 210}, {300, 330}, {330, 300},
        {5, 85},  {85, 5},  {100, 170}, {260, 190}, {280, 350}, {359, 271},
    };
    for (bool incremental : {false, true}) {
        for (const QuadrantArc& arc : arcs) {
            const std::string text = SingleQuadrantArc(arc, incremental);
            SCOPED_TRACE(text);
            KernelLeakCheck leaks;
            Drawing drawing;
            // Starting values that differ from the expected (2, 3), so a parse that never sets a
            // centre fails the comparison.
            double centreX = 0, centreY = 0;
            // The text ends without M02, so this also expects the reader to accept the end of the
            // file as the end of the program.
            EXPECT_EQ(Parse(text, drawing.get(),
                            [&](gbr::ParserContext& ctx) {
                                centreX = ctx.gstate.centreX;
                                centreY = ctx.gstate.centreY;
                            }),
                      1);
            // The tolerance can be this tight because start and offset are both rounded to six
            // decimals and the centre is a whole number: their sum hits 2 or 3 up to
            // floating-point error.
            EXPECT_NEAR(centreX, 2.0, 1e-9);
            EXPECT_NEAR(centreY, 3.0, 1e-9);
            const Lines objects = Describe(drawing.get());
            ASSERT_EQ(objects.size(), 1u);
            double cx = 0, cy = 0, r = 0, start = 0, sweep = 0;
            // Matching all five numbers also proves that the object is an arc; a line or a polygon
            // stops the test here.
            ASSERT_EQ(std::sscanf(objects[0].c_str(), "arc c=%lf,%lf r=%lf %lf+%lf", &cx, &cy, &r, &start, &sweep), 5)
                << objects[0];
            // Within the rounding of the six-decimal coordinates.
            EXPECT_NEAR(r, 1.0, 1e-5);
            // The drawing holds arcs counter-clockwise whichever way the file runs them, so the
            // start is the smaller angle. A G02 from 60 to 30 is expected as 30+30.
            EXPECT_NEAR(start, std::fmin(arc.from, arc.to), 1e-3);
            EXPECT_NEAR(sweep, std::fabs(arc.to - arc.from), 1e-3);
        }
    }
}

TEST(ArcCentres, SignRuleCasesAndMalformedArcs) {
    // Under G75 a clockwise arc is stored from its end: "G75 after G74" runs from 0 clockwise to
    // 90, which is 270 degrees, and reads 90+270. An end equal to the start makes a full circle.
    // In "G74 malformed" the centre (0.1, -0.1) is about 0.141 from the start but sqrt(0.9² +
    // 0.1²) = 0.905539 from the end, and the radius expected is the end's.
    RunCases({
        // Starting on an axis through the centre: the sign rule's own centre.
        {"G74 quarter from the right", "X1000Y0D02*G74*G03X0Y1000I1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"G74 quarter from the top", "X0Y1000D02*G74*G02X1000Y0I0J1000D01*", {"arc c=0,0 r=1 0+90"}},
        {"G74 from the left, downwards", "X-1000Y0D02*G74*G03X0Y-1000I1000J0D01*", {"arc c=0,0 r=1 180+90"}},
        {"G74 from below, clockwise", "X0Y-1000D02*G74*G02X-1000Y0I0J1000D01*", {"arc c=0,0 r=1 180+90"}},
        {"G74 I before the coordinates", "X1000Y0D02*G74*G03I1000J0X0Y1000D01*", {"arc c=0,0 r=1 0+90"}},
        // No candidate agrees: the sign rule's centre stays.
        {"G74 malformed", "X0Y0D02*G74*G03X1000Y0I100J100D01*", {"arc c=0.1,-0.1 r=0.905539 135+128.66"}},
        {"G74 arc longer than a quadrant", "X1000Y0D02*G74*G02X0Y1000I1000J0D01*", {"arc c=0,0 r=1 90+90"}},
        {"G75 signed offsets", "X1000Y0D02*G75*G03X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"G75 the other side", "X1000Y0D02*G75*G02X3000Y0I1000J0D01*", {"arc c=2,0 r=1 0+180"}},
        {"G75 full circle", "X1000Y0D02*G75*G03X1000Y0I-1000J0D01*", {"arc c=0,0 r=1 0+360"}},
        {"G75 after G74", "G74*G75*X1000Y0D02*G02X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 90+270"}},
    });
}

// A radius of a few units of the last digit: the tolerance admits the
// mirrored centre too, whose arc runs about 5.7 degrees backwards with the
// same distance error as the proper one. The proper one is drawn, whichever
// side the sign rule puts first. (I = 20 units, no J, the end 2 units from
// the start; 0.001 a unit.)
TEST(ArcCentres, TinySingleQuadrantArcsRunTheBlocksWay) {
    struct TinyArc {
        const char* name;
        std::string text;
        double centreX;
        const char* object;
    };
    // The centre is 0.02 from the start and the end lies 0.002 off to the side, so the radius to
    // the end is sqrt(0.02² + 0.002²) = 0.0200998 and the sweep atan(0.002 / 0.02) = 5.71059
    // degrees. In the first case the start sits at 180 degrees seen from (0.02, 0), and clockwise
    // leads to 174.289, which is where the stored arc begins.
    const TinyArc arcs[] = {
        {"clockwise, upwards: the sign rule's centre runs backwards", "X0Y0D02*G74*G02X0Y2I20D01*", 0.02,
         "arc c=0.02,0 r=0.0200998 174.289+5.71059"},
        {"counter-clockwise, upwards: the sign rule's centre is proper", "X0Y0D02*G74*G03X0Y2I20D01*", -0.02,
         "arc c=-0.02,0 r=0.0200998 0+5.71059"},
        {"counter-clockwise, downwards", "X0Y0D02*G74*G03X0Y-2I20D01*", 0.02,
         "arc c=0.02,0 r=0.0200998 180+5.71059"},
        {"clockwise, downwards", "X0Y0D02*G74*G02X0Y-2I20D01*", -0.02, "arc c=-0.02,0 r=0.0200998 354.289+5.71059"},
    };
    for (const TinyArc& arc : arcs) {
        SCOPED_TRACE(arc.name);
        KernelLeakCheck leaks;
        Drawing drawing;
        // Neither value is one a case expects, since the centres have y = 0 and x = 0.02 or -0.02.
        // A centre that was never set cannot pass.
        double centreX = 0, centreY = 1;
        EXPECT_EQ(Parse(arc.text + "M02*", drawing.get(),
                        [&](gbr::ParserContext& ctx) {
                            centreX = ctx.gstate.centreX;
                            centreY = ctx.gstate.centreY;
                        }),
                  1);
        EXPECT_NEAR(centreX, arc.centreX, 1e-12);
        EXPECT_NEAR(centreY, 0.0, 1e-12);
        EXPECT_EQ(Describe(drawing.get()), Lines{arc.object});
    }
}

// ---- Modal circular interpolation -------------------------------------------------------

// The same drawing written with a G code on every block, and with G01, G02
// and G03 standing alone as modes.
const char* const kEveryBlock =
    "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%%ADD11R,0.1X0.1*%G75*D10*\n"
    "X10000Y0D02*\nG03X0Y10000I-10000J0D01*\nG03X-10000Y0I0J-10000D01*\nG01X0Y0D01*\n"
    "G02X10000Y0I5000J0D02*\nG01X20000Y0D01*\nD11*\nG02X30000Y0I5000J0D01*\nG01X30000Y10000D01*\n"
    "G36*\nG01X0Y20000D02*\nG01X10000Y20000D01*\nG03X0Y30000I-10000J0D01*\nG01X0Y20000D01*\nG37*\n";
const char* const kModal =
    "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%%ADD11R,0.1X0.1*%G75*D10*\n"
    "X10000Y0D02*\nG03*\nX0Y10000I-10000J0D01*\nX-10000Y0J-10000D01*\nG01*\nX0Y0D01*\n"
    "G02*\nX10000Y0I5000J0D02*\nG01*\nX20000Y0D01*\nD11*\nG02*\nX30000Y0I5000D01*\nG01*\nY10000D01*\n"
    "G36*\nX0Y20000D02*\nX10000D01*\nG03*\nX0Y30000I-10000D01*\nG01*\nY20000D01*\nG37*\n";

// The clockwise arc block with the square D11 leaves two objects: the polygon swept straight from
// (2, 0) to (3, 0), widened by 0.05 on each side, and then the arc itself. An arc inside the
// region likewise adds a chord object at once, while the polygon that follows at G37 joins the
// arc's ends with a straight edge. The G02 block with D02 only moves, so it adds nothing.
const Lines kModalDrawing = {
    "arc c=0,0 r=1 0+90",
    "arc c=0,0 r=1 90+90",
    "line -1,0 0,0",
    "line 1,0 2,0",
    "polygon 1.95,0.05 1.95,-0.05 3.05,-0.05 3.05,0.05",  // the rectangle's own stroke
    "arc c=2.5,0 r=0.5 0+180",
    "polygon 3.05,-0.05 2.95,-0.05 2.95,1.05 3.05,1.05",
    "chord c=0,2 r=1 0+90",
    "polygon 0,2 1,2 0,3 0,2",
};

TEST(ModalArcs, ModesStandingAloneDrawAsEveryBlockForm) {
    for (const char* text : {kEveryBlock, kModal}) {
        SCOPED_TRACE(text == kModal ? "modal" : "every block");
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(Parse(text, drawing.get()), 1);
        EXPECT_EQ(Describe(drawing.get()), kModalDrawing);
    }
}

TEST(ModalArcs, CircularModeRules) {
    // In "J missing" the first centre is (1, 0) + (-1, -0.5) = (0, -0.5), with the radius 1.5
    // taken to the end (0, 1). The last block gives only I1000 from (-1, 0) and must find (0, 0);
    // keeping the earlier J-1000 would put the centre at (0, -1). A circle of no size still leaves
    // the aperture's dot, but inside a region, where no aperture is drawn, it leaves nothing and
    // the status is 0.
    RunCases({
        {"a lone G02 draws nothing at the current point", "X1000Y0D01*G02*", {"line 0,0 1,0"}},
        {"nor inside a region",
         "G36*X0Y0D02*X1000Y0D01*G75*G03*X0Y1000I-1000J0D01*G01*X0Y0D01*G37*",
         {"chord c=0,0 r=1 0+90", "polygon 0,0 1,0 0,1 0,0"}},
        {"blanks before the star", "G75*X1000Y0D02*G03 *X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"the mode lasts", "G75*X1000Y0D02*G03*X0Y1000I-1000J0D01*X-1000Y0J-1000D01*X0Y-1000I1000D01*",
         {"arc c=0,0 r=1 0+90", "arc c=0,0 r=1 90+90", "arc c=0,0 r=1 180+90"}},
        {"modal D01 without the D word", "G75*X1000Y0D02*D01*G03*X0Y1000I-1000J0*", {"arc c=0,0 r=1 0+90"}},
        {"G10 ends it", "G75*G03*X1000Y0D02*G10*X0Y1000D01*", {"line 1,0 0,1"}},
        {"D02 in a circular block moves", "G75*G02X1000Y0I500J0D02*G01X2000Y0D01*", {"line 1,0 2,0"}},
        {"a flash in circular mode", "G75*G03*X1000Y0D03*", {"circle 1,0 r=0.005"}},
        // A missing offset counts as 0, never as the earlier block's.
        {"J missing", "G75*X1000Y0D02*G03X0Y1000I-1000J-500D01*G03X-1000Y0I0J-1000D01*X0Y-1000I1000D01*",
         {"arc c=0,-0.5 r=1.5 26.565+63.435", "arc c=0,0 r=1 90+90", "arc c=0,0 r=1 180+90"}},
        // Centre, start and end in one point: the dot a linear block draws.
        {"zero circle, round aperture", "%ADD10C,0.1*%D10*X1000Y1000D02*G75*G02I0J0D01*", {"line 1,1 1,1"}},
        {"zero circle, no offsets at all", "X1000Y1000D02*G02X1000Y1000D01*", {"line 1,1 1,1"}},
        {"zero circle, rectangle", "%ADD10R,0.2X0.2*%D10*X1000Y1000D02*G02I0J0D01*",
         {"polygon 0.9,1.1 0.9,0.9 1.1,0.9 1.1,1.1"}},
        {"zero circle in a region", "G36*X1000Y1000D02*G02I0J0D01*G01*", {}, 0},
        {"centre on the start, end elsewhere", "G75*X0Y0D02*G03X1000Y0I0J0D01*", {}, 0},
    });
}

// Two G codes in one block: the second counts as much as the first, and a
// G code after coordinates too. Each pair is drawn as the same codes in
// blocks of their own.
TEST(ModalArcs, EveryGCodeOfABlockCounts) {
    struct Pair {
        const char* name;
        std::string together;
        std::string apart;
        Lines objects;
    };
    // The coordinates are chosen so that losing the second code changes the result. In the first
    // pair X-1000Y1000 counted from (1, 0) ends at (0, 1), a quarter circle; read as absolute it
    // would end at (-1, 1), off the circle. In the comment pair, X5D03 would move and flash if it
    // were read as data.
    const Pair pairs[] = {
        {"G03G91: incremental after the arc mode", "G75*X1000Y0D02*G03G91*X-1000Y1000I-1000J0D01*",
         "G75*X1000Y0D02*G03*G91*X-1000Y1000I-1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"G02G90 after G91", "G91*G75*X1000Y0D02*G02G90*X0Y1000I-1000J0D01*",
         "G91*G75*X1000Y0D02*G02*G90*X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 90+270"}},
        {"G03G74: single quadrant", "X1000Y0D02*G03G74*X0Y1000I1000J0D01*", "X1000Y0D02*G03*G74*X0Y1000I1000J0D01*",
         {"arc c=0,0 r=1 0+90"}},
        {"G02G75 with coordinates in the block", "G74*X1000Y0D02*G02G75X0Y1000I-1000J0D01*",
         "G74*X1000Y0D02*G02*G75*X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 90+270"}},
        {"G03G01: the later mode wins", "X1000Y0D02*G03G01X0Y1000I-1000J0D01*", "X1000Y0D02*G01*X0Y1000D01*",
         {"line 1,0 0,1"}},
        {"G02G03: the later direction wins", "G75*X1000Y0D02*G02G03X0Y1000I-1000J0D01*",
         "G75*X1000Y0D02*G03*X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"G03G54: the aperture is selected", "%ADD10C,0.1*%G75*X1000Y0D02*G03G54D10*X0Y1000I-1000J0D01*",
         "%ADD10C,0.1*%G75*X1000Y0D02*G03*G54D10*X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"G03G04: a comment ends the block", "G75*X1000Y0D02*G03G04 X5D03*X0Y1000I-1000J0D01*",
         "G75*X1000Y0D02*G03*G04 X5D03*X0Y1000I-1000J0D01*", {"arc c=0,0 r=1 0+90"}},
        {"G91 after a coordinate word", "X1000Y0D02*G91X500D01*X500D01*", "X1000Y0D02*G91*X500D01*X500D01*",
         {"line 1,0 1.5,0", "line 1.5,0 2,0"}},
        {"G36G01 and G37 in one block with a move", "G36G01X0Y0D02*X1000D01*Y1000D01*G37X0Y0D02*",
         "G36*G01*X0Y0D02*X1000D01*Y1000D01*G37*X0Y0D02*", {"polygon 0,0 1,0 1,1"}},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        KernelLeakCheck leaks;
        Drawing together;
        Drawing apart;
        EXPECT_EQ(Parse(pair.together + "M02*", together.get()), 1);
        EXPECT_EQ(Parse(pair.apart + "M02*", apart.get()), 1);
        // Both forms are compared with the written list and not just with each other, so a
        // misreading they share still fails.
        EXPECT_EQ(Describe(together.get()), pair.objects);
        EXPECT_EQ(Describe(apart.get()), pair.objects);
    }
}

TEST(ModalArcs, ArcBlockWidthsComeFromTheAperture) {
    KernelLeakCheck leaks;
    Drawing drawing;
    // An aperture of 2.5 inches gives a pen width above the minimum of 1 that thin apertures fall
    // to, so a width not taken from the aperture shows up.
    EXPECT_EQ(Parse("%MOIN*%%ADD10C,2.5*%D10*G75*X1000Y0D02*G03*X0Y1000I-1000J0D01*", drawing.get()), 1);
    const auto entries = testsupport::ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    ArcObject arc;
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectArc, &arc), 1);
    EXPECT_EQ(arc.pen.width1, 3);  // trunc(2.5 x 72) = 180, ceil(180 / 72)
    EXPECT_EQ(arc.pen.width2, 3);
}

// ---- Regions and polarity ------------------------------------------------------------------

TEST(Regions, ContoursThroughBlocks) {
    // Builds a zigzag contour and its expected polygon side by side: i = 1 gives X100Y100, or
    // 0.1,0.1, and i = 2 gives X200Y0, or 0.2,0. With the starting point the contour has 26
    // points.
    std::string many = "G36*X0Y0D02*";
    std::string manyPolygon = "polygon 0,0";
    for (int i = 1; i <= 25; i++) {
        many += "X" + std::to_string(i * 100) + "Y" + std::to_string((i % 2) * 100) + "D01*";
        manyPolygon += " " + N(i * 0.1) + "," + N((i % 2) * 0.1);
    }
    // A contour is emitted once, by whatever ends it first: a D02 with coordinates, an LP command
    // or G37. A G37 after that adds nothing. The points are those of the file, so a polygon
    // repeats its first point only where the file returns to it. After LP ends the region, the
    // next D01 strokes an ordinary line in the new polarity.
    RunCases({
        {"closed by a D02 with coordinates, then G37",
         "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*X0Y0D01*X5000Y5000D02*G37*",
         {"polygon 0,0 1,0 1,1 0,0"}},
        {"a single D01", "G36*X0Y0D02*X1000Y0D01*G37*", {"polygon 0,0 1,0"}},
        {"two contours", "G36*X0Y0D02*X1000Y0D01*X0Y1000D01*X3000Y0D02*X4000Y0D01*X3000Y1000D01*G37*",
         {"polygon 0,0 1,0 0,1", "polygon 3,0 4,0 3,1"}},
        {"more than twenty points", many + "G37*", {manyPolygon}},
        {"LP closes the region in its own polarity",
         "G36*X0Y0D02*X1000Y0D01*X0Y1000D01*%LPC*%X0Y0D01*",
         {"polygon 0,0 1,0 0,1", "line 0,1 0,0 clear"}},
        {"a flash inside a region", "G36*X0Y0D02*X1000Y0D03*G37*", {"circle 1,0 r=0.005"}},
        {"G37 without a contour", "G37*", {}, 0},
        {"clear polarity", "%LPC*%G36*X0Y0D02*X1000Y0D01*X0Y1000D01*G37*", {"polygon 0,0 1,0 0,1 clear"}},
        {"a lone D02 before G37 keeps the region dark", "G36*X0Y0D02*X1000Y0D01*X0Y1000D01*D02*G37*",
         {"polygon 0,0 1,0 0,1"}},
        {"and clear under clear polarity", "%LPC*%G36*X0Y0D02*X1000Y0D01*X0Y1000D01*D02*G37*",
         {"polygon 0,0 1,0 0,1 clear"}},
        {"negative image", "%IPNEG*%X0Y0D03*", {"circle 0,0 r=0.005 clear"}},
    });
}

// ---- Out of memory ---------------------------------------------------------------------------

std::string MemoryFile() {
    // One text that makes the different allocating parts of a load work: five apertures of four
    // shapes, strokes, arcs and flashes with them, and two regions.
    std::string text =
        "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%%ADD11R,0.05X0.04*%%ADD12P,0.05X6X15*%%ADD13O,0.06X0.03X0.01*%"
        "%ADD14P,0.05X5*%\nG54D10*\nX0Y0D02*\nX10000Y0D01*\nG75*G03X0Y10000I-10000J0D01*\nG01*\n"
        "D11*\nX20000Y20000D02*\nX30000Y20000D01*\nX40000Y30000D01*\nG02*X50000Y20000I5000D01*\nG01*\n"
        "D12*\nX50000Y0D03*\nD13*\nX60000Y0D03*\nD14*\nX70000Y0D03*\nG36*\nX0Y0D02*\n";
    // A long contour, 45 points against the 25 strokes of the region test, so its storage has to
    // hold far more than a simple outline. Y cycles through 0 to 6000: i = 8 gives X8000Y1000.
    for (int i = 1; i <= 45; i++) text += "X" + std::to_string(i * 1000) + "Y" + std::to_string((i % 7) * 1000) + "D01*\n";
    // The second region has an arc in it and is closed by the polarity change instead of G37,
    // which takes a different way to emitting the polygon.
    text += "G03X0Y0I-1000J0D01*\nG01*\nG37*\nG36*X0Y0D02*X1000Y0D01*G02*X0Y1000I-1000D01*G01*%LPC*%\n";
    text += "G91*X1000Y1000D01*X1000D01*G90*M02*\n";
    return text;
}

// A run without a failure comes first and gives the status the sweep compares against. The file is
// written once and read again by each run.
TEST(OutOfMemory, EveryAllocationOfOneLoad) {
    TempFile file(MemoryFile());
    int32_t reference = 0;
    {
        KernelLeakCheck leaks;
        Drawing drawing;
        reference = testsupport::LoadIntoDrawing(file.path(), drawing.get());
        // Shows that the reader gets through the artwork; a load that stopped early would leave
        // the sweep few allocations to fail.
        EXPECT_GT(testsupport::ListObjects(drawing.get()).size(), 10u);
    }
    ASSERT_EQ(reference, 1);
    // -1, or what the failing block's owner makes of it. The number
    // readers take no memory; the blocks are the stream's, the apertures',
    // the layers', the region contour's and the objects'.
    const long runs = testsupport::SweepFailingAllocations(file.path(), reference);
    // A lower bound and not an exact count, so a change in how many blocks a load takes does not
    // break the test, while a sweep that ends almost at once does.
    EXPECT_GT(runs, 20);
}

}  // namespace
