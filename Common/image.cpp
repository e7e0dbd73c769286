// The old image and layer commands of an exact load, as gerbv reads them:
//
// - IR (image rotation): the whole image turned counter-clockwise about the
//   origin by 90, 180 or 270 degrees (other angles are not turns it makes).
// - SF (scale factor): the objects drawn after it scaled about the origin,
//   apertures as well as coordinates (a round aperture under A2B1 is an
//   ellipse: such shapes become polygons, transform.cpp).
// - RO (layer rotation): the objects drawn after it turned by any angle about
//   the origin, after the scale factor and before the image rotation.
// - IO (image offset): the whole image moved after the rotations, by
//   distances in the unit in force when IO is read.
// - IJ (image justify), per axis (A = x, B = y): L puts the lower edge of the
//   image's extent at 0, a number puts it there, C moves the image by half
//   its extent; an axis IJ leaves out is L. It comes after everything else
//   and so overrides the offsets on the axes it justifies with L or a number.
// - KO (knockout): a clear (KOC) or dark (KOD) rectangle, from corner X Y of
//   size I J, or the image's extent grown by K on every side, that later
//   objects are drawn on.
//
// A host load reads none of them (IR is recorded, the others are passed
// over). Every effect but the knockout's rectangle is applied when the parse
// ends. From the first command that turns, scales or moves the image, the
// parse draws into the plotter's own drawing (UseWorkingStore); when it ends
// the objects are placed into the load's drawing once (transform.cpp), each
// with the turn and the move of its run. A justification then moves every
// object where it stands by what the placed image's extent asks.
#include <algorithm>
#include <cmath>

#include "Common/exact.h"

