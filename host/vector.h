/* VectorEngine: drawings, layers, typed objects, enumeration, copying,
 * paths and painting.
 *
 * Status values: 1 success; negative values are failures (VECTOR_E_*).
 * No function throws; every argument is checked.
 *
 * Drawings. A DrawingHandle is a 908-byte block owned by the caller.
 * VectorInit prepares a zero-filled block: it sets only the engine's own
 * bytes (the first word) and leaves the view rectangle (16), the painting
 * option (468) and the flags word (884) as they are. A new drawing has no
 * layers and no active layer; its background colour is 0 (black).
 * VectorPrepare readies a drawing for a load without removing anything: a
 * second load adds to it. VectorFree releases the contents; the block stays
 * the caller's. VectorCopy copies every layer and object; when it fails it
 * leaves the target empty, holding nothing to release.
 *
 * Objects. VectorAddObject accepts the kinds of records.h (1 to 14, 18, 19),
 * copies the record and every array it points to, and refuses other kinds,
 * a negative point count, a Bezier (kind 5) of fewer than 4 points, a
 * poly-Bezier (kind 19) whose count is not 3n + 1 (at least 4), and a record
 * whose size word is smaller than its kind's record. The kinds the engine defines itself:
 *   10  ClosedCurveObject: a smooth closed curve through its points
 *       (a closed cardinal spline, drawn as cubic Bezier segments);
 *   14  RoundRectObject: a rectangle from (x0, y0) to (x1, y1) whose corners
 *       are rounded with cornerRadius, or cut straight when it is negative;
 *       flag 0x20 ends its outline path with a closing segment;
 *   18  CurveObject: a smooth open curve through its points;
 *   19  PolyBezierObject: cubic Bezier segments, 3n + 1 points.
 * VectorRotateObject turns an object about its own centre and applies the
 * turn to the stored geometry (see vector.cpp for the exact rule); a turned
 * rectangle becomes a polygon (kind 6) of its four corners. Only an ellipse
 * keeps its angle beside the record. VectorObjectRotation reports the angle
 * the engine was asked for.
 *
 * Pens and brushes. VectorGetPen: style from pen offset 4, width from 8,
 * colour from 16. VectorGetBrush: style from brush offset 8 (0 solid,
 * 1 no fill), colour from 12. Colours are 0x00BBGGRR.
 *
 * Storage is plain C++ memory, never the kernel's tracked memory.
 */
#ifndef GERBERFILTER_HOST_VECTOR_H
#define GERBERFILTER_HOST_VECTOR_H

#include <stddef.h>
#include <stdint.h>

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VECTOR_API __declspec(dllexport)
#else
#define VECTOR_API __attribute__((visibility("default")))
#endif

#define VECTOR_E_NOMEM (-1)
#define VECTOR_E_ARGUMENT (-2)   /* null drawing or record, uninitialised drawing */
#define VECTOR_E_KIND (-3)       /* a kind or record the engine does not hold */
#define VECTOR_E_NOTFOUND (-4)   /* no such layer or object; no active layer */
#define VECTOR_E_EMPTY (-6)      /* a drawing without extent cannot be measured */
#define VECTOR_E_BUDGET (-7)     /* painting would cost more than its budget (nothing is painted) */

struct BitmapSurface;

VECTOR_API int32_t VectorInit(DrawingHandle* drawing);
VECTOR_API int32_t VectorPrepare(DrawingHandle* drawing);
VECTOR_API int32_t VectorFree(DrawingHandle* drawing);
VECTOR_API int32_t VectorCopy(DrawingHandle* target, const DrawingHandle* source, int32_t flags);

/* View settings: kept in the engine, each returns 1. */
VECTOR_API int32_t VectorSetLoadOption(DrawingHandle* drawing, int32_t option);
VECTOR_API int32_t VectorResetOffset(DrawingHandle* drawing, void* x, void* y);
VECTOR_API int32_t VectorResetRotation(DrawingHandle* drawing, void* angle);
VECTOR_API int32_t VectorResetScale(DrawingHandle* drawing, void* scale);
VECTOR_API int32_t VectorSetOrigin(DrawingHandle* drawing, const int32_t* origin);

