/* HostKernel: tracked memory, byte fill and copy, files and bitmaps.
 *
 * Status values: 1 success; negative values are failures. Every function is
 * safe to call with null arguments (it fails with KERNEL_E_ARGUMENT or does
 * nothing) and never throws.
 */
#ifndef GERBERFILTER_HOST_KERNEL_H
#define GERBERFILTER_HOST_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KERNEL_API __declspec(dllexport)
#else
#define KERNEL_API __attribute__((visibility("default")))
#endif

/* Kernel failure codes (the filter passes them on unchanged). */
#define KERNEL_E_NOMEM (-1)
#define KERNEL_E_ARGUMENT (-2)
#define KERNEL_E_IO (-3)
#define KERNEL_E_LIMIT (-4)   /* a bitmap larger than the block limit */

/* Default limit of one block: 1 GiB. */
#define KERNEL_DEFAULT_BLOCK_LIMIT ((size_t)1 << 30)

/* ---- Tracked memory ----------------------------------------------------- */

/* count x size bytes, or null when the product overflows, exceeds the block
 * limit or the system has no memory. A 0-byte block is a valid, unique
 * block. The contents are not cleared. line and path say who allocated. */
KERNEL_API void* KernelAlloc(size_t count, size_t size, int32_t line, const char* path);
/* Resizes with the old contents kept; null on failure, the old block then
 * stays valid and owned by the caller. A null block allocates. The block is
 * reported from then on with this call's line and path. */
KERNEL_API void* KernelRealloc(void* block, size_t newSize, int32_t line, const char* path);
/* Releases a block; null, and memory the kernel did not hand out, are
 * ignored. */
KERNEL_API void KernelFree(void* block, int32_t line, const char* path);
KERNEL_API void KernelFill(void* block, int32_t value, size_t count);
KERNEL_API void KernelCopy(void* destination, const void* source, size_t count);

/* Accounting: live tracked blocks and their bytes, over all threads. */
KERNEL_API size_t KernelLiveBlocks(void);
KERNEL_API size_t KernelLiveBytes(void);
/* Writes one line per live block ("path:line size") into text (always
 * terminated when capacity > 0); returns the number of live blocks. */
KERNEL_API size_t KernelLiveReport(char* text, size_t capacity);
/* The limit of one block, in bytes; returns the previous limit. */
KERNEL_API size_t KernelSetBlockLimit(size_t limit);
KERNEL_API size_t KernelBlockLimit(void);

/* ---- Files -------------------------------------------------------------- */

/* Open flags: 0x4000 with permission 0x100 opens for reading;
 * 0x4302 with 0x80 opens read-write, creating or truncating (mode 0644).
 * Also known: 0x0001 write only, 0x0008 append, 0x0400 exclusive, 0x8000
 * binary (text and binary are the same here). Other flag bits, write only
 * together with read-write, and truncation without write access are
 * refused. A file created with read permission alone is read-only (0444).
 * Handles close on exec. Returns a handle, or -1. */
#define KERNEL_OPEN_TEXT 0x4000
#define KERNEL_OPEN_RDWR 0x0002
#define KERNEL_OPEN_CREATE 0x0100
#define KERNEL_OPEN_TRUNCATE 0x0200
#define KERNEL_PERMIT_READ 0x0100
#define KERNEL_PERMIT_WRITE 0x0080
KERNEL_API int32_t KernelFileOpen(const char* name, int32_t flags, int32_t permission);
/* Bytes read, 0 at the end, negative on failure. */
KERNEL_API int32_t KernelFileRead(int32_t handle, void* buffer, int32_t count);
/* Writes every byte given and returns count, or a negative value. */
KERNEL_API int32_t KernelFileWrite(int32_t handle, const void* buffer, int32_t count);
/* origin 0 from the start, 1 from the current position, 2 from the end.
 * Returns the new position, or -1 (also for a position beyond 2 GiB); a
 * refused seek leaves the position where it was. */
KERNEL_API int32_t KernelFileSeek(int32_t handle, int32_t offset, int32_t origin);
KERNEL_API int32_t KernelFileClose(int32_t handle);
/* Number of files opened through the kernel and not yet closed. */
KERNEL_API int32_t KernelOpenFiles(void);

/* ---- Test hooks (only tests and tools call these) ----------------------- */

/* Fails the n-th allocation or reallocation from now (n = 1: the next one)
 * made on the calling thread; once, or from then on when persistent is 1.
 * n = 0 turns the fault off. */
KERNEL_API void KernelFailAllocation(long n, int32_t persistent);
/* Number of allocations and reallocations made on this thread so far. */
KERNEL_API long KernelAllocationCount(void);
/* Fails the n-th write from now on this thread (returns -1). */
KERNEL_API void KernelFailWrite(long n);
/* The n-th read from now on this thread fails (shortTo < 0) or returns at
 * most shortTo bytes. */
KERNEL_API void KernelFailRead(long n, int32_t shortTo);
/* Turns every fault of this thread off. */
KERNEL_API void KernelClearFaults(void);

/* ---- Bitmaps -------------------------------------------------------------- */

/* Describes a bitmap: width, height, bits per pixel (24); lines padded to 4
 * bytes. Returns 1, or KERNEL_E_ARGUMENT for a record size other than 168,
 * negative sizes or another pixel depth, or KERNEL_E_LIMIT when a line's
 * bytes do not fit an int32 (BitmapAllocate then refuses with
 * KERNEL_E_LIMIT too). Even a refused record is safe to pass to every other
 * Bitmap call and to BitmapFree. */
KERNEL_API int32_t BitmapInit(BitmapRecord* bitmap, int32_t recordSize, int32_t width, int32_t height,
                              int32_t bitsPerPixel);
/* Allocates the pixels (zero-filled). Refuses, with KERNEL_E_LIMIT, sizes
 * whose bytes overflow or exceed the block limit; KERNEL_E_NOMEM when the
 * system has no memory. */
KERNEL_API int32_t BitmapAllocate(BitmapRecord* bitmap, int32_t flags);
/* Sets every pixel (and an open surface) to colour 0x00BBGGRR. */
KERNEL_API int32_t BitmapFill(BitmapRecord* bitmap, uint32_t color);
/* A Cairo RGB24 image surface of the bitmap's size holding its pixels, or
 * null (no pixels, a size Cairo refuses, no memory, a surface already open). */
KERNEL_API struct BitmapSurface* BitmapCreateSurface(BitmapRecord* bitmap);
/* Copies the surface's pixels into the bitmap's 24-bit rows and releases it. */
KERNEL_API int32_t BitmapDeleteSurface(struct BitmapSurface* surface);
/* The Cairo surface (cairo_surface_t*) behind a bitmap surface. */
KERNEL_API void* BitmapSurfaceCairo(struct BitmapSurface* surface);
/* Bracket row reads (counted in accessCount); a release without an access
 * returns KERNEL_E_ARGUMENT. */
KERNEL_API int32_t BitmapAccess(BitmapRecord* bitmap);
KERNEL_API int32_t BitmapRelease(BitmapRecord* bitmap);
/* Copies min(count, bytesPerLine) bytes of row (0 = the bottom line) into
 * buffer; KERNEL_E_ARGUMENT for a row outside the bitmap. */
KERNEL_API int32_t BitmapGetRow(BitmapRecord* bitmap, void* buffer, int32_t row, int32_t count);
/* Releases the pixels and any open surface (its pixels are not copied);
 * safe to call twice. */
KERNEL_API int32_t BitmapFree(BitmapRecord* bitmap);

#ifdef __cplusplus
}
#endif

#endif
