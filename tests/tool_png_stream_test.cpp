// PngStream's pictures deflated in pieces on several threads: the same bytes
// on any number of threads, pixels that every reader decodes as they were
// given (libpng, and zlib's own inflate over the chunks read here), whatever
// the pieces, and failures of the output reported.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/picture.h"
#include "support/testsupport.h"
#include "support/toolrun.h"
#include "tools/pngstream.h"

namespace {

using testsupport::TempFile;

// Pixels with both long runs of one colour (what boards are) and noise
// (what defeats the matcher), row by row.
std::vector<uint8_t> Pixels(int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) * height);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
            seed = seed * 1103515245u + 12345u;
            const bool pour = ((x / 7 + y / 5) % 3) == 0;
            p[0] = pour ? 200 : x % 16 == 0 ? static_cast<uint8_t>(seed >> 24) : 40;
            p[1] = pour ? 0 : static_cast<uint8_t>((y * 31 + x) & 0xF0);
            p[2] = static_cast<uint8_t>((x * 3) ^ y);
        }
    }
    return rgb;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the picture through a PngStream with the pieces and threads given;
// the file's bytes, or "" when a step failed.
std::string Written(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, RowDeflater::Options options,
                    PixelOrder order = PixelOrder::kRgb) {
    TempFile file("", ".png");
    {
        PngStream png(file.path());
        png.SetDeflate(options);
        if (!png.Begin(width, height, order)) return "";
        for (int32_t y = 0; y < height; y++) {
            if (!png.WriteRow(&rgb[3 * static_cast<size_t>(y) * width])) return "";
        }
        if (!png.Finish() || !png.Commit()) return "";
    }
    return Read(file.path());
}

uint32_t BigEndian(const std::string& bytes, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
}

// The file read without libpng: every chunk's CRC checked, the IDATs inflated
// by zlib as one stream that must end exactly at the last byte (its Adler-32
// checked), and the rows unfiltered. Fails the test on any fault.
std::vector<uint8_t> Decoded(const std::string& bytes, int32_t width, int32_t height) {
    std::vector<uint8_t> out;
    EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "signature";
    std::string data, order;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = BigEndian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        const auto* body = reinterpret_cast<const Bytef*>(bytes.data() + at + 4);
        EXPECT_EQ(crc32(0, body, length + 4), BigEndian(bytes, at + 8 + length)) << type << " CRC";
        if (type == "IHDR") {
            EXPECT_EQ(BigEndian(bytes, at + 8), static_cast<uint32_t>(width));
            EXPECT_EQ(BigEndian(bytes, at + 12), static_cast<uint32_t>(height));
        }
        if (type == "IDAT") data += bytes.substr(at + 8, length);
        if (order.empty() || order.back() != type[1]) order += type[1];
        at += 12 + length;
        if (type == "IEND") {
            EXPECT_EQ(at, bytes.size()) << "bytes after IEND";
        }
    }
    EXPECT_EQ(order, "HDE") << "IHDR, the IDATs, IEND";
    const size_t stride = 1 + 3 * static_cast<size_t>(width);
    std::vector<uint8_t> raw(stride * height + 1);
    z_stream z;
    std::memset(&z, 0, sizeof z);
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = raw.data();
    z.avail_out = static_cast<uInt>(raw.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the zlib stream";
    EXPECT_EQ(z.total_out, stride * height);
    inflateEnd(&z);
    for (int32_t y = 0; y < height; y++) {
        EXPECT_EQ(raw[y * stride], 0) << "row " << y << " filter";
        out.insert(out.end(), raw.begin() + y * stride + 1, raw.begin() + (y + 1) * stride);
    }
    return out;
}

struct Shape {
    int32_t width, height;
};

// Pictures of one row, one column, and a tall one crossing many pieces
// however they are cut.
const Shape kShapes[] = {{1, 1}, {1, 300}, {257, 1}, {5, 7}, {640, 480}, {64, 20000}};

// Cuts of a picture's rows into pieces (0: as PngStream cuts them); pieces
// of one row and a few rows for pictures short enough that a piece per row
// stays quick.
std::vector<int32_t> Cuts(const Shape& shape) {
    if (shape.height > 1000) return {0, 64, 1000};
    return {0, 1, 2, 3, 7, 64, 1000};
}

}  // namespace

TEST(PngStream, TheBytesAreTheSameOnAnyNumberOfThreads) {
    for (const Shape& shape : kShapes) {
        const std::vector<uint8_t> rgb = Pixels(shape.width, shape.height);
        for (int32_t pieceRows : Cuts(shape)) {
            SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", pieces of " +
                         std::to_string(pieceRows) + " rows");
            const std::string one = Written(rgb, shape.width, shape.height, {pieceRows, 1});
            ASSERT_FALSE(one.empty());
            for (unsigned threads : {2u, 3u, 8u}) {
                EXPECT_TRUE(Written(rgb, shape.width, shape.height, {pieceRows, threads}) == one)
                    << threads << " threads";
            }
        }
    }
}

