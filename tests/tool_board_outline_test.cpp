// Joining an outline layer's strokes and arcs into the board's contours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "tools/board_outline.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A 40 x 30 board with corners rounded to radius 3, as four lines and four
// quarter arcs counter-clockwise.
std::vector<OutlineSegment> RoundedBoard() {
    const double w = 40, h = 30, r = 3;
    return {
        LineSegment({r, 0}, {w - r, 0}),       ArcSegment({w - r, r}, r, 270, 90),
        LineSegment({w, r}, {w, h - r}),       ArcSegment({w - r, h - r}, r, 0, 90),
        LineSegment({w - r, h}, {r, h}),       ArcSegment({r, h - r}, r, 90, 90),
        LineSegment({0, h - r}, {0, r}),       ArcSegment({r, r}, r, 180, 90),
    };
}

std::vector<OutlineSegment> Square(double x0, double y0, double side) {
    return {LineSegment({x0, y0}, {x0 + side, y0}), LineSegment({x0 + side, y0}, {x0 + side, y0 + side}),
            LineSegment({x0 + side, y0 + side}, {x0, y0 + side}), LineSegment({x0, y0 + side}, {x0, y0})};
}

// Every piece ends where the next starts, the last where the first starts.
void ExpectEndToEnd(const OutlineContour& contour, double tolerance) {
    const auto& s = contour.segments;
    for (size_t i = 0; i < s.size(); i++) {
        const OutlinePoint a = s[i].to, b = s[(i + 1) % s.size()].from;
        EXPECT_LE(std::hypot(a.x - b.x, a.y - b.y), tolerance) << "after piece " << i;
    }
}

TEST(BoardOutline, ShuffledAndReversedPiecesJoinIntoOneContour) {
    const double roundedArea = 40 * 30 - (4 - kPi) * 9;
    for (unsigned seed = 0; seed < 12; seed++) {
        std::vector<OutlineSegment> pieces = RoundedBoard();
        std::mt19937 random(seed);
        std::shuffle(pieces.begin(), pieces.end(), random);
        for (size_t i = 0; i < pieces.size(); i++) {
            if ((random() >> 3) & 1) pieces[i] = Reversed(pieces[i]);
        }
        const OutlineJoin join = JoinOutline(pieces, 0.01);
        ASSERT_EQ(join.contours.size(), 1u) << "seed " << seed;
        const OutlineContour& board = join.contours[0];
        EXPECT_EQ(board.segments.size(), 8u);
        EXPECT_EQ(std::count_if(board.segments.begin(), board.segments.end(), [](auto& s) { return s.arc; }), 4);
        ExpectEndToEnd(board, 1e-9);
        EXPECT_NEAR(std::fabs(board.area), roundedArea, 0.01) << "seed " << seed;
        EXPECT_NEAR(board.box[0], 0, 1e-6);
        EXPECT_NEAR(board.box[1], 0, 1e-6);
        EXPECT_NEAR(board.box[2], 40, 1e-6);
        EXPECT_NEAR(board.box[3], 30, 1e-6);
        EXPECT_EQ(join.openChains, 0u);
    }
}

TEST(BoardOutline, GapsJoinWithinToleranceOnly) {
    struct Case {
        double gap, tolerance;
        bool closes;
    };
    for (const Case c : {Case{0.004, 0.01, true}, Case{0.009, 0.01, true}, Case{0.02, 0.01, false},
                         Case{0.5, 0.01, false}}) {
        std::vector<OutlineSegment> pieces = Square(0, 0, 10);
        pieces[2].from.x -= c.gap;  // the top edge starts short of the right edge's end
        const OutlineJoin join = JoinOutline(pieces, c.tolerance);
        EXPECT_EQ(join.contours.size(), c.closes ? 1u : 0u) << "gap " << c.gap;
        EXPECT_EQ(join.openChains, c.closes ? 0u : 1u) << "gap " << c.gap;
        if (!c.closes) {
            EXPECT_NEAR(join.widestGap, c.gap, 1e-9);
            EXPECT_EQ(join.openPieces, 4u);
        }
    }
}

// Eagle writes a rounded corner as chords a tenth of a millimetre long,
// shorter than the tolerance half its stroke gives: they join one by one,
// and the walk does not close after a few of them.
TEST(BoardOutline, ChordsShorterThanTheToleranceJoinOneByOne) {
    const double r = 2, side = 20;
    std::vector<OutlineSegment> pieces = {LineSegment({0, 0}, {side, 0}), LineSegment({side, 0}, {side, side - r}),
                                          LineSegment({side - r, side}, {0, side}), LineSegment({0, side}, {0, 0})};
    const int chords = 32;  // each about 0.1 long
    for (int k = 0; k < chords; k++) {
        const double a0 = kPi / 2 * k / chords, a1 = kPi / 2 * (k + 1) / chords;
        pieces.push_back(LineSegment({side - r + r * std::cos(a0), side - r + r * std::sin(a0)},
                                     {side - r + r * std::cos(a1), side - r + r * std::sin(a1)}));
    }
    std::mt19937 random(7);
    std::shuffle(pieces.begin(), pieces.end(), random);
    const OutlineJoin join = JoinOutline(pieces, 0.127);
    ASSERT_EQ(join.contours.size(), 1u);
    EXPECT_EQ(join.contours[0].segments.size(), pieces.size());
    EXPECT_NEAR(std::fabs(join.contours[0].area), side * side - (1 - kPi / 4) * r * r, 0.01);
    EXPECT_EQ(join.openChains, 0u);
}

