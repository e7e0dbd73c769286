#include "layer_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

using Words = std::vector<std::string>;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() < 4 && std::all_of(text.begin(), text.end(), IsDigit);
}

// The parts compound words are made of ("topsilk", "soldermask",
// "EtchLayer"), longest first where one begins another.
constexpr const char* kParts[] = {
    "unplated", "nonplated", "silkscreen", "component", "assembly", "outline", "contour", "drawing", "profile", "copper", "bottom", "inner",
    "solder", "signal", "legend", "paste", "plated", "overlay", "board", "front", "layer", "group", "cream", "drill",
    "silks", "silk", "mask", "assy", "back", "etch", "elec", "stop", "plane", "top", "bot", "fab", "map", "non",
    "un", "keep", "out", "cuts", "edge",
};

// Splits one lower-case word into known parts when it is made of nothing
// else ("topsilk" -> top, silk); leaves it whole otherwise.
void SplitCompound(const std::string& word, Words& out) {
    Words parts;
    size_t at = 0;
    while (at < word.size()) {
        size_t taken = 0;
        for (const char* part : kParts) {
            const std::string p = part;
            if (word.compare(at, p.size(), p) == 0) {
                taken = p.size();
                parts.push_back(p);
                break;
            }
        }
        if (taken == 0) {
            if (!IsDigit(word[at])) {
                out.push_back(word);
                return;
            }
            size_t end = at;
            while (end < word.size() && IsDigit(word[end])) end++;
            parts.push_back(word.substr(at, end - at));
            taken = end - at;
        }
        at += taken;
    }
    out.insert(out.end(), parts.begin(), parts.end());
}

// Lower-case words of text: split at anything but letters and digits, where
// lower case turns to upper ("EtchLayerTop"), between letters and digits,
// and compounds into their parts.
Words SplitWords(const std::string& text) {
    Words raw;
    std::string word;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (!IsAlpha(c) && !IsDigit(c)) {
            if (!word.empty()) raw.push_back(word);
            word.clear();
            continue;
        }
        if (!word.empty()) {
            const char last = word.back();
            const bool caseTurn = IsLower(last) && IsUpper(c);
            const bool kindTurn = IsDigit(last) != IsDigit(c);
            if (caseTurn || kindTurn) {
                raw.push_back(word);
                word.clear();
            }
        }
        word += c;
    }
    if (!word.empty()) raw.push_back(word);
    Words words;
    for (const std::string& w : raw) SplitCompound(Lower(w), words);
    return words;
}

bool Has(const Words& words, const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); }

bool HasAny(const Words& words, std::initializer_list<const char*> list) {
    for (const char* w : list)
        if (Has(words, w)) return true;
    return false;
}

// The number right after word ("in 2", "layer 3"), or 0.
int NumberAfter(const Words& words, const char* word) {
    for (size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] == word && AllDigits(words[i + 1])) return std::atoi(words[i + 1].c_str());
    }
    return 0;
}

LayerIdentity Make(LayerType type, BoardSide side, int index = 0) {
    LayerIdentity id;
    id.type = type;
    id.side = side;
    id.index = index;
    id.from = IdentitySource::kName;
    if (type == LayerType::kCopper && side == BoardSide::kTop && index == 0) id.index = 1;
    if (type == LayerType::kOutline || type == LayerType::kDrill) id.side = BoardSide::kAll;
    return id;
}

