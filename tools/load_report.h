// What gbrtool says about an input file beyond success: why a load failed,
// in words a person can act on, and the faults of a file the filter passed
// over (warnings), which never change an exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gerber_scan.h"
#include "host/records.h"

struct FileWarning {
    int line = 0;  // 0: the file as a whole
    std::string text;
};

// The warnings of a scanned file: every undefined aperture selected (its D
// code and first line), a missing M02 at the end, and the faults the reader
// counted (readerWarnings, the drawing's warnings word) that the scan did not
// name.
std::vector<FileWarning> FileWarnings(const GerberScan& scan, int32_t readerWarnings);

// Why fltLoad or fltInfo of input failed, with the status number:
// "cannot open: No such file or directory (-14)", "not a Gerber file: no
// Gerber commands in it (0)", "an empty layer: nothing to draw (0)".
std::string LoadFailureText(const std::string& input, int32_t status);

// Prints "gbrtool: INPUT: <LoadFailureText>" on stderr; returns 1.
int ReportLoadFailure(const std::string& input, int32_t status);

// Prints the warnings of input, loaded into drawing, on stderr: one line
// each ("gbrtool: FILE:LINE: warning: ..."), at most kShownWarnings, then
// the number left out.
inline constexpr size_t kShownWarnings = 10;
void ReportLoadWarnings(const std::string& input, const DrawingHandle* drawing);
void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings);
