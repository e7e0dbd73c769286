// Micro-benchmarks of the hot paths (Google Benchmark): the character
// stream, the number readers, the emitters with the engine's
// VectorAddObject, the macro evaluator and renderer, VectorPaint, and the
// writer's statement output.
//
//   gbrbench [--benchmark_filter=REGEX] [google benchmark options]
//
// Inputs are made here, in a temporary folder; VectorPaint and the writer
// also read ../shared/corpus/large/ when it is present.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "host/filter.h"
#include "host/kernel.h"
#include "host/vector.h"
#include "host/window.h"

namespace {

namespace fs = std::filesystem;

// A file in the benchmark's temporary folder, written once.
std::string TempFile(const std::string& name, const std::string& text) {
    // The static initialiser runs on the first call only, so later calls share one folder. The
    // process id in its name keeps benchmark runs that overlap out of each other's files.
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("gbrbench-" + std::to_string(getpid()));
        fs::create_directories(made);
        return made;
    }();
    fs::path path = folder / name;
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before a caller opens the path. Binary mode keeps the byte count equal
    // to the text's size. A name used again replaces the earlier file.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Appends whole pieces until the text has at least the requested bytes, so no block is cut at the
// end. The 22-byte coordinate block with 1 << 20 gives 47663 pieces, 1048586 bytes. An empty piece
// would loop for ever unless bytes is 0.
std::string Repeat(const std::string& piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

const std::string kHeader = "%FSLAX36Y36*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\n";

// A stream over a file, set up again whenever it runs out.
class StreamOver {
public:
    explicit StreamOver(const std::string& path) {
        handle_ = KernelFileOpen(path.c_str(), 0x4000, 0x100);
        context_.ownsDrawing = 1;
        gbr::ParserInit(context_);
        gbr::ResetGraphicsState(context_.gstate, 0);
        Restart();
    }
    // The handle has to stay open for the object's whole life because each Restart sets the stream
    // up on it again; it is closed last, after the parser is torn down.
    ~StreamOver() {
        gbr::ParserTeardown(context_);
        KernelFileClose(handle_);
    }
    void Restart() {
        // The buffer of the previous pass is released before StreamSetup, or every pass would leak
        // one. Clearing the pointer afterwards leaves no stale address in the stream.
        if (context_.input.buffer) KernelFree(context_.input.buffer, __LINE__, "gbrbench");
        context_.input.buffer = nullptr;
        gbr::StreamSetup(context_.input, handle_);
    }
    gbr::ParserContext& context() { return context_; }
    gbr::InputStream& in() { return context_.input; }

private:
    int32_t handle_ = -1;
    gbr::ParserContext context_{};
};

// ---- Character stream ---------------------------------------------------------

void BM_NextChar(benchmark::State& state) {
    const std::string path = TempFile("stream.gbr", Repeat("X1234567Y-2345678D01*\n", 1 << 20));
    StreamOver stream(path);
    size_t characters = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        gbr::InputStream& in = stream.in();
        while (in.remaining > 0) {
            // The characters are summed and the sum is handed to DoNotOptimize, so the compiler
            // cannot drop the reads as unused work.
            sum += gbr::NextChar(in);
            ++characters;
        }
        benchmark::DoNotOptimize(sum);
        // Restart is kept out of the measured time, so the figure covers only the character loop.
        state.PauseTiming();
        stream.Restart();
        state.ResumeTiming();
    }
    // The counter is never reset between iterations: Google Benchmark expects the total over all
    // of them and divides by the time itself.
    state.SetBytesProcessed(static_cast<int64_t>(characters));
}
BENCHMARK(BM_NextChar)->Unit(benchmark::kMillisecond);

// ---- Number readers -------------------------------------------------------------

// X and Y with ReadNumber, D with ReadInteger, as a coordinate block reads
// them.
void BM_NumberReaders(benchmark::State& state) {
    const std::string path = TempFile("numbers.gbr", Repeat("X1234567Y-2345678D01*\n", 1 << 20));
    StreamOver stream(path);
    size_t numbers = 0;
    for (auto _ : state) {
        double sum = 0.0;
        gbr::ParserContext& context = stream.context();
        gbr::InputStream& in = stream.in();
        // Only the letters X, Y and D start a reader; the star and line feed of a block pass
        // through NextChar and are ignored, though their cost is part of the time.
        while (in.remaining > 0) {
            const uint8_t c = gbr::NextChar(in);
            double value = 0.0;
            if (c == 'X') {
                // A value joins the sum only when the reader returns 1, but the attempt is counted
                // either way, so the item rate is numbers tried, not numbers accepted.
                if (gbr::ReadNumber(context, gbr::kNumberX, value) == 1) sum += value;
                ++numbers;
            } else if (c == 'Y') {
                if (gbr::ReadNumber(context, gbr::kNumberY, value) == 1) sum += value;
                ++numbers;
            } else if (c == 'D') {
                sum += gbr::ReadInteger(context, 10);
                ++numbers;
            }
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        stream.Restart();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(numbers));
}
BENCHMARK(BM_NumberReaders)->Unit(benchmark::kMillisecond);

// ---- Emitters with VectorAddObject ------------------------------------------------

class DrawingForEmit {
public:
    // Reset begins with VectorFree, so the member's zero initialiser matters: without it this
    // first call would pass an indeterminate handle.
    DrawingForEmit() { Reset(); }
    ~DrawingForEmit() { VectorFree(&drawing_); }
    void Reset() {
        // Free comes before the wipe, since zeroing first would lose whatever the handle still
        // refers to. Called between batches, this stops the drawing from growing from one
        // iteration to the next.
        VectorFree(&drawing_);
        std::memset(&drawing_, 0, sizeof drawing_);
        VectorInit(&drawing_);
    }
    DrawingHandle* get() { return &drawing_; }

private:
    DrawingHandle drawing_{};
};

// Objects added per timed iteration. A large batch makes the cost of one PauseTiming and
// ResumeTiming pair small beside the work measured.
constexpr int kEmitBatch = 100000;

void BM_EmitLine(benchmark::State& state) {
    DrawingForEmit drawing;
    for (auto _ : state) {
        for (int i = 0; i < kEmitBatch; ++i)
            gbr::EmitLine(drawing.get(), 1, 72, 72, i * 0.001, 1.0, i * 0.001 + 0.5, 2.0 + (i & 7) * 0.01, 0.0);
        state.PauseTiming();
        drawing.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEmitBatch);
}
BENCHMARK(BM_EmitLine)->Unit(benchmark::kMillisecond);

void BM_EmitCircle(benchmark::State& state) {
    DrawingForEmit drawing;
    for (auto _ : state) {
        // Neighbouring circles differ: the second argument alternates between 0 and 1, and the
        // last cycles through 0.010, 0.011, 0.012 and 0.013.
        for (int i = 0; i < kEmitBatch; ++i) gbr::EmitCircle(drawing.get(), i & 1, i * 0.001, 1.0, 0.01 + (i & 3) * 0.001);
        state.PauseTiming();
        drawing.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEmitBatch);
}
BENCHMARK(BM_EmitCircle)->Unit(benchmark::kMillisecond);

// A turned rectangle: added, then turned by the engine into a polygon.
void BM_EmitTurnedRectangle(benchmark::State& state) {
    DrawingForEmit drawing;
    for (auto _ : state) {
        for (int i = 0; i < kEmitBatch; ++i)
            gbr::EmitRectangle(drawing.get(), 1, i * 0.001, 1.0, i * 0.001 + 0.02, 1.01, 30.0);
        state.PauseTiming();
        drawing.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEmitBatch);
}
BENCHMARK(BM_EmitTurnedRectangle)->Unit(benchmark::kMillisecond);

// A region of state.range(0) points.
void BM_EmitPolygon(benchmark::State& state) {
    DrawingForEmit drawing;
    const int count = static_cast<int>(state.range(0));
    std::vector<ObjectPoint> points(static_cast<size_t>(count));
    // The x values rise by 0.001 while y jumps about below 0.001, so the outline is not a straight
    // line: k = 1 gives 919 millionths, k = 2 gives 838.
    for (int k = 0; k < count; ++k) points[static_cast<size_t>(k)] = ObjectPoint{0.001 * k, 0.000001 * (k * 7919 % 1000), 0.0, 0};
    // Keeps the points per iteration nearly equal for every size: 4 points give 25001 polygons
    // (100004 points), 64 give 1563 (100032) and 1024 give 98 (100352). The items reported are
    // polygons, so rates for different sizes are not directly comparable.
    const int batch = kEmitBatch / count + 1;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) gbr::EmitPolygon(drawing.get(), 1, points.data(), count, 0.0);
        state.PauseTiming();
        drawing.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_EmitPolygon)->Arg(4)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---- Macro evaluator and renderer ----------------------------------------------------

const char* const kMacros =
    "%FSLAX36Y36*%\n%MOIN*%\n"
    "%AMTHERMAL*7,0,0,$1,$2,$3,45*%\n"
    "%AMROUNDRECT*$4=$3x2*21,1,$1,$2-$4,0,0,0*21,1,$1-$4,$2,0,0,0*1,1,$4,$1/2-$3,$2/2-$3*1,1,$4,-$1/2+$3,$2/2-$3*"
    "1,1,$4,-$1/2+$3,-$2/2+$3*1,1,$4,$1/2-$3,-$2/2+$3*%\n"
    "%AMOUTLINE*4,1,4,-$1,-$2,$1,-$2,$1,$2,-$1,$2,-$1,-$2,$3*%\n"
    "%ADD10THERMAL,0.07X0.05X0.01*%\n%ADD11ROUNDRECT,0.06X0.04X0.008*%\n%ADD12OUTLINE,0.02X0.01X30*%\n"
    "D10*X100000Y100000D03*D11*X200000Y100000D03*D12*X300000Y100000D03*\nM02*\n";

// A parsed file whose macro apertures have their instances.
class MacroFixture {
public:
    MacroFixture() {
        path_ = TempFile("macros.gbr", kMacros);
        handle_ = KernelFileOpen(path_.c_str(), 0x4000, 0x100);
        context_.ownsDrawing = 1;
        context_.emitObjects = 1;
        gbr::ParseFile(context_, handle_);
    }
    ~MacroFixture() {
        gbr::ParserTeardown(context_);
        KernelFileClose(handle_);
    }
    // Walks the context's linked list and returns the first match, or null. The pointer refers to
    // the fixture's own context, so it must not outlive the fixture.
    gbr::Aperture* Find(int32_t dcode) {
        for (gbr::Aperture* a = context_.apertureHead; a; a = a->next)
            if (a->dcode == dcode) return a;
        return nullptr;
    }
    // An aperture is tied to its macro by name alone: D11 matches the macro whose name equals its
    // type text, case included. Entries without a name are skipped, and null means no match.
    gbr::ApertureMacro* MacroFor(const gbr::Aperture& aperture) {
        for (gbr::ApertureMacro* m = context_.macroHead; m; m = m->next)
            if (m->name && aperture.typeText && std::strcmp(m->name, aperture.typeText) == 0) return m;
        return nullptr;
    }
    gbr::ParserContext& context() { return context_; }

private:
    std::string path_;
    int32_t handle_ = -1;
    gbr::ParserContext context_{};
};

void BM_MacroEvaluate(benchmark::State& state) {
    MacroFixture fixture;
    gbr::Aperture* aperture = fixture.Find(static_cast<int32_t>(state.range(0)));
    gbr::ApertureMacro* macro = aperture ? fixture.MacroFor(*aperture) : nullptr;
    // macro is also null when the aperture was not found, so this one test covers both pointers
    // used in the loop.
    if (!macro) {
        state.SkipWithError("macro aperture missing");
        return;
    }
    for (auto _ : state) {
        // The first pass drops the instance left by the parse, later ones that of the pass before.
        // Pointer and count are cleared together so that they never disagree. This release is part
        // of the measured time.
        if (aperture->instance) KernelFree(aperture->instance, __LINE__, "gbrbench");
        aperture->instance = nullptr;
        aperture->instanceCount = 0;
        gbr::InstantiateMacro(*macro, *aperture);
        benchmark::DoNotOptimize(aperture->instance);
    }
}
BENCHMARK(BM_MacroEvaluate)->Arg(10)->Arg(11)->Arg(12);

void BM_MacroRender(benchmark::State& state) {
    MacroFixture fixture;
    gbr::Aperture* aperture = fixture.Find(static_cast<int32_t>(state.range(0)));
    if (!aperture || !aperture->instance) {
        state.SkipWithError("macro instance missing");
        return;
    }
    DrawingForEmit drawing;
    // A copy, so moving the current point for each flash leaves the fixture's own state as the
    // parse left it.
    gbr::GraphicsState graphics = fixture.context().gstate;
    int64_t flashes = 0;
    for (auto _ : state) {
        // Spreads the flashes over 1000 positions from 0 to 0.999; flash 1234 lands at 0.234.
        graphics.curX = 0.001 * static_cast<double>(flashes % 1000);
        gbr::RenderMacro(*aperture, 0, drawing.get(), graphics, 0);
        // Empties the drawing, untimed, after every 20000th flash, which bounds its memory however
        // many iterations the library chooses.
        if (++flashes % 20000 == 0) {
            state.PauseTiming();
            drawing.Reset();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(flashes);
}
BENCHMARK(BM_MacroRender)->Arg(10)->Arg(11)->Arg(12);

// ---- VectorPaint ----------------------------------------------------------------------------

// The largest corpus file when present, else a generated board of traces,
// pads and pours.
std::string PaintInput() {
    const char* root = GBR_SOURCE_DIR;
    fs::path corpus = fs::path(root) / ".." / "shared" / "corpus" / "large";
    std::error_code error;
    std::string best;
    uintmax_t bestSize = 0;
    // With the error_code overload a missing folder yields false instead of an exception, which
    // leads to the generated board below.
    if (fs::is_directory(corpus, error)) {
        for (const auto& entry : fs::directory_iterator(corpus, error)) {
            // The strict comparison against an initial 0 means an empty file is never picked, and
            // of equally large files the first one met stays.
            if (entry.is_regular_file() && entry.file_size() > bestSize) {
                bestSize = entry.file_size();
                best = entry.path().string();
            }
        }
    }
    if (!best.empty()) return best;
    std::string text = "%FSLAX36Y36*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11R,0.06X0.04*%\nD10*\n";
    for (int i = 0; i < 40000; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "X%dY%dD02*X%dY%dD01*\n", (i * 7919) % 4000000, (i * 104729) % 3000000,
                      (i * 7919) % 4000000 + 50000, (i * 104729) % 3000000 + 20000);
        text += line;
    }
    text += "D11*\n";
    // The multipliers scatter the pads over 4 by 3 inches, as the format has six decimals: i =
    // 2000 gives X3142000Y14000, that is 3.142 by 0.014 inch.
    for (int i = 0; i < 20000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "X%dY%dD03*\n", (i * 3571) % 4000000, (i * 6007) % 3000000);
        text += line;
    }
    text += "G36*X0Y0D02*X4000000Y0D01*X4000000Y100000D01*X0Y100000D01*X0Y0D01*G37*\nM02*\n";
    return TempFile("paint.gbr", text);
}

class LoadedDrawing {
public:
    explicit LoadedDrawing(const std::string& path) {
        std::memset(&drawing_, 0, sizeof drawing_);
        VectorInit(&drawing_);
        LoadRequest request;
        // Fields not set below stay zero. The file name is only borrowed from path, which is
        // enough because the load finishes inside this constructor.
        std::memset(&request, 0, sizeof request);
        request.fileName = path.c_str();
        request.mode = LOAD_MODE_DRAWING;
        request.drawing = &drawing_;
        status_ = fltLoad(&request);
    }
    ~LoadedDrawing() { VectorFree(&drawing_); }
    bool ok() const { return status_ == 1; }
    DrawingHandle* get() { return &drawing_; }

private:
    DrawingHandle drawing_{};
    int32_t status_ = 0;
};

// state.range(0): 0 aliased, 1 antialiased; state.range(1): threads (0: the
// engine's choice).
void BM_VectorPaint(benchmark::State& state) {
    // Chosen once and shared by all argument sets, while the drawing itself is loaded anew each
    // time the library calls this function.
    static const std::string input = PaintInput();
    LoadedDrawing drawing(input);
    if (!drawing.ok()) {
        state.SkipWithError("input did not load");
        return;
    }
    const int width = 2400, height = 1465;
    drawing.get()->paintOption = static_cast<int32_t>(state.range(0));
    if (state.range(1) > 0) {
        setenv("GBR_PAINT_THREADS", std::to_string(state.range(1)).c_str(), 1);
    } else {
        // Removes a value inherited from the shell, which would otherwise override the engine's
        // choice in the runs with 0 threads.
        unsetenv("GBR_PAINT_THREADS");
    }
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    BitmapInit(&bitmap, sizeof bitmap, width, height, 24);
    BitmapAllocate(&bitmap, 1);
    for (auto _ : state) {
        // Every pass starts from a freshly filled bitmap and the same view rectangle. Creating,
        // filling and deleting are timed together with the paint.
        BitmapSurface* surface = BitmapCreateSurface(&bitmap);
        BitmapFill(&bitmap, 0);
        SetRect(drawing.get()->viewRect, 0, 0, width, height);
        VectorPaint(surface, drawing.get(), 1);
        BitmapDeleteSurface(surface);
    }
    unsetenv("GBR_PAINT_THREADS");
    BitmapFree(&bitmap);
    state.SetItemsProcessed(state.iterations() * VectorObjectCount(drawing.get()));
}
// Wall-clock time is used because the default, the CPU time of the calling thread, would leave out
// work done by other threads.
BENCHMARK(BM_VectorPaint)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Writer statement output ----------------------------------------------------------------

void BM_FormatStatement(benchmark::State& state) {
    char text[800];
    int64_t n = 0;
    for (auto _ : state) {
        // The numbers change on each pass so that the formatting is not of one constant: n = 1025
        // gives X1235Y-56790D01*.
        const double x = 1234.0 + static_cast<double>(n & 1023), y = -56789.0 - static_cast<double>(n & 511);
        benchmark::DoNotOptimize(gbr::FormatStatement(text, sizeof text, "\r\nX%.0fY%.0fD0%d*", x, y, 1));
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_FormatStatement);

// The whole writer: fltSave of a loaded drawing.
void BM_WriteGerber(benchmark::State& state) {
    static const std::string input = PaintInput();
    LoadedDrawing drawing(input);
    if (!drawing.ok()) {
        state.SkipWithError("input did not load");
        return;
    }
    // Writes an empty file just to obtain a path in the temporary folder; every save then goes to
    // that same path.
    const std::string output = TempFile("written.gbr", "");
    for (auto _ : state) {
        SaveRequest request;
        // The request is rebuilt from zero on each pass, so nothing a save may leave in it reaches
        // the next one.
        std::memset(&request, 0, sizeof request);
        request.fileName = output.c_str();
        request.check = 1;
        request.drawing = drawing.get();
        benchmark::DoNotOptimize(fltSave(&request));
    }
    state.SetItemsProcessed(state.iterations() * VectorObjectCount(drawing.get()));
}
BENCHMARK(BM_WriteGerber)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
