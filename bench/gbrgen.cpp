// gbrgen: writes a deterministic, realistic RS-274X file of a requested size.
//
//   gbrgen --size 10M [--units in|mm] [--zeros L|T] [--seed N] [--plane] -o FILE
//
// The artwork is a copper layer of a 160 x 100 mm board, filled feature by
// feature until the file reaches the requested size: routed traces with
// circular apertures (straight segments at 0, 45 and 90 degrees and some
// circular arcs), vias, component pads flashed with every standard aperture
// type (circles, rectangles, obrounds and polygons, with and without holes),
// macro flashes (thermals, outlines, centre lines and a rounded rectangle
// built from variables and arithmetic), copper pours as regions with
// straight and circular edges, and clear-polarity cut-outs inside them.
// Units (inch or millimetre) and the zero format (leading or trailing zeros
// omitted) are chosen by option. --plane writes an inner plane instead: a
// pour over the whole board, then clear anti-pads (flashes) for every via
// and pin that passes through, with a dark thermal flash inside some, clear
// channels (strokes) between rows of them, and dark pads inside others,
// until the file reaches the size. The same options always give the same
// bytes, so a benchmark can regenerate its inputs instead of storing them.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Uniform in [lo, hi).
    double Range(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(Next() >> 11) * 0x1.0p-53); }
    bool Chance(double p) { return Range(0.0, 1.0) < p; }

private:
    uint64_t state_;
};

struct Options {
    uint64_t bytes = 10ull << 20;
    bool inch = true;
    bool trailing = false;  // omit trailing zeros (T) instead of leading ones (L)
    uint64_t seed = 1;
    std::string output;
    bool plane = false;
};

constexpr double kBoardWidth = 160.0;  // mm
constexpr double kBoardHeight = 100.0;
constexpr double kPi = 3.14159265358979323846;

// Buffered output that counts what it wrote.
class Output {
public:
    explicit Output(FILE* file) : file_(file) { buffer_.reserve(1 << 20); }
    ~Output() { Flush(); }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void Put(const char* text, size_t length) {
        buffer_.append(text, length);
        written_ += length;
        if (buffer_.size() >= (1u << 20)) Flush();
    }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n > 0) Put(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    }
    void Flush() {
        if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
        buffer_.clear();
    }
    uint64_t written() const { return written_; }

private:
    FILE* file_;
    std::string buffer_;
    uint64_t written_ = 0;
};

// The aperture table: what each D-code is, so that features can pick one.
struct Apertures {
    std::vector<int> traces;    // circles for routing
    std::vector<int> vias;      // circles with a hole
    std::vector<int> pads;      // every standard type
    std::vector<int> macros;    // macro flashes
    std::vector<int> clears;    // anti-pads for clear polarity
};

class Generator {
public:
    Generator(const Options& options, Output& out) : o_(options), out_(out), random_(options.seed) {
        // Format: inch 2.6 (3 integer digits written as the corpus does), mm 3.6.
        intDigits_ = 3;
        decDigits_ = 6;
        perMm_ = o_.inch ? 1e6 / 25.4 : 1e6;
    }

    void Run() {
        Header();
        // Leave room for the trailer.
        const uint64_t target = o_.bytes > 16 ? o_.bytes - 16 : o_.bytes;
        if (o_.plane) {
            RoundedRegion(0.5, 0.5, kBoardWidth - 1.0, kBoardHeight - 1.0, 1.0);
            while (out_.written() < target) PlaneHoles();
        }
        while (out_.written() < target) Feature();
        out_.Put("M02*\n");
    }

private:
    // A size in mm, written in the file's unit with four or five decimals.
    std::string Size(double mm) const {
        char text[32];
        if (o_.inch) {
            std::snprintf(text, sizeof text, "%.5f", mm / 25.4);
        } else {
            std::snprintf(text, sizeof text, "%.4f", mm);
        }
        return text;
    }

    // A coordinate in mm as the file's integer, in the chosen zero format.
    std::string Coordinate(double mm) const {
        long long value = std::llround(mm * perMm_);
        bool negative = value < 0;
        unsigned long long magnitude = negative ? static_cast<unsigned long long>(-value)
                                                : static_cast<unsigned long long>(value);
        char digits[32];
        if (o_.trailing) {
            // Every digit of the format is written, then trailing zeros dropped.
            std::snprintf(digits, sizeof digits, "%0*llu", intDigits_ + decDigits_, magnitude);
            size_t length = std::strlen(digits);
            while (length > 1 && digits[length - 1] == '0') --length;
            digits[length] = '\0';
        } else {
            std::snprintf(digits, sizeof digits, "%llu", magnitude);
        }
        std::string text;
        if (negative) text += '-';
        text += digits;
        return text;
    }