// KiCad's layer names: F_Cu, B.Mask, In2_Cu, F_SilkS, F_Silkscreen,
// F_Paste, F_Fab, F_CrtYd, F_Adhes, Edge_Cuts, Dwgs_User, Cmts_User,
// User_Drawings, Eco1_User, Margin.
bool KiCadLayer(const Words& words, LayerIdentity& id) {
    struct Layer {
        const char* word;
        LayerType type;
    };
    static constexpr Layer kSided[] = {
        {"cu", LayerType::kCopper},      {"mask", LayerType::kSolderMask},   {"paste", LayerType::kPaste},
        {"silks", LayerType::kSilkscreen}, {"silkscreen", LayerType::kSilkscreen}, {"fab", LayerType::kDrawing},
        {"crtyd", LayerType::kDrawing}, {"courtyard", LayerType::kDrawing}, {"adhes", LayerType::kOther},
        {"adhesive", LayerType::kOther},
    };
    for (size_t i = words.size(); i-- > 1;) {
        const std::string& prefix = words[i - 1];
        for (const Layer& layer : kSided) {
            if (words[i] != layer.word) continue;
            // "silk" "s" splits F_SilkS into two words; "cu" after "in N".
            if (prefix == "f" || prefix == "b") {
                id = Make(layer.type, prefix == "f" ? BoardSide::kTop : BoardSide::kBottom);
                if (layer.type == LayerType::kOther) id.note = "an adhesive (glue) layer";
                return true;
            }
            if (layer.type == LayerType::kCopper && i >= 2 && words[i - 2] == "in" && AllDigits(prefix)) {
                id = Make(LayerType::kCopper, BoardSide::kInner, std::atoi(prefix.c_str()) + 1);
                return true;
            }
        }
        if (words[i] == "s" && prefix == "silk" && i >= 2 && (words[i - 2] == "f" || words[i - 2] == "b")) {
            id = Make(LayerType::kSilkscreen, words[i - 2] == "f" ? BoardSide::kTop : BoardSide::kBottom);
            return true;
        }
        // CrtYd splits into "crt" "yd".
        if (words[i] == "yd" && prefix == "crt" && i >= 2 && (words[i - 2] == "f" || words[i - 2] == "b")) {
            id = Make(LayerType::kDrawing, words[i - 2] == "f" ? BoardSide::kTop : BoardSide::kBottom);
            return true;
        }
        if (words[i] == "cuts" && prefix == "edge") {
            id = Make(LayerType::kOutline, BoardSide::kAll);
            return true;
        }
        if (words[i] == "user" && (prefix == "dwgs" || prefix == "cmts")) {
            id = Make(LayerType::kDrawing, BoardSide::kNone);
            return true;
        }
        if (words[i] == "user" && (prefix == "eco" || AllDigits(prefix))) {
            id = Make(LayerType::kOther, BoardSide::kNone);
            id.note = "a KiCad user layer (Eco1_User, Eco2_User): its use is the designer's";
            return true;
        }
    }
    return false;
}

struct Extension {
    const char* extension;
    LayerType type;
    BoardSide side;
};

// Extensions that name a layer in every convention that uses them: Protel
// and Altium (and the tools that copied them: KiCad, EasyEDA, Fritzing,
// Upverter), Eagle, OrCAD.
constexpr Extension kExtensions[] = {
    {"gtl", LayerType::kCopper, BoardSide::kTop},         {"gbl", LayerType::kCopper, BoardSide::kBottom},
    {"gto", LayerType::kSilkscreen, BoardSide::kTop},     {"gbo", LayerType::kSilkscreen, BoardSide::kBottom},
    {"gts", LayerType::kSolderMask, BoardSide::kTop},     {"gbs", LayerType::kSolderMask, BoardSide::kBottom},
    {"gtp", LayerType::kPaste, BoardSide::kTop},          {"gbp", LayerType::kPaste, BoardSide::kBottom},
    {"gpt", LayerType::kCopper, BoardSide::kTop},         {"gpb", LayerType::kCopper, BoardSide::kBottom},
    {"gko", LayerType::kOutline, BoardSide::kAll},        {"gml", LayerType::kOutline, BoardSide::kAll},
    {"gdd", LayerType::kDrawing, BoardSide::kNone},       {"gdl", LayerType::kDrawing, BoardSide::kNone},
    // Eagle's CAM processor.
    {"cmp", LayerType::kCopper, BoardSide::kTop},         {"sol", LayerType::kCopper, BoardSide::kBottom},
    {"stc", LayerType::kSolderMask, BoardSide::kTop},     {"sts", LayerType::kSolderMask, BoardSide::kBottom},
    {"plc", LayerType::kSilkscreen, BoardSide::kTop},     {"pls", LayerType::kSilkscreen, BoardSide::kBottom},
    {"crc", LayerType::kPaste, BoardSide::kTop},          {"crs", LayerType::kPaste, BoardSide::kBottom},
    {"dim", LayerType::kOutline, BoardSide::kAll},        {"mil", LayerType::kOutline, BoardSide::kAll},
    {"bor", LayerType::kOutline, BoardSide::kAll},
    // OrCAD.
    {"top", LayerType::kCopper, BoardSide::kTop},         {"bot", LayerType::kCopper, BoardSide::kBottom},
    {"smt", LayerType::kSolderMask, BoardSide::kTop},     {"smb", LayerType::kSolderMask, BoardSide::kBottom},
    {"sst", LayerType::kSilkscreen, BoardSide::kTop},     {"ssb", LayerType::kSilkscreen, BoardSide::kBottom},
    {"spt", LayerType::kPaste, BoardSide::kTop},          {"spb", LayerType::kPaste, BoardSide::kBottom},
    {"ast", LayerType::kDrawing, BoardSide::kTop},        {"asb", LayerType::kDrawing, BoardSide::kBottom},
    {"fab", LayerType::kDrawing, BoardSide::kNone},
    // Drill files (Excellon), by the programs that write them.
    {"drl", LayerType::kDrill, BoardSide::kAll},          {"drd", LayerType::kDrill, BoardSide::kAll},
    {"xln", LayerType::kDrill, BoardSide::kAll},          {"exc", LayerType::kDrill, BoardSide::kAll},
    {"ncd", LayerType::kDrill, BoardSide::kAll},          {"tap", LayerType::kDrill, BoardSide::kAll},
    {"cnc", LayerType::kDrill, BoardSide::kAll},          {"nc", LayerType::kDrill, BoardSide::kAll},
    {"drill", LayerType::kDrill, BoardSide::kAll},        {"xnc", LayerType::kDrill, BoardSide::kAll},
};

