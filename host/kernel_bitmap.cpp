// HostKernel's 24-bit bitmaps: records the host describes, pixels the
// kernel holds, and the painting surface over them (the bitmap's own rows,
// or a Cairo image made when asked for).
#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/kernel.h"

// A bitmap's open painting surface: the bitmap it belongs to and, once
// someone asks for it (BitmapSurfaceCairo), the Cairo image of the bitmap's
// size, whose pixels are copied back into the bitmap when the surface is
// deleted. Until then the bitmap's own rows are the surface: a painter that
// paints bands of its own (the engine's VectorPaint) stores them there, and
// no second picture of the whole bitmap is ever held.
struct BitmapSurface {
    cairo_surface_t* cairo;  // null until made
    BitmapRecord* bitmap;
};

namespace {

// ---- Bitmaps ----------------------------------------------------------------

constexpr int32_t kBitmapRecordSize = 168;
constexpr int32_t kBitmapDepth = 24;
// Written by BitmapInit into the kernel's reserved word when the requested
// size cannot be described, so that BitmapAllocate refuses it later.
constexpr int32_t kBitmapTooLarge = 0x4C494D54;  // "LIMT"

int32_t& BitmapStateWord(BitmapRecord* bitmap) { return bitmap->reserved3[0]; }

// The record describes a bitmap this kernel can hold.
bool BitmapShapeValid(const BitmapRecord* bitmap) {
    return bitmap->size == kBitmapRecordSize && bitmap->bitsPerPixel == kBitmapDepth && bitmap->width >= 0 &&
           bitmap->rows >= 0 && bitmap->bytesPerLine >= 0 &&
           static_cast<int64_t>(bitmap->bytesPerLine) >= 3 * static_cast<int64_t>(bitmap->width);
}

uint64_t BitmapBytes(const BitmapRecord* bitmap) {
    return static_cast<uint64_t>(bitmap->bytesPerLine) * static_cast<uint64_t>(bitmap->rows);
}

// Copies the bitmap's bottom-up B, G, R rows into the surface's top-down
// xRGB rows, or back, over the area both share.
void CopyPixels(BitmapRecord* bitmap, cairo_surface_t* surface, bool intoSurface) {
    uint8_t* pixels = bitmap->data.pixels;
    unsigned char* data = cairo_image_surface_get_data(surface);
    if (pixels == nullptr || data == nullptr) return;
    int stride = cairo_image_surface_get_stride(surface);
    int height = std::min(bitmap->rows, cairo_image_surface_get_height(surface));
    int width = std::min(bitmap->width, cairo_image_surface_get_width(surface));
    for (int y = 0; y < height; ++y) {
        uint8_t* line = pixels + static_cast<size_t>(bitmap->rows - 1 - y) * static_cast<size_t>(bitmap->bytesPerLine);
        uint32_t* cells = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        for (int x = 0; x < width; ++x) {
            uint8_t* bgr = line + 3 * static_cast<size_t>(x);
            if (intoSurface) {
                cells[x] = (static_cast<uint32_t>(bgr[2]) << 16) | (static_cast<uint32_t>(bgr[1]) << 8) | bgr[0];
            } else {
                uint32_t cell = cells[x];
                bgr[0] = static_cast<uint8_t>(cell);
                bgr[1] = static_cast<uint8_t>(cell >> 8);
                bgr[2] = static_cast<uint8_t>(cell >> 16);
            }
        }
    }
}

// Sets a large unpadded bitmap's pixels to 0: the whole pages inside them
// are handed back to the system, which gives them back zero-filled when
// they are next touched (by the painter, on its threads), instead of being
// written here. False when the bitmap is padded or small, or the system
// refuses: the caller then writes the zeros.
bool ZeroLargeRows(BitmapRecord* bitmap) {
    constexpr size_t kWorthIt = size_t{1} << 22;
    size_t line = static_cast<size_t>(bitmap->bytesPerLine);
    if (line != 3 * static_cast<size_t>(bitmap->width)) return false;  // padding keeps its bytes
    size_t total = line * static_cast<size_t>(bitmap->rows);
    if (total < kWorthIt) return false;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    uintptr_t begin = reinterpret_cast<uintptr_t>(bitmap->data.pixels);
    uintptr_t end = begin + total;
    uintptr_t first = (begin + static_cast<uintptr_t>(page) - 1) & ~(static_cast<uintptr_t>(page) - 1);
    uintptr_t last = end & ~(static_cast<uintptr_t>(page) - 1);
    if (last <= first) return false;
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return false;
    std::memset(bitmap->data.pixels, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
    return true;
}

void DestroySurface(BitmapSurface* surface) {
    if (surface->cairo != nullptr) cairo_surface_destroy(surface->cairo);
    surface->cairo = nullptr;
    surface->bitmap = nullptr;
    std::free(surface);
}

}  // namespace

// ---- Bitmaps ----------------------------------------------------------------

extern "C" KERNEL_API int32_t BitmapInit(BitmapRecord* bitmap, int32_t recordSize, int32_t width, int32_t height,
                                         int32_t bitsPerPixel) {
    if (bitmap == nullptr) return KERNEL_E_ARGUMENT;
    std::memset(bitmap, 0, sizeof *bitmap);
    if (recordSize != kBitmapRecordSize || bitsPerPixel != kBitmapDepth || width < 0 || height < 0) {
        return KERNEL_E_ARGUMENT;  // a zeroed record: every other call refuses or does nothing
    }
    bitmap->size = kBitmapRecordSize;
    bitmap->bitsPerPixel = kBitmapDepth;
    int64_t bytesPerLine = ((static_cast<int64_t>(kBitmapDepth) * width + 31) >> 3) & ~static_cast<int64_t>(3);
    if (bytesPerLine > INT32_MAX) {
        BitmapStateWord(bitmap) = kBitmapTooLarge;
        return KERNEL_E_LIMIT;
    }
    bitmap->width = width;
    bitmap->rows = height;
    bitmap->bytesPerLine = static_cast<int32_t>(bytesPerLine);
    return 1;
}

extern "C" KERNEL_API int32_t BitmapAllocate(BitmapRecord* bitmap, int32_t flags) {
    (void)flags;
    if (bitmap == nullptr) return KERNEL_E_ARGUMENT;
    if (bitmap->size == kBitmapRecordSize && BitmapStateWord(bitmap) == kBitmapTooLarge) return KERNEL_E_LIMIT;
    if (!BitmapShapeValid(bitmap)) return KERNEL_E_ARGUMENT;
    uint64_t bytes = BitmapBytes(bitmap);
    if (bytes > KernelBlockLimit() || bytes > SIZE_MAX) return KERNEL_E_LIMIT;
    std::free(bitmap->data.pixels);
    bitmap->data.pixels = nullptr;
    // One byte at least, so that allocated pixels are never null.
    void* pixels = std::calloc(bytes != 0 ? static_cast<size_t>(bytes) : 1, 1);
    if (pixels == nullptr) return KERNEL_E_NOMEM;
    bitmap->data.pixels = static_cast<uint8_t*>(pixels);
    return 1;
}

extern "C" KERNEL_API int32_t BitmapFill(BitmapRecord* bitmap, uint32_t color) {
    if (bitmap == nullptr) return KERNEL_E_ARGUMENT;
    if (!BitmapShapeValid(bitmap)) return KERNEL_E_ARGUMENT;
    uint8_t red = static_cast<uint8_t>(color);
    uint8_t green = static_cast<uint8_t>(color >> 8);
    uint8_t blue = static_cast<uint8_t>(color >> 16);
    uint8_t* pixels = bitmap->data.pixels;
    if (pixels == nullptr) {
        if (BitmapBytes(bitmap) != 0) return KERNEL_E_ARGUMENT;
    } else if (bitmap->rows > 0 && bitmap->width > 0 && color == 0 && ZeroLargeRows(bitmap)) {
        // Done without writing most of the bytes.
    } else if (bitmap->rows > 0 && bitmap->width > 0) {
        // Fill the first row, then copy it to the others; padding stays as it is.
        for (int32_t x = 0; x < bitmap->width; ++x) {
            uint8_t* bgr = pixels + 3 * static_cast<size_t>(x);
            bgr[0] = blue;
            bgr[1] = green;
            bgr[2] = red;
        }
        size_t line = static_cast<size_t>(bitmap->bytesPerLine);
        size_t used = 3 * static_cast<size_t>(bitmap->width);
        for (int32_t y = 1; y < bitmap->rows; ++y) std::memcpy(pixels + static_cast<size_t>(y) * line, pixels, used);
    }
    BitmapSurface* surface = bitmap->paint.surface;
    if (surface != nullptr && surface->cairo != nullptr) {
        cairo_surface_flush(surface->cairo);
        unsigned char* data = cairo_image_surface_get_data(surface->cairo);
        if (data != nullptr) {
            int stride = cairo_image_surface_get_stride(surface->cairo);
            int width = cairo_image_surface_get_width(surface->cairo);
            int height = cairo_image_surface_get_height(surface->cairo);
            uint32_t cell = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
            for (int y = 0; y < height; ++y) {
                uint32_t* cells =
                    reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
                std::fill(cells, cells + width, cell);
            }
            cairo_surface_mark_dirty(surface->cairo);
        }
    }
    return 1;
}

namespace {

// Cairo's image surfaces are at most 32767 pixels on a side.
constexpr int32_t kCairoLargestSide = 32767;

// Makes the Cairo image of an open surface, from the bitmap's pixels.
cairo_surface_t* MakeCairo(BitmapSurface* surface) {
    if (surface->cairo != nullptr) return surface->cairo;
    BitmapRecord* bitmap = surface->bitmap;
    if (bitmap == nullptr || bitmap->data.pixels == nullptr) return nullptr;
    cairo_surface_t* cairo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap->width, bitmap->rows);
    if (cairo_surface_status(cairo) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cairo);
        return nullptr;
    }
    cairo_surface_flush(cairo);
    CopyPixels(bitmap, cairo, true);
    cairo_surface_mark_dirty(cairo);
    surface->cairo = cairo;
    return cairo;
}

}  // namespace

