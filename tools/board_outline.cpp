#include "board_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_map>

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
// Chords per arc at most when a contour is flattened.
constexpr int kMaxChords = 4096;

OutlinePoint OnCircle(OutlinePoint centre, double radius, double degrees) {
    return {centre.x + radius * std::cos(degrees * kDegrees), centre.y + radius * std::sin(degrees * kDegrees)};
}

double Distance(OutlinePoint a, OutlinePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool Finite(const OutlineSegment& s) {
    return std::isfinite(s.from.x) && std::isfinite(s.from.y) && std::isfinite(s.to.x) && std::isfinite(s.to.y) &&
           (!s.arc || (std::isfinite(s.radius) && std::isfinite(s.sweep)));
}

bool FullCircle(const OutlineSegment& s) { return s.arc && std::fabs(s.sweep) >= 360.0 - 1e-9; }

// Whether b is piece a again, in either direction.
bool SamePiece(const OutlineSegment& a, const OutlineSegment& b, double tolerance) {
    if (a.arc != b.arc) return false;
    const bool forward = Distance(a.from, b.from) <= tolerance && Distance(a.to, b.to) <= tolerance;
    const bool backward = Distance(a.from, b.to) <= tolerance && Distance(a.to, b.from) <= tolerance;
    if (!forward && !backward) return false;
    return !a.arc || (Distance(a.centre, b.centre) <= tolerance && std::fabs(std::fabs(a.sweep) - std::fabs(b.sweep)) <
                                                                      1e-6 * 360);
}

// The ends of every piece in cells of the tolerance's size, so that the
// piece that continues a chain is found among a few neighbours.
class EndIndex {
public:
    EndIndex(const std::vector<OutlineSegment>& pieces, double cell) : pieces_(pieces), cell_(cell) {
        for (size_t i = 0; i < pieces.size(); i++) {
            cells_[Key(pieces[i].from)].push_back(2 * i);
            cells_[Key(pieces[i].to)].push_back(2 * i + 1);
        }
    }

    // Calls visit(end) for the end of every piece (2 * piece, or 2 * piece
    // + 1 for its `to`) in the cells around p.
    template <typename Visit>
    void ForEachAround(OutlinePoint p, Visit&& visit) const {
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dx = -1; dx <= 1; dx++) {
            for (int64_t dy = -1; dy <= 1; dy++) {
                const auto found = cells_.find(Pack(cx + dx, cy + dy));
                if (found == cells_.end()) continue;
                for (const size_t end : found->second) visit(end);
            }
        }
    }

    // The end of an unused piece nearest to p within tolerance, or
    // SIZE_MAX.
    size_t Nearest(OutlinePoint p, double tolerance, const std::vector<bool>& used) {
        size_t best = SIZE_MAX;
        double bestDistance = tolerance;
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dx = -1; dx <= 1; dx++) {
            for (int64_t dy = -1; dy <= 1; dy++) {
                const auto found = cells_.find(Pack(cx + dx, cy + dy));
                if (found == cells_.end()) continue;
                std::vector<size_t>& ends = found->second;
                for (size_t k = 0; k < ends.size();) {
                    const size_t end = ends[k];
                    if (used[end / 2]) {  // taken since: no longer a candidate
                        ends[k] = ends.back();
                        ends.pop_back();
                        continue;
                    }
                    const OutlineSegment& s = pieces_[end / 2];
                    const double d = Distance(p, end % 2 ? s.to : s.from);
                    if (d <= bestDistance) {
                        bestDistance = d;
                        best = end;
                    }
                    k++;
                }
            }
        }
        return best;
    }

private:
    int64_t Cell(double v) const {
        const double c = std::floor(v / cell_);
        return static_cast<int64_t>(std::clamp(c, -1.0e15, 1.0e15));
    }
    static uint64_t Pack(int64_t x, int64_t y) {
        return static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y);
    }
    uint64_t Key(OutlinePoint p) const { return Pack(Cell(p.x), Cell(p.y)); }

    const std::vector<OutlineSegment>& pieces_;
    double cell_;
    std::unordered_map<uint64_t, std::vector<size_t>> cells_;
};