// The numbered Altium/Protel extensions: .G1 (inner signal layer 1, the
// board's second copper), .GP1 (inner plane), .GM1 (mechanical), .GD1 (drill
// drawing), .GG1 (drill guide); Eagle's .LY2 (copper layer 2).
NameStrength NumberedExtension(const std::string& extension, LayerIdentity& id) {
    size_t digits = extension.size();
    while (digits > 0 && IsDigit(extension[digits - 1])) digits--;
    if (digits == extension.size() || extension.size() - digits > 2) return NameStrength::kNone;
    const std::string letters = extension.substr(0, digits);
    const int n = std::atoi(extension.c_str() + digits);
    if (letters == "g" && n >= 1) {
        id = Make(LayerType::kCopper, BoardSide::kInner, n + 1);
        return NameStrength::kStrong;
    }
    if (letters == "gp" && n >= 1) {
        id = Make(LayerType::kCopper, BoardSide::kInner);
        return NameStrength::kStrong;
    }
    if (letters == "ly" && n >= 2) {
        id = Make(LayerType::kCopper, BoardSide::kInner, n);
        return NameStrength::kStrong;
    }
    if ((letters == "gd" || letters == "gg") && n >= 1) {
        id = Make(LayerType::kDrawing, BoardSide::kNone);
        return NameStrength::kStrong;
    }
    if (letters == "gm" && n >= 1) {
        id = Make(LayerType::kOutline, BoardSide::kAll);
        return NameStrength::kMechanical;
    }
    return NameStrength::kNone;
}

NameStrength FromExtension(const std::string& extension, LayerIdentity& id) {
    for (const Extension& e : kExtensions) {
        if (extension == e.extension) {
            id = Make(e.type, e.side);
            return NameStrength::kStrong;
        }
    }
    return NumberedExtension(extension, id);
}

// The layer type words name, in order of precedence: "drill map" is a
// drawing, "paste mask" a paste layer, "solder mask" a mask.
bool TypeFromWords(const Words& w, LayerType& type, std::string& note) {
    if (HasAny(w, {"fab", "fabrication", "assy", "assembly", "drawing", "drawings", "dwg", "dwgs", "doc", "document",
                   "documentation", "map", "crtyd", "courtyard", "cmts", "comments", "notes"})) {
        type = LayerType::kDrawing;
    } else if (HasAny(w, {"adhes", "adhesive", "glue"})) {
        type = LayerType::kOther;
        note = "an adhesive (glue) layer";
    } else if (HasAny(w, {"paste", "cream", "solderpaste", "smd"}) && !Has(w, "drill")) {
        type = LayerType::kPaste;
    } else if (HasAny(w, {"mask", "soldermask", "soldm", "smask", "resist", "stop", "stopmask"})) {
        type = LayerType::kSolderMask;
    } else if (HasAny(w, {"silk", "silks", "silkscreen", "legend", "overlay"})) {
        type = LayerType::kSilkscreen;
    } else if (HasAny(w, {"outline", "profile", "edge", "edges", "contour", "border", "mill", "milling", "route",
                          "routing", "rout", "boundary"})) {
        type = LayerType::kOutline;
    } else if (HasAny(w, {"drill", "drills", "drl", "holes", "pth", "npth", "plated", "nonplated", "unplated"})) {
        type = LayerType::kDrill;
    } else if (HasAny(w, {"copper", "cu", "cop", "etch", "signal", "plane", "elec", "conductor", "inner"}) ||
               (Has(w, "layer") && HasAny(w, {"top", "bottom", "bot", "inner"})) || NumberAfter(w, "layer") > 0) {
        type = LayerType::kCopper;
    } else {
        return false;
    }
    return true;
}

