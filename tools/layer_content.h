// What a Gerber file's artwork says about its layer, where its attributes
// and name leave the question open: a layer of only thin strokes that close
// into loops is an outline; a mechanical layer with more than that (text,
// dimensions, a frame) is a drawing.
#pragma once

#include <string>
#include <vector>

#include "layer_id.h"
#include "layer_names.h"

// The strokes of a loaded layer, in millimetres.
struct LayerShape {
    bool loaded = false;
    bool hasExtent = false;
    double extent[4] = {0, 0, 0, 0};  // minX, minY, maxX, maxY of the artwork
    long strokes = 0;                 // lines, arcs and open polylines
    long filled = 0;                  // flashes, regions and other filled shapes
    long danglingEnds = 0;            // stroke ends that meet no other stroke
    double widestStroke = 0.0;        // mm
    bool hasLoops = false;            // some strokes close into loops
    double loopExtent[4] = {0, 0, 0, 0};  // the extent of those strokes' centre lines
};

// Loads the Gerber file at path through the filter and measures its strokes.
LayerShape MeasureLayer(const std::string& path);

// Whether shape is an outline: only thin strokes, every end meeting another.
bool LooksLikeOutline(const LayerShape& shape);

// Whether the candidate's loops hold every other measured layer (those not
// loaded are passed over), and at least one is there. With tight, the loops
// must also be about the others' size (a quarter larger each way at most,
// plus marginMm): a drawing's frame around a board is no outline.
bool EnclosesOthers(const LayerShape& candidate, const std::vector<LayerShape>& others, bool tight,
                    double marginMm = 5.0);

// The answer for a Gerber file once its content is seen: what the name said
// (id, how firmly: strength), confirmed or settled (an Altium mechanical
// layer: outline or drawing). A layer the name does not place whose
// artwork looks like an outline comes back "other", and a mechanical layer
// with loops and more besides comes back a drawing, each with its shape in
// candidate: it is the outline if its loops enclose the package's other
// layers (tightly, for the mechanical layer).
LayerIdentity ConfirmByContent(const std::string& path, const LayerIdentity& id, NameStrength strength,
                               LayerShape& candidate);
