// gbrtool render FILE -o OUT.png|OUT.svg [--width W] [--height H] [--antialias]
//
// PNG: fltLoad in bitmap mode; the rows the filter delivers (top line first)
// go straight into the PNG as they arrive, so the tool holds one row at a
// time. SVG: the drawing is loaded in drawing mode and painted through the
// engine's painter onto a Cairo SVG surface.
//
// Size: with both width and height the drawing is fitted into them; with
// one, the other follows the drawing's aspect (which takes one load in
// drawing mode to measure it); with neither, 1024 pixels wide.
#include <cairo-svg.h>
#include <cairo.h>
#include <png.h>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "host/kernel.h"
#include "host/vector.h"
#include "tooling.h"

namespace {

constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kStatusWriteFailed = -5;

struct RenderOptions {
    std::string input;
    std::string output;
    int32_t width = 0;   // 0: not given
    int32_t height = 0;  // 0: not given
    bool antialias = false;
    bool svg = false;
};

// Reads the arguments; returns 0 when they are complete, else the usage
// error's exit status (printed).
int ParseOptions(const Arguments& args, RenderOptions& options) {
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        std::string name = arg, value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0) {
            size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "-o" || name == "--output") {
            if (!takeValue()) return UsageError("render: " + name + " needs a file name");
            options.output = value;
        } else if (name == "--width" || name == "--height") {
            if (!takeValue()) return UsageError("render: " + name + " needs a number of pixels");
            int32_t pixels = 0;
            if (!ParsePixels(value, pixels)) {
                return UsageError("render: " + name + " takes a positive number of pixels, not '" + value + "'");
            }
            (name == "--width" ? options.width : options.height) = pixels;
        } else if (name == "--antialias" && !hasValue) {
            options.antialias = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return UsageError("render: unknown option '" + arg + "'");
        } else if (options.input.empty()) {
            options.input = arg;
        } else {
            return UsageError("render takes one FILE");
        }
    }
    if (options.input.empty()) return UsageError("render needs a FILE");
    if (options.output.empty()) return UsageError("render needs -o OUT.png or -o OUT.svg");
    if (EndsWithIgnoringCase(options.output, ".svg")) {
        options.svg = true;
    } else if (!EndsWithIgnoringCase(options.output, ".png")) {
        return UsageError("render writes .png or .svg files, not '" + options.output + "'");
    }
    return 0;
}

// A dimension in pixels from a double: rounded, within 1 and INT32_MAX.
int32_t Pixels(double value) {
    if (!(value >= 1.0)) return 1;
    if (value >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(std::floor(value + 0.5));
}

// Completes a size of which at least one side is missing from the extent
// of the drawing. Returns 1 or the failing status.
int32_t CompleteSize(DrawingHandle* drawing, int32_t& width, int32_t& height) {
    double bounds[4];
    const int32_t status = VectorGetExtent(drawing, bounds);
    if (status != 1) return status;
    if (width == 0 && height == 0) width = kDefaultWidth;
    // Halves: the span of two large coordinates stays finite.
    const double spanX = bounds[2] / 2.0 - bounds[0] / 2.0;
    const double spanY = bounds[3] / 2.0 - bounds[1] / 2.0;
    if (!(spanX > 0.0) && !(spanY > 0.0)) {
        // A single point has no shape: a square picture.
        if (width == 0) width = height;
        if (height == 0) height = width;
    } else if (height == 0) {
        height = spanX > 0.0 ? Pixels(width * (spanY / spanX)) : INT32_MAX;
    } else if (width == 0) {
        width = spanY > 0.0 ? Pixels(height * (spanX / spanY)) : INT32_MAX;
    }
    return 1;
}

// The status of fltLoad in bitmap mode in words. -4 there can only be the
// kernel's refusal of the bitmap's size.
int ReportLoad(const std::string& file, int32_t status) {
    if (status == KERNEL_E_LIMIT) {
        std::fprintf(stderr, "gbrtool: %s: bitmap larger than the kernel allows (%d)\n", file.c_str(), status);
        return 1;
    }
    return ReportStatus(file, status);
}

// Adler-32 of the bytes after adler, as zlib's adler32 gives it: with
// SSE2, sixteen bytes at a time (byte sums by SAD, weighted sums by
// multiply-add), reduced modulo 65521 every 5552 bytes as zlib does.
uint32_t Adler32(uint32_t adler, const uint8_t* bytes, size_t count) {
    constexpr uint32_t kModulus = 65521;
    constexpr size_t kRun = 5552;  // the most bytes before the sums could overflow
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    while (count > 0) {
        size_t run = std::min(count, kRun);
        count -= run;
#if defined(__SSE2__)
        const size_t blocks = run / 16;
        if (blocks > 0) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i high = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
            const __m128i low = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
            __m128i sums = zero;      // byte sums of the blocks so far (two 64-bit lanes)
            __m128i prefixes = zero;  // the sums before each block, added up
            __m128i weighted = zero;  // sum of (16 - i) * byte i of every block
            for (size_t j = 0; j < blocks; ++j) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * j));
                prefixes = _mm_add_epi64(prefixes, sums);
                sums = _mm_add_epi64(sums, _mm_sad_epu8(x, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), high));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), low));
            }
            alignas(16) uint64_t s[2], p[2];
            alignas(16) uint32_t w[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
            _mm_store_si128(reinterpret_cast<__m128i*>(p), prefixes);
            _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
            b += 16 * blocks * a + 16 * (p[0] + p[1]) + (static_cast<uint64_t>(w[0]) + w[1] + w[2] + w[3]);
            a += s[0] + s[1];
            bytes += 16 * blocks;
            run -= 16 * blocks;
        }
