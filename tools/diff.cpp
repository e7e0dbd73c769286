// gbrtool diff OLD NEW -o DIFF.png|DIFF.svg [--dpi D] [--border LEN] [colours]
//
// Loads both files in drawing mode and paints each, aliased, into the same
// frame (the union of their extents, at D pixels per inch) with the
// engine's VectorPaintCairoWindow, band by band. A pixel is ink where a
// drawing painted anything but its background. The picture shows ink only
// OLD has, ink only NEW has and ink both have in three colours; stdout gets
// one line: the areas removed and added, and the number of changed places
// (changed pixels within about 0.25 mm of each other count as one place).
// Exit status as diff's: 0 the same at this resolution, 1 different, 2
// trouble.
#include <cairo-svg.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "gerber_scan.h"
#include "load_report.h"
#include "output_file.h"
#include "host/vector.h"
#include "layerstyle.h"
#include "tooling.h"

namespace {

constexpr int kSame = 0, kDifferent = 1, kTrouble = 2;
constexpr double kMmPerInch = 25.4;
constexpr double kDefaultDpi = 1000.0;
// Without --dpi the resolution is lowered until the longer side fits this.
constexpr double kDefaultLongestSide = 4000.0;
constexpr double kMaxSide = 32767.0;            // one Cairo image surface
constexpr double kMaxPixels = 200.0 * 1000 * 1000;  // the picture is held whole
constexpr int32_t kBandRows = 256;
// Changed pixels closer than this count as one changed place.
constexpr double kPlaceMm = 0.25;

// Colours 0xRRGGBB.
struct DiffOptions {
    std::string oldFile, newFile, output;
    double dpi = 0.0;  // 0: the default
    Border border;
    uint32_t oldColor = 0xD62728;   // only in OLD: removed (red)
    uint32_t newColor = 0x2CA02C;   // only in NEW: added (green)
    uint32_t bothColor = 0x9A9A9A;  // in both (grey)
    uint32_t background = 0xFFFFFF;
    bool svg = false;
    int32_t geometry = kToolGeometry;
};

int ParseOptions(const Arguments& args, DiffOptions& options) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        OptionWord option(args, i);
        const std::string& name = option.name;
        const std::string& value = option.value;
        if (name == "-o" || name == "--output") {
            if (!option.Take()) return UsageError("diff: " + name + " needs a file name");
            options.output = value;
        } else if (name == "--dpi") {
            if (!option.Take() || !ParseNumber(value, options.dpi) || !(options.dpi > 0.0)) {
                return UsageError("diff: --dpi takes a positive number of pixels per inch");
            }
        } else if (name == "--border") {
            if (!option.Take() || !ParseBorder(value, options.border)) {
                return UsageError("diff: --border takes a length such as 2mm, 0.1in or 5%, or 0");
            }
        } else if (name == "--old-color" || name == "--new-color" || name == "--both-color" ||
                   name == "--background") {
            uint32_t* target = name == "--old-color"    ? &options.oldColor
                               : name == "--new-color"  ? &options.newColor
                               : name == "--both-color" ? &options.bothColor
                                                        : &options.background;
            if (!option.Take() || !ParseColour(value, *target, nullptr)) {
                return UsageError("diff: " + name + " takes a colour: #RRGGBB or a name such as red");
            }
        } else if (name == "--host-semantics" && !option.hasValue) {
            options.geometry = DRAWING_GEOMETRY_HOST;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("diff: unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return UsageError("diff takes two files, OLD and NEW");
    options.oldFile = files[0];
    options.newFile = files[1];
    if (options.output.empty()) return UsageError("diff needs -o DIFF.png or -o DIFF.svg");
    if (EndsWithIgnoringCase(options.output, ".svg")) {
        options.svg = true;
    } else if (!EndsWithIgnoringCase(options.output, ".png")) {
        return UsageError("diff writes .png or .svg files, not '" + options.output + "'");
    }
    return 0;
}

// One side of the comparison: its drawing, whether it draws anything, and
// its extent in mm.
struct Side {
    EngineDrawingHolder drawing;
    bool empty = false;
    double mmPerUnit = kMmPerInch;
    double extentMm[4] = {};
};

// Loads file; false (reported) when it cannot be compared. An empty layer
// is an empty side, not an error.
bool LoadSide(const FilterLibrary& filter, const std::string& file, int32_t geometry, Side& side) {
    const int32_t status = LoadDrawing(filter, file, side.drawing.get(), geometry);
    if (status == 0) {
        GerberScan scan;
        std::string error;
        if (ScanGerberFile(file, scan, error) && scan.gerberCommands) {
            side.empty = true;
            return true;
        }
    }
    if (status != 1) {
        ReportLoadFailure(file, status);
        return false;
    }
    ReportLoadWarnings(file, side.drawing.get());
    DrawingHandle* d = side.drawing.get();
    bool mm = d->unit == DRAWING_UNIT_MM;
    if (d->unit == DRAWING_UNIT_NONE) {
        // A host-way load does not record the unit: the file declares it.
        GerberScan scan;
        std::string error;
        mm = ScanGerberFile(file, scan, error) && scan.units == "mm";
    }
    side.mmPerUnit = mm ? 1.0 : kMmPerInch;
    double bounds[4];
    if (VectorObjectCount(d) == 0 || VectorGetExtent(d, bounds) != 1) {
        side.empty = true;
        return true;
    }
    for (int i = 0; i < 4; i++) side.extentMm[i] = bounds[i] * side.mmPerUnit;
    return true;
}

struct Frame {
    double windowMm[4];  // the world rectangle painted, mm
    int32_t width = 0, height = 0;
    double dpi = 0.0;
};

// Paints side's rows [top, top + rows) of the frame into mask (1 where the
// drawing put ink), through a band surface the caller lends.
bool PaintBand(Side& side, const Frame& frame, cairo_surface_t* band, int32_t top, int32_t rows,
               std::vector<uint8_t>& mask) {
    mask.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(rows), 0);
    if (side.empty) return true;
    DrawingHandle* d = side.drawing.get();
    const uint32_t background = VectorGetBackgroundColor(d);  // 0x00BBGGRR
    cairo_t* cr = cairo_create(band);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_translate(cr, 0.0, -static_cast<double>(top));
    double window[4];
    for (int i = 0; i < 4; i++) window[i] = frame.windowMm[i] / side.mmPerUnit;
    d->paintOption = 0;  // aliased: every pixel ink or not
    const int32_t status = VectorPaintCairoWindow(cr, d, window, frame.width, frame.height);
    cairo_destroy(cr);
    if (status != 1) return false;
    cairo_surface_flush(band);
    const unsigned char* data = cairo_image_surface_get_data(band);
    const int stride = cairo_image_surface_get_stride(band);
    const uint32_t backgroundRgb = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    for (int32_t y = 0; y < rows; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* out = mask.data() + static_cast<size_t>(y) * frame.width;
        for (int32_t x = 0; x < frame.width; x++) out[x] = (row[x] & 0xFFFFFF) != backgroundRgb;
    }
    return true;
}

// Places: 8-connected groups of cells (cell x cell pixels) holding a change.
int64_t CountPlaces(const std::vector<uint8_t>& cells, int32_t columns, int32_t rows) {
    std::vector<uint8_t> seen(cells.size(), 0);
    std::vector<int64_t> stack;
    int64_t places = 0;
    for (size_t start = 0; start < cells.size(); start++) {
        if (!cells[start] || seen[start]) continue;
        places++;
        seen[start] = 1;
        stack.push_back(static_cast<int64_t>(start));
        while (!stack.empty()) {
            const int64_t at = stack.back();
            stack.pop_back();
            const int32_t cx = static_cast<int32_t>(at % columns), cy = static_cast<int32_t>(at / columns);
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    const int32_t nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
                    const size_t next = static_cast<size_t>(ny) * columns + nx;
                    if (cells[next] && !seen[next]) {
                        seen[next] = 1;
                        stack.push_back(static_cast<int64_t>(next));
                    }
                }
            }
        }
    }
    return places;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int32_t width, int32_t height,
              std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        error = image.message[0] ? image.message : "libpng could not write it";
        return false;
    }
    return true;
}

