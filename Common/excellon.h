// Excellon (NC drill) files: the reader of their text into holes and slots,
// and the plotting of those into a drawing with the Gerber reader's shapes.
// The reader uses the standard library only and touches no host service, so
// that a tool may read a drill file's facts with the filter's own rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gbr::drill {

// How a number without a decimal point is read.
enum class Zeros : int32_t {
    kLeading,   // leading zeros kept (LZ): the digits count from the left
    kTrailing,  // trailing zeros kept (TZ): the digits count from the right
};

// Where a fact of the format came from.
enum class Source : int32_t { kFile, kGuessed, kDefault };

// What a drill file or a tool says of plating.
enum class Plating : int32_t { kUnknown = 0, kPlated = 1, kNonPlated = 2, kMixed = 3 };

struct Tool {
    int32_t number = 0;
    double diameter = 0.0;  // in the drill's unit
    bool sized = false;     // the file gave the diameter (a definition or a table comment)
    bool defaulted = false; // used but never sized: kDefaultDiameterMm
    Plating plating = Plating::kUnknown;
    int64_t hits = 0;
    int64_t slots = 0;
    int32_t line = 0;       // where it was defined or first used
};

struct Hole {
    double x = 0.0;
    double y = 0.0;
    int32_t tool = 0;  // index into Drill::tools
};

// A slot: a straight stroke from (x0, y0) to (x1, y1), or an arc about
// (cx, cy) turning clockwise or counter-clockwise from the first point to
// the second, of the tool's width with round ends.
struct Slot {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    int32_t arc = 0;  // 0 straight, 1 clockwise, 2 counter-clockwise
    int32_t tool = 0;
    bool routed = false;  // cut by a rout (M15 ... M16), not a drilled G85 slot
};

// A file attribute of KiCad's comment form "; #@! TF.FileFunction,Plated,1,2,PTH".
struct Attribute {
    std::string name;   // ".FileFunction"
    std::string value;  // "Plated,1,2,PTH"
    int32_t offset = 0; // of its line in the file
};

struct Warning {
    int32_t line = 0;  // 0: the file as a whole
    std::string text;
};

struct Drill {
    bool inch = true;  // the drawing's unit: that of the first unit the file declares
    Source unitSource = Source::kDefault;
    int32_t integerDigits = 2;
    int32_t decimalDigits = 4;
    Source digitsSource = Source::kDefault;
    Zeros zeros = Zeros::kTrailing;
    Source zerosSource = Source::kDefault;
    bool decimalPoints = false;  // every coordinate had a decimal point
    bool incremental = false;    // any part of the body was read incrementally
    bool hasHeader = false;
    bool endsWithM30 = false;
    Plating plating = Plating::kUnknown;
    Source platingSource = Source::kDefault;  // kGuessed: from the file's name
    std::vector<Tool> tools;
    std::vector<Hole> holes;   // empty when a HoleSink took them
    int64_t holeCount = 0;
    std::vector<Slot> slots;
    std::vector<Attribute> attributes;  // TF attributes of KiCad's comments
    std::string generator;
    std::vector<Warning> warnings;
    std::string error;  // why the file cannot be read, when ReadDrill fails
};

// The diameter a tool that is used but never sized is drawn with.
inline constexpr double kDefaultDiameterMm = 0.5;
// The most hits, slots and slot segments a drill may hold in all: a file of
// its size's share of the geometry budget, charged by ReadDrill as it reads.
inline constexpr int64_t kMaxShapes = int64_t{1} << 26;

// Whether the text (the file's first bytes) is an Excellon drill file: no
// Gerber command ends with '*' before a line that only a drill file has
// (M48, a tool definition such as T1C0.8, INCH or METRIC, FMAT, or
// Altium's ;FILE_FORMAT=).
bool LooksLikeDrill(const char* text, size_t length);

// Statuses of ReadDrill.
inline constexpr int32_t kDrillRead = 1;
inline constexpr int32_t kDrillEmpty = 0;        // nothing to drill
inline constexpr int32_t kDrillUnreadable = -9;  // not a drill file that can be read (error says why)
inline constexpr int32_t kDrillBudget = -16;     // more holes and slots than the budget allows

// Takes each hole as it is read, in place of Drill::holes (a load draws it
// at once instead of keeping it): false stops the read.
class HoleSink {
public:
    virtual bool Take(const Drill& drill, const Hole& hole) = 0;

protected:
    ~HoleSink() = default;
};
// The read was stopped by the sink.
inline constexpr int32_t kDrillStopped = -1;

// Reads the whole text of a drill file named name (the name says plating
// when nothing in the file does). budget is how many holes, slots and slot
// segments it may make; every coordinate ends in the drawing's unit. With a
// sink, the holes go to it and Drill::holes stays empty.
int32_t ReadDrill(const char* text, size_t length, const std::string& name, int64_t budget, Drill& drill,
                  HoleSink* sink = nullptr);

// The tool's diameter as the holes are drawn.
inline double DrawnDiameter(const Drill& drill, const Tool& tool) {
    if (tool.sized) return tool.diameter;
    return drill.inch ? kDefaultDiameterMm / 25.4 : kDefaultDiameterMm;
}

}  // namespace gbr::drill