/* Paints every object into the surface, fitted into the drawing's view
 * rectangle (aspect kept, +y up), antialiased when paintOption is 1. */
VECTOR_API int32_t VectorPaint(struct BitmapSurface* surface, DrawingHandle* drawing, int32_t flags);
/* Paints onto any Cairo context (cairo_t*) of the given device size. */
VECTOR_API int32_t VectorPaintCairo(void* cairoContext, DrawingHandle* drawing, int32_t width, int32_t height);
/* Paints the part window (minX, minY, maxX, maxY, drawing units) of the
 * drawing fitted into width x height device pixels of the Cairo context, as
 * VectorPaintCairo fits the extent; several drawings painted with one
 * window line up. The context's own transform applies on top, so a band of
 * a larger picture is painted by translating it first. From the second
 * call with the same window and device size on, the engine keeps an index
 * of the drawing's shapes for them (about 20 bytes an object, released with
 * the drawing or replaced by the next window's), so that each band reads
 * only the objects that may touch it; any change of the drawing's layers
 * or objects makes it build the index again. The pixels do not depend on
 * it. */
VECTOR_API int32_t VectorPaintCairoWindow(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                          int32_t width, int32_t height);
/* Paints as VectorPaintCairoWindow does, except that clear objects (in the
 * drawing's background colour) show what under paints instead of that
 * colour, so that they erase only this drawing's own artwork when several
 * are painted over each other: each run of consecutive clear objects
 * outside group layers becomes one clip, the area they would cover, inside
 * which under(cairoContext, user) is called (on the same context, which
 * it leaves as it found it); a clear group (a clear flash) shows it where
 * the flash has ink. under returns 1 or a failing status, which this call
 * returns. Group layers too are painted without a Cairo group: their ink
 * in its colour, or for a clear flash as what under paints, and their
 * exposure-off parts as what lay there before the group (under's picture
 * and the drawing's earlier layers painted again inside their area), so
 * that vector surfaces (SVG, PDF) get vector paths and clips only. Runs of
 * such areas are painted as late as the objects after them allow, up to 32
 * objects together. */
typedef int32_t (*VectorPaintUnderCallback)(void* cairoContext, void* user);
VECTOR_API int32_t VectorPaintCairoWindowOver(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                              int32_t width, int32_t height, VectorPaintUnderCallback under,
                                              void* user);
/* Paints the drawing's coverage as VectorPaintCairoWindow fits it, as a
 * luminance picture for a caller to use as a mask: objects not in the
 * background colour white, objects in it black, in order and all with the
 * OVER operator, whatever their colours; a group layer is painted as white
 * (a clear flash: black) through a mask, the group's own luminance picture,
 * so that its exposure-off parts erase only within it. Onto a transparent
 * group, the luminance is the coverage of the artwork, and every step is
 * one that vector surfaces (SVG, PDF) keep as vectors; Cairo reads its
 * masks by their alpha, so the caller makes the format read this one by
 * its luminance (an SVG mask without Cairo's alpha filter, a PDF soft mask
 * of luminosity). */
VECTOR_API int32_t VectorPaintCairoWindowCoverage(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                                  int32_t width, int32_t height);
/* Whether VectorPaintCairoWindow with the same arguments would stay within
 * the painting budget: 1, or VECTOR_E_BUDGET; paints nothing. A caller that
 * paints a part of the context's reach in pieces (on several threads, say)
 * asks this once for the whole part, as one call would have judged it. */
VECTOR_API int32_t VectorCheckCairoWindowBudget(void* cairoContext, DrawingHandle* drawing, const double window[4],
                                               int32_t width, int32_t height);
/* The painting calls above refuse, with VECTOR_E_BUDGET and before they
 * paint anything, a picture whose estimated cost (the pixels of every
 * object's box, or for a stroke those its pen covers and the rows it
 * crosses, plus its path in every band it touches) is beyond every
 * pixel of the view painted 1000 times and beyond about 20 s of one core
 * (docs/reliability.md).
 * The status of the calling thread's last painting call, for callers that
 * paint through a filter that does not pass the status on: */
