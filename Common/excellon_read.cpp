// The reader of Excellon drill text: lines of words (a letter and a number),
// a header between M48 and % (or M95) that sets units, number format and
// tools, and a body of tool changes, hits, repeats and slots to M30.
//
// Numbers without a decimal point take their place from the format: with
// leading zeros kept (LZ) the digits count from the left, the integer digits
// first; with trailing zeros kept (TZ) from the right, the decimal digits
// last. Where the file does not say which, the digits of its coordinates
// tell (leading zeros that appear are kept ones), and the format's defaults
// (inch 2:4, metric 3:3) give the counts; a warning says what was guessed.
// Every coordinate is converted into the drawing's unit, the first the file
// declares, as it is read.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Common/excellon.h"
#include "Common/excellon_reader.h"

namespace gbr::drill {

using namespace detail;

namespace {

// A coordinate in the unit being read, by the format in force.
bool CoordinateValue(const Reader& r, const NumberText& n, double& value) {
    if (n.dotted) return PlainValue(n.text, value);
    std::string_view digits = n.text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    double whole = 0.0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    if (result.ec != std::errc() || !std::isfinite(whole)) return false;
    const Drill& d = r.drill;
    const int32_t length = static_cast<int32_t>(digits.size());
    // Places after the point: the decimal digits (TZ), or what follows the
    // integer digits (LZ).
    const int32_t places = d.zeros == Zeros::kTrailing ? d.decimalDigits : length - d.integerDigits;
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    const int32_t magnitude = places >= 0 ? places : -places;
    const double ten = magnitude <= 12 ? kTens[magnitude] : std::pow(10.0, magnitude);
    value = places >= 0 ? whole / ten : whole * ten;
    if (negative) value = -value;
    return std::isfinite(value);
}

// ---- Words of a line ----------------------------------------------------------

struct Word {
    char letter;
    NumberText number;
};

// The words of a line, upper-cased; false when a character is neither a
// letter nor part of a number.
bool SplitWords(std::string_view s, std::vector<Word>& words) {
    words.clear();
    size_t at = 0;
    while (at < s.size()) {
        const char c = s[at];
        if (c == ' ' || c == '\t') {
            at++;
            continue;
        }
        const char letter = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (letter < 'A' || letter > 'Z') return false;
        at++;
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) at++;
        words.push_back({letter, TakeNumberText(s, at)});
    }
    return true;
}

int32_t WordInteger(const Word& w) {
    double v = 0.0;
    if (!w.number.valid || !PlainValue(w.number.text, v) || v < 0 || v > kMostToolNumber) return -1;
    return static_cast<int32_t>(v);
}

// A repeat's count: any number of digits, saturated far beyond any budget.
int64_t RepeatCount(Reader& r, const Word& w) {
    double v = 0.0;
    if (!w.number.valid || !PlainValue(w.number.text, v) || v < 0) {
        Warn(r, r.line, "a repeat count that is no number");
        return -1;
    }
    return v >= 1e18 ? int64_t{1000000000000000000} : static_cast<int64_t>(v);
}

// ---- Tools ---------------------------------------------------------------------

void SetDiameter(Reader& r, int32_t index, double diameter) {
    Tool& t = r.drill.tools[static_cast<size_t>(index)];
    if (t.sized && t.diameter != diameter * UnitFactor(r))
        Warn(r, r.line, "tool T" + std::to_string(t.number) + " is defined again with another diameter");
    t.diameter = diameter * UnitFactor(r);
    t.sized = true;
    t.defaulted = false;
}

// A T word and the parameters after it: a definition when it has C, else a
// tool change (T0 puts the tool away).
void ToolWords(Reader& r, const std::vector<Word>& words, size_t& i) {
    const int32_t number = WordInteger(words[i]);
    i++;
    double diameter = -1.0;
    while (i < words.size() && std::strchr("CFSBHZ", words[i].letter)) {
        if (words[i].letter == 'C' && !PlainValue(words[i].number.text, diameter))
            Warn(r, r.line, "a tool diameter that is no number");
        i++;
    }
    if (number < 0) {
        Warn(r, r.line, "a tool number that is no number");
        return;
    }
    if (diameter >= 0.0) {
        const int32_t index = AddTool(r, number);
        SetDiameter(r, index, diameter);
        if (!r.inHeader) r.tool = index;
        return;
    }
    // T0 puts the tool away, unless the file sized a tool 0 of its own.
    const int32_t known = FindTool(r, number);
    if (number == 0 && (known < 0 || !r.drill.tools[static_cast<size_t>(known)].sized)) {
        r.tool = -1;
        return;
    }
    r.tool = known >= 0 ? known : AddTool(r, number);
}

// ---- Holes and slots --------------------------------------------------------------

bool Charge(Reader& r, int64_t units) {
    if (units < 0 || units > r.budget - r.shapes) {
        r.drill.error = "more holes and slots than a file of its size may make";
        return false;
    }
    r.shapes += units;
    return true;
}

// The tool of a hit or slot: a hit before any tool change gets a tool of
// its own (T0, drawn at the default diameter).
int32_t ToolForShape(Reader& r) {
    if (r.tool >= 0) return r.tool;
    Warn(r, r.line, "a hole or slot before any tool was selected: drawn with tool T0");
    r.tool = AddTool(r, 0);
    return r.tool;
}

bool AddHole(Reader& r) {
    if (!Charge(r, 1)) return false;
    const int32_t tool = ToolForShape(r);
    const Hole hole{r.x + r.zeroX, r.y + r.zeroY, tool};
    r.drill.tools[static_cast<size_t>(tool)].hits++;
    r.drill.holeCount++;
    if (!r.sink) {
        r.drill.holes.push_back(hole);
        return true;
    }
    r.stopped = !r.sink->Take(r.drill, hole);
    return !r.stopped;
}

bool AddSlot(Reader& r, double x0, double y0, double x1, double y1, bool routed) {
    if (!Charge(r, 1)) return false;
    Slot s;
    s.x0 = x0 + r.zeroX;
    s.y0 = y0 + r.zeroY;
    s.x1 = x1 + r.zeroX;
    s.y1 = y1 + r.zeroY;
    s.tool = ToolForShape(r);
    s.routed = routed;
    r.drill.slots.push_back(s);
    r.drill.tools[static_cast<size_t>(s.tool)].slots++;
    return true;
}

// The centre of an arc from the start to (x1, y1) of radius a (the shorter
// way round for a positive radius, the longer for a negative one).
bool CentreFromRadius(double x0, double y0, double x1, double y1, double a, bool clockwise, double& cx,
                      double& cy) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double chord = std::hypot(dx, dy);
    const double radius = std::fabs(a);
    if (chord == 0.0 || !(radius > 0.0)) return false;
    const double half = chord / 2;
    const double h = radius > half ? std::sqrt(radius * radius - half * half) : 0.0;
    // The centre to the right of the chord for a short clockwise arc.
    double side = clockwise ? -1.0 : 1.0;
    if (a < 0) side = -side;
    cx = x0 + dx / 2 - side * h * dy / chord;
    cy = y0 + dy / 2 + side * h * dx / chord;
    return true;
}

