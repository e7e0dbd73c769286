// Instanced groups (VectorAddInstance) against the copies the reader's own
// placing makes (gbr::PlaceObjects): for a block of every kind of object,
// under translations on a grid, turns, mirrors, scales and a polarity swap,
// the instanced drawing enumerates the same objects in the same order, with
// the same records, arrays, turns, paths and boxes, and paints the same
// pixels, while it stores the block once.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "host/vector.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Blank;
using testsupport::Brush;
using testsupport::Drawing;
using testsupport::Pen;

ObjectPoint Pt(double x, double y) { return ObjectPoint{x, y, 0.0, 0}; }

// Makes the new layer the drawing's active one, so that the objects Add puts in with a null layer
// argument land there. It returns the engine's status and does not assert, because gtest's ASSERT
// macros need a void function; callers compare it with 1 themselves.
int32_t AddLayer(DrawingHandle* drawing, int32_t flags = 0) {
    LayerDescriptor descriptor{};
    descriptor.size = static_cast<int32_t>(sizeof descriptor);
    descriptor.visible = 1;
    LayerReference layer{};
    const int32_t status = VectorAddLayer(drawing, &descriptor, &layer, flags);
    if (status == 1) VectorSetActiveLayer(drawing, &layer);
    return status;
}

// The record comes by value, so a caller can reuse its own for another object. A non-zero turn is
// applied as a second step, through the reference that VectorAddObject filled in, with the angle
// in z. A failed ASSERT here leaves this helper alone: the calling test records the failure and
// carries on.
template <class Record>
void Add(DrawingHandle* drawing, int32_t kind, Record record, double turn = 0.0) {
    ObjectReference reference{};
    ASSERT_EQ(VectorAddObject(drawing, nullptr, kind, &record, &reference), 1);
    if (turn != 0.0) {
        ObjectPoint rotation{};
        rotation.z = turn;
        ASSERT_EQ(VectorRotateObject(drawing, &rotation, &reference, 0, 1), 1);
    }
}

// Fills in the array part of a record and hands it to Add. Since points is this function's own
// vector, record.points is valid until the function returns and no longer. For a PathObject the
// caller must pass types, with one entry for each point, because count describes both arrays.
template <class Record>
void AddPoints(DrawingHandle* drawing, int32_t kind, Record record, std::vector<ObjectPoint> points,
               std::vector<uint8_t>* types = nullptr) {
    record.points = points.data();
    record.count = static_cast<int32_t>(points.size());
    // Compiled just for PathObject, so the other record types need no types member.
    if constexpr (std::is_same_v<Record, PathObject>) record.types = types->data();
    Add(drawing, kind, record);
}

