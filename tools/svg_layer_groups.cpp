/*
 * Reads an SVG page as Cairo writes it out and passes it to a sink, adding a named group around
 * each layer's element. Write goes through three stages: definitions pass unchanged, the body is
 * cut into lines for Line to judge, and what follows the body passes unchanged. Line tracks the
 * element depth and asks OpenNext and CloseRest for groups, with next_ moving once through the
 * layers in paint order. Output goes through Emit, which remembers a failure of the sink. Finish
 * must come after the last Write.
 */
#include "svg_layer_groups.h"

#include <map>

namespace {

// Write relies on this length: 7 to step past the tag, 6 for the longest part of it that can end a
// chunk.
constexpr const char* kDefsEnd = "</defs>";

// Elements the line opens less those it closes.
int NetDepth(const std::string& line) {
    int net = 0;
    for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
        if (at + 1 >= line.size() || line[at + 1] == '!' || line[at + 1] == '?') continue;
        if (line[at + 1] == '/') {
            net--;
            continue;
        }
        const size_t end = line.find('>', at);
        if (end == std::string::npos || line[end - 1] != '/') net++;
    }
    return net;
}

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

}  // namespace

// Two passes: the first counts each name, since only then is it known whether the first of several
// equals needs a number too.
std::vector<std::pair<std::string, std::string>> LayerGroupNames(const std::vector<LayerIdentity>& layers) {
    std::vector<std::pair<std::string, std::string>> names;
    std::map<std::string, int> uses;
    for (const LayerIdentity& id : layers) {
        const std::string type = LayerTypeName(id.type);
        const char* side = BoardSideName(id.side);
        // A layer on all sides keeps the bare type as its name, while its class below still
        // carries the side.
        std::string name = side && id.side != BoardSide::kAll ? std::string(side) + "-" + type : type;
        if (id.type == LayerType::kCopper && id.side == BoardSide::kInner && id.index > 0) {
            name += "-" + std::to_string(id.index);
        }
        std::string cls = type + (side ? std::string(" ") + side : "");
        if (id.type == LayerType::kDrill && id.plated >= 0) cls += id.plated == 1 ? " plated" : " nonplated";
        uses[name]++;
        names.push_back({name, cls});
    }
    std::map<std::string, int> seen;
    for (auto& [name, cls] : names) {
        if (uses[name] > 1) name += "-" + std::to_string(++seen[name]);
    }
    return names;
}

SvgLayerGroups::SvgLayerGroups(const std::vector<LayerIdentity>& layers, std::vector<bool> painted,
                               cairo_write_func_t sink, void* closure)
    : names_(LayerGroupNames(layers)), painted_(std::move(painted)), sink_(sink), closure_(closure) {
    // Layers without a flag count as painted and surplus flags are dropped, so painted_ can be
    // indexed by next_ like names_.
    painted_.resize(names_.size(), true);
}

cairo_status_t SvgLayerGroups::Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* self = static_cast<SvgLayerGroups*>(closure);
    // After a failure nothing more is held or sent, so the sink never gets a page with a gap in
    // it.
    if (self->failed_) return CAIRO_STATUS_WRITE_ERROR;
    self->held_.append(reinterpret_cast<const char*>(data), length);
    if (self->done_) {
        const bool ok = self->Emit(self->held_);
        self->held_.clear();
        return ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
    }
    if (!self->inBody_) {
        // The definitions pass through; only their end is looked for.
        const size_t end = self->held_.find(kDefsEnd);
        // The end tag may be split between two calls, so the last 6 bytes stay held: of 100 bytes
        // without the tag, 94 go on, and a "</def" at their end meets its "s>" in the next call.
        const size_t keep = end != std::string::npos ? end + 7 : self->held_.size() > 6 ? self->held_.size() - 6 : 0;
        if (!self->Emit(self->held_.substr(0, keep))) return CAIRO_STATUS_WRITE_ERROR;
        self->held_.erase(0, keep);
        if (end == std::string::npos) return CAIRO_STATUS_SUCCESS;
        self->inBody_ = true;
    }
    // The body, line by line.
    size_t start = 0;
    // Only whole lines are judged; an unfinished one stays in held_ for the next call. The loop
    // also stops once Line sets done_, as the text after the body's group needs no cutting.
    for (size_t nl = self->held_.find('\n'); nl != std::string::npos && !self->done_;
         nl = self->held_.find('\n', start)) {
        if (!self->Line(self->held_.substr(start, nl + 1 - start))) return CAIRO_STATUS_WRITE_ERROR;
        start = nl + 1;
    }
    self->held_.erase(0, start);
    if (self->done_ && !self->held_.empty()) {
        if (!self->Emit(self->held_)) return CAIRO_STATUS_WRITE_ERROR;
        self->held_.clear();
    }
    return CAIRO_STATUS_SUCCESS;
}

