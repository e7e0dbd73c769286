// The header of a drill file, and what the reader's parts share: its unit
// and format statements, its comments (Altium's format and plating type,
// KiCad's attributes, tool table and legend lines that size tools), the
// guess of a format the file leaves unsaid, and plating from the file's
// name.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Common/excellon_reader.h"

namespace gbr::drill::detail {

// Strips spaces and tabs only, and copies nothing: the result is a view into the caller's text and
// lives no longer than that text does.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only and keeps the length, so an offset matched in the upper-cased copy
// also holds in the original text. Comment relies on this when it cuts the generator out of the
// original.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}


void Warn(Reader& r, int32_t line, std::string text) {
    if (r.drill.warnings.size() < kMaxWarnings) r.drill.warnings.push_back({line, std::move(text)});
}

// What a value in the unit being read is multiplied by to reach the drawing's unit. The two differ
// only after a unit change inside the file.
double UnitFactor(const Reader& r) {
    if (r.currentInch == r.drill.inch) return 1.0;
    return r.currentInch ? kMmPerInch : 1.0 / kMmPerInch;
}

// ---- Numbers ---------------------------------------------------------------



NumberText TakeNumberText(std::string_view s, size_t& at) {
    const size_t start = at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
    size_t digits = 0;
    bool dotted = false;
    // A second point ends the number: "1.2.3" gives "1.2" and leaves at on ".3".
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || (s[at] == '.' && !dotted))) {
        if (s[at] == '.') dotted = true; else digits++;
        at++;
    }
    NumberText n;
    n.text = s.substr(start, at - start);
    n.dotted = dotted;
    // A sign or a point without a digit is not valid, though at has moved past it. With nothing
    // numeric at all the text is empty and at stays, which lets SplitWords accept a bare letter.
    n.valid = digits > 0;
    return n;
}

// A plain number ("0.800", ".5", "12").
bool PlainValue(std::string_view text, double& value) {
    // from_chars refuses a leading '+', so the text is copied and patched first: "+.5" becomes
    // "0.5", "12." becomes "12.0" and "-.5" becomes "-0.5".
    std::string copy(text);
    if (!copy.empty() && copy[0] == '+') copy.erase(0, 1);
    if (copy.empty()) return false;
    if (copy.back() == '.') copy.push_back('0');
    if (copy[0] == '.') copy.insert(copy.begin(), '0');
    if (copy.size() > 1 && copy[0] == '-' && copy[1] == '.') copy.insert(copy.begin() + 1, '0');
    const auto result = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    // The whole text must be used up, and "inf" or "nan", which from_chars accepts, is refused.
    // value may already be overwritten when this returns false.
    return result.ec == std::errc() && result.ptr == copy.data() + copy.size() && std::isfinite(value);
}

// Returns the position in Drill::tools, or -1. toolIndex holds that position plus one, so a zero
// entry means no such tool and comes out as -1.
int32_t FindTool(const Reader& r, int32_t number) {
    const auto slot = static_cast<size_t>(number);
    if (number >= 0 && slot < r.toolIndex.size()) return r.toolIndex[slot] - 1;
    if (number >= 0 && number <= kMostToolNumber) return -1;  // beyond the largest number met
    // Numbers outside 0 to kMostToolNumber get no entry in toolIndex and are searched for one by
    // one.
    for (size_t i = 0; i < r.drill.tools.size(); i++)
        if (r.drill.tools[i].number == number) return static_cast<int32_t>(i);
    return -1;
}

