// Painting of exact drawings (geometry word DRAWING_GEOMETRY_EXACT): pens
// in millionths of the drawing's unit scaled by the view, width 0 without
// outline, holes left open by the non-zero rule, group layers composed on
// their own, and the frame of the ink. Drawings built with the engine,
// painted onto Cairo images and checked pixel by pixel.
#include <cairo.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::Blank;
using testsupport::Brush;
using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::Pen;

constexpr uint32_t kDark = 200;           // the reader's dark colour (xBGR)
constexpr uint32_t kMarker = 0x00FF8040;  // xBGR
constexpr uint32_t kGreen = 0x0030A050;   // xBGR
constexpr uint32_t kBlue = 0x00C04020;    // xBGR
constexpr int32_t kUnit = DRAWING_EXACT_WIDTH_SCALE;

ObjectPoint Pt(double x, double y) { return ObjectPoint{x, y, 0.0, 0}; }

// xBGR as the painter takes it to xRGB as a Cairo image holds it.
uint32_t Rgb(uint32_t colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

class Exact {
public:
    Exact() {
        drawing_->geometry = DRAWING_GEOMETRY_EXACT;
        drawing_->unit = DRAWING_UNIT_MM;
        Layer(false);
    }
    DrawingHandle* get() { return drawing_.get(); }

    void Layer(bool group) {
        LayerDescriptor descriptor{};
        descriptor.size = sizeof descriptor;
        descriptor.visible = 1;
        LayerReference layer{};
        ASSERT_EQ(VectorAddLayer(drawing_.get(), &descriptor, &layer, 4 | (group ? VECTOR_LAYER_GROUP : 0)), 1);
        ASSERT_EQ(VectorSetActiveLayer(drawing_.get(), &layer), 1);
    }
    // A stroke of a true width (drawing units).
    void Line(double x0, double y0, double x1, double y1, double width, uint32_t colour) {
        auto r = Blank<LineObject>(kObjectLine);
        r.p0 = Pt(x0, y0);
        r.p1 = Pt(x1, y1);
        r.pen = Pen(colour, static_cast<int32_t>(width * kUnit));
        ASSERT_EQ(VectorAddObject(drawing_.get(), nullptr, kObjectLine, &r, nullptr), 1);
    }
    // A filled shape without outline.
    void Polygon(std::vector<ObjectPoint> points, uint32_t colour) {
        auto r = Blank<PolygonObject>(kObjectPolygon);
        r.points = points.data();
        r.count = static_cast<int32_t>(points.size());
        r.pen = Pen(colour, 0);
        r.brush = Brush(colour);
        r.closed = 1;
        ASSERT_EQ(VectorAddObject(drawing_.get(), nullptr, kObjectPolygon, &r, nullptr), 1);
    }
    void Square(double x0, double y0, double x1, double y1, uint32_t colour) {
        Polygon({Pt(x0, y0), Pt(x1, y0), Pt(x1, y1), Pt(x0, y1)}, colour);
    }
    void Rectangle(double x0, double y0, double x1, double y1, uint32_t colour) {
        auto r = Blank<RectangleObject>(kObjectRectangle);
        r.c0 = Pt(x0, y0);
        r.c1 = Pt(x1, y1);
        r.pen = Pen(colour, 0);
        r.brush = Brush(colour);
        ASSERT_EQ(VectorAddObject(drawing_.get(), nullptr, kObjectRectangle, &r, nullptr), 1);
    }
    void Disc(double x, double y, double radius, uint32_t colour) {
        auto r = Blank<CircleObject>(kObjectCircle);
        r.centre = Pt(x, y);
        r.radius = radius;
        r.pen = Pen(colour, 0);
        r.brush = Brush(colour);
        ASSERT_EQ(VectorAddObject(drawing_.get(), nullptr, kObjectCircle, &r, nullptr), 1);
    }
    void Arc(double x, double y, double radius, double start, double sweep, double width, uint32_t colour) {
        auto r = Blank<ArcObject>(kObjectArc);
        r.centre = Pt(x, y);
        r.radius = radius;
        r.start = start;
        r.sweep = sweep;
        r.pen = Pen(colour, static_cast<int32_t>(width * kUnit));
        ASSERT_EQ(VectorAddObject(drawing_.get(), nullptr, kObjectArc, &r, nullptr), 1);
    }

private:
    Drawing drawing_;
};

// What VectorPaintCairoWindowOver's callback paints: this colour (xBGR)
// inside the clip it is given.
int32_t PaintUnder(void* context, void* user) {
    auto* cr = static_cast<cairo_t*>(context);
    const uint32_t colour = *static_cast<const uint32_t*>(user);
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    return 1;
}

// A picture painted by VectorPaintCairo onto a black image: xRGB cells.
// With an under colour, painted by VectorPaintCairoWindowOver (framing the
// extent as VectorPaintCairo does) into a recording surface, as a vector
// page is, and then replayed onto the image: clear objects show the under
// colour.
class Picture {
public:
    Picture(DrawingHandle* drawing, int width, int height, bool antialias = false, const uint32_t* under = nullptr)
        : width_(width) {
        drawing->paintOption = antialias ? 1 : 0;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        if (under) {
            double window[4];
            EXPECT_EQ(VectorGetExtent(drawing, window), 1);
            const cairo_rectangle_t extent{0, 0, static_cast<double>(width), static_cast<double>(height)};
            cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent);
            cairo_t* vectors = cairo_create(recording);
            EXPECT_EQ(VectorPaintCairoWindowOver(vectors, drawing, window, width, height, PaintUnder,
                                                 const_cast<uint32_t*>(under)),
                      1);
            cairo_destroy(vectors);
            cairo_set_source_surface(cr, recording, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(recording);
        } else {
            EXPECT_EQ(VectorPaintCairo(cr, drawing, width, height), 1);
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        cells_.resize(static_cast<size_t>(width) * height);
        for (int y = 0; y < height; ++y) std::memcpy(&cells_[static_cast<size_t>(y) * width], data + y * stride, 4u * width);
        for (uint32_t& cell : cells_) cell &= 0x00FFFFFFu;
        cairo_surface_destroy(surface);
    }
    uint32_t At(int x, int y) const { return cells_[static_cast<size_t>(y) * width_ + x]; }
    // How many pixels of column x have the colour (xBGR).
    int ColumnCount(int x, uint32_t colour) const {
        int count = 0;
        for (size_t y = 0; y < cells_.size() / width_; ++y) count += At(x, static_cast<int>(y)) == Rgb(colour);
        return count;
    }

private:
    int width_;
    std::vector<uint32_t> cells_;
};

}  // namespace

// A dark square 0..100 fills a 200 x 200 picture: 2 pixels a unit.
TEST(ExactPainting, StrokesHaveTheirTrueWidthInPixels) {
    KernelLeakCheck leaks;
    Exact d;
    d.Square(0, 0, 100, 100, kDark);
    d.Line(20, 50, 80, 50, 10.0, kMarker);   // 20 pixels wide, round caps
    d.Line(20, 80, 80, 80, 0.001, kGreen);   // 0.002 pixels: one pixel, not none
    d.Line(20, 20, 80, 20, 0.0, kMarker);    // width 0: no outline at all
    Picture p(d.get(), 200, 200);
    EXPECT_EQ(p.ColumnCount(100, kMarker), 20) << "10 units at 2 pixels a unit";
    EXPECT_EQ(p.At(100, 100), Rgb(kMarker));
    EXPECT_EQ(p.At(167, 100), Rgb(kMarker)) << "the round cap reaches 5 units beyond the end";
    EXPECT_EQ(p.At(172, 100), Rgb(kDark));
    EXPECT_EQ(p.At(167, 91), Rgb(kDark)) << "a round cap, not a square one";
    EXPECT_GE(p.ColumnCount(100, kGreen), 1) << "a hairline stays visible";
    EXPECT_LE(p.ColumnCount(100, kGreen), 2);
    EXPECT_EQ(p.At(100, 160), Rgb(kDark)) << "the pen of width 0 draws nothing";
    EXPECT_EQ(p.At(0, 0), Rgb(kDark)) << "no outline around the filled square, which fills the frame";
}

// Filled shapes thinner than a pixel cover one, as strokes of that width do
// (a drill-chart symbol of thin macro lines stays visible); a shape a pixel
// wide or more keeps its true outline. The picture: 2 pixels a unit.
TEST(ExactPainting, FilledShapesThinnerThanAPixelCoverOne) {
    KernelLeakCheck leaks;
    Exact d;
    d.Square(0, 0, 100, 100, kDark);
    d.Square(10, 10, 90, 10.05, kMarker);                                    // a strip 0.1 pixel high
    d.Rectangle(10, 30, 90, 30.02, kGreen);                                  // a flash 0.04 pixel high
    d.Polygon({Pt(10, 45), Pt(90, 85), Pt(90, 85.1)}, kBlue);                // a sliver along a slope
    d.Disc(50.2, 95.2, 0.01, kMarker);                                       // a dot of 0.04 pixels
    d.Square(10, 60, 90, 60.5, kGreen);                                      // exactly one pixel high
    Picture p(d.get(), 200, 200);
    // Rows run top down: drawing y maps to row 200 - 2y.
    EXPECT_EQ(p.ColumnCount(100, kMarker), 2) << "the strip and the dot, a pixel each";
    EXPECT_EQ(p.At(100, 179), Rgb(kMarker)) << "the strip, where it lies";
    EXPECT_EQ(p.At(100, 9), Rgb(kMarker)) << "the dot, where it lies";
    EXPECT_EQ(p.ColumnCount(100, kGreen), 2) << "the flash a pixel, the one-pixel square a pixel";
    EXPECT_GE(p.ColumnCount(120, kBlue), 1) << "the sliver is painted where it runs";
    EXPECT_LE(p.ColumnCount(120, kBlue), 2);
    EXPECT_EQ(p.At(0, 0), Rgb(kDark)) << "a large shape is not outlined";
}

// One contour round the outside and back round the hole in reverse, joined
// by a zero-width bridge: the dark area shows through the hole.
TEST(ExactPainting, AHoleShowsWhatLiesBelow) {
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "antialiased" : "aliased");
        Exact d;
        d.Square(0, 0, 100, 100, kDark);
        d.Polygon({Pt(20, 20), Pt(80, 20), Pt(80, 80), Pt(20, 80), Pt(20, 20), Pt(40, 40), Pt(40, 60), Pt(60, 60),
                   Pt(60, 40), Pt(40, 40), Pt(20, 20)},
                  kMarker);
        Picture p(d.get(), 200, 200, antialias);
        EXPECT_EQ(p.At(100, 100), Rgb(kDark)) << "the hole";
        EXPECT_EQ(p.At(60, 100), Rgb(kMarker)) << "the ring round it";
        EXPECT_EQ(p.At(20, 100), Rgb(kDark)) << "outside";
    }
}

