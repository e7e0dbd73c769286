// Painting of drawings with Cairo.
//
// Fit. The extent of the drawing (the finite geometry of every object) is
// fitted into the view rectangle: scaled by one factor for both axes so that
// it fills the rectangle in one direction, centred in the other, with +y
// pointing up. Pens are device pixels (pen width1, at least 1), whatever the
// scale.
//
// Exact drawings (geometry word DRAWING_GEOMETRY_EXACT). The extent is the
// ink's: half the pen beyond strokes, an arc's own sweep, clear objects left
// out. Pens are millionths of the drawing's unit scaled by the fit, at least
// one pixel, and a pen of width 0 draws no outline, except around a filled
// shape thinner than a pixel, which it widens to one (BandPainter::PenWidth
// is the one pen rule, for band planning and painting alike). Layers flagged
// VECTOR_LAYER_GROUP are composed on their own (a Cairo group in which clear
// objects erase with CAIRO_OPERATOR_CLEAR; in a clear group, a clear flash,
// its dark objects erase and its clear ones are its ink) and then laid over
// what lies below; elsewhere clear objects paint the background colour as
// in host drawings. VectorPaintCairoWindowOver paints clear objects as what
// a callback paints instead, inside clips (see BandPainter's runs).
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
// Bands. VectorPaint paints the view as horizontal bands of up to kBandRows
// rows on several threads. Each band is a Cairo surface of its own over its rows
// only: a window into the bitmap surface's Cairo image when that exists,
// else a band-sized image filled from, and stored back into, the bitmap's
// own 24-bit rows (so no second picture of the whole bitmap is held). Every
// band paints the objects that touch it, in drawing order, clipped to the
// band, with device coordinates shifted by the band's first row. A pixel's
// value depends only on the geometry and the order of the objects that
// cover it, so the bands give exactly the pixels of one pass over the whole
// view (VectorPaintCairo paints that one pass). The threads only read the
// drawing; they are all joined before VectorPaint returns. Which objects
// touch which band is decided first, with the painter's own test (Touches)
// run on every object once. GBR_PAINT_THREADS sets the number of threads
// (1: everything on the caller's thread) and GBR_PAINT_BAND_ROWS the band
// height, for tests and measurements.
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "host/kernel.h"
#include "host/paint_area.h"
#include "host/vector_internal.h"

// The kernel's way for a painter to reach a surface's bitmap rows: the
// bitmap of a surface whose Cairo image has not been made, else null.
extern "C" BitmapRecord* BitmapSurfaceRows(struct BitmapSurface* surface);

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

// What measuring learns of a stroked object beside its box, so that its
// painting cost can follow the pixels its pen covers rather than those of
// its box (a long diagonal trace covers a sliver of its box): a straight
// segment, an arc (centre, radius, sweep in radians) or a path of some
// length (device pixels).
struct StrokeReach {
    enum Kind : uint8_t { kNone, kSegment, kArc, kPath } kind = kNone;
    DevicePoint p0{0.0, 0.0}, p1{0.0, 0.0};  // the segment's ends; the arc's centre in p0
    double radius = 0.0, sweep = 0.0, length = 0.0;
};

