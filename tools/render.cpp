// gbrtool render FILE[:COLOR[:OPACITY]]... -o OUT.png|OUT.svg|OUT.pdf|-
//
// Every file is loaded in drawing mode and the stack is painted through the
// engine's painter, layer over layer in the order given, all in one frame
// (the extent of every layer together, plus the border). PNGs are painted
// and written band by band; SVG and PDF pages have the board's physical
// size.
//
// With --host-semantics the files load the host's way (integer pens painted
// as device pixels); a single file with no stack option then takes the
// host's own path (TakesHostPath): a PNG from the rows fltLoad delivers in
// bitmap mode, an SVG painted from the drawing at its pixel size, the
// pictures a host makes of the file.
#include <algorithm>
#include <cairo-svg.h>
#include <cairo.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board_package.h"
#include "board_view.h"
#include "commands.h"
#include "drill_report.h"
#include "host/kernel.h"
#include "host/vector.h"
#include "layerstyle.h"
#include "load_report.h"
#include "output_file.h"
#include "pngstream.h"
#include "stack.h"
#include "tooling.h"

namespace {

constexpr int32_t kDefaultWidth = 1024;

enum class Format { kNone, kPng, kSvg, kPdf };

struct LayerArgument {
    std::string file, colour, opacity;
};

struct RenderOptions {
    std::vector<LayerArgument> layers;
    std::string output;
    Format format = Format::kNone;
    int32_t width = 0;   // 0: not given
    int32_t height = 0;  // 0: not given
    double dpi = 0.0;    // 0: not given
    Border border;
    bool mirror = false;
    bool antialias = false;
    bool hostSemantics = false;
    bool backgroundGiven = false;
    uint32_t background = 0;  // 0xRRGGBB
    bool orderAuto = false;  // --order auto: painted in the board's order, not as given
    BoardSide board = BoardSide::kNone;  // --board: the side of the board view
    BoardColours colours;
};

Format FormatOfName(const std::string& name) {
    if (name == "png") return Format::kPng;
    if (name == "svg") return Format::kSvg;
    if (name == "pdf") return Format::kPdf;
    return Format::kNone;
}

// The layers of a stack, FILE[:COLOR[:OPACITY]] each; 0, or the usage
// error's exit status (printed).
int ReadLayerArguments(const std::vector<std::string>& arguments, RenderOptions& options) {
    for (const std::string& arg : arguments) {
        LayerArgument layer;
        SplitLayerArgument(arg, layer.file, layer.colour, layer.opacity);
        uint32_t rgb = 0;
        double opacity = 0.0;
        if (!layer.colour.empty() && !ParseColour(layer.colour, rgb, nullptr)) {
            return UsageError("render: " + arg + ": " + ColourProblem(layer.colour));
        }
        if (!layer.opacity.empty() && !ParseOpacity(layer.opacity, opacity)) {
            return UsageError("render: " + arg + ": " + OpacityProblem(layer.opacity));
        }
        options.layers.push_back(layer);
    }
    return 0;
}

// The board view's colours: --mask, --silk, --finish, --substrate (the
// mask's opacity from its #rrggbbaa, if given). 1 when the option was one
// of them and is read, 0 when it is none of them, else the usage error's
// exit status (printed).
int BoardColourOption(OptionWord& option, RenderOptions& options) {
    BoardColours& colours = options.colours;
    uint32_t* target = option.name == "--mask"        ? &colours.mask
                       : option.name == "--silk"      ? &colours.silk
                       : option.name == "--finish"    ? &colours.finish
                       : option.name == "--substrate" ? &colours.substrate
                                                      : nullptr;
    if (!target) return 0;
    double opacity = colours.maskOpacity;
    if (!option.Take()) return UsageError("render: " + option.name + " takes a colour such as #1b6f2e or green");
    if (!ParseColour(option.value, *target, &opacity)) {
        return UsageError("render: " + option.name + " takes a colour such as #1b6f2e or green; " +
                          ColourProblem(option.value));
    }
    if (target == &colours.mask) colours.maskOpacity = opacity;
    return 1;
}

// Reads the arguments; returns 0 when they are complete, else the usage
// error's exit status (printed).
int ParseOptions(const Arguments& args, RenderOptions& options) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        OptionWord option(args, i);
        const std::string& name = option.name;
        const std::string& value = option.value;
        if (name == "-o" || name == "--output") {
            if (!option.Take()) return UsageError("render: " + name + " needs a file name");
            options.output = value;
        } else if (name == "--width" || name == "--height") {
            if (!option.Take()) return UsageError("render: " + name + " needs a number of pixels");
            int32_t pixels = 0;
            if (!ParsePixels(value, pixels)) {
                return UsageError("render: " + name + " takes a positive number of pixels, not '" + value + "'");
            }
            (name == "--width" ? options.width : options.height) = pixels;
        } else if (name == "--dpi") {
            if (!option.Take() || !ParseNumber(value, options.dpi) || !(options.dpi > 0.0)) {
                return UsageError("render: --dpi takes a positive number of pixels per inch");
            }
        } else if (name == "--border") {
            if (!option.Take() || !ParseBorder(value, options.border)) {
                return UsageError("render: --border takes a length such as 2mm, 0.1in or 5%, or 0");
            }
        } else if (name == "--background") {
            if (!option.Take()) return UsageError("render: --background takes a colour such as #ffffff or white");
            if (!ParseColour(value, options.background, nullptr)) {
                return UsageError("render: --background: " + ColourProblem(value));
            }
            options.backgroundGiven = true;
        } else if (name == "--format") {
            if (!option.Take() || (options.format = FormatOfName(value)) == Format::kNone) {
                return UsageError("render: --format takes png, svg or pdf");
            }
        } else if (name == "--mirror" && !option.hasValue) {
            options.mirror = true;
        } else if (name == "--antialias" && !option.hasValue) {
            options.antialias = true;
        } else if (name == "--host-semantics" && !option.hasValue) {
            options.hostSemantics = true;
        } else if (name == "--order") {
            if (!option.Take() || (value != "auto" && value != "given")) {
                return UsageError("render: --order takes auto (by what each layer is) or given (as listed)");
            }
            options.orderAuto = value == "auto";
        } else if (name == "--board") {
            if (!option.Take() || (value != "top" && value != "bottom")) {
                return UsageError("render: --board takes top or bottom");
            }
            options.board = value == "top" ? BoardSide::kTop : BoardSide::kBottom;
        } else if (int colour = BoardColourOption(option, options); colour != 1) {
            if (colour != 0) return colour;
            if (!arg.empty() && arg[0] == '-' && arg != "-") return UsageError("render: unknown option '" + arg + "'");
            positional.push_back(arg);
        }
    }
    if (options.board != BoardSide::kNone) {
        for (const std::string& input : positional) options.layers.push_back({input, "", ""});
    } else if (int usage = ReadLayerArguments(positional, options)) {
        return usage;
    }
    if (options.layers.empty()) return UsageError(options.board != BoardSide::kNone ? "render --board needs a DIR, ZIP or FILES" : "render needs a FILE");
    if (options.board != BoardSide::kNone && (options.hostSemantics || options.mirror)) {
        return UsageError(std::string("render: --board draws the exact artwork") +
                          (options.mirror ? " and mirrors the bottom itself; --mirror" : "; --host-semantics") +
                          " does not apply");
    }
    if (options.output.empty()) return UsageError("render needs -o OUT.png, OUT.svg, OUT.pdf or -");
    if (options.dpi > 0.0 && (options.width || options.height)) {
        return UsageError("render: --dpi sets the size; give it or --width/--height, not both");
    }
    if (options.format == Format::kNone) {
        if (options.output == "-") {
            options.format = Format::kPng;
        } else if (EndsWithIgnoringCase(options.output, ".png")) {
            options.format = Format::kPng;
        } else if (EndsWithIgnoringCase(options.output, ".svg")) {
            options.format = Format::kSvg;
        } else if (EndsWithIgnoringCase(options.output, ".pdf")) {
            options.format = Format::kPdf;
        } else {
            return UsageError("render writes .png, .svg or .pdf files (or --format with -o -), not '" +
                              options.output + "'");
        }
    }
    return 0;
}

