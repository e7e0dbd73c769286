// VectorPaint paints in horizontal bands, on several threads, either into
// the bitmap's own rows or into the surface's Cairo image: every way gives
// the bytes of one pass over the whole view (VectorPaintCairo), aliased and
// antialiased. Also the kernel's large fill with zeros.
#include <gtest/gtest.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel.h"
#include "host/vector.h"
#include "host/window.h"
#include "support/testsupport.h"

namespace {

using testsupport::Drawing;

ObjectPoint Pt(double x, double y) { return ObjectPoint{x, y, 0.0, 0}; }

ObjectPen Pen(int32_t width, uint32_t colour) {
    ObjectPen pen;
    std::memset(&pen, 0, sizeof pen);
    pen.size = 64;
    pen.width1 = width;
    pen.width2 = width;
    pen.color = colour;
    return pen;
}

ObjectBrush Brush(uint32_t colour) {
    ObjectBrush brush;
    std::memset(&brush, 0, sizeof brush);
    brush.size = 176;
    brush.color = colour;
    return brush;
}

template <class Record>
void Add(DrawingHandle* drawing, int32_t kind, Record& record) {
    record.header.size = sizeof record;
    record.header.kind = kind;
    ASSERT_EQ(VectorAddObject(drawing, nullptr, kind, &record, nullptr), 1);
}

// Builders of the records the drawings below are made of.
void AddLine(DrawingHandle* drawing, const ObjectPen& pen, ObjectPoint p0, ObjectPoint p1) {
    LineObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.p0 = p0;
    r.p1 = p1;
    Add(drawing, kObjectLine, r);
}

void AddRectangle(DrawingHandle* drawing, const ObjectPen& pen, const ObjectBrush& brush, ObjectPoint c0,
                  ObjectPoint c1) {
    RectangleObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.brush = brush;
    r.c0 = c0;
    r.c1 = c1;
    Add(drawing, kObjectRectangle, r);
}

void AddCircle(DrawingHandle* drawing, const ObjectPen& pen, const ObjectBrush& brush, ObjectPoint centre,
               double radius) {
    CircleObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.brush = brush;
    r.centre = centre;
    r.radius = radius;
    Add(drawing, kObjectCircle, r);
}

void AddArc(DrawingHandle* drawing, const ObjectPen& pen, ObjectPoint centre, double radius, double start,
            double sweep) {
    ArcObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.centre = centre;
    r.radius = radius;
    r.start = start;
    r.sweep = sweep;
    Add(drawing, kObjectArc, r);
}

// kind: kObjectChord or kObjectPie.
void AddChord(DrawingHandle* drawing, int32_t kind, const ObjectPen& pen, const ObjectBrush& brush, ObjectPoint centre,
              double radius, double start, double sweep) {
    ChordObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.brush = brush;
    r.centre = centre;
    r.radius = radius;
    r.start = start;
    r.sweep = sweep;
    Add(drawing, kind, r);
}

void AddPolygon(DrawingHandle* drawing, const ObjectPen& pen, const ObjectBrush& brush,
                std::vector<ObjectPoint>& points) {
    PolygonObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.brush = brush;
    r.points = points.data();
    r.count = static_cast<int32_t>(points.size());
    r.closed = 1;
    Add(drawing, kObjectPolygon, r);
}

void AddPolyline(DrawingHandle* drawing, const ObjectPen& pen, std::vector<ObjectPoint>& points) {
    PolylineObject r;
    std::memset(&r, 0, sizeof r);
    r.pen = pen;
    r.points = points.data();
    r.count = static_cast<int32_t>(points.size());
    Add(drawing, kObjectPolyline, r);
}

// Adds a visible layer (a group layer when asked) and makes it the active one.
void StartLayer(DrawingHandle* drawing, bool group = false) {
    LayerDescriptor layer{};
    layer.size = sizeof layer;
    layer.visible = 1;
    LayerReference reference{};
    ASSERT_EQ(VectorAddLayer(drawing, &layer, &reference, 4 | (group ? VECTOR_LAYER_GROUP : 0)), 1);
    ASSERT_EQ(VectorSetActiveLayer(drawing, &reference), 1);
}

// A drawing of every kind the painter draws, many of them larger than a
// band, some reaching beyond the view, clear ones over dark ones. exact:
// the drawing is an exact one, its pens 0.3 drawing units a step (a few
// pixels), and now and then a run of objects is a group layer.
void Populate(DrawingHandle* drawing, unsigned seed, int objects, bool exact = false) {
    StartLayer(drawing);
    if (exact) drawing->geometry = DRAWING_GEOMETRY_EXACT;
    std::mt19937 random(seed);
    bool group = false;
    auto Pen = [exact](int32_t width, uint32_t colour) { return ::Pen(exact ? width * 300000 : width, colour); };
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto colour = [&]() -> uint32_t { return (random() % 5 == 0) ? 0u : 200u + (random() % 3) * 0x2000u; };
    for (int i = 0; i < objects; ++i) {
        if (exact && random() % 40 == 0) {
            group = !group;
            StartLayer(drawing, group);
        }
        const uint32_t c = colour();
        const int32_t width = 1 + static_cast<int32_t>(random() % 9);
        switch (random() % 9) {
            case 0: {
                const ObjectPoint p0 = Pt(real(-10, 110), real(-10, 110));
                AddLine(drawing, Pen(width, c), p0, Pt(real(-10, 110), real(-10, 110)));
                break;
            }
            case 1: {
                const ObjectPoint c0 = Pt(real(0, 100), real(0, 100));
                AddRectangle(drawing, Pen(1, c), Brush(c), c0, Pt(real(0, 100), real(0, 100)));
                break;
            }
            case 2: {
                std::vector<ObjectPoint> points;
                const int n = 3 + static_cast<int>(random() % 40);
                const double cx = real(0, 100), cy = real(0, 100), size = real(1, 60);
                for (int k = 0; k < n; ++k) {
                    const double a = 6.283185307179586 * k / n;
                    const double f = real(0.3, 1.0);
                    points.push_back(Pt(cx + std::cos(a) * size * f, cy + std::sin(a) * size * f));
                }
                AddPolygon(drawing, Pen(1, c), Brush(c), points);
                break;
            }
            case 3: AddCircle(drawing, Pen(1, c), Brush(c), Pt(real(0, 100), real(0, 100)), real(0.05, 30)); break;
            case 4:
                AddArc(drawing, Pen(width, c), Pt(real(0, 100), real(0, 100)), real(0.5, 40), real(-360, 360),
                       real(-400, 400));
                break;
            case 5:
                AddChord(drawing, random() % 2 ? kObjectChord : kObjectPie, Pen(1, c), Brush(c),
                         Pt(real(0, 100), real(0, 100)), real(0.5, 20), real(0, 360), real(-180, 180));
                break;
            case 6: {
                EllipseObject r;
                std::memset(&r, 0, sizeof r);
                r.pen = Pen(width, c);
                r.brush = Brush(c);
                r.centre = Pt(real(0, 100), real(0, 100));
                r.radiusX = real(0.1, 30);
                r.radiusY = real(0.1, 10);
                Add(drawing, kObjectEllipse, r);
                break;
            }
            case 7: {
                std::vector<ObjectPoint> points;
                const int n = 4 + 3 * static_cast<int>(random() % 4);
                for (int k = 0; k < n; ++k) points.push_back(Pt(real(-5, 105), real(-5, 105)));
                BezierObject r;
                std::memset(&r, 0, sizeof r);
                r.pen = Pen(width, c);
                r.points = points.data();
                r.count = n;
                Add(drawing, kObjectBezier, r);
                break;
            }
            default: {
                std::vector<ObjectPoint> points;
                const int n = 2 + static_cast<int>(random() % 30);
                for (int k = 0; k < n; ++k) points.push_back(Pt(real(0, 100), real(0, 100)));
                AddPolyline(drawing, Pen(width, c), points);
                break;
            }
        }
    }
}

// Sets an environment variable for a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// One pass over the whole view: xRGB cells, top row first.
std::vector<uint32_t> OnePass(DrawingHandle* drawing, int width, int height) {
    // Black cells written into the image, as the kernel fills a bitmap's
    // surface, not painted (Cairo treats a painted surface differently).
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    std::memset(cairo_image_surface_get_data(surface), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(surface)) * height);
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    EXPECT_EQ(VectorPaintCairo(cr, drawing, width, height), 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<uint32_t> cells(static_cast<size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        std::memcpy(&cells[static_cast<size_t>(y) * width], data + static_cast<size_t>(y) * stride, 4u * width);
    }
    // The top byte of an RGB24 cell is unused.
    for (uint32_t& cell : cells) cell &= 0x00FFFFFFu;
    cairo_surface_destroy(surface);
    return cells;
}

// VectorPaint into a bitmap: into its rows, or (cairoImage) into the Cairo
// image of its surface, expecting its status. xRGB cells, top row first.
std::vector<uint32_t> Banded(DrawingHandle* drawing, int width, int height, bool cairoImage, int32_t expected = 1) {
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    EXPECT_EQ(BitmapInit(&bitmap, sizeof bitmap, width, height, 24), 1);
    EXPECT_EQ(BitmapAllocate(&bitmap, 1), 1);
    BitmapSurface* surface = BitmapCreateSurface(&bitmap);
    EXPECT_NE(surface, nullptr);
    std::vector<uint32_t> cells(static_cast<size_t>(width) * height);
    if (!surface) {
        BitmapFree(&bitmap);
        return cells;
    }
    if (cairoImage) {
        EXPECT_NE(BitmapSurfaceCairo(surface), nullptr);
    }
    BitmapFill(&bitmap, 0);
    SetRect(drawing->viewRect, 0, 0, width, height);
    EXPECT_EQ(VectorPaint(surface, drawing, 1), expected);
    EXPECT_EQ(BitmapDeleteSurface(surface), 1);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = bitmap.data.pixels + static_cast<size_t>(height - 1 - y) * bitmap.bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const uint8_t* bgr = line + 3 * x;
            cells[static_cast<size_t>(y) * width + x] =
                (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
        }
    }
    BitmapFree(&bitmap);
    return cells;
}

