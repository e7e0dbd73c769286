// The subcommands of gbrtool. Each returns the process exit status:
// 0 success, 1 when the filter reports a failure, 2 for a usage error.
#pragma once

#include <string>
#include <vector>

using Arguments = std::vector<std::string>;

// One row of the command table, pairing the word typed on the command line with the function that
// carries it out. It is a plain aggregate with no constructor, which lets kCommands be filled with
// braces at compile time. The rows are filled by position, so swapping or inserting fields here
// means changing every row.
struct Command {
    // Points at a string literal that lives as long as the program, so nothing owns or frees it.
    // Match it by its characters, since comparing the pointers would not compare the words.
    const char* name;
    // A plain function pointer, so a new command must have exactly this signature and cannot be a
    // lambda with captures. The list must leave out the command's own word: RunConvert, for one,
    // counts each argument that is not an option as a file and wants two, so {"convert", "a.gbr",
    // "b.gbr"} would count as three and end in a usage error.
    int (*run)(const Arguments& args);
};

// These declarations have to come before kCommands, whose rows take the functions' addresses. For
// info, status 1 is also an answer about the input: the help text promises it when a file is not
// usable.
int RunInfo(const Arguments& args);
// By the help text an empty layer does not fail the command: it is left out of the stack with a
// line on stderr. RunConvert likewise goes on with an empty drawing after a warning.
int RunRender(const Arguments& args);
// The help text promises one JSON object per line and sends warnings about the file to stderr, so
// a script can read the objects line by line without meeting a warning among them.
int RunDump(const Arguments& args);
// Sorts the arguments into options and files, a lone "-" counting as a file, and loads the input
// before it opens the output, so both may name the same file. The save goes to the OutputFile's
// temporary path, and only status 1 from it leads on to Commit, which must succeed before success
// is printed. The request is zeroed first, so the counts of unwritten objects start at 0. Those
// counts give a warning after the commit and leave the status 0: counts of 2 and 1 in two slots
// are reported as 3 objects.
int RunConvert(const Arguments& args);
// Does not follow the usual meaning of the statuses: 1 says the revisions differ, and usage errors
// and failures alike return kDiffTrouble, so UsageError is called for its message alone. Both
// paths must be packages or both single files, which is checked, along with the output, before the
// filter library is opened. CompareRevisions allows a reach of tolerance / pixel size + 1 pixels:
// 0.1 mm at 0.05 mm per pixel gives 3, so ink 2 rows and 2 columns away (2.83 pixels) still counts
// as within it.
int RunDiff(const Arguments& args);

// Prints "gbrtool: <message>" and the usage hint; returns 2.
int UsageError(const std::string& message);

