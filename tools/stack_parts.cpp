#include "stack_parts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/vector.h"
#include "objectstyle.h"

// 0xRRGGBB to the engine's 0x00BBGGRR.
uint32_t EngineColour(uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

void SetRgb(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// The part of the frame in a layer's own units.
void LayerWindow(const StackLayer& layer, const double frame[4], double window[4]) {
    for (int i = 0; i < 4; i++) window[i] = frame[i] / layer.mmPerUnit;
}

// Device pixels of the picture as seen: the bottom view swaps left and right.
void ApplyMirror(cairo_t* cr, const StackView& view) {
    if (!view.mirror) return;
    cairo_translate(cr, view.width, 0);
    cairo_scale(cr, -1, 1);
}



unsigned PaintWorkers(int32_t bandRows) {
    const char* text = std::getenv("GBR_PAINT_THREADS");
    long asked = 0;
    if (text && *text) {
        char* end = nullptr;
        asked = std::strtol(text, &end, 10);
        if (*end != '\0' || asked < 1 || asked > 256) asked = 0;
    }
    unsigned workers = asked > 0 ? static_cast<unsigned>(asked)
                                 : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    const int32_t fitting = std::max(1, bandRows / (kMinStripRows * kStripsPerWorker));
    if (asked == 0) workers = std::min(workers, static_cast<unsigned>(fitting));
    return workers;
}








// A context on surface whose top left corner is picture pixel (x0, y0).
cairo_t* TileContext(cairo_surface_t* surface, const StackView& view, int32_t x0, int32_t y0) {
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -x0, -y0);
    ApplyMirror(cr, view);
    return cr;
}

// Paints one layer into the tile surface (cleared to black first) whose top
// left corner is picture pixel (x0, y0).
int32_t PaintTile(cairo_surface_t* tile, StackLayer& layer, const StackView& view, int32_t x0, int32_t y0) {
    cairo_surface_flush(tile);
    std::memset(cairo_image_surface_get_data(tile), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(tile)) * cairo_image_surface_get_height(tile));
    cairo_surface_mark_dirty(tile);
    cairo_t* cr = TileContext(tile, view, x0, y0);
    double window[4];
    LayerWindow(layer, view.frame, window);
    const int32_t status = VectorPaintCairoWindow(cr, layer.drawing->get(), window, view.width, view.height);
    cairo_destroy(cr);
    cairo_surface_flush(tile);
    return status;
}

// Whether painting the layer into a tile of columns x rows whose top left
// corner is picture pixel (x0, y0) stays within the painting budget, judged
// for the whole tile however it is then painted in strips.
int32_t CheckTileBudget(StackLayer& layer, const StackView& view, int32_t x0, int32_t y0, int32_t columns,
                        int32_t rows) {
    // A recording surface has the tile's extent and no pixels.
    const cairo_rectangle_t extent{0, 0, static_cast<double>(columns), static_cast<double>(rows)};
    cairo_surface_t* reach = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &extent);
    cairo_t* cr = TileContext(reach, view, x0, y0);
    double window[4];
    LayerWindow(layer, view.frame, window);
    const int32_t status = cairo_status(cr) != CAIRO_STATUS_SUCCESS
                               ? VECTOR_E_NOMEM
                               : VectorCheckCairoWindowBudget(cr, layer.drawing->get(), window, view.width, view.height);
    cairo_destroy(cr);
    cairo_surface_destroy(reach);
    return status;
}

// Colours every object of a layer for a vector page: dark in the layer's
// colour, clear in the background's, and the drawing's background too, so
// the painter still tells clear objects apart.
int32_t Recolour(StackLayer& layer, uint32_t background) {
    DrawingHandle* drawing = layer.drawing->get();
    std::vector<ObjectEntry> entries;
    const int32_t listed = VectorEnumObjects(
        drawing,
        [](DrawingHandle*, const ObjectEntry* entry, void* user) -> int32_t {
            static_cast<std::vector<ObjectEntry>*>(user)->push_back(*entry);
            return 1;
        },
        &entries, 0);
    if (listed != 1) return listed;
    const uint32_t dark = EngineColour(layer.style.rgb), clear = EngineColour(background);
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    for (const ObjectEntry& entry : entries) {
        std::memset(record, 0, sizeof record);
        int32_t status = VectorGetObjectData(drawing, &entry, entry.kind, record);
        if (status != 1) return status;
        const RecordStyle style = StyleOf(entry.kind, record);
        if (style.pen) style.pen->color = style.pen->color == 0 ? clear : dark;
        if (style.brush) style.brush->color = style.brush->color == 0 ? clear : dark;
        status = VectorSetObjectData(drawing, &entry, entry.kind, record);
        VectorFreeObjectData(entry.kind, record);
        if (status != 1) return status;
    }
    VectorSetBackgroundColor(drawing, clear);
    return 1;
}

bool PlanStrips(const StackView& view, StripPlan& plan, std::string& error) {
    plan.tile = TileSizeFor(view.width, view.height);
    // A band is cut into the strips the most workers would paint, whatever
    // the workers there are: the strips, and so the picture, never depend on
    // the machine or on GBR_PAINT_THREADS; the workers only share them out.
    const int32_t strips = std::clamp(plan.tile.rows / kMinStripRows, 1,
                                      static_cast<int32_t>(kMaxWorkers) * kStripsPerWorker);
    plan.stripRows = (plan.tile.rows + strips - 1) / strips;
    plan.workers = std::min(PaintWorkers(plan.tile.rows), static_cast<unsigned>(strips));
    const int32_t m = kTileMargin;
    plan.surfaces.clear();
    for (unsigned w = 0; w < plan.workers; w++) {
        plan.surfaces.push_back(SurfaceOwner{
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, plan.tile.columns + 2 * m, plan.stripRows + 2 * m)});
        const cairo_status_t made = cairo_surface_status(plan.surfaces.back().s);
        if (made != CAIRO_STATUS_SUCCESS) {
            error = cairo_status_to_string(made);
            return false;
        }
    }
    return true;
}

int32_t CheckBudgets(const std::vector<StackLayer*>& layers, const StackView& view, const StripPlan& plan,
                     std::string& error) {
    struct Check {
        int32_t x0, y0, columns, rows;
        size_t layer;
    };
    const int32_t m = kTileMargin;
    const TileSize tile = plan.tile;
    std::vector<Check> checks;
    for (int32_t y0 = 0; y0 < view.height; y0 += tile.rows)
        for (int32_t x0 = 0; x0 < view.width; x0 += tile.columns)
            for (size_t l = 0; l < layers.size(); l++)
                checks.push_back({x0 - m, y0 - m, std::min(tile.columns, view.width - x0) + 2 * m,
                                  std::min(tile.rows, view.height - y0) + 2 * m, l});
    std::vector<int32_t> verdicts(checks.size(), 1);
    RunWorkers(std::min<size_t>(plan.workers, checks.size()), checks.size(), [&](size_t i, unsigned) {
        const Check& c = checks[i];
        verdicts[i] = CheckTileBudget(*layers[c.layer], view, c.x0, c.y0, c.columns, c.rows);
    });
    for (size_t i = 0; i < checks.size(); i++) {
        if (verdicts[i] != 1) {
            error = layers[checks[i].layer]->file;
            return verdicts[i];
        }
    }
    return 1;
}