size_t Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        n += a[i] != b[i] ? 1 : 0;
    }
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// Painting drawing in bands, aliased and antialiased, on each number of
// threads and band height given, into bitmaps and into Cairo images, gives
// the bytes of one pass.
void ExpectEveryBandingGivesOnePass(DrawingHandle* drawing, int width, int height, unsigned seed,
                                    std::initializer_list<const char*> threadCounts,
                                    std::initializer_list<const char*> bandRows) {
    for (int32_t option : {0, 1}) {
        drawing->paintOption = option;
        const std::vector<uint32_t> reference = OnePass(drawing, width, height);
        for (const char* threads : threadCounts) {
            for (const char* rows : bandRows) {
                ScopedEnvironment t("GBR_PAINT_THREADS", threads);
                ScopedEnvironment r("GBR_PAINT_BAND_ROWS", rows);
                for (bool cairoImage : {false, true}) {
                    EXPECT_EQ(Differences(Banded(drawing, width, height, cairoImage), reference), 0u)
                        << width << "x" << height << " seed " << seed << " antialias " << option << " threads "
                        << threads << " band rows " << rows << " cairo image " << cairoImage;
                }
            }
        }
    }
}

}  // namespace

TEST(PaintBands, EveryBandingGivesTheBytesOfOnePass) {
    struct Case {
        int width, height;
        unsigned seed;
        int objects;
    };
    const std::vector<Case> cases = {{320, 240, 1, 400}, {257, 501, 2, 300}, {640, 97, 3, 500}, {31, 700, 4, 200}};
    for (const Case& c : cases) {
        Drawing drawing;
        Populate(drawing.get(), c.seed, c.objects);
        ExpectEveryBandingGivesOnePass(drawing.get(), c.width, c.height, c.seed, {"1", "3", "8"},
                                       {"1", "7", "64", "100000"});
    }
}

