// gbrtool info FILE... [--json]: whether each file is usable Gerber (fltInfo)
// and what it holds: units, coordinate format, extent, objects by kind
// (fltLoad in drawing mode, exact geometry), apertures and macros, undefined
// apertures used, the M02 at the end and the program that wrote it (read
// from the file's text by the scanner).
#include <cstdio>
#include <cstring>
#include <map>

#include "commands.h"
#include "drill_report.h"
#include "gerber_scan.h"
#include "json_text.h"
#include "layer_id.h"
#include "load_report.h"
#include "host/kernel.h"
#include "host/records.h"
#include "host/vector.h"
#include "tooling.h"

namespace {

constexpr int32_t kStatusCannotOpen = -14;
constexpr double kMmPerInch = 25.4;

struct FileFacts {
    std::string file;
    int32_t status = 0;          // fltInfo's
    bool usable = false;
    std::string reason;          // why, in words
    bool readable = false;       // the scanner read its text
    bool gerber = false;         // it holds Gerber commands
    GerberScan scan;
    bool loaded = false;         // fltLoad returned 1
    std::string units;           // of the drawing's numbers: "mm" or "inch"
    bool hasExtent = false;
    double extent[4] = {};       // in the drawing's unit
    int32_t objects = 0;
    int32_t layers = 0;
    std::map<int32_t, int32_t> kinds;
    int32_t readerWarnings = 0;
    std::vector<FileWarning> warnings;
    LayerIdentity layer;
};

int32_t CountKind(DrawingHandle*, const ObjectEntry* entry, void* user) {
    (*static_cast<std::map<int32_t, int32_t>*>(user))[entry->kind]++;
    return 1;
}

std::string KindLabel(int32_t kind) {
    const char* name = ObjectKindName(kind);
    return name ? name : "kind" + std::to_string(kind);
}

int32_t InfoStatus(const FilterLibrary& filter, const std::string& file) {
    const int32_t handle = KernelFileOpen(file.c_str(), 0x4000, 0x100);
    if (handle < 0) return kStatusCannotOpen;
    FileInfoRecord info;
    std::memset(&info, 0, sizeof info);
    ResolutionRecord resolution{0, 96, 96, 0};
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = &info;
    request.resolution = &resolution;
    request.sizeMode = 1;
    const int32_t status = filter.info(&request);
    KernelFileClose(handle);
    return status;
}

FileFacts Gather(const FilterLibrary& filter, const std::string& file) {
    FileFacts facts;
    facts.file = file;
    facts.status = InfoStatus(filter, file);
    facts.usable = facts.status == 1;
    facts.reason = facts.usable ? "usable Gerber artwork" : LoadFailureText(file, facts.status);
    if (facts.status == kStatusCannotOpen || facts.status == -9) return facts;
    std::string error;
    facts.readable = ScanGerberFile(file, facts.scan, error);
    facts.gerber = facts.readable && facts.scan.gerberCommands;
    if (!facts.gerber) return facts;

    EngineDrawingHolder drawing;
    facts.loaded = LoadDrawing(filter, file, drawing.get(), DRAWING_GEOMETRY_EXACT) == 1;
    if (facts.loaded) {
        DrawingHandle* d = drawing.get();
        facts.readerWarnings = d->warnings;
        facts.objects = VectorObjectCount(d);
        facts.layers = VectorLayerCount(d);
        VectorEnumObjects(d, CountKind, &facts.kinds, 0);
        facts.hasExtent = facts.objects > 0 && VectorGetExtent(d, facts.extent) == 1;
        if (d->unit == DRAWING_UNIT_MM) facts.units = "mm";
        if (d->unit == DRAWING_UNIT_INCH) facts.units = "inch";
    }
    // The format's default unit where the file names none.
    if (facts.units.empty()) facts.units = facts.scan.units.empty() ? "inch" : facts.scan.units;
    facts.warnings = FileWarnings(facts.scan, facts.readerWarnings);
    if (facts.usable && !facts.warnings.empty()) {
        facts.reason += ", with " + std::to_string(facts.warnings.size()) +
                        (facts.warnings.size() == 1 ? " warning" : " warnings");
    }
    return facts;
}

double ToMm(const FileFacts& facts, double value) { return facts.units == "mm" ? value : value * kMmPerInch; }
double ToInch(const FileFacts& facts, double value) { return facts.units == "mm" ? value / kMmPerInch : value; }

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string FormatWords(const GerberScan& scan) {
    if (scan.format.empty()) return "not declared";
    std::string words = "FS" + scan.format;
    if (scan.integerDigits || scan.decimalDigits) {
        words += " (" + std::to_string(scan.integerDigits) + " integer and " + std::to_string(scan.decimalDigits) +
                 " decimal digits";
        if (!scan.zeroOmission.empty()) words += ", " + scan.zeroOmission + " zeros omitted";
        if (!scan.notation.empty()) words += ", " + scan.notation;
        words += ")";
    }
    return words;
}

std::string ApertureText(const GerberScan::Aperture& aperture) {
    std::string text = "D" + std::to_string(aperture.code) + " " + aperture.shape;
    if (!aperture.modifiers.empty()) text += "," + aperture.modifiers;
    return text;
}

// "copper, top (layer 1), from the attribute"; "drill, all, plated, from the name".
std::string LayerText(const LayerIdentity& id) {
    std::string text = LayerTypeName(id.type);
    if (const char* side = BoardSideName(id.side)) text += std::string(", ") + side;
    if (id.type == LayerType::kCopper && id.index > 0) text += " (layer " + std::to_string(id.index) + ")";
    if (id.type == LayerType::kDrill) text += id.plated == 1 ? ", plated" : id.plated == 0 ? ", not plated" : "";
    text += std::string(", from the ") + IdentitySourceName(id.from);
    if (!id.note.empty()) text += " (" + id.note + ")";
    return text;
}

void PrintText(const FileFacts& f) {
    std::string out;
    out += "file: " + f.file + "\n";
    out += "layer: " + LayerText(f.layer) + "\n";
    out += "usable: " + std::string(f.usable ? "yes" : "no") + "\n";
    out += "reason: " + f.reason + "\n";
    out += "units: " + f.units + (f.scan.units.empty() ? " (not declared; the format's default)" : "") + "\n";
    out += "format: " + FormatWords(f.scan) + "\n";
    if (f.hasExtent) {
        const double w = f.extent[2] - f.extent[0], h = f.extent[3] - f.extent[1];
        out += "extent: " + Fixed(ToMm(f, w), 3) + " x " + Fixed(ToMm(f, h), 3) + " mm, " + Fixed(ToInch(f, w), 4) +
               " x " + Fixed(ToInch(f, h), 4) + " in, from (" + Fixed(ToMm(f, f.extent[0]), 3) + ", " +
               Fixed(ToMm(f, f.extent[1]), 3) + ") to (" + Fixed(ToMm(f, f.extent[2]), 3) + ", " +
               Fixed(ToMm(f, f.extent[3]), 3) + ") mm\n";
    } else {
        out += "extent: none (nothing drawn)\n";
    }
    out += "objects: " + std::to_string(f.objects);
    if (!f.kinds.empty()) {
        std::string list;
        for (const auto& [kind, count] : f.kinds) list += (list.empty() ? "" : ", ") + KindLabel(kind) + " " + std::to_string(count);
        out += " (" + list + ")";
    }
    out += " in " + std::to_string(f.layers) + (f.layers == 1 ? " layer\n" : " layers\n");
    out += "apertures: " + std::to_string(f.scan.apertures.size());
    for (size_t i = 0; i < f.scan.apertures.size(); i++) out += (i ? ", " : ": ") + ApertureText(f.scan.apertures[i]);
    out += "\n";
    out += "macros: " + std::to_string(f.scan.macros.size());
    for (size_t i = 0; i < f.scan.macros.size(); i++) out += (i ? ", " : ": ") + f.scan.macros[i];
    out += "\n";
    out += "undefined apertures used: " + std::to_string(f.scan.undefined.size());
    for (size_t i = 0; i < f.scan.undefined.size(); i++) {
        out += (i ? ", " : ": ") + std::string("D") + std::to_string(f.scan.undefined[i].code) + " (line " +
               std::to_string(f.scan.undefined[i].line) + ")";
    }
    out += "\n";
    out += "polarity changes: " + std::to_string(f.scan.polarityChanges) + "\n";
    out += "ends with M02: " + std::string(f.scan.endsWithM02 ? "yes" : "no") + "\n";
    out += "generator: " + (f.scan.generator.empty() ? std::string("not named in the file") : f.scan.generator) + "\n";
    for (const auto& [name, value] : f.scan.fileAttributes) out += "attribute: " + name + " " + value + "\n";
    for (const FileWarning& w : f.warnings) {
        out += "warning: " + (w.line > 0 ? "line " + std::to_string(w.line) + ": " : std::string()) + w.text + "\n";
    }
    std::fputs(out.c_str(), stdout);
}

// JSON object helpers: keys are written in the order they are added.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    void End() { out_ += '}'; }
    std::string& Key(const char* key) {
        if (!first_) out_ += ", ";
        first_ = false;
        AppendJsonString(out_, key);
        out_ += ": ";
        return out_;
    }
    void String(const char* key, const std::string& value) { AppendJsonString(Key(key), value); }
    void Number(const char* key, double value) { AppendJsonNumber(Key(key), value); }
    void Integer(const char* key, long long value) { Key(key) += std::to_string(value); }
    void Bool(const char* key, bool value) { Key(key) += value ? "true" : "false"; }
    void Null(const char* key) { Key(key) += "null"; }

private:
    std::string& out_;
    bool first_ = true;
};