// Twice the signed area of a closed polygon.
double TwiceArea(const std::vector<OutlinePoint>& polygon) {
    double sum = 0;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        sum += (polygon[j].x - polygon[i].x) * (polygon[j].y + polygon[i].y);
    }
    return sum;
}

bool Inside(const std::vector<OutlinePoint>& polygon, OutlinePoint p) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const OutlinePoint a = polygon[i], b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

OutlinePoint Midpoint(const OutlineSegment& s) {
    if (s.arc) return OnCircle(s.centre, s.radius, s.start + s.sweep / 2);
    return {(s.from.x + s.to.x) / 2, (s.from.y + s.to.y) / 2};
}

// Whether two contours are the same closed line drawn twice.
bool SameContour(const OutlineContour& a, const OutlineContour& b, double tolerance) {
    for (int i = 0; i < 4; i++) {
        if (std::fabs(a.box[i] - b.box[i]) > tolerance) return false;
    }
    const double span = std::max(a.box[2] - a.box[0], a.box[3] - a.box[1]);
    return std::fabs(std::fabs(a.area) - std::fabs(b.area)) <= 4 * tolerance * span + 1e-12;
}

// A flattening fine enough to measure a contour by: a millionth of its
// length.
double FineError(const OutlineContour& contour) {
    double length = 0;
    for (const OutlineSegment& s : contour.segments) {
        length += s.arc ? std::fabs(s.sweep) * kDegrees * s.radius : Distance(s.from, s.to);
    }
    return std::max(length * 1e-6, 1e-12);
}

// Sets box and area from the flattened polygon.
void Measure(OutlineContour& contour, const std::vector<OutlinePoint>& polygon) {
    contour.box[0] = contour.box[2] = polygon[0].x;
    contour.box[1] = contour.box[3] = polygon[0].y;
    for (const OutlinePoint& p : polygon) {
        contour.box[0] = std::min(contour.box[0], p.x);
        contour.box[1] = std::min(contour.box[1], p.y);
        contour.box[2] = std::max(contour.box[2], p.x);
        contour.box[3] = std::max(contour.box[3], p.y);
    }
    contour.area = -TwiceArea(polygon) / 2;
}

// Drops repeats, counts how many contours each lies inside, and puts the
// outermost first.
void Arrange(OutlineJoin& join, double tolerance) {
    std::vector<OutlineContour>& contours = join.contours;
    std::sort(contours.begin(), contours.end(),
              [](const OutlineContour& a, const OutlineContour& b) { return a.box[0] < b.box[0]; });
    std::vector<OutlineContour> kept;
    for (OutlineContour& c : contours) {
        bool repeat = false;
        for (size_t k = kept.size(); k-- > 0 && c.box[0] - kept[k].box[0] <= tolerance;) {
            if (SameContour(kept[k], c, tolerance)) {
                repeat = true;
                break;
            }
        }
        if (repeat) {
            join.duplicates++;
        } else {
            kept.push_back(std::move(c));
        }
    }
    std::vector<std::vector<OutlinePoint>> polygons;
    for (const OutlineContour& c : kept) polygons.push_back(FlattenContour(c, FineError(c)));
    for (size_t i = 0; i < kept.size(); i++) {
        const OutlinePoint probe = Midpoint(kept[i].segments[0]);
        for (size_t j = 0; j < kept.size(); j++) {
            const OutlineContour& outer = kept[j];
            if (j == i || std::fabs(outer.area) <= std::fabs(kept[i].area)) continue;
            if (probe.x < outer.box[0] || probe.x > outer.box[2] || probe.y < outer.box[1] || probe.y > outer.box[3])
                continue;
            if (Inside(polygons[j], probe)) kept[i].depth++;
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const OutlineContour& a, const OutlineContour& b) {
        return a.depth != b.depth ? a.depth < b.depth : std::fabs(a.area) > std::fabs(b.area);
    });
    contours = std::move(kept);
}

}  // namespace