// ---- Lines ------------------------------------------------------------------------

// Coordinates of a line, read in the unit in force and converted.
struct Point {
    bool hasX = false;
    bool hasY = false;
    double x = 0.0;
    double y = 0.0;
};

bool ReadCoordinate(Reader& r, const Word& w, Point& p) {
    (w.number.dotted ? r.dotted : r.undotted)++;
    double v = 0.0;
    if (!w.number.valid || !CoordinateValue(r, w.number, v)) {
        Warn(r, r.line, std::string("a coordinate ") + w.letter + " that is no number");
        return false;
    }
    v *= UnitFactor(r);
    if (w.letter == 'X') {
        p.hasX = true;
        p.x = v;
    } else {
        p.hasY = true;
        p.y = v;
    }
    return true;
}

// Moves the position to the point (incremental or absolute).
void MoveTo(Reader& r, const Point& p) {
    if (p.hasX) r.x = r.incremental ? r.x + p.x : p.x;
    if (p.hasY) r.y = r.incremental ? r.y + p.y : p.y;
}

bool Repeat(Reader& r, int64_t count, const Point& step) {
    if (count < 0) return true;
    if (!Charge(r, count)) return false;
    r.shapes -= count;  // AddHole charges each again
    for (int64_t k = 0; k < count; k++) {
        if (step.hasX) r.x += step.x;
        if (step.hasY) r.y += step.y;
        if (!AddHole(r)) return false;
    }
    return true;
}

