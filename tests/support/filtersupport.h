// Helpers that call the filter's entry points.
#pragma once

#include "testsupport.h"

namespace testsupport {

// fltLoad in drawing mode into drawing, with the request's geometry word;
// returns the status.
int32_t LoadIntoDrawing(const std::string& path, DrawingHandle* drawing,
                        int32_t geometry = DRAWING_GEOMETRY_HOST);
// The same for text written to a temporary file.
int32_t LoadTextIntoDrawing(std::string_view text, DrawingHandle* drawing,
                            int32_t geometry = DRAWING_GEOMETRY_HOST);

// Loads path into a fresh drawing with the n-th tracked allocation failing,
// for n = 1, 2, ... until a load makes fewer than n allocations (nothing
// failed: it must give reference). Every load must leave no block live, and
// one whose allocation failed must give -1, 0 (a reader whose -1 its caller
// reads as "no number") or reference. Returns how many loads had an
// allocation fail; stops at the first failure of a check.
long SweepFailingAllocations(const std::string& path, int32_t reference,
                             int32_t geometry = DRAWING_GEOMETRY_HOST);

}  // namespace testsupport
