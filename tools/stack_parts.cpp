#include "stack_parts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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
// A PDF's creation date: SOURCE_DATE_EPOCH's when it is set, else the
// modification time of the newest input, so that the same files and
// options give the same bytes (Cairo would write the time of the run).
std::string CreationDate(const std::vector<StackLayer>& layers) {
    time_t when = 0;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    char* end = nullptr;
    const long long given = epoch && *epoch ? std::strtoll(epoch, &end, 10) : -1;
    if (given >= 0 && end && *end == '\0') {
        when = static_cast<time_t>(given);
    } else {
        // A layer read from a zip is dated when it is loaded: its unpacked
        // file is gone by the time the page is written.
        for (const StackLayer& layer : layers) {
            struct stat info;
            when = std::max(when, layer.modified);
            if (stat(layer.file.c_str(), &info) == 0) when = std::max(when, info.st_mtime);
        }
    }
    std::tm utc{};
    char text[32] = "1970-01-01T00:00:00Z";
    if (gmtime_r(&when, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

StackView FitFrameToPixels(const StackView& view, double wantedPerMm, double maxPixels, double& perMm) {
    StackView fitted = view;
    const double spanX = view.frame[2] - view.frame[0], spanY = view.frame[3] - view.frame[1];
    perMm = std::min(wantedPerMm, maxPixels / std::max({spanX, spanY, 1e-9}));
    fitted.width = std::max<int32_t>(1, static_cast<int32_t>(std::lround(spanX * perMm)));
    fitted.height = std::max<int32_t>(1, static_cast<int32_t>(std::lround(spanY * perMm)));
    const double centreX = view.frame[0] / 2 + view.frame[2] / 2, centreY = view.frame[1] / 2 + view.frame[3] / 2;
    fitted.frame[0] = centreX - fitted.width / perMm / 2;
    fitted.frame[2] = centreX + fitted.width / perMm / 2;
    fitted.frame[1] = centreY - fitted.height / perMm / 2;
    fitted.frame[3] = centreY + fitted.height / perMm / 2;
    return fitted;
}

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
