// gbrtool diff OLD NEW of two packages (folders or zip files, opened by
// OpenPackage): the board compared layer by layer. Files are paired by
// what they are (IdentifyLayers: a copper top with a copper top, where
// each is the only one of its kind in its package), the rest by name (the
// path inside the package); each pair is compared as gbrtool diff compares
// two files, with a picture per changed layer in the -o folder. A file that
// is neither Gerber nor a drill file is compared by its bytes. One line per layer and a total; exit status 0 when every
// layer is the same, 1 when one differs or is in one package only, 2 when
// one could not be compared.
#pragma once

#include "diff_layer.h"

int DiffPackages(const FilterLibrary& filter, const DiffOptions& options);
