// The load report (LoadReport, host/records.h) as a parse fills it: the
// reader's handlers note what they read here, with the byte offset of the
// command, and FinishReport turns the offsets into lines and packs every
// entry and string into the one kernel block the host releases.
//
// Every Note function is a no-op when the load asked for no report
// (context.report is null), so a parse reads the same with or without one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/records.h"

namespace gbr {

struct ParserContext;
struct Aperture;

// A growable array in a kernel block.
template <class T>
struct NoteList {
    T* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Entries as they are noted: offsets into the file (turned into lines at
// the end) and offsets of their text and values in the arena.
struct ApertureNote {
    int32_t code, offset, shape, modifierCount;
    size_t modifiersAt;  // in the arena, 8-aligned
    size_t macroAt;      // in the arena; SIZE_MAX when none
};
struct MacroNote {
    int32_t offset;
    size_t nameAt;
};
struct UndefinedNote {
    int32_t code, offset, selections;
};
struct AttributeNote {
    int32_t offset;
    size_t nameAt, valueAt;
};
struct WarningNote {
    int32_t kind, offset, code, count;
};

struct ReportBuilder {
    LoadReport* report = nullptr;  // the host's record
    int32_t fileBytes = 0;
    bool failed = false;           // a block could not be had: the load fails for memory
    int32_t firstUnit = 0;         // DRAWING_UNIT_* of the first unit command
    int32_t pendingM = 0;          // after "M0": 1; after "M2": 2 (the next character decides)
    NoteList<ApertureNote> apertures;
    NoteList<MacroNote> macros;
    NoteList<UndefinedNote> undefined;
    NoteList<AttributeNote> attributes;
    NoteList<WarningNote> warnings;
    NoteList<ReportTool> tools;
    // D code -> index in undefined + 1 (open addressing; 0 is an empty slot).
    NoteList<int64_t> undefinedIndex;
    int32_t lastUndefined = -1;    // the index of the code selected last, for runs of it
    // Text and values of the entries, and the generator a comment names.
    char* arena = nullptr;
    size_t arenaUsed = 0, arenaCapacity = 0;
    size_t commentGeneratorAt = SIZE_MAX;
    size_t attributeGeneratorAt = SIZE_MAX;
};

// Starts a report for the host's record (already checked for its size):
// zeroes it.
void StartReport(ReportBuilder& builder, LoadReport* report);
// After the parse: lines, warnings and the packed block into the host's
// record. handle is the file the parse read (read again for the lines);
// readerWarnings the drawing's warnings word; parse the parse's status (a
// failed parse stopped short, so its end is not the file's); stoppedAt the
// offset where a parse that ended before its input did stopped, or -1.
// False when memory ran out.
bool FinishReport(ReportBuilder& builder, int32_t handle, int32_t readerWarnings, int32_t parse, int32_t stoppedAt);
// Releases what the builder holds (after FinishReport, or instead of it).
void ReleaseReport(ReportBuilder& builder);

// ---- What the reader's handlers note ------------------------------------------

void NoteFileSize(ParserContext& context, int32_t bytes);
void NoteUnits(ParserContext& context);
void NoteFormat(ParserContext& context);
// A definition read by AD (offset: where the command began).
void NoteAperture(ParserContext& context, const Aperture& aperture, int32_t offset);
void NoteBlockAperture(ParserContext& context, int32_t dcode, int32_t offset);
void NoteMacro(ParserContext& context, const char* name, int32_t offset);
void NoteUndefinedSelection(ParserContext& context, int32_t dcode);
void NotePolarity(ParserContext& context);
void NoteBlockStroke(ParserContext& context, int32_t dcode);
// A data block was read (a D, X, Y or G word acted on): Gerber, and any M02
// before it was not the end.
void NoteData(ParserContext& context);
// After "M" and its first digit (second, the character) in the dispatcher.
void NoteMCode(ParserContext& context, uint8_t second);
// The first character of each command the dispatcher reads.
void NoteCommandStart(ParserContext& context, uint8_t c);
// The byte offset of the stream's current character.
int32_t ReportOffset(const ParserContext& context);

// %TF...*%: read as SkipParameter reads it, its text noted as an attribute.
int32_t ReadAttributeParameter(ParserContext& context);
// G04 ...: read as SkipComment reads it; the comment form of an attribute
// (#@! TF...) and the program a comment names are noted.
int32_t ReadComment(ParserContext& context);

// For drill-file readers: a file attribute given as text (".Name,value")
// whose line begins at offset; the program a comment names.
void NoteAttributeText(ParserContext& context, const char* text, size_t length, int32_t offset);
void NoteGeneratorText(ParserContext& context, const char* text, size_t length);
// For drill-file readers: sets the file kind; adds a tool (its index, or -1
// when memory ran out); a tool added before, to count hits and slots into.
void NoteFileKind(ParserContext& context, int32_t kind);
int32_t NoteTool(ParserContext& context, const ReportTool& tool);
ReportTool* NotedTool(ParserContext& context, int32_t index);

}  // namespace gbr