OutlineSegment LineSegment(OutlinePoint from, OutlinePoint to) {
    OutlineSegment s;
    s.from = from;
    s.to = to;
    return s;
}

OutlineSegment ArcSegment(OutlinePoint centre, double radius, double start, double sweep) {
    OutlineSegment s;
    s.arc = true;
    s.centre = centre;
    s.radius = radius;
    s.start = start;
    s.sweep = sweep;
    s.from = OnCircle(centre, radius, start);
    s.to = OnCircle(centre, radius, start + sweep);
    return s;
}

OutlineSegment Reversed(const OutlineSegment& segment) {
    OutlineSegment s = segment;
    std::swap(s.from, s.to);
    if (s.arc) {
        s.start = segment.start + segment.sweep;
        s.sweep = -segment.sweep;
    }
    return s;
}

namespace {

// A piece of a chain, travelled forwards or backwards.
struct Link {
    size_t piece;
    bool reversed;
};

struct Walk {
    std::vector<Link> links;
    bool closed = false;
};

// Walks from every unused piece (its ends `from` and `to`) to the piece
// whose end lies nearest its own end within tolerance, forwards and then
// backwards, until the walk closes (its ends within tolerance, and longer
// than a few tolerances, so that a few short pieces never close early) or
// nothing continues it.
std::vector<Walk> WalkPieces(const std::vector<OutlineSegment>& ends, const std::vector<double>& lengths,
                             double tolerance, std::vector<bool>& used) {
    EndIndex index(ends, tolerance);
    std::vector<Walk> walks;
    for (size_t first = 0; first < ends.size(); first++) {
        if (used[first]) continue;
        used[first] = true;
        std::vector<Link> after{{first, false}}, before;  // before: put ahead of the first, nearest first
        double length = lengths[first];
        bool closed = false;
        // Where a link starts and ends as travelled.
        auto start = [&](const Link& l) { return l.reversed ? ends[l.piece].to : ends[l.piece].from; };
        auto finish = [&](const Link& l) { return l.reversed ? ends[l.piece].from : ends[l.piece].to; };
        auto head = [&]() { return start(before.empty() ? after.front() : before.back()); };
        auto tail = [&]() { return finish(after.back()); };
        for (int direction = 0; direction < 2 && !closed; direction++) {
            for (;;) {
                if (Distance(head(), tail()) <= tolerance && length > 4 * tolerance) {
                    closed = true;
                    break;
                }
                const size_t end = index.Nearest(direction == 0 ? tail() : head(), tolerance, used);
                if (end == SIZE_MAX) break;
                used[end / 2] = true;
                length += lengths[end / 2];
                const bool atTo = end % 2 == 1;
                (direction == 0 ? after : before).push_back({end / 2, direction == 0 ? atTo : !atTo});
            }
        }
        Walk walk;
        walk.links.assign(before.rbegin(), before.rend());
        walk.links.insert(walk.links.end(), after.begin(), after.end());
        walk.closed = closed;
        walks.push_back(std::move(walk));
    }
    return walks;
}

double LengthOf(const OutlineSegment& s) {
    return s.arc ? std::fabs(s.sweep) * kDegrees * s.radius : Distance(s.from, s.to);
}

}  // namespace

