// Aperture macros: the AM command is read into a list entry of its own, with
// the macro name and the primitive text kept as written, blanks dropped. The
// text is evaluated only when an aperture that names the macro is selected.
#include <cstring>

#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

namespace {

constexpr int32_t kTextGrowth = 20;  // characters

ApertureMacro* NewZeroedMacro(int32_t line) {
    auto* entry = static_cast<ApertureMacro*>(KernelAlloc(1, sizeof(ApertureMacro), line, kPathAM));
    if (entry) KernelFill(entry, 0, sizeof(ApertureMacro));
    return entry;
}

// Grows a full text block by 20 zeroed characters, so that a NUL always
// follows the text. On failure the block is released and null returned.
char* GrowText(char* text, int32_t& size, int32_t growLine, int32_t releaseLine) {
    char* grown = nullptr;
    if (size <= INT32_MAX - kTextGrowth)
        grown = static_cast<char*>(KernelRealloc(text, static_cast<size_t>(size) + kTextGrowth, growLine, kPathAM));
    if (!grown) {
        KernelFree(text, releaseLine, kPathAM);
        return nullptr;
    }
    KernelFill(grown + size, 0, kTextGrowth);
    size += kTextGrowth;
    return grown;
}

inline bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// ---- Name index --------------------------------------------------------------
//
// Every named entry of the macro list, by the FNV-1a hash of its name as
// strcmp reads it (up to its first NUL), with linear probing. The slots are at
// most half full; at each doubling the index is rebuilt from the list, and
// when its block cannot be had the index is dropped and the list is walked.

constexpr int32_t kFirstSlots = 64;
constexpr int32_t kSlotsAllocLine = 40;
constexpr int32_t kSlotsFreeLine = 45;

uint32_t NameHash(const char* name) {
    uint32_t hash = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++) {
        hash ^= *p;
        hash *= 16777619u;
    }
    return hash;
}

void PlaceInSlots(ApertureMacro** slots, int32_t slotCount, ApertureMacro* macro) {
    const uint32_t mask = static_cast<uint32_t>(slotCount) - 1;
    for (uint32_t i = NameHash(macro->name) & mask;; i = (i + 1) & mask) {
        if (!slots[i]) {
            slots[i] = macro;
            return;
        }
    }
}

void DropMacroIndex(ParserContext& context) {
    if (context.macroSlots) KernelFree(context.macroSlots, kSlotsFreeLine, kPathAM);
    context.macroSlots = nullptr;
    context.macroSlotCount = 0;
    context.macroIndexed = 0;
}

// A new index of every named entry of the list, with room to spare.
void RebuildMacroIndex(ParserContext& context) {
    int64_t named = 0;
    for (ApertureMacro* entry = context.macroHead; entry; entry = entry->next) named += entry->name ? 1 : 0;
    int64_t slotCount = kFirstSlots;
    while (slotCount < 4 * named) slotCount *= 2;
    DropMacroIndex(context);
    if (slotCount > INT32_MAX / 2) return;
    auto* slots = static_cast<ApertureMacro**>(
        KernelAlloc(static_cast<size_t>(slotCount), sizeof(ApertureMacro*), kSlotsAllocLine, kPathAM));
    if (!slots) return;
    KernelFill(slots, 0, static_cast<size_t>(slotCount) * sizeof(ApertureMacro*));
    for (ApertureMacro* entry = context.macroHead; entry; entry = entry->next) {
        if (entry->name) PlaceInSlots(slots, static_cast<int32_t>(slotCount), entry);
    }
    context.macroSlots = slots;
    context.macroSlotCount = static_cast<int32_t>(slotCount);
    context.macroIndexed = static_cast<int32_t>(named);
}

}  // namespace

void IndexMacro(ParserContext& context, ApertureMacro& macro) {
    if (!macro.name) return;
    if (context.macroSlots && 2 * (static_cast<int64_t>(context.macroIndexed) + 1) <= context.macroSlotCount) {
        PlaceInSlots(context.macroSlots, context.macroSlotCount, &macro);
        context.macroIndexed++;
        return;
    }
    // The list already holds the new entry: the rebuilt index has it too.
    RebuildMacroIndex(context);
}

ApertureMacro* LookupMacro(ParserContext& context, const char* name) {
    if (!name) return nullptr;
    if (!context.macroSlots) return FindMacro(context.macroHead, name);
    const uint32_t mask = static_cast<uint32_t>(context.macroSlotCount) - 1;
    for (uint32_t i = NameHash(name) & mask; context.macroSlots[i]; i = (i + 1) & mask) {
        if (SameName(context.macroSlots[i]->name, name)) return context.macroSlots[i];
    }
    return nullptr;
}

