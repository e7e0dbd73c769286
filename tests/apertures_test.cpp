// The aperture table (AD) and the standard apertures: what a definition
// stores, how redefinitions replace earlier ones, and the shapes and strokes
// each type draws.
#include <gtest/gtest.h>

#include <cmath>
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

constexpr uint32_t kDark = 200;

// Records are packed to 4 bytes, so their doubles may sit off their natural
// alignment: checks that bind references take them by value.
template <class T>
T V(T value) {
    return value;
}


struct Fetched {
    int32_t kind = 0;
    alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
    std::vector<ObjectPoint> points;
    template <class T>
    const T& as() const {
        return *reinterpret_cast<const T*>(record);
    }
};

std::vector<Fetched> Objects(DrawingHandle* drawing) {
    std::vector<Fetched> all;
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing)) {
        Fetched f;
        f.kind = entry.kind;
        EXPECT_EQ(VectorGetObjectData(drawing, &entry, entry.kind, f.record), 1);
        if (entry.kind == kObjectPolygon) {
            auto& polygon = *reinterpret_cast<PolygonObject*>(f.record);
            f.points.assign(polygon.points, polygon.points + polygon.count);
        }
        VectorFreeObjectData(entry.kind, f.record);
        all.push_back(std::move(f));
    }
    return all;
}

// Parses text into drawing and lets inspect look at the context before it is
// torn down.
int32_t Parse(const std::string& text, DrawingHandle* drawing,
              const std::function<void(gbr::ParserContext&)>& inspect = nullptr) {
    TempFile file(text);
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    EXPECT_GE(handle, 0);
    gbr::ParserContext context{};
    context.ownsDrawing = 0;
    context.emitObjects = 1;
    context.drawing = drawing;
    const int32_t status = gbr::ParseFile(context, handle);
    if (inspect) inspect(context);
    KernelFileClose(handle);
    context.drawing = nullptr;
    gbr::ParserTeardown(context);
    return status;
}

std::vector<double> Modifiers(const gbr::Aperture& a) {
    return a.modifiers ? std::vector<double>(a.modifiers, a.modifiers + a.modifierCount) : std::vector<double>{};
}

// ---- The AD command ---------------------------------------------------------------------

struct DefinitionCase {
    const char* text;
    int32_t status;
    int32_t dcode;
    char letter;
    const char* name;  // macro name, or null
    std::vector<double> modifiers;
};

