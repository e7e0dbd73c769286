#include "host/window.h"

extern "C" int32_t SetRect(int32_t* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!rect) return 0;
    rect[0] = left;
    rect[1] = top;
    rect[2] = right;
    rect[3] = bottom;
    return 1;
}
