/*
 * Cuts a stack argument into file, colour and opacity text, turns those texts into values, and
 * picks a style from the layer's identity where the default is wanted. SplitLayerArgument only
 * separates the fields; ParseColour and ParseOpacity then judge each one, and ColourProblem and
 * OpacityProblem word the refusal. Splitting and judging share ShareOf and ParseColour, so both
 * agree on what a number or a colour is.
 */
#include "layerstyle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/records.h"

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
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

// Each character is checked first because strtoul would also take a sign, leading blanks or a 0x
// prefix. The length is left to ParseColour, which drops the value unless there were 6 or 8
// digits.
bool Hex(const std::string& text, uint32_t& value) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    return true;
}

}  // namespace


// Must exclude the same types that break out of the switch in DefaultStyle, since those take their
// colour from unknownIndex.
bool HasTypeColour(const LayerIdentity& identity) {
    return identity.type != LayerType::kDrawing && identity.type != LayerType::kOther;
}

LayerStyle DefaultStyle(const LayerIdentity& identity, int unknownIndex) {
    switch (identity.type) {
        case LayerType::kCopper:
            if (identity.side == BoardSide::kBottom) return {0x3A72C8, 1.0};
            if (identity.side == BoardSide::kInner) return {0xA0A040, 1.0};
            return {0xC87533, 1.0};
        case LayerType::kSolderMask: return {0x30B050, 0.5};
        case LayerType::kPaste: return {0xA8A8A8, 0.7};
        case LayerType::kSilkscreen: return {0xF0F0F0, 1.0};
        case LayerType::kOutline: return {0xF0D040, 1.0};
        case LayerType::kDrill: return {0x808080, 1.0};
        case LayerType::kDrawing:
        case LayerType::kOther: break;
    }
    // The first unknown layer in the filter's own dark red, so that a single
    // file looks as it always has.
    static constexpr uint32_t kOthers[] = {0xC80000, 0x00C8C8, 0xC800C8, 0xC8C800, 0x00C800, 0x4070F0};
    constexpr int count = static_cast<int>(sizeof kOthers / sizeof kOthers[0]);
    // The palette repeats after six: index 7 gives 7 % 6 = 1, so 0x00C8C8. The index must not be
    // negative, as the remainder could then fall before the array.
    return {kOthers[unknownIndex % count], 1.0};
}

// The outputs are written only on success, and opacity only for the eight-digit form, so a
// caller's preset opacity survives "#rrggbb" or a name.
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
            // For "#FF000080" the shift leaves 0xFF0000, and the low byte 0x80 gives 128 / 255,
            // about 0.5.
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

namespace {

// The share a text such as "0.6" or "60%" gives, in or out of range.
bool ShareOf(const std::string& text, double& value) {
    if (text.empty()) return false;
    const bool percent = text.back() == '%';
    const std::string digits = percent ? text.substr(0, text.size() - 1) : text;
    // The number must use up all of digits: "60%" gives 60 and then 0.6, while "0.5x" and a lone
    // "%" are refused.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (percent) value /= 100.0;
    return true;
}

}  // namespace

bool ParseOpacity(const std::string& text, double& opacity) {
    double value = 0.0;
    // Negating the whole range test makes NaN, which from_chars can read, fail as well.
    if (!ShareOf(text, value) || !(value >= 0.0 && value <= 1.0)) return false;
    opacity = value;
    return true;
}

std::string OpacityProblem(const std::string& text) {
    double value = 0.0;
    // Meant for text ParseOpacity has refused: if it still reads as a number, as "2" does, only
    // the range can be wrong.
    if (ShareOf(text, value)) return "the opacity '" + text + "' is out of range: it is 0 to 1, or 0% to 100%";
    return "'" + text + "' is not an opacity: it is 0 to 1, or 0% to 100%";
}

std::string ColourProblem(const std::string& text) {
    std::string names;
    for (const NamedColour& c : kColourNames) names += std::string(names.empty() ? "" : ", ") + c.name;
    return "'" + text + "' is not a colour: #rrggbb, #rrggbbaa or one of " + names;
}

bool SplitLayerArgument(const std::string& argument, std::string& file, std::string& colour, std::string& opacity) {
    file = argument;
    colour.clear();
    opacity.clear();
    if (IsFile(argument)) return true;
    // Cutting from the right keeps earlier colons in the file name: "a:b.gbr:red" gives "a:b.gbr"
    // and "red", as "b.gbr" is no colour and "red" no number.
    const size_t last = argument.rfind(':');
    if (last == std::string::npos) return true;
    const std::string tail = argument.substr(last + 1);
    // Two fields after the file when the last is a number or the one before
    // it a colour: a colour and an opacity, each judged by the caller, so
    // that "FILE:red:2" is told an opacity out of range, "FILE:red:half" no
    // opacity and "FILE:reed:0.5" an unknown colour.
    double share = 0.0;
    uint32_t rgb = 0;
    // With the colon at position 0, last - 1 would wrap round and find the same colon again.
    if (last > 0) {
        const size_t before = argument.rfind(':', last - 1);
        const std::string middle =
            before == std::string::npos ? "" : argument.substr(before + 1, last - before - 1);
        // An empty middle field stands for the default colour, so "FILE::0.5" sets only the
        // opacity.
        if (before != std::string::npos &&
            (ShareOf(tail, share) || middle.empty() || ParseColour(middle, rgb, nullptr))) {
            file = argument.substr(0, before);
            colour = argument.substr(before + 1, last - before - 1);
            opacity = tail;
            return true;
        }
    }
    file = argument.substr(0, last);
    colour = tail;
    // "FILE:" is refused for its empty colour, whereas "FILE:red:" has already passed above with
    // an empty opacity.
    return !tail.empty();
}
