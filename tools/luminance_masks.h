// Vector pages whose masks are read by their luminance.
//
// Cairo reads a mask by its alpha, and its SVG and PDF surfaces write every
// mask so that viewers do the same: an SVG mask wraps its content in a
// filter that turns alpha into white, a PDF soft mask is of the kind Alpha.
// A mask by alpha cannot erase (painting only ever adds alpha), so the
// stack paints each layer's coverage as a luminance picture (white ink,
// black clear artwork over it, VectorPaintCairoWindowCoverage) and has the
// page read its masks by luminance: this filter rewrites the bytes Cairo
// writes on their way out. A PDF keeps its length (its cross-reference
// table counts bytes), so the rewrite there is of equal length.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>

enum class MaskFormat { kSvg, kPdf };

class LuminanceMasks {
public:
    // Bytes go on to sink(closure, ...).
    LuminanceMasks(MaskFormat format, cairo_write_func_t sink, void* closure);
    LuminanceMasks(const LuminanceMasks&) = delete;
    LuminanceMasks& operator=(const LuminanceMasks&) = delete;

    // Cairo's write function: closure is the LuminanceMasks.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length);
    // Passes on the bytes held back; false when the sink failed.
    bool Finish();
    // Whether every alpha mask that went through was rewritten (a Cairo
    // that writes its masks otherwise would leave clear artwork unerased).
    bool complete() const { return masks_ == rewritten_; }
    size_t rewritten() const { return rewritten_; }

private:
    bool Emit(const char* data, size_t length);
    cairo_status_t Take(const unsigned char* data, size_t length);

    std::string pattern_, replacement_;  // the alpha mask as Cairo writes it, and as rewritten
    std::string marker_;                 // a part of every alpha mask, however written
    cairo_write_func_t sink_;
    void* closure_;
    std::string held_;        // bytes that may begin a pattern
    std::string markerTail_;  // the last bytes taken, which may begin a marker
    size_t masks_ = 0, rewritten_ = 0;
    bool failed_ = false;
};
