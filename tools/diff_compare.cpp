#include "diff_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// For each row of one revision, the distance along the row from each pixel
// to the nearest pixel that revision inks, capped at cap (nothing within
// the reach). Rows are kept for the reach above and below the row being
// compared only, in a ring.
class RowDistances {
public:
    RowDistances(const DiffGrid& grid, uint8_t bit, int32_t reach)
        : grid_(grid), bit_(bit), span_(2 * reach + 1), cap_(static_cast<uint16_t>(reach + 1)),
          rows_(static_cast<size_t>(span_) * static_cast<size_t>(grid.width)) {}

    // Row y's distances; rows are asked for in increasing order.
    const uint16_t* Row(int32_t y) {
        while (ready_ <= y) Compute(ready_++);
        return rows_.data() + static_cast<size_t>(y % span_) * static_cast<size_t>(grid_.width);
    }

private:
    void Compute(int32_t y) {
        const int32_t w = grid_.width;
        const uint8_t* in = grid_.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        uint16_t* out = rows_.data() + static_cast<size_t>(y % span_) * static_cast<size_t>(w);
        uint16_t run = cap_;
        for (int32_t x = 0; x < w; x++) {
            run = (in[x] & bit_) ? 0 : static_cast<uint16_t>(std::min<int32_t>(run + 1, cap_));
            out[x] = run;
        }
        run = cap_;
        for (int32_t x = w - 1; x >= 0; x--) {
            run = (in[x] & bit_) ? 0 : static_cast<uint16_t>(std::min<int32_t>(run + 1, cap_));
            out[x] = std::min(out[x], run);
        }
    }

    const DiffGrid& grid_;
    uint8_t bit_;
    int32_t span_;
    uint16_t cap_;
    std::vector<uint16_t> rows_;
    int32_t ready_ = 0;
};

// Whether the revision whose row distances are given (rows[reach + dy]
// for row y + dy) inks a pixel within the reach of (x, y): one within
// half[|dy|] along row y + dy. The nearest rows are looked at first.
bool Near(const std::vector<const uint16_t*>& rows, const std::vector<int32_t>& half, int32_t x, int32_t y,
          int32_t height) {
    const int32_t reach = static_cast<int32_t>(half.size()) - 1;
    for (int32_t d = 0; d <= reach; d++) {
        for (int32_t dy : {d, -d}) {
            const int32_t yy = y + dy;
            if (yy < 0 || yy >= height) continue;
            if (rows[static_cast<size_t>(dy + reach)][x] <= half[static_cast<size_t>(d)]) return true;
            if (d == 0) break;
        }
    }
    return false;
}

// Marks the changed pixels; returns the numbers of changed pixels only in
// OLD and only in NEW, and of the pixels that differ within the reach.
struct Counts {
    int64_t removed = 0, added = 0, within = 0;
};

Counts MarkChanges(DiffGrid& grid, double reachPixels) {
    const int32_t reach = static_cast<int32_t>(std::floor(reachPixels));
    std::vector<int32_t> half(static_cast<size_t>(reach) + 1);
    for (int32_t d = 0; d <= reach; d++) {
        half[static_cast<size_t>(d)] =
            static_cast<int32_t>(std::floor(std::sqrt(reachPixels * reachPixels - double(d) * d) + 1e-9));
    }
    RowDistances old(grid, kInOld, reach), neu(grid, kInNew, reach);
    std::vector<const uint16_t*> oldRows(static_cast<size_t>(2 * reach + 1)), newRows(oldRows.size());
    Counts counts;
    for (int32_t y = 0; y < grid.height; y++) {
        old.Row(std::min(grid.height - 1, y + reach));
        neu.Row(std::min(grid.height - 1, y + reach));
        for (int32_t dy = -reach; dy <= reach; dy++) {
            const int32_t yy = std::clamp(y + dy, 0, grid.height - 1);
            oldRows[static_cast<size_t>(dy + reach)] = old.Row(yy);
            newRows[static_cast<size_t>(dy + reach)] = neu.Row(yy);
        }
        uint8_t* row = grid.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(grid.width);
        for (int32_t x = 0; x < grid.width; x++) {
            const uint8_t bits = row[x] & (kInOld | kInNew);
            if (bits == 0 || bits == (kInOld | kInNew)) continue;
            const bool onlyOld = bits == kInOld;
            if (Near(onlyOld ? newRows : oldRows, half, x, y, grid.height)) {
                counts.within++;
                continue;
            }
            row[x] |= kChanged;
            (onlyOld ? counts.removed : counts.added)++;
        }
    }
    return counts;
}

