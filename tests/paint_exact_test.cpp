// Painting of exact drawings (geometry word DRAWING_GEOMETRY_EXACT): pens
// in millionths of the drawing's unit scaled by the view, width 0 without
// outline, holes left open by the non-zero rule, group layers composed on
// their own, and the frame of the ink. Drawings built with the engine,
// painted onto Cairo images and checked pixel by pixel.
#include <cairo.h>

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

// A picture painted by VectorPaintCairo onto a black image: xRGB cells.
class Picture {
public:
    Picture(DrawingHandle* drawing, int width, int height, bool antialias = false) : width_(width) {
        drawing->paintOption = antialias ? 1 : 0;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        EXPECT_EQ(VectorPaintCairo(cr, drawing, width, height), 1);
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
