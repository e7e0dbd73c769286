// Tests of the painter: drawings built with the engine, painted into kernel
// bitmaps, checked pixel by pixel.
#include <cairo-svg.h>
#include <cairo.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "host/window.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::Blank;
using testsupport::Drawing;
using testsupport::KernelLeakCheck;

// Both values flow through Pt, radii and angles into NonFiniteObjectsPaintNothing. A NaN compares
// false with everything, itself included, so a plain range check does not catch it, while an
// infinity does compare and can pass a one-sided limit. The test therefore feeds both.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kDark = 200;          // the reader's dark colour on a black background
constexpr uint32_t kMarker = 0x00FF8040; // B = FF, G = 80, R = 40
constexpr uint32_t kWhite = 0x00FFFFFF;

// The third member, z, stays 0 for an ordinary point. TurnedEllipseIsPaintedTurned overwrites it
// afterwards, because the rotation call takes its angle in degrees from z.
ObjectPoint Pt(double x, double y) { return ObjectPoint{x, y, 0.0, 0}; }

// The pen starts zeroed, so members not named here are 0. Both widths get the same value, in
// pixels. Zero, negative and INT32_MAX widths are passed on unchanged, which is how the tests
// reach the painter's own limits.
ObjectPen Pen(uint32_t color, int32_t width = 1) {
    ObjectPen pen{};
    pen.size = 64;
    pen.width1 = width;
    pen.width2 = width;
    pen.color = color;
    return pen;
}

// Style 0 fills with the colour, and style 1 leaves the inside empty: the "unfilled brush" case
// passes 1 and expects the centre of its square to stay background.
ObjectBrush Brush(uint32_t color, int32_t style = 0) {
    ObjectBrush brush{};
    brush.size = 176;
    brush.style = style;
    brush.color = color;
    return brush;
}

// Adds objects to a drawing, into the layer made last.
class Builder {
public:
    // A layer is made and activated at once, so Add has somewhere to put objects from the first
    // call. The handle is borrowed, so the drawing must outlive the builder.
    explicit Builder(DrawingHandle* drawing) : drawing_(drawing) { NewLayer(); }

    // Creates a layer and makes it the active one, so later Add calls land in it until NewLayer or
    // Use changes that. The checks are EXPECT because a gtest ASSERT can only stand in a function
    // returning void; after a failure the returned reference may still be all zeros.
    LayerReference NewLayer() {
        LayerDescriptor descriptor{};
        descriptor.size = sizeof descriptor;
        descriptor.name[0] = 'L';
        descriptor.visible = 1;
        LayerReference layer{};
        EXPECT_EQ(VectorAddLayer(drawing_, &descriptor, &layer, 4), 1);
        EXPECT_EQ(VectorSetActiveLayer(drawing_, &layer), 1);
        return layer;
    }
    void Use(const LayerReference& layer) { EXPECT_EQ(VectorSetActiveLayer(drawing_, &layer), 1); }

    // The shape methods below end here. No layer is named in the call, so the object joins the
    // active layer, and the order of calls decides which object covers which inside that layer.
    ObjectReference Add(int32_t kind, const void* record) {
        ObjectReference reference{};
        EXPECT_EQ(VectorAddObject(drawing_, nullptr, kind, record, &reference), 1) << "kind " << kind;
        return reference;
    }

