// Load, save, and load what was saved: the writer must produce a file the
// reader takes back, with the strokes and flashes the drawing held.
#include "fuzz_common.h"
#include "tests/support/roundtrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath("roundtrip");
    const std::string saved = path + ".saved.gbr";
    if (!fuzz::WriteInput(path, data, size)) return 0;
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);
    VectorInit(&drawing);
    if (fuzz::LoadDrawing(path, &drawing) == 1) {
        SaveRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileName = saved.c_str();
        request.check = 1;
        request.drawing = &drawing;
        const int32_t status = fltSave(&request);
        fuzz::CheckNothingLive();
        if (status == 1) {
            DrawingHandle again;
            std::memset(&again, 0, sizeof again);
            VectorInit(&again);
            const int32_t reloaded = fuzz::LoadDrawing(saved, &again);
            // A drawing with objects is written with geometry the reader draws
            // again (objects the writer skips may leave nothing).
            if (reloaded < 0) {
                std::fprintf(stderr, "the saved file loads with status %d\n", reloaded);
                std::abort();
            }
            const std::string fault = roundtrip::Disagreement(roundtrip::CountKinds(&drawing),
                                                              roundtrip::CountKinds(&again),
                                                              roundtrip::Rules::kAnyDrawing);
            if (!fault.empty()) {
                std::fprintf(stderr, "the saved file loads with other objects: %s\n", fault.c_str());
                std::abort();
            }
            VectorFree(&again);
        }
    }
    VectorFree(&drawing);
    fuzz::CheckNothingLive();
    return 0;
}