TEST(ApertureDefinition, WhatIsStored) {
    const std::string thirty(30, '1');
    const std::string twentyNine(29, '1');
    const std::string manyValues = "%ADD10C,1X2X3X4X5X6X7X8X9X10X11X12X13X14X15X16X17X18X19X20X21X22*%";
    std::vector<double> values;
    for (int i = 1; i <= 22; i++) values.push_back(i);
    const DefinitionCase cases[] = {
        {"%ADD10C,0.5*%", 1, 10, 'C', nullptr, {0.5}},
        {"%ADD10c,0.5*%", 1, 10, 'c', nullptr, {0.5}},
        {"%ADD10C*%", 1, 10, 'C', nullptr, {}},
        {"%ADD10CIRC,1X2*%", 1, 10, 0, "CIRC", {1, 2}},
        {"%ADD12345C,1*%", 1, 1234, 0, "5C", {1}},
        {"%ADD 10 C , 0.5 X 0.25 *%", 1, 10, 'C', nullptr, {0.5, 0.25}},
        {"%ADD10C,0.1+0.05*%", 1, 10, 'C', nullptr, {0.1 + 0.05}},
        {"%ADD10C,1.5-0.5*%", 1, 10, 'C', nullptr, {1.0}},
        {"%ADD10C,-0.5*%", 1, 10, 'C', nullptr, {-0.5}},
        {"%ADD10R,1 2*%", 1, 10, 'R', nullptr, {1, 2}},
        {"%ADD10R,1.2.3X,,2*%", 1, 10, 'R', nullptr, {1.2, 2}},
        {"%ADD10C,100000*%", 1, 10, 'C', nullptr, {100000.0001}},
        {"%ADD10C,100001*%", 1, 10, 'C', nullptr, {100001.0001}},
        {"%ADD10P,1X6X30*%", 1, 10, 'P', nullptr, {1, 6, 30}},
        {"%ADD10O,1X0.5*%", 1, 10, 'O', nullptr, {1, 0.5}},
        {"%ADD10X,1*%", 1, 10, 0, "X", {1}},
        {"%ADD10R1,1*%", 1, 10, 0, "R1", {1}},
        {manyValues.c_str(), 1, 10, 'C', nullptr, values},
        // Malformed: the parse ends with 0.
        {"%ADD0C*%", 0, 0, 0, nullptr, {}},
        {"%ADDC*%", 0, 0, 0, nullptr, {}},
        {"%ADD10C,1e3*%", 0, 10, 'C', nullptr, {}},
        {"%ADD10C,0.5X-*%", 0, 10, 'C', nullptr, {0.5}},
        {"%ADD10C,+-1*%", 0, 10, 'C', nullptr, {}},
        {"%ADD10C%\nG54D10*", 0, 10, 'C', nullptr, {}},  // the next command is read as modifiers
    };
    for (const DefinitionCase& c : cases) {
        SCOPED_TRACE(c.text);
        KernelLeakCheck leaks;
        Drawing drawing;
        const int32_t status = Parse(std::string(c.text) + "\nD03*\nM02*\n", drawing.get(), [&](gbr::ParserContext& ctx) {
            ASSERT_NE(ctx.apertureHead, nullptr);
            const gbr::Aperture& a = *ctx.apertureHead;
            EXPECT_EQ(a.next, nullptr);
            EXPECT_EQ(a.dcode, c.dcode);
            EXPECT_EQ(a.typeLetter, c.letter);
            if (c.name) {
                ASSERT_NE(a.typeText, nullptr);
                EXPECT_STREQ(a.typeText, c.name);
            } else if (c.status == 1) {
                EXPECT_EQ(a.typeText, nullptr);
            }
            EXPECT_EQ(Modifiers(a), c.modifiers);
            if (c.modifiers.empty() && c.status == 1) {
                EXPECT_EQ(a.modifiers, nullptr);
            }
        });
        EXPECT_EQ(status, c.status);
    }
    // A term of 29 characters fits its text; a longer one is malformed and
    // never overruns it.
    for (const std::string& term : {twentyNine, thirty, std::string(200, '2')}) {
        SCOPED_TRACE(term.size());
        KernelLeakCheck leaks;
        Drawing drawing;
        int32_t count = -1;
        const int32_t status = Parse("%ADD10C," + term + "*%\nD10*\nD03*\n", drawing.get(),
                                     [&](gbr::ParserContext& ctx) { count = ctx.apertureHead->modifierCount; });
        EXPECT_EQ(status, term.size() == 29 ? 1 : 0);
        EXPECT_EQ(count, term.size() == 29 ? 1 : 0);
    }
}

TEST(ApertureDefinition, RedefinitionReplacesInPlace) {
    KernelLeakCheck leaks;
    Drawing drawing;
    const std::string text =
        "%ADD10C,0.5*%\n%ADD11R,1X1*%\nG54D10*\n%ADD10R,1X2*%\n%ADD12O,1X2*%\n%ADD11MACRO*%\n"
        "%ADD11C*%\nM02*\n";
    Parse(text, drawing.get(), [](gbr::ParserContext& ctx) {
        std::vector<int32_t> order;
        for (gbr::Aperture* a = ctx.apertureHead; a; a = a->next) {
            order.push_back(a->dcode);
            if (a->next) {
                EXPECT_EQ(a->next->prev, a);
            }
        }
        EXPECT_EQ(order, (std::vector<int32_t>{10, 11, 12}));
        EXPECT_EQ(ctx.apertureTail->dcode, 12);
        const gbr::Aperture& d10 = *ctx.apertureHead;
        EXPECT_EQ(ctx.currentAperture, &d10);  // still selected after its redefinition
        EXPECT_EQ(d10.typeLetter, 'R');
        EXPECT_EQ(Modifiers(d10), (std::vector<double>{1, 2}));
        const gbr::Aperture& d11 = *d10.next;
        EXPECT_EQ(d11.typeLetter, 'C');
        EXPECT_EQ(d11.typeText, nullptr);  // the macro name went with the redefinition
        EXPECT_EQ(d11.modifiers, nullptr);
    });
}

// ---- Flashes ----------------------------------------------------------------------------

struct Shape {
    int32_t kind;
    double a, b, c, d;  // circle: x, y, r; rectangle: corners; polygon: count, first x, first y
    bool dark;
};