// ---- The host's way for one file, as it always was ---------------------------

// A dimension in pixels from a double: rounded, within 1 and INT32_MAX.
int32_t Pixels(double value) {
    if (!(value >= 1.0)) return 1;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(std::floor(value + 0.5));
}

// The longest side CompleteSize derives from the drawing's aspect, and of
// an SVG picture: far beyond any screen or print, and well inside what the
// painter's device coordinates hold.
constexpr double kLongestDerivedSide = 1.0e6;

// Says that a side derived from the artwork's aspect (ratio, from the side
// given) would be absurd.
void ReportAbsurdAspect(const std::string& file, bool tall, double ratio, int32_t given, double derived) {
    std::fprintf(stderr,
                 "gbrtool: %s: the drawing is %.3g times as %s as it is %s: %d pixels %s would make it %.3g pixels "
                 "%s; give both --width and --height\n",
                 file.c_str(), ratio, tall ? "tall" : "wide", tall ? "wide" : "tall", given, tall ? "wide" : "tall",
                 derived, tall ? "tall" : "wide");
}

// Completes a size of which at least one side is missing from the extent
// of the drawing. Returns 1, the failing status, or kStatusSizeReported
// when the size cannot be completed (the reason is printed).
constexpr int32_t kStatusSizeReported = 0;
int32_t CompleteSize(const std::string& file, DrawingHandle* drawing, int32_t& width, int32_t& height) {
    double bounds[4];
    const int32_t status = VectorGetExtent(drawing, bounds);
    if (status != 1) return status;
    if (width == 0 && height == 0) width = kDefaultWidth;
    // Halves: the span of two large coordinates stays finite.
    const double spanX = bounds[2] / 2.0 - bounds[0] / 2.0;
    const double spanY = bounds[3] / 2.0 - bounds[1] / 2.0;
    if (!(spanX > 0.0) || !(spanY > 0.0)) {
        // A point, or an extent with no width or no height (a lone
        // vertical stroke, a flash of a zero-sized rectangle): no aspect
        // to follow, so a square picture with the artwork in its middle.
        if (width == 0) width = height;
        if (height == 0) height = width;
        return 1;
    }
    const bool tall = height == 0;
    const double derived = tall ? width * (spanY / spanX) : height * (spanX / spanY);
    if (!(derived <= kLongestDerivedSide)) {
        ReportAbsurdAspect(file, tall, tall ? spanY / spanX : spanX / spanY, tall ? width : height, derived);
        return kStatusSizeReported;
    }
    (tall ? height : width) = Pixels(derived);
    return 1;
}

