#include "host/paint_geometry.h"

#include <cmath>

#include "host/arc_flattening.h"

namespace vector_engine {

namespace {

// Below this many device pixels an ellipse axis counts as flat.
constexpr double kFlatRadius = 1e-3;

PaintOp FillOp(const ObjectBrush* brush) { return brush && brush->style != 1 ? PaintOp::kFillAndStroke : PaintOp::kStroke; }

// Whether a filled object's fill and outline have one colour. Its fill and
// the outline's pen then cover exactly the shape grown by half the pen
// width on every side (with round corners, as round joins make them),
// which is painted as one fill: one Cairo operation instead of two, and a
// fill instead of the far dearer stroke of a closed outline.
bool FilledInPenColour(const ObjectPen& pen, const ObjectBrush* brush) {
    return brush && brush->style != 1 && ((brush->color ^ pen.color) & 0xFFFFFFu) == 0;
}

}  // namespace

// The arc from start over sweep degrees (counter-clockwise in the drawing,
// so clockwise on the y-down device), a sub path of its own unless it
// continues from the current point.
void ShapeMaker::AddArc(double x, double y, double r, double start, double sweep) {
    sweep = std::clamp(sweep, -360.0, 360.0);
    start = std::fmod(start, 360.0);
    double from = -start * kPi / 180.0;
    double to = -(start + sweep) * kPi / 180.0;
    Step(sweep >= 0.0 ? PathStep::kArcNegative : PathStep::kArc, x, y, r, from, to);
}

bool Fit::Map(double x, double y, double& outX, double& outY) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    // Halves first: the difference of two large coordinates stays finite.
    outX = ClampPoint(viewX + ((x * 0.5 - centreX * 0.5) * scale) * 2.0);
    outY = ClampPoint(viewY - ((y * 0.5 - centreY * 0.5) * scale) * 2.0);
    return true;
}

bool Fit::Length(double value, double& out) const {
    if (!std::isfinite(value)) return false;
    double length = std::fabs(value) * scale;
    out = std::isfinite(length) ? std::min(length, kRadiusLimit) : kRadiusLimit;
    return true;
}

bool Fit::Unclamped(double x, double y) const {
    const double dx = viewX + ((x * 0.5 - centreX * 0.5) * scale) * 2.0;
    const double dy = viewY - ((y * 0.5 - centreY * 0.5) * scale) * 2.0;
    return std::fabs(dx) <= kPointLimit && std::fabs(dy) <= kPointLimit;
}

bool Fit::UnclampedLength(double value) const { return std::fabs(value) * scale <= kRadiusLimit; }

Fit MakeFit(const Bounds& box, double left, double top, double width, double height) {
    Fit fit;
    fit.centreX = box.minX * 0.5 + box.maxX * 0.5;
    fit.centreY = box.minY * 0.5 + box.maxY * 0.5;
    fit.viewX = left + width * 0.5;
    fit.viewY = top + height * 0.5;
    double halfX = box.maxX * 0.5 - box.minX * 0.5;
    double halfY = box.maxY * 0.5 - box.minY * 0.5;
    double scale = std::numeric_limits<double>::infinity();
    if (halfX > 0.0) scale = std::min(scale, width * 0.5 / halfX);
    if (halfY > 0.0) scale = std::min(scale, height * 0.5 / halfY);
    // A single point has no size to fit: it is painted at the centre.
    fit.scale = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
    return fit;
}

double PenRule::Width(const ObjectPen& pen, double thickness) const {
    double width;
    if (exact) {
        if (pen.width1 <= 0) return thickness >= 0.0 && thickness < 1.0 ? std::min(1.0 - thickness, limit) : 0.0;
        width = std::max(1.0, static_cast<double>(pen.width1) / DRAWING_EXACT_WIDTH_SCALE * scale);
    } else {
        width = pen.width1 < 1 ? 1.0 : static_cast<double>(pen.width1);
    }
    return std::min(width, limit);
}

Box BoxOf(std::span<const DevicePoint> points) {
    Box box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const DevicePoint& p : points) {
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
    }
    return box;
}

