#include "layerstyle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/records.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

LayerSide SideFromWord(const std::string& word) {
    const std::string w = Lower(word);
    if (w.rfind("top", 0) == 0) return LayerSide::kTop;
    if (w.rfind("bot", 0) == 0) return LayerSide::kBottom;
    if (w.rfind("inr", 0) == 0) return LayerSide::kInner;
    return LayerSide::kUnknown;
}

std::vector<std::string> Fields(const std::string& value) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        fields.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

struct NamedColour {
    const char* name;
    uint32_t rgb;
};

constexpr NamedColour kColourNames[] = {
    {"black", 0x000000},  {"white", 0xFFFFFF}, {"red", 0xC80000},    {"green", 0x00A000},   {"blue", 0x2050E0},
    {"yellow", 0xF0D040}, {"cyan", 0x00C8C8},  {"magenta", 0xC800C8}, {"orange", 0xF08020}, {"grey", 0x808080},
    {"gray", 0x808080},   {"copper", 0xC87533}, {"gold", 0xD4AF37},  {"silver", 0xC0C0C0}, {"purple", 0x7030A0},
};

bool Hex(const std::string& text, uint32_t& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace

LayerKind KindFromFileFunction(const std::string& value) {
    LayerKind kind;
    const std::vector<std::string> fields = Fields(value);
    const std::string what = Lower(fields[0]);
    if (what == "copper") {
        kind.function = LayerFunction::kCopper;
        if (fields.size() > 2) kind.side = SideFromWord(fields[2]);
    } else if (what == "pads") {
        kind.function = LayerFunction::kCopper;
        if (fields.size() > 1) kind.side = SideFromWord(fields[1]);
    } else if (what == "soldermask" || what == "legend" || what == "paste") {
        kind.function = what == "soldermask" ? LayerFunction::kSolderMask
                        : what == "legend"   ? LayerFunction::kLegend
                                             : LayerFunction::kPaste;
        if (fields.size() > 1) kind.side = SideFromWord(fields[1]);
    } else if (what == "profile") {
        kind.function = LayerFunction::kProfile;
    } else if (what == "plated" || what == "nonplated") {
        kind.function = LayerFunction::kDrill;
    }
    return kind;
}

LayerKind KindFromName(const std::string& path) {
    LayerKind kind;
    const size_t slash = path.find_last_of('/');
    const std::string name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    struct Extension {
        const char* extension;
        LayerFunction function;
        LayerSide side;
    };
    // Protel / Altium and Eagle extensions.
    static constexpr Extension kExtensions[] = {
        {"gtl", LayerFunction::kCopper, LayerSide::kTop},     {"gbl", LayerFunction::kCopper, LayerSide::kBottom},
        {"cmp", LayerFunction::kCopper, LayerSide::kTop},     {"sol", LayerFunction::kCopper, LayerSide::kBottom},
        {"gts", LayerFunction::kSolderMask, LayerSide::kTop}, {"gbs", LayerFunction::kSolderMask, LayerSide::kBottom},
        {"stc", LayerFunction::kSolderMask, LayerSide::kTop}, {"sts", LayerFunction::kSolderMask, LayerSide::kBottom},
        {"gto", LayerFunction::kLegend, LayerSide::kTop},     {"gbo", LayerFunction::kLegend, LayerSide::kBottom},
        {"plc", LayerFunction::kLegend, LayerSide::kTop},     {"pls", LayerFunction::kLegend, LayerSide::kBottom},
        {"gtp", LayerFunction::kPaste, LayerSide::kTop},      {"gbp", LayerFunction::kPaste, LayerSide::kBottom},
        {"crc", LayerFunction::kPaste, LayerSide::kTop},      {"crs", LayerFunction::kPaste, LayerSide::kBottom},
        {"gko", LayerFunction::kProfile, LayerSide::kUnknown}, {"gm1", LayerFunction::kProfile, LayerSide::kUnknown},
        {"gml", LayerFunction::kProfile, LayerSide::kUnknown}, {"gm", LayerFunction::kProfile, LayerSide::kUnknown},
        {"dim", LayerFunction::kProfile, LayerSide::kUnknown}, {"drl", LayerFunction::kDrill, LayerSide::kUnknown},
        {"xln", LayerFunction::kDrill, LayerSide::kUnknown},
    };
    for (const Extension& e : kExtensions) {
        if (extension == e.extension) {
            kind.function = e.function;
            kind.side = e.side;
            return kind;
        }
    }
    if (extension.size() >= 2 && extension[0] == 'g' &&
        (std::isdigit(static_cast<unsigned char>(extension[1])) || extension.rfind("gp", 0) == 0)) {
        kind.function = LayerFunction::kCopper;  // inner layers: .g1, .g2, .gp1
        kind.side = LayerSide::kInner;
        return kind;
    }
    // Words in the name: KiCad's F_Cu, B_Mask, F_SilkS, Edge_Cuts, and
    // names such as Copper_Signal_Top or soldermask_bottom.
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    struct Word {
        const char* word;
        LayerFunction function;
    };
    static constexpr Word kWords[] = {
        {"edge_cuts", LayerFunction::kProfile}, {"edge.cuts", LayerFunction::kProfile},
        {"profile", LayerFunction::kProfile},   {"outline", LayerFunction::kProfile},
        {"_cu", LayerFunction::kCopper},        {".cu", LayerFunction::kCopper},
        {"copper", LayerFunction::kCopper},     {"mask", LayerFunction::kSolderMask},
        {"silk", LayerFunction::kLegend},       {"legend", LayerFunction::kLegend},
        {"paste", LayerFunction::kPaste},       {"drill", LayerFunction::kDrill},
    };
    for (const Word& w : kWords) {
        if (!Contains(stem, w.word)) continue;
        kind.function = w.function;
        if (stem.rfind("f_", 0) == 0 || stem.rfind("f.", 0) == 0 || Contains(stem, "-f_") || Contains(stem, "-f.") ||
            Contains(stem, "top")) {
            kind.side = LayerSide::kTop;
        } else if (stem.rfind("b_", 0) == 0 || stem.rfind("b.", 0) == 0 || Contains(stem, "-b_") ||
                   Contains(stem, "-b.") || Contains(stem, "bot")) {
            kind.side = LayerSide::kBottom;
        } else if (Contains(stem, "in") && w.function == LayerFunction::kCopper) {
            kind.side = LayerSide::kInner;
        }
        return kind;
    }
    return kind;
}

LayerKind RecogniseLayer(const std::string& path, const LoadReport& report) {
    // The last FileFunction attribute the load read counts.
    const char* function = nullptr;
    for (int32_t i = 0; i < report.attributeCount; i++) {
        if (std::strcmp(report.attributes[i].name, ".FileFunction") == 0) function = report.attributes[i].value;
    }
    LayerKind kind = function ? KindFromFileFunction(function) : LayerKind{};
    if (kind.function == LayerFunction::kUnknown) {
        const LayerKind named = KindFromName(path);
        kind.function = named.function;
        kind.side = named.side;
    }
    kind.unit = report.unitsDeclared ? report.units : DRAWING_UNIT_NONE;
    return kind;
}

LayerStyle DefaultStyle(const LayerKind& kind, int unknownIndex) {
    switch (kind.function) {
        case LayerFunction::kCopper:
            if (kind.side == LayerSide::kBottom) return {0x3A72C8, 1.0};
            if (kind.side == LayerSide::kInner) return {0xA0A040, 1.0};
            return {0xC87533, 1.0};
        case LayerFunction::kSolderMask: return {0x30B050, 0.5};
        case LayerFunction::kPaste: return {0xA8A8A8, 0.7};
        case LayerFunction::kLegend: return {0xF0F0F0, 1.0};
        case LayerFunction::kProfile: return {0xF0D040, 1.0};
        case LayerFunction::kDrill: return {0x808080, 1.0};
        case LayerFunction::kUnknown: break;
    }
    // The first unknown layer in the filter's own dark red, so that a single
    // file looks as it always has.
    static constexpr uint32_t kOthers[] = {0xC80000, 0x00C8C8, 0xC800C8, 0xC8C800, 0x00C800, 0x4070F0};
    constexpr int count = static_cast<int>(sizeof kOthers / sizeof kOthers[0]);
    return {kOthers[unknownIndex % count], 1.0};
}

bool ParseColour(const std::string& text, uint32_t& rgb, double* opacity) {
    if (!text.empty() && text[0] == '#') {
        const std::string digits = text.substr(1);
        uint32_t value = 0;
        if (!Hex(digits, value)) return false;
        if (digits.size() == 6) {
            rgb = value;
            return true;
        }
        if (digits.size() == 8) {
            rgb = value >> 8;
            if (opacity) *opacity = (value & 0xFF) / 255.0;
            return true;
        }
        return false;
    }
    const std::string name = Lower(text);
    for (const NamedColour& c : kColourNames) {
        if (name == c.name) {
            rgb = c.rgb;
            return true;
        }
    }
    return false;
}

bool ParseOpacity(const std::string& text, double& opacity) {
    if (text.empty()) return false;
    const bool percent = text.back() == '%';
    const std::string digits = percent ? text.substr(0, text.size() - 1) : text;
    double value = 0.0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (percent) value /= 100.0;
    if (!(value >= 0.0 && value <= 1.0)) return false;
    opacity = value;
    return true;
}

bool SplitLayerArgument(const std::string& argument, std::string& file, std::string& colour, std::string& opacity) {
    file = argument;
    colour.clear();
    opacity.clear();
    if (IsFile(argument)) return true;
    const size_t last = argument.rfind(':');
    if (last == std::string::npos) return true;
    const std::string tail = argument.substr(last + 1);
    double unusedOpacity = 0.0;
    uint32_t unusedColour = 0;
    if (last > 0) {
        const size_t before = argument.rfind(':', last - 1);
        if (before != std::string::npos && ParseOpacity(tail, unusedOpacity)) {
            const std::string middle = argument.substr(before + 1, last - before - 1);
            if (middle.empty() || ParseColour(middle, unusedColour, nullptr)) {
                file = argument.substr(0, before);
                colour = middle;
                opacity = tail;
                return true;
            }
        }
    }
    file = argument.substr(0, last);
    colour = tail;
    return !tail.empty();
}
