/* Records exchanged between the Gerber filter and its host toolkit.
 *
 * Every record is a struct with named fields, packed to 4 bytes. Under a
 * 32-bit build each field sits at the byte offset of the host's definition;
 * the static_asserts at the end prove it. Records without addresses have the
 * same layout on 64-bit builds. Fields that hold addresses widen to 8 bytes
 * on 64-bit builds and shift what follows; the size word of such a record
 * then holds its sizeof.
 *
 * Plain C so that C hosts can include it; C++ gets the same layout.
 */
#ifndef GERBERFILTER_HOST_RECORDS_H
#define GERBERFILTER_HOST_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)

/* ---- Geometry building blocks ------------------------------------------ */

/* One coordinate: 28 bytes on every build. */
typedef struct ObjectPoint {
    double x;
    double y;
    double z;      /* always 0.0 in points the filter builds; the angle in a rotation record */
    int32_t flag;  /* always 0 */
} ObjectPoint;

/* Outline attributes, present in every object record. */
typedef struct ObjectPen {
    int32_t size;       /* 64 */
    int32_t style;      /* 0 */
    int32_t width1;     /* pen width; painted as device pixels, written as aperture size */
    int32_t width2;
    uint32_t color;     /* 0x00BBGGRR */
    int32_t reserved[10];
    int32_t tail;       /* 0 */
} ObjectPen;

/* Fill attributes, present in filled object records. */
typedef struct ObjectBrush {
    int32_t size;       /* 176 */
    int32_t reserved0;
    int32_t style;      /* 0 solid, 1 no fill */
    uint32_t color;
    int32_t reserved[40];
} ObjectBrush;

/* Common header of every object record: size, kind, and 24 engine bytes. */
typedef struct ObjectHeader {
    int32_t size;
    int32_t kind;
    uint8_t engine[24];
} ObjectHeader;

/* ---- Object kinds -------------------------------------------------------- */

enum ObjectKind {
    kObjectPoint = 1,
    kObjectLine = 2,
    kObjectRectangle = 3,
    kObjectPolyline = 4,
    kObjectBezier = 5,
    kObjectPolygon = 6,
    kObjectEllipse = 7,
    kObjectCircle = 8,
    kObjectArc = 9,
    kObjectClosedCurve = 10, /* closed curve through its points */
    kObjectPie = 11,
    kObjectChord = 12,
    kObjectPath = 13,
    kObjectRoundRect = 14,   /* rectangle with rounded (or cut) corners */
    kObjectCurve = 18,       /* open curve through its points */
    kObjectPolyBezier = 19   /* chain of cubic Bezier segments */
};

typedef struct PointObject {        /* kind 1 */
    ObjectHeader header;
    ObjectPoint point;              /* 32 */
    ObjectPen pen;                  /* 60 */
} PointObject;

typedef struct LineObject {         /* kind 2 */
    ObjectHeader header;
    ObjectPoint p0;                 /* 32 */
    ObjectPoint p1;                 /* 60 */
    ObjectPen pen;                  /* 88 */
} LineObject;

typedef struct RectangleObject {    /* kind 3 */
    ObjectHeader header;
    ObjectPoint c0;                 /* 32: first corner */
    ObjectPoint c1;                 /* 60: opposite corner */
    ObjectPen pen;                  /* 88 */
    ObjectBrush brush;              /* 152 */
} RectangleObject;

typedef struct PolylineObject {     /* kind 4 */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    ObjectPen pen;                  /* 40 */
} PolylineObject;

typedef struct BezierObject {       /* kind 5: 3n + 1 points, n >= 1 */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    ObjectPen pen;                  /* 40 */
} BezierObject;

typedef struct PolygonObject {      /* kind 6 */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    ObjectPen pen;                  /* 40 */
    ObjectBrush brush;              /* 104 */
    int32_t closed;                 /* 280: always 1 */
} PolygonObject;

typedef struct EllipseObject {      /* kind 7 */
    ObjectHeader header;
    ObjectPoint centre;             /* 32 */
    ObjectPen pen;                  /* 60 */
    ObjectBrush brush;              /* 124 */
    double radiusX;                 /* 300 */
    double radiusY;                 /* 308 */
} EllipseObject;

typedef struct CircleObject {       /* kind 8 */
    ObjectHeader header;
    ObjectPoint centre;             /* 32 */
    ObjectPen pen;                  /* 60 */
    ObjectBrush brush;              /* 124 */
    double radius;                  /* 300 */
} CircleObject;

typedef struct ArcObject {          /* kind 9 */
    ObjectHeader header;
    ObjectPoint centre;             /* 32 */
    ObjectPen pen;                  /* 60 */
    double radius;                  /* 124 */
    double start;                   /* 132: degrees, counter-clockwise from +x */
    double sweep;                   /* 140 */
} ArcObject;

typedef struct ClosedCurveObject {  /* kind 10: smooth closed curve through the points */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    int32_t reserved[5];            /* 40 */
    ObjectPen pen;                  /* 60 */
} ClosedCurveObject;

typedef struct ChordObject {        /* kind 12; a pie (kind 11) has the same layout */
    ObjectHeader header;
    ObjectPoint centre;             /* 32 */
    ObjectPen pen;                  /* 60 */
    ObjectBrush brush;              /* 124 */
    double radius;                  /* 300 */
    double start;                   /* 308 */
    double sweep;                   /* 316 */
} ChordObject;

typedef ChordObject PieObject;      /* kind 11 */