    void Point(double x, double y, uint32_t color, int32_t width) {
        auto r = Blank<PointObject>(kObjectPoint);
        r.point = Pt(x, y);
        r.pen = Pen(color, width);
        Add(kObjectPoint, &r);
    }
    void Line(double x0, double y0, double x1, double y1, uint32_t color, int32_t width) {
        auto r = Blank<LineObject>(kObjectLine);
        r.p0 = Pt(x0, y0);
        r.p1 = Pt(x1, y1);
        r.pen = Pen(color, width);
        Add(kObjectLine, &r);
    }
    // Pen and brush take the same colour, so the outline cannot be told from the fill and a pixel
    // on the edge does not bring a second colour into the checks. With brushStyle 1 just the
    // outline remains.
    void Rectangle(double x0, double y0, double x1, double y1, uint32_t color, int32_t brushStyle = 0,
                   int32_t width = 1) {
        auto r = Blank<RectangleObject>(kObjectRectangle);
        r.c0 = Pt(x0, y0);
        r.c1 = Pt(x1, y1);
        r.pen = Pen(color, width);
        r.brush = Brush(color, brushStyle);
        Add(kObjectRectangle, &r);
    }
    void Circle(double x, double y, double radius, uint32_t color, int32_t width = 1) {
        auto r = Blank<CircleObject>(kObjectCircle);
        r.centre = Pt(x, y);
        r.radius = radius;
        r.pen = Pen(color, width);
        r.brush = Brush(color);
        Add(kObjectCircle, &r);
    }
    // Returns the object's reference, unlike the other shape methods, because the rotation test
    // needs it to turn the ellipse after it has been added.
    ObjectReference Ellipse(double x, double y, double rx, double ry, uint32_t color, int32_t width = 1) {
        auto r = Blank<EllipseObject>(kObjectEllipse);
        r.centre = Pt(x, y);
        r.radiusX = rx;
        r.radiusY = ry;
        r.pen = Pen(color, width);
        r.brush = Brush(color);
        return Add(kObjectEllipse, &r);
    }
    // Angles are degrees, counted counter-clockwise from +x. A start of 0 with a sweep of 90 gives
    // the top right quarter, and a sweep of -90 the bottom right one.
    void Arc(double x, double y, double radius, double start, double sweep, uint32_t color, int32_t width) {
        auto r = Blank<ArcObject>(kObjectArc);
        r.centre = Pt(x, y);
        r.radius = radius;
        r.start = start;
        r.sweep = sweep;
        r.pen = Pen(color, width);
        Add(kObjectArc, &r);
    }
    // Pie and chord share one record and differ only in the kind, which goes both into the record
    // and into Add; the two must agree.
    void Chord(int32_t kind, double x, double y, double radius, double start, double sweep, uint32_t color,
               int32_t width = 1) {
        auto r = Blank<ChordObject>(kind);
        r.centre = Pt(x, y);
        r.radius = radius;
        r.start = start;
        r.sweep = sweep;
        r.pen = Pen(color, width);
        r.brush = Brush(color);
        Add(kind, &r);
    }
    // Kinds 4, 5, 10, 18, 19 (points and a pen) and 6 (with a brush).
    void Points(int32_t kind, std::vector<ObjectPoint> points, uint32_t color, int32_t width = 1) {
        // The record holds the address of the vector's data, not the points themselves. The vector
        // is a by-value parameter, so that address is valid until this method returns, which
        // covers the Add call but not the later painting.
        if (kind == kObjectPolygon) {
            auto r = Blank<PolygonObject>(kind);
            r.points = points.data();
            r.count = static_cast<int32_t>(points.size());
            r.pen = Pen(color, width);
            r.brush = Brush(color);
            r.closed = 1;
            Add(kind, &r);
        } else if (kind == kObjectClosedCurve) {
            auto r = Blank<ClosedCurveObject>(kind);
            r.points = points.data();
            r.count = static_cast<int32_t>(points.size());
            r.pen = Pen(color, width);
            Add(kind, &r);
        } else {
            // Polyline, Bezier, curve and poly-Bezier share one layout.
            auto r = Blank<PolylineObject>(kind);
            // One record type serves four kinds here, so the size is taken from that type and not
            // from the kind.
            r.header.size = static_cast<int32_t>(sizeof r);
            r.points = points.data();
            r.count = static_cast<int32_t>(points.size());
            r.pen = Pen(color, width);
            Add(kind, &r);
        }
    }
    // points and types run in parallel, one type for each point. The count comes from points
    // alone, so types must be at least as long or reading it would run past its end.
    void Path(std::vector<ObjectPoint> points, std::vector<uint8_t> types, uint32_t color, int32_t width) {
        auto r = Blank<PathObject>(kObjectPath);
        r.points = points.data();
        r.types = types.data();
        r.count = static_cast<int32_t>(points.size());
        r.pen = Pen(color, width);
        Add(kObjectPath, &r);
    }
    void RoundRect(double x0, double y0, double x1, double y1, double corner, uint32_t color, int32_t width) {
        auto r = Blank<RoundRectObject>(kObjectRoundRect);
        r.x0 = x0;
        r.y0 = y0;
        r.x1 = x1;
        r.y1 = y1;
        r.cornerRadius = corner;
        r.pen = Pen(color, width);
        Add(kObjectRoundRect, &r);
    }

private:
    // Not owned: there is no destructor here, and the drawing is released by whoever made it.
    DrawingHandle* drawing_;
};

