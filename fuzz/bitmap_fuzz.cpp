// fltLoad in bitmap mode at a small size on arbitrary bytes: the parse, the
// painter and the row delivery.
#include "fuzz_common.h"

namespace {
int32_t AcceptRow(uintptr_t, BitmapRecord*, uint8_t* row, int32_t, int32_t, int32_t, uintptr_t user) {
    // Touch the row so that a short buffer shows.
    auto* sum = reinterpret_cast<unsigned*>(user);
    *sum += row[0];
    return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath("bitmap");
    if (!fuzz::WriteInput(path, data, size)) return 0;
    BitmapRecord callerBitmap;
    std::memset(&callerBitmap, 0, sizeof callerBitmap);
    ResolutionRecord resolution{0, 96, 96, 0};
    unsigned sum = 0;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_BITMAP;
    request.bitmap = &callerBitmap;
    request.rowCallback = AcceptRow;
    request.userValue = reinterpret_cast<uintptr_t>(&sum);
    request.width = 48;
    request.height = 32;
    request.paintOption = size % 2 ? 1 : 0;
    // Every other input with exact geometry, whose objects the painter
    // draws in other ways (filled outlines, group layers).
    request.geometry = (size / 2) % 2 ? DRAWING_GEOMETRY_EXACT : DRAWING_GEOMETRY_HOST;
    request.resolution = &resolution;
    // Millions of copies of a step and repeat (kept once, so the storage
    // limit does not stop them) paint within the painting budget, but for
    // longer than a fuzzer's run may take under the sanitizers.
    if (fuzz::TooManyObjects(path, request.geometry, fuzz::kMostObjectsPainted)) return 0;
    fltLoad(&request);
    fuzz::CheckNothingLive();
    return 0;
}
