// gerbv, the peer reader the tests check written files with.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "picture.h"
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

// gerbv's picture of a file in one fixed frame (inches from -0.1, -0.1, at
// 100 pixels a millimetre), ink white on black.
inline Picture GerbvPicture(const std::string& path) {
    TempFile png("", ".png");
    const std::string command = "gerbv --export=png --dpi=2540 --origin=-0.1x-0.1 --window_inch=0.7x0.4 "
                                "--foreground='#ffffffff' --background='#000000' --output='" +
                                png.path() + "' '" + path + "' > /dev/null 2>&1 < /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadPng(png.path());
}

// gerbv's pictures of a file and of its converted form, which gerbv reads
// without a message, in the same frame.
inline void GerbvPicturesOfBoth(const std::string& original, const std::string& converted, Picture& theirs,
                                Picture& ours) {
    EXPECT_EQ(GerbvComplaints(converted, true), "");
    theirs = GerbvPicture(original);
    ours = GerbvPicture(converted);
    ASSERT_GT(theirs.width, 0u);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
}

// How gerbv's pictures of a file and of its converted form agree: the
// pixels that differ, the original's ink, and all pixels.
struct PictureAgreement {
    size_t differing = 0, ink = 0;
    double pixels = 0;
};

inline void GerbvAgreement(const std::string& original, const std::string& converted, PictureAgreement& agreement) {
    Picture theirs, ours;
    ASSERT_NO_FATAL_FAILURE(GerbvPicturesOfBoth(original, converted, theirs, ours));
    for (uint32_t y = 0; y < ours.height; y++) {
        for (uint32_t x = 0; x < ours.width; x++) {
            agreement.differing += ours.At(x, y) != theirs.At(x, y) ? 1 : 0;
            agreement.ink += (theirs.At(x, y) & 0x808080) != 0 ? 1 : 0;
        }
    }
    agreement.pixels = static_cast<double>(ours.width) * ours.height;
}

}  // namespace testsupport
