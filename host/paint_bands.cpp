#include "host/paint_bands.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "host/paint_cost.h"

namespace vector_engine {

namespace {

// The tallest band painted, and the most bytes all threads' bands may hold
// at once (each thread paints its band into cells of its own): tall bands
// are faster, as fewer objects are painted in two bands, but a picture's
// bands should not cost much memory beside the picture and the drawing.
// They may take kBandBytes, or a quarter of what the drawing holds when
// that is more: a large drawing gets taller bands for a small share of the
// memory it already takes.
constexpr int32_t kBandRows = 256;
constexpr size_t kBandBytes = size_t{14} << 20;

size_t BandBudget(const EngineDrawing& state) { return std::max(kBandBytes, HeldBytes(state) / 4); }

// The most bytes a picture's shapes may take (ShapeStore): kShapeBytes, or
// what the drawing holds when that is more (a board's shapes take two to
// four times what its objects take stored).
constexpr size_t kShapeBytes = size_t{32} << 20;
size_t ShapeBytes(const EngineDrawing& state) { return std::max(kShapeBytes, HeldBytes(state)); }
// Height of the bands objects are first sorted into, and how many bands of
// about equal work each thread gets once they are joined, in halves. An
// object that crosses several bands is painted once in each, and every
// Cairo operation also takes its turn at pools Cairo shares between
// threads, so few tall bands beat many short ones; a band and a half per
// thread leaves the threads room to even out their work.
constexpr int32_t kFineRows = 16;
constexpr uint64_t kHalfBandsPerThread = 3;
// Scratch rows painted above and below a band and then dropped.
constexpr int kBandMargin = 4;
// Every Cairo operation takes its turn at pools Cairo shares between
// threads; beyond about ten threads painting gets slower, not faster.
constexpr unsigned kMaxThreads = 10;
// Below this many objects times rows a second thread costs more than it saves.
constexpr double kThreadedWork = 2.0e6;
// See ThreadsThatPay.
constexpr double kCpuAllowance = 1.25;
constexpr double kSharedCost = 0.1;

// Runs work(worker) on `threads` threads, the caller's being worker 0, and
// joins them all. A worker that throws makes the whole run fail, after the
// others finished.
template <class Work>
bool RunWorkers(unsigned threads, Work&& work) {
    std::atomic<bool> failed{false};
    auto guarded = [&](unsigned worker) {
        try {
            work(worker);
        } catch (...) {
            failed.store(true, std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads > 0 ? threads - 1 : 0);
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(guarded, t);
    } catch (...) {
        // Fewer threads than planned: the caller's thread does the rest, as
        // every worker takes its share from a common counter.
    }
    guarded(0);
    for (std::thread& thread : pool) thread.join();
    return !failed.load(std::memory_order_relaxed);
}

// Splits [0, count) into pieces taken from a common counter.
class Pieces {
public:
    Pieces(size_t count, size_t piece) : count_(count), piece_(piece) {}
    bool Next(size_t& begin, size_t& end) {
        size_t start = next_.fetch_add(piece_, std::memory_order_relaxed);
        if (start >= count_) return false;
        begin = start;
        end = std::min(count_, start + piece_);
        return true;
    }
    size_t count() const { return (count_ + piece_ - 1) / piece_; }

private:
    std::atomic<size_t> next_{0};
    size_t count_;
    size_t piece_;
};

// The extent of the objects, read on several threads. Each piece's bounds
// are merged; minimum and maximum do not depend on the order.
bool ParallelExtent(const EngineDrawing& state, const std::vector<size_t>& starts, const DrawingRules& rules,
                    unsigned threads, Bounds& bounds) {
    constexpr size_t kPiece = 4096;
    Pieces pieces(starts.back(), kPiece);
    std::vector<Bounds> parts(pieces.count());
    bool done = RunWorkers(threads, [&](unsigned) {
        ObjectCursor cursor(state, starts);
        Object object;
        size_t begin, end;
        while (pieces.Next(begin, end)) {
            Bounds& part = parts[begin / kPiece];
            for (size_t i = begin; i < end; ++i) {
                cursor.Load(i, object);
                AddExtent(object, rules, part);
            }
        }
    });
    if (!done) return false;
    for (const Bounds& part : parts) {
        if (!part.any) continue;
        bounds.Add(part.minX, part.minY);
        bounds.Add(part.maxX, part.maxY);
    }
    return true;
}

Box BandBox(const BandPlan& plan, size_t band) {
    double y0 = plan.area.y0 + static_cast<double>(band) * plan.rows;
    double y1 = std::min(plan.area.y1, y0 + plan.rows);
    return Box{plan.area.x0, y0, plan.area.x1, y1};
}

// Makes every object's shape once, records the run of bands it touches (by
// the composer's own test) and the work of each band.
bool PlanBands(const EngineDrawing& state, const std::vector<size_t>& starts, const ShapeMaker& shapes,
               unsigned threads, BandPlan& plan, ShapeStore& store) {
    const size_t bandCount = plan.bands.size();
    const size_t objects = starts.back();
    constexpr size_t kPiece = ShapeStore::kPiece;  // one thread fills each piece of the store
    Pieces pieces(objects, kPiece);
    std::vector<std::vector<uint64_t>> costs(pieces.count());
    std::vector<uint64_t> areas(pieces.count(), 0);
    plan.first.assign(objects, 1);
    plan.last.assign(objects, 0);
    plan.touch.assign(objects, 0);
    bool done = RunWorkers(threads, [&](unsigned) {
        ShapeMaker maker = shapes;
        DeviceShape shape;
        ObjectCursor cursor(state, starts);
        Object object;
        size_t begin, end;
        while (pieces.Next(begin, end)) {
            std::vector<uint64_t>& cost = costs[begin / kPiece];
            uint64_t& area = areas[begin / kPiece];
            cost.assign(bandCount, 0);
            for (size_t i = begin; i < end; ++i) {
                cursor.Load(i, object);
                if (!maker.Make(object, shape)) continue;
                store.Keep(i, shape);
                const ShapeCost shapeCost = CostOf(shape, plan.area);
                const Box& box = shapeCost.box;
                const double pen = shapeCost.pen;
                // The first band the box may reach, by arithmetic; then the
                // painter's own test decides, band by band.
                double slack = pen * 0.5 + kCullSlack;
                double from = std::floor((box.y0 - slack - plan.area.y0) / plan.rows) - 1.0;
                size_t b = from > 0.0 ? std::min(bandCount, static_cast<size_t>(std::min(from, 1e15))) : 0;
                bool any = false;
                const uint32_t touch = shapeCost.touch;
                plan.touch[i] = touch;
                for (; b < bandCount; ++b) {
                    const Box& band = plan.bands[b];
                    if (box.y0 - slack > band.y1) continue;
                    if (box.y1 + slack < band.y0) break;
                    if (!BoxTouches(box, pen, band)) continue;
                    if (!any) plan.first[i] = static_cast<uint32_t>(b);
                    plan.last[i] = static_cast<uint32_t>(b);
                    any = true;
                    const uint64_t pixels = AreaCost(shapeCost, band);
                    cost[b] = SaturatingAdd(cost[b], SaturatingAdd(touch, pixels));
                    area = SaturatingAdd(area, pixels);
                }
            }
        }
    });
    if (!done) return false;
    plan.cost.assign(bandCount, 0);
    for (const auto& cost : costs)
        for (size_t b = 0; b < cost.size(); ++b) plan.cost[b] = SaturatingAdd(plan.cost[b], cost[b]);
    for (uint64_t area : areas) plan.areaCost = SaturatingAdd(plan.areaCost, area);
    return true;
}

// Neighbouring bands joined into the bands that are painted: up to maxRows
// rows, and no more work than a share of the whole that leaves every
// thread a few bands, so that dense parts of the picture are cut finer than
// sparse ones. An object touches a joined band exactly when it touches one
// of its bands.
struct Joining {
    std::vector<Box> bands;
    std::vector<uint64_t> costs;
    std::vector<uint32_t> joinedAs;  // per planned band, the joined band that holds it
};

Joining JoinBands(const BandPlan& plan, unsigned threads, int32_t maxRows) {
    uint64_t total = 0;
    for (uint64_t c : plan.cost) total = SaturatingAdd(total, c);
    const uint64_t share =
        std::max<uint64_t>(1, total / (static_cast<uint64_t>(threads) * kHalfBandsPerThread) * 2);
    Joining joining;
    joining.joinedAs.resize(plan.bands.size());
    size_t b = 0;
    while (b < plan.bands.size()) {
        size_t e = b;
        uint64_t cost = plan.cost[b];
        double rows = plan.bands[b].y1 - plan.bands[b].y0;
        while (e + 1 < plan.bands.size()) {
            double more = plan.bands[e + 1].y1 - plan.bands[e + 1].y0;
            if (rows + more > maxRows || SaturatingAdd(cost, plan.cost[e + 1]) > share) break;
            ++e;
            rows += more;
            cost += plan.cost[e];
        }
        for (size_t k = b; k <= e; ++k) joining.joinedAs[k] = static_cast<uint32_t>(joining.bands.size());
        joining.bands.push_back(Box{plan.area.x0, plan.bands[b].y0, plan.area.x1, plan.bands[e].y1});
        joining.costs.push_back(cost);
        b = e + 1;
    }
    return joining;
}

// The planned bands as they are, unjoined.
Joining Unjoined(const BandPlan& plan) {
    Joining joining{plan.bands, plan.cost, std::vector<uint32_t>(plan.bands.size())};
    for (size_t b = 0; b < plan.bands.size(); ++b) joining.joinedAs[b] = static_cast<uint32_t>(b);
    return joining;
}

// What painting the objects in one pass over the area costs: the budget's
// measure, whatever the bands.
uint64_t OnePassCost(const BandPlan& plan);

// Per boundary between planned bands b and b + 1, what the objects that
// touch both pay for their paths: what a joined band's edge there adds.
std::vector<uint64_t> CrossingCosts(const BandPlan& plan) {
    const size_t count = plan.bands.size();
    std::vector<uint64_t> begins(count + 1, 0), ends(count + 1, 0), crossing(count > 0 ? count - 1 : 0, 0);
    for (size_t i = 0; i < plan.first.size(); ++i) {
        if (plan.first[i] >= plan.last[i]) continue;
        begins[plan.first[i]] += plan.touch[i];
        ends[plan.last[i]] += plan.touch[i];
    }
    uint64_t begun = 0, ended = 0;
    for (size_t b = 0; b + 1 < count; ++b) {
        begun += begins[b];
        ended += ends[b];
        crossing[b] = begun - ended;
    }
    return crossing;
}

// What painting the joined bands costs: every object pays its path in each
// joined band it touches (once, and again at every joined band's edge it
// crosses), and its pixels once.
uint64_t JoinedCost(uint64_t onePass, const std::vector<uint64_t>& crossing, const Joining& joining) {
    uint64_t total = onePass;
    for (size_t b = 0; b < crossing.size(); ++b)
        if (joining.joinedAs[b] != joining.joinedAs[b + 1]) total = SaturatingAdd(total, crossing[b]);
    return total;
}

uint64_t OnePassCost(const BandPlan& plan) {
    uint64_t total = plan.areaCost;
    for (size_t i = 0; i < plan.first.size(); ++i)
        if (plan.first[i] <= plan.last[i]) total = SaturatingAdd(total, plan.touch[i]);
    return total;
}

void ApplyJoining(BandPlan& plan, Joining& joining) {
    for (size_t i = 0; i < plan.first.size(); ++i) {
        if (plan.first[i] > plan.last[i]) continue;
        plan.first[i] = joining.joinedAs[plan.first[i]];
        plan.last[i] = joining.joinedAs[plan.last[i]];
    }
    plan.bands.swap(joining.bands);
    plan.cost.swap(joining.costs);
    std::vector<uint32_t>().swap(plan.touch);
}

// Lists every band's objects from their runs of bands (a counting sort,
// which keeps the painting order), and drops the runs.
void ListObjects(BandPlan& plan) {
    const size_t bandCount = plan.bands.size();
    plan.offsets.assign(bandCount + 1, 0);
    for (size_t i = 0; i < plan.first.size(); ++i)
        for (uint32_t b = plan.first[i]; b <= plan.last[i] && plan.first[i] <= plan.last[i]; ++b) plan.offsets[b + 1]++;
    for (size_t b = 0; b < bandCount; ++b) plan.offsets[b + 1] += plan.offsets[b];
    plan.listed.resize(plan.offsets[bandCount]);
    std::vector<size_t> fill(plan.offsets.begin(), plan.offsets.end() - 1);
    for (size_t i = 0; i < plan.first.size(); ++i)
        for (uint32_t b = plan.first[i]; b <= plan.last[i] && plan.first[i] <= plan.last[i]; ++b)
            plan.listed[fill[b]++] = static_cast<uint32_t>(i);
    std::vector<uint32_t>().swap(plan.first);
    std::vector<uint32_t>().swap(plan.last);
}

// A band-sized Cairo surface over the given rows; its device space is the
// whole picture's (a device offset of the band's first row).
cairo_surface_t* BandSurface(unsigned char* data, int width, int rows, int stride, int firstRow) {
    cairo_surface_t* band = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, rows, stride);
    if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(band);
        return nullptr;
    }
    cairo_surface_set_device_offset(band, 0.0, -static_cast<double>(firstRow));
    return band;
}

// Bitmap rows (bottom-up B, G, R) of picture rows [first, first + rows) into
// xRGB cells, or back.
void BitmapRowsToCells(const BitmapRecord& bitmap, int first, int rows, int width, uint32_t* cells, int stride) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* line =
            bitmap.data.pixels + static_cast<size_t>(bitmap.rows - 1 - (first + r)) * static_cast<size_t>(bitmap.bytesPerLine);
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(cells) + static_cast<size_t>(r) * stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* bgr = line + 3 * static_cast<size_t>(x);
            out[x] = (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
        }
    }
}

