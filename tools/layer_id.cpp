/*
 * Decides which board layer each file of a package holds, and puts the answers into text, JSON and
 * stack order. For each file the evidence is asked in turn: the X2 file function, the job file's
 * entry, the names, then the content, and the first that settles the question wins. Two passes
 * over the whole package follow once every file has an answer: possible outlines are tested
 * against the other layers, then gaps in the copper stack are filled. Answers are matched to files
 * by position throughout, so they keep the order of the input.
 */
#include "layer_id.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "json_text.h"
#include "layer_content.h"
#include "layer_head.h"
#include "layer_names.h"

namespace {

std::string Lower(std::string text) {
    // The cast matters: std::tolower on a negative char, as a byte above 127 may be, is undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string BaseName(const std::string& path) {
    // Both separators count on every platform, so a path written on Windows is cut the same way
    // elsewhere.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits at commas, trims each field and lowers its case, so later comparisons use lower-case
// words. There is at least one field even for empty text, which is what lets a caller read
// fields[0] unchecked. "Copper, L2,Inr" gives "copper", "l2", "inr".
std::vector<std::string> Fields(const std::string& value) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        std::string field = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!field.empty() && std::isspace(static_cast<unsigned char>(field.back()))) field.pop_back();
        while (!field.empty() && std::isspace(static_cast<unsigned char>(field.front()))) field.erase(0, 1);
        fields.push_back(Lower(field));
        // Tested after the push, so the text behind the last comma is kept, and a trailing comma
        // yields an empty last field.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// A missing field and an unknown word both give kNone, so a short or odd attribute still gets its
// layer type.
BoardSide SideField(const std::vector<std::string>& fields, size_t at) {
    if (at >= fields.size()) return BoardSide::kNone;
    const std::string& f = fields[at];
    if (f == "top") return BoardSide::kTop;
    if (f == "bot") return BoardSide::kBottom;
    if (f == "inr") return BoardSide::kInner;
    return BoardSide::kNone;
}

// The whole text must be one to three digits, otherwise the answer is 0, which the callers take as
// unknown. "12" gives 12; "12a", "1234" and "" give 0. The length limit also keeps atoi from
// overflowing.
int Number(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) digits++;
    if (digits == 0 || digits > 3 || digits != text.size()) return 0;
    return std::atoi(text.c_str());
}

// A drill's span: a through hole is on every side, a blind one on the side
// it starts from, a buried one inside.
BoardSide DrillSide(const std::vector<std::string>& fields) {
    // The span word is the fourth field: "Plated,1,2,Blind" starts at layer 1 and so is on the
    // top, while "Plated,3,4,Blind" counts as bottom. Finding "blind" there also proves that
    // fields[1] exists.
    const std::string span = fields.size() > 3 ? fields[3] : "";
    if (span == "blind") return Number(fields[1]) == 1 ? BoardSide::kTop : BoardSide::kBottom;
    if (span == "buried") return BoardSide::kInner;
    return BoardSide::kAll;
}

struct Function {
    // Written in lower case, because it is compared with a field that Fields has lowered.
    const char* name;
    LayerType type;
    // Field 0 holds the function's own name, which leaves 0 free to mean that there is no side.
    size_t sideField;  // where the side is; 0 for none
};

// The X2 file functions that are one layer type with its side at a known
// field.
constexpr Function kFunctions[] = {
    {"soldermask", LayerType::kSolderMask, 1},
    {"legend", LayerType::kSilkscreen, 1},
    {"paste", LayerType::kPaste, 1},
    {"pads", LayerType::kCopper, 1},
    {"assemblydrawing", LayerType::kDrawing, 1},
    {"fabricationdrawing", LayerType::kDrawing, 0},
    {"drillmap", LayerType::kDrawing, 0},
    {"vcutmap", LayerType::kDrawing, 0},
    {"arraydrawing", LayerType::kDrawing, 0},
    {"otherdrawing", LayerType::kDrawing, 0},
    {"glue", LayerType::kOther, 1},
    {"keep-out", LayerType::kOther, 1},
    {"component", LayerType::kOther, 2},
    {"carbonmask", LayerType::kOther, 1},
    {"goldmask", LayerType::kOther, 1},
    {"heatsinkmask", LayerType::kOther, 1},
    {"peelablemask", LayerType::kOther, 1},
    {"silvermask", LayerType::kOther, 1},
    {"tinmask", LayerType::kOther, 1},
    {"depthrout", LayerType::kOther, 1},
    {"vcut", LayerType::kOther, 0},
    {"viafill", LayerType::kOther, 0},
    {"other", LayerType::kOther, 0},
};

}  // namespace