// A group layer (a macro flash with an exposure-off disc) over an earlier
// line: the clear disc erases only within the group, so the line shows;
// without the group flag a clear object paints the background over it.
TEST(ExactPainting, AGroupLayerErasesOnlyWithinItself) {
    for (bool antialias : {false, true}) {
        for (bool group : {true, false}) {
            SCOPED_TRACE(std::string(antialias ? "antialiased" : "aliased") + (group ? " group" : " ordinary"));
            Exact d;
            d.Square(0, 0, 100, 100, kDark);
            d.Line(0, 50, 100, 50, 4.0, kMarker);
            d.Layer(group);
            d.Disc(50, 50, 30, kGreen);
            d.Disc(50, 50, 10, 0);
            d.Layer(false);
            d.Square(90, 90, 100, 100, kGreen);  // a later ordinary layer paints over the group
            Picture p(d.get(), 200, 200, antialias);
            EXPECT_EQ(p.At(100, 100), group ? Rgb(kMarker) : 0u) << "the line through the hole";
            EXPECT_EQ(p.At(100, 88), group ? Rgb(kDark) : 0u) << "the dark area through the hole";
            EXPECT_EQ(p.At(100, 60), Rgb(kGreen)) << "the group's disc";
            EXPECT_EQ(p.At(20, 100), Rgb(kMarker)) << "the line beside the group";
            EXPECT_EQ(p.At(195, 5), Rgb(kGreen)) << "the later layer";
        }
    }
}

