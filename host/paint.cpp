// Painting of drawings with Cairo.
//
// Fit. The extent of the drawing (the finite geometry of every object) is
// fitted into the view rectangle: scaled by one factor for both axes so that
// it fills the rectangle in one direction, centred in the other, with +y
// pointing up. Pens are device pixels (pen width1, at least 1), whatever the
// scale.
//
// Order. Layers are painted in creation order and objects in insertion
// order, so later objects cover earlier ones. Clear objects carry colour 0,
// the background colour, and so cut holes into the dark ones beneath them.
// Filled kinds are filled with their brush colour (unless the brush style is
// 1, no fill) with the non-zero winding rule, then outlined with their pen;
// the other kinds are stroked with their pen, with round caps and joins.
// The drawing's painting option (word 468) chooses antialiased (1) or
// aliased (otherwise) pixels.
//
// Turns are already in the stored geometry; only an ellipse keeps its angle
// beside its record, and it is applied here.
//
// Guards. Cairo paints garbage from non-finite numbers, overflows its 24.8
// fixed point beyond about 8 million device pixels, and never returns from
// an arc of radius 1e300. So:
//   - an object with a coordinate, radius or angle that is not finite is not
//     painted (the extent leaves such values out too);
//   - device coordinates are clamped to +-kPointLimit, radii to
//     kRadiusLimit and pen widths to kPenLimit (and to twice the view's
//     width plus height, beyond which a wider pen covers nothing more of
//     the view), so that no point of any path leaves +-4 million pixels;
//   - sweeps are limited to one turn in either direction;
//   - a degenerate ellipse is drawn as its axis, never through a singular
//     matrix.
//
// Bands. PaintBand paints every object that touches one band of the view
// and nothing outside it; it only reads the drawing. Painting the view as
// one band, or as horizontal bands on several threads into one surface,
// gives the same pixels, because each pixel's value depends only on the
// geometry and the order of the objects.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/kernel.h"
#include "host/vector_internal.h"

namespace vector_engine {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPointLimit = 2.0e6;
constexpr double kRadiusLimit = 1.5e6;
constexpr double kPenLimit = 4.0e5;
// Below this many device pixels an ellipse axis counts as flat.
constexpr double kFlatRadius = 1e-3;
// Slack around an object's box when deciding whether it touches a band:
// covers round caps and joins beyond half the pen, and rounding.
constexpr double kCullSlack = 2.0;

double ClampPoint(double value) { return std::clamp(value, -kPointLimit, kPointLimit); }

// Drawing units to device pixels.
struct Fit {
    double centreX = 0.0, centreY = 0.0;  // centre of the extent
    double scale = 1.0;
    double viewX = 0.0, viewY = 0.0;      // centre of the view

