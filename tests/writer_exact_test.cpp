// The writer on drawings that hold exact geometry: the text it writes (the
// drawing's unit, six decimals, true aperture sizes, regions, clear discs,
// group layers as aperture macros), drawings both kinds of drawing must save
// alike, and what a peer reader and our own make of the files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/filter.h"
#include "support/entrypoints.h"
#include "support/filtersupport.h"
#include "support/gerbv.h"
#include "support/picture.h"
#include "support/writerboard.h"

using testsupport::GerbvAgreement;
using testsupport::GerbvPicturesOfBoth;
using testsupport::KernelLeakCheck;
using testsupport::PictureAgreement;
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
        {"NegativePenWidthIsNoWidth", DRAWING_UNIT_MM, [](Board& b) { b.Line(0, 0, 1, 0, Pen(-300000)); },
         "\r\n%ADD10C,0.000000*%\r\nG54D10*\r\nG01X1000000D01*"},
        {"NanometreCoordinates", DRAWING_UNIT_MM, [](Board& b) { b.Line(0.000001, 0, 1.234567, -0.000002, Pen(100)); },
         "\r\n%ADD10C,0.000100*%\r\nG54D10*\r\nX1D02*\r\nG01X1234567Y-2D01*"},
        {"StrokesAndDiscsOfOneDiameterShareAnAperture", DRAWING_UNIT_MM,
         [](Board& b) {
             b.Line(0, 0, 1, 0, Pen(500000));
             b.Circle(2, 0, 0.25, NoOutline(), Solid(kInk));
         },
         "\r\n%ADD10C,0.500000*%\r\nG54D10*\r\nG01X1000000D01*\r\nX2000000Y0D03*"},
        // Each width keeps the D-code it was first given, whichever was met
        // last before it.
        {"AperturesMetAgainKeepTheirCodes", DRAWING_UNIT_MM,
         [](Board& b) {
             const int32_t widths[] = {100000, 300000, 100000, 200000, 300000};
             for (int32_t i = 0; i < 5; i++) b.Line(0, i, 1, i, Pen(widths[i]));
         },
         "\r\n%ADD10C,0.100000*%\r\n%ADD11C,0.300000*%\r\n%ADD12C,0.200000*%"
         "\r\nG54D10*\r\nG01X1000000D01*"
         "\r\nG54D11*\r\nX0Y1000000D02*\r\nX1000000D01*"
         "\r\nG54D10*\r\nX0Y2000000D02*\r\nX1000000D01*"
         "\r\nG54D12*\r\nX0Y3000000D02*\r\nX1000000D01*"
         "\r\nG54D11*\r\nX0Y4000000D02*\r\nX1000000D01*"},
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
         // A whole turn as two halves: gerbv draws nothing for some whole
         // circles written as one arc.
         "\r\n%ADD10C,0.100000*%\r\nG54D10*\r\nX1000000D02*\r\nG75*\r\nG03X-1000000Y0I-1000000J0D01*"
         "\r\nG03X1000000Y0I1000000J0D01*"},
        // Lines and arcs of no length stay draws (a reader's dot of the
        // aperture): a flash would load back as a circle, an arc ending on
        // its start as the whole circle.
        {"ZeroLengthStrokeIsADrawInPlace", DRAWING_UNIT_MM, [](Board& b) { b.Line(1, 1, 1, 1, Pen(200000)); },
         "\r\n%ADD10C,0.200000*%\r\nG54D10*\r\nX1000000Y1000000D02*\r\nG01X1000000Y1000000D01*"},
        {"ZeroLengthStrokeAtThePosition", DRAWING_UNIT_MM, [](Board& b) { b.Line(0, 0, 0, 0, Pen(200000)); },
         "\r\n%ADD10C,0.200000*%\r\nG54D10*\r\nG01X0Y0D01*"},
        {"ArcOfNoSweepIsADrawInPlace", DRAWING_UNIT_MM, [](Board& b) { b.Arc(0, 0, 1, 0, 0, Pen(100000)); },
         "\r\n%ADD10C,0.100000*%\r\nG54D10*\r\nX1000000D02*\r\nG01X1000000Y0D01*"},
        {"ArcShorterThanADigitIsADrawInPlace", DRAWING_UNIT_MM,
         [](Board& b) { b.Arc(0, 0, 1, 0, 1e-8, Pen(100000)); },
         "\r\n%ADD10C,0.100000*%\r\nG54D10*\r\nX1000000D02*\r\nG01X1000000Y0D01*"},
        {"ArcWithTheTruePi", DRAWING_UNIT_MM, [](Board& b) { b.Arc(0, 0, 1, 0, 90, Pen(100000)); },
         "\r\n%ADD10C,0.100000*%\r\nG54D10*\r\nX1000000D02*\r\nG75*\r\nG03X0Y1000000I-1000000J0D01*"},
        {"FilledRectangleIsARegionWithoutOutline", DRAWING_UNIT_MM,
         [](Board& b) { b.Rectangle(0, 0, 1, 2, NoOutline(), Solid(kInk)); },
         "\r\n%ADD10C,0.000000*%\r\nG54D10*\r\nG36*\r\nG01X1000000D01*\r\nY2000000D01*\r\nX0D01*\r\nY0D01*\r\nG37*"},
        {"HoleIsOneBridgedContour", DRAWING_UNIT_MM,
         [](Board& b) { b.Polygon(kSquareWithHole, NoOutline(), Solid(kInk)); },
         "\r\n%ADD10C,0.000000*%\r\nG54D10*\r\nG36*\r\nG01X2000000D01*\r\nY2000000D01*\r\nX0D01*\r\nY0D01*\r\nX500000Y500000D01*\r\nY1500000D01*"
         "\r\nX1500000D01*\r\nY500000D01*\r\nX500000D01*\r\nX0Y0D01*\r\nG37*"},
        {"ClearRegionHasNoOutline", DRAWING_UNIT_MM,
         [](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(1, 1)}, NoOutline(), Solid(kPaper)); },
         "\r\n%ADD10C,0.000000*%\r\n%LPC*%\r\nG54D10*\r\nG36*\r\nG01X1000000D01*\r\nY1000000D01*\r\nX0Y0D01*\r\nG37*"},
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
        // A clear flash of a macro with a hole: the reader paints what adds
        // to the image in the background colour and the hole dark.
        {"GroupStartingClearIsAClearFlash", DRAWING_UNIT_MM,
         [](Board& b) {
             b.Rectangle(-1, -1, 1, 1, NoOutline(), Solid(kInk));
             b.Layer(VECTOR_LAYER_GROUP);
             b.Circle(0, 0, 0.5, NoOutline(), Solid(kPaper));
             b.Circle(0, 0, 0.25, NoOutline(), Solid(kInk));
         },
         "\r\n%ADD10C,0.000000*%"
         "\r\n%AMGROUP1*\r\n1,1,1.000000,0.000000,0.000000*\r\n1,0,0.500000,0.000000,0.000000*%"
         "\r\n%ADD11GROUP1*%"
         "\r\nG54D10*\r\nG36*\r\nX-1000000Y-1000000D02*\r\nG01X1000000D01*\r\nY1000000D01*"
         "\r\nX-1000000D01*\r\nY-1000000D01*\r\nG37*"
         "\r\n%LPC*%\r\nG54D11*\r\nX0Y0D03*"},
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

