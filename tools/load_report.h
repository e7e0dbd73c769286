// What gbrtool says about an input file beyond success, all of it from the
// filter's own report of the load (LoadReport): the outcome and its stable
// name, why a load failed in words a person can act on, and the faults of a
// file the filter passed over (warnings), which never change an exit
// status. An empty layer is a warning too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/records.h"
#include "host/status.h"

// A load's report, zeroed with its size word set; the kernel block the
// load leaves in it is released with it.
class FileReport {
public:
    FileReport();
    ~FileReport();
    FileReport(const FileReport&) = delete;
    FileReport& operator=(const FileReport&) = delete;
    LoadReport* get() { return &report_; }
    const LoadReport& operator*() const { return report_; }
    const LoadReport* operator->() const { return &report_; }
    // Releases what a load left and makes it ready for another.
    void Reset();

private:
    LoadReport report_;
};

struct FileWarning {
    int line = 0;  // 0: the file as a whole
    std::string text;
};

// The outcome of a load of input (FILTER_OUTCOME_*): the filter's, except
// that a folder is unreadable.
int32_t LoadOutcome(const std::string& input, int32_t status, const LoadReport& report);
// Whether a file with that outcome can be used: artwork, or an empty layer
// (which is a warning). Everything else is a failure, exit status 1.
bool UsableOutcome(int32_t outcome);

// The warnings of a load, in the report's order, an empty layer's first.
std::vector<FileWarning> FileWarnings(int32_t status, const LoadReport& report);

// Why a load of input gave its outcome, with the status number: "cannot
// open: No such file or directory (-14)", "not a Gerber file: no Gerber
// commands in it (0)", "an empty layer: Gerber, but nothing to draw (0)",
// "usable Gerber artwork".
std::string LoadReason(const std::string& input, int32_t status, const LoadReport& report);

// Prints "gbrtool: INPUT: <LoadReason>" on stderr; returns 1.
int ReportLoadFailure(const std::string& input, int32_t status, const LoadReport& report);

// Prints the warnings of a load of input on stderr: one line each
// ("gbrtool: FILE:LINE: warning: ..."), at most kShownWarnings, then the
// number left out.
inline constexpr size_t kShownWarnings = 10;
// drawing is the one the load filled (a drill file's warnings come from the
// drill reader), or null. LoadWarnings gives them, ReportLoadWarnings prints them.
std::vector<FileWarning> LoadWarnings(const std::string& input, int32_t status, const LoadReport& report,
                                      const DrawingHandle* drawing);
void ReportLoadWarnings(const std::string& input, int32_t status, const LoadReport& report,
                        const DrawingHandle* drawing = nullptr);
void PrintWarnings(const std::string& input, const std::vector<FileWarning>& warnings);