struct FlashCase {
    const char* definition;
    std::vector<Shape> shapes;
};

void ExpectShapes(const std::vector<Fetched>& objects, const std::vector<Shape>& shapes) {
    ASSERT_EQ(objects.size(), shapes.size());
    for (size_t i = 0; i < shapes.size(); i++) {
        SCOPED_TRACE(i);
        const Shape& s = shapes[i];
        ASSERT_EQ(objects[i].kind, s.kind);
        switch (s.kind) {
            case kObjectCircle: {
                const CircleObject& o = objects[i].as<CircleObject>();
                EXPECT_DOUBLE_EQ(o.centre.x, s.a);
                EXPECT_DOUBLE_EQ(o.centre.y, s.b);
                EXPECT_DOUBLE_EQ(o.radius, s.c);
                EXPECT_EQ(o.brush.color, s.dark ? kDark : 0u);
                break;
            }
            case kObjectRectangle: {
                const RectangleObject& o = objects[i].as<RectangleObject>();
                EXPECT_DOUBLE_EQ(o.c0.x, s.a);
                EXPECT_DOUBLE_EQ(o.c0.y, s.b);
                EXPECT_DOUBLE_EQ(o.c1.x, s.c);
                EXPECT_DOUBLE_EQ(o.c1.y, s.d);
                EXPECT_EQ(o.brush.color, s.dark ? kDark : 0u);
                break;
            }
            case kObjectPolygon: {
                EXPECT_EQ(objects[i].points.size(), static_cast<size_t>(s.a));
                if (!objects[i].points.empty()) {
                    EXPECT_NEAR(objects[i].points[0].x, s.b, 1e-6);
                    EXPECT_NEAR(objects[i].points[0].y, s.c, 1e-6);
                }
                EXPECT_EQ(objects[i].as<PolygonObject>().brush.color, s.dark ? kDark : 0u);
                break;
            }
            case kObjectChord:
                EXPECT_EQ(objects[i].as<ChordObject>().brush.color, s.dark ? kDark : 0u);
                break;
            default:
                ADD_FAILURE() << "unexpected kind " << s.kind;
        }
    }
}

TEST(StandardFlash, EveryRowOfTheTable) {
    const int C = kObjectCircle, R = kObjectRectangle, P = kObjectPolygon, H = kObjectChord;
    const FlashCase cases[] = {
        {"C,0.5", {{C, 1, 1, 0.25, 0, true}}},
        {"C,0.5X0.2", {{C, 1, 1, 0.25, 0, true}, {C, 1, 1, 0.1, 0, false}}},
        {"C,1X0.4X0.2", {{C, 1, 1, 0.5, 0, true}, {R, 0.8, 0.9, 1.2, 1.1, false}}},
        {"c,0.5", {{C, 1, 1, 0.25, 0, true}}},
        {"R,2X1", {{R, 0, 0.5, 2, 1.5, true}}},
        {"R,2X1X0.5", {{R, 0, 0.5, 2, 1.5, true}, {C, 1, 1, 0.25, 0, false}}},
        {"r,2X1X0.4X0.2", {{R, 0, 0.5, 2, 1.5, true}, {R, 0.8, 0.9, 1.2, 1.1, false}}},
        {"O,2X1", {{R, 0.5, 0.5, 1.5, 1.5, true}, {H, 0, 0, 0, 0, true}, {H, 0, 0, 0, 0, true}}},
        {"O,2X1X0.5",
         {{R, 0.5, 0.5, 1.5, 1.5, true}, {H, 0, 0, 0, 0, true}, {H, 0, 0, 0, 0, true}, {C, 1, 1, 0.25, 0, false}}},
        {"O,1X2X0.4X0.2",
         {{R, 0.5, 0.5, 1.5, 1.5, true}, {H, 0, 0, 0, 0, true}, {H, 0, 0, 0, 0, true},
          {R, 0.8, 0.9, 1.2, 1.1, false}}},
        {"P,1X6", {{P, 6, 1.5, 1, 0, true}}},
        {"P,1X6X30", {{P, 6, 1 + 0.5 * std::cos(std::acos(-1.0) / 6), 1 + 0.5 * std::sin(std::acos(-1.0) / 6), 0,
                       true}}},
        {"P,2X4X0X0.5", {{P, 4, 2, 1, 0, true}, {C, 1, 1, 0.25, 0, false}}},
        {"P,2X3X0X0.4X0.2", {{P, 3, 2, 1, 0, true}, {R, 0.8, 0.9, 1.2, 1.1, false}}},
        // Counts the table does not list draw nothing.
        {"R,1", {}},
        {"C", {}},
        {"C,1X2X3X4", {}},
        {"O,1", {}},
        {"P,1X6X0X1X1X1", {}},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.definition);
        KernelLeakCheck leaks;
        Drawing drawing;
        const std::string text = std::string("%FSLAX24Y24*%%ADD10") + c.definition + "*%\nD10*\nX10000Y10000D03*\n";
        EXPECT_EQ(Parse(text, drawing.get()), c.shapes.empty() ? 0 : 1);
        const auto objects = Objects(drawing.get());
        ExpectShapes(objects, c.shapes);
    }
}