// A clear flash of a macro whose exposure is off in its middle (a group
// layer whose first object is clear, the exposure-off disc dark): a ring of
// background over the dark area, the dark area showing in the middle, and
// over another layer's artwork (VectorPaintCairoWindowOver) that artwork in
// the ring. A dark flash of the same shapes stays as it was: a dark ring
// whose hole shows what lies below.
TEST(ExactPainting, AClearGroupLeavesWhatLiesBelowWhereItsExposureIsOff) {
    for (bool antialias : {false, true}) {
        for (bool over : {false, true}) {
            SCOPED_TRACE(std::string(antialias ? "antialiased" : "aliased") + (over ? " over" : " alone"));
            KernelLeakCheck leaks;
            Exact d;
            d.Square(0, 0, 100, 100, kDark);
            d.Layer(true);
            d.Disc(50, 50, 30, 0);      // the flash's ink, clear
            d.Disc(50, 50, 10, kDark);  // its exposure-off disc
            d.Layer(false);
            const uint32_t under = kGreen;
            Picture p(d.get(), 200, 200, antialias, over ? &under : nullptr);
            EXPECT_EQ(p.At(100, 100), Rgb(kDark)) << "the middle, where the exposure is off";
            EXPECT_EQ(p.At(100, 60), over ? Rgb(kGreen) : 0u) << "the ring erases";
            EXPECT_EQ(p.At(10, 10), Rgb(kDark)) << "beyond the flash";
        }
    }
    Exact dark;
    dark.Square(0, 0, 100, 100, kMarker);
    dark.Layer(true);
    dark.Disc(50, 50, 30, kDark);
    dark.Disc(50, 50, 10, 0);
    dark.Layer(false);
    Picture p(dark.get(), 200, 200);
    EXPECT_EQ(p.At(100, 100), Rgb(kMarker)) << "a dark flash's hole";
    EXPECT_EQ(p.At(100, 60), Rgb(kDark)) << "a dark flash's ring";
}