namespace gbr {

struct ImageRun {
    int32_t first;     // the index of the first object the run applies to
    double degrees;    // RO in force from that object on
    double xScale;     // SF in force from that object on
    double yScale;
};

struct ImageKnockout {
    int32_t object;  // the index of its rectangle
    double border;   // K, in the drawing's unit
    int32_t dark;
};

// Zero is the state of a parse without image commands.
struct ImageCommands {
    int32_t justified;  // 1 once IJ was read
    char justify[2];    // 'L', 'C' or 'N' (a number, in offset) for A and B
    double offset[2];
    ImageRun* runs;
    int32_t runCount;
    int32_t runCapacity;
    ImageKnockout* knockouts;
    int32_t knockoutCount;
    int32_t knockoutCapacity;
};

namespace {

ImageCommands* Commands(ParserContext& context) {
    ImageCommands*& held = context.exactState.image;
    if (held) return held;
    auto* image = static_cast<ImageCommands*>(KernelAlloc(1, sizeof(ImageCommands), __LINE__, kPathImage));
    if (!image) return nullptr;
    KernelFill(image, 0, sizeof(ImageCommands));
    held = image;
    return image;
}

// Room for one more entry of an array that grows by doubling; false when
// it cannot be had (the array stays as it was).
template <class Entry>
bool RoomForOne(Entry*& entries, int32_t count, int32_t& capacity) {
    if (count < capacity) return true;
    if (count > INT32_MAX / 2 - 8) return false;
    const int32_t wanted = count * 2 + 8;
    void* grown = KernelRealloc(entries, static_cast<size_t>(wanted) * sizeof(Entry), __LINE__, kPathImage);
    if (!grown) return false;
    entries = static_cast<Entry*>(grown);
    capacity = wanted;
    return true;
}

// The parse's own drawing (that of the objects outside blocks), while
// blocks are open as well.
DrawingHandle*& OwnSlot(ParserContext& context) {
    return context.openBlocks > 0 ? context.blocks[0].parent : context.drawing;
}

DrawingHandle* OwnDrawing(ParserContext& context) { return OwnSlot(context); }

// From here on the parse draws into the plotter's own drawing, whose objects
// are placed into the load's drawing when the parse ends. What the load's
// drawing holds already (objects drawn before the command, or of an earlier
// load into it) moves along, to be placed with the rest of the image; the
// faults counted so far as well.
int32_t UseWorkingStore(ParserContext& context) {
    ExactState& own = context.exactState;
    DrawingHandle*& slot = OwnSlot(context);
    if (own.working || !slot) return 1;
    DrawingHandle* host = slot;
    DrawingHandle* working = NewCapture(host);
    if (!working) return kStatusNoMemory;
    int32_t status = 1;
    if (VectorObjectCount(host) > 0 || VectorLayerCount(host) > 0) {
        DrawingHandle* empty = NewCapture(host);
        status = empty ? VectorCopy(working, host, 0) : kStatusNoMemory;
        if (status == 1) status = VectorCopy(host, empty, 0);
        if (empty) FreeCapture(empty);
    }
    if (status != 1) {
        FreeCapture(working);
        return status;
    }
    working->warnings = host->warnings;
    host->warnings = 0;
    own.host = host;
    own.working = working;
    slot = working;
    return 1;
}

// The load's drawing is the parse's drawing again, with the faults counted
// in the working drawing; the working drawing goes.
void ReleaseWorkingStore(ParserContext& context) {
    ExactState& own = context.exactState;
    if (!own.working) return;
    DrawingHandle*& slot = OwnSlot(context);
    if (slot == own.working) slot = own.host;
    own.host->warnings = own.working->warnings;
    FreeCapture(own.working);
    own.working = nullptr;
    own.host = nullptr;
}

struct Translation {
    Placement move;
};

// Moves one object of the drawing where it stands (the justification).
int32_t TranslateObject(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    const Placement& move = static_cast<const Translation*>(user)->move;
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    KernelFill(record, 0, sizeof record);
    int32_t status = VectorGetObjectData(drawing, entry, entry->kind, record);
    if (status != 1) return status;
    MapObjectGeometry(move, entry->kind, record);  // a translation keeps every kind
    status = VectorSetObjectData(drawing, entry, entry->kind, record);
    VectorFreeObjectData(entry->kind, record);
    return status;
}

bool Identity(const Placement& p) {
    return p.a == 1.0 && p.b == 0.0 && p.c == 0.0 && p.d == 1.0 && p.tx == 0.0 && p.ty == 0.0;
}

// The image rotation in quarter turns, or 0 for an angle that is not one.
int32_t QuarterTurns(double degrees) {
    if (!std::isfinite(degrees)) return 0;
    const double turns = degrees / 90.0;
    if (turns != std::floor(turns) || std::fabs(turns) > 1e9) return 0;
    return static_cast<int32_t>(((static_cast<int64_t>(turns) % 4) + 4) % 4);
}

struct KnockoutWalk {
    const ImageKnockout* knockouts;
    int32_t count;
    int32_t next = 0;
    int32_t index = 0;
    double bounds[4];
};

int32_t SizeKnockout(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    auto& walk = *static_cast<KnockoutWalk*>(user);
    const int32_t index = walk.index++;
    if (walk.next >= walk.count) return 0;
    const ImageKnockout& knockout = walk.knockouts[walk.next];
    if (knockout.object != index) return 1;
    walk.next++;
    if (knockout.border < 0.0 || entry->kind != kObjectRectangle) return 1;
    RectangleObject record;
    KernelFill(&record, 0, sizeof record);
    // A failure to read or store the rectangle ends the walk with its status.
    const int32_t read = VectorGetObjectData(drawing, entry, kObjectRectangle, &record);
    if (read != 1) return read;
    // Only the knockout's own rectangle, still empty and clear, is sized.
    if (record.c0.x != record.c1.x || record.c0.y != record.c1.y || record.brush.color != ObjectColour(0, drawing)) {
        VectorFreeObjectData(kObjectRectangle, &record);
        return 1;
    }
    record.c0.x = walk.bounds[0] - knockout.border;
    record.c0.y = walk.bounds[1] - knockout.border;
    record.c1.x = walk.bounds[2] + knockout.border;
    record.c1.y = walk.bounds[3] + knockout.border;
    if (knockout.dark == 1) {
        record.pen.color = ObjectColour(1, drawing);
        record.brush.color = ObjectColour(1, drawing);
    }
    const int32_t stored = VectorSetObjectData(drawing, entry, kObjectRectangle, &record);
    VectorFreeObjectData(kObjectRectangle, &record);
    return stored;
}

// Knockouts with a border take the extent of the image's objects (their own
// rectangles, clear until now, left out); 1, or the first failure. An image
// without extent (nothing dark) leaves them clear and empty.
int32_t SizeKnockouts(ParserContext& context, const ImageCommands& image) {
    if (image.knockoutCount == 0) return 1;
    KnockoutWalk walk{image.knockouts, image.knockoutCount, 0, 0, {}};
    const int32_t measured = VectorGetExtent(context.drawing, walk.bounds);
    if (measured != 1) return measured == VECTOR_E_EMPTY ? 1 : measured;
    // The walk stops (0) after the last knockout.
    const int32_t status = VectorEnumObjects(context.drawing, SizeKnockout, &walk, 0);
    return status < 0 ? status : 1;
}

// IJ: the move that justifies the image's extent (minimum lo, maximum hi) on
// one axis.
double JustifyMove(char mode, double offset, double lo, double hi) {
    switch (mode) {
        case 'C': return (hi - lo) / 2;
        case 'N': return offset - lo;
        default: return -lo;
    }
}

}  // namespace

int32_t ParamImageJustify(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    if (ReadParameterText(context, text, length) != 1) return 0;
    ImageCommands* image = Commands(context);
    if (!image) return kStatusNoMemory;
    char justify[2] = {'L', 'L'};
    double offset[2] = {0.0, 0.0};
    for (int32_t at = 0; at < length;) {
        const char axis = text[at++];
        if (axis != 'A' && axis != 'B') continue;
        const int32_t i = axis == 'A' ? 0 : 1;
        if (at < length && (text[at] == 'L' || text[at] == 'C')) {
            justify[i] = text[at++];
            continue;
        }
        double value = 0.0;
        if (TakeNumber(text, length, at, value)) {
            justify[i] = 'N';
            offset[i] = ExactSize(context.gstate, value);
        }
    }
    image->justified = 1;
    for (int32_t i = 0; i < 2; i++) {
        image->justify[i] = justify[i];
        image->offset[i] = offset[i];
    }
    return 1;
}

namespace {

// A change of RO or SF: the objects drawn from here on take the new turn and
// scale.
int32_t StartRun(ParserContext& context, double degrees, double xScale, double yScale) {
    ImageCommands* image = Commands(context);
    if (!image) return kStatusNoMemory;
    const ImageRun* last = image->runCount > 0 ? &image->runs[image->runCount - 1] : nullptr;
    const ImageRun none{0, 0.0, 1.0, 1.0};
    const ImageRun& before = last ? *last : none;
    if (degrees == before.degrees && xScale == before.xScale && yScale == before.yScale) return 1;
    const int32_t working = UseWorkingStore(context);
    if (working != 1) return working;
    DrawingHandle* own = OwnDrawing(context);
    const int32_t first = own ? VectorObjectCount(own) : 0;
    // A second change before any object replaces the first.
    if (last && last->first == first) {
        image->runs[image->runCount - 1] = ImageRun{first, degrees, xScale, yScale};
        return 1;
    }
    if (!ChargeGeometry(context.gstate, 1) || !RoomForOne(image->runs, image->runCount, image->runCapacity))
        return kStatusNoMemory;
    image->runs[image->runCount++] = ImageRun{first, degrees, xScale, yScale};
    return 1;
}

double RunDegrees(const ParserContext& context) {
    const ImageCommands* image = context.exactState.image;
    return image && image->runCount > 0 ? image->runs[image->runCount - 1].degrees : 0.0;
}

// The placement of a run: scaled, then turned.
Placement RunPlacement(const ImageRun& run) {
    Placement scale;
    const double sx = std::isfinite(run.xScale) ? run.xScale : 1.0;
    const double sy = std::isfinite(run.yScale) ? run.yScale : 1.0;
    scale.a = sx;
    scale.d = sy;
    scale.scale = std::sqrt(std::fabs(sx * sy));
    scale.mirrored = sx * sy < 0.0;
    return ComposePlacements(TurnAboutOrigin(run.degrees), scale);
}

}  // namespace

int32_t ParamLayerRotation(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    if (ReadParameterText(context, text, length) != 1) return 0;
    int32_t at = 0;
    double degrees = 0.0;
    if (!TakeNumber(text, length, at, degrees)) return 1;
    return StartRun(context, degrees, context.gstate.xScale, context.gstate.yScale);
}

int32_t NoteLayerScale(ParserContext& context) {
    return StartRun(context, RunDegrees(context), context.gstate.xScale, context.gstate.yScale);
}

int32_t ParamKnockout(ParserContext& context) {
    char text[kParameterText];
    int32_t length = 0;
    if (ReadParameterText(context, text, length) != 1) return 0;
    GraphicsState& g = context.gstate;
    // %KO*% ends a knockout: nothing to draw. A knockout belongs to the
    // image, not to a block: inside a step and repeat it is drawn once, where
    // it stands, into the image's own drawing (gerbv does not repeat it);
    // inside an aperture block, which only defines an aperture, it is passed
    // over.
    if (length == 0 || (text[0] != 'C' && text[0] != 'D')) return 1;
    for (int32_t i = 0; i < context.openBlocks; i++) {
        if (context.blocks[i].aperture) return 1;
    }
    DrawingHandle* own = OwnDrawing(context);
    const int32_t dark = text[0] == 'D' ? 1 : 0;
    double values[5] = {0.0, 0.0, 0.0, 0.0, 0.0};  // X Y I J K
    bool given[5] = {false, false, false, false, false};
    const char letters[6] = "XYIJK";
    for (int32_t at = 1; at < length;) {
        const char letter = text[at++];
        for (int32_t i = 0; i < 5; i++) {
            if (letter != letters[i]) continue;
            double value = 0.0;
            if (TakeNumber(text, length, at, value)) {
                values[i] = ExactSize(g, value);
                given[i] = true;
            }
        }
    }
    const bool border = given[4];
    if (!border && !(given[2] && given[3])) return 1;
    if (!ChargeGeometry(g, 1)) return kStatusNoMemory;
    if (g.emitEnabled != 1 || !own) return 1;
    if (border) {
        ImageCommands* image = Commands(context);
        if (!image || !RoomForOne(image->knockouts, image->knockoutCount, image->knockoutCapacity))
            return kStatusNoMemory;
        // Clear until the parse ends, so that the image's extent leaves it
        // out; SizeKnockouts gives it its size and polarity.
        const int32_t object = VectorObjectCount(own);
        const int32_t status = EmitRectangle(own, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
        if (status != 1) return status;
        image->knockouts[image->knockoutCount++] = ImageKnockout{object, values[4], dark};
        if (dark == 1) g.drawn = 1;
        return 1;
    }
    const double x0 = values[0], y0 = values[1];
    const double x1 = x0 + values[2], y1 = y0 + values[3];
    if (dark == 1) g.drawn = 1;
    return EmitRectangle(own, dark, std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1), std::fmax(y0, y1),
                         0.0);
}

int32_t NoteImageMoved(ParserContext& context) {
    const GraphicsState& g = context.gstate;
    if (QuarterTurns(g.imageRotation) == 0 && g.xImageOffset == 0.0 && g.yImageOffset == 0.0) return 1;
    return UseWorkingStore(context);
}

namespace {

// The image's placement (its rotation, then its offset) and the runs of RO
// and SF: one placement for the objects before the first run, one per run.
// A negative image's backdrop, the first object, takes the image's placement
// alone (it is sized afterwards to the placed artwork and stays one
// rectangle), as do bordered knockouts (fixed).
int32_t PlaceWorkingStore(ParserContext& context, DrawingHandle* working) {
    const GraphicsState& g = context.gstate;
    const ImageCommands* image = context.exactState.image;
    if (VectorObjectCount(working) <= 0) return 1;
    const int32_t firstPlaced = context.exactState.negativeBackdrop == 1 ? 1 : 0;
    Placement whole = TurnAboutOrigin(90.0 * QuarterTurns(g.imageRotation));
    whole.tx = g.xImageOffset;
    whole.ty = g.yImageOffset;
    const int32_t runCount = image ? image->runCount : 0;
    bool turned = !Identity(whole);
    for (int32_t i = 0; i < runCount; i++) turned = turned || !Identity(RunPlacement(image->runs[i]));
    // Placements that came back to none (IR90, then IR0) leave every object
    // as it was drawn; the load's drawing is empty here.
    if (!turned) return VectorCopy(context.drawing, working, 0);
    const int32_t knockoutCount = image ? image->knockoutCount : 0;
    auto* runs = static_cast<PlacementRun*>(
        KernelAlloc(static_cast<size_t>(runCount) + 1, sizeof(PlacementRun), __LINE__, kPathImage));
    int32_t* fixed = knockoutCount > 0 ? static_cast<int32_t*>(KernelAlloc(static_cast<size_t>(knockoutCount),
                                                                           sizeof(int32_t), __LINE__, kPathImage))
                                       : nullptr;
    int32_t status = runs && (fixed || knockoutCount == 0) ? 1 : kStatusNoMemory;
    if (status == 1) {
        runs[0] = PlacementRun{0, whole};
        for (int32_t i = 0; i < runCount; i++) {
            runs[i + 1] = PlacementRun{std::max(image->runs[i].first, firstPlaced),
                                       ComposePlacements(whole, RunPlacement(image->runs[i]))};
        }
        for (int32_t i = 0; i < knockoutCount; i++) fixed[i] = image->knockouts[i].object;
        status = PlaceObjectsInRuns(context, working, runs, runCount + 1, fixed, knockoutCount);
    }
    if (fixed) KernelFree(fixed, __LINE__, kPathImage);
    if (runs) KernelFree(runs, __LINE__, kPathImage);
    return status;
}

}  // namespace

int32_t PlaceImage(ParserContext& context) {
    ExactState& own = context.exactState;
    int32_t status = 1;
    if (own.working) {
        // The objects go into the load's drawing, placed, once.
        DrawingHandle* working = own.working;
        context.drawing = own.host;
        own.working = nullptr;
        status = PlaceWorkingStore(context, working);
        own.host->warnings = working->warnings;
        FreeCapture(working);
        own.host = nullptr;
    }
    if (status == 1 && own.image) status = SizeKnockouts(context, *own.image);
    return status;
}

int32_t JustifyImage(ParserContext& context) {
    const ImageCommands* image = context.exactState.image;
    if (!image || image->justified != 1) return 1;
    if (!context.drawing || VectorObjectCount(context.drawing) <= 0) return 1;
    double bounds[4];
    const int32_t measured = VectorGetExtent(context.drawing, bounds);
    if (measured != 1) return measured == VECTOR_E_EMPTY ? 1 : measured;
    Placement justify;
    justify.tx = JustifyMove(image->justify[0], image->offset[0], bounds[0], bounds[2]);
    justify.ty = JustifyMove(image->justify[1], image->offset[1], bounds[1], bounds[3]);
    if (!std::isfinite(justify.tx) || !std::isfinite(justify.ty) || Identity(justify)) return 1;
    // Every object moved where it stands: a translation keeps its kind.
    Translation move{justify};
    return VectorEnumObjects(context.drawing, TranslateObject, &move, 0);
}

void ReleaseImage(ParserContext& context) {
    ReleaseWorkingStore(context);
    ExactState& state = context.exactState;
    ImageCommands* image = state.image;
    if (!image) return;
    if (image->runs) KernelFree(image->runs, __LINE__, kPathImage);
    if (image->knockouts) KernelFree(image->knockouts, __LINE__, kPathImage);
    KernelFree(image, __LINE__, kPathImage);
    state.image = nullptr;
}

}  // namespace gbr
