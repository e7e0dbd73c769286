// The comparison of two revisions of a layer painted into one frame of
// pixels: which of the pixels where they differ are changes, and where the
// changed places are.
//
// A pixel that only one revision inks is a change when it lies farther
// than the reach from every pixel the other revision inks: the reach is the
// tolerance plus one pixel, the pixel grid's own rounding of an edge. So an
// edge that moved by less than the tolerance (an aperture rounded to 0.1
// mil, coordinates written again in the other unit) is no change at any
// resolution; a pad that moved by more is one at every resolution at which
// the move exceeds a pixel.
//
// Changed places group the changes: changed pixels less than kGroupMm apart
// always belong to one place. The grouping runs on a grid of squares of
// half that side (or of two pixels, where they are larger) fixed to the
// drawing's origin, not to the frame, so that the places do not move with
// the resolution; changed squares up to two squares apart are joined. A
// place's centre and size are those of its changed pixels: where a pad
// moved by about its size, the place covers where it was and where it went;
// edges that moved by less than the tolerance nearby (another layer's
// rounding) never widen it.
#pragma once

#include <cstdint>
#include <vector>

// The bits of a pixel of a DiffGrid.
inline constexpr uint8_t kInOld = 1;    // OLD inks it
inline constexpr uint8_t kInNew = 2;    // NEW inks it
inline constexpr uint8_t kChanged = 4;  // inked by one only, beyond the reach of the other

// Changed pixels closer than this belong to one place (mm).
inline constexpr double kGroupMm = 0.25;
// The largest reach, in pixels, a comparison takes on: its work per
// differing pixel grows with it.
inline constexpr int32_t kMaxReachPixels = 256;

// The frame both revisions are painted into: width x height pixels of
// pixelMm each, rows from the top, over frame (mm: minX, minY, maxX, maxY).
struct DiffGrid {
    int32_t width = 0, height = 0;
    double frame[4] = {0, 0, 0, 0};
    double pixelMm = 0.0;
    std::vector<uint8_t> pixels;  // width * height bytes of kInOld | kInNew
};

struct DiffPlace {
    double centre[2] = {0, 0};  // mm
    double size[2] = {0, 0};    // mm
    double addedMm2 = 0.0, removedMm2 = 0.0;
};

struct DiffResult {
    double addedMm2 = 0.0, removedMm2 = 0.0;  // changes only
    double withinMm2 = 0.0;  // where they differ within the tolerance
    std::vector<DiffPlace> places;  // from the top of the frame down, then left to right
};

// The reach in pixels: the tolerance (mm) plus one pixel.
double ReachPixels(double toleranceMm, double pixelMm);

// Marks the changes of grid (kChanged) and groups them into places. The
// caller keeps ReachPixels within kMaxReachPixels.
DiffResult CompareRevisions(DiffGrid& grid, double toleranceMm);