bool ShapeMaker::Make(const Object& object, DeviceShape& shape) {
    shape.path = DeviceShape::Path::kSteps;
    shape.batchable = true;
    shape.closed = false;
    shape.stroke.kind = StrokeReach::kNone;
    shape.vertices = static_cast<uint32_t>(std::min<size_t>(object.points.size(), UINT32_MAX));
    steps_.clear();
    if (!Dispatch(object, shape)) return false;
    shape.steps = steps_;
    const bool mapped = shape.path == DeviceShape::Path::kOutline || shape.path == DeviceShape::Path::kCurves;
    shape.points = mapped ? std::span<const DevicePoint>(points_) : std::span<const DevicePoint>();
    shape.types = shape.path == DeviceShape::Path::kCurves ? std::span<const uint8_t>(types_) : std::span<const uint8_t>();
    return true;
}

bool ShapeMaker::Dispatch(const Object& object, DeviceShape& shape) {
    switch (object.kind) {
        case kObjectPoint: return Point(object.As<PointObject>(), shape);
        case kObjectLine: return Line(object.As<LineObject>(), shape);
        case kObjectRectangle: return Rectangle(object.As<RectangleObject>(), shape);
        case kObjectPolyline:
            return Outline(object.points.data(), object.points.size(), false, object.As<PolylineObject>().pen,
                           nullptr, shape);
        case kObjectPolygon: {
            PolygonObject polygon = object.As<PolygonObject>();
            if (HasArcs(object.points.data(), object.points.size()))
                return ArcOutline(object.points, polygon.pen, &polygon.brush, shape);
            return Outline(object.points.data(), object.points.size(), true, polygon.pen, &polygon.brush, shape);
        }
        case kObjectEllipse: return Ellipse(object.As<EllipseObject>(), object.ellipseAngle, shape);
        case kObjectCircle: return Circle(object.As<CircleObject>(), shape);
        case kObjectArc: return Arc(object.As<ArcObject>(), shape);
        case kObjectPie:
        case kObjectChord: return Chord(object.As<ChordObject>(), object.kind == kObjectPie, shape);
        case kObjectPath: return Curves(object.points, object.types, object.As<PathObject>().pen, shape);
        case kObjectBezier: return EnginePath(object, object.As<BezierObject>().pen, shape);
        case kObjectClosedCurve: return EnginePath(object, object.As<ClosedCurveObject>().pen, shape);
        case kObjectRoundRect: return EnginePath(object, object.As<RoundRectObject>().pen, shape);
        case kObjectCurve: return EnginePath(object, object.As<CurveObject>().pen, shape);
        case kObjectPolyBezier: return EnginePath(object, object.As<PolyBezierObject>().pen, shape);
        default: return false;
    }
}

void ShapeMaker::Begin(DeviceShape& shape, PaintOp op, const Box& box, const ObjectPen& pen, const ObjectBrush* brush,
                       double thickness) const {
    shape.op = op;
    shape.box = box;
    shape.pen = pens_.Width(pen, thickness);
    shape.fill = op == PaintOp::kFillAndStroke && brush ? (brush->color & 0xFFFFFFu) : 0u;
    shape.line = pen.color & 0xFFFFFFu;
}

// Maps every point into points_; false when one is not finite.
bool ShapeMaker::MapAll(const ObjectPoint* points, size_t count) {
    points_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        if (!fit_.Map(points[i].x, points[i].y, points_[i].x, points_[i].y)) return false;
    }
    return true;
}

bool ShapeMaker::Point(const PointObject& point, DeviceShape& shape) {
    double x, y;
    if (!fit_.Map(point.point.x, point.point.y, x, y)) return false;
    Begin(shape, PaintOp::kFill, Box{x, y, x, y}, point.pen, nullptr);
    const double width = shape.pen;
    Step(PathStep::kRectangle, x - width * 0.5, y - width * 0.5, width, width);
    return true;
}

bool ShapeMaker::Line(const LineObject& line, DeviceShape& shape) {
    double x0, y0, x1, y1;
    if (!fit_.Map(line.p0.x, line.p0.y, x0, y0) || !fit_.Map(line.p1.x, line.p1.y, x1, y1)) return false;
    Begin(shape, PaintOp::kStroke, Box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)},
          line.pen, nullptr);
    shape.stroke.kind = StrokeReach::kSegment;
    shape.stroke.p0 = DevicePoint{x0, y0};
    shape.stroke.p1 = DevicePoint{x1, y1};
    Step(PathStep::kMove, x0, y0);
    Step(PathStep::kLine, x1, y1);
    return true;
}