// Returns false when the function is not a known one. By then id has already been reset and marked
// kAttribute, so a caller must not use it after a false return, and one whose value came from
// elsewhere has to set the source itself.
bool IdentityFromFileFunction(const std::string& value, LayerIdentity& id) {
    const std::vector<std::string> fields = Fields(value);
    const std::string& what = fields[0];
    id = LayerIdentity{};
    id.from = IdentitySource::kAttribute;
    if (what == "copper") {
        id.type = LayerType::kCopper;
        // The index is written as L and a number: "Copper,L2,Inr" gives index 2. A field without
        // the l, or with more than three digits behind it, leaves 0 for unknown.
        id.index = fields.size() > 1 && fields[1].size() > 1 && fields[1][0] == 'l' ? Number(fields[1].substr(1)) : 0;
        id.side = SideField(fields, 2);
        return true;
    }
    if (what == "plated" || what == "nonplated" || what == "mixedplating") {
        id.type = LayerType::kDrill;
        // Plating has three states: 1 plated, 0 not plated, -1 when one answer cannot cover all
        // the holes.
        id.plated = what == "plated" ? 1 : what == "nonplated" ? 0 : -1;
        id.side = what == "mixedplating" ? BoardSide::kAll : DrillSide(fields);
        if (what == "mixedplating") id.note = "the file mixes plated and non-plated holes";
        return true;
    }
    if (what == "profile") {
        id.type = LayerType::kOutline;
        id.side = BoardSide::kAll;
        return true;
    }
    // Reached only by functions with no extra fields to read; a table row gives the type and where
    // to find the side.
    for (const Function& f : kFunctions) {
        if (what != f.name) continue;
        id.type = f.type;
        id.side = f.sideField ? SideField(fields, f.sideField) : BoardSide::kNone;
        // Among the table's rows only "pads" is copper. It carries no layer number, but the top
        // side is by definition layer 1; the bottom's number depends on the stack and is left to
        // CompleteCopperStack.
        if (id.type == LayerType::kCopper && id.side == BoardSide::kTop) id.index = 1;
        if (id.type == LayerType::kOther) id.note = "the file says its function is " + value;
        return true;
    }
    return false;
}

namespace {

// How deep a job file's objects and arrays may nest. A job file nests four
// levels; the parser would build every level of a text of nothing but '['
// (16 MB of them took 2 GB and most of a minute), so a deeper one is
// passed over before it is parsed, as text that is no job file is.
constexpr int kDeepestJobNesting = 64;

// Scans the text once without building anything, so its cost stays flat however deep the text
// nests. With deepest at 64, the 64th open bracket passes and the 65th ends the scan.
bool NestsWithin(const std::string& text, int deepest) {
    int depth = 0;
    // Brackets inside strings are plain characters and must not count as levels.
    bool inString = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Steps over the escaped character, so that the quote in \" does not end the
                // string early and expose the brackets after it.
                i++;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) return false;
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return true;
}

}  // namespace

namespace {

// Parses a job file's text into job. Empty when it holds a FilesAttributes
// list; else why it is no usable job file.
std::string ParseJob(const std::string& jobText, nlohmann::json& job) {
    if (!NestsWithin(jobText, kDeepestJobNesting)) {
        return "nested deeper than " + std::to_string(kDeepestJobNesting) + " levels";
    }
    // The last argument turns exceptions off: bad text comes back as a discarded value, tested
    // next.
    job = nlohmann::json::parse(jobText, nullptr, false);
    if (job.is_discarded()) return "not valid JSON";
    if (!job.is_object()) return "not a JSON object";
    const auto list = job.find("FilesAttributes");
    if (list == job.end() || !list->is_array()) return "no FilesAttributes list";
    return {};
}

}  // namespace

std::string JobFileProblem(const std::string& jobText) {
    // Empty text means there is no job file, which is no problem to report; the parser would call
    // it invalid JSON.
    if (jobText.empty()) return {};
    nlohmann::json job;
    return ParseJob(jobText, job);
}

