#include "load_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drill_report.h"
#include "filterlib.h"
#include "host/kernel.h"

namespace {

// What an empty layer is called: Gerber that draws nothing, or a drill file
// that drills nothing.
const char* EmptyText(const LoadReport& report) {
    return report.fileKind == REPORT_FILE_EXCELLON ? "an empty drill file: no holes or slots in it"
                                                    : "an empty layer: Gerber, but nothing to draw";
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Numbered(const std::string& words, int32_t status) { return words + " (" + std::to_string(status) + ")"; }

std::string WarningText(const ReportWarning& warning) {
    const std::string code = "D" + std::to_string(warning.code);
    switch (warning.kind) {
        case REPORT_WARNING_UNDEFINED_APERTURE:
            return "aperture " + code + " is used but not defined" +
                   (warning.count > 1 ? " (" + std::to_string(warning.count) + " selections)" : "");
        case REPORT_WARNING_NO_M02: return "the file does not end with M02";
        case REPORT_WARNING_BLOCK_STROKE: return "block aperture " + code + " cannot draw a line; the draw is left out";
        case REPORT_WARNING_STOPPED: return "the reader stopped at a command it cannot read; the rest of the file is not read";
        case REPORT_WARNING_PASSED_OVER:
            return "the reader passed over " + std::to_string(warning.count) + " faults of the file";
        default: return "a fault of the file (" + std::to_string(warning.kind) + ")";
    }
}

}  // namespace

FileReport::FileReport() {
    std::memset(&report_, 0, sizeof report_);
    report_.size = static_cast<int32_t>(sizeof report_);
}

FileReport::~FileReport() {
    if (report_.storage) KernelFree(report_.storage, __LINE__, __FILE__);
}

void FileReport::Reset() {
    if (report_.storage) KernelFree(report_.storage, __LINE__, __FILE__);
    std::memset(&report_, 0, sizeof report_);
    report_.size = static_cast<int32_t>(sizeof report_);
}

int32_t LoadOutcome(const std::string& input, int32_t status, const LoadReport& report) {
    if (status != 1 && IsFolder(input)) return FILTER_OUTCOME_UNREADABLE;
    return FilterOutcomeOf(status, &report);
}

bool UsableOutcome(int32_t outcome) { return outcome == FILTER_OUTCOME_USABLE || outcome == FILTER_OUTCOME_EMPTY; }

std::vector<FileWarning> FileWarnings(int32_t status, const LoadReport& report) {
    std::vector<FileWarning> warnings;
    if (FilterOutcomeOf(status, &report) == FILTER_OUTCOME_EMPTY) warnings.push_back({0, EmptyText(report)});
    for (int32_t i = 0; i < report.warningCount; i++) {
        warnings.push_back({report.warnings[i].line, WarningText(report.warnings[i])});
    }
    return warnings;
}

std::string LoadReason(const std::string& input, int32_t status, const LoadReport& report) {
    // A folder opens but reads as nothing: say what it is.
    if (status != 1 && IsFolder(input)) return Numbered("cannot read: " + std::string(std::strerror(EISDIR)), status);
    if (status < 0 && status != FILTER_E_OPEN && IsDrillFileName(input)) return DrillFailureText(input, status);
    switch (FilterOutcomeOf(status, &report)) {
        case FILTER_OUTCOME_USABLE: return "usable Gerber artwork";
        case FILTER_OUTCOME_EMPTY: return Numbered(EmptyText(report), status);
        case FILTER_OUTCOME_EMPTY_FILE: return Numbered("empty file", status);
        case FILTER_OUTCOME_MALFORMED:
            return Numbered("the reader stopped at line " + std::to_string(report.stopLine) +
                                " at a command it cannot read; the rest of the file is not read",
                            status);
        case FILTER_OUTCOME_NOT_GERBER:
            if (status == 0) return Numbered("not a Gerber file: no Gerber commands in it", status);
            break;
        case FILTER_OUTCOME_UNREADABLE: {
            // The operating system's reason, from an attempt to open it.
            std::FILE* file = std::fopen(input.c_str(), "rb");
            if (!file) return Numbered("cannot open: " + std::string(std::strerror(errno)), status);
            std::fclose(file);
            break;
        }
        default:
            break;
    }
    return StatusText(status);
}

int ReportLoadFailure(const std::string& input, int32_t status, const LoadReport& report) {
    std::fprintf(stderr, "gbrtool: %s: %s\n", input.c_str(), LoadReason(input, status, report).c_str());
    return 1;
}

void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings) {
    size_t shown = 0;
    for (const FileWarning& warning : warnings) {
        if (shown == kShownWarnings) break;
        if (warning.line > 0) {
            std::fprintf(stderr, "gbrtool: %s:%d: warning: %s\n", input.c_str(), warning.line, warning.text.c_str());
        } else {
            std::fprintf(stderr, "gbrtool: %s: warning: %s\n", input.c_str(), warning.text.c_str());
        }
        shown++;
    }
    if (warnings.size() > shown) {
        std::fprintf(stderr, "gbrtool: %s: %zu more warnings not shown (gbrtool info lists them all)\n", input.c_str(),
                     warnings.size() - shown);
    }
}

std::vector<FileWarning> LoadWarnings(const std::string& input, int32_t status, const LoadReport& report,
                                      const DrawingHandle* drawing) {
    if (drawing && drawing->source == DRAWING_SOURCE_EXCELLON) {
        // A drill file's warnings, from the filter's drill reader.
        gbr::drill::Drill d;
        int32_t read = 0;
        std::string error;
        if (ReadDrillFile(input, d, read, error)) return DrillWarnings(d);
        return {};
    }
    return FileWarnings(status, report);
}

void ReportLoadWarnings(const std::string& input, int32_t status, const LoadReport& report,
                        const DrawingHandle* drawing) {
    PrintWarnings(input, LoadWarnings(input, status, report, drawing));
}
