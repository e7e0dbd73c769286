// The board summary of gbrtool info --package, in words and as JSON.
#include <cstdio>

#include "json_text.h"
#include "package_check.h"

namespace {

// The buffer takes 63 characters and snprintf cuts anything longer instead of running past the
// end. Trailing zeros are kept, so 12.5 with 3 decimals reads "12.500".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

const char* SeverityName(Severity s) { return s == Severity::kError ? "error" : "warning"; }

// Any value other than 1 and 0 falls through to the last wording, which also covers a size that
// has both plated and unplated holes (-1).
const char* PlatingWords(int plated) { return plated == 1 ? "plated" : plated == 0 ? "not plated" : "plating not known"; }

// Only exactly 1 takes the singular, so zero reads "0 files". The plural is passed in, not built
// by adding an "s".
std::string Count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Every line ends in a newline, the last one too, so a caller can append more text directly.
std::string PackageSummaryText(const std::string& source, const std::vector<PackageLayer>& layers,
                               const PackageSummary& summary, bool hasJob) {
    std::string out = "package: " + source + " (" + Count(static_cast<long long>(layers.size()), "file", "files") +
                      (hasJob ? ", with a job file" : "") + ")\n";
    out += "stack, top to bottom:\n";
    // The indices are used unchecked, so layers must be the same vector, in the same order, that
    // the summary was made from. Sorting or trimming it in between would name the wrong files or
    // read past the end.
    for (size_t i : summary.stack) {
        out += "  " + layers[i].file.name + ": " + LayerIdentityText(layers[i].layer) + "\n";
    }
    if (summary.hasBoard) {
        // The extent is ordered minimum x, minimum y, maximum x, maximum y. For {10, 20, 60, 50}
        // the size is 60 - 10 by 50 - 20, written "50.000 x 30.000 mm".
        const double* b = summary.board;
        out += "board: " + Fixed(b[2] - b[0], 3) + " x " + Fixed(b[3] - b[1], 3) + " mm, from (" + Fixed(b[0], 3) +
               ", " + Fixed(b[1], 3) + ") to (" + Fixed(b[2], 3) + ", " + Fixed(b[3], 3) + ") mm, the outline of " +
               summary.boardFrom + "\n";
    } else {
        out += "board: not known (no outline that closes)\n";
    }
    const DrillSummary& d = summary.drills;
    out += "drills: " + Count(d.files, "file", "files") + ", " + Count(d.holes, "hole", "holes") + ", " +
           Count(d.slots, "slot", "slots");
    // With no holes the smallest diameter is 0, which would read like a measured size, so a
    // package with only slots stops after its counts. The plating counts cover holes only and need
    // not add up with the slots.
    if (d.holes > 0) {
        out += "; smallest hole " + Fixed(d.smallestHoleMm, 3) + " mm; " + std::to_string(d.platedHoles) +
               " plated, " + std::to_string(d.nonPlatedHoles) + " not plated, " + std::to_string(d.unknownHoles) +
               " plating not known";
    }
    out += "\n";
    for (const DrillSize& s : d.sizes) {
        out += "  " + Fixed(s.diameterMm, 3) + " mm: " + Count(s.holes, "hole", "holes") + ", " +
               Count(s.slots, "slot", "slots") + ", " + PlatingWords(s.plated) + "\n";
    }
    out += "findings: " + Count(summary.errors, "error", "errors") + ", " +
           Count(summary.warnings, "warning", "warnings") + "\n";
    for (const Finding& f : summary.findings) {
        // A finding about the whole package has an empty file name, and then the "name: " part is
        // dropped. The leading std::string makes the + operators join strings; two plain character
        // pointers can't be added.
        out += std::string("  ") + SeverityName(f.severity) + ": " + f.check + ": " +
               (f.file.empty() ? "" : f.file + ": ") + f.text + "\n";
    }
    return out;
}

namespace {

// The caller passes the string it got from Key, so the array is built in place as that member's
// value. As in the text form, the stack's indices must fit layers.
void AppendStackJson(std::string& list, const std::vector<PackageLayer>& layers, const PackageSummary& summary) {
    list += '[';
    for (size_t k = 0; k < summary.stack.size(); k++) {
        const PackageLayer& l = layers[summary.stack[k]];
        if (k) list += ", ";
        JsonObject item(list);
        item.String("file", l.file.name);
        AppendLayerIdentityJson(item.Key("layer"), l.layer);
        // The item shares its string with the array, so it has to be ended before the next comma
        // or the closing bracket is appended.
        item.End();
    }
    list += ']';
}

// Called only when hasBoard is set; otherwise the extent is just its zero defaults, and the caller
// writes null. Width and height come from the same four numbers as extent_mm, so they can't
// disagree.
void AppendBoardJson(std::string& out, const PackageSummary& summary) {
    JsonObject board(out);
    const double* b = summary.board;
    board.Number("width_mm", b[2] - b[0]);
    board.Number("height_mm", b[3] - b[1]);
    std::string& extent = board.Key("extent_mm");
    extent += '[';
    for (int k = 0; k < 4; k++) {
        if (k) extent += ", ";
        AppendJsonNumber(extent, b[k]);
    }
    extent += ']';
    board.String("from", summary.boardFrom);
    board.End();
}

void AppendDrillsJson(std::string& out, const DrillSummary& d) {
    JsonObject drills(out);
    drills.Integer("files", d.files);
    drills.Integer("holes", d.holes);
    drills.Integer("slots", d.slots);
    // Null keeps "no holes" apart from a diameter of 0, where the text form leaves the phrase out.
    if (d.holes > 0) {
        drills.Number("smallest_hole_mm", d.smallestHoleMm);
    } else {
        drills.Null("smallest_hole_mm");
    }
    drills.Integer("plated_holes", d.platedHoles);
    drills.Integer("non_plated_holes", d.nonPlatedHoles);
    drills.Integer("unknown_plating_holes", d.unknownHoles);
    std::string& list = drills.Key("sizes");
    list += '[';
    for (size_t k = 0; k < d.sizes.size(); k++) {
        if (k) list += ", ";
        JsonObject size(list);
        size.Number("diameter_mm", d.sizes[k].diameterMm);
        size.Integer("holes", d.sizes[k].holes);
        size.Integer("slots", d.sizes[k].slots);
        // Three states become null, true and false: -1 must be caught first, or the comparison
        // with 1 would report unknown plating as false.
        if (d.sizes[k].plated < 0) {
            size.Null("plated");
        } else {
            size.Bool("plated", d.sizes[k].plated == 1);
        }
        size.End();
    }
    list += ']';
    drills.End();
}

// Findings keep the order they have in the summary, and the severity words come from SeverityName,
// so both outputs use the same ones. A reader can tell a package-wide finding by its null file.
void AppendFindingsJson(std::string& list, const std::vector<Finding>& findings) {
    list += '[';
    for (size_t k = 0; k < findings.size(); k++) {
        const Finding& f = findings[k];
        if (k) list += ", ";
        JsonObject item(list);
        item.String("check", f.check);
        item.String("severity", SeverityName(f.severity));
        if (f.file.empty()) {
            item.Null("file");
        } else {
            item.String("file", f.file);
        }
        item.String("text", f.text);
        item.End();
    }
    list += ']';
}

}  // namespace

// The same keys are written whatever the package holds, with null for an unknown board, so a
// script needn't test for absent members. Each nested value is completed before the next key is
// asked for, because all of them append to out.
void AppendPackageSummaryJson(std::string& out, const std::string& source, const std::vector<PackageLayer>& layers,
                              const PackageSummary& summary, bool hasJob) {
    JsonObject o(out);
    o.String("source", source);
    o.Bool("job_file", hasJob);
    AppendStackJson(o.Key("stack"), layers, summary);
    if (summary.hasBoard) {
        AppendBoardJson(o.Key("board"), summary);
    } else {
        o.Null("board");
    }
    AppendDrillsJson(o.Key("drills"), summary.drills);
    AppendFindingsJson(o.Key("findings"), summary.findings);
    o.Integer("errors", summary.errors);
    o.Integer("warnings", summary.warnings);
    o.End();
}