void AppendLayerJson(std::string& out, const LayerIdentity& id) {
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

void AppendNumbers(std::string& out, const double* values, size_t count) {
    out += '[';
    for (size_t i = 0; i < count; i++) {
        if (i) out += ", ";
        AppendJsonNumber(out, values[i]);
    }
    out += ']';
}

void AppendJson(std::string& out, const FileFacts& f) {
    JsonObject o(out);
    o.String("file", f.file);
    o.Bool("usable", f.usable);
    o.Integer("status", f.status);
    o.String("reason", f.reason);
    AppendLayerJson(o.Key("layer"), f.layer);
    if (!f.gerber) {
        o.End();
        return;
    }
    o.String("units", f.units);
    o.Bool("units_declared", !f.scan.units.empty());
    if (f.scan.format.empty()) {
        o.Null("format");
    } else {
        JsonObject format(o.Key("format"));
        format.String("text", "FS" + f.scan.format);
        format.Integer("integer_digits", f.scan.integerDigits);
        format.Integer("decimal_digits", f.scan.decimalDigits);
        format.String("zero_omission", f.scan.zeroOmission);
        format.String("notation", f.scan.notation);
        format.End();
    }
    if (f.hasExtent) {
        JsonObject extent(o.Key("extent"));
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
    } else {
        o.Null("extent");
    }
    {
        JsonObject objects(o.Key("objects"));
        objects.Integer("total", f.objects);
        for (const auto& [kind, count] : f.kinds) objects.Integer(KindLabel(kind).c_str(), count);
        objects.End();
    }
    o.Integer("layers", f.layers);
    {
        std::string& list = o.Key("apertures");
        list += '[';
        for (size_t i = 0; i < f.scan.apertures.size(); i++) {
            if (i) list += ", ";
            const GerberScan::Aperture& a = f.scan.apertures[i];
            JsonObject item(list);
            item.Integer("code", a.code);
            item.String("shape", a.shape);
            item.String("modifiers", a.modifiers);
            item.Integer("line", a.line);
            item.End();
        }
        list += ']';
    }
    {
        std::string& list = o.Key("macros");
        list += '[';
        for (size_t i = 0; i < f.scan.macros.size(); i++) {
            if (i) list += ", ";
            AppendJsonString(list, f.scan.macros[i]);
        }
        list += ']';
    }
    {
        std::string& list = o.Key("undefined_apertures");
        list += '[';
        for (size_t i = 0; i < f.scan.undefined.size(); i++) {
            if (i) list += ", ";
            JsonObject item(list);
            item.Integer("code", f.scan.undefined[i].code);
            item.Integer("line", f.scan.undefined[i].line);
            item.Integer("selections", f.scan.undefined[i].uses);
            item.End();
        }
        list += ']';
    }
    o.Integer("polarity_changes", f.scan.polarityChanges);
    o.Bool("ends_with_m02", f.scan.endsWithM02);
    if (f.scan.generator.empty()) {
        o.Null("generator");
    } else {
        o.String("generator", f.scan.generator);
    }
    {
        JsonObject attributes(o.Key("attributes"));
        for (const auto& [name, value] : f.scan.fileAttributes) attributes.String(name.c_str(), value);
        attributes.End();
    }
    o.Integer("reader_warnings", f.readerWarnings);
    {
        std::string& list = o.Key("warnings");
        list += '[';
        for (size_t i = 0; i < f.warnings.size(); i++) {
            if (i) list += ", ";
            JsonObject item(list);
            if (f.warnings[i].line > 0) {
                item.Integer("line", f.warnings[i].line);
            } else {
                item.Null("line");
            }
            item.String("text", f.warnings[i].text);
            item.End();
        }
        list += ']';
    }
    o.End();
}

// A drill file's description (drill_report.h) with its layer after the
// file's name, as a Gerber file's has it.
void AddLayer(std::string& piece, bool json, const LayerIdentity& layer) {
    if (json) {
        const size_t at = piece.find(", \"usable\"");
        if (at == std::string::npos) return;
        std::string key = ", \"layer\": ";
        AppendLayerJson(key, layer);
        piece.insert(at, key);
        return;
    }
    const size_t line = piece.find('\n');
    if (line != std::string::npos) piece.insert(line + 1, "layer: " + LayerText(layer) + "\n");
}

}  // namespace

