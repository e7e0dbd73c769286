// A fabrication package as gbrtool is given it: a folder, a zip file, or a
// list of files. Opening one lists its files (a zip's members are extracted
// into a temporary folder that the Package removes when it is destroyed) and
// finds its .gbrjob job file.
#pragma once

#include <string>
#include <vector>

#include "layer_id.h"

struct Package {
    std::vector<PackageFile> files;  // every file but the job file, in name order
    std::string jobText;             // the .gbrjob file's text, or empty
    std::string jobName;             // the .gbrjob file's name in the package, or empty
    std::string tempFolder;          // where a zip was extracted, or empty

    Package() = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    Package(Package&&) noexcept;
    Package& operator=(Package&&) noexcept;
    ~Package();
};

// Opens DIR, ZIP or FILES... False with the reason in words when a folder
// or zip cannot be read.
bool OpenPackage(const std::vector<std::string>& arguments, Package& package, std::string& error);

// Says on standard error why the package's job file is passed over, when
// it cannot be used (the layers are then identified without it).
void WarnOfUnusableJob(const Package& package);
