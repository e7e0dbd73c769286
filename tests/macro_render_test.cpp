// Macro aperture rendering: the objects a flash or stroke of a macro
// aperture leaves in the drawing, the exposure rule, the end of rendering,
// and whole files that define, instantiate and flash macros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "host/filter.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

// Each case writes a macro instance as a flat list of doubles: a primitive code, its values, then
// E, repeated for each primitive. Render hands that list to gbr::RenderMacro as an aperture,
// Shapes turns what landed in the drawing into plain numbers, and ExpectShapes compares them in
// drawing order. Flashes run with operation 3 and stroke 0, strokes with operation 1 and stroke 1.
// The file tests send Gerber text through the loader instead and read the drawing the same way.
// Where a leak check and a drawing share a scope, the check is declared first so that it is
// destroyed after the drawing.
constexpr double E = gbr::kEndOfPrimitive;
// About 3.1e-6 below 180/pi, and the difference matters: for the thermal angle atan(0.125) the
// exact factor would give a result some 4e-7 degrees away, far outside the 1e-9 tolerance of
// ExpectShapes.
constexpr double kDegrees = 57.2957763671875;
// The colour expected of a primitive with exposure 1; a clear layer swaps it with kClear.
constexpr double kDark = 200;
constexpr double kClear = 0;

// An object reduced to its kind and the numbers a case compares:
// circle: cx, cy, radius, colour; rectangle: x0, y0, x1, y1, colour;
// line: x0, y0, x1, y1, pen width, colour; polygon: x, y of each point,
// colour; arc: cx, cy, radius, start, sweep, pen width, colour.
struct Shape {
    int32_t kind;
    // Widths and colours are cast to double so that one loop can compare every kind of object.
    std::vector<double> numbers;
};

// Reads each object into a local record, copies the numbers of interest and releases the record,
// so the result stays usable after the drawing is gone. LoadShapes depends on that.
std::vector<Shape> Shapes(DrawingHandle* drawing) {
    std::vector<Shape> shapes;
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing)) {
        // Large enough for any kind and zeroed anew for each entry, because the EXPECT below does
        // not stop on a failed read and the switch then still looks at the record.
        alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
        EXPECT_EQ(VectorGetObjectData(drawing, &entry, entry.kind, record), 1);
        Shape shape{entry.kind, {}};
        switch (entry.kind) {
            case kObjectCircle: {
                const auto& c = *reinterpret_cast<const CircleObject*>(record);
                // The braces copy each field into a double by value, so these lists need no named
                // copies as the polygon's push_back calls do.
                shape.numbers = {c.centre.x, c.centre.y, c.radius, static_cast<double>(c.brush.color)};
                break;
            }
            case kObjectRectangle: {
                const auto& r = *reinterpret_cast<const RectangleObject*>(record);
                shape.numbers = {r.c0.x, r.c0.y, r.c1.x, r.c1.y, static_cast<double>(r.brush.color)};
                break;
            }
            case kObjectLine: {
                const auto& l = *reinterpret_cast<const LineObject*>(record);
                shape.numbers = {l.p0.x, l.p0.y, l.p1.x, l.p1.y, static_cast<double>(l.pen.width1),
                                 static_cast<double>(l.pen.color)};
                break;
            }
            case kObjectPolygon: {
                const auto& p = *reinterpret_cast<const PolygonObject*>(record);
                for (int32_t i = 0; i < p.count; i++) {
                    // Packed records: copy the fields before passing them on.
                    const double x = p.points[i].x;
                    const double y = p.points[i].y;
                    shape.numbers.push_back(x);
                    shape.numbers.push_back(y);
                }
                // The colour follows the points, so a polygon of n points gives 2n + 1 numbers: 9
                // for a square, 17 for an octagon.
                shape.numbers.push_back(static_cast<double>(p.brush.color));
                break;
            }
            case kObjectArc: {
                const auto& a = *reinterpret_cast<const ArcObject*>(record);
                shape.numbers = {a.centre.x, a.centre.y, a.radius, a.start, a.sweep,
                                 static_cast<double>(a.pen.width1), static_cast<double>(a.pen.color)};
                break;
            }
            // An unlisted kind keeps an empty number list; it still counts as an object and its
            // kind is still compared.
            default:
                break;
        }
        // Must follow the switch, which reads the record, including the polygon's points.
        VectorFreeObjectData(entry.kind, record);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Order counts: object i must match want[i]. A failed ASSERT leaves only this function, so the
// calling test carries on with its next statement.
void ExpectShapes(const std::vector<Shape>& got, const std::vector<Shape>& want) {
    // Stops here on a mismatch, since the loop indexes got by the length of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("object " + std::to_string(i));
        EXPECT_EQ(got[i].kind, want[i].kind);
        ASSERT_EQ(got[i].numbers.size(), want[i].numbers.size());
        // The tolerance is absolute and covers widths and colours too, so whole numbers there must
        // match exactly.
        for (size_t k = 0; k < want[i].numbers.size(); k++)
            EXPECT_NEAR(got[i].numbers[k], want[i].numbers[k], 1e-9) << "number " << k;
    }
}