typedef struct PathObject {         /* kind 13 */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    uint8_t* types;                 /* 40: one type byte per point */
    ObjectPen pen;                  /* 44 */
} PathObject;

/* Path type bytes. */
enum PathType {
    kPathLine = 2,
    kPathLineClose = 3,
    kPathCurve = 4,
    kPathCurveClose = 5,
    kPathMove = 6,
    kPathMoveClose = 7,
    /* Arc segments, only in the contours a host gives VectorAddPolygonArcs
     * and asks for with VectorGetObjectArcPath (no other path holds them):
     * a kPathArcCentre point, the centre, whose z is how far chords standing
     * in for the arc may stray from it (drawing units; 0: 1e-4 of the
     * radius), then the arc's end point, kPathArc (counter-clockwise) or
     * kPathArcCw, the close bit as for the other types. The arc starts at
     * the point before the centre; an end on the start's ray from the centre
     * is a full turn, and the radius runs from the start's distance to the
     * end's, which agree but for rounding. */
    kPathArcCentre = 8,
    kPathArc = 10,
    kPathArcClose = 11,
    kPathArcCw = 12,
    kPathArcCwClose = 13
};

/* Kind 14 flag bit: the outline's path ends with a closing segment. */
#define ROUNDRECT_CLOSED_PATH 0x20

typedef struct RoundRectObject {    /* kind 14 */
    ObjectHeader header;
    double x0, y0, x1, y1;          /* 32: two opposite corners */
    int32_t flags;                  /* 64 */
    double cornerRadius;            /* 68: rounded corners; a negative value cuts them straight */
    int32_t reserved[2];            /* 76 */
    ObjectPen pen;                  /* 84 */
} RoundRectObject;

typedef struct CurveObject {        /* kind 18: smooth open curve through the points */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    ObjectPen pen;                  /* 40 */
} CurveObject;

typedef struct PolyBezierObject {   /* kind 19: 3n + 1 points */
    ObjectHeader header;
    ObjectPoint* points;            /* 32 */
    int32_t count;                  /* 36 */
    ObjectPen pen;                  /* 40 */
} PolyBezierObject;

/* Where a record of each kind keeps its pen and its brush: the byte offset in
 * the record, or -1 where it has none. Every kind the engine accepts has a
 * pen; the filled kinds (rectangle, polygon, ellipse, circle, pie, chord)
 * also have a brush. Constant expressions in C++, where the layout proofs
 * below tie them to the records. */
#ifdef __cplusplus
#define RECORDS_CONSTEXPR constexpr
#else
#define RECORDS_CONSTEXPR
#endif
static inline RECORDS_CONSTEXPR int32_t ObjectPenOffset(int32_t kind) {
    switch (kind) {
        case kObjectPoint: return (int32_t)offsetof(PointObject, pen);
        case kObjectLine: return (int32_t)offsetof(LineObject, pen);
        case kObjectRectangle: return (int32_t)offsetof(RectangleObject, pen);
        case kObjectPolyline: return (int32_t)offsetof(PolylineObject, pen);
        case kObjectBezier: return (int32_t)offsetof(BezierObject, pen);
        case kObjectPolygon: return (int32_t)offsetof(PolygonObject, pen);
        case kObjectEllipse: return (int32_t)offsetof(EllipseObject, pen);
        case kObjectCircle: return (int32_t)offsetof(CircleObject, pen);
        case kObjectArc: return (int32_t)offsetof(ArcObject, pen);
        case kObjectClosedCurve: return (int32_t)offsetof(ClosedCurveObject, pen);
        case kObjectPie: return (int32_t)offsetof(PieObject, pen);
        case kObjectChord: return (int32_t)offsetof(ChordObject, pen);
        case kObjectPath: return (int32_t)offsetof(PathObject, pen);
        case kObjectRoundRect: return (int32_t)offsetof(RoundRectObject, pen);
        case kObjectCurve: return (int32_t)offsetof(CurveObject, pen);
        case kObjectPolyBezier: return (int32_t)offsetof(PolyBezierObject, pen);
        default: return -1;
    }
}
static inline RECORDS_CONSTEXPR int32_t ObjectBrushOffset(int32_t kind) {
    switch (kind) {
        case kObjectRectangle: return (int32_t)offsetof(RectangleObject, brush);
        case kObjectPolygon: return (int32_t)offsetof(PolygonObject, brush);
        case kObjectEllipse: return (int32_t)offsetof(EllipseObject, brush);
        case kObjectCircle: return (int32_t)offsetof(CircleObject, brush);
        case kObjectPie: return (int32_t)offsetof(PieObject, brush);
        case kObjectChord: return (int32_t)offsetof(ChordObject, brush);
        default: return -1;
    }
}

/* Largest object record: the size of a record buffer that holds any kind. */
#define OBJECT_RECORD_MAX_SIZE 328

/* ---- Engine references and enumeration ---------------------------------- */

typedef struct ObjectReference {    /* 32 bytes, filled by the engine */
    int32_t layer;
    int32_t object;
    int32_t reserved[6];
} ObjectReference;

typedef struct LayerReference {     /* 8 bytes, filled by the engine */
    int32_t layer;
    int32_t reserved;
} LayerReference;

typedef struct LayerDescriptor {    /* 144 bytes */
    int32_t size;                   /* 144 */
    uint16_t name[64];              /* 4: wide, zero-terminated */
    int32_t visible;                /* 132: 1 */
    int32_t reserved1;              /* 136 */
    int32_t reserved2;              /* 140 */
} LayerDescriptor;

