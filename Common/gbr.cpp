// The three exported entry points, and the painting of a loaded drawing into
// a bitmap whose rows go to the host's callback.
#include "host/filter.h"
#include "host/window.h"

#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {

constexpr int32_t kFormatNumber = 169;
constexpr int32_t kBitsPerPixel = 24;
constexpr int32_t kDefaultInfoSize = 400;

// The caller's drawing stays the caller's: detach it before the teardown.
void TeardownKeepingDrawing(ParserContext& context) {
    if (context.ownsDrawing == 0) context.drawing = nullptr;
    ParserTeardown(context);
}

void FillInfoRecord(const InfoRequest& request) {
    FileInfoRecord* info = request.info;
    if (!info) return;
    info->formatNumber = kFormatNumber;
    info->width = request.width;
    info->height = request.height;
    info->bitsPerPixel = kBitsPerPixel;
    // Lines padded to 4 bytes, in unsigned 32-bit arithmetic as the host
    // computes it.
    const uint32_t bpp = static_cast<uint32_t>(info->bitsPerPixel);
    const uint32_t width = static_cast<uint32_t>(info->width);
    const uint32_t bytesPerLine = ((bpp * width + 31u) >> 3) & ~3u;
    info->imageSize = bytesPerLine * static_cast<uint32_t>(info->height);
    static constexpr char16_t kCompression[] = u"None";
    size_t i = 0;
    for (; i + 1 < 20 && kCompression[i]; i++) info->compression[i] = kCompression[i];
    info->compression[i] = 0;
    info->word1092 = 1;
    info->word1096 = 1;
    if (request.resolution) {
        info->xResolution = request.resolution->x;
        info->yResolution = request.resolution->y;
    }
}

}  // namespace

int32_t DeliverRows(BitmapRecord* bitmap, uintptr_t arg, BitmapRecord* callerBitmap, RowCallback callback,
                    uintptr_t user) {
    const int32_t bytesPerLine = bitmap->bytesPerLine;
    auto* row = static_cast<uint8_t*>(
        KernelAlloc(static_cast<size_t>(bytesPerLine > 0 ? bytesPerLine : 0), 1, 338, kPathGbr));
    if (!row) return kStatusNoMemory;
    BitmapAccess(bitmap);
    int32_t result = 1;
    const int32_t rows = bitmap->rows;
    for (int32_t i = 0; i < rows; i++) {
        // Rows are stored bottom-up; the host receives the top line first.
        BitmapGetRow(bitmap, row, rows - 1 - i, bytesPerLine);
        int32_t flags = ROW_FLAGS_BASE;
        if (i == 0) flags |= ROW_FLAG_FIRST;
        if (i == rows - 1) flags |= ROW_FLAG_LAST;
        result = callback(arg, callerBitmap, row, flags, i, 1, user);
        if (result != 1) break;
    }
    BitmapRelease(bitmap);
    KernelFree(row, 361, kPathGbr);
    return result;
}

int32_t RenderToBitmap(const LoadRequest& request, ParserContext& context) {
    auto* bitmap = static_cast<BitmapRecord*>(KernelAlloc(sizeof(BitmapRecord), 1, 183, kPathGbr));
    if (!bitmap) {
        ParserTeardown(context);
        return kStatusNoMemory;
    }
    KernelFill(bitmap, 0, sizeof(BitmapRecord));
    BitmapInit(bitmap, sizeof(BitmapRecord), request.width, request.height, kBitsPerPixel);
    if (request.bitmap) bitmap->hostWord52 = request.bitmap->hostWord52;
    int32_t status = BitmapAllocate(bitmap, 1);
    if (status != 1) {
        ParserTeardown(context);
        BitmapFree(bitmap);
        KernelFree(bitmap, 201, kPathGbr);
        return status;
    }
    BitmapSurface* surface = BitmapCreateSurface(bitmap);
    if (!surface) {
        ParserTeardown(context);
        BitmapFree(bitmap);
        KernelFree(bitmap, 214, kPathGbr);
        return kStatusNoMemory;
    }
    BitmapFill(bitmap, 0);
    DrawingHandle* drawing = context.drawing;
    VectorResetOffset(drawing, nullptr, nullptr);
    VectorResetRotation(drawing, nullptr);
    VectorResetScale(drawing, nullptr);
    SetRect(drawing->viewRect, 0, 0, request.width, request.height);
    const int32_t origin[2] = {0, 0};
    VectorSetOrigin(drawing, origin);
    if (request.paintOption == 1) drawing->paintOption = 1;
    VectorPaint(surface, drawing, 1);
    BitmapDeleteSurface(surface);
    ParserTeardown(context);
    if (request.bitmap) {
        if (request.resolution) {
            request.bitmap->xResolution = request.resolution->x;
            request.bitmap->yResolution = request.resolution->y;
        }
        request.bitmap->hostWord52 = 1;
    }
    status = DeliverRows(bitmap, request.callbackArg, request.bitmap, request.rowCallback, request.userValue);
    BitmapFree(bitmap);
    KernelFree(bitmap, 262, kPathGbr);
    return status;
}

}  // namespace gbr

