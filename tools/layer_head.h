// What the top of a file says about the layer it holds: its X2 file
// function (%TF.FileFunction, the G04 #@! TF. form, the ; #@! TF. form of
// drill files), the layer name some programs write inside (%LN, gEDA and
// pcb-rnd's "G04 Title:" comment, Mentor's "G04 Layer :"), Altium's copper
// layer number comment, and whether it is Gerber or Excellon.
#pragma once

#include <string>

struct FileHead {
    bool readable = false;     // the file could be opened and read
    std::string fileFunction;  // the .FileFunction attribute's value, or empty
    std::string layerName;     // a name the file gives its layer, or empty
    int copperOrder = 0;       // Altium's Layer_Physical_Order comment: copper layer N (1 the top), or 0
    bool gerber = false;       // Gerber commands (FS, MO, AD, G04 ... *)
    bool excellon = false;     // an Excellon drill program, as the filter's drill reader tells one
    int excellonPlated = -1;   // what its header comments say: 1 plated, 0 not, -1 neither or both
    bool excellonMixed = false;  // they say both
};

// Reads the first bytes of the file at path (attributes, units and the
// header sit at the top).
FileHead ReadFileHead(const std::string& path);

// The same from text already read.
FileHead ReadFileHeadText(const std::string& text);