// The status of fltLoad in bitmap mode in words. -4 there can only be the
// kernel's refusal of the bitmap's size.
int ReportLoad(const std::string& file, int32_t status, const LoadReport& report) {
    if (status == KERNEL_E_LIMIT) {
        std::fprintf(stderr, "gbrtool: %s: bitmap larger than the kernel allows (%d)\n", file.c_str(), status);
        return 1;
    }
    return ReportLoadFailure(file, status, report);
}

// What RenderHostPath returns for an empty layer, which the stack paints.
constexpr int kRenderEmptyLayer = -1;

// The filter's rows (B, G, R bytes, top line first) into a PNG.
class BitmapRows {
public:
    BitmapRows(const std::string& path, int32_t width, int32_t height)
        : png_(path), width_(width), height_(height) {}
    PngStream& png() { return png_; }

    // The filter's RowCallback: user is the receiver.
    static int32_t Receive(uintptr_t, BitmapRecord*, uint8_t* row, int32_t flags, int32_t, int32_t count,
                           uintptr_t user) {
        auto* rows = reinterpret_cast<BitmapRows*>(user);
        if (count != 1 || !row) return kStatusWriteFailed;
        // The rows go as they are: the deflating threads turn them to R, G, B.
        if ((flags & ROW_FLAG_FIRST) && !rows->png_.Begin(rows->width_, rows->height_, PixelOrder::kBgr)) {
            return kStatusWriteFailed;
        }
        if (!rows->png_.WriteRow(row)) return kStatusWriteFailed;
        if ((flags & ROW_FLAG_LAST) && !rows->png_.Finish()) return kStatusWriteFailed;
        return 1;
    }

private:
    PngStream png_;
    int32_t width_, height_;
};