// Returns the tool already there unchanged, or appends an unsized one. Appending may move the
// tools in memory, so a Tool reference must not be held across this call.
int32_t AddTool(Reader& r, int32_t number) {
    const int32_t found = FindTool(r, number);
    if (found >= 0) return found;
    Tool t;
    t.number = number;
    t.line = r.line;
    // The plating comment in force is stamped on new tools only; one that comes later does not
    // alter tools already added.
    t.plating = r.typeComment;
    r.drill.tools.push_back(t);
    const auto index = static_cast<int32_t>(r.drill.tools.size() - 1);
    if (number >= 0 && number <= kMostToolNumber) {
        // The gap up to the new number fills with zeros, which FindTool reads as absent.
        if (static_cast<size_t>(number) >= r.toolIndex.size()) r.toolIndex.resize(static_cast<size_t>(number) + 1, 0);
        r.toolIndex[static_cast<size_t>(number)] = index + 1;
    }
    return index;
}

// ---- The unit ---------------------------------------------------------------------

// Reads the unit and format of an INCH or METRIC line ("INCH,TZ",
// "METRIC,LZ,000.000").
void UnitLine(Reader& r, std::string_view upper) {
    // The caller has already checked that the line starts with INCH or METRIC, so whatever is not
    // INCH is metric.
    r.currentInch = upper.rfind("INCH", 0) == 0;
    NoteUnit(r);
    size_t at = upper.find(',');
    while (at != std::string_view::npos) {
        const size_t next = upper.find(',', at + 1);
        std::string_view part = upper.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        if (part == "LZ" || part == "TZ") {
            // CoordinateValue looks at the format as each coordinate is read, so a statement in
            // mid-file affects only the lines after it.
            r.drill.zeros = part == "LZ" ? Zeros::kLeading : Zeros::kTrailing;
            r.drill.zerosSource = Source::kFile;
            r.zerosFromFile = true;
        } else if (part.find('.') != std::string_view::npos) {
            const size_t point = part.find('.');
            // Only the place of the point counts: "000.000" has it at 3, giving 3 integer digits
            // and 7 - 3 - 1 = 3 decimal digits.
            r.drill.integerDigits = static_cast<int32_t>(point);
            r.drill.decimalDigits = static_cast<int32_t>(part.size() - point - 1);
            r.drill.digitsSource = Source::kFile;
            r.digitsFromFile = true;
        }
        at = next;
    }
}

// The first unit the file declares is the drawing's; a later change of
// unit brings its own default digit counts unless the file gave them.
void NoteUnit(Reader& r) {
    if (!r.unitSeen) {
        r.unitSeen = true;
        // Holes already taken were read in the drawing's unit: it stays.
        if (r.drill.holeCount == 0 && r.drill.slots.empty()) r.drill.inch = r.currentInch;
        r.drill.unitSource = Source::kFile;
    }
    // Guessed counts were fitted to the longest coordinate of the file; going back to the unit's
    // defaults here would undo that.
    if (!r.digitsFromFile && r.drill.digitsSource != Source::kGuessed) {
        r.drill.integerDigits = r.currentInch ? 2 : 3;
        r.drill.decimalDigits = r.currentInch ? 4 : 3;
    }
}

// ---- Comments -------------------------------------------------------------------------

void AttributeComment(Reader& r, std::string_view text) {
    // "TF.FileFunction,Plated,1,2,PTH" or "TA.AperFunction,NonPlated,NPTH,ComponentDrill"
    const bool file = text.rfind("TF.", 0) == 0;
    const size_t comma = text.find(',');
    // Comment has checked for "TF." or "TA.", so three characters are there to skip and a comma
    // lies beyond them. The first example above gives the name "FileFunction" and the value
    // "Plated,1,2,PTH".
    const std::string name(text.substr(3, comma == std::string_view::npos ? comma : comma - 3));
    const std::string value(comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1));
    Plating said = Plating::kUnknown;
    if (value.rfind("Plated", 0) == 0) said = Plating::kPlated;
    if (value.rfind("NonPlated", 0) == 0) said = Plating::kNonPlated;
    if (file) {
        r.drill.attributes.push_back({"." + name, value, r.lineOffset});
        if (name == "GenerationSoftware") r.drill.generator = value;
        if (name == "FileFunction" && said != Plating::kUnknown) {
            // A later FileFunction replaces an earlier one, and PlatingFromName then leaves the
            // result alone.
            r.drill.plating = said;
            r.drill.platingSource = Source::kFile;
        }
    } else if (name == "AperFunction" && said != Plating::kUnknown) {
        // Stays in force for each tool added from here on, until another comment states a plating.
        r.typeComment = said;
    }
}

