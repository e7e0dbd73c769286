// Load, save, and load what was saved, with the host's geometry and with
// exact geometry: the writer must produce a file the reader takes back; for
// the host's drawings, with the strokes and flashes the drawing held (an
// exact drawing's group layers come back as filled primitives, so there only
// the status is checked).
#include "fuzz_common.h"
#include "tests/support/roundtrip.h"

namespace {

void RoundTrip(const std::string& path, const std::string& saved, int32_t geometry) {
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);
    VectorInit(&drawing);
    if (fuzz::LoadDrawing(path, &drawing, geometry) == 1) {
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
            const int32_t reloaded = fuzz::LoadDrawing(saved, &again, geometry);
            // A drawing with objects is written with geometry the reader draws
            // again (objects the writer skips may leave nothing). What is read
            // back may store more than the drawing did (a rectangle comes back
            // as a polygon, step and repeat as its copies), so a drawing near
            // the storage limit may meet it on the way back: that is the
            // limit, not a fault of the file.
            // So may the geometry budget: a copy costs what its block cost,
            // and a block written out may cost more than it did (a flash
            // comes back as a region of points).
            const bool atLimit = (reloaded == -1 && fuzz::StoppedAtStorageLimit(&again)) || reloaded == -16;
            if (reloaded < 0 && !atLimit) {
                std::fprintf(stderr, "the saved file loads with status %d (geometry %d)\n", reloaded, geometry);
                std::abort();
            }
            if (geometry == DRAWING_GEOMETRY_HOST && !atLimit &&
                VectorObjectCount(&drawing) <= fuzz::kMostObjectsCompared) {
                const std::string fault = roundtrip::Disagreement(roundtrip::CountKinds(&drawing),
                                                                  roundtrip::CountKinds(&again),
                                                                  roundtrip::Rules::kAnyDrawing);
                if (!fault.empty()) {
                    std::fprintf(stderr, "the saved file loads with other objects: %s\n", fault.c_str());
                    std::abort();
                }
            }
            VectorFree(&again);
        }
    }
    VectorFree(&drawing);
    fuzz::CheckNothingLive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath("roundtrip");
    const std::string saved = path + ".saved.gbr";
    if (!fuzz::WriteInput(path, data, size)) return 0;
    RoundTrip(path, saved, DRAWING_GEOMETRY_HOST);
    RoundTrip(path, saved, DRAWING_GEOMETRY_EXACT);
    return 0;
}
