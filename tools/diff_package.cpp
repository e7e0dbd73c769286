#include "diff_package.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "json_text.h"
#include "layer_id.h"
#include "load_report.h"
#include "output_file.h"
#include "package.h"
#include "tooling.h"

namespace {

// One layer of the packages: its name and its file in each (empty when
// that package lacks it), and what it is.
struct PackageLayer {
    std::string name;
    PackageFile oldFile, newFile;  // an empty path where that package lacks it
    std::string pictureName;  // what its picture is named after: its name in NEW (see NamePictures)
    LayerIdentity identity;
    bool identified = false;  // paired by what the files are, not their names
};

enum class Outcome { kSame, kDifferent, kOnlyOld, kOnlyNew, kTrouble };

struct LayerOutcome {
    Outcome outcome = Outcome::kSame;
    std::string note;  // a file that is not Gerber: how its bytes compare
    LayerDiff diff;
    bool compared = false;  // diff holds a comparison of the drawings
};

// What pairs a layer of one package with one of the other: its type, side,
// copper index and plating, where these say what it is.
std::string IdentityKey(const LayerIdentity& id) {
    if (id.type == LayerType::kOther || id.type == LayerType::kDrawing) return "";
    const char* side = BoardSideName(id.side);
    return std::string(LayerTypeName(id.type)) + " " + (side ? side : "-") + " " + std::to_string(id.index) + " " +
           std::to_string(id.plated);
}

// The files of a package by the key of what they are, for the keys only
// one file has.
std::map<std::string, size_t> UniqueKeys(const std::vector<LayerIdentity>& ids) {
    std::map<std::string, size_t> unique;
    std::map<std::string, int> count;
    for (size_t i = 0; i < ids.size(); i++) {
        const std::string key = IdentityKey(ids[i]);
        if (key.empty()) continue;
        count[key]++;
        unique[key] = i;
    }
    for (const auto& [key, n] : count) {
        if (n > 1) unique.erase(key);
    }
    return unique;
}

// Pairs the files by what they are (a copper top with a copper top, both
// the only one of their kind in their package), then the others by name.
std::vector<PackageLayer> PairLayers(const Package& old, const Package& neu) {
    const std::vector<LayerIdentity> oldIds = IdentifyLayers(old.files, old.jobText);
    const std::vector<LayerIdentity> newIds = IdentifyLayers(neu.files, neu.jobText);
    const std::map<std::string, size_t> oldKeys = UniqueKeys(oldIds), newKeys = UniqueKeys(newIds);
    std::vector<bool> oldPaired(old.files.size()), newPaired(neu.files.size());
    std::vector<PackageLayer> layers;
    for (const auto& [key, o] : oldKeys) {
        const auto n = newKeys.find(key);
        if (n == newKeys.end()) continue;
        const std::string& oldName = old.files[o].name;
        const std::string& newName = neu.files[n->second].name;
        layers.push_back({oldName == newName ? newName : oldName + " -> " + newName, old.files[o],
                          neu.files[n->second], newName, newIds[n->second], true});
        oldPaired[o] = true;
        newPaired[n->second] = true;
    }
    std::map<std::string, PackageLayer> byName;
    for (size_t i = 0; i < old.files.size(); i++) {
        if (!oldPaired[i]) {
            const std::string& name = old.files[i].name;
            byName[name] = {name, old.files[i], {}, name, oldIds[i], false};
        }
    }
    for (size_t i = 0; i < neu.files.size(); i++) {
        if (newPaired[i]) continue;
        PackageLayer& layer = byName[neu.files[i].name];
        layer.name = layer.pictureName = neu.files[i].name;
        layer.newFile = neu.files[i];
        layer.identity = newIds[i];
    }
    for (auto& [name, layer] : byName) layers.push_back(std::move(layer));
    std::sort(layers.begin(), layers.end(),
              [](const PackageLayer& a, const PackageLayer& b) { return a.name < b.name; });
    return layers;
}

// The pictures' names: each layer's name with its folders joined by '_',
// and a "-2", "-3"... after the name of a layer whose name joins to one
// already taken ("a/b.gbr" and "a_b.gbr"), so that no picture is written
// over another's.
void NamePictures(std::vector<PackageLayer>& layers) {
    std::set<std::string> taken;
    for (PackageLayer& layer : layers) {
        std::string joined = layer.pictureName;
        std::replace(joined.begin(), joined.end(), '/', '_');
        std::string name = joined;
        for (int n = 2; !taken.insert(name).second; n++) name = joined + "-" + std::to_string(n);
        layer.pictureName = name;
    }
}

// Whether a file is compared as a drawing: what the filter reads as Gerber
// or as an Excellon drill file (its load's report says which).
bool IsDrawing(const FilterLibrary& filter, const std::string& path, const LayerIdentity& identity) {
    if (identity.type == LayerType::kDrill) return true;
    EngineDrawingHolder drawing;
    FileReport report;
    LoadDrawing(filter, path, drawing.get(), DRAWING_GEOMETRY_HOST, report.get());
    return report->fileKind != REPORT_FILE_NONE;
}

// Whether two files hold the same bytes; false with error when one cannot be read.
bool SameBytes(const std::string& a, const std::string& b, bool& same, std::string& error) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (true) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) {
            same = false;
            return true;
        }
        if (na == 0) break;
    }
    same = true;
    return true;
}