int RenderBitmapPng(const FilterLibrary& filter, const RenderOptions& options, int32_t width, int32_t height,
                    FileReport& report) {
    const std::string& input = options.layers[0].file;
    BitmapRows rows(options.output, width, height);
    BitmapRecord caller;
    std::memset(&caller, 0, sizeof caller);
    ResolutionRecord resolution{0, 96, 96, 0};
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = input.c_str();
    request.bitmap = &caller;
    request.rowCallback = BitmapRows::Receive;
    request.userValue = reinterpret_cast<uintptr_t>(&rows);
    request.width = width;
    request.height = height;
    request.paintOption = options.antialias ? 1 : 0;
    request.mode = LOAD_MODE_BITMAP;
    request.geometry = DRAWING_GEOMETRY_HOST;
    request.resolution = &resolution;
    request.report.report = report.get();
    const int32_t status = filter.load(&request);
    if (status == kStatusWriteFailed) {
        return ReportOutputFailure(options.output, rows.png().failureStatus(), rows.png().error());
    }
    if (LoadOutcome(input, status, *report) == FILTER_OUTCOME_EMPTY) return kRenderEmptyLayer;
    if (status != 1) return ReportLoad(input, status, *report);
    // The filter delivers the rows whatever the painting did: a picture of
    // a refused painting is never put in place.
    if (VectorLastPaintStatus() == VECTOR_E_BUDGET) return ReportStatus(input, VECTOR_E_BUDGET);
    if (!rows.png().complete()) return ReportOutputFailure(options.output, kStatusWriteFailed, "not every row arrived");
    if (!rows.png().Commit()) return ReportOutputFailure(options.output, kStatusWriteFailed, rows.png().error());
    std::printf("wrote %s (%d x %d pixels)\n", options.output.c_str(), width, height);
    return 0;
}

int RenderPixelSvg(DrawingHandle* drawing, const RenderOptions& options, int32_t width, int32_t height) {
    // Cairo's SVG surface aborts the process when painted at about 25
    // million pixels a side.
    if (width > kLongestDerivedSide || height > kLongestDerivedSide) {
        std::fprintf(stderr, "gbrtool: %s: an SVG picture of %d x %d is larger than %.0f a side\n",
                     options.output.c_str(), width, height, kLongestDerivedSide);
        return 1;
    }
    if (CheckPageSize({drawing}) != 1) return ReportStatus(options.output, kStatusOutputBudget);
    OutputFile output(options.output);
    if (!output.Open()) return ReportOutputFailure(options.output, kStatusOpenFailed, output.error());
    cairo_surface_t* surface = cairo_svg_surface_create(output.path().c_str(), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return ReportOutputFailure(options.output, kStatusOpenFailed, cairo_status_to_string(cairo_surface_status(surface)));
    }
    cairo_t* cr = cairo_create(surface);
    const uint32_t background = VectorGetBackgroundColor(drawing);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    drawing->paintOption = options.antialias ? 1 : 0;
    const int32_t status = VectorPaintCairo(cr, drawing, width, height);
    cairo_surface_finish(surface);
    cairo_destroy(cr);
    const cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != 1) return ReportStatus(options.output, status);
    if (written != CAIRO_STATUS_SUCCESS) {
        return ReportOutputFailure(options.output, kStatusWriteFailed, cairo_status_to_string(written));
    }
    if (!output.Commit()) return ReportOutputFailure(options.output, kStatusWriteFailed, output.error());
    std::printf("wrote %s (%d x %d)\n", options.output.c_str(), width, height);
    return 0;
}