// The side words name; index is the copper layer's number where they give
// one ("inner 2" is the third copper from the top, "layer 2" the second).
BoardSide SideFromWords(const Words& w, bool solderIsSide, int& index) {
    index = 0;
    if (int n = NumberAfter(w, "inner")) {
        index = n + 1;
        return BoardSide::kInner;
    }
    if (int n = NumberAfter(w, "in")) {
        index = n + 1;
        return BoardSide::kInner;
    }
    const int layer = NumberAfter(w, "layer");
    if (HasAny(w, {"top", "front", "component", "comp"})) return BoardSide::kTop;
    if (HasAny(w, {"bottom", "bot", "back"}) || (solderIsSide && Has(w, "solder"))) {
        index = layer;
        return BoardSide::kBottom;
    }
    if (HasAny(w, {"inner", "inr", "int", "internal", "mid"})) {
        index = layer;
        return BoardSide::kInner;
    }
    if (layer == 1) {
        index = 1;
        return BoardSide::kTop;
    }
    index = layer;
    return BoardSide::kNone;
}

// Words of one part of a name: the type and side they give.
NameStrength FromWords(const Words& w, LayerIdentity& id) {
    // gEDA PCB's old names (board.pcb.output_soldermask.grb) and gEDA and
    // pcb-rnd's bare copper names (board.solder.gbr, board.top.gbr) use
    // "component" and "solder" for the two sides.
    const bool solderIsSide = Has(w, "output") || (w.size() == 1 && w[0] == "solder");
    LayerType type = LayerType::kOther;
    std::string note;
    const bool typed = TypeFromWords(w, type, note);
    int index = 0;
    const BoardSide side = SideFromWords(w, solderIsSide, index);
    if (!typed) {
        if ((side == BoardSide::kTop || side == BoardSide::kBottom) && w.size() == 1) {
            // A side alone is the copper of that side, as gEDA, pcb-rnd and
            // DipTrace name it.
            id = Make(LayerType::kCopper, side, index);
            return NameStrength::kWeak;
        }
        if (int group = NumberAfter(w, "group"); group > 0 || Has(w, "group")) {
            // gEDA and pcb-rnd layer groups: copper, side as their title says.
            id = Make(LayerType::kCopper, BoardSide::kNone);
            return NameStrength::kWeak;
        }
        if (side == BoardSide::kInner && index > 0) {
            id = Make(LayerType::kCopper, side, index);
            return NameStrength::kStrong;
        }
        return NameStrength::kNone;
    }
    id = Make(type, side, type == LayerType::kCopper ? index : 0);
    id.note = note;
    if (type == LayerType::kDrill) id.plated = Has(w, "npth") || Has(w, "unplated") || Has(w, "nonplated") ||
                                                       (Has(w, "non") && Has(w, "plated"))
                                                   ? 0
                                               : Has(w, "pth") || Has(w, "plated") ? 1
                                                                                    : -1;
    return NameStrength::kStrong;
}

// The parts of a stem to read, most specific first: after its last dot
// (gEDA's board.topmask), after its last dash (KiCad's board-F_Cu), after
// its last underscore (DipTrace's board_TopMask), then the whole stem.
std::vector<std::string> StemParts(const std::string& stem) {
    std::vector<std::string> parts;
    for (char separator : {'.', '-', '_'}) {
        const size_t at = stem.find_last_of(separator);
        if (at != std::string::npos && at + 1 < stem.size()) parts.push_back(stem.substr(at + 1));
    }
    parts.push_back(stem);
    return parts;
}

