// Arcs inside regions and of apertures' shapes: an exact load keeps them as
// arcs of the polygon's contour (VectorGetObjectArcPath), hosts that do not ask see the chords a
// flattened contour has always given them, the extent is that of the true
// arcs, placements (step and repeat, mirrored block flashes) keep them, the
// painter paints them as it painted the chords, and a save writes each as
// one G02 or G03 that loads back as the same arc.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "host/arc_flattening.h"
#include "support/entrypoints.h"
#include "support/filtersupport.h"

namespace {

// Records are packed to 4 bytes, so their doubles may sit off their natural
// alignment: checks that bind references take them by value.
template <class T>
T V(T value) {
    return value;
}

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::ListObjects;
using testsupport::LoadTextIntoDrawing;

struct Arc {
    double cx, cy;
    bool clockwise;
};

struct Box {
    double minX, minY, maxX, maxY;
};

// The arcs of an object's contour as the engine hands them to a host that asks.
std::vector<Arc> ArcsOf(DrawingHandle* drawing, const ObjectEntry& entry) {
    std::vector<Arc> arcs;
    const ObjectPath* path = VectorGetObjectArcPath(drawing, &entry);
    if (!path) return arcs;
    for (int32_t i = 0; i + 1 < path->count; i++) {
        if (path->types[i] != kPathArcCentre) continue;
        const int32_t end = path->types[i + 1] & ~1;
        EXPECT_TRUE(end == kPathArc || end == kPathArcCw) << "type " << end;
        arcs.push_back({path->points[i].x, path->points[i].y, end == kPathArcCw});
    }
    return arcs;
}

struct RegionCase {
    const char* name;
    const char* text;
    std::vector<Arc> arcs;  // of the first object
    int32_t objects;
    Box extent;
};

const char* const kQuarterMm =
    "%FSLAX46Y46*%%MOMM*%G75*G36*X0Y0D02*G01X10000000Y0D01*G03X0Y10000000I-10000000J0D01*G01X0Y0D01*G37*M02*";

const RegionCase kRegionCases[] = {
    {"quarter turn counter-clockwise, mm", kQuarterMm, {{0, 0, false}}, 1, {0, 0, 10, 10}},
    {"quarter turn clockwise, inch",
     "%FSLAX24Y24*%%MOIN*%G75*G36*X0Y0D02*G01X0Y10000D01*G02X10000Y0I0J-10000D01*G01X0Y0D01*G37*M02*",
     {{0, 0, true}},
     1,
     {0, 0, 1, 1}},
    {"full circle", "%FSLAX46Y46*%%MOMM*%G75*G36*X5000000Y0D02*G03X5000000Y0I-5000000J0D01*G37*M02*",
     {{0, 0, false}},
     1,
     {-5, -5, 5, 5}},
    // From 10 to 100 degrees: the top of the circle lies between chords.
    {"arc over the top of its circle",
     "%FSLAX46Y46*%%MOMM*%G75*G36*X9848078Y1736482D02*G03X-1736482Y9848078I-9848078J-1736482D01*G01X0Y0D01*"
     "X9848078Y1736482D01*G37*M02*",
     {{0, 0, false}},
     1,
     {-1.736482, 0, 9.848078, 10.0000005}},
    {"two copies of a step and repeat",
     "%FSLAX46Y46*%%MOMM*%%SRX2Y1I20J0*%G75*G36*X0Y0D02*G01X10000000Y0D01*G03X0Y10000000I-10000000J0D01*G01X0Y0D01*"
     "G37*%SR*%M02*",
     {{0, 0, false}},
     2,
     {0, 0, 30, 10}},
    {"a block flashed mirrored in x",
     "%FSLAX46Y46*%%MOMM*%%ABD10*%G75*G36*X0Y0D02*G01X10000000Y0D01*G03X0Y10000000I-10000000J0D01*G01X0Y0D01*G37*"
     "%AB*%%LMX*%D10*X0Y0D03*M02*",
     {{0, 0, true}},
     1,
     {-10, 0, 0, 10}},
    // Shapes of apertures keep their arcs too: a hole runs the other way.
    {"a flash of a circle with a hole", "%FSLAX46Y46*%%MOMM*%%ADD10C,1X0.5*%D10*X0Y0D03*M02*",
     {{0, 0, false}, {0, 0, true}},
     1,
     {-0.5, -0.5, 0.5, 0.5}},
    {"a flash of an obround", "%FSLAX46Y46*%%MOMM*%%ADD10O,3X1*%D10*X0Y0D03*M02*",
     {{1, 0, false}, {-1, 0, false}},
     1,
     {-1.5, -0.5, 1.5, 0.5}},
    // A square's top bulging by 12.5 nm, on a circle a kilometre wide: far
    // beyond what a device arc may reach, so painted as its chords.
    {"a gentle arc on a far centre",
     "%FSLAX66Y66*%%MOMM*%G75*G36*X0Y0D02*G01X10000000Y0D01*X10000000Y10000000D01*"
     "G03X0Y10000000I-5000000J-999999000000D01*G01X0Y0D01*G37*M02*",
     {{5, -999989, false}},
     1,
     {0, 0, 10, 10.0000125}},
};

class RegionArcs : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionArcs, LoadAsArcsWithTheirTrueExtent) {
    const RegionCase& c = GetParam();
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(LoadTextIntoDrawing(c.text, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(static_cast<int32_t>(entries.size()), c.objects);
    for (const ObjectEntry& entry : entries) EXPECT_EQ(entry.kind, kObjectPolygon);
    const std::vector<Arc> arcs = ArcsOf(drawing.get(), entries[0]);
    ASSERT_EQ(arcs.size(), c.arcs.size());
    for (size_t i = 0; i < arcs.size(); i++) {
        EXPECT_NEAR(arcs[i].cx, c.arcs[i].cx, 1e-9) << i;
        EXPECT_NEAR(arcs[i].cy, c.arcs[i].cy, 1e-9) << i;
        EXPECT_EQ(arcs[i].clockwise, c.arcs[i].clockwise) << i;
    }
    double bounds[4] = {};
    ASSERT_EQ(VectorGetExtent(drawing.get(), bounds), 1);
    EXPECT_NEAR(bounds[0], c.extent.minX, 1e-7);
    EXPECT_NEAR(bounds[1], c.extent.minY, 1e-7);
    EXPECT_NEAR(bounds[2], c.extent.maxX, 1e-7);
    EXPECT_NEAR(bounds[3], c.extent.maxY, 1e-7);
}

// Occurrences of a statement in text.
size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

// The picture of the drawing's window (minX, minY, maxX, maxY) painted into
// size x size pixels, ink on black.
std::vector<uint32_t> Painted(DrawingHandle* drawing, const double window[4], int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size, size);
    cairo_t* cr = cairo_create(surface);
    EXPECT_EQ(VectorPaintCairoWindow(cr, drawing, window, size, size), 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    std::vector<uint32_t> cells(static_cast<size_t>(size) * size);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            cells[static_cast<size_t>(y) * size + x] =
                reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] & 0xFFFFFF;
    cairo_surface_destroy(surface);
    return cells;
}

// Pixels of a whose colour b has nowhere within one pixel.
size_t FarPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int size) {
    size_t far = 0;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; dy++)
                for (int dx = -1; dx <= 1 && !near; dx++) {
                    const int u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < size && v < size &&
                           b[static_cast<size_t>(v) * size + u] == a[static_cast<size_t>(y) * size + x];
                }
            if (!near) far++;
        }
    }
    return far;
}