// The reset comes first so that the operation and current point set after it are the ones the
// renderer sees.
gbr::GraphicsState State(int32_t operation, double x, double y) {
    gbr::GraphicsState state;
    gbr::ResetGraphicsState(state, 1);
    state.operation = operation;
    state.curX = x;
    state.curY = y;
    return state;
}

// Renders an instance as the current aperture's.
int32_t Render(std::vector<double> instance, DrawingHandle* drawing, gbr::GraphicsState& state, int32_t stroke) {
    gbr::Aperture aperture{};
    // The aperture only borrows the values. They belong to the by-value parameter, which lives
    // until Render returns; taking it by value also gives a writable pointer when the caller's
    // list is const.
    aperture.instance = instance.data();
    // Counts every double, end markers included: the two-circle donut is 12. An empty list passes
    // 0.
    aperture.instanceCount = static_cast<int32_t>(instance.size());
    return gbr::RenderMacro(aperture, 0, drawing, state, stroke);
}

// ---- Flashes -----------------------------------------------------------------------------

struct FlashCase {
    const char* name;
    std::vector<double> instance;
    // The current point, to which the primitives' own coordinates are added.
    double x, y;
    int32_t status;
    // In drawing order. An empty list also means that state.drawn must stay 0.
    std::vector<Shape> objects;
};