// A kernel bitmap painted through a surface, as the filter paints it.
class Canvas {
public:
    // The record is cleared, then given its dimensions, then given its pixels; allocation needs
    // the size and depth set by the step before. The depth of 24 bits is what At relies on when it
    // steps 3 bytes per pixel.
    Canvas(int32_t width, int32_t height) {
        std::memset(&bitmap_, 0, sizeof bitmap_);
        EXPECT_EQ(BitmapInit(&bitmap_, sizeof bitmap_, width, height, 24), 1);
        EXPECT_EQ(BitmapAllocate(&bitmap_, 1), 1);
    }
    ~Canvas() { BitmapFree(&bitmap_); }
    // The destructor frees the bitmap, so a copy holding the same pixel address would free it a
    // second time.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Paints into the view rectangle (left, top, right, bottom); returns
    // VectorPaint's status.
    int32_t Paint(DrawingHandle* drawing, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  bool antialias = false) {
        // A surface is made for this one paint and deleted before returning, whatever status the
        // painter gives. Nothing made here outlives the call, so KernelLeakCheck can hold over
        // repeated paints.
        BitmapSurface* surface = BitmapCreateSurface(&bitmap_);
        EXPECT_NE(surface, nullptr);
        if (!surface) return 0;
        // Cleared before each paint, so a reading of 0 means background or something painted in
        // colour 0, not a remnant of an earlier paint on the same canvas.
        BitmapFill(&bitmap_, 0);
        // The view and the antialias option are written into the drawing itself and stay there
        // afterwards. Each paint sets both again, so one drawing can be painted in several modes
        // in turn, as the loops over false and true do.
        SetRect(drawing->viewRect, left, top, right, bottom);
        drawing->paintOption = antialias ? 1 : 0;
        int32_t status = VectorPaint(surface, drawing, 1);
        BitmapDeleteSurface(surface);
        return status;
    }
    // Uses the whole bitmap as the view. For a 100 x 100 canvas this gives the scale that PixelX
    // and PixelY assume.
    int32_t Paint(DrawingHandle* drawing, bool antialias = false) {
        return Paint(drawing, 0, 0, bitmap_.width, bitmap_.rows, antialias);
    }

    // The colour (0x00BBGGRR) of pixel x of the line y counted from the top.
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* line =
            bitmap_.data.pixels + static_cast<size_t>(bitmap_.rows - 1 - y) * static_cast<size_t>(bitmap_.bytesPerLine);
        const uint8_t* bgr = line + 3 * x;
        // Bytes are stored blue, green, red and put together with red lowest, to match the colours
        // given to pens. For kMarker the bytes FF, 80, 40 become 0x40 | 0x8000 | 0xFF0000 =
        // 0x00FF8040.
        return static_cast<uint32_t>(bgr[2]) | (static_cast<uint32_t>(bgr[1]) << 8) |
               (static_cast<uint32_t>(bgr[0]) << 16);
    }
    // Gathers the distinct values over the whole bitmap. Comparing the set exactly shows that no
    // stray colour appeared anywhere, which checks at single points cannot show.
    std::set<uint32_t> Colours() const {
        std::set<uint32_t> colours;
        for (int32_t y = 0; y < bitmap_.rows; ++y) {
            for (int32_t x = 0; x < bitmap_.width; ++x) colours.insert(At(x, y));
        }
        return colours;
    }
    int32_t width() const { return bitmap_.width; }
    int32_t height() const { return bitmap_.rows; }

private:
    BitmapRecord bitmap_;
};

// In a 100 x 100 view, a drawing whose extent is -10..10 both ways is
// painted 5 pixels per unit, centred, +y up: the pixel holding a drawing
// point.
int32_t PixelX(double x) { return static_cast<int32_t>(std::floor(50.0 + 5.0 * x)); }
int32_t PixelY(double y) { return static_cast<int32_t>(std::floor(50.0 - 5.0 * y)); }
uint32_t ColourAt(const Canvas& canvas, double x, double y) { return canvas.At(PixelX(x), PixelY(y)); }

// A dark disc with a clear hole in its centre and a marker square at the
// top right, outside the disc.
void KnownDrawing(Builder& b) {
    // The order matters. The second circle is painted in colour 0 over the first and so cuts the
    // hole, 15 pixels in radius. The marker's nearest corner (8, 8) is about 11.3 units from the
    // centre, beyond the disc's 10.
    b.Circle(0, 0, 10, kDark);
    b.Circle(0, 0, 3, 0);
    b.Rectangle(8, 8, 10, 10, kMarker);
}

// The parameter is the antialias switch, so the same geometry is checked in both modes.
class PaintModes : public ::testing::TestWithParam<bool> {};