// The drawing again with every polygon as the polygon of its chords.
void CopyAsChords(DrawingHandle* from, DrawingHandle* to) {
    to->geometry = from->geometry;
    to->unit = from->unit;
    for (const ObjectEntry& entry : ListObjects(from)) {
        alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
        ASSERT_EQ(VectorGetObjectData(from, &entry, entry.kind, record), 1);
        if (VectorLayerCount(to) == 0) {
            LayerDescriptor descriptor{};
            descriptor.size = sizeof descriptor;
            descriptor.visible = 1;
            LayerReference layer{};
            ASSERT_EQ(VectorAddLayer(to, &descriptor, &layer, 0), 1);
            ASSERT_EQ(VectorSetActiveLayer(to, &layer), 1);
        }
        ASSERT_EQ(VectorAddObject(to, nullptr, entry.kind, record, nullptr), 1);
        VectorFreeObjectData(entry.kind, record);
    }
}

TEST_P(RegionArcs, PaintAsTheirChordsDid) {
    const RegionCase& c = GetParam();
    Drawing arcs, chords;
    ASSERT_EQ(LoadTextIntoDrawing(c.text, arcs.get(), DRAWING_GEOMETRY_EXACT), 1);
    CopyAsChords(arcs.get(), chords.get());
    for (const ObjectEntry& entry : ListObjects(chords.get()))
        EXPECT_EQ(VectorGetObjectArcPath(chords.get(), &entry), nullptr);
    // One window for both, the arcs' extent with a margin: the chords'
    // extent falls short of it where no chord ends on the circle's top or
    // side, and an edge on the picture's border has no neighbours beyond.
    double window[4] = {};
    ASSERT_EQ(VectorGetExtent(arcs.get(), window), 1);
    const double margin = 0.05 * std::fmax(window[2] - window[0], window[3] - window[1]);
    window[0] -= margin;
    window[1] -= margin;
    window[2] += margin;
    window[3] += margin;
    constexpr int kSize = 400;
    const std::vector<uint32_t> a = Painted(arcs.get(), window, kSize);
    const std::vector<uint32_t> b = Painted(chords.get(), window, kSize);
    EXPECT_EQ(FarPixels(a, b, kSize), 0u);
    EXPECT_EQ(FarPixels(b, a, kSize), 0u);
}

