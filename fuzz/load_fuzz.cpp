// fltLoad in drawing mode on arbitrary bytes, with the host's geometry and
// with exact geometry (which alone reads the image commands). The exact load
// asks for a report too: every string it points to is read, and its one
// block freed, before the kernel must hold nothing.
#include "fuzz_common.h"

namespace {

void ReadReport(const LoadReport& report) {
    size_t sum = 0;
    auto touch = [&sum](const char* text) {
        if (text) sum += std::strlen(text);
    };
    for (int32_t i = 0; i < report.apertureCount; i++) {
        touch(report.apertures[i].macro);
        for (int32_t j = 0; j < report.apertures[i].modifierCount; j++) sum += report.apertures[i].modifiers[j] > 0;
    }
    for (int32_t i = 0; i < report.macroCount; i++) touch(report.macros[i].name);
    for (int32_t i = 0; i < report.attributeCount; i++) {
        touch(report.attributes[i].name);
        touch(report.attributes[i].value);
    }
    for (int32_t i = 0; i < report.warningCount; i++) sum += static_cast<size_t>(report.warnings[i].line);
    touch(report.generator);
    if (sum == 1) std::fputc(' ', stderr);  // keeps the reads
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::InputPath("load");
    if (!fuzz::WriteInput(path, data, size)) return 0;
    for (const int32_t geometry : {DRAWING_GEOMETRY_HOST, DRAWING_GEOMETRY_EXACT}) {
        DrawingHandle drawing;
        std::memset(&drawing, 0, sizeof drawing);
        VectorInit(&drawing);
        LoadReport report;
        std::memset(&report, 0, sizeof report);
        report.size = sizeof report;
        fuzz::LoadDrawing(path, &drawing, geometry, geometry == DRAWING_GEOMETRY_EXACT ? &report : nullptr);
        VectorFree(&drawing);
        ReadReport(report);
        if (report.storage) KernelFree(report.storage, __LINE__, __FILE__);
        fuzz::CheckNothingLive();
    }
    return 0;
}