// The same in exact mode: pens in drawing units scaled by the view, width
// 0 without outline, group layers composed on their own; the band planning
// and the painting use one pen rule, so every banding still gives the bytes
// of one pass.
TEST(PaintBands, EveryBandingGivesTheBytesOfOnePassInExactMode) {
    struct Case {
        int width, height;
        unsigned seed;
    };
    for (const Case& c : {Case{320, 240, 5}, Case{257, 501, 6}}) {
        Drawing drawing;
        Populate(drawing.get(), c.seed, 400, true);
        ExpectEveryBandingGivesOnePass(drawing.get(), c.width, c.height, c.seed, {"1", "3"}, {"1", "7", "100000"});
    }
}

// Bands of the default height are joined for the threads that paint them,
// and the threads are chosen from the plan (unset) or asked: every count
// gives the bytes of one pass, on a picture far wider than tall too.
TEST(PaintBands, EveryThreadCountWithItsOwnBandsGivesTheBytesOfOnePass) {
    struct Case {
        int width, height;
        unsigned seed;
        int objects;
    };
    for (const Case& c : {Case{320, 240, 7, 600}, Case{2400, 90, 8, 800}, Case{90, 1300, 9, 500}}) {
        Drawing drawing;
        Populate(drawing.get(), c.seed, c.objects);
        ExpectEveryBandingGivesOnePass(drawing.get(), c.width, c.height, c.seed, {"", "1", "2", "3", "8"}, {""});
    }
}