struct Step {
    uint8_t type;
    double x, y;
};

// A contour's steps without draws to where it already is, nor a last one
// back to its first point. Arcs that go on from one another about the same
// centre the same way are one arc (a whole turn is saved as two halves).
std::vector<Step> Steps(const ObjectPath& path) {
    std::vector<Step> steps;
    for (int32_t i = 0; i < path.count; i++) {
        const ObjectPoint& p = path.points[i];
        const uint8_t type = static_cast<uint8_t>(path.types[i] & ~1);
        if (type == kPathLine && !steps.empty() && std::fabs(p.x - steps.back().x) < 1e-9 &&
            std::fabs(p.y - steps.back().y) < 1e-9)
            continue;
        const size_t n = steps.size();
        if (n >= 2 && steps[n - 2].type == kPathArcCentre && type == steps[n - 1].type && i > 0 &&
            (path.types[i - 1] & ~1) == kPathArcCentre && std::fabs(V(path.points[i - 1].x) - steps[n - 2].x) < 1e-9 &&
            std::fabs(V(path.points[i - 1].y) - steps[n - 2].y) < 1e-9) {
            steps[n - 1] = {type, p.x, p.y};  // the arc goes on to here
            continue;
        }
        if (type == kPathArcCentre && i + 1 < path.count && n >= 2 && steps[n - 2].type == kPathArcCentre &&
            std::fabs(p.x - steps[n - 2].x) < 1e-9 && std::fabs(p.y - steps[n - 2].y) < 1e-9 &&
            (path.types[i + 1] & ~1) == steps[n - 1].type)
            continue;  // its end, next, extends the arc before
        steps.push_back({type, p.x, p.y});
    }
    if (steps.size() > 1 && steps.back().type == kPathLine && std::fabs(steps.back().x - steps[0].x) < 1e-9 &&
        std::fabs(steps.back().y - steps[0].y) < 1e-9)
        steps.pop_back();
    return steps;
}