void SetColour(cairo_t* cr, uint32_t colour) {
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

// How a drawing is painted, read once from its words where a painting call
// starts (PaintRulesOf).
struct PaintRules {
    // Aliased painting (painting option other than 1), which lets the
    // painter drop what lies beyond the band (DropOutsideRuns) and, with
    // batch, paint objects in batches (see Begin).
    bool aliased = false;
    bool batch = false;
    DrawingRules drawing;  // exact pens and extent; the background colour
    // When set, clear objects show what the callback paints in place of
    // the background colour (VectorPaintCairoWindowOver).
    VectorPaintUnderCallback under = nullptr;
    void* underUser = nullptr;
    // When set, the drawing's coverage is painted as luminance
    // (VectorPaintCairoWindowCoverage): ink white, what erases black, all
    // with the OVER operator, and a group layer as a mask of its own.
    bool coverage = false;
};

bool IsGroup(const Layer& layer) { return (layer.flags & VECTOR_LAYER_GROUP) != 0; }

// Cairo's vector surfaces leak a snapshot of every group pattern let go
// before the page is finished, so the masks of a coverage painting are
// handed to the target surface and released with it (after its finish).
void KeepWhileSurfaceLives(cairo_t* cr, cairo_pattern_t* pattern) {
    static cairo_user_data_key_t key;
    cairo_surface_t* target = cairo_get_target(cr);
    auto* kept = static_cast<std::vector<cairo_pattern_t*>*>(cairo_surface_get_user_data(target, &key));
    if (!kept) {
        kept = new (std::nothrow) std::vector<cairo_pattern_t*>;
        auto release = [](void* data) {
            auto* patterns = static_cast<std::vector<cairo_pattern_t*>*>(data);
            for (cairo_pattern_t* p : *patterns) cairo_pattern_destroy(p);
            delete patterns;
        };
        if (!kept || cairo_surface_set_user_data(target, &key, kept, release) != CAIRO_STATUS_SUCCESS) {
            delete kept;
            cairo_pattern_destroy(pattern);
            return;
        }
    }
    try {
        kept->push_back(pattern);
    } catch (...) {
        cairo_pattern_destroy(pattern);
    }
}

// Pushes a group under the identity transform and sets the context's
// transform (kept in matrix) again inside it: the group is popped and laid
// under the identity, and the caller sets matrix again after. Cairo's SVG
// surface writes a mask made from a group pushed under a transform with
// that transform once more (a mirrored page showed its masked artwork
// unmirrored).
void PushDeviceGroup(cairo_t* cr, cairo_matrix_t& matrix) {
    cairo_get_matrix(cr, &matrix);
    cairo_identity_matrix(cr);
    cairo_push_group(cr);
    cairo_set_matrix(cr, &matrix);
}

struct View {
    double left, top, width, height;
};

// The work the repaints of one picture may take: the drawing's earlier
// layers painted again for the exposure-off parts of group layers over an
// under callback (PaintLayersBefore), objects looked at and objects painted.
// An earlier group's own exposure-off parts are repainted in turn, so that
// groups over one another would multiply the work with every group (a few
// thousand flashes of one macro at one place took minutes and tens of
// gigabytes); past either limit the picture is refused with VECTOR_E_BUDGET.
// A board's thermal flashes repaint what lies inside their small holes,
// far less.
struct RepaintBudget {
    uint64_t visits = uint64_t{1} << 28;
    uint64_t painted = uint64_t{1} << 16;
};

// What a painter over an under callback needs to paint the drawing's
// earlier layers again (PaintLayersBefore).
struct Repaint {
    const EngineDrawing* state;
    Fit fit;
    View view;
    PaintRules rules;
    RepaintBudget* budget;
};

// Paints the layers before layerEnd of the drawing inside cr's clip, as
// they were painted, only the objects that meet one of the boxes near.
int32_t PaintLayersBefore(cairo_t* cr, const Repaint& repaint, size_t layerEnd, const std::vector<Box>& near);

// Whether a group layer is a clear flash: its first object is clear (a
// macro's first primitive adds to the image, so a dark flash's first
// object is dark).
bool GroupIsClear(const Layer& layer, const DrawingRules& rules) {
    if (layer.entries.empty()) return false;
    Object first;
    LoadObjectInto(layer, layer.entries.front(), first);
    return IsClear(first, rules);
}

// Paints objects into one band of the view.
class BandPainter {
public:
    BandPainter(cairo_t* cr, const Fit& fit, const Box& band, double penLimit, const PaintRules& rules)
        : cr_(cr), fit_(fit), band_(band), penLimit_(penLimit), rules_(rules), batching_(rules.aliased && rules.batch) {}

    // The least width of a filled shape, in device pixels, that the pen rule
    // is told of; strokes pass none.
    static constexpr double kNoThickness = std::numeric_limits<double>::infinity();

    // The pen rule, the one place that turns a pen into device pixels, for
    // the band planning and the painting alike. Host drawings: width1 device
    // pixels, at least 1. Exact drawings: width1 millionths of a drawing unit
    // scaled by the view, at least one pixel so that nothing vanishes. A pen
    // of width 0 (a filled shape's) draws no outline, unless the shape is
    // thinner than a pixel: then an outline makes up the difference, so that
    // it covers a pixel as a thin stroke does. Never wider than the pen limit.
    double PenWidth(const ObjectPen& pen, double thickness = kNoThickness) const {
        double width;
        if (rules_.drawing.exact) {
            if (pen.width1 <= 0) return thickness >= 0.0 && thickness < 1.0 ? std::min(1.0 - thickness, penLimit_) : 0.0;
            width = std::max(1.0, static_cast<double>(pen.width1) / DRAWING_EXACT_WIDTH_SCALE * fit_.scale);
        } else {
            width = pen.width1 < 1 ? 1.0 : static_cast<double>(pen.width1);
        }
        return std::min(width, penLimit_);
    }

    // Group layers (VECTOR_LAYER_GROUP) are composed on their own: the
    // painter is told each object's layer before it paints it, pushes a
    // group when a group layer starts and lays the group over what lies
    // below when the layer ends. The group's first object gives its
    // polarity (GroupIsClear), as the writer reads it: in a dark group,
    // objects in the background colour erase within the group
    // (CAIRO_OPERATOR_CLEAR); in a clear group (a clear flash) the objects
    // in the background colour are its ink and the others, its parts whose
    // exposure is off, erase within it, so that the flash paints the
    // background colour over what lies below except where its exposure is
    // off.
    //
    // Over an under callback no Cairo group is pushed (a group that erases
    // is no vector operation): the group's objects are painted in order,
    // its ink in its colour, or for a clear flash as what the callback
    // paints, and its parts whose exposure is off as what lay there before
    // the group (the callback's picture and the drawing's earlier layers,
    // painted again inside their area).
    void EnterLayer(size_t index, const Layer& layer) {
        if (index == layer_) return;
        if (composing_) EndGroup();
        layer_ = index;
        inGroup_ = IsGroup(layer);
        inkOfLayer_ = inkSince_.size();
        groupInk_.clear();
        groupInkFull_ = false;
        if (!inGroup_) return;
        groupClear_ = GroupIsClear(layer, rules_.drawing);
        if (rules_.under) return;
        Flush();
        PushDeviceGroup(cr_, groupMatrix_);
        composing_ = true;
        haveColour_ = false;
    }

    // Where an under callback is given, the painter paints the drawing's
    // earlier layers again through repaint.
    void Repaints(const Repaint* repaint) { repaint_ = repaint; }
    // A painter of a repaint counts the objects it paints against budget.
    void Spends(RepaintBudget* budget) { spend_ = budget; }
    // Ends the painting with the budget's status (the caller stops).
    void Refuse() {
        if (status_ == 1) status_ = VECTOR_E_BUDGET;
    }

    // Paints what the batches hold and ends an open group; called after
    // the last object.
    void Finish() {
        EndClearRun();
        Flush();
        if (composing_) EndGroup();
    }

    // 1, or the first failing status of the under callback.
    int32_t status() const { return status_; }

    // Measuring: Paint draws nothing and only records the device box and
    // pen width that decide whether the object touches a band (measured()
    // is false when the object is painted nowhere).
    void Measure(bool on) { measuring_ = on; }
    bool measured() const { return measured_; }
    const Box& measuredBox() const { return measuredBox_; }
    double measuredPen() const { return measuredPen_; }
    // The stroke's own reach, when the object is stroked only.
    const StrokeReach* measuredStroke() const {
        return measuredStroke_.kind == StrokeReach::kNone ? nullptr : &measuredStroke_;
    }
    void ResetMeasure() {
        measured_ = false;
        measuredStroke_.kind = StrokeReach::kNone;
    }

    // Whether a device box, widened by a pen, touches band.
    static bool BoxTouches(const Box& box, double penWidth, const Box& band) {
        double slack = penWidth * 0.5 + kCullSlack;
        return box.x1 + slack >= band.x0 && box.x0 - slack <= band.x1 && box.y1 + slack >= band.y0 &&
               box.y0 - slack <= band.y1;
    }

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
    // Paints the objects the batches still hold.
    void Flush() {
        for (Batch& batch : batches_) Flush(batch);
    }

    void EndGroup() {
        Flush();
        if (rules_.coverage) {
            // The group's luminance is its mask: a dark group lays white
            // through it, a clear flash black.
            cairo_pattern_t* mask = cairo_pop_group(cr_);
            const double level = groupClear_ ? 0.0 : 1.0;
            cairo_set_source_rgb(cr_, level, level, level);
            cairo_mask(cr_, mask);
            KeepWhileSurfaceLives(cr_, mask);
        } else {
            cairo_pop_group_to_source(cr_);
            cairo_paint(cr_);
        }
        cairo_set_matrix(cr_, &groupMatrix_);
        composing_ = false;
        haveColour_ = false;
    }

    // Over an under callback, the area of a run of objects is painted as
    // what lies below: the callback's picture (kUnder), and for the parts
    // of a group whose exposure is off, the drawing's earlier layers too
    // (kBefore).
    enum class Run : uint8_t { kNone, kUnder, kBefore };

    void EndClearRun() {
        if (clearArea_.empty()) return;
        // What the batches hold came before the run's later objects.
        Flush();
        cairo_save(cr_);
        cairo_new_path(cr_);
        ReplaySteps(cr_, clearArea_);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr_);
        if (status_ == 1) status_ = rules_.under(cr_, rules_.underUser);
        if (status_ == 1 && run_ == Run::kBefore && repaint_)
            status_ = PaintLayersBefore(cr_, *repaint_, runPrefix_, runBoxes_);
        cairo_restore(cr_);
        clearArea_.clear();
        runBoxes_.clear();
        inkSince_.clear();
        run_ = Run::kNone;
        haveColour_ = false;
    }

    static bool Meets(const std::vector<Box>& boxes, const Box& reach) {
        for (const Box& other : boxes) {
            if (reach.x1 >= other.x0 && reach.x0 <= other.x1 && reach.y1 >= other.y0 && reach.y0 <= other.y1) return true;
        }
        return false;
    }

    // Over an under callback, a run is painted as late as it may be, so that
    // many runs share one call of the callback (and one painting again of
    // what lies below). Objects painted after a run's objects that lie
    // apart from them (their boxes widened by the pen and the slack never
    // meet) are painted before it, as the order of things apart does not
    // matter. A later object of the same kind of run joins it: what it
    // shows is painted above what was painted before it, which it erases.
    // A part of a group whose exposure is off shows what lay there before
    // its own group, and the run paints again the layers before the run's
    // first group: it joins only when it lies apart from what the layers
    // from that group up to its own painted since (the run's first group's
    // from its beginning). The object, of run kind run in layer layer_ with
    // the given reach, joins the pending run or begins a new one.
    void JoinRun(Run run, const Box& reach) {
        const auto earlier = inkSince_.begin() + static_cast<std::ptrdiff_t>(std::min(inkOfLayer_, inkSince_.size()));
        const bool apart = run != Run::kBefore || std::none_of(inkSince_.begin(), earlier, [&](const Box& other) {
                               return reach.x1 >= other.x0 && reach.x0 <= other.x1 && reach.y1 >= other.y0 &&
                                      reach.y0 <= other.y1;
                           });
        const bool joins =
            run == run_ && !runClosed_ && runBoxes_.size() < kRunBoxes && apart && StaysLocal(reach);
        if (!joins) {
            EndClearRun();
            Flush();
            run_ = run;
            runPrefix_ = layer_;
            inkSince_.clear();
            if (run == Run::kBefore) inkSince_ = groupInk_;
            inkOfLayer_ = 0;
            runClosed_ = run == Run::kBefore && groupInkFull_;
        }
        runBoxes_.push_back(reach);
    }

    // Whether the run's objects with reach still lie within a window of at
    // most kRunSpan of the band on each side. What lies below is painted
    // again within the run's area for every run, and a vector surface
    // keeps all of it that meets the clip's box: a run of objects spread
    // over the page would paint the layers below almost whole each time
    // (5000 scattered flashes with an exposure-off part over the LimeSDR
    // board made a PDF of more than 14 GB).
    bool StaysLocal(const Box& reach) const {
        Box all = reach;
        for (const Box& box : runBoxes_) {
            all.x0 = std::min(all.x0, box.x0);
            all.y0 = std::min(all.y0, box.y0);
            all.x1 = std::max(all.x1, box.x1);
            all.y1 = std::max(all.y1, box.y1);
        }
        return all.x1 - all.x0 <= kRunSpan * (band_.x1 - band_.x0) &&
               all.y1 - all.y0 <= kRunSpan * (band_.y1 - band_.y0);
    }

    // An object painted while a run is pending: the run is painted first
    // when the object meets it.
    void PassRun(const Box& reach) {
        if (run_ == Run::kNone) return;
        if (inkSince_.size() >= kRunBoxes || Meets(runBoxes_, reach)) {
            EndClearRun();
        } else {
            inkSince_.push_back(reach);
        }
    }

    // What a group has painted or shown so far (Over an under callback).
    void NoteGroupReach(const Box& reach) {
        if (!rules_.under || !inGroup_) return;
        if (groupInk_.size() >= kRunBoxes) {
            groupInkFull_ = true;
            return;
        }
        groupInk_.push_back(reach);
    }

    // Whether a device box, widened by a pen, touches the band. Every kind
    // asks this once, after its geometry passed its checks and before it
    // draws; when measuring, the answer is recorded and nothing is drawn.
    bool Touches(const Box& box, double penWidth) {
        if (measuring_) {
            measured_ = true;
            measuredBox_ = box;
            measuredPen_ = penWidth;
            return false;
        }
        if (!BoxTouches(box, penWidth, band_)) return false;
        if (near_) {
            const double slack = penWidth * 0.5 + kCullSlack;
            if (!Meets(*near_, Box{box.x0 - slack, box.y0 - slack, box.x1 + slack, box.y1 + slack})) return false;
        }
        if (spend_) {
            if (spend_->painted == 0) {
                Refuse();
                return false;
            }
            --spend_->painted;
        }
        return true;
    }

public:
    // Paints only the objects that meet one of the boxes (when given).
    void PaintOnlyNear(const std::vector<Box>* near) { near_ = near; }

private:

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

    // Makes colour the source. Objects mostly share a few colours, and a
    // new source costs Cairo a pattern taken from and given back to a pool
    // all threads share, so the source is set only when the colour changes.
    void UseColour(uint32_t colour) {
        if (haveColour_ && colour_ == (colour & 0xFFFFFFu)) return;
        const bool background = (colour & 0xFFFFFFu) == rules_.drawing.background;
        // Within a group what erases is in the background colour, or in a
        // clear flash (whose ink is that colour) in any other.
        const bool erases = composing_ ? background != groupClear_ : background;
        if (rules_.coverage) {
            const double level = erases ? 0.0 : 1.0;
            cairo_set_source_rgb(cr_, level, level, level);
        } else {
            if (composing_) cairo_set_operator(cr_, erases ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_OVER);
            SetColour(cr_, colour);
        }
        colour_ = colour & 0xFFFFFFu;
        haveColour_ = true;
    }

    // What is done with an object's path: outlined with its pen, filled
    // with its brush and outlined, or filled in the pen's colour.
    enum class Op : uint8_t { kStroke, kFillAndStroke, kFill };
    static Op FillOp(const ObjectBrush* brush) { return brush && brush->style != 1 ? Op::kFillAndStroke : Op::kStroke; }

    struct PaintKey {
        Op op = Op::kStroke;
        uint32_t fill = 0;  // kFillAndStroke: the brush colour
        uint32_t line = 0;  // the pen colour
        double width = 0.0;
        bool operator==(const PaintKey&) const = default;
    };

    // Over an under callback, what an object shows: each run of objects of
    // one kind of run is collected as the area it covers (PaintedArea) and
    // painted where the run ends (EndClearRun). The colour the object is
    // painted in decides, with the group's polarity.
    Run RunOf(const PaintKey& key) const {
        if (!rules_.under) return Run::kNone;
        const uint32_t colour = key.op == Op::kFillAndStroke ? key.fill : key.line;
        const bool background = colour == rules_.drawing.background;
        if (!inGroup_) return background ? Run::kUnder : Run::kNone;
        if (groupClear_) return background ? Run::kUnder : Run::kBefore;
        return background ? Run::kBefore : Run::kNone;
    }

    // Batches. Every Cairo operation costs a fixed amount, part of it spent
    // on pools Cairo shares between all threads, so that threads painting
    // one small object per operation mostly wait for each other. In aliased
    // painting, objects that are painted alike (the same operation, colours
    // and pen width) are therefore collected into one path and painted by
    // one operation, as long as they lie apart from each other: their boxes,
    // widened by the pen and a slack, never meet. Apart, no edge of one
    // comes near a pixel of another, and each pixel gets the colour it gets
    // when the objects are painted one by one. A few batches of different
    // paint are kept open at once; every object held in any of them lies
    // apart from every other, so the order in which they are painted does
    // not matter. An object that meets one held in a batch first has that
    // batch painted: the objects painted before it stay before it. An
    // object that is never batched has every batch painted first.
    static constexpr size_t kBatchObjects = 64;
    static constexpr size_t kOpenBatches = 4;

    // A batch's path is replayed onto the context when it is painted.
    struct Batch {
        PaintKey key;
        std::vector<Box> boxes;  // the widened boxes of its objects
        std::vector<PathStep> steps;
    };

    static bool Apart(const Batch& batch, const Box& reach) {
        for (const Box& other : batch.boxes) {
            if (reach.x1 >= other.x0 && reach.x0 <= other.x1 && reach.y1 >= other.y0 && reach.y0 <= other.y1) {
                return false;
            }
        }
        return true;
    }

    void Flush(Batch& batch) {
        if (batch.boxes.empty()) return;
        ReplaySteps(cr_, batch.steps);
        batch.boxes.clear();
        batch.steps.clear();
        PaintCurrentPath(batch.key);
    }

    // Called once an object has passed Touches and before it adds its path
    // (box is the box Touches was given); batchable is false for kinds
    // always painted on their own.
    void Begin(Op op, const Box& box, const ObjectPen& pen, const ObjectBrush* brush, bool batchable = true,
               double thickness = kNoThickness) {
        PaintKey key{op, op == Op::kFillAndStroke && brush ? (brush->color & 0xFFFFFFu) : 0u, pen.color & 0xFFFFFFu,
                     PenWidth(pen, thickness)};
        current_ = nullptr;
        const double slack = key.width * 0.5 + kCullSlack;
        const Box reach{box.x0 - slack, box.y0 - slack, box.x1 + slack, box.y1 + slack};
        // Kinds that build their path straight onto the context (never
        // batchable) are painted in their colour even over what the under
        // callback paints.
        if (const Run run = batchable ? RunOf(key) : Run::kNone; run != Run::kNone) {
            JoinRun(run, reach);
            NoteGroupReach(reach);
            key_ = key;
            current_ = &clearObject_;
            return;
        }
        PassRun(reach);
        NoteGroupReach(reach);
        if (!batching_ || !batchable) {
            Flush();
            key_ = key;
            return;
        }
        Batch* target = nullptr;
        Batch* free = nullptr;
        for (Batch& batch : batches_) {
            if (!batch.boxes.empty() && !Apart(batch, reach)) Flush(batch);
            if (batch.boxes.empty()) {
                if (!free) free = &batch;
            } else if (batch.key == key) {
                target = &batch;
            }
        }
        if (!target) {
            // A free batch, else the fullest one is painted to make room.
            if (!free) {
                free = &batches_[0];
                for (Batch& batch : batches_) {
                    if (batch.boxes.size() > free->boxes.size()) free = &batch;
                }
                Flush(*free);
            }
            target = free;
            target->key = key;
        } else if (target->boxes.size() >= kBatchObjects) {
            Flush(*target);
        }
        target->boxes.push_back(reach);
        current_ = target;
    }

    // Called once the object's path is complete: an object outside a batch
    // is painted now.
    void End() {
        if (current_ == &clearObject_) {
            PaintedArea(clearObject_.steps, key_.op != Op::kStroke, key_.op == Op::kFill ? 0.0 : key_.width,
                        clearArea_);
            clearObject_.steps.clear();
            current_ = nullptr;
            return;
        }
        if (!current_) PaintCurrentPath(key_);
    }

    // The path of the object being painted: into its batch, or straight
    // onto the context.
    void Step(PathStep::Kind kind, double a = 0.0, double b = 0.0, double c = 0.0, double d = 0.0, double e = 0.0) {
        current_->steps.push_back(PathStep{kind, a, b, c, d, e});
    }
    void MoveTo(double x, double y) { current_ ? Step(PathStep::kMove, x, y) : cairo_move_to(cr_, x, y); }
    void LineTo(double x, double y) { current_ ? Step(PathStep::kLine, x, y) : cairo_line_to(cr_, x, y); }
    void Arc(double x, double y, double r, double from, double to) {
        current_ ? Step(PathStep::kArc, x, y, r, from, to) : cairo_arc(cr_, x, y, r, from, to);
    }
    void ArcNegative(double x, double y, double r, double from, double to) {
        current_ ? Step(PathStep::kArcNegative, x, y, r, from, to) : cairo_arc_negative(cr_, x, y, r, from, to);
    }
    void NewSubPath() { current_ ? Step(PathStep::kNewSubPath) : cairo_new_sub_path(cr_); }
    void ClosePath() { current_ ? Step(PathStep::kClose) : cairo_close_path(cr_); }
    void Rectangle(double x, double y, double w, double h) {
        current_ ? Step(PathStep::kRectangle, x, y, w, h) : cairo_rectangle(cr_, x, y, w, h);
    }

    void PaintCurrentPath(const PaintKey& key) {
        if (key.op == Op::kFill) {
            UseColour(key.line);
            cairo_fill(cr_);
            return;
        }
        if (key.op == Op::kFillAndStroke) UseColour(key.fill);
        if (key.width <= 0.0) {
            // An exact pen of width 0: no outline.
            if (key.op == Op::kFillAndStroke) {
                cairo_fill(cr_);
            } else {
                cairo_new_path(cr_);
            }
            return;
        }
        if (key.op == Op::kFillAndStroke) cairo_fill_preserve(cr_);
        UseColour(key.line);
        cairo_set_line_width(cr_, key.width);
        cairo_stroke(cr_);
    }

    void PaintPoint(const PointObject& point) {
        double x, y;
        if (!fit_.Map(point.point.x, point.point.y, x, y)) return;
        double width = PenWidth(point.pen);
        if (!Touches(Box{x, y, x, y}, width)) return;
        Begin(Op::kFill, Box{x, y, x, y}, point.pen, nullptr);
        Rectangle(x - width * 0.5, y - width * 0.5, width, width);
        End();
    }

    void PaintLine(const LineObject& line) {
        double x0, y0, x1, y1;
        if (!fit_.Map(line.p0.x, line.p0.y, x0, y0) || !fit_.Map(line.p1.x, line.p1.y, x1, y1)) return;
        Box box{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        if (measuring_) {
            measuredStroke_.kind = StrokeReach::kSegment;
            measuredStroke_.p0 = DevicePoint{x0, y0};
            measuredStroke_.p1 = DevicePoint{x1, y1};
        }
        if (!Touches(box, PenWidth(line.pen))) return;
        Begin(Op::kStroke, box, line.pen, nullptr);
        MoveTo(x0, y0);
        LineTo(x1, y1);
        End();
    }

    // Corners in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
    void PaintRectangle(const RectangleObject& rect) {
        const ObjectPoint corners[4] = {{rect.c0.x, rect.c0.y, 0.0, 0},
                                        {rect.c1.x, rect.c0.y, 0.0, 0},
                                        {rect.c1.x, rect.c1.y, 0.0, 0},
                                        {rect.c0.x, rect.c1.y, 0.0, 0}};
        if (FilledInPenColour(rect.pen, &rect.brush)) {
            PaintGrownRectangle(corners, rect.pen);
            return;
        }
        PaintPoints(corners, 4, true, rect.pen, &rect.brush);
    }

    // Whether a filled object's fill and outline have one colour. Its fill
    // and the outline's pen then cover exactly the shape grown by half the
    // pen width on every side (with round corners, as round joins make
    // them), which is painted as one fill: one Cairo operation instead of
    // two, and a fill instead of the far dearer stroke of a closed outline.
    static bool FilledInPenColour(const ObjectPen& pen, const ObjectBrush* brush) {
        return brush && brush->style != 1 && ((brush->color ^ pen.color) & 0xFFFFFFu) == 0;
    }

    // An axis-parallel rectangle grown by half the pen: its sides moved out,
    // its corners quarter circles about the rectangle's corners.
    void PaintGrownRectangle(const ObjectPoint* corners, const ObjectPen& pen) {
        if (!MapAll(corners, 4)) return;
        const Box box = BoxOf(scratch_);
        const double thickness = std::min(box.x1 - box.x0, box.y1 - box.y0);
        const double width = PenWidth(pen, thickness);
        if (!Touches(box, width)) return;
        Begin(Op::kFill, box, pen, nullptr, true, thickness);
        const double h = width * 0.5;
        NewSubPath();
        Arc(box.x1, box.y0, h, -0.5 * kPi, 0.0);
        Arc(box.x1, box.y1, h, 0.0, 0.5 * kPi);
        Arc(box.x0, box.y1, h, 0.5 * kPi, kPi);
        Arc(box.x0, box.y0, h, kPi, 1.5 * kPi);
        ClosePath();
        End();
    }

    void PaintPoints(const std::vector<ObjectPoint>& points, bool closed, const ObjectPen& pen,
                     const ObjectBrush* brush) {
        PaintPoints(points.data(), points.size(), closed, pen, brush);
    }

    void PaintPoints(const ObjectPoint* points, size_t count, bool closed, const ObjectPen& pen,
                     const ObjectBrush* brush) {
        if (count == 0 || !MapAll(points, count)) return;
        const Box box = BoxOf(scratch_);
        if (measuring_ && FillOp(brush) == Op::kStroke) {
            double length = 0.0;
            for (size_t i = 1; i < scratch_.size(); ++i)
                length += std::hypot(scratch_[i].x - scratch_[i - 1].x, scratch_[i].y - scratch_[i - 1].y);
            if (closed)
                length += std::hypot(scratch_.back().x - scratch_[0].x, scratch_.back().y - scratch_[0].y);
            measuredStroke_.kind = StrokeReach::kPath;
            measuredStroke_.length = length;
        }
        const double thickness = FillOp(brush) == Op::kStroke ? kNoThickness : Thickness(pen, closed);
        if (!Touches(box, PenWidth(pen, thickness))) return;
        Begin(FillOp(brush), box, pen, brush, true, thickness);
        DropOutsideRuns(PenWidth(pen, thickness));
        MoveTo(scratch_[0].x, scratch_[0].y);
        for (size_t i = 1; i < scratch_.size(); ++i) LineTo(scratch_[i].x, scratch_[i].y);
        if (closed) ClosePath();
        End();
    }

    // The least width of the mapped points' polygon, for the pen rule of a
    // filled shape: twice its area over its perimeter (the width of a thin
    // strip, the diameter of a disc). Only an exact drawing's pen of width 0
    // asks for it.
    double Thickness(const ObjectPen& pen, bool closed) const {
        if (!rules_.drawing.exact || pen.width1 > 0 || scratch_.size() < 3 || !closed) return kNoThickness;
        // The edges' lengths along the axes add up to at least the
        // perimeter: a shape a pixel thick or more by that measure is one
        // by the true one, and most are decided without a square root.
        double twiceArea = 0.0, axisPerimeter = 0.0;
        for (size_t i = 0, j = scratch_.size() - 1; i < scratch_.size(); j = i++) {
            twiceArea += scratch_[j].x * scratch_[i].y - scratch_[i].x * scratch_[j].y;
            axisPerimeter += std::fabs(scratch_[i].x - scratch_[j].x) + std::fabs(scratch_[i].y - scratch_[j].y);
        }
        twiceArea = std::fabs(twiceArea);
        if (axisPerimeter > 0.0 && twiceArea >= axisPerimeter) return twiceArea / axisPerimeter;
        double perimeter = 0.0;
        for (size_t i = 0, j = scratch_.size() - 1; i < scratch_.size(); j = i++)
            perimeter += std::hypot(scratch_[i].x - scratch_[j].x, scratch_[i].y - scratch_[j].y);
        return perimeter > 0.0 ? twiceArea / perimeter : 0.0;
    }

    // A large outline crosses many bands, and Cairo spends its time on
    // every point of it in every band. A vertex whose neighbours lie, with
    // it, wholly above the band (beyond the pen's reach), or wholly below
    // it, is dropped: the edge that replaces its two edges stays on that
    // side too, so no row of the band is crossed by an edge or reached by a
    // pen that was not there before, and every edge the band sees keeps its
    // exact end points. The band's pixels are those of the whole outline in
    // aliased painting; antialiased, Cairo's coverage of a band's pixels was
    // seen to change when edges far from them went, so nothing is dropped.
    void DropOutsideRuns(double penWidth) {
        constexpr size_t kWorthIt = 16;
        const size_t count = scratch_.size();
        if (!rules_.aliased || count < kWorthIt) return;
        const double reach = penWidth * 0.5 + kCullSlack + 1.0;
        const double above = band_.y0 - reach, below = band_.y1 + reach;
        auto side = [&](const DevicePoint& p) { return p.y < above ? -1 : (p.y > below ? 1 : 0); };
        int previous = side(scratch_[0]);
        int current = side(scratch_[1]);
        size_t kept = 1;
        for (size_t i = 1; i + 1 < count; ++i) {
            const int next = side(scratch_[i + 1]);
            if (current == 0 || current != previous || current != next) scratch_[kept++] = scratch_[i];
            previous = current;
            current = next;
        }
        scratch_[kept++] = scratch_[count - 1];
        scratch_.resize(kept);
    }

    void PaintCircle(const CircleObject& circle) {
        double x, y, r;
        if (!fit_.Map(circle.centre.x, circle.centre.y, x, y) || !fit_.Length(circle.radius, r)) return;
        const Box box{x - r, y - r, x + r, y + r};
        const double width = PenWidth(circle.pen, 2.0 * r);
        if (!Touches(box, width)) return;
        if (FilledInPenColour(circle.pen, &circle.brush)) {
            // The disc and its outline: the disc grown by half the pen.
            Begin(Op::kFill, box, circle.pen, nullptr, true, 2.0 * r);
            NewSubPath();
            Arc(x, y, r + width * 0.5, 0.0, 2.0 * kPi);
            ClosePath();
            End();
            return;
        }
        Begin(FillOp(&circle.brush), box, circle.pen, &circle.brush, true, 2.0 * r);
        NewSubPath();
        Arc(x, y, r, 0.0, 2.0 * kPi);
        ClosePath();
        End();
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
            ArcNegative(x, y, r, from, to);
        } else {
            Arc(x, y, r, from, to);
        }
    }

    void PaintArc(const ArcObject& arc) {
        double x, y, r;
        if (!fit_.Map(arc.centre.x, arc.centre.y, x, y) || !fit_.Length(arc.radius, r)) return;
        if (!std::isfinite(arc.start) || !std::isfinite(arc.sweep)) return;
        const Box box{x - r, y - r, x + r, y + r};
        if (measuring_) {
            measuredStroke_.kind = StrokeReach::kArc;
            measuredStroke_.p0 = DevicePoint{x, y};
            measuredStroke_.radius = r;
            measuredStroke_.sweep = std::min(std::fabs(arc.sweep), 360.0) * kPi / 180.0;
        }
        if (!Touches(box, PenWidth(arc.pen))) return;
        Begin(Op::kStroke, box, arc.pen, nullptr);
        NewSubPath();
        AddArc(x, y, r, arc.start, arc.sweep);
        End();
    }

    void PaintChord(const ChordObject& chord, bool pie) {
        double x, y, r;
        if (!fit_.Map(chord.centre.x, chord.centre.y, x, y) || !fit_.Length(chord.radius, r)) return;
        if (!std::isfinite(chord.start) || !std::isfinite(chord.sweep)) return;
        const Box box{x - r, y - r, x + r, y + r};
        if (!Touches(box, PenWidth(chord.pen))) return;
        Begin(FillOp(&chord.brush), box, chord.pen, &chord.brush);
        if (pie) {
            MoveTo(x, y);
        } else {
            NewSubPath();
        }
        AddArc(x, y, r, chord.start, chord.sweep);
        ClosePath();
        End();
    }

    void PaintEllipse(const EllipseObject& ellipse, double angle) {
        double x, y, rx, ry;
        if (!fit_.Map(ellipse.centre.x, ellipse.centre.y, x, y) || !fit_.Length(ellipse.radiusX, rx) ||
            !fit_.Length(ellipse.radiusY, ry) || !std::isfinite(angle)) {
            return;
        }
        double reach = std::max(rx, ry);
        const Box box{x - reach, y - reach, x + reach, y + reach};
        if (!Touches(box, PenWidth(ellipse.pen))) return;
        double sine, cosine;
        SinCosDegrees(angle, sine, cosine);
        if (rx < kFlatRadius || ry < kFlatRadius) {
            // Flat: its longer axis, which the pen outlines.
            double ax = rx >= ry ? rx * cosine : -ry * sine;
            double ay = rx >= ry ? -rx * sine : -ry * cosine;
            Begin(Op::kStroke, box, ellipse.pen, nullptr, false);
            cairo_move_to(cr_, x - ax, y - ay);
            cairo_line_to(cr_, x + ax, y + ay);
            End();
            return;
        }
        // The turn is counter-clockwise in the drawing, clockwise on the
        // y-down device. The path keeps its device coordinates after the
        // matrix is restored.
        Begin(FillOp(&ellipse.brush), box, ellipse.pen, &ellipse.brush, false);
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        cairo_rotate(cr_, -std::atan2(sine, cosine));
        cairo_scale(cr_, rx, ry);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
        cairo_close_path(cr_);
        cairo_restore(cr_);
        End();
    }

    // Points with type bytes: move (6, 7), line (2, 3), curve (4, 5: three
    // points per segment); an odd type closes the figure after its segment.
    // A figure that does not begin with a move begins at its first point; a
    // curve short of points is drawn as lines.
    void PaintPath(const std::vector<ObjectPoint>& points, const std::vector<uint8_t>& types, const ObjectPen& pen) {
        size_t count = std::min(points.size(), types.size());
        if (count == 0 || !MapAll(points.data(), count)) return;
        const Box box = BoxOf(scratch_);
        if (!Touches(box, PenWidth(pen))) return;
        Begin(Op::kStroke, box, pen, nullptr, false);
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
        End();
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
    bool measuring_ = false;
    bool measured_ = false;
    PaintRules rules_;
    bool batching_ = false;
    size_t layer_ = SIZE_MAX;  // the layer of the objects being painted
    bool inGroup_ = false;     // the objects are a group layer's
    bool composing_ = false;   // a Cairo group of a group layer is pushed
    bool groupClear_ = false;  // that group is a clear flash
    cairo_matrix_t groupMatrix_{};  // the transform the group was pushed under
    const Repaint* repaint_ = nullptr;
    RepaintBudget* spend_ = nullptr;
    const std::vector<Box>* near_ = nullptr;
    Run run_ = Run::kNone;              // the run clearArea_ holds
    size_t runPrefix_ = 0;              // kBefore: the layers before this one are painted again
    bool runClosed_ = false;            // the run takes no more objects
    // A run holds at most this many objects: its area is one clip path,
    // which vector surfaces write again wherever the clip is set up again
    // inside it (with 32, a PDF of a layer of 5000 flashes with an
    // exposure-off part each over the LimeSDR board is 18 MB, written in
    // 31 s; with a run per flash 190 MB in 145 s; with 1024, 482 MB in
    // 196 s, and its SVG ran out of memory).
    static constexpr size_t kRunBoxes = 32;
    static constexpr double kRunSpan = 0.125;
    std::vector<Box> runBoxes_;         // the reach of the run's objects
    std::vector<Box> inkSince_;         // the reach of what was painted since the run began
    size_t inkOfLayer_ = 0;             // where in inkSince_ the current layer's begins
    std::vector<Box> groupInk_;         // the reach of the group's objects so far
    bool groupInkFull_ = false;         // groupInk_ has not room for them all
    Batch clearObject_;                 // the path of a clear object shown over the under callback
    std::vector<PathStep> clearArea_;   // the area of the run of such objects so far
    int32_t status_ = 1;
    Batch batches_[kOpenBatches];
    Batch* current_ = nullptr;  // the batch of the object being painted
    PaintKey key_;              // how an object outside a batch is painted
    bool haveColour_ = false;  // colour_ is the source of cr_
    uint32_t colour_ = 0;
    Box measuredBox_{0.0, 0.0, 0.0, 0.0};
    double measuredPen_ = 0.0;
    StrokeReach measuredStroke_;
    std::vector<DevicePoint> scratch_;
    std::vector<ObjectPoint> pathPoints_;
    std::vector<uint8_t> pathTypes_;
};

// A pen wider than twice the view's width plus height covers no more of
// the view than that.
double PenLimitFor(const View& view) { return std::min(kPenLimit, 2.0 * (view.width + view.height) + 4.0); }

// Sets up a context for painting one band: clip, antialiasing, fill rule,
// caps and joins. The settings come back with the context's restore.
void StartBand(cairo_t* cr, const Box& band, bool antialias) {
    cairo_new_path(cr);
    cairo_rectangle(cr, band.x0, band.y0, band.x1 - band.x0, band.y1 - band.y0);
    cairo_clip(cr);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// The context's settings come back even when a read of the drawing throws.
struct SavedContext {
    cairo_t* cr;
    explicit SavedContext(cairo_t* context) : cr(context) { cairo_save(cr); }
    ~SavedContext() { cairo_restore(cr); }
    SavedContext(const SavedContext&) = delete;
    SavedContext& operator=(const SavedContext&) = delete;
};

int32_t EnvironmentCount(const char* name, int32_t fallback);

// GBR_PAINT_BATCH=0 paints every object on its own, for tests that compare
// batches with objects painted one by one.
bool BatchingAllowed() { return EnvironmentCount("GBR_PAINT_BATCH", 1) != 0; }

PaintRules PaintRulesOf(const DrawingHandle* drawing) {
    PaintRules rules;
    rules.aliased = drawing->paintOption != 1;
    rules.batch = BatchingAllowed();
    rules.drawing = DrawingRulesOf(drawing);
    return rules;
}

// Paints every object that touches band into cr, clipped to band (device
// coordinates inside the view). Reads the drawing only. Returns 1, the
// under callback's failing status, or VECTOR_E_BUDGET when a repaint (one
// given the picture's budget, which counts its work) exhausts it.
int32_t PaintBand(cairo_t* cr, const EngineDrawing& state, const Fit& fit, const View& view, const Box& band,
                  const PaintRules& rules, size_t layerEnd = SIZE_MAX, const std::vector<Box>* near = nullptr,
                  RepaintBudget* budget = nullptr) {
    SavedContext saved(cr);
    StartBand(cr, band, !rules.aliased);
    BandPainter painter(cr, fit, band, PenLimitFor(view), rules);
    painter.PaintOnlyNear(near);
    RepaintBudget own;
    const Repaint repaint{&state, fit, view, rules, budget ? budget : &own};
    painter.Repaints(&repaint);
    painter.Spends(budget);
    Object object;
    for (size_t l = 0; l < std::min(layerEnd, state.layers.size()) && painter.status() == 1; ++l) {
        const Layer& layer = *state.layers[l];
        painter.EnterLayer(l, layer);
        for (const Entry& entry : layer.entries) {
            if (budget) {
                if (budget->visits == 0 || painter.status() != 1) {
                    painter.Refuse();
                    break;
                }
                --budget->visits;
            }
            LoadObjectInto(layer, entry, object);
            painter.Paint(object);
        }
    }
    painter.Finish();
    return painter.status();
}

int32_t PaintLayersBefore(cairo_t* cr, const Repaint& repaint, size_t layerEnd, const std::vector<Box>& near) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    if (!(x1 > x0) || !(y1 > y0)) return 1;
    const std::vector<Box> boxes = near;  // the caller's run is cleared after
    return PaintBand(cr, *repaint.state, repaint.fit, repaint.view, Box{x0, y0, x1, y1}, repaint.rules, layerEnd,
                     &boxes, repaint.budget);
}

// ---- Banded painting --------------------------------------------------------

// The tallest band painted, and the most bytes all threads' bands may hold
// at once (each thread paints its band into cells of its own): tall bands
// are faster, as fewer objects are painted in two bands, but a picture's
// bands should not cost much memory beside the picture and the drawing.
// They may take kBandBytes, or a quarter of what the drawing holds when
// that is more: a large drawing gets taller bands for a small share of the
// memory it already takes.
constexpr int32_t kBandRows = 256;
constexpr size_t kBandBytes = size_t{14} << 20;

size_t BandBudget(const EngineDrawing& state) { return std::max(kBandBytes, HeldBytes(state) / 4); }
// Height of the bands objects are first sorted into, and how many bands of
// about equal work each thread gets once they are joined, in halves. An
// object that crosses several bands is painted once in each, and every
// Cairo operation also takes its turn at pools Cairo shares between
// threads, so few tall bands beat many short ones; a band and a half per
// thread leaves the threads room to even out their work.
constexpr int32_t kFineRows = 16;
constexpr uint64_t kHalfBandsPerThread = 3;
// Scratch rows painted above and below a band and then dropped.
constexpr int kBandMargin = 4;
// Every Cairo operation takes its turn at pools Cairo shares between
// threads; beyond about ten threads painting gets slower, not faster.
constexpr unsigned kMaxThreads = 10;
// Below this many objects times rows a second thread costs more than it saves.
constexpr double kThreadedWork = 2.0e6;
// Threads are used when the planned bands' work, shared among them, takes at
// most a kThreadGain-th of one thread's work over its own (taller) bands.
constexpr uint64_t kThreadGain = 2;

int32_t EnvironmentCount(const char* name, int32_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > 1 << 20) return fallback;
    return static_cast<int32_t>(value);
}

