/*
 * Edits Cairo's SVG text as a byte stream through one buffer, held_. The root element is rewritten
 * once it is whole; after that, hairline styles are replaced and all but a short tail goes on to
 * the sink. Finish must follow the last write, since that tail and the group's end tag go out only
 * there. A failed sink call sets failed_, and nothing is sent after it.
 */
#include "physical_svg.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// The closing semicolon keeps widths such as 1.5 or 10 from matching.
constexpr std::string_view kHairline = "stroke-width:1;";
constexpr std::string_view kVisible = "stroke-width:1;vector-effect:non-scaling-stroke;";
constexpr std::string_view kEnd = "</svg>";
// Held back at the end of each write: what may begin a hairline's style,
// and the page's end, which the group is closed before.
constexpr size_t kHeldBack = 64;

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Sets attribute name of the element tag (its text from '<' to '>').
void SetAttribute(std::string& tag, const std::string& name, const std::string& value) {
    // The leading space keeps width from matching inside stroke-width.
    const std::string key = " " + name + "=\"";
    const size_t at = tag.find(key);
    if (at == std::string::npos) {
        tag.insert(tag.size() - 1, key + value + "\"");
        return;
    }
    const size_t start = at + key.size();
    const size_t end = tag.find('"', start);
    if (end != std::string::npos) tag.replace(start, end - start, value);
}

}  // namespace

PhysicalSvg::PhysicalSvg(double width, double height, const char* unit, double unitsPerPixel,
                         cairo_write_func_t sink, void* closure)
    : sink_(sink), closure_(closure), width_(width), height_(height), unitsPerPixel_(unitsPerPixel), unit_(unit) {}

cairo_status_t PhysicalSvg::Write(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<PhysicalSvg*>(closure)->Take(reinterpret_cast<const char*>(data), length);
}

bool PhysicalSvg::Emit(const char* data, size_t length) {
    if (failed_ || length == 0) return !failed_;
    failed_ = sink_(closure_, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(length)) !=
              CAIRO_STATUS_SUCCESS;
    return !failed_;
}

cairo_status_t PhysicalSvg::Take(const char* data, size_t length) {
    if (failed_) return CAIRO_STATUS_WRITE_ERROR;
    held_.append(data, length);
    size_t done = 0;
    if (!rooted_) {
        // The root element is the page's first: held until it is whole.
        const size_t start = held_.find("<svg");
        const size_t end = start == std::string::npos ? start : held_.find('>', start);
        // Success here keeps Cairo writing: the bytes wait in held_ and the next write searches
        // again.
        if (end == std::string::npos) return CAIRO_STATUS_SUCCESS;
        std::string root = held_.substr(start, end + 1 - start);
        SetAttribute(root, "width", Number(width_) + unit_);
        SetAttribute(root, "height", Number(height_) + unit_);
        SetAttribute(root, "viewBox", "0 0 " + Number(width_) + " " + Number(height_));
        // At 0.001 units a pixel, a Cairo x of 25000 lands at 25 in the viewBox.
        root += "\n<g transform=\"scale(" + Number(unitsPerPixel_) + ")\">";
        if (!Emit(held_.data(), start) || !Emit(root.data(), root.size())) return CAIRO_STATUS_WRITE_ERROR;
        rooted_ = true;
        done = end + 1;
    }
    for (size_t at = held_.find(kHairline, done); at != std::string::npos; at = held_.find(kHairline, done)) {
        if (!Emit(held_.data() + done, at - done) || !Emit(kVisible.data(), kVisible.size()))
            return CAIRO_STATUS_WRITE_ERROR;
        // The replacement contains the searched text, but it went straight to the sink and is not
        // searched again.
        done = at + kHairline.size();
    }
    // With 100 bytes unsent, 36 go out and 64 stay. A style split between two writes is thus
    // rejoined before the next search, its first part being at most 14 bytes.
    const size_t keep = std::min(held_.size() - done, kHeldBack);
    if (!Emit(held_.data() + done, held_.size() - done - keep)) return CAIRO_STATUS_WRITE_ERROR;
    held_.erase(0, held_.size() - keep);
    return CAIRO_STATUS_SUCCESS;
}

bool PhysicalSvg::Finish() {
    // Only the held tail is searched, so the end tag and what follows it must fit in those 64
    // bytes.
    const size_t end = held_.rfind(kEnd);
    if (!rooted_ || end == std::string::npos) return false;
    static constexpr std::string_view kClose = "</g>\n";
    const bool ok = Emit(held_.data(), end) && Emit(kClose.data(), kClose.size()) &&
                    Emit(held_.data() + end, held_.size() - end);
    held_.clear();
    return ok;
}
