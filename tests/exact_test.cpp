// Loads with the exact-geometry option, object by object through the engine:
// true stroke widths, filled shapes without outline, the file's unit, and
// faults the load passes over.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/entrypoints.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::LoadTextIntoDrawing;

constexpr uint32_t kDark = 200;

// One object as the engine holds it, reduced to what the checks look at.
struct Shape {
    int32_t kind = 0;
    int32_t layer = 0;
    int32_t width1 = 0;  // pen
    int32_t width2 = 0;
    uint32_t colour = 0;  // brush of filled kinds, pen of lines and arcs
    std::vector<double> numbers;  // centre and radius, corners, end points
    std::vector<ObjectPoint> points;  // polygons
};

template <class T>
T V(T value) {
    return value;
}

std::vector<Shape> Shapes(DrawingHandle* drawing) {
    std::vector<Shape> shapes;
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing)) {
        alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
        EXPECT_EQ(VectorGetObjectData(drawing, &entry, entry.kind, record), 1);
        Shape s;
        s.kind = entry.kind;
        s.layer = entry.layer;
        auto pen = [&](const ObjectPen& p) {
            s.width1 = p.width1;
            s.width2 = p.width2;
            s.colour = p.color;
        };
        switch (entry.kind) {
            case kObjectLine: {
                const auto& o = *reinterpret_cast<LineObject*>(record);
                pen(o.pen);
                s.numbers = {V(o.p0.x), V(o.p0.y), V(o.p1.x), V(o.p1.y)};
                break;
            }
            case kObjectArc: {
                const auto& o = *reinterpret_cast<ArcObject*>(record);
                pen(o.pen);
                s.numbers = {V(o.centre.x), V(o.centre.y), V(o.radius), V(o.start), V(o.sweep)};
                break;
            }
            case kObjectCircle: {
                const auto& o = *reinterpret_cast<CircleObject*>(record);
                pen(o.pen);
                s.colour = o.brush.color;
                s.numbers = {V(o.centre.x), V(o.centre.y), V(o.radius)};
                break;
            }
            case kObjectRectangle: {
                const auto& o = *reinterpret_cast<RectangleObject*>(record);
                pen(o.pen);
                s.colour = o.brush.color;
                s.numbers = {V(o.c0.x), V(o.c0.y), V(o.c1.x), V(o.c1.y)};
                break;
            }
            case kObjectPolygon: {
                const auto& o = *reinterpret_cast<PolygonObject*>(record);
                pen(o.pen);
                s.colour = o.brush.color;
                s.points.assign(o.points, o.points + o.count);
                break;
            }
            case kObjectPolyline: {
                const auto& o = *reinterpret_cast<PolylineObject*>(record);
                pen(o.pen);
                s.points.assign(o.points, o.points + o.count);
                break;
            }
            case kObjectChord: {
                const auto& o = *reinterpret_cast<ChordObject*>(record);
                pen(o.pen);
                s.colour = o.brush.color;
                s.numbers = {V(o.centre.x), V(o.centre.y), V(o.radius), V(o.start), V(o.sweep)};
                break;
            }
            default:
                break;
        }
        VectorFreeObjectData(entry.kind, record);
        shapes.push_back(s);
    }
    return shapes;
}

// A table case's name as the test's name.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

struct Loaded {
    int32_t status = 0;
    int32_t unit = 0;
    int32_t warnings = 0;
    std::vector<Shape> shapes;
    std::vector<int32_t> layerFlags;
};

Loaded Load(const std::string& text, int32_t geometry = DRAWING_GEOMETRY_EXACT) {
    KernelLeakCheck leaks;
    Drawing drawing;
    Loaded loaded;
    loaded.status = LoadTextIntoDrawing(text, drawing.get(), geometry);
    loaded.unit = drawing->unit;
    loaded.warnings = drawing->warnings;
    loaded.shapes = Shapes(drawing.get());
    for (int32_t i = 0; i < VectorLayerCount(drawing.get()); i++)
        loaded.layerFlags.push_back(VectorLayerFlags(drawing.get(), i));
    return loaded;
}

// ---- Numbers ---------------------------------------------------------------------

// -1 and -9 are coordinates and offsets like any other in an exact load; a
// host load still moves them down by 0.00001, as the host's reader did.
TEST(Numbers, MinusOneAndMinusNineAreAsWritten) {
    const std::string text = "%FSLAX16Y16*%%MOMM*%%ADD10C,0.1*%D10*X-1Y-9D02*X-9Y-1D01*%OFA-1B-9*%X0Y0D03*M02*";
    const Loaded exact = Load(text);
    ASSERT_EQ(exact.status, 1);
    ASSERT_EQ(exact.shapes.size(), 2u);
    EXPECT_EQ(exact.shapes[0].numbers, (std::vector<double>{-1 * 1e-6, -9 * 1e-6, -9 * 1e-6, -1 * 1e-6}));
    ASSERT_GE(exact.shapes[1].numbers.size(), 2u);
    EXPECT_EQ(exact.shapes[1].numbers[0], -1.0);
    EXPECT_EQ(exact.shapes[1].numbers[1], -9.0);
    const Loaded host = Load(text, DRAWING_GEOMETRY_HOST);
    ASSERT_EQ(host.status, 1);
    ASSERT_EQ(host.shapes.size(), 2u);
    const double one = (-1.0 - 0.00001) * 1e-6, nine = (-9.0 - 0.00001) * 1e-6;
    EXPECT_EQ(host.shapes[0].numbers, (std::vector<double>{one, nine, nine, one}));
    ASSERT_GE(host.shapes[1].numbers.size(), 2u);
    EXPECT_EQ(host.shapes[1].numbers[0], -1.0 - 0.00001);
    EXPECT_EQ(host.shapes[1].numbers[1], -9.0 - 0.00001);
}

// ---- Operations without coordinates -----------------------------------------------

// D01*, D02* and D03* without coordinates operate at the current point in an
// exact load: a dot, the end of a region's contour, a flash. A host load
// keeps them as mere mode settings, apart from D03*.
struct LoneCase {
    const char* name;
    const char* body;
    std::vector<int32_t> exactKinds;
    std::vector<int32_t> hostKinds;
};

const LoneCase kLoneCases[] = {
    {"DrawIsADot", "D10*X500Y500D02*D01*", {kObjectCircle}, {}},
    {"FlashFlashes", "D10*X500Y500D02*D03*", {kObjectCircle}, {kObjectCircle}},
    {"MoveAloneDrawsNothing", "D10*X500Y500D02*D02*", {}, {}},
    {"DrawAfterAStrokeAddsItsDot", "D10*X0Y0D02*X1000Y0D01*D01*", {kObjectLine, kObjectCircle}, {kObjectLine}},
    // A square and a triangle touching it at one edge's midpoint: D02*
    // closes the square's contour, so the triangle is a contour of its own
    // and not a hole cut by one long contour.
    {"MoveClosesTheContour",
     "G36*X0Y5000D02*Y10000D01*X10000D01*Y0D01*X0D01*Y5000D01*D02*X-5000Y1000D01*X-9000Y5000D01*"
     "X-5000Y9000D01*X0Y5000D01*G37*",
     {kObjectPolygon, kObjectPolygon},
     {kObjectPolygon}},
};

class LoneOperations : public ::testing::TestWithParam<LoneCase> {};

