// Shared by the fuzz targets: the input as a file the filter can open, and
// the check that a call left nothing allocated.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/filter.h"
#include "host/kernel.h"
#include "host/vector.h"

namespace fuzz {

// The host's storage limit of a drawing, lowered so that an input whose
// objects would take gigabytes gets its status within the fuzzer's memory
// and time limits (the host of a real toolkit sets its own). A few lines of
// step and repeat multiply a block into millions of objects that are all
// stored before the limit refuses one, at a few microseconds each under the
// sanitizers: 8 MB keeps such an input to a second or two, and is still
// fifteen times what the largest seed stores (0.5 MB, with exact geometry).
inline const bool kLimitsSet = [] {
    VectorSetStorageLimit(size_t{8} << 20);
    return true;
}();

// Copies of a step and repeat or a block flash are kept once with their
// placements, so the storage limit no longer bounds how many objects a
// drawing hands out (the file's geometry budget does, at tens of millions).
// Reading more than this many one by one takes tens of seconds under the
// sanitizers; such drawings get their statuses checked, not their objects.
inline constexpr int32_t kMostObjectsCompared = int32_t{1} << 20;

// Painting a copy of a block by its placement takes some 20 us under the
// sanitizers: a bitmap of more copies than this takes seconds.
inline constexpr int32_t kMostObjectsPainted = int32_t{1} << 17;

// Whether the file's drawing, loaded with geometry, hands out more than
// most objects (copies included).
inline bool TooManyObjects(const std::string& path, int32_t geometry, int32_t most);

// Whether a load that failed for lack of memory stopped at the storage limit:
// the drawing holds the limit less at most one object (the largest the reader
// makes, an outline of 10000 vertices, takes 280 KB).
inline bool StoppedAtStorageLimit(DrawingHandle* drawing) {
    return VectorStoredBytes(drawing) + (size_t{512} << 10) >= VectorStorageLimit();
}

// A private file per process, rewritten for every input.
inline const std::string& InputPath(const char* tag) {
    static const std::string path = [tag] {
        const char* base = std::getenv("TMPDIR");
        return std::string(base && *base ? base : "/tmp") + "/gbrfuzz-" + tag + "-" + std::to_string(getpid());
    }();
    return path;
}

inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}

// The kernel must hold no block and no file once a call has returned.
inline void CheckNothingLive() {
    if (KernelLiveBlocks() != 0 || KernelOpenFiles() != 0) {
        char report[4096];
        KernelLiveReport(report, sizeof report);
        std::fprintf(stderr, "live after the call: %zu block(s), %d file(s)\n%s", KernelLiveBlocks(),
                     KernelOpenFiles(), report);
        std::abort();
    }
}

inline int32_t LoadDrawing(const std::string& path, DrawingHandle* drawing,
                           int32_t geometry = DRAWING_GEOMETRY_HOST, LoadReport* report = nullptr) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    request.geometry = geometry;
    request.report.report = report;
    return fltLoad(&request);
}

inline bool TooManyObjects(const std::string& path, int32_t geometry, int32_t most) {
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);
    VectorInit(&drawing);
    const bool many = LoadDrawing(path, &drawing, geometry) == 1 && VectorObjectCount(&drawing) > most;
    VectorFree(&drawing);
    return many;
}

}  // namespace fuzz