// Corners in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
bool ShapeMaker::Rectangle(const RectangleObject& rect, DeviceShape& shape) {
    const ObjectPoint corners[4] = {{rect.c0.x, rect.c0.y, 0.0, 0},
                                    {rect.c1.x, rect.c0.y, 0.0, 0},
                                    {rect.c1.x, rect.c1.y, 0.0, 0},
                                    {rect.c0.x, rect.c1.y, 0.0, 0}};
    if (FilledInPenColour(rect.pen, &rect.brush)) return GrownRectangle(corners, rect.pen, shape);
    return Outline(corners, 4, true, rect.pen, &rect.brush, shape);
}

// An axis-parallel rectangle grown by half the pen: its sides moved out, its
// corners quarter circles about the rectangle's corners.
bool ShapeMaker::GrownRectangle(const ObjectPoint* corners, const ObjectPen& pen, DeviceShape& shape) {
    if (!MapAll(corners, 4)) return false;
    const Box box = BoxOf(points_);
    const double thickness = std::min(box.x1 - box.x0, box.y1 - box.y0);
    Begin(shape, PaintOp::kFill, box, pen, nullptr, thickness);
    const double h = shape.pen * 0.5;
    Step(PathStep::kNewSubPath);
    Step(PathStep::kArc, box.x1, box.y0, h, -0.5 * kPi, 0.0);
    Step(PathStep::kArc, box.x1, box.y1, h, 0.0, 0.5 * kPi);
    Step(PathStep::kArc, box.x0, box.y1, h, 0.5 * kPi, kPi);
    Step(PathStep::kArc, box.x0, box.y0, h, kPi, 1.5 * kPi);
    Step(PathStep::kClose);
    return true;
}

bool ShapeMaker::Outline(const ObjectPoint* points, size_t count, bool closed, const ObjectPen& pen,
                         const ObjectBrush* brush, DeviceShape& shape) {
    if (count == 0 || !MapAll(points, count)) return false;
    const PaintOp op = FillOp(brush);
    const double thickness = op == PaintOp::kStroke ? kNoThickness : Thickness(pen, closed);
    Begin(shape, op, BoxOf(points_), pen, brush, thickness);
    shape.path = DeviceShape::Path::kOutline;
    shape.closed = closed;
    return true;
}

// Whether every stored arc of a contour can be handed to Cairo as it is: a
// centre or radius that Map or Length would clamp moves the arc off its
// ends (a gentle arc on a far centre).
bool ShapeMaker::ArcsFit(const std::vector<ObjectPoint>& points) const {
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        const ObjectPoint& p = points[i];
        if (p.flag != kStoredArcCcw && p.flag != kStoredArcCw) continue;
        const ObjectPoint& start = points[i - 1];
        const ObjectPoint& end = points[i + 1];
        const double radius = std::fmax(std::hypot(start.x - p.x, start.y - p.y), std::hypot(end.x - p.x, end.y - p.y));
        if (!fit_.Unclamped(p.x, p.y) || !fit_.UnclampedLength(radius)) return false;
    }
    return true;
}

