// The board's shape from its outline layer: the strokes and arcs of the
// outline, drawn in any order and direction, joined end to end into closed
// contours along their centrelines. The outermost contours are the board,
// the ones inside them cut-outs (and islands inside those again board), as
// the even-odd rule fills them.
#pragma once

#include <cstddef>
#include <vector>

struct OutlinePoint {
    double x = 0, y = 0;
};

// A straight piece, or an arc of a circle, travelled from `from` to `to`.
struct OutlineSegment {
    OutlinePoint from, to;
    bool arc = false;
    OutlinePoint centre;  // arcs only
    double radius = 0;
    double start = 0;  // degrees, counter-clockwise from +x: where `from` lies
    double sweep = 0;  // degrees, positive counter-clockwise
};

OutlineSegment LineSegment(OutlinePoint from, OutlinePoint to);
OutlineSegment ArcSegment(OutlinePoint centre, double radius, double start, double sweep);
// The same piece travelled the other way.
OutlineSegment Reversed(const OutlineSegment& segment);

struct OutlineContour {
    std::vector<OutlineSegment> segments;  // end to end, the last ending where the first starts
    double box[4] = {0, 0, 0, 0};          // minX, minY, maxX, maxY
    double area = 0;                       // signed: positive counter-clockwise
    int depth = 0;                         // contours it lies inside: even board, odd cut-out
};

struct OutlineJoin {
    std::vector<OutlineContour> contours;  // closed, outermost first
    size_t openChains = 0;                 // chains of pieces that do not close
    size_t openPieces = 0;                 // pieces in them
    double widestGap = 0;                  // the largest distance between an open chain's two ends
    OutlinePoint gapAt;                    // one end of that chain
    double openBox[4] = {0, 0, 0, 0};      // the box of every open chain's pieces' ends
    size_t bridged = 0;                    // chains closed across a gap within the bridge
    double widestBridge = 0;               // the widest gap so closed
    OutlinePoint bridgeAt;                 // where it is
    size_t duplicates = 0;                 // contours dropped as repeats of another
    size_t repeatedPieces = 0;             // pieces dropped as repeats of another
};

// Joins pieces whose ends lie within tolerance of each other into closed
// contours; a full circle is a contour of its own, and a piece or a
// contour drawn twice counts once. Pieces of no length are dropped. A chain
// left open whose ends lie within bridge of each other, and which is more
// than ten times as long as that gap, is closed by a straight piece across
// it.
OutlineJoin JoinOutline(const std::vector<OutlineSegment>& pieces, double tolerance, double bridge = 0);

// The contour as a closed polygon, arcs flattened to chords within
// maxError of the circle.
std::vector<OutlinePoint> FlattenContour(const OutlineContour& contour, double maxError);

// The box of every contour together; false when there is none.
bool ContoursBox(const std::vector<OutlineContour>& contours, double box[4]);