void CellsToBitmapRows(const uint32_t* cells, int stride, int first, int rows, int width, BitmapRecord& bitmap) {
    for (int r = 0; r < rows; ++r) {
        uint8_t* line =
            bitmap.data.pixels + static_cast<size_t>(bitmap.rows - 1 - (first + r)) * static_cast<size_t>(bitmap.bytesPerLine);
        const uint32_t* in =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(cells) + static_cast<size_t>(r) * stride);
        for (int x = 0; x < width; ++x) {
            uint32_t cell = in[x];
            uint8_t* bgr = line + 3 * static_cast<size_t>(x);
            bgr[0] = static_cast<uint8_t>(cell);
            bgr[1] = static_cast<uint8_t>(cell >> 8);
            bgr[2] = static_cast<uint8_t>(cell >> 16);
        }
    }
}

unsigned ThreadsFor(size_t objects, double rows, size_t bands) {
    int32_t asked = EnvironmentCount("GBR_PAINT_THREADS", 0);
    unsigned threads;
    if (asked > 0) {
        threads = static_cast<unsigned>(asked);
    } else {
        threads = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
        if (static_cast<double>(objects) * rows < kThreadedWork) threads = 1;
    }
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, std::max<size_t>(bands, 1))));
}

// The bands joined for count threads: as tall as the band memory allows
// for that many bands at once, within kFineRows and kBandRows.
Joining JoinFor(const BandPlan& plan, const EngineDrawing& state, const BandTarget& target, unsigned count) {
    const size_t rowBytes = 4 * static_cast<size_t>(target.width) + 4;
    const size_t fitting = BandBudget(state) / (static_cast<size_t>(count) * rowBytes);
    const size_t rows = fitting > 2 * kBandMargin ? fitting - 2 * kBandMargin : 0;
    return JoinBands(plan, count, static_cast<int32_t>(std::clamp<size_t>(rows, kFineRows, kBandRows)));
}

