#include "stack.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "file_sink.h"
#include "host/vector.h"
#include "luminance_masks.h"
#include "output_file.h"
#include "physical_svg.h"
#include "progress.h"
#include "stack_parts.h"
#include "stack_pdf.h"
#include "stack_svg.h"
#include "svg_layer_groups.h"

namespace {

// Cairo's largest image surface side.
constexpr int32_t kCairoMaxSide = 32767;
constexpr int32_t kMaxTileSide = kCairoMaxSide - 2 * kTileMargin;
// Pixels of the picture's width times rows one band holds (three bytes
// each). Two bands are held, one being written while the next is painted.
constexpr int64_t kBandPixels = int64_t{4} << 20;
// Vector pages: device pixels per drawing unit the painter fits into (a
// micrometre, a ten-thousandth of an inch), and the most pixels on a side
// (the painter's coordinates stay well inside Cairo's fixed-point range).
// Cairo keeps path coordinates in 1/256 of a page unit, so an SVG page is
// written in these pixels and scaled to drawing units by a group around
// its content: a page in drawing units would round an inch file's
// coordinates to 1/256 inch.
constexpr double kVectorPixelsPerMm = 1000.0;
constexpr double kVectorPixelsPerInch = 10000.0;
constexpr double kVectorMaxPixels = 1.0e6;
// What a vector surface cannot write as vectors it writes as an image (no
// layer's painting asks for one: clear artwork is a mask): of this many
// pixels a millimetre on a physical page (about 1000 per inch), else one a
// pixel.
constexpr double kFallbackPixelsPerMm = 40.0;

int32_t EnvironmentSide(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 1 || value > kMaxTileSide) return 0;
    return static_cast<int32_t>(value);
}

// std::lround of a channel value in [0, 255] without a library call: its
// whole part, plus one when the fraction (exact: the value less its whole
// part) is a half or more. A call per channel was a tenth of a render.
inline uint8_t RoundChannel(double value) {
    const auto whole = static_cast<int32_t>(value);
    return static_cast<uint8_t>(whole + (value - whole >= 0.5 ? 1 : 0));
}

// Lays the coverage of one layer (red channel of cells) over the band's RGB
// bytes in the layer's colour. Full coverage of an opaque layer is the
// colour itself (the sum below gives exactly that); any other pixel that
// has the coverage and the colour of the one before it has its result too,
// as runs of one colour under one coverage are most of a picture.
void Blend(const uint8_t* cells, int stride, int columns, int rows, uint8_t* band, size_t bandStride,
           const LayerStyle& style) {
    const double colour[3] = {static_cast<double>((style.rgb >> 16) & 0xFF),
                              static_cast<double>((style.rgb >> 8) & 0xFF), static_cast<double>(style.rgb & 0xFF)};
    const uint8_t solid[3] = {static_cast<uint8_t>(style.rgb >> 16), static_cast<uint8_t>(style.rgb >> 8),
                              static_cast<uint8_t>(style.rgb)};
    const bool opaque = style.opacity == 1.0;
    uint32_t lastKey = 0;  // coverage and colour of the last pixel blended (never 0: coverage 0 is skipped)
    uint8_t last[3] = {0, 0, 0};
    for (int y = 0; y < rows; y++) {
        const auto* cell = reinterpret_cast<const uint32_t*>(cells + static_cast<size_t>(y) * stride);
        uint8_t* out = band + static_cast<size_t>(y) * bandStride;
        for (int x = 0; x < columns; x++, out += 3) {
            const int red = static_cast<int>((cell[x] >> 16) & 0xFF);
            if (red == 0) continue;
            if (opaque && red >= kDarkRed) {
                std::memcpy(out, solid, 3);
                continue;
            }
            const uint32_t key = static_cast<uint32_t>(red) | (static_cast<uint32_t>(out[0]) << 8) |
                                 (static_cast<uint32_t>(out[1]) << 16) | (static_cast<uint32_t>(out[2]) << 24);
            if (key != lastKey) {
                const double weight = std::min(red, kDarkRed) / static_cast<double>(kDarkRed) * style.opacity;
                for (int c = 0; c < 3; c++) {
                    // Between the byte and the colour: in [0, 255].
                    last[c] = RoundChannel(out[c] + (colour[c] - out[c]) * weight);
                }
                lastKey = key;
            }
            std::memcpy(out, last, 3);
        }
    }
}