// Clear objects of every shape the exact reader makes, overlapping each
// other and running either way round, and group layers (a dark flash with
// exposure-off parts over earlier artwork, a clear flash over earlier clear
// objects, a flash's hole over the flash before it), painted over what a
// callback paints
// (VectorPaintCairoWindowOver, through a recording surface as onto a
// vector page): the callback's colour shows exactly where the same
// drawing painted alone has the background colour, within a pixel of the
// shapes' edges, and nowhere else.
TEST(ExactPainting, ClearObjectsShowWhatIsPaintedUnderThem) {
    KernelLeakCheck leaks;
    Exact d;
    d.Square(0, 0, 100, 100, kDark);
    d.Disc(20, 20, 8, 0);
    d.Disc(28, 20, 8, 0);                                                  // overlaps the disc before
    d.Polygon({Pt(40, 10), Pt(60, 10), Pt(60, 30), Pt(40, 30)}, 0);        // one way round
    d.Polygon({Pt(50, 20), Pt(50, 40), Pt(70, 40), Pt(70, 20)}, 0);        // the other, overlapping
    d.Polygon({Pt(75, 5), Pt(95, 5), Pt(95, 25), Pt(75, 25), Pt(75, 5), Pt(80, 10), Pt(80, 20), Pt(90, 20),
               Pt(90, 10), Pt(80, 10), Pt(75, 5)},
              0);                                                          // a clear ring: its hole stays dark
    d.Line(10, 50, 40, 70, 4.0, 0);                                        // a diagonal stroke
    d.Line(10, 70, 40, 50, 4.0, 0);                                        // crossing it
    d.Line(45, 60, 45, 60, 6.0, 0);                                        // no length: a dot
    d.Arc(70, 60, 12, 30, 200, 3.0, 0);                                    // more than half a turn
    d.Arc(70, 60, 6, 0, -90, 2.0, 0);                                      // clockwise
    d.Arc(20, 85, 8, 0, 360, 3.0, 0);                                      // a whole ring
    d.Arc(50, 85, 2, 90, 180, 6.0, 0);                                     // a pen wider than the circle
    d.Square(60, 80, 70, 95, kDark);                                       // dark between two runs
    d.Disc(65, 80, 4, 0);
    d.Square(64, 79, 66, 81, kMarker);                                     // and a dark object over the last run
    d.Layer(true);                                                         // a dark flash
    d.Disc(85, 45, 9, kBlue);
    d.Disc(85, 45, 4, 0);                                                  // exposure off
    d.Line(76, 45, 94, 45, 2.0, kBlue);                                    // and on again
    d.Layer(true);                                                         // a flash whose hole waits
    d.Disc(20, 38, 7, kBlue);
    d.Disc(15, 38, 2, 0);
    d.Layer(true);                                                         // and one whose hole is over it
    d.Disc(25, 38, 3, kMarker);
    d.Disc(25, 38, 1.5, 0);                                                // shows the flash before it
    d.Layer(true);                                                         // a clear flash
    d.Disc(24, 20, 12, 0);
    d.Disc(24, 20, 5, kDark);                                              // exposure off: the clear discs below show
    d.Layer(false);
    const uint32_t under = kGreen;
    for (bool antialias : {false, true}) {
        SCOPED_TRACE(antialias ? "antialiased" : "aliased");
        Picture alone(d.get(), 400, 400, antialias);
        Picture over(d.get(), 400, 400, antialias, &under);
        int shown = 0, astray = 0;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 400; ++x) {
                const uint32_t expected = alone.At(x, y) == 0 ? Rgb(kGreen) : alone.At(x, y);
                shown += over.At(x, y) == Rgb(kGreen);
                if (over.At(x, y) == expected) continue;
                // An edge pixel may go either way; its neighbours must agree
                // with the picture alone.
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (x + dx >= 0 && x + dx < 400 && y + dy >= 0 && y + dy < 400)
                            edge = edge || alone.At(x + dx, y + dy) != alone.At(x, y);
                astray += !edge;
            }
        }
        // Antialiased, an area painted again over its own edge (a flash's
        // exposure-off part inside its clear ink) leaves a faint seam along
        // that edge, as any renderer of the vector page would.
        EXPECT_LE(astray, antialias ? 400 : 0) << "pixels away from an edge that differ";
        EXPECT_GT(shown, 20000) << "the clear shapes show the callback's colour";
        EXPECT_EQ(over.At(340, 340), Rgb(kDark)) << "the clear ring's hole";
        EXPECT_EQ(over.At(300, 340), Rgb(kGreen)) << "the clear ring";
        EXPECT_EQ(over.At(340, 212), Rgb(kDark)) << "the dark flash's hole";
        EXPECT_EQ(over.At(340, 194), Rgb(kBlue)) << "the dark flash's ring";
        EXPECT_EQ(over.At(100, 248), Rgb(kBlue)) << "a hole over the flash before it";
        EXPECT_EQ(over.At(60, 248), Rgb(kDark)) << "that flash's own hole";
        EXPECT_EQ(over.At(96, 320), Rgb(kGreen)) << "the clear flash's hole, over the clear discs";
        EXPECT_EQ(over.At(96, 360), Rgb(kGreen)) << "the clear flash's ring";
        EXPECT_EQ(over.At(260, 80), Rgb(kMarker)) << "the dark object after the last run";
    }
}

