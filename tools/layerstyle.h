// What a Gerber file in a render stack is (copper, mask, silkscreen, ...)
// and how it is painted: its colour and opacity, given on the command line
// as FILE:COLOR[:OPACITY] or chosen from what the file is.
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"

enum class LayerFunction { kUnknown, kCopper, kSolderMask, kPaste, kLegend, kProfile, kDrill };

// The layer's side where the file says it.
enum class LayerSide { kUnknown, kTop, kBottom, kInner };

struct LayerKind {
    LayerFunction function = LayerFunction::kUnknown;
    LayerSide side = LayerSide::kUnknown;
    int32_t unit = 0;  // DRAWING_UNIT_* from %MO / G70 / G71 near the top, 0 when none is seen
};

// The layer a loaded file is, from its load's report: its %TF.FileFunction
// attribute (also in the G04 #@! form older exporters write) and its unit;
// where the file does not name its function, the file name decides (KiCad,
// Altium, Eagle and Protel names).
LayerKind RecogniseLayer(const std::string& path, const LoadReport& report);
// The function a file name alone suggests.
LayerKind KindFromName(const std::string& path);
// The function a FileFunction attribute's value names ("Copper,L1,Top").
LayerKind KindFromFileFunction(const std::string& value);

// A colour as 0xRRGGBB and an opacity in [0, 1].
struct LayerStyle {
    uint32_t rgb = 0xC80000;
    double opacity = 1.0;
};

// The style of a layer of the given kind; unknownIndex counts the layers of
// unknown kind before it (the first gets the filter's own dark red, the
// others colours of their own).
LayerStyle DefaultStyle(const LayerKind& kind, int unknownIndex);

// "#RRGGBB", "#RRGGBBAA" (the alpha byte sets opacity) or a name (red,
// green, copper, ...). False when text is none of these.
bool ParseColour(const std::string& text, uint32_t& rgb, double* opacity);
// "0.6" or "60%"; false unless within 0 to 1.
bool ParseOpacity(const std::string& text, double& opacity);

// Splits a stack argument FILE[:COLOR[:OPACITY]] (an argument that names an
// existing file is a file whatever it holds). Empty colour or opacity text
// means the default. False with a reason when the colour or opacity cannot
// be read.
bool SplitLayerArgument(const std::string& argument, std::string& file, std::string& colour, std::string& opacity);
