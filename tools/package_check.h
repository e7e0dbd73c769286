// The board a fabrication package makes, and the checks a CI script would
// otherwise write by hand: the layers in stack order, the board's size from
// its outline, the drills by diameter, and named findings (artwork outside
// the outline, layers off the board, mixed units or formats, missing or
// empty layers, undefined apertures, files that are neither Gerber nor
// Excellon), each an error or a warning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filterlib.h"
#include "layer_id.h"

// One file of the package as info found it.
struct PackageLayer {
    PackageFile file;
    LayerIdentity layer;
    bool readable = false;      // it could be opened and read
    bool gerber = false;        // Gerber commands in it
    bool drill = false;         // an Excellon program
    bool usable = false;        // it loads and draws something
    bool empty = false;         // Gerber (or Excellon) with nothing to draw
    std::string reason;         // why it is not usable, in words
    std::string units;          // "mm" or "inch"
    std::string format;         // "FSLAX34Y34", "2:4 trailing zeros", or empty
    bool hasExtent = false;
    double extent[4] = {0, 0, 0, 0};  // millimetres
    int undefinedApertures = 0;
};

enum class Severity { kWarning, kError };

struct Finding {
    std::string check;  // its name: "outside-outline", "empty-layer", ...
    Severity severity = Severity::kWarning;
    std::string file;   // the file it is about, or empty for the package
    std::string text;   // what is wrong, in words
};

// Holes and slots of one diameter.
struct DrillSize {
    double diameterMm = 0.0;
    int64_t holes = 0;
    int64_t slots = 0;
    int plated = -1;  // 1, 0, or -1 not known (or both)
};

struct DrillSummary {
    int files = 0;
    int64_t holes = 0, slots = 0;
    int64_t platedHoles = 0, nonPlatedHoles = 0, unknownHoles = 0;  // holes only
    double smallestHoleMm = 0.0;  // 0 when there is no hole
    std::vector<DrillSize> sizes;  // by diameter, then plating
};

struct PackageSummary {
    std::vector<size_t> stack;  // indices into the layers, top to bottom
    bool hasBoard = false;
    double board[4] = {0, 0, 0, 0};  // the outline's closed contours' extent, mm
    std::string boardFrom;           // the outline file
    DrillSummary drills;
    std::vector<Finding> findings;  // errors first, in the order checked
    int errors = 0, warnings = 0;
};

// Works out the summary of layers; loads the outline through the filter
// and reads the drill files with its drill reader (filling in their facts).
PackageSummary SummarisePackage(const FilterLibrary& filter, std::vector<PackageLayer>& layers);

// The summary as text lines (after the files' own), and as the JSON object
// info --package prints under "package".
std::string PackageSummaryText(const std::string& source, const std::vector<PackageLayer>& layers,
                               const PackageSummary& summary, bool hasJob);
void AppendPackageSummaryJson(std::string& out, const std::string& source, const std::vector<PackageLayer>& layers,
                              const PackageSummary& summary, bool hasJob);
