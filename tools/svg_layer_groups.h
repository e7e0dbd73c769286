// The layers of a stack's SVG page as groups a script or a style sheet can
// find: each layer's element, as Cairo writes it, wrapped in
// <g id="top-copper" class="copper top">, named by the layer's type and side.
// A stage the page's bytes pass through on their way out; it holds a line
// of the page's body at most, so the page costs no memory of its size.
#pragma once

#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

#include "layer_id.h"

// The id and class of each layer's group: "top-copper" and "copper top",
// "inner-copper-3" and "copper inner", "outline" and "outline all",
// "drill" and "drill all plated"; an id that would repeat is numbered
// ("top-copper-1", "top-copper-2").
std::vector<std::pair<std::string, std::string>> LayerGroupNames(const std::vector<LayerIdentity>& layers);

class SvgLayerGroups {
public:
    // The layers in paint order; painted says which of them Cairo paints
    // (one of opacity 0 it leaves out: it gets an empty group). Each
    // top-level element of the page's body that is painted through a mask
    // is the next painted layer's. Bytes go on to sink(closure).
    SvgLayerGroups(const std::vector<LayerIdentity>& layers, std::vector<bool> painted, cairo_write_func_t sink,
                   void* closure);
    SvgLayerGroups(const SvgLayerGroups&) = delete;
    SvgLayerGroups& operator=(const SvgLayerGroups&) = delete;

    // Cairo's write function: closure is the SvgLayerGroups.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length);
    // Passes on what is held; false when the sink failed.
    bool Finish();

private:
    bool Emit(const std::string& text);
    bool Line(const std::string& line);
    bool OpenNext(bool painted);
    bool CloseRest();

    std::vector<std::pair<std::string, std::string>> names_;
    std::vector<bool> painted_;
    size_t next_ = 0;         // the next layer to open a group for
    cairo_write_func_t sink_;
    void* closure_;
    bool inBody_ = false;     // past the definitions
    bool done_ = false;       // the body has ended: the rest passes through
    int depth_ = 0;           // elements open in the body (1: its own group)
    bool inLayer_ = false;    // inside a layer's element that spans lines
    std::string held_;
    bool failed_ = false;
};