TEST(ExactGerbv, ReadsEveryExactFileCleanly) {
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    KernelLeakCheck leaks;
    for (const ExactCase& c : ExactCases()) {
        SCOPED_TRACE(c.name);
        Board board(DRAWING_GEOMETRY_EXACT, c.unit);
        c.build(board);
        TempFile out("", ".gbr");
        ASSERT_EQ(Save(board.get(), out.path()), 1);
        const std::string text = out.Read();
        EXPECT_EQ(testsupport::GerbvComplaints(out.path(), text.find("%ADD") != std::string::npos), "");
    }
}

// Real files loaded with exact geometry and saved: gerbv reads every one
// without a complaint.
TEST(ExactGerbv, ReadsRealFilesSavedExactly) {
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    size_t saved = 0;
    for (const std::string& path : testsupport::ReliabilityInputs(60, 100000)) {
        SCOPED_TRACE(testsupport::ShortName(path));
        KernelLeakCheck leaks;
        Drawing drawing;
        if (testsupport::LoadIntoDrawing(path, drawing.get(), DRAWING_GEOMETRY_EXACT) != 1) continue;
        TempFile out("", ".gbr");
        ASSERT_EQ(Save(drawing.get(), out.path()), 1);
        EXPECT_EQ(testsupport::GerbvComplaints(out.path(), true), "");
        saved++;
    }
    EXPECT_GT(saved, 0u);
}

// ---- Drawings both kinds must save alike ------------------------------------------