#endif
        for (; run > 0; --run) {
            a += *bytes++;
            b += a;
        }
        a %= kModulus;
        b %= kModulus;
    }
    return static_cast<uint32_t>((b << 16) | a);
}

// The image data of the PNG, compressed as the rows arrive: one zlib stream
// of a single deflate block with the fixed Huffman codes. Every line (its
// filter byte 0, then R, G, B bytes) is matched against the line above and
// against the pixel before (a repeat three bytes back), which is what
// pictures of large areas of one colour consist of; anything else is a
// literal. It needs no match table and no window beyond the line above, so
// it costs a few instructions a byte where zlib's fastest level costs tens.
class RowDeflater {
public:
    // Hands compressed bytes on; returns false when they cannot be written.
    using Sink = bool (*)(void* user, const uint8_t* bytes, size_t count);

    RowDeflater(size_t lineBytes, Sink sink, void* user)
        : lineBytes_(lineBytes), sink_(sink), user_(user), previous_(lineBytes, 0) {
        BuildTables();
        out_.reserve(kChunk + 64);
        out_.push_back(0x78);  // deflate, 32 KiB window
        out_.push_back(0x01);  // fastest; the header's check bits
        Put(1, 1);             // the final (and only) block
        Put(1, 2);             // of fixed Huffman codes
    }

    // One line: its filter byte and pixels, lineBytes in all.
    bool AddLine(const uint8_t* line) {
        adler_ = Adler32(adler_, line, lineBytes_);
        const size_t n = lineBytes_;
        const bool above = lines_ > 0 && n <= kWindow;
        size_t i = 0;
        while (i < n) {
            const size_t most = std::min(kLongest, n - i);
            const size_t repeat = i >= 3 ? Same(line + i, line + i - 3, most) : 0;
            const size_t up = above ? Same(line + i, previous_.data() + i, most) : 0;
            // A repeat of the pixel before costs fewer bits than the line
            // above: it wins a tie.
            if (repeat >= 3 && repeat >= up) {
                Match(repeat, repeatDistance_);
                i += repeat;
            } else if (up >= 3) {
                Match(up, upDistance_);
                i += up;
            } else {
                Literal(line[i]);
                ++i;
            }
            if (out_.size() >= kChunk && !Drain()) return false;
        }
        std::memcpy(previous_.data(), line, n);
        ++lines_;
        return true;
    }

    // The end of the block and the stream's checksum.
    bool Finish() {
        Put(literalCode_[256], literalBits_[256]);
        if (bitCount_ > 0) Put(0, 8 - bitCount_ % 8);  // to a whole byte
        FlushBits();
        for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(adler_ >> shift));
        return Drain();
    }

