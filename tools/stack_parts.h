// The pieces a banded picture of loaded layers is painted with, shared by
// the stack (stack.cpp) and the board view: the workers that paint a band's
// strips, the writer that streams finished bands into the PNG, one layer
// painted into a tile, the painting budget judged per tile, and a layer's
// colours for a vector page.
#pragma once

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pngstream.h"
#include "stack.h"

// The filter paints dark artwork in red 200 over a black background and
// clear artwork in black: a layer painted alone onto black therefore has, in
// its red channel, 200 times its own coverage, clear artwork having erased
// what lay below it within the layer only.
constexpr int kDarkRed = 200;
// Antialiased, Cairo's coverage of an edge that a surface's side cuts
// differs by a few levels from that of the same edge inside a surface: each
// tile is painted with this margin all round, which is then dropped, so that
// bands and tiles join without a seam.
constexpr int32_t kTileMargin = 8;

// Threads that paint a band's strips: GBR_PAINT_THREADS=N asks for N (1:
// all on the caller's thread); by default one per processor, at most
// kMaxWorkers (beyond that Cairo's shared pools slow every thread down),
// and fewer when the strips would be shorter than kMinStripRows. A band has
// as many strips as kMaxWorkers would paint, whatever the threads.
constexpr unsigned kMaxWorkers = 8;
constexpr int32_t kMinStripRows = 64;
// Strips per worker and band (two, for an even load, measured no faster).
constexpr int32_t kStripsPerWorker = 1;

unsigned PaintWorkers(int32_t bandRows);

// Runs task(i, worker) for every i below count on `threads` threads (the
// caller's being worker 0), each taking the next task when done with one.
template <typename Task>
void RunWorkers(size_t threads, size_t count, Task&& task) {
    std::atomic<size_t> next{0};
    auto work = [&](unsigned worker) {
        for (size_t i; (i = next.fetch_add(1)) < count;) task(i, worker);
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned w = 1; w < threads; w++) pool.emplace_back(work, w);
    } catch (const std::system_error&) {
        // Fewer threads than planned: the others do the rest.
    }
    work(0);
    for (std::thread& thread : pool) thread.join();
}

// Writes a band's rows to the PNG on a thread of its own, one band at a
// time, so that the next band is painted meanwhile.
// The two bands of a banded picture, band k in bands[k % 2]: one painted
// while the other is written. Left unfilled, as every strip writes each of
// its pixels: filling them first cost the caller's thread a pass over both,
// and their page faults, before the first pixel.
class BandPair {
public:
    explicit BandPair(size_t bytes) : bands_{std::make_unique_for_overwrite<uint8_t[]>(bytes),
                                             std::make_unique_for_overwrite<uint8_t[]>(bytes)} {}
    uint8_t* operator[](int32_t k) { return bands_[k % 2].get(); }

private:
    std::unique_ptr<uint8_t[]> bands_[2];
};

class RowWriter {
public:
    explicit RowWriter(PngStream& png) : png_(png) {}
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    ~RowWriter() { Wait(); }

    // Waits for the band before, then starts writing rows rows of stride
    // bytes from data (which must stay as it is until the next call). False
    // when a row written so far failed.
    bool Write(const uint8_t* data, size_t stride, int32_t rows) {
        if (!Wait()) return false;
        auto write = [this, data, stride, rows]() {
            for (int32_t y = 0; y < rows && ok_; y++) ok_ = png_.WriteRow(data + static_cast<size_t>(y) * stride);
        };
        try {
            thread_ = std::thread(write);
            return true;
        } catch (const std::system_error&) {
            write();  // no thread to be had: written here
        }
        return ok_;
    }

    // Waits for the band being written; false when a row failed.
    bool Wait() {
        if (thread_.joinable()) thread_.join();
        return ok_;
    }

private:
    PngStream& png_;
    std::thread thread_;
    bool ok_ = true;
};

struct SurfaceOwner {
    cairo_surface_t* s = nullptr;
    SurfaceOwner(cairo_surface_t* surface) : s(surface) {}
    SurfaceOwner(SurfaceOwner&& other) noexcept : s(other.s) { other.s = nullptr; }
    SurfaceOwner(const SurfaceOwner&) = delete;
    SurfaceOwner& operator=(const SurfaceOwner&) = delete;
    SurfaceOwner& operator=(SurfaceOwner&&) = delete;
    ~SurfaceOwner() {
        if (s) cairo_surface_destroy(s);
    }
};

// A band's strips: the band's tiles, the workers painting them, the rows of
// one strip, and for each worker a surface of a strip's size with the
// margin all round.
struct StripPlan {
    TileSize tile{0, 0};
    unsigned workers = 1;
    int32_t stripRows = 0;
    std::vector<SurfaceOwner> surfaces;
};
// False with error when a surface cannot be made.
bool PlanStrips(const StackView& view, StripPlan& plan, std::string& error);

// 0xRRGGBB to the engine's 0x00BBGGRR.
uint32_t EngineColour(uint32_t rgb);
void SetRgb(cairo_t* cr, uint32_t rgb);
// A PDF's creation date: SOURCE_DATE_EPOCH's when it is set, else the
// modification time of the newest input, so that the same files and
// options give the same bytes (Cairo would write the time of the run).
std::string CreationDate(const std::vector<StackLayer>& layers);
// The view of a vector page: its frame made a whole number of device
// pixels at wantedPerMm pixels a millimetre, or fewer so that the longer
// side keeps within maxPixels, centred where the frame was. perMm is set
// to the density used.
StackView FitFrameToPixels(const StackView& view, double wantedPerMm, double maxPixels, double& perMm);
// The part of the frame in a layer's own units.
void LayerWindow(const StackLayer& layer, const double frame[4], double window[4]);
// Device pixels of the picture as seen: the bottom view swaps left and right.
void ApplyMirror(cairo_t* cr, const StackView& view);
// A context on surface whose top left corner is picture pixel (x0, y0).
cairo_t* TileContext(cairo_surface_t* surface, const StackView& view, int32_t x0, int32_t y0);
// Paints one layer into the tile surface (cleared to black first) whose top
// left corner is picture pixel (x0, y0).
int32_t PaintTile(cairo_surface_t* tile, StackLayer& layer, const StackView& view, int32_t x0, int32_t y0);
// Whether painting the layer into a tile of columns x rows whose top left
// corner is picture pixel (x0, y0) stays within the painting budget, judged
// for the whole tile however it is then painted in strips.
int32_t CheckTileBudget(StackLayer& layer, const StackView& view, int32_t x0, int32_t y0, int32_t columns,
                        int32_t rows);
// The budget is each tile's, as painting it in one pass would judge it, not
// each strip's: every tile of every layer is judged before anything is
// painted, on the plan's workers. 1, or the first failing status with error
// naming its layer's file.
int32_t CheckBudgets(const std::vector<StackLayer*>& layers, const StackView& view, const StripPlan& plan,
                     std::string& error);
// Colours every object of a layer for a vector page: dark in the layer's
// colour, clear in the background's, and the drawing's background too, so
// the painter still tells clear objects apart.
int32_t Recolour(StackLayer& layer, uint32_t background);
