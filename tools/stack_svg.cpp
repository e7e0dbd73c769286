/*
 * Writes loaded layers as one SVG page whose user unit is a millimetre or an inch. PaintStackSvg
 * puts out the header and background, then has LayerElements append each layer's group to a text
 * buffer that is handed to the page before the next layer is made. A visible layer becomes a mask
 * holding its artwork and a page-sized rectangle of its colour seen through that mask. An artwork
 * that cannot be written discards the output, while a failed write stops the loop and is reported
 * after the stream is closed.
 */
#include "stack_svg.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/vector.h"
#include "output_file.h"
#include "page_out.h"
#include "progress.h"
#include "svg_art.h"
#include "svg_layer_groups.h"

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// The mask keeps the number to six digits, which with the # and the terminator fill the eight
// bytes exactly.
std::string Hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
    return text;
}

// A layer's mask and group; false when its artwork cannot be written so.
bool LayerElements(StackLayer& layer, const StackView& fitted, double unitsPerPixel, double pageMmPerUnit,
                   const std::pair<std::string, std::string>& name, size_t index, const std::string& full,
                   std::string& out) {
    // The group is written even at zero opacity, so a hidden layer still appears in the page, as
    // an empty group.
    out += "<g id=\"" + name.first + "\" class=\"" + name.second + "\">\n";
    if (layer.style.opacity > 0.0) {
        // Layer units to page units: x to the right of the frame's left (or,
        // mirrored, to the left of its right), y down from its top.
        const double perMm = 1.0 / (unitsPerPixel * pageMmPerUnit);
        // The scale comes down to page units per layer unit. Mirrored, the offset is the frame's
        // right edge counted in pixels: with a left edge at 10 mm, 10 pixels a millimetre and a
        // width of 500, it is 600, so artwork at 60 mm lands on 0 and artwork at 10 mm on 500,
        // before k turns pixels into page units.
        const double k = unitsPerPixel, scale = layer.mmPerUnit * perMm * k;
        const double transform[6] = {
            fitted.mirror ? -scale : scale, 0, 0, -scale,
            k * (fitted.mirror ? fitted.width + fitted.frame[0] * perMm : -fitted.frame[0] * perMm) + 0.0,
            k * fitted.frame[3] * perMm + 0.0};  // + 0.0: no "-0"
        // The painter's narrowest pen: a device pixel, in the layer's units.
        const double hairline = 1.0 / (layer.mmPerUnit * perMm);
        const std::string id = "layer-mask-" + std::to_string(index + 1);
        // Dropping the five characters of "<rect" leaves the x, y, width and height attributes, so
        // the mask covers exactly the page.
        out += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\"" + full.substr(5) + ">\n";
        // White lets the layer's colour through and black holds it back, as does any place left
        // unpainted. On failure the mask and group stay open in out, so the caller must drop the
        // whole page.
        if (!WriteSvgArt(layer.drawing->get(), transform, 0xFFFFFF, 0x000000, out, hairline)) return false;
        out += "</mask>\n" + full + " fill=\"" + Hex(layer.style.rgb) + "\"";
        if (layer.style.opacity < 1.0) out += " fill-opacity=\"" + Number(layer.style.opacity) + "\"";
        out += " mask=\"url(#" + id + ")\"/>\n";
    }
    out += "</g>\n";
    return true;
}

}  // namespace

int32_t PaintStackSvg(std::vector<StackLayer>& layers, const StackView& fitted, double unitsPerPixel, int32_t unit,
                      const std::string& output, std::string& error) {
    const double pageMmPerUnit = unit == DRAWING_UNIT_MM ? 1.0 : 25.4;
    const double width = fitted.width * unitsPerPixel, height = fitted.height * unitsPerPixel;
    const char* suffix = unit == DRAWING_UNIT_MM ? "mm" : "in";
    OutputFile file(output);
    if (!file.Open()) {
        error = file.error();
        return kStatusOpenFailed;
    }
    FILE* stream = file.toStdout() ? stdout : std::fopen(file.path().c_str(), "wb");
    if (!stream) {
        error = std::strerror(errno);
        return kStatusOpenFailed;
    }
    PageOut page(stream, file.toStdout());
    // Left without its end so that the background and each layer can add their own fill, and the
    // mask can borrow its attributes.
    const std::string full = "<rect x=\"0\" y=\"0\" width=\"" + Number(width) + "\" height=\"" + Number(height) + "\"";
    // The viewBox repeats the size without its suffix, which makes one user unit one page unit:
    // 1000 pixels of 0.01 mm give a page 10 mm wide and a viewBox 10 wide.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + suffix +
                       "\" height=\"" + Number(height) + suffix + "\" viewBox=\"0 0 " + Number(width) + " " +
                       Number(height) + "\">\n" + full + " fill=\"" + Hex(fitted.background) + "\"/>\n";
    std::vector<LayerIdentity> ids;
    // Hidden layers are named too, because names is read below by the layer's position.
    for (const StackLayer& layer : layers) ids.push_back(layer.identity);
    const auto names = LayerGroupNames(ids);
    Progress progress(layers.size());
    bool written = page.Put(text);
    for (size_t l = 0; l < layers.size() && written; l++) {
        const size_t slash = layers[l].file.find_last_of('/');
        progress.Show("layer " + std::to_string(l + 1) + "/" + std::to_string(layers.size()) + " " +
                      (slash == std::string::npos ? layers[l].file : layers[l].file.substr(slash + 1)));
        // LayerElements appends and nothing here clears text, so the loop relies on Put having
        // emptied it; otherwise earlier layers would be repeated.
        if (!LayerElements(layers[l], fitted, unitsPerPixel, pageMmPerUnit, names[l], l, full, text)) {
            if (!file.toStdout()) std::fclose(stream);
            file.Discard();
            return kStackSvgNotWritten;
        }
        written = page.Put(text);
        progress.Add(1);
    }
    text = "</svg>\n";
    written = written && page.Put(text);
    // Finishing and closing also run after a failed Put, so that the stream is closed before the
    // error is returned. Only output that closed without error reaches Commit.
    const int failed = page.Finish();
    const bool closed = file.toStdout() ? std::fflush(stream) == 0 : std::fclose(stream) == 0;
    if (failed != 0 || !written || !closed) {
        error = std::strerror(failed != 0 ? failed : errno);
        return kStatusWriteFailed;
    }
    if (!file.Commit()) {
        error = file.error();
        return kStatusWriteFailed;
    }
    return 1;
}
