// gbroverlap [--bg-a RRGGBB] [--bg-b RRGGBB] [--overlay OUT.png] A.png B.png
//
// Compares the ink of two aliased pictures of the same artwork. A pixel is
// ink when its colour differs from its picture's background colour (white
// unless given). Prints one line:
//
//   wA hA wB hB inkA inkB shareA shareB
//
// shareA is the share of A's ink pixels that lie within 1 pixel (the 3 x 3
// neighbourhood) of B's ink, shareB the same the other way round; a picture
// without ink has a share of 1 (nothing of it is misplaced). Pictures of
// different sizes are compared on the larger canvas with their top left
// corners together; what lies outside a picture is background.
//
// --overlay writes a picture of both: ink of both black, ink of A alone red
// (pink where B's ink is within 1 pixel), ink of B alone blue (light blue
// where A's is within 1 pixel), the rest white.
//
// Exit status: 0 after the line, 2 for a usage error, 1 when a picture
// cannot be read or the overlay cannot be written.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
};

// A mask of ink on a canvas of the given size.
struct Mask {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bits;

    bool at(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return bits[static_cast<size_t>(y) * width + static_cast<size_t>(x)] != 0;
    }
};

bool ReadPicture(const char* path, Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        std::fprintf(stderr, "gbroverlap: %s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "gbroverlap: %s: %s\n", path, image.message);
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ParseColour(const char* text, uint32_t& colour) {
    if (text[0] == '#') text++;
    if (std::strlen(text) != 6) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (*end != '\0') return false;
    colour = static_cast<uint32_t>(value);
    return true;
}

Mask InkOf(const Picture& picture, uint32_t background, uint32_t width, uint32_t height, uint64_t& count) {
    Mask mask{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0)};
    const uint8_t r = static_cast<uint8_t>(background >> 16), g = static_cast<uint8_t>(background >> 8),
                  b = static_cast<uint8_t>(background);
    count = 0;
    for (uint32_t y = 0; y < picture.height; y++) {
        const uint8_t* row = picture.rgb.data() + static_cast<size_t>(y) * picture.width * 3;
        for (uint32_t x = 0; x < picture.width; x++) {
            const uint8_t* p = row + static_cast<size_t>(x) * 3;
            if (p[0] != r || p[1] != g || p[2] != b) {
                mask.bits[static_cast<size_t>(y) * width + x] = 1;
                count++;
            }
        }
    }
    return mask;
}

// The mask grown by one pixel in every direction (3 x 3).
Mask Grown(const Mask& mask) {
    Mask rows{mask.width, mask.height, std::vector<uint8_t>(mask.bits.size(), 0)};
    for (uint32_t y = 0; y < mask.height; y++) {
        for (uint32_t x = 0; x < mask.width; x++) {
            rows.bits[static_cast<size_t>(y) * mask.width + x] = mask.at(x - 1, y) || mask.at(x, y) || mask.at(x + 1, y);
        }
    }
    Mask grown{mask.width, mask.height, std::vector<uint8_t>(mask.bits.size(), 0)};
    for (uint32_t y = 0; y < mask.height; y++) {
        for (uint32_t x = 0; x < mask.width; x++) {
            grown.bits[static_cast<size_t>(y) * mask.width + x] = rows.at(x, y - 1) || rows.at(x, y) || rows.at(x, y + 1);
        }
    }
    return grown;
}

// The share of the ink of a that lies on grown.
double ShareWithin(const Mask& a, uint64_t inkA, const Mask& grown) {
    if (inkA == 0) return 1.0;
    uint64_t near = 0;
    for (size_t i = 0; i < a.bits.size(); i++) near += (a.bits[i] && grown.bits[i]) ? 1 : 0;
    return static_cast<double>(near) / static_cast<double>(inkA);
}

bool WriteOverlay(const char* path, const Mask& a, const Mask& grownA, const Mask& b, const Mask& grownB) {
    std::vector<uint8_t> rgb(a.bits.size() * 3, 255);
    for (size_t i = 0; i < a.bits.size(); i++) {
        uint8_t* p = rgb.data() + i * 3;
        if (a.bits[i] && b.bits[i]) {
            p[0] = p[1] = p[2] = 0;
        } else if (a.bits[i]) {
            p[0] = 255;
            p[1] = p[2] = grownB.bits[i] ? 170 : 0;
        } else if (b.bits[i]) {
            p[2] = 255;
            p[0] = p[1] = grownA.bits[i] ? 170 : 0;
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = a.width;
    image.height = a.height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "gbroverlap: %s: %s\n", path, image.message);
        return false;
    }
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: gbroverlap [--bg-a RRGGBB] [--bg-b RRGGBB] [--overlay OUT.png] A.png B.png\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t backgroundA = 0xFFFFFF, backgroundB = 0xFFFFFF;
    const char* overlay = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if ((arg == "--bg-a" || arg == "--bg-b" || arg == "--overlay") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--overlay") {
                overlay = value;
            } else if (!ParseColour(value, arg == "--bg-a" ? backgroundA : backgroundB)) {
                return Usage();
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) return Usage();
    Picture a, b;
    if (!ReadPicture(files[0], a) || !ReadPicture(files[1], b)) return 1;
    const uint32_t width = a.width > b.width ? a.width : b.width;
    const uint32_t height = a.height > b.height ? a.height : b.height;
    uint64_t inkA = 0, inkB = 0;
    const Mask maskA = InkOf(a, backgroundA, width, height, inkA);
    const Mask maskB = InkOf(b, backgroundB, width, height, inkB);
    const Mask grownA = Grown(maskA), grownB = Grown(maskB);
    const double shareA = ShareWithin(maskA, inkA, grownB);
    const double shareB = ShareWithin(maskB, inkB, grownA);
    std::printf("%u %u %u %u %llu %llu %.6f %.6f\n", a.width, a.height, b.width, b.height,
                static_cast<unsigned long long>(inkA), static_cast<unsigned long long>(inkB), shareA, shareB);
    if (overlay && !WriteOverlay(overlay, maskA, grownA, maskB, grownB)) return 1;
    return 0;
}