// Runs work(worker) on `threads` threads, the caller's being worker 0, and
// joins them all. A worker that throws makes the whole run fail, after the
// others finished.
template <class Work>
bool RunWorkers(unsigned threads, Work&& work) {
    std::atomic<bool> failed{false};
    auto guarded = [&](unsigned worker) {
        try {
            work(worker);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads > 0 ? threads - 1 : 0);
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(guarded, t);
    } catch (...) {
        // Fewer threads than planned: the caller's thread does the rest, as
        // every worker takes its share from a common counter.
    }
    guarded(0);
    for (std::thread& thread : pool) thread.join();
    return !failed.load(std::memory_order_relaxed);
}

// Splits [0, count) into pieces taken from a common counter.
class Pieces {
public:
    Pieces(size_t count, size_t piece) : count_(count), piece_(piece) {}
    bool Next(size_t& begin, size_t& end) {
        size_t start = next_.fetch_add(piece_, std::memory_order_relaxed);
        if (start >= count_) return false;
        begin = start;
        end = std::min(count_, start + piece_);
        return true;
    }
    size_t count() const { return (count_ + piece_ - 1) / piece_; }

private:
    std::atomic<size_t> next_{0};
    size_t count_;
    size_t piece_;
};

// The drawing's objects in painting order, layers in creation order and
// objects in insertion order, are numbered from 0: starts[l] is the number
// of layer l's first object, starts.back() the number of objects.
std::vector<size_t> LayerStarts(const EngineDrawing& state) {
    std::vector<size_t> starts;
    starts.reserve(state.layers.size() + 1);
    size_t total = 0;
    for (const auto& layer : state.layers) {
        starts.push_back(total);
        total += layer->entries.size();
    }
    starts.push_back(total);
    return starts;
}