// Maps lowered base names to file functions. An unusable job file gives an empty map, so
// identification goes on without it; JobFileProblem is the way to learn why.
std::map<std::string, std::string> JobFileFunctions(const std::string& jobText) {
    std::map<std::string, std::string> functions;
    nlohmann::json job;
    if (jobText.empty() || !ParseJob(jobText, job).empty()) return functions;
    // ParseJob returning empty guarantees that this key exists and is an array, so the lookup
    // cannot insert a new one.
    for (const auto& entry : job["FilesAttributes"]) {
        // A malformed entry is passed over by itself and the rest of the list still counts.
        if (!entry.is_object()) continue;
        const auto path = entry.find("Path");
        const auto function = entry.find("FileFunction");
        if (path == entry.end() || function == entry.end() || !path->is_string() || !function->is_string()) continue;
        // The folder is dropped and the case folded, as IdentifyOne does for its lookup:
        // "Gerber/Board-F_Cu.gbr" is stored under "board-f_cu.gbr". When two entries share a base
        // name, the later one wins.
        functions[Lower(BaseName(path->get<std::string>()))] = function->get<std::string>();
    }
    return functions;
}

namespace {

constexpr const char* kNotGerber = "neither Gerber nor Excellon";

// An answer that gives up on placing the file; the reason travels in the note.
LayerIdentity Unplaced(const std::string& why) {
    LayerIdentity id;
    id.type = LayerType::kOther;
    id.side = BoardSide::kNone;
    id.from = IdentitySource::kName;
    id.note = why;
    return id;
}

// The name's answer, completed by the layer name written inside the file
// where the file name says little (a bare side word, a copper group).
LayerIdentity FromNames(const PackageFile& file, const FileHead& head, NameStrength& strength) {
    LayerIdentity id;
    // strength must describe whichever identity is returned, since ConfirmByContent decides by it
    // whether to measure the artwork. Each return that hands back the inner name's identity
    // therefore sets it too.
    strength = IdentityFromFileName(file.name, id);
    if (strength == NameStrength::kStrong || strength == NameStrength::kMechanical || head.layerName.empty()) return id;
    LayerIdentity inside;
    const NameStrength said = IdentityFromLayerWords(head.layerName, inside);
    // A strong inner name replaces a weak file name unless it says just "copper" without a side,
    // which would add nothing to settle the layer.
    if (said == NameStrength::kStrong && (strength == NameStrength::kNone || inside.type != LayerType::kCopper ||
                                          inside.side != BoardSide::kNone)) {
        strength = said;
        return inside;
    }
    // Both names agree on copper, so the file name's answer stands and only the side and index it
    // lacks are borrowed.
    if (strength == NameStrength::kWeak && id.type == LayerType::kCopper && id.side == BoardSide::kNone &&
        inside.type == LayerType::kCopper && inside.side != BoardSide::kNone) {
        id.side = inside.side;
        id.index = inside.index;
    }
    // With nothing from the file name, even a weak inner name is better than no answer.
    if (strength == NameStrength::kNone && said != NameStrength::kNone) {
        strength = said;
        return inside;
    }
    return id;
}

LayerIdentity IdentifyOne(const PackageFile& file, const std::map<std::string, std::string>& job,
                          const std::string& loadedFunction, LayerShape& candidate) {
    FileHead head = ReadFileHead(file.path);
    // The function reported by the loaded file replaces the one found in the head; the other head
    // fields are still used.
    if (!loadedFunction.empty()) head.fileFunction = loadedFunction;
    LayerIdentity id;
    if (!head.fileFunction.empty() && IdentityFromFileFunction(head.fileFunction, id)) {
        if (id.type == LayerType::kDrill && id.plated < 0 && id.note.empty()) id.plated = head.excellonPlated;
        return id;
    }
    const auto listed = job.find(Lower(BaseName(file.name)));
    // An attribute with an unknown function falls through to here, so the job file can still place
    // the file.
    if (listed != job.end() && IdentityFromFileFunction(listed->second, id)) {
        // Must follow the call, which marks its result as coming from an attribute.
        id.from = IdentitySource::kJob;
        return id;
    }
    // Tested only now because a reported function or a job entry can place a file whose head could
    // not be read.
    if (!head.readable) return Unplaced("the file cannot be read");
    NameStrength strength = NameStrength::kNone;
    id = FromNames(file, head, strength);
    if (head.excellon) {
        // An Excellon program is a drill whatever its name says.
        if (id.type != LayerType::kDrill || strength == NameStrength::kNone) {
            // Starts afresh so that no side, index or note of a mistaken name is left in the
            // drill's answer. When the name did say drill, its details are kept.
            id = LayerIdentity{};
            id.type = LayerType::kDrill;
            id.side = BoardSide::kAll;
            id.from = IdentitySource::kContent;
        }
        // Header comments naming both kinds of holes overrule a name that claims one kind.
        if (head.excellonMixed) {
            id.plated = -1;
            id.note = "the file mixes plated and non-plated holes";
        }
        // The file name is asked about plating before the header comments, which fill in only what
        // is still open.
        if (id.plated < 0 && !head.excellonMixed) id.plated = PlatingFromName(file.name);
        if (id.plated < 0 && !head.excellonMixed) id.plated = head.excellonPlated;
        return id;
    }
    if (!head.gerber) return Unplaced(kNotGerber);
    if (id.type == LayerType::kDrill) {
        // A Gerber file named as a drill, without an attribute saying it
        // holds the holes: OrCAD's .drd and the like are drill drawings.
        id.type = LayerType::kDrawing;
        id.side = BoardSide::kNone;
        id.plated = -1;
        id.note = "Gerber named as a drill file: taken for the drill drawing";
        return id;
    }
    // Used only when no name said anything. Number 1 is the top; a higher number cannot be told
    // from the bottom by looking at one file, so the side stays open for CompleteCopperStack.
    if (strength == NameStrength::kNone && head.copperOrder > 0) {
        id = LayerIdentity{};
        id.type = LayerType::kCopper;
        id.index = head.copperOrder;
        id.side = head.copperOrder == 1 ? BoardSide::kTop : BoardSide::kNone;
        id.from = IdentitySource::kContent;
        return id;
    }
    // candidate is filled only when the artwork leaves an open question that the other layers can
    // answer; otherwise it stays unloaded.
    return ConfirmByContent(file.path, id, strength, candidate);
}

// A layer whose artwork alone looks like an outline is one when the other
// Gerber layers of the package lie within it. A mechanical layer's loops
// must hold them tightly, or hold the drill holes so (which always lie on
// the board, when the artwork carries labels past its edge).
// Holes keep clear of the board's edge: this much more room around them.
constexpr double kHoleMarginMm = 20.0;

void SettleOutlineCandidates(const std::vector<PackageFile>& files, std::vector<LayerIdentity>& ids,
                             const std::vector<LayerShape>& candidates) {
    // One slot for each file. Slots left unmeasured have no extent, and EnclosesOthers passes over
    // those.
    std::vector<LayerShape> artwork(files.size()), holes(files.size());
    bool measured = false;
    for (size_t i = 0; i < files.size(); i++) {
        if (!candidates[i].loaded) continue;
        // Measuring loads files through the filter, so it waits for the first candidate and is
        // done once for all of them.
        if (!measured) {
            for (size_t j = 0; j < files.size(); j++) {
                // The board's own artwork: drawings and silkscreen may reach past its edge.
                const LayerType t = ids[j].type;
                const bool board = t == LayerType::kCopper || t == LayerType::kSolderMask || t == LayerType::kPaste;
                // A candidate is not part of what candidates must enclose; its slot stays empty.
                if (candidates[j].loaded) continue;
                if (board) artwork[j] = MeasureLayer(files[j].path);
                if (t == LayerType::kDrill) holes[j] = MeasureLayer(files[j].path);
            }
            measured = true;
        }
        const bool mechanical = ids[i].type == LayerType::kDrawing;
        // For board artwork 80 by 50 mm, a mechanical layer's loops may be at most 80 * 1.25 + 5 =
        // 105 by 67.5 mm. For holes of the same extent the wider margin allows 120 by 82.5 mm. A
        // candidate that is not mechanical need only enclose the artwork, at whatever size.
        if (EnclosesOthers(candidates[i], artwork, mechanical) ||
            (mechanical && EnclosesOthers(candidates[i], holes, true, kHoleMarginMm))) {
            // Replaces the whole answer, so the note that the layer could not be placed goes with
            // it.
            ids[i] = LayerIdentity{};
            ids[i].type = LayerType::kOutline;
            ids[i].side = BoardSide::kAll;
            ids[i].from = IdentitySource::kContent;
        }
    }
}

// Copper indices the names leave open: in a stack whose top, inner and
// bottom copper are all known, the bottom is the last; gEDA's copper groups
// beside a top and a bottom are inner layers.
void CompleteCopperStack(std::vector<LayerIdentity>& ids) {
    // Counted in full before anything is changed, so the result does not depend on the order of
    // the files.
    int copper = 0, top = 0, bottom = 0, maxIndex = 0;
    for (const LayerIdentity& id : ids) {
        if (id.type != LayerType::kCopper) continue;
        copper++;
        top += id.side == BoardSide::kTop;
        bottom += id.side == BoardSide::kBottom;
        maxIndex = std::max(maxIndex, id.index);
    }
    for (LayerIdentity& id : ids) {
        if (id.type != LayerType::kCopper) continue;
        // Needs exactly one top and one bottom; with either missing, the unplaced layer might be
        // that one.
        if (id.side == BoardSide::kNone && top == 1 && bottom == 1) id.side = BoardSide::kInner;
        // The count serves as the bottom's number only if no known index exceeds it. Top, two
        // inner layers and bottom give 4; if one inner layer is numbered 6, files are evidently
        // absent and the index stays 0.
        if (id.side == BoardSide::kBottom && id.index == 0 && top <= 1 && bottom == 1 && copper >= maxIndex) {
            id.index = copper;
        }
    }
}

}  // namespace