TEST(MacroFlash, Table) {
    // With outer diameter 1, inner diameter 0.6 and gap 0.1, an arc runs midway between the radii
    // 0.5 and 0.3, and its end lies half a gap off the axis. That end is (0.4, 0.05), so the
    // radius is about 0.4031, not 0.4.
    const double thermalRadius = std::sqrt(0.05 * 0.05 + 0.4 * 0.4);
    const double low = std::atan(0.05 / 0.4) * kDegrees;  // angle of an arc end next to an axis
    const double high = std::atan(0.4 / 0.05) * kDegrees;  // and next to the other axis
    // Roughly 82.875 - 7.125 = 75.75 degrees. The four arcs share it and differ only in their
    // start.
    const double sweep = high - low;
    // Four vertices from +x counter-clockwise, with the single-precision
    // full turn, offset by 1 in x.
    std::vector<double> square;
    // The full turn is about 1.7e-7 above 2 pi, so by the fourth vertex the angle is off by
    // 1.3e-7. Exact quarter turns would therefore miss the 1e-9 tolerance.
    for (int i = 0; i < 4; i++) {
        square.push_back(std::cos(i * (6.2831854820251465 / 4)) + 1);
        square.push_back(std::sin(i * (6.2831854820251465 / 4)));
    }
    square.push_back(kDark);
    // In the moire cases the first ring has radius (1 - 0.1) / 2 = 0.45, and each further one is
    // smaller by thickness plus gap, 0.1 + 0.1, giving 0.25 and 0.05. The next would be -0.15, so
    // a count of 100 also ends after three. A step of zero or below leaves just the first ring. A
    // cross hair of length 1.2 reaches 0.6 either side of the centre. With exposure 2 the flash
    // counts as dark at the start, so the first circle comes out clear and the second dark.
    const FlashCase cases[] = {
        {"donut: exposure 1 then 0",
         {1, 1, 0.5, 0, 0, E, 1, 0, 0.25, 0, 0, E},
         2, 3, 1,
         {{kObjectCircle, {2, 3, 0.25, kDark}}, {kObjectCircle, {2, 3, 0.125, kClear}}}},
        {"exposure 2 toggles from the flash",
         {1, 2, 0.5, 0, 0, E, 1, 2, 0.25, 0, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.25, kClear}}, {kObjectCircle, {0, 0, 0.125, kDark}}}},
        {"missing centre is the current point", {1, 1, 0.5, E}, 1, 1, 1, {{kObjectCircle, {1, 1, 0.25, kDark}}}},
        {"offset circle", {1, 1, 0.5, 0.25, -1, E}, 1, 1, 1, {{kObjectCircle, {1.25, 0, 0.25, kDark}}}},
        {"vector line of width below one point", {2, 1, 0.01, 0, 0, 1, 0, 0, E}, 0, 0, 1,
         {{kObjectLine, {0, 0, 1, 0, 1, kDark}}}},
        {"vector line width is not converted to points", {20, 1, 145, 1, 1, 2, 1, 0, E}, 1, 0, 1,
         {{kObjectLine, {2, 1, 3, 1, 3, kDark}}}},
        {"centre line", {21, 1, 2, 1, 0.5, 0, 0, E}, 0, 0, 1, {{kObjectRectangle, {-0.5, -0.5, 1.5, 0.5, kDark}}}},
        {"lower-left line", {22, 1, 2, 1, 0.5, 0, 0, E}, 0, 0, 1, {{kObjectRectangle, {0.5, 0, 2.5, 1, kDark}}}},
        {"outline", {4, 1, 3, 1, 0, 2, 0, 2, 1, 1, 0, 0, E}, 0, 0, 1,
         {{kObjectPolygon, {1, 0, 2, 0, 2, 1, 1, 0, kDark}}}},
        {"outline starting on x = 0", {4, 1, 3, 0, 0, 1, 0, 1, 1, 0, 0, 0, E}, 5, 5, 1,
         {{kObjectPolygon, {5, 5, 6, 5, 6, 6, 5, 5, kDark}}}},
        {"outline of no parameters passed over", {4, 1, -2, 7, 7, E, 1, 1, 0.5, 0, 0, E}, 0, 0, 1,
         {{kObjectCircle, {0, 0, 0.25, kDark}}}},
        {"outline whose count wraps in 32 bits passed over", {4, 1, -1073741826.0, E, 1, 1, 0.5, 0, 0, E}, 0, 0, 1,
         {{kObjectCircle, {0, 0, 0.25, kDark}}}},
        {"regular polygon", {5, 1, 4, 1, 0, 2, 0, E}, 0, 0, 1, {{kObjectPolygon, square}}},
        {"moire",
         {6, 0, 0, 1, 0.1, 0.1, 3, 0.01, 1.2, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.45, kDark}},
          {kObjectCircle, {0, 0, 0.25, kDark}},
          {kObjectCircle, {0, 0, 0.05, kDark}},
          {kObjectLine, {-0.6, 0, 0.6, 0, 1, kDark}},
          {kObjectLine, {0, -0.6, 0, 0.6, 1, kDark}}}},
        {"moire rings stop at the centre",
         {6, 1, 0, 1, 0.1, 0.1, 100, 0, 0.2, 0, E},
         0, 0, 1,
         {{kObjectCircle, {1, 0, 0.45, kDark}},
          {kObjectCircle, {1, 0, 0.25, kDark}},
          {kObjectCircle, {1, 0, 0.05, kDark}},
          {kObjectLine, {0.9, 0, 1.1, 0, 1, kDark}},
          {kObjectLine, {1, -0.1, 1, 0.1, 1, kDark}}}},
        {"moire whose rings grow draws its first ring",
         {6, 0, 0, 1, 0.1, -0.2, 5, 0, 0.2, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.45, kDark}},
          {kObjectLine, {-0.1, 0, 0.1, 0, 1, kDark}},
          {kObjectLine, {0, -0.1, 0, 0.1, 1, kDark}}}},
        {"moire of no ring step draws its first ring",
         {6, 0, 0, 1, 0, 0, 5, 0, 0.2, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.5, kDark}},
          {kObjectLine, {-0.1, 0, 0.1, 0, 1, kDark}},
          {kObjectLine, {0, -0.1, 0, 0.1, 1, kDark}}}},
        {"moire without a first ring draws nothing and rendering goes on",
         {6, 0, 0, 0.1, 0.2, 0.1, 3, 0.01, 1, 0, E, 1, 1, 0.5, 0, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.25, kDark}}}},
        {"moire takes the exposure before it",
         {1, 0, 0.1, 0, 0, E, 6, 0, 0, 1, 0.1, 0.1, 1, 0, 0.2, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.05, kClear}},
          {kObjectCircle, {0, 0, 0.45, kClear}},
          {kObjectLine, {-0.1, 0, 0.1, 0, 1, kClear}},
          {kObjectLine, {0, -0.1, 0, 0.1, 1, kClear}}}},
        {"thermal",
         {7, 0, 0, 1, 0.6, 0.1, 0, E},
         0, 0, 1,
         {{kObjectArc, {0, 0, thermalRadius, low, sweep, 1, kDark}},
          {kObjectArc, {0, 0, thermalRadius, 180 - high, sweep, 1, kDark}},
          {kObjectArc, {0, 0, thermalRadius, 360 - high, sweep, 1, kDark}},
          {kObjectArc, {0, 0, thermalRadius, 180 + low, sweep, 1, kDark}}}},
        {"surplus value read as a code ends the rendering",
         {1, 1, 0.5, 0, 0, 45, E, 1, 1, 1, 0, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.25, kDark}}}},
        {"code 0 ends the rendering",
         {1, 1, 0.5, 0, 0, E, 0, 1, 2, E, 1, 1, 1, 0, 0, E},
         0, 0, 1,
         {{kObjectCircle, {0, 0, 0.25, kDark}}}},
        {"first value 0 draws nothing", {0, 1, 1, 0.5, 0, 0, E}, 0, 0, 1, {}},
        {"empty instance draws nothing", {}, 0, 0, 1, {}},
    };
    // Each case gets its own drawing and state, so neither objects nor a changed exposure carry
    // over to the next one.
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        Drawing drawing;
        gbr::GraphicsState state = State(3, c.x, c.y);
        EXPECT_EQ(Render(c.instance, drawing.get(), state, 0), c.status);
        ExpectShapes(Shapes(drawing.get()), c.objects);
        // A later block without a D word repeats state.operation, so a value left behind by the
        // last exposure would change what that block does.
        EXPECT_EQ(state.operation, 3) << "the flash's operation is restored";
        // Status 1 alone does not mean that something was drawn: the two cases with no objects
        // also return 1, and only drawn tells them apart.
        EXPECT_EQ(state.drawn, c.objects.empty() ? 0 : 1);
    }
}