// Every cut of the rows decodes to the pixels given, with libpng and with
// zlib alone, and to the pixels of a PNG libpng writes itself.
TEST(PngStream, EveryCutOfTheRowsDecodesToThePixelsGiven) {
    for (const Shape& shape : kShapes) {
        const std::vector<uint8_t> rgb = Pixels(shape.width, shape.height);
        TempFile reference("", ".png");
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(shape.width);
        image.height = static_cast<png_uint_32>(shape.height);
        image.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&image, reference.path().c_str(), 0, rgb.data(), 0, nullptr));
        const testsupport::Picture old = testsupport::ReadPng(reference.path());
        ASSERT_TRUE(old.rgb == rgb);
        for (int32_t pieceRows : Cuts(shape)) {
            SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", pieces of " +
                         std::to_string(pieceRows) + " rows");
            const std::string bytes = Written(rgb, shape.width, shape.height, {pieceRows, 3});
            ASSERT_FALSE(bytes.empty());
            EXPECT_TRUE(Decoded(bytes, shape.width, shape.height) == rgb) << "zlib's reading";
            TempFile copy(bytes, ".png");
            const testsupport::Picture picture = testsupport::ReadPng(copy.path());
            EXPECT_EQ(picture.width, static_cast<uint32_t>(shape.width)) << "libpng reads it";
            EXPECT_TRUE(picture.rgb == old.rgb) << "libpng's reading";
        }
    }
}

// Rows in B, G, R order (the filter's) give the file of the same pixels in
// R, G, B order, on one thread and on several. The widths put the start of
// the 32 KiB a piece is primed with at each of a pixel's three bytes.
TEST(PngStream, BlueFirstRowsGiveTheSameFile) {
    const int32_t height = 400;
    for (int32_t width : {300, 320, 333}) {
        const std::vector<uint8_t> rgb = Pixels(width, height);
        std::vector<uint8_t> bgr = rgb;
        for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
        for (unsigned threads : {1u, 4u}) {
            for (int32_t pieceRows : {0, 1, 50}) {
                SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(threads) + " threads, pieces of " +
                             std::to_string(pieceRows));
                const std::string expected = Written(rgb, width, height, {pieceRows, threads});
                ASSERT_FALSE(expected.empty());
                EXPECT_TRUE(Written(bgr, width, height, {pieceRows, threads}, PixelOrder::kBgr) == expected);
            }
        }
    }
}

// A picture that ends early, or is given a row too many, is not finished
// and leaves nothing under its name.
TEST(PngStream, APictureOfTheWrongNumberOfRowsFails) {
    const std::vector<uint8_t> rgb = Pixels(10, 12);
    for (unsigned threads : {1u, 3u}) {
        for (int32_t rows : {10, 12}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(rows) + " rows of 11");
            TempFile file("", ".png");
            {
                PngStream png(file.path());
                png.SetDeflate({2, threads});
                ASSERT_TRUE(png.Begin(10, 11));
                bool ok = true;
                for (int32_t y = 0; ok && y < rows; y++) ok = png.WriteRow(&rgb[30 * y]);
                EXPECT_EQ(ok, rows < 11) << "a row beyond the height is refused";
                EXPECT_FALSE(png.Finish());
                EXPECT_FALSE(png.error().empty());
                EXPECT_FALSE(png.Commit());
            }
            EXPECT_TRUE(Read(file.path()).empty());
        }
    }
}

// A full device fails the picture with the system's reason, on one thread
// and on several, small or large.
TEST(PngStream, AFullDeviceFailsWithTheReason) {
    if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const Shape& shape : {Shape{4, 4}, Shape{640, 480}}) {
        const std::vector<uint8_t> rgb = Pixels(shape.width, shape.height);
        for (unsigned threads : {1u, 4u}) {
            PngStream png("/dev/full");
            png.SetDeflate({16, threads});
            bool ok = png.Begin(shape.width, shape.height);
            for (int32_t y = 0; ok && y < shape.height; y++) ok = png.WriteRow(&rgb[3 * y * shape.width]);
            ok = ok && png.Finish();
            EXPECT_FALSE(ok);
            EXPECT_EQ(png.error(), std::strerror(ENOSPC));
            EXPECT_EQ(png.failureStatus(), kStatusWriteFailed);
        }
    }
}

// gbrtool's pictures, both ways of painting, are the same bytes whatever the
// threads and however the painters cut the rows into bands: the pieces
// follow from the picture's width alone. A tall picture crosses many
// pieces; a wide one has bands taller than its share of pixels, so that
// every worker has a strip.
TEST(PngStream, RenderedPicturesAreTheSameBytesOnAnyThreadsAndBands) {
    const std::string example = std::string(GBR_SOURCE_DIR) + "/examples/demo.gbr";
    for (const Shape& shape : {Shape{300, 9000}, Shape{9000, 700}}) {
        for (const char* mode : {"", "--host-semantics"}) {
            SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + " " +
                         (*mode ? mode : "exact"));
            std::string first;
            const std::vector<std::vector<std::string>> environments = {
                {"GBR_PAINT_THREADS=1"}, {"GBR_PAINT_THREADS=2"}, {"GBR_PAINT_THREADS=3"}, {"GBR_PAINT_THREADS=8"},
                {}, {"GBRTOOL_BAND_ROWS=37", "GBR_PAINT_BAND_ROWS=37"}};
            for (const auto& environment : environments) {
                SCOPED_TRACE(environment.empty() ? "default" : environment[0]);
                TempFile png("", ".png");
                std::vector<std::string> args{"render", example, "-o", png.path(), "--width",
                                              std::to_string(shape.width), "--height", std::to_string(shape.height)};
                if (*mode) args.push_back(mode);
                const testsupport::ToolResult r = testsupport::RunTool(args, environment);
                ASSERT_EQ(r.exitCode, 0) << testsupport::Describe(r);
                const std::string bytes = png.Read();
                ASSERT_GT(bytes.size(), 1000u);
                if (first.empty()) first = bytes;
                EXPECT_TRUE(bytes == first);
            }
        }
    }
}
