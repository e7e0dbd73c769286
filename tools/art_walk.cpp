/*
 * Hands a drawing's objects one at a time to a callback, and works out the arcs in their contours.
 * WalkArt first refuses drawings that ArtWritable rejects, then lists the entries, loads each
 * record into one shared buffer, checks its style and calls take. ContourArcAt stands apart from
 * that walk and needs only a path and an index.
 */
#include "art_walk.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "host/arc_flattening.h"
#include "host/vector.h"
#include "objectstyle.h"

bool ArtWritable(DrawingHandle* drawing) {
    if (drawing->geometry != DRAWING_GEOMETRY_EXACT) return false;
    const int32_t layers = VectorLayerCount(drawing);
    for (int32_t l = 0; l < layers; l++) {
        if (VectorLayerFlags(drawing, l) & VECTOR_LAYER_GROUP) return false;
    }
    return true;
}

bool WalkArt(DrawingHandle* drawing, const std::function<bool(const ArtObject&)>& take) {
    if (!ArtWritable(drawing)) return false;
    // The entries first: the records are read once the enumeration is over.
    std::vector<ObjectEntry> entries;
    if (VectorEnumObjects(
            drawing,
            [](DrawingHandle*, const ObjectEntry* entry, void* user) -> int32_t {
                static_cast<std::vector<ObjectEntry>*>(user)->push_back(*entry);
                return 1;
            },
            &entries, 0) != 1) {
        return false;
    }
    const uint32_t background = VectorGetBackgroundColor(drawing);
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    for (const ObjectEntry& entry : entries) {
        std::memset(record, 0, sizeof record);
        if (VectorGetObjectData(drawing, &entry, entry.kind, record) != 1) return false;
        const RecordStyle style = StyleOf(entry.kind, record);
        const int32_t kind = entry.kind;
        const bool stroked = kind == kObjectLine || kind == kObjectArc || kind == kObjectPolyline;
        bool taken = style.pen != nullptr;
        // The null check on pen comes first because fills read its width too.
        if (taken && !stroked) taken = style.brush && style.brush->style == 0 && style.pen->width1 <= 0;
        if (taken) {
            const bool clear = (stroked ? style.pen->color : style.brush->color) == background;
            const ObjectPath* arcs = kind == kObjectPolygon ? VectorGetObjectArcPath(drawing, &entry) : nullptr;
            taken = take(ArtObject{kind, record, style.pen, stroked, clear, entry.layer, arcs});
        }
        // Runs before the taken test so that a refused object is released as well. The buffer then
        // serves the next entry, so take must not keep the record pointer.
        VectorFreeObjectData(kind, record);
        // Its arcs' path is not kept: one at a time, not the drawing's all.
        if (kind == kObjectPolygon) VectorReleaseObjectPaths(drawing, &entry);
        // Earlier objects have already reached take, so false can follow partial output.
        if (!taken) return false;
    }
    return true;
}

bool ContourArcAt(const ObjectPath& path, int32_t i, ContourArc& arc) {
    // With three points only i = 1 passes.
    if (i <= 0 || i + 1 >= path.count) return false;
    const ObjectPoint s = path.points[i - 1], c = path.points[i], e = path.points[i + 1];
    // The direction comes from the type of the end point, not the centre, with its lowest bit
    // masked off.
    arc_flattening::Angles(s.x, s.y, c.x, c.y, e.x, e.y, (path.types[i + 1] & ~1) == kPathArcCw, arc.start,
                           arc.sweep);
    arc.centre = c;
    arc.end = e;
    // Ends at distances 3 and 3.002 give 3.001.
    arc.radius = 0.5 * (std::hypot(s.x - c.x, s.y - c.y) + std::hypot(e.x - c.x, e.y - c.y));
    return true;
}