// Whether one file is asked for the host's way with no stack option (no
// colour, opacity, background, border, mirror, dpi, standard output, PDF),
// and so is painted on the host's own path.
bool TakesHostPath(const RenderOptions& options) {
    return options.hostSemantics && options.layers.size() == 1 && options.layers[0].colour.empty() &&
           options.layers[0].opacity.empty() && !options.backgroundGiven && options.border.value == 0.0 &&
           !options.mirror && options.dpi == 0.0 && options.output != "-" &&
           (options.format == Format::kPng || options.format == Format::kSvg);
}

// Renders the one file the host's way; its report is that of the load that
// read it. kRenderEmptyLayer for an empty layer, which it does not paint.
int RenderHostPath(const FilterLibrary& filter, const RenderOptions& options, FileReport& report) {
    const std::string& input = options.layers[0].file;
    const bool svg = options.format == Format::kSvg;
    int32_t width = options.width, height = options.height;
    const bool measure = width == 0 || height == 0;
    if (svg || measure) {
        EngineDrawingHolder drawing;
        const int32_t status = LoadDrawing(filter, input, drawing.get(), DRAWING_GEOMETRY_HOST, report.get());
        if (LoadOutcome(input, status, *report) == FILTER_OUTCOME_EMPTY) return kRenderEmptyLayer;
        if (status != 1) return ReportLoadFailure(input, status, *report);
        if (measure) {
            const int32_t measured = CompleteSize(input, drawing.get(), width, height);
            if (measured == kStatusSizeReported) return 1;
            if (measured != 1) return ReportStatus(input, measured);
        }
        if (svg) return RenderPixelSvg(drawing.get(), options, width, height);
    }
    report.Reset();
    return RenderBitmapPng(filter, options, width, height, report);
}

// ---- The stack ------------------------------------------------------------------

// The extent with the border around it (millimetres).
void BorderedFrame(const RenderOptions& options, const double extent[4], double frame[4]) {
    const double border = BorderMm(options.border, extent);
    frame[0] = extent[0] - border;
    frame[1] = extent[1] - border;
    frame[2] = extent[2] + border;
    frame[3] = extent[3] + border;
}

// Sizes the picture: the extent plus the border, at --dpi or fitted into the
// pixels given (the other side following the aspect, or a square where the
// artwork has no width or no height), the frame then made exactly the
// picture's shape about its centre. Returns 1, or 0 when the picture would
// be too large (the reason printed).
int SizeView(const RenderOptions& options, const double extent[4], StackView& view) {
    double frame[4];
    BorderedFrame(options, extent, frame);
    const double spanX = frame[2] - frame[0], spanY = frame[3] - frame[1];
    double perMm = 0.0;  // pixels per millimetre
    double width = options.width, height = options.height;
    const std::string& first = options.layers[0].file;
    if (options.dpi > 0.0) {
        perMm = options.dpi / 25.4;
        width = std::max(1.0, std::round(spanX * perMm));
        height = std::max(1.0, std::round(spanY * perMm));
    } else {
        if (width == 0 && height == 0) width = kDefaultWidth;
        if (!(spanX > 0.0) || !(spanY > 0.0)) {
            if (width == 0) width = height;
            if (height == 0) height = width;
        } else if (width == 0 || height == 0) {
            const bool tall = height == 0;
            const double derived = tall ? width * (spanY / spanX) : height * (spanX / spanY);
            if (!(derived <= kLongestDerivedSide)) {
                ReportAbsurdAspect(first, tall, tall ? spanY / spanX : spanX / spanY,
                                   static_cast<int32_t>(tall ? width : height), derived);
                return 0;
            }
            (tall ? height : width) = std::max(1.0, std::round(derived));
        }
        perMm = std::min(spanX > 0 ? width / spanX : INFINITY, spanY > 0 ? height / spanY : INFINITY);
        if (!std::isfinite(perMm) || !(perMm > 0.0)) perMm = 1.0;
    }
    if (!(width <= kLongestDerivedSide && height <= kLongestDerivedSide)) {
        const char* kind = options.format == Format::kSvg ? "an SVG" : options.format == Format::kPdf ? "a PDF" : "a PNG";
        std::fprintf(stderr, "gbrtool: %s: %s picture of %.0f x %.0f is larger than %.0f a side\n",
                     options.output.c_str(), kind, std::min(width, 1e18), std::min(height, 1e18), kLongestDerivedSide);
        return 0;
    }
    view.width = static_cast<int32_t>(width);
    view.height = static_cast<int32_t>(height);
    const double centreX = frame[0] / 2 + frame[2] / 2, centreY = frame[1] / 2 + frame[3] / 2;
    view.frame[0] = centreX - width / perMm / 2;
    view.frame[2] = centreX + width / perMm / 2;
    view.frame[1] = centreY - height / perMm / 2;
    view.frame[3] = centreY + height / perMm / 2;
    return 1;
}

