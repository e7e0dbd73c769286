#include "layer_head.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Common/excellon.h"

namespace {

// Attributes and headers sit at the top of a file: this much is read.
constexpr size_t kHeadBytes = size_t{64} << 10;
// What the filter looks at to tell a drill file.
constexpr size_t kDrillSniffBytes = 1024;

std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) begin++;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) end--;
    return std::string(text.substr(begin, end - begin));
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The value of the first .FileFunction attribute: "%TF.FileFunction,V*%",
// "G04 #@! TF.FileFunction,V*" or "; #@! TF.FileFunction,V".
std::string FileFunction(std::string_view text) {
    constexpr std::string_view kName = "TF.FileFunction,";
    size_t at = 0;
    while ((at = text.find(kName, at)) != std::string_view::npos) {
        const bool attribute = at > 0 && text[at - 1] == '%';
        const bool comment = at >= 4 && text.substr(at - 4, 4) == "#@! ";
        const size_t begin = at + kName.size();
        at = begin;
        if (!attribute && !comment) continue;
        size_t end = begin;
        while (end < text.size() && text[end] != '*' && text[end] != '%' && text[end] != '\n' && text[end] != '\r') end++;
        return Trim(text.substr(begin, end - begin));
    }
    return "";
}

// The value after a comment's label up to the end of the comment:
// "G04 Layer : SolderMaskTop.gdo*" gives "SolderMaskTop.gdo".
std::string CommentValue(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return "";
    const size_t begin = at + label.size();
    const size_t end = text.find_first_of("*\n", begin);
    return Trim(text.substr(begin, end == std::string_view::npos ? 0 : end - begin));
}

// %LNname*%, gEDA/pcb-rnd's "G04 Title: board, layer *", Mentor's
// "G04 Layer : name*".
std::string LayerName(std::string_view text) {
    if (std::string mentor = CommentValue(text, "G04 Layer : "); !mentor.empty()) return mentor;
    const size_t ln = text.find("%LN");
    if (ln != std::string_view::npos) {
        const size_t end = text.find_first_of("*%", ln + 3);
        if (end != std::string_view::npos) return Trim(text.substr(ln + 3, end - ln - 3));
    }
    const size_t title = text.find("G04 Title:");
    if (title != std::string_view::npos) {
        const size_t end = text.find_first_of("*\n", title);
        const std::string_view value = text.substr(title + 10, end == std::string_view::npos ? 0 : end - title - 10);
        const size_t comma = value.rfind(',');
        if (comma != std::string_view::npos) return Trim(value.substr(comma + 1));
    }
    return "";
}

}  // namespace

FileHead ReadFileHeadText(const std::string& text) {
    FileHead head;
    head.readable = true;
    const std::string_view view(text);
    head.fileFunction = FileFunction(view);
    head.layerName = LayerName(view);
    // Altium numbers its copper layers in a comment: 1 is the top.
    const std::string order = CommentValue(view, "G04 Layer_Physical_Order=");
    if (!order.empty() && order.size() < 4 && std::isdigit(static_cast<unsigned char>(order[0]))) {
        head.copperOrder = std::atoi(order.c_str());
    }
    head.gerber = view.find("%FS") != std::string_view::npos || view.find("%MO") != std::string_view::npos ||
                  view.find("%AD") != std::string_view::npos || view.find("G04") != std::string_view::npos;
    size_t start = 0;
    bool plated = false, notPlated = false;
    while (start < view.size()) {
        size_t end = view.find('\n', start);
        if (end == std::string_view::npos) end = view.size();
        const std::string line = Trim(view.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] != ';') continue;
        const std::string upper = Upper(line);
        if (upper.find("NON_PLATED") != std::string::npos || upper.find("NON-PLATED") != std::string::npos ||
            upper.find("NONPLATED") != std::string::npos) {
            notPlated = true;
        } else if (upper.find("TYPE=PLATED") != std::string::npos ||
                   (upper.find("CONTENTS") != std::string::npos && upper.find("PLATED") != std::string::npos)) {
            plated = true;
        }
    }
    // A program with both kinds of holes is neither.
    head.excellonPlated = plated == notPlated ? -1 : plated ? 1 : 0;
    head.excellonMixed = plated && notPlated;
    // Whether it is a drill program is the filter's drill reader's call,
    // made on the first kilobyte as the filter makes it (a line cut there
    // is not looked at).
    size_t first = std::min(view.size(), kDrillSniffBytes);
    if (view.size() > kDrillSniffBytes) {
        while (first > 0 && view[first - 1] != '\n' && view[first - 1] != '\r') first--;
    }
    head.excellon = gbr::drill::LooksLikeDrill(view.data(), first);
    if (head.excellon) head.gerber = false;
    return head;
}

FileHead ReadFileHead(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return FileHead{};
    std::string text(kHeadBytes, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return FileHead{};
    return ReadFileHeadText(text);
}