    // False for a point that is not finite; device values are clamped.
    bool Map(double x, double y, double& outX, double& outY) const {
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        // Halves first: the difference of two large coordinates stays finite.
        outX = ClampPoint(viewX + ((x * 0.5 - centreX * 0.5) * scale) * 2.0);
        outY = ClampPoint(viewY - ((y * 0.5 - centreY * 0.5) * scale) * 2.0);
        return true;
    }
    // A device length (radius) for a drawing length; false when not finite.
    bool Length(double value, double& out) const {
        if (!std::isfinite(value)) return false;
        double length = std::fabs(value) * scale;
        out = std::isfinite(length) ? std::min(length, kRadiusLimit) : kRadiusLimit;
        return true;
    }
};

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

// A device rectangle.
struct Box {
    double x0, y0, x1, y1;
};

struct DevicePoint {
    double x, y;
};

void SetColour(cairo_t* cr, uint32_t colour) {
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

// Paints objects into one band of the view.
class BandPainter {
public:
    BandPainter(cairo_t* cr, const Fit& fit, const Box& band, double penLimit)
        : cr_(cr), fit_(fit), band_(band), penLimit_(penLimit) {}

    void Paint(const Object& object) {
        switch (object.kind) {
            case kObjectPoint: PaintPoint(object.As<PointObject>()); break;
            case kObjectLine: PaintLine(object.As<LineObject>()); break;
            case kObjectRectangle: PaintRectangle(object.As<RectangleObject>()); break;
            case kObjectPolyline:
                PaintPoints(object.points, false, object.As<PolylineObject>().pen, nullptr);
                break;
            case kObjectPolygon: {
                PolygonObject polygon = object.As<PolygonObject>();
                PaintPoints(object.points, true, polygon.pen, &polygon.brush);
                break;
            }
            case kObjectEllipse: PaintEllipse(object.As<EllipseObject>(), object.ellipseAngle); break;
            case kObjectCircle: PaintCircle(object.As<CircleObject>()); break;
            case kObjectArc: PaintArc(object.As<ArcObject>()); break;
            case kObjectPie:
            case kObjectChord: PaintChord(object.As<ChordObject>(), object.kind == kObjectPie); break;
            case kObjectPath: PaintPath(object.points, object.types, object.As<PathObject>().pen); break;
            case kObjectBezier: PaintEnginePath(object, object.As<BezierObject>().pen); break;
            case kObjectClosedCurve: PaintEnginePath(object, object.As<ClosedCurveObject>().pen); break;
            case kObjectRoundRect: PaintEnginePath(object, object.As<RoundRectObject>().pen); break;
            case kObjectCurve: PaintEnginePath(object, object.As<CurveObject>().pen); break;
            case kObjectPolyBezier: PaintEnginePath(object, object.As<PolyBezierObject>().pen); break;
            default: break;
        }
    }

private:
    double PenWidth(const ObjectPen& pen) const {
        double width = pen.width1 < 1 ? 1.0 : static_cast<double>(pen.width1);
        return std::min(width, penLimit_);
    }

    // Whether a device box, widened by a pen, touches the band.
    bool Touches(const Box& box, double penWidth) const {
        double slack = penWidth * 0.5 + kCullSlack;
        return box.x1 + slack >= band_.x0 && box.x0 - slack <= band_.x1 && box.y1 + slack >= band_.y0 &&
               box.y0 - slack <= band_.y1;
    }

    static Box BoxOf(const std::vector<DevicePoint>& points) {
        Box box{points[0].x, points[0].y, points[0].x, points[0].y};
        for (const DevicePoint& p : points) {
            box.x0 = std::min(box.x0, p.x);
            box.y0 = std::min(box.y0, p.y);
            box.x1 = std::max(box.x1, p.x);
            box.y1 = std::max(box.y1, p.y);
        }
        return box;
    }

    // Maps every point into scratch_; false when one is not finite.
    bool MapAll(const ObjectPoint* points, size_t count) {
        scratch_.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (!fit_.Map(points[i].x, points[i].y, scratch_[i].x, scratch_[i].y)) return false;
        }
        return true;
    }

    // Fills (unless brush is null or has style 1) and outlines the current
    // path.
    void Finish(const ObjectPen& pen, const ObjectBrush* brush) {
        if (brush && brush->style != 1) {
            SetColour(cr_, brush->color);
            cairo_fill_preserve(cr_);
        }
        SetColour(cr_, pen.color);
        cairo_set_line_width(cr_, PenWidth(pen));
        cairo_stroke(cr_);
    }

    void PaintPoint(const PointObject& point) {
        double x, y;
        if (!fit_.Map(point.point.x, point.point.y, x, y)) return;
        double width = PenWidth(point.pen);
        if (!Touches(Box{x, y, x, y}, width)) return;
        cairo_rectangle(cr_, x - width * 0.5, y - width * 0.5, width, width);
        SetColour(cr_, point.pen.color);
        cairo_fill(cr_);
    }

    void PaintLine(const LineObject& line) {
        double x0, y0, x1, y1;
        if (!fit_.Map(line.p0.x, line.p0.y, x0, y0) || !fit_.Map(line.p1.x, line.p1.y, x1, y1)) return;
        Box box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        if (!Touches(box, PenWidth(line.pen))) return;
        cairo_move_to(cr_, x0, y0);
        cairo_line_to(cr_, x1, y1);
        Finish(line.pen, nullptr);
    }

    // Corners in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    void PaintRectangle(const RectangleObject& rect) {
        const ObjectPoint corners[4] = {{rect.c0.x, rect.c0.y, 0.0, 0},
                                        {rect.c1.x, rect.c0.y, 0.0, 0},
                                        {rect.c1.x, rect.c1.y, 0.0, 0},
                                        {rect.c0.x, rect.c1.y, 0.0, 0}};
        PaintPoints(corners, 4, true, rect.pen, &rect.brush);
    }

    void PaintPoints(const std::vector<ObjectPoint>& points, bool closed, const ObjectPen& pen,
                     const ObjectBrush* brush) {
        PaintPoints(points.data(), points.size(), closed, pen, brush);
    }

    void PaintPoints(const ObjectPoint* points, size_t count, bool closed, const ObjectPen& pen,
                     const ObjectBrush* brush) {
        if (count == 0 || !MapAll(points, count)) return;
        if (!Touches(BoxOf(scratch_), PenWidth(pen))) return;
        cairo_move_to(cr_, scratch_[0].x, scratch_[0].y);
        for (size_t i = 1; i < scratch_.size(); ++i) cairo_line_to(cr_, scratch_[i].x, scratch_[i].y);
        if (closed) cairo_close_path(cr_);
        Finish(pen, brush);
    }

