// Step and repeat in saved files: the copies of an instanced group on a grid
// (one placement that only moves copy (i, j) by i steps along x and j along
// y) are written once, between %SRX..Y..I..J..*% and %SR*%, and the walk
// goes on after the group's last copy. Every other group (block flashes:
// turned, mirrored, scaled, swapped in polarity) is written copy by copy.
#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

bool IsGrid(const VectorInstanceInfo& info) {
    const VectorPlacement& p = info.placement;
    const bool plain = p.a == 1.0 && p.b == 0.0 && p.c == 0.0 && p.d == 1.0 && p.tx == 0.0 && p.ty == 0.0 &&
                       p.scale == 1.0 && p.flags == 0;
    // Steps go up from the origin, as a reader takes them.
    const bool steps = Writable(p.stepX, kLargestExactValue) && Writable(p.stepY, kLargestExactValue) &&
                       p.stepX >= 0.0 && p.stepY >= 0.0;
    return info.placements == 1 && info.copies > 1 && info.objects > 0 && plain && steps;
}

}  // namespace

int32_t OpenRepeat(WriterContext& context, DrawingHandle* drawing, const ObjectEntry* entry) {
    if (context.repeatOpen) return 1;
    VectorInstanceInfo info;
    KernelFill(&info, 0, sizeof info);
    info.size = static_cast<int32_t>(sizeof info);
    if (VectorGetInstance(drawing, entry, &info) != 1 || info.copy != 0 || entry->object != info.first ||
        !IsGrid(info))
        return 1;
    context.repeatOpen = 1;
    context.repeatLayer = entry->layer;
    context.repeatLast = info.first + info.objects - 1;
    if (context.writePass == 0) return 1;
    const VectorPlacement& p = info.placement;
    return WriteFormatted(context, "\r\n%%SRX%dY%dI%.6fJ%.6f*%%", p.columns, p.rows, p.stepX, p.stepY);
}

int32_t CloseRepeat(WriterContext& context, const ObjectEntry* entry, bool& closed) {
    closed = context.repeatOpen && entry->layer == context.repeatLayer && entry->object == context.repeatLast;
    if (!closed) return 1;
    context.repeatOpen = 0;
    return context.writePass == 0 ? 1 : WriteLiteral(context, "\r\n%SR*%");
}

}  // namespace gbr::writer
