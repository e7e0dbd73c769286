// Helpers shared by gbrtool's subcommands: opening the filter, loading a
// drawing through it, reporting failures, reading options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filterlib.h"
#include "host/records.h"

// Opens the filter; prints why it cannot on stderr. False on failure.
bool OpenFilter(FilterLibrary& filter);

// An engine drawing that is freed when the object goes.
class EngineDrawingHolder {
public:
    EngineDrawingHolder();
    ~EngineDrawingHolder();
    EngineDrawingHolder(const EngineDrawingHolder&) = delete;
    EngineDrawingHolder& operator=(const EngineDrawingHolder&) = delete;
    DrawingHandle* get() { return &handle_; }

private:
    DrawingHandle handle_;
};

// How render, dump and convert load unless --host-semantics asks for the
// host's way (DRAWING_GEOMETRY_HOST).
inline constexpr int32_t kToolGeometry = DRAWING_GEOMETRY_EXACT;

// fltLoad in drawing mode of file into drawing, with the geometry word
// given (DRAWING_GEOMETRY_*), filling report when one is given (a
// LoadReport with its size word set); returns its status.
int32_t LoadDrawing(const FilterLibrary& filter, const std::string& file, DrawingHandle* drawing,
                    int32_t geometry = DRAWING_GEOMETRY_HOST, LoadReport* report = nullptr);

// The name of an object kind as dump prints it ("line", "circle"), or null
// for a kind the engine does not name.
const char* ObjectKindName(int32_t kind);

// Prints "gbrtool: SUBJECT: <status in words> (<number>)" on stderr and
// returns 1, the exit status of a failure.
int ReportStatus(const std::string& subject, int32_t status, const std::string& detail = "");

// A positive pixel count from text ("1024"); false when it is not one.
bool ParsePixels(const std::string& text, int32_t& value);

// A finite number from the whole of text; false when it is not one.
bool ParseNumber(const std::string& text, double& value);

// A margin around artwork: a length or a share of the artwork's larger side.
struct Border {
    double value = 0.0;
    bool percent = false;  // else millimetres
};
// "0", "2mm", "0.1in" or "5%" (of the larger side of the artwork).
bool ParseBorder(const std::string& text, Border& border);
// The margin in mm around extent (minX, minY, maxX, maxY in mm).
double BorderMm(const Border& border, const double extent[4]);

// One word of a command line as the subcommands read options: "--name=value"
// gives the name and its value; any other word is its name alone. Take()
// makes the value available: the one after '=', else the next word, which
// index then moves past; false when there is none.
struct OptionWord {
    OptionWord(const std::vector<std::string>& args, size_t& index);
    bool Take();

    std::string name;
    std::string value;
    bool hasValue = false;  // "=value" was given

private:
    const std::vector<std::string>& args_;
    size_t& index_;
};

// Whether name ends with suffix, ignoring case (".png").
bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix);

// The one wording of an output that cannot be written, with the reason the
// system gave: "gbrtool: OUT: cannot create the file: No such file or
// directory (-14)" for kStatusOpenFailed, "... cannot write the file: ...
// (-5)" for a write that failed. Returns 1.
int ReportOutputFailure(const std::string& output, int32_t status, const std::string& reason);
