// gbrtool diff OLD_DIR NEW_DIR: two packages of a board compared layer by
// layer. Files are paired by name (their path below the folder); each pair
// is compared as gbrtool diff compares two files, with a picture per
// changed layer in the -o folder. A file that is not Gerber is compared by
// its bytes. One line per layer and a total; exit status 0 when every
// layer is the same, 1 when one differs or is in one package only, 2 when
// one could not be compared.
#pragma once

#include "diff_layer.h"

int DiffPackages(const FilterLibrary& filter, const DiffOptions& options);