// Saved, each arc is one G02 or G03 inside the region, and the file loads
// back to the same arcs and the same chords.
TEST_P(RegionArcs, SaveAsArcsAndLoadBackEqual) {
    const RegionCase& c = GetParam();
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(LoadTextIntoDrawing(c.text, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    testsupport::TempFile saved;
    ASSERT_EQ(testsupport::SaveDrawing(drawing.get(), saved.path()), 1);
    const std::string text = saved.Read();
    // A step and repeat is saved as one: its first copy is written.
    size_t written = static_cast<size_t>(c.objects);
    int columns = 1, rows = 1;
    const size_t repeat = text.find("%SRX");
    if (repeat != std::string::npos && std::sscanf(text.c_str() + repeat, "%%SRX%dY%d", &columns, &rows) == 2)
        written /= static_cast<size_t>(columns * rows);
    EXPECT_EQ(Count(text, "G02") + Count(text, "G03"), c.arcs.size() * written) << text;
    EXPECT_EQ(Count(text, "G36*"), written);
    EXPECT_NE(text.find("G75*"), std::string::npos);

    Drawing again;
    ASSERT_EQ(testsupport::LoadIntoDrawing(saved.path(), again.get(), DRAWING_GEOMETRY_EXACT), 1);
    const std::vector<ObjectEntry> before = ListObjects(drawing.get());
    const std::vector<ObjectEntry> after = ListObjects(again.get());
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); k++) {
        const ObjectPath* p = VectorGetObjectArcPath(drawing.get(), &before[k]);
        const ObjectPath* q = VectorGetObjectArcPath(again.get(), &after[k]);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        // The file leaves out draws to where the contour already is and
        // closes it back to its first point.
        const std::vector<Step> was = Steps(*p), is = Steps(*q);
        ASSERT_EQ(is.size(), was.size()) << k;
        for (size_t i = 0; i < was.size(); i++) {
            EXPECT_EQ(is[i].type, was[i].type) << k << " " << i;
            EXPECT_NEAR(is[i].x, was[i].x, 1e-6) << k << " " << i;
            EXPECT_NEAR(is[i].y, was[i].y, 1e-6) << k << " " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionArcs, ::testing::ValuesIn(kRegionCases),
                         [](const ::testing::TestParamInfo<RegionCase>& param) {
                             std::string name;
                             for (const char* p = param.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A host that does not ask for arcs gets the chords of the shared rule,
// exactly the points a flattened contour had.
TEST(RegionArcs, HostsThatDoNotAskSeeTheChords) {
    Drawing drawing;
    ASSERT_EQ(LoadTextIntoDrawing(kQuarterMm, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    std::vector<ObjectPoint> expected = {{0, 0, 0, 0}, {10, 0, 0, 0}};
    const double sweep = arc_flattening::kPi / 2;
    const int32_t chords = arc_flattening::Chords(10.0, sweep, arc_flattening::kToleranceMm);
    arc_flattening::Points(0, 0, 10, 10, 0, sweep, chords, 1, chords - 1,
                           [&](double x, double y) { expected.push_back({x, y, 0, 0}); });
    expected.push_back({0, 10, 0, 0});
    expected.push_back({0, 0, 0, 0});

    PolygonObject polygon{};
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectPolygon, &polygon), 1);
    ASSERT_EQ(polygon.count, static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(V(polygon.points[i].x), V(expected[i].x)) << i;
        EXPECT_EQ(V(polygon.points[i].y), V(expected[i].y)) << i;
        EXPECT_EQ(V(polygon.points[i].z), 0.0) << i;
        EXPECT_EQ(polygon.points[i].flag, 0) << i;
    }
    VectorFreeObjectData(kObjectPolygon, &polygon);
    // The plain path is the same polygon, closed.
    const ObjectPath* path = VectorGetObjectPath(drawing.get(), &entries[0]);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->count, static_cast<int32_t>(expected.size()) + 1);
    for (int32_t i = 0; i < path->count; i++) EXPECT_NE(path->types[i], kPathArcCentre) << i;
}

TEST(RegionArcs, HostSemanticsKeepNoArcs) {
    Drawing drawing;
    ASSERT_EQ(LoadTextIntoDrawing(kQuarterMm, drawing.get(), DRAWING_GEOMETRY_HOST), 1);
    for (const ObjectEntry& entry : ListObjects(drawing.get()))
        EXPECT_EQ(VectorGetObjectArcPath(drawing.get(), &entry), nullptr);
}

TEST(RegionArcs, ManyFullCirclesStayTwoPointsEach) {
    std::string text = "%FSLAX46Y46*%%MOMM*%G75*G36*X0Y0D02*G03*";
    for (int i = 0; i < 4500; i++) text += i % 2 ? "X0Y0I-5000000J0D01*" : "X0Y0I5000000J0D01*";
    text += "G37*M02*";
    Drawing drawing;
    ASSERT_EQ(LoadTextIntoDrawing(text, drawing.get(), DRAWING_GEOMETRY_EXACT), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ArcsOf(drawing.get(), entries[0]).size(), 4500u);
    const ObjectPath* path = VectorGetObjectArcPath(drawing.get(), &entries[0]);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->count, 1 + 2 * 4500 + 1);
    double bounds[4] = {};
    ASSERT_EQ(VectorGetExtent(drawing.get(), bounds), 1);
    EXPECT_NEAR(bounds[0], -10, 1e-9);
    EXPECT_NEAR(bounds[2], 10, 1e-9);
    EXPECT_NEAR(bounds[3], 5, 1e-9);
}

// ---- The engine's calls ---------------------------------------------------------

// A drawing with one layer, active.
void AddLayer(DrawingHandle* drawing) {
    LayerDescriptor descriptor{};
    descriptor.size = sizeof descriptor;
    descriptor.name[0] = 'L';
    descriptor.visible = 1;
    LayerReference layer{-1, 0};
    ASSERT_EQ(VectorAddLayer(drawing, &descriptor, &layer, 0), 1);
    ASSERT_EQ(VectorSetActiveLayer(drawing, &layer), 1);
}

PolygonObject FilledPolygon() {
    PolygonObject record = testsupport::Blank<PolygonObject>(kObjectPolygon);
    record.pen = testsupport::Pen(200, 0);
    record.brush = testsupport::Brush(200);
    record.closed = 1;
    return record;
}

struct Contour {
    std::vector<ObjectPoint> points;
    std::vector<uint8_t> types;
    ObjectPath path() {
        return ObjectPath{static_cast<int32_t>(points.size()), points.data(), types.data()};
    }
};

TEST(PolygonArcs, AnArcPathGoesInAndComesBackAsGiven) {
    Drawing drawing;
    AddLayer(drawing.get());
    Contour c{{{0, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0.001, 0}, {0, 0, 0, 0}},
              {kPathMove, kPathLine, kPathArcCentre, kPathArcCw}};
    const PolygonObject record = FilledPolygon();
    ObjectPath given = c.path();
    ASSERT_EQ(VectorAddPolygonArcs(drawing.get(), nullptr, &record, &given, nullptr), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, kObjectPolygon);
    const ObjectPath* path = VectorGetObjectArcPath(drawing.get(), &entries[0]);
    ASSERT_NE(path, nullptr);
    const uint8_t types[] = {kPathMove, kPathLine, kPathArcCentre, kPathArcCw, kPathLineClose};
    ASSERT_EQ(path->count, 5);
    for (int32_t i = 0; i < 5; i++) {
        EXPECT_EQ(path->types[i], types[i]) << i;
        EXPECT_EQ(V(path->points[i].x), i < 4 ? c.points[i].x : 0.0) << i;
        EXPECT_EQ(V(path->points[i].y), 0.0) << i;
    }
    EXPECT_EQ(V(path->points[2].z), 0.001);
    // Given back, the path makes the same polygon.
    ObjectPath again = *path;
    ASSERT_EQ(VectorAddPolygonArcs(drawing.get(), nullptr, &record, &again, nullptr), 1);
    const std::vector<ObjectEntry> both = ListObjects(drawing.get());
    ASSERT_EQ(both.size(), 2u);
    const ObjectPath* second = VectorGetObjectArcPath(drawing.get(), &both[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->count, 5);
    // The half turn clockwise below the axis: its extent.
    double bounds[4] = {};
    ASSERT_EQ(VectorGetExtent(drawing.get(), bounds), 1);
    EXPECT_DOUBLE_EQ(bounds[1], -1.0);
    EXPECT_DOUBLE_EQ(bounds[3], 0.0);
}

// A reader that takes each object's paths once lets them go
// (VectorReleaseObjectPaths), so that the engine holds one at a time; asked
// again, the engine makes the same paths.
TEST(PolygonArcs, ReleasedPathsAreMadeAgainAsTheyWere) {
    Drawing drawing;
    AddLayer(drawing.get());
    Contour c{{{0, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}},
              {kPathMove, kPathLine, kPathArcCentre, kPathArc}};
    const PolygonObject record = FilledPolygon();
    ObjectPath given = c.path();
    ASSERT_EQ(VectorAddPolygonArcs(drawing.get(), nullptr, &record, &given, nullptr), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    auto steps = [](const ObjectPath* path) {
        std::vector<std::tuple<int, double, double>> out;
        for (int32_t i = 0; path && i < path->count; i++)
            out.emplace_back(path->types[i], V(path->points[i].x), V(path->points[i].y));
        return out;
    };
    const auto arcs = steps(VectorGetObjectArcPath(drawing.get(), &entries[0]));
    const auto chords = steps(VectorGetObjectPath(drawing.get(), &entries[0]));
    ASSERT_EQ(arcs.size(), 5u);
    ASSERT_GT(chords.size(), 5u);
    EXPECT_EQ(VectorReleaseObjectPaths(drawing.get(), &entries[0]), 1);
    EXPECT_EQ(steps(VectorGetObjectArcPath(drawing.get(), &entries[0])), arcs);
    EXPECT_EQ(steps(VectorGetObjectPath(drawing.get(), &entries[0])), chords);
    EXPECT_EQ(VectorReleaseObjectPaths(drawing.get(), &entries[0]), 1);
    EXPECT_EQ(VectorReleaseObjectPaths(drawing.get(), &entries[0]), 1) << "nothing kept: nothing to do";
    EXPECT_EQ(VectorReleaseObjectPaths(nullptr, &entries[0]), VECTOR_E_ARGUMENT);
    EXPECT_EQ(VectorReleaseObjectPaths(drawing.get(), nullptr), VECTOR_E_ARGUMENT);
}

TEST(PolygonArcs, ContoursThatAreNotOneFigureAreRefused) {
    Drawing drawing;
    AddLayer(drawing.get());
    const PolygonObject record = FilledPolygon();
    const Contour refused[] = {
        {{{1, 0, 0, 0}, {0, 0, 0, 0}}, {kPathArcCentre, kPathArc}},              // a centre first
        {{{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}}, {kPathMove, kPathArcCentre, kPathLine}},  // no arc end
        {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {kPathMove, kPathArc}},                   // an end without a centre
        {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {kPathMove, kPathArcCentre}},             // a centre last
        {{{0, 0, 0, 0}, {1, 0, 0, 0}}, {kPathMove, kPathCurve}},                 // a curve
    };
    for (const Contour& c : refused) {
        Contour copy = c;
        ObjectPath path = copy.path();
        EXPECT_EQ(VectorAddPolygonArcs(drawing.get(), nullptr, &record, &path, nullptr), VECTOR_E_ARGUMENT);
    }
    EXPECT_EQ(VectorObjectCount(drawing.get()), 0);
}

TEST(PolygonArcs, APolygonWithoutArcsHasNoArcPath) {
    Drawing drawing;
    AddLayer(drawing.get());
    std::vector<ObjectPoint> points = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}};
    PolygonObject record = FilledPolygon();
    record.points = points.data();
    record.count = 3;
    ASSERT_EQ(VectorAddObject(drawing.get(), nullptr, kObjectPolygon, &record, nullptr), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(VectorGetObjectArcPath(drawing.get(), &entries[0]), nullptr);
    EXPECT_NE(VectorGetObjectPath(drawing.get(), &entries[0]), nullptr);
}

// A polygon's record alone (VECTOR_FETCH_WITHOUT_POINTS): its pen, brush and
// stored count, no points, for a polygon with arcs and one without; other
// kinds are refused. The arc path of a polygon without arcs is none, whether
// its points are kept whole (a z word set) or packed.
TEST(PolygonArcs, ARecordAloneLeavesItsPointsOut) {
    Drawing drawing;
    AddLayer(drawing.get());
    Contour c{{{0, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0.001, 0}, {0, 0, 0, 0}},
              {kPathMove, kPathLine, kPathArcCentre, kPathArcCw}};
    const PolygonObject record = FilledPolygon();
    ObjectPath given = c.path();
    ASSERT_EQ(VectorAddPolygonArcs(drawing.get(), nullptr, &record, &given, nullptr), 1);
    ObjectPoint plain[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    ObjectPoint raised[3] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 1, 0}};
    for (ObjectPoint* points : {plain, raised}) {
        PolygonObject polygon = FilledPolygon();
        polygon.points = points;
        polygon.count = 3;
        ASSERT_EQ(VectorAddObject(drawing.get(), nullptr, kObjectPolygon, &polygon, nullptr), 1);
    }
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 3u);
    const int32_t storedCounts[] = {4, 3, 3};
    for (size_t i = 0; i < entries.size(); i++) {
        SCOPED_TRACE(i);
        PolygonObject whole{};
        ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[i], kObjectPolygon, &whole), 1);
        PolygonObject alone{};
        ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[i], kObjectPolygon | VECTOR_FETCH_WITHOUT_POINTS, &alone),
                  1);
        EXPECT_EQ(alone.points, nullptr);
        EXPECT_EQ(V(alone.count), storedCounts[i]);
        EXPECT_EQ(std::memcmp(&alone.pen, &whole.pen, sizeof alone.pen), 0);
        EXPECT_EQ(std::memcmp(&alone.brush, &whole.brush, sizeof alone.brush), 0);
        EXPECT_EQ(V(alone.closed), V(whole.closed));
        VectorFreeObjectData(kObjectPolygon, &whole);
        VectorFreeObjectData(kObjectPolygon, &alone);
        EXPECT_EQ(VectorGetObjectArcPath(drawing.get(), &entries[i]) != nullptr, i == 0);
    }
    PolylineObject polyline{};
    EXPECT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectPolyline | VECTOR_FETCH_WITHOUT_POINTS, &polyline),
              VECTOR_E_KIND);
}

}  // namespace