// Fills rows rows of columns pixels of the band, from out on, with the
// background row's first pixels.
void FillBackground(const std::vector<uint8_t>& row, int32_t columns, int32_t rows, uint8_t* out, size_t bandStride) {
    for (int32_t y = 0; y < rows; y++) {
        std::memcpy(out + static_cast<size_t>(y) * bandStride, row.data(), 3 * static_cast<size_t>(columns));
    }
}

// Paints one layer of a vector page: its coverage, painted as a luminance
// picture into a group of its own, is the mask through which the layer's
// colour is laid over what lies below at the layer's opacity. Clear artwork
// so erases only within its own layer, and the page holds every layer's
// artwork once (LuminanceMasks makes the page read the masks by luminance).
//
// Cairo's vector surfaces leak a snapshot (472 bytes) of every group let go
// before the page is finished: the layer's coverage goes to groups, which
// the caller releases once the page's surface is finished.
int32_t PaintVectorLayer(cairo_t* cr, StackLayer& layer, const StackView& fitted,
                         std::vector<cairo_pattern_t*>& groups) {
    double window[4];
    LayerWindow(layer, fitted.frame, window);
    // The group is pushed, popped and laid through as a mask under the
    // identity transform, the page's transform set inside it: Cairo's SVG
    // surface writes a mask made under a transform with that transform once
    // more (a mirrored page showed its layers unmirrored).
    cairo_matrix_t page;
    cairo_get_matrix(cr, &page);
    cairo_identity_matrix(cr);
    cairo_push_group(cr);
    cairo_set_matrix(cr, &page);
    const int32_t status = VectorPaintCairoWindowCoverage(cr, layer.drawing->get(), window, fitted.width, fitted.height);
    cairo_pattern_t* coverage = cairo_pop_group(cr);
    const uint32_t rgb = layer.style.rgb;
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                          layer.style.opacity);
    if (status == 1) cairo_mask(cr, coverage);
    groups.push_back(coverage);
    cairo_set_matrix(cr, &page);
    return status;
}

// "layer 2/5 top.gtl" for the layer at index.
std::string ProgressPlace(const std::vector<StackLayer>& layers, size_t index) {
    const std::string& file = layers[index].file;
    const size_t slash = file.find_last_of('/');
    return "layer " + std::to_string(index + 1) + "/" + std::to_string(layers.size()) + " " +
           (slash == std::string::npos ? file : file.substr(slash + 1));
}

// A vector page's bytes on their way out, counted for the progress bar
// (Cairo writes most of a page when it is finished).
struct CountedWrite {
    Progress& progress;
    cairo_write_func_t next;
    void* closure;
    uint64_t bytes = 0;
    static cairo_status_t Write(void* self, const unsigned char* data, unsigned int length) {
        auto& counted = *static_cast<CountedWrite*>(self);
        counted.bytes += length;
        counted.progress.Show("writing the page: " + std::to_string(counted.bytes >> 20) + " MB");
        return counted.next(counted.closure, data, length);
    }
};

}  // namespace

bool StackExtent(const std::vector<StackLayer>& layers, double extent[4]) {
    bool any = false;
    for (const StackLayer& layer : layers) {
        double bounds[4];
        if (VectorGetExtent(layer.drawing->get(), bounds) != 1) continue;
        for (double& b : bounds) b *= layer.mmPerUnit;
        if (!any) {
            std::copy(bounds, bounds + 4, extent);
        } else {
            extent[0] = std::min(extent[0], bounds[0]);
            extent[1] = std::min(extent[1], bounds[1]);
            extent[2] = std::max(extent[2], bounds[2]);
            extent[3] = std::max(extent[3], bounds[3]);
        }
        any = true;
    }
    return any;
}

