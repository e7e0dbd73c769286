/* gerber-host: embeds the Gerber filter the way a host imaging toolkit does.
 *
 *   gerber-host [--filter LIBRARY] [--size WxH] [--ppm OUT.ppm] IN.gbr OUT.gbr
 *
 * 1. opens the filter library with dlopen and looks up its three entry points;
 * 2. fltInfo: asks whether IN.gbr is usable Gerber;
 * 3. fltLoad in drawing mode: loads IN.gbr into a drawing of the vector
 *    engine, then walks its objects with VectorEnumObjects and prints how
 *    many there are of each kind (the format of gbrtool dump --summary,
 *    each line prefixed with "objects") and how many have clear polarity;
 * 4. fltLoad in bitmap mode: has the filter paint IN.gbr into a W x H bitmap
 *    (400 x 300 unless --size says otherwise) and receives it row by row
 *    through its own callback, which checks the delivery order and flags,
 *    counts the rows, sums their pixels and can write them to a PPM file;
 * 5. fltSave: writes the drawing out as OUT.gbr;
 * 6. reports what the host kernel still holds (nothing, when all is well).
 *
 * The filter is taken from --filter, else from the path this program was
 * built with (GERBERFILTER_FILTER_LIBRARY), else found by its SONAME on the
 * library path. Exit status: 0 success, 1 a failure, 2 a usage error.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gerberfilter/filter.h>
#include <gerberfilter/kernel.h>
#include <gerberfilter/records.h>
#include <gerberfilter/vector.h>

#ifndef GERBERFILTER_FILTER_LIBRARY
#define GERBERFILTER_FILTER_LIBRARY "libgerberfilter.so.1"
#endif

/* ---- The filter library ---------------------------------------------------- */

typedef struct Filter {
    void* handle;
    FilterLoadFunction load;
    FilterInfoFunction info;
    FilterSaveFunction save;
} Filter;

/* dlsym returns an object pointer; ISO C has no cast from it to a function
 * pointer, so the address is copied across. */
static int LookUp(void* handle, const char* name, void* function, size_t size) {
    void* symbol = dlsym(handle, name);
    if (!symbol || size != sizeof symbol) return 0;
    memcpy(function, &symbol, size);
    return 1;
}

static int OpenFilter(Filter* filter, const char* path) {
    memset(filter, 0, sizeof *filter);
    /* RTLD_LOCAL: the filter's symbols stay out of the global namespace; it
     * uses the kernel and engine already loaded into this process. */
    filter->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!filter->handle) {
        fprintf(stderr, "gerber-host: %s\n", dlerror());
        return 0;
    }
    if (!LookUp(filter->handle, "fltLoad", &filter->load, sizeof filter->load) ||
        !LookUp(filter->handle, "fltInfo", &filter->info, sizeof filter->info) ||
        !LookUp(filter->handle, "fltSave", &filter->save, sizeof filter->save)) {
        fprintf(stderr, "gerber-host: %s does not export fltLoad, fltInfo and fltSave\n", path);
        dlclose(filter->handle);
        filter->handle = NULL;
        return 0;
    }
    return 1;
}

/* ---- fltInfo ---------------------------------------------------------------- */

static int32_t Describe(const Filter* filter, const char* file) {
    /* The host opens the file; the filter reads it from the start and leaves
     * it open. */
    const int32_t handle = KernelFileOpen(file, KERNEL_OPEN_TEXT, KERNEL_PERMIT_READ);
    if (handle < 0) {
        fprintf(stderr, "gerber-host: %s: cannot open the file\n", file);
        return -14;
    }
    FileInfoRecord info;
    InfoRequest request;
    ResolutionRecord resolution;
    memset(&info, 0, sizeof info);
    memset(&request, 0, sizeof request);
    memset(&resolution, 0, sizeof resolution);
    resolution.x = 96;
    resolution.y = 96;
    request.handle = handle;
    request.info = &info;
    request.resolution = &resolution;
    request.width = 400;
    request.height = 300;
    request.sizeMode = 1; /* 1: no size query; the record gets width and height as given */
    const int32_t status = filter->info(&request);
    KernelFileClose(handle);
    if (status != 1) {
        fprintf(stderr, "gerber-host: %s: fltInfo returned %d\n", file, (int)status);
        return status;
    }
    char compression[21] = {0};
    for (int i = 0; i < 20 && info.compression[i]; i++) compression[i] = (char)info.compression[i];
    printf("info: usable Gerber (format %d, %d bits per pixel, compression %s, %u bytes at %d x %d)\n",
           (int)info.formatNumber, (int)info.bitsPerPixel, compression, (unsigned)info.imageSize, (int)info.width,
           (int)info.height);
    return 1;
}

