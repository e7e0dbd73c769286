// What each file of a fabrication package is: its layer type, its side and
// copper index, whether a drill is plated, and where that answer came from.
// The one place gbrtool decides it; info, render, diff and the board view
// all ask here.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/records.h"

enum class LayerType { kCopper, kSolderMask, kSilkscreen, kPaste, kOutline, kDrill, kDrawing, kOther };

// kNone: the layer has no side (a drawing, or a layer that could not be
// placed). An outline and a through drill are kAll.
enum class BoardSide { kNone, kTop, kBottom, kInner, kAll };

// In the order they are consulted: the file's own X2 attribute, a .gbrjob
// job file of the package, the file name, the file's content.
enum class IdentitySource { kAttribute, kJob, kName, kContent };

struct LayerIdentity {
    LayerType type = LayerType::kOther;
    BoardSide side = BoardSide::kNone;
    int index = 0;     // copper layers counted from the top (1 = top); 0 when not known
    int plated = -1;   // drills: 1 plated, 0 not plated, -1 not known or mixed
    IdentitySource from = IdentitySource::kName;
    std::string note;  // why a layer is "other", or that a drill file mixes plated and not
};

// One file of a package: the path it is read from, and the name it has in
// the package (a zip member's name, or the file's own name).
struct PackageFile {
    std::string path;
    std::string name;
    std::string label;  // how messages name it, when not by its path: ZIP/member for a zip's member

    PackageFile() = default;
    PackageFile(std::string path_, std::string name_, std::string label_ = {})
        : path(std::move(path_)), name(std::move(name_)), label(std::move(label_)) {}
    const std::string& Label() const { return label.empty() ? path : label; }
};

// Identifies every file of a package. jobText is the package's .gbrjob job
// file (JSON), or empty when it has none.
std::vector<LayerIdentity> IdentifyLayers(const std::vector<PackageFile>& files, const std::string& jobText);
// The same, given the .FileFunction value the filter's load of each file
// reported (LoadReport's attributes; empty when it reported none): that
// reading of the attribute is used, the file's own head only where the
// load found none.
std::vector<LayerIdentity> IdentifyLayers(const std::vector<PackageFile>& files, const std::string& jobText,
                                          const std::vector<std::string>& loadedFileFunctions);
// The .FileFunction value of a load's report, or empty.
std::string ReportedFileFunction(const LoadReport& report);
// A single file, on its own (no job file).
LayerIdentity IdentifyLayer(const std::string& path);

// The identity an X2 .FileFunction value names ("Copper,L2,Bot",
// "Plated,1,4,PTH", "Profile,NP"), with from = kAttribute. False for a value
// that names no function gbrtool knows.
bool IdentityFromFileFunction(const std::string& value, LayerIdentity& identity);

// The file functions a .gbrjob job file lists (its FilesAttributes), by the
// lower-case name of each file (its last path component). Empty when the
// text is not such a job file.
std::map<std::string, std::string> JobFileFunctions(const std::string& jobText);
// Why a job file's text cannot be used ("not valid JSON", "no
// FilesAttributes list", ...), or empty when it can or there is none.
std::string JobFileProblem(const std::string& jobText);

// "copper", "soldermask", "silkscreen", "paste", "outline", "drill",
// "drawing", "other".
const char* LayerTypeName(LayerType type);
// "top", "bottom", "inner", "all", or nullptr for kNone.
const char* BoardSideName(BoardSide side);
// "attribute", "job", "name", "content".
const char* IdentitySourceName(IdentitySource source);

// The identity in words: "copper, top (layer 1), from the attribute",
// "drill, all, plated, from the name" (and the note in brackets).
std::string LayerIdentityText(const LayerIdentity& identity);
// The identity as the JSON object info prints under "layer": type, side,
// index, plated, from, note.
void AppendLayerIdentityJson(std::string& out, const LayerIdentity& identity);

// Where a layer lies in the board's stack, top to bottom: top paste,
// silkscreen, mask, the copper layers by index, the bottom's mask,
// silkscreen and paste; then the outline, drills, drawings and the rest.
// Smaller is nearer the top.
int StackRank(const LayerIdentity& identity);
// The indices of ids in stack order (ties keep their order).
std::vector<size_t> StackOrder(const std::vector<LayerIdentity>& ids);
