// Regions: a filled object is written as a region (G36 to G37), in the
// fill-and-outline form followed by its outline in dark polarity; the
// region's contour is watched for whether it encloses an area, so that a
// region a reader draws nothing of is counted as unwritten.
#include "Common/writer_internal.h"

namespace gbr::writer {

// Between the region and the outline of the fill-and-outline form.
int32_t SwitchToDark(WriterContext& context, const char* statement) {
    const int32_t status = WriteLiteral(context, statement);
    if (status == 1) {
        context.clearPolarity = 0;
        context.polarityStatements++;
    }
    return status;
}

// A region begins: its contour is watched for an area from here.
int32_t OpenRegion(WriterContext& context) {
    const int32_t status = WriteLiteral(context, "\r\nG36*");
    if (status == 1) context.region = 1;
    return status;
}

// A point of a region's contour, in output units: the contour encloses an
// area once a point lies off the line of its first two distinct points.
void NoteContourPoint(WriterContext& context, double x, double y) {
    if (context.region != 1 || context.contourArea == 1) return;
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

}  // namespace gbr::writer
