/*
 * Supports the subcommands of a command-line tool with loading, text parsing and error messages.
 * The parsers return false on bad input and leave the message to the caller, while the Report
 * functions print one line on stderr and return 1, so that a command can return their result as
 * its exit status. A border is parsed before the artwork's size is needed: ParseBorder keeps a
 * percentage as such and BorderMm resolves it against the extent.
 */
#include "tooling.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/vector.h"
#include "output_file.h"

bool OpenFilter(FilterLibrary& filter) {
    if (filter.Open()) return true;
    std::fprintf(stderr, "gbrtool: %s\n", filter.error.c_str());
    return false;
}

EngineDrawingHolder::EngineDrawingHolder() {
    // Zeroed first, so that a field VectorInit does not set still has a defined value.
    std::memset(&handle_, 0, sizeof handle_);
    VectorInit(&handle_);
}

EngineDrawingHolder::~EngineDrawingHolder() { VectorFree(&handle_); }

int32_t LoadDrawing(const FilterLibrary& filter, const std::string& file, DrawingHandle* drawing,
                    int32_t geometry, LoadReport* report) {
    LoadRequest request;
    // Fields not set below are zero for the filter. The request borrows the file name, the drawing
    // and the report, so they must outlive the call.
    std::memset(&request, 0, sizeof request);
    request.geometry = geometry;
    request.fileName = file.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    request.report.report = report;
    return filter.load(&request);
}

int ReportStatus(const std::string& subject, int32_t status, const std::string& detail) {
    std::string line = "gbrtool: " + subject + ": " + StatusText(status);
    if (!detail.empty()) line += ": " + detail;
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

bool ParsePixels(const std::string& text, int32_t& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    int32_t parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed);
    // The whole text must be a number: "10px" stops early, "2147483648" is out of range, and a
    // leading space or plus sign is not accepted. value changes only on success.
    if (error != std::errc() || end != last || parsed < 1) return false;
    value = parsed;
    return true;
}

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
    if (name.size() < suffix.size()) return false;
    const size_t at = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); i++) {
        // The casts are needed because tolower is undefined for negative char values, which bytes
        // above 127 can be.
        if (std::tolower(static_cast<unsigned char>(name[at + i])) != std::tolower(static_cast<unsigned char>(suffix[i]))) {
            return false;
        }
    }
    return true;
}

// The result is null for an unlisted kind, so callers must test it before printing.
const char* ObjectKindName(int32_t kind) {
    switch (kind) {
        case kObjectPoint: return "point";
        case kObjectLine: return "line";
        case kObjectRectangle: return "rectangle";
        case kObjectPolyline: return "polyline";
        case kObjectBezier: return "bezier";
        case kObjectPolygon: return "polygon";
        case kObjectEllipse: return "ellipse";
        case kObjectCircle: return "circle";
        case kObjectArc: return "arc";
        case kObjectClosedCurve: return "kind10";
        case kObjectPie: return "pie";
        case kObjectChord: return "chord";
        case kObjectPath: return "path";
        case kObjectRoundRect: return "kind14";
        case kObjectCurve: return "kind18";
        case kObjectPolyBezier: return "kind19";
        default: return nullptr;
    }
}

// from_chars accepts "inf" and "nan", hence the isfinite test. It writes straight into value, so
// "12abc" returns false but leaves 12 there.
bool ParseNumber(const std::string& text, double& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseBorder(const std::string& text, Border& border) {
    struct Suffix {
        const char* text;
        double mm;
        bool percent;
    };
    static constexpr Suffix kSuffixes[] = {{"mm", 1.0, false}, {"in", 25.4, false}, {"%", 1.0, true}};
    // Zero is the one number allowed without a unit; a bare "2" matches no suffix and fails.
    if (text == "0") {
        border = Border{};
        return true;
    }
    for (const Suffix& s : kSuffixes) {
        const size_t length = std::strlen(s.text);
        // The text must be longer than the suffix, so "mm" alone is no border.
        if (text.size() <= length || text.compare(text.size() - length, length, s.text) != 0) continue;
        double value = 0.0;
        if (!ParseNumber(text.substr(0, text.size() - length), value) || value < 0.0) return false;
        // Lengths are stored in millimetres, so "0.1in" becomes 2.54; a percentage keeps its
        // number, 5 for "5%". border is untouched on failure.
        border.value = value * s.mm;
        border.percent = s.percent;
        return true;
    }
    return false;
}

double BorderMm(const Border& border, const double extent[4]) {
    if (!border.percent) return border.value;
    // For artwork of 100 by 80 mm, 5% gives 5 mm, used alike on every side.
    return border.value / 100.0 * std::max(extent[2] - extent[0], extent[3] - extent[1]);
}

// index must be in range. The object keeps references to args and index, so both must outlive it.
OptionWord::OptionWord(const std::vector<std::string>& args, size_t& index)
    : name(args[index]), args_(args), index_(index) {
    if (name.rfind("--", 0) != 0) return;
    // The first '=' splits, so "--out=a=b" has the value "a=b", and "--out=" counts as given with
    // an empty value.
    const size_t equals = name.find('=');
    if (equals == std::string::npos) return;
    value = name.substr(equals + 1);
    name.resize(equals);
    hasValue = true;
}

bool OptionWord::Take() {
    if (hasValue) return true;
    if (index_ + 1 >= args_.size()) return false;
    // Advancing the caller's index keeps its loop from reading the value as an option. hasValue
    // stays false, so a second call would take yet another word.
    value = args_[++index_];
    return true;
}

int ReportOutputFailure(const std::string& output, int32_t status, const std::string& reason) {
    // Any status other than kStatusOpenFailed is worded as a failed write.
    const char* what = status == kStatusOpenFailed ? "cannot create the file" : "cannot write the file";
    std::fprintf(stderr, "gbrtool: %s: %s: %s (%d)\n", output.c_str(), what,
                 reason.empty() ? "the system gave no reason" : reason.c_str(), status);
    return 1;
}
