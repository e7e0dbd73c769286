/*
 * Writes a compared DiffGrid as a PNG, SVG or PDF picture in the colours of DiffColours.
 * WriteDiffPicture sends PNG to a writer that streams one row at a time, and the other formats to
 * a cairo page of the frame's real size, into which the pixels go as a stack of images. ColourOf
 * decides each pixel for both paths, so the formats agree. Both commit the output only after
 * everything was written, and return 1 for success or a failure status with error set.
 */
#include "diff_picture.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_sink.h"
#include "output_file.h"
#include "pngstream.h"
#include "tooling.h"

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerMm = 72.0 / kMmPerInch;
// The pixels of a page are embedded in images of at most this many.
constexpr size_t kPagePiece = size_t{16} << 20;

// Returns 0xRRGGBB. A pixel inked by one revision only takes that revision's colour just when
// kChanged is set: bits 1 (old, within the tolerance) and 3 (both) give the common colour, 5 gives
// old and 6 gives new.
uint32_t ColourOf(uint8_t bits, const DiffColours& colours) {
    const uint8_t inked = bits & (kInOld | kInNew);
    if (inked == 0) return colours.background;
    if (inked == (kInOld | kInNew) || !(bits & kChanged)) return colours.both;
    return inked == kInOld ? colours.old : colours.neu;
}

int32_t WritePng(const DiffGrid& grid, const DiffColours& colours, const std::string& output, std::string& error) {
    PngStream png(output);
    std::vector<uint8_t> rgb(static_cast<size_t>(grid.width) * 3);
    bool ok = png.Begin(grid.width, grid.height);
    if (!ok) {
        error = png.error();
        return png.failureStatus();
    }
    for (int32_t y = 0; y < grid.height && ok; y++) {
        const uint8_t* row = grid.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(grid.width);
        for (int32_t x = 0; x < grid.width; x++) {
            const uint32_t c = ColourOf(row[x], colours);
            rgb[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(c >> 16);
            rgb[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(c >> 8);
            rgb[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(c);
        }
        ok = png.WriteRow(rgb.data());
    }
    // The order matters and stops at the first failure: Commit is reached only once all rows and
    // the end of the PNG have been written.
    if (!ok || !png.Finish() || !png.Commit()) {
        error = png.error();
        return kStatusWriteFailed;
    }
    return 1;
}

// Paints rows [top, top + rows) of the picture as one image at its place.
cairo_status_t PaintPiece(cairo_t* cr, const DiffGrid& grid, const DiffColours& colours, int32_t top, int32_t rows) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, grid.width, rows);
    cairo_status_t status = cairo_surface_status(image);
    if (status == CAIRO_STATUS_SUCCESS) {
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int32_t y = 0; y < rows; y++) {
            // Rows are found by cairo's own stride, which may be larger than the width times four
            // bytes.
            auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            const uint8_t* in = grid.pixels.data() + static_cast<size_t>(top + y) * static_cast<size_t>(grid.width);
            // An RGB24 pixel is a 32-bit word in native byte order with red, green and blue in its
            // low 24 bits, so the colour is stored as it is.
            for (int32_t x = 0; x < grid.width; x++) out[x] = ColourOf(in[x], colours);
        }
        // Tells cairo that the pixels were changed behind its back, before it uses the image as a
        // source.
        cairo_surface_mark_dirty(image);
        cairo_set_source_surface(cr, image, 0.0, top);
        // Keeps pixels as sharp squares when scaled; a smoothing filter would blend neighbours
        // into colours that mean nothing here.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, 0.0, top, grid.width, rows);
        cairo_fill(cr);
        status = cairo_status(cr);
    }
    // Drops only this function's reference; cairo keeps the image alive as long as the context
    // still uses it as its source.
    cairo_surface_destroy(image);
    return status;
}

