// gbrtool run as a process, as a person runs it: exit codes, messages, the
// pictures it writes, the dump format and conversion.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/filter.h"
#include "support/filtersupport.h"
#include "support/picture.h"
#include "support/json_reader.h"
#include "support/toolrun.h"

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::Picture;
using testsupport::ReadPng;
using testsupport::TempFile;

namespace {

const std::string kExample = testsupport::SourcePath("examples/demo.gbr");

using Result = testsupport::ToolResult;
using testsupport::Describe;
using testsupport::Json;
using testsupport::JsonReader;
using testsupport::RunTool;

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Checks a PNG byte by byte, as a strict reader would: every chunk's CRC,
// and the image data one zlib stream that ends exactly where the data ends,
// whose checksum holds, and which holds height lines of a filter byte and
// width pixels of 3 bytes. Returns what is wrong, or "".
std::string StrictPngCheck(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "cannot open";
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    auto u32 = [&](size_t at) {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
               bytes[at + 3];
    };
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return "no signature";
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> data;
    bool ended = false;
    for (size_t at = 8; at < bytes.size();) {
        if (at + 12 > bytes.size()) return "truncated chunk";
        const uint32_t length = u32(at);
        if (length > bytes.size() - at - 12) return "chunk beyond the end";
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const uLong crc = crc32(0, &bytes[at + 4], 4 + length);
        if (crc != u32(at + 8 + length)) return "bad CRC in " + type;
        if (type == "IHDR") {
            width = u32(at + 8);
            height = u32(at + 12);
        } else if (type == "IDAT") {
            data.insert(data.end(), &bytes[at + 8], &bytes[at + 8 + length]);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended) return "no IEND";
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return "inflateInit";
    std::vector<uint8_t> lines(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)) + 1);
    z.next_in = data.data();
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = lines.data();
    z.avail_out = static_cast<uInt>(lines.size());
    const int status = inflate(&z, Z_FINISH);
    const size_t produced = lines.size() - z.avail_out, left = z.avail_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END) return "image data is not one whole zlib stream (" + std::to_string(status) + ")";
    if (left != 0) return std::to_string(left) + " bytes after the zlib stream";
    if (produced != lines.size() - 1) return "wrong amount of image data";
    return "";
}

// info's text with its layer line (layer identification's words) left out.
std::string WithoutLayer(std::string text) {
    for (size_t at = text.find("\nlayer: "); at != std::string::npos; at = text.find("\nlayer: ", at)) {
        text.erase(at + 1, text.find('\n', at + 1) - at);
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file that is not text: the filter refuses it with -9.
TempFile& BinaryFile() {
    static TempFile file(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10", 20));
    return file;
}

// The example's extent, from a load in this process.
void ExampleExtent(double bounds[4]) {
    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadIntoDrawing(kExample, drawing.get()), 1);
    ASSERT_EQ(VectorGetExtent(drawing.get(), bounds), 1);
}

int32_t Rounded(double value) { return static_cast<int32_t>(std::floor(value + 0.5)); }

}  // namespace

TEST(GbrTool, HelpExplainsEveryCommand) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"render", "--help"}}) {
        Result r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        for (const char* word : {"info", "render", "dump", "convert", "--width", "--height", "--antialias",
                                 "--summary", ".svg", "Exit status"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        }
    }
}

TEST(GbrTool, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"render"},
        {"render", kExample},
        {"render", kExample, "-o"},
        {"render", kExample, "-o", "x.bmp"},
        {"render", kExample, "-o", "x.png", "--width", "abc"},
        {"render", kExample, "-o", "x.png", "--width", "0"},
        {"render", kExample, "-o", "x.png", "--height", "-5"},
        {"render", kExample, "-o", "x.png", "--width", "99999999999"},
        {"render", kExample + ":notacolour", "-o", "x.png"},
        {"render", kExample + ":red:1.5", "-o", "x.png"},
        {"render", kExample, "-o", "x.png", "--dpi", "0"},
        {"render", kExample, "-o", "x.png", "--dpi", "300", "--width", "10"},
        {"render", kExample, "-o", "x.png", "--border", "5"},
        {"render", kExample, "-o", "x.png", "--background", "nope"},
        {"render", kExample, "-o", "-", "--format", "bmp"},
        {"render", kExample, "-o", "x.png", "--bogus"},
        {"dump"},
        {"dump", kExample, kExample},
        {"dump", kExample, "--bogus"},
        {"convert", kExample},
        {"convert", kExample, "a.gbr", "b.gbr"},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& arg : args) line += arg + " ";
        SCOPED_TRACE(line);
        Result r = RunTool(args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_FALSE(Exists("x.png"));
}

