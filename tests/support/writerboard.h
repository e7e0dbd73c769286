// Drawings built object by object for the writer's tests, and the file a
// save of one writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/filter.h"
#include "testsupport.h"

namespace writerboard {

using testsupport::Drawing;
using testsupport::TempFile;

constexpr uint32_t kInk = 200;   // a colour other than the background
constexpr uint32_t kPaper = 0;   // the background colour of a new drawing

inline ObjectPoint Pt(double x, double y) { return ObjectPoint{x, y, 0.0, 0}; }

// Both widths get the same value, and the record's own size goes into size. Whatever is not named
// here stays 0 from the memset.
inline ObjectPen Pen(int32_t width, uint32_t colour = kInk) {
    ObjectPen pen;
    std::memset(&pen, 0, sizeof pen);
    pen.size = sizeof pen;
    pen.width1 = width;
    pen.width2 = width;
    pen.color = colour;
    return pen;
}

// Style is left at 0 by the memset; NoFill starts from this brush and changes nothing but that
// field.
inline ObjectBrush Solid(uint32_t colour) {
    ObjectBrush brush;
    std::memset(&brush, 0, sizeof brush);
    brush.size = sizeof brush;
    brush.color = colour;
    return brush;
}

// The colour stays kInk, so the style alone turns the fill off, not a fill in the background
// colour.
inline ObjectBrush NoFill() {
    ObjectBrush brush = Solid(kInk);
    brush.style = 1;
    return brush;
}

template <class Record>
Record Blank() {
    Record record;
    // The zeroing has to come before VectorInitObject: done after it, it would wipe whatever that
    // call sets. Size and kind are filled in later, by Add.
    std::memset(&record, 0, sizeof record);
    VectorInitObject(&record);
    return record;
}

// A drawing with one active layer, and one adder per object kind.
class Board {
public:
    // A drawing of the host's kind, or, with DRAWING_GEOMETRY_EXACT, one that
    // holds exact geometry in the given unit.
    explicit Board(int32_t geometry = DRAWING_GEOMETRY_HOST, int32_t unit = DRAWING_UNIT_NONE) {
        get()->geometry = geometry;
        get()->unit = unit;
        LayerDescriptor layer;
        std::memset(&layer, 0, sizeof layer);
        layer.size = sizeof layer;
        const char16_t name[] = u"Layer1";
        // Copies the six characters of the name and stops at the terminator without copying it;
        // the memset above has already left a 0 after them.
        for (size_t i = 0; name[i]; i++) layer.name[i] = name[i];
        layer.visible = 1;
        LayerReference reference{};
        // An EXPECT and not an ASSERT, because a fatal assertion returns from the function and
        // does not compile in a constructor. A failure is recorded and the building goes on.
        EXPECT_EQ(VectorAddLayer(get(), &layer, &reference, 4), 1);
        VectorSetActiveLayer(get(), &reference);
    }
    // The handle belongs to drawing_, so use it only while the board lives.
    DrawingHandle* get() { return drawing_.get(); }
    // A new layer, the active one from here on; flags as VectorAddLayer takes
    // them (VECTOR_LAYER_GROUP for a group layer).
    void Layer(int32_t flags = 0) {
        LayerDescriptor layer;
        std::memset(&layer, 0, sizeof layer);
        layer.size = sizeof layer;
        layer.visible = 1;
        LayerReference reference{};
        // With flags 0 this is the call the constructor makes, except that the name is left empty.
        EXPECT_EQ(VectorAddLayer(get(), &layer, &reference, 4 | flags), 1);
        VectorSetActiveLayer(get(), &reference);
    }

    // Every adder ends here. The record is taken by value, so size and kind are stamped on a copy.
    // Size comes from the static type, and nothing checks that the type suits the kind: the caller
    // must pair them.
    template <class Record>
    void Add(int32_t kind, Record record) {
        record.header.size = sizeof record;
        record.header.kind = kind;
        // The kind goes into the message because a failure in any adder is reported at this same
        // line.
        EXPECT_EQ(VectorAddObject(get(), nullptr, kind, &record, nullptr), 1) << "kind " << kind;
    }

