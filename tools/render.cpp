// gbrtool render FILE -o OUT.png|OUT.svg [--width W] [--height H] [--antialias]
//
// PNG: fltLoad in bitmap mode; the rows the filter delivers (top line first)
// go straight into the PNG as they arrive, so the tool holds one row at a
// time. SVG: the drawing is loaded in drawing mode and painted through the
// engine's painter onto a Cairo SVG surface.
//
// Size: with both width and height the drawing is fitted into them; with
// one, the other follows the drawing's aspect (which takes one load in
// drawing mode to measure it); with neither, 1024 pixels wide.
#include <cairo-svg.h>
#include <cairo.h>
#include <png.h>

#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "load_report.h"
#include "host/kernel.h"
#include "host/vector.h"
#include "tooling.h"

namespace {

constexpr int32_t kDefaultWidth = 1024;
// zlib's fastest level (see WriteHeader).
constexpr int kCompressionLevel = 1;
constexpr int32_t kStatusWriteFailed = -5;

struct RenderOptions {
    std::string input;
    std::string output;
    int32_t width = 0;   // 0: not given
    int32_t height = 0;  // 0: not given
    bool antialias = false;
    bool svg = false;
};

// Reads the arguments; returns 0 when they are complete, else the usage
// error's exit status (printed).
int ParseOptions(const Arguments& args, RenderOptions& options) {
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        std::string name = arg, value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "-o" || name == "--output") {
            if (!takeValue()) return UsageError("render: " + name + " needs a file name");
            options.output = value;
        } else if (name == "--width" || name == "--height") {
            if (!takeValue()) return UsageError("render: " + name + " needs a number of pixels");
            int32_t pixels = 0;
            if (!ParsePixels(value, pixels)) {
                return UsageError("render: " + name + " takes a positive number of pixels, not '" + value + "'");
            }
            (name == "--width" ? options.width : options.height) = pixels;
        } else if (name == "--antialias" && !hasValue) {
            options.antialias = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("render: unknown option '" + arg + "'");
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            return UsageError("render takes one FILE");
        }
    }
    if (options.input.empty()) return UsageError("render needs a FILE");
    if (options.output.empty()) return UsageError("render needs -o OUT.png or -o OUT.svg");
    if (EndsWithIgnoringCase(options.output, ".svg")) {
        options.svg = true;
    } else if (!EndsWithIgnoringCase(options.output, ".png")) {
        return UsageError("render writes .png or .svg files, not '" + options.output + "'");
    }
    return 0;
}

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
        std::fprintf(stderr,
                     "gbrtool: %s: the drawing is %.3g times as %s as it is %s: %d pixels %s would make it %.3g pixels "
                     "%s; give both --width and --height\n",
                     file.c_str(), tall ? spanY / spanX : spanX / spanY, tall ? "tall" : "wide", tall ? "wide" : "tall",
                     tall ? width : height, tall ? "wide" : "tall", derived, tall ? "tall" : "wide");
        return kStatusSizeReported;
    }
    (tall ? height : width) = Pixels(derived);
    return 1;
}

// The status of fltLoad in bitmap mode in words. -4 there can only be the
// kernel's refusal of the bitmap's size.
int ReportLoad(const std::string& file, int32_t status) {
    if (status == KERNEL_E_LIMIT) {
        std::fprintf(stderr, "gbrtool: %s: bitmap larger than the kernel allows (%d)\n", file.c_str(), status);
        return 1;
    }
    return ReportLoadFailure(file, status);
}

// The PNG written row by row from the filter's callback. libpng reports
// errors with longjmp: every setjmp sits in a function of its own that
// holds no object with a destructor, so the jump never crosses C++ frames
// or the filter.
class PngWriter {
public:
    PngWriter(std::string path, int32_t width, int32_t height) : path_(std::move(path)), width_(width), height_(height) {}
    ~PngWriter() {
        Close();
        if (!complete_ && opened_) std::remove(path_.c_str());
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool complete() const { return complete_; }
    const std::string& error() const { return error_; }

    // The filter's RowCallback: user is the writer.
    static int32_t Receive(uintptr_t, BitmapRecord*, uint8_t* row, int32_t flags, int32_t, int32_t count,
                           uintptr_t user) {
        auto* writer = reinterpret_cast<PngWriter*>(user);
        if (count != 1 || !row) return kStatusWriteFailed;
        if ((flags & ROW_FLAG_FIRST) && !writer->Begin()) return kStatusWriteFailed;
        if (!writer->png_) return kStatusWriteFailed;
        writer->ToRgb(row);
        if (!writer->WriteRow()) return kStatusWriteFailed;
        if ((flags & ROW_FLAG_LAST) && !writer->Finish()) return kStatusWriteFailed;
        return 1;
    }

private:
    static void OnError(png_structp png, png_const_charp message) {
        auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
        writer->error_ = message ? message : "libpng error";
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    bool Begin() {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) {
            error_ = std::strerror(errno);
            return false;
        }
        opened_ = true;
        rgb_.assign(static_cast<size_t>(width_) * 3, 0);
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
        if (!png_) {
            error_ = "out of memory";
            return false;
        }
        info_ = png_create_info_struct(png_);
        if (!info_) {
            error_ = "out of memory";
            return false;
        }
        return WriteHeader();
    }

    bool WriteHeader() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_init_io(png_, file_);
        png_set_compression_level(png_, kCompressionLevel);
        // No row filter: the pictures are large areas of one colour, whose
        // lines zlib's fastest level matches against the line above and
        // the pixel before at little cost; a filter would cost a pass over
        // every row for no smaller file.
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png_, info_);
        return true;
    }

    // The delivered row holds B, G, R bytes.
    void ToRgb(const uint8_t* row) {
        uint8_t* out = rgb_.data();
        const uint8_t* const end = row + 3 * static_cast<size_t>(width_);
        for (; row < end; row += 3, out += 3) {
            const uint8_t blue = row[0], green = row[1], red = row[2];
            out[0] = red;
            out[1] = green;
            out[2] = blue;
        }
    }

    bool WriteRow() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_row(png_, rgb_.data());
        return true;
    }

    bool Finish() {
        if (!WriteEnd()) return false;
        Close();
        if (!error_.empty()) return false;
        complete_ = true;
        return true;
    }

    bool WriteEnd() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_end(png_, info_);
        return true;
    }

    void Close() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
        if (file_ && std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
        file_ = nullptr;
    }

    std::string path_;
    int32_t width_, height_;
    FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<uint8_t> rgb_;
    std::string error_;
    bool opened_ = false;
    bool complete_ = false;
};