namespace {

// The pieces worth joining: whole circles go straight to the contours, and
// pieces no longer than tight are left out.
std::vector<OutlineSegment> PiecesToJoin(const std::vector<OutlineSegment>& input, double tight, OutlineJoin& join) {
    std::vector<OutlineSegment> pieces;
    for (const OutlineSegment& s : input) {
        if (!Finite(s)) continue;
        if (FullCircle(s)) {
            OutlineContour circle;
            circle.segments.push_back(ArcSegment(s.centre, s.radius, 0, s.sweep > 0 ? 360 : -360));
            join.contours.push_back(std::move(circle));
        } else if (LengthOf(s) > tight) {
            pieces.push_back(s);
        }
    }
    return pieces;
}

// A piece drawn twice (an outline drawn twice over) would lead a chain back
// on itself: every repeat is marked used, so that it is left out.
std::vector<bool> MarkRepeats(const std::vector<OutlineSegment>& pieces, double tight, OutlineJoin& join) {
    std::vector<bool> used(pieces.size(), false);
    const EndIndex index(pieces, tight);
    for (size_t i = 0; i < pieces.size(); i++) {
        if (used[i]) continue;
        index.ForEachAround(pieces[i].from, [&](size_t end) {
            const size_t j = end / 2;
            if (j > i && !used[j] && SamePiece(pieces[i], pieces[j], tight)) {
                used[j] = true;
                join.repeatedPieces++;
            }
        });
    }
    return used;
}

// The segments of a walk over parts (each a chain of segments), in order.
std::vector<OutlineSegment> Expand(const std::vector<std::vector<OutlineSegment>>& parts, const Walk& walk) {
    std::vector<OutlineSegment> chain;
    for (const Link& link : walk.links) {
        const std::vector<OutlineSegment>& part = parts[link.piece];
        if (!link.reversed) {
            chain.insert(chain.end(), part.begin(), part.end());
        } else {
            for (auto s = part.rbegin(); s != part.rend(); ++s) chain.push_back(Reversed(*s));
        }
    }
    return chain;
}

// Chains that stay open, as pieces of a second pass: each chain, the
// straight piece from its start to its end, and its length.
struct OpenChains {
    std::vector<std::vector<OutlineSegment>> chains;
    std::vector<OutlineSegment> ends;
    std::vector<double> lengths;
};

// Joins the pieces end to end within tight: closed chains become contours,
// open ones are returned.
OpenChains JoinTightly(const std::vector<OutlineSegment>& pieces, double tight, std::vector<bool>& used,
                       OutlineJoin& join) {
    std::vector<double> lengths;
    for (const OutlineSegment& s : pieces) lengths.push_back(LengthOf(s));
    std::vector<std::vector<OutlineSegment>> singles;
    for (const OutlineSegment& s : pieces) singles.push_back({s});
    OpenChains open;
    for (const Walk& walk : WalkPieces(pieces, lengths, tight, used)) {
        std::vector<OutlineSegment> chain = Expand(singles, walk);
        if (walk.closed) {
            join.contours.push_back({std::move(chain)});
            continue;
        }
        double length = 0;
        for (const Link& link : walk.links) length += lengths[link.piece];
        open.ends.push_back(LineSegment(chain.front().from, chain.back().to));
        open.lengths.push_back(length);
        open.chains.push_back(std::move(chain));
    }
    return open;
}

// Counts a chain that stays open in join: its pieces, its box and its gap.
void NoteOpenChain(const std::vector<OutlineSegment>& chain, double gap, bool& boxed, OutlineJoin& join) {
    join.openChains++;
    join.openPieces += chain.size();
    for (const OutlineSegment& piece : chain) {
        for (const OutlinePoint p : {piece.from, piece.to}) {
            join.openBox[0] = boxed ? std::min(join.openBox[0], p.x) : p.x;
            join.openBox[1] = boxed ? std::min(join.openBox[1], p.y) : p.y;
            join.openBox[2] = boxed ? std::max(join.openBox[2], p.x) : p.x;
            join.openBox[3] = boxed ? std::max(join.openBox[3], p.y) : p.y;
            boxed = true;
        }
    }
    if (gap > join.widestGap) {
        join.widestGap = gap;
        join.gapAt = chain.back().to;
    }
}

// Joins the open chains across gaps within tolerance; a chain still open
// but nearly closed (a gap within bridge, much shorter than the chain) is
// closed across its gap by a straight piece.
void JoinAcrossGaps(OpenChains& open, double tolerance, double bridge, OutlineJoin& join) {
    std::vector<bool> used(open.chains.size(), false);
    bool boxed = false;  // openBox holds a point
    for (const Walk& walk : WalkPieces(open.ends, open.lengths, tolerance, used)) {
        std::vector<OutlineSegment> chain = Expand(open.chains, walk);
        if (walk.closed) {
            join.contours.push_back({std::move(chain)});
            continue;
        }
        const double gap = Distance(chain.front().from, chain.back().to);
        double length = 0;
        for (const Link& link : walk.links) length += open.lengths[link.piece];
        if (gap <= bridge && length > 10 * gap) {
            join.bridged++;
            join.widestBridge = std::max(join.widestBridge, gap);
            if (join.bridged == 1 || gap >= join.widestBridge) join.bridgeAt = chain.back().to;
            chain.push_back(LineSegment(chain.back().to, chain.front().from));
            join.contours.push_back({std::move(chain)});
            continue;
        }
        NoteOpenChain(chain, gap, boxed, join);
    }
}

}  // namespace

