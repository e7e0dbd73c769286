/*
 * Runs the filter's load in drawing mode on a path or on text put into a temporary file, and
 * repeats it with a later allocation failing each time to check statuses and leaks.
 */
#include "filtersupport.h"

#include <cstring>

#include "host/filter.h"

namespace testsupport {

int32_t LoadIntoDrawing(const std::string& path, DrawingHandle* drawing, int32_t geometry) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    request.geometry = geometry;
    return fltLoad(&request);
}

int32_t LoadTextIntoDrawing(std::string_view text, DrawingHandle* drawing, int32_t geometry) {
    TempFile file(text);
    return LoadIntoDrawing(file.path(), drawing, geometry);
}

long SweepFailingAllocations(const std::string& path, int32_t reference, int32_t geometry) {
    long runs = 0;
    for (long n = 1;; n++) {
        if (n >= 100000) {
            ADD_FAILURE() << "the sweep did not end";
            return runs;
        }
        // Declared before the drawing, so it is destroyed after it and counts blocks once the
        // drawing is freed.
        KernelLeakCheck leaks;
        Drawing drawing;
        const long before = KernelAllocationCount();
        KernelFailAllocation(n, 0);
        const int32_t status = LoadIntoDrawing(path, drawing.get(), geometry);
        const long made = KernelAllocationCount() - before;
        KernelClearFaults();
        // A load needing 3 allocations fails at n = 1, 2 and 3; at n = 4 it makes 3, fewer than 4,
        // and the sweep returns 3.
        if (made < n) {  // nothing failed: the sweep is complete
            EXPECT_EQ(status, reference);
            return runs;
        }
        runs++;
        EXPECT_TRUE(status == -1 || status == 0 || status == reference) << "allocation " << n << " gave " << status;
        if (::testing::Test::HasFailure()) return runs;
    }
}

}  // namespace testsupport
