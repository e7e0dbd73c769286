// A PNG file decoded whole with libpng, for tests that look at pictures.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A PNG decoded whole; width 0 when it is not a valid PNG.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(uint32_t x, uint32_t y) const {
        const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
        return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    }
};

inline Picture ReadPng(const std::string& path) {
    Picture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb = std::move(pixels);
    return picture;
}

}  // namespace testsupport

namespace testsupport {

// How many pixels of either picture have no pixel in the other, at most one
// pixel away in each direction, within tolerance in every channel: two
// renderings of one page agree "within a pixel" when this is 0. Pictures of
// different sizes do not agree at all.
inline size_t PixelsApart(const Picture& a, const Picture& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return static_cast<size_t>(a.width) * a.height + 1;
    auto near = [tolerance](uint32_t p, uint32_t q) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
            if (d > tolerance || d < -tolerance) return false;
        }
        return true;
    };
    auto matched = [&](const Picture& from, const Picture& in, uint32_t x, uint32_t y) {
        const uint32_t colour = from.At(x, y);
        for (uint32_t v = y > 0 ? y - 1 : 0; v <= std::min(y + 1, in.height - 1); v++)
            for (uint32_t u = x > 0 ? x - 1 : 0; u <= std::min(x + 1, in.width - 1); u++)
                if (near(colour, in.At(u, v))) return true;
        return false;
    };
    size_t apart = 0;
    for (uint32_t y = 0; y < a.height; y++)
        for (uint32_t x = 0; x < a.width; x++) apart += !matched(a, b, x, y) + !matched(b, a, x, y);
    return apart;
}

}  // namespace testsupport