// The picture's file in the output folder: the name NamePictures gave the
// layer, with the format's ending.
std::string PictureOf(const DiffOptions& options, const std::string& name) {
    if (options.output.empty()) return "";
    return options.output + "/" + name + DiffFormatEnding(options.format);
}

LayerOutcome CompareOne(const FilterLibrary& filter, const DiffOptions& options, const PackageLayer& layer) {
    LayerOutcome o;
    if (layer.newFile.path.empty()) {
        o.outcome = Outcome::kOnlyOld;
        return o;
    }
    if (layer.oldFile.path.empty()) {
        o.outcome = Outcome::kOnlyNew;
        return o;
    }
    if (!IsDrawing(filter, layer.oldFile.path, layer.identity) || !IsDrawing(filter, layer.newFile.path, layer.identity)) {
        bool same = false;
        std::string error;
        if (!SameBytes(layer.oldFile.path, layer.newFile.path, same, error)) {
            o.outcome = Outcome::kTrouble;
            o.note = "cannot read: " + error;
            std::fprintf(stderr, "gbrtool: diff: %s: %s\n", layer.name.c_str(), o.note.c_str());
        } else {
            o.outcome = same ? Outcome::kSame : Outcome::kDifferent;
            o.note = same ? "not a drawing; the same bytes" : "not a drawing; its bytes differ";
        }
        return o;
    }
    // A picture only of a layer that changed.
    o.compared = true;
    o.diff = CompareLayer(filter, options, layer.oldFile, layer.newFile, PictureOf(options, layer.pictureName), true);
    o.outcome = o.diff.verdict == kDiffSame        ? Outcome::kSame
                : o.diff.verdict == kDiffDifferent ? Outcome::kDifferent
                                                   : Outcome::kTrouble;
    return o;
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::kSame: return "same";
        case Outcome::kDifferent: return "different";
        case Outcome::kOnlyOld: return "only in OLD";
        case Outcome::kOnlyNew: return "only in NEW";
        case Outcome::kTrouble: return "trouble";
    }
    return "";
}

std::string LayerLine(const PackageLayer& layer, const LayerOutcome& o) {
    std::string line = layer.name + ": ";
    if (!o.note.empty()) return line + OutcomeName(o.outcome) + " (" + o.note + ")\n";
    if (!o.compared || o.outcome == Outcome::kTrouble) {
        return line + OutcomeName(o.outcome) + (o.diff.reason.empty() ? "" : ": " + o.diff.reason) + "\n";
    }
    if (o.outcome == Outcome::kSame && !o.diff.nothingDrawn) line += "same: ";
    return line + LayerDiffText(o.diff, "    ");
}

