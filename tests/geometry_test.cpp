// Stroke, arc, region and flash geometry, called directly on a plotter state
// and read back from the drawing as the engine holds the objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Common/gerber.h"
#include "support/testsupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;

constexpr uint32_t kDark = 200;  // colour of dark objects on the default background

// Records are packed to 4 bytes, so their doubles may sit off their natural
// alignment: checks that bind references take them by value.
template <class T>
T V(T value) {
    return value;
}

constexpr double kDegrees = 57.2957763671875;

// One object as the engine returns it; polygon vertices copied out.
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

gbr::GraphicsState State(int32_t emit = 1) {
    gbr::GraphicsState state;
    gbr::ResetGraphicsState(state, emit);
    return state;
}

void SetSegment(gbr::GraphicsState& s, double x0, double y0, double x1, double y1) {
    s.prevX = x0;
    s.prevY = y0;
    s.curX = x1;
    s.curY = y1;
}

// ---- Polarity -------------------------------------------------------------------------

TEST(DarkFlag, ExposingOperationsAgainstPolarity) {
    struct Case {
        int32_t operation, clear, negative, dark;
    } cases[] = {
        {1, 0, 0, 1}, {3, 0, 0, 1}, {1, 1, 0, 0}, {3, 0, 1, 0}, {1, 1, 1, 0},
        {2, 0, 0, 0}, {0, 0, 0, 0}, {2, 1, 0, 1}, {2, 0, 1, 1}, {2, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbr::DarkFlag(c.operation, c.clear, c.negative), c.dark)
            << c.operation << " " << c.clear << " " << c.negative;
    }
}

// ---- Arcs -------------------------------------------------------------------------------