VECTOR_API int32_t VectorLastPaintStatus(void);
/* Shrinks *width or *height so that width x height has the aspect ratio of
 * the drawing's extent; a drawing without extent leaves both as they are. */
VECTOR_API int32_t VectorQuerySize(DrawingHandle* drawing, int32_t mode, int32_t* width, int32_t* height);
/* The extent of all objects: minX, minY, maxX, maxY. */
VECTOR_API int32_t VectorGetExtent(DrawingHandle* drawing, double bounds[4]);
/* The box one object's ink covers, as the extent of an exact drawing
 * measures it (its geometry, an arc's own sweep whichever way it turns,
 * half its pen's true width beyond), whatever its colour: minX, minY, maxX,
 * maxY. VECTOR_E_EMPTY for an object without finite geometry. */
VECTOR_API int32_t VectorGetObjectExtent(DrawingHandle* drawing, const ObjectEntry* entry, double bounds[4]);

VECTOR_API void VectorInitObject(void* record);
VECTOR_API uint32_t VectorGetBackgroundColor(DrawingHandle* drawing);
VECTOR_API int32_t VectorSetBackgroundColor(DrawingHandle* drawing, uint32_t color);

/* Layers. */
VECTOR_API int32_t VectorGetActiveLayer(DrawingHandle* drawing, LayerReference* layer);
VECTOR_API int32_t VectorAddLayer(DrawingHandle* drawing, const LayerDescriptor* descriptor, LayerReference* layer,
                                  int32_t flags);
VECTOR_API int32_t VectorSetActiveLayer(DrawingHandle* drawing, const LayerReference* layer);
VECTOR_API int32_t VectorLayerCount(DrawingHandle* drawing);
/* Copies the wide name of layer index into name (capacity characters,
 * terminated). */
VECTOR_API int32_t VectorLayerName(DrawingHandle* drawing, int32_t index, uint16_t* name, int32_t capacity);
/* The flags VectorAddLayer was given for layer index (never negative), or a
 * failure status. VECTOR_LAYER_GROUP marks a layer whose objects are one
 * unit: the painter composes them on their own (objects in the background
 * colour erase only within the layer) and lays the result on what lies
 * below; the writer saves such a layer as one aperture macro flash. */
#define VECTOR_LAYER_GROUP 0x10000
VECTOR_API int32_t VectorLayerFlags(DrawingHandle* drawing, int32_t index);
/* Number of objects in all layers. */
VECTOR_API int32_t VectorObjectCount(DrawingHandle* drawing);

/* Storage limit of one drawing, in bytes of stored objects and layers (2 GiB
 * by default): VectorAddObject refuses an object with VECTOR_E_NOMEM once the
 * drawing holds the limit or when the object's record and arrays alone would
 * take it past, and VectorAddLayer refuses a layer the same way (a layer
 * counts the bytes it takes before it holds an object), so that a hostile
 * file cannot make a load take the machine's memory before a status comes
 * back. The setter returns the previous limit; it applies to every drawing
 * from the next object or layer on. */
#define VECTOR_DEFAULT_STORAGE_LIMIT ((size_t)2 << 30)
VECTOR_API size_t VectorSetStorageLimit(size_t limit);
VECTOR_API size_t VectorStorageLimit(void);
/* Bytes the drawing's objects and layers take against the storage limit. */
VECTOR_API size_t VectorStoredBytes(DrawingHandle* drawing);

/* Objects. layer null adds to the active layer; reference may be null. */
VECTOR_API int32_t VectorAddObject(DrawingHandle* drawing, const LayerReference* layer, int32_t kind,
                                   const void* record, ObjectReference* reference);
/* Turns the object by the angle (degrees, counter-clockwise) in rotation->z. */
VECTOR_API int32_t VectorRotateObject(DrawingHandle* drawing, const ObjectPoint* rotation,
                                      const ObjectReference* reference, int32_t flags, int32_t mode);