typedef struct ObjectEntry {        /* what an enumeration hands its callback */
    int32_t size;
    int32_t kind;                   /* 4 */
    int32_t layer;                  /* 8: layer index, creation order */
    int32_t object;                 /* 12: object index inside the layer */
} ObjectEntry;

/* One placement of an instanced group (VectorAddInstance): a point (x, y)
 * of the block goes to (a x + b y + tx, c x + d y + ty) for the first copy;
 * columns x rows copies are made, copy (i, j) moved by i steps along x and
 * j along y further (i the outer count). */
typedef struct VectorPlacement {    /* 96 bytes */
    int32_t size;                   /* 0: 96 */
    int32_t flags;                  /* 4: VECTOR_PLACE_* */
    double a, b, c, d;              /* 8: the linear part */
    double tx, ty;                  /* 40 */
    double scale;                   /* 56: what pen widths and radii are multiplied by */
    double stepX, stepY;            /* 64 */
    int32_t columns, rows;          /* 80: at least 1 each */
    uint32_t dark;                  /* 88: with VECTOR_PLACE_TOGGLE, the colour clear objects take */
    int32_t reserved;               /* 92 */
} VectorPlacement;
/* What VectorGetInstance says of a copy of an instanced group. */
typedef struct VectorInstanceInfo {  /* 128 bytes */
    int32_t size;                   /* 0: 128 */
    int32_t first;                  /* 4: the object index of the group's first object in its layer */
    int32_t objects;                /* 8: objects of one copy (the block's) */
    int32_t copies;                 /* 12: copies of all placements together */
    int32_t placements;             /* 16: placements */
    int32_t copy;                   /* 20: the copy the object belongs to, from 0 */
    VectorPlacement placement;      /* 24: the first placement */
    uint32_t block[2];              /* 120: the same for every group of the drawing made of one block */
} VectorInstanceInfo;
#define VECTOR_PLACE_MIRRORED 1     /* the linear part mirrors: arcs run the other way */
#define VECTOR_PLACE_TOGGLE 2       /* colour 0 becomes dark, every other colour 0 */

typedef struct ObjectPath {
    int32_t count;                  /* 0 */
    ObjectPoint* points;            /* 4 */
    uint8_t* types;                 /* 8 */
} ObjectPath;

typedef struct PenInfo {
    int32_t style;                  /* 0 */
    int32_t width;                  /* 4 */
    int32_t reserved;               /* 8 */
    uint32_t color;                 /* 12 */
} PenInfo;

typedef struct BrushInfo {
    int32_t style;                  /* 0: 1 means no fill */
    uint32_t color;                 /* 4 */
    int32_t reserved;               /* 8 */
} BrushInfo;

/* ---- Drawing and bitmap ------------------------------------------------- */

struct EngineDrawing;

/* The host's 908-byte drawing block. The engine reaches its own state
 * through the first word; the filter and the host use the view rectangle,
 * the painting option and the flags word. */
typedef struct DrawingHandle {
    union {
        struct EngineDrawing* engine;
        uint8_t engineBytes[8];
    } state;                        /* 0 */
    int32_t reserved0[2];           /* 8 */
    int32_t viewRect[4];            /* 16: left, top, right, bottom */
    uint8_t reserved1[436];         /* 32 */
    int32_t paintOption;            /* 468: 1 antialiased, 0 aliased */
    int32_t geometry;               /* 472: DRAWING_GEOMETRY_HOST or DRAWING_GEOMETRY_EXACT */
    int32_t unit;                   /* 476: DRAWING_UNIT_*, the unit of the file a load read */
    int32_t warnings;               /* 480: faults of the file a load passed over (an undefined aperture used) */
    int32_t source;                 /* 484: DRAWING_SOURCE_*, the format of the file a load read */
    int32_t plating;                /* 488: DRAWING_PLATING_*, of the holes of a drill file */
    uint8_t reserved2[384];         /* 492 */
    int64_t geometryBudget;         /* 876: what the loads that made the drawing could spend (see below) */
    int32_t flags;                  /* 884 */
    uint8_t reserved3[20];          /* 888 */
} DrawingHandle;

struct BitmapSurface;

/* The kernel's 168-byte bitmap record. */
typedef struct BitmapRecord {
    int32_t size;                   /* 0: 168 */
    int32_t reserved0[2];           /* 4 */
    int32_t width;                  /* 12 */
    int32_t rows;                   /* 16 */
    int32_t bitsPerPixel;           /* 20: 24 */
    int32_t bytesPerLine;           /* 24: padded to 4 bytes */
    int32_t reserved1[6];           /* 28 */
    int32_t hostWord52;             /* 52 */
    int32_t reserved2[4];           /* 56 */
    int32_t xResolution;            /* 72 */
    int32_t yResolution;            /* 76 */
    union {
        uint8_t* pixels;            /* 80: bottom-up 24-bit rows, B G R */
        uint8_t pixelBytes[8];
    } data;
    union {
        struct BitmapSurface* surface; /* 88: the open painting surface */
        uint8_t surfaceBytes[8];
    } paint;
    int32_t accessCount;            /* 96 */
    int32_t reserved3[17];          /* 100 */
} BitmapRecord;

/* ---- Requests of the three entry points --------------------------------- */

/* A host function of seven arguments that receives one row. */
typedef int32_t (*RowCallback)(uintptr_t arg, BitmapRecord* callerBitmap, uint8_t* row, int32_t flags,
                               int32_t index, int32_t count, uintptr_t user);