// A routed move, cut or arc to the point.
bool Rout(Reader& r, const Point& p, double arcRadius, bool hasRadius, const Point& centre) {
    const double x0 = r.x;
    const double y0 = r.y;
    MoveTo(r, p);
    if (!r.toolDown || r.motion == 0) return true;
    if (r.motion == 1) return AddSlot(r, x0, y0, r.x, r.y, true);
    const bool clockwise = r.motion == 2;
    double cx = 0.0;
    double cy = 0.0;
    if (hasRadius) {
        if (!CentreFromRadius(x0, y0, r.x, r.y, arcRadius, clockwise, cx, cy)) {
            Warn(r, r.line, "an arc whose radius cannot join its ends: cut straight");
            return AddSlot(r, x0, y0, r.x, r.y, true);
        }
    } else if (centre.hasX || centre.hasY) {
        cx = x0 + centre.x;
        cy = y0 + centre.y;
    } else {
        Warn(r, r.line, "an arc without a radius or centre: cut straight");
        return AddSlot(r, x0, y0, r.x, r.y, true);
    }
    if (!AddSlot(r, x0, y0, r.x, r.y, true)) return false;
    Slot& s = r.drill.slots.back();
    s.cx = cx + r.zeroX;
    s.cy = cy + r.zeroY;
    s.arc = clockwise ? 1 : 2;
    return true;
}

// A number of at most 18 digits without a point ("-001000"): its value by
// the format; false for anything else, which the words reader takes.
bool FastCoordinate(Reader& r, std::string_view s, size_t& at, double& value) {
    bool negative = false;
    if (at < s.size() && (s[at] == '-' || s[at] == '+')) negative = s[at++] == '-';
    const size_t start = at;
    uint64_t whole = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') whole = whole * 10 + static_cast<uint64_t>(s[at++] - '0');
    const size_t digits = at - start;
    if (digits == 0 || digits > 18 || (at < s.size() && s[at] == '.')) return false;
    const Drill& d = r.drill;
    const int32_t places = d.zeros == Zeros::kTrailing ? d.decimalDigits : static_cast<int32_t>(digits) - d.integerDigits;
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    if (places < 0 || places > 12) return false;
    value = static_cast<double>(whole) / kTens[places];
    if (negative) value = -value;
    return true;
}

// A line of a hit alone ("X012345Y-001000", either coordinate) in drill
// mode: read without splitting it into words. False when it is anything
// else, with nothing done.
bool FastHit(Reader& r, std::string_view s, bool& ok) {
    if (r.motion != 5) return false;
    Point p;
    size_t at = 0;
    while (at < s.size()) {
        const char letter = static_cast<char>(s[at] >= 'a' ? s[at] - 32 : s[at]);
        if ((letter != 'X' || p.hasX || p.hasY) && (letter != 'Y' || p.hasY)) return false;
        at++;
        double v = 0.0;
        if (!FastCoordinate(r, s, at, v)) return false;
        (letter == 'X' ? p.x : p.y) = v * UnitFactor(r);
        (letter == 'X' ? p.hasX : p.hasY) = true;
    }
    r.undotted += (p.hasX ? 1 : 0) + (p.hasY ? 1 : 0);
    MoveTo(r, p);
    ok = AddHole(r);
    return true;
}

// What a body line asks for, gathered from its words.
struct BodyLine {
    Point first;         // the coordinates before a G85, or all of them
    Point second;        // after a G85
    Point centre;        // I and J
    double radius = 0.0;
    bool hasRadius = false;
    bool slot = false;   // G85
    bool zeroSet = false;
    bool patternRepeat = false;  // M02 with an offset
    int64_t repeat = -1;
};

