// The two sides of a diff: each revision loaded, the frame both are
// painted into (the union of their extents and the border, at a resolution
// fine enough to compare), and both painted, aliased, into one DiffGrid.
#pragma once

#include <cstdint>
#include <string>

#include "diff_compare.h"
#include "filterlib.h"
#include "tooling.h"

// Without --dpi: this resolution, lowered to keep the longer side within
// kDefaultLongestSide pixels, but never below kMinDefaultDpi.
inline constexpr double kDefaultDpi = 1000.0;
inline constexpr double kDefaultLongestSide = 4000.0;
inline constexpr double kMinDefaultDpi = 100.0;
// A pixel of a comparison is at most a millimetre.
inline constexpr double kMinDpi = 25.4;
// Below an aperture rounded to 0.1 mil and coordinates written again in
// the other unit, and far below any change a board's maker makes (mm).
inline constexpr double kDefaultToleranceMm = 0.0127;  // half a mil

struct DiffSide {
    EngineDrawingHolder drawing;
    bool empty = false;  // Gerber that draws nothing
    double mmPerUnit = 25.4;
    double extentMm[4] = {0, 0, 0, 0};
};

// Loads the file at path into side. False, with the reason printed (the
// file named as label), when it cannot be compared; an empty layer is an
// empty side.
bool LoadDiffSide(const FilterLibrary& filter, const std::string& path, const std::string& label, int32_t geometry,
                  DiffSide& side);

struct DiffSizing {
    double dpi = 0.0;  // 0: the default
    Border border;
    double toleranceMm = kDefaultToleranceMm;
};

// Sizes grid (its frame, pixels and pixel size, pixels all clear) for the
// sides, not both empty. False with the reason in words when they cannot
// be compared: an extent that is not finite, or a picture beyond what a
// comparison holds at the resolution, or a tolerance beyond its reach.
bool SizeDiffGrid(const DiffSide sides[2], const DiffSizing& sizing, DiffGrid& grid, double& dpi,
                  std::string& reason);

// Paints both sides into grid's pixels (kInOld, kInNew). Returns 1, or the
// engine's failing status with the index of the side that failed.
int32_t PaintDiffSides(DiffSide sides[2], DiffGrid& grid, int& failedSide);
