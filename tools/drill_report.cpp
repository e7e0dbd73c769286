/*
 * Reports on an Excellon drill file as text lines, as a JSON object or as the reason it cannot be
 * used. DescribeDrill takes the file in twice: the filter loads it as a drawing, which gives the
 * extent, and ReadDrillFile parses its text for the tools, format, plating and warnings.
 * AppendText or AppendJson runs only when both succeed; otherwise DrillFailureText reads the file
 * again to word the reason. Lengths stay in the drill's own unit until ToMm and ToInch convert
 * them for output.
 */
#include "drill_report.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "filterlib.h"
#include "host/vector.h"
#include "json_text.h"
#include "tooling.h"

namespace drill = gbr::drill;

namespace {

constexpr double kMmPerInch = 25.4;
// What the filter looks at to tell a drill file: its first fill.
constexpr size_t kFirstFill = 1024;
// The filter's budget of a file's geometry (Common/gerber.h GeometryBudgetFor).
constexpr int64_t kBudget = int64_t{1} << 25;
constexpr int64_t kBudgetPerByte = 4;

bool ReadText(const std::string& file, std::string& text, std::string& error) {
    // Binary, so that the line ends and the byte count reach the parser as they are in the file.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open it";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read it";
        return false;
    }
    return true;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Both functions take a value in the drill's own unit. A 0.8 mm tool passes through ToMm unchanged
// and ToInch makes it 0.0315; for a drill in inches it is ToInch that changes nothing.
double ToMm(const drill::Drill& d, double v) { return d.inch ? v * kMmPerInch : v; }
double ToInch(const drill::Drill& d, double v) { return d.inch ? v : v / kMmPerInch; }

// Null means there is no word for it, and callers must test for that: the text says "not said" for
// the file and leaves it out for a tool, and JSON gets null.
const char* PlatingWord(drill::Plating p) {
    switch (p) {
        case drill::Plating::kPlated: return "plated";
        case drill::Plating::kNonPlated: return "non-plated";
        case drill::Plating::kMixed: return "mixed";
        default: return nullptr;
    }
}

const char* SourceWord(drill::Source s) {
    switch (s) {
        case drill::Source::kFile: return "file";
        case drill::Source::kGuessed: return "guessed";
        default: return "default";
    }
}

std::string FormatWords(const drill::Drill& d) {
    // With decimal points in the coordinates the digit counts and the zero rule say nothing more,
    // so they are left out.
    if (d.decimalPoints) return "decimal points";
    // 2 and 4 digits with leading zeros give "2:4 (2 integer and 4 decimal digits, leading zeros
    // kept (LZ), absolute)".
    std::string words = std::to_string(d.integerDigits) + ":" + std::to_string(d.decimalDigits) + " (" +
                        std::to_string(d.integerDigits) + " integer and " + std::to_string(d.decimalDigits) +
                        " decimal digits, ";
    words += d.zeros == drill::Zeros::kLeading ? "leading zeros kept (LZ)" : "trailing zeros kept (TZ)";
    words += d.incremental ? ", incremental" : ", absolute";
    words += ")";
    // One value not taken from the file is enough for a remark, and a guess outranks a default:
    // guessed digits with default zeros read as "partly guessed".
    if (d.digitsSource != drill::Source::kFile || d.zerosSource != drill::Source::kFile)
        words += d.digitsSource == drill::Source::kGuessed || d.zerosSource == drill::Source::kGuessed
                     ? ", partly guessed from the coordinates"
                     : ", partly the format's default";
    return words;
}

// The extent of the drawing the filter loads, in the drill's unit.
bool DrillExtent(const FilterLibrary& filter, const std::string& file, double extent[4], int32_t& status) {
    EngineDrawingHolder drawing;
    // status goes back separately because false has two meanings: with another status than 1 the
    // load failed, while with 1 the drawing loaded but has no extent, and the report goes on
    // without one.
    status = LoadDrawing(filter, file, drawing.get(), DRAWING_GEOMETRY_EXACT);
    return status == 1 && VectorObjectCount(drawing.get()) > 0 && VectorGetExtent(drawing.get(), extent) == 1;
}

void AppendText(std::string& out, const std::string& file, const drill::Drill& d, const std::string& reason,
                bool hasExtent, const double* e) {
    out += "file: " + file + "\nusable: yes\nreason: " + reason + "\n";
    out += "type: Excellon drill file\n";
    out += std::string("units: ") + (d.inch ? "inch" : "mm") +
           (d.unitSource == drill::Source::kFile ? "" : " (not declared; the format's default)") + "\n";
    out += "format: " + FormatWords(d) + "\n";
    const char* plating = PlatingWord(d.plating);
    // The remark on the name needs a plating word, so "not said" is never followed by it.
    out += std::string("plating: ") + (plating ? plating : "not said") +
           (plating && d.platingSource == drill::Source::kGuessed ? " (from the file's name)" : "") + "\n";
    // e holds x0, y0, x1, y1 in the drill's unit and may be read only when hasExtent is set. Sizes
    // are given in both units, the corners in millimetres only.
    if (hasExtent) {
        const double w = e[2] - e[0], h = e[3] - e[1];
        out += "extent: " + Fixed(ToMm(d, w), 3) + " x " + Fixed(ToMm(d, h), 3) + " mm, " + Fixed(ToInch(d, w), 4) +
               " x " + Fixed(ToInch(d, h), 4) + " in, from (" + Fixed(ToMm(d, e[0]), 3) + ", " +
               Fixed(ToMm(d, e[1]), 3) + ") to (" + Fixed(ToMm(d, e[2]), 3) + ", " + Fixed(ToMm(d, e[3]), 3) +
               ") mm\n";
    }
    out += "holes: " + std::to_string(d.holeCount) + ", slots: " + std::to_string(d.slots.size()) + "\n";
    out += "tools: " + std::to_string(d.tools.size()) + "\n";
    for (const drill::Tool& t : d.tools) {
        // The JSON takes the diameter from the same call, so both reports show the same size.
        const double dia = drill::DrawnDiameter(d, t);
        const char* tp = PlatingWord(t.plating);
        out += "tool: T" + std::to_string(t.number) + " " + Fixed(ToMm(d, dia), 3) + " mm (" +
               Fixed(ToInch(d, dia), 4) + " in)" + (t.defaulted ? " (never sized; the default)" : "") + ", " +
               std::to_string(t.hits) + " hits, " + std::to_string(t.slots) + " slots" +
               (tp ? std::string(", ") + tp : std::string()) + "\n";
    }
    out += std::string("ends with M30: ") + (d.endsWithM30 ? "yes" : "no") + "\n";
    out += "generator: " + (d.generator.empty() ? std::string("not named in the file") : d.generator) + "\n";
    for (const drill::Attribute& a : d.attributes) out += "attribute: " + a.name + " " + a.value + "\n";
    // A line number of 0 or less stands for no line, and the "line N: " prefix is dropped.
    for (const FileWarning& w : DrillWarnings(d))
        out += "warning: " + (w.line > 0 ? "line " + std::to_string(w.line) + ": " : std::string()) + w.text + "\n";
}

// Starts a member of an object: the comma belongs to the member before, so the first gets none.
// The caller appends exactly one value afterwards, and keeps one first flag, initially true, per
// object.
void Key(std::string& out, bool& first, const char* key) {
    if (!first) out += ", ";
    first = false;
    AppendJsonString(out, key);
    out += ": ";
}

void AppendExtentJson(std::string& out, const drill::Drill& d, const double* e) {
    double mm[4], in[4];
    for (int i = 0; i < 4; i++) {
        // Each unit is converted from the drill's own value, not from the other unit's result, so
        // no rounding is carried over.
        mm[i] = ToMm(d, e[i]);
        in[i] = ToInch(d, e[i]);
    }
    auto list = [&out](const double* v) {
        out += '[';
        for (int i = 0; i < 4; i++) {
            if (i) out += ", ";
            AppendJsonNumber(out, v[i]);
        }
        out += ']';
    };
    out += "{\"mm\": ";
    list(mm);
    out += ", \"in\": ";
    list(in);
    out += ", \"width_mm\": ";
    // The corners are x0, y0, x1, y1, so a width is item 2 less item 0: from 10 to 35.4 mm is 25.4
    // mm, and 1 inch in the other list.
    AppendJsonNumber(out, mm[2] - mm[0]);
    out += ", \"height_mm\": ";
    AppendJsonNumber(out, mm[3] - mm[1]);
    out += ", \"width_in\": ";
    AppendJsonNumber(out, in[2] - in[0]);
    out += ", \"height_in\": ";
    AppendJsonNumber(out, in[3] - in[1]);
    out += '}';
}

void AppendToolsJson(std::string& out, const drill::Drill& d) {
    out += '[';
    for (size_t i = 0; i < d.tools.size(); i++) {
        const drill::Tool& t = d.tools[i];
        const double dia = drill::DrawnDiameter(d, t);
        if (i) out += ", ";
        out += "{\"number\": " + std::to_string(t.number) + ", \"diameter_mm\": ";
        AppendJsonNumber(out, ToMm(d, dia));
        out += ", \"diameter_in\": ";
        AppendJsonNumber(out, ToInch(d, dia));
        out += std::string(", \"sized\": ") + (t.sized ? "true" : "false");
        out += ", \"hits\": " + std::to_string(t.hits) + ", \"slots\": " + std::to_string(t.slots);
        const char* p = PlatingWord(t.plating);
        out += ", \"plating\": ";
        // null keeps the key present in each tool, so a consumer need not test whether it is
        // there.
        if (p) AppendJsonString(out, p); else out += "null";
        out += '}';
    }
    out += ']';
}

void AppendFormatJson(std::string& out, const drill::Drill& d) {
    // Unlike the words of the text report, the digit counts are written even when the file uses
    // decimal points; decimal_points tells a consumer which case it has.
    out += "{\"integer_digits\": " + std::to_string(d.integerDigits) +
           ", \"decimal_digits\": " + std::to_string(d.decimalDigits) + ", \"zeros\": ";
    AppendJsonString(out, d.zeros == drill::Zeros::kLeading ? "leading" : "trailing");
    out += ", \"digits_source\": ";
    AppendJsonString(out, SourceWord(d.digitsSource));
    out += ", \"zeros_source\": ";
    AppendJsonString(out, SourceWord(d.zerosSource));
    out += std::string(", \"decimal_points\": ") + (d.decimalPoints ? "true" : "false");
    out += std::string(", \"notation\": ") + (d.incremental ? "\"incremental\"" : "\"absolute\"") + '}';
}

// Appends one complete object without a newline after it. Text that comes from outside, such as
// the path, the generator and the attributes, goes through AppendJsonString; only fixed words and
// numbers are appended bare.
void AppendJson(std::string& out, const std::string& file, const drill::Drill& d, const std::string& reason,
                bool hasExtent, const double* e) {
    bool first = true;
    out += '{';
    Key(out, first, "file");
    AppendJsonString(out, file);
    Key(out, first, "usable");
    out += "true";
    Key(out, first, "status");
    // A constant, as DescribeDrill gets here only after the load returned 1 and the parser read
    // the file.
    out += "1";
    Key(out, first, "reason");
    AppendJsonString(out, reason);
    Key(out, first, "type");
    out += "\"excellon\"";
    Key(out, first, "units");
    out += d.inch ? "\"inch\"" : "\"mm\"";
    Key(out, first, "units_declared");
    out += d.unitSource == drill::Source::kFile ? "true" : "false";
    Key(out, first, "format");
    AppendFormatJson(out, d);
    Key(out, first, "plating");
    const char* plating = PlatingWord(d.plating);
    if (plating) AppendJsonString(out, plating); else out += "null";
    Key(out, first, "plating_source");
    // Follows the plating: null when there is no word for it, else "name" for a guess and "file"
    // for any other source.
    if (plating) AppendJsonString(out, d.platingSource == drill::Source::kGuessed ? "name" : "file");
    else out += "null";
    Key(out, first, "extent");
    // e is not touched without an extent, and the key then holds null.
    if (hasExtent) AppendExtentJson(out, d, e); else out += "null";
    Key(out, first, "holes");
    out += std::to_string(d.holeCount);
    Key(out, first, "slots");
    out += std::to_string(d.slots.size());
    Key(out, first, "tools");
    AppendToolsJson(out, d);
    Key(out, first, "ends_with_m30");
    out += d.endsWithM30 ? "true" : "false";
    Key(out, first, "generator");
    if (d.generator.empty()) out += "null"; else AppendJsonString(out, d.generator);
    Key(out, first, "attributes");
    out += '{';
    for (size_t i = 0; i < d.attributes.size(); i++) {
        if (i) out += ", ";
        AppendJsonString(out, d.attributes[i].name);
        out += ": ";
        AppendJsonString(out, d.attributes[i].value);
    }
    out += '}';
    Key(out, first, "warnings");
    out += '[';
    const std::vector<FileWarning> warnings = DrillWarnings(d);
    for (size_t i = 0; i < warnings.size(); i++) {
        if (i) out += ", ";
        out += "{\"line\": " + (warnings[i].line > 0 ? std::to_string(warnings[i].line) : std::string("null")) +
               ", \"text\": ";
        AppendJsonString(out, warnings[i].text);
        out += '}';
    }
    out += "]}";
}

}  // namespace