// Finds objects by number; cheapest when the numbers go up.
class ObjectCursor {
public:
    ObjectCursor(const EngineDrawing& state, const std::vector<size_t>& starts) : state_(state), starts_(starts) {}
    void Load(size_t position, Object& object) {
        if (position < starts_[layer_] || position >= starts_[layer_ + 1]) {
            layer_ = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
        }
        const Layer& layer = *state_.layers[layer_];
        LoadObjectInto(layer, layer.entries[position - starts_[layer_]], object);
    }
    // The layer of the object loaded last.
    size_t layer() const { return layer_; }

private:
    const EngineDrawing& state_;
    const std::vector<size_t>& starts_;
    size_t layer_ = 0;
};

// The extent of the objects, read on several threads. Each piece's bounds
// are merged; minimum and maximum do not depend on the order.
bool ParallelExtent(const EngineDrawing& state, const std::vector<size_t>& starts, const DrawingRules& rules,
                    unsigned threads, Bounds& bounds) {
    constexpr size_t kPiece = 4096;
    Pieces pieces(starts.back(), kPiece);
    std::vector<Bounds> parts(pieces.count());
    bool done = RunWorkers(threads, [&](unsigned) {
        ObjectCursor cursor(state, starts);
        Object object;
        size_t begin, end;
        while (pieces.Next(begin, end)) {
            Bounds& part = parts[begin / kPiece];
            for (size_t i = begin; i < end; ++i) {
                cursor.Load(i, object);
                AddExtent(object, rules, part);
            }
        }
    });
    if (!done) return false;
    for (const Bounds& part : parts) {
        if (!part.any) continue;
        bounds.Add(part.minX, part.minY);
        bounds.Add(part.maxX, part.maxY);
    }
    return true;
}

