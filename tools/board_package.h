// From a fabrication package to a board view's plan: the package opened,
// its files identified, the layers one side shows loaded (in the order the
// board is built up, never the order given), and the board's shape found
// by joining the outline layer's strokes.
#pragma once

#include <string>
#include <vector>

#include "board_view.h"
#include "filterlib.h"

struct BoardRequest {
    std::vector<std::string> inputs;  // DIR, ZIP or FILES...
    BoardSide side = BoardSide::kTop;
    int32_t geometry = 0;  // DRAWING_GEOMETRY_* the layers load with
};

// The outline's pieces in millimetres: its lines, arcs, polylines and the
// edges of its polygons and paths (clear objects and flashes left out),
// and the widest stroke among them.
std::vector<OutlineSegment> OutlinePieces(DrawingHandle* drawing, double mmPerUnit, double& widestMm);

// Fills plan (layers, parts, identities, shape, side) and the extent of
// what the view shows (mm: the board's shape, or where there is none the
// artwork's). Lines on stderr name the layers left out and a shape that
// had to be guessed. Returns 0, or the exit status of a failure (reported).
int BuildBoardPlan(const FilterLibrary& filter, const BoardRequest& request, BoardPlan& plan, double extent[4]);
