// The picture of a diff: what only OLD inks, what only NEW inks and what
// both ink, in three colours on a background, as a PNG (streamed row by
// row) or as an SVG or PDF page of the frame's physical size holding the
// same pixels. Differences within the tolerance are drawn as ink of both.
#pragma once

#include <cstdint>
#include <string>

#include "diff_compare.h"

enum class DiffFormat { kNone, kPng, kSvg, kPdf };

// Colours 0xRRGGBB.
struct DiffColours {
    uint32_t old = 0xD62728;   // only in OLD: removed (red)
    uint32_t neu = 0x2CA02C;   // only in NEW: added (green)
    uint32_t both = 0x9A9A9A;  // in both (grey)
    uint32_t background = 0xFFFFFF;
};

// "png", "svg", "pdf"; kNone for anything else.
DiffFormat DiffFormatNamed(const std::string& name);
// The format a file name's ending gives; kNone when it gives none.
DiffFormat DiffFormatOfName(const std::string& path);
// ".png", ".svg", ".pdf".
const char* DiffFormatEnding(DiffFormat format);

// Writes the picture of grid to output ("-": standard output), under a
// temporary name until it is complete. Returns 1, or kStatusOpenFailed or
// kStatusWriteFailed with the reason in error.
int32_t WriteDiffPicture(const DiffGrid& grid, const DiffColours& colours, DiffFormat format,
                         const std::string& output, std::string& error);