std::vector<LayerIdentity> IdentifyLayers(const std::vector<PackageFile>& files, const std::string& jobText) {
    return IdentifyLayers(files, jobText, {});
}

std::string ReportedFileFunction(const LoadReport& report) {
    // A null array or null strings are passed over, and the first match wins. An empty result
    // means nothing was reported, which is also how IdentifyOne reads it.
    for (int32_t i = 0; i < report.attributeCount && report.attributes; i++) {
        const ReportAttribute& a = report.attributes[i];
        if (a.name && a.value && std::string(a.name) == ".FileFunction") return a.value;
    }
    return "";
}

std::vector<LayerIdentity> IdentifyLayers(const std::vector<PackageFile>& files, const std::string& jobText,
                                          const std::vector<std::string>& loadedFileFunctions) {
    const std::map<std::string, std::string> job = JobFileFunctions(jobText);
    std::vector<LayerIdentity> ids;
    ids.reserve(files.size());
    std::vector<LayerShape> candidates(files.size());
    bool anyCandidate = false;
    for (size_t i = 0; i < files.size(); i++) {
        // The list of loaded functions may be shorter than files; the rest count as not reported.
        const std::string loaded = i < loadedFileFunctions.size() ? loadedFileFunctions[i] : "";
        ids.push_back(IdentifyOne(files[i], job, loaded, candidates[i]));
        anyCandidate = anyCandidate || candidates[i].loaded;
    }
    if (anyCandidate) SettleOutlineCandidates(files, ids, candidates);
    // A file on its own says nothing about a stack: a lone bottom copper would be numbered layer
    // 1.
    if (files.size() > 1) CompleteCopperStack(ids);
    // Comes after the stack pass, so that copper given a side there gets no such note, and a note
    // already present is kept.
    for (LayerIdentity& id : ids) {
        if (id.type == LayerType::kCopper && id.side == BoardSide::kNone && id.note.empty()) {
            id.note = "copper, but neither its name nor its content says on which side";
        }
    }
    return ids;
}