// Looks at the content despite its name: the path serves only to open the file. One that cannot be
// opened is no drill file here, and its error is left to whoever loads it.
bool IsDrillFileName(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    // One byte more than is looked at, which tells a file that ends at 1024 bytes from one that
    // goes on.
    std::string head(kFirstFill + 1, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    size_t length = std::min(got, kFirstFill);
    // Goes back to just after the last line end: with a newline at index 1000 the length becomes
    // 1001. A file of 1024 bytes or less is taken whole, and a longer one without a line end in
    // that part leaves a length of 0.
    if (got > kFirstFill) {
        while (length > 0 && head[length - 1] != '\n' && head[length - 1] != '\r') length--;
    }
    return drill::LooksLikeDrill(head.data(), length);
}

// True says only that the text was read. Whether it parsed is in status, which callers compare
// with kDrillRead; status is not set when the result is false.
bool ReadDrillFile(const std::string& file, drill::Drill& d, int32_t& status, std::string& error) {
    std::string text;
    if (!ReadText(file, text, error)) return false;
    // The allowance grows with the file: 1 MiB of text gets 33,554,432 + 4 x 1,048,576 =
    // 37,748,736.
    const int64_t budget = kBudget + kBudgetPerByte * static_cast<int64_t>(text.size());
    status = drill::ReadDrill(text.data(), text.size(), file, budget, d);
    return true;
}

std::vector<FileWarning> DrillWarnings(const drill::Drill& d) {
    std::vector<FileWarning> warnings;
    for (const drill::Warning& w : d.warnings) warnings.push_back({w.line, w.text});
    return warnings;
}

// Parses the file again, because a status number alone lacks the reader's own words. The order of
// the tests matters: a file that cannot be read comes first, since nothing has been parsed then.
std::string DrillFailureText(const std::string& file, int32_t status) {
    drill::Drill d;
    int32_t read = 0;
    std::string error;
    const std::string number = " (" + std::to_string(status) + ")";
    if (!ReadDrillFile(file, d, read, error)) return "Excellon drill file: " + error + number;
    // Either number is enough, as the status may come from the load and read from the parse just
    // made.
    if (status == 0 || read == drill::kDrillEmpty) return "Excellon drill file: no holes or slots in it" + number;
    if (status == -16 || read == drill::kDrillBudget) return "Excellon drill file: " + d.error + number;
    return "Excellon drill file: " + StatusText(status);
}

bool DescribeDrill(const FilterLibrary& filter, const std::string& file, bool json, std::string& out,
                   std::string& reason) {
    drill::Drill d;
    int32_t read = 0;
    std::string error;
    double extent[4] = {};
    int32_t status = 0;
    const bool hasExtent = DrillExtent(filter, file, extent, status);
    // Evaluated from left to right: the text is parsed only after a good load, so d is filled in
    // whenever this test lets the code go on.
    if (status != 1 || !ReadDrillFile(file, d, read, error) || read != drill::kDrillRead) {
        // The load's own status explains a failed load; after a good load it is the parser's that
        // does.
        reason = DrillFailureText(file, status == 1 ? read : status);
        if (json) {
            // With json a failure still appends a complete object, so the output has an entry for
            // this file. As text nothing is appended and the reason alone carries it.
            out += "{\"file\": ";
            AppendJsonString(out, file);
            out += ", \"usable\": false, \"status\": " + std::to_string(status) + ", \"reason\": ";
            AppendJsonString(out, reason);
            out += ", \"type\": \"excellon\"}";
        }
        return false;
    }
    reason = "usable Excellon drill file";
    // One warning gives "usable Excellon drill file, with 1 warning".
    if (!d.warnings.empty())
        reason += ", with " + std::to_string(d.warnings.size()) + (d.warnings.size() == 1 ? " warning" : " warnings");
    if (json) {
        AppendJson(out, file, d, reason, hasExtent, extent);
    } else {
        AppendText(out, file, d, reason, hasExtent, extent);
    }
    return true;
}
