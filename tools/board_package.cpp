#include "board_package.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "host/vector.h"
#include "load_report.h"
#include "objectstyle.h"
#include "package.h"
#include "tooling.h"

namespace {

// Outline ends closer than this join (mm), or the widest stroke of the
// outline where that is more: two round ends that far apart still touch,
// so the strokes look joined, and are (Eagle's chords of arcs end up to
// 0.19 mm from the lines they meet, drawn 0.2 mm wide).
constexpr double kJoinToleranceMm = 0.05;
// A chain of the outline open by no more than this (mm) is closed across
// its gap, with a warning; a wider gap leaves the board to the artwork's
// extent.
constexpr double kBridgeMm = 1.0;

OutlinePoint Mm(const ObjectPoint& p, double mmPerUnit) { return {p.x * mmPerUnit, p.y * mmPerUnit}; }

void AddPolyline(const ObjectPoint* points, int32_t count, bool closed, double mmPerUnit,
                 std::vector<OutlineSegment>& pieces) {
    for (int32_t i = 1; i < count; i++) pieces.push_back(LineSegment(Mm(points[i - 1], mmPerUnit), Mm(points[i], mmPerUnit)));
    if (closed && count > 2) pieces.push_back(LineSegment(Mm(points[count - 1], mmPerUnit), Mm(points[0], mmPerUnit)));
}

// A path's figures as lines between its points (a Bezier's control points
// stand for its curve, which an outline rarely has).
void AddPath(const PathObject& path, double mmPerUnit, std::vector<OutlineSegment>& pieces) {
    int32_t figure = 0;  // where the current figure starts
    for (int32_t i = 0; i < path.count; i++) {
        const uint8_t type = path.types[i];
        if ((type & ~1) == kPathMove) {
            figure = i;
        } else if (i > 0) {
            pieces.push_back(LineSegment(Mm(path.points[i - 1], mmPerUnit), Mm(path.points[i], mmPerUnit)));
        }
        if ((type & 1) && i > figure) {
            pieces.push_back(LineSegment(Mm(path.points[i], mmPerUnit), Mm(path.points[figure], mmPerUnit)));
        }
    }
}

const char* SideWord(BoardSide side) { return side == BoardSide::kBottom ? "bottom" : "top"; }

// The part a file plays in the view of one side, or false when that side
// does not show it.
bool PartFor(const LayerIdentity& identity, BoardSide side, BoardPart& part) {
    switch (identity.type) {
        case LayerType::kCopper: part = BoardPart::kCopper; break;
        case LayerType::kSolderMask: part = BoardPart::kSolderMask; break;
        case LayerType::kSilkscreen: part = BoardPart::kSilkscreen; break;
        case LayerType::kDrill: part = BoardPart::kDrill; return true;
        default: return false;
    }
    return identity.side == side;
}

// Loads a file; 1, 0 for an empty layer (said on stderr, with what it
// means: emptyMeans), or the exit status of a failure (reported) as a
// negative number. quiet: nothing said (a layer that may help, but need
// not).
int Load(const FilterLibrary& filter, const PackageFile& member, int32_t geometry, StackLayer& layer,
         bool quiet = false, const char* emptyMeans = "left out of the board view") {
    const std::string& file = member.Label();
    layer.file = file;
    layer.drawing = std::make_unique<EngineDrawingHolder>();
    struct stat info;
    if (stat(member.path.c_str(), &info) == 0) layer.modified = info.st_mtime;
    FileReport report;
    const int32_t status = LoadDrawing(filter, member.path, layer.drawing->get(), geometry, report.get());
    layer.mmPerUnit = layer.drawing->get()->unit == DRAWING_UNIT_MM ? 1.0 : 25.4;
    if (quiet) return status == 1 ? 1 : 0;
    const int32_t outcome = LoadOutcome(file, status, *report);
    if (outcome == FILTER_OUTCOME_EMPTY) {
        std::fprintf(stderr, "gbrtool: %s: warning: %s; %s\n", file.c_str(),
                     FileWarnings(status, *report).front().text.c_str(), emptyMeans);
        return 0;
    }
    if (status != 1) return -ReportLoadFailure(file, status, *report);
    layer.warnings = LoadWarnings(file, status, *report, layer.drawing->get());
    return 1;
}

// The board's shape from the outline layers, or false with the reason.
// notes: the layers may hold strokes beside the board's edge (a drawing
// layer's); else open strokes beyond the closed contours mean that the
// board's edge itself is open.
bool ShapeFromOutlines(std::vector<StackLayer>& outlines, std::vector<OutlineContour>& shape, std::string& reason,
                       bool notes = false) {
    std::vector<OutlineSegment> pieces;
    double widest = 0;
    for (StackLayer& outline : outlines) {
        double wide = 0;
        const std::vector<OutlineSegment> more = OutlinePieces(outline.drawing->get(), outline.mmPerUnit, wide);
        pieces.insert(pieces.end(), more.begin(), more.end());
        widest = std::max(widest, wide);
    }
    const OutlineJoin join = JoinOutline(pieces, std::max(kJoinToleranceMm, widest), kBridgeMm);
    // Open strokes around the closed contours: the board's own edge is
    // among them, and the contours are only its cut-outs. (Open strokes
    // beside the board, such as the layer's name Altium writes above it,
    // are notes.)
    double box[4];
    const bool edgeOpen = !notes && join.openChains > 0 && ContoursBox(join.contours, box) &&
                          join.openBox[0] <= box[0] && join.openBox[1] <= box[1] && join.openBox[2] >= box[2] &&
                          join.openBox[3] >= box[3];
    if (join.contours.empty() || edgeOpen) {
        char text[160];
        if (join.openChains > 0) {
            std::snprintf(text, sizeof text, "the outline does not close (a gap of %.3f mm at %.3f, %.3f mm)",
                          join.widestGap, join.gapAt.x, join.gapAt.y);
        } else {
            std::snprintf(text, sizeof text, "the outline has no strokes that bound an area");
        }
        reason = text;
        return false;
    }
    shape = join.contours;
    if (join.bridged > 0) {
        std::fprintf(stderr,
                     "gbrtool: warning: %s: the outline has a gap of %.3f mm at %.3f, %.3f mm; the board is closed "
                     "across it\n",
                     outlines[0].file.c_str(), join.widestBridge, join.bridgeAt.x, join.bridgeAt.y);
    }
    return true;
}

OutlineContour Rectangle(const double box[4]) {
    OutlineContour r;
    const OutlinePoint a{box[0], box[1]}, b{box[2], box[1]}, c{box[2], box[3]}, d{box[0], box[3]};
    r.segments = {LineSegment(a, b), LineSegment(b, c), LineSegment(c, d), LineSegment(d, a)};
    std::copy(box, box + 4, r.box);
    r.area = (box[2] - box[0]) * (box[3] - box[1]);
    return r;
}

// Without an outline layer, a drawing layer (an Altium mechanical layer, a
// fabrication drawing) often holds the board's edge as a closed loop
// beside its notes: its largest contour is the board's shape when that
// covers most of the copper's artwork (the copper's own notes, such as
// Altium's layer names above the board, may lie outside it). Said on
// stderr when taken.
bool ShapeFromDrawings(const FilterLibrary& filter, int32_t geometry, const std::vector<PackageFile>& drawings,
                       BoardPlan& plan, double extent[4]) {
    double art[4] = {0, 0, 0, 0};  // the copper's extent
    bool any = false;
    for (size_t l = 0; l < plan.layers.size(); l++) {
        double bounds[4];
        if (plan.parts[l] != BoardPart::kCopper || VectorGetExtent(plan.layers[l].drawing->get(), bounds) != 1)
            continue;
        for (int k = 0; k < 4; k++) {
            bounds[k] *= plan.layers[l].mmPerUnit;
            art[k] = !any ? bounds[k] : k < 2 ? std::min(art[k], bounds[k]) : std::max(art[k], bounds[k]);
        }
        any = true;
    }
    if (!any) return false;
    const double artArea = (art[2] - art[0]) * (art[3] - art[1]);
    for (const PackageFile& file : drawings) {
        std::vector<StackLayer> layer(1);
        std::string reason;
        std::vector<OutlineContour> contours;
        if (Load(filter, file, geometry, layer[0], true) != 1 || !ShapeFromOutlines(layer, contours, reason, true)) continue;
        const OutlineContour& board = contours.front();  // the outermost and largest
        const double w = std::min(board.box[2], art[2]) - std::max(board.box[0], art[0]);
        const double h = std::min(board.box[3], art[3]) - std::max(board.box[1], art[1]);
        if (!(w > 0 && h > 0 && w * h >= 0.5 * artArea)) continue;
        // Its loops inside are parts' outlines as often as cut-outs: the
        // board is the outer loop alone.
        plan.shape = {board};
        ContoursBox(plan.shape, extent);
        std::fprintf(stderr, "gbrtool: %s: no outline layer; the board's shape is this drawing's closed outline\n",
                     file.Label().c_str());
        return true;
    }
    return false;
}

// Puts the layers in the order the board is built up: copper, mask,
// silkscreen, drills.
void Order(BoardPlan& plan) {
    std::vector<size_t> order(plan.layers.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return plan.parts[a] < plan.parts[b]; });
    BoardPlan sorted;
    for (size_t i : order) {
        sorted.layers.push_back(std::move(plan.layers[i]));
        sorted.parts.push_back(plan.parts[i]);
        sorted.identities.push_back(plan.identities[i]);
    }
    plan.layers = std::move(sorted.layers);
    plan.parts = std::move(sorted.parts);
    plan.identities = std::move(sorted.identities);
}

}  // namespace