    void PaintCircle(const CircleObject& circle) {
        double x, y, r;
        if (!fit_.Map(circle.centre.x, circle.centre.y, x, y) || !fit_.Length(circle.radius, r)) return;
        if (!Touches(Box{x - r, y - r, x + r, y + r}, PenWidth(circle.pen))) return;
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, x, y, r, 0.0, 2.0 * kPi);
        cairo_close_path(cr_);
        Finish(circle.pen, &circle.brush);
    }

    // The arc from start over sweep degrees (counter-clockwise in the
    // drawing, so clockwise on the y-down device), a sub path of its own
    // unless it continues from the current point.
    void AddArc(double x, double y, double r, double start, double sweep) {
        sweep = std::clamp(sweep, -360.0, 360.0);
        start = std::fmod(start, 360.0);
        double from = -start * kPi / 180.0;
        double to = -(start + sweep) * kPi / 180.0;
        if (sweep >= 0.0) {
            cairo_arc_negative(cr_, x, y, r, from, to);
        } else {
            cairo_arc(cr_, x, y, r, from, to);
        }
    }

    void PaintArc(const ArcObject& arc) {
        double x, y, r;
        if (!fit_.Map(arc.centre.x, arc.centre.y, x, y) || !fit_.Length(arc.radius, r)) return;
        if (!std::isfinite(arc.start) || !std::isfinite(arc.sweep)) return;
        if (!Touches(Box{x - r, y - r, x + r, y + r}, PenWidth(arc.pen))) return;
        cairo_new_sub_path(cr_);
        AddArc(x, y, r, arc.start, arc.sweep);
        Finish(arc.pen, nullptr);
    }

    void PaintChord(const ChordObject& chord, bool pie) {
        double x, y, r;
        if (!fit_.Map(chord.centre.x, chord.centre.y, x, y) || !fit_.Length(chord.radius, r)) return;
        if (!std::isfinite(chord.start) || !std::isfinite(chord.sweep)) return;
        if (!Touches(Box{x - r, y - r, x + r, y + r}, PenWidth(chord.pen))) return;
        if (pie) {
            cairo_move_to(cr_, x, y);
        } else {
            cairo_new_sub_path(cr_);
        }
        AddArc(x, y, r, chord.start, chord.sweep);
        cairo_close_path(cr_);
        Finish(chord.pen, &chord.brush);
    }

    void PaintEllipse(const EllipseObject& ellipse, double angle) {
        double x, y, rx, ry;
        if (!fit_.Map(ellipse.centre.x, ellipse.centre.y, x, y) || !fit_.Length(ellipse.radiusX, rx) ||
            !fit_.Length(ellipse.radiusY, ry) || !std::isfinite(angle)) {
            return;
        }
        double reach = std::max(rx, ry);
        if (!Touches(Box{x - reach, y - reach, x + reach, y + reach}, PenWidth(ellipse.pen))) return;
        double sine, cosine;
        SinCosDegrees(angle, sine, cosine);
        if (rx < kFlatRadius || ry < kFlatRadius) {
            // Flat: its longer axis, which the pen outlines.
            double ax = rx >= ry ? rx * cosine : -ry * sine;
            double ay = rx >= ry ? -rx * sine : -ry * cosine;
            cairo_move_to(cr_, x - ax, y - ay);
            cairo_line_to(cr_, x + ax, y + ay);
            Finish(ellipse.pen, nullptr);
            return;
        }
        // The turn is counter-clockwise in the drawing, clockwise on the
        // y-down device. The path keeps its device coordinates after the
        // matrix is restored.
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        cairo_rotate(cr_, -std::atan2(sine, cosine));
        cairo_scale(cr_, rx, ry);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
        cairo_close_path(cr_);
        cairo_restore(cr_);
        Finish(ellipse.pen, &ellipse.brush);
    }

    // Points with type bytes: move (6, 7), line (2, 3), curve (4, 5: three
    // points per segment); an odd type closes the figure after its segment.
    // A figure that does not begin with a move begins at its first point; a
    // curve short of points is drawn as lines.
    void PaintPath(const std::vector<ObjectPoint>& points, const std::vector<uint8_t>& types, const ObjectPen& pen) {
        size_t count = std::min(points.size(), types.size());
        if (count == 0 || !MapAll(points.data(), count)) return;
        if (!Touches(BoxOf(scratch_), PenWidth(pen))) return;
        for (size_t i = 0; i < count;) {
            uint8_t type = types[i];
            uint8_t base = static_cast<uint8_t>(type & ~1u);
            const DevicePoint& p = scratch_[i];
            if (i == 0 || base == kPathMove) {
                cairo_move_to(cr_, p.x, p.y);
                if (type == kPathMoveClose) cairo_close_path(cr_);
                ++i;
                continue;
            }
            if (base == kPathCurve && i + 2 < count) {
                const DevicePoint& q = scratch_[i + 1];
                const DevicePoint& e = scratch_[i + 2];
                cairo_curve_to(cr_, p.x, p.y, q.x, q.y, e.x, e.y);
                if (types[i + 2] & 1u) cairo_close_path(cr_);
                i += 3;
                continue;
            }
            cairo_line_to(cr_, p.x, p.y);
            if (type & 1u) cairo_close_path(cr_);
            ++i;
        }
        Finish(pen, nullptr);
    }

    // Kinds painted through the path the engine builds for them, the same
    // path its conversion and the writer see.
    void PaintEnginePath(const Object& object, const ObjectPen& pen) {
        BuildPath(object, pathPoints_, pathTypes_);
        PaintPath(pathPoints_, pathTypes_, pen);
    }

    cairo_t* cr_;
    Fit fit_;
    Box band_;
    double penLimit_;
    std::vector<DevicePoint> scratch_;
    std::vector<ObjectPoint> pathPoints_;
    std::vector<uint8_t> pathTypes_;
};