    // X and Y words that changed since the last block (modal coordinates).
    void Move(double x, double y, const char* d) {
        std::string line;
        long long ix = std::llround(x * perMm_), iy = std::llround(y * perMm_);
        if (!havePosition_ || ix != lastX_) {
            line += 'X';
            line += Coordinate(x);
        }
        if (!havePosition_ || iy != lastY_) {
            line += 'Y';
            line += Coordinate(y);
        }
        line += d;
        line += "*\n";
        out_.Put(line.data(), line.size());
        lastX_ = ix;
        lastY_ = iy;
        havePosition_ = true;
    }
    // A circular segment to (x, y) around (cx, cy), centre given as I and J
    // offsets from the start (multi-quadrant mode).
    void ArcTo(double x, double y, double cx, double cy, bool clockwise) {
        std::string line = clockwise ? "G02" : "G03";
        for (const auto& [letter, value] : {std::pair<char, double>{'X', x}, {'Y', y}, {'I', cx - curX_}, {'J', cy - curY_}}) {
            line += letter;
            line += Coordinate(value);
        }
        line += "D01*\n";
        out_.Put(line.data(), line.size());
        lastX_ = std::llround(x * perMm_);
        lastY_ = std::llround(y * perMm_);
        curX_ = x;
        curY_ = y;
        needLinear_ = true;
    }
    void Draw(double x, double y) {
        Linear();
        Move(x, y, "D01");
        curX_ = x;
        curY_ = y;
    }
    void Jump(double x, double y) {
        Move(x, y, "D02");
        curX_ = x;
        curY_ = y;
    }
    void Flash(double x, double y) {
        Move(x, y, "D03");
        curX_ = x;
        curY_ = y;
    }
    void Linear() {
        if (needLinear_) out_.Put("G01*\n");
        needLinear_ = false;
    }
    void Select(int dcode) {
        if (dcode == selected_) return;
        out_.Printf("D%d*\n", dcode);
        selected_ = dcode;
    }
    void Polarity(bool clear) {
        if (clear == clear_) return;
        out_.Put(clear ? "%LPC*%\n" : "%LPD*%\n");
        clear_ = clear;
    }

    // An aperture definition from the pieces of its text.
    int Define(std::initializer_list<std::string> pieces) {
        std::string body;
        for (const std::string& piece : pieces) body += piece;
        int code = nextCode_++;
        out_.Printf("%%ADD%d%s*%%\n", code, body.c_str());
        return code;
    }