// A block of every kind, dark and clear, in two ordinary layers; pens of
// several widths, a turned line and a turned ellipse.
void FillBlock(DrawingHandle* block) {
    // Objects with colour 200 are the dark ones and objects with colour 0 the clear ones; the
    // polarity case needs both in the block to show a swap.
    const uint32_t dark = 200;
    // The order from here on is part of the tests: they address objects by index. This layer holds
    // objects 0 to 5, with the turned line at 1, and the second holds 6 to 16, with the circle at
    // 6. Adding, removing or moving an object means changing the 17, 6 and 1 used further down.
    ASSERT_EQ(AddLayer(block), 1);
    auto point = Blank<PointObject>(kObjectPoint);
    point.point = Pt(0.1, 0.2);
    point.pen = Pen(dark, 1);
    Add(block, kObjectPoint, point);
    auto line = Blank<LineObject>(kObjectLine);
    line.p0 = Pt(-0.3, 0.1);
    line.p1 = Pt(0.7, 0.45);
    line.pen = Pen(dark, 3);
    Add(block, kObjectLine, line, 20.0);
    auto rectangle = Blank<RectangleObject>(kObjectRectangle);
    rectangle.c0 = Pt(0.2, 0.1);
    rectangle.c1 = Pt(0.6, 0.3);
    rectangle.pen = Pen(0, 0);
    rectangle.brush = Brush(0);
    Add(block, kObjectRectangle, rectangle);
    auto polygon = Blank<PolygonObject>(kObjectPolygon);
    polygon.pen = Pen(dark, 2);
    polygon.brush = Brush(dark);
    polygon.closed = 1;
    AddPoints(block, kObjectPolygon, polygon, {Pt(0, 0), Pt(1, 0), Pt(0.5, 0.8)});
    auto polyline = Blank<PolylineObject>(kObjectPolyline);
    polyline.pen = Pen(dark, 5);
    AddPoints(block, kObjectPolyline, polyline, {Pt(0, 0), Pt(0.25, 0.5), Pt(0.5, 0.125)});
    auto ellipse = Blank<EllipseObject>(kObjectEllipse);
    ellipse.centre = Pt(0.4, -0.2);
    ellipse.radiusX = 0.3;
    ellipse.radiusY = 0.1;
    ellipse.pen = Pen(dark, 1);
    ellipse.brush = Brush(dark);
    Add(block, kObjectEllipse, ellipse, 30.0);
    // A second layer, so that placing has to run across a layer boundary: in the target the
    // objects of both layers follow each other in one layer, and the circle that is first here is
    // number 6 of its copy.
    ASSERT_EQ(AddLayer(block), 1);
    auto circle = Blank<CircleObject>(kObjectCircle);
    circle.centre = Pt(-0.5, 0.5);
    circle.radius = 0.25;
    circle.pen = Pen(0, 0);
    circle.brush = Brush(0);
    Add(block, kObjectCircle, circle);
    auto arc = Blank<ArcObject>(kObjectArc);
    arc.centre = Pt(0.3, 0.3);
    arc.radius = 0.2;
    arc.start = 10.0;
    arc.sweep = 135.0;
    arc.pen = Pen(dark, 4);
    Add(block, kObjectArc, arc);
    // Pie and chord share one record type and differ just in kind. The sweep is negative, from -45
    // to -135 degrees, so that mirroring is also tried on an arc that runs backwards.
    for (int32_t kind : {kObjectPie, kObjectChord}) {
        auto chord = Blank<ChordObject>(kind);
        chord.centre = Pt(0.1, -0.4);
        chord.radius = 0.15;
        chord.start = -45.0;
        chord.sweep = -90.0;
        chord.pen = Pen(dark, 1);
        chord.brush = Brush(dark);
        Add(block, kind, chord);
    }
    auto bezier = Blank<BezierObject>(kObjectBezier);
    bezier.pen = Pen(dark, 2);
    AddPoints(block, kObjectBezier, bezier, {Pt(0, 0), Pt(0.2, 0.4), Pt(0.4, -0.4), Pt(0.6, 0)});
    auto closed = Blank<ClosedCurveObject>(kObjectClosedCurve);
    closed.pen = Pen(dark, 1);
    AddPoints(block, kObjectClosedCurve, closed, {Pt(0, 0), Pt(0.3, 0.1), Pt(0.1, 0.3)});
    // One type for each of the three points; the last one draws its line and closes the figure.
    std::vector<uint8_t> types = {kPathMove, kPathLine, kPathLineClose};
    auto path = Blank<PathObject>(kObjectPath);
    path.pen = Pen(dark, 2);
    AddPoints(block, kObjectPath, path, {Pt(-0.2, -0.2), Pt(0.2, -0.2), Pt(0, 0.1)}, &types);
    auto round = Blank<RoundRectObject>(kObjectRoundRect);
    // The corners are not sorted, x0 = 0.5 being right of x1 = 0.1, so the comparison also covers
    // a record whose order a placement could disturb.
    round.x0 = 0.5;
    round.y0 = 0.6;
    round.x1 = 0.1;
    round.y1 = 0.9;
    round.cornerRadius = 0.05;
    round.pen = Pen(dark, 1);
    Add(block, kObjectRoundRect, round);
    auto curve = Blank<CurveObject>(kObjectCurve);
    curve.pen = Pen(dark, 1);
    AddPoints(block, kObjectCurve, curve, {Pt(0, 0.5), Pt(0.2, 0.7), Pt(0.4, 0.5)});
    // A region with arcs: one counter-clockwise, one clockwise.
    std::vector<ObjectPoint> contour = {Pt(0, 0), Pt(1, 0), {1, 0.5, 0.001, 0}, Pt(1, 1), {0.5, 1.25, 0.002, 0},
                                        Pt(0, 1)};
    // An arc takes two entries, its centre and then its end, and starts where the previous entry
    // ended. The first runs from (1, 0) around (1, 0.5) to (1, 1), radius 0.5, bulging out to x =
    // 1.5. The second runs clockwise from (1, 1) around (0.5, 1.25) to (0, 1), both ends about
    // 0.559 from the centre, and dents the top edge. A mirror has to exchange the two directions
    // or the bulges flip.
    std::vector<uint8_t> contourTypes = {kPathMove, kPathLine, kPathArcCentre, kPathArc, kPathArcCentre, kPathArcCw};
    const ObjectPath arcs{static_cast<int32_t>(contour.size()), contour.data(), contourTypes.data()};
    // The polygon record still has its pen, brush and closed flag from above; AddPoints set the
    // points in its own copy. The outline comes from arcs instead.
    ASSERT_EQ(VectorAddPolygonArcs(block, nullptr, &polygon, &arcs, nullptr), 1);
    auto chain = Blank<PolyBezierObject>(kObjectPolyBezier);
    chain.pen = Pen(0, 1);
    AddPoints(block, kObjectPolyBezier, chain, {Pt(0, 0), Pt(0.1, 0.2), Pt(0.2, 0.2), Pt(0.3, 0)});
}