int RenderPng(const FilterLibrary& filter, const RenderOptions& options, int32_t width, int32_t height) {
    PngWriter writer(options.output, width, height);
    BitmapRecord caller;
    std::memset(&caller, 0, sizeof caller);
    ResolutionRecord resolution{0, 96, 96, 0};
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = options.input.c_str();
    request.bitmap = &caller;
    request.rowCallback = PngWriter::Receive;
    request.userValue = reinterpret_cast<uintptr_t>(&writer);
    request.width = width;
    request.height = height;
    request.paintOption = options.antialias ? 1 : 0;
    request.mode = LOAD_MODE_BITMAP;
    request.resolution = &resolution;
    const int32_t status = filter.load(&request);
    if (status == kStatusWriteFailed) return ReportStatus(options.output, status, writer.error());
    if (status != 1) return ReportLoad(options.input, status);
    // The filter delivers the rows whatever the painting did.
    if (VectorLastPaintStatus() == VECTOR_E_BUDGET) {
        std::remove(options.output.c_str());
        return ReportStatus(options.input, VECTOR_E_BUDGET);
    }
    if (!writer.complete()) return ReportStatus(options.output, kStatusWriteFailed, "not every row arrived");
    std::printf("wrote %s (%d x %d pixels)\n", options.output.c_str(), width, height);
    return 0;
}

int RenderSvg(DrawingHandle* drawing, const RenderOptions& options, int32_t width, int32_t height) {
    // Cairo's SVG surface aborts the process when painted at about 25
    // million pixels a side.
    if (width > kLongestDerivedSide || height > kLongestDerivedSide) {
        std::fprintf(stderr, "gbrtool: %s: an SVG picture of %d x %d is larger than %.0f a side\n",
                     options.output.c_str(), width, height, kLongestDerivedSide);
        return 1;
    }
    cairo_surface_t* surface = cairo_svg_surface_create(options.output.c_str(), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return ReportStatus(options.output, -14);
    }
    cairo_t* cr = cairo_create(surface);
    const uint32_t background = VectorGetBackgroundColor(drawing);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    drawing->paintOption = options.antialias ? 1 : 0;
    const int32_t status = VectorPaintCairo(cr, drawing, width, height);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != 1) {
        std::remove(options.output.c_str());
        return ReportStatus(options.output, status);
    }
    if (written != CAIRO_STATUS_SUCCESS) {
        return ReportStatus(options.output, kStatusWriteFailed, cairo_status_to_string(written));
    }
    std::printf("wrote %s (%d x %d)\n", options.output.c_str(), width, height);
    return 0;
}


int RenderFile(const RenderOptions& options) {
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;

    int32_t width = options.width, height = options.height;
    const bool measure = width == 0 || height == 0;
    if (options.svg || measure) {
        EngineDrawingHolder drawing;
        const int32_t status = LoadDrawing(filter, options.input, drawing.get());
        if (status != 1) return ReportLoadFailure(options.input, status);
        if (measure) {
            const int32_t measured = CompleteSize(options.input, drawing.get(), width, height);
            if (measured == kStatusSizeReported) return 1;
            if (measured != 1) return ReportStatus(options.input, measured);
        }
        if (options.svg) return RenderSvg(drawing.get(), options, width, height);
    }
    return RenderPng(filter, options, width, height);
}

}  // namespace

int RunRender(const Arguments& args) {
    RenderOptions options;
    if (int usage = ParseOptions(args, options)) return usage;
    const int result = RenderFile(options);
    if (result == 0) ReportLoadWarnings(options.input, nullptr);
    return result;
}