TEST(AngleQuadrant, BoundariesBelongToOneQuadrant) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        int32_t quadrant;
    } cases[] = {
        {1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {-1, 0, 2}, {-1, 1, 2},
        {0, -1, 3}, {-1, -1, 3}, {1, -1, 4}, {nan, 0, 0}, {0, nan, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gbr::AngleQuadrant(c.x, c.y, 0, 0), c.quadrant) << c.x << "," << c.y;
}

struct ArcCase {
    const char* name;
    int32_t clockwise, singleQuadrant;
    double sx, sy, ex, ey, cx, cy;
    double start, sweep, radius;
};

TEST(DrawArc, StartAndSweep) {
    const double r2 = std::sqrt(2.0);
    const double a45 = std::atan(1.0) * kDegrees;  // not exactly 45
    const ArcCase cases[] = {
        {"G03 quarter", 0, 0, 1, 0, 0, 1, 0, 0, 0, 90, 1},
        {"G02 quarter back", 1, 0, 0, 1, 1, 0, 0, 0, 0, 90, 1},
        {"G02 three quarters", 1, 0, 1, 0, 0, 1, 0, 0, 90, 270, 1},
        {"G02 folded to one quadrant", 1, 1, 1, 0, 0, 1, 0, 0, 90, 90, 1},
        {"full circle", 0, 0, 1, 0, 1, 0, 0, 0, 0, 360, 1},
        {"full circle clockwise", 1, 0, 0, -2, 0, -2, 0, 0, 270, 360, 2},
        {"single quadrant, no sweep", 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 1},
        {"left to below", 0, 0, -1, 0, 0, -1, 0, 0, 180, 90, 1},
        {"below to right", 0, 0, 0, -1, 1, 0, 0, 0, 270, 90, 1},
        {"single-precision degrees", 0, 0, 1, 0, 1, 1, 0, 0, 0, a45, r2},
        {"second quadrant", 0, 0, 1, 1, -1, 1, 0, 0, a45, 180 - 2 * a45, r2},
        {"radius from the end point", 0, 0, 1, 0, 0, 2, 0, 0, 0, 90, 2},
        {"off the origin", 0, 0, 3, 2, 2, 3, 2, 2, 0, 90, 1},
    };
    for (const ArcCase& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        gbr::GraphicsState s = State();
        s.operation = 1;
        s.clockwise = c.clockwise;
        s.singleQuadrant = c.singleQuadrant;
        EXPECT_EQ(gbr::DrawArc(s, drawing.get(), 40, 80, 0, c.sx, c.ex, c.sy, c.ey, c.cx, c.cy, 0.0), 1);
        EXPECT_EQ(s.drawn, 1);
        const auto objects = Objects(drawing.get());
        ASSERT_EQ(objects.size(), 1u);
        ASSERT_EQ(objects[0].kind, kObjectArc);
        const ArcObject& arc = objects[0].as<ArcObject>();
        EXPECT_DOUBLE_EQ(arc.start, c.start);
        EXPECT_DOUBLE_EQ(arc.sweep, c.sweep);
        EXPECT_DOUBLE_EQ(arc.radius, c.radius);
        EXPECT_DOUBLE_EQ(arc.centre.x, c.cx);
        EXPECT_DOUBLE_EQ(arc.centre.y, c.cy);
        EXPECT_EQ(arc.pen.width1, 1);
        EXPECT_EQ(arc.pen.width2, 2);
        EXPECT_EQ(arc.pen.color, kDark);
    }
    // The degree constant is the single-precision one.
    EXPECT_NE(std::atan(1.0) * kDegrees, 45.0);
}

TEST(DrawArc, CentreOnTheStartChordsAndSilentParses) {
    Drawing drawing;
    gbr::GraphicsState s = State();
    s.operation = 1;
    // A centre on the start point draws nothing and is not a drawing action.
    EXPECT_EQ(gbr::DrawArc(s, drawing.get(), 1, 1, 0, 1, 2, 1, 2, 1, 1, 0.0), 2);
    EXPECT_EQ(s.drawn, 0);
    EXPECT_TRUE(Objects(drawing.get()).empty());

    // Inside an open contour the arc is a filled segment.
    EXPECT_EQ(gbr::DrawArc(s, drawing.get(), 1, 1, 1, 1, 0, 0, 1, 0, 0, 0.0), 1);
    auto objects = Objects(drawing.get());
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].kind, kObjectChord);
    EXPECT_DOUBLE_EQ(objects[0].as<ChordObject>().sweep, 90.0);
    EXPECT_EQ(objects[0].as<ChordObject>().brush.color, kDark);

    // Clear polarity colours the arc 0; a parse without objects still draws.
    gbr::GraphicsState quiet = State(0);
    quiet.operation = 1;
    quiet.layerClear = 1;
    EXPECT_EQ(gbr::DrawArc(quiet, drawing.get(), 1, 1, 0, 1, 0, 0, 1, 0, 0, 0.0), 1);
    EXPECT_EQ(quiet.drawn, 1);
    EXPECT_EQ(Objects(drawing.get()).size(), 1u);
}

// ---- Regions ----------------------------------------------------------------------------

TEST(Region, GrowsByTwentyPointsRightAfterTheTwentieth) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState s = State();
    gbr::PointList region{};
    s.operation = 1;
    SetSegment(s, 0, 0, 1, 0);
    ASSERT_EQ(gbr::RegionStart(region, s), 1);
    region.open = 1;
    EXPECT_EQ(region.count, 2);
    EXPECT_EQ(region.capacity, 560);
    auto append = [&](int i) {
        SetSegment(s, s.curX, s.curY, i, i % 3);
        return gbr::RegionAppend(region, s, drawing.get());
    };
    for (int i = 2; i < 19; i++) ASSERT_EQ(append(i), 1);
    EXPECT_EQ(region.count, 19);
    EXPECT_EQ(region.capacity, 560);
    ASSERT_EQ(append(19), 1);  // the twentieth point fills the array: it grows at once
    EXPECT_EQ(region.count, 20);
    EXPECT_EQ(region.capacity, 1120);
    for (int i = 20; i < 40; i++) ASSERT_EQ(append(i), 1);
    EXPECT_EQ(region.capacity, 1680);
    EXPECT_EQ(s.drawn, 0);  // collecting points is not drawing

    // A D02 close: one polygon of the points as collected, in the colour a
    // D01 would give, and the array released.
    s.operation = 2;
    EXPECT_EQ(gbr::RegionAppend(region, s, drawing.get()), 1);
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(region.open, 0);
    EXPECT_EQ(s.drawn, 1);
    const auto objects = Objects(drawing.get());
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].kind, kObjectPolygon);
    ASSERT_EQ(objects[0].points.size(), 40u);
    EXPECT_EQ(V(objects[0].points[0].x), 0.0);
    EXPECT_EQ(V(objects[0].points[1].x), 1.0);
    EXPECT_EQ(V(objects[0].points[39].x), 39.0);
    EXPECT_EQ(V(objects[0].points[39].y), 0.0);
    EXPECT_EQ(objects[0].as<PolygonObject>().brush.color, kDark);
}