LayerIdentity IdentifyLayer(const std::string& path) {
    // One file in gives one answer out, so element 0 exists. With no other layers to enclose, a
    // possible outline stays unconfirmed.
    return IdentifyLayers({PackageFile{path, BaseName(path)}}, "")[0];
}

const char* LayerTypeName(LayerType type) {
    // With no default case, compilers that check enum switches can point out a type added later
    // and forgotten here.
    switch (type) {
        case LayerType::kCopper: return "copper";
        case LayerType::kSolderMask: return "soldermask";
        case LayerType::kSilkscreen: return "silkscreen";
        case LayerType::kPaste: return "paste";
        case LayerType::kOutline: return "outline";
        case LayerType::kDrill: return "drill";
        case LayerType::kDrawing: return "drawing";
        case LayerType::kOther: break;
    }
    return "other";
}

// Returns nullptr for no side, so callers must test before use: the text leaves the side out and
// the JSON writes null.
const char* BoardSideName(BoardSide side) {
    switch (side) {
        case BoardSide::kTop: return "top";
        case BoardSide::kBottom: return "bottom";
        case BoardSide::kInner: return "inner";
        case BoardSide::kAll: return "all";
        case BoardSide::kNone: break;
    }
    return nullptr;
}

const char* IdentitySourceName(IdentitySource source) {
    switch (source) {
        case IdentitySource::kAttribute: return "attribute";
        case IdentitySource::kJob: return "job";
        case IdentitySource::kContent: return "content";
        case IdentitySource::kName: break;
    }
    return "name";
}