// A polygon whose contour holds stored arcs (vector_arcs.cpp): lines and
// Cairo arcs in device space, its box that of the true arcs, and its
// thickness for the pen rule twice its area over its perimeter, each arc
// counted with its circular segment and its length.
bool ShapeMaker::ArcOutline(const std::vector<ObjectPoint>& points, const ObjectPen& pen, const ObjectBrush* brush,
                            DeviceShape& shape) {
    // Arcs that Cairo cannot be handed are painted as their chords, as a
    // host that does not ask for arcs reads them.
    if (!ArcsFit(points)) {
        std::vector<ObjectPoint> chords;
        FlattenArcs(points.data(), points.size(), chords);
        return Outline(chords.data(), chords.size(), true, pen, brush, shape);
    }
    Bounds extent;
    AddArcContourExtent(points, extent);
    double x0, y0, x1, y1;
    if (!extent.any || !fit_.Map(extent.minX, extent.maxY, x0, y0) || !fit_.Map(extent.maxX, extent.minY, x1, y1))
        return false;
    double twiceArea = 0.0, perimeter = 0.0;
    DevicePoint at{0.0, 0.0}, first{0.0, 0.0};
    for (size_t i = 0; i < points.size(); ++i) {
        const ObjectPoint& p = points[i];
        const bool centre = p.flag == kStoredArcCcw || p.flag == kStoredArcCw;
        if (centre && (i == 0 || i + 1 >= points.size())) continue;
        const ObjectPoint& end = centre ? points[i + 1] : p;
        DevicePoint to;
        if (!fit_.Map(end.x, end.y, to.x, to.y)) return false;
        if (i == 0) {
            first = at = to;
            Step(PathStep::kMove, to.x, to.y);
            continue;
        }
        twiceArea += at.x * to.y - to.x * at.y;
        if (centre) {
            const ObjectPoint& start = points[i - 1];
            double a0, sweep, r;
            arc_flattening::Angles(start.x, start.y, p.x, p.y, end.x, end.y, p.flag == kStoredArcCw, a0, sweep);
            const double radius = 0.5 * (std::hypot(start.x - p.x, start.y - p.y) + std::hypot(end.x - p.x, end.y - p.y));
            double cx, cy;
            if (!fit_.Map(p.x, p.y, cx, cy) || !fit_.Length(radius, r)) return false;
            // Counter-clockwise in the drawing is clockwise on the y-down
            // device; the segment between chord and arc adds its area (the
            // device's y-down sign, as the chords' terms have it).
            Step(sweep > 0.0 ? PathStep::kArcNegative : PathStep::kArc, cx, cy, r, -a0, -(a0 + sweep));
            twiceArea -= r * r * (sweep - std::sin(sweep));
            perimeter += r * std::fabs(sweep);
            ++i;
        } else {
            Step(PathStep::kLine, to.x, to.y);
            perimeter += std::hypot(to.x - at.x, to.y - at.y);
        }
        at = to;
    }
    twiceArea += at.x * first.y - first.x * at.y;
    perimeter += std::hypot(first.x - at.x, first.y - at.y);
    Step(PathStep::kClose);
    const PaintOp op = FillOp(brush);
    double thickness = kNoThickness;
    if (op != PaintOp::kStroke && pens_.exact && pen.width1 <= 0)
        thickness = perimeter > 0.0 ? std::fabs(twiceArea) / perimeter : 0.0;
    Begin(shape, op, Box{x0, y0, x1, y1}, pen, brush, thickness);
    return true;
}

// The least width of the mapped points' polygon, for the pen rule of a
// filled shape: twice its area over its perimeter (the width of a thin
// strip, the diameter of a disc). Only an exact drawing's pen of width 0
// asks for it.
double ShapeMaker::Thickness(const ObjectPen& pen, bool closed) const {
    const std::vector<DevicePoint>& points = points_;
    if (!pens_.exact || pen.width1 > 0 || points.size() < 3 || !closed) return kNoThickness;
    // The edges' lengths along the axes add up to at least the perimeter: a
    // shape a pixel thick or more by that measure is one by the true one,
    // and most are decided without a square root.
    double twiceArea = 0.0, axisPerimeter = 0.0;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        twiceArea += points[j].x * points[i].y - points[i].x * points[j].y;
        axisPerimeter += std::fabs(points[i].x - points[j].x) + std::fabs(points[i].y - points[j].y);
    }
    twiceArea = std::fabs(twiceArea);
    if (axisPerimeter > 0.0 && twiceArea >= axisPerimeter) return twiceArea / axisPerimeter;
    double perimeter = 0.0;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        perimeter += std::hypot(points[i].x - points[j].x, points[i].y - points[j].y);
    return perimeter > 0.0 ? twiceArea / perimeter : 0.0;
}

