// gbrbudget [--exact] FILE...: how much of the geometry budget each file's parse
// spends. One line per file: bytes, status, units spent, the parse's budget
// (the fixed part plus the file's share), the spent part of the budget in
// per cent, and the units spent per byte of the file. --exact parses with
// exact geometry (arcs of regions flattened into points, which are charged).
//
// The filter's modules are linked in directly, so that the parse's own
// count can be read after a drawing-mode parse.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "Common/gerber.h"
#include "host/kernel.h"
#include "host/vector.h"

int main(int argc, char** argv) {
    int first = 1;
    const bool exact = argc > 1 && std::string(argv[1]) == "--exact";
    if (exact) first = 2;
    if (argc <= first) {
        std::fprintf(stderr, "usage: gbrbudget [--exact] FILE...\n");
        return 2;
    }
    std::printf("file\tbytes\tstatus\tunits\tbudget\tper_cent\tunits_per_byte\n");
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        const std::string path = argv[i];
        struct stat info;
        const int32_t handle = stat(path.c_str(), &info) == 0 ? KernelFileOpen(path.c_str(), 0x4000, 0x100) : -1;
        if (handle < 0) {
            std::fprintf(stderr, "gbrbudget: cannot read %s\n", path.c_str());
            ++failures;
            continue;
        }
        DrawingHandle drawing{};
        VectorInit(&drawing);
        gbr::ParserContext context{};
        context.emitObjects = 1;
        context.geometry = exact ? DRAWING_GEOMETRY_EXACT : DRAWING_GEOMETRY_HOST;
        context.drawing = &drawing;
        const int32_t status = gbr::ParseFile(context, handle);
        const int64_t used = context.gstate.geometryUsed;
        const int64_t budget = context.gstate.geometryBudget;
        KernelFileClose(handle);
        context.drawing = nullptr;
        gbr::ParserTeardown(context);
        VectorFree(&drawing);
        const double bytes = info.st_size > 0 ? static_cast<double>(info.st_size) : 1.0;
        std::printf("%s\t%lld\t%d\t%lld\t%lld\t%.3f\t%.3f\n", path.c_str(), static_cast<long long>(info.st_size), status,
                    static_cast<long long>(used), static_cast<long long>(budget),
                    budget > 0 ? 100.0 * static_cast<double>(used) / static_cast<double>(budget) : 0.0,
                    static_cast<double>(used) / bytes);
    }
    return failures == 0 ? 0 : 1;
}