// Being inline and constexpr, the table can sit in a header and still be one object for the whole
// program. Its length comes from the initialiser and no null row ends it, so walk it with a
// range-for or std::size. A new command needs a declaration above, a row here and its own entry in
// kUsageText, which is written by hand and does not follow the table. Keep the names distinct, or
// a search by name could reach only one of the two rows.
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
    "  info FILE... [--json]\n"
    "      Say whether each FILE is usable Gerber and why not, and describe it:\n"
    "      units, coordinate format, extent in mm and in, objects by kind,\n"
    "      apertures and macros defined, undefined apertures used (with the D\n"
    "      code and line), polarity changes, whether it ends with M02, the\n"
    "      program that wrote it where the file names it, and its warnings.\n"
    "      --json prints the same as one JSON object (for several files\n"
    "      {\"files\": [...]}). Exit status 1 when a file is not usable.\n"
    "  render FILE[:COLOR[:OPACITY]]... -o OUT.png|OUT.svg|OUT.pdf|- [options]\n"
    "      Paint the files into one picture, stacked in the order given, each\n"
    "      in its colour and opacity (COLOR: #rrggbb, #rrggbbaa or a name such\n"
    "      as red, green, white, copper; OPACITY: 0 to 1 or a percentage).\n"
    "      A file without a colour gets one from the layer it is, read from its\n"
    "      %TF.FileFunction attribute or else its name: copper, solder mask\n"
    "      (half opaque), paste, silkscreen, outline, drill; another file the\n"
    "      filter's dark red. All layers share one frame, the extent of them\n"
    "      all; clear artwork erases within its own layer only; an empty layer\n"
    "      is left out (with a line on stderr). A PNG of any\n"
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
    "  diff OLD NEW -o DIFF.png|DIFF.svg [--dpi D] [--border LEN] [colours]\n"
    "      Overlay two revisions of a layer in one frame (the union of both\n"
    "      extents and the border, as render takes it) at D pixels per inch:\n"
    "      ink only OLD has in red, only NEW has in green, both have in grey,\n"
    "      on white; --old-color, --new-color, --both-color and --background\n"
    "      take other colours as render does. Without --dpi, 1000 dpi, lowered\n"
    "      to keep the longer side within 4000 pixels. A .svg holds the same\n"
    "      picture at the board's size in mm. Prints one line: the areas\n"
    "      added and removed in mm2 and the number of changed places (changes\n"
    "      within 0.25 mm of each other are one place). Exit status as diff's:\n"
    "      0 the same at this resolution, 1 different, 2 trouble.\n"
    "      Example: gbrtool diff v1/top.gtl v2/top.gtl -o top-diff.png --dpi 600\n"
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
    "\n"
    "Options:\n"
    "  -h, --help    show this help (also after a command)\n"
    "  --version     print gbrtool's version and the filter library it uses\n"
    "  --host-semantics\n"
    "      Load the way the host toolkit does (pen widths as device pixels,\n"
    "      no unit word) instead of the exact geometry gbrtool uses, for\n"
    "      render, dump, convert and diff. One file rendered with no stack\n"
    "      option is then made as it always was: a .png from the rows the\n"
    "      filter delivers in bitmap mode, a .svg at its pixel size.\n"
    "      Example: gbrtool render top.gtl --host-semantics -o top.png\n"
    "\n"
    "Warnings: Faults of a file the filter passes over (an undefined aperture,\n"
    "a missing M02) are printed on stderr by render, dump, convert and diff,\n"
    "one line each with the file and line, at most ten and then their number;\n"
    "they never change the exit status. info lists them all.\n"
    "\n"
    "Outputs: render, convert and diff write a file under a temporary name\n"
    "beside it (.NAME.XXXXXX) and rename it into place only when it is\n"
    "complete, keeping the mode of the file it replaces; on a failure, or\n"
    "when SIGINT, SIGTERM or SIGHUP ends gbrtool, the temporary file is\n"
    "removed and the older file stays as it was. A device or a pipe (such\n"
    "as /dev/null) and standard output are written to directly, never\n"
    "removed. So 'gbrtool convert a.gbr a.gbr' replaces a.gbr only with a\n"
    "whole file.\n"
    "\n"
    "Examples:\n"
    "  gbrtool info board.gbr\n"
    "      Is board.gbr usable, and what does it hold?\n"
    "  gbrtool info --json *.gbr\n"
    "      The same for every layer, as JSON for a script.\n"
    "  gbrtool render board.gbr -o board.png --width 2000\n"
    "      A picture 2000 pixels wide.\n"
    "  gbrtool render top.gtl top.gts top.gto board.gm1 --dpi 600 -o top.png\n"
    "      The top side's layers stacked in their usual colours at 600 dpi.\n"
    "  gbrtool render bottom.gbl bottom.gbo --mirror -o bottom.pdf\n"
    "      The bottom side as seen from below, as a PDF page of its size.\n"
    "  gbrtool render board.gbr -o board.svg\n"
    "      A vector picture.\n"
    "  gbrtool dump board.gbr --summary\n"
    "      How many lines, circles, polygons ... the drawing holds.\n"
    "  gbrtool convert board.gbr clean.gbr\n"
    "      Read board.gbr and write it out again as RS-274X.\n"
    "  gbrtool diff rev1/top.gbr rev2/top.gbr -o changes.png --dpi 600\n"
    "      What changed on the top copper between two revisions.\n"
    "  gbrtool --version\n"
    "      Which gbrtool this is and which filter library it uses.\n"
    "\n"
    "Exit status: 0 on success, 1 when the filter reports a failure (one line\n"
    "on stderr names the file and gives the reason in words and the status\n"
    "number, for example 'board.gbr: cannot open: No such file or directory\n"
    "(-14)' or 'notes.txt: not a Gerber file: no Gerber commands in it (0)'),\n"
    "2 for a usage error; diff exits as described above.\n"
    "\n"
    "Filter library: libgerberfilter.so is looked up beside gbrtool first, then\n"
    "on the library path (for an installed gbrtool, the lib folder beside its\n"
    "bin folder comes first there); GBRTOOL_FILTER names another one.\n";
