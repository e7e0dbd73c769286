/*
 * Answers what the painters ask of a plan: whether a mask sheet is drawn, a layer's SVG id and
 * class, and the board's outline. Names rest on plan.parts, which runs parallel to plan.layers.
 * The outline is only added to the context's path, for the caller to fill or clip.
 */
#include "board_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Also true with no mask layer when maskWithoutOpenings is set; the sheet then covers the whole
// board.
bool BoardPlan::HasMask() const {
    return maskWithoutOpenings || std::find(parts.begin(), parts.end(), BoardPart::kSolderMask) != parts.end();
}

namespace {

const char* PartName(BoardPart part) {
    switch (part) {
        case BoardPart::kCopper: return "copper";
        case BoardPart::kSolderMask: return "soldermask";
        case BoardPart::kSilkscreen: return "silkscreen";
        case BoardPart::kDrill: break;
    }
    return "drill";
}

// The layer's place among the plan's layers of its part, from 1.
size_t Ordinal(const BoardPlan& plan, size_t layer) {
    return static_cast<size_t>(std::count(plan.parts.begin(), plan.parts.begin() + layer, plan.parts[layer])) + 1;
}

size_t CountOf(const BoardPlan& plan, BoardPart part) {
    return static_cast<size_t>(std::count(plan.parts.begin(), plan.parts.end(), part));
}

}  // namespace

// One top copper layer is top-copper, two are top-copper-1 and top-copper-2. The SVG painter
// replaces "copper" in this id, so the word must stay.
std::string BoardLayerId(const BoardPlan& plan, size_t layer) {
    const BoardPart part = plan.parts[layer];
    const std::string number = std::to_string(Ordinal(plan, layer));
    if (part == BoardPart::kDrill) return "drill-" + number;
    std::string id = std::string(plan.side == BoardSide::kBottom ? "bottom-" : "top-") + PartName(part);
    return CountOf(plan, part) > 1 ? id + "-" + number : id;
}

std::string BoardLayerClass(const BoardPlan& plan, size_t layer) {
    const BoardPart part = plan.parts[layer];
    if (part != BoardPart::kDrill) {
        return std::string(PartName(part)) + (plan.side == BoardSide::kBottom ? " bottom" : " top");
    }
    const int plated = plan.identities[layer].plated;
    return plated == 1 ? "drill plated" : plated == 0 ? "drill nonplated" : "drill";
}

void AddBoardShapePath(cairo_t* cr, const BoardPlan& plan, const StackView& view) {
    const double spanX = view.frame[2] - view.frame[0], spanY = view.frame[3] - view.frame[1];
    // A 100 by 50 mm frame in 1000 by 600 pixels gets min(10, 12) = 10, centred with 50 pixels
    // spare above and below.
    const double scale = std::min(view.width / spanX, view.height / spanY);
    cairo_save(cr);
    cairo_translate(cr, view.width / 2.0, view.height / 2.0);
    cairo_scale(cr, scale, -scale);
    cairo_translate(cr, -(view.frame[0] + view.frame[2]) / 2, -(view.frame[1] + view.frame[3]) / 2);
    constexpr double kRadians = std::numbers::pi / 180.0;
    for (const OutlineContour& contour : plan.shape) {
        cairo_new_sub_path(cr);
        for (const OutlineSegment& s : contour.segments) {
            if (!s.arc) {
                cairo_line_to(cr, s.from.x, s.from.y);
                cairo_line_to(cr, s.to.x, s.to.y);
            } else if (s.sweep >= 0) {
                cairo_arc(cr, s.centre.x, s.centre.y, s.radius, s.start * kRadians, (s.start + s.sweep) * kRadians);
            } else {
                // cairo_arc would raise the smaller end angle by full turns and sweep the wrong
                // way round.
                cairo_arc_negative(cr, s.centre.x, s.centre.y, s.radius, s.start * kRadians,
                                   (s.start + s.sweep) * kRadians);
            }
        }
        cairo_close_path(cr);
    }
    // The path outlives the restore but the fill rule would not, so that is set afterwards;
    // even-odd turns a contour inside another into a hole.
    cairo_restore(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
}