std::vector<OutlineSegment> OutlinePieces(DrawingHandle* drawing, double mmPerUnit, double& widestMm) {
    std::vector<ObjectEntry> entries;
    VectorEnumObjects(
        drawing,
        [](DrawingHandle*, const ObjectEntry* entry, void* user) -> int32_t {
            static_cast<std::vector<ObjectEntry>*>(user)->push_back(*entry);
            return 1;
        },
        &entries, 0);
    std::vector<OutlineSegment> pieces;
    widestMm = 0;
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    for (const ObjectEntry& entry : entries) {
        std::memset(record, 0, sizeof record);
        if (VectorGetObjectData(drawing, &entry, entry.kind, record) != 1) continue;
        const RecordStyle style = StyleOf(entry.kind, record);
        if (style.pen && style.pen->color != 0 && !style.brush) {
            widestMm = std::max(widestMm, style.pen->width1 / 1.0e6 * mmPerUnit);
        }
        const bool dark = (style.pen && style.pen->color != 0) || (style.brush && style.brush->color != 0);
        if (dark && entry.kind == kObjectLine) {
            const auto& line = *reinterpret_cast<const LineObject*>(record);
            pieces.push_back(LineSegment(Mm(line.p0, mmPerUnit), Mm(line.p1, mmPerUnit)));
        } else if (dark && entry.kind == kObjectArc) {
            const auto& arc = *reinterpret_cast<const ArcObject*>(record);
            pieces.push_back(ArcSegment(Mm(arc.centre, mmPerUnit), arc.radius * mmPerUnit, arc.start, arc.sweep));
        } else if (dark && entry.kind == kObjectPolyline) {
            const auto& line = *reinterpret_cast<const PolylineObject*>(record);
            AddPolyline(line.points, line.count, false, mmPerUnit, pieces);
        } else if (dark && entry.kind == kObjectPolygon) {
            const auto& polygon = *reinterpret_cast<const PolygonObject*>(record);
            AddPolyline(polygon.points, polygon.count, true, mmPerUnit, pieces);
        } else if (dark && entry.kind == kObjectPath) {
            AddPath(*reinterpret_cast<const PathObject*>(record), mmPerUnit, pieces);
        }
        VectorFreeObjectData(entry.kind, record);
    }
    return pieces;
}