bool ShapeMaker::Circle(const CircleObject& circle, DeviceShape& shape) {
    double x, y, r;
    if (!fit_.Map(circle.centre.x, circle.centre.y, x, y) || !fit_.Length(circle.radius, r)) return false;
    const Box box{x - r, y - r, x + r, y + r};
    if (FilledInPenColour(circle.pen, &circle.brush)) {
        // The disc and its outline: the disc grown by half the pen.
        Begin(shape, PaintOp::kFill, box, circle.pen, nullptr, 2.0 * r);
        Step(PathStep::kNewSubPath);
        Step(PathStep::kArc, x, y, r + shape.pen * 0.5, 0.0, 2.0 * kPi);
        Step(PathStep::kClose);
        return true;
    }
    Begin(shape, FillOp(&circle.brush), box, circle.pen, &circle.brush, 2.0 * r);
    Step(PathStep::kNewSubPath);
    Step(PathStep::kArc, x, y, r, 0.0, 2.0 * kPi);
    Step(PathStep::kClose);
    return true;
}

bool ShapeMaker::Arc(const ArcObject& arc, DeviceShape& shape) {
    double x, y, r;
    if (!fit_.Map(arc.centre.x, arc.centre.y, x, y) || !fit_.Length(arc.radius, r)) return false;
    if (!std::isfinite(arc.start) || !std::isfinite(arc.sweep)) return false;
    Begin(shape, PaintOp::kStroke, Box{x - r, y - r, x + r, y + r}, arc.pen, nullptr);
    shape.stroke.kind = StrokeReach::kArc;
    shape.stroke.p0 = DevicePoint{x, y};
    shape.stroke.radius = r;
    shape.stroke.sweep = std::min(std::fabs(arc.sweep), 360.0) * kPi / 180.0;
    Step(PathStep::kNewSubPath);
    AddArc(x, y, r, arc.start, arc.sweep);
    return true;
}

bool ShapeMaker::Chord(const ChordObject& chord, bool pie, DeviceShape& shape) {
    double x, y, r;
    if (!fit_.Map(chord.centre.x, chord.centre.y, x, y) || !fit_.Length(chord.radius, r)) return false;
    if (!std::isfinite(chord.start) || !std::isfinite(chord.sweep)) return false;
    Begin(shape, FillOp(&chord.brush), Box{x - r, y - r, x + r, y + r}, chord.pen, &chord.brush);
    if (pie) {
        Step(PathStep::kMove, x, y);
    } else {
        Step(PathStep::kNewSubPath);
    }
    AddArc(x, y, r, chord.start, chord.sweep);
    Step(PathStep::kClose);
    return true;
}

bool ShapeMaker::Ellipse(const EllipseObject& ellipse, double angle, DeviceShape& shape) {
    double x, y, rx, ry;
    if (!fit_.Map(ellipse.centre.x, ellipse.centre.y, x, y) || !fit_.Length(ellipse.radiusX, rx) ||
        !fit_.Length(ellipse.radiusY, ry) || !std::isfinite(angle)) {
        return false;
    }
    const double reach = std::max(rx, ry);
    const Box box{x - reach, y - reach, x + reach, y + reach};
    shape.batchable = false;
    double sine, cosine;
    SinCosDegrees(angle, sine, cosine);
    if (rx < kFlatRadius || ry < kFlatRadius) {
        // Flat: its longer axis, which the pen outlines.
        const double ax = rx >= ry ? rx * cosine : -ry * sine;
        const double ay = rx >= ry ? -rx * sine : -ry * cosine;
        Begin(shape, PaintOp::kStroke, box, ellipse.pen, nullptr);
        Step(PathStep::kMove, x - ax, y - ay);
        Step(PathStep::kLine, x + ax, y + ay);
        return true;
    }
    // The turn is counter-clockwise in the drawing, clockwise on the y-down
    // device.
    Begin(shape, FillOp(&ellipse.brush), box, ellipse.pen, &ellipse.brush);
    shape.path = DeviceShape::Path::kEllipse;
    shape.ellipse = DeviceShape::Ellipse{x, y, rx, ry, -std::atan2(sine, cosine)};
    return true;
}