extern "C" KERNEL_API BitmapSurface* BitmapCreateSurface(BitmapRecord* bitmap) {
    if (bitmap == nullptr || !BitmapShapeValid(bitmap) || bitmap->data.pixels == nullptr) return nullptr;
    if (bitmap->paint.surface != nullptr) return nullptr;  // one open surface per bitmap
    // Refused now if Cairo could not hold it later.
    if (bitmap->width > kCairoLargestSide || bitmap->rows > kCairoLargestSide ||
        cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, bitmap->width) < 0) {
        return nullptr;
    }
    BitmapSurface* surface = static_cast<BitmapSurface*>(std::malloc(sizeof(BitmapSurface)));
    if (surface == nullptr) return nullptr;
    surface->cairo = nullptr;
    surface->bitmap = bitmap;
    bitmap->paint.surface = surface;
    return surface;
}

extern "C" KERNEL_API int32_t BitmapDeleteSurface(BitmapSurface* surface) {
    if (surface == nullptr) return KERNEL_E_ARGUMENT;
    BitmapRecord* bitmap = surface->bitmap;
    if (surface->cairo != nullptr && bitmap != nullptr) {
        cairo_surface_flush(surface->cairo);
        CopyPixels(bitmap, surface->cairo, false);
    }
    if (bitmap != nullptr && bitmap->paint.surface == surface) bitmap->paint.surface = nullptr;
    DestroySurface(surface);
    return 1;
}

