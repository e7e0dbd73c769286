// fltInfo on arbitrary bytes.
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath("info");
    if (!fuzz::WriteInput(path, data, size)) return 0;
    const int32_t handle = KernelFileOpen(path.c_str(), 0x4000, 0x100);
    if (handle < 0) return 0;
    FileInfoRecord info;
    std::memset(&info, 0, sizeof info);
    ResolutionRecord resolution{0, 96, 96, 0};
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = &info;
    request.resolution = &resolution;
    request.width = 64;
    request.height = 64;
    request.sizeMode = 0;
    fltInfo(&request);
    KernelFileClose(handle);
    fuzz::CheckNothingLive();
    return 0;
}