// The picture as an image in an SVG of the frame's physical size.
bool WriteSvg(const std::string& path, const std::vector<uint8_t>& rgb, const Frame& frame, std::string& error) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, frame.height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(image));
        cairo_surface_destroy(image);
        return false;
    }
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int32_t y = 0; y < frame.height; y++) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        const uint8_t* in = rgb.data() + static_cast<size_t>(y) * frame.width * 3;
        for (int32_t x = 0; x < frame.width; x++, in += 3) row[x] = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    }
    cairo_surface_mark_dirty(image);
    // The surface's numbers are millimetres, its document unit.
    const double pixelMm = kMmPerInch / frame.dpi;
    cairo_surface_t* svg = cairo_svg_surface_create(path.c_str(), frame.width * pixelMm, frame.height * pixelMm);
    cairo_svg_surface_set_document_unit(svg, CAIRO_SVG_UNIT_MM);
    cairo_t* cr = cairo_create(svg);
    cairo_scale(cr, pixelMm, pixelMm);
    cairo_set_source_surface(cr, image, 0.0, 0.0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_finish(svg);
    const cairo_status_t status = cairo_surface_status(svg);
    cairo_surface_destroy(svg);
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void PutColor(uint8_t* out, uint32_t color) {
    out[0] = static_cast<uint8_t>(color >> 16);
    out[1] = static_cast<uint8_t>(color >> 8);
    out[2] = static_cast<uint8_t>(color);
}

}  // namespace

