// Aperture macros: the AM command is read into a list entry of its own, with
// the macro name and the primitive text kept as written, blanks dropped. The
// text is evaluated only when an aperture that names the macro is selected.
#include <cstring>

#include "Common/gerber.h"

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

}  // namespace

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
    if (!ReadMacroName(context, *entry)) return 0;
    ApertureMacro* target = entry;
    if (ApertureMacro* earlier = FindPreviousMacro(context.macroHead, entry->name)) {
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
        if (Aperture* aperture = earlier->lastAperture) {
            if (aperture->instance) KernelFree(aperture->instance, 88, kPathAD);
            aperture->instance = nullptr;
            aperture->instanceCount = 0;
            aperture->primitiveCount = 0;
        }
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
