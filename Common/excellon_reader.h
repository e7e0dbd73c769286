// The parts of the drill reader that its modules share: the reader's
// state as it goes through a file, and the helpers both the body
// (excellon_read.cpp) and the header statements (excellon_header.cpp) use.
// Internal to the filter; the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Common/excellon.h"

namespace gbr::drill::detail {

inline constexpr double kMmPerInch = 25.4;
inline constexpr size_t kMaxWarnings = 1000;
// The largest tool number a file may use (T0 to T1000000).
inline constexpr int32_t kMostToolNumber = 1000000;

// What the coordinates of a file look like, for guessing its format.
struct DigitStats {
    int64_t leadingZero = 0;   // tokens of two digits or more that begin with 0
    int64_t trailingZero = 0;  // tokens of two digits or more that end with 0 and begin otherwise
    int32_t longest = 0;
    int64_t undotted = 0;
    int64_t dotted = 0;
};

// The reader's state while it goes through the body.
struct Reader {
    Drill& drill;
    int64_t budget;
    int32_t line = 0;
    int32_t lineOffset = 0;  // of the line being read, in bytes from the file's start
    bool inHeader = false;
    bool ended = false;
    bool unitSeen = false;
    bool currentInch = true;   // the unit of the numbers being read
    bool digitsFromFile = false;
    bool zerosFromFile = false;
    bool incremental = false;
    int32_t tool = -1;         // index into drill.tools
    double x = 0.0;            // the position, drawing units, before the zero set
    double y = 0.0;
    double zeroX = 0.0;        // G93
    double zeroY = 0.0;
    int32_t motion = 5;        // 5 drill (G05), 0 rout move, 1 linear, 2 clockwise, 3 counter-clockwise
    bool toolDown = false;
    Plating typeComment = Plating::kUnknown;  // Altium ;TYPE= or KiCad TA.AperFunction for the next tools
    bool patternWarned = false;
    int64_t shapes = 0;
    HoleSink* sink = nullptr;
    bool stopped = false;  // the sink refused a hole
    int64_t dotted = 0;    // coordinates with a decimal point, and without
    int64_t undotted = 0;
    // Entry n: 1 + the index in drill.tools of tool number n (0: none), so
    // that a file of a million tools is not searched through at every tool
    // change. Tool numbers run from 0 to 10^6; the table grows to the
    // largest met.
    std::vector<int32_t> toolIndex{};
};

// A number word's text: an optional sign, digits, an optional point.
struct NumberText {
    std::string_view text;
    bool dotted = false;
    bool valid = false;
};

std::string_view Trim(std::string_view s);
std::string Upper(std::string_view s);
// A warning at the line (0: the file as a whole); at most kMaxWarnings kept.
void Warn(Reader& r, int32_t line, std::string text);
// What a value in the unit being read is multiplied by for the drawing's.
double UnitFactor(const Reader& r);
// The number at s[at] (a sign, digits, a point); at moves past it.
NumberText TakeNumberText(std::string_view s, size_t& at);
// A plain number ("0.800", ".5", "12").
bool PlainValue(std::string_view text, double& value);
// The index of tool number in the drill's tools, or -1; AddTool adds it
// when it is new.
int32_t FindTool(const Reader& r, int32_t number);
int32_t AddTool(Reader& r, int32_t number);

// ---- Header statements (excellon_header.cpp) ----------------------------------

// After a unit statement or code: the first is the drawing's.
void NoteUnit(Reader& r);
// INCH or METRIC with its zeros and digit counts ("METRIC,LZ,000.000").
void UnitLine(Reader& r, std::string_view upper);
// ;FILE_FORMAT=2:4 or ;FORMAT={2:4/ ...}.
void FormatComment(Reader& r, std::string_view text);
// A comment's text after the ';'.
void Comment(Reader& r, std::string_view text);
// The digits of a line's coordinates, for GuessFormat.
void CountDigits(std::string_view line, DigitStats& stats);
// Settles what the file left unsaid from the digits of its coordinates.
void GuessFormat(Reader& r, const DigitStats& stats);
// The plating the tools say, else the file's name.
void PlatingFromName(Drill& d, const std::string& name);

}  // namespace gbr::drill::detail