/* ---- fltLoad, drawing mode, and the walk over the objects ---------------------- */

static const char* KindName(int32_t kind) {
    switch (kind) {
        case kObjectPoint: return "point";
        case kObjectLine: return "line";
        case kObjectRectangle: return "rectangle";
        case kObjectPolyline: return "polyline";
        case kObjectBezier: return "bezier";
        case kObjectPolygon: return "polygon";
        case kObjectEllipse: return "ellipse";
        case kObjectCircle: return "circle";
        case kObjectArc: return "arc";
        case kObjectClosedCurve: return "kind10";
        case kObjectPie: return "pie";
        case kObjectChord: return "chord";
        case kObjectPath: return "path";
        case kObjectRoundRect: return "kind14";
        case kObjectCurve: return "kind18";
        case kObjectPolyBezier: return "kind19";
        default: return NULL;
    }
}

/* Room for the record of any kind. */
typedef union AnyObject {
    ObjectHeader header;
    PointObject point;
    LineObject line;
    RectangleObject rectangle;
    PolylineObject polyline;
    BezierObject bezier;
    PolygonObject polygon;
    EllipseObject ellipse;
    CircleObject circle;
    ArcObject arc;
    ClosedCurveObject closedCurve;
    ChordObject chord;
    PathObject path;
    RoundRectObject roundRect;
    CurveObject curve;
    PolyBezierObject polyBezier;
    unsigned char bytes[OBJECT_RECORD_MAX_SIZE];
} AnyObject;

static const ObjectPen* PenOf(const AnyObject* object) {
    switch (object->header.kind) {
        case kObjectPoint: return &object->point.pen;
        case kObjectLine: return &object->line.pen;
        case kObjectRectangle: return &object->rectangle.pen;
        case kObjectPolyline: return &object->polyline.pen;
        case kObjectBezier: return &object->bezier.pen;
        case kObjectPolygon: return &object->polygon.pen;
        case kObjectEllipse: return &object->ellipse.pen;
        case kObjectCircle: return &object->circle.pen;
        case kObjectArc: return &object->arc.pen;
        case kObjectClosedCurve: return &object->closedCurve.pen;
        case kObjectPie:
        case kObjectChord: return &object->chord.pen;
        case kObjectPath: return &object->path.pen;
        case kObjectRoundRect: return &object->roundRect.pen;
        case kObjectCurve: return &object->curve.pen;
        case kObjectPolyBezier: return &object->polyBezier.pen;
        default: return NULL;
    }
}

#define KIND_SLOTS 32

typedef struct Census {
    long counts[KIND_SLOTS];
    long total;
    long clear; /* pen colour 0: clear polarity, painted in the background colour */
    int32_t failure;
} Census;

static int32_t CountObject(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    Census* census = (Census*)user;
    if (entry->kind >= 0 && entry->kind < KIND_SLOTS) census->counts[entry->kind]++;
    census->total++;
    AnyObject object;
    memset(&object, 0, sizeof object);
    const int32_t status = VectorGetObjectData(drawing, entry, entry->kind, &object);
    if (status != 1) {
        census->failure = status;
        return status; /* ends the walk */
    }
    const ObjectPen* pen = PenOf(&object);
    if (pen && pen->color == 0) census->clear++;
    VectorFreeObjectData(entry->kind, &object); /* the point arrays are copies */
    return 1;
}

