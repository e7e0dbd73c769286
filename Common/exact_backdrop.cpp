// The negative image of an exact load: a dark extent under the file's dark
// objects, which draw clear on it, while its clear-polarity objects draw
// dark within it. The extent is the engine's measure of the dark objects'
// ink (VectorGetObjectExtent), taken when the parse ends.
#include <cmath>

#include "Common/exact.h"

namespace gbr {

namespace {

// ---- The negative image's extent ----------------------------------------------------

struct Bounds {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    void Add(double x, double y, double margin = 0.0) {
        minX = std::fmin(minX, x - margin);
        minY = std::fmin(minY, y - margin);
        maxX = std::fmax(maxX, x + margin);
        maxY = std::fmax(maxY, y + margin);
    }
    bool Empty() const { return !(minX <= maxX && minY <= maxY); }
};

// The extent of the objects after the first (the backdrop itself) that are
// dark in the file: those of layers drawn with dark polarity. A negative
// image frames what the file draws; its clear objects (a drawing frame or
// title block cut out around the board) change the picture only where they
// overlap dark ones, and gerbv leaves them out of the frame too.
struct ArtworkBounds {
    Bounds bounds;
    bool first = true;
    const int32_t* runs = nullptr;  // ExactState::polarityRuns
    int32_t runCount = 0;
    bool startsClear = false;
    bool ClearLayer(int32_t layer) const {
        // The last change at or before the layer; before any, the polarity
        // the backdrop was added under.
        int32_t low = 0, high = runCount;
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if ((runs[middle] >> 1) <= layer) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low > 0 ? (runs[low - 1] & 1) == 1 : startsClear;
    }
};

int32_t AddObjectBounds(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    auto& artwork = *static_cast<ArtworkBounds*>(user);
    if (artwork.first) {
        artwork.first = false;
        return 1;
    }
    if (artwork.ClearLayer(entry->layer)) return 1;
    // The engine's measure of the object's ink, the one its frame and the
    // painter use. An object without finite geometry adds nothing; one that
    // cannot be read (no memory) ends the walk with its status.
    double box[4];
    const int32_t measured = VectorGetObjectExtent(drawing, entry, box);
    if (measured == VECTOR_E_EMPTY) return 1;
    if (measured != 1) return measured;
    artwork.bounds.Add(box[0], box[1]);
    artwork.bounds.Add(box[2], box[3]);
    return 1;
}

int32_t ResizeBackdrop(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    const auto& b = *static_cast<const Bounds*>(user);
    RectangleObject record;
    KernelFill(&record, 0, sizeof record);
    if (VectorGetObjectData(drawing, entry, kObjectRectangle, &record) != 1) return 0;
    record.c0.x = b.minX;
    record.c0.y = b.minY;
    record.c1.x = b.maxX;
    record.c1.y = b.maxY;
    const int32_t stored = VectorSetObjectData(drawing, entry, kObjectRectangle, &record);
    VectorFreeObjectData(kObjectRectangle, &record);
    return stored == 1 ? 0 : stored;  // only the first object
}

// A negative image's clear-polarity objects draw dark, on the backdrop,
// where they restore what dark ones cut out of it; beyond the backdrop they
// would stand on nothing. They are kept to it: a line is cut to the
// backdrop's box, a rectangle meets it, and an object of another kind with
// no part over the box turns clear (it draws nothing there).
struct BackdropClip {
    ArtworkBounds* artwork;
    Bounds box;
    uint32_t clear;
    bool first = true;
};

// Cuts the segment p0 p1 to the box; false when no part of it is inside.
bool ClipSegment(const Bounds& box, ObjectPoint& p0, ObjectPoint& p1) {
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {p0.x - box.minX, box.maxX - p0.x, p0.y - box.minY, box.maxY - p0.y};
    for (int k = 0; k < 4; k++) {
        if (p[k] == 0.0) {
            if (q[k] < 0.0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0.0) {
            t0 = std::fmax(t0, t);
        } else {
            t1 = std::fmin(t1, t);
        }
        if (t0 > t1) return false;
    }
    const ObjectPoint start = p0;
    p0.x = start.x + t0 * dx;
    p0.y = start.y + t0 * dy;
    p1.x = start.x + t1 * dx;
    p1.y = start.y + t1 * dy;
    return true;
}

int32_t ClipToBackdrop(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    auto& clip = *static_cast<BackdropClip*>(user);
    if (clip.first) {
        clip.first = false;
        return 1;
    }
    if (!clip.artwork->ClearLayer(entry->layer)) return 1;
    const Bounds& box = clip.box;
    alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
    // A failure to read or store an object ends the walk with its status.
    int32_t status = VectorGetObjectData(drawing, entry, entry->kind, record);
    if (status != 1) return status;
    if (entry->kind == kObjectLine) {
        auto& o = *reinterpret_cast<LineObject*>(record);
        if (!ClipSegment(box, o.p0, o.p1)) o.pen.color = clip.clear;
        status = VectorSetObjectData(drawing, entry, entry->kind, record);
    } else if (entry->kind == kObjectRectangle) {
        auto& o = *reinterpret_cast<RectangleObject*>(record);
        Bounds r;
        r.Add(o.c0.x, o.c0.y);
        r.Add(o.c1.x, o.c1.y);
        r.minX = std::fmax(r.minX, box.minX);
        r.minY = std::fmax(r.minY, box.minY);
        r.maxX = std::fmin(r.maxX, box.maxX);
        r.maxY = std::fmin(r.maxY, box.maxY);
        if (r.Empty()) {
            o.pen.color = clip.clear;
            o.brush.color = clip.clear;
        } else {
            o.c0.x = r.minX;
            o.c0.y = r.minY;
            o.c1.x = r.maxX;
            o.c1.y = r.maxY;
        }
        status = VectorSetObjectData(drawing, entry, entry->kind, record);
    } else {
        // The object's own box, measured as the backdrop's extent is.
        ArtworkBounds one;
        one.first = false;
        VectorFreeObjectData(entry->kind, record);
        status = AddObjectBounds(drawing, entry, &one);
        if (status != 1) return status;
        const Bounds& b = one.bounds;
        const bool apart =
            !b.Empty() && (b.minX > box.maxX || b.maxX < box.minX || b.minY > box.maxY || b.maxY < box.minY);
        if (!apart) return 1;
        status = VectorGetObjectData(drawing, entry, entry->kind, record);
        if (status != 1) return status;
        if (entry->kind == kObjectCircle) {
            auto& o = *reinterpret_cast<CircleObject*>(record);
            o.pen.color = o.brush.color = clip.clear;
        } else if (entry->kind == kObjectPolygon) {
            auto& o = *reinterpret_cast<PolygonObject*>(record);
            o.pen.color = o.brush.color = clip.clear;
        } else if (entry->kind == kObjectArc) {
            auto& o = *reinterpret_cast<ArcObject*>(record);
            o.pen.color = clip.clear;
        } else if (entry->kind == kObjectPolyline) {
            auto& o = *reinterpret_cast<PolylineObject*>(record);
            o.pen.color = clip.clear;
        }
        status = VectorSetObjectData(drawing, entry, entry->kind, record);
    }
    VectorFreeObjectData(entry->kind, record);
    return status;
}

}  // namespace

// A negative image: a dark rectangle as the drawing's first object, sized to
// the artwork when the parse ends. Only an image without objects so far
// takes it.
int32_t ExactImagePolarity(GraphicsState& state, DrawingHandle* drawing) {
    if (state.imageNegative != 1 || state.exact->negativeBackdrop != 0 || state.emitEnabled != 1) return 1;
    if (!drawing || VectorObjectCount(drawing) != 0) return 1;
    const int32_t status = EmitRectangle(drawing, 1, 0.0, 0.0, 0.0, 0.0, 0.0);
    if (status == 1) {
        state.exact->negativeBackdrop = 1;
        state.exact->negativeStartsClear = state.layerClear == 1 ? 1 : 0;
    }
    return status;
}

int32_t SizeBackdrop(ParserContext& context) {
    DrawingHandle* drawing = context.drawing;
    if (context.exactState.negativeBackdrop != 1) return 1;
    ArtworkBounds artwork;
    artwork.runs = context.exactState.polarityRuns;
    artwork.runCount = context.exactState.polarityRunCount;
    artwork.startsClear = context.exactState.negativeStartsClear == 1;
    int32_t status = VectorEnumObjects(drawing, AddObjectBounds, &artwork, 0);
    if (status != 1 || artwork.bounds.Empty()) return status;
    // The walk stops (0) at the backdrop, the first object.
    status = VectorEnumObjects(drawing, ResizeBackdrop, &artwork.bounds, 0);
    if (status < 0) return status;
    if (artwork.runCount == 0 && !artwork.startsClear) return 1;
    BackdropClip clip{&artwork, artwork.bounds, ObjectColour(0, drawing)};
    return VectorEnumObjects(drawing, ClipToBackdrop, &clip, 0);
}


int32_t NoteLayerPolarity(ParserContext& context) {
    const GraphicsState& g = context.gstate;
    ExactState& own = context.exactState;
    if (own.negativeBackdrop != 1 || !context.drawing) return 1;
    const int32_t clear = g.layerClear == 1 ? 1 : 0;
    // Only changes are kept: %LPD% after dark polarity adds nothing.
    const int32_t count = own.polarityRunCount;
    const int32_t last = count > 0 ? (own.polarityRuns[count - 1] & 1) : own.negativeStartsClear;
    if (clear == last) return 1;
    const int32_t layer = VectorLayerCount(context.drawing) - 1;
    if (layer < 0 || layer > INT32_MAX / 2) return kStatusNoMemory;
    if (count == own.polarityRunCapacity) {
        if (count > INT32_MAX / 2 - 16) return kStatusNoMemory;
        const int32_t capacity = count * 2 + 16;
        void* grown =
            KernelRealloc(own.polarityRuns, static_cast<size_t>(capacity) * sizeof(int32_t), __LINE__, kPathExact);
        if (!grown) return kStatusNoMemory;  // the old array stays for the teardown
        own.polarityRuns = static_cast<int32_t*>(grown);
        own.polarityRunCapacity = capacity;
    }
    own.polarityRuns[count] = layer * 2 + clear;
    own.polarityRunCount = count + 1;
    return 1;
}

}  // namespace gbr