TEST(MacroFlash, ClearPolarityInvertsEveryExposure) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState state = State(3, 0, 0);
    // The donut from the table is rendered again with this one field changed, so swapped colours
    // can come only from the layer's polarity.
    state.layerClear = 1;
    EXPECT_EQ(Render({1, 1, 0.5, 0, 0, E, 1, 0, 0.25, 0, 0, E}, drawing.get(), state, 0), 1);
    ExpectShapes(Shapes(drawing.get()),
                 {{kObjectCircle, {0, 0, 0.25, kClear}}, {kObjectCircle, {0, 0, 0.125, kDark}}});
}

TEST(MacroFlash, RotationTurnsEachObjectAboutItsCentre) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState state = State(3, 0, 0);
    // A centre line turned by 90 degrees becomes the engine's polygon of its
    // turned corners; a thermal's arcs start 45 degrees later.
    EXPECT_EQ(Render({21, 1, 2, 1, 1, 0, 90, E, 7, 0, 0, 1, 0.6, 0.1, 45, E}, drawing.get(), state, 0), 1);
    const std::vector<Shape> shapes = Shapes(drawing.get());
    // One polygon from the centre line and four arcs from the thermal; the indexing below relies
    // on this count.
    ASSERT_EQ(shapes.size(), 5u);
    ASSERT_EQ(shapes[0].kind, kObjectPolygon);
    // The bounding box is compared instead of the corners, so the test does not depend on which
    // corner comes first. The start values lie far outside the shape, so the first point replaces
    // them.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    // The k + 1 bound keeps the trailing colour out: with 9 numbers k takes 0, 2, 4 and 6, and
    // index 8 is never read as an x.
    for (size_t k = 0; k + 1 < shapes[0].numbers.size(); k += 2) {
        minX = std::fmin(minX, shapes[0].numbers[k]);
        maxX = std::fmax(maxX, shapes[0].numbers[k]);
        minY = std::fmin(minY, shapes[0].numbers[k + 1]);
        maxY = std::fmax(maxY, shapes[0].numbers[k + 1]);
    }
    // The line is 2 wide and 1 high about (1, 0). After a quarter turn it is 1 wide and 2 high, so
    // x runs from 0.5 to 1.5 and y from -1 to 1.
    EXPECT_NEAR(minX, 0.5, 1e-9);
    EXPECT_NEAR(maxX, 1.5, 1e-9);
    EXPECT_NEAR(minY, -1, 1e-9);
    EXPECT_NEAR(maxY, 1, 1e-9);
    ASSERT_EQ(shapes[1].kind, kObjectArc);
    // Number 3 of an arc is its start angle: about 7.125 degrees unturned, 52.125 here.
    EXPECT_NEAR(shapes[1].numbers[3], std::atan(0.125) * kDegrees + 45, 1e-9);
}