int UsageError(const std::string& message) {
    std::fprintf(stderr, "gbrtool: %s\nTry 'gbrtool --help'.\n", message.c_str());
    return 2;
}

int RunInfo(const Arguments& args) {
    std::vector<std::string> files;
    bool json = false;
    for (const std::string& arg : args) {
        if (arg == "--json") {
            json = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("info: unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) return UsageError("info needs a FILE");
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;

    std::vector<PackageFile> named;
    for (const std::string& file : files) named.push_back({file, file});
    const std::vector<LayerIdentity> layers = IdentifyLayers(named, "");
    int exitStatus = 0;
    std::string out;
    if (json && files.size() > 1) out += "{\"files\": [";
    for (size_t i = 0; i < files.size(); i++) {
        if (IsDrillFileName(files[i])) {
            std::string piece;
            std::string reason;
            if (!DescribeDrill(filter, files[i], json, piece, reason)) {
                std::fprintf(stderr, "gbrtool: %s: %s\n", files[i].c_str(), reason.c_str());
                exitStatus = 1;
            }
            AddLayer(piece, json, layers[i]);
            if (json && i) out += ", ";
            if (!json && i && !piece.empty()) std::fputs("\n", stdout);
            if (json) out += piece; else std::fputs(piece.c_str(), stdout);
            continue;
        }
        FileFacts facts = Gather(filter, files[i]);
        facts.layer = layers[i];
        if (!facts.usable) {
            std::fprintf(stderr, "gbrtool: %s: %s\n", facts.file.c_str(), facts.reason.c_str());
            exitStatus = 1;
        }
        if (json) {
            if (i) out += ", ";
            AppendJson(out, facts);
        } else if (facts.gerber) {
            if (i) std::fputs("\n", stdout);
            PrintText(facts);
        }
    }
    if (json) {
        if (files.size() > 1) out += "]}";
        out += "\n";
        std::fputs(out.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gbrtool: writing the report failed\n");
        return 1;
    }
    return exitStatus;
}
