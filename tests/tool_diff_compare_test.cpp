// The comparison of two painted revisions: what is a change (beyond the
// tolerance and one pixel from the other's ink) and how changes group into
// places, on grids drawn by hand.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tools/diff_compare.h"

namespace {

// A grid of 0.01 mm pixels whose frame starts at the drawing's origin,
// from rows of text: '.' neither, 'o' only OLD, 'n' only NEW, 'b' both.
DiffGrid GridOf(const std::vector<std::string>& rows) {
    DiffGrid grid;
    grid.width = static_cast<int32_t>(rows[0].size());
    grid.height = static_cast<int32_t>(rows.size());
    grid.pixelMm = 0.01;
    grid.frame[2] = grid.width * grid.pixelMm;
    grid.frame[3] = grid.height * grid.pixelMm;
    for (const std::string& row : rows) {
        for (char c : row) {
            grid.pixels.push_back(c == 'o' ? kInOld : c == 'n' ? kInNew : c == 'b' ? kInOld | kInNew : 0);
        }
    }
    return grid;
}

// Rows of width pixels with a filled box of c from x0 to x1 (pixels).
void Box(std::vector<std::string>& rows, int x0, int y0, int x1, int y1, char c) {
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
    }
}

}  // namespace

// With no tolerance the reach is one pixel: a pixel beside the other's
// ink is no change, two pixels away it is; a tolerance of 0.02 mm (two
// pixels) takes three.
TEST(DiffCompare, AChangeLiesBeyondTheReach) {
    struct Case {
        const char* row;
        double toleranceMm;
        size_t places;
    };
    const Case cases[] = {
        {"....bbbbo.....", 0.0, 0}, {"....bbbboo....", 0.0, 1},  {"....bbbbooo...", 0.02, 0},
        {"....bbbboooo..", 0.02, 1}, {"..n.bbbb......", 0.0, 1}, {".n..oooo......", 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " tolerance " + std::to_string(c.toleranceMm));
        DiffGrid grid = GridOf({c.row});
        const DiffResult result = CompareRevisions(grid, c.toleranceMm);
        EXPECT_EQ(result.places.size(), c.places);
    }
    // An edge moved by one pixel all along a box is within the reach.
    std::vector<std::string> rows(20, std::string(20, '.'));
    Box(rows, 4, 4, 15, 15, 'b');
    Box(rows, 3, 4, 3, 15, 'o');
    Box(rows, 4, 16, 15, 16, 'n');
    DiffGrid grid = GridOf(rows);
    const DiffResult result = CompareRevisions(grid, 0.0);
    EXPECT_EQ(result.places.size(), 0u);
    EXPECT_DOUBLE_EQ(result.withinMm2, 24 * 0.0001);
}

// Changes less than 0.25 mm apart are one place, far apart two; shapes
// whose parts meet only late in the scan (a U, a ladder) are one place
// each; a place's box and centre are those of its pixels.
TEST(DiffCompare, ChangesGroupIntoPlaces) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 4>> boxes;  // x0, y0, x1, y1 of NEW-only ink
        size_t places;
    };
    const Case cases[] = {
        {"one blob", {{10, 10, 19, 19}}, 1},
        {"0.2 mm apart", {{10, 10, 19, 19}, {40, 10, 49, 19}}, 1},
        {"1 mm apart", {{10, 10, 19, 19}, {120, 10, 129, 19}}, 2},
        {"a U", {{10, 10, 12, 150}, {150, 10, 152, 150}, {10, 148, 152, 150}}, 1},
        {"a ladder", {{10, 10, 12, 150}, {150, 10, 152, 150}, {10, 60, 152, 62}, {10, 148, 152, 150}}, 1},
        {"two Us", {{10, 10, 12, 150}, {150, 10, 152, 150}, {10, 148, 152, 150}, {200, 10, 202, 150}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> rows(160, std::string(210, '.'));
        for (const auto& b : c.boxes) Box(rows, b[0], b[1], b[2], b[3], 'n');
        DiffGrid grid = GridOf(rows);
        const DiffResult result = CompareRevisions(grid, 0.0);
        EXPECT_EQ(result.places.size(), c.places);
    }
    std::vector<std::string> rows(40, std::string(60, '.'));
    Box(rows, 10, 5, 29, 14, 'n');  // 0.2 x 0.1 mm, its centre at (0.2, 0.3) mm from the bottom left
    DiffGrid grid = GridOf(rows);
    const DiffResult result = CompareRevisions(grid, 0.0);
    ASSERT_EQ(result.places.size(), 1u);
    EXPECT_NEAR(result.places[0].centre[0], 0.2, 1e-9);
    EXPECT_NEAR(result.places[0].centre[1], 0.3, 1e-9);
    EXPECT_NEAR(result.places[0].size[0], 0.2, 1e-9);
    EXPECT_NEAR(result.places[0].size[1], 0.1, 1e-9);
    EXPECT_NEAR(result.places[0].addedMm2, 0.02, 1e-9);
    EXPECT_EQ(result.places[0].removedMm2, 0.0);
}
