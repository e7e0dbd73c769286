#include "svg_layer_groups.h"

#include <map>

namespace {

// The element that starts at start (its '<'): where it ends, past its
// closing tag or its "/>"; npos when the text ends first.
size_t ElementEnd(const std::string& svg, size_t start) {
    int depth = 0;
    size_t at = start;
    while ((at = svg.find('<', at)) != std::string::npos) {
        const size_t close = svg.find('>', at);
        if (close == std::string::npos) return std::string::npos;
        const bool ending = svg[at + 1] == '/';
        const bool selfClosing = svg[close - 1] == '/';
        if (ending) {
            depth--;
        } else if (!selfClosing) {
            depth++;
        }
        at = close + 1;
        if (depth == 0) return at;
    }
    return std::string::npos;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> LayerGroupNames(const std::vector<LayerIdentity>& layers) {
    std::vector<std::pair<std::string, std::string>> names;
    std::map<std::string, int> uses;
    for (const LayerIdentity& id : layers) {
        const std::string type = LayerTypeName(id.type);
        const char* side = BoardSideName(id.side);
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

bool GroupLayerElements(std::string& svg, const std::vector<LayerIdentity>& layers, const std::vector<bool>& painted) {
    // The page's body: the group after the definitions.
    const size_t defs = svg.find("</defs>");
    const size_t body = svg.find("<g", defs == std::string::npos ? 0 : defs);
    const size_t bodyOpen = body == std::string::npos ? body : svg.find('>', body);
    if (bodyOpen == std::string::npos) return false;
    std::vector<std::pair<size_t, size_t>> masked;  // [start, end) of each masked element
    size_t at = bodyOpen + 1;
    while ((at = svg.find('<', at)) != std::string::npos && svg[at + 1] != '/') {
        const size_t end = ElementEnd(svg, at);
        if (end == std::string::npos) return false;
        const size_t tagEnd = svg.find('>', at);
        if (svg.compare(at, 2, "<g") == 0 || svg.compare(at, 5, "<rect") == 0 || svg.compare(at, 5, "<path") == 0 ||
            svg.compare(at, 4, "<use") == 0) {
            if (svg.substr(at, tagEnd - at).find("mask=\"url(#") != std::string::npos) masked.push_back({at, end});
        }
        at = end;
    }
    size_t paintedCount = 0;
    for (bool p : painted) paintedCount += p ? 1 : 0;
    if (masked.size() != paintedCount || painted.size() != layers.size()) return false;
    const auto names = LayerGroupNames(layers);
    std::string out = svg.substr(0, masked.empty() ? bodyOpen + 1 : masked[0].first);
    size_t element = 0;
    size_t done = out.size();
    for (size_t l = 0; l < layers.size(); l++) {
        out += "<g id=\"" + names[l].first + "\" class=\"" + names[l].second + "\">\n";
        if (painted[l]) {
            out.append(svg, masked[element].first, masked[element].second - masked[element].first);
            done = masked[element].second;
            element++;
            if (done < svg.size() && svg[done] == '\n') out += svg[done++];
        }
        out += "</g>\n";
    }
    out.append(svg, done, std::string::npos);
    svg = std::move(out);
    return true;
}
