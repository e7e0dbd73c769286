// fltLoad in drawing mode on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath("load");
    if (!fuzz::WriteInput(path, data, size)) return 0;
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);
    VectorInit(&drawing);
    fuzz::LoadDrawing(path, &drawing);
    VectorFree(&drawing);
    fuzz::CheckNothingLive();
    return 0;
}