TEST_P(PaintModes, KnownDrawingLandsWhereExpected) {
    // Declared first, so it is destroyed last, after the canvas and the drawing have released what
    // they hold. Declared any later, it would count objects that are still alive as leaks.
    KernelLeakCheck leaks;
    const bool antialias = GetParam();
    Drawing drawing;
    Builder b(drawing.get());
    KnownDrawing(b);
    Canvas canvas(100, 100);
    ASSERT_EQ(canvas.Paint(drawing.get(), antialias), 1);

    EXPECT_EQ(canvas.At(50, 50), 0u) << "the clear hole";
    EXPECT_EQ(ColourAt(canvas, 1.5, 0.5), 0u) << "inside the hole";
    EXPECT_EQ(ColourAt(canvas, 6, 0.5), kDark) << "the disc's ring";
    EXPECT_EQ(ColourAt(canvas, -0.5, -6), kDark) << "the disc's ring below the centre";
    EXPECT_EQ(ColourAt(canvas, 9, 9), kMarker) << "+y up: the marker is at the top right";
    EXPECT_EQ(ColourAt(canvas, 9, -9), 0u) << "nothing at the bottom right";
    EXPECT_EQ(canvas.At(0, 0), 0u) << "the background corner";
    EXPECT_EQ(canvas.At(99, 99), 0u) << "the opposite corner";

    std::set<uint32_t> colours = canvas.Colours();
    if (antialias) {
        // Blending at the edges yields values between the three pure colours, so the aliased count
        // of exactly three must be exceeded. Without this check a paint that ignores the option
        // would pass.
        EXPECT_GT(colours.size(), 3u) << "antialiased edges blend colours";
    } else {
        EXPECT_EQ(colours, (std::set<uint32_t>{0u, kDark, kMarker})) << "aliased pixels are one colour each";
    }
}

// The name generator turns false and true into readable test names in place of gtest's running
// numbers.
INSTANTIATE_TEST_SUITE_P(Painter, PaintModes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Antialiased" : "Aliased";
                         });

