// gbrtool info FILE: fltInfo on a file the tool opened, the record printed.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "filterlib.h"
#include "host/kernel.h"
#include "host/records.h"

int UsageError(const std::string& message) {
    std::fprintf(stderr, "gbrtool: %s\nTry 'gbrtool --help'.\n", message.c_str());
    return 2;
}

int RunInfo(const Arguments& args) {
    if (args.size() != 1) return UsageError("info takes exactly one FILE");
    const std::string& file = args[0];
    FilterLibrary filter;
    if (!filter.Open()) {
        std::fprintf(stderr, "gbrtool: %s\n", filter.error.c_str());
        return 1;
    }
    const int32_t handle = KernelFileOpen(file.c_str(), 0x4000, 0x100);
    if (handle < 0) {
        std::fprintf(stderr, "gbrtool: %s: cannot open the file\n", file.c_str());
        return 1;
    }
    FileInfoRecord info;
    std::memset(&info, 0, sizeof info);
    ResolutionRecord resolution{0, 96, 96, 0};
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = &info;
    request.resolution = &resolution;
    request.sizeMode = 1;
    const int32_t status = filter.info(&request);
    KernelFileClose(handle);
    if (status != 1) {
        std::fprintf(stderr, "gbrtool: %s: %s\n", file.c_str(), StatusText(status).c_str());
        return 1;
    }
    std::string compression;
    for (int i = 0; i < 20 && info.compression[i]; i++) compression += static_cast<char>(info.compression[i]);
    std::printf("file: %s\n", file.c_str());
    std::printf("status: %s\n", StatusText(status).c_str());
    std::printf("verdict: usable Gerber artwork\n");
    std::printf("format number: %d\n", info.formatNumber);
    std::printf("bits per pixel: %d\n", info.bitsPerPixel);
    std::printf("compression: %s\n", compression.c_str());
    std::printf("resolution: %d x %d\n", info.xResolution, info.yResolution);
    return 0;
}
