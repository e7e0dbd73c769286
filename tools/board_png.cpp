// The board view as a PNG: each band's strips are painted on the workers
// of the stack's banded painter; in a strip every layer is painted alone
// into a coverage (the most of its part's files), the board's shape into
// another, and the board's colours are composed from them pixel by pixel.
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "board_view.h"
#include "host/vector.h"
#include "stack_parts.h"

namespace {

// The coverages of one strip, a byte a pixel each (255 full).
struct Coverage {
    std::vector<uint8_t> copper, open, silk, holes, board;

    void Reset(size_t pixels) {
        for (std::vector<uint8_t>* c : {&copper, &open, &silk, &holes, &board}) c->assign(pixels, 0);
    }
    std::vector<uint8_t>& Of(BoardPart part) {
        switch (part) {
            case BoardPart::kCopper: return copper;
            case BoardPart::kSolderMask: return open;
            case BoardPart::kSilkscreen: return silk;
            case BoardPart::kDrill: break;
        }
        return holes;
    }
};

// Takes the red channel of a painted tile (full at `full`) into the
// coverage where it covers more.
void Gather(const uint8_t* cells, int stride, int32_t columns, int32_t rows, int full, uint8_t* coverage) {
    for (int32_t y = 0; y < rows; y++) {
        const auto* cell = reinterpret_cast<const uint32_t*>(cells + static_cast<size_t>(y) * stride);
        uint8_t* out = coverage + static_cast<size_t>(y) * columns;
        for (int32_t x = 0; x < columns; x++) {
            const int red = static_cast<int>((cell[x] >> 16) & 0xFF);
            if (red == 0) continue;
            const auto value = static_cast<uint8_t>((std::min(red, full) * 255 + full / 2) / full);
            out[x] = std::max(out[x], value);
        }
    }
}

// Paints the board's shape in white onto the tile (cleared to black) whose
// top left corner is picture pixel (x0, y0).
void PaintShape(cairo_surface_t* tile, const BoardPlan& plan, const StackView& view, int32_t x0, int32_t y0) {
    cairo_t* cr = TileContext(tile, view, x0, y0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr, view.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    AddBoardShapePath(cr, plan, view);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(tile);
}

struct Rgb {
    float c[3];
    explicit Rgb(uint32_t rgb)
        : c{static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
            static_cast<float>(rgb & 0xFF)} {}
};

inline void Mix(float* c, const Rgb& over, float weight) {
    for (int k = 0; k < 3; k++) c[k] += (over.c[k] - c[k]) * weight;
}

// The board's colours from a strip's coverages, into the band's RGB bytes.
void Compose(const Coverage& cover, int32_t columns, int32_t rows, const BoardPlan& plan, uint8_t* band,
             size_t bandStride) {
    const BoardColours& colours = plan.colours;
    const Rgb substrate(colours.substrate), copper(colours.copper), finish(colours.finish), mask(colours.mask),
        silk(colours.silk), background(colours.background);
    const bool masked = plan.HasMask();
    const float opacity = static_cast<float>(colours.maskOpacity);
    constexpr float kByte = 1.0f / 255.0f;
    for (int32_t y = 0; y < rows; y++) {
        uint8_t* out = band + static_cast<size_t>(y) * bandStride;
        for (int32_t x = 0; x < columns; x++, out += 3) {
            const size_t i = static_cast<size_t>(y) * columns + x;
            const float keep = cover.board[i] * kByte * (1.0f - cover.holes[i] * kByte);
            float c[3] = {background.c[0], background.c[1], background.c[2]};
            if (keep > 0) {
                const float cu = cover.copper[i] * kByte;
                const float sheet = masked ? 1.0f - cover.open[i] * kByte : 0.0f;
                float board[3] = {substrate.c[0], substrate.c[1], substrate.c[2]};
                Mix(board, copper, cu);
                Mix(board, mask, sheet * opacity);
                Mix(board, finish, cu * (1.0f - sheet));
                Mix(board, silk, cover.silk[i] * kByte * sheet + (masked ? 0.0f : cover.silk[i] * kByte));
                for (int k = 0; k < 3; k++) c[k] += (board[k] - c[k]) * keep;
            }
            for (int k = 0; k < 3; k++) out[k] = static_cast<uint8_t>(std::clamp(c[k] + 0.5f, 0.0f, 255.0f));
        }
    }
}

struct Strip {
    int32_t x0, y0, columns, rows;  // picture pixels of the strip's top left corner and its size
};

// Paints one strip's layers and shape into the worker's surface and
// coverage, and composes them into the band. 1, or the failing status with
// failedLayer set.
int32_t PaintStrip(BoardPlan& plan, const StackView& view, const Strip& strip, cairo_surface_t* surface,
                   Coverage& cover, uint8_t* band, size_t bandStride, size_t& failedLayer) {
    const int32_t m = kTileMargin;
    const uint8_t* cells = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* inner = cells + static_cast<size_t>(m) * stride + 4 * m;
    cover.Reset(static_cast<size_t>(strip.columns) * strip.rows);
    for (size_t l = 0; l < plan.layers.size(); l++) {
        const int32_t status = PaintTile(surface, plan.layers[l], view, strip.x0 - m, strip.y0 - m);
        if (status != 1) {
            failedLayer = l;
            return status;
        }
        Gather(inner, stride, strip.columns, strip.rows, kDarkRed, cover.Of(plan.parts[l]).data());
    }
    PaintShape(surface, plan, view, strip.x0 - m, strip.y0 - m);
    Gather(inner, stride, strip.columns, strip.rows, 255, cover.board.data());
    Compose(cover, strip.columns, strip.rows, plan, band, bandStride);
    return 1;
}

}  // namespace

int32_t PaintBoardPng(BoardPlan& plan, const StackView& view, PngStream& png, std::string& error) {
    StripPlan strips;
    if (!PlanStrips(view, strips, error)) return VECTOR_E_NOMEM;
    {
        std::vector<StackLayer*> judged;
        for (StackLayer& layer : plan.layers) judged.push_back(&layer);
        if (const int32_t status = CheckBudgets(judged, view, strips, error); status != 1) return status;
    }
    const TileSize tile = strips.tile;
    const size_t bandStride = static_cast<size_t>(view.width) * 3;
    BandPair bands(bandStride * static_cast<size_t>(tile.rows));
    std::vector<Coverage> covers(strips.workers);
    if (!png.Begin(view.width, view.height)) return 0;
    for (StackLayer& layer : plan.layers) layer.drawing->get()->paintOption = view.antialias ? 1 : 0;
    RowWriter writer(png);
    for (int32_t y0 = 0, k = 0; y0 < view.height; y0 += tile.rows, k++) {
        const int32_t rows = std::min(tile.rows, view.height - y0);
        uint8_t* const band = bands[k];
        for (int32_t x0 = 0; x0 < view.width; x0 += tile.columns) {
            const int32_t columns = std::min(tile.columns, view.width - x0);
            const auto count = static_cast<size_t>((rows + strips.stripRows - 1) / strips.stripRows);
            std::vector<int32_t> failed(count, 1);
            std::vector<size_t> failedLayer(count, 0);
            RunWorkers(std::min<size_t>(strips.workers, count), count, [&](size_t task, unsigned w) {
                const int32_t top = static_cast<int32_t>(task) * strips.stripRows;
                const Strip strip{x0, y0 + top, columns, std::min(strips.stripRows, rows - top)};
                failed[task] = PaintStrip(plan, view, strip, strips.surfaces[w].s, covers[w],
                                          band + static_cast<size_t>(top) * bandStride + x0 * size_t{3},
                                          bandStride, failedLayer[task]);
            });
            for (size_t s = 0; s < count; s++) {
                if (failed[s] != 1) {
                    error = plan.layers[failedLayer[s]].file;
                    return failed[s];
                }
            }
        }
        if (!writer.Write(band, bandStride, rows)) return 0;
    }
    return writer.Wait() && png.Finish() ? 1 : 0;
}