TEST(Region, StartOutsideADrawHoldsNoPoints) {
    KernelLeakCheck leaks;
    gbr::GraphicsState s = State();
    gbr::PointList region{};
    s.operation = 2;
    ASSERT_EQ(gbr::RegionStart(region, s), 1);
    EXPECT_EQ(region.count, 0);
    EXPECT_NE(region.points, nullptr);
    KernelFree(region.points, 0, "test");
}

// A contour whose array could not be allocated or grown: appends fail, a
// close emits nothing and resets the list.
TEST(Region, ListWithoutAnArray) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState s = State();
    s.operation = 1;
    gbr::PointList region{};
    KernelFailAllocation(1, 0);
    EXPECT_EQ(gbr::RegionStart(region, s), -1);
    KernelClearFaults();
    region.open = 1;  // as the block executor leaves it
    EXPECT_EQ(gbr::RegionAppend(region, s, drawing.get()), -1);
    s.operation = 2;
    EXPECT_EQ(gbr::RegionAppend(region, s, drawing.get()), 1);
    EXPECT_EQ(region.open, 0);
    EXPECT_EQ(s.drawn, 0);
    EXPECT_TRUE(Objects(drawing.get()).empty());

    // Failed growth releases the old array.
    s.operation = 1;
    ASSERT_EQ(gbr::RegionStart(region, s), 1);
    region.open = 1;
    for (int i = 2; i < 19; i++) ASSERT_EQ(gbr::RegionAppend(region, s, drawing.get()), 1);
    KernelFailAllocation(1, 0);
    EXPECT_EQ(gbr::RegionAppend(region, s, drawing.get()), -1);
    KernelClearFaults();
    EXPECT_EQ(region.points, nullptr);
    EXPECT_EQ(gbr::RegionAppend(region, s, drawing.get()), -1);
}

// ---- Strokes and flashes ------------------------------------------------------------------

TEST(StrokeLine, FromThePreviousToTheCurrentPoint) {
    Drawing drawing;
    gbr::GraphicsState s = State();
    s.operation = 1;
    SetSegment(s, 1, 2, 3, 4);
    EXPECT_EQ(gbr::StrokeLine(s, drawing.get(), 0, 145), 1);
    EXPECT_EQ(s.drawn, 1);
    const auto objects = Objects(drawing.get());
    ASSERT_EQ(objects.size(), 1u);
    const LineObject& line = objects[0].as<LineObject>();
    EXPECT_EQ(V(line.p0.x), 1.0);
    EXPECT_EQ(V(line.p0.y), 2.0);
    EXPECT_EQ(V(line.p1.x), 3.0);
    EXPECT_EQ(V(line.p1.y), 4.0);
    EXPECT_EQ(line.pen.width1, 1);
    EXPECT_EQ(line.pen.width2, 3);
}