// With n = 1073741822, 2n + 4 is 2147483648, one more than the largest 32-bit integer. Unlike the
// outlines in the table that are passed over, this one ends the rendering with -1.
TEST(MacroFlash, OutlineTooLargeToHoldIsOutOfMemory) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState state = State(3, 0, 0);
    // 2n + 4 exceeds 32 bits: no block of that many values exists.
    EXPECT_EQ(Render({1, 1, 0.5, 0, 0, E, 4, 1, 1073741822.0, 0, 0, E}, drawing.get(), state, 0), -1);
    // The circle ahead of the failing outline stays; a failure does not take back what was already
    // drawn.
    EXPECT_EQ(Shapes(drawing.get()).size(), 1u);
    // The operation is restored on the failing path as well.
    EXPECT_EQ(state.operation, 3);
}

TEST(MacroFlash, EmittingOffStillDraws) {
    // The verdict of a parse without objects must match one with them.
    const std::vector<double> instances[] = {
        {1, 1, 0.5, 0, 0, E},         {2, 1, 1, 0, 0, 1, 0, 0, E},   {21, 1, 2, 1, 0, 0, 0, E},
        {22, 1, 2, 1, 0, 0, 0, E},    {4, 1, 1, 0, 0, 1, 0, 0, E}, {5, 1, 4, 0, 0, 1, 0, E},
        {6, 0, 0, 1, 0.1, 0.1, 3, 0.01, 1.2, 0, E}, {7, 0, 0, 1, 0.6, 0.1, 0, E},
    };
    for (const std::vector<double>& instance : instances) {
        // The first value is the primitive code, which names the failing instance.
        SCOPED_TRACE(instance[0]);
        KernelLeakCheck leaks;
        Drawing drawing;
        gbr::GraphicsState state = State(3, 0, 0);
        state.emitEnabled = 0;
        EXPECT_EQ(Render(instance, drawing.get(), state, 0), 1);
        // drawn is set even though no object is stored, so a caller that goes by it gets the same
        // answer either way.
        EXPECT_EQ(state.drawn, 1);
        EXPECT_TRUE(Shapes(drawing.get()).empty());
    }
}

// ---- Strokes -----------------------------------------------------------------------------

TEST(MacroStroke, DonutStrokesOneLinePerPrimitive) {
    KernelLeakCheck leaks;
    Drawing drawing;
    // The stroke ends at the current point (1, 0). It starts at (0, 0), where the reset leaves the
    // previous point.
    gbr::GraphicsState state = State(1, 1, 0);
    EXPECT_EQ(Render({1, 1, 0.5, 0, 0, E, 1, 0, 0.25, 0, 0, E}, drawing.get(), state, 1), 1);
    ExpectShapes(Shapes(drawing.get()),
                 {{kObjectLine, {0, 0, 1, 0, 1, kDark}}, {kObjectLine, {0, 0, 1, 0, 1, kClear}}});
    // 0.25 * 72 = 18 points. The lines in the drawing keep a pen width of 1; the real width is
    // reported only through the state.
    EXPECT_EQ(state.strokeWidth1.points, 18);  // 0.25 inch, the last primitive's
    EXPECT_EQ(state.strokeWidth2.points, 18);
    EXPECT_EQ(state.operation, 1) << "the stroke's operation is restored";
}

