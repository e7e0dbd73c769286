// gbrtool info FILE... [--json]: whether each file is usable and what it
// holds, all from one exact load of it, the load render makes, and the
// filter's report of that load: the outcome, units, coordinate format,
// extent, objects by kind, apertures and macros, undefined apertures used,
// polarity changes, the M02 at the end, the program that wrote it,
// attributes, warnings; a drill file's tools.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "commands.h"
#include "drill_report.h"
#include "json_text.h"
#include "layer_id.h"
#include "load_report.h"
#include "package.h"
#include "package_check.h"
#include "host/records.h"
#include "host/vector.h"
#include "tooling.h"

namespace {

// ToMm multiplies by this and ToInch divides by it, so 2 inches become 50.8 mm and 50.8 mm become
// 2 inches.
constexpr double kMmPerInch = 25.4;

// What one load of a file yielded. Gather fills it except for the layer, which RunInfo sets once
// all files are loaded. PrintText, AppendJson and PackageLayerOf only read it.
struct FileFacts {
    std::string file;
    // 1 is the value taken as a successful load; objects, layers, kinds and extent are filled in
    // only then.
    int32_t status = 0;          // the load's
    int32_t outcome = FILTER_OUTCOME_FAILED;
    std::string reason;          // why, in words
    FileReport report;
    bool read = false;           // the reader recognised what it read (Gerber or drill data)
    bool mm = false;             // the drawing's numbers are millimetres
    bool hasExtent = false;
    double extent[4] = {};       // in the drawing's unit
    int32_t objects = 0;
    int32_t layers = 0;
    // Object counts keyed by kind. The map keeps the kinds in ascending order, so text and JSON
    // list them alike.
    std::map<int32_t, int32_t> kinds;
    std::vector<FileWarning> warnings;
    LayerIdentity layer;
    bool drill = false;          // an Excellon drill file the filter loaded
};

// Enumeration callback: user is the kinds map that Gather passes. Indexing the map creates a
// missing count as zero, so the first object of a kind makes it 1.
int32_t CountKind(DrawingHandle*, const ObjectEntry* entry, void* user) {
    (*static_cast<std::map<int32_t, int32_t>*>(user))[entry->kind]++;
    return 1;
}

// A kind without a name still gets a distinct label, such as "kind42" for 42, so its count is not
// dropped from the list or merged with another in the JSON object.
std::string KindLabel(int32_t kind) {
    const char* name = ObjectKindName(kind);
    return name ? name : "kind" + std::to_string(kind);
}

// Loads the file once and copies what the output needs into facts. The drawing lives only in this
// function, so everything taken from it must be read before the return; the report stays in facts.
void Gather(const FilterLibrary& filter, const std::string& file, FileFacts& facts) {
    facts.file = file;
    EngineDrawingHolder drawing;
    facts.status = LoadDrawing(filter, file, drawing.get(), kToolGeometry, facts.report.get());
    const LoadReport& r = *facts.report;
    facts.outcome = LoadOutcome(file, facts.status, r);
    facts.reason = LoadReason(file, facts.status, r);
    facts.read = r.fileKind != REPORT_FILE_NONE;
    DrawingHandle* d = drawing.get();
    // Either sign is enough: the report's file kind can mark a file as a drill file even when the
    // drawing's source does not.
    facts.drill = d->source == DRAWING_SOURCE_EXCELLON || r.fileKind == REPORT_FILE_EXCELLON;
    // The drawing's own unit decides, because the extent is in that unit. The report's units count
    // only when the drawing has none.
    facts.mm = d->unit != DRAWING_UNIT_NONE ? d->unit == DRAWING_UNIT_MM : r.units == DRAWING_UNIT_MM;
    if (facts.status == 1) {
        facts.objects = VectorObjectCount(d);
        facts.layers = VectorLayerCount(d);
        VectorEnumObjects(d, CountKind, &facts.kinds, 0);
        // The object count is tested first, so a drawing without objects has no extent and is
        // reported as "none" or null instead of a box of zeros.
        facts.hasExtent = facts.objects > 0 && VectorGetExtent(d, facts.extent) == 1;
    }
    facts.warnings = LoadWarnings(file, facts.status, r, d);
    // Only a successful load gets the suffix: ", with 1 warning" or ", with 3 warnings".
    // PackageLayerOf copies the reason afterwards, so the package checks see it too.
    if (facts.status == 1 && !facts.warnings.empty()) {
        facts.reason += ", with " + std::to_string(facts.warnings.size()) +
                        (facts.warnings.size() == 1 ? " warning" : " warnings");
    }
}

// The value must be in the drawing's unit, as facts.extent is. Anything not marked as millimetres
// is taken as inches.
double ToMm(const FileFacts& facts, double value) { return facts.mm ? value : value * kMmPerInch; }
double ToInch(const FileFacts& facts, double value) { return facts.mm ? value / kMmPerInch : value; }

// Rounds to a fixed number of decimals: 1.23456 with 3 gives "1.235". The text is limited to 63
// characters by the buffer.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Goes through the JSON number writer, so diameters and modifiers in the text report have the same
// digits as numbers in the JSON.
std::string Number(double value) {
    std::string text;
    AppendJsonNumber(text, value);
    return text;
}

// Reports the file's units as the filter read them, which need not be the drawing's unit in
// facts.mm. Any value other than millimetres reads as inch.
const char* UnitsName(const LoadReport& r) { return r.units == DRAWING_UNIT_MM ? "mm" : "inch"; }

std::string FormatText(const LoadReport& r) {
    // The one-character string makes the first + a string concatenation; a bare char added to "FS"
    // would be pointer arithmetic. With L, A and 3 and 4 digits on both axes the result is
    // "FSLAX34Y34".
    return "FS" + std::string(1, static_cast<char>(r.zeroOmission)) + static_cast<char>(r.notation) + "X" +
           std::to_string(r.xIntegerDigits) + std::to_string(r.xDecimalDigits) + "Y" + std::to_string(r.yIntegerDigits) +
           std::to_string(r.yDecimalDigits);
}
// Only 'T' means trailing; every other value, including an unset one, reads as leading. Notation
// treats 'I' in the same way.
const char* ZeroOmission(const LoadReport& r) { return r.zeroOmission == 'T' ? "trailing" : "leading"; }
const char* Notation(const LoadReport& r) { return r.notation == 'I' ? "incremental" : "absolute"; }

// The words give the X digits only; the Y digits show in the format text before them. An example
// is "FSLAX34Y34 (3 integer and 4 decimal digits, leading zeros omitted, absolute)".
std::string FormatWords(const LoadReport& r) {
    if (!r.formatDeclared) return "not declared";
    return FormatText(r) + " (" + std::to_string(r.xIntegerDigits) + " integer and " +
           std::to_string(r.xDecimalDigits) + " decimal digits, " + ZeroOmission(r) + " zeros omitted, " +
           Notation(r) + ")";
}

// The shape value of a standard aperture is its letter's character code, so it is cast straight to
// text. Macros and blocks have values of their own and must be handled before that cast. A macro
// without a name gives empty text.
std::string ShapeText(const ReportAperture& a) {
    if (a.shape == REPORT_SHAPE_MACRO) return a.macro ? a.macro : "";
    if (a.shape == REPORT_SHAPE_BLOCK) return "block";
    return std::string(1, static_cast<char>(a.shape));
}

// The modifiers as the file joins them: "0.5X0.3".
std::string ModifiersText(const ReportAperture& a) {
    std::string text;
    for (int32_t i = 0; i < a.modifierCount; i++) text += (i ? "X" : "") + Number(a.modifiers[i]);
    return text;
}

// A rectangle D10 with modifiers 0.5 and 0.3 gives "D10 R,0.5X0.3". Without modifiers the comma is
// left out too.
std::string ApertureText(const ReportAperture& a) {
    std::string text = "D" + std::to_string(a.code) + " " + ShapeText(a);
    if (a.modifierCount > 0) text += "," + ModifiersText(a);
    return text;
}

// The file's attributes, by name (the last of a name counts).
std::map<std::string, std::string> Attributes(const LoadReport& r) {
    std::map<std::string, std::string> attributes;
    for (int32_t i = 0; i < r.attributeCount; i++) attributes[r.attributes[i].name] = r.attributes[i].value;
    return attributes;
}

std::string ToolText(const ReportTool& t) {
    std::string text = "T" + std::to_string(t.number) + " " + Number(t.diameter) + ", " + std::to_string(t.hits) +
                       " hits, " + std::to_string(t.slots) + " slots";
    // plated has three states: negative is unknown and adds nothing, 0 is not plated, and anything
    // above is plated. AppendTools writes the unknown state as null.
    if (t.plated >= 0) text += t.plated ? ", plated" : ", not plated";
    return text;
}

// The extent is held as left, bottom, right, top. An inch drawing from (0, 0) to (4, 3) reads
// "101.600 x 76.200 mm, 4.0000 x 3.0000 in, from (0.000, 0.000) to (101.600, 76.200) mm".
std::string ExtentText(const FileFacts& f) {
    if (!f.hasExtent) return "none (nothing drawn)";
    const double w = f.extent[2] - f.extent[0], h = f.extent[3] - f.extent[1];
    return Fixed(ToMm(f, w), 3) + " x " + Fixed(ToMm(f, h), 3) + " mm, " + Fixed(ToInch(f, w), 4) + " x " +
           Fixed(ToInch(f, h), 4) + " in, from (" + Fixed(ToMm(f, f.extent[0]), 3) + ", " +
           Fixed(ToMm(f, f.extent[1]), 3) + ") to (" + Fixed(ToMm(f, f.extent[2]), 3) + ", " +
           Fixed(ToMm(f, f.extent[3]), 3) + ") mm";
}

// The lines of what the report says, after file, usable, outcome, reason.
std::string FactsText(const FileFacts& f) {
    const LoadReport& r = *f.report;
    std::string out;
    // A file that declares no units still gets a line, marked as a default so that it is not
    // mistaken for the file's own statement.
    out += "units: " + std::string(UnitsName(r)) + (r.unitsDeclared ? "" : " (not declared; the format's default)") + "\n";
    out += "format: " + FormatWords(r) + "\n";
    out += "extent: " + ExtentText(f) + "\n";
    out += "objects: " + std::to_string(f.objects);
    if (!f.kinds.empty()) {
        std::string list;
        for (const auto& [kind, count] : f.kinds) list += (list.empty() ? "" : ", ") + KindLabel(kind) + " " + std::to_string(count);
        out += " (" + list + ")";
    }
    out += " in " + std::to_string(f.layers) + (f.layers == 1 ? " layer\n" : " layers\n");
    out += "apertures: " + std::to_string(r.apertureCount);
    for (int32_t i = 0; i < r.apertureCount; i++) out += (i ? ", " : ": ") + ApertureText(r.apertures[i]);
    // The newline at the front ends the apertures line, whose list may be empty or of any length.
    // The next two headings end the list before them in the same way.
    out += "\nmacros: " + std::to_string(r.macroCount);
    for (int32_t i = 0; i < r.macroCount; i++) out += (i ? ", " : ": ") + std::string(r.macros[i].name);
    out += "\nundefined apertures used: " + std::to_string(r.undefinedCount);
    for (int32_t i = 0; i < r.undefinedCount; i++) {
        out += (i ? ", " : ": ") + std::string("D") + std::to_string(r.undefined[i].code) + " (line " +
               std::to_string(r.undefined[i].line) + ")";
    }
    out += "\npolarity changes: " + std::to_string(r.polarityChanges) + "\n";
    out += "ends with M02: " + std::string(r.endsWithM02 ? "yes" : "no") + "\n";
    out += "generator: " + std::string(r.generator ? r.generator : "not named in the file") + "\n";
    // Attributes returns a map, so these lines come out sorted by name, not in the file's order.
    for (const auto& [name, value] : Attributes(r)) out += "attribute: " + name + " " + value + "\n";
    for (int32_t i = 0; i < r.toolCount; i++) out += "tool: " + ToolText(r.tools[i]) + "\n";
    return out;
}

// Collects the whole description and writes it in one call. Layer, outcome, reason and warnings
// are printed for every file passed here, the facts only when the reader recognised the content.
void PrintText(const FileFacts& f) {
    std::string out;
    out += "file: " + f.file + "\n";
    out += "layer: " + LayerIdentityText(f.layer) + "\n";
    out += "usable: " + std::string(UsableOutcome(f.outcome) ? "yes" : "no") + "\n";
    out += "outcome: " + std::string(FilterOutcomeName(f.outcome)) + "\n";
    out += "reason: " + f.reason + "\n";
    if (f.read) out += FactsText(f);
    for (const FileWarning& w : f.warnings) {
        // A line number of 0 or less means the warning belongs to no particular line, so the
        // prefix is dropped.
        out += "warning: " + (w.line > 0 ? "line " + std::to_string(w.line) + ": " : std::string()) + w.text + "\n";
    }
    std::fputs(out.c_str(), stdout);
}


// A JSON list of count items, each written by item(out, index).
template <class Item>
void List(std::string& out, int32_t count, Item item) {
    // The item callback must append exactly one JSON value and no separator, since the commas are
    // put in here. A count of zero gives "[]".
    out += '[';
    for (int32_t i = 0; i < count; i++) {
        if (i) out += ", ";
        item(out, i);
    }
    out += ']';
}

void AppendNumbers(std::string& out, const double* values, size_t count) {
    List(out, static_cast<int32_t>(count), [values](std::string& o, int32_t i) { AppendJsonNumber(o, values[i]); });
}

// The key is written in either case, as null when the file declares no format, so readers of the
// JSON can rely on finding it.
void AppendFormat(JsonObject& o, const LoadReport& r) {
    if (!r.formatDeclared) {
        o.Null("format");
        return;
    }
    JsonObject format(o.Key("format"));
    format.String("text", FormatText(r));
    format.Integer("integer_digits", r.xIntegerDigits);
    format.Integer("decimal_digits", r.xDecimalDigits);
    format.String("zero_omission", ZeroOmission(r));
    format.String("notation", Notation(r));
    format.End();
}

void AppendExtent(JsonObject& o, const FileFacts& f) {
    if (!f.hasExtent) {
        o.Null("extent");
        return;
    }
    JsonObject extent(o.Key("extent"));
    // Each corner is converted to both units first, and the widths and heights are then taken from
    // the converted corners. For an inch drawing 4 wide, width_in is 4 and width_mm 101.6.
    double mm[4], in[4];
    for (int i = 0; i < 4; i++) {
        mm[i] = ToMm(f, f.extent[i]);
        in[i] = ToInch(f, f.extent[i]);
    }
    AppendNumbers(extent.Key("mm"), mm, 4);
    AppendNumbers(extent.Key("in"), in, 4);
    extent.Number("width_mm", mm[2] - mm[0]);
    extent.Number("height_mm", mm[3] - mm[1]);
    extent.Number("width_in", in[2] - in[0]);
    extent.Number("height_in", in[3] - in[1]);
    extent.End();
}

// macros holds plain names, while macro_definitions repeats the same macros in the same order with
// their lines, so an index means the same macro in both lists.
void AppendDefinitions(JsonObject& o, const LoadReport& r) {
    List(o.Key("apertures"), r.apertureCount, [&r](std::string& out, int32_t i) {
        const ReportAperture& a = r.apertures[i];
        JsonObject item(out);
        item.Integer("code", a.code);
        item.String("shape", ShapeText(a));
        item.String("modifiers", ModifiersText(a));
        item.Integer("line", a.line);
        item.End();
    });
    List(o.Key("macros"), r.macroCount, [&r](std::string& out, int32_t i) { AppendJsonString(out, r.macros[i].name); });
    List(o.Key("macro_definitions"), r.macroCount, [&r](std::string& out, int32_t i) {
        JsonObject item(out);
        item.String("name", r.macros[i].name);
        item.Integer("line", r.macros[i].line);
        item.End();
    });
    List(o.Key("undefined_apertures"), r.undefinedCount, [&r](std::string& out, int32_t i) {
        JsonObject item(out);
        item.Integer("code", r.undefined[i].code);
        item.Integer("line", r.undefined[i].line);
        item.Integer("selections", r.undefined[i].selections);
        item.End();
    });
}

void AppendTools(JsonObject& o, const LoadReport& r) {
    List(o.Key("tools"), r.toolCount, [&r](std::string& out, int32_t i) {
        const ReportTool& t = r.tools[i];
        JsonObject item(out);
        item.Integer("number", t.number);
        item.Number("diameter", t.diameter);
        item.Integer("hits", t.hits);
        item.Integer("slots", t.slots);
        if (t.plated < 0) {
            item.Null("plated");
        } else {
            item.Bool("plated", t.plated != 0);
        }
        item.End();
    });
}

void AppendWarnings(JsonObject& o, const std::vector<FileWarning>& warnings) {
    List(o.Key("warnings"), static_cast<int32_t>(warnings.size()), [&warnings](std::string& out, int32_t i) {
        JsonObject item(out);
        if (warnings[i].line > 0) {
            item.Integer("line", warnings[i].line);
        } else {
            // The key stays with null, so every warning object has the same two keys.
            item.Null("line");
        }
        item.String("text", warnings[i].text);
        item.End();
    });
}

const char* FileKindName(int32_t kind) {
    return kind == REPORT_FILE_GERBER ? "gerber" : kind == REPORT_FILE_EXCELLON ? "excellon" : "none";
}

// Writes one complete object without a newline, so RunInfo can place it alone or in a list. The
// keys up to file_kind and the warnings are there for each file; the rest need recognised content.
void AppendJson(std::string& out, const FileFacts& f) {
    const LoadReport& r = *f.report;
    JsonObject o(out);
    o.String("file", f.file);
    o.Bool("usable", UsableOutcome(f.outcome));
    o.String("outcome", FilterOutcomeName(f.outcome));
    o.Integer("status", f.status);
    o.String("reason", f.reason);
    AppendLayerIdentityJson(o.Key("layer"), f.layer);
    o.String("file_kind", FileKindName(r.fileKind));
    if (f.read) {
        o.String("units", UnitsName(r));
        o.Bool("units_declared", r.unitsDeclared != 0);
        AppendFormat(o, r);
        AppendExtent(o, f);
        JsonObject objects(o.Key("objects"));
        objects.Integer("total", f.objects);
        // The kinds stand beside "total" in the same object, with their labels as keys.
        for (const auto& [kind, count] : f.kinds) objects.Integer(KindLabel(kind).c_str(), count);
        objects.End();
        o.Integer("layers", f.layers);
        AppendDefinitions(o, r);
        o.Integer("polarity_changes", r.polarityChanges);
        o.Bool("ends_with_m02", r.endsWithM02 != 0);
        if (r.generator) {
            o.String("generator", r.generator);
        } else {
            o.Null("generator");
        }
        JsonObject attributes(o.Key("attributes"));
        // The map has already reduced repeated names to their last value, so no key occurs twice
        // in this object.
        for (const auto& [name, value] : Attributes(r)) attributes.String(name.c_str(), value);
        attributes.End();
        AppendTools(o, r);
        o.Integer("reader_warnings", r.readerWarnings);
    }
    AppendWarnings(o, f.warnings);
    o.End();
}

// A drill file's description (drill_report.h) with its layer after the
// file's name, as a Gerber file's has it.
void AddLayer(std::string& piece, bool json, const LayerIdentity& layer) {
    if (json) {
        // The search text must match the JSON of the drill description exactly, comma and space
        // included. Inserting before it puts the layer between the file's name and "usable";
        // without a match the piece stays as it is.
        const size_t at = piece.find(", \"usable\"");
        if (at == std::string::npos) return;
        std::string key = ", \"layer\": ";
        AppendLayerIdentityJson(key, layer);
        piece.insert(at, key);
        return;
    }
    // The first line of the text form is the file's, so the layer goes right after its newline.
    const size_t line = piece.find('\n');
    if (line != std::string::npos) piece.insert(line + 1, "layer: " + LayerIdentityText(layer) + "\n");
}

// A usable drill file's description, with its layer and its outcome as a
// Gerber file's has them.
std::string DrillPiece(const FilterLibrary& filter, const FileFacts& facts, bool json, bool& usable) {
    std::string piece, reason;
    // The description is built from facts.file, so RunInfo puts the path there before the call
    // rather than the name shown to the user.
    usable = DescribeDrill(filter, facts.file, json, piece, reason);
    if (usable) {
        const std::string outcome = FilterOutcomeName(facts.outcome);
        if (json) {
            const size_t at = piece.find(", \"status\"");
            if (at != std::string::npos) piece.insert(at, ", \"outcome\": \"" + outcome + "\"");
        } else {
            // The match begins at the newline that ends the line before, so at + 1 inserts the
            // outcome between that line and the reason, the order PrintText uses.
            const size_t at = piece.find("\nreason: ");
            if (at != std::string::npos) piece.insert(at + 1, "outcome: " + outcome + "\n");
        }
    } else {
        std::fprintf(stderr, "gbrtool: %s: %s\n", facts.file.c_str(), reason.c_str());
    }
    AddLayer(piece, json, facts.layer);
    return piece;
}

}  // namespace

