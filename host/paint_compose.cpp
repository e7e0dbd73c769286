#include "host/paint_compose.h"

#include <algorithm>
#include <new>

#include "host/paint_cost.h"

namespace vector_engine {

namespace {

void SetColour(cairo_t* cr, uint32_t colour) {
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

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

// The repaints of one picture (RepaintBudget) are the drawing's earlier
// layers painted again for the exposure-off parts of group layers over an
// under callback (PaintLayersBefore): objects looked at and objects painted
// are counted. An earlier group's own exposure-off parts are repainted in
// turn, so that groups over one another would multiply the work with every
// group (a few thousand flashes of one macro at one place took minutes and
// tens of gigabytes). A board's thermal flashes repaint what lies inside
// their small holes, far less.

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
    if (ObjectsIn(layer) == 0) return false;
    Object first;
    LoadIndexed(layer, 0, first, true);
    return IsClear(first, rules);
}

// Composes device shapes into one band of the view: groups, clear runs
// and batches (each explained where it is kept).
class LayerComposer {
public:
    LayerComposer(cairo_t* cr, const Box& band, const PaintRules& rules)
        : cr_(cr), band_(band), rules_(rules), batching_(rules.aliased && rules.batch) {}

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

    // Paints a shape that touches the band, after what was painted before.
    void Paint(const DeviceShape& shape) {
        if (!Touches(shape.box, shape.pen)) return;
        Begin(shape);
        switch (shape.path) {
            case DeviceShape::Path::kSteps: AddSteps(shape.steps); break;
            case DeviceShape::Path::kOutline: AddOutline(shape); break;
            case DeviceShape::Path::kCurves: AddCurves(shape); break;
            case DeviceShape::Path::kEllipse: AddEllipse(shape.ellipse); break;
        }
        End();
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

    // Whether a shape's device box, widened by its pen, touches the band
    // (and what the painting is limited to), and may be painted within the
    // budget of a repaint.
    bool Touches(const Box& box, double penWidth) {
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

    using Op = PaintOp;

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

    // Called once a shape has passed Touches and before it adds its path;
    // shapes that are not batchable are always painted on their own.
    void Begin(const DeviceShape& shape) {
        const PaintKey key{shape.op, shape.fill, shape.line, shape.pen};
        const Box& box = shape.box;
        const bool batchable = shape.batchable;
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

    // The path of the shape being painted: into its batch, or straight
    // onto the context.
    void AddSteps(std::span<const PathStep> steps) {
        if (current_) {
            current_->steps.insert(current_->steps.end(), steps.begin(), steps.end());
        } else {
            ReplaySteps(cr_, steps);
        }
    }
    void MoveTo(const DevicePoint& p) {
        current_ ? current_->steps.push_back(PathStep{PathStep::kMove, p.x, p.y, 0.0, 0.0, 0.0})
                 : cairo_move_to(cr_, p.x, p.y);
    }
    void LineTo(const DevicePoint& p) {
        current_ ? current_->steps.push_back(PathStep{PathStep::kLine, p.x, p.y, 0.0, 0.0, 0.0})
                 : cairo_line_to(cr_, p.x, p.y);
    }

    // A large outline crosses many bands, and Cairo spends its time on
    // every point of it in every band. A vertex whose neighbours lie, with
    // it, wholly above the band (beyond the pen's reach), or wholly below
    // it, is left out: the edge that replaces its two edges stays on that
    // side too, so no row of the band is crossed by an edge or reached by a
    // pen that was not there before, and every edge the band sees keeps its
    // exact end points. The band's pixels are those of the whole outline in
    // aliased painting; antialiased, Cairo's coverage of a band's pixels was
    // seen to change when edges far from them went, so nothing is left out.
    void AddOutline(const DeviceShape& shape) {
        constexpr size_t kWorthIt = 16;
        const std::span<const DevicePoint> p = shape.points;
        const size_t count = p.size();
        MoveTo(p[0]);
        if (!rules_.aliased || count < kWorthIt) {
            for (size_t i = 1; i < count; ++i) LineTo(p[i]);
        } else {
            const double reach = shape.pen * 0.5 + kCullSlack + 1.0;
            const double above = band_.y0 - reach, below = band_.y1 + reach;
            auto side = [&](const DevicePoint& q) { return q.y < above ? -1 : (q.y > below ? 1 : 0); };
            int previous = side(p[0]);
            int current = side(p[1]);
            for (size_t i = 1; i + 1 < count; ++i) {
                const int next = side(p[i + 1]);
                if (current == 0 || current != previous || current != next) LineTo(p[i]);
                previous = current;
                current = next;
            }
            LineTo(p[count - 1]);
        }
        if (shape.closed) current_ ? current_->steps.push_back(PathStep{PathStep::kClose, 0, 0, 0, 0, 0}) : cairo_close_path(cr_);
    }

    // Points with type bytes: move (6, 7), line (2, 3), curve (4, 5: three
    // points per segment); an odd type closes the figure after its segment.
    // A figure that does not begin with a move begins at its first point; a
    // curve short of points is drawn as lines. Never batched.
    void AddCurves(const DeviceShape& shape) {
        const std::span<const DevicePoint> points = shape.points;
        const std::span<const uint8_t> types = shape.types;
        const size_t count = std::min(points.size(), types.size());
        for (size_t i = 0; i < count;) {
            const uint8_t type = types[i];
            const uint8_t base = static_cast<uint8_t>(type & ~1u);
            const DevicePoint& p = points[i];
            if (i == 0 || base == kPathMove) {
                cairo_move_to(cr_, p.x, p.y);
                if (type == kPathMoveClose) cairo_close_path(cr_);
                ++i;
                continue;
            }
            if (base == kPathCurve && i + 2 < count) {
                const DevicePoint& q = points[i + 1];
                const DevicePoint& e = points[i + 2];
                cairo_curve_to(cr_, p.x, p.y, q.x, q.y, e.x, e.y);
                if (types[i + 2] & 1u) cairo_close_path(cr_);
                i += 3;
                continue;
            }
            cairo_line_to(cr_, p.x, p.y);
            if (type & 1u) cairo_close_path(cr_);
            ++i;
        }
    }

    // The unit circle under the ellipse's transform; the path keeps its
    // device coordinates after the matrix is restored. Never batched.
    void AddEllipse(const DeviceShape::Ellipse& e) {
        cairo_save(cr_);
        cairo_translate(cr_, e.x, e.y);
        cairo_rotate(cr_, e.turn);
        cairo_scale(cr_, e.rx, e.ry);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
        cairo_close_path(cr_);
        cairo_restore(cr_);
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

    cairo_t* cr_;
    Box band_;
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
};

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

// GBR_PAINT_BATCH=0 paints every object on its own, for tests that compare
// batches with objects painted one by one.
bool BatchingAllowed() { return EnvironmentCount("GBR_PAINT_BATCH", 1) != 0; }

}  // namespace

PaintRules PaintRulesOf(const DrawingHandle* drawing) {
    PaintRules rules;
    rules.aliased = drawing->paintOption != 1;
    rules.batch = BatchingAllowed();
    rules.drawing = DrawingRulesOf(drawing);
    return rules;
}

int32_t PaintLayers(cairo_t* cr, const EngineDrawing& state, const Fit& fit, const View& view, const Box& band,
                    const PaintRules& rules, size_t layerEnd, const std::vector<Box>* near, RepaintBudget* budget) {
    SavedContext saved(cr);
    StartBand(cr, band, !rules.aliased);
    LayerComposer composer(cr, band, rules);
    composer.PaintOnlyNear(near);
    RepaintBudget own;
    const Repaint repaint{&state, fit, view, rules, budget ? budget : &own};
    composer.Repaints(&repaint);
    composer.Spends(budget);
    ShapeMaker maker(fit, PenRuleOf(fit, view, rules));
    DeviceShape shape;
    Object object;
    for (size_t l = 0; l < std::min(layerEnd, state.layers.size()) && composer.status() == 1; ++l) {
        const Layer& layer = *state.layers[l];
        composer.EnterLayer(l, layer);
        for (size_t i = 0; i < ObjectsIn(layer); ++i) {
            if (budget) {
                if (budget->visits == 0 || composer.status() != 1) {
                    composer.Refuse();
                    break;
                }
                --budget->visits;
            }
            LoadIndexed(layer, i, object, true);
            if (maker.Make(object, shape)) composer.Paint(shape);
        }
    }
    composer.Finish();
    return composer.status();
}

namespace {

int32_t PaintLayersBefore(cairo_t* cr, const Repaint& repaint, size_t layerEnd, const std::vector<Box>& near) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    if (!(x1 > x0) || !(y1 > y0)) return 1;
    const std::vector<Box> boxes = near;  // the caller's run is cleared after
    return PaintLayers(cr, *repaint.state, repaint.fit, repaint.view, Box{x0, y0, x1, y1}, repaint.rules, layerEnd,
                       &boxes, repaint.budget);
}

}  // namespace

std::vector<size_t> LayerStarts(const EngineDrawing& state) {
    std::vector<size_t> starts;
    starts.reserve(state.layers.size() + 1);
    size_t total = 0;
    for (const auto& layer : state.layers) {
        starts.push_back(total);
        total += ObjectsIn(*layer);
    }
    starts.push_back(total);
    return starts;
}

size_t ObjectCursor::Seek(size_t position) {
    if (position < starts_[layer_] || position >= starts_[layer_ + 1]) {
        layer_ = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
    }
    return layer_;
}

void ObjectCursor::Load(size_t position, Object& object) {
    const Layer& layer = *state_.layers[Seek(position)];
    LoadIndexed(layer, position - starts_[layer_], object, true);
}

int32_t PaintListed(cairo_t* cr, const EngineDrawing& state, const std::vector<size_t>& starts, const uint32_t* listed,
                    size_t count, const Fit& fit, const View& view, const Box& band, const Box& clip,
                    const PaintRules& rules, const ShapeStore* shapes) {
    SavedContext saved(cr);
    StartBand(cr, clip, !rules.aliased);
    LayerComposer composer(cr, band, rules);
    RepaintBudget budget;
    const Repaint repaint{&state, fit, view, rules, &budget};
    composer.Repaints(&repaint);
    ShapeMaker maker(fit, PenRuleOf(fit, view, rules));
    DeviceShape shape;
    ObjectCursor cursor(state, starts);
    Object object;
    for (size_t k = 0; k < count; ++k) {
        const size_t layer = cursor.Seek(listed[k]);
        composer.EnterLayer(layer, *state.layers[layer]);
        if (shapes && shapes->Find(listed[k], shape)) {
            composer.Paint(shape);
            continue;
        }
        cursor.Load(listed[k], object);
        if (maker.Make(object, shape)) composer.Paint(shape);
    }
    composer.Finish();
    return composer.status();
}

}  // namespace vector_engine
