// Block flashes in saved files: an instanced group of single placements
// (the flashes of a block aperture) whose first placement only moves the
// block (and may swap dark and clear) is written as a block aperture, its first copy once between
// %ABD<n>*% and %AB*%, and each copy then as one flash of it: under LM, LR
// and LS where its placement mirrors, turns or scales (each put back after
// the flash), in clear polarity where it swaps dark and clear. A copy whose
// placement a flash cannot say exactly (a grid, a turn or a scale the
// printed values do not give back, a flash point off the output grid) is
// written object by object, as is every copy of a group whose first
// placement is not a plain move. Later groups of the same block (a layer
// of flashes after a polarity change) are flashes of the block written last.
#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

// A block aperture's entry in the aperture table: its key names the group
// (layer and first object), and this hole no aperture of another kind has.
constexpr double kBlockHole = -2.0;
constexpr double kLayerSpan = 4294967296.0;

// How one copy is flashed: its flash point (drawing units) and the
// statements that give its placement.
struct BlockFlash {
    double x = 0.0, y = 0.0;
    bool mirrored = false;
    bool clear = false;
    char rotation[32] = {0};  // empty when the flash is not turned
    char scale[32] = {0};     // empty when it is not scaled
};

double BlockKey(int32_t layer, int32_t first) { return static_cast<double>(layer) * kLayerSpan + first; }

bool PlainMove(const VectorPlacement& p) {
    return p.a == 1.0 && p.b == 0.0 && p.c == 0.0 && p.d == 1.0 && p.scale == 1.0 &&
           (p.flags & ~VECTOR_PLACE_TOGGLE) == 0 &&
           p.columns == 1 && p.rows == 1 && Writable(p.tx, kLargestExactValue) && Writable(p.ty, kLargestExactValue);
}

// A number printed as the reader takes it, and the value it takes back.
bool PrintedNumber(char (&text)[32], const char* format, double value, double& back) {
    const int length = std::snprintf(text, sizeof text, format, value);
    if (length <= 0 || length >= static_cast<int>(sizeof text)) return false;
    if (std::strchr(text, '.') && !std::strchr(text, 'e')) {
        char* end = text + std::strlen(text);
        while (end[-1] == '0') *--end = '\0';
        if (end[-1] == '.') end[-1] = '\0';
    }
    int32_t at = 0;
    return TakeNumber(text, static_cast<int32_t>(std::strlen(text)), at, back);
}

// Whether a flash of the block under mirror, turn and scale statements
// gives the linear part of the placement exactly, as the reader makes it.
bool LinearPart(const VectorPlacement& p, BlockFlash& flash) {
    const double s = p.scale;
    if (!(s > 0.0) || !Writable(s, kLargestExactValue)) return false;
    flash.mirrored = (p.flags & VECTOR_PLACE_MIRRORED) != 0;
    const double mx = flash.mirrored ? -1.0 : 1.0;
    double degrees = std::atan2(p.c / (s * mx), p.a / (s * mx)) * 180.0 / 3.14159265358979323846;
    if (degrees < 0.0) degrees += 360.0;
    double turn = 0.0, scale = 1.0;
    if (!PrintedNumber(flash.rotation, "%.6f", degrees, turn)) return false;
    if (turn == 0.0 || turn == 360.0) {
        turn = 0.0;
        flash.rotation[0] = '\0';
    }
    if (s != 1.0 && !PrintedNumber(flash.scale, "%.12g", s, scale)) return false;
    GraphicsState state{};
    state.apertureMirrorX = flash.mirrored ? 1 : 0;
    state.apertureRotation = turn;
    state.apertureScale = scale;
    const Placement made = AperturePlacement(state, 0.0, 0.0, 0.0, 0.0);
    return made.a == p.a && made.b == p.b && made.c == p.c && made.d == p.d && made.scale == p.scale &&
           made.mirrored == flash.mirrored;
}

// The flash that places the written block (the block moved by the first
// placement) where the placement puts the block.
bool Expressible(const WriterContext& context, const VectorPlacement& p, BlockFlash& flash) {
    if (p.columns != 1 || p.rows != 1 || (p.flags & ~(VECTOR_PLACE_MIRRORED | VECTOR_PLACE_TOGGLE)) != 0)
        return false;
    if (!Writable(p.tx, kLargestExactValue) || !Writable(p.ty, kLargestExactValue)) return false;
    if (!LinearPart(p, flash)) return false;
    // The block is written as its first copy: where that copy swapped dark
    // and clear, only copies swapped as well are flashed (in dark).
    const bool swapped = (p.flags & VECTOR_PLACE_TOGGLE) != 0;
    if (context.blockClear && !swapped) return false;
    flash.clear = swapped && !context.blockClear;
    flash.x = p.tx - (p.a * context.blockX + p.b * context.blockY);
    flash.y = p.ty - (p.c * context.blockX + p.d * context.blockY);
    if (!Writable(flash.x, kLargestExactValue) || !Writable(flash.y, kLargestExactValue)) return false;
    // The flash point lies on the output grid, as a reader takes it back.
    const double x = Out(context, flash.x), y = Out(context, flash.y);
    return std::fabs(x - std::round(x)) <= 1e-3 && std::fabs(y - std::round(y)) <= 1e-3;
}

