#include "objectstyle.h"

RecordStyle StyleOf(int32_t kind, uint8_t* record) {
    RecordStyle style;
    const int32_t pen = ObjectPenOffset(kind);
    const int32_t brush = ObjectBrushOffset(kind);
    if (pen >= 0) style.pen = reinterpret_cast<ObjectPen*>(record + pen);
    if (brush >= 0) style.brush = reinterpret_cast<ObjectBrush*>(record + brush);
    return style;
}