TEST(MacroStroke, WidthsByPrimitive) {
    struct Case {
        const char* name;
        std::vector<double> instance;
        // Expected widths in points, 72 to the inch: a 2 by 1 centre line gives 144 and 72. The
        // two differ only for primitives that have both a width and a height.
        int32_t w1, w2;
    } cases[] = {
        {"circle: diameter", {1, 1, 2, 0, 0, E}, 144, 144},
        {"vector line: width", {2, 1, 3, 0, 0, 1, 0, 0, E}, 216, 216},
        {"centre line: width and height", {21, 1, 2, 1, 0, 0, 0, E}, 144, 72},
        {"lower-left line: width and height", {22, 1, 1, 3, 0, 0, 0, E}, 72, 216},
        {"outline: thinnest", {4, 1, 1, 0, 0, 9, 9, 0, E}, 1, 1},
        {"polygon: diameter", {5, 1, 6, 0, 0, 2, 0, E}, 144, 144},
        {"moire: outer diameter", {6, 0, 0, 3, 0.1, 0.1, 1, 0, 0, 0, E}, 216, 216},
        {"thermal: outer diameter", {7, 0, 0, 2, 1, 0.1, 0, E}, 144, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        Drawing drawing;
        gbr::GraphicsState state = State(1, 1, 0);
        EXPECT_EQ(Render(c.instance, drawing.get(), state, 1), 1);
        EXPECT_EQ(state.strokeWidth1.points, c.w1);
        EXPECT_EQ(state.strokeWidth2.points, c.w2);
        // A stroke leaves a single line per primitive, even for a moire or thermal, which leave
        // several objects when flashed.
        ASSERT_EQ(Shapes(drawing.get()).size(), 1u);
        // Inside a circular block only the widths are kept.
        Drawing arcDrawing;
        gbr::GraphicsState arc = State(1, 1, 0);
        // The same instance is rendered again into a second, empty drawing, so a line from the
        // first pass cannot hide one drawn here.
        arc.arcBlock = 1;
        EXPECT_EQ(Render(c.instance, arcDrawing.get(), arc, 1), 1);
        EXPECT_EQ(arc.strokeWidth1.points, c.w1);
        EXPECT_EQ(arc.strokeWidth2.points, c.w2);
        EXPECT_TRUE(Shapes(arcDrawing.get()).empty());
    }
}

// ---- Whole files --------------------------------------------------------------------------

const char* kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";

// The drawing ends with this function; the shapes are returned as copies and the loader's result
// goes out through status.
std::vector<Shape> LoadShapes(const std::string& text, int32_t& status) {
    Drawing drawing;
    status = testsupport::LoadTextIntoDrawing(text, drawing.get());
    return Shapes(drawing.get());
}

TEST(MacroFile, ModalOperationAfterAMacroRepeatsTheDCode) {
    KernelLeakCheck leaks;
    // The instance sets $1 to 0.5 and $2 to 0.25, giving radii 0.25 and 0.125. Coordinates have
    // four decimals, so X10000 is 1 inch.
    const std::string macros = std::string(kHeader) + "%AMDONUT*1,1,$1,0,0*1,0,$2,0,0*%\n%ADD10DONUT,0.5X0.25*%\nD10*\n";
    int32_t status = 0;
    // A flash, then a block without D word: the second pad is flashed too,
    // though the donut's last exposure was 0.
    ExpectShapes(LoadShapes(macros + "X0Y0D03*\nX10000Y0*\nM02*\n", status),
                 {{kObjectCircle, {0, 0, 0.25, kDark}},
                  {kObjectCircle, {0, 0, 0.125, kClear}},
                  {kObjectCircle, {1, 0, 0.25, kDark}},
                  {kObjectCircle, {1, 0, 0.125, kClear}}});
    EXPECT_EQ(status, 1);
    // A stroke, then a block without D word: it strokes again.
    ExpectShapes(LoadShapes(macros + "X0Y0D02*\nX10000Y0D01*\nX20000Y0*\nM02*\n", status),
                 {{kObjectLine, {0, 0, 1, 0, 1, kDark}},
                  {kObjectLine, {0, 0, 1, 0, 1, kClear}},
                  {kObjectLine, {1, 0, 2, 0, 1, kDark}},
                  {kObjectLine, {1, 0, 2, 0, 1, kClear}}});
    EXPECT_EQ(status, 1);
}

TEST(MacroFile, CompatibilityMacrosDraw) {
    KernelLeakCheck leaks;
    // A rounded rectangle as current design tools write it (comments first,
    // a definition), and an octagon with upper-case X.
    const std::string text = std::string(kHeader) +
                             "%AMRoundRect*\n0 Rectangle with rounded corners*\n0 $1 Rounding radius*\n"
                             "$5=$1x2*\n21,1,$2-$5,$3,0,0,0*\n21,1,$2,$3-$5,0,0,0*\n1,1,$5,$2/2-$1,0*%\n"
                             "%AMOC8*\n5,1,8,0,0,1.08239X$1,22.5*%\n"
                             "%ADD10RoundRect,0.1X1X0.6*%\n%ADD11OC8,0.5*%\n"
                             "D10*\nX0Y0D03*\nD11*\nX20000Y0D03*\nM02*\n";
    int32_t status = 0;
    const std::vector<Shape> shapes = LoadShapes(text, status);
    EXPECT_EQ(status, 1);
    // Three objects from the rounded rectangle and one octagon. The count is asserted because the
    // elements are indexed next.
    ASSERT_EQ(shapes.size(), 4u);
    // With $1 = 0.1, $2 = 1 and $3 = 0.6, the macro sets $5 to 0.2. The rectangles are then 0.8 by
    // 0.6 and 1 by 0.4, and the circle has diameter 0.2 at x = 1 / 2 - 0.1 = 0.4.
    ExpectShapes({shapes[0], shapes[1], shapes[2]},
                 {{kObjectRectangle, {-0.4, -0.3, 0.4, 0.3, kDark}},
                  {kObjectRectangle, {-0.5, -0.2, 0.5, 0.2, kDark}},
                  {kObjectCircle, {0.4, 0, 0.1, kDark}}});
    ASSERT_EQ(shapes[3].kind, kObjectPolygon);
    // Eight vertices (rotation turns them about their mean, the centre).
    ASSERT_EQ(shapes[3].numbers.size(), 17u);
    // Measures the first vertex from the flash point (2, 0). The distance is half of 1.08239 *
    // 0.5, about 0.2706, whatever the rotation, so the turned coordinates need not be worked out.
    EXPECT_NEAR(std::hypot(shapes[3].numbers[0] - 2, shapes[3].numbers[1]), 1.08239 * 0.5 / 2, 1e-6);
}

TEST(MacroFile, HundredThousandPrimitivesDoNotExhaustTheStack) {
    KernelLeakCheck leaks;
    std::string text = std::string(kHeader) + "%AMBIG*";
    const int count = 100000;
    // The centres repeat after every 100 circles, from x = 0 to x = 99.
    for (int i = 0; i < count; i++) text += "1,1,0.01," + std::to_string(i % 100) + ",0*";
    text += "%\n%ADD10BIG*%\nD10*\nX0Y0D03*\nM02*\n";
    Drawing drawing;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get()), 1);
    // One flash yields one object per primitive; circles in the same place are not merged.
    EXPECT_EQ(VectorObjectCount(drawing.get()), count);
}

