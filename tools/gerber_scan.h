// A quick read of a Gerber file's text for the facts a person asks about
// that a loaded drawing does not keep: units and coordinate format as the
// file declares them, its attributes and comments naming the program that
// wrote it, the apertures and macros it defines, the aperture numbers it
// selects (with the line of each use of an undefined one), and whether it
// ends with M02. It does not draw anything; the filter does that.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct GerberScan {
    struct Aperture {
        int code = 0;          // the D code
        std::string shape;     // C, R, O, P or a macro's name
        std::string modifiers; // the text after the comma, "0.5X0.3"
        int line = 0;
    };
    struct UndefinedUse {
        int code = 0;
        int line = 0;   // the first use
        int uses = 0;   // selections of it
    };

    std::string units;       // "mm" or "inch" as declared (%MO, else G70/G71); empty when neither
    std::string format;      // the FS command's text after FS ("LAX34Y34"); empty when none
    int integerDigits = 0;   // of the X coordinate
    int decimalDigits = 0;
    std::string zeroOmission;  // "leading" or "trailing"
    std::string notation;      // "absolute" or "incremental"
    std::map<std::string, std::string> fileAttributes;  // %TF.Name,value*% (G04 #@! TF. too)
    std::string generator;     // the program that wrote the file, where it says so
    std::vector<Aperture> apertures;     // in the order of definition
    std::vector<std::string> macros;     // names, in the order of definition
    std::vector<UndefinedUse> undefined; // in the order of first use
    int polarityChanges = 0;   // %LP commands
    int blocks = 0;            // data blocks outside parameters
    bool gerberCommands = false;  // anything a Gerber file is made of (FS, MO, AD, D or M codes)
    bool endsWithM02 = false;  // the last data block is M02
    int64_t bytes = 0;
};

// Reads the file at path. False when it cannot be read; error is the
// operating system's reason ("No such file or directory").
bool ScanGerberFile(const std::string& path, GerberScan& scan, std::string& error);

// Reads only the last blocks of the file: sets endsWithM02.
bool ScanGerberTail(const std::string& path, GerberScan& scan, std::string& error);

// The scanner ScanGerberFile feeds piece by piece; it keeps its state
// between pieces, so a block may be split anywhere.
class GerberScanner {
public:
    explicit GerberScanner(GerberScan& scan) : scan_(scan) {}
    void Feed(const char* text, size_t size);
    void Finish();

private:
    void Block();
    void DataBlock(std::string_view block, int line);
    void Select(int code, int line);
    void Comment(const std::string& text);
    void Parameter(const std::string& block, int line);
    void Attribute(const std::string& text);

    GerberScan& scan_;
    std::string block_;
    int line_ = 1;
    int blockLine_ = 0;
    int lastSelected_ = -1;
    bool inParameter_ = false;
    bool inMacro_ = false;      // inside %AM...%: blocks are its primitives
    bool firstInParameter_ = false;
    std::map<int, bool> defined_;
    std::map<int, size_t> undefinedIndex_;
    std::string unitsFromG_;        // G70/G71, used when no %MO declares the units
    std::string commentGenerator_;  // from a G04 comment, used when no attribute names one
};
