/*
 * Turns two drawings into one pixel grid in which a byte gathers one bit per side. LoadDiffSide
 * runs first, once for each side, and settles its unit and its extent in millimetres; SizeDiffGrid
 * then joins the extents into one frame and allocates the pixels, and PaintDiffSides fills them.
 * Painting goes down the grid in bands, both sides in turn through one surface. A side marked
 * empty is skipped in sizing and in painting, so its extent is never read.
 */
#include "diff_sides.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/vector.h"
#include "load_report.h"

namespace {

constexpr double kMmPerInch = 25.4;
constexpr double kMaxSide = 32767.0;               // one Cairo image surface
constexpr double kMaxPixels = 100.0 * 1000 * 1000;  // the grid is held whole
// Rows painted at a time, in 32-bit pixels: at the full width of 32767 a band takes about 34 MB,
// where one surface for 100 million pixels would take 400 MB.
constexpr int32_t kBandRows = 256;

std::string Mm(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Paints side's rows [top, top + rows) of the grid into its bit, through a
// band surface the caller lends.
int32_t PaintBand(DiffSide& side, uint8_t bit, DiffGrid& grid, cairo_surface_t* band, int32_t top, int32_t rows) {
    DrawingHandle* d = side.drawing.get();
    const uint32_t background = VectorGetBackgroundColor(d);  // 0x00BBGGRR
    cairo_t* cr = cairo_create(band);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    // Also wipes what the side or band before left on the surface, which is used again each time.
    cairo_paint(cr);
    // Moves grid row top to band row 0: with top at 256, grid row 300 lands on band row 44. The
    // window below stays that of the whole grid, so the bands share one scale and join without a
    // seam.
    cairo_translate(cr, 0.0, -static_cast<double>(top));
    double window[4];
    // The frame is in millimetres and the window in the drawing's unit: an edge at 50.8 mm becomes
    // 2.0 for a drawing in inches.
    for (int i = 0; i < 4; i++) window[i] = grid.frame[i] / side.mmPerUnit;
    d->paintOption = 0;  // aliased: every pixel ink or not
    const int32_t status = VectorPaintCairoWindow(cr, d, window, grid.width, grid.height);
    // Released before the status is tested, so that a failed paint leaks nothing. The band stays
    // the caller's.
    cairo_destroy(cr);
    if (status != 1) return status;
    // Cairo asks for a flush before a surface's pixels are read directly.
    cairo_surface_flush(band);
    const unsigned char* data = cairo_image_surface_get_data(band);
    const int stride = cairo_image_surface_get_stride(band);
    // An RGB24 pixel is 0x00RRGGBB, so red and blue change places: a background of 0x00112233 is
    // compared as 0x332211.
    const uint32_t backgroundRgb =
        ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
    for (int32_t y = 0; y < rows; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* out = grid.pixels.data() + static_cast<size_t>(top + y) * static_cast<size_t>(grid.width);
        for (int32_t x = 0; x < grid.width; x++) {
            // The top byte of an RGB24 pixel is undefined and is masked off. The bit is ORed in,
            // so a pixel that the other side has inked keeps that side's bit too.
            if ((row[x] & 0xFFFFFF) != backgroundRgb) out[x] |= bit;
        }
    }
    return 1;
}

}  // namespace

bool LoadDiffSide(const FilterLibrary& filter, const std::string& path, const std::string& file, int32_t geometry,
                  DiffSide& side) {
    FileReport report;
    const int32_t status = LoadDrawing(filter, path, side.drawing.get(), geometry, report.get());
    const int32_t outcome = LoadOutcome(file, status, *report);
    if (!UsableOutcome(outcome)) {
        ReportLoadFailure(file, status, *report);
        return false;
    }
    ReportLoadWarnings(file, status, *report, side.drawing.get());
    // An empty layer is an empty side, not an error.
    if (outcome == FILTER_OUTCOME_EMPTY) {
        side.empty = true;
        return true;
    }
    DrawingHandle* d = side.drawing.get();
    // A host-way load does not record the unit in the drawing: the report has it.
    const bool mm = d->unit != DRAWING_UNIT_NONE ? d->unit == DRAWING_UNIT_MM : report->units == DRAWING_UNIT_MM;
    // Set before the extent, which is scaled by it here, and used again by PaintBand to turn the
    // frame back into drawing units.
    side.mmPerUnit = mm ? 1.0 : kMmPerInch;
    double bounds[4];
    if (VectorObjectCount(d) == 0 || VectorGetExtent(d, bounds) != 1) {
        side.empty = true;
        return true;
    }
    for (int i = 0; i < 4; i++) side.extentMm[i] = bounds[i] * side.mmPerUnit;
    return true;
}

bool SizeDiffGrid(const DiffSide sides[2], const DiffSizing& sizing, DiffGrid& grid, double& dpi,
                  std::string& reason) {
    // Starts inside out, so the first side that is not empty replaces all four values. Sides from
    // 0 to 50 and from 10 to 60 give a frame from 0 to 60.
    double frame[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int s = 0; s < 2; s++) {
        if (sides[s].empty) continue;
        for (int i = 0; i < 2; i++) frame[i] = std::min(frame[i], sides[s].extentMm[i]);
        for (int i = 2; i < 4; i++) frame[i] = std::max(frame[i], sides[s].extentMm[i]);
    }
    const double border = BorderMm(sizing.border, frame);
    frame[0] -= border;
    frame[1] -= border;
    frame[2] += border;
    frame[3] += border;
    const double spanX = frame[2] - frame[0], spanY = frame[3] - frame[1];
    // A span of exactly zero passes and becomes one pixel below.
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || !(spanX >= 0.0) || !(spanY >= 0.0)) {
        reason = "the artwork's extent is not a finite area";
        return false;
    }
    const double longest = std::max(spanX, spanY) / kMmPerInch;
    dpi = sizing.dpi > 0.0 ? sizing.dpi : kDefaultDpi;
    // Only a default resolution is lowered, never one that was asked for. 200 mm is 7.874 inches,
    // 7874 pixels at 1000 dpi, so it drops to 508 dpi; 2000 mm would need 50.8 and stops at 100.
    if (sizing.dpi <= 0.0 && longest * dpi > kDefaultLongestSide) {
        dpi = std::max(kMinDefaultDpi, kDefaultLongestSide / longest);
    }
    // The 1e-9 keeps a rounding error from adding a pixel: 25.4 mm at 1000 dpi is to be 1000
    // pixels, not 1001.
    const double w = std::max(1.0, std::ceil(spanX / kMmPerInch * dpi - 1e-9));
    const double h = std::max(1.0, std::ceil(spanY / kMmPerInch * dpi - 1e-9));
    char size[160];
    std::snprintf(size, sizeof size, "%.0f x %.0f pixels at %g dpi", std::min(w, 1e15), std::min(h, 1e15), dpi);
    // Tested as doubles, ahead of the casts to int32_t, which a huge size would overflow. The
    // product counts as well: 20000 x 6000 fits on each side but is 120 million in all.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        reason = "the artwork spans " + Mm(spanX) + " x " + Mm(spanY) + " mm, from (" + Mm(frame[0]) + ", " +
                 Mm(frame[1]) + ") to (" + Mm(frame[2]) + ", " + Mm(frame[3]) + "): " + size +
                 ", more than diff compares (32767 pixels a side, 100 million in all); " +
                 (sizing.dpi > 0.0 ? "choose a lower --dpi" : "look for artwork far from the board");
        return false;
    }
    const double pixelMm = kMmPerInch / dpi;
    const double reach = ReachPixels(sizing.toleranceMm, pixelMm);
    if (reach > kMaxReachPixels) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "a tolerance of %g mm is %.0f pixels at %g dpi, more than diff takes (%d); choose a lower --dpi "
                      "or a smaller --tolerance",
                      sizing.toleranceMm, reach, dpi, kMaxReachPixels);
        reason = text;
        return false;
    }
    grid.width = static_cast<int32_t>(w);
    grid.height = static_cast<int32_t>(h);
    grid.pixelMm = pixelMm;
    // The frame widened to whole pixels about its centre, so that a pixel
    // is exactly 1/dpi inch both ways.
    const double centreX = frame[0] * 0.5 + frame[2] * 0.5, centreY = frame[1] * 0.5 + frame[3] * 0.5;
    // 10.01 mm at 1000 dpi needs 394.1 pixels and gets 395, which is 10.033 mm, so the frame grows
    // by 0.0115 mm at either end.
    grid.frame[0] = centreX - w * pixelMm * 0.5;
    grid.frame[2] = centreX + w * pixelMm * 0.5;
    grid.frame[1] = centreY - h * pixelMm * 0.5;
    grid.frame[3] = centreY + h * pixelMm * 0.5;
    grid.pixels.assign(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height), 0);
    return true;
}

int32_t PaintDiffSides(DiffSide sides[2], DiffGrid& grid, int& failedSide) {
    const int32_t bandRows = std::min(kBandRows, grid.height);
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_RGB24, grid.width, bandRows);
    // Cairo reports a failed creation through the surface's status, not through a null pointer. No
    // side is to blame here, so the index is simply set to 0.
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(band);
        failedSide = 0;
        return VECTOR_E_NOMEM;
    }
    int32_t status = 1;
    for (int32_t top = 0; top < grid.height && status == 1; top += bandRows) {
        // The last band may be shorter: 600 rows go as 256, 256 and 88.
        const int32_t rows = std::min(bandRows, grid.height - top);
        // A failure ends both loops through status, and failedSide is set only then.
        for (int s = 0; s < 2 && status == 1; s++) {
            if (sides[s].empty) continue;
            status = PaintBand(sides[s], s == 0 ? kInOld : kInNew, grid, band, top, rows);
            if (status != 1) failedSide = s;
        }
    }
    cairo_surface_destroy(band);
    return status;
}