bool MCode(Reader& r, int32_t code, BodyLine& b) {
    switch (code) {
        case 30: r.ended = true; return true;
        case 15: r.toolDown = true; return true;
        case 16: case 17: r.toolDown = false; return true;
        case 71: r.currentInch = false; break;
        case 72: r.currentInch = true; break;
        case 48: r.inHeader = true; return true;
        case 95: r.inHeader = false; return true;
        case 2: b.patternRepeat = true; return true;
        case 25: case 8: case 1:
            if (!r.patternWarned) Warn(r, r.line, "pattern repeats (M25, M01, M02, M08) are not repeated");
            r.patternWarned = true;
            return true;
        default: return true;  // M00, M06, M09 and others: nothing to draw
    }
    NoteUnit(r);
    return true;
}

void GCode(Reader& r, int32_t code, BodyLine& b) {
    switch (code) {
        case 0: case 1: case 2: case 3: r.motion = code; break;
        case 5: case 81: r.motion = 5; r.toolDown = false; break;
        case 85: b.slot = true; break;
        case 90: r.incremental = false; break;
        case 91: r.incremental = true; r.drill.incremental = true; break;
        case 93: b.zeroSet = true; break;
        default: break;  // G04 dwell, G40 to G42 compensation and others: nothing to draw
    }
}

bool RunBodyLine(Reader& r, BodyLine& b) {
    if (b.zeroSet) {
        r.zeroX = b.first.hasX ? b.first.x : 0.0;
        r.zeroY = b.first.hasY ? b.first.y : 0.0;
        return true;
    }
    if (b.patternRepeat) return true;
    if (b.repeat >= 0) return Repeat(r, b.repeat, b.first);
    const bool any = b.first.hasX || b.first.hasY;
    if (b.slot) {
        MoveTo(r, b.first);
        const double x0 = r.x;
        const double y0 = r.y;
        MoveTo(r, b.second);
        return AddSlot(r, x0, y0, r.x, r.y, false);
    }
    if (!any) return true;
    if (r.motion != 5) return Rout(r, b.first, b.radius, b.hasRadius, b.centre);
    MoveTo(r, b.first);
    return AddHole(r);
}

bool BodyWords(Reader& r, const std::vector<Word>& words) {
    BodyLine b;
    for (size_t i = 0; i < words.size() && !r.ended;) {
        const Word& w = words[i];
        switch (w.letter) {
            case 'T': ToolWords(r, words, i); continue;
            case 'X': case 'Y': ReadCoordinate(r, w, b.slot ? b.second : b.first); break;
            case 'I': case 'J': {
                double v = 0.0;
                if (w.number.valid && CoordinateValue(r, w.number, v)) {
                    if (w.letter == 'I') { b.centre.hasX = true; b.centre.x = v * UnitFactor(r); }
                    else { b.centre.hasY = true; b.centre.y = v * UnitFactor(r); }
                }
                break;
            }
            case 'A':
                b.hasRadius = w.number.valid && PlainValue(w.number.text, b.radius);
                if (b.hasRadius) b.radius *= UnitFactor(r);
                break;
            case 'G': GCode(r, WordInteger(w), b); break;
            case 'M': MCode(r, WordInteger(w), b); break;
            case 'R': b.repeat = RepeatCount(r, w); break;
            default: break;  // F, S, N and others: feeds, speeds, numbers
        }
        i++;
    }
    return RunBodyLine(r, b);
}

// ---- Header lines --------------------------------------------------------------------

// Header statements that are not words: true when the line was one.
bool HeaderStatement(Reader& r, std::string_view upper) {
    if (upper.rfind("INCH", 0) == 0 || upper.rfind("METRIC", 0) == 0) {
        UnitLine(r, upper);
        return true;
    }
    if (upper.rfind("ICI", 0) == 0) {
        r.incremental = upper.find("ON") != std::string_view::npos;
        if (r.incremental) r.drill.incremental = true;
        return true;
    }
    // FMAT,1 or 2 (both read alike here), VER, DETECT, ATC, OSTOP, BLKD,
    // R,... and the like: settings of the machine.
    static constexpr const char* kSettings[] = {"FMAT", "VER", "DETECT", "ATC", "OSTOP", "BLKD", "SBK", "SG",
                                                "TCST", "RUNTIME", "CP", "AFS", "NCSL", "R,", "/", "LEADER",
                                                "PARTNO", "ID"};
    for (const char* s : kSettings)
        if (upper.rfind(s, 0) == 0) return true;
    return false;
}