int32_t WriteBlockFlash(WriterContext& context, const BlockFlash& flash) {
    int32_t status = flash.mirrored ? WriteLiteral(context, "\r\n%LMX*%") : 1;
    if (status == 1 && flash.rotation[0]) status = WriteFormatted(context, "\r\n%%LR%s*%%", flash.rotation);
    if (status == 1 && flash.scale[0]) status = WriteFormatted(context, "\r\n%%LS%s*%%", flash.scale);
    if (status != 1) return status;
    SetPolarity(context, flash.clear ? 1 : 0);
    context.apertureChanged = context.selectedAperture == context.blockCode ? 0 : 1;
    context.selectedAperture = context.blockCode;
    status = SelectAperture(context, context.blockCode);
    ObjectPoint point;
    std::memset(&point, 0, sizeof point);
    point.x = flash.x;
    point.y = flash.y;
    if (status == 1) status = WriteFlash(context, point);
    if (status == 1 && flash.mirrored) status = WriteLiteral(context, "\r\n%LMN*%");
    if (status == 1 && flash.rotation[0]) status = WriteLiteral(context, "\r\n%LR0*%");
    if (status == 1 && flash.scale[0]) status = WriteLiteral(context, "\r\n%LS1*%");
    return status;
}

// At the group's first object: the block opens when its first placement is
// a plain move.
int32_t StartBlock(WriterContext& context, const ObjectEntry* entry, const VectorInstanceInfo& info) {
    if (info.copies < 2 || !PlainMove(info.placement)) return 1;
    const int32_t selected = context.selectedAperture;
    const int32_t code = LookupAperture(context, BlockKey(entry->layer, info.first), kBlockHole);
    context.apertureChanged = 0;
    if (code == 0) return kStatusTooManyApertures;
    context.blockOpen = 1;
    context.blockLayer = entry->layer;
    context.blockFirst = info.first;
    context.blockObjects = info.objects;
    context.blockCode = code;
    context.blockX = info.placement.tx;
    context.blockY = info.placement.ty;
    context.blockClear = (info.placement.flags & VECTOR_PLACE_TOGGLE) != 0 ? 1 : 0;
    context.blockName[0] = info.block[0];
    context.blockName[1] = info.block[1];
    if (context.writePass == 0) return 1;
    context.selectedAperture = selected;
    const int32_t status = Statement().Put("\r\n%ABD").Number(static_cast<uint64_t>(code)).Put("*%").Write(context);
    // Inside the block nothing is taken from before it: the aperture, the
    // plotter position and the interpolation mode are stated again.
    context.selectedAperture = 0;
    context.positionX = context.positionY = std::nan("");
    context.interpolation = kModeUnset;
    return status;
}

}  // namespace

int32_t OpenBlockFlash(WriterContext& context, DrawingHandle* drawing, const ObjectEntry* entry, bool& flashed) {
    flashed = false;
    if (context.repeatOpen || context.blockOpen) return 1;
    VectorInstanceInfo info;
    KernelFill(&info, 0, sizeof info);
    info.size = static_cast<int32_t>(sizeof info);
    if (VectorGetInstance(drawing, entry, &info) != 1 || info.objects <= 0 ||
        (entry->object - info.first) % info.objects != 0)
        return 1;
    // A group layer's objects become its macro: no block there.
    if (context.format.exact) {
        const int32_t entered = EnterLayer(context, entry->layer);
        if (entered != 1 || context.layerIsGroup == 1) return entered;
    }
    // The copies of the group whose first copy is the block written last,
    // and every copy of a later group of the same block (the flashes after
    // a polarity change), are flashes of that block.
    const bool written = context.blockObjects > 0 && context.blockLayer == entry->layer &&
                         context.blockFirst == info.first;
    const bool same = context.blockObjects == info.objects && context.blockName[0] == info.block[0] &&
                      context.blockName[1] == info.block[1];
    if (!written && !same) return info.copy == 0 ? StartBlock(context, entry, info) : 1;
    VectorPlacement placement;
    KernelFill(&placement, 0, sizeof placement);
    placement.size = static_cast<int32_t>(sizeof placement);
    BlockFlash flash;
    if (VectorGetCopyPlacement(drawing, entry, &placement) != 1 || !Expressible(context, placement, flash)) return 1;
    flashed = true;
    return context.writePass == 0 ? 1 : WriteBlockFlash(context, flash);
}

int32_t CloseBlockFlash(WriterContext& context, const ObjectEntry* entry) {
    if (!context.blockOpen || entry->layer != context.blockLayer ||
        entry->object != context.blockFirst + context.blockObjects - 1)
        return 1;
    context.blockOpen = 0;
    if (context.writePass == 0) return 1;
    int32_t status = WriteLiteral(context, "\r\n%AB*%");
    // The written block is where the first placement put it: its flash is
    // at the origin.
    BlockFlash flash;
    if (status == 1) status = WriteBlockFlash(context, flash);
    return status;
}

}  // namespace gbr::writer
