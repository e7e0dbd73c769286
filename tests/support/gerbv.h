// gerbv, the peer reader the tests check written files with.
#pragma once

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "testsupport.h"

namespace testsupport {

inline bool GerbvInstalled() { return std::system("command -v gerbv > /dev/null 2>&1") == 0; }

inline std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What gerbv says against a file, or "" when it reads the file cleanly. The
// file is exported as SVG: gerbv's RS-274X export aborts on an image that
// draws nothing, which is gerbv's fault, not the file's.
inline std::string GerbvComplaints(const std::string& path, bool definesApertures) {
    TempFile exported;
    const std::string command =
        "gerbv --export=svg --output='" + exported.path() + "' '" + path + "' 2>&1 < /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "gerbv could not be started";
    std::string output;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    const int status = pclose(pipe);

    std::string complaints;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) complaints += "exit status " + std::to_string(status) + "\n";
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::string lowered = Lowered(line);
        if (lowered.find("critical") == std::string::npos && lowered.find("error") == std::string::npos &&
            lowered.find("warning") == std::string::npos)
            continue;
        // A file without an aperture definition has nothing else that tells
        // gerbv it is an extended Gerber file.
        if (!definesApertures && line.find("Most likely found a RS-274D file") != std::string::npos) continue;
        complaints += line + "\n";
    }
    return complaints;
}

}  // namespace testsupport