std::string MmText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// The stack's layers identified together, as a package's files are, with
// the file functions their loads reported; a drill file is a drill layer
// whatever its name, plated as the load says.
void IdentifyStack(std::vector<StackLayer>& layers, const std::vector<std::string>& functions) {
    std::vector<PackageFile> files;
    for (const StackLayer& layer : layers) files.push_back({layer.file, layer.file});
    const std::vector<LayerIdentity> ids = IdentifyLayers(files, "", functions);
    for (size_t i = 0; i < layers.size(); i++) {
        LayerIdentity& id = layers[i].identity;
        id = ids[i];
        const DrawingHandle* d = layers[i].drawing->get();
        if (d->source != DRAWING_SOURCE_EXCELLON || id.type == LayerType::kDrill) continue;
        id.type = LayerType::kDrill;
        id.side = BoardSide::kAll;
        id.from = IdentitySource::kContent;
        id.plated = d->plating == DRAWING_PLATING_PLATED ? 1 : d->plating == DRAWING_PLATING_NON_PLATED ? 0 : -1;
    }
}

// Where --order auto paints a layer: the board's layers from the far side
// to the near one (the bottom first in a view from the top, the top first
// with --mirror), then drawings and other layers, the outline, the drills.
int PaintRank(const LayerIdentity& id, bool fromBelow) {
    constexpr int kTail = 100000;
    switch (id.type) {
        case LayerType::kDrawing: return kTail;
        case LayerType::kOther: return kTail + 1;
        case LayerType::kOutline: return kTail + 2;
        case LayerType::kDrill: return kTail + 3;
        default: break;
    }
    const int rank = StackRank(id);
    return fromBelow ? rank : kTail - 1 - rank;
}

using StackWarnings = std::vector<std::pair<std::string, std::vector<FileWarning>>>;

