// gbrtool convert IN OUT [--host-semantics]: loads IN in drawing mode and
// writes the drawing back out as RS-274X with fltSave, under a temporary
// name that replaces OUT only once the save succeeded (so that
// `convert a.gbr a.gbr` keeps a.gbr whole when the save fails).
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "load_report.h"
#include "output_file.h"
#include "tooling.h"

namespace {

// One warning for what the save could not write, with the count by kind
// ("3 objects could not be written (line 2, rectangle 1)"); the file is
// still written and the exit status stays 0.
void ReportUnwritten(const std::string& output, const SaveRequest& request) {
    int64_t total = 0;
    std::string kinds;
    for (int32_t slot = 0; slot < SAVE_UNWRITTEN_SLOTS; slot++) {
        const int32_t count = request.unwritten[slot];
        if (count <= 0) continue;
        total += count;
        const char* name = slot + 1 < SAVE_UNWRITTEN_SLOTS ? ObjectKindName(slot + 1) : nullptr;
        if (!kinds.empty()) kinds += ", ";
        kinds += (name ? std::string(name) : std::string("other kinds")) + " " + std::to_string(count);
    }
    if (total == 0) return;
    std::fprintf(stderr,
                 "gbrtool: %s: warning: %lld object%s could not be written (%s): of no size, not finite or of a kind "
                 "Gerber has no statement for\n",
                 output.c_str(), static_cast<long long>(total), total == 1 ? "" : "s", kinds.c_str());
}

}  // namespace

int RunConvert(const Arguments& args) {
    int32_t geometry = kToolGeometry;
    Arguments files;
    for (const std::string& arg : args) {
        if (arg == "--host-semantics") {
            geometry = DRAWING_GEOMETRY_HOST;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("convert: unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("convert takes IN.gbr and OUT.gbr");
    const std::string& input = files[0];
    const std::string& output = files[1];
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;
    EngineDrawingHolder drawing;
    FileReport report;
    int32_t status = LoadDrawing(filter, input, drawing.get(), geometry, report.get());
    if (!UsableOutcome(LoadOutcome(input, status, *report))) return ReportLoadFailure(input, status, *report);
    // An empty layer is a warning, and is written as a file that draws nothing.
    ReportLoadWarnings(input, status, *report, drawing.get());
    OutputFile file(output);
    if (!file.Open()) return ReportOutputFailure(output, kStatusOpenFailed, file.error());
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = file.path().c_str();
    request.check = 1;
    request.drawing = drawing.get();
    status = filter.save(&request);
    if (status != 1) return ReportStatus(output, status);
    if (!file.Commit()) return ReportOutputFailure(output, kStatusWriteFailed, file.error());
    ReportUnwritten(output, request);
    std::printf("wrote %s\n", output.c_str());
    return 0;
}