// Eagle's chords of an arc may end 0.28 mm from the line they meet: a
// chain that nearly closes is closed across its gap when asked to, and
// says where.
TEST(BoardOutline, NearlyClosedChainsAreBridgedWithinTheLimitOnly) {
    struct Case {
        double gap, bridge;
        bool closes;
    };
    for (const Case c : {Case{0.3, 1.0, true}, Case{0.3, 0.0, false}, Case{1.5, 1.0, false}}) {
        std::vector<OutlineSegment> pieces = Square(0, 0, 10);
        pieces[3].from.y -= c.gap;  // the left edge starts below the top corner
        const OutlineJoin join = JoinOutline(pieces, 0.1, c.bridge);
        ASSERT_EQ(join.contours.size(), c.closes ? 1u : 0u) << "gap " << c.gap << " bridge " << c.bridge;
        EXPECT_EQ(join.bridged, c.closes ? 1u : 0u);
        if (c.closes) {
            EXPECT_NEAR(join.widestBridge, c.gap, 1e-9);
            EXPECT_EQ(join.contours[0].segments.size(), 5u);
            EXPECT_NEAR(std::fabs(join.contours[0].area), 100, 1e-9);
        } else {
            EXPECT_EQ(join.openChains, 1u);
            EXPECT_NEAR(join.openBox[2], 10, 1e-9);
        }
    }
}

TEST(BoardOutline, InnerContoursAreCutOutsAndIslandsBoardAgain) {
    std::vector<OutlineSegment> pieces = Square(0, 0, 100);
    const auto window = Square(10, 10, 40);  // a cut-out ...
    const auto island = Square(20, 20, 10);  // ... with an island in it
    pieces.insert(pieces.begin(), window.begin(), window.end());
    pieces.insert(pieces.begin() + 2, island.begin(), island.end());
    pieces.push_back(ArcSegment({75, 75}, 5, 0, 360));  // a round hole as one full circle
    std::reverse(pieces.begin(), pieces.end());
    const OutlineJoin join = JoinOutline(pieces, 0.01);
    ASSERT_EQ(join.contours.size(), 4u);
    EXPECT_NEAR(std::fabs(join.contours[0].area), 100 * 100, 1e-6);
    EXPECT_EQ(join.contours[0].depth, 0);
    EXPECT_NEAR(std::fabs(join.contours[1].area), 40 * 40, 1e-6);
    EXPECT_EQ(join.contours[1].depth, 1);
    EXPECT_NEAR(std::fabs(join.contours[2].area), kPi * 25, 0.05);
    EXPECT_EQ(join.contours[2].depth, 1);
    EXPECT_NEAR(std::fabs(join.contours[3].area), 10 * 10, 1e-6);
    EXPECT_EQ(join.contours[3].depth, 2);
}

TEST(BoardOutline, OpenOutlineGivesNoContourAndSaysWhereItIsOpen) {
    // Three sides of a board: no shape to cut.
    std::vector<OutlineSegment> pieces = Square(0, 0, 10);
    pieces.pop_back();
    const OutlineJoin join = JoinOutline(pieces, 0.01);
    EXPECT_TRUE(join.contours.empty());
    EXPECT_EQ(join.openChains, 1u);
    EXPECT_EQ(join.openPieces, 3u);
    EXPECT_NEAR(join.widestGap, 10, 1e-9);
    double box[4];
    EXPECT_FALSE(ContoursBox(join.contours, box));
}

TEST(BoardOutline, StrayStrokesRepeatsAndBadPiecesLeaveTheBoard) {
    std::vector<OutlineSegment> pieces = Square(0, 0, 10);
    const auto again = Square(0, 0, 10);  // the same outline drawn twice, as some exporters do
    for (const OutlineSegment& s : again) pieces.push_back(Reversed(s));
    pieces.push_back(LineSegment({12, 0}, {12, 10}));           // a dimension line beside the board
    pieces.push_back(LineSegment({5, 5}, {5, 5}));              // a dot
    pieces.push_back(LineSegment({20, 20}, {21, 20}));          // a line drawn there ...
    pieces.push_back(LineSegment({21, 20}, {20, 20}));          // ... and back: no area
    const double nan = std::numeric_limits<double>::quiet_NaN();
    pieces.push_back(LineSegment({nan, 0}, {1, 1}));
    const OutlineJoin join = JoinOutline(pieces, 0.01);
    ASSERT_EQ(join.contours.size(), 1u);
    EXPECT_NEAR(std::fabs(join.contours[0].area), 100, 1e-9);
    EXPECT_EQ(join.repeatedPieces, 5u);  // the second outline's four and the way back
    EXPECT_EQ(join.openChains, 2u);      // the dimension line and the line there
    // Two full circles at one place are one contour.
    const OutlineJoin circles =
        JoinOutline({ArcSegment({0, 0}, 2, 0, 360), ArcSegment({0, 0}, 2, 90, -360)}, 0.01);
    EXPECT_EQ(circles.contours.size(), 1u);
    EXPECT_EQ(circles.duplicates, 1u);
}

TEST(BoardOutline, FlatteningFollowsTheArcsWithinTheError) {
    OutlineContour circle;
    circle.segments.push_back(ArcSegment({0, 0}, 10, 0, 360));
    for (const double error : {0.1, 0.01, 0.001}) {
        const std::vector<OutlinePoint> polygon = FlattenContour(circle, error);
        ASSERT_GE(polygon.size(), 8u);
        for (size_t i = 0; i < polygon.size(); i++) {
            const OutlinePoint a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            EXPECT_NEAR(std::hypot(a.x, a.y), 10, 1e-9);
            const double sagitta = 10 - std::hypot((a.x + b.x) / 2, (a.y + b.y) / 2);
            EXPECT_LE(sagitta, error * 1.0001);
        }
    }
}

}  // namespace
