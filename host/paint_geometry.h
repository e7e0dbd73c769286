// The painter's first part: an object turned into device geometry.
//
// Fit. The extent of the drawing (the finite geometry of every object) is
// fitted into the view rectangle: scaled by one factor for both axes so that
// it fills the rectangle in one direction, centred in the other, with +y
// pointing up.
//
// The pen rule (PenRule::Width) is the one place that turns a pen into
// device pixels, for the band planning and the painting alike. Host
// drawings: width1 device pixels, at least 1, whatever the scale. Exact
// drawings (geometry word DRAWING_GEOMETRY_EXACT): width1 millionths of the
// drawing's unit scaled by the fit, at least one pixel, and a pen of width
// 0 draws no outline, except around a filled shape thinner than a pixel,
// which it widens to one.
//
// The painter reads objects with their arcs (LoadObjectInto's withArcs): a
// polygon whose contour holds arcs is painted with Cairo's arcs in device
// space, as steps, and measured (box, thickness) by its true arcs.
//
// ShapeMaker::Make turns one object into a DeviceShape: its device box and
// pen width (what decides where it is painted and what it costs), how it is
// painted (stroked, filled and outlined, or filled in the pen's colour),
// and its device path. Nothing of a band or of Cairo's state enters it, so
// one shape serves every band.
//
// Guards. Cairo paints garbage from non-finite numbers, overflows its 24.8
// fixed point beyond about 8 million device pixels, and never returns from
// an arc of radius 1e300. So:
//   - an object with a coordinate, radius or angle that is not finite has
//     no shape (the extent leaves such values out too);
//   - device coordinates are clamped to +-kPointLimit, radii to
//     kRadiusLimit and pen widths to kPenLimit (and to twice the view's
//     width plus height, beyond which a wider pen covers nothing more of
//     the view), so that no point of any path leaves +-4 million pixels;
//   - sweeps are limited to one turn in either direction;
//   - a degenerate ellipse is drawn as its axis, never through a singular
//     matrix.
// Turns are already in the stored geometry; only an ellipse keeps its angle
// beside its record, and it is applied here.
#ifndef GERBERFILTER_HOST_PAINT_GEOMETRY_H
#define GERBERFILTER_HOST_PAINT_GEOMETRY_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "host/paint_area.h"
#include "host/vector_internal.h"

namespace vector_engine {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kPointLimit = 2.0e6;
inline constexpr double kRadiusLimit = 1.5e6;
inline constexpr double kPenLimit = 4.0e5;
// Slack around an object's box when deciding whether it touches a band:
// covers round caps and joins beyond half the pen, and rounding.
inline constexpr double kCullSlack = 2.0;

inline double ClampPoint(double value) { return std::clamp(value, -kPointLimit, kPointLimit); }

// Drawing units to device pixels.
struct Fit {
    double centreX = 0.0, centreY = 0.0;  // centre of the extent
    double scale = 1.0;
    double viewX = 0.0, viewY = 0.0;      // centre of the view