/* Row flags handed to a RowCallback. */
#define ROW_FLAGS_BASE 3
#define ROW_FLAG_FIRST 4
#define ROW_FLAG_LAST 8

typedef struct ResolutionRecord {
    int32_t reserved;               /* 0 */
    int32_t x;                      /* 4 */
    int32_t y;                      /* 8 */
    int32_t reserved2;              /* 12 */
} ResolutionRecord;

typedef struct LoadRequest {
    const char* fileName;           /* 0 */
    BitmapRecord* bitmap;           /* 4 */
    int32_t reserved0;              /* 8 */
    RowCallback rowCallback;        /* 12 */
    uintptr_t userValue;            /* 16 */
    int32_t reserved1[7];           /* 20 */
    int32_t width;                  /* 48 */
    int32_t height;                 /* 52 */
    uintptr_t callbackArg;          /* 56 */
    int32_t reserved2[7];           /* 60 */
    int32_t paintOption;            /* 88 */
    DrawingHandle* drawing;         /* 92 */
    uint8_t reserved3[2044];        /* 96 */
    int32_t mode;                   /* 2140: 0 bitmap, 1 drawing */
    int32_t geometry;               /* 2144: DRAWING_GEOMETRY_HOST (0) or DRAWING_GEOMETRY_EXACT */
    union {
        struct LoadReport* report;  /* 2148: filled by the load (below); null: no report, as before */
        int32_t words[2];
    } report;                       /* 8 bytes on every build, so nothing after it moves */
    const ResolutionRecord* resolution; /* 2156 */
} LoadRequest;

#define LOAD_MODE_BITMAP 0
#define LOAD_MODE_DRAWING 1

/* How a load keeps the artwork's dimensions (LoadRequest 2144, copied into
 * DrawingHandle 472). HOST: the host's pen semantics, integer pens that the
 * painter reads as device pixels and the writer as drawing units; a host
 * that never sets the word gets it. EXACT: pen widths in millionths of the
 * drawing's unit (0: no outline), filled shapes without outline, holes cut
 * out, and the file's unit in DrawingHandle 476. */
#define DRAWING_GEOMETRY_HOST 0
#define DRAWING_GEOMETRY_EXACT 1
/* Units per drawing unit of an exact pen width. */
#define DRAWING_EXACT_WIDTH_SCALE 1000000
/* DrawingHandle 476: the unit of the file a load read. */
#define DRAWING_UNIT_NONE 0
#define DRAWING_UNIT_INCH 1
#define DRAWING_UNIT_MM 2
/* DrawingHandle 484: the format of the file a load read. GERBER: RS-274X
 * artwork (a host that never sets the word gets it). EXCELLON: an NC drill
 * file; its holes are filled circles of their tool's diameter and its slots
 * strokes of the tool's width with round ends, and a save writes Excellon. */
#define DRAWING_SOURCE_GERBER 0
#define DRAWING_SOURCE_EXCELLON 1
/* DrawingHandle 488: what a drill file says of its holes' plating, from its
 * attributes or tool table comments, else from its name. */
#define DRAWING_PLATING_UNKNOWN 0
#define DRAWING_PLATING_PLATED 1
#define DRAWING_PLATING_NON_PLATED 2
#define DRAWING_PLATING_MIXED 3
/* DrawingHandle 876: the geometry budget, in units, of the loads that made
 * the drawing (each load adds the budget its file's size gave its parse,
 * docs/reliability.md); 0 for a drawing no load made. What the drawing is
 * made into is held to what that input allows: a save writes at most
 * DRAWING_OUTPUT_BYTES_PER_UNIT bytes for each unit (else it fails with
 * -19; and a file of more polarity changes than a load of it may make
 * layers fails with -20), and gbrtool holds its SVG and PDF pages to the
 * same. */
#define DRAWING_OUTPUT_BYTES_PER_UNIT 8

/* ---- Load report ---------------------------------------------------------- */

/* What a load read of its file beyond the drawing: units and format, the
 * apertures and macros defined, undefined apertures used, attributes,
 * warnings; for a drill file its tools. A host that wants it points
 * LoadRequest 2148 at a LoadReport whose size word holds sizeof(LoadReport)
 * (any other size, or a null pointer, and the load fills nothing); the
 * load zeroes the rest and fills it as it reads, in either mode, whatever
 * status it returns (what it read before a failure is there).
 *
 * Storage: every array and string the report points to lies in one kernel
 * block, `storage`, which the load allocates (tracked, from the filter) and
 * the host releases with KernelFree(report->storage, ...) when it is done;
 * storage is null when the report has nothing of variable length. So after
 * the load and that one free the kernel holds nothing the load made. The
 * block's size is bounded by the file's: each entry stands for a command of
 * the file, each string is text of the file.
 *
 * Lines count from 1 (a file's first line is 1); 0 means the file as a
 * whole. Strings are zero-terminated UTF-8 or ASCII as the file has them. */

/* LoadReport.fileKind */
#define REPORT_FILE_NONE 0          /* nothing the filter reads as artwork or drill data */
#define REPORT_FILE_GERBER 1        /* Gerber commands were read */
#define REPORT_FILE_EXCELLON 2      /* an Excellon drill file */

/* ReportAperture.shape: the standard letters as the file writes them (either
 * case), or one of these. */
#define REPORT_SHAPE_MACRO 'M'      /* macro names the macro */
#define REPORT_SHAPE_BLOCK 'B'      /* an aperture block (AB) */