// The grid of squares places are grouped on: each column and row of pixels
// mapped to its square's column and row.
struct Squares {
    std::vector<int32_t> ofColumn, ofRow;
    int32_t columns = 0, rows = 0;
    size_t At(int32_t x, int32_t y) const {
        return static_cast<size_t>(ofRow[static_cast<size_t>(y)]) * static_cast<size_t>(columns) +
               static_cast<size_t>(ofColumn[static_cast<size_t>(x)]);
    }
};

Squares MakeSquares(const DiffGrid& grid) {
    // Two pixels at least, so that the squares' bytes stay a quarter of the
    // grid's.
    const double side = std::max(kGroupMm / 2.0, 2.0 * grid.pixelMm);
    Squares squares;
    auto square = [side](double mm) { return std::floor(mm / side); };
    squares.ofColumn.resize(static_cast<size_t>(grid.width));
    const double first = square(grid.frame[0] + 0.5 * grid.pixelMm);
    for (int32_t x = 0; x < grid.width; x++) {
        const double s = square(grid.frame[0] + (x + 0.5) * grid.pixelMm) - first;
        squares.ofColumn[static_cast<size_t>(x)] = static_cast<int32_t>(std::max(0.0, s));
    }
    squares.ofRow.resize(static_cast<size_t>(grid.height));
    const double top = square(grid.frame[3] - 0.5 * grid.pixelMm);
    for (int32_t y = 0; y < grid.height; y++) {
        const double s = top - square(grid.frame[3] - (y + 0.5) * grid.pixelMm);
        squares.ofRow[static_cast<size_t>(y)] = static_cast<int32_t>(std::max(0.0, s));
    }
    // Rounding may skip a square or repeat one, never step back.
    for (size_t i = 1; i < squares.ofColumn.size(); i++)
        squares.ofColumn[i] = std::max(squares.ofColumn[i], squares.ofColumn[i - 1]);
    for (size_t i = 1; i < squares.ofRow.size(); i++)
        squares.ofRow[i] = std::max(squares.ofRow[i], squares.ofRow[i - 1]);
    squares.columns = squares.ofColumn.empty() ? 0 : squares.ofColumn.back() + 1;
    squares.rows = squares.ofRow.empty() ? 0 : squares.ofRow.back() + 1;
    return squares;
}

// The root of square at's group in parent (halving the path on the way).
int32_t Root(std::vector<int32_t>& parent, int32_t at) {
    while (parent[static_cast<size_t>(at)] != at) {
        parent[static_cast<size_t>(at)] = parent[static_cast<size_t>(parent[static_cast<size_t>(at)])];
        at = parent[static_cast<size_t>(at)];
    }
    return at;
}