// The page: an SVG in millimetres, a PDF in points, of the frame's size.
int32_t WritePage(const DiffGrid& grid, const DiffColours& colours, DiffFormat format, const std::string& output,
                  std::string& error) {
    OutputFile out(output);
    FILE* file = out.OpenStream();
    if (!file) {
        error = out.error();
        return kStatusOpenFailed;
    }
    // cairo writes through this until the surface is finished, so sink and file must both outlive
    // that call.
    FileSink sink{file};
    const double widthMm = grid.width * grid.pixelMm, heightMm = grid.height * grid.pixelMm;
    const double perMm = format == DiffFormat::kPdf ? kPointsPerMm : 1.0;
    cairo_surface_t* surface =
        format == DiffFormat::kPdf
            ? cairo_pdf_surface_create_for_stream(WriteToFile, &sink, widthMm * perMm, heightMm * perMm)
            : cairo_svg_surface_create_for_stream(WriteToFile, &sink, widthMm, heightMm);
    if (format == DiffFormat::kSvg) cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_MM);
    cairo_t* cr = cairo_create(surface);
    // Makes one user unit one pixel, so PaintPiece can work in pixel coordinates. In a PDF, 1000
    // pixels of 0.0254 mm are 25.4 mm and come out 72 points wide.
    cairo_scale(cr, grid.pixelMm * perMm, grid.pixelMm * perMm);
    // Whole rows per image, at least one even if a single row exceeds kPagePiece: a width of 10000
    // gives 16777216 / 10000 = 1677 rows. The width must not be 0.
    const int32_t pieceRows =
        static_cast<int32_t>(std::clamp<size_t>(kPagePiece / static_cast<size_t>(grid.width), 1, 1 << 30));
    cairo_status_t painted = CAIRO_STATUS_SUCCESS;
    for (int32_t top = 0; top < grid.height && painted == CAIRO_STATUS_SUCCESS; top += pieceRows) {
        painted = PaintPiece(cr, grid, colours, top, std::min(pieceRows, grid.height - top));
    }
    // Finishing makes cairo write out what it still holds, so it comes before the status is read
    // and before the file is closed.
    cairo_surface_finish(surface);
    cairo_destroy(cr);
    cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (written == CAIRO_STATUS_SUCCESS) written = painted;
    // Standard output is flushed but left open, as it is not ours to close. Either call can reveal
    // a write error that buffering had hidden.
    const bool closed = out.toStdout() ? std::fflush(file) == 0 : std::fclose(file) == 0;
    if (written != CAIRO_STATUS_SUCCESS || sink.error != 0 || !closed) {
        // The sink's own error comes first, since it names the system's cause where cairo would
        // report only a general write failure.
        error = sink.error != 0 ? std::strerror(sink.error)
                : written != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(written)
                                                  : std::strerror(errno);
        return kStatusWriteFailed;
    }
    if (!out.Commit()) {
        error = out.error();
        return kStatusWriteFailed;
    }
    return 1;
}

}  // namespace

// Matches lower case only: "PNG" gives kNone, which ParseDiffOptions turns into a usage error.
DiffFormat DiffFormatNamed(const std::string& name) {
    if (name == "png") return DiffFormat::kPng;
    if (name == "svg") return DiffFormat::kSvg;
    if (name == "pdf") return DiffFormat::kPdf;
    return DiffFormat::kNone;
}

// Ignores case, unlike DiffFormatNamed: "BOARD.PDF" is a PDF. kNone makes CheckDiffOutput refuse
// the name.
DiffFormat DiffFormatOfName(const std::string& path) {
    for (DiffFormat format : {DiffFormat::kPng, DiffFormat::kSvg, DiffFormat::kPdf}) {
        if (EndsWithIgnoringCase(path, DiffFormatEnding(format))) return format;
    }
    return DiffFormat::kNone;
}

const char* DiffFormatEnding(DiffFormat format) {
    switch (format) {
        case DiffFormat::kSvg: return ".svg";
        case DiffFormat::kPdf: return ".pdf";
        default: return ".png";
    }
}

// Expects a settled format: whatever is not PNG goes to WritePage, so kNone must have been
// replaced by CheckDiffOutput before.
int32_t WriteDiffPicture(const DiffGrid& grid, const DiffColours& colours, DiffFormat format,
                         const std::string& output, std::string& error) {
    if (format == DiffFormat::kPng) return WritePng(grid, colours, output, error);
    return WritePage(grid, colours, format, output, error);
}
