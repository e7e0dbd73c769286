/*
 * Turns the arguments of diff into DiffOptions, compares one pair of layer files and reports the
 * outcome in words or as JSON. ParseDiffOptions fills the options, and CheckDiffOutput, which
 * needs them complete, settles the picture format that CompareLayer passes on unchecked.
 * CompareLayer loads both sides, sizes one common grid, paints both into it, marks the changes and
 * may write the picture, gathering what it learns in a LayerDiff. Both report functions work from
 * that struct, so its frame and size must outlive the pixels.
 */
#include "diff_layer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "json_text.h"
#include "layerstyle.h"

namespace {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Millimetres and square millimetres to a millionth, as JSON numbers.
void AppendMm(std::string& out, double value) { AppendJsonNumber(out, std::round(value * 1e6) / 1e6); }

// A whole resolution prints without decimals and any other with one: 600 gives "600", 338.67 gives
// "338.7".
std::string DpiText(double dpi) { return Fixed(dpi, dpi == std::floor(dpi) ? 0 : 1); }

// Reads the colour of --old-color, --new-color, --both-color or
// --background; 0, or the usage error's exit status (printed).
int ColourOption(OptionWord& option, DiffColours& colours) {
    const std::string& name = option.name;
    // Any name but the first three falls through to the background, so the caller must pass only
    // the four colour options.
    uint32_t* target = name == "--old-color"   ? &colours.old
                       : name == "--new-color" ? &colours.neu
                       : name == "--both-color" ? &colours.both
                                                : &colours.background;
    if (!option.Take()) return UsageError("diff: " + name + " takes a colour: #RRGGBB or a name such as red");
    if (!ParseColour(option.value, *target, nullptr)) {
        return UsageError("diff: " + name + ": " + ColourProblem(option.value));
    }
    return 0;
}

}  // namespace

int CheckDiffOutput(DiffOptions& options, bool folders) {
    if (folders) {
        if (options.output == "-") {
            return UsageError("diff of two folders writes its pictures into a folder (-o DIR), not to standard output");
        }
        if (options.output.empty()) return UsageError("diff of two folders needs -o DIR for its pictures");
        // A folder has no file ending to take the format from, so PNG is the default here.
        if (options.format == DiffFormat::kNone) options.format = DiffFormat::kPng;
        return 0;
    }
    if (options.output.empty()) return UsageError("diff needs -o DIFF.png, DIFF.svg, DIFF.pdf or -");
    if (options.output == "-" && options.json) {
        return UsageError("diff: --json and -o - would both write to standard output");
    }
    // An explicit --format wins over the file's ending: -o d.png with --format svg writes SVG into
    // d.png. Only without it does the name decide, and standard output, having no name, gets PNG.
    if (options.format == DiffFormat::kNone) {
        options.format = options.output == "-" ? DiffFormat::kPng : DiffFormatOfName(options.output);
    }
    if (options.format == DiffFormat::kNone) {
        return UsageError("diff writes .png, .svg or .pdf files (or --format with -o -), not '" + options.output + "'");
    }
    return 0;
}

// Strips a known unit from the end and scales the number before it: "0.5mil" gives 0.5 * 0.0254 =
// 0.0127 mm. Only the exact text "0" may go without a unit; "5" or "0.0" is refused.
bool ParseLength(const std::string& text, double& mm) {
    struct Unit {
        const char* suffix;
        double mm;
    };
    // No suffix here is the ending of another, so the order of the table does not affect which
    // unit matches.
    static constexpr Unit kUnits[] = {{"mm", 1.0}, {"mil", 0.0254}, {"in", 25.4}, {"um", 0.001}};
    if (text == "0") {
        mm = 0.0;
        return true;
    }
    for (const Unit& unit : kUnits) {
        const size_t length = std::strlen(unit.suffix);
        // The size test refuses a bare unit such as "mm", which has no number before it.
        if (text.size() <= length || text.compare(text.size() - length, length, unit.suffix) != 0) continue;
        double value = 0.0;
        if (!ParseNumber(text.substr(0, text.size() - length), value) || value < 0.0) return false;
        mm = value * unit.mm;
        // Catches a number that is infinite or not a number, which the test for negative values
        // lets through. mm has been overwritten by then, so callers must not use it after false.
        return std::isfinite(mm);
    }
    return false;
}