void AppendLayerJson(std::string& out, const DiffOptions& options, const PackageLayer& layer, const LayerOutcome& o) {
    out += "{\"name\": ";
    AppendJsonString(out, layer.name);
    for (const auto& [key, file] : {std::pair{"old", layer.oldFile}, std::pair{"new", layer.newFile}}) {
        out += std::string(", \"") + key + "\": ";
        if (file.path.empty()) {
            out += "null";
        } else {
            AppendJsonString(out, file.Label());
        }
    }
    if (layer.identity.type != LayerType::kOther) {
        out += ", \"type\": ";
        AppendJsonString(out, LayerTypeName(layer.identity.type));
        const char* side = BoardSideName(layer.identity.side);
        out += ", \"side\": ";
        if (side) {
            AppendJsonString(out, side);
        } else {
            out += "null";
        }
    }
    out += ", \"paired_by\": ";
    AppendJsonString(out, layer.identified ? "identity" : "name");
    out += ", \"status\": ";
    AppendJsonString(out, OutcomeName(o.outcome));
    if (!o.note.empty()) {
        out += ", \"note\": ";
        AppendJsonString(out, o.note);
    }
    if (o.compared) AppendLayerDiffJson(out, o.diff, options.sizing.toleranceMm);
    out += '}';
}

bool MakeFolder(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        std::fprintf(stderr, "gbrtool: diff: %s: not a folder; a diff of two packages writes its pictures into one\n",
                     folder.c_str());
        return false;
    }
    if (mkdir(folder.c_str(), 0777) == 0) return true;
    ReportOutputFailure(folder, kStatusOpenFailed, std::strerror(errno));
    return false;
}

}  // namespace

int DiffPackages(const FilterLibrary& filter, const DiffOptions& options) {
    Package old, neu;
    std::string error;
    if (!OpenPackage({options.oldPath}, old, error) || !OpenPackage({options.newPath}, neu, error)) {
        std::fprintf(stderr, "gbrtool: diff: %s\n", error.c_str());
        return kDiffTrouble;
    }
    WarnOfUnusableJob(old);
    WarnOfUnusableJob(neu);
    if (!options.output.empty() && !MakeFolder(options.output)) return kDiffTrouble;
    std::vector<PackageLayer> layers = PairLayers(old, neu);
    NamePictures(layers);
    size_t counts[5] = {0, 0, 0, 0, 0};
    std::string text, json;
    for (const PackageLayer& layer : layers) {
        const LayerOutcome o = CompareOne(filter, options, layer);
        counts[static_cast<int>(o.outcome)]++;
        text += LayerLine(layer, o);
        if (!json.empty()) json += ", ";
        AppendLayerJson(json, options, layer, o);
    }
    const int verdict = counts[static_cast<int>(Outcome::kTrouble)] ? kDiffTrouble
                        : counts[static_cast<int>(Outcome::kSame)] == layers.size() ? kDiffSame
                                                                                  : kDiffDifferent;
    if (options.json) {
        std::string out = "{\"old\": ";
        AppendJsonString(out, options.oldPath);
        out += ", \"new\": ";
        AppendJsonString(out, options.newPath);
        out += std::string(", \"verdict\": ") +
               (verdict == kDiffSame ? "\"same\"" : verdict == kDiffDifferent ? "\"different\"" : "\"trouble\"");
        const char* keys[5] = {"same", "different", "only_in_old", "only_in_new", "trouble"};
        for (int i = 0; i < 5; i++) out += std::string(", \"") + keys[i] + "\": " + std::to_string(counts[i]);
        out += ", \"layers\": [" + json + "]}\n";
        std::fputs(out.c_str(), stdout);
        return verdict;
    }
    char total[200];
    std::snprintf(total, sizeof total,
                  "total: %zu %s: %zu same, %zu different, %zu only in OLD, %zu only in NEW, %zu not compared\n",
                  layers.size(), layers.size() == 1 ? "layer" : "layers", counts[0], counts[1], counts[2], counts[3],
                  counts[4]);
    std::fputs((text + total).c_str(), stdout);
    return verdict;
}