TEST(StandardFlash, PolygonRotationGoesToTheEngine) {
    KernelLeakCheck leaks;
    Drawing drawing;
    EXPECT_EQ(Parse("%ADD10P,1X6X30*%\nD10*\nX0Y0D03*\n", drawing.get()), 1);
    const auto entries = testsupport::ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_DOUBLE_EQ(VectorObjectRotation(drawing.get(), &entries[0]), 30.0);
}

// ---- Strokes ----------------------------------------------------------------------------

struct StrokeCase {
    const char* text;  // definitions and modes before the stroke
    int32_t w1, w2;    // stored stroke widths
    int32_t status;
    std::vector<int32_t> kinds;
    int32_t pen1, pen2;  // pen widths of the line, where there is one
};

TEST(StandardStroke, WidthsAndShapes) {
    const int L = kObjectLine, P = kObjectPolygon;
    const StrokeCase cases[] = {
        {"%MOIN*%%ADD10C,0.01*%", 0, 0, 1, {L}, 1, 1},
        {"%MOIN*%%ADD10C,2.01*%", 144, 144, 1, {L}, 2, 2},
        {"%MOMM*%%ADD10C,0.5*%", 1, 1, 1, {L}, 1, 1},
        {"%MOIN*%G71*%ADD10C,100*%", 283, 283, 1, {L}, 4, 4},
        {"%MOIN*%%ADD10O,0.1X0.05*%", 7, 3, 1, {L}, 1, 1},
        {"%MOIN*%%ADD10O,2.1*%", 151, 0, 1, {L}, 3, 1},
        {"%MOIN*%%ADD10P,0.5X6X30*%", 36, 36, 1, {L}, 1, 1},
        // Defined without modifiers: width 0 for C, O and P ...
        {"%ADD10C*%", 0, 0, 1, {L}, 1, 1},
        {"%ADD10O*%", 0, 0, 1, {L}, 1, 1},
        {"%ADD10P*%", 0, 0, 1, {L}, 1, 1},
        // ... and nothing for R, whose widths stay as they were.
        {"%ADD10R*%", 1, 1, 0, {}, 0, 0},
        {"%ADD10R,0.2X0.1*%", 1, 1, 1, {P}, 0, 0},
        {"%ADD10r,0.2X0.1*%", 1, 1, 1, {P}, 0, 0},
    };
    for (const StrokeCase& c : cases) {
        SCOPED_TRACE(c.text);
        KernelLeakCheck leaks;
        Drawing drawing;
        int32_t w1 = -1, w2 = -1;
        const std::string text = std::string(c.text) + "\nD10*\nX0Y0D02*\nX1000Y0D01*\n";
        EXPECT_EQ(Parse(text, drawing.get(),
                        [&](gbr::ParserContext& ctx) {
                            w1 = ctx.gstate.strokeWidth1.points;
                            w2 = ctx.gstate.strokeWidth2.points;
                        }),
                  c.status);
        EXPECT_EQ(w1, c.w1);
        EXPECT_EQ(w2, c.w2);
        const auto objects = Objects(drawing.get());
        std::vector<int32_t> kinds;
        for (const Fetched& f : objects) kinds.push_back(f.kind);
        EXPECT_EQ(kinds, c.kinds);
        if (!objects.empty() && objects[0].kind == L) {
            const LineObject& line = objects[0].as<LineObject>();
            EXPECT_EQ(line.pen.width1, c.pen1);
            EXPECT_EQ(line.pen.width2, c.pen2);
            EXPECT_EQ(V(line.p0.x), 0.0);
            EXPECT_EQ(V(line.p1.x), 1.0);
        }
    }
}