static int32_t LoadAndWalk(const Filter* filter, const char* file, DrawingHandle* drawing) {
    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = file;
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    const int32_t status = filter->load(&request);
    if (status != 1) {
        fprintf(stderr, "gerber-host: %s: fltLoad (drawing) returned %d\n", file, (int)status);
        return status;
    }
    double extent[4] = {0, 0, 0, 0};
    VectorGetExtent(drawing, extent);
    printf("drawing: %d layer(s), %d objects, extent %g %g to %g %g\n", (int)VectorLayerCount(drawing),
           (int)VectorObjectCount(drawing), extent[0], extent[1], extent[2], extent[3]);

    Census census;
    memset(&census, 0, sizeof census);
    census.failure = 1;
    const int32_t walked = VectorEnumObjects(drawing, CountObject, &census, 0);
    if (walked != 1) {
        fprintf(stderr, "gerber-host: walking the objects failed (%d)\n", (int)walked);
        return walked;
    }
    for (int32_t kind = 0; kind < KIND_SLOTS; kind++) {
        if (census.counts[kind] == 0) continue;
        const char* name = KindName(kind);
        if (name) {
            printf("objects %s %ld\n", name, census.counts[kind]);
        } else {
            printf("objects kind%d %ld\n", (int)kind, census.counts[kind]);
        }
    }
    printf("objects total %ld\n", census.total);
    printf("objects clear %ld\n", census.clear);
    return 1;
}

/* ---- fltLoad, bitmap mode, and the row callback ------------------------------ */

#define CALLBACK_TAG ((uintptr_t)0x6762u)
#define DELIVERY_BROKEN (-100)

typedef struct Picture {
    BitmapRecord* bitmap; /* the record handed to the filter */
    int32_t width;
    int32_t height;
    int32_t rows;      /* received so far */
    uint32_t checksum; /* FNV-1a over the pixels, in delivery order */
    long lit;          /* pixels not in the background colour (0) */
    FILE* ppm;         /* or null */
    unsigned char* rgb;
} Picture;

/* Receives one row. Rows arrive from the top line of the picture down, as
 * 24-bit B, G, R pixels; flags are 3, plus 4 on the first row, plus 8 on the
 * last. Returning 1 asks for the next row; anything else ends the delivery
 * and becomes fltLoad's result. */
static int32_t ReceiveRow(uintptr_t arg, BitmapRecord* callerBitmap, uint8_t* row, int32_t flags, int32_t index,
                          int32_t count, uintptr_t user) {
    Picture* picture = (Picture*)user;
    int32_t expected = ROW_FLAGS_BASE;
    if (index == 0) expected |= ROW_FLAG_FIRST;
    if (index == picture->height - 1) expected |= ROW_FLAG_LAST;
    if (arg != CALLBACK_TAG || callerBitmap != picture->bitmap || count != 1 || index != picture->rows ||
        flags != expected || !row) {
        fprintf(stderr, "gerber-host: row %d: unexpected delivery (flags %d, count %d)\n", (int)index, (int)flags,
                (int)count);
        return DELIVERY_BROKEN;
    }
    for (int32_t x = 0; x < picture->width; x++) {
        const uint8_t* pixel = row + 3 * (size_t)x;
        if (pixel[0] | pixel[1] | pixel[2]) picture->lit++;
        for (int i = 0; i < 3; i++) {
            picture->checksum ^= pixel[i];
            picture->checksum *= 16777619u;
        }
        if (picture->rgb) {
            picture->rgb[3 * (size_t)x] = pixel[2];
            picture->rgb[3 * (size_t)x + 1] = pixel[1];
            picture->rgb[3 * (size_t)x + 2] = pixel[0];
        }
    }
    /* PPM rows run top-down too, so each row goes straight to the file. */
    if (picture->ppm && fwrite(picture->rgb, 3, (size_t)picture->width, picture->ppm) != (size_t)picture->width) {
        return DELIVERY_BROKEN;
    }
    picture->rows++;
    return 1;
}