// The bands of the area, and which objects touch each.
struct BandPlan {
    Box area;  // the painted part of the view, in whole device rows
    int32_t rows = kBandRows;
    std::vector<Box> bands;
    std::vector<uint64_t> cost;  // per band: an estimate of its painting work
    // Per object the first and last band it touches (first > last: none).
    // An object touches a run of bands, as they are stacked rows.
    std::vector<uint32_t> first, last;
    // Per band the numbers of the objects that touch it, in painting order:
    // those of band b at listed[offsets[b]] to listed[offsets[b + 1]].
    std::vector<size_t> offsets;
    std::vector<uint32_t> listed;
    // Per object what each band it touches costs besides its pixels, and
    // the cost of every object's pixels in the area.
    std::vector<uint32_t> touch;
    uint64_t areaCost = 0;
};

// ---- Painting cost ----------------------------------------------------------
//
// What painting an object costs, in units of about one painted pixel (here
// about 0.08 ns of one core): every band an object touches pays for its
// path (a base, every vertex, and the curves and edges, which grow with its
// size on the device), and every pixel of its box within the band is paid
// once. The sums decide whether threads pay for themselves and whether a
// picture is painted at all (PaintBudget).
constexpr uint64_t kTouchBase = 256;
constexpr uint64_t kVertexCost = 64;
constexpr double kEdgeCost = 16.0;

// The part of a box, widened by a pen, that lies in area (empty: zero size).
Box WidenedWithin(const Box& box, double pen, const Box& area) {
    const double slack = pen * 0.5 + kCullSlack;
    Box within{std::max(box.x0 - slack, area.x0), std::max(box.y0 - slack, area.y0), std::min(box.x1 + slack, area.x1),
               std::min(box.y1 + slack, area.y1)};
    within.x1 = std::max(within.x1, within.x0);
    within.y1 = std::max(within.y1, within.y0);
    return within;
}

// What an object costs in each band it touches, besides its pixels; at most
// 2^32 - 1.
uint32_t TouchCost(const Object& object, const Box& box, double pen, const Box& area) {
    const Box within = WidenedWithin(box, pen, area);
    const double cost = static_cast<double>(kTouchBase) + static_cast<double>(kVertexCost) * object.points.size() +
                        kEdgeCost * ((within.x1 - within.x0) + (within.y1 - within.y0));
    return cost < 4294967295.0 ? static_cast<uint32_t>(cost) : UINT32_MAX;
}