// Over a callback, a group's exposure-off part shows the earlier layers
// painted again, and an earlier group's own exposure-off part repaints those
// before it in turn: flashes of one macro at one place multiply that work
// with every flash. A few are painted; sixty (some 2^60 repaints) are
// refused with the budget's status instead of taking the machine.
TEST(ExactPainting, GroupsOverOneAnotherOverACallbackStayBounded) {
    KernelLeakCheck leaks;
    const uint32_t under = kGreen;
    for (const int groups : {8, 60}) {
        SCOPED_TRACE(groups);
        Exact d;
        d.Square(0, 0, 100, 100, kDark);
        for (int i = 0; i < groups; ++i) {
            d.Layer(true);
            d.Disc(50, 50, 40, kBlue);
            d.Disc(50, 50, 20, 0);  // exposure off
        }
        d.Layer(false);
        double window[4];
        ASSERT_EQ(VectorGetExtent(d.get(), window), 1);
        const cairo_rectangle_t extent{0, 0, 200, 200};
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent);
        cairo_t* vectors = cairo_create(recording);
        const int32_t status =
            VectorPaintCairoWindowOver(vectors, d.get(), window, 200, 200, PaintUnder, const_cast<uint32_t*>(&under));
        cairo_destroy(vectors);
        cairo_surface_destroy(recording);
        EXPECT_EQ(status, groups == 8 ? 1 : VECTOR_E_BUDGET);
    }
}

