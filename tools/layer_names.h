// What a layer's name says it is, by the naming conventions of the CAD
// programs that write fabrication packages: KiCad (old and new), Altium and
// Protel, Eagle, DipTrace, gEDA and pcb-rnd, PADS, OrCAD and Allegro,
// EasyEDA, Fritzing, Target3001, Mentor/Siemens, Zuken and Upverter. The
// same words also read the layer names some programs write inside the file
// (%LN, a "G04 Title:" comment).
#pragma once

#include <string>

#include "layer_id.h"

// How firmly a name places its layer.
enum class NameStrength {
    kNone,        // the name says nothing
    kWeak,        // only a side word ("top.gbr") or a copper group number
    kMechanical,  // an Altium mechanical layer (.GM1): an outline or a drawing, as the content shows
    kStrong,      // a layer word or extension of a known convention
};

// The identity a file name (its last path component is read) suggests, with
// from = kName. Side, index and plating are filled in where the name says.
NameStrength IdentityFromFileName(const std::string& name, LayerIdentity& identity);

// The identity words alone suggest ("top silk", "bottom_copper", "Intern").
NameStrength IdentityFromLayerWords(const std::string& words, LayerIdentity& identity);

// The plating a drill file's name says: 1 plated ("PTH", "plated-drill"),
// 0 not plated ("NPTH", "unplated"), -1 when it says neither.
int PlatingFromName(const std::string& name);