typedef struct ReportAperture {     /* one definition, in the file's order (a redefinition is listed again) */
    int32_t code;                   /* 0: the D code */
    int32_t line;                   /* 4 */
    int32_t shape;                  /* 8: 'C', 'R', 'O', 'P' (case kept), REPORT_SHAPE_MACRO or _BLOCK */
    int32_t modifierCount;          /* 12 */
    const double* modifiers;        /* 16: as the file gives them, in the unit in force where defined */
    const char* macro;              /* 20: the macro's name for REPORT_SHAPE_MACRO, else null */
} ReportAperture;

typedef struct ReportMacro {        /* one AM definition, in the file's order */
    int32_t line;                   /* 0 */
    const char* name;               /* 4 */
} ReportMacro;

typedef struct ReportUndefined {    /* a D code selected that no definition before it gave */
    int32_t code;                   /* 0 */
    int32_t line;                   /* 4: of the first selection */
    int32_t selections;             /* 8: how often it was selected */
} ReportUndefined;

typedef struct ReportAttribute {    /* a file attribute: %TF...*% or the comment form G04 #@! TF...* */
    int32_t line;                   /* 0 */
    const char* name;               /* 4: ".FileFunction" */
    const char* value;              /* 8: everything after the first comma ("Copper,L1,Top"), or "" */
} ReportAttribute;

/* ReportWarning.kind: faults of the file the load passed over. */
#define REPORT_WARNING_UNDEFINED_APERTURE 1 /* code: the D code; count: selections; line: the first */
#define REPORT_WARNING_NO_M02 2             /* the last data block is no M02 (line 0); not after a failed load */
#define REPORT_WARNING_BLOCK_STROKE 3       /* code: a block aperture used to stroke (D01), which it cannot */
#define REPORT_WARNING_PASSED_OVER 4        /* count: faults the reader counted that no other warning names */
#define REPORT_WARNING_STOPPED 5            /* line: the command the reader stopped at (LoadReport.stopLine) */

typedef struct ReportWarning {      /* in the order of their lines, file-wide ones last */
    int32_t kind;                   /* 0: REPORT_WARNING_* */
    int32_t line;                   /* 4 */
    int32_t code;                   /* 8 */
    int32_t count;                  /* 12 */
} ReportWarning;

typedef struct ReportTool {         /* a drill file's tool */
    int32_t number;                 /* 0: T number */
    int32_t hits;                   /* 4: holes drilled */
    int32_t slots;                  /* 8: slots routed */
    int32_t plated;                 /* 12: 1 plated, 0 not plated, -1 not known */
    double diameter;                /* 16: in the file's unit (LoadReport.units) */
} ReportTool;

typedef struct LoadReport {
    int32_t size;                   /* 0: sizeof(LoadReport), set by the host */
    int32_t fileKind;               /* 4: REPORT_FILE_* */
    int32_t fileBytes;              /* 8 */
    int32_t units;                  /* 12: DRAWING_UNIT_INCH or _MM: the drawing's (the first unit command; inch without one) */
    int32_t unitsDeclared;          /* 16: 1 when a unit command (MO, G70, G71) was read */
    int32_t formatDeclared;         /* 20: 1 when an FS command was read; the format below is the last one's */
    int32_t zeroOmission;           /* 24: 'L' leading or 'T' trailing zeros omitted */
    int32_t notation;               /* 28: 'A' absolute or 'I' incremental */
    int32_t xIntegerDigits;         /* 32 */
    int32_t xDecimalDigits;         /* 36 */
    int32_t yIntegerDigits;         /* 40 */
    int32_t yDecimalDigits;         /* 44 */
    int32_t polarityChanges;        /* 48: LP commands */
    int32_t endsWithM02;            /* 52: 1 when the last data block is M02 (comments may follow) */
    int32_t readerWarnings;         /* 56: faults the reader passed over (DrawingHandle 480 of the load) */
    int32_t apertureCount;          /* 60 */
    int32_t macroCount;             /* 64 */
    int32_t undefinedCount;         /* 68 */
    int32_t attributeCount;         /* 72 */
    int32_t warningCount;           /* 76 */
    int32_t toolCount;              /* 80 */
    int32_t stopLine;               /* 84: where the reader stopped at a command it cannot read, the rest of
                                       the file unread; 0 when it read to the end (or failed otherwise) */
    int32_t reserved[8];            /* 88 */
    const char* generator;          /* 120: the program that wrote the file where it says so, or null */
    const ReportAperture* apertures; /* 124 */
    const ReportMacro* macros;      /* 128 */
    const ReportUndefined* undefined; /* 132: in the order of first use */
    const ReportAttribute* attributes; /* 136: in the file's order */
    const ReportWarning* warnings;  /* 140 */
    const ReportTool* tools;        /* 144: in the order of definition */
    void* storage;                  /* 148: the one kernel block holding all of the above; KernelFree it */
} LoadReport;

typedef struct FileInfoRecord {
    int32_t reserved0;              /* 0 */
    int32_t formatNumber;           /* 4: 169 */
    uint8_t reserved1[1024];        /* 8 */
    int32_t width;                  /* 1032 */
    int32_t height;                 /* 1036 */
    int32_t bitsPerPixel;           /* 1040 */
    int32_t reserved2;              /* 1044 */
    uint32_t imageSize;             /* 1048 */
    uint16_t compression[20];       /* 1052 */
    int32_t word1092;               /* 1092 */
    int32_t word1096;               /* 1096 */
    int32_t reserved3[2];           /* 1100 */
    int32_t xResolution;            /* 1108 */
    int32_t yResolution;            /* 1112 */
    int32_t reserved4;              /* 1116 */
} FileInfoRecord;

