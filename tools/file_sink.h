#pragma once

#include <cairo.h>

#include <cerrno>
#include <cstdio>

// Where the bytes of a vector page (SVG or PDF) go: Cairo's write callback
// into an open file. Cairo's PDF surface does not always keep a failed
// write in its status, so the sink keeps the first failure itself.
struct FileSink {
    std::FILE* file = nullptr;
    int error = 0;  // errno of the first write that failed
};

// The callback Cairo's *_create_for_stream surfaces take, with a FileSink
// as its closure.
inline cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<FileSink*>(closure);
    if (sink->error == 0 && std::fwrite(data, 1, length, sink->file) == length) return CAIRO_STATUS_SUCCESS;
    if (sink->error == 0) sink->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}