// Asks fltInfo about the text through a real file. The temporary file is declared first so that it
// outlasts the handle opened on it.
int32_t InfoStatus(const std::string& text) {
    TempFile file(text);
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    FileInfoRecord info{};
    InfoRequest request;
    // Clears every field that is not set below, so the request holds no stray stack values.
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = &info;
    request.sizeMode = 1;
    const int32_t status = fltInfo(&request);
    // The handle is opened here and closed here, once the information call is done with it.
    KernelFileClose(handle);
    return status;
}

// The information call has to reach the same verdict as a load, 1, although the only primitives in
// these files are codes 7 and 6.
TEST(MacroFile, InfoFindsDrawingsMadeOnlyOfThermalsOrMoires) {
    const std::string files[] = {
        std::string(kHeader) + "%AMT*7,0,0,0.1,0.06,0.01,45*%\n%ADD10T*%\nD10*\nX0Y0D03*\nM02*\n",
        std::string(kHeader) + "%AMM*6,0,0,1,0.1,0.1,3,0.01,1.2,0*%\n%ADD10M*%\nD10*\nX0Y0D03*\nM02*\n",
    };
    for (const std::string& text : files) {
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get()), 1);
        EXPECT_EQ(InfoStatus(text), 1);
    }
}

// A file that defines, instantiates and flashes macros with comments,
// upper-case X, definitions, growing names, bodies, instances and variables.
std::string MacroHeavyFile() {
    // OC8 is defined a second time after D11 has been made from it, and D11 is then selected and
    // flashed again. The text also holds one stroke with a macro aperture, so that path meets
    // failing allocations too.
    std::string text = std::string(kHeader) +
                       "%AMROUNDEDRECTANGLEWITHAVERYLONGNAME*0 Rectangle with rounded corners*\n"
                       "0 $1 Rounding radius*$5=$1x2*$25=$5/2*21,1,$2-$5,$3,0,0,0*21,1,$2,$3-$5,0,0,0*"
                       "1,1,$5,$2/2-$1,0*1,1,$25X2,0,0*%\n"
                       "%AMOC8*5,1,8,0,0,1.08239X$1,22.5*%\n"
                       "%AMTHERMAL*7,0,0,$1,$2,0.01,45*6,0,0,1,0.1,0.1,3,0.01,1.2,0*%\n"
                       "%AMOUTLINE*4,1,3,0,0,1,0,1,1,0,0,0*20,1,0.1,0,0,1,1,0*22,1,1,1,0,0,0*%\n"
                       "%ADD10ROUNDEDRECTANGLEWITHAVERYLONGNAME,0.1X1X0.6*%\n%ADD11OC8,0.5*%\n"
                       "%ADD12THERMAL,0.1X0.06*%\n%ADD13OUTLINE*%\n"
                       "D10*\nX0Y0D03*\nD11*\nX20000Y0D03*\nD12*\nX40000Y0D03*\nD13*\nX60000Y0D03*\n"
                       "X70000Y0D01*\n%AMOC8*1,1,$1*%\nD11*\nX80000Y0D03*\nD10*\nX90000Y0D03*\nM02*\n";
    return text;
}