struct View {
    double left, top, width, height;
};

// Paints every object that touches band into cr, clipped to band (device
// coordinates inside the view). Reads the drawing only.
void PaintBand(cairo_t* cr, const EngineDrawing& state, const Fit& fit, const View& view, const Box& band,
               bool antialias) {
    // The context's settings come back even when a read of the drawing
    // throws.
    struct Saved {
        cairo_t* cr;
        explicit Saved(cairo_t* context) : cr(context) { cairo_save(cr); }
        ~Saved() { cairo_restore(cr); }
    } saved(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, band.x0, band.y0, band.x1 - band.x0, band.y1 - band.y0);
    cairo_clip(cr);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // A pen wider than twice the view's width plus height covers no more of
    // the view than that.
    double penLimit = std::min(kPenLimit, 2.0 * (view.width + view.height) + 4.0);
    BandPainter painter(cr, fit, band, penLimit);
    for (const auto& layer : state.layers) {
        for (const Entry& entry : layer->entries) painter.Paint(LoadObject(*layer, entry));
    }
}

// Paints the drawing fitted into the view (device coordinates of cr);
// surface, when given, is the part of the device that exists.
int32_t PaintDrawing(cairo_t* cr, DrawingHandle* drawing, double left, double top, double right, double bottom,
                     const Box* surface) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return VECTOR_E_NOMEM;
    // The view, limited to where Cairo's coordinates are safe.
    left = ClampPoint(left);
    top = ClampPoint(top);
    right = ClampPoint(right);
    bottom = ClampPoint(bottom);
    View view{left, top, right - left, bottom - top};
    if (!(view.width > 0.0) || !(view.height > 0.0)) return 1;
    return Guarded([&]() -> int32_t {
        Bounds box;
        if (DrawingExtent(state, box) != 1) return 1;  // nothing finite to paint
        Fit fit = MakeFit(box, view.left, view.top, view.width, view.height);
        Box band{left, top, right, bottom};
        if (surface) {
            band.x0 = std::max(band.x0, surface->x0);
            band.y0 = std::max(band.y0, surface->y0);
            band.x1 = std::min(band.x1, surface->x1);
            band.y1 = std::min(band.y1, surface->y1);
            if (!(band.x1 > band.x0) || !(band.y1 > band.y0)) return 1;
        }
        PaintBand(cr, *state, fit, view, band, drawing->paintOption == 1);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : VECTOR_E_NOMEM;
    });
}

}  // namespace

}  // namespace vector_engine

extern "C" int32_t VectorPaint(struct BitmapSurface* surface, DrawingHandle* drawing, int32_t) {
    if (!surface || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    auto* target = static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface));
    if (!target || cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) return VECTOR_E_ARGUMENT;
    cairo_t* cr = cairo_create(target);
    // The view rectangle is four int32 words: left, top, right, bottom.
    const int32_t* rect = drawing->viewRect;
    const vector_engine::Box bounds{0.0, 0.0, static_cast<double>(cairo_image_surface_get_width(target)),
                                    static_cast<double>(cairo_image_surface_get_height(target))};
    int32_t status = vector_engine::PaintDrawing(cr, drawing, rect[0], rect[1], rect[2], rect[3], &bounds);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    return status;
}

extern "C" int32_t VectorPaintCairo(void* cairoContext, DrawingHandle* drawing, int32_t width, int32_t height) {
    if (!cairoContext || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    int32_t status = vector_engine::PaintDrawing(cr, drawing, 0.0, 0.0, width, height, nullptr);
    cairo_restore(cr);
    return status;
}