int ParseDiffOptions(const Arguments& args, DiffOptions& options) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        OptionWord option(args, i);
        const std::string& name = option.name;
        // A reference, not a copy: the branches below read it after option.Take(), and so see the
        // value that call stored.
        const std::string& value = option.value;
        if (name == "-o" || name == "--output") {
            if (!option.Take()) return UsageError("diff: " + name + " needs a file name");
            options.output = value;
        } else if (name == "--format") {
            // The assignment inside the condition leaves kNone behind for an unknown name, which
            // is what makes the test fail.
            if (!option.Take() || (options.format = DiffFormatNamed(value)) == DiffFormat::kNone) {
                return UsageError("diff: --format takes png, svg or pdf");
            }
        } else if (name == "--dpi") {
            // Written as !(dpi >= kMinDpi) rather than dpi < kMinDpi so that a NaN is refused too.
            if (!option.Take() || !ParseNumber(value, options.sizing.dpi) || !(options.sizing.dpi >= kMinDpi)) {
                return UsageError("diff: --dpi takes a number of pixels per inch, 25.4 or more");
            }
        } else if (name == "--tolerance") {
            if (!option.Take() || !ParseLength(value, options.sizing.toleranceMm)) {
                return UsageError("diff: --tolerance takes a length such as 0.02mm, 0.5mil or 0.001in, or 0");
            }
        } else if (name == "--border") {
            if (!option.Take() || !ParseBorder(value, options.sizing.border)) {
                return UsageError("diff: --border takes a length such as 2mm, 0.1in or 5%, or 0");
            }
        } else if (name == "--old-color" || name == "--new-color" || name == "--both-color" ||
                   name == "--background") {
            if (int usage = ColourOption(option, options.colours)) return usage;
        } else if (name == "--host-semantics" && !option.hasValue) {
            // A flag given with a value, such as --json=1, does not match its branch and ends as
            // an unknown option below.
            options.geometry = DRAWING_GEOMETRY_HOST;
        } else if (name == "--json" && !option.hasValue) {
            options.json = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" is let through as a file name, and so is an empty argument; anything else
            // starting with a dash is an error.
            return UsageError("diff: unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("diff takes two files, OLD and NEW, or two folders");
    options.oldPath = files[0];
    options.newPath = files[1];
    return 0;
}

LayerDiff CompareLayer(const FilterLibrary& filter, const DiffOptions& options, const PackageFile& oldInput,
                       const PackageFile& newInput, const std::string& output, bool onlyChanged) {
    LayerDiff diff;
    // Trouble is assumed until the comparison has run to its end, so each early return on a
    // failure needs to set only the reason.
    diff.verdict = kDiffTrouble;
    DiffSide sides[2];
    const std::string &oldFile = oldInput.Label(), &newFile = newInput.Label();
    if (!LoadDiffSide(filter, oldInput.path, oldFile, options.geometry, sides[0]) ||
        !LoadDiffSide(filter, newInput.path, newFile, options.geometry, sides[1])) {
        diff.reason = "a file could not be read";
        return diff;
    }
    // With nothing drawn on either side there is no extent to build a frame from, so this must
    // come before the sizing. When only one side is empty the comparison goes on, and the other
    // side's ink can count as added or removed.
    if (sides[0].empty && sides[1].empty) {
        diff.verdict = kDiffSame;
        diff.nothingDrawn = true;
        return diff;
    }
    // Moves diff out, so its result has to be returned at once and diff not touched afterwards.
    auto trouble = [&](const std::string& reason) {
        diff.reason = reason;
        std::fprintf(stderr, "gbrtool: diff: %s and %s cannot be compared: %s\n", oldFile.c_str(), newFile.c_str(),
                     reason.c_str());
        return std::move(diff);
    };
    if (!SizeDiffGrid(sides, options.sizing, diff.grid, diff.dpi, diff.reason)) return trouble(diff.reason);
    int failed = 0;
    const int32_t painted = PaintDiffSides(sides, diff.grid, failed);
    if (painted != 1) {
        // PaintDiffSides sets failed to the index of the side that went wrong: 0 names the old
        // file, 1 the new one.
        return trouble("painting " + (failed ? newFile : oldFile) + " failed: " + StatusText(painted));
    }
    diff.result = CompareRevisions(diff.grid, options.sizing.toleranceMm);
    // The picture needs the kChanged bits, so it is written after CompareRevisions. With
    // onlyChanged, a layer without changed places gets no picture and written stays empty.
    if (!output.empty() && !(onlyChanged && diff.result.places.empty())) {
        std::string error;
        const int32_t status = WriteDiffPicture(diff.grid, options.colours, options.format, output, error);
        if (status != 1) {
            ReportOutputFailure(output, status, error);
            diff.reason = "the picture could not be written: " + error;
            // The verdict stays kDiffTrouble, but the grid's size and the result are already
            // filled in, so the JSON still carries the measured areas and places beside the
            // reason.
            return diff;
        }
        diff.written = output;
    }
    // Assigning a fresh vector gives the memory back, where clear() would keep the capacity; a
    // package diff would otherwise hold a grid while it reports each layer. Width, height and
    // frame stay for the reports.
    diff.grid.pixels = std::vector<uint8_t>();
    // Only changed places count: two layers that differ solely within the tolerance are the same,
    // and that area shows up just in withinMm2.
    diff.verdict = diff.result.places.empty() ? kDiffSame : kDiffDifferent;
    return diff;
}

std::string LayerDiffText(const LayerDiff& diff, const std::string& indent) {
    if (diff.nothingDrawn) return "no differences: both files draw nothing; no picture written\n";
    const DiffResult& r = diff.result;
    const size_t count = r.places.size();
    std::string text = Fixed(r.addedMm2, 4) + " mm² added, " + Fixed(r.removedMm2, 4) + " mm² removed, " +
                       std::to_string(count) + (count == 1 ? " changed place" : " changed places") + " at " +
                       DpiText(diff.dpi) + " dpi";
    // A picture sent to standard output has no path to name, so the totals line ends after the
    // resolution.
    if (!diff.written.empty() && diff.written != "-") {
        text += "; wrote " + diff.written + " (" + std::to_string(diff.grid.width) + " x " +
                std::to_string(diff.grid.height) + " pixels)";
    }
    text += "\n";
    for (size_t i = 0; i < count; i++) {
        const DiffPlace& p = r.places[i];
        text += indent + "place " + std::to_string(i + 1) + ": centre (" + Fixed(p.centre[0], 3) + ", " +
                Fixed(p.centre[1], 3) + ") mm, size " + Fixed(p.size[0], 3) + " x " + Fixed(p.size[1], 3) + " mm, " +
                Fixed(p.addedMm2, 4) + " mm² added, " + Fixed(p.removedMm2, 4) + " mm² removed\n";
    }
    return text;
}

// Appends to an object the caller has opened, so out must not be empty: the first key looks at its
// last character.
void AppendLayerDiffJson(std::string& out, const LayerDiff& diff, double toleranceMm) {
    // Puts a comma before each member unless the object was just opened, then returns out so that
    // the value can be appended straight behind the key.
    auto key = [&out](const char* name) -> std::string& {
        if (out.back() != '{') out += ", ";
        AppendJsonString(out, name);
        out += ": ";
        return out;
    };
    auto numbers = [](std::string& o, std::initializer_list<double> values) {
        o += '[';
        bool first = true;
        for (double v : values) {
            if (!first) o += ", ";
            AppendMm(o, v);
            first = false;
        }
        o += ']';
    };
    key("verdict") += diff.verdict == kDiffSame ? "\"same\"" : diff.verdict == kDiffDifferent ? "\"different\"" : "\"trouble\"";
    if (diff.verdict == kDiffTrouble) AppendJsonString(key("reason"), diff.reason);
    AppendJsonNumber(key("tolerance_mm"), toleranceMm);
    AppendJsonNumber(key("group_mm"), kGroupMm);
    // Without a frame there are no measurements to give: frame_mm is null and the members after it
    // are left out, so a reader must not expect dpi, areas or places in that case.
    if (diff.nothingDrawn || diff.grid.width == 0) {
        key("frame_mm") += "null";
        return;
    }
    AppendJsonNumber(key("dpi"), diff.dpi);
    AppendMm(key("pixel_mm"), diff.grid.pixelMm);
    const double* f = diff.grid.frame;
    numbers(key("frame_mm"), {f[0], f[1], f[2], f[3]});
    AppendJsonNumber(key("width"), diff.grid.width);
    AppendJsonNumber(key("height"), diff.grid.height);
    AppendMm(key("added_mm2"), diff.result.addedMm2);
    AppendMm(key("removed_mm2"), diff.result.removedMm2);
    AppendMm(key("within_tolerance_mm2"), diff.result.withinMm2);
    // places is out itself under another name, so the array lands in the same string and the next
    // key sees its closing bracket and adds a comma.
    std::string& places = key("places");
    places += '[';
    for (size_t i = 0; i < diff.result.places.size(); i++) {
        const DiffPlace& p = diff.result.places[i];
        if (i) places += ", ";
        places += "{\"center_mm\": ";
        numbers(places, {p.centre[0], p.centre[1]});
        places += ", \"size_mm\": ";
        numbers(places, {p.size[0], p.size[1]});
        places += ", \"added_mm2\": ";
        AppendMm(places, p.addedMm2);
        places += ", \"removed_mm2\": ";
        AppendMm(places, p.removedMm2);
        places += '}';
    }
    places += ']';
    if (diff.written.empty() || diff.written == "-") {
        key("output") += "null";
    } else {
        AppendJsonString(key("output"), diff.written);
    }
}
