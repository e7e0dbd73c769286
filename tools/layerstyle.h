// How a layer of a render stack is painted: its colour and opacity, given
// on the command line as FILE:COLOR[:OPACITY] or chosen from what the layer
// is (layer_id.h).
#pragma once

#include <cstdint>
#include <string>

#include "layer_id.h"


// A colour as 0xRRGGBB and an opacity in [0, 1].
struct LayerStyle {
    uint32_t rgb = 0xC80000;
    double opacity = 1.0;
};

// The style of a layer of the given identity; unknownIndex counts the
// layers of no known colour (drawings and others) before it (the first gets the filter's own dark red, the
// others colours of their own).
LayerStyle DefaultStyle(const LayerIdentity& identity, int unknownIndex);
// Whether DefaultStyle gives the layer a colour of its type's own.
bool HasTypeColour(const LayerIdentity& identity);

// "#RRGGBB", "#RRGGBBAA" (the alpha byte sets opacity) or a name (red,
// green, copper, ...). False when text is none of these.
bool ParseColour(const std::string& text, uint32_t& rgb, double* opacity);
// "0.6" or "60%"; false unless within 0 to 1.
bool ParseOpacity(const std::string& text, double& opacity);
// Why text is no opacity ("the opacity '2' is out of range: ..."), and why
// it is no colour, with the names there are.
std::string OpacityProblem(const std::string& text);
std::string ColourProblem(const std::string& text);

// Splits a stack argument FILE[:COLOR[:OPACITY]] (an argument that names an
// existing file is a file whatever it holds). Empty colour or opacity text
// means the default. False with a reason when the colour or opacity cannot
// be read.
bool SplitLayerArgument(const std::string& argument, std::string& file, std::string& colour, std::string& opacity);