void ReleaseIndexes(ParserContext& context) {
    DropMacroIndex(context);
    if (context.apertureIndex) KernelFree(context.apertureIndex, 42, kPathAD);
    context.apertureIndex = nullptr;
}

int32_t NewMacroEntry(ParserContext& context) {
    if (context.macroMark == reinterpret_cast<uintptr_t>(context.macroHead)) {
        ApertureMacro* entry = NewZeroedMacro(69);
        if (!entry) return kStatusNoMemory;
        ApertureMacro* last = context.macroTail;
        entry->prev = last;
        entry->next = nullptr;
        if (last) last->next = entry;
        context.macroTail = entry;
        return 1;
    }
    // The first macro of the parse creates the list.
    context.macroHead = nullptr;
    context.macroTail = nullptr;
    ApertureMacro* entry = NewZeroedMacro(30);
    if (!entry) return kStatusNoMemory;
    context.macroHead = entry;
    context.macroTail = entry;
    context.macroMark = reinterpret_cast<uintptr_t>(entry);
    return 1;
}

int32_t ReadMacroDefinition(ParserContext& context) {
    ApertureMacro* entry = context.macroTail;
    if (!entry) return 0;
    const int32_t offset = ReportOffset(context);
    if (!ReadMacroName(context, *entry)) return 0;
    NoteMacro(context, entry->name, offset);
    ApertureMacro* target = entry;
    // The index holds every entry but this one, which is not yet in it.
    ApertureMacro* earlier =
        context.macroSlots ? LookupMacro(context, entry->name) : FindPreviousMacro(context.macroHead, entry->name);
    if (!earlier) IndexMacro(context, *entry);
    if (earlier) {
        // A redefinition replaces the body of the earlier entry, which keeps
        // its name and its place in the list.
        ApertureMacro* before = entry->prev;
        before->next = nullptr;
        context.macroTail = before;
        KernelFree(entry->name, 88, kPathAD);
        KernelFree(entry, 88, kPathAD);
        if (earlier->body) KernelFree(earlier->body, 88, kPathAD);
        earlier->body = nullptr;
        earlier->bodyLength = 0;
        // The aperture built last from the old body is rebuilt from the new
        // one at its next selection; others keep what they were built from.
        if (Aperture* aperture = earlier->lastAperture) ReleaseInstance(context.apertureHead, *aperture, 88, kPathAD);
        earlier->readPosition = 0;
        target = earlier;
    }
    const int32_t status = ReadMacroBody(context, *target);
    return status > 0 ? 1 : status;
}

char* ReadMacroName(ParserContext& context, ApertureMacro& macro) {
    InputStream& in = context.input;
    if (macro.name) KernelFree(macro.name, 88, kPathAD);
    macro.name = static_cast<char*>(KernelAlloc(kTextGrowth, 1, 163, kPathAM));
    macro.nameLength = 0;
    if (!macro.name) return nullptr;
    KernelFill(macro.name, 0, kTextGrowth);
    int32_t size = kTextGrowth;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (c == '*' || in.remaining <= 0) return in.remaining >= 0 ? macro.name : nullptr;
        if (c == '%' || c == ',') return nullptr;
        if (IsBlankChar(c)) continue;
        macro.name[macro.nameLength++] = static_cast<char>(c);
        if (macro.nameLength == size) {
            macro.name = GrowText(macro.name, size, 198, 201);
            if (!macro.name) {
                macro.nameLength = 0;
                return nullptr;
            }
        }
    }
}

int32_t ReadMacroBody(ParserContext& context, ApertureMacro& macro) {
    InputStream& in = context.input;
    if (macro.body) KernelFree(macro.body, 88, kPathAD);
    macro.bodyLength = 0;
    macro.body = static_cast<char*>(KernelAlloc(kTextGrowth, 1, 300, kPathAM));
    if (!macro.body) return kStatusNoMemory;
    KernelFill(macro.body, 0, kTextGrowth);
    int32_t size = kTextGrowth;
    for (;;) {
        const uint8_t c = NextChar(in);
        // The closing '%' stays current for the dispatcher.
        if (c == '%' || in.remaining <= 0) return in.remaining >= 0 ? 1 : 0;
        if (IsBlankChar(c)) continue;
        macro.body[macro.bodyLength++] = static_cast<char>(c);
        if (macro.bodyLength == size) {
            macro.body = GrowText(macro.body, size, 334, 337);
            if (!macro.body) {
                macro.bodyLength = 0;
                return kStatusNoMemory;
            }
        }
    }
}

ApertureMacro* FindPreviousMacro(ApertureMacro* first, const char* name) {
    // Every entry but the last, which is the one being defined.
    for (ApertureMacro* entry = first; entry && entry->next; entry = entry->next) {
        if (SameName(entry->name, name)) return entry;
    }
    return nullptr;
}

}  // namespace gbr