TEST(StandardStroke, RectangleIsDarkUnderClearPolarity) {
    KernelLeakCheck leaks;
    Drawing drawing;
    EXPECT_EQ(Parse("%ADD10R,0.2X0.1*%\n%LPC*%\nD10*\nX0Y0D02*\nX1000Y0D01*\n", drawing.get()), 1);
    const auto objects = Objects(drawing.get());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].as<PolygonObject>().brush.color, kDark);
    const double corners[4][2] = {{-0.1, 0.1}, {-0.1, -0.1}, {1.1, -0.1}, {1.1, 0.1}};
    ASSERT_EQ(objects[0].points.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_DOUBLE_EQ(objects[0].points[i].x, corners[i][0]);
        EXPECT_DOUBLE_EQ(objects[0].points[i].y, corners[i][1]);
    }
}

TEST(SweepRectangle, CornerOrders) {
    const double r = std::sqrt(0.5) * 0.1;  // half width turned by 45 degrees
    const double e = std::sqrt(0.5) * (std::sqrt(2.0) + 0.2) * 0.5;
    struct Case {
        const char* name;
        double x0, y0, x1, y1, w;
        double corners[4][2];
    } cases[] = {
        {"right", 0, 0, 1, 0, 0.2, {{-0.1, 0.1}, {-0.1, -0.1}, {1.1, -0.1}, {1.1, 0.1}}},
        {"left", 1, 0, 0, 0, 0.2, {{1.1, 0.1}, {1.1, -0.1}, {-0.1, -0.1}, {-0.1, 0.1}}},
        {"no length", 2, 3, 2, 3, 0.2, {{1.9, 3.1}, {1.9, 2.9}, {2.1, 2.9}, {2.1, 3.1}}},
        {"up", 0, 0, 0, 1, 0.2, {{0.1, -0.1}, {-0.1, -0.1}, {-0.1, 1.1}, {0.1, 1.1}}},
        {"down", 0, 1, 0, 0, 0.2, {{0.1, 1.1}, {-0.1, 1.1}, {-0.1, -0.1}, {0.1, -0.1}}},
        {"diagonal",
         0,
         0,
         1,
         1,
         0.2,
         {{0.5 - e - r, 0.5 - e + r}, {0.5 - e + r, 0.5 - e - r}, {0.5 + e + r, 0.5 + e - r}, {0.5 + e - r, 0.5 + e + r}}},
        // Travelling towards smaller x, the first corners still lie beyond
        // the end with the smaller x.
        {"diagonal back",
         1,
         1,
         0,
         0,
         0.2,
         {{0.5 - e - r, 0.5 - e + r}, {0.5 - e + r, 0.5 - e - r}, {0.5 + e + r, 0.5 + e - r}, {0.5 + e - r, 0.5 + e + r}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gbr::GraphicsState s;
        gbr::ResetGraphicsState(s, 1);
        s.prevX = c.x0;
        s.prevY = c.y0;
        s.curX = c.x1;
        s.curY = c.y1;
        ObjectPoint points[4];
        std::memset(points, 0xFF, sizeof points);
        EXPECT_EQ(gbr::SweepRectangle(s, c.w, points), 1);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(points[i].x, c.corners[i][0], 1e-12) << i;
            EXPECT_NEAR(points[i].y, c.corners[i][1], 1e-12) << i;
            EXPECT_EQ(V(points[i].z), 0.0);
            EXPECT_EQ(points[i].flag, 0);
        }
    }
}

TEST(StandardAperture, UnknownLetterOrNoApertureDrawsNothing) {
    gbr::GraphicsState s;
    gbr::ResetGraphicsState(s, 1);
    Drawing drawing;
    gbr::Aperture odd{};
    odd.typeLetter = 'Q';
    EXPECT_EQ(gbr::DrawStandardAperture(s, 0, &odd, drawing.get()), 1);
    EXPECT_EQ(gbr::DrawStandardAperture(s, 1, nullptr, drawing.get()), 1);
    EXPECT_EQ(gbr::DrawRectangleAperture(s, 1, nullptr, drawing.get()), 1);
    EXPECT_EQ(s.drawn, 0);
    EXPECT_TRUE(testsupport::ListObjects(drawing.get()).empty());
}

}  // namespace