// Kept outside the unnamed namespaces, so it has external linkage. It returns 2, which tells a
// wrong command line from a failed run, which gives 1.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "gbrtool: %s\nTry 'gbrtool --help'.\n", message.c_str());
    return 2;
}

namespace {

// A drill file's description names the file as it is called in the package
// (a zip member's name, not where it was unpacked).
void Rename(std::string& piece, bool json, const PackageFile& file) {
    if (file.path == file.name) return;
    // The text form is matched with its "file: " label, so a path elsewhere is not taken for it.
    // The JSON form is matched as a quoted and escaped string, built below by the JSON writer. For
    // example "file: /tmp/a/holes.drl" becomes "file: holes.drl".
    std::string from = json ? "" : "file: " + file.path, to = json ? "" : "file: " + file.name;
    if (json) {
        AppendJsonString(from, file.path);
        AppendJsonString(to, file.name);
    }
    const size_t at = piece.find(from);
    if (at != std::string::npos) piece.replace(at, from.size(), to);
}

// What the package checks need of a file, from its load and the filter's report.
PackageLayer PackageLayerOf(const FileFacts& f, const PackageFile& file) {
    PackageLayer l;
    l.file = file;
    l.layer = f.layer;
    l.readable = f.outcome != FILTER_OUTCOME_UNREADABLE;
    l.drill = f.drill;
    l.gerber = !f.drill && f.report->fileKind == REPORT_FILE_GERBER;
    // Usable and empty are kept apart here, each from its own outcome, so the package checks can
    // tell a file that drew nothing from one that drew something.
    l.usable = f.outcome == FILTER_OUTCOME_USABLE;
    l.empty = f.outcome == FILTER_OUTCOME_EMPTY;
    l.reason = f.reason;
    // Drill and unrecognised files stop here and keep the defaults of the fields below, which
    // describe Gerber files only.
    if (!l.gerber) return l;
    l.units = f.mm ? "mm" : "inch";
    l.format = f.report->formatDeclared ? FormatText(*f.report) : "";
    l.hasExtent = f.hasExtent;
    // Extents are stored in millimetres whatever the drawing's unit, so layers in inches and in
    // millimetres can be compared.
    for (int k = 0; k < 4; k++) l.extent[k] = ToMm(f, f.extent[k]);
    l.undefinedApertures = f.report->undefinedCount;
    return l;
}

struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    bool package = false;
};