// Loads the stack's files, identifies them, gives each its style and puts
// them in the order they are painted. 0, or the exit status of a failure
// (reported).
int LoadStack(const FilterLibrary& filter, const RenderOptions& options, std::vector<StackLayer>& layers,
              StackWarnings& warnings) {
    const int32_t geometry = options.hostSemantics ? DRAWING_GEOMETRY_HOST : kToolGeometry;
    std::vector<LayerArgument> arguments;  // of the layers kept
    std::vector<std::string> functions;    // their .FileFunction, as their loads reported it
    for (const LayerArgument& argument : options.layers) {
        StackLayer layer;
        layer.file = argument.file;
        layer.drawing = std::make_unique<EngineDrawingHolder>();
        FileReport report;
        const int32_t status = LoadDrawing(filter, layer.file, layer.drawing->get(), geometry, report.get());
        const int32_t outcome = LoadOutcome(layer.file, status, *report);
        if (!UsableOutcome(outcome)) return ReportLoadFailure(layer.file, status, *report);
        warnings.emplace_back(layer.file, LoadWarnings(layer.file, status, *report, layer.drawing->get()));
        // A stack of a board's files often holds an empty one (no paste on
        // the bottom): it is left out, with its warning.
        if (outcome == FILTER_OUTCOME_EMPTY) continue;
        int32_t unit = layer.drawing->get()->unit;
        // A host-way load does not record the unit in the drawing: the report has it.
        if (unit == DRAWING_UNIT_NONE && report->unitsDeclared) unit = report->units;
        layer.unit = unit;
        layer.mmPerUnit = unit == DRAWING_UNIT_MM ? 1.0 : 25.4;
        arguments.push_back(argument);
        functions.push_back(ReportedFileFunction(*report));
        layers.push_back(std::move(layer));
    }
    IdentifyStack(layers, functions);
    int unknown = 0;
    for (size_t i = 0; i < layers.size(); i++) {
        StackLayer& layer = layers[i];
        layer.style = DefaultStyle(layer.identity, HasTypeColour(layer.identity) ? 0 : unknown++);
        double opacity = layer.style.opacity;
        if (!arguments[i].colour.empty()) ParseColour(arguments[i].colour, layer.style.rgb, &opacity);
        if (!arguments[i].opacity.empty()) ParseOpacity(arguments[i].opacity, opacity);
        layer.style.opacity = opacity;
    }
    if (options.orderAuto) {
        // A layer nothing places is painted with the drawings, and said so.
        for (const StackLayer& layer : layers) {
            if (layer.identity.type != LayerType::kOther || layer.identity.note.empty()) continue;
            std::fprintf(stderr, "gbrtool: %s: warning: not identified (%s); painted after the board's layers\n",
                         layer.file.c_str(), layer.identity.note.c_str());
        }
        std::stable_sort(layers.begin(), layers.end(), [&options](const StackLayer& a, const StackLayer& b) {
            return PaintRank(a.identity, options.mirror) < PaintRank(b.identity, options.mirror);
        });
    }
    // Holes go through every layer: drill layers are painted last, over the
    // copper, in the order given.
    std::stable_partition(layers.begin(), layers.end(), [](const StackLayer& layer) {
        return layer.drawing->get()->source != DRAWING_SOURCE_EXCELLON;
    });
    return 0;
}

int RenderStack(const FilterLibrary& filter, const RenderOptions& options) {
    const int32_t geometry = options.hostSemantics ? DRAWING_GEOMETRY_HOST : kToolGeometry;
    std::vector<StackLayer> layers;
    // Every file's warnings, printed once the picture is written.
    StackWarnings warnings;
    if (int failed = LoadStack(filter, options, layers, warnings)) return failed;
    // Only empty layers: a picture of the background, about the origin.
    double extent[4] = {0, 0, 0, 0};
    if (!layers.empty() && !StackExtent(layers, extent)) return ReportStatus(layers[0].file, VECTOR_E_EMPTY);
    StackView view;
    if (!SizeView(options, extent, view)) return 1;
    view.mirror = options.mirror;
    view.antialias = options.antialias;
    view.background = options.background;
    // The files' warnings follow a picture that was written.
    auto written = [&warnings]() {
        for (const auto& [file, list] : warnings) PrintWarnings(file, list);
        return 0;
    };
    std::string error;
    if (options.format == Format::kPng) {
        PngStream png(options.output);
        const int32_t status = PaintStackPng(layers, view, png, error);
        if (status == 0) return ReportOutputFailure(options.output, png.failureStatus(), png.error());
        if (status != 1) return ReportStatus(error, status);
        if (!png.Commit()) return ReportOutputFailure(options.output, kStatusWriteFailed, png.error());
        if (!png.toStdout()) {
            std::printf("wrote %s (%d x %d pixels)\n", options.output.c_str(), view.width, view.height);
        }
        return written();
    }
    // A physical page shows the bordered extent itself, not a pixel shape.
    const bool physical = geometry == DRAWING_GEOMETRY_EXACT;
    if (physical) BorderedFrame(options, extent, view.frame);
    const int32_t unit = !layers.empty() && layers[0].unit == DRAWING_UNIT_MM ? DRAWING_UNIT_MM : DRAWING_UNIT_INCH;
    const VectorFormat format = options.format == Format::kPdf ? VectorFormat::kPdf : VectorFormat::kSvg;
    const int32_t status = PaintStackVector(layers, view, format, options.output, physical, unit, error);
    if (status == kStatusOpenFailed || status == kStatusWriteFailed) return ReportOutputFailure(options.output, status, error);
    if (status != 1) return ReportStatus(error, status);
    if (options.output != "-") {
        const double spanX = view.frame[2] - view.frame[0], spanY = view.frame[3] - view.frame[1];
        if (!physical) {
            std::printf("wrote %s (%d x %d)\n", options.output.c_str(), view.width, view.height);
        } else if (unit == DRAWING_UNIT_MM) {
            std::printf("wrote %s (%s x %s mm)\n", options.output.c_str(), MmText(spanX).c_str(),
                        MmText(spanY).c_str());
        } else {
            std::printf("wrote %s (%s x %s in)\n", options.output.c_str(), MmText(spanX / 25.4).c_str(),
                        MmText(spanY / 25.4).c_str());
        }
    }
    return written();
}