    void Header() {
        out_.Put("G04 Benchmark artwork made by gbrgen*\n");
        out_.Printf("G04 size %llu bytes, seed %llu, %s, %s zeros omitted*\n",
                    static_cast<unsigned long long>(o_.bytes), static_cast<unsigned long long>(o_.seed),
                    o_.inch ? "inch" : "mm", o_.trailing ? "trailing" : "leading");
        out_.Printf("%%FS%cAX%d%dY%d%d*%%\n", o_.trailing ? 'T' : 'L', intDigits_, decDigits_, intDigits_,
                    decDigits_);
        out_.Put(o_.inch ? "%MOIN*%\n" : "%MOMM*%\n");
        out_.Put("%IPPOS*%\n%LPD*%\nG75*\nG01*\n");

        // Macros: parameters are in the file's unit.
        out_.Put("%AMTHERMAL*\n0 Thermal relief: outer, inner diameter, gap*\n7,0,0,$1,$2,$3,45*%\n");
        out_.Put("%AMOUTLINE*\n0 A turned rectangle as an outline: half width, half height, angle*\n"
                 "4,1,4,-$1,-$2,$1,-$2,$1,$2,-$1,$2,-$1,-$2,$3*%\n");
        out_.Put("%AMCENTRELINE*\n21,1,$1,$2,0,0,$3*%\n");
        out_.Put("%AMROUNDRECT*\n0 Rounded rectangle: width, height, corner radius*\n$4=$3x2*\n"
                 "21,1,$1,$2-$4,0,0,0*\n21,1,$1-$4,$2,0,0,0*\n1,1,$4,$1/2-$3,$2/2-$3*\n1,1,$4,-$1/2+$3,$2/2-$3*\n"
                 "1,1,$4,-$1/2+$3,-$2/2+$3*\n1,1,$4,$1/2-$3,-$2/2+$3*%\n");

        out_.Put("G04 Apertures*\n");
        for (double w : {0.127, 0.152, 0.203, 0.254, 0.305, 0.381, 0.508, 0.762})
            a_.traces.push_back(Define({"C,", Size(w)}));
        for (double d : {0.6, 0.8, 1.0}) a_.vias.push_back(Define({"C,", Size(d), "X", Size(d * 0.5)}));
        a_.pads.push_back(Define({"C,", Size(1.2)}));
        a_.pads.push_back(Define({"C,", Size(1.7), "X", Size(0.9)}));
        a_.pads.push_back(Define({"R,", Size(0.6), "X", Size(0.9)}));
        a_.pads.push_back(Define({"R,", Size(1.5), "X", Size(0.8)}));
        a_.pads.push_back(Define({"R,", Size(1.8), "X", Size(1.8), "X", Size(1.0)}));
        a_.pads.push_back(Define({"R,", Size(2.0), "X", Size(1.6), "X", Size(0.8), "X", Size(0.6)}));
        a_.pads.push_back(Define({"O,", Size(1.0), "X", Size(2.2)}));
        a_.pads.push_back(Define({"O,", Size(2.4), "X", Size(1.2), "X", Size(0.7)}));
        a_.pads.push_back(Define({"P,", Size(1.6), "X6X15"}));
        a_.pads.push_back(Define({"P,", Size(2.0), "X8X0X", Size(0.9)}));
        a_.macros.push_back(Define({"THERMAL,", Size(1.8), "X", Size(1.3), "X", Size(0.3)}));
        a_.macros.push_back(Define({"THERMAL,", Size(2.6), "X", Size(2.0), "X", Size(0.4)}));
        a_.macros.push_back(Define({"OUTLINE,", Size(0.45), "X", Size(0.3), "X30"}));
        a_.macros.push_back(Define({"OUTLINE,", Size(0.8), "X", Size(0.5), "X45"}));
        a_.macros.push_back(Define({"CENTRELINE,", Size(1.4), "X", Size(0.5), "X60"}));
        a_.macros.push_back(Define({"ROUNDRECT,", Size(1.6), "X", Size(1.0), "X", Size(0.2)}));
        a_.clears.push_back(Define({"C,", Size(1.4)}));
        a_.clears.push_back(Define({"C,", Size(2.2)}));
        a_.clears.push_back(Define({"R,", Size(2.0), "X", Size(1.2)}));
    }

    double X() { return random_.Range(2.0, kBoardWidth - 2.0); }
    double Y() { return random_.Range(2.0, kBoardHeight - 2.0); }
    double Clamp(double v, double hi) { return v < 1.0 ? 1.0 : (v > hi - 1.0 ? hi - 1.0 : v); }

    // The mix follows real copper layers (the object mix of the corpus's
    // merged four-layer board: about half circles, a fifth each strokes and
    // regions): most bytes are the outlines of pours and routed traces;
    // vias and pads are many but short.
    void Feature() {
        int pick = random_.Below(100);
        if (pick < 30) {
            Trace();
        } else if (pick < 55) {
            Pour();
        } else if (pick < 80) {
            Vias();
        } else if (pick < 95) {
            Footprint();
        } else if (pick < 98) {
            MacroFlashes();
        } else {
            Comment();
        }
    }

    // A routed net: segments at multiples of 45 degrees, sometimes an arc.
    void Trace() {
        Polarity(false);
        if (random_.Chance(0.05)) out_.Printf("G04 net %d*\n", random_.Below(5000));
        Select(a_.traces[static_cast<size_t>(random_.Below(static_cast<int>(a_.traces.size())))]);
        double x = X(), y = Y();
        Jump(x, y);
        int segments = 4 + random_.Below(27);
        int direction = random_.Below(8);
        for (int i = 0; i < segments; ++i) {
            if (random_.Chance(0.03)) {
                // A quarter or half turn around a centre beside the trace.
                double r = random_.Range(0.5, 3.0);
                double a0 = random_.Below(4) * kPi / 2;
                double cx = Clamp(x - r * std::cos(a0), kBoardWidth), cy = Clamp(y - r * std::sin(a0), kBoardHeight);
                bool clockwise = random_.Chance(0.5);
                double sweep = (random_.Chance(0.5) ? kPi / 2 : kPi) * (clockwise ? -1 : 1);
                double ex = cx + r * std::cos(a0 + sweep), ey = cy + r * std::sin(a0 + sweep);
                // The arc starts where the trace stands.
                double sx = cx + r * std::cos(a0), sy = cy + r * std::sin(a0);
                if (std::fabs(sx - x) > 1e-9 || std::fabs(sy - y) > 1e-9) Draw(sx, sy);
                ArcTo(ex, ey, cx, cy, clockwise);
                x = ex;
                y = ey;
                continue;
            }
            if (random_.Chance(0.4)) direction = (direction + (random_.Chance(0.5) ? 1 : 7)) % 8;
            double length = random_.Range(0.5, 12.0);
            double angle = direction * kPi / 4;
            x = Clamp(x + length * std::cos(angle), kBoardWidth);
            y = Clamp(y + length * std::sin(angle), kBoardHeight);
            Draw(x, y);
        }
    }