typedef struct InfoRequest {
    int32_t reserved0[2];           /* 0 */
    int32_t handle;                 /* 8 */
    FileInfoRecord* info;           /* 12 */
    int32_t reserved1[5];           /* 16 */
    const ResolutionRecord* resolution; /* 36 */
    int32_t reserved2[3];           /* 40 */
    int32_t width;                  /* 52 */
    int32_t height;                 /* 56 */
    int32_t sizeMode;               /* 60 */
} InfoRequest;

/* SaveRequest 4, words the system leaves unused: what a save of Gerber
 * could not write, which a host reads after the call (the save fills the
 * words whatever it returns; a status other than 1 leaves them unfinished).
 * unwritten[k - 1] counts the objects of kind k (1 to 14), unwritten[14]
 * those of every other kind, that reached the file as nothing a reader
 * draws: kinds the writer has no statement for, values that are not finite
 * or beyond any output, group members a group cannot hold, and shapes of no
 * size (a region or outline without area, a host-mode line of no length,
 * which the host's writer writes as a move alone). */
#define SAVE_UNWRITTEN_SLOTS 15

typedef struct SaveRequest {
    const char* fileName;           /* 0 */
    int32_t unwritten[SAVE_UNWRITTEN_SLOTS]; /* 4: objects the save could not write, by kind (below) */
    int32_t check;                  /* 64: must be 1 */
    int32_t reserved1[2];           /* 68 */
    DrawingHandle* drawing;         /* 76 */
} SaveRequest;

#pragma pack(pop)

/* ---- Layout proofs --------------------------------------------------------- */

#ifdef __cplusplus
#define RECORDS_ASSERT(c, m) static_assert(c, m)
#else
#define RECORDS_ASSERT(c, m) _Static_assert(c, m)
#endif

/* Records without addresses: the same on every build. */
RECORDS_ASSERT(sizeof(ObjectPoint) == 28, "ObjectPoint");
RECORDS_ASSERT(offsetof(ObjectPoint, flag) == 24, "ObjectPoint.flag");
RECORDS_ASSERT(sizeof(ObjectPen) == 64 && offsetof(ObjectPen, width1) == 8 && offsetof(ObjectPen, width2) == 12 &&
                   offsetof(ObjectPen, color) == 16 && offsetof(ObjectPen, tail) == 60,
               "ObjectPen");
RECORDS_ASSERT(sizeof(ObjectBrush) == 176 && offsetof(ObjectBrush, style) == 8 && offsetof(ObjectBrush, color) == 12,
               "ObjectBrush");
RECORDS_ASSERT(sizeof(ObjectHeader) == 32, "ObjectHeader");
RECORDS_ASSERT(sizeof(PointObject) == 124 && offsetof(PointObject, pen) == 60, "PointObject");
RECORDS_ASSERT(sizeof(LineObject) == 152 && offsetof(LineObject, p0) == 32 && offsetof(LineObject, p1) == 60 &&
                   offsetof(LineObject, pen) == 88,
               "LineObject");
RECORDS_ASSERT(sizeof(RectangleObject) == 328 && offsetof(RectangleObject, c1) == 60 &&
                   offsetof(RectangleObject, pen) == 88 && offsetof(RectangleObject, brush) == 152,
               "RectangleObject");
RECORDS_ASSERT(sizeof(EllipseObject) == 316 && offsetof(EllipseObject, pen) == 60 &&
                   offsetof(EllipseObject, brush) == 124 && offsetof(EllipseObject, radiusX) == 300 &&
                   offsetof(EllipseObject, radiusY) == 308,
               "EllipseObject");
RECORDS_ASSERT(sizeof(CircleObject) == 308 && offsetof(CircleObject, centre) == 32 &&
                   offsetof(CircleObject, pen) == 60 && offsetof(CircleObject, brush) == 124 &&
                   offsetof(CircleObject, radius) == 300,
               "CircleObject");
RECORDS_ASSERT(sizeof(ArcObject) == 148 && offsetof(ArcObject, pen) == 60 && offsetof(ArcObject, radius) == 124 &&
                   offsetof(ArcObject, start) == 132 && offsetof(ArcObject, sweep) == 140,
               "ArcObject");
RECORDS_ASSERT(sizeof(ChordObject) == 324 && offsetof(ChordObject, pen) == 60 && offsetof(ChordObject, brush) == 124 &&
                   offsetof(ChordObject, radius) == 300 && offsetof(ChordObject, start) == 308 &&
                   offsetof(ChordObject, sweep) == 316,
               "ChordObject");
RECORDS_ASSERT(sizeof(RoundRectObject) == 148 && offsetof(RoundRectObject, flags) == 64 &&
                   offsetof(RoundRectObject, cornerRadius) == 68 && offsetof(RoundRectObject, pen) == 84,
               "RoundRectObject");
RECORDS_ASSERT(sizeof(ObjectReference) == 32, "ObjectReference");
RECORDS_ASSERT(sizeof(LayerReference) == 8, "LayerReference");
RECORDS_ASSERT(sizeof(LayerDescriptor) == 144 && offsetof(LayerDescriptor, name) == 4 &&
                   offsetof(LayerDescriptor, visible) == 132 && offsetof(LayerDescriptor, reserved2) == 140,
               "LayerDescriptor");