// The geometry of a drawing as our reader gives it back: kind and the
// coordinates of every object, rounded to the host format's last digit.
std::string GeometryOf(DrawingHandle* drawing) {
    std::ostringstream text;
    const auto put = [&text](double value) { text << ' ' << std::lround(value * 1000.0); };
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing)) {
        alignas(8) unsigned char bytes[OBJECT_RECORD_MAX_SIZE];
        std::memset(bytes, 0, sizeof bytes);
        if (VectorGetObjectData(drawing, &entry, entry.kind, bytes) != 1) continue;
        text << "kind " << entry.kind;
        switch (entry.kind) {
            case kObjectLine: {
                const auto& r = *reinterpret_cast<const LineObject*>(bytes);
                for (double v : {r.p0.x, r.p0.y, r.p1.x, r.p1.y}) put(v);
                break;
            }
            case kObjectRectangle: {
                const auto& r = *reinterpret_cast<const RectangleObject*>(bytes);
                for (double v : {r.c0.x, r.c0.y, r.c1.x, r.c1.y}) put(v);
                break;
            }
            case kObjectPolygon: {
                const auto& r = *reinterpret_cast<const PolygonObject*>(bytes);
                for (int32_t i = 0; i < r.count; i++) {
                    put(r.points[i].x);
                    put(r.points[i].y);
                }
                break;
            }
            case kObjectCircle: {
                const auto& r = *reinterpret_cast<const CircleObject*>(bytes);
                for (double v : {r.centre.x, r.centre.y, r.radius}) put(v);
                text << " colour " << r.brush.color;
                break;
            }
            case kObjectArc: {
                const auto& r = *reinterpret_cast<const ArcObject*>(bytes);
                for (double v : {r.centre.x, r.centre.y, r.radius, r.start / 1000.0, r.sweep / 1000.0}) put(v);
                break;
            }
            case kObjectChord: {
                const auto& r = *reinterpret_cast<const ChordObject*>(bytes);
                for (double v : {r.centre.x, r.centre.y, r.radius, r.start / 1000.0, r.sweep / 1000.0}) put(v);
                break;
            }
            default: break;
        }
        VectorFreeObjectData(entry.kind, bytes);
        text << '\n';
    }
    return text.str();
}

// The geometry our reader gives back for a saved drawing.
std::string SavedGeometry(Board& board) {
    TempFile out;
    EXPECT_EQ(Save(board.get(), out.path()), 1);
    Drawing again;
    EXPECT_EQ(testsupport::LoadIntoDrawing(out.path(), again.get()), 1) << out.Read();
    return GeometryOf(again.get());
}

// A drawing in inches, stroked with the pen it is given and filled without
// outline.
struct AlikeCase {
    const char* name;
    std::function<void(Board&, ObjectPen stroke, ObjectPen fill)> build;
};

TEST(BothKinds, SaveTheSameGeometry) {
    const std::vector<AlikeCase> cases = {
        {"LinesAfterAnArc",
         [](Board& b, ObjectPen stroke, ObjectPen) {
             b.Arc(0, 0, 1, 0, 90, stroke);
             b.Line(0, 1, -1, 1, stroke);
             b.Line(-1, 1, -1, -1, stroke);
         }},
        {"ClockwiseArcAndPolyline",
         [](Board& b, ObjectPen stroke, ObjectPen) {
             b.Arc(1, 1, 1, 90, -90, stroke);
             b.Polyline({Pt(2, 1), Pt(3, 1), Pt(3, 2)}, stroke);
         }},
        {"FilledRectangleAndPolygon",
         [](Board& b, ObjectPen, ObjectPen fill) {
             b.Rectangle(0, 0, 1, 2, fill, Solid(kInk));
             b.Polygon({Pt(2, 0), Pt(3, 0), Pt(3, 1)}, fill, Solid(kInk));
         }},
        {"DarkAndClearDiscs",
         [](Board& b, ObjectPen, ObjectPen fill) {
             b.Circle(0, 0, 0.5, fill, Solid(kInk));
             b.Circle(0, 0, 0.2, Pen(0, kPaper), Solid(kPaper));
         }},
        {"FilledChord",
         [](Board& b, ObjectPen, ObjectPen fill) { b.RoundShape(kObjectChord, 0, 0, 1, 0, 180, fill, Solid(kInk)); }},
        {"PathSquare",
         [](Board& b, ObjectPen stroke, ObjectPen) {
             b.Path({Pt(0, 0), Pt(1, 0), Pt(1, 1), Pt(0, 1)}, {6, 2, 2, 3}, stroke);
         }},
    };
    for (const AlikeCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        Board host;
        c.build(host, Pen(1), Pen(1));
        Board exact(DRAWING_GEOMETRY_EXACT, DRAWING_UNIT_INCH);
        c.build(exact, Pen(10000), Pen(0));
        const std::string geometry = SavedGeometry(host);
        EXPECT_FALSE(geometry.empty());
        EXPECT_EQ(SavedGeometry(exact), geometry);
    }
}

