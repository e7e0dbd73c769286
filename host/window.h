/* The windowing system's rectangle call, as the host toolkit's stand-in
 * provides it (part of the vector engine library). */
#ifndef GERBERFILTER_HOST_WINDOW_H
#define GERBERFILTER_HOST_WINDOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets rect (four int32: left, top, right, bottom); returns 1, or 0 for a
 * null rect. */
__attribute__((visibility("default"))) int32_t SetRect(int32_t* rect, int32_t left, int32_t top, int32_t right,
                                                       int32_t bottom);

#ifdef __cplusplus
}
#endif

#endif