using namespace gbr;

namespace {

// The host's report record, when the request points at one of the right size.
LoadReport* RequestedReport(const LoadRequest& request) {
    LoadReport* report = request.report.report;
    return report && report->size == static_cast<int32_t>(sizeof(LoadReport)) ? report : nullptr;
}

// The load proper, after the request was checked; the report (when asked
// for) is filled before the file is closed, whatever the parse returned.
int32_t LoadFile(LoadRequest& request, DrawingHandle* drawing, int32_t savedFlags, ReportBuilder* report) {
    const int32_t mode = request.mode;
    const int32_t handle = KernelFileOpen(request.fileName, 0x4000, 0x100);
    if (handle < 0) {
        if (drawing) drawing->flags = savedFlags;
        return kStatusOpenFailed;
    }
    ParserContext context{};
    context.ownsDrawing = mode == LOAD_MODE_BITMAP ? 1 : 0;
    context.emitObjects = 1;
    context.geometry = request.geometry == DRAWING_GEOMETRY_EXACT ? DRAWING_GEOMETRY_EXACT : DRAWING_GEOMETRY_HOST;
    context.drawing = drawing;
    context.fileName = request.fileName;
    context.report = report;
    int32_t result = ParseFile(context, handle);
    if (report) {
        const int32_t readerWarnings = context.drawing ? context.drawing->warnings : 0;
        // A parse that ended with input left stopped at a command it could not read.
        const int32_t stoppedAt = context.input.buffer && context.input.remaining > 0 ? ReportOffset(context) : -1;
        if (!FinishReport(*report, handle, readerWarnings, result, stoppedAt) && result >= 0) result = kStatusNoMemory;
    }
    KernelFileClose(handle);
    if (result != 1) {
        if (drawing) drawing->flags = savedFlags;
        TeardownKeepingDrawing(context);
        return result;
    }
    if (mode == LOAD_MODE_DRAWING) {
        drawing->flags = savedFlags;
        VectorResetOffset(drawing, nullptr, nullptr);
        VectorResetRotation(drawing, nullptr);
        const int32_t status = VectorResetScale(drawing, nullptr);
        TeardownKeepingDrawing(context);
        return status;
    }
    return RenderToBitmap(request, context);
}

}  // namespace

extern "C" int32_t fltLoad(LoadRequest* request) {
    // A missing request is refused like a mode the filter does not know.
    if (!request) return kStatusNotGerber;
    LoadReport* report = RequestedReport(*request);
    ReportBuilder builder;
    if (report) StartReport(builder, report);
    const int32_t mode = request->mode;
    if (mode != LOAD_MODE_BITMAP && mode != LOAD_MODE_DRAWING) return kStatusNotGerber;
    DrawingHandle* drawing = nullptr;
    int32_t savedFlags = 0;
    if (mode == LOAD_MODE_DRAWING) {
        drawing = request->drawing;
        if (!drawing) return kStatusNoDrawing;
        savedFlags = drawing->flags;
        VectorSetLoadOption(drawing, 0);
    } else if (!request->rowCallback) {
        // Bitmap mode hands every row to the callback; without one the
        // request cannot be served.
        return kStatusNotGerber;
    }
    const int32_t status = LoadFile(*request, drawing, savedFlags, report ? &builder : nullptr);
    // FinishReport has released the builder's blocks; a parse that never
    // reached it (no file) holds none.
    if (report) ReleaseReport(builder);
    return status;
}

extern "C" int32_t fltInfo(InfoRequest* request) {
    if (!request) return kStatusNotGerber;
    KernelFileSeek(request->handle, 0, 0);
    ParserContext context{};
    context.ownsDrawing = 1;
    context.emitObjects = 0;
    int32_t result = ParseFile(context, request->handle);
    if (result != 1) {
        ParserTeardown(context);
        return result;
    }
    int32_t width = request->width < 1 ? kDefaultInfoSize : request->width;
    int32_t height = request->height < 1 ? kDefaultInfoSize : request->height;
    if (request->sizeMode != 1) result = VectorQuerySize(context.drawing, request->sizeMode, &width, &height);
    ParserTeardown(context);
    FillInfoRecord(*request);
    return result;
}

extern "C" int32_t fltSave(SaveRequest* request) {
    if (!request) return kStatusNotGerber;
    if (request->check != 1) return kStatusNotGerber;
    if (!request->drawing) return kStatusNoDrawing;
    if (request->drawing->source == DRAWING_SOURCE_EXCELLON) return WriteExcellon(request->fileName, request->drawing);
    return WriteGerber(request->fileName, request->drawing, request->unwritten);
}