OutlineJoin JoinOutline(const std::vector<OutlineSegment>& input, double tolerance, double bridge) {
    tolerance = std::max(tolerance, 1e-12);
    // Ends that are one point (as exporters write them) are joined first,
    // within a fiftieth of the tolerance, so that an outline of pieces
    // shorter than the tolerance (a rounded corner of tiny chords) joins
    // piece by piece; what stays open is then joined across its gaps.
    const double tight = tolerance / 50;
    OutlineJoin join;
    const std::vector<OutlineSegment> pieces = PiecesToJoin(input, tight, join);
    std::vector<bool> used = MarkRepeats(pieces, tight, join);
    OpenChains open = JoinTightly(pieces, tight, used, join);
    JoinAcrossGaps(open, tolerance, bridge, join);
    for (OutlineContour& contour : join.contours) Measure(contour, FlattenContour(contour, FineError(contour)));
    // A chain that closed on itself with no area (a line drawn there and
    // back) bounds nothing.
    std::erase_if(join.contours, [&](const OutlineContour& c) {
        const double span = std::max(c.box[2] - c.box[0], c.box[3] - c.box[1]);
        return !(std::fabs(c.area) > tolerance * span);
    });
    Arrange(join, tolerance);
    return join;
}

std::vector<OutlinePoint> FlattenContour(const OutlineContour& contour, double maxError) {
    std::vector<OutlinePoint> points;
    for (const OutlineSegment& s : contour.segments) {
        points.push_back(s.from);
        if (!s.arc) continue;
        const double ratio = std::clamp(1.0 - maxError / std::max(s.radius, 1e-300), -1.0, 1.0);
        const double step = 2.0 * std::acos(ratio);
        const double turn = std::fabs(s.sweep) * kDegrees;
        const int chords = step > 0 ? static_cast<int>(std::clamp(std::ceil(turn / step), 1.0, 1.0 * kMaxChords)) : 1;
        for (int k = 1; k < chords; k++) points.push_back(OnCircle(s.centre, s.radius, s.start + s.sweep * k / chords));
    }
    return points;
}

bool ContoursBox(const std::vector<OutlineContour>& contours, double box[4]) {
    if (contours.empty()) return false;
    std::copy(contours[0].box, contours[0].box + 4, box);
    for (const OutlineContour& c : contours) {
        box[0] = std::min(box[0], c.box[0]);
        box[1] = std::min(box[1], c.box[1]);
        box[2] = std::max(box[2], c.box[2]);
        box[3] = std::max(box[3], c.box[3]);
    }
    return true;
}
