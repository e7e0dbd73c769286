// An SVG page made physical on its way out. Cairo writes the page in
// pixels (a thousand a millimetre, or ten thousand an inch, so that its
// 1/256-pixel coordinates keep the artwork's precision); this stage turns
// it, as the bytes pass, into a page of the board's size in millimetres or
// inches: the root element gets the physical width, height and a viewBox
// in drawing units, and the content a group that scales pixels to them.
// Hairlines (strokes one pixel wide: the painter's narrowest pen) become
// one pixel of the viewer wide at every zoom. Nothing is held but a few
// bytes, so the page costs no memory of its size.
#pragma once

#include <cairo.h>

#include <string>

class PhysicalSvg {
public:
    // width x height drawing units of unit ("mm" or "in"); the page's
    // pixels are unitsPerPixel drawing units. Bytes go on to sink(closure).
    PhysicalSvg(double width, double height, const char* unit, double unitsPerPixel, cairo_write_func_t sink,
                void* closure);
    PhysicalSvg(const PhysicalSvg&) = delete;
    PhysicalSvg& operator=(const PhysicalSvg&) = delete;

    // Cairo's write function: closure is the PhysicalSvg.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length);
    // Closes the group before the page's end and passes on what is held;
    // false when the page had no root element or end, or the sink failed.
    bool Finish();

private:
    bool Emit(const char* data, size_t length);
    cairo_status_t Take(const char* data, size_t length);

    std::string root_;  // the group that opens the content, once the root element is seen
    cairo_write_func_t sink_;
    void* closure_;
    double width_, height_, unitsPerPixel_;
    std::string unit_;
    bool rooted_ = false;  // the root element has been written
    std::string held_;     // bytes not yet passed on
    bool failed_ = false;
};