// ---- A millimetre file converted and read back -------------------------------------

const char* const kMillimetreBoard =
    "%FSLAX46Y46*%\n%MOMM*%\n"
    "%ADD10C,0.300000*%\n%ADD11R,1.000000X0.500000*%\n%ADD12C,1.200000X0.400000*%\n%ADD13C,0.150000*%\n"
    "G01*\nD10*\nX0Y0D02*\nX5000000Y0D01*\nX5000000Y3000000D01*\n"
    "G75*\nG03X2000000Y3000000I-1500000J0D01*\nG01*\n"
    "D13*\nX0Y-1000000D02*\nX6000000Y-1000000D01*\n"
    "D11*\nX8000000Y1000000D03*\nD12*\nX8000000Y4000000D03*\n"
    "G36*\nX10000000Y0D02*\nX12000000Y0D01*\nX12000000Y2000000D01*\nX10000000Y0D01*\nG37*\n"
    "M02*\n";

struct ExactLoad {
    int32_t status = 0;
    double extent[4] = {0, 0, 0, 0};
    std::vector<int32_t> strokeWidths;  // pen widths of the lines and arcs, in enumeration order
};

ExactLoad LoadExact(const std::string& path, DrawingHandle* drawing) {
    ExactLoad load;
    load.status = testsupport::LoadIntoDrawing(path, drawing, DRAWING_GEOMETRY_EXACT);
    VectorGetExtent(drawing, load.extent);
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing)) {
        if (entry.kind != kObjectLine && entry.kind != kObjectArc) continue;
        alignas(8) unsigned char bytes[OBJECT_RECORD_MAX_SIZE];
        std::memset(bytes, 0, sizeof bytes);
        if (VectorGetObjectData(drawing, &entry, entry.kind, bytes) != 1) continue;
        const ObjectPen& pen = entry.kind == kObjectLine ? reinterpret_cast<const LineObject*>(bytes)->pen
                                                         : reinterpret_cast<const ArcObject*>(bytes)->pen;
        load.strokeWidths.push_back(pen.width1);
        VectorFreeObjectData(entry.kind, bytes);
    }
    return load;
}

// The pixel rectangle (first column, first row, last column, last row) the
// ink of a picture covers.
std::vector<long> InkBounds(const testsupport::Picture& picture) {
    std::vector<long> bounds = {static_cast<long>(picture.width), static_cast<long>(picture.height), -1, -1};
    for (uint32_t y = 0; y < picture.height; y++) {
        for (uint32_t x = 0; x < picture.width; x++) {
            if ((picture.At(x, y) & 0x808080) == 0) continue;
            bounds[0] = std::min<long>(bounds[0], x);
            bounds[1] = std::min<long>(bounds[1], y);
            bounds[2] = std::max<long>(bounds[2], x);
            bounds[3] = std::max<long>(bounds[3], y);
        }
    }
    return bounds;
}

TEST(MillimetreFile, ConvertedAndReadBackKeepsItsExtentAndWidths) {
    KernelLeakCheck leaks;
    TempFile original(kMillimetreBoard);
    Drawing first;
    const ExactLoad before = LoadExact(original.path(), first.get());
    ASSERT_EQ(before.status, 1);
    ASSERT_EQ(first->unit, DRAWING_UNIT_MM);
    TempFile converted("", ".gbr");
    ASSERT_EQ(Save(first.get(), converted.path()), 1);
    const std::string text = converted.Read();
    EXPECT_NE(text.find("%MOMM*%"), std::string::npos);
    EXPECT_NE(text.find("%ADD10C,0.300000*%"), std::string::npos) << text;

    Drawing second;
    const ExactLoad after = LoadExact(converted.path(), second.get());
    ASSERT_EQ(after.status, 1);
    EXPECT_EQ(second->unit, DRAWING_UNIT_MM);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(after.extent[i], before.extent[i], 1e-6) << "extent side " << i;
    EXPECT_EQ(after.strokeWidths, before.strokeWidths);
    EXPECT_EQ(before.strokeWidths, (std::vector<int32_t>{300000, 300000, 300000, 150000}));

    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed: our reader's side only";
    testsupport::Picture theirs, ours;
    ASSERT_NO_FATAL_FAILURE(GerbvPicturesOfBoth(original.path(), converted.path(), theirs, ours));
    // At 100 pixels a millimetre, the ink covers the same rectangle within a
    // pixel, and the pictures agree but for edge pixels.
    const std::vector<long> inkTheirs = InkBounds(theirs);
    const std::vector<long> inkOurs = InkBounds(ours);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(inkOurs[i], inkTheirs[i], 1) << "ink bound " << i;
    size_t differing = 0;
    for (uint32_t y = 0; y < ours.height; y++)
        for (uint32_t x = 0; x < ours.width; x++) differing += ours.At(x, y) != theirs.At(x, y) ? 1 : 0;
    EXPECT_LT(static_cast<double>(differing), 0.005 * ours.width * ours.height) << differing << " pixels differ";
}