RECORDS_ASSERT(sizeof(ObjectEntry) == 16 && offsetof(ObjectEntry, kind) == 4, "ObjectEntry");
RECORDS_ASSERT(sizeof(VectorInstanceInfo) == 128 && offsetof(VectorInstanceInfo, placement) == 24,
               "VectorInstanceInfo");
RECORDS_ASSERT(sizeof(VectorPlacement) == 96 && offsetof(VectorPlacement, a) == 8 &&
                   offsetof(VectorPlacement, scale) == 56 && offsetof(VectorPlacement, columns) == 80 &&
                   offsetof(VectorPlacement, dark) == 88,
               "VectorPlacement");
RECORDS_ASSERT(sizeof(PenInfo) == 16 && offsetof(PenInfo, width) == 4 && offsetof(PenInfo, color) == 12, "PenInfo");
RECORDS_ASSERT(sizeof(BrushInfo) == 12 && offsetof(BrushInfo, color) == 4, "BrushInfo");
RECORDS_ASSERT(sizeof(ResolutionRecord) == 16 && offsetof(ResolutionRecord, x) == 4 &&
                   offsetof(ResolutionRecord, y) == 8,
               "ResolutionRecord");
RECORDS_ASSERT(sizeof(FileInfoRecord) == 1120 && offsetof(FileInfoRecord, formatNumber) == 4 &&
                   offsetof(FileInfoRecord, width) == 1032 && offsetof(FileInfoRecord, height) == 1036 &&
                   offsetof(FileInfoRecord, bitsPerPixel) == 1040 && offsetof(FileInfoRecord, imageSize) == 1048 &&
                   offsetof(FileInfoRecord, compression) == 1052 && offsetof(FileInfoRecord, word1092) == 1092 &&
                   offsetof(FileInfoRecord, word1096) == 1096 && offsetof(FileInfoRecord, xResolution) == 1108 &&
                   offsetof(FileInfoRecord, yResolution) == 1112,
               "FileInfoRecord");
/* The drawing and bitmap blocks keep their size and named offsets on every build:
 * their address fields sit where widening shifts nothing the host names. */
RECORDS_ASSERT(sizeof(DrawingHandle) == 908 && offsetof(DrawingHandle, viewRect) == 16 &&
                   offsetof(DrawingHandle, paintOption) == 468 && offsetof(DrawingHandle, geometry) == 472 &&
                   offsetof(DrawingHandle, unit) == 476 && offsetof(DrawingHandle, warnings) == 480 &&
                   offsetof(DrawingHandle, source) == 484 && offsetof(DrawingHandle, plating) == 488 &&
                   offsetof(DrawingHandle, geometryBudget) == 876 && offsetof(DrawingHandle, flags) == 884,
               "DrawingHandle");
RECORDS_ASSERT(offsetof(LoadReport, fileKind) == 4 && offsetof(LoadReport, units) == 12 &&
                   offsetof(LoadReport, formatDeclared) == 20 && offsetof(LoadReport, polarityChanges) == 48 &&
                   offsetof(LoadReport, readerWarnings) == 56 && offsetof(LoadReport, apertureCount) == 60 &&
                   offsetof(LoadReport, toolCount) == 80 && offsetof(LoadReport, stopLine) == 84 &&
                   offsetof(LoadReport, generator) == 120,
               "LoadReport");
RECORDS_ASSERT(sizeof(ReportUndefined) == 12 && sizeof(ReportWarning) == 16 && offsetof(ReportTool, diameter) == 16 &&
                   sizeof(ReportTool) == 24,
               "report entries");
RECORDS_ASSERT(sizeof(BitmapRecord) == 168 && offsetof(BitmapRecord, rows) == 16 &&
                   offsetof(BitmapRecord, bytesPerLine) == 24 && offsetof(BitmapRecord, hostWord52) == 52 &&
                   offsetof(BitmapRecord, xResolution) == 72 && offsetof(BitmapRecord, yResolution) == 76,
               "BitmapRecord");

#if UINTPTR_MAX == 0xFFFFFFFFu
/* Records with addresses: the host's offsets hold under a 32-bit build. */
RECORDS_ASSERT(sizeof(PolylineObject) == 104 && offsetof(PolylineObject, count) == 36 &&
                   offsetof(PolylineObject, pen) == 40,
               "PolylineObject");
RECORDS_ASSERT(sizeof(BezierObject) == 104 && offsetof(BezierObject, pen) == 40, "BezierObject");
RECORDS_ASSERT(sizeof(PolygonObject) == 284 && offsetof(PolygonObject, points) == 32 &&
                   offsetof(PolygonObject, count) == 36 && offsetof(PolygonObject, pen) == 40 &&
                   offsetof(PolygonObject, brush) == 104 && offsetof(PolygonObject, closed) == 280,
               "PolygonObject");
RECORDS_ASSERT(sizeof(ClosedCurveObject) == 124 && offsetof(ClosedCurveObject, pen) == 60, "ClosedCurveObject");
RECORDS_ASSERT(sizeof(PathObject) == 108 && offsetof(PathObject, count) == 36 && offsetof(PathObject, types) == 40 &&
                   offsetof(PathObject, pen) == 44,
               "PathObject");
RECORDS_ASSERT(sizeof(CurveObject) == 104 && offsetof(CurveObject, pen) == 40, "CurveObject");
RECORDS_ASSERT(sizeof(PolyBezierObject) == 104 && offsetof(PolyBezierObject, pen) == 40, "PolyBezierObject");
RECORDS_ASSERT(sizeof(ObjectPath) == 12 && offsetof(ObjectPath, points) == 4 && offsetof(ObjectPath, types) == 8,
               "ObjectPath");
