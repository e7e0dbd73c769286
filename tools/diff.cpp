// gbrtool diff OLD NEW [-o DIFF.png|.svg|.pdf|-] [--tolerance LEN] [--json] ...
// gbrtool diff OLD_DIR|OLD.zip NEW_DIR|NEW.zip -o DIR ...
//
// Loads both revisions of a layer in drawing mode, paints each, aliased,
// into one frame (the union of their extents, at --dpi pixels per inch) and
// compares the two pictures: a pixel that one revision inks and the other
// does not is a change when it lies farther than the tolerance (and one
// pixel) from the other's ink, so that the verdict does not follow the
// resolution (diff_compare.h). Changes are grouped into places, each
// reported with its centre and size in mm. The picture shows ink only OLD
// has, ink only NEW has and ink both have in three colours. Two packages
// (folders or zip files) are compared layer by layer (diff_package.cpp). Exit status as diff's: 0
// the same, 1 different, 2 trouble.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "diff_layer.h"
#include "diff_package.h"
#include "json_text.h"

namespace {

// A package: a folder, or a zip file (by its name or its first bytes).
bool IsPackage(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    if (!S_ISREG(info.st_mode)) return false;
    if (EndsWithIgnoringCase(path, ".zip")) return true;
    char magic[4] = {0, 0, 0, 0};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    return got == 4 && std::memcmp(magic, "PK\3\4", 4) == 0;
}

int DiffFiles(const FilterLibrary& filter, const DiffOptions& options) {
    const LayerDiff diff = CompareLayer(filter, options, {options.oldPath, options.oldPath}, {options.newPath, options.newPath},
                                        options.output);
    if (diff.verdict == kDiffTrouble) return kDiffTrouble;
    if (options.json) {
        std::string out = "{";
        AppendJsonString(out, "old");
        out += ": ";
        AppendJsonString(out, options.oldPath);
        out += ", ";
        AppendJsonString(out, "new");
        out += ": ";
        AppendJsonString(out, options.newPath);
        AppendLayerDiffJson(out, diff, options.sizing.toleranceMm);
        out += "}\n";
        std::fputs(out.c_str(), stdout);
    } else {
        // With the picture on standard output the words go to stderr.
        std::fputs(LayerDiffText(diff, "  ").c_str(), options.output == "-" ? stderr : stdout);
    }
    return diff.verdict;
}

}  // namespace

int RunDiff(const Arguments& args) {
    DiffOptions options;
    if (ParseDiffOptions(args, options) != 0) return kDiffTrouble;
    const bool oldFolder = IsPackage(options.oldPath), newFolder = IsPackage(options.newPath);
    if (oldFolder != newFolder) {
        UsageError("diff compares two files or two packages (folders or zip files), not a file with a package");
        return kDiffTrouble;
    }
    if (CheckDiffOutput(options, oldFolder) != 0) return kDiffTrouble;
    FilterLibrary filter;
    if (!OpenFilter(filter)) return kDiffTrouble;
    return oldFolder ? DiffPackages(filter, options) : DiffFiles(filter, options);
}