// The length of the part of a stroke within area (widened by the reach of
// its pen), an upper bound: a segment clipped to it exactly; an arc by the
// part of its whole circle within area's rows; a path at its whole length.
double LengthWithin(const StrokeReach& stroke, double reach, const Box& area) {
    switch (stroke.kind) {
        case StrokeReach::kSegment: {
            // The part of the segment, p0 + t (p1 - p0), inside the box.
            const double lo[2] = {area.x0 - reach, area.y0 - reach}, hi[2] = {area.x1 + reach, area.y1 + reach};
            const double p[2] = {stroke.p0.x, stroke.p0.y}, d[2] = {stroke.p1.x - p[0], stroke.p1.y - p[1]};
            double t0 = 0.0, t1 = 1.0;
            for (int axis = 0; axis < 2; ++axis) {
                if (d[axis] == 0.0) {
                    if (p[axis] < lo[axis] || p[axis] > hi[axis]) return 0.0;
                    continue;
                }
                double a = (lo[axis] - p[axis]) / d[axis], b = (hi[axis] - p[axis]) / d[axis];
                if (a > b) std::swap(a, b);
                t0 = std::max(t0, a);
                t1 = std::min(t1, b);
            }
            return t1 > t0 ? (t1 - t0) * std::hypot(d[0], d[1]) : 0.0;
        }
        case StrokeReach::kArc: {
            // A circle crosses a band of rows in two arcs, each as long as
            // the angles whose sine puts them in the band.
            const double r = stroke.radius;
            const double whole = r * stroke.sweep;
            if (!(r > 0.0)) return 0.0;
            const double a = std::clamp((area.y0 - reach - stroke.p0.y) / r, -1.0, 1.0);
            const double b = std::clamp((area.y1 + reach - stroke.p0.y) / r, -1.0, 1.0);
            return std::min(whole, 2.0 * r * (std::asin(b) - std::asin(a)));
        }
        case StrokeReach::kPath: return stroke.length;
        case StrokeReach::kNone: break;
    }
    return 0.0;
}

// A stroke pays for every row of the picture it crosses besides its pixels:
// in a wide picture each row is memory of its own. Measured (aliased, one
// thread, 20,000 traces 4000 pixels tall in a 4000-pixel-wide picture): a
// thin steep trace costs about 600 units a row beyond its pixels, a
// diagonal one 200, a vertical one 100; 100 pixels wide, a thin diagonal
// trace costs about a tenth of that a row. So a row costs kStrokeRowCost,
// in proportion less where the band is narrower than kRowCostWidth.
constexpr double kStrokeRowCost = 640.0;
constexpr double kRowCostWidth = 1024.0;

// The pixels an object paints in a band, an upper bound: its box's, and for
// a stroke at most what its pen and the slack around it cover along the
// part of it in the band (its length plus the round caps, times the width),
// with the rows it crosses.
uint64_t AreaCost(const Box& box, double pen, const Box& band, const StrokeReach* stroke) {
    const Box within = WidenedWithin(box, pen, band);
    double pixels = (within.x1 - within.x0) * (within.y1 - within.y0);
    if (stroke) {
        const double reach = pen * 0.5 + kCullSlack;
        const double covered = (LengthWithin(*stroke, reach, band) + 2.0 * reach) * 2.0 * reach;
        const double rowCost = kStrokeRowCost * std::min(1.0, (band.x1 - band.x0) / kRowCostWidth);
        pixels = std::min(pixels, covered) + rowCost * (within.y1 - within.y0);
    }
    return pixels < 1.8e19 ? static_cast<uint64_t>(pixels) : UINT64_MAX;
}

// The most a picture may cost: every pixel of the view painted
// kBudgetCoverage times, and never less than kBudgetFloor (about 20 s of
// one core here; GBR_PAINT_BUDGET sets another floor, in millions of
// units, for tests). A picture beyond it is refused with VECTOR_E_BUDGET
// before anything is painted. The largest boards of the corpus cost under
// a thousandth of the floor at 4000 pixels wide, and cover their view about
// 6 times where 1000 are allowed.
constexpr double kBudgetCoverage = 1000.0;
constexpr uint64_t kBudgetFloor = uint64_t{1} << 38;

uint64_t PaintBudget(const Box& area) {
    const int32_t asked = EnvironmentCount("GBR_PAINT_BUDGET", 0);
    const uint64_t floor = asked > 0 ? static_cast<uint64_t>(asked) * 1000000u : kBudgetFloor;
    const double pixels = std::max(0.0, (area.x1 - area.x0) * (area.y1 - area.y0));
    const double budget = kBudgetCoverage * pixels;
    if (!(budget > static_cast<double>(floor))) return floor;
    return budget < 1.8e19 ? static_cast<uint64_t>(budget) : UINT64_MAX;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

Box BandBox(const BandPlan& plan, size_t band) {
    double y0 = plan.area.y0 + static_cast<double>(band) * plan.rows;
    double y1 = std::min(plan.area.y1, y0 + plan.rows);
    return Box{plan.area.x0, y0, plan.area.x1, y1};
}

// Measures every object once with the painter's own test and records the
// run of bands it touches, and the work of each band.
bool PlanBands(const EngineDrawing& state, const std::vector<size_t>& starts, const Fit& fit, const View& view,
               const PaintRules& rules,
               unsigned threads, BandPlan& plan) {
    const size_t bandCount = plan.bands.size();
    const size_t objects = starts.back();
    constexpr size_t kPiece = 2048;
    Pieces pieces(objects, kPiece);
    std::vector<std::vector<uint64_t>> costs(pieces.count());
    std::vector<uint64_t> areas(pieces.count(), 0);
    plan.first.assign(objects, 1);
    plan.last.assign(objects, 0);
    plan.touch.assign(objects, 0);
    const double penLimit = PenLimitFor(view);
    bool done = RunWorkers(threads, [&](unsigned) {
        BandPainter painter(nullptr, fit, plan.area, penLimit, rules);
        painter.Measure(true);
        ObjectCursor cursor(state, starts);
        Object object;
        size_t begin, end;
        while (pieces.Next(begin, end)) {
            std::vector<uint64_t>& cost = costs[begin / kPiece];
            uint64_t& area = areas[begin / kPiece];
            cost.assign(bandCount, 0);
            for (size_t i = begin; i < end; ++i) {
                cursor.Load(i, object);
                painter.ResetMeasure();
                painter.Paint(object);
                if (!painter.measured()) continue;
                const Box& box = painter.measuredBox();
                double pen = painter.measuredPen();
                // The first band the box may reach, by arithmetic; then the
                // painter's own test decides, band by band.
                double slack = pen * 0.5 + kCullSlack;
                double from = std::floor((box.y0 - slack - plan.area.y0) / plan.rows) - 1.0;
                size_t b = from > 0.0 ? std::min(bandCount, static_cast<size_t>(std::min(from, 1e15))) : 0;
                bool any = false;
                const uint32_t touch = TouchCost(object, box, pen, plan.area);
                plan.touch[i] = touch;
                for (; b < bandCount; ++b) {
                    const Box& band = plan.bands[b];
                    if (box.y0 - slack > band.y1) continue;
                    if (box.y1 + slack < band.y0) break;
                    if (!BandPainter::BoxTouches(box, pen, band)) continue;
                    if (!any) plan.first[i] = static_cast<uint32_t>(b);
                    plan.last[i] = static_cast<uint32_t>(b);
                    any = true;
                    const uint64_t pixels = AreaCost(box, pen, band, painter.measuredStroke());
                    cost[b] = SaturatingAdd(cost[b], SaturatingAdd(touch, pixels));
                    area = SaturatingAdd(area, pixels);
                }
            }
        }
    });
    if (!done) return false;
    plan.cost.assign(bandCount, 0);
    for (const auto& cost : costs)
        for (size_t b = 0; b < cost.size(); ++b) plan.cost[b] = SaturatingAdd(plan.cost[b], cost[b]);
    for (uint64_t area : areas) plan.areaCost = SaturatingAdd(plan.areaCost, area);
    return true;
}

// Neighbouring bands joined into the bands that are painted: up to maxRows
// rows, and no more work than a share of the whole that leaves every
// thread a few bands, so that dense parts of the picture are cut finer than
// sparse ones. An object touches a joined band exactly when it touches one
// of its bands.
struct Joining {
    std::vector<Box> bands;
    std::vector<uint64_t> costs;
    std::vector<uint32_t> joinedAs;  // per planned band, the joined band that holds it
};

Joining JoinBands(const BandPlan& plan, unsigned threads, int32_t maxRows) {
    uint64_t total = 0;
    for (uint64_t c : plan.cost) total = SaturatingAdd(total, c);
    const uint64_t share =
        std::max<uint64_t>(1, total / (static_cast<uint64_t>(threads) * kHalfBandsPerThread) * 2);
    Joining joining;
    joining.joinedAs.resize(plan.bands.size());
    size_t b = 0;
    while (b < plan.bands.size()) {
        size_t e = b;
        uint64_t cost = plan.cost[b];
        double rows = plan.bands[b].y1 - plan.bands[b].y0;
        while (e + 1 < plan.bands.size()) {
            double more = plan.bands[e + 1].y1 - plan.bands[e + 1].y0;
            if (rows + more > maxRows || SaturatingAdd(cost, plan.cost[e + 1]) > share) break;
            ++e;
            rows += more;
            cost += plan.cost[e];
        }
        for (size_t k = b; k <= e; ++k) joining.joinedAs[k] = static_cast<uint32_t>(joining.bands.size());
        joining.bands.push_back(Box{plan.area.x0, plan.bands[b].y0, plan.area.x1, plan.bands[e].y1});
        joining.costs.push_back(cost);
        b = e + 1;
    }
    return joining;
}

// The planned bands as they are, unjoined.
Joining Unjoined(const BandPlan& plan) {
    Joining joining{plan.bands, plan.cost, std::vector<uint32_t>(plan.bands.size())};
    for (size_t b = 0; b < plan.bands.size(); ++b) joining.joinedAs[b] = static_cast<uint32_t>(b);
    return joining;
}

// What painting the joined bands costs: every object pays its path in each
// joined band it touches, and its pixels once.
uint64_t JoinedCost(const BandPlan& plan, const Joining& joining) {
    uint64_t total = plan.areaCost;
    for (size_t i = 0; i < plan.first.size(); ++i) {
        if (plan.first[i] > plan.last[i]) continue;
        const uint64_t bands = joining.joinedAs[plan.last[i]] - joining.joinedAs[plan.first[i]] + 1;
        total = SaturatingAdd(total, bands * plan.touch[i]);
    }
    return total;
}

// What painting the objects in one pass over the area costs: the budget's
// measure, whatever the bands.
uint64_t OnePassCost(const BandPlan& plan) {
    uint64_t total = plan.areaCost;
    for (size_t i = 0; i < plan.first.size(); ++i)
        if (plan.first[i] <= plan.last[i]) total = SaturatingAdd(total, plan.touch[i]);
    return total;
}

void ApplyJoining(BandPlan& plan, Joining& joining) {
    for (size_t i = 0; i < plan.first.size(); ++i) {
        if (plan.first[i] > plan.last[i]) continue;
        plan.first[i] = joining.joinedAs[plan.first[i]];
        plan.last[i] = joining.joinedAs[plan.last[i]];
    }
    plan.bands.swap(joining.bands);
    plan.cost.swap(joining.costs);
    std::vector<uint32_t>().swap(plan.touch);
}

// Lists every band's objects from their runs of bands (a counting sort,
// which keeps the painting order), and drops the runs.
void ListObjects(BandPlan& plan) {
    const size_t bandCount = plan.bands.size();
    plan.offsets.assign(bandCount + 1, 0);
    for (size_t i = 0; i < plan.first.size(); ++i)
        for (uint32_t b = plan.first[i]; b <= plan.last[i] && plan.first[i] <= plan.last[i]; ++b) plan.offsets[b + 1]++;
    for (size_t b = 0; b < bandCount; ++b) plan.offsets[b + 1] += plan.offsets[b];
    plan.listed.resize(plan.offsets[bandCount]);
    std::vector<size_t> fill(plan.offsets.begin(), plan.offsets.end() - 1);
    for (size_t i = 0; i < plan.first.size(); ++i)
        for (uint32_t b = plan.first[i]; b <= plan.last[i] && plan.first[i] <= plan.last[i]; ++b)
            plan.listed[fill[b]++] = static_cast<uint32_t>(i);
    std::vector<uint32_t>().swap(plan.first);
    std::vector<uint32_t>().swap(plan.last);
}

// Paints the listed objects of one band into cr (device coordinates of the
// whole picture), clipped to clip, which holds the band. Returns 1 or the
// under callback's failing status.
int32_t PaintListed(cairo_t* cr, const EngineDrawing& state, const std::vector<size_t>& starts, const uint32_t* listed,
                 size_t count, const Fit& fit, const View& view, const Box& band, const Box& clip,
                 const PaintRules& rules) {
    SavedContext saved(cr);
    StartBand(cr, clip, !rules.aliased);
    BandPainter painter(cr, fit, band, PenLimitFor(view), rules);
    RepaintBudget budget;
    const Repaint repaint{&state, fit, view, rules, &budget};
    painter.Repaints(&repaint);
    ObjectCursor cursor(state, starts);
    Object object;
    for (size_t k = 0; k < count; ++k) {
        cursor.Load(listed[k], object);
        painter.EnterLayer(cursor.layer(), *state.layers[cursor.layer()]);
        painter.Paint(object);
    }
    painter.Finish();
    return painter.status();
}

// A band-sized Cairo surface over the given rows; its device space is the
// whole picture's (a device offset of the band's first row).
cairo_surface_t* BandSurface(unsigned char* data, int width, int rows, int stride, int firstRow) {
    cairo_surface_t* band = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, rows, stride);
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(band);
        return nullptr;
    }
    cairo_surface_set_device_offset(band, 0.0, -static_cast<double>(firstRow));
    return band;
}