bool ReadLine(Reader& r, std::string_view raw, std::vector<Word>& words) {
    std::string_view text = Trim(raw);
    if (text.empty()) return true;
    if (text[0] == ';') {
        Comment(r, text.substr(1));
        return true;
    }
    // Hits, tool changes, G codes and repeats: words alone, read at once.
    const char first = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
    const bool digitNext = text.size() > 1 && text[1] >= '0' && text[1] <= '9';
    bool ok = true;
    if ((first == 'X' || first == 'Y') && FastHit(r, text, ok)) return ok;
    if (first == 'X' || first == 'Y' || ((first == 'T' || first == 'G' || first == 'R') && digitNext)) {
        if (SplitWords(text, words)) return BodyWords(r, words);
    }
    const std::string upper = Upper(text);
    if (upper == "%") {
        r.inHeader = false;
        return true;
    }
    if (upper == "M48") {
        r.inHeader = true;
        r.drill.hasHeader = true;
        return true;
    }
    if (HeaderStatement(r, upper)) return true;
    // A parenthesised remark, or an operator message (M47, M45): no drilling.
    if (upper[0] == '(' || upper.rfind("M47", 0) == 0 || upper.rfind("M45", 0) == 0) return true;
    if (!SplitWords(upper, words)) {
        Warn(r, r.line, "a line that is not understood: " + std::string(text.substr(0, 40)));
        return true;
    }
    return BodyWords(r, words);
}

// The lines of a text one after the other (CR, LF or both end a line).
class Lines {
public:
    Lines(const char* text, size_t length) : text_(text), length_(length) {}
    bool Next(std::string_view& line) {
        if (at_ >= length_) return false;
        size_t stop = at_;
        while (stop < length_ && text_[stop] != '\n' && text_[stop] != '\r') stop++;
        line = std::string_view(text_ + at_, stop - at_);
        // CR LF ends one line; a CR or an LF alone ends one too.
        at_ = stop + 1;
        if (stop + 1 < length_ && text_[stop] == '\r' && text_[stop + 1] == '\n') at_ = stop + 2;
        return true;
    }

private:
    const char* text_;
    size_t length_;
    size_t at_ = 0;
};

void FinishTools(Reader& r) {
    for (Tool& t : r.drill.tools) {
        if (t.sized || (t.hits == 0 && t.slots == 0)) continue;
        t.defaulted = true;
        Warn(r, t.line, "tool T" + std::to_string(t.number) + " is used but never sized: drawn " +
                            (r.drill.inch ? "0.0197 in" : "0.500 mm") + " across");
    }
}

// What the whole file says of its format before the body is read: its
// first unit, the zeros and digit counts it declares, and the digits of its
// coordinates.
struct Settings {
    bool unitSeen = false;
    bool inch = true;
    bool zerosGiven = false;
    Zeros zeros = Zeros::kTrailing;
    bool digitsGiven = false;
    int32_t integerDigits = 0;
    int32_t decimalDigits = 0;
    DigitStats stats;
};

Settings ReadSettings(const char* whole, size_t length) {
    Settings s;
    Drill scratch;
    Reader scan{scratch, 0};
    Lines lines(whole, length);
    for (std::string_view raw; lines.Next(raw);) {
        std::string_view text = Trim(raw);
        if (text.empty()) continue;
        if (text[0] == ';') {
            std::string_view comment = Trim(text.substr(1));
            const std::string upper = Upper(comment);
            if (upper.rfind("FILE_FORMAT", 0) == 0 || upper.rfind("FORMAT={", 0) == 0) FormatComment(scan, comment);
            continue;
        }
        const char first = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
        const bool declared = scan.zerosFromFile && scan.digitsFromFile;
        if (first != 'I' && first != 'M') {
            if (!declared) CountDigits(text, s.stats);
            continue;
        }
        const std::string upper = Upper(text);
        const bool unitLine = upper.rfind("INCH", 0) == 0 || upper.rfind("METRIC", 0) == 0;
        const bool unitCode = upper.find("M71") != std::string::npos || upper.find("M72") != std::string::npos;
        if (!s.unitSeen && (unitLine || unitCode)) {
            s.unitSeen = true;
            s.inch = unitLine ? upper[0] == 'I' : upper.find("M72") != std::string::npos;
        }
        if (unitLine) UnitLine(scan, upper);
        if (!unitLine && !declared) CountDigits(text, s.stats);
    }
    s.zerosGiven = scan.zerosFromFile;
    s.zeros = scratch.zeros;
    s.digitsGiven = scan.digitsFromFile;
    s.integerDigits = scratch.integerDigits;
    s.decimalDigits = scratch.decimalDigits;
    return s;
}