// The most threads, up to most, whose bands (JoinFor) the plan says cost at
// most kCpuAllowance times one thread's: an object is painted in every band
// it touches, and every thread also slows the others at the pools Cairo
// shares between them (kSharedCost of the work per further thread), so
// that a picture of objects that cross many bands (a macro's discs over
// the whole picture) stays on one thread, and a board of small objects
// gets them all. Fewer threads are tried in turn; one when none pays.
unsigned ThreadsThatPay(const BandPlan& plan, const EngineDrawing& state, const BandTarget& target, unsigned most) {
    if (most <= 1) return 1;
    const std::vector<uint64_t> crossing = CrossingCosts(plan);
    const uint64_t onePass = OnePassCost(plan);
    const double alone = static_cast<double>(JoinedCost(onePass, crossing, JoinFor(plan, state, target, 1)));
    for (unsigned t = most; t >= 2; t = t > 4 ? t - 2 : t - 1) {
        const Joining joined = JoinFor(plan, state, target, t);
        if (joined.bands.size() < t) continue;
        const double cpu =
            static_cast<double>(JoinedCost(onePass, crossing, joined)) * (1.0 + kSharedCost * (t - 1));
        if (cpu <= kCpuAllowance * alone) return t;
    }
    return 1;
}

// Plans the picture: the extent and fit, every object's bands, the bands
// joined and the threads that paint them. Returns 1 with plan ready (no
// bands: nothing to paint), VECTOR_E_BUDGET or VECTOR_E_NOMEM.
int32_t PlanPicture(DrawingHandle* drawing, const BandTarget& target, PicturePlan& picture) {
    const EngineDrawing& state = *picture.state;
    const View& view = picture.view;
    BandPlan& plan = picture.bands;
    picture.starts = LayerStarts(state);
    // The painted area: the view within the surface, in whole rows.
    plan.area = Box{std::max(view.left, 0.0), std::max(view.top, 0.0),
                    std::min(view.left + view.width, static_cast<double>(target.width)),
                    std::min(view.top + view.height, static_cast<double>(target.height))};
    if (!(plan.area.x1 > plan.area.x0) || !(plan.area.y1 > plan.area.y0)) return 1;
    // Bands are planned kFineRows high (or as asked) and joined where the
    // picture is sparse.
    const int32_t asked = EnvironmentCount("GBR_PAINT_BAND_ROWS", 0);
    plan.rows = asked > 0 ? asked : kFineRows;
    const double areaRows = plan.area.y1 - plan.area.y0;
    const size_t bandCount = static_cast<size_t>(std::ceil(areaRows / plan.rows));
    picture.threads = ThreadsFor(picture.starts.back(), areaRows, bandCount);

    Bounds box;
    picture.rules = PaintRulesOf(drawing);
    if (!ParallelExtent(state, picture.starts, picture.rules.drawing, picture.threads, box)) return VECTOR_E_NOMEM;
    if (!box.any) return 1;  // nothing finite to paint
    picture.fit = MakeFit(box, view.left, view.top, view.width, view.height);
    for (size_t b = 0; b < bandCount; ++b) plan.bands.push_back(BandBox(plan, b));
    const ShapeMaker shapes(picture.fit, PenRuleOf(picture.fit, view, picture.rules));
    picture.shapes.Prepare(picture.starts.back(), ShapeBytes(state));
    if (!PlanBands(state, picture.starts, shapes, picture.threads, plan, picture.shapes)) return VECTOR_E_NOMEM;
    // Bands of the height asked are painted as they are; else they are
    // joined for the threads that paint them (the pixels are those of one
    // pass whatever the bands).
    Joining joining = Unjoined(plan);
    if (asked == 0) {
        const int32_t threads = EnvironmentCount("GBR_PAINT_THREADS", 0);
        picture.threads =
            threads > 0 ? static_cast<unsigned>(threads) : ThreadsThatPay(plan, state, target, picture.threads);
        joining = JoinFor(plan, state, target, picture.threads);
    }
    // No thread without a band to paint.
    picture.threads = static_cast<unsigned>(std::clamp<size_t>(joining.bands.size(), 1, picture.threads));
    if (OnePassCost(plan) > PaintBudget(plan.area)) return VECTOR_E_BUDGET;
    ApplyJoining(plan, joining);
    ListObjects(plan);
    return 1;
}