// Everything a host can ask of one object, as bytes.
std::string Fetch(DrawingHandle* drawing, const ObjectEntry& entry) {
    // Everything is appended as raw bytes, so two objects agree only when their numbers agree to
    // the last bit; even 0.0 and -0.0 would count as different.
    std::string out(reinterpret_cast<const char*>(&entry), sizeof entry);
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE] = {};
    const int32_t kind = entry.kind;
    EXPECT_EQ(VectorGetObjectData(drawing, &entry, kind, record), 1);
    // The record states its own size, so the zeroed rest of the buffer stays out of the
    // comparison.
    const int32_t size = static_cast<int32_t>(reinterpret_cast<ObjectHeader*>(record)->size);
    std::string bytes(reinterpret_cast<const char*>(record), static_cast<size_t>(size));
    if (kind == kObjectPolyline || kind == kObjectBezier || kind == kObjectPolygon || kind == kObjectClosedCurve ||
        kind == kObjectPath || kind == kObjectCurve || kind == kObjectPolyBezier) {
        // One head type serves all seven kinds in the condition, which relies on points and count
        // lying at the same offsets in their records as in PolylineObject.
        PolylineObject head;
        std::memcpy(&head, record, sizeof head);
        // The array's address differs from fetch to fetch: its points count.
        std::memset(bytes.data() + offsetof(PolylineObject, points), 0, sizeof(ObjectPoint*));
        if (kind == kObjectPath) std::memset(bytes.data() + offsetof(PathObject, types), 0, sizeof(uint8_t*));
        bytes.append(reinterpret_cast<const char*>(head.points), static_cast<size_t>(head.count) * sizeof(ObjectPoint));
        if (kind == kObjectPath) {
            PathObject path;
            std::memcpy(&path, record, sizeof path);
            bytes.append(reinterpret_cast<const char*>(path.types), static_cast<size_t>(path.count));
        }
    }
    // Must come after the arrays have been appended, since head.points and path.types point at
    // data that this call releases.
    VectorFreeObjectData(kind, record);
    out += bytes;
    const double turn = VectorObjectRotation(drawing, &entry);
    out.append(reinterpret_cast<const char*>(&turn), sizeof turn);
    const ObjectPath* path = VectorGetObjectPath(drawing, &entry);
    EXPECT_NE(path, nullptr);
    if (path) {
        out.append(reinterpret_cast<const char*>(path->points), static_cast<size_t>(path->count) * sizeof(ObjectPoint));
        out.append(reinterpret_cast<const char*>(path->types), static_cast<size_t>(path->count));
    }
    // Asked of every object but optional: a null result adds nothing. If one drawing had an arc
    // path for an object and the other had not, the strings would differ in length and the
    // comparison would fail.
    if (const ObjectPath* arcs = VectorGetObjectArcPath(drawing, &entry)) {
        out.append(reinterpret_cast<const char*>(arcs->points), static_cast<size_t>(arcs->count) * sizeof(ObjectPoint));
        out.append(reinterpret_cast<const char*>(arcs->types), static_cast<size_t>(arcs->count));
    }
    double box[4] = {};
    if (VectorGetObjectExtent(drawing, &entry, box) == 1) out.append(reinterpret_cast<const char*>(box), sizeof box);
    return out;
}

