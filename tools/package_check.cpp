/*
 * Judges a fabrication package as a whole and gathers facts about its drills. SummarisePackage
 * first lets ReadPackageDrill fill in the drill layers, because the later checks read those
 * fields. CheckFiles and CheckMissing then look at the layers one by one and as a set.
 * CheckPlacement compares extents with a reference box, taken from the outline's closed contours
 * or, failing that, from the copper. The checks append to one list of findings, which is finally
 * put in order, errors first. Boxes are four doubles in millimetres: least x, least y, greatest x,
 * greatest y.
 */
#include "package_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "board_outline.h"
#include "drill_report.h"
#include "host/records.h"
#include "host/vector.h"
#include "tooling.h"

namespace drill = gbr::drill;

namespace {

constexpr double kMmPerInch = 25.4;
// Outline pieces whose ends lie this close join.
constexpr double kJoinMm = 0.05;
// Artwork may reach this far past the outline's centre line (half a thick
// outline stroke, a pad touching the edge) before it counts as outside.
constexpr double kEdgeMm = 0.25;
// A layer less than this share of whose extent lies on the board is off it.
constexpr double kOnBoardShare = 0.5;

double MmPerUnit(const DrawingHandle* drawing) { return drawing->unit == DRAWING_UNIT_MM ? 1.0 : kMmPerInch; }

struct Pieces {
    const DrawingHandle* drawing;
    std::vector<OutlineSegment> segments;
};

// The outline layer's strokes as pieces in millimetres.
int32_t CollectPiece(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    Pieces& p = *static_cast<Pieces*>(user);
    const double s = MmPerUnit(p.drawing);
    if (entry->kind == kObjectLine) {
        LineObject line;
        if (VectorGetObjectData(drawing, entry, entry->kind, &line) == 1) {
            p.segments.push_back(LineSegment({line.p0.x * s, line.p0.y * s}, {line.p1.x * s, line.p1.y * s}));
        }
    } else if (entry->kind == kObjectArc) {
        ArcObject arc;
        if (VectorGetObjectData(drawing, entry, entry->kind, &arc) == 1) {
            // Only lengths are scaled; the angles are the same in either unit.
            p.segments.push_back(ArcSegment({arc.centre.x * s, arc.centre.y * s}, arc.radius * s, arc.start, arc.sweep));
        }
    } else if (entry->kind == kObjectPolyline) {
        PolylineObject poly;
        if (VectorGetObjectData(drawing, entry, entry->kind, &poly) == 1) {
            for (int32_t i = 1; i < poly.count; i++) {
                const ObjectPoint& a = poly.points[i - 1];
                const ObjectPoint& b = poly.points[i];
                p.segments.push_back(LineSegment({a.x * s, a.y * s}, {b.x * s, b.y * s}));
            }
            VectorFreeObjectData(entry->kind, &poly);
        }
    }
    return 1;
}

// The board's extent: that of the outline's closed contours. False with a
// finding when the outline cannot be loaded or does not close.
bool BoardBox(const FilterLibrary& filter, const PackageLayer& outline, double box[4], std::vector<Finding>& out) {
    EngineDrawingHolder holder;
    if (LoadDrawing(filter, outline.file.path, holder.get(), DRAWING_GEOMETRY_EXACT) != 1) return false;
    Pieces pieces{holder.get(), {}};
    VectorEnumObjects(holder.get(), CollectPiece, &pieces, 0);
    const OutlineJoin join = JoinOutline(pieces.segments, kJoinMm);
    // One closed contour is enough for an extent; strokes left open are then only a warning. With
    // none closed the outline is an error and gives no box.
    if (ContoursBox(join.contours, box)) {
        if (join.openChains > 0) {
            out.push_back({"outline-open", Severity::kWarning, outline.file.name,
                           std::to_string(join.openPieces) + " of its strokes do not close into a contour"});
        }
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "the outline does not close: a gap of %.3f mm at (%.3f, %.3f) mm", join.widestGap,
                  join.gapAt.x, join.gapAt.y);
    out.push_back({"outline-open", Severity::kError, outline.file.name, pieces.segments.empty() ? "the outline has no strokes" : text});
    return false;
}

// Returns 1 for plated, 0 for non-plated, -1 for mixed. The tool's own word wins over the file's,
// and fromLayer counts only when both are unknown: an unknown tool in a plated file gives 1 even
// if fromLayer is 0.
int PlatingOf(drill::Plating tool, drill::Plating file, int fromLayer) {
    const drill::Plating p = tool != drill::Plating::kUnknown ? tool : file;
    if (p == drill::Plating::kPlated) return 1;
    if (p == drill::Plating::kNonPlated) return 0;
    if (p == drill::Plating::kMixed) return -1;
    return fromLayer;
}

// Two integer and four decimal digits with leading zeros read "2:4 leading zeros". With decimal
// points the zero rule is left out, since the coordinates show their own scale.
std::string DrillFormat(const drill::Drill& d) {
    std::string text = std::to_string(d.integerDigits) + ":" + std::to_string(d.decimalDigits);
    if (d.decimalPoints) return text + " decimal points";
    return text + (d.zeros == drill::Zeros::kLeading ? " leading zeros" : " trailing zeros");
}

// Reads a drill file of the package: its facts and its holes into the summary.
void ReadPackageDrill(PackageLayer& layer, DrillSummary& summary, std::map<std::pair<long long, int>, DrillSize>& sizes) {
    drill::Drill d;
    int32_t status = 0;
    std::string error;
    if (!ReadDrillFile(layer.file.path, d, status, error)) {
        layer.reason = error;
        return;
    }
    layer.readable = true;
    // A status that is neither read nor empty leaves both flags false and gives a reason. The
    // facts and holes in d are recorded in each case.
    layer.usable = status == drill::kDrillRead;
    layer.empty = status == drill::kDrillEmpty;
    if (!layer.usable && !layer.empty) layer.reason = DrillFailureText(layer.file.name, status);
    layer.units = d.inch ? "inch" : "mm";
    layer.format = DrillFormat(d);
    const double s = d.inch ? kMmPerInch : 1.0;
    summary.files++;
    // Widens the layer's extent by a circle. The first circle sets the box, as there is nothing to
    // compare with yet: a hole at (10, 20) with radius 0.5 gives 9.5, 19.5, 10.5, 20.5.
    auto grow = [&layer](double x, double y, double r) {
        double* e = layer.extent;
        if (!layer.hasExtent) {
            e[0] = x - r, e[1] = y - r, e[2] = x + r, e[3] = y + r;
            layer.hasExtent = true;
            return;
        }
        e[0] = std::min(e[0], x - r), e[1] = std::min(e[1], y - r);
        e[2] = std::max(e[2], x + r), e[3] = std::max(e[3], y + r);
    };
    // Groups by diameter in whole micrometres and by plating, so sizes match across files and
    // units: 0.0315 inch is 0.8001 mm, rounds to 800 and joins the 0.8 mm entry. The returned
    // reference stays valid as entries are added, since std::map does not move them.
    auto size = [&](int32_t tool, bool slot) -> DrillSize& {
        const drill::Tool& t = d.tools[static_cast<size_t>(tool)];
        const double mm = drill::DrawnDiameter(d, t) * s;
        const int plated = PlatingOf(t.plating, d.plating, layer.layer.plated);
        DrillSize& entry = sizes[{std::llround(mm * 1000), plated}];
        entry.diameterMm = std::round(mm * 1000) / 1000;
        entry.plated = plated;
        (slot ? entry.slots : entry.holes)++;
        return entry;
    };
    for (const drill::Hole& h : d.holes) {
        const DrillSize& entry = size(h.tool, false);
        grow(h.x * s, h.y * s, entry.diameterMm / 2);
        summary.holes++;
        (entry.plated == 1 ? summary.platedHoles : entry.plated == 0 ? summary.nonPlatedHoles : summary.unknownHoles)++;
        if (summary.smallestHoleMm == 0.0 || entry.diameterMm < summary.smallestHoleMm) {
            summary.smallestHoleMm = entry.diameterMm;
        }
    }
    // A straight slot's box is that of the circles at its two ends. Slots enter the sizes but not
    // the plated and non-plated tallies or the smallest hole.
    for (const drill::Slot& slot : d.slots) {
        const DrillSize& entry = size(slot.tool, true);
        grow(slot.x0 * s, slot.y0 * s, entry.diameterMm / 2);
        grow(slot.x1 * s, slot.y1 * s, entry.diameterMm / 2);
        summary.slots++;
    }
}

// Common area of two boxes: 0, 0, 10, 10 and 5, 5, 20, 20 share 5 by 5, giving 25. Both sides are
// tested because two negative ones, from boxes apart in x and y, would multiply into a positive
// area.
double Overlap(const double* a, const double* b) {
    const double w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const double h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    return w > 0 && h > 0 ? w * h : 0.0;
}

std::string Mm(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Whether the layer is the board's own artwork, which must lie on it.
bool OnTheBoard(const LayerIdentity& id) {
    return id.type == LayerType::kCopper || id.type == LayerType::kSolderMask || id.type == LayerType::kPaste ||
           id.type == LayerType::kSilkscreen || id.type == LayerType::kDrill;
}

// Every layer of the board's artwork against the board's extent (or, with
// no outline, against the copper's).
void CheckPlacement(const std::vector<PackageLayer>& layers, const double* board, bool outline,
                    std::vector<Finding>& out) {
    for (const PackageLayer& l : layers) {
        if (!l.hasExtent || !OnTheBoard(l.layer)) continue;
        const double* e = l.extent;
        const double area = std::max((e[2] - e[0]) * (e[3] - e[1]), 1e-12);
        // On a board from (0, 0) to (100, 80), a layer from (60, 0) to (160, 80) shares 3200 of
        // its 8000 square millimetres, under half, and is reported.
        if (Overlap(e, board) < kOnBoardShare * area) {
            out.push_back({"misaligned", Severity::kError, l.file.name,
                           "its artwork, from (" + Mm(e[0]) + ", " + Mm(e[1]) + ") to (" + Mm(e[2]) + ", " + Mm(e[3]) +
                               ") mm, lies mostly off the board, from (" + Mm(board[0]) + ", " + Mm(board[1]) + ") to (" +
                               Mm(board[2]) + ", " + Mm(board[3]) + ") mm"});
            continue;
        }
        // The greatest overhang of the four sides, negative when the layer lies inside. An extent
        // reaching x = 100.4 on a board ending at 100 overhangs by 0.4 and is reported.
        const double beyond = std::max({board[0] - e[0], board[1] - e[1], e[2] - board[2], e[3] - board[3]});
        if (outline && beyond > kEdgeMm) {
            // Legend hanging over the edge is untidy; copper, mask, paste or
            // holes there are cut off.
            const Severity severity =
                l.layer.type == LayerType::kSilkscreen ? Severity::kWarning : Severity::kError;
            out.push_back({"outside-outline", severity, l.file.name,
                           "its artwork reaches " + Mm(beyond) + " mm beyond the board outline"});
        }
    }
}

// kNone as the side matches any side. A layer counts by its identity alone, even if it cannot be
// read; CheckFiles reports that.
bool Has(const std::vector<PackageLayer>& layers, LayerType type, BoardSide side) {
    return std::any_of(layers.begin(), layers.end(), [&](const PackageLayer& l) {
        return l.layer.type == type && (side == BoardSide::kNone || l.layer.side == side);
    });
}

void CheckMissing(const std::vector<PackageLayer>& layers, std::vector<Finding>& out) {
    if (!Has(layers, LayerType::kOutline, BoardSide::kNone)) {
        out.push_back({"missing-outline", Severity::kError, "", "no layer of the package is the board outline"});
    }
    const bool copper = Has(layers, LayerType::kCopper, BoardSide::kNone);
    // Only a side that has copper is asked for a mask, so a single-sided board draws no warning
    // for its bare side.
    for (BoardSide side : {BoardSide::kTop, BoardSide::kBottom}) {
        if (Has(layers, LayerType::kCopper, side) && !Has(layers, LayerType::kSolderMask, side)) {
            out.push_back({"missing-soldermask", Severity::kWarning, "",
                           std::string("the ") + BoardSideName(side) + " copper has no solder mask layer"});
        }
    }
    if (copper && !Has(layers, LayerType::kDrill, BoardSide::kNone)) {
        out.push_back({"missing-drill", Severity::kWarning, "", "the package has copper but no drill file"});
    }
}

void CheckFiles(const std::vector<PackageLayer>& layers, std::vector<Finding>& out) {
    std::set<std::string> units, formats;
    for (const PackageLayer& l : layers) {
        if (!l.readable) {
            out.push_back({"unreadable", Severity::kError, l.file.name, l.reason.empty() ? "cannot be read" : l.reason});
            continue;
        }
        if (!l.gerber && !l.drill) {
            out.push_back({"not-gerber-or-excellon", Severity::kWarning, l.file.name, "neither Gerber nor Excellon"});
            continue;
        }
        // Tested before usable, because an empty drill file has usable false too and would
        // otherwise be reported as an error.
        if (l.empty) {
            out.push_back({"empty-layer", Severity::kWarning, l.file.name, "it draws nothing"});
        } else if (!l.usable) {
            out.push_back({"unusable", Severity::kError, l.file.name, l.reason});
        }
        if (l.undefinedApertures > 0) {
            out.push_back({"undefined-apertures", Severity::kError, l.file.name,
                           "it uses " + std::to_string(l.undefinedApertures) + " undefined aperture" +
                               (l.undefinedApertures == 1 ? "" : "s")});
        }
        if (l.layer.type == LayerType::kOther && !l.layer.note.empty()) {
            out.push_back({"unidentified-layer", Severity::kWarning, l.file.name, l.layer.note});
        }
        if (!l.units.empty()) units.insert(l.units);
        // Drill formats are left out, so they are not set against those of the Gerber layers.
        // Units are compared across both.
        if (l.gerber && !l.format.empty()) formats.insert(l.format);
    }
    auto join = [](const std::set<std::string>& set) {
        std::string text;
        for (const std::string& s : set) text += (text.empty() ? "" : ", ") + s;
        return text;
    };
    if (units.size() > 1) out.push_back({"mixed-units", Severity::kWarning, "", "the files use " + join(units)});
    if (formats.size() > 1) {
        out.push_back({"mixed-formats", Severity::kWarning, "", "the Gerber files use formats " + join(formats)});
    }
}

// The copper layers' extent together: the board's stand-in without an outline.
bool CopperBox(const std::vector<PackageLayer>& layers, double box[4]) {
    bool any = false;
    for (const PackageLayer& l : layers) {
        if (l.layer.type != LayerType::kCopper || !l.hasExtent) continue;
        // The first copper layer sets the box; later ones lower its first two values and raise its
        // last two: 0, 0, 50, 40 and -1, 2, 48, 45 give -1, 0, 50, 45.
        for (int k = 0; k < 4; k++) box[k] = !any ? l.extent[k] : k < 2 ? std::min(box[k], l.extent[k]) : std::max(box[k], l.extent[k]);
        any = true;
    }
    return any;
}

}  // namespace

PackageSummary SummarisePackage(const FilterLibrary& filter, std::vector<PackageLayer>& layers) {
    PackageSummary summary;
    std::vector<LayerIdentity> ids;
    std::map<std::pair<long long, int>, DrillSize> sizes;
    for (PackageLayer& l : layers) {
        if (l.drill) ReadPackageDrill(l, summary.drills, sizes);
        // One identity is added per layer, in the same order, so the indices in summary.stack can
        // be used on layers below.
        ids.push_back(l.layer);
    }
    for (const auto& [key, size] : sizes) summary.drills.sizes.push_back(size);
    summary.stack = StackOrder(ids);
    std::vector<Finding> found;
    CheckFiles(layers, found);
    CheckMissing(layers, found);
    // The first usable outline in stack order settles the board. If it does not close, no other is
    // tried, and boardFrom still names it.
    for (size_t i : summary.stack) {
        if (layers[i].layer.type != LayerType::kOutline || !layers[i].usable) continue;
        summary.boardFrom = layers[i].file.name;
        summary.hasBoard = BoardBox(filter, layers[i], summary.board, found);
        break;
    }
    // Filled only if CopperBox returns true; with neither a board box nor a copper extent,
    // placement is not checked.
    double reference[4];
    if (summary.hasBoard) {
        CheckPlacement(layers, summary.board, true, found);
    } else if (CopperBox(layers, reference)) {
        CheckPlacement(layers, reference, false, found);
    }
    // Two passes put errors first and keep the order of the checks within each severity. A finding
    // of a third severity would be dropped here.
    for (Severity severity : {Severity::kError, Severity::kWarning}) {
        for (const Finding& f : found) {
            if (f.severity == severity) summary.findings.push_back(f);
        }
    }
    for (const Finding& f : summary.findings) (f.severity == Severity::kError ? summary.errors : summary.warnings)++;
    return summary;
}