RECORDS_ASSERT(offsetof(LoadRequest, bitmap) == 4 && offsetof(LoadRequest, rowCallback) == 12 &&
                   offsetof(LoadRequest, userValue) == 16 && offsetof(LoadRequest, width) == 48 &&
                   offsetof(LoadRequest, height) == 52 && offsetof(LoadRequest, callbackArg) == 56 &&
                   offsetof(LoadRequest, paintOption) == 88 && offsetof(LoadRequest, drawing) == 92 &&
                   offsetof(LoadRequest, mode) == 2140 && offsetof(LoadRequest, geometry) == 2144 &&
                   offsetof(LoadRequest, report) == 2148 && offsetof(LoadRequest, resolution) == 2156,
               "LoadRequest");
RECORDS_ASSERT(offsetof(InfoRequest, handle) == 8 && offsetof(InfoRequest, info) == 12 &&
                   offsetof(InfoRequest, resolution) == 36 && offsetof(InfoRequest, width) == 52 &&
                   offsetof(InfoRequest, height) == 56 && offsetof(InfoRequest, sizeMode) == 60,
               "InfoRequest");
RECORDS_ASSERT(offsetof(SaveRequest, unwritten) == 4 && offsetof(SaveRequest, check) == 64 &&
                   offsetof(SaveRequest, drawing) == 76,
               "SaveRequest");
RECORDS_ASSERT(sizeof(LoadReport) == 152 && offsetof(LoadReport, storage) == 148, "LoadReport (32-bit)");
RECORDS_ASSERT(sizeof(ReportAperture) == 24 && offsetof(ReportAperture, macro) == 20 && sizeof(ReportMacro) == 8 &&
                   sizeof(ReportAttribute) == 12,
               "report entries (32-bit)");
#else
/* 64-bit: the report word is the same 8 bytes, so the request keeps its
 * 64-bit layout too. */
RECORDS_ASSERT(sizeof(LoadRequest) == 2188 && offsetof(LoadRequest, report) + 8 == offsetof(LoadRequest, resolution),
               "LoadRequest (64-bit)");
#endif

#ifdef __cplusplus
/* The pen and brush offsets by kind are the records' own, on every build. */
#define RECORDS_ASSERT_PEN(kind, Record)                                              \
    RECORDS_ASSERT(ObjectPenOffset(kind) == (int32_t)offsetof(Record, pen) &&        \
                       ObjectPenOffset(kind) + sizeof(ObjectPen) <= sizeof(Record) && \
                       ObjectBrushOffset(kind) == -1,                                 \
                   #Record " pen")
#define RECORDS_ASSERT_PEN_BRUSH(kind, Record)                                            \
    RECORDS_ASSERT(ObjectPenOffset(kind) == (int32_t)offsetof(Record, pen) &&            \
                       ObjectBrushOffset(kind) == (int32_t)offsetof(Record, brush) &&    \
                       ObjectBrushOffset(kind) + sizeof(ObjectBrush) <= sizeof(Record),  \
                   #Record " pen and brush")
RECORDS_ASSERT_PEN(kObjectPoint, PointObject);
RECORDS_ASSERT_PEN(kObjectLine, LineObject);
RECORDS_ASSERT_PEN_BRUSH(kObjectRectangle, RectangleObject);
RECORDS_ASSERT_PEN(kObjectPolyline, PolylineObject);
RECORDS_ASSERT_PEN(kObjectBezier, BezierObject);
RECORDS_ASSERT_PEN_BRUSH(kObjectPolygon, PolygonObject);
RECORDS_ASSERT_PEN_BRUSH(kObjectEllipse, EllipseObject);
RECORDS_ASSERT_PEN_BRUSH(kObjectCircle, CircleObject);
RECORDS_ASSERT_PEN(kObjectArc, ArcObject);
RECORDS_ASSERT_PEN(kObjectClosedCurve, ClosedCurveObject);
RECORDS_ASSERT_PEN_BRUSH(kObjectPie, PieObject);
RECORDS_ASSERT_PEN_BRUSH(kObjectChord, ChordObject);
RECORDS_ASSERT_PEN(kObjectPath, PathObject);
RECORDS_ASSERT_PEN(kObjectRoundRect, RoundRectObject);
RECORDS_ASSERT_PEN(kObjectCurve, CurveObject);
RECORDS_ASSERT_PEN(kObjectPolyBezier, PolyBezierObject);
RECORDS_ASSERT(ObjectPenOffset(0) == -1 && ObjectPenOffset(15) == -1 && ObjectBrushOffset(0) == -1,
               "kinds the engine does not know");
#undef RECORDS_ASSERT_PEN
#undef RECORDS_ASSERT_PEN_BRUSH
#endif

/* The largest record fits the writer's record buffer on every build. */
RECORDS_ASSERT(sizeof(RectangleObject) <= OBJECT_RECORD_MAX_SIZE && sizeof(PolygonObject) <= OBJECT_RECORD_MAX_SIZE &&
                   sizeof(ChordObject) <= OBJECT_RECORD_MAX_SIZE && sizeof(EllipseObject) <= OBJECT_RECORD_MAX_SIZE &&
                   sizeof(CircleObject) <= OBJECT_RECORD_MAX_SIZE,
               "record buffer");

#ifdef __cplusplus
}
#endif

#endif