TileSize TileSizeFor(int32_t width, int32_t height) {
    if (const int32_t forced = EnvironmentSide("GBRTOOL_TILE")) return {std::min(width, forced), std::min(height, forced)};
    const int32_t tiles = (width + kMaxTileSide - 1) / kMaxTileSide;
    const int32_t columns = (width + tiles - 1) / tiles;
    const int32_t bandRows = EnvironmentSide("GBRTOOL_BAND_ROWS");
    // A wide picture's bands still give every worker a strip of its own.
    const int64_t least = int64_t{kMaxWorkers} * kMinStripRows * kStripsPerWorker;
    const int64_t rows =
        bandRows > 0 ? bandRows : std::clamp<int64_t>(std::max(kBandPixels / width, least), 1, kMaxTileSide);
    return {columns, static_cast<int32_t>(std::min<int64_t>(rows, height))};
}

int32_t PaintStackPng(std::vector<StackLayer>& layers, const StackView& view, PngStream& png, std::string& error) {
    const TileSize tile = TileSizeFor(view.width, view.height);
    const size_t bandStride = static_cast<size_t>(view.width) * 3;
    // Band k is painted while the band before it is written by a thread of
    // its own.
    BandPair bands(bandStride * static_cast<size_t>(tile.rows));
    const int32_t m = kTileMargin;
    // A band's rows are painted as strips, several at once: each worker
    // paints its strip's layers into a surface of its own and lays them over
    // the strip's rows of the band, which no other worker touches. A strip
    // gives the pixels a whole band would (each is painted with the margin).
    StripPlan plan;
    if (!PlanStrips(view, plan, error)) return VECTOR_E_NOMEM;
    const unsigned workers = plan.workers;
    const int32_t stripRows = plan.stripRows;
    std::vector<SurfaceOwner>& surfaces = plan.surfaces;
    {
        std::vector<StackLayer*> judged;
        for (StackLayer& layer : layers) judged.push_back(&layer);
        if (const int32_t status = CheckBudgets(judged, view, plan, error); status != 1) return status;
    }
    if (!png.Begin(view.width, view.height)) return 0;
    // A row of the background, which each strip lays under its layers.
    std::vector<uint8_t> background(bandStride);
    for (size_t i = 0; i < bandStride; i += 3) {
        background[i] = static_cast<uint8_t>(view.background >> 16);
        background[i + 1] = static_cast<uint8_t>(view.background >> 8);
        background[i + 2] = static_cast<uint8_t>(view.background);
    }
    // The workers only read the drawings, whose painting option is set here.
    for (StackLayer& layer : layers) layer.drawing->get()->paintOption = view.antialias ? 1 : 0;
    RowWriter writer(png);
    // Progress in pixel rows of each layer; the caller's thread (worker 0)
    // shows it.
    Progress progress(static_cast<uint64_t>(view.width) * static_cast<uint64_t>(view.height) * layers.size());
    const int32_t bandCount = (view.height + tile.rows - 1) / tile.rows;
    for (int32_t y0 = 0, k = 0; y0 < view.height; y0 += tile.rows, k++) {
        const int32_t rows = std::min(tile.rows, view.height - y0);
        uint8_t* const band = bands[k];
        for (int32_t x0 = 0; x0 < view.width; x0 += tile.columns) {
            const int32_t columns = std::min(tile.columns, view.width - x0);
            const int32_t strips = (rows + stripRows - 1) / stripRows;
            // The first failure of a strip in picture order, as one pass
            // from the top would have met it.
            std::vector<int32_t> failed(static_cast<size_t>(strips), 1);
            std::vector<size_t> failedLayer(static_cast<size_t>(strips), 0);
            // Said here too: the workers may take every strip before this
            // thread, the only one that prints, gets one.
            if (!layers.empty()) {
                progress.Show(ProgressPlace(layers, 0) + ", band " + std::to_string(k + 1) + "/" +
                              std::to_string(bandCount));
            }
            RunWorkers(std::min<size_t>(workers, static_cast<size_t>(strips)), static_cast<size_t>(strips),
                       [&](size_t task, unsigned w) {
                cairo_surface_t* surface = surfaces[w].s;
                const uint8_t* cells = cairo_image_surface_get_data(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                const int32_t top = static_cast<int32_t>(task) * stripRows;
                const int32_t count = std::min(stripRows, rows - top);
                uint8_t* const strip = band + static_cast<size_t>(top) * bandStride + static_cast<size_t>(x0) * 3;
                FillBackground(background, columns, count, strip, bandStride);
                for (size_t l = 0; l < layers.size(); l++) {
                    const int32_t status = PaintTile(surface, layers[l], view, x0 - m, y0 + top - m);
                    if (status != 1) {
                        failed[task] = status;
                        failedLayer[task] = l;
                        break;
                    }
                    Blend(cells + static_cast<size_t>(m) * stride + 4 * m, stride, columns, count, strip, bandStride,
                          layers[l].style);
                    progress.Add(static_cast<uint64_t>(columns) * static_cast<uint64_t>(count));
                    progress.Show(ProgressPlace(layers, l) + ", band " + std::to_string(k + 1) + "/" +
                                  std::to_string(bandCount));
                }
            });
            for (size_t s = 0; s < failed.size(); s++) {
                if (failed[s] != 1) {
                    error = layers[failedLayer[s]].file;
                    return failed[s];
                }
            }
        }
        if (!writer.Write(band, bandStride, rows)) return 0;
    }
    return writer.Wait() && png.Finish() ? 1 : 0;
}

// Cairo writes 250 to 330 bytes of SVG for a small disc; no object costs a
// page less than this.
constexpr int64_t kPageBytesPerObject = 256;

int32_t CheckPageSize(const std::vector<DrawingHandle*>& drawings) {
    int64_t objects = 0, allowed = 0;
    for (DrawingHandle* drawing : drawings) {
        const int64_t budget = drawing->geometryBudget;
        if (budget <= 0 || budget > INT64_MAX / 2 / DRAWING_OUTPUT_BYTES_PER_UNIT) return 1;
        allowed += budget * DRAWING_OUTPUT_BYTES_PER_UNIT;
        objects += std::max(VectorObjectCount(drawing), int32_t{0});
    }
    return objects <= allowed / kPageBytesPerObject ? 1 : kStatusOutputBudget;
}

namespace {

// Each layer judged as a one-pass painting of view's pixels would be, a
// single check whatever the threads and bands, so that the page's bytes
// (Cairo numbers its surfaces as they are made) stay the same; and the
// page's size against what the inputs allow.
int32_t CheckStackPage(std::vector<StackLayer>& layers, const StackView& view, const std::string& output,
                       std::string& error) {
    std::vector<DrawingHandle*> drawings;
    for (StackLayer& layer : layers) {
        const int32_t status = CheckTileBudget(layer, view, 0, 0, view.width, view.height);
        if (status != 1) {
            error = layer.file;
            return status;
        }
        drawings.push_back(layer.drawing->get());
    }
    if (CheckPageSize(drawings) != 1) {
        error = output;
        return kStatusOutputBudget;
    }
    return 1;
}

// The frame of a vector page and the device pixels the painter fits it
// into.
struct PageFrame {
    StackView fitted;
    double unitsPerPixel = 1.0;  // drawing units (of unit) per device pixel
    double pagePerPixel = 1.0;   // page units per device pixel
    double width = 0, height = 0;  // the page, in page units
    double fallbackPpi = 72.0;   // image pixels per 72 page units
};

PageFrame FramePage(const StackView& view, VectorFormat format, bool physical, int32_t unit) {
    PageFrame page;
    page.fitted = view;
    page.width = view.width;
    page.height = view.height;
    if (!physical) return page;
    const double mmPerUnit = unit == DRAWING_UNIT_MM ? 1.0 : 25.4;
    const double fine = unit == DRAWING_UNIT_MM ? kVectorPixelsPerMm : kVectorPixelsPerInch / 25.4;
    double perMm = fine;
    page.fitted = FitFrameToPixels(view, fine, kVectorMaxPixels, perMm);
    // An SVG is written in pixels and made physical afterwards; a PDF page
    // is in points.
    page.pagePerPixel = format == VectorFormat::kSvg ? 1.0 : 72.0 / 25.4 / perMm;
    page.width = page.fitted.width * page.pagePerPixel;
    page.height = page.fitted.height * page.pagePerPixel;
    page.unitsPerPixel = 1.0 / (perMm * mmPerUnit);
    page.fallbackPpi = 72.0 * kFallbackPixelsPerMm / (perMm * page.pagePerPixel);
    return page;
}

// The background and the layers painted onto a page's context, the page
// pagePerPixel page units to a device pixel of fitted.
int32_t PaintLayersOnto(cairo_t* cr, std::vector<StackLayer>& layers, uint32_t background, const StackView& fitted,
                        double pagePerPixel, Progress& progress, std::vector<cairo_pattern_t*>& groups,
                        std::string& error) {
    SetRgb(cr, background);
    cairo_paint(cr);
    cairo_scale(cr, pagePerPixel, pagePerPixel);
    ApplyMirror(cr, fitted);
    // A vector page keeps its edges smooth whatever the pixel option.
    for (StackLayer& layer : layers) layer.drawing->get()->paintOption = 1;
    for (size_t l = 0; l < layers.size(); l++) {
        progress.Show(ProgressPlace(layers, l));
        const int32_t status = PaintVectorLayer(cr, layers[l], fitted, groups);
        progress.Add(1);
        if (status != 1) {
            error = layers[l].file;
            return status;
        }
    }
    return 1;
}

// The layers painted onto a Cairo page of format.
int32_t PaintCairoPage(std::vector<StackLayer>& layers, const StackView& view, const PageFrame& page,
                       VectorFormat format, bool physical, int32_t unit, const std::string& output,
                       std::string& error) {
    const StackView& fitted = page.fitted;
    const double unitsPerPixel = page.unitsPerPixel, pagePerPixel = page.pagePerPixel;
    const double pageWidth = page.width, pageHeight = page.height, fallbackPpi = page.fallbackPpi;
    const bool physicalSvg = physical && format == VectorFormat::kSvg;
    OutputFile out(output);
    FILE* file = out.OpenStream();
    if (!file) {
        error = out.error();
        return kStatusOpenFailed;
    }
    const bool toStdout = out.toStdout();
    FileSink sink{file};
    // Cairo's bytes pass through the progress count, the masks' rewrite
    // and, for a physical SVG, its making physical, to the file.
    const double units = 1.0 / unitsPerPixel;
    PhysicalSvg physicalPage(fitted.width / units, fitted.height / units, unit == DRAWING_UNIT_MM ? "mm" : "in",
                             unitsPerPixel, WriteToFile, &sink);
    // An SVG's layers are grouped by what each is on the way.
    std::vector<LayerIdentity> ids;
    std::vector<bool> painted;
    for (const StackLayer& layer : layers) {
        ids.push_back(layer.identity);
        painted.push_back(layer.style.opacity > 0.0);
    }
    SvgLayerGroups grouped(ids, painted, physicalSvg ? PhysicalSvg::Write : WriteToFile,
                           physicalSvg ? static_cast<void*>(&physicalPage) : static_cast<void*>(&sink));
    const bool svg = format == VectorFormat::kSvg;
    LuminanceMasks masks(format == VectorFormat::kPdf ? MaskFormat::kPdf : MaskFormat::kSvg,
                         svg ? SvgLayerGroups::Write : WriteToFile,
                         svg ? static_cast<void*>(&grouped) : static_cast<void*>(&sink));
    // The layers are its units of work, and writing the page one more.
    Progress progress(layers.size() + 1);
    CountedWrite counted{progress, LuminanceMasks::Write, &masks};
    cairo_surface_t* surface =
        format == VectorFormat::kPdf
            ? cairo_pdf_surface_create_for_stream(CountedWrite::Write, &counted, pageWidth, pageHeight)
            : cairo_svg_surface_create_for_stream(CountedWrite::Write, &counted, pageWidth, pageHeight);
    cairo_surface_set_fallback_resolution(surface, fallbackPpi, fallbackPpi);
    if (format == VectorFormat::kPdf) {
        const std::string date = CreationDate(layers);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    }
    cairo_t* cr = cairo_create(surface);
    std::vector<cairo_pattern_t*> groups;
    int32_t status = PaintLayersOnto(cr, layers, view.background, fitted, pagePerPixel, progress, groups, error);
    // The surface is finished while the context and the groups are still
    // held: released first, each would leave a snapshot of Cairo's unfreed.
    cairo_surface_finish(surface);
    cairo_destroy(cr);
    for (cairo_pattern_t* group : groups) cairo_pattern_destroy(group);
    cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (!masks.Finish() && written == CAIRO_STATUS_SUCCESS) written = CAIRO_STATUS_WRITE_ERROR;
    if (svg && !grouped.Finish() && written == CAIRO_STATUS_SUCCESS) written = CAIRO_STATUS_WRITE_ERROR;
    if (physicalSvg && !physicalPage.Finish() && written == CAIRO_STATUS_SUCCESS) written = CAIRO_STATUS_WRITE_ERROR;
    if (written == CAIRO_STATUS_SUCCESS && sink.error != 0) written = CAIRO_STATUS_WRITE_ERROR;
    if (status == 1 && written == CAIRO_STATUS_SUCCESS && !masks.complete()) {
        // Clear artwork would not erase: no page rather than a wrong one.
        error = "this Cairo writes masks in a form the clear artwork cannot be expressed in";
        status = kStatusWriteFailed;
    }
    const bool closed = toStdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
    if (status == 1 && (written != CAIRO_STATUS_SUCCESS || !closed)) {
        error = sink.error != 0                   ? std::strerror(sink.error)
                : written != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(written)
                                                  : std::strerror(errno);
        status = kStatusWriteFailed;
    }
    if (status == 1 && !out.Commit()) {
        error = out.error();
        status = kStatusWriteFailed;
    }
    return status;
}

}  // namespace

int32_t PaintStackVector(std::vector<StackLayer>& layers, const StackView& view, VectorFormat format,
                         const std::string& output, bool physical, int32_t unit, std::string& error) {
    const int32_t checked = CheckStackPage(layers, view, output, error);
    if (checked != 1) return checked;
    const PageFrame page = FramePage(view, format, physical, unit);
    if (physical && format == VectorFormat::kSvg) {
        // Written straight where every layer's artwork can be; else painted.
        const int32_t status = PaintStackSvg(layers, page.fitted, page.unitsPerPixel, unit, output, error);
        if (status != kStackSvgNotWritten) return status;
    }
    if (physical && format == VectorFormat::kPdf) {
        const int32_t status =
            PaintStackPdf(layers, page.fitted, page.unitsPerPixel, unit, CreationDate(layers), output, error);
        if (status != kStackPdfNotWritten) return status;
    }
    return PaintCairoPage(layers, view, page, format, physical, unit, output, error);
}