static int32_t Render(const Filter* filter, const char* file, int32_t width, int32_t height, const char* ppmFile) {
    BitmapRecord bitmap; /* the filter sets its resolution words 72 and 76 and word 52 */
    ResolutionRecord resolution;
    Picture picture;
    memset(&bitmap, 0, sizeof bitmap);
    memset(&resolution, 0, sizeof resolution);
    memset(&picture, 0, sizeof picture);
    resolution.x = 96;
    resolution.y = 96;
    picture.bitmap = &bitmap;
    picture.width = width;
    picture.height = height;
    picture.checksum = 2166136261u;
    if (ppmFile) {
        picture.ppm = fopen(ppmFile, "wb");
        picture.rgb = malloc(3 * (size_t)width);
        if (!picture.ppm || !picture.rgb) {
            fprintf(stderr, "gerber-host: %s: cannot write the picture\n", ppmFile);
            if (picture.ppm) fclose(picture.ppm);
            free(picture.rgb);
            return -14;
        }
        fprintf(picture.ppm, "P6\n%d %d\n255\n", (int)width, (int)height);
    }

    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = file;
    request.mode = LOAD_MODE_BITMAP;
    request.bitmap = &bitmap;
    request.rowCallback = ReceiveRow;
    request.userValue = (uintptr_t)&picture;
    request.callbackArg = CALLBACK_TAG;
    request.width = width;
    request.height = height;
    request.paintOption = 0; /* aliased: every pixel one colour, as on film; 1 antialiases */
    request.resolution = &resolution;
    const int32_t status = filter->load(&request);

    int written = 1;
    if (picture.ppm) written = fclose(picture.ppm) == 0;
    free(picture.rgb);
    if (status != 1) {
        fprintf(stderr, "gerber-host: %s: fltLoad (bitmap) returned %d\n", file, (int)status);
        return status;
    }
    if (picture.rows != height || !written) {
        fprintf(stderr, "gerber-host: %s: %d of %d rows arrived\n", file, (int)picture.rows, (int)height);
        return DELIVERY_BROKEN;
    }
    printf("bitmap: %d x %d pixels, %d rows top line first, checksum %08x, %ld pixels lit, resolution %d x %d\n",
           (int)width, (int)height, (int)picture.rows, (unsigned)picture.checksum, picture.lit,
           (int)bitmap.xResolution, (int)bitmap.yResolution);
    if (ppmFile) printf("picture: %s\n", ppmFile);
    return 1;
}

/* ---- fltSave ----------------------------------------------------------------- */

static int32_t Save(const Filter* filter, DrawingHandle* drawing, const char* file) {
    SaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = file;
    request.check = 1;
    request.drawing = drawing; /* the writer works on its own copy */
    const int32_t status = filter->save(&request);
    if (status != 1) {
        fprintf(stderr, "gerber-host: %s: fltSave returned %d\n", file, (int)status);
        return status;
    }
    printf("save: wrote %s\n", file);
    return 1;
}

/* ---- main ---------------------------------------------------------------------- */

static int Usage(void) {
    fprintf(stderr, "usage: gerber-host [--filter LIBRARY] [--size WxH] [--ppm OUT.ppm] IN.gbr OUT.gbr\n");
    return 2;
}

int main(int argc, char** argv) {
    const char* library = GERBERFILTER_FILTER_LIBRARY;
    const char* ppmFile = NULL;
    const char* files[2] = {NULL, NULL};
    int fileCount = 0;
    long width = 400, height = 300;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--filter") == 0 && i + 1 < argc) {
            library = argv[++i];
        } else if (strcmp(argv[i], "--ppm") == 0 && i + 1 < argc) {
            ppmFile = argv[++i];
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char* end = NULL;
            width = strtol(argv[++i], &end, 10);
            if (!end || *end != 'x') return Usage();
            height = strtol(end + 1, &end, 10);
            if (*end || width < 1 || height < 1 || width > 16384 || height > 16384) return Usage();
        } else if (argv[i][0] == '-' || fileCount == 2) {
            return Usage();
        } else {
            files[fileCount++] = argv[i];
        }
    }
    if (fileCount != 2) return Usage();

    Filter filter;
    if (!OpenFilter(&filter, library)) return 1;
    printf("filter: %s\n", library);

    /* The drawing block belongs to the host: zero-filled, then prepared by
     * the engine; VectorFree releases what the engine keeps for it. */
    DrawingHandle drawing;
    memset(&drawing, 0, sizeof drawing);
    int32_t status = VectorInit(&drawing);
    if (status == 1) status = Describe(&filter, files[0]);
    if (status == 1) status = LoadAndWalk(&filter, files[0], &drawing);
    if (status == 1) status = Render(&filter, files[0], (int32_t)width, (int32_t)height, ppmFile);
    if (status == 1) status = Save(&filter, &drawing, files[1]);
    VectorFree(&drawing);

    /* Every call released what it took from the kernel. */
    printf("kernel: %lu live blocks, %d open files\n", (unsigned long)KernelLiveBlocks(), (int)KernelOpenFiles());
    dlclose(filter.handle);
    return status == 1 ? 0 : 1;
}
