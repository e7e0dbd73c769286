// gbrpaintcheck FILE WIDTH HEIGHT: loads FILE in drawing mode and paints it
// twice at WIDTH x HEIGHT, aliased and antialiased: with VectorPaint (bands
// on threads, as bitmap mode paints) and in one pass over the whole view
// (VectorPaintCairo). Prints the pixels that differ and the time of each.
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/filter.h"
#include "host/kernel.h"
#include "host/vector.h"
#include "host/window.h"

namespace {

// The steady clock is not moved by changes to the system time, so a difference cannot come out
// negative.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the picture as 0x00RRGGBB cells, row by row from the top. Banded returns the same
// layout, so the two can be compared index by index.
std::vector<uint32_t> OnePass(DrawingHandle* drawing, int width, int height, double& seconds) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards.
    // The zeros give the same black start as BitmapFill in Banded.
    cairo_surface_flush(surface);
    std::memset(cairo_image_surface_get_data(surface), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(surface)) * height);
    cairo_surface_mark_dirty(surface);
    cairo_t* cr = cairo_create(surface);
    auto start = std::chrono::steady_clock::now();
    VectorPaintCairo(cr, drawing, width, height);
    // The context is destroyed and the surface flushed before the clock is read, so drawing still
    // pending is counted.
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    seconds = Seconds(start);
    std::vector<uint32_t> cells(static_cast<size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride, which may be larger than four bytes times the width.
        const uint32_t* line = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        // The top byte is unused in this format and may hold anything, so it is masked off:
        // 0xFF102030 becomes 0x102030.
        for (int x = 0; x < width; ++x) cells[static_cast<size_t>(y) * width + x] = line[x] & 0x00FFFFFFu;
    }
    cairo_surface_destroy(surface);
    return cells;
}

std::vector<uint32_t> Banded(DrawingHandle* drawing, int width, int height, double& seconds) {
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    BitmapInit(&bitmap, sizeof bitmap, width, height, 24);
    BitmapAllocate(&bitmap, 1);
    BitmapSurface* surface = BitmapCreateSurface(&bitmap);
    BitmapFill(&bitmap, 0);
    // The view must match the bitmap's size before painting, as OnePass passes the same width and
    // height.
    SetRect(drawing->viewRect, 0, 0, width, height);
    auto start = std::chrono::steady_clock::now();
    VectorPaint(surface, drawing, 1);
    seconds = Seconds(start);
    BitmapDeleteSurface(surface);
    std::vector<uint32_t> cells(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // The bitmap stores its bottom row first: with a height of 100, y = 0 reads stored row 99.
        const uint8_t* line = bitmap.data.pixels + static_cast<size_t>(height - 1 - y) * bitmap.bytesPerLine;
        for (int x = 0; x < width; ++x) {
            // Bytes lie in the order blue, green, red, so 30 20 10 (hex) becomes 0x102030.
            const uint8_t* bgr = line + 3 * x;
            cells[static_cast<size_t>(y) * width + x] =
                (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
        }
    }
    BitmapFree(&bitmap);
    return cells;
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when the load fails or either mode shows a
// difference, and 0 when both modes agree in every pixel.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gbrpaintcheck FILE WIDTH HEIGHT\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    DrawingHandle drawing;
    std::memset(&drawing, 0, sizeof drawing);
    VectorInit(&drawing);
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = argv[1];
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = &drawing;
    if (fltLoad(&request) != 1) {
        std::fprintf(stderr, "gbrpaintcheck: cannot load %s\n", argv[1]);
        return 1;
    }
    int failures = 0;
    // The file is loaded once; both modes paint the same drawing, and only the option changes.
    for (int32_t option : {0, 1}) {
        drawing.paintOption = option;
        double oneSeconds = 0.0, bandSeconds = 0.0;
        std::vector<uint32_t> one = OnePass(&drawing, width, height, oneSeconds);
        std::vector<uint32_t> bands = Banded(&drawing, width, height, bandSeconds);
        size_t differ = 0, largest = 0;
        for (size_t i = 0; i < one.size(); ++i) {
            if (one[i] == bands[i]) continue;
            // Details are printed for the first 8 differences at most, and only when the variable
            // is set, whatever its value. With a width of 200, index 450 is x 50, y 2.
            if (differ < 8 && std::getenv("GBR_PAINTCHECK_SHOW"))
                std::printf("  differs at x %zu y %zu: %06x one pass, %06x bands\n", i % static_cast<size_t>(width),
                            i / static_cast<size_t>(width), one[i], bands[i]);
            ++differ;
            // Compares blue, green and red separately and keeps the largest gap over the picture:
            // 0x102030 against 0x102533 gives 3, 5 and 0, so 5.
            for (int shift = 0; shift < 24; shift += 8) {
                int a = static_cast<int>((one[i] >> shift) & 0xFF), b = static_cast<int>((bands[i] >> shift) & 0xFF);
                largest = std::max<size_t>(largest, static_cast<size_t>(a > b ? a - b : b - a));
            }
        }
        std::printf("%s\t%dx%d\t%s\tdiffering_pixels %zu\tlargest_step %zu\tone_pass_s %.3f\tbands_s %.3f\n", argv[1],
                    width, height, option ? "antialiased" : "aliased", differ, largest, oneSeconds, bandSeconds);
        // Counts modes that differ, not pixels.
        if (differ != 0) ++failures;
    }
    VectorFree(&drawing);
    return failures == 0 ? 0 : 1;
}