// Writes (without changing) a byte of every memory page that the target's
// rows [first, first + rows) use, each within those rows. A page of a large
// bitmap that was never written is mapped to the system's zero page when it
// is first read, and copied when it is then written, which makes the kernel
// stop every thread of the process to flush its mappings: a write first
// gets the page its own and no other thread is stopped.
void WriteFirst(const BandTarget& target, int first, int rows) {
    constexpr uintptr_t kPage = 4096;
    const size_t line =
        target.data ? static_cast<size_t>(target.stride) : static_cast<size_t>(target.bitmap->bytesPerLine);
    const size_t used = target.data ? 4 * static_cast<size_t>(target.width) : 3 * static_cast<size_t>(target.width);
    for (int r = 0; r < rows; ++r) {
        const int row = target.data ? first + r : target.bitmap->rows - 1 - (first + r);
        uint8_t* begin = (target.data ? target.data : target.bitmap->data.pixels) + static_cast<size_t>(row) * line;
        uint8_t* end = begin + used;
        for (uint8_t* p = begin; p < end;
             p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) / kPage + 1) * kPage)) {
            std::atomic_ref<uint8_t>(*p).fetch_add(0, std::memory_order_relaxed);
        }
    }
}

// The target's rows [first, first + rows) into cells, or back.
void LoadRows(const BandTarget& target, int first, int rows, uint32_t* cells, int stride) {
    if (!target.data) {
        BitmapRowsToCells(*target.bitmap, first, rows, target.width, cells, stride);
        return;
    }
    const size_t cellsPerRow = static_cast<size_t>(stride / 4);
    for (int r = 0; r < rows; ++r)
        std::memcpy(cells + cellsPerRow * static_cast<size_t>(r),
                    target.data + static_cast<size_t>(first + r) * static_cast<size_t>(target.stride),
                    4 * static_cast<size_t>(target.width));
}