    void Vias() {
        Polarity(false);
        Select(a_.vias[static_cast<size_t>(random_.Below(static_cast<int>(a_.vias.size())))]);
        int count = 1 + random_.Below(6);
        for (int i = 0; i < count; ++i) Flash(X(), Y());
    }

    // A row or a grid of pads of one aperture, as a component's footprint.
    void Footprint() {
        Polarity(false);
        // Rectangles and circles most often; obrounds and polygons now and then.
        int kind = random_.Below(20);
        size_t pad = kind < 9 ? 2 + static_cast<size_t>(random_.Below(4))   // rectangles
                     : kind < 18 ? static_cast<size_t>(random_.Below(2))      // circles
                                 : 6 + static_cast<size_t>(random_.Below(4)); // obrounds, polygons
        Select(a_.pads[pad]);
        double x0 = X(), y0 = Y();
        double pitch = random_.Range(1.27, 2.54);
        int columns = 2 + random_.Below(12);
        int rows = random_.Chance(0.2) ? 2 + random_.Below(6) : 1 + random_.Below(2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                Flash(Clamp(x0 + c * pitch, kBoardWidth), Clamp(y0 + r * pitch, kBoardHeight));
    }

    // A row of a plane's holes: clear anti-pads, a clear channel along the
    // row now and then, and inside some anti-pads a thermal or a pad, dark.
    void PlaneHoles() {
        const double x0 = random_.Range(2.0, kBoardWidth / 2), y = Y(), pitch = random_.Range(1.27, 2.54);
        const int count = 4 + random_.Below(30);
        Polarity(true);
        Select(a_.clears[static_cast<size_t>(random_.Below(2))]);
        for (int i = 0; i < count; ++i) Flash(Clamp(x0 + i * pitch, kBoardWidth), y);
        if (random_.Chance(0.3)) {
            Select(a_.traces[static_cast<size_t>(random_.Below(static_cast<int>(a_.traces.size())))]);
            Jump(Clamp(x0, kBoardWidth), y + pitch / 2);
            Draw(Clamp(x0 + (count - 1) * pitch, kBoardWidth), y + pitch / 2);
        }
        Polarity(false);
        Select(random_.Chance(0.5) ? a_.macros[static_cast<size_t>(random_.Below(2))] : a_.pads[0]);
        for (int i = 0; i < count; i += 2 + random_.Below(3)) Flash(Clamp(x0 + i * pitch, kBoardWidth), y);
    }

    void MacroFlashes() {
        Polarity(false);
        Select(a_.macros[static_cast<size_t>(random_.Below(static_cast<int>(a_.macros.size())))]);
        int count = 1 + random_.Below(4);
        double x = X(), y = Y();
        for (int i = 0; i < count; ++i) Flash(Clamp(x + i * 2.5, kBoardWidth), y);
    }

    // A copper pour: a rounded rectangle with arcs, or a jagged polygon,
    // sometimes with clear cut-outs and anti-pads, then dark again.
    void Pour() {
        Polarity(false);
        double w = random_.Range(3.0, 30.0), h = random_.Range(3.0, 20.0);
        double x = random_.Range(1.0, kBoardWidth - w - 1.0), y = random_.Range(1.0, kBoardHeight - h - 1.0);
        if (random_.Chance(0.5)) {
            RoundedRegion(x, y, w, h, std::min(w, h) * random_.Range(0.05, 0.3));
        } else {
            JaggedRegion(x, y, w, h);
        }
        if (random_.Chance(0.25)) {
            Polarity(true);
            int holes = 1 + random_.Below(4);
            for (int i = 0; i < holes; ++i) {
                double hw = w * random_.Range(0.1, 0.3), hh = h * random_.Range(0.1, 0.3);
                RoundedRegion(x + random_.Range(0.0, w - hw), y + random_.Range(0.0, h - hh), hw, hh,
                              std::min(hw, hh) * 0.25);
            }
            Select(a_.clears[static_cast<size_t>(random_.Below(static_cast<int>(a_.clears.size())))]);
            int pads = random_.Below(6);
            for (int i = 0; i < pads; ++i) Flash(x + random_.Range(0.0, w), y + random_.Range(0.0, h));
            Polarity(false);
        }
    }

    void RoundedRegion(double x, double y, double w, double h, double r) {
        out_.Put("G36*\n");
        Jump(x + r, y);
        Draw(x + w - r, y);
        ArcTo(x + w, y + r, x + w - r, y + r, false);
        Draw(x + w, y + h - r);
        ArcTo(x + w - r, y + h, x + w - r, y + h - r, false);
        Draw(x + r, y + h);
        ArcTo(x, y + h - r, x + r, y + h - r, false);
        Draw(x, y + r);
        ArcTo(x + r, y, x + r, y + r, false);
        Linear();
        out_.Put("G37*\n");
    }

    void JaggedRegion(double x, double y, double w, double h) {
        out_.Put("G36*\n");
        int points = 12 + random_.Below(180);
        double cx = x + w / 2, cy = y + h / 2;
        double firstX = 0, firstY = 0;
        for (int i = 0; i < points; ++i) {
            double a = 2 * kPi * i / points;
            double f = random_.Range(0.7, 1.0);
            double px = cx + std::cos(a) * w / 2 * f, py = cy + std::sin(a) * h / 2 * f;
            if (i == 0) {
                firstX = px;
                firstY = py;
                Jump(px, py);
            } else {
                Draw(px, py);
            }
        }
        Draw(firstX, firstY);
        out_.Put("G37*\n");
    }

    void Comment() { out_.Printf("G04 feature group %d*\n", random_.Below(100000)); }

    const Options& o_;
    Output& out_;
    Random random_;
    Apertures a_;
    int intDigits_, decDigits_;
    double perMm_;
    int nextCode_ = 10;
    int selected_ = 0;
    bool clear_ = false;
    bool needLinear_ = false;
    bool havePosition_ = false;
    long long lastX_ = 0, lastY_ = 0;
    double curX_ = 0, curY_ = 0;
};

// "10M", "512K", "123456": a byte count.
bool ParseSize(const char* text, uint64_t& bytes) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || !(value > 0)) return false;
    double scale = 1;
    if (*end == 'k' || *end == 'K') scale = 1024, ++end;
    else if (*end == 'm' || *end == 'M') scale = 1024.0 * 1024, ++end;
    else if (*end == 'g' || *end == 'G') scale = 1024.0 * 1024 * 1024, ++end;
    if (*end != '\0') return false;
    bytes = static_cast<uint64_t>(value * scale);
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: gbrgen --size N[K|M|G] [--units in|mm] [--zeros L|T] [--seed N] [--plane] -o FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--size") {
            const char* v = value();
            if (!v || !ParseSize(v, options.bytes)) return Usage();
        } else if (arg == "--units") {
            const char* v = value();
            if (!v || (std::strcmp(v, "in") != 0 && std::strcmp(v, "mm") != 0)) return Usage();
            options.inch = std::strcmp(v, "in") == 0;
        } else if (arg == "--zeros") {
            const char* v = value();
            if (!v || (std::strcmp(v, "L") != 0 && std::strcmp(v, "T") != 0)) return Usage();
            options.trailing = std::strcmp(v, "T") == 0;
        } else if (arg == "--seed") {
            const char* v = value();
            if (!v) return Usage();
            options.seed = std::strtoull(v, nullptr, 10);
        } else if (arg == "--plane") {
            options.plane = true;
        } else if (arg == "-o") {
            const char* v = value();
            if (!v) return Usage();
            options.output = v;
        } else {
            return Usage();
        }
    }
    if (options.output.empty()) return Usage();
    FILE* file = std::fopen(options.output.c_str(), "wb");
    if (!file) {
        std::perror(options.output.c_str());
        return 1;
    }
    {
        Output out(file);
        Generator generator(options, out);
        generator.Run();
    }
    if (std::fclose(file) != 0) {
        std::perror(options.output.c_str());
        return 1;
    }
    return 0;
}