private:
    static constexpr size_t kLongest = 258;
    static constexpr size_t kWindow = 32768;
    static constexpr size_t kChunk = size_t{1} << 16;

    // Bytes equal at a and b, up to most.
    static size_t Same(const uint8_t* a, const uint8_t* b, size_t most) {
        size_t k = 0;
        while (k + 8 <= most) {
            uint64_t x, y;
            std::memcpy(&x, a + k, 8);
            std::memcpy(&y, b + k, 8);
            if (x != y) return k + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
            k += 8;
        }
        while (k < most && a[k] == b[k]) ++k;
        return k;
    }

    static uint32_t Reversed(uint32_t code, int bits) {
        uint32_t r = 0;
        for (int b = 0; b < bits; ++b) r |= ((code >> b) & 1u) << (bits - 1 - b);
        return r;
    }

    // A distance's code and extra bits, as one bit string.
    struct Coded {
        uint32_t bits;
        int count;
    };
    static Coded DistanceCode(size_t distance) {
        static constexpr uint16_t kBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static constexpr uint8_t kExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        int code = 29;
        while (code > 0 && kBase[code] > distance) --code;
        uint32_t bits = Reversed(static_cast<uint32_t>(code), 5) | static_cast<uint32_t>((distance - kBase[code]) << 5);
        return Coded{bits, 5 + kExtra[code]};
    }

    void BuildTables() {
        for (uint32_t v = 0; v < 288; ++v) {
            uint32_t code;
            int bits;
            if (v < 144) {
                code = 0x30 + v;
                bits = 8;
            } else if (v < 256) {
                code = 0x190 + (v - 144);
                bits = 9;
            } else if (v < 280) {
                code = v - 256;
                bits = 7;
            } else {
                code = 0xC0 + (v - 280);
                bits = 8;
            }
            literalCode_[v] = Reversed(code, bits);
            literalBits_[v] = static_cast<uint8_t>(bits);
        }
        static constexpr uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (size_t length = 3; length <= kLongest; ++length) {
            int code = 28;
            while (code > 0 && kBase[code] > length) --code;
            const uint32_t symbol = 257 + static_cast<uint32_t>(code);
            lengthCode_[length] = literalCode_[symbol] | static_cast<uint32_t>((length - kBase[code]) << literalBits_[symbol]);
            lengthBits_[length] = static_cast<uint8_t>(literalBits_[symbol] + kExtra[code]);
        }
        repeatDistance_ = DistanceCode(3);
        upDistance_ = DistanceCode(std::min(lineBytes_, kWindow));
    }

    void Put(uint32_t bits, int count) {
        bitBuffer_ |= static_cast<uint64_t>(bits) << bitCount_;
        bitCount_ += count;
        if (bitCount_ >= 32) {
            const uint32_t word = static_cast<uint32_t>(bitBuffer_);
            for (int k = 0; k < 4; ++k) out_.push_back(static_cast<uint8_t>(word >> (8 * k)));
            bitBuffer_ >>= 32;
            bitCount_ -= 32;
        }
    }
    void FlushBits() {
        while (bitCount_ > 0) {
            out_.push_back(static_cast<uint8_t>(bitBuffer_));
            bitBuffer_ >>= 8;
            bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
        }
    }
    void Literal(uint8_t value) { Put(literalCode_[value], literalBits_[value]); }
    void Match(size_t length, const Coded& distance) {
        Put(lengthCode_[length], lengthBits_[length]);
        Put(distance.bits, distance.count);
    }

    // Hands on every whole byte collected so far.
    bool Drain() {
        if (out_.empty()) return true;
        bool written = sink_(user_, out_.data(), out_.size());
        out_.clear();
        return written;
    }

    size_t lineBytes_;
    Sink sink_;
    void* user_;
    std::vector<uint8_t> previous_;
    std::vector<uint8_t> out_;
    uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    uint32_t adler_ = 1;
    size_t lines_ = 0;
    uint32_t literalCode_[288];
    uint8_t literalBits_[288];
    uint32_t lengthCode_[kLongest + 1] = {};
    uint8_t lengthBits_[kLongest + 1] = {};
    Coded repeatDistance_{0, 0};
    Coded upDistance_{0, 0};
};

// The PNG written row by row from the filter's callback. libpng reports
// errors with longjmp: every setjmp sits in a function of its own that
// holds no object with a destructor, so the jump never crosses C++ frames
// or the filter.
class PngWriter {
public:
    PngWriter(std::string path, int32_t width, int32_t height) : path_(std::move(path)), width_(width), height_(height) {}
    ~PngWriter() {
        Close();
        if (!complete_ && opened_) std::remove(path_.c_str());
    }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool complete() const { return complete_; }
    const std::string& error() const { return error_; }

    // The filter's RowCallback: user is the writer.
    static int32_t Receive(uintptr_t, BitmapRecord*, uint8_t* row, int32_t flags, int32_t, int32_t count,
                           uintptr_t user) {
        auto* writer = reinterpret_cast<PngWriter*>(user);
        if (count != 1 || !row) return kStatusWriteFailed;
        if ((flags & ROW_FLAG_FIRST) && !writer->Begin()) return kStatusWriteFailed;
        if (!writer->png_) return kStatusWriteFailed;
        if (!writer->WriteRow(row)) return kStatusWriteFailed;
        if ((flags & ROW_FLAG_LAST) && !writer->Finish()) return kStatusWriteFailed;
        return 1;
    }

private:
    static void OnError(png_structp png, png_const_charp message) {
        auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
        writer->error_ = message ? message : "libpng error";
        png_longjmp(png, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}

    bool Begin() {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) {
            error_ = std::strerror(errno);
            return false;
        }
        opened_ = true;
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
        if (!png_) {
            error_ = "out of memory";
            return false;
        }
        info_ = png_create_info_struct(png_);
        if (!info_) {
            error_ = "out of memory";
            return false;
        }
        return WriteHeader();
    }

