// The aperture table of the AD command.
#include "Common/gerber.h"
#include "Common/report.h"

namespace gbr {

// ---- Aperture table --------------------------------------------------------------
//
// One list entry per D-code. Every AD command appends an entry before its text
// is read; a redefinition drops that entry again and reads into the earlier
// one, which keeps its place in the list (and stays selected if it was).

namespace {

constexpr int32_t kTextGrowth = 20;       // characters
constexpr int32_t kValueGrowth = 20;      // doubles
constexpr int32_t kTermLength = 30;       // term text, terminator included

inline bool IsLetterD(uint8_t c) { return c == 'D' || c == 'd'; }

Aperture* NewZeroedAperture(int32_t line) {
    auto* entry = static_cast<Aperture*>(KernelAlloc(1, sizeof(Aperture), line, kPathAD));
    if (entry) KernelFill(entry, 0, sizeof(Aperture));
    return entry;
}

// Releases the blocks an entry owns and forgets its shape.
void ClearAperture(Aperture* head, Aperture& aperture) {
    if (aperture.typeText) KernelFree(aperture.typeText, 88, kPathAD);
    aperture.typeText = nullptr;
    aperture.typeTextLength = 0;
    aperture.typeLetter = 0;
    if (aperture.modifiers) KernelFree(aperture.modifiers, 88, kPathAD);
    aperture.modifiers = nullptr;
    aperture.modifierCount = 0;
    ReleaseInstance(head, aperture, 88, kPathAD);
}

inline bool IsSeparator(uint8_t c) { return c == 'X' || c == 'x' || c == ',' || c == '*' || c == '%'; }

// Moves past blanks, stopping at the end of the input.
void PassBlanks(InputStream& in) {
    while (IsBlankChar(CurrentChar(in)) && in.remaining > 0) NextChar(in);
}

}  // namespace

int32_t NewApertureEntry(ParserContext& context) {
    if (context.apertureMark == reinterpret_cast<uintptr_t>(context.apertureHead)) {
        Aperture* entry = NewZeroedAperture(66);
        if (!entry) return kStatusNoMemory;
        Aperture* last = context.apertureTail;
        entry->prev = last;
        entry->next = nullptr;
        if (last) last->next = entry;
        context.apertureTail = entry;
        return 1;
    }
    // The first definition of the parse creates the list.
    context.apertureHead = nullptr;
    context.apertureTail = nullptr;
    Aperture* entry = NewZeroedAperture(31);
    if (!entry) return kStatusNoMemory;
    context.apertureHead = entry;
    context.apertureTail = entry;
    context.apertureMark = reinterpret_cast<uintptr_t>(entry);
    // With the list its index, without which the list is walked.
    if (context.apertureIndex) KernelFree(context.apertureIndex, 41, kPathAD);
    context.apertureIndex = static_cast<Aperture**>(KernelAlloc(kApertureIndexSize, sizeof(Aperture*), 40, kPathAD));
    if (context.apertureIndex) KernelFill(context.apertureIndex, 0, kApertureIndexSize * sizeof(Aperture*));
    return 1;
}

Aperture* LookupAperture(ParserContext& context, int32_t dcode) {
    if (context.apertureIndex) {
        // Every entry that keeps its D-code is in the index.
        return dcode >= 0 && dcode < kApertureIndexSize ? context.apertureIndex[dcode] : nullptr;
    }
    Aperture* aperture = context.apertureHead;
    while (aperture && aperture->dcode != dcode) aperture = aperture->next;
    return aperture;
}

int32_t ReadApertureDefinition(ParserContext& context) {
    InputStream& in = context.input;
    Aperture* entry = context.apertureTail;
    if (!entry) return 0;
    const int32_t offset = ReportOffset(context);
    // The D of the D-code, after blanks and '*'.
    for (;;) {
        const uint8_t c = NextChar(in);
        if (in.remaining < 0) return 0;
        if (IsLetterD(c)) break;
        if (IsSignificant(in) && c != '*') return 0;
    }
    // At most four digits; a fifth starts the type text.
    const int32_t dcode = ReadInteger(context, 4);
    if (dcode <= 0) return 0;
    Aperture* target = EnterApertureCode(context, dcode);
    int32_t status = ReadApertureType(context, *target);
    if (status <= 0) return status;
    status = ReadModifiers(context, *target);
    NoteAperture(context, *target, offset);
    if (status <= 0) return status;
    context.gstate.family->apertureDefined(context.gstate, *target);
    return 1;
}

Aperture* EnterApertureCode(ParserContext& context, int32_t dcode) {
    Aperture* entry = context.apertureTail;
    entry->dcode = dcode;
    // The index holds every entry but this one, which is not yet in it.
    Aperture* earlier = context.apertureIndex ? LookupAperture(context, dcode) : FindPreviousDefinition(context, dcode);
    if (!earlier && context.apertureIndex) context.apertureIndex[dcode] = entry;
    if (!earlier) return entry;
    Aperture* before = entry->prev;
    before->next = nullptr;
    context.apertureTail = before;
    KernelFree(entry, 88, kPathAD);
    // A macro aperture redefined in place draws nothing until it is
    // selected again, which rebuilds its instance; a block aperture's
    // objects go.
    ReleaseBlockAperture(context, *earlier);
    ClearAperture(context.apertureHead, *earlier);
    return earlier;
}

Aperture* FindPreviousDefinition(ParserContext& context, int32_t dcode) {
    // Every entry but the last, which is the one being defined.
    for (Aperture* entry = context.apertureHead; entry && entry->next; entry = entry->next) {
        if (entry->dcode == dcode) return entry;
    }
    return nullptr;
}

int32_t ReadApertureType(ParserContext& context, Aperture& aperture) {
    InputStream& in = context.input;
    if (aperture.typeText) KernelFree(aperture.typeText, 88, kPathAD);
    aperture.typeText = static_cast<char*>(KernelAlloc(kTextGrowth, 1, 309, kPathAD));
    if (!aperture.typeText) return kStatusNoMemory;
    KernelFill(aperture.typeText, 0, kTextGrowth);
    int32_t size = kTextGrowth;
    aperture.typeTextLength = 0;
    for (;;) {
        const uint8_t c = NextChar(in);
        if (c == ',' || c == '*' || c == '%') break;
        if (in.remaining <= 0) break;
        if (IsBlankChar(c)) continue;  // blanks are dropped from the name
        aperture.typeText[aperture.typeTextLength++] = static_cast<char>(c);
        if (aperture.typeTextLength == size) {
            // Grown while full, so the text always keeps a terminator.
            char* grown = nullptr;
            if (size <= INT32_MAX - kTextGrowth)
                grown = static_cast<char*>(
                    KernelRealloc(aperture.typeText, static_cast<size_t>(size) + kTextGrowth, 339, kPathAD));
            if (!grown) {
                KernelFree(aperture.typeText, 342, kPathAD);
                aperture.typeText = nullptr;
                aperture.typeTextLength = 0;
                return kStatusNoMemory;
            }
            KernelFill(grown + size, 0, kTextGrowth);
            aperture.typeText = grown;
            size += kTextGrowth;
        }
    }
    if (in.remaining < 0) return 0;
    // The character after the terminator becomes current: after ',' the
    // first modifier.
    NextChar(in);
    const char first = aperture.typeText[0];
    const bool standard = aperture.typeTextLength == 1 &&
                          (first == 'C' || first == 'O' || first == 'P' || first == 'R' || first == 'c' ||
                           first == 'o' || first == 'p' || first == 'r');
    if (standard) {
        aperture.typeLetter = first;
        KernelFree(aperture.typeText, 88, kPathAD);
        aperture.typeText = nullptr;
    }
    // Anything else names a macro, kept as written without its blanks.
    return 1;
}

int32_t ReadModifiers(ParserContext& context, Aperture& aperture) {
    if (aperture.modifiers) KernelFree(aperture.modifiers, 88, kPathAD);
    aperture.modifierCount = 0;
    aperture.modifiers = static_cast<double*>(KernelAlloc(kValueGrowth, sizeof(double), 444, kPathAD));
    if (!aperture.modifiers) return kStatusNoMemory;
    KernelFill(aperture.modifiers, 0, kValueGrowth * sizeof(double));
    int32_t capacity = kValueGrowth;
    for (;;) {
        const double value = ReadModifierValue(context);
        if (value == kBadValue) return 0;  // the values read so far stay
        if (value == kEndOfValues) {
            if (aperture.modifierCount == 0) {
                KernelFree(aperture.modifiers, 498, kPathAD);
                aperture.modifiers = nullptr;
            }
            return 1;
        }
        aperture.modifiers[aperture.modifierCount++] = value;
        if (aperture.modifierCount == capacity) {
            double* grown = nullptr;
            if (capacity <= INT32_MAX / static_cast<int32_t>(sizeof(double)) - kValueGrowth)
                grown = static_cast<double*>(KernelRealloc(
                    aperture.modifiers, (static_cast<size_t>(capacity) + kValueGrowth) * sizeof(double), 478,
                    kPathAD));
            if (!grown) {
                KernelFree(aperture.modifiers, 481, kPathAD);
                aperture.modifiers = nullptr;
                aperture.modifierCount = 0;  // no array, no values
                return kStatusNoMemory;
            }
            KernelFill(grown + capacity, 0, kValueGrowth * sizeof(double));
            aperture.modifiers = grown;
            capacity += kValueGrowth;
        }
    }
}

double ReadModifierValue(ParserContext& context) {
    InputStream& in = context.input;
    // Values are separated by X, ',' or blanks; one value is one term or
    // several joined by '+' or '-'. Starts on the current character.
    double sum = 0.0;
    char term[kTermLength];
    int32_t length = 0;
    bool termRead = false;
    if (CurrentChar(in) != '*') {
        for (;;) {
            if (CurrentChar(in) == '%' || in.remaining <= 0) break;
            if (IsSignificant(in)) {
                for (;;) {
                    const uint8_t c = CurrentChar(in);
                    if (IsSeparator(c) || in.remaining <= 0) break;
                    termRead = false;
                    bool negative = false;
                    if (CurrentChar(in) == '-') {
                        negative = true;
                        NextChar(in);
                        PassBlanks(in);
                    }
                    if (CurrentChar(in) == '+') {
                        NextChar(in);
                        PassBlanks(in);
                    }
                    for (;;) {
                        const uint8_t d = CurrentChar(in);
                        const bool digit = d >= '0' && d <= '9';
                        if (!digit && !(d == '.' && in.remaining > 0)) break;
                        // A term too long for its text is malformed.
                        if (length == kTermLength - 1) return kBadValue;
                        term[length++] = static_cast<char>(d);
                        NextChar(in);
                        termRead = true;
                    }
                    if (!termRead) return kBadValue;
                    const double value = DecimalValue(term, length);
                    sum += negative ? -value : value;
                    length = 0;
                    if (!IsSignificant(in)) break;
                }
            }
            // Finish: a genuine value equal to a sentinel is moved up.
            if (sum == kEndOfValues || sum == kBadValue) sum += 0.0001;
            if (termRead) return sum;
            // Pass a separator or a blank.
            if (NextChar(in) == '*') break;
        }
    }
    return in.remaining >= 0 ? kEndOfValues : kBadValue;
}

}  // namespace gbr