// ;FILE_FORMAT=2:4 (Altium) or ;FORMAT={2:4/ absolute / inch / ...} (KiCad).
void FormatComment(Reader& r, std::string_view text) {
    const size_t colon = text.find(':');
    // Makes sure a character exists on both sides of the colon before they are read.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return;
    const char a = text[colon - 1];
    const char b = text[colon + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return;
    // Just one digit is accepted on each side: "2:4" passes, while "12:4" and "2:45" are ignored.
    if (colon >= 2 && text[colon - 2] >= '0' && text[colon - 2] <= '9') return;
    if (colon + 2 < text.size() && text[colon + 2] >= '0' && text[colon + 2] <= '9') return;
    if (r.digitsFromFile && r.drill.digitsSource == Source::kFile && r.drill.integerDigits == a - '0' &&
        r.drill.decimalDigits == b - '0')
        return;
    // Only the digit counts are taken; the unit or mode named in the same comment has no effect.
    r.drill.integerDigits = a - '0';
    r.drill.decimalDigits = b - '0';
    r.drill.digitsSource = Source::kFile;
    r.digitsFromFile = true;
}

// The millimetres of a size with the unit named after it: attached
// ("0.900MM") or as a later word of the line ("... PLATED MILS ..."); 0 when
// no unit is named.
double SizeInMm(double value, std::string_view rest) {
    // Matches by prefix, so MILS and INCH are covered too, and expects upper case. 32 with MILS
    // gives 32 * 25.4 / 1000 = 0.8128 mm.
    auto unitOf = [value](std::string_view word) {
        if (word.rfind("MM", 0) == 0) return value;
        if (word.rfind("MIL", 0) == 0) return value * kMmPerInch / 1000.0;
        if (word.rfind("IN", 0) == 0 || word.rfind("\"", 0) == 0) return value * kMmPerInch;
        return 0.0;
    };
    // Text attached to the number decides alone: if it is no unit the result is 0, and later words
    // are not tried.
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') return unitOf(rest);
    for (size_t at = 0; at < rest.size();) {
        while (at < rest.size() && (rest[at] == ' ' || rest[at] == '\t')) at++;
        size_t end = at;
        while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') end++;
        const std::string_view word = rest.substr(at, end - at);
        // Whole words only, unlike the attached form, so that a word which merely begins with IN
        // is not taken for inches. The first unit word found wins.
        if (word == "MM" || word == "MIL" || word == "MILS" || word == "IN" || word == "INCH" || word == "INCHES")
            return unitOf(word);
        at = end;
    }
    return 0.0;
}

// A tool table comment that sizes a tool: "T2 0.900mm", "T01 = 32 MILS",
// or a legend line "Holesize 1 = 0.8000 Tolerance = +0.0/-0.0 PLATED MM".
void ToolTableComment(Reader& r, std::string_view text) {
    const std::string upper = Upper(text);
    size_t at = 0;
    if (upper.size() > 1 && upper[0] == 'T' && upper[1] >= '0' && upper[1] <= '9') {
        at = 1;
    } else if (upper.rfind("HOLESIZE", 0) == 0) {
        at = 8;
        while (at < upper.size() && upper[at] == ' ') at++;
    } else {
        return;
    }
    int32_t number = 0;
    size_t digits = 0;
    // Six digits at most keep the number within int32_t; a seventh is left over and fails the
    // check below, so the comment is ignored.
    while (at < upper.size() && upper[at] >= '0' && upper[at] <= '9' && digits < 6) {
        number = number * 10 + (upper[at++] - '0');
        digits++;
    }
    if (at < upper.size() && upper[at] == '.') at++;
    if (digits == 0 || (at < upper.size() && upper[at] != ' ' && upper[at] != '\t' && upper[at] != '=')) return;
    // The size follows the first '=' if there is one, else the tool number itself: in "T2 0.900mm"
    // it starts right after the blank.
    const size_t eq = upper.find('=', at);
    size_t from = eq == std::string::npos ? at : eq + 1;
    while (from < upper.size() && (upper[from] == ' ' || upper[from] == '\t')) from++;
    size_t end = from;
    // Moves end past the number, so that SizeInMm gets just what follows it.
    const NumberText n = TakeNumberText(upper, end);
    double value = 0.0;
    if (!n.valid || !PlainValue(n.text, value) || value <= 0) return;
    const double mm = SizeInMm(value, std::string_view(upper).substr(end));
    // A number with no unit named is not trusted as a size, so a remark such as "T1 3 holes" sizes
    // nothing.
    if (!(mm > 0)) return;
    const int32_t found = FindTool(r, number);
    // A size already known stands against a later comment. The reverse does not hold: a C
    // definition read later replaces a comment's size through SetDiameter.
    if (found >= 0 && r.drill.tools[static_cast<size_t>(found)].sized) return;
    const int32_t index = found >= 0 ? found : AddTool(r, number);
    Tool& t = r.drill.tools[static_cast<size_t>(index)];
    // Goes straight from millimetres to the drawing's unit, whatever unit is being read: 0.9 mm is
    // stored as about 0.0354 in an inch drawing.
    t.diameter = r.drill.inch ? mm / kMmPerInch : mm;
    t.sized = true;
}

// Takes the text after the ';'. The first form that matches claims the comment, and only what no
// form claims is tried as a tool table line.
void Comment(Reader& r, std::string_view text) {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
    if (text.rfind("#@!", 0) == 0) {
        text.remove_prefix(3);
        while (!text.empty() && text[0] == ' ') text.remove_prefix(1);
        if (text.rfind("TF.", 0) == 0 || text.rfind("TA.", 0) == 0) AttributeComment(r, text);
        return;
    }
    const std::string upper = Upper(text);
    if (upper.rfind("FILE_FORMAT", 0) == 0 || upper.rfind("FORMAT={", 0) == 0) {
        FormatComment(r, text);
        return;
    }
    if (upper.rfind("TYPE=", 0) == 0) {
        // The two prefixes cannot both match, since NON_PLATED differs right after the '='.
        if (upper.rfind("TYPE=PLATED", 0) == 0) r.typeComment = Plating::kPlated;
        if (upper.rfind("TYPE=NON_PLATED", 0) == 0) r.typeComment = Plating::kNonPlated;
        return;
    }
    if (upper.rfind("DRILL FILE {", 0) == 0 && r.drill.generator.empty()) {
        const size_t close = text.find('}');
        // 12 is the length of "DRILL FILE {". Without a closing brace the rest of the line is
        // taken.
        r.drill.generator = std::string(text.substr(12, close == std::string_view::npos ? close : close - 12));
        return;
    }
    ToolTableComment(r, text);
}

// ---- Format guess --------------------------------------------------------------------

void CountDigits(std::string_view line, DigitStats& stats) {
    for (size_t i = 0; i < line.size(); i++) {
        const char c = line[i];
        if (c != 'X' && c != 'Y' && c != 'x' && c != 'y') continue;
        size_t at = i + 1;
        if (at < line.size() && (line[at] == '-' || line[at] == '+')) at++;
        const size_t start = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') at++;
        const size_t n = at - start;
        // A number with a point carries its own scale and says nothing of the format.
        if (at < line.size() && line[at] == '.') {
            stats.dotted++;
            continue;
        }
        if (n == 0) continue;
        stats.undotted++;
        // The cap keeps an absurdly long run of digits from giving an absurd digit count.
        stats.longest = std::max<int32_t>(stats.longest, static_cast<int32_t>(std::min<size_t>(n, 64)));
        // "X0123" counts as leading and "X1200" as trailing. "X0100" counts as leading only, and a
        // lone digit as neither.
        if (n >= 2 && line[start] == '0') stats.leadingZero++;
        if (n >= 2 && line[start] != '0' && line[at - 1] == '0') stats.trailingZero++;
        // The loop's own step then lands on the character after the digits, so the Y of "X12Y34"
        // is not skipped.
        i = at - 1;
    }
}

// Settles what the file left unsaid from the digits of its coordinates.
void GuessFormat(Reader& r, const DigitStats& stats) {
    Drill& d = r.drill;
    if (!r.unitSeen) Warn(r, 0, "the file does not say its unit: read as inch");
    // With no undotted coordinate the format does not matter, so nothing is guessed or warned of.
    if (stats.undotted == 0) return;
    if (!r.zerosFromFile) {
        // A tie goes to trailing zeros; it still counts as a guess if any such zeros were seen.
        d.zeros = stats.leadingZero > stats.trailingZero ? Zeros::kLeading : Zeros::kTrailing;
        d.zerosSource = stats.leadingZero + stats.trailingZero > 0 ? Source::kGuessed : Source::kDefault;
        Warn(r, 0, std::string("the file does not say which zeros its numbers keep: read as ") +
                       (d.zeros == Zeros::kLeading ? "leading zeros kept (LZ)" : "trailing zeros kept (TZ)") +
                       (d.zerosSource == Source::kGuessed ? ", from the digits of its coordinates" : ", the default"));
    }
    if (!r.digitsFromFile) {
        const int32_t total = d.integerDigits + d.decimalDigits;
        // Only trailing-zero numbers need this, as leading-zero ones treat extra digits as further
        // decimals. In inch 2:4 a longest run of 7 gives 2:5, so 1234567 reads as 12.34567.
        if (stats.longest > total && d.zeros == Zeros::kTrailing) {
            d.decimalDigits = stats.longest - d.integerDigits;
            d.digitsSource = Source::kGuessed;
        }
        Warn(r, 0, "the file does not give its number format: read as " + std::to_string(d.integerDigits) + ":" +
                       std::to_string(d.decimalDigits) +
                       (d.digitsSource == Source::kGuessed ? ", from the digits of its coordinates"
                                                           : ", the default of its unit"));
    }
}

// The file's name says plating where nothing in the file did.
void PlatingFromName(Drill& d, const std::string& name) {
    // The tools' own plating comes before the file's name: tools of both kinds make the file
    // mixed, and those of unknown plating have no say.
    if (d.plating == Plating::kUnknown) {
        bool plated = false;
        bool unplated = false;
        for (const Tool& t : d.tools) {
            plated = plated || t.plating == Plating::kPlated;
            unplated = unplated || t.plating == Plating::kNonPlated;
        }
        if (plated || unplated) {
            d.plating = plated && unplated ? Plating::kMixed : plated ? Plating::kPlated : Plating::kNonPlated;
            d.platingSource = Source::kFile;
            return;
        }
    }
    if (d.plating != Plating::kUnknown) return;
    // Folder names are cut off, so that a directory called "plated" decides nothing.
    const size_t slash = name.find_last_of('/');
    const std::string base = Upper(slash == std::string::npos ? name : name.substr(slash + 1));
    // The non-plated names must be tested first, because "NPTH" contains "PTH" and "UNPLATED"
    // contains "PLATED".
    if (base.find("NPTH") != std::string::npos || base.find("UNPLATED") != std::string::npos ||
        base.find("NONPLATED") != std::string::npos || base.find("NON-PLATED") != std::string::npos ||
        base.find("NON_PLATED") != std::string::npos) {
        d.plating = Plating::kNonPlated;
    } else if (base.find("PLATED") != std::string::npos || base.find("PTH") != std::string::npos) {
        d.plating = Plating::kPlated;
    } else {
        return;
    }
    d.platingSource = Source::kGuessed;
}

}  // namespace gbr::drill::detail