void StoreRows(const BandTarget& target, int first, int rows, const uint32_t* cells, int stride) {
    if (!target.data) {
        CellsToBitmapRows(cells, stride, first, rows, target.width, *target.bitmap);
        return;
    }
    const size_t cellsPerRow = static_cast<size_t>(stride / 4);
    for (int r = 0; r < rows; ++r)
        std::memcpy(target.data + static_cast<size_t>(first + r) * static_cast<size_t>(target.stride),
                    cells + cellsPerRow * static_cast<size_t>(r), 4 * static_cast<size_t>(target.width));
}

// Paints the band's objects into a surface over the cells (rows scratchTop
// up to scratchBottom of the picture). Returns 1, VECTOR_E_NOMEM when Cairo
// failed while painting, or 0 when it could not make the surface.
int32_t PaintCells(const PicturePlan& plan, size_t b, const Box& clip, uint32_t* cells, int stride, int scratchTop,
                   int scratchBottom, int width) {
    const BandPlan& bands = plan.bands;
    cairo_surface_t* surface =
        BandSurface(reinterpret_cast<unsigned char*>(cells), width, scratchBottom - scratchTop, stride, scratchTop);
    if (!surface) return 0;
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
        try {
            PaintListed(cr, *plan.state, plan.starts, bands.listed.data() + bands.offsets[b],
                        bands.offsets[b + 1] - bands.offsets[b], plan.fit, plan.view, bands.bands[b], clip,
                        plan.rules, &plan.shapes);
        } catch (...) {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            throw;
        }
    }
    const int32_t status = cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 1 : VECTOR_E_NOMEM;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return status;
}

}  // namespace