    void Point(double x, double y, ObjectPen pen = Pen(1)) {
        auto r = Blank<PointObject>();
        r.point = Pt(x, y);
        r.pen = pen;
        Add(kObjectPoint, r);
    }
    void Line(double x0, double y0, double x1, double y1, ObjectPen pen = Pen(1)) {
        auto r = Blank<LineObject>();
        r.p0 = Pt(x0, y0);
        r.p1 = Pt(x1, y1);
        r.pen = pen;
        Add(kObjectLine, r);
    }
    void Rectangle(double x0, double y0, double x1, double y1, ObjectPen pen, ObjectBrush brush) {
        auto r = Blank<RectangleObject>();
        r.c0 = Pt(x0, y0);
        r.c1 = Pt(x1, y1);
        r.pen = pen;
        r.brush = brush;
        Add(kObjectRectangle, r);
    }
    void Polyline(std::vector<ObjectPoint> points, ObjectPen pen = Pen(1)) {
        auto r = Blank<PolylineObject>();
        // The record only borrows the array. The by-value parameter keeps it alive until this
        // method returns, which covers the whole Add call; an empty vector gives count 0.
        r.points = points.data();
        r.count = static_cast<int32_t>(points.size());
        r.pen = pen;
        Add(kObjectPolyline, r);
    }
    void Bezier(std::vector<ObjectPoint> points, ObjectPen pen = Pen(1)) {
        auto r = Blank<BezierObject>();
        r.points = points.data();
        r.count = static_cast<int32_t>(points.size());
        r.pen = pen;
        Add(kObjectBezier, r);
    }
    void Polygon(std::vector<ObjectPoint> points, ObjectPen pen, ObjectBrush brush) {
        auto r = Blank<PolygonObject>();
        r.points = points.data();
        r.count = static_cast<int32_t>(points.size());
        r.pen = pen;
        r.brush = brush;
        // Set here for every polygon, so callers pass just the points.
        r.closed = 1;
        Add(kObjectPolygon, r);
    }
    void Ellipse(double cx, double cy, double a, double b, ObjectPen pen, ObjectBrush brush) {
        auto r = Blank<EllipseObject>();
        r.centre = Pt(cx, cy);
        r.radiusX = a;
        r.radiusY = b;
        r.pen = pen;
        r.brush = brush;
        Add(kObjectEllipse, r);
    }
    void Circle(double cx, double cy, double radius, ObjectPen pen, ObjectBrush brush) {
        auto r = Blank<CircleObject>();
        r.centre = Pt(cx, cy);
        r.radius = radius;
        r.pen = pen;
        r.brush = brush;
        Add(kObjectCircle, r);
    }
    void Arc(double cx, double cy, double radius, double start, double sweep, ObjectPen pen = Pen(1)) {
        auto r = Blank<ArcObject>();
        r.centre = Pt(cx, cy);
        r.radius = radius;
        r.start = start;
        r.sweep = sweep;
        r.pen = pen;
        Add(kObjectArc, r);
    }
    // A pie (kind 11) or a chord (kind 12).
    void RoundShape(int32_t kind, double cx, double cy, double radius, double start, double sweep, ObjectPen pen,
                    ObjectBrush brush) {
        // One record type serves both kinds, so the kind handed to Add is all that tells a pie
        // from a chord.
        auto r = Blank<ChordObject>();
        r.centre = Pt(cx, cy);
        r.radius = radius;
        r.start = start;
        r.sweep = sweep;
        r.pen = pen;
        r.brush = brush;
        Add(kind, r);
    }
    void Path(std::vector<ObjectPoint> points, std::vector<uint8_t> types, ObjectPen pen = Pen(1)) {
        auto r = Blank<PathObject>();
        r.points = points.data();
        r.types = types.data();
        // The count comes from points alone, so types needs at least as many entries: four points
        // with three types would leave the fourth without one.
        r.count = static_cast<int32_t>(points.size());
        r.pen = pen;
        Add(kObjectPath, r);
    }
    void RoundRect(double x0, double y0, double x1, double y1, double corner, ObjectPen pen = Pen(1)) {
        // The corners are plain doubles here, not ObjectPoint values. No brush is taken, so any
        // fill is what Blank leaves.
        auto r = Blank<RoundRectObject>();
        r.x0 = x0;
        r.y0 = y0;
        r.x1 = x1;
        r.y1 = y1;
        r.cornerRadius = corner;
        r.pen = pen;
        Add(kObjectRoundRect, r);
    }
    // Kinds 10, 18 and 19: a point array and a pen.
    template <class Record>
    void Curve(int32_t kind, std::vector<ObjectPoint> points, ObjectPen pen = Pen(1)) {
        // Record appears in no parameter, so callers must name it, as in Curve<T>(kind, points),
        // and it must be the type that goes with the kind.
        auto r = Blank<Record>();
        r.points = points.data();
        r.count = static_cast<int32_t>(points.size());
        r.pen = pen;
        Add(kind, r);
    }

private:
    Drawing drawing_;
};

// Returns the status of fltSave unchanged, so a test can also expect a failure. The request
// borrows the path's characters, which outlive the call.
inline int32_t Save(DrawingHandle* drawing, const std::string& path) {
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.check = 1;
    request.drawing = drawing;
    return fltSave(&request);
}

using Builder = std::function<void(Board&)>;

// The file a drawing is saved as; the save must succeed.
inline std::string Written(const Builder& build) {
    Board board;
    build(board);
    // The temporary file is local, so its bytes are read into the returned string before it goes
    // out of scope. A failed save is recorded but does not stop the read.
    TempFile out;
    EXPECT_EQ(Save(board.get(), out.path()), 1);
    return out.Read();
}

}  // namespace writerboard