int RunDiff(const Arguments& args) {
    DiffOptions options;
    if (ParseOptions(args, options) != 0) return kTrouble;
    FilterLibrary filter;
    if (!OpenFilter(filter)) return kTrouble;
    Side sides[2];
    if (!LoadSide(filter, options.oldFile, options.geometry, sides[0]) ||
        !LoadSide(filter, options.newFile, options.geometry, sides[1])) {
        return kTrouble;
    }

    // The frame: the union of both extents and the border.
    Frame frame;
    bool any = false;
    for (const Side& side : sides) {
        if (side.empty) continue;
        if (!any) {
            std::copy(side.extentMm, side.extentMm + 4, frame.windowMm);
        } else {
            frame.windowMm[0] = std::min(frame.windowMm[0], side.extentMm[0]);
            frame.windowMm[1] = std::min(frame.windowMm[1], side.extentMm[1]);
            frame.windowMm[2] = std::max(frame.windowMm[2], side.extentMm[2]);
            frame.windowMm[3] = std::max(frame.windowMm[3], side.extentMm[3]);
        }
        any = true;
    }
    if (!any) {
        std::printf("no differences: both files draw nothing; no picture written\n");
        return kSame;
    }
    const double border = BorderMm(options.border, frame.windowMm);
    frame.windowMm[0] -= border;
    frame.windowMm[1] -= border;
    frame.windowMm[2] += border;
    frame.windowMm[3] += border;
    const double spanX = std::max(frame.windowMm[2] - frame.windowMm[0], 0.0) / kMmPerInch;
    const double spanY = std::max(frame.windowMm[3] - frame.windowMm[1], 0.0) / kMmPerInch;
    frame.dpi = options.dpi > 0.0 ? options.dpi : kDefaultDpi;
    if (options.dpi <= 0.0 && std::max(spanX, spanY) * frame.dpi > kDefaultLongestSide) {
        frame.dpi = kDefaultLongestSide / std::max(spanX, spanY);
    }
    const double w = std::max(1.0, std::ceil(spanX * frame.dpi - 1e-9));
    const double h = std::max(1.0, std::ceil(spanY * frame.dpi - 1e-9));
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        std::fprintf(stderr,
                     "gbrtool: diff: %.0f x %.0f pixels at %g dpi is more than a diff picture holds (%.0f pixels a "
                     "side, %.0f million in all); choose a lower --dpi\n",
                     w, h, frame.dpi, kMaxSide, kMaxPixels / 1e6);
        return kTrouble;
    }
    frame.width = static_cast<int32_t>(w);
    frame.height = static_cast<int32_t>(h);
    // Widen the window to the whole pixels, about its centre, so that one
    // pixel is exactly 1/dpi inch both ways.
    const double centreX = frame.windowMm[0] * 0.5 + frame.windowMm[2] * 0.5;
    const double centreY = frame.windowMm[1] * 0.5 + frame.windowMm[3] * 0.5;
    const double pixelMm = kMmPerInch / frame.dpi;
    frame.windowMm[0] = centreX - w * pixelMm * 0.5;
    frame.windowMm[2] = centreX + w * pixelMm * 0.5;
    frame.windowMm[1] = centreY - h * pixelMm * 0.5;
    frame.windowMm[3] = centreY + h * pixelMm * 0.5;

    const int32_t cell = std::max(1, static_cast<int32_t>(std::lround(kPlaceMm / pixelMm)));
    const int32_t cellColumns = (frame.width + cell - 1) / cell, cellRows = (frame.height + cell - 1) / cell;
    std::vector<uint8_t> cells(static_cast<size_t>(cellColumns) * cellRows, 0);
    std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
    int64_t removed = 0, added = 0;

    const int32_t bandRows = std::min(kBandRows, frame.height);
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame.width, bandRows);
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(band);
        std::fprintf(stderr, "gbrtool: diff: cannot make a %d x %d picture: out of memory\n", frame.width, bandRows);
        return kTrouble;
    }
    std::vector<uint8_t> masks[2];
    for (int32_t top = 0; top < frame.height; top += bandRows) {
        const int32_t rows = std::min(bandRows, frame.height - top);
        for (int s = 0; s < 2; s++) {
            if (!PaintBand(sides[s], frame, band, top, rows, masks[s])) {
                cairo_surface_destroy(band);
                std::fprintf(stderr, "gbrtool: %s: painting failed\n", (s ? options.newFile : options.oldFile).c_str());
                return kTrouble;
            }
        }
        for (int32_t y = 0; y < rows; y++) {
            const size_t at = static_cast<size_t>(y) * frame.width;
            uint8_t* out = rgb.data() + (static_cast<size_t>(top + y) * frame.width) * 3;
            uint8_t* cellRow = cells.data() + static_cast<size_t>((top + y) / cell) * cellColumns;
            for (int32_t x = 0; x < frame.width; x++, out += 3) {
                const bool inOld = masks[0][at + x], inNew = masks[1][at + x];
                if (inOld && inNew) {
                    PutColor(out, options.bothColor);
                } else if (inOld) {
                    PutColor(out, options.oldColor);
                    removed++;
                    cellRow[x / cell] = 1;
                } else if (inNew) {
                    PutColor(out, options.newColor);
                    added++;
                    cellRow[x / cell] = 1;
                } else {
                    PutColor(out, options.background);
                }
            }
        }
    }
    cairo_surface_destroy(band);

    std::string error;
    OutputFile output(options.output);
    bool written = output.Open();
    if (!written) {
        error = output.error();
    } else {
        written = options.svg ? WriteSvg(output.path(), rgb, frame, error)
                              : WritePng(output.path(), rgb, frame.width, frame.height, error);
        if (written && !output.Commit()) {
            written = false;
            error = output.error();
        }
    }
    if (!written) {
        std::fprintf(stderr, "gbrtool: %s: writing the output failed: %s\n", options.output.c_str(), error.c_str());
        return kTrouble;
    }
    const int64_t places = CountPlaces(cells, cellColumns, cellRows);
    const double pixelArea = pixelMm * pixelMm;
    std::printf("%s mm² added, %s mm² removed, %lld changed places at %s dpi; wrote %s (%d x %d pixels)\n",
                Fixed(static_cast<double>(added) * pixelArea, 4).c_str(),
                Fixed(static_cast<double>(removed) * pixelArea, 4).c_str(), static_cast<long long>(places),
                Fixed(frame.dpi, frame.dpi == std::floor(frame.dpi) ? 0 : 1).c_str(), options.output.c_str(),
                frame.width, frame.height);
    return added == 0 && removed == 0 ? kSame : kDifferent;
}