TEST(PaintBands, DefaultBandingOnALargeViewMatchesOnePass) {
    Drawing drawing;
    Populate(drawing.get(), 11, 3000);
    for (int32_t option : {0, 1}) {
        drawing->paintOption = option;
        EXPECT_EQ(Differences(Banded(drawing.get(), 1500, 1100, false), OnePass(drawing.get(), 1500, 1100)), 0u)
            << "antialias " << option;
    }
}

TEST(PaintBands, LargeFillWithZerosClearsEveryByte) {
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    ASSERT_EQ(BitmapInit(&bitmap, sizeof bitmap, 2000, 1500, 24), 1);  // 9 MB, no padding
    ASSERT_EQ(BitmapAllocate(&bitmap, 1), 1);
    ASSERT_EQ(BitmapFill(&bitmap, 0x00123456), 1);
    ASSERT_EQ(BitmapFill(&bitmap, 0), 1);
    const size_t bytes = static_cast<size_t>(bitmap.bytesPerLine) * bitmap.rows;
    size_t nonZero = 0;
    for (size_t i = 0; i < bytes; ++i) nonZero += bitmap.data.pixels[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    // Padded lines keep their padding: the fill writes the pixels only.
    BitmapRecord padded;
    std::memset(&padded, 0, sizeof padded);
    ASSERT_EQ(BitmapInit(&padded, sizeof padded, 1999, 1500, 24), 1);
    ASSERT_EQ(BitmapAllocate(&padded, 1), 1);
    std::memset(padded.data.pixels, 0x77, static_cast<size_t>(padded.bytesPerLine) * padded.rows);
    ASSERT_EQ(BitmapFill(&padded, 0), 1);
    for (int32_t y = 0; y < padded.rows; y += 499) {
        const uint8_t* line = padded.data.pixels + static_cast<size_t>(y) * padded.bytesPerLine;
        EXPECT_EQ(line[0], 0);
        EXPECT_EQ(line[3 * 1999 - 1], 0);
        EXPECT_EQ(line[3 * 1999], 0x77);  // padding
    }
    BitmapFree(&padded);
    BitmapFree(&bitmap);
}

namespace {

// Many small objects of a few colours and pens, most apart from each other
// and some overlapping: aliased painting batches those painted alike.
void Scatter(DrawingHandle* drawing, unsigned seed, int objects) {
    StartLayer(drawing);
    std::mt19937 random(seed);
    auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (int i = 0; i < objects; ++i) {
        // Mostly one dark colour, sometimes clear or another colour.
        const unsigned tone = random() % 10;
        const uint32_t c = tone == 0 ? 0u : (tone == 1 ? 0x30A050u : 200u);
        const ObjectPen pen = Pen(random() % 4 == 0 ? 3 : 1, c);
        const double x = real(0, 100), y = real(0, 100);
        switch (random() % 8) {
            case 0: {
                const bool upright = random() % 3 == 0;
                const ObjectPoint end = upright ? Pt(x, y + real(-4, 4)) : Pt(x + real(-4, 4), y + real(-4, 4));
                AddLine(drawing, pen, Pt(x, y), end);
                break;
            }
            case 1: {
                const ObjectBrush brush = Brush(random() % 4 == 0 ? 0x123456u : c);
                AddRectangle(drawing, pen, brush, Pt(x, y), Pt(x + real(-3, 3), y + real(-3, 3)));
                break;
            }
            case 2:
            case 3: {
                ObjectBrush brush = Brush(random() % 4 == 0 ? 0x654321u : c);
                if (random() % 5 == 0) brush.style = 1;
                AddCircle(drawing, pen, brush, Pt(x, y), real(0.0, 2.5));
                break;
            }
            case 4: {
                const int32_t kind = random() % 2 ? kObjectChord : kObjectPie;
                const double radius = real(0.3, 3), start = real(0, 360);
                AddChord(drawing, kind, pen, Brush(c), Pt(x, y), radius, start, real(-300, 300));
                break;
            }
            case 5: {
                const double radius = real(0.3, 3), start = real(-360, 360);
                AddArc(drawing, pen, Pt(x, y), radius, start, real(-400, 400));
                break;
            }
            case 6: {
                std::vector<ObjectPoint> points;
                const int n = 3 + static_cast<int>(random() % 24);
                for (int k = 0; k < n; ++k) points.push_back(Pt(x + real(-3, 3), y + real(-3, 3)));
                if (random() % 2) {
                    AddPolyline(drawing, pen, points);
                } else {
                    AddPolygon(drawing, pen, Brush(c), points);
                }
                break;
            }
            default: {
                PointObject r;
                std::memset(&r, 0, sizeof r);
                r.pen = pen;
                r.point = Pt(x, y);
                Add(drawing, kObjectPoint, r);
                break;
            }
        }
    }
}

}  // namespace

// Objects painted alike and apart are painted as one path in aliased
// painting; the pixels are those of painting every object on its own, in
// one pass and in bands.
TEST(PaintBands, BatchesGiveThePixelsOfObjectsPaintedOneByOne) {
    for (unsigned seed : {1u, 2u, 3u}) {
        Drawing drawing;
        Scatter(drawing.get(), seed, 3000);
        drawing->paintOption = 0;
        std::vector<uint32_t> alone;
        {
            ScopedEnvironment b("GBR_PAINT_BATCH", "0");
            alone = OnePass(drawing.get(), 700, 500);
        }
        size_t painted = 0;
        for (uint32_t cell : alone) painted += cell != 0 ? 1 : 0;
        EXPECT_GT(painted, 20000u) << "the drawing covers a good part of the view";
        EXPECT_EQ(Differences(OnePass(drawing.get(), 700, 500), alone), 0u) << "seed " << seed;
        for (const char* rows : {"7", "64"}) {
            ScopedEnvironment t("GBR_PAINT_THREADS", "3");
            ScopedEnvironment r("GBR_PAINT_BAND_ROWS", rows);
            EXPECT_EQ(Differences(Banded(drawing.get(), 700, 500, false), alone), 0u)
                << "seed " << seed << " band rows " << rows;
        }
    }
}

namespace {

// The window's picture painted by VectorPaintCairoWindow, as a caller paints
// a large picture: band by band, each band a surface of its own rows and the
// context translated onto it, the bands shared out between threads (each
// takes every threads-th band). xRGB cells, top row first.
std::vector<uint32_t> WindowBands(DrawingHandle* drawing, const double window[4], int width, int height, int rows,
                                  unsigned threads = 1) {
    std::vector<uint32_t> cells(static_cast<size_t>(width) * height);
    std::vector<int32_t> statuses(threads, 1);
    auto paint = [&](unsigned worker) {
        for (int first = rows * static_cast<int>(worker); first < height; first += rows * static_cast<int>(threads)) {
            const int count = std::min(rows, height - first);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, count);
            cairo_surface_flush(surface);
            std::memset(cairo_image_surface_get_data(surface), 0,
                        static_cast<size_t>(cairo_image_surface_get_stride(surface)) * count);
            cairo_surface_mark_dirty(surface);
            cairo_t* cr = cairo_create(surface);
            cairo_translate(cr, 0.0, -first);
            const int32_t status = VectorPaintCairoWindow(cr, drawing, window, width, height);
            if (status != 1) statuses[worker] = status;
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int y = 0; y < count; ++y) {
                std::memcpy(&cells[static_cast<size_t>(first + y) * width], data + static_cast<size_t>(y) * stride,
                            4u * width);
            }
            cairo_surface_destroy(surface);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(paint, t);
    paint(0);
    for (std::thread& thread : pool) thread.join();
    for (int32_t status : statuses) EXPECT_EQ(status, 1);
    for (uint32_t& cell : cells) cell &= 0x00FFFFFFu;
    return cells;
}

// How many paths the painter gives an SVG surface of the band of rows
// [first, first + rows) of a width x height picture of the window.
size_t SvgPathsOfBand(DrawingHandle* drawing, const double window[4], int width, int height, int first, int rows) {
    std::string svg;
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
        [](void* closure, const unsigned char* bytes, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &svg, width, rows);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0.0, -first);
    EXPECT_EQ(VectorPaintCairoWindow(cr, drawing, window, width, height), 1);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    size_t paths = 0;
    for (size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++paths;
    return paths;
}

}  // namespace

// A caller that paints a large picture in bands through a translated
// context gets the pixels of one pass, and each band paints only the
// objects that touch it.
TEST(PaintBands, WindowBandsOfATranslatedContextMatchOnePassAndCull) {
    Drawing drawing;
    Populate(drawing.get(), 21, 600);
    const double window[4] = {-20.0, -20.0, 120.0, 120.0};
    for (int32_t option : {0, 1}) {
        drawing->paintOption = option;
        const std::vector<uint32_t> reference = WindowBands(drawing.get(), window, 300, 300, 300);
        for (int rows : {7, 37, 100}) {
            EXPECT_EQ(Differences(WindowBands(drawing.get(), window, 300, 300, rows), reference), 0u)
                << "antialias " << option << " band rows " << rows;
        }
    }

    // Ten small discs in a column, one per 30-row band of a 300-row
    // picture: a band paints its own disc (antialiased, so that every
    // object is a path of its own).
    Drawing column;
    StartLayer(column.get());
    for (int i = 0; i < 10; ++i) AddCircle(column.get(), Pen(1, 200), Brush(200), Pt(50, 5 + 10 * i), 2.0);
    column->paintOption = 1;
    const double square[4] = {0.0, 0.0, 100.0, 100.0};
    EXPECT_EQ(SvgPathsOfBand(column.get(), square, 300, 300, 0, 300), 10u);
    EXPECT_EQ(SvgPathsOfBand(column.get(), square, 300, 300, 120, 30), 1u);
}

// Strips of one window painted again and again (the engine then finds each
// strip's objects in its index of the drawing's shapes) give the bytes of
// one pass, whatever the strips' height and the threads painting them: for
// objects that span many strips, for a window that meets no object, and
// after the drawing changed between pictures, whose strips never show a
// shape from before the change.
TEST(PaintBands, RepeatedWindowStripsMatchOnePassAndFollowChanges) {
    Drawing mixed;
    Populate(mixed.get(), 33, 400);
    // Objects across the whole picture, between the small ones.
    AddLine(mixed.get(), Pen(5, 200), Pt(-10, -10), Pt(110, 110));
    AddCircle(mixed.get(), Pen(3, 0), Brush(0), Pt(50, 50), 45.0);
    AddRectangle(mixed.get(), Pen(1, 200), Brush(200), Pt(40, -30), Pt(45, 130));
    Populate(mixed.get(), 34, 200);
    struct Case {
        const char* name;
        double window[4];
    };
    const Case cases[] = {
        {"framed", {-20.0, -20.0, 120.0, 120.0}},
        {"tall strips of a part", {30.0, 0.0, 60.0, 100.0}},
        {"meets no object", {500.0, 500.0, 600.0, 600.0}},
    };
    for (const Case& c : cases) {
        for (int32_t option : {0, 1}) {
            mixed->paintOption = option;
            const std::vector<uint32_t> reference = WindowBands(mixed.get(), c.window, 240, 320, 320);
            for (int rows : {5, 16, 64, 100}) {
                for (unsigned threads : {1u, 4u}) {
                    EXPECT_EQ(Differences(WindowBands(mixed.get(), c.window, 240, 320, rows, threads), reference), 0u)
                        << c.name << " antialias " << option << " rows " << rows << " threads " << threads;
                }
            }
            if (std::string(c.name) == "meets no object") {
                EXPECT_EQ(std::count(reference.begin(), reference.end(), 0u), static_cast<long>(reference.size()));
            }
        }
    }

    // A column of discs, painted in strips until the index is built; then
    // one disc moves, one is turned into a larger one, and one is added.
    Drawing column;
    StartLayer(column.get());
    for (int i = 0; i < 10; ++i) AddCircle(column.get(), Pen(1, 200), Brush(200), Pt(50, 5 + 10 * i), 2.0);
    column->paintOption = 1;
    const double square[4] = {0.0, 0.0, 100.0, 100.0};
    const std::vector<uint32_t> before = WindowBands(column.get(), square, 200, 200, 200);
    EXPECT_EQ(Differences(WindowBands(column.get(), square, 200, 200, 20, 3), before), 0u);
    ObjectEntry entry{sizeof(ObjectEntry), kObjectCircle, 0, 4};
    CircleObject circle;
    std::memset(&circle, 0, sizeof circle);
    ASSERT_EQ(VectorGetObjectData(column.get(), &entry, entry.kind, &circle), 1);
    circle.centre = Pt(20, 80);
    ASSERT_EQ(VectorSetObjectData(column.get(), &entry, entry.kind, &circle), 1);
    VectorFreeObjectData(entry.kind, &circle);
    entry.object = 7;
    ASSERT_EQ(VectorGetObjectData(column.get(), &entry, entry.kind, &circle), 1);
    circle.radius = 30.0;
    ASSERT_EQ(VectorSetObjectData(column.get(), &entry, entry.kind, &circle), 1);
    VectorFreeObjectData(entry.kind, &circle);
    // A drawing of its own, which has never been painted, is the reference.
    Drawing fresh;
    ASSERT_EQ(VectorCopy(fresh.get(), column.get(), 0), 1);
    fresh->paintOption = 1;
    const std::vector<uint32_t> after = WindowBands(fresh.get(), square, 200, 200, 200);
    EXPECT_GT(Differences(after, before), 0u);
    for (int rows : {7, 20, 200})
        EXPECT_EQ(Differences(WindowBands(column.get(), square, 200, 200, rows, 2), after), 0u) << "rows " << rows;
    AddCircle(column.get(), Pen(1, 200), Brush(200), Pt(80, 20), 6.0);
    AddCircle(fresh.get(), Pen(1, 200), Brush(200), Pt(80, 20), 6.0);
    const std::vector<uint32_t> added = WindowBands(fresh.get(), square, 200, 200, 200);
    EXPECT_GT(Differences(added, after), 0u);
    EXPECT_EQ(Differences(WindowBands(column.get(), square, 200, 200, 9, 2), added), 0u);
}

// A picture whose painting would cost beyond the budget is refused before
// anything is painted, by every painting call, and the calling thread can
// read the refusal back; one inside the budget is painted.
TEST(PaintBudget, RefusesCostlyPicturesBeforePainting) {
    // Discs over the whole 100 x 100 view: about 13,500 units each (its
    // pixels and its path), against a budget of 1000 coverings of the view
    // (1e7 units) once the floor is lowered to a million.
    ScopedEnvironment budget("GBR_PAINT_BUDGET", "1");
    for (const int discs : {500, 1000}) {
        SCOPED_TRACE(std::to_string(discs) + " discs");
        const bool refused = discs == 1000;
        Drawing drawing;
        StartLayer(drawing.get());
        for (int i = 0; i < discs; ++i) AddCircle(drawing.get(), Pen(1, 200), Brush(200), Pt(50, 50), 50.0);
        std::vector<uint32_t> cells = Banded(drawing.get(), 100, 100, false, refused ? VECTOR_E_BUDGET : 1);
        EXPECT_EQ(VectorLastPaintStatus(), refused ? VECTOR_E_BUDGET : 1);
        EXPECT_EQ(cells[50 * 100 + 50], refused ? 0u : 200u << 16) << "nothing is painted when refused";

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
        cairo_t* cr = cairo_create(surface);
        EXPECT_EQ(VectorPaintCairo(cr, drawing.get(), 100, 100), refused ? VECTOR_E_BUDGET : 1);
        const double window[4] = {0, 0, 100, 100};
        EXPECT_EQ(VectorPaintCairoWindow(cr, drawing.get(), window, 100, 100), refused ? VECTOR_E_BUDGET : 1);
        EXPECT_EQ(VectorLastPaintStatus(), refused ? VECTOR_E_BUDGET : 1);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// A stroke costs the pixels its pen covers and the rows it crosses, not
// the pixels of its box: 800 thin traces corner to corner of the 100 x 100
// view (or quarter arcs across it) cost about 11,000 units each, where
// their boxes alone were 10,000 pixels each and their paths 3,600 more,
// and are painted within the budget of 1e7 units that a thousand discs
// over the view exceed (above); three times as many are still refused, and
// so are 800 traces whose pen is 60 pixels wide, which cover most of their
// box.
TEST(PaintBudget, StrokesCostWhatTheirPenCovers) {
    ScopedEnvironment budget("GBR_PAINT_BUDGET", "1");
    const struct {
        const char* name;
        bool arcs;
        int count;
        int32_t pen;
        bool refused;
    } cases[] = {
        {"thin traces", false, 800, 1, false},
        {"thin quarter arcs", true, 800, 1, false},
        {"three times the thin traces", false, 2400, 1, true},
        {"wide traces", false, 800, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        StartLayer(drawing.get());
        for (int i = 0; i < c.count; ++i) {
            if (c.arcs) {
                AddArc(drawing.get(), Pen(c.pen, 200), Pt(0, 0), 100.0, 0.0, 90.0);
            } else {
                AddLine(drawing.get(), Pen(c.pen, 200), Pt(0, 100), Pt(100, 0));
            }
        }
        AddLine(drawing.get(), Pen(1, 200), Pt(0, 0), Pt(100, 100));  // the frame: 0 to 100 both ways
        const int32_t expected = c.refused ? VECTOR_E_BUDGET : 1;
        if (!c.arcs) {
            Banded(drawing.get(), 100, 100, false, expected);
            EXPECT_EQ(VectorLastPaintStatus(), expected);
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
        cairo_t* cr = cairo_create(surface);
        const double window[4] = {0, 0, 100, 100};
        EXPECT_EQ(VectorCheckCairoWindowBudget(cr, drawing.get(), window, 100, 100), expected);
        EXPECT_EQ(VectorPaintCairoWindow(cr, drawing.get(), window, 100, 100), expected);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// A filled outline costs its area, not its box's pixels: 800 thin strips
// corner to corner of the 100 x 100 view (a region one pixel wide) cost
// about 10,500 units each (their area and pen, the rows they cross and
// their paths), where their boxes alone were 10,000 pixels each, and are
// painted within the budget of 1e7 units; strips 60 pixels wide cover most
// of their box and are refused, and so are bow ties over the view, whose
// two halves cancel in the signed area but not in the painted one.
TEST(PaintBudget, FilledOutlinesCostTheirArea) {
    ScopedEnvironment budget("GBR_PAINT_BUDGET", "1");
    const struct {
        const char* name;
        double half;  // half the strip's width, in drawing units (the view is 100 units)
        bool bowTie;
        bool refused;
    } cases[] = {
        {"thin strips", 0.5, false, false},
        {"wide strips", 30.0, false, true},
        {"bow ties", 0.0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing drawing;
        StartLayer(drawing.get());
        for (int i = 0; i < 800; ++i) {
            std::vector<ObjectPoint> points;
            if (c.bowTie) {
                points = {Pt(0, 0), Pt(100, 100), Pt(100, 0), Pt(0, 100)};
            } else {
                const double d = c.half / std::sqrt(2.0);
                points = {Pt(-d, d), Pt(d, -d), Pt(100 + d, 100 - d), Pt(100 - d, 100 + d)};
            }
            AddPolygon(drawing.get(), Pen(1, 200), Brush(200), points);
        }
        AddLine(drawing.get(), Pen(1, 200), Pt(0, 0), Pt(100, 100));  // the frame: 0 to 100 both ways
        const int32_t expected = c.refused ? VECTOR_E_BUDGET : 1;
        Banded(drawing.get(), 100, 100, false, expected);
        EXPECT_EQ(VectorLastPaintStatus(), expected);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
        cairo_t* cr = cairo_create(surface);
        const double window[4] = {0, 0, 100, 100};
        EXPECT_EQ(VectorCheckCairoWindowBudget(cr, drawing.get(), window, 100, 100), expected);
        EXPECT_EQ(VectorPaintCairoWindow(cr, drawing.get(), window, 100, 100), expected);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}

// The real floor: 1100 discs over a 16000 x 16000 view cost 2.8e11 units,
// beyond the floor (2^38) and beyond 1000 coverings of the view; 1000 are
// inside. Nothing is painted either way on a recording surface that is
// never replayed.
TEST(PaintBudget, TheFloorHoldsOnALargeView) {
    for (const int discs : {1000, 1100}) {
        SCOPED_TRACE(std::to_string(discs) + " discs");
        Drawing drawing;
        StartLayer(drawing.get());
        for (int i = 0; i < discs; ++i) AddCircle(drawing.get(), Pen(1, 200), Brush(200), Pt(50, 50), 50.0);
        const cairo_rectangle_t extents{0, 0, 16000, 16000};
        cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extents);
        cairo_t* cr = cairo_create(surface);
        EXPECT_EQ(VectorPaintCairo(cr, drawing.get(), 16000, 16000), discs == 1100 ? VECTOR_E_BUDGET : 1);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
}