// "copper, top (layer 1), from the attribute"; "drill, all, plated, from the name".
std::string LayerIdentityText(const LayerIdentity& id) {
    std::string text = LayerTypeName(id.type);
    if (const char* side = BoardSideName(id.side)) text += std::string(", ") + side;
    if (id.type == LayerType::kCopper && id.index > 0) text += " (layer " + std::to_string(id.index) + ")";
    // Unknown plating, -1, adds no words.
    if (id.type == LayerType::kDrill) text += id.plated == 1 ? ", plated" : id.plated == 0 ? ", not plated" : "";
    text += std::string(", from the ") + IdentitySourceName(id.from);
    if (!id.note.empty()) text += " (" + id.note + ")";
    return text;
}

// Writes the same six keys whatever is known, with null for what is not, so a reader need not test
// for absent keys. The braces come from JsonObject's constructor and End.
void AppendLayerIdentityJson(std::string& out, const LayerIdentity& id) {
    JsonObject layer(out);
    layer.String("type", LayerTypeName(id.type));
    if (const char* side = BoardSideName(id.side)) {
        layer.String("side", side);
    } else {
        layer.Null("side");
    }
    if (id.type == LayerType::kCopper && id.index > 0) {
        layer.Integer("index", id.index);
    } else {
        layer.Null("index");
    }
    if (id.type == LayerType::kDrill && id.plated >= 0) {
        layer.Bool("plated", id.plated == 1);
    } else {
        layer.Null("plated");
    }
    layer.String("from", IdentitySourceName(id.from));
    if (id.note.empty()) {
        layer.Null("note");
    } else {
        layer.String("note", id.note);
    }
    layer.End();
}

// Lower ranks lie nearer the top: paste 0, silkscreen 1, mask 2, copper from 1001 to 3000, then
// the bottom mask 3001, silkscreen 3002 and paste 3003. Outline, drill and drawings follow from
// 4000, and anything without a place gets 5000.
int StackRank(const LayerIdentity& id) {
    // Copper ranks by its index among up to 999 layers: top is 1, inner
    // layers without an index just below the top's known ones, the bottom last.
    constexpr int kCopper = 1000;
    const bool top = id.side == BoardSide::kTop, bottom = id.side == BoardSide::kBottom;
    switch (id.type) {
        case LayerType::kPaste: return top ? 0 : bottom ? 3 * kCopper + 3 : 5 * kCopper;
        case LayerType::kSilkscreen: return top ? 1 : bottom ? 3 * kCopper + 2 : 5 * kCopper;
        case LayerType::kSolderMask: return top ? 2 : bottom ? 3 * kCopper + 1 : 5 * kCopper;
        case LayerType::kCopper:
            if (top) return kCopper + 1;
            if (bottom) return 3 * kCopper;
            // The cap holds indexed copper at 1999 or less, ahead of inner layers without an index
            // at 2000. The bottom was handled above, so its own index cannot move it up among the
            // inner layers.
            if (id.index > 0) return kCopper + std::min(id.index, kCopper - 1);
            return 2 * kCopper;
        case LayerType::kOutline: return 4 * kCopper;
        case LayerType::kDrill: return 4 * kCopper + 1;
        case LayerType::kDrawing: return 4 * kCopper + 2;
        case LayerType::kOther: break;
    }
    return 5 * kCopper;
}

// Returns positions into ids, not ranks. Bottom copper, top mask and top copper rank 3000, 2 and
// 1001, which gives 1, 2, 0.
std::vector<size_t> StackOrder(const std::vector<LayerIdentity>& ids) {
    std::vector<size_t> order(ids.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // The stable sort keeps layers of equal rank, such as several drill files, in the order they
    // were given.
    std::stable_sort(order.begin(), order.end(),
                     [&ids](size_t a, size_t b) { return StackRank(ids[a]) < StackRank(ids[b]); });
    return order;
}
