#include "load_report.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "drill_report.h"
#include "filterlib.h"

namespace {

constexpr int32_t kStatusCannotOpen = -14;

}  // namespace

std::vector<FileWarning> FileWarnings(const GerberScan& scan, int32_t readerWarnings) {
    std::vector<FileWarning> warnings;
    for (const GerberScan::UndefinedUse& use : scan.undefined) {
        std::string text = "aperture D" + std::to_string(use.code) + " is used but not defined";
        if (use.uses > 1) text += " (" + std::to_string(use.uses) + " selections)";
        warnings.push_back({use.line, text});
    }
    if (readerWarnings > 0 && scan.undefined.empty()) {
        warnings.push_back({0, "the reader passed over " + std::to_string(readerWarnings) + " faults of the file"});
    }
    if (scan.gerberCommands && !scan.endsWithM02) warnings.push_back({0, "the file does not end with M02"});
    return warnings;
}

std::string LoadFailureText(const std::string& input, int32_t status) {
    // A folder opens but reads as nothing: say what it is.
    struct stat info;
    if (stat(input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return "cannot read: " + std::string(std::strerror(EISDIR)) + " (" + std::to_string(status) + ")";
    }
    if (status != kStatusCannotOpen && IsDrillFileName(input)) return DrillFailureText(input, status);
    if (status == kStatusCannotOpen) {
        GerberScan scan;
        std::string error;
        if (!ScanGerberFile(input, scan, error)) return "cannot open: " + error + " (" + std::to_string(status) + ")";
        return StatusText(status);
    }
    if (status == 0) {
        GerberScan scan;
        std::string error;
        if (!ScanGerberFile(input, scan, error)) return "cannot read: " + error + " (0)";
        if (!scan.gerberCommands) return "not a Gerber file: no Gerber commands in it (0)";
        return "an empty layer: Gerber, but nothing to draw (0)";
    }
    return StatusText(status);
}

int ReportLoadFailure(const std::string& input, int32_t status) {
    std::fprintf(stderr, "gbrtool: %s: %s\n", input.c_str(), LoadFailureText(input, status).c_str());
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

void ReportLoadWarnings(const std::string& input, const DrawingHandle* drawing) {
    if (drawing && drawing->source == DRAWING_SOURCE_EXCELLON) {
        gbr::drill::Drill d;
        int32_t status = 0;
        std::string error;
        if (ReadDrillFile(input, d, status, error)) PrintWarnings(input, DrillWarnings(d));
        return;
    }
    GerberScan scan;
    std::string error;
    if (drawing && drawing->geometry == DRAWING_GEOMETRY_EXACT && drawing->warnings == 0) {
        // The exact reader counts every undefined aperture it met: none, so
        // only the end of the file is left to look at, not all of it.
        scan.gerberCommands = true;
        if (!ScanGerberTail(input, scan, error)) return;
    } else if (!ScanGerberFile(input, scan, error)) {
        return;  // the load read it; nothing more to say
    }
    PrintWarnings(input, FileWarnings(scan, drawing ? drawing->warnings : 0));
}
