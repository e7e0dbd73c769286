// gbrtool diff OLD NEW [-o DIFF.png|.svg|.pdf|-] [--tolerance LEN] [--json] ...
// gbrtool diff OLD_DIR NEW_DIR [-o DIR] ...
//
// Loads both revisions of a layer in drawing mode, paints each, aliased,
// into one frame (the union of their extents, at --dpi pixels per inch) and
// compares the two pictures: a pixel that one revision inks and the other
// does not is a change when it lies farther than the tolerance (and one
// pixel) from the other's ink, so that the verdict does not follow the
// resolution (diff_compare.h). Changes are grouped into places, each
// reported with its centre and size in mm. The picture shows ink only OLD
// has, ink only NEW has and ink both have in three colours. Two folders
// are compared file by file (diff_package.cpp). Exit status as diff's: 0
// the same, 1 different, 2 trouble.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "commands.h"
#include "diff_layer.h"
#include "diff_package.h"
#include "json_text.h"

namespace {

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int DiffFiles(const FilterLibrary& filter, const DiffOptions& options) {
    const LayerDiff diff = CompareLayer(filter, options, options.oldPath, options.newPath, options.output);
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
    const bool oldFolder = IsFolder(options.oldPath), newFolder = IsFolder(options.newPath);
    if (oldFolder != newFolder) {
        UsageError("diff compares two files or two folders, not a file with a folder");
        return kDiffTrouble;
    }
    if (CheckDiffOutput(options, oldFolder) != 0) return kDiffTrouble;
    FilterLibrary filter;
    if (!OpenFilter(filter)) return kDiffTrouble;
    return oldFolder ? DiffPackages(filter, options) : DiffFiles(filter, options);
}