// Returns 0 to go on, or the exit status to end with. Options may stand anywhere among the files,
// and a lone "-" is taken as a file, not an option.
int ParseInfo(const Arguments& args, InfoOptions& options) {
    for (const std::string& arg : args) {
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--package") {
            options.package = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("info: unknown option '" + arg + "'");
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.files.empty()) {
        return UsageError(options.package ? "info --package needs DIR, ZIP or FILES" : "info needs a FILE");
    }
    return 0;
}

// The package's board summary after its files: text, or the "package" key.
int PrintPackage(const FilterLibrary& filter, const InfoOptions& options, const Package& package,
                 std::vector<PackageLayer>& board, std::string& out) {
    const std::string source =
        options.files.size() == 1 ? options.files[0] : std::to_string(package.files.size()) + " files";
    const PackageSummary summary = SummarisePackage(filter, board);
    if (options.json) {
        // The comma follows the closed "files" list in the object RunInfo has opened; RunInfo adds
        // the closing brace after this call.
        out += ", \"package\": ";
        AppendPackageSummaryJson(out, source, board, summary, !package.jobText.empty());
    } else {
        std::fputs(("\n" + PackageSummaryText(source, board, summary, !package.jobText.empty())).c_str(), stdout);
    }
    // With --package this alone decides the exit status: errors in the summary give 1, and a file
    // that is unusable by itself does not.
    return summary.errors > 0 ? 1 : 0;
}

}  // namespace