// Macro flashes with exposure-off parts, saved as group macros flashed under
// their polarity, draw in gerbv as the file they came from: a ring flashed
// over a line (the line shows in its hole), a macro whose first primitive
// has its exposure off (it erases nothing), and a ring over a square.
// (gerbv draws nothing at all of a file with a clear flash of such a
// macro, the original as the saved one, so clear flashes are left to
// AGroupLayerStartsWithItsInk and the painter's tests.)
TEST(ExactGerbv, GroupFlashesDrawAsTheFileTheyCameFrom) {
    KernelLeakCheck leaks;
    TempFile original(
        "%FSLAX26Y26*%\n%MOIN*%\n%AMRING*1,1,0.1,0,0*1,0,0.05,0,0*%\n%AMLATE*1,0,0.03,0,0*1,1,0.1,0,0*1,0,0.04,0,0*%\n"
        "%ADD10RING*%\n%ADD11LATE*%\n%ADD12C,0.01*%\n%ADD13R,0.12X0.12*%\n"
        "D12*\nX0Y50000D02*\nX200000Y50000D01*\nD10*\nX100000Y50000D03*\nD11*\nX300000Y50000D03*\n"
        "D13*\nX400000Y200000D03*\nD10*\nX400000Y200000D03*\nM02*\n");
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadIntoDrawing(original.path(), drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    TempFile converted("", ".gbr");
    ASSERT_EQ(Save(drawing.get(), converted.path()), 1);
    EXPECT_NE(converted.Read().find("%AMGROUP"), std::string::npos);
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    PictureAgreement agreement;
    ASSERT_NO_FATAL_FAILURE(GerbvAgreement(original.path(), converted.path(), agreement));
    const size_t differing = agreement.differing, ink = agreement.ink;
    EXPECT_GT(ink, 10000u) << "gerbv drew the flashes";
    EXPECT_LT(static_cast<double>(differing), 0.005 * agreement.pixels) << differing << " pixels differ";
}

// Whole circles off the origin, as moire rings (regions of two circles) and
// as a stroke, draw in gerbv from the saved file as from the original:
// gerbv draws nothing for some whole circles written as one arc whose end
// is its start, so each is saved as two halves.
TEST(ExactGerbv, WholeCirclesOffTheOriginDrawAsTheFileTheyCameFrom) {
    KernelLeakCheck leaks;
    TempFile original(
        "%FSLAX34Y34*%\n%MOIN*%\n%AMMOIRE*6,0,0,0.5,0.04,0.03,4,0.01,0.55,63*%\n%ADD10MOIRE*%\n%ADD11C,0.01*%\n"
        "D10*\nX6000Y0D03*\nD11*\nG75*\nX17135Y2228D02*\nG03X17135Y2228I-1135J-2228D01*\nM02*\n");
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadIntoDrawing(original.path(), drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    TempFile converted("", ".gbr");
    ASSERT_EQ(Save(drawing.get(), converted.path()), 1);
    if (!testsupport::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    PictureAgreement agreement;
    ASSERT_NO_FATAL_FAILURE(GerbvAgreement(original.path(), converted.path(), agreement));
    const size_t differing = agreement.differing, ink = agreement.ink;
    EXPECT_GT(ink, 10000u) << "gerbv drew the rings";
    EXPECT_LT(static_cast<double>(differing), 0.01 * agreement.pixels) << differing << " pixels differ";
}


}  // namespace