    // False for a point that is not finite; device values are clamped.
    bool Map(double x, double y, double& outX, double& outY) const;
    // A device length (radius) for a drawing length; false when not finite.
    bool Length(double value, double& out) const;
    // Whether a point maps inside the clamp limits, and a length stays
    // within kRadiusLimit, unchanged by Map and Length.
    bool Unclamped(double x, double y) const;
    bool UnclampedLength(double value) const;
};

Fit MakeFit(const Bounds& box, double left, double top, double width, double height);

// A device rectangle.
struct Box {
    double x0, y0, x1, y1;
};

struct DevicePoint {
    double x, y;
};

// The view rectangle in device coordinates.
struct View {
    double left, top, width, height;
};

// A pen wider than twice the view's width plus height covers no more of
// the view than that.
inline double PenLimitFor(const View& view) { return std::min(kPenLimit, 2.0 * (view.width + view.height) + 4.0); }

// The least width of a filled shape, in device pixels, that the pen rule is
// told of; strokes pass none.
inline constexpr double kNoThickness = std::numeric_limits<double>::infinity();

// The pen rule (see the top of this file).
struct PenRule {
    double scale = 1.0;     // the fit's
    double limit = kPenLimit;
    bool exact = false;
    double Width(const ObjectPen& pen, double thickness = kNoThickness) const;
};

// What is done with a shape's path: outlined with its pen, filled with its
// brush and outlined, or filled in the pen's colour.
enum class PaintOp : uint8_t { kStroke, kFillAndStroke, kFill };

// A stroke's own reach beside its box, so that its painting cost can follow
// the pixels its pen covers rather than those of its box (a long diagonal
// trace covers a sliver of its box): a straight segment, or an arc (centre,
// radius, sweep in radians). A stroked outline's length is read from its
// points.
struct StrokeReach {
    enum Kind : uint8_t { kNone, kSegment, kArc, kPath } kind = kNone;
    DevicePoint p0{0.0, 0.0}, p1{0.0, 0.0};  // the segment's ends; the arc's centre in p0
    double radius = 0.0, sweep = 0.0, length = 0.0;
};

// An object's device geometry; its arrays are views of storage the maker or
// a ShapeStore keeps. Its path is one of:
//   kSteps    steps (PathStep) that may be batched with other objects';
//   kOutline  the mapped points of a polyline or polygon, joined by lines
//             (closed: back to the first), which a band may thin
//             (see LayerComposer);
//   kCurves   points with the engine's type bytes (moves, lines, cubic
//             curves, closes), painted on their own;
//   kEllipse  an ellipse (ellipse below), painted on their own.
struct DeviceShape {
    enum class Path : uint8_t { kSteps, kOutline, kCurves, kEllipse } path = Path::kSteps;
    PaintOp op = PaintOp::kStroke;
    bool batchable = true;  // false: never in a batch nor a run of clear objects
    bool closed = false;    // kOutline
    Box box{0.0, 0.0, 0.0, 0.0};
    double pen = 0.0;       // the device pen width, by the pen rule
    uint32_t fill = 0;      // kFillAndStroke: the brush colour (24 bits)
    uint32_t line = 0;      // the pen colour (24 bits)
    uint32_t vertices = 0;  // the object's own points
    StrokeReach stroke;     // kSegment or kArc for lines and arcs
    std::span<const PathStep> steps;
    std::span<const DevicePoint> points;
    std::span<const uint8_t> types;  // kCurves, one per point
    struct Ellipse {
        double x, y, rx, ry, turn;  // centre, radii, the device's rotation (radians)
    } ellipse{0.0, 0.0, 0.0, 0.0, 0.0};
};

// Turns objects into device shapes under one fit and pen rule. A shape's
// arrays are the maker's own and hold until its next Make.
class ShapeMaker {
public:
    ShapeMaker(const Fit& fit, const PenRule& pens) : fit_(fit), pens_(pens) {}
    // False when the object is painted nowhere (a value that is not
    // finite, an unknown kind, no points); shape is then unspecified.
    bool Make(const Object& object, DeviceShape& shape);
    const PenRule& pens() const { return pens_; }

private:
    bool Point(const PointObject& point, DeviceShape& shape);
    bool Line(const LineObject& line, DeviceShape& shape);
    bool Rectangle(const RectangleObject& rect, DeviceShape& shape);
    bool GrownRectangle(const ObjectPoint* corners, const ObjectPen& pen, DeviceShape& shape);
    bool Outline(const ObjectPoint* points, size_t count, bool closed, const ObjectPen& pen, const ObjectBrush* brush,
                 DeviceShape& shape);
    bool ArcsFit(const std::vector<ObjectPoint>& points) const;
    bool ArcOutline(const std::vector<ObjectPoint>& points, const ObjectPen& pen, const ObjectBrush* brush,
                    DeviceShape& shape);
    bool Circle(const CircleObject& circle, DeviceShape& shape);
    bool Arc(const ArcObject& arc, DeviceShape& shape);
    bool Chord(const ChordObject& chord, bool pie, DeviceShape& shape);
    bool Ellipse(const EllipseObject& ellipse, double angle, DeviceShape& shape);
    bool Curves(const std::vector<ObjectPoint>& points, const std::vector<uint8_t>& types, const ObjectPen& pen,
                DeviceShape& shape);
    bool EnginePath(const Object& object, const ObjectPen& pen, DeviceShape& shape);
    bool Dispatch(const Object& object, DeviceShape& shape);
    bool MapAll(const ObjectPoint* points, size_t count);
    double Thickness(const ObjectPen& pen, bool closed) const;
    void Step(PathStep::Kind kind, double a = 0.0, double b = 0.0, double c = 0.0, double d = 0.0, double e = 0.0) {
        steps_.push_back(PathStep{kind, a, b, c, d, e});
    }
    void AddArc(double x, double y, double r, double start, double sweep);
    void Begin(DeviceShape& shape, PaintOp op, const Box& box, const ObjectPen& pen, const ObjectBrush* brush,
               double thickness = kNoThickness) const;

    Fit fit_;
    PenRule pens_;
    std::vector<ObjectPoint> pathPoints_;
    std::vector<uint8_t> pathTypes_;
    std::vector<PathStep> steps_;
    std::vector<DevicePoint> points_;
    std::vector<uint8_t> types_;
};

// The shapes of one picture's objects, made once (by ShapeMaker) and read by
// every band that paints them, so that no band decodes and maps an object
// again. Objects are kept in pieces of kPiece by number, each piece filled
// by one thread at a time; reading is safe from any number of threads once
// the filling is done. At most the limit's bytes are kept: the shapes of
// objects beyond it are made again where they are painted (the same
// shapes: a band's pixels never depend on what was kept).
class ShapeStore {
public:
    static constexpr size_t kPiece = 2048;
    void Prepare(size_t objects, size_t limitBytes);
    // Keeps the shape of object index, unless the store is full.
    void Keep(size_t index, const DeviceShape& shape);
    // Whether object index's shape is kept, and then shape views it.
    bool Find(size_t index, DeviceShape& shape) const;
    size_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

private:
    struct Stored {
        Box box;
        double pen;
        uint32_t fill, line, vertices;
        DeviceShape::Path path;
        PaintOp op;
        bool batchable, closed, kept;
        size_t step, steps, point, points;  // where its arrays are in its piece
    };
    struct Piece {
        std::vector<Stored> shapes;
        std::vector<PathStep> steps;  // an ellipse's one step holds its centre, radii and turn
        std::vector<DevicePoint> points;
        std::vector<uint8_t> types;   // kCurves: one per point, beside points
    };
    std::vector<Piece> pieces_;
    std::atomic<size_t> bytes_{0};
    size_t limit_ = 0;
};

// The box of points (at least one).
Box BoxOf(std::span<const DevicePoint> points);

}  // namespace vector_engine

#endif