// A line only a drill file has: M48, a tool definition (T1C0.8, T01F00S00C0.2),
// a unit statement, FMAT, or Altium's format comment.
bool DrillSignature(std::string_view line) {
    const std::string upper = Upper(Trim(line));
    if (upper == "M48" || upper.rfind("FMAT,", 0) == 0 || upper.rfind(";FILE_FORMAT", 0) == 0) return true;
    if (upper == "INCH" || upper == "METRIC" || upper.rfind("INCH,", 0) == 0 || upper.rfind("METRIC,", 0) == 0)
        return true;
    if (upper.size() < 3 || upper[0] != 'T' || upper[1] < '0' || upper[1] > '9') return false;
    size_t at = 1;
    while (at < upper.size() && upper[at] >= '0' && upper[at] <= '9') at++;
    for (; at < upper.size(); at++) {
        const char c = upper[at];
        if (c == 'C') return at + 1 < upper.size() && (upper[at + 1] == '.' || (upper[at + 1] >= '0' && upper[at + 1] <= '9'));
        if (!std::strchr("FSBHZ.0123456789", c)) return false;
    }
    return false;
}

}  // namespace

bool LooksLikeDrill(const char* text, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i <= length; i++) {
        if (i < length && text[i] != '\n' && text[i] != '\r') {
            // Every Gerber command ends with '*'; no drill file has one.
            if (text[i] == '*') return false;
            continue;
        }
        if (DrillSignature(std::string_view(text + start, i - start))) return true;
        start = i + 1;
    }
    return false;
}

int32_t ReadDrill(const char* text, size_t length, const std::string& name, int64_t budget, Drill& drill,
                  HoleSink* sink) {
    drill = Drill{};
    Reader r{drill, std::min(budget, kMaxShapes)};
    r.sink = sink;
    const Settings settings = ReadSettings(text, length);
    // A hit takes a line of ten bytes or more.
    if (!sink) drill.holes.reserve(std::min<size_t>(length / 10, static_cast<size_t>(r.budget)));
    drill.inch = settings.inch;
    r.currentInch = settings.inch;
    r.unitSeen = settings.unitSeen;
    drill.integerDigits = settings.digitsGiven ? settings.integerDigits : settings.inch ? 2 : 3;
    drill.decimalDigits = settings.digitsGiven ? settings.decimalDigits : settings.inch ? 4 : 3;
    drill.digitsSource = settings.digitsGiven ? Source::kFile : Source::kDefault;
    r.digitsFromFile = settings.digitsGiven;
    drill.zeros = settings.zeros;
    drill.zerosSource = settings.zerosGiven ? Source::kFile : Source::kDefault;
    r.zerosFromFile = settings.zerosGiven;
    GuessFormat(r, settings.stats);
    // The first unit the whole file declares is the drawing's from the start.
    if (settings.unitSeen) drill.unitSource = Source::kFile;
    std::vector<Word> words;
    Lines lines(text, length);
    for (std::string_view line; !r.ended && lines.Next(line);) {
        if (r.line < INT32_MAX) r.line++;
        r.lineOffset = static_cast<int32_t>(std::min<ptrdiff_t>(line.data() - text, INT32_MAX));
        if (!ReadLine(r, line, words)) return r.stopped ? kDrillStopped : kDrillBudget;
    }
    drill.decimalPoints = r.undotted == 0 && r.dotted > 0;
    if (!drill.hasHeader) Warn(r, 0, "the file has no M48 header");
    drill.endsWithM30 = r.ended;
    if (!r.ended) Warn(r, 0, "the file does not end with M30");
    FinishTools(r);
    PlatingFromName(drill, name);
    if (drill.holeCount == 0 && drill.slots.empty()) return kDrillEmpty;
    return kDrillRead;
}

}  // namespace gbr::drill