extern "C" KERNEL_API void* BitmapSurfaceCairo(BitmapSurface* surface) {
    return surface != nullptr ? MakeCairo(surface) : nullptr;
}

// The painter's way to the rows: the bitmap of a surface whose Cairo image
// has not been made, or null (no surface, or paint into the Cairo image).
extern "C" KERNEL_API BitmapRecord* BitmapSurfaceRows(BitmapSurface* surface) {
    if (surface == nullptr || surface->cairo != nullptr) return nullptr;
    return surface->bitmap;
}

extern "C" KERNEL_API int32_t BitmapAccess(BitmapRecord* bitmap) {
    if (bitmap == nullptr) return KERNEL_E_ARGUMENT;
    ++bitmap->accessCount;
    return 1;
}

extern "C" KERNEL_API int32_t BitmapRelease(BitmapRecord* bitmap) {
    if (bitmap == nullptr || bitmap->accessCount <= 0) return KERNEL_E_ARGUMENT;
    --bitmap->accessCount;
    return 1;
}

extern "C" KERNEL_API int32_t BitmapGetRow(BitmapRecord* bitmap, void* buffer, int32_t row, int32_t count) {
    if (bitmap == nullptr || buffer == nullptr || count < 0) return KERNEL_E_ARGUMENT;
    if (!BitmapShapeValid(bitmap) || bitmap->data.pixels == nullptr) return KERNEL_E_ARGUMENT;
    if (row < 0 || row >= bitmap->rows) return KERNEL_E_ARGUMENT;
    size_t line = static_cast<size_t>(bitmap->bytesPerLine);
    size_t bytes = std::min(static_cast<size_t>(count), line);
    std::memcpy(buffer, bitmap->data.pixels + static_cast<size_t>(row) * line, bytes);
    return 1;
}

extern "C" KERNEL_API int32_t BitmapFree(BitmapRecord* bitmap) {
    if (bitmap == nullptr) return KERNEL_E_ARGUMENT;
    BitmapSurface* surface = bitmap->paint.surface;
    if (surface != nullptr) {
        bitmap->paint.surface = nullptr;
        DestroySurface(surface);
    }
    std::free(bitmap->data.pixels);
    bitmap->data.pixels = nullptr;
    return 1;
}