TEST(Flash, CircleAndRectangleWithHoles) {
    Drawing drawing;
    gbr::GraphicsState s = State();
    s.operation = 3;
    s.curX = 1;
    s.curY = 1;
    EXPECT_EQ(gbr::FlashCircle(s, drawing.get(), 0, 0.5), 1);
    EXPECT_EQ(gbr::FlashCircle(s, drawing.get(), 1, 0.2), 1);
    EXPECT_EQ(gbr::FlashRectangle(s, drawing.get(), 1, 0.4, 0.2), 1);
    EXPECT_EQ(gbr::FlashRectangle(s, drawing.get(), 2, 1, 1), 1);  // only 1 inverts
    const auto o = Objects(drawing.get());
    ASSERT_EQ(o.size(), 4u);
    EXPECT_DOUBLE_EQ(o[0].as<CircleObject>().radius, 0.25);
    EXPECT_EQ(V(o[0].as<CircleObject>().centre.x), 1.0);
    EXPECT_EQ(o[0].as<CircleObject>().brush.color, kDark);
    EXPECT_DOUBLE_EQ(o[1].as<CircleObject>().radius, 0.1);
    EXPECT_EQ(o[1].as<CircleObject>().brush.color, 0u);
    const RectangleObject& hole = o[2].as<RectangleObject>();
    EXPECT_DOUBLE_EQ(hole.c0.x, 0.8);
    EXPECT_DOUBLE_EQ(hole.c0.y, 0.9);
    EXPECT_DOUBLE_EQ(hole.c1.x, 1.2);
    EXPECT_DOUBLE_EQ(hole.c1.y, 1.1);
    EXPECT_EQ(hole.brush.color, 0u);
    EXPECT_EQ(o[3].as<RectangleObject>().brush.color, kDark);
}

TEST(Flash, ObroundHalves) {
    struct Half {
        double cx, cy, r, start;
    };
    struct Case {
        double w, h;
        double x0, y0, x1, y1;  // centre rectangle
        Half first, second;
    } cases[] = {
        {2, 1, -0.5, -0.5, 0.5, 0.5, {0.5, 0, 0.5, 270}, {-0.5, 0, 0.5, 90}},   // lying
        {1, 2, -0.5, -0.5, 0.5, 0.5, {0, 0.5, 0.5, 0}, {0, -0.5, 0.5, 180}},    // upright
        {1, 1, 0, -0.5, 0, 0.5, {0, 0, 0.5, 270}, {0, 0, 0.5, 90}},             // a full disc
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " by " << c.h);
        Drawing drawing;
        gbr::GraphicsState s = State();
        s.operation = 3;
        EXPECT_EQ(gbr::FlashObround(s, drawing.get(), c.w, c.h), 1);
        const auto o = Objects(drawing.get());
        ASSERT_EQ(o.size(), 3u);
        ASSERT_EQ(o[0].kind, kObjectRectangle);
        const RectangleObject& rect = o[0].as<RectangleObject>();
        EXPECT_DOUBLE_EQ(rect.c0.x, c.x0);
        EXPECT_DOUBLE_EQ(rect.c0.y, c.y0);
        EXPECT_DOUBLE_EQ(rect.c1.x, c.x1);
        EXPECT_DOUBLE_EQ(rect.c1.y, c.y1);
        const Half halves[] = {c.first, c.second};
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(o[1 + i].kind, kObjectChord);
            const ChordObject& chord = o[1 + i].as<ChordObject>();
            EXPECT_DOUBLE_EQ(chord.centre.x, halves[i].cx);
            EXPECT_DOUBLE_EQ(chord.centre.y, halves[i].cy);
            EXPECT_DOUBLE_EQ(chord.radius, halves[i].r);
            EXPECT_DOUBLE_EQ(chord.start, halves[i].start);
            EXPECT_DOUBLE_EQ(chord.sweep, 180.0);
            EXPECT_EQ(chord.brush.color, kDark);
        }
    }
}

