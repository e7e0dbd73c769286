// Regions: a filled object is written as a region (G36 to G37), in the
// fill-and-outline form followed by its outline in dark polarity; the
// region's contour is watched for whether it encloses an area, so that a
// region a reader draws nothing of is counted as unwritten. A polygon whose
// contour holds arcs keeps them: G02 and G03 in multi-quadrant mode.
#include <cmath>

#include "Common/writer_internal.h"
#include "host/arc_flattening.h"

namespace gbr::writer {

// Between the region and the outline of the fill-and-outline form.
int32_t SwitchToDark(WriterContext& context, const char* statement) {
    const int32_t status = WriteLiteral(context, statement);
    if (status == 1) {
        context.clearPolarity = 0;
        CountPolarityStatement(context);
    }
    return status;
}

// A region begins: its contour is watched for an area from here.
int32_t OpenRegion(WriterContext& context) {
    const int32_t status = WriteLiteral(context, "\r\nG36*");
    if (status == 1) context.region = 1;
    return status;
}

// A point of a region's contour that is still looked at (the region is
// open and no area has been found yet).
void NoteRegionPoint(WriterContext& context, double x, double y) {
    double* c = context.contour;
    if (context.contourPoints == 0 || (context.contourPoints == 1 && x == c[0] && y == c[1])) {
        c[0] = x;
        c[1] = y;
        context.contourPoints = 1;
    } else if (context.contourPoints == 1) {
        c[2] = x;
        c[3] = y;
        context.contourPoints = 2;
    } else if ((c[2] - c[0]) * (y - c[1]) != (c[3] - c[1]) * (x - c[0])) {
        context.contourArea = 1;
    }
}

namespace {

// One arc statement of a region's contour from the current position to
// (ex, ey), the centre at offsets (i, j) from it. The direction is stated
// where it is not the one in force (*direction: 2 or 3 as G02 or G03, 0 for
// none yet).
int32_t RegionArcStatement(WriterContext& context, double ex, double ey, double i, double j, bool clockwise,
                           int32_t& direction) {
    if (!FiniteOutput(ex) || !FiniteOutput(ey) || !FiniteOutput(i) || !FiniteOutput(j)) return kStatusWriteFailed;
    const int32_t wanted = clockwise ? 2 : 3;
    Statement statement;
    statement.Put("\r\n");
    if (context.interpolation != kModeCircular || direction != wanted) statement.Put(clockwise ? "G02" : "G03");
    // A coordinate word always: a block of offsets alone reads as one that
    // goes nowhere.
    if (ex != context.positionX || ey == context.positionY) statement.Word('X', ex);
    if (ey != context.positionY) statement.Word('Y', ey);
    if (std::round(i) != 0.0) statement.Word('I', i);
    if (std::round(j) != 0.0) statement.Word('J', j);
    const int32_t status = statement.Put("D01*").Write(context);
    if (status != 1) return status;
    NoteContourPoint(context, ex, ey);
    context.positionX = ex;
    context.positionY = ey;
    context.interpolation = kModeCircular;
    direction = wanted;
    context.drew = 1;
    if (i != 0.0 || j != 0.0) context.contourArea = 1;
    return 1;
}

// One arc of a region's contour from the current position to end about
// centre, in multi-quadrant mode. An arc whose end falls on its start's
// digits is a full turn when it sweeps more than half of one, else a line
// of no length, which is dropped. A full turn is written as two halves
// through the point opposite its start: readers that tell a whole circle
// from none by comparing the angles of its start and end (gerbv) draw
// nothing for some whole circles written as one arc.
int32_t RegionArc(WriterContext& context, const ObjectPoint& start, const ObjectPoint& centre,
                  const ObjectPoint& end, bool clockwise, int32_t& direction) {
    const double ex = Out(context, end.x), ey = Out(context, end.y);
    const double cx = Out(context, centre.x), cy = Out(context, centre.y);
    double a0, sweep;
    arc_flattening::Angles(start.x, start.y, centre.x, centre.y, end.x, end.y, clockwise, a0, sweep);
    const bool closes = std::round(ex) == std::round(context.positionX) && std::round(ey) == std::round(context.positionY);
    if (closes && std::fabs(sweep) <= arc_flattening::kPi) return WriteCoordinate(context, 1, ex, ey);
    if (closes) {
        const double mx = std::round(2 * cx - context.positionX), my = std::round(2 * cy - context.positionY);
        const int32_t status =
            RegionArcStatement(context, mx, my, cx - context.positionX, cy - context.positionY, clockwise, direction);
        if (status != 1) return status;
    }
    return RegionArcStatement(context, ex, ey, cx - context.positionX, cy - context.positionY, clockwise, direction);
}

// The move that starts a contour, written even to the current position:
// gerbv reads a region whose first contour starts without one otherwise
// (a chain of full circles from the current point fills differently).
int32_t MoveInRegion(WriterContext& context, double x, double y) {
    if (x != context.positionX || y != context.positionY) return WriteCoordinate(context, 2, x, y);
    if (!FiniteOutput(x) || !FiniteOutput(y)) return kStatusWriteFailed;
    Statement statement;
    return statement.Put("\r\n").Word('X', x).Word('Y', y).Put("D02*").Write(context);
}

}  // namespace

// A polygon whose contour holds arcs (VectorGetObjectArcPath): its lines as
// draws, its arcs as G02 and G03 after one G75, closed back to its first
// point.
int32_t WriteArcPolygon(WriterContext& context, const ObjectPath& contour) {
    if (contour.count <= 0 || !contour.points || !contour.types) return 1;
    const ObjectPoint* points = contour.points;
    return WriteFilledShape(context, [&] {
        int32_t status = MoveInRegion(context, Out(context, points[0].x), Out(context, points[0].y));
        if (status == 1) status = WriteLiteral(context, "\r\nG75*");
        int32_t direction = 0;
        for (int32_t k = 1; k < contour.count && status == 1; k++) {
            if (contour.types[k] == kPathArcCentre && k + 1 < contour.count) {
                const bool clockwise = (contour.types[k + 1] & ~1) == kPathArcCw;
                status = RegionArc(context, points[k - 1], points[k], points[k + 1], clockwise, direction);
                k++;
            } else {
                status = WriteCoordinate(context, 1, Out(context, points[k].x), Out(context, points[k].y));
            }
        }
        if (status == 1) status = WriteCoordinate(context, 1, Out(context, points[0].x), Out(context, points[0].y));
        return status;
    });
}

}  // namespace gbr::writer