// Points with type bytes: move (6, 7), line (2, 3), curve (4, 5: three
// points per segment); an odd type closes the figure after its segment.
bool ShapeMaker::Curves(const std::vector<ObjectPoint>& points, const std::vector<uint8_t>& types,
                        const ObjectPen& pen, DeviceShape& shape) {
    const size_t count = std::min(points.size(), types.size());
    if (count == 0 || !MapAll(points.data(), count)) return false;
    Begin(shape, PaintOp::kStroke, BoxOf(points_), pen, nullptr);
    shape.path = DeviceShape::Path::kCurves;
    shape.batchable = false;
    types_.assign(types.begin(), types.begin() + static_cast<std::ptrdiff_t>(count));
    return true;
}

// Kinds painted through the path the engine builds for them, the same path
// its conversion and the writer see.
bool ShapeMaker::EnginePath(const Object& object, const ObjectPen& pen, DeviceShape& shape) {
    BuildPath(object, pathPoints_, pathTypes_);
    return Curves(pathPoints_, pathTypes_, pen, shape);
}

void ShapeStore::Prepare(size_t objects, size_t limitBytes) {
    pieces_.clear();
    pieces_.resize((objects + kPiece - 1) / kPiece);
    bytes_.store(0, std::memory_order_relaxed);
    limit_ = limitBytes;
}

void ShapeStore::Keep(size_t index, const DeviceShape& shape) {
    Piece& piece = pieces_[index / kPiece];
    const size_t slot = index % kPiece;
    const bool ellipse = shape.path == DeviceShape::Path::kEllipse;
    const size_t steps = ellipse ? 1 : shape.steps.size();
    const size_t cost = sizeof(Stored) + steps * sizeof(PathStep) + shape.points.size() * sizeof(DevicePoint) +
                        shape.types.size();
    if (bytes_.fetch_add(cost, std::memory_order_relaxed) + cost > limit_) {
        bytes_.fetch_sub(cost, std::memory_order_relaxed);
        return;
    }
    if (piece.shapes.size() <= slot) piece.shapes.resize(slot + 1, Stored{});
    Stored& stored = piece.shapes[slot];
    stored = Stored{shape.box, shape.pen, shape.fill, shape.line, shape.vertices, shape.path, shape.op,
                    shape.batchable, shape.closed, true, piece.steps.size(), steps, piece.points.size(),
                    shape.points.size()};
    if (ellipse) {
        const DeviceShape::Ellipse& e = shape.ellipse;
        piece.steps.push_back(PathStep{PathStep::kMove, e.x, e.y, e.rx, e.ry, e.turn});
    } else {
        piece.steps.insert(piece.steps.end(), shape.steps.begin(), shape.steps.end());
    }
    piece.points.insert(piece.points.end(), shape.points.begin(), shape.points.end());
    if (!shape.types.empty()) {
        piece.types.resize(stored.point);
        piece.types.insert(piece.types.end(), shape.types.begin(), shape.types.end());
    }
}

bool ShapeStore::Find(size_t index, DeviceShape& shape) const {
    const Piece& piece = pieces_[index / kPiece];
    const size_t slot = index % kPiece;
    if (slot >= piece.shapes.size() || !piece.shapes[slot].kept) return false;
    const Stored& stored = piece.shapes[slot];
    shape.box = stored.box;
    shape.pen = stored.pen;
    shape.fill = stored.fill;
    shape.line = stored.line;
    shape.vertices = stored.vertices;
    shape.path = stored.path;
    shape.op = stored.op;
    shape.batchable = stored.batchable;
    shape.closed = stored.closed;
    shape.stroke.kind = StrokeReach::kNone;
    const std::span<const PathStep> steps(piece.steps.data() + stored.step, stored.steps);
    if (stored.path == DeviceShape::Path::kEllipse) {
        shape.ellipse = DeviceShape::Ellipse{steps[0].a, steps[0].b, steps[0].c, steps[0].d, steps[0].e};
        shape.steps = {};
    } else {
        shape.steps = steps;
    }
    shape.points = std::span<const DevicePoint>(piece.points.data() + stored.point, stored.points);
    shape.types = stored.path == DeviceShape::Path::kCurves
                      ? std::span<const uint8_t>(piece.types.data() + stored.point, stored.points)
                      : std::span<const uint8_t>();
    return true;
}

}  // namespace vector_engine