/* The angle VectorRotateObject was asked for (0 when never turned). */
VECTOR_API double VectorObjectRotation(DrawingHandle* drawing, const ObjectEntry* entry);

/* Instanced groups. VectorAddInstance puts the objects of block (a drawing
 * of ordinary layers, its layers' objects in order) into the layer (null:
 * the active one) once for each copy of each placement, without storing
 * them again: the layer keeps the block's objects once and the placements.
 * To every other call the copies are objects of the layer like any other,
 * appended in order (placement by placement, copy (i, j) with i the outer
 * count, the block's objects in order within a copy), each as the block's
 * object would be if it were fetched, placed and added:
 *   - points and ends by the affine map, circles', ellipses', arcs', chords'
 *     and pies' radii and a rounded rectangle's corner radius by scale;
 *   - an arc's, chord's or pie's start angle in its mapped direction, its
 *     sweep negated under VECTOR_PLACE_MIRRORED;
 *   - a rectangle's or rounded rectangle's corners mapped and ordered again
 *     (first corner the lower left); a rectangle whose edges the map does
 *     not keep axis-parallel becomes the polygon (kind 6, closed) of its
 *     four mapped corners (x0, y0), (x1, y0), (x1, y1), (x0, y1);
 *   - pen widths by scale (in an exact drawing to the nearest millionth,
 *     else rounded up), and under VECTOR_PLACE_TOGGLE pen and brush colour
 *     0 becomes dark and every other colour 0;
 *   - an ellipse turned by the block's turn of it (negated when mirrored)
 *     plus the map's turn of the x axis; other objects are not turned.
 * The map must keep shapes (a turn, a mirror and one scale: a = d and
 * b = -c, or a = -d and b = c), the block must hold no group layer, and
 * columns and rows must be at least 1: else VECTOR_E_ARGUMENT. Later
 * changes to block do not reach the copies. The layer counts the block's
 * stored bytes (once for consecutive instances of one block) and the
 * placements against the storage limit. VectorRotateObject or
 * VectorSetObjectData on a copy first stores every copy of the layer as
 * an object of its own. */
VECTOR_API int32_t VectorAddInstance(DrawingHandle* drawing, const LayerReference* layer, DrawingHandle* block,
                                     const VectorPlacement* placements, int32_t count);

/* Whether the object an entry names is a copy of an instanced group: 1, and
 * info filled (its size word set by the caller), or 0 for an object stored
 * on its own, or a failure status. A copy inside a copy (a group whose
 * block holds one) is described by the outer group. */
VECTOR_API int32_t VectorGetInstance(DrawingHandle* drawing, const ObjectEntry* entry, VectorInstanceInfo* info);

/* The placement of an instanced group that the copy holding the entry's
 * object comes from, into placement (its size word set by the caller): 1,
 * or 0 for an object stored on its own, or a failure status. */
VECTOR_API int32_t VectorGetCopyPlacement(DrawingHandle* drawing, const ObjectEntry* entry,
                                          VectorPlacement* placement);

/* Calls back once per object: layers in creation order, objects in
 * insertion order. Stops at, and returns, the first result other than 1;
 * with flags VECTOR_ENUM_SKIPS, a result of VECTOR_ENUM_SKIP_COPIES for a
 * copy of an instanced group goes on after the group's last object instead
 * (a writer that has written the group once), and one of
 * VECTOR_ENUM_SKIP_COPY after the last object of that copy (a writer that
 * has written the copy as one flash). */
#define VECTOR_ENUM_SKIPS 1
#define VECTOR_ENUM_SKIP_COPIES 2
#define VECTOR_ENUM_SKIP_COPY 3
typedef int32_t (*VectorEnumCallback)(DrawingHandle* drawing, const ObjectEntry* entry, void* user);
VECTOR_API int32_t VectorEnumObjects(DrawingHandle* drawing, VectorEnumCallback callback, void* user,
                                     int32_t flags);

