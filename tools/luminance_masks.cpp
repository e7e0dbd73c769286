/*
 * Sits between Cairo and the real sink and replaces each alpha mask pattern in the byte stream
 * with its luminance form. Cairo calls Write, Take searches the gathered bytes and sends on what
 * is settled through Emit, and Finish flushes the rest. Finish has to follow Cairo's last write;
 * complete() is meaningful only then, because a marker can be counted before its whole pattern has
 * arrived.
 */
#include "luminance_masks.h"

#include <algorithm>
#include <string_view>

namespace {

// How Cairo 1.16 opens an SVG mask's content, and a PDF soft mask's
// dictionary; the PDF's rewrite has exactly the length of what it replaces.
constexpr std::string_view kSvgAlpha = "<g filter=\"url(#alpha)\">";
constexpr std::string_view kSvgLuminance = "<g>";
constexpr std::string_view kSvgMarker = "url(#alpha)";
constexpr std::string_view kPdfAlpha = "<< /Type /Mask\n   /S /Alpha\n   /G ";
// Dropping six indent spaces pays for the five extra letters of Luminosity and one padding space,
// so both texts are 34 bytes.
constexpr std::string_view kPdfLuminance = "<< /Type /Mask\n/S /Luminosity \n/G ";
constexpr std::string_view kPdfMarker = "/S /Alpha";
static_assert(kPdfAlpha.size() == kPdfLuminance.size());

size_t Count(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

}  // namespace

LuminanceMasks::LuminanceMasks(MaskFormat format, cairo_write_func_t sink, void* closure)
    : pattern_(format == MaskFormat::kSvg ? kSvgAlpha : kPdfAlpha),
      replacement_(format == MaskFormat::kSvg ? kSvgLuminance : kPdfLuminance),
      marker_(format == MaskFormat::kSvg ? kSvgMarker : kPdfMarker),
      sink_(sink),
      closure_(closure) {}

cairo_status_t LuminanceMasks::Write(void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<LuminanceMasks*>(closure)->Take(data, length);
}

bool LuminanceMasks::Emit(const char* data, size_t length) {
    // A failure sticks: the sink is not called again, and later calls return false.
    if (failed_ || length == 0) return !failed_;
    failed_ = sink_(closure_, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(length)) !=
              CAIRO_STATUS_SUCCESS;
    return !failed_;
}

cairo_status_t LuminanceMasks::Take(const unsigned char* data, size_t length) {
    if (failed_) return CAIRO_STATUS_WRITE_ERROR;
    const std::string_view bytes(reinterpret_cast<const char*>(data), length);
    // Markers are counted in what Cairo writes, across the writes.
    markerTail_.append(bytes);
    masks_ += Count(markerTail_, marker_);
    // Keeps one byte less than a marker, enough to complete a split one but too few to count one
    // twice: 10 of 11 bytes for SVG.
    markerTail_.erase(0, markerTail_.size() - std::min(markerTail_.size(), marker_.size() - 1));
    held_.append(bytes);
    size_t done = 0;
    for (size_t at = held_.find(pattern_); at != std::string::npos; at = held_.find(pattern_, done)) {
        if (!Emit(held_.data() + done, at - done) || !Emit(replacement_.data(), replacement_.size()))
            return CAIRO_STATUS_WRITE_ERROR;
        ++rewritten_;
        done = at + pattern_.size();
    }
    // What may still begin a pattern is held back for the next write.
    const size_t keep = std::min(held_.size() - done, pattern_.size() - 1);
    // For SVG up to 23 of the pattern's 24 bytes stay back: 100 gathered bytes without a pattern
    // send 77.
    if (!Emit(held_.data() + done, held_.size() - done - keep)) return CAIRO_STATUS_WRITE_ERROR;
    held_.erase(0, held_.size() - keep);
    return CAIRO_STATUS_SUCCESS;
}

bool LuminanceMasks::Finish() {
    const bool ok = Emit(held_.data(), held_.size());
    held_.clear();
    return ok;
}
