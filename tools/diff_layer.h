// gbrtool diff's pieces shared by a diff of two files and a diff of two
// packages: the options, one layer's comparison and its report in words
// and as JSON.
#pragma once

#include <cstdint>
#include <string>

#include "commands.h"
#include "diff_compare.h"
#include "diff_picture.h"
#include "diff_sides.h"
#include "filterlib.h"
#include "layer_id.h"
#include "tooling.h"

inline constexpr int kDiffSame = 0, kDiffDifferent = 1, kDiffTrouble = 2;

struct DiffOptions {
    std::string oldPath, newPath;  // files, or folders of packages
    std::string output;            // "" no picture; "-" standard output; a folder for packages
    DiffFormat format = DiffFormat::kNone;
    DiffSizing sizing;
    DiffColours colours;
    int32_t geometry = kToolGeometry;
    bool json = false;
};

// Reads the arguments; 0 when they are complete, else the usage error's
// exit status (printed).
int ParseDiffOptions(const Arguments& args, DiffOptions& options);
// Checks -o and --format against what is compared (two folders, or two
// files) and settles the format; 0, or the usage error's exit status.
int CheckDiffOutput(DiffOptions& options, bool folders);

// A length with its unit: "0", "0.02mm", "0.001in", "0.5mil"; false when
// text is none of these or negative.
bool ParseLength(const std::string& text, double& mm);

// What comparing one layer found.
struct LayerDiff {
    int verdict = kDiffSame;  // kDiffSame, kDiffDifferent, kDiffTrouble
    std::string reason;       // why it could not be compared
    bool nothingDrawn = false;  // both draw nothing: no frame
    DiffGrid grid;            // its frame and size (pixels released)
    double dpi = 0.0;
    DiffResult result;
    std::string written;  // the picture's path, or empty
};

// Compares oldFile with newFile and, when output is not empty, writes the
// picture there (with onlyChanged, only when they differ). Every trouble is
// also printed on stderr.
LayerDiff CompareLayer(const FilterLibrary& filter, const DiffOptions& options, const PackageFile& oldFile,
                       const PackageFile& newFile, const std::string& output, bool onlyChanged = false);

// The report of one layer in words: a line of totals, then a line per
// changed place (each starting with indent).
std::string LayerDiffText(const LayerDiff& diff, const std::string& indent);
// The same as the members of a JSON object (without its braces).
void AppendLayerDiffJson(std::string& out, const LayerDiff& diff, double toleranceMm);