TEST_P(LoneOperations, ActAtTheCurrentPointInAnExactLoad) {
    const LoneCase& c = GetParam();
    const std::string text = std::string("%FSLAX24Y24*%%MOIN*%%ADD10C,0.008*%") + c.body + "M02*";
    for (const int32_t geometry : {DRAWING_GEOMETRY_EXACT, DRAWING_GEOMETRY_HOST}) {
        SCOPED_TRACE(geometry == DRAWING_GEOMETRY_EXACT ? "exact" : "host");
        const Loaded loaded = Load(text, geometry);
        const std::vector<int32_t>& expected = geometry == DRAWING_GEOMETRY_EXACT ? c.exactKinds : c.hostKinds;
        std::vector<int32_t> kinds;
        for (const Shape& shape : loaded.shapes) kinds.push_back(shape.kind);
        EXPECT_EQ(kinds, expected);
        EXPECT_EQ(loaded.status, expected.empty() ? 0 : 1);
        if (geometry == DRAWING_GEOMETRY_EXACT && !kinds.empty() && kinds.back() == kObjectCircle) {
            const std::vector<double>& dot = loaded.shapes.back().numbers;
            ASSERT_EQ(dot.size(), 3u);
            EXPECT_EQ(dot[2], 0.004) << "the aperture's radius";
            EXPECT_EQ(dot[0], kinds.size() == 1 ? 0.05 : 0.1) << "at the current point";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoneOperations, ::testing::ValuesIn(kLoneCases), CaseName<LoneCase>);

// ---- Stroke widths -------------------------------------------------------------

struct WidthCase {
    const char* name;
    const char* text;
    int32_t kind;
    int32_t width1;
    int32_t width2;
    int32_t unit;
};

// Widths are millionths of the file's unit, rounded to nearest; a C 0.010
// inch stroke that the host pen makes 1 is 10000 here.
const WidthCase kWidthCases[] = {
    {"InchCircle", "%FSLAX24Y24*%%MOIN*%%ADD10C,0.010*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine, 10000, 10000,
     DRAWING_UNIT_INCH},
    {"MillimetreCircle", "%FSLAX34Y34*%%MOMM*%%ADD10C,0.3*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine, 300000,
     300000, DRAWING_UNIT_MM},
    {"RoundsToNearest", "%FSLAX34Y34*%%MOMM*%%ADD10C,0.0000015*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine, 2, 2,
     DRAWING_UNIT_MM},
    {"ZeroSizeIsAHairline", "%FSLAX34Y34*%%MOMM*%%ADD10C,0*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine, 1, 1,
     DRAWING_UNIT_MM},
    {"G71SetsMillimetres", "%FSLAX34Y34*%G71*%ADD10C,0.25*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine, 250000,
     250000, DRAWING_UNIT_MM},
    {"NoUnitIsInch", "%FSLAX24Y24*%%ADD10C,0.008*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine, 8000, 8000,
     DRAWING_UNIT_INCH},
    {"PolygonStrokesAsItsDiameter", "%FSLAX24Y24*%%MOIN*%%ADD10P,0.02X6*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine,
     20000, 20000, DRAWING_UNIT_INCH},
    {"ObroundKeepsBothSizes", "%FSLAX24Y24*%%MOIN*%%ADD10O,0.1X0.05*%D10*X0Y0D02*X10000Y0D01*M02*", kObjectLine,
     100000, 50000, DRAWING_UNIT_INCH},
    {"ArcCarriesTheWidth", "%FSLAX34Y34*%%MOMM*%%ADD10C,0.2*%D10*X10000Y0D02*G75*G03X0Y10000I-10000J0D01*M02*",
     kObjectArc, 200000, 200000, DRAWING_UNIT_MM},
    {"MacroCircleStroke", "%FSLAX34Y34*%%MOMM*%%AMDOT*1,1,0.4,0,0*%%ADD10DOT*%D10*X0Y0D02*X10000Y0D01*M02*",
     kObjectLine, 400000, 400000, DRAWING_UNIT_MM},
};

class Widths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(Widths, StrokePenIsTheTrueWidth) {
    const WidthCase& c = GetParam();
    const Loaded loaded = Load(c.text);
    ASSERT_EQ(loaded.status, 1);
    EXPECT_EQ(loaded.unit, c.unit);
    ASSERT_EQ(loaded.shapes.size(), 1u);
    const Shape& s = loaded.shapes[0];
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.width1, c.width1);
    EXPECT_EQ(s.width2, c.width2);
    EXPECT_EQ(s.colour, kDark);
}

INSTANTIATE_TEST_SUITE_P(Cases, Widths, ::testing::ValuesIn(kWidthCases), CaseName<WidthCase>);

// The same files without the option keep the host's pens and leave the
// drawing's unit and warnings alone.
TEST(Widths, HostLoadKeepsItsPens) {
    const Loaded inch = Load(kWidthCases[0].text, DRAWING_GEOMETRY_HOST);
    ASSERT_EQ(inch.shapes.size(), 1u);
    EXPECT_EQ(inch.shapes[0].width1, 1);
    EXPECT_EQ(inch.unit, DRAWING_UNIT_NONE);
    const Loaded mm = Load(kWidthCases[1].text, DRAWING_GEOMETRY_HOST);
    ASSERT_EQ(mm.shapes.size(), 1u);
    EXPECT_EQ(mm.shapes[0].width1, 1);
}

// ---- Filled shapes ------------------------------------------------------------------

// Flashes and regions are filled and have no outline: pen width 0.
TEST(Filled, FlashesAndRegionsHaveNoOutline) {
    const Loaded loaded = Load(
        "%FSLAX34Y34*%%MOMM*%%ADD10C,1*%%ADD11R,1X2*%"
        "D10*X0Y0D03*D11*X50000Y0D03*"
        "G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y0D01*G37*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 3u);
    EXPECT_EQ(loaded.shapes[0].kind, kObjectCircle);
    EXPECT_EQ(loaded.shapes[1].kind, kObjectRectangle);
    EXPECT_EQ(loaded.shapes[2].kind, kObjectPolygon);
    for (const Shape& s : loaded.shapes) {
        EXPECT_EQ(s.width1, 0);
        EXPECT_EQ(s.width2, 0);
        EXPECT_EQ(s.colour, kDark);
    }
}

// ---- Faults passed over -------------------------------------------------------------

// A D-code that no AD defined draws nothing, stroke or flash, and counts one
// warning each; the aperture selected before it is no longer in force. A
// region needs no aperture and counts nothing.
TEST(Faults, UndefinedApertureDrawsNothingAndWarns) {
    const char* text =
        "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D03*D11*X10000Y0D01*X20000Y0D03*"
        "G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*G37*M02*";
    const Loaded exact = Load(text);
    ASSERT_EQ(exact.status, 1);
    EXPECT_EQ(exact.warnings, 2);
    ASSERT_EQ(exact.shapes.size(), 2u);
    EXPECT_EQ(exact.shapes[0].kind, kObjectCircle);
    EXPECT_EQ(exact.shapes[1].kind, kObjectPolygon);
    // The host load goes on with aperture 10 and counts nothing.
    const Loaded host = Load(text, DRAWING_GEOMETRY_HOST);
    EXPECT_EQ(host.warnings, 0);
    EXPECT_EQ(host.shapes.size(), 4u);
}

// An arc block without an aperture counts once, for its arc.
TEST(Faults, ArcWithoutApertureWarnsOnce) {
    const Loaded exact = Load("%FSLAX24Y24*%%MOIN*%X10000Y0D02*G75*G03X0Y10000I-10000J0D01*M02*");
    EXPECT_EQ(exact.warnings, 1);
    EXPECT_TRUE(exact.shapes.empty());
}

// No aperture selected at all: the same.
TEST(Faults, NoApertureSelectedDrawsNothingAndWarns) {
    const Loaded exact = Load("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%X0Y0D03*X10000Y0D01*D10*X0Y0D03*M02*");
    EXPECT_EQ(exact.warnings, 2);
    ASSERT_EQ(exact.shapes.size(), 1u);
    EXPECT_EQ(exact.shapes[0].kind, kObjectCircle);
}

// ---- Shapes -------------------------------------------------------------------------

// How often the contour winds round (x, y): 0 outside and in holes.
int32_t Winding(const std::vector<ObjectPoint>& contour, double x, double y) {
    int32_t winding = 0;
    const size_t n = contour.size();
    for (size_t i = 0; i < n; i++) {
        const ObjectPoint& a = contour[i];
        const ObjectPoint& b = contour[(i + 1) % n];
        const double side = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
        if (a.y <= y && b.y > y && side > 0) winding++;
        if (a.y > y && b.y <= y && side < 0) winding--;
    }
    return winding;
}

// Largest distance of the contour's points from (cx, cy), and smallest.
void RadiusRange(const std::vector<ObjectPoint>& contour, double cx, double cy, double& lo, double& hi) {
    lo = HUGE_VAL;
    hi = 0.0;
    for (const ObjectPoint& p : contour) {
        const double r = std::hypot(p.x - cx, p.y - cy);
        lo = std::fmin(lo, r);
        hi = std::fmax(hi, r);
    }
}

// A standard aperture with a hole is one filled polygon whose contour leaves
// the hole open under the non-zero rule; the host load keeps its shape with
// a background-coloured one on top.
struct HoleCase {
    const char* name;
    const char* aperture;
    double insideX;  // a point of the shape outside the hole
};

const HoleCase kHoleCases[] = {
    {"RoundHoleInACircle", "C,1X0.4", 0.35},
    {"SquareHoleInACircle", "C,1X0.4X0.4", 0.35},
    {"RoundHoleInARectangle", "R,1X0.8X0.4", 0.45},
    {"RoundHoleInAnObround", "O,1.6X0.8X0.4", 0.6},
    {"RoundHoleInAPolygon", "P,1X8X0X0.4", 0.4},
    {"SquareHoleInAPolygon", "P,1X8X22.5X0.4X0.4", 0.4},
};

class Holes : public ::testing::TestWithParam<HoleCase> {};

TEST_P(Holes, OneContourWithTheHoleOpen) {
    const HoleCase& c = GetParam();
    const std::string text = std::string("%FSLAX24Y24*%%MOIN*%%ADD10") + c.aperture + "*%D10*X20000Y10000D03*M02*";
    const Loaded exact = Load(text);
    ASSERT_EQ(exact.status, 1);
    ASSERT_EQ(exact.shapes.size(), 1u);
    const Shape& s = exact.shapes[0];
    ASSERT_EQ(s.kind, kObjectPolygon);
    EXPECT_EQ(s.width1, 0);
    EXPECT_EQ(s.colour, kDark);
    EXPECT_EQ(Winding(s.points, 2.0, 1.0), 0);  // the hole
    EXPECT_NE(Winding(s.points, 2.0 + c.insideX, 1.0), 0);
    EXPECT_NE(Winding(s.points, 2.0, 1.0 - 0.3), 0);
    EXPECT_EQ(Winding(s.points, 2.0 + 0.9, 1.0), 0);  // outside
    const Loaded host = Load(text, DRAWING_GEOMETRY_HOST);
    ASSERT_EQ(host.shapes.size() >= 2u, true);
    EXPECT_EQ(host.shapes.back().colour, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Holes, ::testing::ValuesIn(kHoleCases), CaseName<HoleCase>);

// The old two-value hole: a rectangle X by Y in every standard aperture, in a
// polygon turned with the polygon; modifiers after the hole's two are passed
// over, as gerbv passes over them (the polygon's form is that of gerbv's
// test-aperture-polygon-flash-1).
TEST(Holes, RectangularHoleOfEveryType) {
    struct Case {
        const char* aperture;
        double degrees;  // how the hole is turned
    };
    const Case cases[] = {
        {"P,1X10X30X0.6X0.2", 30.0},       {"P,1X10X30X0.6X0.2X0.15", 30.0}, {"P,1X10X0X0.6X0.2", 0.0},
        {"C,1X0.6X0.2", 0.0},              {"C,1X0.6X0.2X0.15", 0.0},        {"R,1X1X0.6X0.2X0.1", 0.0},
        {"O,1.2X1X0.6X0.2X0.1", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aperture);
        const Loaded exact =
            Load(std::string("%FSLAX24Y24*%%MOIN*%%ADD10") + c.aperture + "*%D10*X20000Y10000D03*M02*");
        ASSERT_EQ(exact.status, 1);
        ASSERT_EQ(exact.shapes.size(), 1u);
        const Shape& s = exact.shapes[0];
        ASSERT_EQ(s.kind, kObjectPolygon);
        const double a = c.degrees / 180.0 * M_PI;
        // Along the hole's own axes from the flash point (2, 1).
        auto at = [&](double u, double v) {
            return Winding(s.points, 2.0 + u * std::cos(a) - v * std::sin(a), 1.0 + u * std::sin(a) + v * std::cos(a));
        };
        EXPECT_EQ(at(0.0, 0.0), 0);
        EXPECT_EQ(at(0.29, 0.09), 0);
        EXPECT_EQ(at(-0.29, -0.09), 0);
        EXPECT_NE(at(0.31, 0.0), 0);
        EXPECT_NE(at(-0.31, 0.0), 0);
        EXPECT_NE(at(0.0, 0.11), 0);
        EXPECT_NE(at(0.0, -0.11), 0);
    }
}

// A dark region under the left half of a polygon flash with a rectangular
// hole shows through the hole's left half; the right half shows the
// background. The hole is 0.6 by 0.2 unturned about (2, 1), the region ends
// at x = 2.
TEST(Holes, DarkAreaUnderThePolygonShowsThroughItsHole) {
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(LoadTextIntoDrawing("%FSLAX24Y24*%%MOIN*%G36*X10000Y0D02*X20000Y0D01*X20000Y20000D01*X10000Y20000D01*"
                                  "X10000Y0D01*G37*%ADD10P,1X10X0X0.6X0.2X0.15*%D10*X20000Y10000D03*M02*",
                                  drawing.get(), DRAWING_GEOMETRY_EXACT),
              1);
    // The window (1, 0)-(3, 2) at 100 pixels a unit: pixel centres at
    // x = 1.005 + column / 100, y = 1.995 - row / 100.
    const int size = 200;
    const double window[4] = {1.0, 0.0, 3.0, 2.0};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(surface);
    EXPECT_EQ(VectorPaintCairoWindow(cr, drawing.get(), window, size, size), 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto dark = [&](int column, int row) {
        uint32_t cell = 0;
        std::memcpy(&cell, data + static_cast<size_t>(row) * stride + 4u * column, 4);
        return (cell & 0x00FFFFFFu) == (kDark << 16);
    };
    int holeRight = 0;  // along y = 0.995 from x = 2.005
    while (100 + holeRight < size && !dark(100 + holeRight, 100)) holeRight++;
    int holeHeight = 0;  // across x = 2.155, within the decagon
    for (int row = 60; row < 140; row++) holeHeight += dark(115, row) ? 0 : 1;
    const bool throughLeft = dark(72, 100) && dark(85, 100) && dark(98, 100);
    const bool ringRight = dark(135, 100) && dark(145, 100);
    cairo_surface_destroy(surface);
    EXPECT_NEAR(holeRight, 30, 1) << "the hole's right half shows the background";
    EXPECT_NEAR(holeHeight, 20, 1) << "the hole is 0.2 high";
    EXPECT_TRUE(throughLeft) << "the region shows through the hole's left half";
    EXPECT_TRUE(ringRight) << "the polygon round the hole";
}

// Flattened circles keep every chord within the tolerance: 0.5 um, or 1e-4
// of the radius when that is larger.
TEST(Holes, FlattenedWithinTheChordTolerance) {
    for (const char* unit : {"MM", "IN"}) {
        for (const double diameter : {0.2, 2.0, 40.0}) {
            char text[160];
            std::snprintf(text, sizeof text, "%%FSLAX34Y34*%%%%MO%s*%%%%ADD10C,%gX%g*%%D10*X0Y0D03*M02*", unit,
                          diameter, diameter / 4);
            const Loaded loaded = Load(text);
            ASSERT_EQ(loaded.shapes.size(), 1u);
            const double r = diameter / 2;
            const double micron = std::string(unit) == "MM" ? 0.001 : 0.001 / 25.4;
            const double tolerance = std::fmax(0.5 * micron, 1e-4 * r);
            // The outer ring's points lie on the circle; the middle of each
            // chord between neighbours is within the tolerance of it.
            const std::vector<ObjectPoint>& p = loaded.shapes[0].points;
            int32_t outer = 0;
            for (size_t i = 0; i + 1 < p.size(); i++) {
                if (std::fabs(std::hypot(p[i].x, p[i].y) - r) > 1e-9 ||
                    std::fabs(std::hypot(p[i + 1].x, p[i + 1].y) - r) > 1e-9)
                    continue;
                outer++;
                const double mx = (p[i].x + p[i + 1].x) / 2, my = (p[i].y + p[i + 1].y) / 2;
                EXPECT_LE(r - std::hypot(mx, my), tolerance * (1 + 1e-9)) << text;
            }
            EXPECT_GT(outer, 8) << text;
        }
    }
}

// A rectangle stroke is the hull the rectangle sweeps, in the polarity in
// force; the host load keeps its dark band.
TEST(Strokes, RectangleSweepsItsHull) {
    const Loaded straight =
        Load("%FSLAX24Y24*%%MOIN*%%ADD10R,1X0.5*%%LPC*%D10*X0Y0D02*X20000Y0D01*M02*");
    ASSERT_EQ(straight.shapes.size(), 1u);
    const Shape& s = straight.shapes[0];
    ASSERT_EQ(s.kind, kObjectPolygon);
    EXPECT_EQ(s.colour, 0u);  // clear
    EXPECT_EQ(s.width1, 0);
    // The box from (-0.5, -0.25) to (2.5, 0.25), the R's height kept.
    double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
    for (const ObjectPoint& p : s.points) {
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        minY = std::fmin(minY, p.y), maxY = std::fmax(maxY, p.y);
    }
    EXPECT_DOUBLE_EQ(minX, -0.5);
    EXPECT_DOUBLE_EQ(maxX, 2.5);
    EXPECT_DOUBLE_EQ(minY, -0.25);
    EXPECT_DOUBLE_EQ(maxY, 0.25);
    // Diagonally, a hexagon: both ends' rectangles and what lies between.
    const Loaded diagonal = Load("%FSLAX24Y24*%%MOIN*%%ADD10R,1X0.5*%D10*X0Y0D02*X20000Y20000D01*M02*");
    ASSERT_EQ(diagonal.shapes.size(), 1u);
    const Shape& d = diagonal.shapes[0];
    EXPECT_EQ(d.points.size(), 6u);
    EXPECT_EQ(d.colour, kDark);
    for (const auto& [x, y] : {std::pair{-0.49, -0.24}, std::pair{2.49, 2.24}, std::pair{1.0, 1.0},
                               std::pair{0.49, 0.24}, std::pair{-0.49, 0.24}})
        EXPECT_NE(Winding(d.points, x, y), 0) << x << "," << y;
    EXPECT_EQ(Winding(d.points, 1.0, -0.3), 0);
    const Loaded host = Load("%FSLAX24Y24*%%MOIN*%%ADD10R,1X0.5*%%LPC*%D10*X0Y0D02*X20000Y0D01*M02*",
                             DRAWING_GEOMETRY_HOST);
    ASSERT_EQ(host.shapes.size(), 1u);
    EXPECT_EQ(host.shapes[0].colour, kDark);
}

// A stroke that goes nowhere draws its aperture's flash.
TEST(Strokes, NoLengthDrawsTheFlash) {
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOIN*%%ADD10C,0.5*%%ADD11R,0.4X0.2*%%AMDOT*1,1,0.3,0,0*%%ADD12DOT*%"
        "D10*X10000Y10000D02*X10000Y10000D01*D11*X30000Y0D02*X30000Y0D01*D12*X50000Y0D02*X50000Y0D01*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 3u);
    EXPECT_EQ(loaded.shapes[0].kind, kObjectCircle);
    EXPECT_EQ(loaded.shapes[0].numbers, (std::vector<double>{1.0, 1.0, 0.25}));
    EXPECT_EQ(loaded.shapes[1].kind, kObjectRectangle);
    EXPECT_EQ(loaded.shapes[1].numbers, (std::vector<double>{2.8, -0.1, 3.2, 0.1}));
    EXPECT_EQ(loaded.shapes[2].kind, kObjectCircle);
    EXPECT_EQ(loaded.shapes[2].numbers, (std::vector<double>{5.0, 0.0, 0.15}));
    // An arc block whose centre, start and end coincide: the same dots.
    const Loaded arcs = Load(
        "%FSLAX24Y24*%%MOIN*%%ADD10C,0.5*%%AMDOT*1,1,0.3,0,0*%%ADD12DOT*%G75*"
        "D10*X10000Y10000D02*G03X10000Y10000I0J0D01*D12*X50000Y0D02*G03X50000Y0I0J0D01*M02*");
    ASSERT_EQ(arcs.shapes.size(), 2u);
    EXPECT_EQ(arcs.shapes[0].numbers, (std::vector<double>{1.0, 1.0, 0.25}));
    EXPECT_EQ(arcs.shapes[1].numbers, (std::vector<double>{5.0, 0.0, 0.15}));
}

// An arc stroke runs counter-clockwise from its start angle, computed
// exactly.
TEST(Strokes, ArcAngles) {
    const Loaded ccw = Load("%FSLAX34Y34*%%MOMM*%%ADD10C,0.2*%D10*X10000Y0D02*G75*G03X0Y10000I-10000J0D01*M02*");
    ASSERT_EQ(ccw.shapes.size(), 1u);
    EXPECT_EQ(ccw.shapes[0].numbers, (std::vector<double>{0.0, 0.0, 1.0, 0.0, 90.0}));
    const Loaded cw = Load("%FSLAX34Y34*%%MOMM*%%ADD10C,0.2*%D10*X10000Y0D02*G75*G02X0Y10000I-10000J0D01*M02*");
    ASSERT_EQ(cw.shapes.size(), 1u);
    EXPECT_EQ(cw.shapes[0].numbers, (std::vector<double>{0.0, 0.0, 1.0, 90.0, 270.0}));
    const Loaded circle = Load("%FSLAX34Y34*%%MOMM*%%ADD10C,0.2*%D10*X10000Y0D02*G75*G02X10000Y0I-10000J0D01*M02*");
    ASSERT_EQ(circle.shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(circle.shapes[0].numbers[4], 360.0);
}

// Arcs before any G74 or G75, in both loads. An arc whose signed centre puts
// its ends on one circle keeps it, however far it turns; one that only the
// single-quadrant reading puts on a circle (offsets written as magnitudes,
// as old writers did without naming the mode) is read that way; one that
// neither explains keeps the signed centre. The first case is a capacitor
// outline of a VeriBest board that has no quadrant code.
TEST(Strokes, ArcsBeforeAnyQuadrantMode) {
    struct Arc {
        double cx, cy, r, start, sweep;  // degrees
    };
    struct ArcCase {
        const char* name;
        const char* blocks;  // after the aperture is selected
        std::vector<Arc> arcs;
    };
    const ArcCase cases[] = {
        {"magnitude offset, counter-clockwise", "X6752Y7677D02*G03X3543Y10886I3209D01*",
         {{0.3543, 0.7677, 0.3209, 0, 90}}},
        {"the same after G74", "G74*X6752Y7677D02*G03X3543Y10886I3209D01*", {{0.3543, 0.7677, 0.3209, 0, 90}}},
        {"the same after G75: the signed centre", "G75*X6752Y7677D02*G03X3543Y10886I3209D01*",
         {{0.9961, 0.7677, -1, 180, 333.435}}},
        {"magnitude offset, clockwise", "X0Y10000D02*G02X10000Y0J10000D01*", {{0, 0, 1, 0, 90}}},
        {"signed full circle", "X10000Y0D02*G03X10000Y0I-10000J0D01*", {{0, 0, 1, 0, 360}}},
        {"signed half circle", "X10000Y0D02*G03X-10000Y0I-10000J0D01*", {{0, 0, 1, 0, 180}}},
        {"signed, then magnitudes, then signed: the mode stays unset",
         "X10000Y0D02*G03X0Y10000I-10000J0D01*X-10000Y0J10000D01*X-10000Y0I10000D01*",
         {{0, 0, 1, 0, 90}, {0, 0, 1, 90, 90}, {0, 0, 1, 180, 360}}},
        {"neither reading fits: the signed centre", "X0Y0D02*G03X1000Y0I100J100D01*",
         {{0.01, 0.01, -1, -1, -1}}},
    };
    for (const int32_t geometry : {DRAWING_GEOMETRY_HOST, DRAWING_GEOMETRY_EXACT}) {
        for (const ArcCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (geometry == DRAWING_GEOMETRY_EXACT ? " (exact)" : " (host)"));
            const Loaded loaded =
                Load(std::string("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*") + c.blocks + "M02*", geometry);
            ASSERT_EQ(loaded.status, 1);
            ASSERT_EQ(loaded.shapes.size(), c.arcs.size());
            for (size_t k = 0; k < c.arcs.size(); k++) {
                const Arc& arc = c.arcs[k];
                const std::vector<double>& n = loaded.shapes[k].numbers;
                ASSERT_EQ(loaded.shapes[k].kind, kObjectArc);
                EXPECT_NEAR(n[0], arc.cx, 1e-9);
                EXPECT_NEAR(n[1], arc.cy, 1e-9);
                // -1: the figure of a wrong reading, not checked.
                if (arc.r >= 0) {
                    EXPECT_NEAR(n[2], arc.r, 1e-6);
                }
                if (arc.start >= 0) {
                    EXPECT_NEAR(n[3], arc.start, 1e-3);
                }
                if (arc.sweep >= 0) {
                    EXPECT_NEAR(n[4], arc.sweep, 1e-3);
                }
            }
        }
    }
}

// ---- Arcs whose end point is off their circle ------------------------------------

// An arc block whose end point is off the circle through its start point
// keeps the file's centre and runs from the start angle to the end angle.
// Multi-quadrant, it keeps the start radius, as gerbv draws it: a stroke is
// that arc, and a region's contour follows it and then joins the file's end
// point with a straight edge. Single-quadrant, its radius runs from the
// start radius to the end radius, meeting both points. An end point off the
// circle by rounding only keeps the stroke at the mean radius.
struct OffCircleCase {
    const char* name;
    const char* blocks;  // after the aperture is selected, inch, 2.4 digits
    bool region;
    double cx, cy;       // centre
    double r0, r1;       // radius at the start and at the end of what is drawn
    double start, sweep; // degrees, the sweep signed (negative clockwise)
    double endX, endY;   // the file's end point
    double inX, inY;     // a point the region covers (region cases)
    bool covered;        // whether it does
};

const OffCircleCase kOffCircleCases[] = {
    {"MultiQuadrantEndInside", "G75*X5000Y0D02*G03X3500Y1500I-2500J-500D01*", false, 0.25, -0.05,
     std::hypot(0.25, 0.05), std::hypot(0.25, 0.05), 11.309932, 52.125016, 0.35, 0.15, 0.0, 0.0, false},
    {"MultiQuadrantClockwiseEndOutside", "G75*X3500Y1500D02*G02X5000Y0I-1000J-1500D01*", false, 0.25, 0.0,
     std::hypot(0.1, 0.15), std::hypot(0.1, 0.15), 56.309932, -56.309932, 0.5, 0.0, 0.0, 0.0, false},
    {"OnItsCircleWithinRounding", "G75*X10000Y0D02*G03X0Y10001I-10000J0D01*", false, 0.0, 0.0, 1.00005, 1.00005,
     0.0, 90.0, 0.0, 1.0001, 0.0, 0.0, false},
    {"SingleQuadrantEndOutside", "G74*X0Y5000D02*G03X-1000Y6500I1000J0D01*", false, -0.1, 0.5, 0.1, 0.15, 0.0,
     90.0, -0.1, 0.65, 0.0, 0.0, false},
    {"SingleQuadrantClockwiseEndInside", "G74*X0Y5500D02*G02X1000Y4000I0J1500D01*", false, 0.0, 0.4, 0.15, 0.1,
     90.0, -90.0, 0.1, 0.4, 0.0, 0.0, false},
    {"MultiQuadrantRegionEndInside", "G75*G36*X0Y0D02*X10000Y0D01*G03X0Y9000I-10000J0D01*G01X0Y0D01*G37*", true,
     0.0, 0.0, 1.0, 1.0, 0.0, 90.0, 0.0, 0.9, 0.6, 0.75, true},
    {"MultiQuadrantRegionClockwiseEndOutside", "G75*G36*X0Y0D02*X0Y10000D01*G02X11000Y0I0J-10000D01*G01X0Y0D01*G37*",
     true, 0.0, 0.0, 1.0, 1.0, 90.0, -90.0, 1.1, 0.0, 0.75, 0.7, false},
    {"SingleQuadrantRegionEndInside", "G74*G36*X0Y0D02*X10000Y0D01*G03X0Y9000I10000J0D01*G01X0Y0D01*G37*", true,
     0.0, 0.0, 1.0, 0.9, 0.0, 90.0, 0.0, 0.9, 0.6, 0.75, false},
};

class OffCircle : public ::testing::TestWithParam<OffCircleCase> {};

TEST_P(OffCircle, DrawnAboutTheFilesCentre) {
    const OffCircleCase& c = GetParam();
    const Loaded loaded = Load(std::string("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*") + c.blocks + "M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 1u);
    const Shape& s = loaded.shapes[0];
    const double a0 = c.start / 180.0 * M_PI;
    const double sweep = c.sweep / 180.0 * M_PI;
    const double drawnEndX = c.cx + c.r1 * std::cos(a0 + sweep);
    const double drawnEndY = c.cy + c.r1 * std::sin(a0 + sweep);
    if (!c.region && c.r0 == c.r1) {
        // One arc object, counter-clockwise from its first angle.
        ASSERT_EQ(s.kind, kObjectArc);
        EXPECT_NEAR(s.numbers[0], c.cx, 1e-12);
        EXPECT_NEAR(s.numbers[1], c.cy, 1e-12);
        EXPECT_NEAR(s.numbers[2], c.r0, 1e-12);
        EXPECT_NEAR(s.numbers[3], c.sweep < 0 ? c.start + c.sweep : c.start, 1e-5);
        EXPECT_NEAR(s.numbers[4], std::fabs(c.sweep), 1e-5);
        EXPECT_EQ(s.width1, 10000);
        return;
    }
    // A path: the stroke's own points, or the region's contour from its
    // start vertex (the arc's start point) on.
    ASSERT_EQ(s.kind, c.region ? kObjectPolygon : kObjectPolyline);
    EXPECT_EQ(s.width1, c.region ? 0 : 10000);
    std::vector<ObjectPoint> path;
    size_t first = 0;
    if (c.region) {
        while (first < s.points.size() &&
               std::fabs(std::hypot(s.points[first].x - c.cx, s.points[first].y - c.cy) - c.r0) > 1e-12)
            first++;
        ASSERT_LT(first, s.points.size());
        EXPECT_EQ(Winding(s.points, c.inX, c.inY) != 0, c.covered);
    }
    for (size_t k = first; k < s.points.size(); k++) {
        path.push_back(s.points[k]);
        const double gone = std::fabs(std::atan2(s.points[k].y - c.cy, s.points[k].x - c.cx) -
                                      std::atan2(drawnEndY - c.cy, drawnEndX - c.cx));
        if (std::hypot(s.points[k].x - drawnEndX, s.points[k].y - drawnEndY) < 1e-12 || gone < 1e-12) break;
    }
    ASSERT_GT(path.size(), 8u);
    EXPECT_NEAR(path.back().x, drawnEndX, 1e-12);
    EXPECT_NEAR(path.back().y, drawnEndY, 1e-12);
    if (c.region && c.r0 == c.r1) {
        // A straight edge joins the arc's end to the file's end point.
        ASSERT_LT(first + path.size(), s.points.size());
        EXPECT_EQ(s.points[first + path.size()].x, c.endX);
        EXPECT_EQ(s.points[first + path.size()].y, c.endY);
    } else {
        EXPECT_NEAR(drawnEndX, c.endX, 1e-12);
        EXPECT_NEAR(drawnEndY, c.endY, 1e-12);
    }
    // Every point on the radius running evenly with the angle, in the
    // block's direction; every chord within max(0.5 um, 1e-4 of the
    // radius) of that curve.
    const double tolerance = std::fmax(0.0005 / 25.4, 1e-4 * std::fmax(c.r0, c.r1));
    double previous = 0.0;
    for (size_t k = 0; k < path.size(); k++) {
        double turned = std::atan2(path[k].y - c.cy, path[k].x - c.cx) - a0;
        while (sweep > 0 && turned < -1e-9) turned += 2 * M_PI;
        while (sweep < 0 && turned > 1e-9) turned -= 2 * M_PI;
        const double t = turned / sweep;
        EXPECT_GE(t, previous - 1e-12) << k;
        previous = t;
        EXPECT_NEAR(std::hypot(path[k].x - c.cx, path[k].y - c.cy), c.r0 + (c.r1 - c.r0) * t, 1e-12) << k;
        if (k == 0) continue;
        const double t0 = std::atan2(path[k - 1].y - c.cy, path[k - 1].x - c.cx);
        double half = 0.5 * (turned + a0 - t0);
        while (half > M_PI / 2) half -= M_PI;
        while (half < -M_PI / 2) half += M_PI;
        const double r = 0.5 * (std::hypot(path[k].x - c.cx, path[k].y - c.cy) +
                                std::hypot(path[k - 1].x - c.cx, path[k - 1].y - c.cy));
        EXPECT_LE(r * (1 - std::cos(half)), tolerance * (1 + 1e-9)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OffCircle, ::testing::ValuesIn(kOffCircleCases), CaseName<OffCircleCase>);

// The host load draws the same strokes as before: an arc whose radius is
// the end point's distance from the centre.
// Whether an end point is off its circle is judged by the rounding of the
// coordinates as the exact load holds them: converted into the drawing's
// unit, not yet scaled. A quarter arc of radius 0.01 whose end point is one
// step off (0.0001) is on its circle under a scale factor of 0.001 and when
// its inch coordinates are read into a millimetre drawing.
TEST(OffCircle, RoundingJudgedInTheDrawingsUnit) {
    const char* files[] = {
        "%FSLAX24Y24*%%MOIN*%%SFA0.001B0.001*%%ADD10C,0.01*%D10*G74*X100Y0D02*G03X0Y101I100J0D01*M02*",
        "%FSLAX24Y24*%%MOMM*%%ADD10C,0.1*%%MOIN*%D10*G74*X100Y0D02*G03X0Y101I100J0D01*M02*",
    };
    for (const char* file : files) {
        const Loaded loaded = Load(file);
        ASSERT_EQ(loaded.status, 1) << file;
        ASSERT_EQ(loaded.shapes.size(), 1u) << file;
        EXPECT_EQ(loaded.shapes[0].kind, kObjectArc) << file;
    }
}

TEST(OffCircle, HostLoadKeepsItsArcs) {
    for (const OffCircleCase& c : kOffCircleCases) {
        if (c.region) continue;
        SCOPED_TRACE(c.name);
        const Loaded host = Load(std::string("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*") + c.blocks + "M02*",
                                 DRAWING_GEOMETRY_HOST);
        ASSERT_EQ(host.status, 1);
        ASSERT_EQ(host.shapes.size(), 1u);
        ASSERT_EQ(host.shapes[0].kind, kObjectArc);
        EXPECT_NEAR(host.shapes[0].numbers[0], c.cx, 1e-9);
        EXPECT_NEAR(host.shapes[0].numbers[1], c.cy, 1e-9);
        EXPECT_NEAR(host.shapes[0].numbers[2], std::hypot(c.endX - c.cx, c.endY - c.cy), 1e-4);
    }
}

// Saved and read back, an off-circle stroke draws what was drawn: the arc at
// its start radius is written with its own end point, so that it lies on
// its circle, and the changing radius as the draws of its path.
TEST(OffCircle, SavedFileDrawsTheSameStrokes) {
    KernelLeakCheck leaks;
    Drawing first;
    ASSERT_EQ(LoadTextIntoDrawing("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*G75*X5000Y0D02*G03X3500Y1500I-2500J-500D01*"
                                  "G74*X0Y5000D02*G03X-1000Y6500I1000J0D01*M02*",
                                  first.get(), DRAWING_GEOMETRY_EXACT),
              1);
    const std::vector<Shape> drawn = Shapes(first.get());
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(drawn[0].kind, kObjectArc);
    ASSERT_EQ(drawn[1].kind, kObjectPolyline);
    testsupport::TempFile saved("", ".gbr");
    ASSERT_EQ(testsupport::SaveDrawing(first.get(), saved.path()), 1);
    Drawing second;
    ASSERT_EQ(testsupport::LoadIntoDrawing(saved.path(), second.get(), DRAWING_GEOMETRY_EXACT), 1);
    const std::vector<Shape> read = Shapes(second.get());
    ASSERT_EQ(read.size(), drawn[1].points.size());  // the arc and a draw per chord
    ASSERT_EQ(read[0].kind, kObjectArc);
    // Centre and radius to the written digits; the angles to what a
    // millionth of an inch at the end turns.
    for (size_t k = 0; k < 5; k++) EXPECT_NEAR(read[0].numbers[k], drawn[0].numbers[k], k < 3 ? 1e-6 : 1e-3) << k;
    EXPECT_EQ(read[0].width1, drawn[0].width1);
    for (size_t k = 1; k < read.size(); k++) {
        ASSERT_EQ(read[k].kind, kObjectLine);
        EXPECT_EQ(read[k].width1, drawn[1].width1);
        EXPECT_NEAR(read[k].numbers[0], drawn[1].points[k - 1].x, 1e-6);
        EXPECT_NEAR(read[k].numbers[1], drawn[1].points[k - 1].y, 1e-6);
        EXPECT_NEAR(read[k].numbers[2], drawn[1].points[k].x, 1e-6);
        EXPECT_NEAR(read[k].numbers[3], drawn[1].points[k].y, 1e-6);
    }
}

// ---- Regions ------------------------------------------------------------------------

// An arc of a region is part of its one contour: a concave arc cuts into
// the region, and no circular segment is drawn on top.
TEST(Regions, ConcaveArcIsPartOfTheContour) {
    // The square 0..10 whose top edge is an arc about (5, 15) bulging down
    // to y = 15 - sqrt(50) ~ 7.93.
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOMM*%G36*X0Y0D02*X100000Y0D01*X100000Y100000D01*G75*G02X0Y100000I-50000J50000D01*G01*"
        "X0Y0D01*G37*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 1u);
    const Shape& s = loaded.shapes[0];
    ASSERT_EQ(s.kind, kObjectPolygon);
    EXPECT_EQ(s.width1, 0);
    EXPECT_GT(s.points.size(), 10u);
    const double dip = 15.0 - std::sqrt(50.0);
    EXPECT_NE(Winding(s.points, 5.0, dip - 0.01), 0);
    EXPECT_EQ(Winding(s.points, 5.0, dip + 0.01), 0);  // cut out by the arc
    EXPECT_NE(Winding(s.points, 0.5, 9.5), 0);
    double lo = 0.0, hi = 0.0;
    std::vector<ObjectPoint> arc;
    for (const ObjectPoint& p : s.points)
        if (p.y > 7.9) arc.push_back(p);
    RadiusRange(arc, 5.0, 15.0, lo, hi);
    EXPECT_NEAR(lo, std::sqrt(50.0), 1e-9);
    EXPECT_NEAR(hi, std::sqrt(50.0), 1e-9);
    // The host load draws the polygon and a chord object on top.
    const Loaded host = Load(
        "%FSLAX24Y24*%%MOMM*%G36*X0Y0D02*X100000Y0D01*X100000Y100000D01*G75*G02X0Y100000I-50000J50000D01*G01*"
        "X0Y0D01*G37*M02*",
        DRAWING_GEOMETRY_HOST);
    ASSERT_EQ(host.shapes.size(), 2u);
    EXPECT_EQ(host.shapes[0].kind, kObjectChord);
}

// A region's first segment may be the arc.
TEST(Regions, ArcFirst) {
    const Loaded loaded = Load("%FSLAX24Y24*%%MOMM*%G36*X10000Y0D02*G75*G03X-10000Y0I-10000J0D01*G01*X10000Y0D01*G37*M02*");
    ASSERT_EQ(loaded.shapes.size(), 1u);
    const Shape& s = loaded.shapes[0];
    EXPECT_GT(s.points.size(), 10u);
    EXPECT_EQ(s.points.front().x, 1.0);
    EXPECT_NE(Winding(s.points, 0.0, 0.9), 0);
    EXPECT_EQ(Winding(s.points, 0.0, -0.1), 0);
}

// Each contour of a region (a D02 starts the next) is a polygon of its own.
TEST(Regions, EachContourOnItsOwn) {
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOMM*%G36*X0Y0D02*X10000Y0D01*X10000Y10000D01*X0Y0D01*"
        "X0Y0D02*X0Y10000D01*X10000Y10000D01*X0Y0D01*G37*M02*");
    ASSERT_EQ(loaded.shapes.size(), 2u);
    EXPECT_EQ(loaded.shapes[0].kind, kObjectPolygon);
    EXPECT_EQ(loaded.shapes[1].kind, kObjectPolygon);
}

// ---- Macros -------------------------------------------------------------------------

// Rotation turns a primitive about the macro's origin, the flash point: a
// circle's centre moves, a centred line's centre moves and its sides turn.
TEST(Macros, RotationAboutTheOrigin) {
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOIN*%%AMTURN*1,1,0.5,1,0,90*21,1,1,0.5,2,0,90*5,1,4,1,0,1,90*20,1,0.2,1,0,2,0,90*%"
        "%ADD10TURN*%D10*X10000Y10000D03*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 4u);
    const Shape& circle = loaded.shapes[0];
    ASSERT_EQ(circle.kind, kObjectCircle);
    EXPECT_NEAR(circle.numbers[0], 1.0, 1e-12);  // (1, 0) turned to (0, 1), about (1, 1)
    EXPECT_NEAR(circle.numbers[1], 2.0, 1e-12);
    EXPECT_EQ(circle.width1, 0);
    // The 1 by 0.5 line centred on (2, 0) lies 0.5 by 1 about (0, 2).
    const Shape& line = loaded.shapes[1];
    ASSERT_EQ(line.kind, kObjectPolygon);
    ASSERT_EQ(line.points.size(), 4u);
    double lo = 0.0, hi = 0.0;
    RadiusRange(line.points, 1.0, 3.0, lo, hi);
    EXPECT_NEAR(hi, std::hypot(0.5, 0.25), 1e-12);
    for (const ObjectPoint& p : line.points) {
        EXPECT_NEAR(std::fabs(p.x - 1.0), 0.25, 1e-12);
        EXPECT_NEAR(std::fabs(p.y - 3.0), 0.5, 1e-12);
    }
    // The square of diameter 1 centred on (1, 0) turned to (0, 1): first
    // vertex straight above its centre.
    const Shape& square = loaded.shapes[2];
    ASSERT_EQ(square.points.size(), 4u);
    EXPECT_NEAR(square.points[0].x, 1.0, 1e-12);
    EXPECT_NEAR(square.points[0].y, 2.5, 1e-12);
    // The vector line from (1, 0) to (2, 0), 0.2 wide with square ends,
    // turned to run from (0, 1) to (0, 2).
    const Shape& vector = loaded.shapes[3];
    ASSERT_EQ(vector.points.size(), 4u);
    for (const ObjectPoint& p : vector.points) {
        EXPECT_NEAR(std::fabs(p.x - 1.0), 0.1, 1e-12);
        EXPECT_TRUE(std::fabs(p.y - 2.0) < 1e-12 || std::fabs(p.y - 3.0) < 1e-12) << p.y;
    }
}

// A thermal is four filled sectors; their gap edges are straight and
// parallel, gap/2 off the axes, also when the thermal is turned.
TEST(Macros, ThermalGapsHaveStraightParallelEdges) {
    for (const double rotation : {0.0, 30.0}) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%%FSLAX24Y24*%%%%MOIN*%%%%AMTH*7,0,0,1,0.6,0.1,%g*%%%%ADD10TH*%%D10*X10000Y20000D03*M02*",
                      rotation);
        const Loaded loaded = Load(text);
        ASSERT_EQ(loaded.shapes.size(), 4u) << rotation;
        const double a = -rotation * std::acos(-1.0) / 180;
        for (const Shape& s : loaded.shapes) {
            ASSERT_EQ(s.kind, kObjectPolygon);
            EXPECT_EQ(s.width1, 0);
            int32_t onEdge = 0;
            for (const ObjectPoint& p : s.points) {
                // Back into the thermal's own axes.
                const double x = (p.x - 1.0) * std::cos(a) - (p.y - 2.0) * std::sin(a);
                const double y = (p.x - 1.0) * std::sin(a) + (p.y - 2.0) * std::cos(a);
                const double r = std::hypot(x, y);
                EXPECT_GE(std::fabs(x), 0.05 - 1e-12);
                EXPECT_GE(std::fabs(y), 0.05 - 1e-12);
                EXPECT_LE(r, 0.5 + 1e-12);
                EXPECT_GE(r, 0.3 - 1e-12);
                const bool onCircle = std::fabs(r - 0.5) < 1e-12 || std::fabs(r - 0.3) < 1e-12;
                if (!onCircle) ADD_FAILURE() << "point off both circles: " << x << "," << y;
                if (std::fabs(std::fabs(x) - 0.05) < 1e-12 || std::fabs(std::fabs(y) - 0.05) < 1e-12) onEdge++;
            }
            EXPECT_EQ(onEdge, 4);  // the two ends of each straight edge
        }
    }
}

// A flash whose macro has a primitive with exposure off is a group layer of
// its own, so that the clear primitive erases only within the flash; later
// objects go to a fresh ordinary layer.
TEST(Macros, ExposureOffFlashIsAGroupLayer) {
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOIN*%%AMRING*1,1,1,0,0*1,0,0.5,0,0*%%ADD10RING*%%ADD11C,0.1*%"
        "D11*X0Y0D02*X20000Y0D01*D10*X10000Y0D03*D11*X0Y10000D02*X20000Y10000D01*D10*X10000Y20000D03*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 6u);
    ASSERT_EQ(loaded.layerFlags.size(), 5u);
    const std::vector<int32_t> layers = {0, 1, 1, 2, 3, 3};
    for (size_t i = 0; i < layers.size(); i++) EXPECT_EQ(loaded.shapes[i].layer, layers[i]) << i;
    for (int32_t i : {1, 3}) EXPECT_NE(loaded.layerFlags[static_cast<size_t>(i)] & VECTOR_LAYER_GROUP, 0) << i;
    for (int32_t i : {0, 2, 4}) EXPECT_EQ(loaded.layerFlags[static_cast<size_t>(i)] & VECTOR_LAYER_GROUP, 0) << i;
    EXPECT_EQ(loaded.shapes[1].colour, kDark);
    EXPECT_EQ(loaded.shapes[2].colour, 0u);
    // A macro without such a primitive stays in the ordinary layer.
    const Loaded plain = Load("%FSLAX24Y24*%%MOIN*%%AMDOT*1,1,1,0,0*%%ADD10DOT*%D10*X0Y0D03*X10000Y0D03*M02*");
    EXPECT_EQ(plain.layerFlags.size(), 1u);
}

// Whether a flash is a group is known once per instance: an aperture defined
// again (with another macro) is looked at anew, at its first flash.
TEST(Macros, AnApertureDefinedAgainIsLookedAtAgainForItsGroup) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        size_t layers;  // the first flash's, then the second's
    } cases[] = {
        // A group and a fresh layer, then the plain flash on that layer.
        {"ring, then dot", "RING", "DOT", 2},
        // The plain flash on the first layer, then a group and a fresh one.
        {"dot, then ring", "DOT", "RING", 3},
        {"ring, then ring", "RING", "RING", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = Load(std::string("%FSLAX24Y24*%%MOIN*%%AMRING*1,1,1,0,0*1,0,0.5,0,0*%%AMDOT*1,1,1,0,0*%") +
                                   "%ADD10" + c.first + "*%D10*X0Y0D03*%ADD10" + c.second + "*%D10*X30000Y0D03*M02*");
        ASSERT_EQ(loaded.status, 1);
        EXPECT_EQ(loaded.layerFlags.size(), c.layers);
        size_t groups = 0;
        for (const int32_t flags : loaded.layerFlags) groups += (flags & VECTOR_LAYER_GROUP) != 0 ? 1 : 0;
        const size_t rings = (std::string(c.first) == "RING" ? 1 : 0) + (std::string(c.second) == "RING" ? 1 : 0);
        EXPECT_EQ(groups, rings);
    }
}

// A group layer's first object is its ink, which gives the group its
// polarity for the painter and the writer (dark first: a dark flash; clear
// first: a clear flash, whose exposure-off parts are dark): a primitive
// whose exposure is off before any with it on erases nothing and is left
// out. Saved and read back, each group comes back with the same colours.
TEST(Macros, AGroupLayerStartsWithItsInk) {
    const struct {
        const char* name;
        const char* macro;
        const char* polarity;
        std::vector<uint32_t> colours;  // of the group's objects
    } cases[] = {
        {"ring, dark", "1,1,1,0,0*1,0,0.5,0,0", "%LPD*%", {kDark, 0}},
        {"ring, clear", "1,1,1,0,0*1,0,0.5,0,0", "%LPC*%", {0, kDark}},
        {"off first, dark", "1,0,0.2,0,0*1,1,1,0,0*1,0,0.5,0,0", "%LPD*%", {kDark, 0}},
        {"off first, clear", "1,0,0.2,0,0*1,0,0.3,0,0*1,1,1,0,0*1,0,0.5,0,0", "%LPC*%", {0, kDark}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        const std::string text = std::string("%FSLAX24Y24*%%MOIN*%%AMM*") + c.macro +
                                 "*%%ADD10M*%%ADD11R,2X2*%D11*X0Y0D03*" + c.polarity + "D10*X0Y0D03*M02*";
        Drawing first;
        ASSERT_EQ(LoadTextIntoDrawing(text, first.get(), DRAWING_GEOMETRY_EXACT), 1);
        testsupport::TempFile saved("", ".gbr");
        ASSERT_EQ(testsupport::SaveDrawing(first.get(), saved.path()), 1);
        Drawing second;
        ASSERT_EQ(testsupport::LoadIntoDrawing(saved.path(), second.get(), DRAWING_GEOMETRY_EXACT), 1);
        for (DrawingHandle* drawing : {first.get(), second.get()}) {
            std::vector<uint32_t> colours;
            for (const Shape& shape : Shapes(drawing))
                if (VectorLayerFlags(drawing, shape.layer) & VECTOR_LAYER_GROUP) colours.push_back(shape.colour);
            EXPECT_EQ(colours, c.colours) << (drawing == first.get() ? "read" : "saved and read back");
        }
    }
}

// Moire rings are rings with holes; the cross-hair two filled rectangles.
TEST(Macros, MoireRingsAndCrossHair) {
    const Loaded loaded = Load("%FSLAX24Y24*%%MOIN*%%AMM*6,0,0,1,0.1,0.1,3,0.01,1.2,0*%%ADD10M*%D10*X0Y0D03*M02*");
    ASSERT_EQ(loaded.shapes.size(), 5u);
    const double rings[3][2] = {{0.5, 0.4}, {0.3, 0.2}, {0.1, 0.0}};
    for (int32_t k = 0; k < 3; k++) {
        const Shape& s = loaded.shapes[static_cast<size_t>(k)];
        ASSERT_EQ(s.kind, kObjectPolygon);
        const double middle = (rings[k][0] + rings[k][1]) / 2;
        EXPECT_NE(Winding(s.points, middle, 0.001), 0) << k;
        EXPECT_EQ(Winding(s.points, rings[k][1] - 0.01, 0.001), k == 2 ? 1 : 0) << k;
        EXPECT_EQ(Winding(s.points, rings[k][0] + 0.01, 0.001), 0) << k;
    }
    EXPECT_EQ(loaded.shapes[3].kind, kObjectRectangle);
    EXPECT_EQ(loaded.shapes[3].numbers, (std::vector<double>{-0.6, -0.005, 0.6, 0.005}));
    EXPECT_EQ(loaded.shapes[4].numbers, (std::vector<double>{-0.005, -0.6, 0.005, 0.6}));
}

// Outlines are filled polygons without the closing repeat.
TEST(Macros, OutlineFilled) {
    const Loaded loaded =
        Load("%FSLAX24Y24*%%MOIN*%%AMOUT*4,1,3,1,0,2,0,2,1,1,0,0*%%ADD10OUT*%D10*X0Y0D03*M02*");
    ASSERT_EQ(loaded.shapes.size(), 1u);
    EXPECT_EQ(loaded.shapes[0].points.size(), 3u);
    EXPECT_EQ(loaded.shapes[0].width1, 0);
}

// ---- Image polarity -----------------------------------------------------------------

// A negative image is the artwork's extent dark, the objects clear on it.
TEST(Images, NegativeIsADarkExtentUnderClearObjects) {
    const Loaded loaded =
        Load("%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.1*%D10*X0Y0D02*X20000Y0D01*X20000Y10000D03*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 3u);
    const Shape& backdrop = loaded.shapes[0];
    ASSERT_EQ(backdrop.kind, kObjectRectangle);
    EXPECT_EQ(backdrop.colour, kDark);
    EXPECT_EQ(backdrop.width1, 0);
    // The line with half its width, and the flash.
    const std::vector<double> extent = {-0.05, -0.05, 2.05, 1.05};
    for (size_t i = 0; i < 4; i++) EXPECT_NEAR(backdrop.numbers[i], extent[i], 1e-12) << i;
    EXPECT_EQ(loaded.shapes[1].colour, 0u);
    EXPECT_EQ(loaded.shapes[2].colour, 0u);
    // The host load has no backdrop.
    EXPECT_EQ(Load("%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.1*%D10*X0Y0D02*X20000Y0D01*M02*",
                   DRAWING_GEOMETRY_HOST)
                  .shapes.size(),
              1u);
}

// The backdrop covers what the file draws dark; clear objects around it (a
// drawing frame, a title block) do not widen it, however the polarity
// changes back and forth.
TEST(Images, NegativeExtentLeavesTheClearObjectsOut) {
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.1*%%LPD*%D10*X0Y0D02*X20000Y0D01*"
        "%LPC*%X-50000Y-50000D02*X50000Y50000D01*%LPC*%X-90000Y0D03*"
        "%LPD*%%LPD*%X20000Y10000D03*%LPC*%X90000Y90000D03*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 6u);
    const Shape& backdrop = loaded.shapes[0];
    ASSERT_EQ(backdrop.kind, kObjectRectangle);
    EXPECT_EQ(backdrop.colour, kDark);
    // The first line with half its width, and the flash at (2, 1).
    const std::vector<double> extent = {-0.05, -0.05, 2.05, 1.05};
    for (size_t i = 0; i < 4; i++) EXPECT_NEAR(backdrop.numbers[i], extent[i], 1e-12) << i;
    // Clear polarity set before the negative: the backdrop's own layer is
    // clear.
    const Loaded clearFirst = Load(
        "%FSLAX24Y24*%%MOIN*%%LPC*%%IPNEG*%%ADD10C,0.1*%D10*X-90000Y0D03*%LPD*%X0Y0D02*X20000Y0D01*M02*");
    ASSERT_EQ(clearFirst.status, 1);
    ASSERT_EQ(clearFirst.shapes.size(), 3u);
    const std::vector<double> line = {-0.05, -0.05, 2.05, 0.05};
    for (size_t i = 0; i < 4; i++) EXPECT_NEAR(clearFirst.shapes[0].numbers[i], line[i], 1e-12) << i;
}

// Clear polarity in a negative image draws dark: it restores the backdrop
// where dark objects cut it, and stays within the backdrop (gerbv frames
// the dark objects and leaves the rest of the plane dark). A line is cut to
// the backdrop, a rectangle meets it, an object wholly beyond it draws
// nothing.
TEST(Images, NegativeClearPolarityRestoresTheBackdrop) {
    const Loaded loaded = Load(
        "%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.5*%%ADD11C,0.2*%%ADD12R,0.5X0.2*%"
        "D10*X0Y0D03*X10000Y0D03*%LPC*%D11*X0Y0D03*X30000Y30000D03*"
        "X-50000Y0D02*X50000Y0D01*D12*X12500Y0D03*%LPD*%D11*X5000Y0D03*M02*");
    ASSERT_EQ(loaded.status, 1);
    ASSERT_EQ(loaded.shapes.size(), 8u);
    const std::vector<double> box = {-0.25, -0.25, 1.25, 0.25};
    for (size_t i = 0; i < 4; i++) EXPECT_NEAR(loaded.shapes[0].numbers[i], box[i], 1e-12) << i;
    struct Expected {
        int32_t kind;
        uint32_t colour;
        std::vector<double> numbers;
    };
    const Expected expected[] = {
        {kObjectCircle, 0u, {0, 0, 0.25}},                     // dark: a hole in the backdrop
        {kObjectCircle, 0u, {1, 0, 0.25}},
        {kObjectCircle, kDark, {0, 0, 0.1}},                   // clear: dark in the hole
        {kObjectCircle, 0u, {3, 3, 0.1}},                      // clear beyond the backdrop: nothing
        {kObjectLine, kDark, {-0.25, 0, 1.25, 0}},             // cut to the backdrop
        {kObjectRectangle, kDark, {1.0, -0.1, 1.25, 0.1}},     // met with it
        {kObjectCircle, 0u, {0.5, 0, 0.1}},                    // dark again: a hole
    };
    for (size_t k = 0; k < std::size(expected); k++) {
        const Shape& s = loaded.shapes[k + 1];
        EXPECT_EQ(s.kind, expected[k].kind) << k;
        EXPECT_EQ(s.colour, expected[k].colour) << k;
        ASSERT_EQ(s.numbers.size(), expected[k].numbers.size()) << k;
        for (size_t i = 0; i < s.numbers.size(); i++) EXPECT_NEAR(s.numbers[i], expected[k].numbers[i], 1e-12) << k;
    }
}

// The backdrop of a negative image frames the artwork where the image and
// layer commands put it: objects scaled or turned after the first still fit
// it, the backdrop stays one rectangle, and a clear object beyond the placed
// artwork still draws nothing (the layers keep their polarity through the
// placement).
TEST(Images, NegativeBackdropFramesThePlacedArtwork) {
    const std::string head = "%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.1*%%ADD11R,0.2X0.2*%";
    const double h = 0.1 * std::sqrt(2.0), c = 1.0 / std::sqrt(2.0);
    struct Case {
        const char* name;
        std::string body;
        std::vector<double> box;
        size_t clearBeyond;  // the index of a shape that must be clear, 0 for none
    };
    const Case cases[] = {
        {"ScaleAfterTheFirstObject", "D10*X0Y0D03*%SFA2B1*%X10000Y0D03*", {-0.05, -0.05, 2.1, 0.05}, 0},
        {"TurnBeforeAnyObject", "%RO45*%D11*X10000Y0D03*", {c - h, c - h, c + h, c + h}, 0},
        {"TurnedClearPolarityBeyond", "%RO90*%D10*X0Y0D03*%LPC*%X50000Y0D03*%LPD*%X10000Y0D03*",
         {-0.05, -0.05, 0.05, 1.05}, 2},
        {"ImageRotationAndLayerScale", "%IR90*%D10*X10000Y0D03*%SFA1B3*%X10000Y10000D03*",
         {-3.15, 0.95, 0.05, 1.05}, 0},
    };
    for (const Case& k : cases) {
        const Loaded loaded = Load(head + k.body + "M02*");
        ASSERT_EQ(loaded.status, 1) << k.name;
        ASSERT_GE(loaded.shapes.size(), 2u) << k.name;
        const Shape& backdrop = loaded.shapes[0];
        ASSERT_EQ(backdrop.kind, kObjectRectangle) << k.name;
        EXPECT_EQ(backdrop.colour, kDark) << k.name;
        for (size_t i = 0; i < 4; i++) EXPECT_NEAR(backdrop.numbers[i], k.box[i], 1e-6) << k.name << " " << i;
        if (k.clearBeyond != 0) {
            EXPECT_EQ(loaded.shapes.at(k.clearBeyond).colour, 0u) << k.name;
        }
    }
}

// ---- Memory faults -------------------------------------------------------------------

// Every allocation of an exact load failing in turn: the load ends with -1
// (or as the failing reader's caller decides) and keeps no block.
// The image's features together: a negative image's backdrop frames the
// same ink as the positive image of the same file, whatever mix of aperture
// blocks (a quarter arc flashed through one), aperture mirroring, step and
// repeat and image mirroring places it; and its clear objects are the dark
// objects of the positive image, one for one. A mirrored arc turns the other
// way, which a private measure of the ink once took the wrong way round (the
// backdrop stood in the wrong quadrant and the clear arc vanished).
TEST(Images, NegativeImageFramesWhatThePositiveDrawsInEveryCombination) {
    const std::string block = "%ABD12*%D10*X0Y0D02*G75*G03X-10000Y10000I-10000J0D01*G01*D11*X0Y0D03*%AB*%";
    int combinations = 0;
    for (const bool lm : {false, true}) {
        for (const bool sr : {false, true}) {
            for (const bool mi : {false, true}) {
                for (const bool ab : {false, true}) {
                    std::string body = std::string(mi ? "%MIA1B0*%" : "") + (sr ? "%SRX2Y2I0.5J0.25*%" : "") +
                                       (lm ? "%LMX*%" : "");
                    body += ab ? block + "D12*X30000Y0D03*" : "D10*X30000Y0D02*G75*G03X20000Y10000I-10000J0D01*";
                    body += sr ? "%SR*%" : "";
                    const std::string head = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%%ADD11R,0.02X0.02*%";
                    SCOPED_TRACE(body);
                    KernelLeakCheck leaks;
                    Drawing positive;
                    ASSERT_EQ(LoadTextIntoDrawing(head + body + "M02*", positive.get(), DRAWING_GEOMETRY_EXACT), 1);
                    double ink[4];
                    ASSERT_EQ(VectorGetExtent(positive.get(), ink), 1);
                    const Loaded negative = Load("%IPNEG*%" + head + body + "M02*");
                    ASSERT_EQ(negative.status, 1);
                    ASSERT_GE(negative.shapes.size(), 2u);
                    const Shape& backdrop = negative.shapes[0];
                    ASSERT_EQ(backdrop.kind, kObjectRectangle);
                    EXPECT_EQ(backdrop.colour, kDark);
                    for (size_t i = 0; i < 4; i++) EXPECT_NEAR(backdrop.numbers[i], ink[i], 1e-9) << i;
                    const std::vector<Shape> drawn = Shapes(positive.get());
                    ASSERT_EQ(negative.shapes.size(), drawn.size() + 1);
                    for (size_t i = 0; i < drawn.size(); i++) {
                        const Shape& clear = negative.shapes[i + 1];
                        EXPECT_EQ(clear.kind, drawn[i].kind) << i;
                        EXPECT_EQ(clear.colour, 0u) << i;
                        EXPECT_EQ(clear.numbers, drawn[i].numbers) << i;
                    }
                    combinations++;
                }
            }
        }
    }
    EXPECT_EQ(combinations, 16);
}

// The image commands together, with and without step and repeat and a
// negative image: IR and IO turn and move the whole image, OF the
// coordinates read after it, IJ puts the placed image's extent where it
// asks. The image is placed as a whole wherever the commands stand: before
// the artwork or after its first objects, the drawing is the same, faults
// counted on either side of them included. The extent is the unplaced
// artwork's turned and moved (then justified), and a negative image's
// backdrop frames it.
TEST(Images, ImageCommandsTogetherPlaceTheWholeImage) {
    struct Placed {
        Loaded loaded;
        double extent[4] = {0, 0, 0, 0};
    };
    auto load = [](const std::string& text) {
        Placed placed;
        placed.loaded = Load(text);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(LoadTextIntoDrawing(text, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
        EXPECT_EQ(VectorGetExtent(drawing.get(), placed.extent), 1);
        return placed;
    };
    // The artwork's first objects, an undefined aperture's flash among them
    // (a fault), then the rest.
    const std::string first = "D10*X0Y0D03*D99*X5000Y5000D03*D11*X20000Y10000D03*";
    const std::string rest = "D10*X30000Y0D02*X40000Y5000D01*D99*X1000Y1000D03*D11*X-10000Y0D03*";
    int combinations = 0;
    for (const int32_t quarters : {0, 1, 3}) {
        for (const bool io : {false, true}) {
            for (const char* ij : {"", "ALBL", "A1B2", "ACBC"}) {
                for (const bool of : {false, true}) {
                    for (const bool sr : {false, true}) {
                        for (const bool negative : {false, true}) {
                            const std::string head = std::string("%FSLAX24Y24*%%MOIN*%") + (negative ? "%IPNEG*%" : "") +
                                                     (of ? "%OFA0.1B0.2*%" : "") + "%ADD10C,0.1*%%ADD11R,0.2X0.1*%";
                            std::string commands = quarters ? "%IR" + std::to_string(90 * quarters) + "*%" : "";
                            commands += io ? "%IOA0.5B-0.25*%" : "";
                            commands += *ij ? std::string("%IJ") + ij + "*%" : "";
                            const std::string block = (sr ? "%SRX2Y1I0.5J0*%" : "") + rest + (sr ? "%SR*%" : "");
                            SCOPED_TRACE(head + commands + (sr ? " SR" : ""));
                            const Placed plain = load(head + first + block + "M02*");
                            const Placed early = load(head + commands + first + block + "M02*");
                            const Placed late = load(head + first + commands + block + "M02*");
                            ASSERT_EQ(early.loaded.status, 1);
                            ASSERT_EQ(late.loaded.status, 1);
                            EXPECT_EQ(early.loaded.warnings, 2);  // the two flashes of D99, as read
                            EXPECT_EQ(late.loaded.warnings, early.loaded.warnings);
                            EXPECT_EQ(plain.loaded.warnings, early.loaded.warnings);
                            ASSERT_EQ(late.loaded.shapes.size(), early.loaded.shapes.size());
                            for (size_t i = 0; i < early.loaded.shapes.size(); i++) {
                                EXPECT_EQ(late.loaded.shapes[i].kind, early.loaded.shapes[i].kind) << i;
                                EXPECT_EQ(late.loaded.shapes[i].colour, early.loaded.shapes[i].colour) << i;
                                EXPECT_EQ(late.loaded.shapes[i].numbers, early.loaded.shapes[i].numbers) << i;
                            }
                            EXPECT_EQ(late.loaded.layerFlags, early.loaded.layerFlags);
                            // The unplaced extent turned counter-clockwise by the quarters, then moved.
                            const double* e = plain.extent;
                            double box[4] = {e[0], e[1], e[2], e[3]};
                            for (int32_t q = 0; q < quarters; q++) {
                                const double turned[4] = {-box[3], box[0], -box[1], box[2]};
                                std::copy(turned, turned + 4, box);
                            }
                            if (io) {
                                box[0] += 0.5, box[2] += 0.5;
                                box[1] -= 0.25, box[3] -= 0.25;
                            }
                            const std::string justify = ij;
                            for (int32_t axis = 0; axis < 2 && !justify.empty(); axis++) {
                                const char mode = justify[2 * axis + 1];
                                const double lo = box[axis], hi = box[axis + 2];
                                const double move = mode == 'C' ? (hi - lo) / 2 : mode == 'L' ? -lo : (axis + 1) - lo;
                                box[axis] += move;
                                box[axis + 2] += move;
                            }
                            for (size_t i = 0; i < 4; i++) EXPECT_NEAR(early.extent[i], box[i], 1e-9) << i;
                            if (negative) {
                                const Shape& backdrop = early.loaded.shapes.at(0);
                                ASSERT_EQ(backdrop.kind, kObjectRectangle);
                                EXPECT_EQ(backdrop.colour, kDark);
                                for (size_t i = 0; i < 4; i++) EXPECT_NEAR(backdrop.numbers[i], box[i], 1e-9) << i;
                            }
                            combinations++;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(combinations, 192);
}

// Draws of a zigzag of count points below the x axis, for a region whose
// point list grows many times.
std::string ZigZag(int count) {
    std::string text;
    for (int i = 1; i <= count; i++)
        text += "X" + std::to_string(i * 500) + "Y" + std::to_string(i % 2 ? -20000 : -10000) + "D01*";
    return text;
}

TEST(Faults, EveryAllocationFailingLeavesNothing) {
    const std::string text =
        "%FSLAX24Y24*%%MOIN*%%IPNEG*%%AMRING*1,1,1,0,0*1,0,0.5,0,0*7,0,0,1,0.6,0.1,30*6,0,0,1,0.1,0.1,3,0.01,1.2,0*%"
        "%ADD10RING*%%ADD11C,0.1X0.05*%%ADD12R,0.2X0.1*%%ADD13O,0.3X0.1X0.05*%"
        "D10*X0Y0D03*D11*X10000Y0D03*X10000Y0D01*X20000Y10000D01*D12*X0Y0D01*D13*X5000Y5000D03*"
        "%LPC*%X5000Y0D03*%LPD*%G36*X0Y0D02*X100000Y0D01*G75*G03X0Y0I-50000J0D01*G37*"
        "%SRX2Y2I1J1*%D12*X30000Y0D03*D13*X31000Y0D03*%SR*%"
        "G36*X0Y-10000D02*G01" + ZigZag(400) + "G37*M02*";
    testsupport::TempFile file(text);
    Drawing reference;
    const int32_t expected = testsupport::LoadIntoDrawing(file.path(), reference.get(), DRAWING_GEOMETRY_EXACT);
    ASSERT_EQ(expected, 1);
    const long runs = testsupport::SweepFailingAllocations(file.path(), expected, DRAWING_GEOMETRY_EXACT);
    EXPECT_GT(runs, 50);
}

// The same with the image drawn aside: image commands after the first
// objects, inside a step and repeat, and a justification, every allocation
// failing in turn.
TEST(Faults, EveryAllocationFailingWhileTheImageIsDrawnAside) {
    const std::string text =
        "%FSLAX24Y24*%%MOIN*%%IPNEG*%%ADD10C,0.1*%%ADD11R,0.2X0.1*%D10*X0Y0D03*D99*X1Y1D03*D11*X10000Y0D03*"
        "%SRX2Y2I0.5J0.5*%%IR90*%%IOA0.5B0.25*%D10*X20000Y0D03*%RO30*%D11*X0Y20000D03*%SR*%"
        "%KOCK0.1*%%IJACB1*%%LPC*%X5000Y0D03*M02*";
    testsupport::TempFile file(text);
    Drawing reference;
    const int32_t expected = testsupport::LoadIntoDrawing(file.path(), reference.get(), DRAWING_GEOMETRY_EXACT);
    ASSERT_EQ(expected, 1);
    const long runs = testsupport::SweepFailingAllocations(file.path(), expected, DRAWING_GEOMETRY_EXACT);
    EXPECT_GT(runs, 10);
}

// ---- Real files ----------------------------------------------------------------------

// Every input loads with the option as it loads without (the same status),
// keeps no block, records its unit, and holds only the exact kinds: strokes
// with a pen, filled shapes without, and no circular segments.
TEST(RealFiles, ExactLoadsKeepTheStatusAndTheirInvariants) {
    const std::vector<std::string> inputs = testsupport::ReliabilityInputs(120, 2 << 20);
    if (testsupport::CorpusDir().empty()) std::printf("corpus absent: only the bundled files are loaded\n");
    for (const std::string& path : inputs) {
        const std::string name = testsupport::ShortName(path);
        Drawing host;
        const int32_t hostStatus = testsupport::LoadIntoDrawing(path, host.get());
        KernelLeakCheck leaks;
        Drawing exact;
        const int32_t status = testsupport::LoadIntoDrawing(path, exact.get(), DRAWING_GEOMETRY_EXACT);
        EXPECT_EQ(status, hostStatus) << name;
        if (status != 1) continue;
        EXPECT_TRUE(exact->unit == DRAWING_UNIT_INCH || exact->unit == DRAWING_UNIT_MM) << name;
        for (const Shape& s : Shapes(exact.get())) {
            EXPECT_NE(s.kind, kObjectChord) << name;
            if (s.kind == kObjectLine || s.kind == kObjectArc)
                EXPECT_GE(s.width1, 1) << name;
            else
                EXPECT_EQ(s.width1, 0) << name << " kind " << s.kind;
        }
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