TEST(Flash, RegularPolygonVertices) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState s = State();
    s.operation = 3;
    EXPECT_EQ(gbr::RegularPolygon(s, drawing.get(), 4, 0, 0, 2, 0.0), 1);
    s.curX = 10;
    s.curY = 20;
    EXPECT_EQ(gbr::FlashPolygon(s, drawing.get(), 1, 5.9, 0.0), 1);       // truncated to 5
    EXPECT_EQ(gbr::RegularPolygon(s, drawing.get(), 3, 1, -1, 2, 0.0), 1);  // offsets
    const auto o = Objects(drawing.get());
    ASSERT_EQ(o.size(), 3u);
    const double square[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    ASSERT_EQ(o[0].points.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(o[0].points[i].x, square[i][0], 1e-6) << i;
        EXPECT_NEAR(o[0].points[i].y, square[i][1], 1e-6) << i;
    }
    // The single-precision 2 pi leaves the vertices slightly off the exact ones.
    EXPECT_NE(V(o[0].points[2].y), std::sin(std::acos(-1.0)));
    ASSERT_EQ(o[1].points.size(), 5u);
    EXPECT_DOUBLE_EQ(o[1].points[0].x, 10.5);
    EXPECT_DOUBLE_EQ(o[1].points[0].y, 20.0);
    EXPECT_NEAR(o[1].points[1].x, 10 + 0.5 * std::cos(2 * std::acos(-1.0) / 5), 1e-6);
    ASSERT_EQ(o[2].points.size(), 3u);
    EXPECT_DOUBLE_EQ(o[2].points[0].x, 12.0);
    EXPECT_DOUBLE_EQ(o[2].points[0].y, 19.0);
}

TEST(Flash, RegularPolygonCounts) {
    KernelLeakCheck leaks;
    Drawing drawing;
    gbr::GraphicsState s = State();
    s.operation = 3;
    // Below 0: nothing at all, not even a drawing action.
    const long before = KernelAllocationCount();
    EXPECT_EQ(gbr::RegularPolygon(s, drawing.get(), -3, 0, 0, 1, 0.0), 1);
    EXPECT_EQ(gbr::FlashPolygon(s, drawing.get(), 1, -0.5, 0.0), 1);  // truncates to 0: drawn
    EXPECT_EQ(KernelAllocationCount() - before, 1);
    EXPECT_EQ(s.drawn, 1);
    const auto o = Objects(drawing.get());
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].as<PolygonObject>().count, 0);

    gbr::GraphicsState n = State();
    EXPECT_EQ(gbr::RegularPolygon(n, drawing.get(), -1, 0, 0, 1, 0.0), 1);
    EXPECT_EQ(n.drawn, 0);
    // An array beyond the kernel's block limit is an allocation failure.
    EXPECT_EQ(gbr::FlashPolygon(n, drawing.get(), 1, 1e12, 0.0), -1);
    EXPECT_EQ(gbr::RegularPolygon(n, drawing.get(), 50000000, 0, 0, 1, 0.0), -1);
    EXPECT_EQ(n.drawn, 0);

    // With emitting off the array is still made and released.
    gbr::GraphicsState quiet = State(0);
    quiet.operation = 3;
    const long made = KernelAllocationCount();
    EXPECT_EQ(gbr::RegularPolygon(quiet, drawing.get(), 6, 0, 0, 1, 0.0), 1);
    EXPECT_EQ(KernelAllocationCount() - made, 1);
    EXPECT_EQ(quiet.drawn, 1);
    EXPECT_EQ(Objects(drawing.get()).size(), 1u);
}

TEST(Flash, NothingIsEmittedWhenEmittingIsOff) {
    Drawing drawing;
    gbr::GraphicsState s = State(0);
    s.operation = 3;
    EXPECT_EQ(gbr::FlashCircle(s, drawing.get(), 0, 1), 1);
    EXPECT_EQ(gbr::FlashRectangle(s, drawing.get(), 0, 1, 1), 1);
    EXPECT_EQ(gbr::FlashObround(s, drawing.get(), 2, 1), 1);
    EXPECT_EQ(gbr::StrokeLine(s, drawing.get(), 1, 1), 1);
    EXPECT_EQ(s.drawn, 1);
    EXPECT_TRUE(Objects(drawing.get()).empty());
    EXPECT_EQ(VectorLayerCount(drawing.get()), 0);
}

}  // namespace