// German CAM names as EKF's boards have them (l0, stp1, sieb0.off): l0 is
// the solder side's copper, l1 the component side's, l2 and on inner
// layers; stp (Stopplack) the solder mask and sieb (the stencil) the paste,
// 0 on the solder side and 1 on the component side; gnd, pow and resplan
// planes. Read only where no other convention places the file.
bool GermanCamName(std::string part, LayerIdentity& id) {
    part = Lower(part);
    size_t digits = part.size();
    while (digits > 0 && IsDigit(part[digits - 1])) digits--;
    const std::string letters = part.substr(0, digits);
    const std::string number = part.substr(digits);
    if (number.size() > 2) return false;
    const int n = number.empty() ? -1 : std::atoi(number.c_str());
    if (letters == "l" && n >= 0) {
        id = n == 0 ? Make(LayerType::kCopper, BoardSide::kBottom)
             : n == 1 ? Make(LayerType::kCopper, BoardSide::kTop)
                      : Make(LayerType::kCopper, BoardSide::kInner, n);
        return true;
    }
    if ((letters == "stp" || letters == "sieb") && (n == 0 || n == 1)) {
        id = Make(letters == "stp" ? LayerType::kSolderMask : LayerType::kPaste,
                  n == 0 ? BoardSide::kBottom : BoardSide::kTop);
        return true;
    }
    if (letters == "gnd" || letters == "pow" || letters == "resplan") {
        id = Make(LayerType::kCopper, BoardSide::kInner);
        return true;
    }
    return false;
}

}  // namespace

NameStrength IdentityFromLayerWords(const std::string& text, LayerIdentity& identity) {
    const Words words = SplitWords(text);
    if (KiCadLayer(words, identity)) return NameStrength::kStrong;
    return FromWords(words, identity);
}

NameStrength IdentityFromFileName(const std::string& path, LayerIdentity& identity) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : Lower(name.substr(dot + 1));
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);

    if (KiCadLayer(SplitWords(stem), identity)) return NameStrength::kStrong;
    // Mentor's EtchLayer2Bottom, EtchLayerTop: copper, however the rest reads.
    const Words all = SplitWords(stem);
    if (Has(all, "etch") && Has(all, "layer") && !HasAny(all, {"drawing", "drill"})) {
        int index = 0;
        const BoardSide side = SideFromWords(all, false, index);
        identity = Make(LayerType::kCopper, side, index);
        return NameStrength::kStrong;
    }
    // Fritzing's board outline is its contour, whatever its extension.
    if (Has(all, "contour")) {
        identity = Make(LayerType::kOutline, BoardSide::kAll);
        return NameStrength::kStrong;
    }
    LayerIdentity fromExtension;
    const NameStrength byExtension = FromExtension(extension, fromExtension);
    if (byExtension != NameStrength::kNone) {
        identity = fromExtension;
        if (identity.type == LayerType::kDrill) identity.plated = PlatingFromName(stem);
        return byExtension;
    }
    NameStrength weak = NameStrength::kNone;
    LayerIdentity weakIdentity;
    for (const std::string& part : StemParts(stem)) {
        LayerIdentity id;
        const NameStrength strength = FromWords(SplitWords(part), id);
        if (strength == NameStrength::kStrong) {
            // A part that names the type but not the side: the side may be
            // elsewhere in the stem (PCB1_Copper_Signal_Top).
            if (id.side == BoardSide::kNone && part != stem) {
                int index = 0;
                const BoardSide side = SideFromWords(all, false, index);
                if (side != BoardSide::kNone) {
                    LayerIdentity sided = Make(id.type, side, id.type == LayerType::kCopper ? index : 0);
                    sided.plated = id.plated;
                    sided.note = id.note;
                    id = sided;
                }
            }
            identity = id;
            return strength;
        }
        if (strength == NameStrength::kWeak && weak == NameStrength::kNone) {
            weak = strength;
            weakIdentity = id;
        }
    }
    if (weak != NameStrength::kNone) {
        identity = weakIdentity;
        return weak;
    }
    std::vector<std::string> parts = StemParts(stem);
    parts.push_back(stem.substr(0, stem.find_first_of(".-_")));
    for (const std::string& part : parts) {
        if (GermanCamName(part, identity)) return NameStrength::kStrong;
    }
    return NameStrength::kNone;
}

int PlatingFromName(const std::string& name) {
    const Words w = SplitWords(name);
    if (HasAny(w, {"npth", "unplated", "nonplated"}) || (Has(w, "non") && Has(w, "plated"))) return 0;
    if (HasAny(w, {"pth", "plated"})) return 1;
    return -1;
}