int32_t PaintOneBand(const PicturePlan& plan, size_t b, const BandTarget& target, BandScratch& scratch) {
    const BandPlan& bands = plan.bands;
    const Box& band = bands.bands[b];
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, target.width);
    const size_t cellsPerRow = static_cast<size_t>(stride / 4);
    const int areaTop = static_cast<int>(std::floor(bands.area.y0));
    const int areaBottom = std::min(target.height, static_cast<int>(std::ceil(bands.area.y1)));
    const int firstRow = static_cast<int>(std::floor(band.y0));
    const int lastRow = std::min(areaBottom, static_cast<int>(std::ceil(band.y1)));
    const int rows = lastRow - firstRow;
    if (rows <= 0 || bands.offsets[b + 1] == bands.offsets[b]) return 1;
    // The band is painted with margins of scratch rows, so that Cairo's
    // limits around it are never closer than the margin (its stroker drops
    // segments outside its limits, which is only exact away from them); the
    // margins are not kept.
    const int scratchTop = std::max(areaTop, firstRow - kBandMargin);
    const int scratchBottom = std::min(areaBottom, lastRow + kBandMargin);
    const Box clip{bands.area.x0, std::max(bands.area.y0, static_cast<double>(scratchTop)), bands.area.x1,
                   std::min(bands.area.y1, static_cast<double>(scratchBottom))};
    std::vector<uint32_t>& cells = scratch.cells;
    cells.resize(cellsPerRow * static_cast<size_t>(scratchBottom - scratchTop));
    uint32_t* kept = cells.data() + cellsPerRow * static_cast<size_t>(firstRow - scratchTop);
    // The margins start black; what they hold never reaches the kept rows.
    std::fill(cells.data(), kept, 0u);
    std::fill(kept + cellsPerRow * static_cast<size_t>(rows), cells.data() + cells.size(), 0u);
    WriteFirst(target, firstRow, rows);
    LoadRows(target, firstRow, rows, kept, stride);
    const int32_t status = PaintCells(plan, b, clip, cells.data(), stride, scratchTop, scratchBottom, target.width);
    // A band whose surface could not be made leaves the target's rows as they were.
    if (status == 0) return VECTOR_E_NOMEM;
    StoreRows(target, firstRow, rows, kept, stride);
    return status;
}

