// Writes the manual page of gbrtool (roff with the man macros) from
// kUsageText, the text gbrtool --help prints, so that the two always agree.
//
//   gbrtool_manpage VERSION OUT.1
//
// The help text is read as paragraphs separated by empty lines:
//   "Usage: ..."          the synopsis
//   the next paragraph    the one-line description (NAME) and DESCRIPTION
//   "Label:" alone        a section whose "  item" lines are tagged
//                         paragraphs, explained by the "      text" lines
//                         below them or by text after a gap of two spaces
//   "Label: text ..."     a section holding that text
//   anything else         a paragraph of the current section
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<Lines> Paragraphs(std::string_view text) {
    std::vector<Lines> paragraphs(1);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back().emplace_back(line);
        }
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

size_t Indent(const std::string& line) {
    size_t n = 0;
    while (n < line.size() && line[n] == ' ') n++;
    return n;
}

// Roff text: backslashes escaped, a hyphen that starts an option word made a
// minus sign (so that it can be searched and copied), hyphens inside words
// (RS-274X) kept.
std::string Escape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        const char before = i == 0 ? ' ' : text[i - 1];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (before == ' ' || before == '[' || before == '(' || before == '\'' || before == '-')) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

// A text line of the page: a line may not begin with a control character.
std::string TextLine(std::string_view text) {
    std::string line = Escape(text);
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line.insert(0, "\\&");
    return line + "\n";
}

std::string Trim(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && text[first] == ' ') first++;
    while (last > first && text[last - 1] == ' ') last--;
    return std::string(text.substr(first, last - first));
}

bool IsMetaVariable(std::string_view word) {
    // FILE, W, OUT.png, IN.gbr: capitals, perhaps with a file suffix.
    if (word.empty() || !std::isupper(static_cast<unsigned char>(word[0]))) return false;
    size_t i = 0;
    while (i < word.size() && (std::isupper(static_cast<unsigned char>(word[i])) || word[i] == '_')) i++;
    if (i == word.size()) return true;
    if (word[i] != '.') return false;
    for (i++; i < word.size(); i++) {
        if (!std::islower(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

// A synopsis line or item: its first boldWords words (the command) and the
// options in bold, the values a user supplies in italics, brackets and
// punctuation in roman.
std::string Term(std::string_view text, int boldWords) {
    std::string out;
    int index = 0;
    while (!text.empty()) {
        const size_t space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        while (!word.empty() && word.front() == '[') {
            out += '[';
            word.remove_prefix(1);
        }
        size_t end = word.size();
        while (end > 0 && (word[end - 1] == ']' || word[end - 1] == ',')) end--;
        const std::string_view trail = word.substr(end);
        word = word.substr(0, end);
        if (!word.empty() && word[0] == '-') {
            // An option: every hyphen of it a minus sign (--host-semantics).
            std::string option;
            for (const char c : word) option += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
            out += "\\fB" + option + "\\fR";
        } else if (index < boldWords) {
            out += "\\fB" + Escape(word) + "\\fR";
        } else if (IsMetaVariable(word)) {
            out += "\\fI" + Escape(word) + "\\fR";
        } else {
            out += Escape(word);
        }
        out += trail;
        index++;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out + "\n";
}

// "Exit status: 0 on success" -> label "Exit status", rest "0 on success".
// A label is one to three words of letters.
bool SplitLabel(const std::string& line, std::string& label, std::string& rest) {
    if (line.empty() || Indent(line) != 0) return false;
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    int words = 1;
    for (size_t i = 0; i < colon; i++) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ') {
            words++;
        } else if (!std::isalpha(c)) {
            return false;
        }
    }
    if (words > 3) return false;
    label = line.substr(0, colon);
    rest = Trim(std::string_view(line).substr(colon + 1));
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The items of a "Label:" section: (term, explanation lines).
struct Item {
    std::string term;
    Lines text;
};

std::vector<Item> Items(const Lines& lines) {
    std::vector<Item> items;
    for (size_t i = 1; i < lines.size(); i++) {
        const std::string& line = lines[i];
        const size_t indent = Indent(line);
        if (indent <= 2 || items.empty()) {
            std::string body = line.substr(indent);
            const size_t gap = body.find("  ");
            Item item;
            if (gap == std::string::npos) {
                item.term = body;
            } else {
                item.term = body.substr(0, gap);
                item.text.push_back(Trim(std::string_view(body).substr(gap)));
            }
            items.push_back(item);
        } else {
            items.back().text.push_back(line.substr(indent));
        }
    }
    return items;
}

std::string Page(const std::string& version) {
    const std::vector<Lines> paragraphs = Paragraphs(kUsageText);
    std::string usage;
    std::string summary;
    size_t body = 0;
    if (!paragraphs.empty()) {
        std::string label, rest;
        if (SplitLabel(paragraphs[0][0], label, rest) && label == "Usage") {
            usage = rest;
            body = 1;
        }
    }
    if (body < paragraphs.size()) {
        for (const std::string& line : paragraphs[body]) {
            if (!summary.empty()) summary += ' ';
            summary += Trim(line);
        }
    }
    // The one-line description of NAME: "reads Gerber ... library".
    std::string name = summary;
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (!name.empty() && name.back() == '.') name.pop_back();

    std::string page;
    page += ".\\\" Generated from the text of gbrtool --help; edit tools/commands.h instead.\n";
    page += ".TH GBRTOOL 1 \"\" " + Quoted("GerberFilter " + version) + " \"User Commands\"\n";
    page += ".SH NAME\ngbrtool \\- " + Escape(name) + "\n";
    page += ".SH SYNOPSIS\n";
    if (!usage.empty()) page += Term(usage, 1);
    // One synopsis line per command, from the items of the "Commands:" section.
    for (size_t p = body + 1; p < paragraphs.size(); p++) {
        std::string label, rest;
        if (SplitLabel(paragraphs[p][0], label, rest) && label == "Commands" && rest.empty()) {
            for (const Item& item : Items(paragraphs[p])) page += ".br\n" + Term("gbrtool " + item.term, 2);
        }
    }
    page += ".SH DESCRIPTION\n";
    if (body < paragraphs.size()) {
        for (const std::string& line : paragraphs[body]) page += TextLine(Trim(line));
    }
    for (size_t p = body + 1; p < paragraphs.size(); p++) {
        const Lines& lines = paragraphs[p];
        std::string label, rest;
        if (SplitLabel(lines[0], label, rest)) {
            page += ".SH " + Quoted(Upper(label)) + "\n";
            if (rest.empty()) {
                for (const Item& item : Items(lines)) {
                    page += ".TP\n" + Term(item.term, label == "Commands" || label == "Examples" ? 1 : 0);
                    for (const std::string& line : item.text) page += TextLine(line);
                }
                continue;
            }
            page += TextLine(rest);
        } else {
            page += ".PP\n" + TextLine(Trim(lines[0]));
        }
        for (size_t i = 1; i < lines.size(); i++) page += TextLine(Trim(lines[i]));
    }
    page += ".SH \"SEE ALSO\"\n";
    page += TextLine("README.md and embedding.md in share/doc/gerberfilter under the installation prefix.");
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gbrtool_manpage VERSION OUT.1\n");
        return 2;
    }
    const std::string page = Page(argv[1]);
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "gbrtool_manpage: writing %s failed\n", argv[2]);
        return 1;
    }
    return 0;
}
