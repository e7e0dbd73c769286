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

// Prints "gbrtool: <message>" and the usage hint; returns 2.
int UsageError(const std::string& message);

inline constexpr Command kCommands[] = {
    {"info", RunInfo},
    {"render", RunRender},
    {"dump", RunDump},
    {"convert", RunConvert},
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
    "  render FILE[:COLOR[:OPACITY]]... -o OUT.png|OUT.svg|OUT.pdf|- [options]\n"
    "      Paint the files into one picture, stacked in the order given, each\n"
    "      in its colour and opacity (COLOR: #rrggbb, #rrggbbaa or a name such\n"
    "      as red, green, white, copper; OPACITY: 0 to 1 or a percentage).\n"
    "      A file without a colour gets one from the layer it is, read from its\n"
    "      %TF.FileFunction attribute or else its name: copper, solder mask\n"
    "      (half opaque), paste, silkscreen, outline, drill; another file the\n"
    "      filter's dark red. All layers share one frame, the extent of them\n"
    "      all; clear artwork erases within its own layer only. A PNG of any\n"
    "      size is painted and written band by band; SVG and PDF pages have\n"
    "      the board's physical size. Prints where the picture was written.\n"
    "      Example: gbrtool render top.gtl top.gts:green:0.4 top.gto\n"
    "      board.gm1:yellow --dpi 600 --border 1mm -o board.png\n"
    "  dump FILE [--summary] [--host-semantics]\n"
    "      Print every object of the loaded drawing as one JSON object per\n"
    "      line (keys: layer, layer_name, kind, code, the kind's geometry, pen,\n"
    "      width (the true width in drawing units, for exact loads only),\n"
    "      pen_color, brush_color, rotation, types; see README.md).\n"
    "      --summary prints a 'kind count' line per kind and 'total N'.\n"
    "  convert IN.gbr OUT.gbr [--host-semantics]\n"
    "      Load IN and write the drawing back out as RS-274X (fltSave).\n"
    "\n"
    "Render options:\n"
    "  --width W, --height H\n"
    "      Fit the artwork into W x H pixels, aspect kept; with one of them the\n"
    "      other follows the artwork; with neither the picture is 1024 wide.\n"
    "      Example: --width 2000\n"
    "  --dpi N\n"
    "      N pixels per inch of the board instead. Example: --dpi 600\n"
    "  --border LEN\n"
    "      A margin around the artwork: a length (2mm, 0.1in), a share of its\n"
    "      larger side (5%) or 0, the default. Example: --border 1mm\n"
    "  --background COLOR\n"
    "      The colour under the layers, black by default. Example:\n"
    "      --background white\n"
    "  --mirror\n"
    "      The bottom view: left and right swapped.\n"
    "  --antialias\n"
    "      Blend edges; without it every pixel is one colour, as on film.\n"
    "  -o -, --format FORMAT\n"
    "      -o - writes the picture to standard output; --format png, svg or\n"
    "      pdf says which (png by default there; else the name's ending).\n"
    "      Example: gbrtool render top.gtl -o - --format svg > top.svg\n"
    "  --host-semantics\n"
    "      Load the host's way (integer pens painted as device pixels), for\n"
    "      render, dump and convert. One file with no stack option is then\n"
    "      rendered as it always was: a .png from the rows the filter delivers\n"
    "      in bitmap mode, a .svg at its pixel size.\n"
    "      Example: gbrtool render top.gtl --host-semantics -o top.png\n"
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
