// The layers of a stack's SVG page as groups a script or a style sheet can
// find: each layer's element, as Cairo writes it, wrapped in
// <g id="top-copper" class="copper top">, named by the layer's type and side.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "layer_id.h"

// The id and class of each layer's group: "top-copper" and "copper top",
// "inner-copper-3" and "copper inner", "outline" and "outline all",
// "drill" and "drill plated"; an id that would repeat is numbered
// ("top-copper-1", "top-copper-2").
std::vector<std::pair<std::string, std::string>> LayerGroupNames(const std::vector<LayerIdentity>& layers);

// Wraps the top-level elements of the page's body that Cairo painted
// through a mask, one per painted layer in paint order, in their groups
// (a layer not painted, such as one of opacity 0, gets an empty group at
// its place). False, and svg unchanged, when the page does not hold one
// such element per painted layer.
bool GroupLayerElements(std::string& svg, const std::vector<LayerIdentity>& layers, const std::vector<bool>& painted);