// The extent fits the view with its aspect kept and centred across.
TEST(Painter, FitKeepsAspectAndCentres) {
    // The view is left, top, right, bottom in pixels and the rectangle is in drawing units. The
    // check points are bitmap pixels counted from the top left. They keep about a pixel from each
    // computed edge, such as 38 and 36 around 37.5, because the one-pixel outline reaches half a
    // pixel beyond the fill.
    struct Case {
        const char* name;
        int32_t view[4];
        double rect[4];
        std::vector<std::pair<int, int>> dark, clear;
    };
    const Case cases[] = {
        // 40 x 10 into 100 x 100: 2.5 pixels a unit, rows 37.5 to 62.5.
        {"wide", {0, 0, 100, 100}, {0, 0, 40, 10}, {{1, 50}, {98, 50}, {50, 38}, {50, 61}}, {{50, 36}, {50, 63}}},
        // 10 x 40: columns 37.5 to 62.5.
        {"tall", {0, 0, 100, 100}, {0, 0, 10, 40}, {{50, 1}, {50, 98}, {38, 50}, {61, 50}}, {{36, 50}, {63, 50}}},
        // A view inside the bitmap: nothing is painted outside it.
        {"offset view", {20, 10, 60, 50}, {0, 0, 5, 5}, {{21, 11}, {58, 48}}, {{19, 30}, {61, 30}, {40, 9}, {40, 51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        Builder b(drawing.get());
        b.Rectangle(c.rect[0], c.rect[1], c.rect[2], c.rect[3], kDark);
        Canvas canvas(100, 100);
        ASSERT_EQ(canvas.Paint(drawing.get(), c.view[0], c.view[1], c.view[2], c.view[3]), 1);
        for (auto [x, y] : c.dark) EXPECT_EQ(canvas.At(x, y), kDark) << x << ", " << y;
        for (auto [x, y] : c.clear) EXPECT_EQ(canvas.At(x, y), 0u) << x << ", " << y;
    }
}

// Every kind the engine holds paints where its geometry is. Each drawing
// starts with a clear circle of radius 10 that fixes the extent.
TEST(Painter, EveryKindPaintsItsGeometry) {
    using Points = std::vector<std::pair<double, double>>;
    // Unlike the table of the fit test, dark and clear hold drawing points here; ColourAt turns
    // them into pixels, which needs the -10..10 extent and the 100 x 100 canvas.
    struct Case {
        const char* name;
        std::function<void(Builder&)> add;
        Points dark;
        Points clear;
    };
    // With the four control points on one line the Bezier is the straight line y = 4, so (0, 4)
    // must lie on it. Line-like shapes use a 3 pixel pen because y = 4 maps exactly to 30.0, the
    // border between two lines of pixels, and a thinner stroke would cover the checked one only in
    // part.
    const std::vector<ObjectPoint> straight = {Pt(-8, 4), Pt(-3, 4), Pt(3, 4), Pt(8, 4)};
    const Case cases[] = {
        {"point", [](Builder& b) { b.Point(4, 4, kDark, 3); }, {{4, 4}}, {{4, -4}, {5, 4}}},
        {"line", [](Builder& b) { b.Line(-8, 4, 8, 4, kDark, 3); }, {{-7, 4}, {0, 4}, {7, 4}}, {{0, 0}, {0, 5}}},
        {"rectangle", [](Builder& b) { b.Rectangle(2, 2, 6, 6, kDark); }, {{4, 4}, {2.5, 5.5}}, {{4, -4}, {7, 4}}},
        {"polyline", [](Builder& b) { b.Points(kObjectPolyline, {Pt(-8, 4), Pt(0, 4), Pt(0, -4)}, kDark, 3); },
         {{-4, 4}, {0, 0}}, {{-4, -4}}},
        {"bezier", [&](Builder& b) { b.Points(kObjectBezier, straight, kDark, 3); }, {{0, 4}}, {{0, 0}}},
        {"polygon", [](Builder& b) { b.Points(kObjectPolygon, {Pt(2, 2), Pt(6, 2), Pt(4, 6)}, kDark); },
         {{4, 3}}, {{4, -3}, {2.2, 5}}},
        // Wound twice: filled under the non-zero rule, empty under even-odd.
        {"polygon wound twice",
         [](Builder& b) {
             b.Points(kObjectPolygon,
                      {Pt(-5, -5), Pt(5, -5), Pt(5, 5), Pt(-5, 5), Pt(-5, -5), Pt(5, -5), Pt(5, 5), Pt(-5, 5)}, kDark);
         },
         {{0, 0}}, {{7, 0}}},
        {"ellipse", [](Builder& b) { b.Ellipse(4, 4, 3, 1, kDark); }, {{4, 4}, {6.5, 4}}, {{4, 5.5}, {4, 2.5}}},
        {"flat ellipse", [](Builder& b) { b.Ellipse(0, 0, 8, 0, kDark, 3); }, {{5, 0}, {-5, 0}}, {{0, 2}}},
        {"circle", [](Builder& b) { b.Circle(4, 4, 2, kDark); }, {{4, 4}, {5.5, 4}}, {{4, 6.8}, {-4, 4}}},
        // Counter-clockwise from +x: the top right quarter.
        {"arc", [](Builder& b) { b.Arc(0, 0, 4, 0, 90, kDark, 3); }, {{2.83, 2.83}}, {{-2.83, -2.83}, {2.83, -2.83}}},
        {"arc clockwise", [](Builder& b) { b.Arc(0, 0, 4, 0, -90, kDark, 3); }, {{2.83, -2.83}},
         {{2.83, 2.83}, {-2.83, 2.83}}},
        {"arc of many turns", [](Builder& b) { b.Arc(0, 0, 4, 1e300, 1e9, kDark, 3); },
         {{4, 0}, {0, 4}, {-4, 0}, {0, -4}}, {{0, 0}}},
        // A pie reaches its centre; a chord is cut off by the line joining
        // its ends.
        {"pie", [](Builder& b) { b.Chord(kObjectPie, 0, 0, 6, 0, 90, kDark); }, {{1, 1}, {3.5, 3.5}},
         {{-1, -1}, {1, -1}}},
        {"chord", [](Builder& b) { b.Chord(kObjectChord, 0, 0, 6, 0, 90, kDark); }, {{3.5, 3.5}}, {{1, 1}}},
        {"path", [](Builder& b) { b.Path({Pt(-8, 4), Pt(8, 4), Pt(0, -8)}, {kPathMove, kPathLine, kPathMove}, kDark, 3); },
         {{0, 4}}, {{0, 0}}},
        {"closed curve",
         [](Builder& b) { b.Points(kObjectClosedCurve, {Pt(3, 3), Pt(5, 3), Pt(5, 5), Pt(3, 5)}, kDark, 3); },
         {{5, 3}, {3, 5}}, {{-4, -4}}},
        // Outlined only: kind 14 has no brush.
        {"rounded rectangle", [](Builder& b) { b.RoundRect(-6, -6, 6, 6, 1, kDark, 3); }, {{0, 6}, {6, 0}},
         {{0, 0}, {-6, -6}}},
        {"curve", [](Builder& b) { b.Points(kObjectCurve, {Pt(-8, 4), Pt(0, 4), Pt(8, 4)}, kDark, 3); },
         {{-4, 4}, {4, 4}}, {{0, 0}}},
        {"poly-bezier", [&](Builder& b) { b.Points(kObjectPolyBezier, straight, kDark, 3); }, {{0, 4}}, {{0, 0}}},
        {"unfilled brush", [](Builder& b) { b.Rectangle(-6, -6, 6, 6, kDark, 1, 3); }, {{6, 0}, {0, -6}}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        Builder b(drawing.get());
        // Colour 0 equals the cleared background, so this circle cannot be seen yet still counts
        // towards the extent. Without it each shape would be scaled up to fill the view and the
        // check points would miss it.
        b.Circle(0, 0, 10, 0);
        c.add(b);
        Canvas canvas(100, 100);
        ASSERT_EQ(canvas.Paint(drawing.get()), 1);
        for (auto [x, y] : c.dark) EXPECT_EQ(ColourAt(canvas, x, y), kDark) << x << ", " << y;
        for (auto [x, y] : c.clear) EXPECT_EQ(ColourAt(canvas, x, y), 0u) << x << ", " << y;
    }
}

// An ellipse keeps its turn beside its record; the painter applies it.
TEST(Painter, TurnedEllipseIsPaintedTurned) {
    Drawing drawing;
    Builder b(drawing.get());
    b.Circle(0, 0, 10, 0);
    ObjectReference ellipse = b.Ellipse(0, 0, 8, 2, kDark);
    // The angle travels in z. A quarter turn makes the 8 x 2 ellipse 2 wide and 8 high, so (0,
    // 6.5) is inside it only after the turn and (6.5, 0) only before. Checking both sides catches
    // a turn that is ignored.
    ObjectPoint turn = Pt(0, 0);
    turn.z = 90.0;
    ASSERT_EQ(VectorRotateObject(drawing.get(), &turn, &ellipse, 0, 1), 1);
    Canvas canvas(100, 100);
    ASSERT_EQ(canvas.Paint(drawing.get()), 1);
    EXPECT_EQ(ColourAt(canvas, 0, 6.5), kDark);
    EXPECT_EQ(ColourAt(canvas, 0, -6.5), kDark);
    EXPECT_EQ(ColourAt(canvas, 6.5, 0), 0u);
}

// Layers are painted in creation order, whatever order their objects were
// added in.
TEST(Painter, LaterLayersCoverEarlierOnes) {
    Drawing drawing;
    Builder b(drawing.get());
    LayerReference first{};
    // The builder's own first layer is fetched before NewLayer replaces it as the active one;
    // otherwise there would be no reference to go back to.
    ASSERT_EQ(VectorGetActiveLayer(drawing.get(), &first), 1);
    b.NewLayer();
    b.Rectangle(-10, -10, 10, 10, kDark);  // second layer, added first
    b.Use(first);
    b.Rectangle(-5, -5, 5, 5, 0);  // first layer, added later: painted beneath
    Canvas canvas(100, 100);
    ASSERT_EQ(canvas.Paint(drawing.get()), 1);
    // Painted in the order of the Add calls, the small black square would come last and this pixel
    // would be 0.
    EXPECT_EQ(canvas.At(50, 50), kDark);
}

// Objects whose coordinates, radii or angles are not finite are left out,
// however wide their pens: nothing appears outside the one well-formed
// square.
TEST(Painter, NonFiniteObjectsPaintNothing) {
    Drawing drawing;
    Builder b(drawing.get());
    // A finite extent to fit by. If an infinite coordinate got into the extent, the scale would
    // break and the dark square would miss its place, so the test checks the fit as well as the
    // painting.
    b.Circle(0, 0, 10, 0);
    b.Rectangle(-2, -2, 2, 2, kDark);
    b.Line(-1, 0, 1, 0, kDark, -7);  // a negative pen is one pixel
    // From here on everything is white, a colour no well-formed object uses, so one white pixel
    // proves that a non-finite object was painted. The INT32_MAX pens would flood the canvas if
    // their objects were let through.
    b.Point(kNaN, 0, kWhite, 5);
    b.Point(kInf, kInf, kWhite, INT32_MAX);
    b.Line(0, 0, kInf, 0, kWhite, 5);
    b.Line(kNaN, kNaN, 1, 1, kWhite, INT32_MAX);
    b.Rectangle(-kInf, -kInf, kInf, kInf, kWhite);
    // One bad point drops the whole object, not just the segments touching it: the finite ends at
    // (-9, -9) and (9, 9) would otherwise leave white pixels near the corners. The polygon, curve
    // and path cases below rest on the same rule.
    b.Points(kObjectPolyline, {Pt(-9, -9), Pt(kNaN, 0), Pt(9, 9)}, kWhite, 3);
    b.Points(kObjectPolygon, {Pt(-9, -9), Pt(9, -9), Pt(kNaN, 9)}, kWhite);
    b.Points(kObjectPolygon, {Pt(-9, -9), Pt(9, -9), Pt(0, kInf)}, kWhite);
    b.Points(kObjectBezier, {Pt(-9, 9), Pt(kNaN, 9), Pt(9, 9), Pt(9, -9)}, kWhite, 3);
    b.Points(kObjectClosedCurve, {Pt(-9, 9), Pt(9, 9), Pt(-kInf, -9)}, kWhite, 3);
    b.Points(kObjectCurve, {Pt(-9, 9), Pt(kNaN, kNaN), Pt(9, -9)}, kWhite, 3);
    b.Points(kObjectPolyBezier, {Pt(-9, 9), Pt(9, 9), Pt(9, -9), Pt(kInf, -9)}, kWhite, 3);
    b.Path({Pt(-9, -9), Pt(9, kNaN), Pt(9, 9)}, {kPathMove, kPathLine, kPathLineClose}, kWhite, 3);
    b.RoundRect(-9, -9, kInf, 9, 1, kWhite, 3);
    b.Ellipse(0, 0, kInf, 5, kWhite);
    b.Ellipse(kNaN, 0, 5, 5, kWhite);
    b.Circle(0, 0, kInf, kWhite);
    b.Circle(0, 0, kNaN, kWhite);
    b.Circle(-kInf, 0, 5, kWhite);
    b.Arc(0, 0, 5, kNaN, 90, kWhite, 3);
    b.Arc(0, 0, 5, 0, kInf, kWhite, 3);
    b.Arc(0, 0, kInf, 0, 90, kWhite, 3);
    b.Chord(kObjectChord, 0, 0, 5, 0, kNaN, kWhite);
    b.Chord(kObjectPie, 0, 0, 5, kInf, 90, kWhite);

    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "antialiased" : "aliased");
        Canvas canvas(100, 100);
        ASSERT_EQ(canvas.Paint(drawing.get(), antialias), 1);
        // The square covers pixels 40 to 59; its one-pixel outline reaches
        // half a pixel further.
        for (int32_t y = 0; y < 100; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                uint32_t colour = canvas.At(x, y);
                ASSERT_NE(colour, kWhite) << "a hostile object painted at " << x << ", " << y;
                // Two units are 10 pixels, so the square runs from 40 to 60 and its outline from
                // 39.5 to 60.5. Pixels 39 and 60 may be touched, and anything beyond must be
                // background.
                if (x < 39 || x > 60 || y < 39 || y > 60) {
                    ASSERT_EQ(colour, 0u) << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(canvas.At(50, 50), kDark);
    }
}

// Huge finite values (1e300 coordinates and radii, sweeps of 1e9 degrees,
// pens of INT32_MAX pixels) are fitted, clamped or limited: painting
// returns, and the picture is the dark disc of radius 1e300 painted last.
// The extent reaches 2e300 each way, so the disc is 25 pixels in radius.
TEST(Painter, HugeValuesAreClampedAndFinish) {
    Drawing drawing;
    Builder b(drawing.get());
    // Finite itself, but its square is beyond the range of a double, so any step that squares a
    // radius or coordinate gets infinity. Sums such as big + big still fit.
    const double big = 1e300;
    // Shapes in colour 0 exercise the limits without being seen, and those centred away from the
    // origin push the extent out to 2e300. They come before the dark disc because several would
    // cover it if painted later.
    b.Arc(0, 0, big, big, 1e9, 0, INT32_MAX);
    b.Arc(big, -big, big, -big, -1e9, 0, INT32_MAX);
    b.Chord(kObjectPie, -big, big, big, 0, 1e9, 0, INT32_MAX);
    b.Chord(kObjectChord, big, big, big, 45, -1e9, 0);
    b.Circle(big, big, big, 0, INT32_MAX);
    b.Ellipse(0, 0, big, 1e-300, 0, INT32_MAX);
    b.Ellipse(-big, 0, big, big, 0, -5);
    b.Line(-big, -big, big, big, 0, INT32_MAX);
    b.Point(big, -big, 0, INT32_MAX);
    b.Points(kObjectPolygon, {Pt(-big, -big), Pt(big, -big), Pt(0, big)}, 0, INT32_MAX);
    b.Points(kObjectBezier, {Pt(-big, 0), Pt(-big, big), Pt(big, big), Pt(big, 0)}, 0, INT32_MAX);
    b.Points(kObjectCurve, {Pt(-big, 0), Pt(big, big), Pt(big, -big)}, 0, INT32_MAX);
    b.RoundRect(-big, -big, big, big, big, 0, INT32_MAX);
    b.Rectangle(-big, -big, big, big, 0, 0, INT32_MAX);
    b.Circle(0, 0, big, kDark);
    b.Arc(0, 0, big, 0, -1e9, kDark, 1);  // lies on the disc's edge

    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "antialiased" : "aliased");
        Canvas canvas(100, 100);
        ASSERT_EQ(canvas.Paint(drawing.get(), antialias), 1);
        // The scale is 100 pixels over 4e300 units, so the disc's edge is 25 pixels from the
        // centre. These points are at most 23 pixels away; the clear ones below are at least 30.
        for (auto [x, y] : {std::pair{50, 50}, {50, 27}, {27, 50}, {72, 50}, {50, 72}}) {
            EXPECT_EQ(canvas.At(x, y), kDark) << x << ", " << y;
        }
        for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 99}, {99, 99}, {50, 20}, {20, 50}, {80, 50}}) {
            EXPECT_EQ(canvas.At(x, y), 0u) << x << ", " << y;
        }
    }
}