// A run of clear objects shares one call of the under callback only while
// its objects lie close together: what lies below is painted again within
// the run's area every time, and a vector page keeps all of it that meets
// the clip's box, so a run spread over the page would paint the layers
// below almost whole for every run.
int32_t RecordClip(void* context, void* user) {
    double x0, y0, x1, y1;
    cairo_clip_extents(static_cast<cairo_t*>(context), &x0, &y0, &x1, &y1);
    static_cast<std::vector<std::array<double, 4>>*>(user)->push_back({x0, y0, x1, y1});
    return 1;
}

TEST(ExactPainting, RunsOverACallbackStayLocal) {
    KernelLeakCheck leaks;
    Exact d;
    d.Square(0, 0, 100, 100, kDark);
    for (int i = 0; i < 40; ++i) {
        // Clear discs at places far apart, each beside none of the others.
        const double x = 5 + (i * 37) % 90, y = 5 + (i * 53) % 90;
        d.Disc(x, y, 2, 0);
    }
    double window[4];
    ASSERT_EQ(VectorGetExtent(d.get(), window), 1);
    const cairo_rectangle_t extent{0, 0, 200, 200};
    cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extent);
    cairo_t* vectors = cairo_create(recording);
    std::vector<std::array<double, 4>> clips;
    EXPECT_EQ(VectorPaintCairoWindowOver(vectors, d.get(), window, 200, 200, RecordClip, &clips), 1);
    cairo_destroy(vectors);
    cairo_surface_destroy(recording);
    ASSERT_FALSE(clips.empty());
    for (const auto& clip : clips) {
        // An eighth of the page's side, and the disc's own reach.
        EXPECT_LE(clip[2] - clip[0], 200 / 8.0 + 12) << clip[0] << " " << clip[2];
        EXPECT_LE(clip[3] - clip[1], 200 / 8.0 + 12) << clip[1] << " " << clip[3];
    }
}

// The extent of an exact drawing is its ink: half the pen beyond a stroke,
// an arc's own sweep, no clear object; a host drawing keeps the geometry's
// extent. The painter frames that extent.
TEST(ExactPainting, TheFrameIsTheExtentOfTheInk) {
    KernelLeakCheck leaks;
    Exact d;
    d.Line(0, 0, 10, 0, 2.0, kDark);           // -1..11 by -1..1
    d.Arc(0, 0, 10, 0, 90, 0.0, kDark);        // the quarter 0..10 by 0..10
    d.Disc(100, 100, 5, 0);                    // clear: left out
    double bounds[4];
    ASSERT_EQ(VectorGetExtent(d.get(), bounds), 1);
    EXPECT_DOUBLE_EQ(bounds[0], -1.0);
    EXPECT_DOUBLE_EQ(bounds[1], -1.0);
    EXPECT_DOUBLE_EQ(bounds[2], 11.0);
    EXPECT_DOUBLE_EQ(bounds[3], 10.0);
    int32_t width = 1200, height = 1200;
    ASSERT_EQ(VectorQuerySize(d.get(), 0, &width, &height), 1);
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 1100) << "the ink's aspect, 12 by 11";

    d.get()->geometry = DRAWING_GEOMETRY_HOST;
    ASSERT_EQ(VectorGetExtent(d.get(), bounds), 1);
    EXPECT_EQ(bounds[2], 105.0) << "a host drawing's extent holds every object";
    d.get()->geometry = DRAWING_GEOMETRY_EXACT;

    // A lone stroke 2 units wide fills its frame: 120 x 20 pixels at 10 a unit.
    Exact line;
    line.Line(0, 0, 10, 0, 2.0, kDark);
    Picture p(line.get(), 120, 20);
    EXPECT_EQ(p.ColumnCount(60, kDark), 20) << "the stroke's full width fills the height";
    EXPECT_EQ(p.At(2, 10), Rgb(kDark)) << "the round cap at the left edge";
    EXPECT_EQ(p.At(117, 10), Rgb(kDark)) << "the round cap at the right edge";
    EXPECT_EQ(p.At(1, 1), 0u) << "the cap is round";
}
