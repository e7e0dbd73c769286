// The subcommands of gbrtool. Each returns the process exit status:
// 0 success, 1 when the filter reports a failure, 2 for a usage error.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    int (*run)(const Arguments& args);
};

int RunInfo(const Arguments& args);
int RunRender(const Arguments& args);
int RunDump(const Arguments& args);
int RunConvert(const Arguments& args);
int RunDiff(const Arguments& args);

// Prints "gbrtool: <message>" and the usage hint; returns 2.
int UsageError(const std::string& message);

inline constexpr Command kCommands[] = {
    {"info", RunInfo},
    {"render", RunRender},
    {"dump", RunDump},
    {"convert", RunConvert},
    {"diff", RunDiff},
};

// Also the source of the manual page (cmake/manpage.cpp): a line "Label:"
// opens a section, two-space lines are its items, six-space lines explain them.
inline constexpr const char* kUsageText =
    "Usage: gbrtool COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads Gerber RS-274X artwork through the Gerber filter library.\n"
    "\n"
    "Commands:\n"
    "  info FILE\n"
    "      Check whether FILE is usable Gerber and describe it.\n"
    "  render FILE -o OUT.png [--width W] [--height H] [--antialias]\n"
    "      Paint FILE into a picture. A .png is made from the rows the filter\n"
    "      delivers in bitmap mode; a .svg is painted from the loaded drawing.\n"
    "      The drawing is fitted into W x H pixels with its aspect kept. With\n"
    "      only one of --width and --height the other follows the drawing's\n"
    "      aspect; with neither the picture is 1024 pixels wide. --antialias\n"
    "      blends edges; without it every pixel is one colour, as on film.\n"
    "      Prints where the picture was written.\n"
    "  dump FILE [--summary]\n"
    "      Print every object of the loaded drawing as one JSON object per\n"
    "      line (keys: layer, layer_name, kind, code, the kind's geometry, pen,\n"
    "      pen_color, brush_color, rotation, types; see README.md).\n"
    "      --summary prints a 'kind count' line per kind and 'total N'.\n"
    "  convert IN.gbr OUT.gbr\n"
    "      Load IN and write the drawing back out as RS-274X (fltSave).\n"
    "\n"
    "Options:\n"
    "  -h, --help    show this help\n"
    "\n"
    "Exit status: 0 on success, 1 when the filter reports a failure (one line\n"
    "on stderr gives the status in words and number, for example\n"
    "'not a Gerber text file (-9)'), 2 for a usage error.\n"
    "\n"
    "Filter library: libgerberfilter.so is looked up beside gbrtool first, then\n"
    "on the library path (for an installed gbrtool, the lib folder beside its\n"
    "bin folder comes first there); GBRTOOL_FILTER names another one.\n";