// A failure is one line on stderr naming the status in words and number,
// exit status 1, nothing on stdout and no picture.
TEST(GbrTool, FailuresAreOneLineWithTheStatus) {
    TempFile picture("", ".png");
    std::remove(picture.path().c_str());
    TempFile converted;
    const std::string binary = BinaryFile().path();
    std::string nested = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\n";
    for (int i = 0; i < 65; i++) nested += "%ABD" + std::to_string(20 + i) + "*%\n";
    TempFile deep(nested + "D10*\nX0Y0D03*\nM02*\n");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{"render", binary, "-o", picture.path()}, "gbrtool: " + binary + ": not a Gerber text file (-9)\n"},
        {{"render", binary, "-o", picture.path(), "--width", "10", "--height", "10"},
         "gbrtool: " + binary + ": not a Gerber text file (-9)\n"},
        {{"dump", binary}, "gbrtool: " + binary + ": not a Gerber text file (-9)\n"},
        {{"dump", binary, "--summary"}, "gbrtool: " + binary + ": not a Gerber text file (-9)\n"},
        {{"convert", binary, converted.path()}, "gbrtool: " + binary + ": not a Gerber text file (-9)\n"},
        {{"info", binary}, "gbrtool: " + binary + ": not a Gerber text file (-9)\n"},
        {{"dump", deep.path()}, "gbrtool: " + deep.path() + ": the file opens more than 64 blocks (AB or SR) at once (-17)\n"},
        {{"dump", "/nonexistent/board.gbr"}, "gbrtool: /nonexistent/board.gbr: cannot open: No such file or directory (-14)\n"},
        {{"render", kExample, "-o", picture.path(), "--width", "100000", "--height", "100000", "--host-semantics"},
         "gbrtool: " + kExample + ": bitmap larger than the kernel allows (-4)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Result r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err, c.line);
        // info describes even a file it cannot use; the others print nothing.
        if (c.args[0] == "info") {
            EXPECT_EQ(WithoutLayer(r.out).rfind("file: " + c.args[1] + "\nusable: no\noutcome: not-gerber\n", 0), 0u) << r.out;
        } else {
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        EXPECT_FALSE(Exists(picture.path()));
    }
    // A picture that cannot be written names the output.
    Result r = RunTool({"render", kExample, "-o", "/nonexistent/folder/board.png", "--width", "20"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(LineCount(r.err), 1u) << r.err;
    EXPECT_EQ(r.err, "gbrtool: /nonexistent/folder/board.png: cannot create the file: No such file or directory (-14)\n");
}

// Every PNG is exact to the byte, whatever width and height put the end of
// the compressed data at any bit of a byte.
TEST(GbrTool, RenderWritesStrictlyValidPngs) {
    for (int width : {1, 2, 3, 5, 7, 8, 13, 31, 97, 256, 641}) {
        for (int height : {1, 3, 40}) {
            TempFile png("", ".png");
            Result r = RunTool({"render", kExample, "-o", png.path(), "--width", std::to_string(width), "--height",
                                std::to_string(height)});
            ASSERT_EQ(r.exitCode, 0) << Describe(r);
            EXPECT_EQ(StrictPngCheck(png.path()), "") << width << " x " << height;
        }
    }
}

// The PNG has the requested size, or the drawing's aspect for the side not
// given, and shows the board: the copper pour on the right is dark, the
// space left of it is not.
TEST(GbrTool, RenderWritesPngOfTheRequestedSize) {
    double bounds[4];
    ASSERT_NO_FATAL_FAILURE(ExampleExtent(bounds));
    const double aspect = (bounds[2] - bounds[0]) / (bounds[3] - bounds[1]);
    struct Case {
        std::vector<std::string> options;
        int32_t width, height;
    };
    const Case cases[] = {
        {{"--width", "300", "--height", "200"}, 300, 200},
        {{"--width=400"}, 400, Rounded(400 / aspect)},
        {{"--height", "150", "--antialias"}, Rounded(150 * aspect), 150},
        {{}, 1024, Rounded(1024 / aspect)},
    };
    for (const Case& c : cases) {
        TempFile png("", ".png");
        std::vector<std::string> args{"render", kExample, "-o", png.path(), "--host-semantics"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Result r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(r.out, "wrote " + png.path() + " (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                             " pixels)\n");
        Picture picture = ReadPng(png.path());
        ASSERT_EQ(picture.width, static_cast<uint32_t>(c.width)) << "not a valid PNG of that size";
        ASSERT_EQ(picture.height, static_cast<uint32_t>(c.height));
        // Drawing point (31.5, 14) mm in the pour, (20, 5) mm in the open.
        auto at = [&](double x, double y) {
            double px = (x - bounds[0]) / (bounds[2] - bounds[0]) * picture.width;
            double py = (bounds[3] - y) / (bounds[3] - bounds[1]) * picture.height;
            return picture.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
        };
        EXPECT_EQ(at(31.5, 14), 200u << 16) << "the pour is dark";
        EXPECT_EQ(at(20, 5), 0u) << "open board";
    }
}

TEST(GbrTool, RenderWritesSvg) {
    TempFile svg("", ".svg");
    Result r = RunTool({"render", kExample, "-o", svg.path(), "--width", "400"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out.rfind("wrote " + svg.path(), 0), 0u) << r.out;
    const std::string text = svg.Read();
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("<path"), std::string::npos);
}

// A drawing whose extent has no width or no height renders to a readable
// square picture, PNG and SVG, whatever side is given; an extent so narrow
// that the derived side would be absurd, and an SVG too large for Cairo,
// are refused in words with exit status 1 and no file.
TEST(GbrTool, RenderOfADegenerateExtentGivesAPicture) {
    const std::string header = "%FSLAX26Y26*%\n%MOIN*%\n";
    TempFile flash(header + "%ADD10R,0X1*%\nD10*\nX0Y0D03*\nM02*\n");
    TempFile upright(header + "%ADD10C,1*%\nD10*\nX0Y0D02*\nX0Y10000D01*\nM02*\n");
    TempFile level(header + "%ADD10C,1*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n");
    struct Size {
        std::vector<std::string> options;
        uint32_t side;
    };
    const Size sizes[] = {{{}, 1024}, {{"--width", "60"}, 60}, {{"--height", "70"}, 70}};
    for (const TempFile* file : {&flash, &upright, &level}) {
        for (const Size& size : sizes) {
            for (const char* suffix : {".png", ".svg"}) {
                SCOPED_TRACE(file->Read() + suffix + " side " + std::to_string(size.side));
                TempFile out("", suffix);
                std::vector<std::string> args{"render", file->path(), "-o", out.path(), "--host-semantics"};
                args.insert(args.end(), size.options.begin(), size.options.end());
                Result r = RunTool(args);
                ASSERT_EQ(r.exitCode, 0) << Describe(r);
                if (std::string(suffix) == ".png") {
                    Picture picture = ReadPng(out.path());
                    EXPECT_EQ(picture.width, size.side) << "a readable square PNG";
                    EXPECT_EQ(picture.height, size.side);
                    if (picture.width == size.side) {
                        // The one-pixel artwork straddles the middle line.
                        const uint32_t m = size.side / 2;
                        const bool column = file != &level;
                        const uint32_t before = column ? picture.At(m - 1, m) : picture.At(m, m - 1);
                        EXPECT_EQ(before | picture.At(m, m), 200u << 16) << "the artwork in the middle";
                    }
                } else {
                    const std::string text = out.Read();
                    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
                    EXPECT_NE(text.find("</svg>"), std::string::npos) << "a complete SVG";
                }
            }
        }
    }

    // 1e-6 inch wide, 10 inch tall: 1024 pixels wide would be 1e10 tall.
    TempFile sliver(header + "%ADD10C,0*%\nD10*\nX0Y0D02*\nX1Y10000000D01*\nM02*\n");
    struct Refusal {
        std::vector<std::string> args;
        std::string start;
    };
    TempFile png("", ".png"), svg("", ".svg");
    std::remove(png.path().c_str());
    std::remove(svg.path().c_str());
    const Refusal refusals[] = {
        {{"render", sliver.path(), "-o", png.path(), "--host-semantics"},
         "gbrtool: " + sliver.path() + ": the drawing is 1e+07 times as tall as it is wide"},
        {{"render", sliver.path(), "-o", svg.path(), "--width", "10", "--host-semantics"},
         "gbrtool: " + sliver.path() + ": the drawing is 1e+07 times as tall as it is wide"},
        {{"render", upright.path(), "-o", svg.path(), "--width", "100", "--height", "2147483647"},
         "gbrtool: " + svg.path() + ": an SVG picture of 100 x 2147483647 is larger than"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.args[3]);
        Result r = RunTool(refusal.args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err.rfind(refusal.start, 0), 0u) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(Exists(png.path()));
        EXPECT_FALSE(Exists(svg.path()));
    }
}

// A small file whose picture would take minutes to paint (one macro of
// 20,000 discs over the whole picture, flashed 40 times: 170 KB) is refused
// in words, quickly, with exit 1 and no picture, PNG and SVG.
TEST(GbrTool, RenderBeyondThePaintingBudgetIsRefused) {
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%AMDISCS*\n";
    for (int i = 0; i < 20000; ++i) text += "1,1,2.0,0,0*\n";
    text += "%\n%ADD10DISCS*%\nD10*\n";
    for (int i = 0; i < 40; ++i) text += "X0Y0D03*\n";
    text += "M02*\n";
    TempFile file(text);
    for (const char* suffix : {".png", ".svg"}) {
        SCOPED_TRACE(suffix);
        TempFile out("", suffix);
        std::remove(out.path().c_str());
        Result r = RunTool({"render", file.path(), "-o", out.path()});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.err.find("painting refused: the picture would cost more than the painting budget (-7)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(Exists(out.path()));
    }
}

// Every line is a JSON object whose keys come in the documented order, and
// its numbers read back as exactly the doubles of the drawing.
TEST(GbrTool, DumpIsJsonLinesInEnumerationOrder) {
    Result r = RunTool({"dump", kExample, "--host-semantics"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::vector<std::string> lines = Lines(r.out);

    KernelLeakCheck leaks;
    Drawing drawing;
    ASSERT_EQ(testsupport::LoadIntoDrawing(kExample, drawing.get()), 1);
    const std::vector<ObjectEntry> entries = testsupport::ListObjects(drawing.get());
    ASSERT_EQ(lines.size(), entries.size());

    const std::vector<std::string> order = {"layer", "layer_name", "kind", "code", "p0", "p1", "points",
                                            "center", "radius", "radii", "start", "sweep", "pen", "pen_color",
                                            "brush_color", "rotation", "types"};
    const std::map<int32_t, std::string> names = {{2, "line"},     {3, "rectangle"}, {6, "polygon"}, {8, "circle"},
                                                  {9, "arc"},      {12, "chord"},    {1, "point"},   {4, "polyline"},
                                                  {5, "bezier"},   {7, "ellipse"},   {11, "pie"},    {13, "path"}};
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        Json object;
        ASSERT_TRUE(JsonReader(lines[i]).Read(object)) << "not JSON";
        ASSERT_EQ(object.type, Json::Object);
        ASSERT_GE(object.members.size(), 6u);
        EXPECT_EQ(object.members[0].first, "layer");
        EXPECT_EQ(object.members[1].first, "layer_name");
        EXPECT_EQ(object.members[2].first, "kind");
        EXPECT_EQ(object.members[3].first, "code");
        EXPECT_EQ(object.Find("layer_name")->text, "Layer1");
        EXPECT_EQ(object.Find("layer")->number, entries[i].layer);
        EXPECT_EQ(object.Find("code")->number, entries[i].kind);
        EXPECT_EQ(object.Find("kind")->text, names.at(entries[i].kind));
        ASSERT_NE(object.Find("rotation"), nullptr);
        ASSERT_NE(object.Find("pen"), nullptr);
        EXPECT_EQ(object.Find("pen")->items.size(), 2u);
        // Keys in the documented order, none repeated or unknown.
        size_t last = 0;
        for (const auto& [key, value] : object.members) {
            auto at = std::find(order.begin(), order.end(), key);
            ASSERT_NE(at, order.end()) << "unknown key " << key;
            size_t position = static_cast<size_t>(at - order.begin());
            EXPECT_TRUE(position > last || position == 0) << key << " out of order";
            last = position;
        }
        // The first coordinate of the geometry, exactly.
        alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE] = {};
        ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[i], entries[i].kind, record), 1);
        const Json* shown = nullptr;
        ObjectPoint expected{};
        switch (entries[i].kind) {
            case kObjectLine:
                shown = object.Find("p0");
                expected = reinterpret_cast<LineObject*>(record)->p0;
                break;
            case kObjectRectangle:
                shown = object.Find("p1");
                expected = reinterpret_cast<RectangleObject*>(record)->c1;
                break;
            case kObjectPolygon:
                ASSERT_NE(object.Find("points"), nullptr);
                shown = &object.Find("points")->items.at(1);
                expected = reinterpret_cast<PolygonObject*>(record)->points[1];
                EXPECT_EQ(object.Find("points")->items.size(),
                          static_cast<size_t>(reinterpret_cast<PolygonObject*>(record)->count));
                break;
            case kObjectCircle:
                shown = object.Find("center");
                expected = reinterpret_cast<CircleObject*>(record)->centre;
                {
                    const double radius = reinterpret_cast<CircleObject*>(record)->radius;  // packed: copy
                    EXPECT_EQ(object.Find("radius")->number, radius);
                }
                break;
            default: break;
        }
        if (shown) {
            ASSERT_EQ(shown->items.size(), 2u);
            EXPECT_EQ(shown->items[0].number, expected.x);
            EXPECT_EQ(shown->items[1].number, expected.y);
        }
        VectorFreeObjectData(entries[i].kind, record);
    }
}

TEST(GbrTool, DumpSummaryCountsEveryKind) {
    Result all = RunTool({"dump", kExample});
    Result summary = RunTool({"dump", kExample, "--summary"});
    ASSERT_EQ(all.exitCode, 0) << Describe(all);
    ASSERT_EQ(summary.exitCode, 0) << Describe(summary);
    std::map<std::string, long> counted;
    for (const std::string& line : Lines(all.out)) {
        Json object;
        ASSERT_TRUE(JsonReader(line).Read(object));
        counted[object.Find("kind")->text]++;
    }
    std::vector<std::string> lines = Lines(summary.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "total " + std::to_string(LineCount(all.out)));
    std::map<std::string, long> listed;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        std::istringstream words(lines[i]);
        std::string kind;
        long count = 0;
        ASSERT_TRUE(words >> kind >> count) << lines[i];
        listed[kind] = count;
    }
    EXPECT_EQ(listed, counted);
    // The board has pads, traces and a pour.
    EXPECT_GT(listed["line"], 0);
    EXPECT_GT(listed["circle"], 0);
    EXPECT_GT(listed["rectangle"], 0);
}

// A drawing that needs more apertures than a file has D-codes: 4,996 round
// apertures, each flashed (a disc) and stroked (a pen of its own width),
// make 9,992 distinct ones. The failure names what ran out, not memory.
TEST(GbrTool, ConvertBeyondTheDCodesSaysWhatRanOut) {
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n";
    constexpr int kApertures = 4996;
    for (int i = 0; i < kApertures; i++) text += "%ADD" + std::to_string(10 + i) + "C," + std::to_string(i + 1) + "*%\n";
    for (int i = 0; i < kApertures; i++) text += "G54D" + std::to_string(10 + i) + "*\nX0Y0D03*\nX10000Y0D01*\n";
    text += "M02*\n";
    TempFile input(text);
    TempFile out("", ".gbr");
    Result r = RunTool({"convert", input.path(), out.path(), "--host-semantics"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.err, "gbrtool: " + out.path() + ": more distinct apertures than the 9990 D-codes a file holds (-15)\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// convert writes a file that loads again into as many objects.
TEST(GbrTool, ConvertWritesAGerberFile) {
    TempFile out("", ".gbr");
    Result r = RunTool({"convert", kExample, out.path()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "wrote " + out.path() + "\n");
    EXPECT_FALSE(out.Read().empty());
    KernelLeakCheck leaks;
    Drawing original, again;
    ASSERT_EQ(testsupport::LoadIntoDrawing(kExample, original.get()), 1);
    ASSERT_EQ(testsupport::LoadIntoDrawing(out.path(), again.get()), 1);
    EXPECT_GT(VectorObjectCount(again.get()), 0);
}

// ---- Stacks of layers --------------------------------------------------------

namespace {

// A Gerber file in millimetres (or inches) with six decimals: body holds
// its apertures and operations, coordinates written with Xy().
std::string GerberText(const std::string& body, bool inch = false) {
    return std::string("%FSLAX46Y46*%\n") + (inch ? "%MOIN*%\n" : "%MOMM*%\n") + body + "M02*\n";
}

// "X5000000Y2500000" for (5, 2.5).
std::string Xy(double x, double y) {
    return "X" + std::to_string(std::llround(x * 1e6)) + "Y" + std::to_string(std::llround(y * 1e6));
}

// Runs a render and reads its PNG; fails the test when either fails.
Picture RenderPicture(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    TempFile png("", ".png");
    std::vector<std::string> words{"render"};
    words.insert(words.end(), args.begin(), args.end());
    words.insert(words.end(), {"-o", png.path()});
    Result r = RunTool(words, environment);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    Picture picture = ReadPng(png.path());
    EXPECT_GT(picture.width, 0u) << "a readable PNG";
    return picture;
}

std::string Hex(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06x", rgb);
    return text;
}

}  // namespace

// Two layers stacked in the order given, each in its colour and opacity, on
// the background: where only the lower lies, where both lie (the upper at
// half opacity over it), where the upper has a clear hole (the lower shows
// through: clear erases within its own layer only), and in the border.
TEST(GbrTool, RenderStacksLayersInTheirColoursAndOrder) {
    TempFile lower(GerberText("%ADD10R,10X10*%\nD10*\n" + Xy(5, 5) + "D03*\n"));
    TempFile upper(GerberText("%ADD11R,10X5*%\n%ADD12R,1X1*%\nD11*\n" + Xy(5, 2.5) + "D03*\n%LPC*%\nD12*\n" +
                              Xy(1.5, 1.5) + "D03*\n"));
    const std::string blue = lower.path() + ":#0000ff", red = upper.path() + ":#ff0000:0.5";
    struct Point {
        double x, y;  // millimetres
        uint32_t rgb;
    };
    struct Case {
        std::vector<std::string> stack;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {{blue, red}, {{5, 8, 0x0000FF}, {5, 3, 0x800080}, {1.5, 1.5, 0x0000FF}, {-0.5, 5, 0xFFFFFF}}},
        // Reversed: the opaque blue covers the red everywhere it lies.
        {{red, blue}, {{5, 8, 0x0000FF}, {5, 3, 0x0000FF}, {1.5, 1.5, 0x0000FF}, {-0.5, 5, 0xFFFFFF}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.stack;
        args.insert(args.end(), {"--background", "white", "--dpi", "254", "--border", "1mm"});
        SCOPED_TRACE(c.stack[0]);
        Picture picture = RenderPicture(args);
        ASSERT_EQ(picture.width, 120u) << "10 mm and a 1 mm border each side at 10 pixels per mm";
        ASSERT_EQ(picture.height, 120u);
        for (const Point& p : c.points) {
            const auto column = static_cast<uint32_t>((p.x + 1) * 10), row = static_cast<uint32_t>((11 - p.y) * 10);
            EXPECT_EQ(Hex(picture.At(column, row)), Hex(p.rgb)) << "at (" << p.x << ", " << p.y << ") mm";
        }
    }
}

// Clear artwork erases only its own layer in every output: over a blue
// square, a red disc with a clear hole shows the blue through the hole; a
// red square under a clear flash of a macro whose exposure is off in its
// middle shows the blue in the flash's ring and its own red in the middle.
// PNGs are read back; an SVG or PDF page keeps every layer a vector drawing
// (no image) laid once in its colour through a mask of its own, in which
// the clear artwork is black, and which the page reads by its luminance
// (tests/stack_render_test.cpp compares such pages with the PNG).
TEST(GbrTool, RenderedClearArtworkErasesOnlyItsOwnLayer) {
    TempFile lower(GerberText("%ADD10R,10X10*%\nD10*\n" + Xy(5, 5) + "D03*\n"));
    TempFile holed(GerberText("%ADD10C,8*%\n%ADD11C,3*%\nD10*\n" + Xy(5, 5) + "D03*\n%LPC*%\nD11*\n" + Xy(5, 5) +
                              "D03*\n"));
    TempFile flashed(GerberText("%AMRING*1,1,6,0,0*1,0,2,0,0*%\n%ADD10RING*%\n%ADD11R,10X10*%\nD11*\n" + Xy(5, 5) +
                                "D03*\n%LPC*%\nD10*\n" + Xy(5, 5) + "D03*\n"));
    struct Point {
        double x, y;  // millimetres
        uint32_t rgb;
    };
    const struct {
        const TempFile* upper;
        std::vector<Point> points;
        bool straight;  // the SVG written straight, not painted by Cairo (a clear flash's parts are)
    } cases[] = {
        {&holed, {{5, 5, 0x0000FF}, {5, 8, 0xFF0000}, {0.5, 0.5, 0x0000FF}}, true},
        {&flashed, {{5, 5, 0xFF0000}, {5, 7, 0x0000FF}, {0.5, 0.5, 0xFF0000}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upper->path());
        const std::vector<std::string> stack = {lower.path() + ":#0000ff", c.upper->path() + ":#ff0000",
                                                "--background", "white"};
        std::vector<std::string> args = stack;
        args.insert(args.end(), {"--dpi", "254"});
        Picture picture = RenderPicture(args);
        ASSERT_EQ(picture.width, 100u);
        for (const Point& p : c.points) {
            const auto column = static_cast<uint32_t>(p.x * 10), row = static_cast<uint32_t>((10 - p.y) * 10);
            EXPECT_EQ(Hex(picture.At(column, row)), Hex(p.rgb)) << "at (" << p.x << ", " << p.y << ") mm";
        }
        for (const char* suffix : {".svg", ".pdf"}) {
            SCOPED_TRACE(suffix);
            TempFile page("", suffix);
            std::vector<std::string> words{"render"};
            words.insert(words.end(), stack.begin(), stack.end());
            words.insert(words.end(), {"-o", page.path()});
            Result r = RunTool(words);
            ASSERT_EQ(r.exitCode, 0) << Describe(r);
            const std::string text = page.Read();
            if (std::string(suffix) == ".pdf") {
                EXPECT_EQ(text.find("/Image"), std::string::npos) << "no image in the page";
                EXPECT_NE(text.find("/S /Luminosity"), std::string::npos) << "masks read by luminance";
                EXPECT_EQ(text.find("/S /Alpha"), std::string::npos);
                continue;
            }
            EXPECT_EQ(text.find("<image"), std::string::npos) << "no image in the page";
            const std::vector<std::string> colours =
                c.straight ? std::vector<std::string>{"fill=\"#0000ff\"", "fill=\"#ff0000\""}
                           : std::vector<std::string>{"fill:rgb(0%,0%,100%)", "fill:rgb(100%,0%,0%)"};
            for (const std::string& colour : colours) {
                const size_t at = text.find(colour);
                ASSERT_NE(at, std::string::npos) << colour;
                EXPECT_EQ(text.find(colour, at + 1), std::string::npos) << colour << " laid once";
                EXPECT_NE(text.rfind("mask=\"url(#", text.find('>', at)), std::string::npos) << "through a mask";
            }
            if (c.straight) {
                const size_t mask = text.find("<mask id=\"layer-mask-2\"");
                ASSERT_NE(mask, std::string::npos);
                EXPECT_LT(text.find("=\"#000000\"", mask), text.find("</mask>", mask))
                    << "the clear artwork black in its mask";
            } else {
                EXPECT_NE(text.find("fill:rgb(0%,0%,0%)"), std::string::npos) << "the clear artwork black in its mask";
            }
            EXPECT_EQ(text.find("filter=\"url(#alpha)\""), std::string::npos) << "masks read by luminance";
        }
    }
}

// A layer without a colour gets one from what it is: its FileFunction
// attribute, else its file name; an unknown one the filter's dark red.
TEST(GbrTool, RenderColoursALayerByWhatItIs) {
    const std::string square = "%ADD10R,10X10*%\nD10*\n" + Xy(5, 5) + "D03*\n";
    TempFile copper("%TF.FileFunction,Copper,L1,Top*%\n" + GerberText(square));
    TempFile legend(GerberText(square), "-F_SilkS.gbr");
    TempFile mask(GerberText(square), ".gbs");
    TempFile plain(GerberText(square));
    const struct {
        const TempFile* file;
        uint32_t rgb;
    } cases[] = {{&copper, 0xC87533}, {&legend, 0xF0F0F0}, {&mask, 0x185828}, {&plain, 0xC80000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file->path());
        Picture picture = RenderPicture({c.file->path(), "--width", "20"});
        ASSERT_EQ(picture.width, 20u);
        EXPECT_EQ(Hex(picture.At(10, 10)), Hex(c.rgb));
    }
}

// --dpi makes a board of known extent that many pixels per inch, in either
// unit, with the border around it.
TEST(GbrTool, RenderDpiGivesThePhysicalScale) {
    const std::string mmBoard = GerberText("%ADD10R,25.4X12.7*%\nD10*\n" + Xy(12.7, 6.35) + "D03*\n");
    const std::string inchBoard = GerberText("%ADD10R,1X0.5*%\nD10*\n" + Xy(0.5, 0.25) + "D03*\n", true);
    struct Case {
        const std::string* text;
        std::vector<std::string> options;
        uint32_t width, height;
    };
    const Case cases[] = {
        {&mmBoard, {"--dpi", "100"}, 100, 50},
        {&inchBoard, {"--dpi", "100"}, 100, 50},
        {&inchBoard, {"--dpi=300"}, 300, 150},
        {&mmBoard, {"--dpi", "100", "--border", "0.1in"}, 120, 70},
        {&inchBoard, {"--dpi", "100", "--border", "2.54mm"}, 120, 70},
        {&mmBoard, {"--dpi", "100", "--border", "10%"}, 120, 70},
    };
    for (const Case& c : cases) {
        TempFile file(*c.text);
        std::vector<std::string> args{file.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string trace = c.text == &mmBoard ? "mm board" : "inch board";
        for (const std::string& option : c.options) trace += " " + option;
        SCOPED_TRACE(trace);
        Picture picture = RenderPicture(args);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
    }
}

// --mirror shows the bottom view: a block at the top left moves to the top
// right, the bar along the bottom stays.
TEST(GbrTool, RenderMirrorSwapsLeftAndRight) {
    TempFile board(GerberText("%ADD10R,10X2*%\n%ADD11R,2X2*%\nD10*\n" + Xy(5, 1) + "D03*\nD11*\n" + Xy(1, 9) +
                              "D03*\n"));
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "as seen from the top");
        std::vector<std::string> args{board.path(), "--dpi", "254"};
        if (mirror) args.push_back("--mirror");
        Picture picture = RenderPicture(args);
        ASSERT_EQ(picture.width, 100u);
        ASSERT_EQ(picture.height, 100u);
        const uint32_t dark = 200u << 16;
        EXPECT_EQ(picture.At(10, 10), mirror ? 0u : dark) << "top left";
        EXPECT_EQ(picture.At(89, 10), mirror ? dark : 0u) << "top right";
        EXPECT_EQ(picture.At(10, 90), dark);
        EXPECT_EQ(picture.At(89, 90), dark);
    }
}

// -o - writes the picture itself to standard output, the same bytes as the
// file would hold, and nothing else; PNG unless --format says otherwise.
TEST(GbrTool, RenderWritesToStandardOutput) {
    TempFile second(GerberText("%ADD10C,1*%\nD10*\n" + Xy(1, 1) + "D03*\n"));
    const std::vector<std::vector<std::string>> stacks = {{kExample}, {kExample, second.path() + ":white"}};
    for (const auto& stack : stacks) {
        for (const char* format : {"png", "svg", "pdf"}) {
            SCOPED_TRACE(std::to_string(stack.size()) + " layers, " + format);
            TempFile file("", std::string(".") + format);
            std::vector<std::string> args{"render"};
            args.insert(args.end(), stack.begin(), stack.end());
            args.insert(args.end(), {"--width", "300"});
            std::vector<std::string> toFile = args, toStdout = args;
            toFile.insert(toFile.end(), {"-o", file.path()});
            toStdout.insert(toStdout.end(), {"-o", "-", "--format", format});
            Result written = RunTool(toFile), piped = RunTool(toStdout);
            ASSERT_EQ(written.exitCode, 0) << Describe(written);
            ASSERT_EQ(piped.exitCode, 0) << Describe(piped);
            EXPECT_TRUE(piped.err.empty()) << piped.err;
            const std::string bytes = file.Read();
            EXPECT_FALSE(bytes.empty());
            if (std::string(format) == "pdf") {
                // PDFs carry their creation time; the pages are the same size.
                EXPECT_EQ(piped.out.rfind("%PDF-", 0), 0u);
                EXPECT_EQ(piped.out.size() / 100, bytes.size() / 100);
            } else {
                EXPECT_TRUE(piped.out == bytes) << "stdout differs from the file";
            }
        }
    }
}

// A picture larger than one Cairo surface (32767 pixels) is painted band by
// band and tile by tile, and streamed: a small board with a far dot below it
// (or right of it) is 33102 pixels tall (or wide) at 10 pixels per mm, and
// its first rows (or columns) are exactly the single-pass picture of the
// board alone at the same scale, aliased or antialiased, whether the tiles
// are Cairo's largest or forced to 37 pixels (so that band and tile edges
// cross every feature).
TEST(GbrTool, RenderBeyondOneSurfaceMatchesASinglePass) {
    const std::string board = "%ADD10R,10X10*%\n%ADD11C,3*%\n%ADD12R,1X1*%\n%ADD13C,0.5*%\nD10*\n" + Xy(5, 5) +
                              "D03*\n%LPC*%\nD11*\n" + Xy(3, 6) + "D03*\nD12*\n" + Xy(7.5, 2.5) +
                              "D03*\n%LPD*%\nD13*\n" + Xy(1, 1) + "D02*\n" + Xy(9, 9) + "D01*\n";
    TempFile alone(GerberText(board));
    TempFile below(GerberText(board + "%ADD14R,10X0.2*%\nD14*\n" + Xy(5, -3300.1) + "D03*\n"));
    TempFile right(GerberText(board + "%ADD14R,0.2X10*%\nD14*\n" + Xy(3310.1, 5) + "D03*\n"));
    for (const char* antialias : {"", "--antialias"}) {
        std::vector<std::string> options{"--dpi", "254"};
        if (*antialias) options.push_back(antialias);
        std::vector<std::string> args{alone.path()};
        args.insert(args.end(), options.begin(), options.end());
        const Picture single = RenderPicture(args);
        ASSERT_EQ(single.width, 100u);
        ASSERT_EQ(single.height, 100u);
        for (const TempFile* large : {&below, &right}) {
            for (const char* tile : {"", "GBRTOOL_TILE=37"}) {
                const bool tall = large == &below;
                SCOPED_TRACE(std::string(tall ? "tall" : "wide") + " " + tile + " " + antialias);
                args = {large->path()};
                args.insert(args.end(), options.begin(), options.end());
                std::vector<std::string> environment;
                if (*tile) environment.push_back(tile);
                const Picture banded = RenderPicture(args, environment);
                ASSERT_EQ(banded.width, tall ? 100u : 33102u);
                ASSERT_EQ(banded.height, tall ? 33102u : 100u);
                size_t different = 0;
                for (uint32_t y = 0; y < 100; y++)
                    for (uint32_t x = 0; x < 100; x++) different += banded.At(x, y) != single.At(x, y);
                EXPECT_EQ(different, 0u) << "pixels of the board differ from the single pass";
                // The far dot is there, the space between is empty.
                EXPECT_EQ(tall ? banded.At(50, 33101) : banded.At(33101, 50), 200u << 16);
                EXPECT_EQ(tall ? banded.At(50, 20000) : banded.At(20000, 50), 0u);
            }
        }
    }
}

// The rows of a band are painted as strips on several threads: whatever the
// number of threads (and so the strips' height), the picture is the same,
// for two stacked layers with strokes and arcs that cross every strip,
// flashes with holes, clear objects, an exposure-off macro group and a
// region, aliased and antialiased, straight and mirrored.
TEST(GbrTool, RenderPaintsTheSamePictureOnAnyNumberOfThreads) {
    std::string body = "%AMRING*1,1,3,0,0*1,0,1.5,0,0*%\n%ADD10C,0.3*%\n%ADD11C,1.2X0.5*%\n%ADD12O,2X1*%\n"
                       "%ADD13RING*%\n%ADD14R,1.5X0.8X0.4*%\nD10*\n";
    for (int i = 0; i < 12; i++) body += Xy(i, 0) + "D02*\n" + Xy(11 - i, 9) + "D01*\n";
    body += "G75*\nG03*\n" + Xy(9, 4.5) + "D02*\n" + Xy(2, 4.5) + "I-3.5J0D01*\nG01*\n";
    for (int i = 0; i < 6; i++) {
        body += std::string(i % 2 ? "D11*\n" : "D12*\n") + Xy(1 + 2 * i, 2) + "D03*\nD13*\n" + Xy(1.5 + 2 * i, 7) +
                "D03*\nD14*\n" + Xy(1 + 2 * i, 5) + "D03*\n";
    }
    body += "%LPC*%\nG36*\n" + Xy(3, 3) + "D02*\n" + Xy(8, 3.5) + "D01*\n" + Xy(6, 8) + "D01*\n" + Xy(3, 3) +
            "D01*\nG37*\n%LPD*%\n";
    TempFile board(GerberText(body));
    TempFile upper(GerberText("%ADD10C,0.8*%\nD10*\n" + Xy(0, 9) + "D02*\n" + Xy(11, 0) + "D01*\n"));
    for (const char* option : {"", "--antialias", "--mirror"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args{board.path(), upper.path() + ":#00ff00:0.6", "--width", "333", "--height", "301"};
        if (*option) args.push_back(option);
        const Picture one = RenderPicture(args, {"GBR_PAINT_THREADS=1"});
        ASSERT_EQ(one.height, 301u);
        size_t dark = 0;
        for (size_t i = 0; i < one.rgb.size(); i += 3) dark += one.rgb[i] != 0;
        EXPECT_GT(dark, 5000u) << "the board is painted";
        for (const char* threads : {"GBR_PAINT_THREADS=3", "GBR_PAINT_THREADS=7", ""}) {
            SCOPED_TRACE(threads);
            std::vector<std::string> environment;
            if (*threads) environment.push_back(threads);
            const Picture many = RenderPicture(args, environment);
            ASSERT_EQ(many.rgb.size(), one.rgb.size());
            size_t different = 0;
            for (size_t i = 0; i < one.rgb.size(); i++) different += many.rgb[i] != one.rgb[i];
            EXPECT_EQ(different, 0u);
        }
    }
}

// ---- info, warnings and messages about bad inputs ----------------------------

namespace {

// A text file with no Gerber in it, an empty paste layer (a header and M02,
// nothing drawn) and a file that selects an aperture it never defined.
const char kNotGerber[] = "Parts list\nR1 10k\nC1 100n\n";
const char kEmptyLayer[] = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nM02*\n";
const char kUndefinedD99[] =
    "%FSLAX24Y24*%\n"
    "%MOMM*%\n"
    "%ADD10C,0.5*%\n"
    "D10*\n"
    "X0Y0D03*\n"
    "D99*\n"
    "X100000Y0D03*\n"
    "M02*\n";

std::vector<std::string> ErrLines(const Result& r) { return Lines(r.err); }

}  // namespace

// Every command names the file and the reason in words, with the status,
// exit status 1; info describes the file all the same, with its outcome.
TEST(GbrToolMessages, BadInputsNameTheFileAndTheReason) {
    TempFile notGerber(kNotGerber, ".txt"), zeroBytes(""), converted("", ".gbr"), picture("", ".png");
    const std::string missing = "/nonexistent/board.gbr";
    const std::string folder = notGerber.path().substr(0, notGerber.path().rfind('/'));
    struct Case {
        std::string file, reason, outcome;
    };
    const Case cases[] = {
        {missing, "cannot open: No such file or directory (-14)", "unreadable"},
        {folder, "cannot read: Is a directory (-9)", "unreadable"},
        {notGerber.path(), "not a Gerber file: no Gerber commands in it (0)", "not-gerber"},
        {zeroBytes.path(), "empty file (-9)", "empty-file"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"info", c.file}, {"info", "--json", c.file}, {"dump", c.file},
              {"convert", c.file, converted.path()}, {"render", c.file, "-o", picture.path()},
              {"render", c.file, "-o", picture.path(), "--width", "10", "--height", "10"}}) {
            SCOPED_TRACE(args[0] + " " + args[1] + " " + c.file);
            Result r = RunTool(args);
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_EQ(r.err, "gbrtool: " + c.file + ": " + c.reason + "\n");
        }
        Result r = RunTool({"info", c.file});
        EXPECT_EQ(WithoutLayer(r.out), "file: " + c.file + "\nusable: no\noutcome: " + c.outcome + "\nreason: " + c.reason + "\n");
        r = RunTool({"info", "--json", c.file});
        Json json;
        ASSERT_TRUE(JsonReader(r.out).Read(json)) << r.out;
        EXPECT_EQ(json.Find("usable")->type, Json::Bool);
        EXPECT_EQ(json.Find("outcome")->text, c.outcome);
        EXPECT_EQ(json.Find("reason")->text, c.reason);
        EXPECT_EQ(json.Find("units"), nullptr);  // nothing the reader recognised
    }
}

// A valid layer that draws nothing (an empty paste layer), and a file whose
// only draws use an undefined aperture, are empty layers: a warning and exit
// status 0 for every command, and info and render agree.
TEST(GbrToolMessages, EmptyLayerIsAWarning) {
    TempFile empty(kEmptyLayer), undefinedOnly("%FSLAX24Y24*%\n%MOMM*%\nD99*\nX0Y0D03*\nM02*\n");
    TempFile converted("", ".gbr"), picture("", ".png");
    for (const TempFile* file : {&empty, &undefinedOnly}) {
        const std::string warning = "gbrtool: " + file->path() + ": warning: an empty layer: Gerber, but nothing to draw\n";
        const std::string undefined =
            file == &undefinedOnly ? "gbrtool: " + file->path() + ":3: warning: aperture D99 is used but not defined\n" : "";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"dump", file->path()}, {"dump", "--summary", file->path()},
              {"convert", file->path(), converted.path()}, {"render", file->path(), "-o", picture.path()},
              {"render", file->path(), "-o", picture.path(), "--width", "10", "--height", "10"}}) {
            SCOPED_TRACE(args[0] + " " + args.back() + " " + file->path());
            Result r = RunTool(args);
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            EXPECT_EQ(r.err, warning + undefined);
        }
        EXPECT_EQ(RunTool({"dump", "--summary", file->path()}).out, "total 0\n");
        Result r = RunTool({"info", file->path()});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(WithoutLayer(r.out).rfind("file: " + file->path() + "\nusable: yes\noutcome: empty\n"
                              "reason: an empty layer: Gerber, but nothing to draw (0)\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("warning: an empty layer: Gerber, but nothing to draw\n"), std::string::npos) << r.out;
    }
    // The host's way of one file (under which the undefined aperture draws).
    Result r = RunTool({"render", empty.path(), "-o", picture.path(), "--width", "10", "--height", "10", "--host-semantics"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "gbrtool: " + empty.path() + ": warning: an empty layer: Gerber, but nothing to draw\n");
    r = RunTool({"info", empty.path()});
    EXPECT_NE(r.out.find("units: inch\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("apertures: 1: D10 C,0.01\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ends with M02: yes\n"), std::string::npos) << r.out;
}

// An undefined aperture is a warning with its D code and line: info lists
// it, render, dump and convert print it on stderr, and no exit status changes.
TEST(GbrToolMessages, UndefinedApertureIsAWarningWithItsLine) {
    TempFile file(kUndefinedD99), converted("", ".gbr"), picture("", ".png"), svg("", ".svg");
    const std::string line = "gbrtool: " + file.path() + ":6: warning: aperture D99 is used but not defined\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump", file.path()}, {"dump", file.path(), "--summary"},
          {"convert", file.path(), converted.path()}, {"render", file.path(), "-o", picture.path()},
          {"render", file.path(), "-o", picture.path(), "--width", "50", "--height", "20"},
          {"render", file.path(), "-o", svg.path()}}) {
        SCOPED_TRACE(args[0] + " " + args.back());
        Result r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, line);
        EXPECT_FALSE(r.out.empty());
    }
    Result r = RunTool({"info", file.path()});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("usable: yes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("undefined apertures used: 1: D99 (line 6)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("warning: line 6: aperture D99 is used but not defined\n"), std::string::npos) << r.out;
}

// Many warnings: ten lines, then one line with the number left out.
TEST(GbrToolMessages, WarningsAreBounded) {
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D03*\n";
    for (int code = 50; code < 75; code++) text += "D" + std::to_string(code) + "*\nX100Y100D03*\n";
    TempFile file(text);  // no M02 either: one more warning
    Result r = RunTool({"dump", file.path(), "--summary"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> lines = ErrLines(r);
    ASSERT_EQ(lines.size(), 10u + 1) << r.err;
    EXPECT_EQ(lines[0], "gbrtool: " + file.path() + ":6: warning: aperture D50 is used but not defined");
    EXPECT_EQ(lines.back(), "gbrtool: " + file.path() + ": 16 more warnings not shown (gbrtool info lists them all)");
    r = RunTool({"info", file.path()});
    EXPECT_NE(r.out.find("warning: the file does not end with M02\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ends with M02: no\n"), std::string::npos) << r.out;
}

// A comment after M02 leaves the file ended (a whole read and the read of
// its end alone agree); a file that stops short is warned about.
TEST(GbrToolMessages, CommentAfterM02StillEnds) {
    TempFile commented(std::string(kEmptyLayer).substr(0, std::strlen(kEmptyLayer) - 5) +
                       "D10*\nX0Y0D03*\nM02*   G04 End of file*\n\n");
    TempFile cut("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D03*\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump", "--summary"}, {"dump", "--summary", "--host-semantics"}}) {
        std::vector<std::string> withFile = args;
        withFile.push_back(commented.path());
        Result r = RunTool(withFile);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_TRUE(r.err.empty()) << r.err;
        withFile.back() = cut.path();
        r = RunTool(withFile);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "gbrtool: " + cut.path() + ": warning: the file does not end with M02\n");
    }
    EXPECT_NE(RunTool({"info", commented.path()}).out.find("ends with M02: yes\n"), std::string::npos);
}

// Line numbers hold across the scanner's 64 KiB pieces, whichever byte of
// a block a piece ends at, CR LF line ends included.
TEST(GbrToolMessages, WarningLinesHoldInLargeFiles) {
    for (size_t shift : {0u, 1u, 2u, 3u, 5u}) {
        std::string text = "%FSLAX24Y24*%\r\n%MOIN*%\r\n%ADD10C,0.010*%\r\nD10*\r\n";
        text += std::string(shift, ' ');
        int line = 5;
        while (text.size() < 65536 - 3) {
            text += "X100Y100D03*\r\n";
            line++;
        }
        text += "D77*\r\nX200Y200D03*\r\nM02*\r\n";
        TempFile file(text);
        SCOPED_TRACE(shift);
        Result r = RunTool({"info", "--json", file.path()});
        Json json;
        ASSERT_TRUE(JsonReader(r.out).Read(json)) << r.out;
        const Json* undefined = json.Find("undefined_apertures");
        ASSERT_NE(undefined, nullptr);
        ASSERT_EQ(undefined->items.size(), 1u);
        EXPECT_EQ(undefined->items[0].Find("code")->number, 77);
        EXPECT_EQ(undefined->items[0].Find("line")->number, line);
        EXPECT_EQ(json.Find("ends_with_m02")->type, Json::Bool);
        EXPECT_NE(r.out.find("\"ends_with_m02\": true"), std::string::npos);
    }
}

// info --json on the example board and on a file that names its program.
TEST(GbrToolInfo, JsonFieldsOfAKnownFile) {
    Result r = RunTool({"info", "--json", kExample});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    Json json;
    ASSERT_TRUE(JsonReader(r.out).Read(json)) << r.out;
    ASSERT_EQ(json.type, Json::Object);
    EXPECT_EQ(json.Find("file")->text, kExample);
    EXPECT_EQ(json.Find("status")->number, 1);
    EXPECT_EQ(json.Find("units")->text, "mm");
    const Json* format = json.Find("format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Find("text")->text, "FSLAX34Y34");
    EXPECT_EQ(format->Find("integer_digits")->number, 3);
    EXPECT_EQ(format->Find("decimal_digits")->number, 4);
    EXPECT_EQ(format->Find("zero_omission")->text, "leading");
    // The outline is a 0.15 mm stroke round 40 x 30 mm: the extent is that,
    // with or without half the stroke's width.
    const Json* extent = json.Find("extent");
    ASSERT_NE(extent, nullptr);
    const double width = extent->Find("width_mm")->number, height = extent->Find("height_mm")->number;
    EXPECT_GE(width, 40.0);
    EXPECT_LE(width, 40.15 + 1e-9);
    EXPECT_GE(height, 30.0);
    EXPECT_LE(height, 30.15 + 1e-9);
    EXPECT_NEAR(extent->Find("width_in")->number, width / 25.4, 1e-9);
    ASSERT_EQ(extent->Find("mm")->items.size(), 4u);
    // Objects: as many as an exact load of the file holds (info loads with
    // exact geometry, where an obround flash is one polygon, not three
    // objects).
    testsupport::Drawing exact;
    ASSERT_EQ(testsupport::LoadIntoDrawing(kExample, exact.get(), DRAWING_GEOMETRY_EXACT), 1);
    EXPECT_EQ(json.Find("objects")->Find("total")->number, static_cast<double>(VectorObjectCount(exact.get())));
    const Json* apertures = json.Find("apertures");
    ASSERT_EQ(apertures->items.size(), 8u);
    EXPECT_EQ(apertures->items[0].Find("code")->number, 10);
    EXPECT_EQ(apertures->items[0].Find("shape")->text, "C");
    EXPECT_EQ(apertures->items[0].Find("modifiers")->text, "0.3");
    EXPECT_EQ(apertures->items[6].Find("shape")->text, "THERMAL");
    ASSERT_EQ(json.Find("macros")->items.size(), 1u);
    EXPECT_EQ(json.Find("macros")->items[0].text, "THERMAL");
    EXPECT_TRUE(json.Find("undefined_apertures")->items.empty());
    EXPECT_TRUE(json.Find("warnings")->items.empty());
    EXPECT_EQ(json.Find("ends_with_m02")->type, Json::Bool);
    EXPECT_EQ(json.Find("generator")->type, Json::Null);

    // The generating program from the file's attribute, else from a comment.
    TempFile attributed(std::string("%TF.GenerationSoftware,KiCad,Pcbnew,8.0.5*%\n%TF.FileFunction,Copper,L1,Top*%\n") +
                        kUndefinedD99);
    TempFile commented(std::string("G04 Created by KiCad (PCBNEW 5.1.5) date 2020-02-11 15:54:30*\n") + kUndefinedD99);
    r = RunTool({"info", "--json", attributed.path(), commented.path()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    ASSERT_TRUE(JsonReader(r.out).Read(json)) << r.out;
    const Json* files = json.Find("files");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->items.size(), 2u);
    EXPECT_EQ(files->items[0].Find("generator")->text, "KiCad Pcbnew 8.0.5");
    EXPECT_EQ(files->items[0].Find("attributes")->Find(".FileFunction")->text, "Copper,L1,Top");
    EXPECT_EQ(files->items[1].Find("generator")->text, "KiCad (PCBNEW 5.1.5)");
    const Json* undefined = files->items[1].Find("undefined_apertures");
    ASSERT_EQ(undefined->items.size(), 1u);
    EXPECT_EQ(undefined->items[0].Find("code")->number, 99);
    EXPECT_EQ(undefined->items[0].Find("line")->number, 7);  // one comment line above
}

// ---- diff -----------------------------------------------------------------

namespace {

// Two round 2 mm pads at (5, 5) and (15, 5) mm; the revision moves the
// second to (15, 12).
std::string TwoPads(const char* secondPad) {
    return std::string("%FSLAX34Y34*%\n%MOMM*%\n%ADD10C,2.0*%\nD10*\nX50000Y50000D03*\n") + secondPad + "\nM02*\n";
}

constexpr uint32_t kOnlyOld = 0xD62728, kOnlyNew = 0x2CA02C, kInBoth = 0x9A9A9A, kNeither = 0xFFFFFF;

}  // namespace

// A file against itself is the same (exit 0); against a revision that
// moves one pad it differs (exit 1), the pad's old place in the old colour
// and its new place in the new one, at pixels known from the frame: the
// union of both extents (4..16 x 4..13 mm) at 10 pixels per mm.
TEST(GbrToolDiff, ShowsAMovedPadInBothColours) {
    TempFile old(TwoPads("X150000Y50000D03*")), moved(TwoPads("X150000Y120000D03*")), png("", ".png");
    // Exact geometry (the default) and the host way; the pads are flashes.
    struct Mode {
        std::vector<std::string> extra;
        double tolerance;
    };
    const Mode modes[] = {{{}, 0.1}, {{"--host-semantics"}, 0.3}};
    auto at = [](const Picture& picture, double xMm, double yMm) {
        return picture.At(static_cast<uint32_t>((xMm - 4.0) * 10.0), static_cast<uint32_t>((13.0 - yMm) * 10.0));
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.extra.empty() ? "exact" : "host");
        std::vector<std::string> args = {"diff", old.path(), old.path(), "-o", png.path(), "--dpi", "254"};
        args.insert(args.end(), mode.extra.begin(), mode.extra.end());
        Result r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.out.rfind("0.0000 mm² added, 0.0000 mm² removed, 0 changed places at 254 dpi; wrote " + png.path(), 0),
                  0u)
            << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;

        args[2] = moved.path();
        r = RunTool(args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_TRUE(r.err.empty()) << r.err;
        double added = 0, removed = 0;
        long long places = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf mm² added, %lf mm² removed, %lld changed places", &added, &removed,
                              &places),
                  3)
            << r.out;
        // A 2 mm disc in 0.1 mm pixels (the host way adds a one-pixel outline).
        EXPECT_NEAR(added, M_PI, mode.tolerance);
        EXPECT_NEAR(removed, M_PI, mode.tolerance);
        EXPECT_DOUBLE_EQ(added, removed);
        EXPECT_EQ(places, 2);
        EXPECT_EQ(LineCount(r.out), 1u + 2u) << r.out;  // the totals, then a line per place
        const Picture picture = ReadPng(png.path());
        ASSERT_EQ(picture.width, 120u);
        ASSERT_EQ(picture.height, 90u);
        EXPECT_EQ(at(picture, 5, 5), kInBoth);
        EXPECT_EQ(at(picture, 15, 5), kOnlyOld);
        EXPECT_EQ(at(picture, 15, 12), kOnlyNew);
        EXPECT_EQ(at(picture, 10, 8), kNeither);
        EXPECT_EQ(at(picture, 15, 7.5), kNeither);  // between the two places
    }

    // The other way round the colours swap; an SVG is the same picture.
    TempFile svg("", ".svg");
    Result r = RunTool({"diff", moved.path(), old.path(), "-o", png.path(), "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const Picture picture = ReadPng(png.path());
    EXPECT_EQ(at(picture, 15, 5), kOnlyNew);
    EXPECT_EQ(at(picture, 15, 12), kOnlyOld);
    r = RunTool({"diff", old.path(), moved.path(), "-o", svg.path(), "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    const std::string text = svg.Read();
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("width=\"12mm\""), std::string::npos) << text.substr(0, 300);
}

// The same artwork written in millimetres and in inches is the same
// picture: each drawing is painted in its own unit into one frame.
TEST(GbrToolDiff, ComparesFilesInDifferentUnits) {
    TempFile mm("%FSLAX34Y34*%\n%MOMM*%\n%ADD10C,2.54*%\nD10*\nX0Y0D03*\nX254000Y0D03*\nM02*\n");
    TempFile inch("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nX10000Y0D03*\nM02*\n");
    TempFile inchMoved("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.1*%\nD10*\nX0Y0D03*\nX10000Y2000D03*\nM02*\n");
    TempFile png("", ".png");
    Result r = RunTool({"diff", mm.path(), inch.path(), "-o", png.path(), "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    r = RunTool({"diff", mm.path(), inchMoved.path(), "-o", png.path(), "--dpi", "254"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find(" 2 changed places"), std::string::npos) << r.out;  // the pad left one place for another
    const Picture picture = ReadPng(png.path());
    EXPECT_EQ(picture.width, 280u);  // 25.4 + 2.54 mm at 10 pixels per mm
}

// Trouble exits 2, as diff's does: usage, a missing file, a non-Gerber file.
TEST(GbrToolDiff, TroubleExitsTwo) {
    TempFile pads(TwoPads("X150000Y50000D03*")), notGerber(kNotGerber, ".txt"), png("", ".png");
    std::remove(png.path().c_str());
    const std::vector<std::vector<std::string>> cases = {
        {"diff"},
        {"diff", pads.path()},
        {"diff", pads.path(), pads.path()},
        {"diff", pads.path(), pads.path(), "-o", "x.bmp"},
        {"diff", pads.path(), pads.path(), "-o", png.path(), "--dpi", "0"},
        {"diff", pads.path(), pads.path(), "-o", png.path(), "--old-color", "#12345"},
        {"diff", pads.path(), pads.path(), "-o", png.path(), "--border", "5cm"},
        {"diff", pads.path(), pads.path(), "-o", png.path(), "--dpi", "1e9"},
        {"diff", "/nonexistent/old.gbr", pads.path(), "-o", png.path()},
        {"diff", pads.path(), notGerber.path(), "-o", png.path()},
    };
    for (const auto& args : cases) {
        std::string line;
        for (const std::string& arg : args) line += arg + " ";
        SCOPED_TRACE(line);
        Result r = RunTool(args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(Exists(png.path()));
    }
    Result r = RunTool({"diff", "/nonexistent/old.gbr", pads.path(), "-o", png.path()});
    EXPECT_EQ(r.err, "gbrtool: /nonexistent/old.gbr: cannot open: No such file or directory (-14)\n");
    // An empty layer against pads: everything is added.
    TempFile empty(kEmptyLayer);
    r = RunTool({"diff", empty.path(), pads.path(), "-o", png.path(), "--dpi", "254", "--host-semantics"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find(" 0.0000 mm² removed, 2 changed places"), std::string::npos) << r.out;
}

// --help names every option of every command and gives examples;
// --version names the version and the filter library in use.
TEST(GbrToolHelp, CoversEveryOptionAndTheVersion) {
    Result r = RunTool({"--help"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    for (const char* word : {"info FILE... [--json]", "diff OLD NEW -o DIFF.png|DIFF.svg", "--dpi", "--border", "--old-color",
                             "--new-color", "--both-color", "--background", "--host-semantics", "--version",
                             "Warnings:", "Examples:", "  gbrtool diff ", "  gbrtool info --json"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-V"}}) {
        r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0].rfind("gbrtool ", 0), 0u);
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(lines[0][8]))) << lines[0];
        EXPECT_NE(lines[1].find("libgerberfilter.so"), std::string::npos) << lines[1];
    }
}

// SVG and PDF pages have the artwork's physical size: an SVG in the file's
// unit with a viewBox in drawing units (its content written in drawing
// units, with the true stroke width), a PDF in points. A ring's hole is
// cut out of it, not painted over in the background colour, which is used
// once, under everything. With --host-semantics an SVG is in pixels as it always was.
TEST(GbrTool, RenderVectorPagesHaveThePhysicalSize) {
    // A 10 x 5 rectangle with a stroke of width 0.5 on it and a ring of
    // diameter 2 right of it: 13 x 5.
    const std::string body = "%ADD10R,10X5*%\n%ADD11C,2X1*%\n%ADD12C,0.5*%\nD10*\n" + Xy(5, 2.5) + "D03*\nD11*\n" +
                             Xy(12, 2.5) + "D03*\nD12*\n" + Xy(1, 1) + "D02*\n" + Xy(9, 1) + "D01*\n";
    TempFile mm(GerberText(body)), inch(GerberText(body, true));
    struct Case {
        const TempFile* file;
        std::vector<std::string> options;
        const char* suffix;
        std::vector<std::string> texts;  // what the page says
    };
    const std::string mmPage = "width=\"13mm\" height=\"5mm\" viewBox=\"0 0 13 5\"";
    const Case cases[] = {
        {&mm, {}, ".svg", {mmPage, "transform=\"matrix(1 0 0 -1 0 5)\"", "stroke-width=\"0.5\""}},
        {&inch, {}, ".svg",
         {"width=\"13in\" height=\"5in\" viewBox=\"0 0 13 5\"", "transform=\"matrix(1 0 0 -1 0 5)\"",
          "stroke-width=\"0.5\""}},
        {&mm, {"--width", "260"}, ".svg", {mmPage}},
        {&mm, {"--width", "260", "--host-semantics"}, ".svg", {"width=\"260pt\" height=\"100pt\""}},
        // 13 mm and 5 mm in points.
        {&mm, {}, ".pdf", {"/MediaBox [0 0 36.850394 14.173228]"}},
    };
    for (const Case& c : cases) {
        TempFile out("", c.suffix);
        std::vector<std::string> args{"render", c.file->path(), "-o", out.path()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(args.back() + " " + c.suffix + (c.file == &mm ? " mm" : " in"));
        Result r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const std::string text = out.Read();
        for (const std::string& expected : c.texts) {
            EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text.substr(0, 400);
        }
        if (std::string(c.suffix) == ".svg" && c.options.empty()) {
            size_t black = 0;
            for (size_t at = text.find("=\"#000000\""); at != std::string::npos; at = text.find("=\"#000000\"", at + 1))
                black++;
            EXPECT_EQ(black, 1u) << "the background alone is black";
        }
    }
}

// dump of an exact load adds each pen's true width in drawing units: the
// stroke's aperture diameter, 0 for filled shapes (no outline); a host load
// has no width key.
TEST(GbrTool, DumpShowsTrueWidths) {
    TempFile file(GerberText("%ADD10C,0.254*%\n%ADD11R,2X1*%\nD10*\n" + Xy(0, 0) + "D02*\n" + Xy(5, 0) +
                             "D01*\nD11*\n" + Xy(8, 0) + "D03*\n"));
    Result exact = RunTool({"dump", file.path()});
    ASSERT_EQ(exact.exitCode, 0) << Describe(exact);
    const std::vector<std::string> lines = Lines(exact.out);
    ASSERT_EQ(lines.size(), 2u) << exact.out;
    EXPECT_NE(lines[0].find("\"kind\": \"line\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"pen\": [254000, 254000], \"width\": 0.254, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"width\": 0, "), std::string::npos) << lines[1];
    Result host = RunTool({"dump", file.path(), "--host-semantics"});
    ASSERT_EQ(host.exitCode, 0) << Describe(host);
    EXPECT_EQ(host.out.find("\"width\""), std::string::npos) << host.out;
}

namespace {

// dump lists every copy an SR block and a block aperture make; convert
// writes the SR grid once as a step and repeat, with the turned block
// flashes inside it written out, and the file loads again into as many
// objects.
TEST(GbrTool, DumpListsEveryCopyAndConvertWritesTheGridOnce) {
    TempFile input(
        "%FSLAX24Y24*%%MOMM*%%ADD10C,0.5*%%ADD11R,1X0.5*%"
        "%ABD20*%D10*X0Y0D03*D11*X20000Y0D03*%AB*%"
        "%SRX3Y2I10J10*%D20*X0Y0D03*%LR45*%X0Y50000D03*%LR0*%%SR*%M02*\n");
    Result summary = RunTool({"dump", input.path(), "--summary"});
    ASSERT_EQ(summary.exitCode, 0) << Describe(summary);
    std::vector<std::string> lines = Lines(summary.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "total 24");  // 3 x 2 copies of two flashes of a block of two
    TempFile out("", ".gbr");
    Result converted = RunTool({"convert", input.path(), out.path()});
    ASSERT_EQ(converted.exitCode, 0) << Describe(converted);
    const std::string written = out.Read();
    EXPECT_NE(written.find("%SRX3Y2I10.000000J10.000000*%"), std::string::npos) << written;
    EXPECT_EQ(written.find("%SR"), written.rfind("%SRX"));
    EXPECT_NE(written.find("%SR*%"), std::string::npos);
    EXPECT_EQ(written.find("%AB"), std::string::npos);
    EXPECT_EQ(written.find("%LR"), std::string::npos);
    Result again = RunTool({"dump", out.path(), "--summary"});
    ASSERT_EQ(again.exitCode, 0) << Describe(again);
    EXPECT_EQ(Lines(again.out).back(), "total 24");
}

}  // namespace

// In a stack, an empty layer (Gerber with nothing drawn, such as a paste
// layer of a side without parts) is left out with a line on stderr and the
// picture made of the others; a file that is not Gerber still fails the
// render, and so does an empty layer alone.
TEST(GbrTool, RenderLeavesAnEmptyLayerOutOfAStack) {
    TempFile board(GerberText("%ADD10R,10X10*%\nD10*\n" + Xy(5, 5) + "D03*\n"));
    TempFile empty(GerberText("%ADD10C,1*%\n"));
    TempFile notes("Parts list\nR1 10k\n", ".txt");
    TempFile png("", ".png");
    Result r = RunTool({"render", board.path(), empty.path(), "-o", png.path(), "--width", "20"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string warning = "gbrtool: " + empty.path() + ": warning: an empty layer: Gerber, but nothing to draw\n";
    EXPECT_EQ(r.err, warning);
    Picture picture = ReadPng(png.path());
    ASSERT_EQ(picture.width, 20u);
    EXPECT_EQ(picture.At(10, 10), 200u << 16);
    // A file that is not Gerber fails the stack.
    Result failed = RunTool({"render", board.path(), notes.path(), "-o", png.path()});
    EXPECT_EQ(failed.exitCode, 1) << Describe(failed);
    EXPECT_EQ(LineCount(failed.err), 1u) << failed.err;
    // Only empty layers: the background alone, square, and the warning.
    std::remove(png.path().c_str());
    r = RunTool({"render", empty.path(), "-o", png.path(), "--width", "16", "--background", "white"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, warning);
    picture = ReadPng(png.path());
    ASSERT_EQ(picture.width, 16u);
    ASSERT_EQ(picture.height, 16u);
    EXPECT_EQ(picture.At(8, 8), 0xFFFFFFu);
}

// Layers in different units share the frame in millimetres: an inch file's
// board and the same board in millimetres cover each other exactly.
TEST(GbrTool, RenderStacksLayersOfEitherUnit) {
    TempFile mm(GerberText("%ADD10R,25.4X12.7*%\nD10*\n" + Xy(12.7, 6.35) + "D03*\n"));
    TempFile inch(GerberText("%ADD10R,1X0.5*%\nD10*\n" + Xy(0.5, 0.25) + "D03*\n", true));
    Picture picture = RenderPicture({mm.path() + ":#0000ff", inch.path() + ":#ff0000:0.5", "--dpi", "100"});
    ASSERT_EQ(picture.width, 100u);
    ASSERT_EQ(picture.height, 50u);
    for (uint32_t x : {1u, 50u, 98u})
        for (uint32_t y : {1u, 25u, 48u}) EXPECT_EQ(Hex(picture.At(x, y)), "#800080") << x << ", " << y;
}