int32_t PaintBands(DrawingHandle* drawing, const BandTarget& target, double left, double top, double right,
                   double bottom) {
    EngineDrawing* state = StateOf(drawing);
    if (!state) return VECTOR_E_ARGUMENT;
    left = ClampPoint(left);
    top = ClampPoint(top);
    right = ClampPoint(right);
    bottom = ClampPoint(bottom);
    const View view{left, top, right - left, bottom - top};
    if (!(view.width > 0.0) || !(view.height > 0.0)) return 1;
    return Guarded([&]() -> int32_t {
        PicturePlan plan;
        plan.state = state;
        plan.view = view;
        if (const int32_t planned = PlanPicture(drawing, target, plan); planned != 1) return planned;
        const size_t bandCount = plan.bands.bands.size();
        // The busiest bands first, so that no thread is left with a heavy
        // band at the end while the others wait.
        std::vector<uint32_t> queue(bandCount);
        for (size_t b = 0; b < bandCount; ++b) queue[b] = static_cast<uint32_t>(b);
        std::stable_sort(queue.begin(), queue.end(),
                         [&](uint32_t a, uint32_t b) { return plan.bands.cost[a] > plan.bands.cost[b]; });
        std::atomic<bool> noMemory{false};
        Pieces pieces(bandCount, 1);
        const bool done = RunWorkers(plan.threads, [&](unsigned) {
            BandScratch scratch;
            size_t next, end;
            while (pieces.Next(next, end)) {
                if (PaintOneBand(plan, queue[next], target, scratch) != 1) noMemory.store(true, std::memory_order_relaxed);
            }
        });
        if (!done || noMemory.load()) return VECTOR_E_NOMEM;
        return 1;
    });
}

}  // namespace vector_engine
