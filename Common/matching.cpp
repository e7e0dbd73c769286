// Macro lookup and the macro expression evaluator: the primitive text of a
// macro becomes a flat array of numbers (the aperture's instance), with the
// aperture's modifiers standing for $1, $2, ... and a marker after every
// primitive.
//
// Besides the numbered primitives the text may hold comments (a primitive
// whose first expression starts with 0 and is not a plain number, such as
// 0Rectanglewithroundedcorners) and variable definitions ($4=$3/2); neither
// leaves a value in the instance. 'X' multiplies like 'x'.
#include <cstring>

#include "Common/gerber.h"

namespace gbr {

namespace {

constexpr int32_t kValueGrowth = 20;    // doubles
constexpr int32_t kNumberText = 30;     // operand characters, terminator included
constexpr int32_t kIndexText = 5;       // digits of a variable index

// Tracking lines of the variable block of an instantiation.
constexpr int32_t kVariablesAllocLine = 230;
constexpr int32_t kVariablesGrowLine = 252;
constexpr int32_t kVariablesFailLine = 255;
constexpr int32_t kVariablesFreeLine = 270;

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A computed value equal to a sentinel is moved off it.
inline double OffSentinel(double value) {
    if (value == kEndOfValues || value == kBadValue || value == kEndOfPrimitive) return value + 0.0001;
    return value;
}

// The running value of one expression: R, the signed current term L, and the
// operator waiting for its operand.
struct Expression {
    double r = 0.0;
    double l = 1.0;
    char op = 0;

