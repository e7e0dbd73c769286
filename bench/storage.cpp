// gbrstore [--repeat N] [--kinds] [--exact] FILE...: loads each file in drawing mode
// (with exact geometry under --exact) and prints
// one line per file: bytes, objects, the engine's bytes per object, the
// mean record size (record plus arrays), their ratio, the median load time
// over N loads with its rate, and the objects a host enumerates with the
// bytes held against the storage limit (VectorStoredBytes); objects and
// bytes per object count stored objects, which the copies of an instanced
// group are not.
//
// The engine is compiled into this tool (bench_engine), so that its storage
// figures can be read; the filter's modules are linked in directly.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/filter.h"
#include "host/kernel.h"
#include "host/vector.h"
#include "host/vector_internal.h"

namespace {

struct Result {
    int32_t status = 0;
    double seconds = 0.0;
    vector_engine::StorageFigures storage;
    int32_t drawingObjects = 0;  // every object a host enumerates, copies of instanced groups included
    size_t storedBytes = 0;      // what the drawing holds against the storage limit
};

Result LoadOnce(const std::string& path, bool measure, int32_t geometry) {
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);
    VectorInit(&drawing);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = &drawing;
    request.geometry = geometry;
    Result result;
    auto start = std::chrono::steady_clock::now();
    result.status = fltLoad(&request);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (measure && drawing.state.engine) {
        result.storage = vector_engine::MeasureStorage(*drawing.state.engine);
        result.drawingObjects = VectorObjectCount(&drawing);
        result.storedBytes = VectorStoredBytes(&drawing);
    }
    VectorFree(&drawing);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    bool perKind = false;
    int32_t geometry = DRAWING_GEOMETRY_HOST;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kinds") == 0) {
            perKind = true;
        } else if (std::strcmp(argv[i], "--exact") == 0) {
            geometry = DRAWING_GEOMETRY_EXACT;
        } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: gbrstore [--repeat N] [--kinds] [--exact] FILE...\n");
        return 2;
    }
    std::printf("file\tbytes\tobjects\theld_per_object\trecord_per_object\tratio\tload_s\tMB_per_s\tdrawing_objects\t"
                "stored_bytes\n");
    int failures = 0;
    for (const std::string& file : files) {
        struct stat info;
        if (stat(file.c_str(), &info) != 0) {
            std::fprintf(stderr, "gbrstore: cannot read %s\n", file.c_str());
            ++failures;
            continue;
        }
        Result measured = LoadOnce(file, true, geometry);
        if (measured.status != 1) {
            std::fprintf(stderr, "gbrstore: %s: load status %d\n", file.c_str(), measured.status);
            ++failures;
            continue;
        }
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) times.push_back(LoadOnce(file, false, geometry).seconds);
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        const auto& s = measured.storage;
        double objects = s.objects > 0 ? static_cast<double>(s.objects) : 1.0;
        double held = static_cast<double>(s.heldBytes) / objects;
        double record = static_cast<double>(s.recordBytes) / objects;
        std::printf("%s\t%lld\t%zu\t%.1f\t%.1f\t%.3f\t%.4f\t%.1f\t%d\t%zu\n", file.c_str(),
                    static_cast<long long>(info.st_size), s.objects, held, record, record > 0 ? held / record : 0.0,
                    median, static_cast<double>(info.st_size) / 1e6 / median, measured.drawingObjects,
                    measured.storedBytes);
        if (perKind) {
            for (int k = 0; k <= vector_engine::kMaxKind; ++k) {
                if (s.kindObjects[k] == 0) continue;
                std::printf("  kind %d\tobjects %zu\tbytes_per_object %.1f\n", k, s.kindObjects[k],
                            static_cast<double>(s.kindBytes[k]) / static_cast<double>(s.kindObjects[k]));
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