    // libpng writes the signature, the header and every chunk with its
    // checksum; the image data is compressed by the RowDeflater and handed
    // to libpng as IDAT chunks.
    bool WriteHeader() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_init_io(png_, file_);
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(png_, info_);
        line_.assign(1 + 3 * static_cast<size_t>(width_), 0);  // filter byte 0: none
        deflater_ = std::make_unique<RowDeflater>(line_.size(), WriteImageData, this);
        return true;
    }

    static bool WriteImageData(void* user, const uint8_t* bytes, size_t count) {
        return static_cast<PngWriter*>(user)->WriteChunk(reinterpret_cast<png_const_bytep>("IDAT"), bytes, count);
    }

    bool WriteChunk(png_const_bytep name, const uint8_t* bytes, size_t count) {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_write_chunk(png_, name, bytes, count);
        return true;
    }

    // The delivered row holds B, G, R bytes; the line gets R, G, B.
    bool WriteRow(const uint8_t* row) {
        uint8_t* out = line_.data() + 1;
        const uint8_t* const end = row + 3 * static_cast<size_t>(width_);
        for (; row < end; row += 3, out += 3) {
            const uint8_t blue = row[0], green = row[1], red = row[2];
            out[0] = red;
            out[1] = green;
            out[2] = blue;
        }
        return deflater_->AddLine(line_.data());
    }

    bool Finish() {
        if (!deflater_->Finish()) return false;
        if (!WriteChunk(reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0)) return false;
        Close();
        if (!error_.empty()) return false;
        complete_ = true;
        return true;
    }

    void Close() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
        png_ = nullptr;
        info_ = nullptr;
        if (file_ && std::fclose(file_) != 0 && error_.empty()) error_ = std::strerror(errno);
        file_ = nullptr;
    }

    std::string path_;
    int32_t width_, height_;
    FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<uint8_t> line_;
    std::unique_ptr<RowDeflater> deflater_;
    std::string error_;
    bool opened_ = false;
    bool complete_ = false;
};

int RenderPng(const FilterLibrary& filter, const RenderOptions& options, int32_t width, int32_t height) {
    PngWriter writer(options.output, width, height);
    BitmapRecord caller;
    std::memset(&caller, 0, sizeof caller);
    ResolutionRecord resolution{0, 96, 96, 0};
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = options.input.c_str();
    request.bitmap = &caller;
    request.rowCallback = PngWriter::Receive;
    request.userValue = reinterpret_cast<uintptr_t>(&writer);
    request.width = width;
    request.height = height;
    request.paintOption = options.antialias ? 1 : 0;
    request.mode = LOAD_MODE_BITMAP;
    request.resolution = &resolution;
    const int32_t status = filter.load(&request);
    if (status == kStatusWriteFailed) return ReportStatus(options.output, status, writer.error());
    if (status != 1) return ReportLoad(options.input, status);
    if (!writer.complete()) return ReportStatus(options.output, kStatusWriteFailed, "not every row arrived");
    std::printf("wrote %s (%d x %d pixels)\n", options.output.c_str(), width, height);
    return 0;
}

int RenderSvg(DrawingHandle* drawing, const RenderOptions& options, int32_t width, int32_t height) {
    cairo_surface_t* surface = cairo_svg_surface_create(options.output.c_str(), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return ReportStatus(options.output, -14);
    }
    cairo_t* cr = cairo_create(surface);
    const uint32_t background = VectorGetBackgroundColor(drawing);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_paint(cr);
    drawing->paintOption = options.antialias ? 1 : 0;
    const int32_t status = VectorPaintCairo(cr, drawing, width, height);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t written = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != 1) return ReportStatus(options.output, status);
    if (written != CAIRO_STATUS_SUCCESS) {
        return ReportStatus(options.output, kStatusWriteFailed, cairo_status_to_string(written));
    }
    std::printf("wrote %s (%d x %d)\n", options.output.c_str(), width, height);
    return 0;
}

}  // namespace

int RunRender(const Arguments& args) {
    RenderOptions options;
    if (int usage = ParseOptions(args, options)) return usage;
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;

    int32_t width = options.width, height = options.height;
    const bool measure = width == 0 || height == 0;
    if (options.svg || measure) {
        EngineDrawingHolder drawing;
        const int32_t status = LoadDrawing(filter, options.input, drawing.get());
        if (status != 1) return ReportStatus(options.input, status);
        if (measure) {
            const int32_t measured = CompleteSize(drawing.get(), width, height);
            if (measured != 1) return ReportStatus(options.input, measured);
        }
        if (options.svg) return RenderSvg(drawing.get(), options, width, height);
    }
    return RenderPng(filter, options, width, height);
}
