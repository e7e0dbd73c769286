// Loads with the exact-geometry option, object by object through the engine:
// true stroke widths, filled shapes without outline, the file's unit, and
// faults the load passes over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// No aperture selected at all: the same.
TEST(Faults, NoApertureSelectedDrawsNothingAndWarns) {
    const Loaded exact = Load("%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%X0Y0D03*X10000Y0D01*D10*X0Y0D03*M02*");
    EXPECT_EQ(exact.warnings, 2);
    ASSERT_EQ(exact.shapes.size(), 1u);
    EXPECT_EQ(exact.shapes[0].kind, kObjectCircle);
}

}  // namespace