// Loads the same file again and again, failing the first allocation, then the second, and so on
// until a run finishes without reaching the failure.
TEST(MacroFile, OutOfMemoryAtEveryAllocation) {
    TempFile file(MacroHeavyFile());
    long n = 1;
    for (; n < 100000; n++) {
        KernelLeakCheck leaks;
        Drawing drawing;
        // Taken before the failure is armed, so the difference below counts only the load's own
        // allocations and not those of the drawing.
        const long before = KernelAllocationCount();
        KernelFailAllocation(n, 0);
        const int32_t status = testsupport::LoadIntoDrawing(file.path(), drawing.get());
        const long made = KernelAllocationCount() - before;
        // Disarmed before the drawing is destroyed and before the next round sets up its own.
        KernelClearFaults();
        // Fewer than n allocations means the armed failure never happened. Every earlier one has
        // then been failed once, and this undisturbed load must succeed.
        if (made < n) {
            EXPECT_EQ(status, 1);
            break;
        }
        // Out of memory ends the parse with -1; a failed macro name ends it
        // with 0; a failed instance leaves its aperture drawing nothing.
        EXPECT_TRUE(status == -1 || status == 0 || status == 1) << "allocation " << n << " gave " << status;
        // Stops at the first broken n, so its message is not buried under those of the later
        // rounds.
        if (::testing::Test::HasFailure()) break;
    }
    // Guards against a sweep that ends too soon: a load that gave up after a handful of
    // allocations would otherwise pass unnoticed.
    EXPECT_GT(n, 20);
}

TEST(MacroFile, MacroHeavyCorpusFilesLoad) {
    const std::string corpus = testsupport::CorpusDir();
    // An empty path means the corpus is not there, and the test is reported as skipped, not as
    // passed.
    if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
    struct Case {
        const char* path;
        int32_t kind;   // the kind the macros draw
        int minimum;    // at least this many objects of it
        int multiple;   // a whole number of macros' worth
    } cases[] = {
        // A Protel board whose pads join the plane through thermals: four
        // quarter arcs each.
        {"/gerbv/example/thermal/dsp.GP1", kObjectArc, 400, 4},
        // KiCad rounded rectangles, which open with comment lines: an
        // outline, four circles and four lines per pad.
        {"/pygerber/test/assets/gerberx3/kicad/hello/F_Mask/F_Mask.gbr", kObjectCircle, 56, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(corpus + c.path, drawing.get()), 1);
        int count = 0;
        for (const ObjectEntry& entry : testsupport::ListObjects(drawing.get())) count += entry.kind == c.kind ? 1 : 0;
        // 400 arcs are 100 whole thermals and 56 circles are 14 whole pads. The remainder check
        // catches a macro drawn in part: 402 arcs would pass the minimum but leave 2.
        EXPECT_GE(count, c.minimum);
        EXPECT_EQ(count % c.multiple, 0);
    }
}

}  // namespace
