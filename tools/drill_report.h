// What gbrtool says of an Excellon drill file: the facts of its text, read
// with the filter's own drill reader (Common/excellon_read.cpp, built into
// the tool as well), for info, for the warnings a load passes over and for
// the words of a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/excellon.h"
#include "load_report.h"

// Whether the file is a drill file as the filter decides it (its first
// kilobyte of text; a line cut there is not looked at).
bool IsDrillFileName(const std::string& file);

// Reads the file's text as the filter does; false, with error, when it
// cannot be opened or read.
bool ReadDrillFile(const std::string& file, gbr::drill::Drill& drill, int32_t& status, std::string& error);

// The reader's warnings as gbrtool prints them.
std::vector<FileWarning> DrillWarnings(const gbr::drill::Drill& drill);

// Why a drill file failed to load: "Excellon drill file: no holes or slots
// in it (0)".
std::string DrillFailureText(const std::string& file, int32_t status);

struct FilterLibrary;
// gbrtool info of a drill file: its lines (or, with json, its JSON object)
// appended to out; false, with reason, when the file is not usable.
bool DescribeDrill(const FilterLibrary& filter, const std::string& file, bool json, std::string& out,
                   std::string& reason);