    void Combine(double v) {
        switch (op) {
            case 'x':
                r = (r - l) + l * v;
                l = l * v;
                break;
            case '/':
                r = (r - l) + l / v;
                l = l / v;
                break;
            case '-':
                r = r - v;
                l = -v;
                break;
            default:  // '+' or none
                r = r + v;
                l = v;
                break;
        }
        r = OffSentinel(r);
        op = 0;
    }
};

enum class Terms { kValue, kEmpty, kBad };

// Reads the terms of one expression from p up to the ',' or '*' (or the end
// of the text) that ends it; p is left on that character.
Terms ReadTerms(const ApertureMacro& macro, const MacroVariables& variables, int32_t& p, Expression& e) {
    const char* b = macro.body;
    const int32_t length = macro.bodyLength;
    bool number = false;
    bool variable = false;
    while (p < length && b[p] != '*' && b[p] != '%') {
        number = false;
        variable = false;
        const char c = b[p];
        if (c == '-' || c == '+' || c == 'x' || c == 'X' || c == '/') {
            e.op = c == 'X' ? 'x' : c;
            p++;
        }
        if (p < length && b[p] == '$' && p + 1 < length && b[p + 1] >= '1' && b[p + 1] <= '9') {
            p++;
            int32_t index = 0;
            int32_t digits = 0;
            while (p < length && IsDigit(b[p])) {
                if (digits == kIndexText) return Terms::kBad;
                index = index * 10 + (b[p] - '0');
                digits++;
                p++;
            }
            const double* value = VariableSlot(variables, index);
            if (!value) return Terms::kBad;
            e.Combine(*value);
            variable = true;
        }
        char text[kNumberText];
        int32_t taken = 0;
        while (p < length && (IsDigit(b[p]) || b[p] == '.')) {
            // An operand longer than its text is malformed.
            if (taken == kNumberText - 1) return Terms::kBad;
            text[taken++] = b[p];
            p++;
        }
        if (taken > 0) {
            number = true;
            e.Combine(DecimalValue(text, taken));
        }
        if (!number && !variable) return Terms::kBad;
        if (p < length && b[p] == ',') break;
    }
    return (number || variable) ? Terms::kValue : Terms::kEmpty;
}

// A primitive begins at the start of the text and after every '*'.
inline bool AtPrimitiveStart(const ApertureMacro& macro, int32_t p) { return p == 0 || macro.body[p - 1] == '*'; }

// The first expression of the primitive at p starts with 0 and is not a plain
// number (digits and points only).
bool IsComment(const ApertureMacro& macro, int32_t p) {
    const char* b = macro.body;
    const int32_t length = macro.bodyLength;
    if (p >= length || b[p] != '0') return false;
    for (int32_t q = p; q < length && b[q] != ',' && b[q] != '*'; q++) {
        if (!IsDigit(b[q]) && b[q] != '.') return true;
    }
    return false;
}

// A primitive $n=...: '$', digits, '='. Returns the position of the '=' or -1.
int32_t DefinitionEquals(const ApertureMacro& macro, int32_t p) {
    const char* b = macro.body;
    const int32_t length = macro.bodyLength;
    if (p >= length || b[p] != '$') return -1;
    int32_t q = p + 1;
    while (q < length && IsDigit(b[q])) q++;
    if (q == p + 1 || q >= length || b[q] != '=') return -1;
    return q;
}

// Makes variables 1 to index writable, copying the modifiers at the first
// definition and growing by 20 values at a time. False when out of memory.
bool MakeWritable(MacroVariables& variables, int32_t index) {
    if (!variables.values) {
        const int32_t capacity = variables.count + kValueGrowth;
        variables.values = static_cast<double*>(
            KernelAlloc(static_cast<size_t>(capacity), sizeof(double), kVariablesAllocLine, kPathMatching));
        if (!variables.values) return false;
        KernelFill(variables.values, 0, static_cast<size_t>(capacity) * sizeof(double));
        if (variables.modifiers && variables.count > 0)
            KernelCopy(variables.values, variables.modifiers, static_cast<size_t>(variables.count) * sizeof(double));
        variables.capacity = capacity;
    }
    if (index > variables.capacity) {
        // Whole steps of 20 values; an index has at most five digits.
        const int32_t capacity = (index / kValueGrowth + 1) * kValueGrowth;
        auto* grown = static_cast<double*>(KernelRealloc(
            variables.values, static_cast<size_t>(capacity) * sizeof(double), kVariablesGrowLine, kPathMatching));
        if (!grown) {
            KernelFree(variables.values, kVariablesFailLine, kPathMatching);
            variables.values = nullptr;
            variables.capacity = 0;
            return false;
        }
        KernelFill(grown + variables.capacity, 0,
                   static_cast<size_t>(capacity - variables.capacity) * sizeof(double));
        variables.values = grown;
        variables.capacity = capacity;
    }
    if (index > variables.count) variables.count = index;
    return true;
}

// Evaluates the definition whose '=' is at equals and stores its value.
// Returns 1, 0 for a malformed definition, -1 out of memory.
int32_t Define(ApertureMacro& macro, MacroVariables& variables, int32_t equals) {
    const char* b = macro.body;
    const int32_t first = macro.readPosition + 1;
    if (b[first] == '0' || equals - first > kIndexText) return 0;  // $0, or an index of six digits or more
    int32_t index = 0;
    for (int32_t q = first; q < equals; q++) index = index * 10 + (b[q] - '0');
    int32_t p = equals + 1;
    Expression e;
    if (ReadTerms(macro, variables, p, e) != Terms::kValue) return 0;
    // A definition is one expression, ended by its '*' or the end of the text.
    if (p < macro.bodyLength && b[p] != '*') return 0;
    if (!MakeWritable(variables, index)) return kStatusNoMemory;
    variables.values[index - 1] = e.r;
    macro.readPosition = p < macro.bodyLength ? p + 1 : p;
    return 1;
}

}  // namespace

const double* VariableSlot(const MacroVariables& variables, int32_t index) {
    if (index < 1 || index > variables.count) return nullptr;
    if (variables.values) return &variables.values[index - 1];
    return &variables.modifiers[index - 1];
}

void StartMacroVariables(MacroVariables& variables, const Aperture& aperture) {
    variables = MacroVariables{};
    variables.modifiers = aperture.modifiers;
    variables.count = aperture.modifiers ? aperture.modifierCount : 0;
}

void ReleaseMacroVariables(MacroVariables& variables) {
    if (variables.values) KernelFree(variables.values, kVariablesFreeLine, kPathMatching);
    variables.values = nullptr;
    variables.capacity = 0;
}

ApertureMacro* FindMacro(ApertureMacro* first, const char* name) {
    if (!name) return nullptr;
    for (ApertureMacro* entry = first; entry; entry = entry->next) {
        if (entry->name && std::strcmp(entry->name, name) == 0) return entry;
    }
    return nullptr;
}

bool ShareInstance(Aperture& aperture, Aperture* built) {
    if (!built || built == &aperture || !built->instance || built->typeLetter != 0) return false;
    if (!built->typeText || !aperture.typeText || std::strcmp(built->typeText, aperture.typeText) != 0) return false;
    if (built->modifierCount != aperture.modifierCount) return false;
    if (aperture.modifierCount > 0 &&
        (!built->modifiers || !aperture.modifiers ||
         std::memcmp(built->modifiers, aperture.modifiers,
                     static_cast<size_t>(aperture.modifierCount) * sizeof(double)) != 0))
        return false;
    Aperture* owner = built->instanceOwner ? built->instanceOwner : built;
    if (owner->instanceBorrowers == INT32_MAX) return false;
    owner->instanceBorrowers++;
    aperture.instanceOwner = owner;
    aperture.instance = owner->instance;
    aperture.instanceCount = owner->instanceCount;
    aperture.exposureLooked = owner->exposureLooked;
    aperture.primitiveCount = owner->primitiveCount;
    return true;
}

void ReleaseInstance(Aperture* head, Aperture& aperture, int32_t line, const char* path) {
    if (aperture.instanceOwner) {
        aperture.instanceOwner->instanceBorrowers--;
    } else if (aperture.instance) {
        // The first borrower in the list takes the instance over; the others
        // name it from then on.
        Aperture* heir = nullptr;
        if (aperture.instanceBorrowers > 0) {
            for (Aperture* other = head; other; other = other->next) {
                if (other == &aperture || other->instanceOwner != &aperture) continue;
                if (!heir) {
                    heir = other;
                    heir->instanceOwner = nullptr;
                    heir->instanceBorrowers = aperture.instanceBorrowers - 1;
                } else {
                    other->instanceOwner = heir;
                }
            }
        }
        if (!heir) KernelFree(aperture.instance, line, path);
    }
    aperture.instance = nullptr;
    aperture.instanceOwner = nullptr;
    aperture.instanceBorrowers = 0;
    aperture.instanceCount = 0;
    aperture.primitiveCount = 0;
}

int32_t InstantiateMacro(ApertureMacro& macro, Aperture& aperture) {
    macro.readPosition = 0;
    if (aperture.instance) KernelFree(aperture.instance, 88, kPathAD);
    aperture.instance = nullptr;
    aperture.instanceCount = 0;
    aperture.primitiveCount = 0;
    aperture.exposureLooked = 0;
    aperture.instance = static_cast<double*>(KernelAlloc(kValueGrowth, sizeof(double), 106, kPathMatching));
    if (!aperture.instance) return kStatusNoMemory;
    KernelFill(aperture.instance, 0, kValueGrowth * sizeof(double));
    int32_t capacity = kValueGrowth;
    // Definitions write into a copy: the aperture's modifiers stay as
    // defined, so a later instantiation starts from them again.
    MacroVariables variables;
    StartMacroVariables(variables, aperture);
    int32_t result = 1;
    for (;;) {
        const double value = EvaluateExpression(macro, aperture, variables);
        if (variables.noMemory) {
            KernelFree(aperture.instance, 147, kPathMatching);
            aperture.instance = nullptr;
            aperture.instanceCount = 0;
            aperture.primitiveCount = 0;
            result = kStatusNoMemory;
            break;
        }
        if (value == kBadValue) {
            result = 0;  // the values before it stay
            break;
        }
        if (value == kEndOfValues) break;
        aperture.instance[aperture.instanceCount++] = value;
        if (aperture.instanceCount == capacity) {
            double* grown = nullptr;
            if (capacity <= INT32_MAX / static_cast<int32_t>(sizeof(double)) - kValueGrowth)
                grown = static_cast<double*>(KernelRealloc(
                    aperture.instance, (static_cast<size_t>(capacity) + kValueGrowth) * sizeof(double), 144,
                    kPathMatching));
            if (!grown) {
                KernelFree(aperture.instance, 147, kPathMatching);
                aperture.instance = nullptr;
                aperture.instanceCount = 0;
                aperture.primitiveCount = 0;
                result = kStatusNoMemory;
                break;
            }
            KernelFill(grown + capacity, 0, kValueGrowth * sizeof(double));
            aperture.instance = grown;
            capacity += kValueGrowth;
        }
    }
    ReleaseMacroVariables(variables);
    return result;
}

double EvaluateExpression(ApertureMacro& macro, Aperture& aperture, MacroVariables& variables) {
    if (!macro.body) return kEndOfValues;
    const char* b = macro.body;
    const int32_t length = macro.bodyLength;
    // Comments and definitions at the start of a primitive leave no value.
    while (macro.readPosition < length && AtPrimitiveStart(macro, macro.readPosition)) {
        int32_t& p = macro.readPosition;
        if (IsComment(macro, p)) {
            while (p < length && b[p] != '*') p++;
            if (p < length) p++;  // its '*'
            continue;
        }
        const int32_t equals = DefinitionEquals(macro, p);
        if (equals < 0) break;
        const int32_t defined = Define(macro, variables, equals);
        if (defined == kStatusNoMemory) {
            variables.noMemory = 1;
            return kBadValue;
        }
        if (defined != 1) return kBadValue;
    }
    int32_t& p = macro.readPosition;
    while (p < length) {
        if (b[p] == '*') {
            p++;
            aperture.primitiveCount++;
            return kEndOfPrimitive;
        }
        Expression e;
        Terms terms = Terms::kEmpty;
        if (b[p] != ',') {
            terms = ReadTerms(macro, variables, p, e);
            if (terms == Terms::kBad) return kBadValue;
        }
        // The expression ends at ',' or '*', which stays current; an empty
        // one passes the character that ended it.
        if (terms == Terms::kValue) return e.r;
        if (p < length && b[p] != '*') p++;
    }
    return kEndOfValues;
}

}  // namespace gbr
