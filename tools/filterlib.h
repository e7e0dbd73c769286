// Opens the filter library the way the host toolkit does: with dlopen,
// looking beside the executable first.
#pragma once

#include <string>

#include "host/filter.h"

struct FilterLibrary {
    void* handle = nullptr;
    FilterLoadFunction load = nullptr;
    FilterInfoFunction info = nullptr;
    FilterSaveFunction save = nullptr;
    std::string path;   // where it was found
    std::string error;  // why it could not be opened

    bool Open();
    ~FilterLibrary();
};

// The status a filter call returned, in words and with its number:
// "not a Gerber text file (-9)".
std::string StatusText(int status);