// A view rectangle of the whole int32 range is limited before Cairo sees
// it: the disc fitted into it covers the small bitmap at its centre. Empty
// and inverted views paint nothing.
TEST(Painter, HostileViewRectangles) {
    Drawing drawing;
    Builder b(drawing.get());
    b.Circle(0, 0, 1, kDark);
    {
        Canvas canvas(64, 64);
        // The width of this view, 2^32 - 1, does not fit an int32, so subtracting its edges in 32
        // bits would overflow. The fitted disc is so large that the whole 64 x 64 bitmap lies
        // inside it, hence the single colour.
        ASSERT_EQ(canvas.Paint(drawing.get(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 1);
        EXPECT_EQ(canvas.Colours(), std::set<uint32_t>{kDark});
    }
    // No width, no height, inverted, and a proper view lying wholly outside the bitmap. All four
    // count as success with nothing painted, not as an argument error. The first element names its
    // type so that the bare braces after it are read as vectors too.
    for (auto view : {std::vector<int32_t>{0, 0, 0, 64}, {0, 0, 64, 0}, {64, 64, 0, 0}, {100, 100, 200, 200}}) {
        Canvas canvas(64, 64);
        ASSERT_EQ(canvas.Paint(drawing.get(), view[0], view[1], view[2], view[3]), 1);
        EXPECT_EQ(canvas.Colours(), std::set<uint32_t>{0u}) << view[0] << " " << view[1] << " " << view[2];
    }
}

TEST(Painter, RefusesMissingArguments) {
    Drawing drawing;
    Canvas canvas(4, 4);
    EXPECT_EQ(VectorPaint(nullptr, drawing.get(), 1), VECTOR_E_ARGUMENT);
    EXPECT_EQ(VectorPaintCairo(nullptr, drawing.get(), 4, 4), VECTOR_E_ARGUMENT);
    // An all-zero handle stands for one that was never set up. Canvas::Paint still writes the view
    // and the option into it, so it has to be a real object; the refusal comes from VectorPaint.
    DrawingHandle uninitialised;
    std::memset(&uninitialised, 0, sizeof uninitialised);
    EXPECT_EQ(canvas.Paint(&uninitialised), VECTOR_E_ARGUMENT);
    // An empty drawing has nothing to paint.
    EXPECT_EQ(canvas.Paint(drawing.get()), 1);
    EXPECT_EQ(canvas.Colours(), std::set<uint32_t>{0u});
}

// VectorPaintCairo paints onto any context: an image surface, and an SVG
// stream, leaving the caller's context settings as they were.
TEST(Painter, PaintsOntoCairoContexts) {
    Drawing drawing;
    Builder b(drawing.get());
    KnownDrawing(b);

    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t* cr = cairo_create(image);
    // An unusual width set on purpose: if the painter changes the line width without restoring it,
    // the comparison after the call fails.
    cairo_set_line_width(cr, 7.0);
    ASSERT_EQ(VectorPaintCairo(cr, drawing.get(), 100, 100), 1);
    EXPECT_EQ(cairo_get_line_width(cr), 7.0);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly. The data pointer belongs to the
    // surface and is valid until the surface is destroyed, so the pixel checks come before that.
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    auto pixel = [&](int x, int y) {
        // The format keeps each pixel in a 32-bit cell whose top byte is undefined, hence the step
        // of 4 and the mask.
        uint32_t cell;
        std::memcpy(&cell, data + y * stride + 4 * x, 4);
        return cell & 0x00FFFFFFu;  // xRGB
    };
    // Here red sits in bits 16 to 23, while the pens keep it in the low byte. So kDark, 200, reads
    // as 200 << 16, and the marker 0xFF8040 reads as 0x4080FF.
    EXPECT_EQ(pixel(PixelX(6), PixelY(0.5)), 200u << 16) << "dark red in xRGB";
    EXPECT_EQ(pixel(PixelX(9), PixelY(9)), 0x4080FFu);
    EXPECT_EQ(pixel(50, 50), 0u);
    cairo_surface_destroy(image);

    std::string svg;
    cairo_surface_t* vector = cairo_svg_surface_create_for_stream(
        [](void* closure, const unsigned char* bytes, unsigned int length) {
            // Cairo hands the output over in pieces, so each is appended. The string is reached
            // through the closure pointer and must outlive the surface.
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &svg, 100, 100);
    cr = cairo_create(vector);
    ASSERT_EQ(VectorPaintCairo(cr, drawing.get(), 100, 100), 1);
    cairo_destroy(cr);
    // Finishing makes Cairo write the rest of the stream; searching the text earlier could miss
    // the end of the document. Finding a path element shows that vector shapes reached the output.
    cairo_surface_finish(vector);
    cairo_surface_destroy(vector);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("<path"), std::string::npos);
}

}  // namespace