// The board view of a package: its layers for the side asked, in the
// board's colours, cut to its shape, in the frame of that shape.
int RenderBoard(const FilterLibrary& filter, const RenderOptions& options) {
    BoardRequest request;
    for (const LayerArgument& input : options.layers) request.inputs.push_back(input.file);
    request.side = options.board;
    request.geometry = kToolGeometry;
    BoardPlan plan;
    plan.colours = options.colours;
    if (options.backgroundGiven) plan.colours.background = options.background;
    double extent[4];
    if (const int failed = BuildBoardPlan(filter, request, plan, extent)) return failed;
    StackView view;
    if (!SizeView(options, extent, view)) return 1;
    view.mirror = options.board == BoardSide::kBottom;
    view.antialias = options.antialias;
    view.background = plan.colours.background;
    std::string error;
    int32_t status = 1;
    if (options.format == Format::kPng) {
        PngStream png(options.output);
        status = PaintBoardPng(plan, view, png, error);
        if (status == 0) return ReportOutputFailure(options.output, png.failureStatus(), png.error());
        if (status == 1 && !png.Commit()) return ReportOutputFailure(options.output, kStatusWriteFailed, png.error());
        if (status == 1 && !png.toStdout()) {
            std::printf("wrote %s (%d x %d pixels)\n", options.output.c_str(), view.width, view.height);
        }
    } else {
        BorderedFrame(options, extent, view.frame);
        const VectorFormat format = options.format == Format::kPdf ? VectorFormat::kPdf : VectorFormat::kSvg;
        status = PaintBoardVector(plan, view, format, options.output, error);
        if (status == kStatusOpenFailed || status == kStatusWriteFailed) {
            return ReportOutputFailure(options.output, status, error);
        }
        if (status == 1 && options.output != "-") {
            std::printf("wrote %s (%s x %s mm)\n", options.output.c_str(),
                        MmText(view.frame[2] - view.frame[0]).c_str(), MmText(view.frame[3] - view.frame[1]).c_str());
        }
    }
    if (status != 1) return ReportStatus(error, status);
    for (StackLayer& layer : plan.layers) PrintWarnings(layer.file, layer.warnings);
    return 0;
}

}  // namespace

int RunRender(const Arguments& args) {
    RenderOptions options;
    if (int usage = ParseOptions(args, options)) return usage;
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;
    if (options.board != BoardSide::kNone) return RenderBoard(filter, options);
    if (TakesHostPath(options)) {
        FileReport report;
        const int result = RenderHostPath(filter, options, report);
        if (result != kRenderEmptyLayer) {
            if (result == 0) ReportLoadWarnings(options.layers[0].file, 1, *report);
            return result;
        }
    }
    return RenderStack(filter, options);
}