// Empty text never reaches the sink and reports the state so far. A failure sticks in failed_, so
// later calls return false at once.
bool SvgLayerGroups::Emit(const std::string& text) {
    if (text.empty() || failed_) return !failed_;
    if (sink_(closure_, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned int>(text.size())) !=
        CAIRO_STATUS_SUCCESS) {
        failed_ = true;
    }
    return !failed_;
}

// Opens the group of the next layer; layers Cairo does not paint that come
// first get their empty groups. With painted false, only those.
bool SvgLayerGroups::OpenNext(bool painted) {
    while (next_ < names_.size()) {
        const auto& [id, cls] = names_[next_];
        const bool layerPainted = painted_[next_];
        if (layerPainted && !painted) return true;
        // Moved on before writing, so each layer gets at most one group. For a painted layer the
        // group is left open and Line closes it after the element.
        next_++;
        if (!Emit("<g id=\"" + id + "\" class=\"" + cls + "\">\n")) return false;
        if (layerPainted) return true;
        if (!Emit("</g>\n")) return false;
    }
    return true;
}

// Empty groups for the layers no element was found for.
bool SvgLayerGroups::CloseRest() {
    // Painted layers get an empty group here as well, so that a script finds an id for every
    // layer.
    while (next_ < names_.size()) {
        const auto& [id, cls] = names_[next_++];
        if (!Emit("<g id=\"" + id + "\" class=\"" + cls + "\">\n</g>\n")) return false;
    }
    return true;
}

// The order of the tests matters: outside the body's group, inside a layer's element, the end of
// the body, then a possible new layer.
bool SvgLayerGroups::Line(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    const std::string text = first == std::string::npos ? "" : line.substr(first);
    const int net = NetDepth(text);
    if (depth_ == 0) {
        if (StartsWith(text, "<g")) depth_ = 1;  // the body's own group
        return Emit(line);
    }
    if (inLayer_) {
        depth_ += net;
        if (!Emit(line)) return false;
        // Depth 1 is the body's own group, so falling back to it means the layer's element has
        // just closed and its wrapper can close too.
        if (depth_ > 1) return true;
        inLayer_ = false;
        return Emit("</g>\n");
    }
    if (depth_ == 1 && StartsWith(text, "</g>")) {
        depth_ = 0;
        done_ = true;
        // The remaining groups go out before the closing line, which keeps them inside the body's
        // group.
        return CloseRest() && Emit(line);
    }
    const size_t tagEnd = text.find('>');
    // Only the line's first tag is searched, and only at depth 1, so a mask used deeper inside
    // another element does not use up a layer.
    const bool layer = depth_ == 1 && StartsWith(text, "<") && !StartsWith(text, "</") &&
                       text.substr(0, tagEnd).find("mask=\"url(#") != std::string::npos && next_ < names_.size();
    if (!layer) {
        depth_ += net;
        return Emit(line);
    }
    if (!OpenNext(true) || !Emit(line)) return false;
    // An element left open, such as a "<g mask=...>" alone on its line, raises the depth to 2 and
    // the wrapper stays open over the following lines. A self-closing one has net 0 and is closed
    // right below.
    if (net > 0) {
        depth_ += net;
        inLayer_ = true;
        return true;
    }
    return Emit("</g>\n");
}

// What may still be held is an unfinished line or the few bytes kept back while looking for the
// end of the definitions.
bool SvgLayerGroups::Finish() {
    if (!held_.empty()) {
        const bool ok = Emit(held_);
        held_.clear();
        if (!ok) return false;
    }
    return !failed_;
}
