// An output that never destroys anything: a regular file is written under a
// temporary name beside its target and renamed into place only when it is
// complete, so that a failure or a signal leaves the target exactly as it
// was. Anything else (a device such as /dev/null, a pipe, "-" for standard
// output) is written to directly and never removed.
//
//     OutputFile out(target);
//     if (!out.Open()) report out.error();
//     write everything to out.path() (for "-": standard output);
//     if (!written || !out.Commit()) report;   // else the target is whole
//
// The temporary file is removed when the object goes without Commit(), and
// when SIGINT, SIGTERM or SIGHUP arrives (the process then dies by the
// signal as it would have). Nothing but the temporary is ever unlinked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/status.h"

// The statuses of an output that cannot be opened or written, as the
// filter numbers them for its own files.
inline constexpr int32_t kStatusOpenFailed = FILTER_E_OPEN;
inline constexpr int32_t kStatusWriteFailed = FILTER_E_WRITE;
// An output out of all proportion to the input it was made from.
inline constexpr int32_t kStatusOutputBudget = FILTER_E_OUTPUT_BUDGET;

class OutputFile {
public:
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Decides how the target is written and, for a regular file, creates
    // the temporary file. False with error() when that cannot be done.
    bool Open();
    // Where to write once Open() succeeded: the temporary file, the target
    // itself (a device or a pipe), or "-".
    const std::string& path() const { return path_; }
    // Open() and a stream on path() for writing: standard output for "-".
    // Null with error() when either cannot be done.
    FILE* OpenStream();
    const std::string& target() const { return target_; }
    bool toStdout() const { return target_ == "-"; }
    // Written to in place (standard output, a device, a pipe).
    bool direct() const { return direct_; }

    // Puts the complete file in place: the temporary gets the mode bits of
    // the file it replaces (a new file: what the umask leaves of 0666) and
    // is renamed onto the target. Nothing to do for a direct output. False
    // with error() when it cannot be done (the temporary is then removed).
    bool Commit();
    // Removes the temporary file, if any; never the target.
    void Discard();

    const std::string& error() const { return error_; }

private:
    std::string target_;  // as given
    std::string final_;   // what is replaced: the target, or the file a link to it names
    std::string path_;
    std::string error_;
    mode_t mode_ = 0644;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool replacing_ = false;  // an existing file is replaced
    int slot_ = -1;  // the temporary's place among those a signal removes
    bool direct_ = false;
    bool pending_ = false;  // a temporary file exists that is not yet in place
};