// Numbers the groups of changed squares (up to two squares apart joined);
// label holds each changed square's group, -1 elsewhere. Returns how many.
// The squares are joined in one pass, each to the changed squares before
// it within its reach, as a forest in label itself: no list of squares to
// visit grows with the changes.
int32_t LabelGroups(const Squares& squares, const std::vector<uint8_t>& changed, std::vector<int32_t>& label) {
    label.assign(changed.size(), -1);
    const int32_t columns = squares.columns;
    auto index = [columns](int32_t x, int32_t y) { return y * columns + x; };
    for (int32_t cy = 0; cy < squares.rows; cy++) {
        for (int32_t cx = 0; cx < columns; cx++) {
            const int32_t at = index(cx, cy);
            if (!changed[static_cast<size_t>(at)]) continue;
            label[static_cast<size_t>(at)] = at;
            for (int32_t ny = std::max(0, cy - 2); ny <= cy; ny++) {
                const int32_t last = ny == cy ? cx - 1 : std::min(columns - 1, cx + 2);
                for (int32_t nx = std::max(0, cx - 2); nx <= last; nx++) {
                    const int32_t next = index(nx, ny);
                    if (label[static_cast<size_t>(next)] < 0) continue;
                    const int32_t a = Root(label, next), b = Root(label, at);
                    if (a != b) label[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
                }
            }
        }
    }
    // A square's parent always comes before it (the later root joins the
    // earlier), so passes in order first point every square at its root,
    // then number the roots (as -2 - n while the others still read them)
    // and give each square its root's number.
    for (int32_t& l : label) {
        if (l >= 0) l = label[static_cast<size_t>(l)];
    }
    int32_t groups = 0;
    for (size_t at = 0; at < label.size(); at++) {
        if (label[at] < 0) continue;
        label[at] = static_cast<size_t>(label[at]) == at ? -2 - groups++ : label[static_cast<size_t>(label[at])];
    }
    for (int32_t& l : label) {
        if (l <= -2) l = -2 - l;
    }
    return groups;
}

struct PlaceBox {
    int32_t minX = std::numeric_limits<int32_t>::max(), minY = std::numeric_limits<int32_t>::max();
    int32_t maxX = -1, maxY = -1;
    int64_t added = 0, removed = 0;
};

std::vector<DiffPlace> FindPlaces(const DiffGrid& grid) {
    const Squares squares = MakeSquares(grid);
    const size_t count = static_cast<size_t>(squares.columns) * static_cast<size_t>(squares.rows);
    std::vector<uint8_t> changed(count, 0);
    for (int32_t y = 0; y < grid.height; y++) {
        const uint8_t* row = grid.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(grid.width);
        for (int32_t x = 0; x < grid.width; x++) {
            if (row[x] & kChanged) changed[squares.At(x, y)] = 1;
        }
    }
    std::vector<int32_t> label;
    const int32_t groups = LabelGroups(squares, changed, label);
    std::vector<PlaceBox> boxes(static_cast<size_t>(groups));
    for (int32_t y = 0; y < grid.height && groups > 0; y++) {
        const uint8_t* row = grid.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(grid.width);
        for (int32_t x = 0; x < grid.width; x++) {
            if (!(row[x] & kChanged)) continue;
            PlaceBox& box = boxes[static_cast<size_t>(label[squares.At(x, y)])];
            box.minX = std::min(box.minX, x);
            box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y);
            box.maxY = std::max(box.maxY, y);
            ((row[x] & kInOld) ? box.removed : box.added)++;
        }
    }
    const double px = grid.pixelMm, area = px * px;
    std::vector<DiffPlace> places;
    for (const PlaceBox& box : boxes) {
        DiffPlace place;
        const double left = grid.frame[0] + box.minX * px, right = grid.frame[0] + (box.maxX + 1) * px;
        const double top = grid.frame[3] - box.minY * px, bottom = grid.frame[3] - (box.maxY + 1) * px;
        place.centre[0] = (left + right) / 2;
        place.centre[1] = (top + bottom) / 2;
        place.size[0] = right - left;
        place.size[1] = top - bottom;
        place.addedMm2 = static_cast<double>(box.added) * area;
        place.removedMm2 = static_cast<double>(box.removed) * area;
        places.push_back(place);
    }
    std::sort(places.begin(), places.end(), [](const DiffPlace& a, const DiffPlace& b) {
        if (a.centre[1] != b.centre[1]) return a.centre[1] > b.centre[1];
        return a.centre[0] < b.centre[0];
    });
    return places;
}

}  // namespace

double ReachPixels(double toleranceMm, double pixelMm) { return toleranceMm / pixelMm + 1.0; }

DiffResult CompareRevisions(DiffGrid& grid, double toleranceMm) {
    DiffResult result;
    if (grid.width <= 0 || grid.height <= 0) return result;
    const Counts counts = MarkChanges(grid, ReachPixels(toleranceMm, grid.pixelMm));
    const double area = grid.pixelMm * grid.pixelMm;
    result.removedMm2 = static_cast<double>(counts.removed) * area;
    result.addedMm2 = static_cast<double>(counts.added) * area;
    result.withinMm2 = static_cast<double>(counts.within) * area;
    result.places = FindPlaces(grid);
    return result;
}