// Bitmap rows (bottom-up B, G, R) of picture rows [first, first + rows) into
// xRGB cells, or back.
void BitmapRowsToCells(const BitmapRecord& bitmap, int first, int rows, int width, uint32_t* cells, int stride) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* line =
            bitmap.data.pixels + static_cast<size_t>(bitmap.rows - 1 - (first + r)) * static_cast<size_t>(bitmap.bytesPerLine);
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(cells) + static_cast<size_t>(r) * stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* bgr = line + 3 * static_cast<size_t>(x);
            out[x] = (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
        }
    }
}

void CellsToBitmapRows(const uint32_t* cells, int stride, int first, int rows, int width, BitmapRecord& bitmap) {
    for (int r = 0; r < rows; ++r) {
        uint8_t* line =
            bitmap.data.pixels + static_cast<size_t>(bitmap.rows - 1 - (first + r)) * static_cast<size_t>(bitmap.bytesPerLine);
        const uint32_t* in =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(cells) + static_cast<size_t>(r) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t cell = in[x];
            uint8_t* bgr = line + 3 * static_cast<size_t>(x);
            bgr[0] = static_cast<uint8_t>(cell);
            bgr[1] = static_cast<uint8_t>(cell >> 8);
            bgr[2] = static_cast<uint8_t>(cell >> 16);
        }
    }
}

// Where the bands go: the rows of a Cairo image, or a bitmap's 24-bit rows.
struct BandTarget {
    unsigned char* data = nullptr;   // the Cairo image, when there is one
    int stride = 0;
    BitmapRecord* bitmap = nullptr;  // else the bitmap
    int width = 0;
    int height = 0;
};

unsigned ThreadsFor(size_t objects, double rows, size_t bands) {
    int32_t asked = EnvironmentCount("GBR_PAINT_THREADS", 0);
    unsigned threads;
    if (asked > 0) {
        threads = static_cast<unsigned>(asked);
    } else {
        threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
        if (static_cast<double>(objects) * rows < kThreadedWork) threads = 1;
    }
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, std::max<size_t>(bands, 1))));
}

// Paints the drawing fitted into the view rectangle (left, top, right,
// bottom) into target, band by band. Reads the drawing only.
int32_t PaintBands(DrawingHandle* drawing, const BandTarget& target, double left, double top, double right,
                   double bottom) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    left = ClampPoint(left);
    top = ClampPoint(top);
    right = ClampPoint(right);
    bottom = ClampPoint(bottom);
    View view{left, top, right - left, bottom - top};
    if (!(view.width > 0.0) || !(view.height > 0.0)) return 1;
    return Guarded([&]() -> int32_t {
        const std::vector<size_t> starts = LayerStarts(*state);
        // The painted area: the view within the surface, in whole rows.
        BandPlan plan;
        plan.area = Box{std::max(left, 0.0), std::max(top, 0.0), std::min(right, static_cast<double>(target.width)),
                        std::min(bottom, static_cast<double>(target.height))};
        if (!(plan.area.x1 > plan.area.x0) || !(plan.area.y1 > plan.area.y0)) return 1;
        // Bands are planned kFineRows high (or as asked) and joined where
        // the picture is sparse.
        const int32_t asked = EnvironmentCount("GBR_PAINT_BAND_ROWS", 0);
        plan.rows = asked > 0 ? asked : kFineRows;
        const double areaRows = plan.area.y1 - plan.area.y0;
        size_t bandCount = static_cast<size_t>(std::ceil(areaRows / plan.rows));
        unsigned threads = ThreadsFor(starts.back(), areaRows, bandCount);

        Bounds box;
        const PaintRules rules = PaintRulesOf(drawing);
        if (!ParallelExtent(*state, starts, rules.drawing, threads, box)) return VECTOR_E_NOMEM;
        if (!box.any) return 1;  // nothing finite to paint
        Fit fit = MakeFit(box, view.left, view.top, view.width, view.height);
        for (size_t b = 0; b < bandCount; ++b) plan.bands.push_back(BandBox(plan, b));
        if (!PlanBands(*state, starts, fit, view, rules, threads, plan)) return VECTOR_E_NOMEM;
        // The bands, joined for the threads unless their height was asked.
        auto joinFor = [&](unsigned count) {
            const size_t rowBytes = 4 * static_cast<size_t>(target.width) + 4;
            const size_t fitting = BandBudget(*state) / (static_cast<size_t>(count) * rowBytes);
            const size_t rows = fitting > 2 * kBandMargin ? fitting - 2 * kBandMargin : 0;
            return JoinBands(plan, count, static_cast<int32_t>(std::clamp<size_t>(rows, kFineRows, kBandRows)));
        };
        // The bands are planned for kMaxThreads whatever the threads that
        // paint them, so that they, and so the pixels, never depend on the
        // machine or on GBR_PAINT_THREADS.
        Joining joining = asked == 0 ? joinFor(kMaxThreads) : Unjoined(plan);
        if (asked == 0) {
            // Threads must pay for themselves: objects that cross many
            // bands are painted in each, so the threads' bands must finish
            // in well under the time one thread needs for its own.
            Joining alone = joinFor(1);
            const uint64_t aloneCost = JoinedCost(plan, alone);
            const uint64_t parallel = std::min<uint64_t>(kMaxThreads, joining.bands.size());
            if (JoinedCost(plan, joining) / parallel > aloneCost / kThreadGain) {
                if (EnvironmentCount("GBR_PAINT_THREADS", 0) == 0) threads = 1;
                joining = std::move(alone);
            }
        }
        if (OnePassCost(plan) > PaintBudget(plan.area)) return VECTOR_E_BUDGET;
        ApplyJoining(plan, joining);
        ListObjects(plan);
        bandCount = plan.bands.size();

        const int width = target.width;
        std::atomic<bool> noMemory{false};
        // The busiest bands first, so that no thread is left with a heavy
        // band at the end while the others wait.
        std::vector<uint32_t> queue(bandCount);
        for (size_t b = 0; b < bandCount; ++b) queue[b] = static_cast<uint32_t>(b);
        std::stable_sort(queue.begin(), queue.end(),
                         [&](uint32_t a, uint32_t b) { return plan.cost[a] > plan.cost[b]; });
        Pieces pieces(bandCount, 1);
        bool done = RunWorkers(threads, [&](unsigned) {
            std::vector<uint32_t> cells;  // the band and its margins as xRGB cells
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
            const size_t cellsPerRow = static_cast<size_t>(stride / 4);
            const int areaTop = static_cast<int>(std::floor(plan.area.y0));
            const int areaBottom = std::min(target.height, static_cast<int>(std::ceil(plan.area.y1)));
            size_t next, end;
            while (pieces.Next(next, end)) {
                const size_t begin = queue[next];
                const Box& band = plan.bands[begin];
                const int firstRow = static_cast<int>(std::floor(band.y0));
                const int lastRow = std::min(areaBottom, static_cast<int>(std::ceil(band.y1)));
                const int rows = lastRow - firstRow;
                const size_t listedCount = plan.offsets[begin + 1] - plan.offsets[begin];
                if (rows <= 0 || listedCount == 0) continue;
                // The band is painted with margins of scratch rows, so that
                // Cairo's limits around it are never closer than the margin
                // (its stroker drops segments outside its limits, which is
                // only exact away from them); the margins are not kept.
                const int scratchTop = std::max(areaTop, firstRow - kBandMargin);
                const int scratchBottom = std::min(areaBottom, lastRow + kBandMargin);
                const Box clip{plan.area.x0, std::max(plan.area.y0, static_cast<double>(scratchTop)), plan.area.x1,
                               std::min(plan.area.y1, static_cast<double>(scratchBottom))};
                cells.resize(cellsPerRow * static_cast<size_t>(scratchBottom - scratchTop));
                uint32_t* kept = cells.data() + cellsPerRow * static_cast<size_t>(firstRow - scratchTop);
                // The margins start black; what they hold never reaches the kept rows.
                std::fill(cells.data(), kept, 0u);
                std::fill(kept + cellsPerRow * static_cast<size_t>(rows), cells.data() + cells.size(), 0u);
                if (target.data) {
                    for (int r = 0; r < rows; ++r)
                        std::memcpy(kept + cellsPerRow * static_cast<size_t>(r),
                                    target.data + static_cast<size_t>(firstRow + r) * static_cast<size_t>(target.stride),
                                    4 * static_cast<size_t>(width));
                } else {
                    BitmapRowsToCells(*target.bitmap, firstRow, rows, width, kept, stride);
                }
                cairo_surface_t* surface = BandSurface(reinterpret_cast<unsigned char*>(cells.data()), width,
                                                       scratchBottom - scratchTop, stride, scratchTop);
                if (!surface) {
                    noMemory.store(true, std::memory_order_relaxed);
                    continue;
                }
                cairo_t* cr = cairo_create(surface);
                if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
                    try {
                        PaintListed(cr, *state, starts, plan.listed.data() + plan.offsets[begin], listedCount, fit,
                                    view, band, clip, rules);
                    } catch (...) {
                        cairo_destroy(cr);
                        cairo_surface_destroy(surface);
                        throw;
                    }
                }
                if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) noMemory.store(true, std::memory_order_relaxed);
                cairo_destroy(cr);
                cairo_surface_flush(surface);
                cairo_surface_destroy(surface);
                if (target.data) {
                    for (int r = 0; r < rows; ++r)
                        std::memcpy(target.data + static_cast<size_t>(firstRow + r) * static_cast<size_t>(target.stride),
                                    kept + cellsPerRow * static_cast<size_t>(r), 4 * static_cast<size_t>(width));
                } else {
                    CellsToBitmapRows(kept, stride, firstRow, rows, width, *target.bitmap);
                }
            }
        });
        if (!done || noMemory.load()) return VECTOR_E_NOMEM;
        return 1;
    });
}