/* Fills record (at least the kind's record size) with the object. Arrays are
 * copies that VectorFreeObjectData releases. Kind 11 fetches pies and chords
 * alike; the record's kind word tells them apart. Kind 6 with
 * VECTOR_FETCH_WITHOUT_POINTS added fetches a stored polygon's record alone
 * (points null, the count word as stored), for a caller that takes its
 * contour from VectorGetObjectArcPath and has no use for its arcs flattened
 * into chords; a copy of an instanced group comes whole all the same. */
#define VECTOR_FETCH_WITHOUT_POINTS 0x100
VECTOR_API int32_t VectorGetObjectData(DrawingHandle* drawing, const ObjectEntry* entry, int32_t kind, void* record);
VECTOR_API int32_t VectorFreeObjectData(int32_t kind, void* record);
/* Stores a changed record back; the kind must be the object's (kind 11
 * also stores a chord, as it fetches one). */
VECTOR_API int32_t VectorSetObjectData(DrawingHandle* drawing, const ObjectEntry* entry, int32_t kind,
                                       const void* record);

VECTOR_API int32_t VectorGetPen(const void* pen, PenInfo* info);
VECTOR_API int32_t VectorGetBrush(const void* brush, BrushInfo* info);

/* Paths. VectorGetObjectPath returns a path owned by the engine, valid until
 * the object or its drawing changes or is freed, or null. VectorRecordToPath
 * fills a caller's zero-filled path with arrays that VectorFreePath
 * releases (a record carries no turn, so an ellipse converts unturned). */
VECTOR_API ObjectPath* VectorGetObjectPath(DrawingHandle* drawing, const ObjectEntry* entry);
VECTOR_API int32_t VectorRecordToPath(const void* record, ObjectPath* path);
VECTOR_API int32_t VectorFreePath(ObjectPath* path);
/* Polygons whose contour holds arcs (a filled region bounded by straight
 * edges and arcs). VectorAddPolygonArcs adds a polygon (kind 6) with the
 * pen, brush and closed word of record (its points and count are not read)
 * and the contour of one figure in path: a kPathMove point, then kPathLine
 * points and arcs (a kPathArcCentre point and a kPathArc or kPathArcCw end
 * point, records.h). Close bits are not read (the polygon is closed), and
 * a last kPathLineClose point on the first point, with which
 * VectorGetObjectArcPath's path ends, is not stored. Such a polygon is a
 * polygon to every other call, of its contour with each arc flattened into
 * chords by the rule of host/arc_flattening.h at the arc's own tolerance:
 * VectorGetObjectData, VectorGetObjectPath and the painting of a host that
 * does not ask see those points, as they would a polygon of chords. Its
 * extent is that of the true arcs. VectorSetObjectData and a turn by
 * VectorRotateObject store the chords in place of the arcs.
 * VectorGetObjectArcPath returns the contour of such a polygon with its
 * arcs (a kPathMove point, lines and arcs as given, then the first point
 * again, kPathLineClose), owned by the engine as VectorGetObjectPath's path
 * is; null for an object without arcs, whose path VectorGetObjectPath
 * gives. */
VECTOR_API int32_t VectorAddPolygonArcs(DrawingHandle* drawing, const LayerReference* layer,
                                        const PolygonObject* record, const ObjectPath* contour,
                                        ObjectReference* reference);
VECTOR_API ObjectPath* VectorGetObjectArcPath(DrawingHandle* drawing, const ObjectEntry* entry);
/* Releases the paths VectorGetObjectPath and VectorGetObjectArcPath keep
 * for the object (made again when asked for), so that a reader that takes
 * each object's path once holds one at a time: the pointers they returned
 * for it are then no longer valid. 1, or VECTOR_E_ARGUMENT. */
VECTOR_API int32_t VectorReleaseObjectPaths(DrawingHandle* drawing, const ObjectEntry* entry);
VECTOR_API int32_t VectorCopyPoint(ObjectPoint* target, const ObjectPoint* source);

#ifdef __cplusplus
}
#endif

#endif
