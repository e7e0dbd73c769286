// A drawing's artwork object by object, as a vector page written straight
// takes it: an exact drawing's strokes (lines, arcs, polylines, round caps
// and joins at their pen's width) and filled shapes (circles, rectangles,
// polygons and paths, by the non-zero rule, without outline), each dark or
// clear (the drawing's background colour), in the order the painter
// paints them. tools/svg_art and tools/pdf_art write what this hands them.
#pragma once

#include <cstdint>
#include <functional>

#include "host/records.h"

struct ArtObject {
    int32_t kind;
    uint8_t* record;  // as VectorGetObjectData filled it; the taker may change its geometry
    const ObjectPen* pen;
    bool stroked;     // a line, arc or polyline stroked with pen; else a filled shape
    bool clear;       // in the drawing's background colour
    int32_t layer;    // the engine's layer index
    // A polygon's contour with its arcs (VectorGetObjectArcPath), or null:
    // its points are then the arcs' chords.
    const ObjectPath* arcs;
};

// Whether the drawing is one a page writes straight: exact geometry and no
// group layers.
bool ArtWritable(DrawingHandle* drawing);

// Calls take for every object in painting order. False when the drawing is
// not ArtWritable, holds an object of another kind or an outlined fill, or
// take returns false.
bool WalkArt(DrawingHandle* drawing, const std::function<bool(const ArtObject&)>& take);

// Whether the point's coordinates are finite.
inline bool Finite(const ObjectPoint& p) {
    return p.x - p.x == 0 && p.y - p.y == 0;
}

// The arc of a contour (VectorGetObjectArcPath) whose centre is point i:
// from point i - 1 to point i + 1 about point i, its radius the mean of its
// two ends' (they may differ by rounding), start and sweep in radians.
struct ContourArc {
    ObjectPoint centre, end;
    double radius, start, sweep;
};

// The arc at centre point i; false when the contour has no point before or
// after it.
bool ContourArcAt(const ObjectPath& path, int32_t i, ContourArc& arc);