// Keeps one string per object in enumeration order, so comparing two drawings checks the order as
// well as the contents, and a mismatch can be traced to an index.
std::vector<std::string> FetchAll(DrawingHandle* drawing) {
    std::vector<std::string> all;
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing)) all.push_back(Fetch(drawing, entry));
    return all;
}

// Renders at 96 x 96 and returns the raw rows. The pixels are copied out before the surface is
// destroyed, because data points into the surface's own memory, and the flush before reading is
// what cairo requires for direct access.
std::vector<uint8_t> Paint(DrawingHandle* drawing) {
    constexpr int kSize = 96;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    EXPECT_EQ(VectorPaintCairo(cr, drawing, kSize, kSize), 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> pixels(data, data + cairo_image_surface_get_stride(surface) * kSize);
    cairo_surface_destroy(surface);
    return pixels;
}

// Builds the placement through the reader's own AperturePlacement, so the matrix given to the
// engine and the one used for the copies come from the same arithmetic and can be compared bit for
// bit.
gbr::Placement Affine(double degrees, bool mirror, double scale, double tx, double ty) {
    gbr::GraphicsState state{};
    state.apertureMirrorX = mirror ? 1 : 0;
    state.apertureRotation = degrees;
    state.apertureScale = scale;
    return gbr::AperturePlacement(state, 0.0, 0.0, tx, ty);
}

// One way of placing the block, read by both EngineOf and PlaceCopies. With more than one copy the
// steps decide the positions; with a single copy the placement's own offset does. exact switches
// the drawings to exact geometry.
struct PlacementCase {
    const char* name;
    gbr::Placement placement;
    int32_t columns, rows;
    double stepX, stepY;
    bool exact = false;
};

// Translates a case into the engine's own structure. The matrix and scale are copied over
// unchanged; mirroring and the polarity swap become flags, and the dark colour is looked up for
// the target drawing.
VectorPlacement EngineOf(const PlacementCase& c, DrawingHandle* target) {
    VectorPlacement p{};
    p.size = static_cast<int32_t>(sizeof p);
    p.flags = (c.placement.mirrored ? VECTOR_PLACE_MIRRORED : 0) | (c.placement.toggle ? VECTOR_PLACE_TOGGLE : 0);
    p.a = c.placement.a;
    p.b = c.placement.b;
    p.c = c.placement.c;
    p.d = c.placement.d;
    p.tx = c.placement.tx;
    p.ty = c.placement.ty;
    p.scale = c.placement.scale;
    p.columns = c.columns;
    p.rows = c.rows;
    p.stepX = c.stepX;
    p.stepY = c.stepY;
    p.dark = gbr::ObjectColour(1, target);
    return p;
}

// The reader's copies: copy (i, j) placed as an SR block places it.
void PlaceCopies(DrawingHandle* target, DrawingHandle* block, const PlacementCase& c) {
    gbr::ParserContext context{};
    context.drawing = target;
    // Columns are the outer loop and rows the inner one, and this fixes the object numbers. In the
    // 3 x 2 grid copy 1 is column 0, row 1, at (0, -1.25), and copy 3 is column 1, row 1, at
    // (0.75, -1.25).
    for (int32_t i = 0; i < c.columns; i++) {
        for (int32_t j = 0; j < c.rows; j++) {
            gbr::Placement p = c.placement;
            // In a grid the step offsets replace the placement's own tx and ty, so a grid case
            // should carry no offset of its own. A single copy keeps its offset.
            if (c.columns * c.rows > 1) {
                p.tx = i * c.stepX;
                p.ty = j * c.stepY;
            }
            ASSERT_EQ(gbr::PlaceObjects(context, block, p), 1);
        }
    }
}

gbr::Placement Toggled(gbr::Placement p) {
    p.toggle = true;
    return p;
}

// Other tests pick cases by position: 0 must stay the grid and 1 the plain move.
const std::vector<PlacementCase> kCases = {
    {"grid of 3 x 2, negative step", gbr::Placement{}, 3, 2, 0.75, -1.25},
    {"one copy moved", Affine(0.0, false, 1.0, 2.5, -1.0), 1, 1, 0.0, 0.0},
    {"turned by 30 degrees and scaled", Affine(30.0, false, 1.5, 0.5, 0.25), 1, 1, 0.0, 0.0},
    {"a quarter turn, mirrored", Affine(90.0, true, 1.0, -1.0, 2.0), 1, 1, 0.0, 0.0},
    {"mirrored and turned by 200 degrees", Affine(200.0, true, 0.5, 0.0, 0.0), 1, 1, 0.0, 0.0},
    {"dark and clear swapped", Toggled(Affine(45.0, false, 2.0, 1.0, 1.0)), 1, 1, 0.0, 0.0},
    {"exact pens scaled", Affine(15.0, false, 1.25, 0.0, 0.5), 1, 1, 0.0, 0.0, true},
};

TEST(Instances, EnumerateExactlyTheCopiesThatPlacingMakes) {
    for (const PlacementCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Drawing block, copies, instanced;
        // The geometry mode is set on all three drawings before anything is added, so block,
        // copies and instance are built under the same mode.
        for (DrawingHandle* d : {block.get(), copies.get(), instanced.get()}) {
            d->geometry = c.exact ? DRAWING_GEOMETRY_EXACT : 0;
        }
        FillBlock(block.get());
        // Something before and after, in the layer the copies go into.
        for (DrawingHandle* d : {copies.get(), instanced.get()}) {
            ASSERT_EQ(AddLayer(d), 1);
            auto before = Blank<CircleObject>(kObjectCircle);
            before.centre = Pt(-2, -2);
            before.radius = 0.5;
            before.pen = Pen(200, 1);
            before.brush = Brush(200);
            Add(d, kObjectCircle, before);
        }
        PlaceCopies(copies.get(), block.get(), c);
        const VectorPlacement p = EngineOf(c, instanced.get());
        ASSERT_EQ(VectorAddInstance(instanced.get(), nullptr, block.get(), &p, 1), 1);
        // Added after the group, this line has to be numbered behind all the copies: in the 3 x 2
        // grid it is object 103, after the circle at 0 and the copies at 1 to 102.
        for (DrawingHandle* d : {copies.get(), instanced.get()}) {
            auto after = Blank<LineObject>(kObjectLine);
            after.p0 = Pt(3, 3);
            after.p1 = Pt(4, 2);
            after.pen = Pen(200, 2);
            Add(d, kObjectLine, after, 10.0);
        }
        ASSERT_EQ(VectorObjectCount(instanced.get()), VectorObjectCount(copies.get()));
        // FillBlock makes 17 objects, and the circle before and the line after add 2: 104 for the
        // grid, 19 for a single copy.
        EXPECT_EQ(VectorObjectCount(instanced.get()), 2 + 17 * c.columns * c.rows);
        EXPECT_EQ(FetchAll(instanced.get()), FetchAll(copies.get()));
        double a[4], b[4];
        ASSERT_EQ(VectorGetExtent(copies.get(), a), 1);
        ASSERT_EQ(VectorGetExtent(instanced.get(), b), 1);
        // Compared as bytes, so the extents must be identical and not merely close.
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
        EXPECT_EQ(Paint(instanced.get()), Paint(copies.get()));
    }
}

// A change of one copy stores the layer's copies first: the other objects
// stay as they were, the changed one changes.
TEST(Instances, AChangedCopyIsStoredAndChanged) {
    const PlacementCase& c = kCases[0];
    Drawing block, copies, instanced;
    FillBlock(block.get());
    ASSERT_EQ(AddLayer(copies.get()), 1);
    ASSERT_EQ(AddLayer(instanced.get()), 1);
    PlaceCopies(copies.get(), block.get(), c);
    const VectorPlacement p = EngineOf(c, instanced.get());
    ASSERT_EQ(VectorAddInstance(instanced.get(), nullptr, block.get(), &p, 1), 1);
    // Measured while the copies are still held as an instance, to show at the end that the change
    // made the drawing store more.
    const size_t instancedBytes = VectorStoredBytes(instanced.get());
    for (DrawingHandle* d : {copies.get(), instanced.get()}) {
        // Object 23 is the circle of copy 1, column 0 and row 1, since nothing precedes the copies
        // in this layer. Its centre there is (-0.5, -0.75).
        const ObjectEntry entry{static_cast<int32_t>(sizeof(ObjectEntry)), kObjectCircle, 0, 17 + 6};
        auto circle = Blank<CircleObject>(kObjectCircle);
        // The whole record is read first, so that writing it back changes the radius and nothing
        // else.
        ASSERT_EQ(VectorGetObjectData(d, &entry, kObjectCircle, &circle), 1);
        circle.radius = 2.0;
        ASSERT_EQ(VectorSetObjectData(d, &entry, kObjectCircle, &circle), 1);
        ObjectReference reference{};
        reference.layer = 0;
        // Object 52 is the line of copy 3, a different copy from the one whose circle changed. It
        // already carries a turn from FillBlock.
        reference.object = 17 * 3 + 1;
        ObjectPoint turn{};
        turn.z = 45.0;
        ASSERT_EQ(VectorRotateObject(d, &turn, &reference, 0, 1), 1);
    }
    EXPECT_EQ(FetchAll(instanced.get()), FetchAll(copies.get()));
    EXPECT_GT(VectorStoredBytes(instanced.get()), instancedBytes);
}

// Storing the copies of a layer so that one can change is held to the
// storage limit like adding them: a million copies of a small block are
// refused, and the drawing keeps its copies as they were.
TEST(Instances, StoringTheCopiesKeepsToTheStorageLimit) {
    Drawing block, instanced;
    FillBlock(block.get());
    ASSERT_EQ(AddLayer(instanced.get()), 1);
    PlacementCase grid = kCases[0];
    grid.columns = 1000;
    grid.rows = 1000;
    const VectorPlacement p = EngineOf(grid, instanced.get());
    ASSERT_EQ(VectorAddInstance(instanced.get(), nullptr, block.get(), &p, 1), 1);
    // Lowered after the instance is in, so that just the storing is refused. 64 MiB over
    // 17,000,000 objects leaves less than 4 bytes for each, far too little for their records. The
    // call returns the previous limit, which is kept to be put back.
    const size_t limit = VectorSetStorageLimit(size_t{64} << 20);
    const size_t before = VectorStoredBytes(instanced.get());
    const ObjectEntry entry{static_cast<int32_t>(sizeof(ObjectEntry)), kObjectCircle, 0, 17 + 6};
    auto circle = Blank<CircleObject>(kObjectCircle);
    ASSERT_EQ(VectorGetObjectData(instanced.get(), &entry, kObjectCircle, &circle), 1);
    circle.radius = 2.0;
    EXPECT_EQ(VectorSetObjectData(instanced.get(), &entry, kObjectCircle, &circle), VECTOR_E_NOMEM);
    ObjectReference reference{};
    reference.object = 17 * 3 + 1;
    ObjectPoint turn{};
    turn.z = 45.0;
    // The second way to change an object has to meet the same refusal; the layer stays 0 from the
    // initialisation.
    EXPECT_EQ(VectorRotateObject(instanced.get(), &turn, &reference, 0, 1), VECTOR_E_NOMEM);
    // The limit belongs to no single drawing, so it is put back before the test ends; later tests
    // would otherwise run under it.
    VectorSetStorageLimit(limit);
    // Unchanged bytes and an unchanged count show that the refused attempts left no partly stored
    // copies behind.
    EXPECT_EQ(VectorStoredBytes(instanced.get()), before);
    EXPECT_EQ(VectorObjectCount(instanced.get()), 17000000);
    auto again = Blank<CircleObject>(kObjectCircle);
    ASSERT_EQ(VectorGetObjectData(instanced.get(), &entry, kObjectCircle, &again), 1);
    const double radius = again.radius;  // a packed field, read by value
    EXPECT_NE(radius, 2.0);
}

// The block is stored once: a million copies cost the block and one
// placement; consecutive instances of one block share it.
TEST(Instances, StorageIsTheBlockAndThePlacements) {
    Drawing block, instanced;
    FillBlock(block.get());
    ASSERT_EQ(AddLayer(instanced.get()), 1);
    // The target with its bare layer, subtracted below so that the bounds measure what the
    // instances cost.
    const size_t empty = VectorStoredBytes(instanced.get());
    PlacementCase grid = kCases[0];
    grid.columns = 1000;
    grid.rows = 1000;
    VectorPlacement p = EngineOf(grid, instanced.get());
    ASSERT_EQ(VectorAddInstance(instanced.get(), nullptr, block.get(), &p, 1), 1);
    EXPECT_EQ(VectorObjectCount(instanced.get()), 17000000);
    const size_t one = VectorStoredBytes(instanced.get()) - empty;
    // The 1024 bytes of slack cover the placement and its bookkeeping. The bound does not grow
    // with the million copies.
    EXPECT_LT(one, VectorStoredBytes(block.get()) + 1024);
    // From here each call adds a single copy of the same block, moved along x by tx.
    p.columns = p.rows = 1;
    for (int i = 0; i < 100; i++) {
        p.tx = i;
        ASSERT_EQ(VectorAddInstance(instanced.get(), nullptr, block.get(), &p, 1), 1);
    }
    // Allows 200 bytes for each further instance, 20,000 in all on top of the first. The count
    // grows by 100 x 17 = 1700 objects all the same.
    EXPECT_LT(VectorStoredBytes(instanced.get()) - empty, one + 100 * 200);
    EXPECT_EQ(VectorObjectCount(instanced.get()), 17000000 + 1700);
}

// What the engine cannot hold as an instance, it refuses, so that the
// caller places copies instead.
TEST(Instances, RefusesGroupLayersAndPlacementsThatStretch) {
    // The same circle goes into both blocks, one in a group layer and one in an ordinary layer, so
    // the kind of layer is what sets them apart.
    Drawing group, plain, target;
    ASSERT_EQ(AddLayer(group.get(), VECTOR_LAYER_GROUP), 1);
    auto circle = Blank<CircleObject>(kObjectCircle);
    circle.radius = 1.0;
    Add(group.get(), kObjectCircle, circle);
    ASSERT_EQ(AddLayer(plain.get()), 1);
    Add(plain.get(), kObjectCircle, circle);
    ASSERT_EQ(AddLayer(target.get()), 1);
    // Case 1 is a pure move, with a and d both 1, so the first refusal comes from the group layer
    // and not from the placement.
    VectorPlacement p = EngineOf(kCases[1], target.get());
    EXPECT_EQ(VectorAddInstance(target.get(), nullptr, group.get(), &p, 1), VECTOR_E_ARGUMENT);
    // With a = 1 and d = 2 the block would be stretched in y alone and its circle would become an
    // ellipse, which a single scale cannot describe.
    p.d = 2.0;
    EXPECT_EQ(VectorAddInstance(target.get(), nullptr, plain.get(), &p, 1), VECTOR_E_ARGUMENT);
    // Put back to 1, so that the zero columns are the one thing wrong with the next call.
    p.d = 1.0;
    p.columns = 0;
    EXPECT_EQ(VectorAddInstance(target.get(), nullptr, plain.get(), &p, 1), VECTOR_E_ARGUMENT);
    // None of the three refused calls left an object in the target.
    EXPECT_EQ(VectorObjectCount(target.get()), 0);
}

}  // namespace