// What painting the objects that touch band in one pass costs; listed, when
// given, receives those objects' positions in drawing order (the numbering
// of LayerStarts), so that painting them need not read the others again.
uint64_t BandCost(const EngineDrawing& state, const Fit& fit, const View& view, const Box& band,
                  const PaintRules& rules, std::vector<uint32_t>* listed = nullptr) {
    BandPainter painter(nullptr, fit, band, PenLimitFor(view), rules);
    painter.Measure(true);
    uint64_t cost = 0;
    Object object;
    uint32_t position = 0;
    for (const auto& layer : state.layers) {
        for (const Entry& entry : layer->entries) {
            const uint32_t here = position++;
            LoadObjectInto(*layer, entry, object);
            painter.ResetMeasure();
            painter.Paint(object);
            if (!painter.measured()) continue;
            const Box& box = painter.measuredBox();
            const double pen = painter.measuredPen();
            if (!BandPainter::BoxTouches(box, pen, band)) continue;
            cost = SaturatingAdd(cost, SaturatingAdd(TouchCost(object, box, pen, band),
                                                     AreaCost(box, pen, band, painter.measuredStroke())));
            if (listed) listed->push_back(here);
        }
    }
    return cost;
}

// Paints the drawing fitted into the view (device coordinates of cr) in one
// pass; surface, when given, is the part of the device that exists. window,
// when given, is the part of the drawing that is fitted in place of its
// extent.
int32_t PaintDrawing(cairo_t* cr, DrawingHandle* drawing, double left, double top, double right, double bottom,
                     const Box* surface, const Bounds* window = nullptr, bool budgetOnly = false,
                     VectorPaintUnderCallback under = nullptr, void* underUser = nullptr, bool coverage = false) {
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
    PaintRules rules = PaintRulesOf(drawing);
    rules.under = under;
    rules.underUser = underUser;
    rules.coverage = coverage;
    return Guarded([&]() -> int32_t {
        Bounds box;
        if (window) {
            box = *window;
        } else if (DrawingExtent(state, rules.drawing, box) != 1) {
            return 1;  // nothing finite to paint
        }
        Fit fit = MakeFit(box, view.left, view.top, view.width, view.height);
        Box band{left, top, right, bottom};
        if (surface) {
            band.x0 = std::max(band.x0, surface->x0);
            band.y0 = std::max(band.y0, surface->y0);
            band.x1 = std::min(band.x1, surface->x1);
            band.y1 = std::min(band.y1, surface->y1);
            if (!(band.x1 > band.x0) || !(band.y1 > band.y0)) return 1;
        }
        if (budgetOnly) return BandCost(*state, fit, view, band, rules) > PaintBudget(band) ? VECTOR_E_BUDGET : 1;
        int32_t painted = 1;
        if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE) {
            // Pixels: only the objects that touch the band are read again,
            // as the threads of banded painting do (which gives the pixels
            // of painting every object). Vector surfaces keep the pass over
            // every object, so that their output stays the same operations.
            std::vector<uint32_t> listed;
            if (BandCost(*state, fit, view, band, rules, &listed) > PaintBudget(band)) return VECTOR_E_BUDGET;
            const std::vector<size_t> starts = LayerStarts(*state);
            painted = PaintListed(cr, *state, starts, listed.data(), listed.size(), fit, view, band, band, rules);
        } else {
            if (BandCost(*state, fit, view, band, rules) > PaintBudget(band)) return VECTOR_E_BUDGET;
            painted = PaintBand(cr, *state, fit, view, band, rules);
        }
        if (painted != 1) return painted;
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : VECTOR_E_NOMEM;
    });
}

// The part of cr's user space that painting can reach: its clip, which
// without a clip of the caller's is the target's extent (a band of a large
// picture, when the caller translated the context onto a band-sized
// surface). Objects that do not touch it are not painted at all.
Box ClipReach(cairo_t* cr) {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return Box{x0, y0, x1, y1};
}

// The status of the calling thread's last painting call.
thread_local int32_t tLastPaintStatus = 1;

int32_t Remembered(int32_t status) {
    tLastPaintStatus = status;
    return status;
}

}  // namespace

}  // namespace vector_engine

extern "C" int32_t VectorLastPaintStatus(void) { return vector_engine::tLastPaintStatus; }

static int32_t PaintSurface(struct BitmapSurface* surface, DrawingHandle* drawing) {
    if (!surface || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    vector_engine::BandTarget target;
    if (BitmapRecord* bitmap = BitmapSurfaceRows(surface)) {
        // No Cairo image of the whole bitmap: the bands go to its rows.
        if (!bitmap->data.pixels || bitmap->width <= 0 || bitmap->rows <= 0) return 1;
        target.bitmap = bitmap;
        target.width = bitmap->width;
        target.height = bitmap->rows;
    } else {
        auto* image = static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface));
        if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return VECTOR_E_ARGUMENT;
        cairo_surface_flush(image);
        target.data = cairo_image_surface_get_data(image);
        target.stride = cairo_image_surface_get_stride(image);
        target.width = cairo_image_surface_get_width(image);
        target.height = cairo_image_surface_get_height(image);
        if (!target.data) return VECTOR_E_ARGUMENT;
    }
    // The view rectangle is four int32 words: left, top, right, bottom.
    const int32_t* rect = drawing->viewRect;
    int32_t status = vector_engine::PaintBands(drawing, target, rect[0], rect[1], rect[2], rect[3]);
    if (!target.bitmap) cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(BitmapSurfaceCairo(surface)));
    return status;
}

static int32_t PaintContext(void* cairoContext, DrawingHandle* drawing, int32_t width, int32_t height) {
    if (!cairoContext || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    const vector_engine::Box reach = vector_engine::ClipReach(cr);
    int32_t status = vector_engine::PaintDrawing(cr, drawing, 0.0, 0.0, width, height, &reach);
    cairo_restore(cr);
    return status;
}

static int32_t PaintContextWindow(void* cairoContext, DrawingHandle* drawing, const double window[4], int32_t width,
                                  int32_t height, bool budgetOnly = false, VectorPaintUnderCallback under = nullptr,
                                  void* underUser = nullptr, bool coverage = false) {
    if (!cairoContext || !window || !vector_engine::StateOf(drawing)) return VECTOR_E_ARGUMENT;
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(window[i])) return VECTOR_E_ARGUMENT;
    if (!(window[2] >= window[0]) || !(window[3] >= window[1])) return VECTOR_E_ARGUMENT;
    vector_engine::Bounds box;
    box.Add(window[0], window[1]);
    box.Add(window[2], window[3]);
    auto* cr = static_cast<cairo_t*>(cairoContext);
    cairo_save(cr);
    const vector_engine::Box reach = vector_engine::ClipReach(cr);
    int32_t status =
        vector_engine::PaintDrawing(cr, drawing, 0.0, 0.0, width, height, &reach, &box, budgetOnly, under, underUser,
                                    coverage);
    cairo_restore(cr);
    return status;
}

// Every painting call leaves its status for VectorLastPaintStatus.
extern "C" int32_t VectorPaint(struct BitmapSurface* surface, DrawingHandle* drawing, int32_t) {
    return vector_engine::Remembered(PaintSurface(surface, drawing));
}

extern "C" int32_t VectorPaintCairo(void* cairoContext, DrawingHandle* drawing, int32_t width, int32_t height) {
    return vector_engine::Remembered(PaintContext(cairoContext, drawing, width, height));
}

extern "C" int32_t VectorPaintCairoWindow(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                          int32_t width, int32_t height) {
    return vector_engine::Remembered(PaintContextWindow(cairoContext, drawing, window, width, height));
}

extern "C" int32_t VectorCheckCairoWindowBudget(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                               int32_t width, int32_t height) {
    return vector_engine::Remembered(PaintContextWindow(cairoContext, drawing, window, width, height, true));
}

extern "C" int32_t VectorPaintCairoWindowOver(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                              int32_t width, int32_t height, VectorPaintUnderCallback under,
                                              void* user) {
    if (!under) return vector_engine::Remembered(VECTOR_E_ARGUMENT);
    return vector_engine::Remembered(
        PaintContextWindow(cairoContext, drawing, window, width, height, false, under, user));
}

extern "C" int32_t VectorPaintCairoWindowCoverage(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                                  int32_t width, int32_t height) {
    return vector_engine::Remembered(
        PaintContextWindow(cairoContext, drawing, window, width, height, false, nullptr, nullptr, true));
}
