/* The three entry points of the Gerber filter library, as a host calls them
 * (directly, or through dlsym with the pointer types below). Each takes one
 * request record (records.h) and returns a status: 1 success, 0 nothing
 * drawn, negative failure. */
#ifndef GERBERFILTER_HOST_FILTER_H
#define GERBERFILTER_HOST_FILTER_H

#include <stdint.h>

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*FilterLoadFunction)(LoadRequest* request);
typedef int32_t (*FilterInfoFunction)(InfoRequest* request);
typedef int32_t (*FilterSaveFunction)(SaveRequest* request);

__attribute__((visibility("default"))) int32_t fltLoad(LoadRequest* request);
__attribute__((visibility("default"))) int32_t fltInfo(InfoRequest* request);
__attribute__((visibility("default"))) int32_t fltSave(SaveRequest* request);

#ifdef __cplusplus
}
#endif

#endif