int BuildBoardPlan(const FilterLibrary& filter, const BoardRequest& request, BoardPlan& plan, double extent[4]) {
    Package package;
    std::string error;
    if (!OpenPackage(request.inputs, package, error)) {
        std::fprintf(stderr, "gbrtool: %s\n", error.c_str());
        return 1;
    }
    WarnOfUnusableJob(package);
    const std::vector<LayerIdentity> identities = IdentifyLayers(package.files, package.jobText);
    plan.side = request.side;
    std::vector<StackLayer> outlines;
    std::vector<PackageFile> drawings;  // mechanical and fabrication layers
    for (size_t i = 0; i < package.files.size(); i++) {
        const LayerIdentity& identity = identities[i];
        const PackageFile& member = package.files[i];
        const std::string& file = member.Label();
        BoardPart part = BoardPart::kCopper;
        const bool outline = identity.type == LayerType::kOutline;
        if (!outline && !PartFor(identity, request.side, part)) {
            if (identity.type == LayerType::kDrawing) drawings.push_back(member);
            if (identity.type == LayerType::kOther) {
                std::fprintf(stderr, "gbrtool: %s: not a layer of a board%s%s; left out of the board view\n",
                             file.c_str(), identity.note.empty() ? "" : ": ", identity.note.c_str());
            }
            continue;
        }
        StackLayer layer;
        const bool mask = !outline && part == BoardPart::kSolderMask;
        const int loaded = Load(filter, member, request.geometry, layer, false,
                                mask ? "the mask is open nowhere" : "left out of the board view");
        if (loaded < 0) return -loaded;
        if (loaded == 0) {
            // An empty mask layer opens the mask nowhere (pcb-rnd writes one
            // for a side without pads).
            if (mask) plan.maskWithoutOpenings = true;
            continue;
        }
        if (outline) {
            outlines.push_back(std::move(layer));
            continue;
        }
        plan.layers.push_back(std::move(layer));
        plan.parts.push_back(part);
        plan.identities.push_back(identity);
    }
    Order(plan);
    std::string reason;
    if (!outlines.empty() && ShapeFromOutlines(outlines, plan.shape, reason)) {
        ContoursBox(plan.shape, extent);
        return 0;
    }
    if (outlines.empty() && ShapeFromDrawings(filter, request.geometry, drawings, plan, extent)) return 0;
    if (plan.layers.empty() && outlines.empty()) {
        std::fprintf(stderr, "gbrtool: no layer of the board's %s side in %s\n", SideWord(request.side),
                     request.inputs.size() == 1 ? request.inputs[0].c_str() : "the files given");
        return 1;
    }
    // No shape: the extent of the artwork, the outline's strokes included.
    double layers[4], lines[4];
    const bool someLayers = StackExtent(plan.layers, layers), someLines = StackExtent(outlines, lines);
    if (!someLayers && !someLines) return ReportStatus(request.inputs[0], VECTOR_E_EMPTY);
    for (int k = 0; k < 4; k++) {
        const double a = someLayers ? layers[k] : lines[k], b = someLines ? lines[k] : layers[k];
        extent[k] = k < 2 ? std::min(a, b) : std::max(a, b);
    }
    std::fprintf(stderr, "gbrtool: warning: %s; the board is cut to the artwork's extent\n",
                 outlines.empty() ? "no outline layer" : (outlines[0].file + ": " + reason).c_str());
    plan.shape = {Rectangle(extent)};
    return 0;
}