int RunInfo(const Arguments& args) {
    InfoOptions options;
    if (int usage = ParseInfo(args, options)) return usage;
    const bool json = options.json;
    Package package;
    if (options.package) {
        std::string error;
        if (!OpenPackage(options.files, package, error)) {
            std::fprintf(stderr, "gbrtool: %s\n", error.c_str());
            return 1;
        }
        WarnOfUnusableJob(package);
    } else {
        // Without --package the name and the path are the same, so Rename has nothing to do for
        // these files.
        for (const std::string& file : options.files) package.files.push_back({file, file});
    }
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;

    const std::vector<PackageFile>& files = package.files;
    // Every file is loaded first: identification reads the attributes the loads report.
    std::vector<std::unique_ptr<FileFacts>> gathered;
    // Kept in step with files and gathered: index i is the same file in all three, and in the
    // layers made from them.
    std::vector<std::string> functions;
    for (const PackageFile& file : files) {
        gathered.push_back(std::make_unique<FileFacts>());
        Gather(filter, file.path, *gathered.back());
        functions.push_back(ReportedFileFunction(*gathered.back()->report));
    }
    const std::vector<LayerIdentity> layers = IdentifyLayers(files, package.jobText, functions);
    std::vector<PackageLayer> board;
    int exitStatus = 0;
    std::string out;
    // A single file without --package is written as a bare object; several files, or any package,
    // are wrapped as {"files": [...]}.
    const bool list = json && (files.size() != 1 || options.package);
    if (list) out += "{\"files\": [";
    for (size_t i = 0; i < files.size(); i++) {
        FileFacts& facts = *gathered[i];
        // Gather left the path here; from now on output shows the name, which for a zip member
        // differs from where it was unpacked.
        facts.file = files[i].name;
        facts.layer = layers[i];
        // Done for every file before the drill branch can skip ahead, so the board also holds
        // drill files and unusable ones.
        board.push_back(PackageLayerOf(facts, files[i]));
        // A drill file that failed to load does not come in here; it is reported below like any
        // other file, with its outcome and reason.
        if (facts.drill && facts.status == 1) {
            // A drill file the filter drew: the drill reader's facts.
            bool usable = true;
            facts.file = files[i].path;
            std::string piece = DrillPiece(filter, facts, json, usable);
            Rename(piece, json, files[i]);
            if (!usable && !options.package) exitStatus = 1;
            if (json && i) out += ", ";
            if (!json && i) std::fputs("\n", stdout);
            if (json) out += piece; else std::fputs(piece.c_str(), stdout);
            continue;
        }
        // The reason goes to stderr as well as into the report, so it is seen even when stdout is
        // redirected. In a package the summary judges the files instead.
        if (!UsableOutcome(facts.outcome) && !options.package) {
            std::fprintf(stderr, "gbrtool: %s: %s\n", facts.file.c_str(), facts.reason.c_str());
            exitStatus = 1;
        }
        if (json) {
            if (i) out += ", ";
            AppendJson(out, facts);
        } else {
            if (i) std::fputs("\n", stdout);
            PrintText(facts);
        }
    }
    if (list) out += "]";
    if (options.package) exitStatus = PrintPackage(filter, options, package, board, out);
    if (list) out += "}";
    // JSON is collected and written in one go at the end, while the text form has already been
    // printed file by file.
    if (json) {
        out += "\n";
        std::fputs(out.c_str(), stdout);
    }
    // The flush forces out buffered text, so a failure such as a full disk shows here, and ferror
    // catches one from an earlier write. Either overrides the status found so far.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gbrtool: writing the report failed\n");
        return 1;
    }
    return exitStatus;
}
