// The number readers: integer codes (G and D numbers, the digit counts of
// FS) and signed decimal numbers (coordinates, offsets, parameter values),
// both read through the input stream, and the reader of number texts the
// aperture and macro readers share.
//
// A number is read into registers and a small local text, never into
// memory of the kernel's: a board holds millions of numbers. The values are
// the file's as written; what a host load makes of a genuine -9 or -1 is
// its own (HostNumber, the host frame in primitives.cpp).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Common/gerber.h"

namespace gbr {

namespace {

constexpr int32_t kNumberTextLength = 20;

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsNumberChar(uint8_t c) { return IsDigit(c) || c == '-' || c == '+' || c == '.'; }

// Powers of ten a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The reader's loop, one step as NextChar makes it after each run of
// digits, and its step back.
[[gnu::noinline]] void ReadCodeByCharacters(InputStream& in, int32_t limit, int32_t& digits, int64_t& value) {
    bool reached = false;
    StreamCursor cursor(in);
    for (;;) {
        // A run of digits in one go, then one step as NextChar makes it.
        digits += cursor.TakeDigits(limit - digits, value, INT32_MAX);
        if (digits == limit) reached = true;
        bool significant;
        const uint8_t c = cursor.Next(significant);
        if (significant && !IsDigit(c)) break;
        // The file's last byte never becomes part of a number.
        if (reached || cursor.remaining() <= 0) break;
        if (significant) {
            digits++;
            if (value <= INT32_MAX) value = value * 10 + (c - '0');
        }
        if (digits == limit) reached = true;
    }
    cursor.Sync();
    StepBack(in);
}

// The usual code: its digits and the character after them inside the fill
// and before the file's last byte, and that character no blank unless the
// limit was reached. Read in one go, leaving the stream as the loop and its
// step back leave it (on the last digit, or where it was when there is
// none); false, with the stream untouched, for anything else.
bool ReadPlainCode(InputStream& in, int32_t limit, int32_t& digits, int64_t& value) {
    const int32_t position = in.position;
    if (position < 0 || position + 1 + limit >= in.capacity + in.extra || in.remaining <= limit) return false;
    const uint8_t* next = in.buffer + position + 1;
    int32_t d = 0;
    int64_t v = 0;
    while (d < limit && IsDigit(next[d])) {
        v = v * 10 + (next[d] - '0');
        d++;
    }
    if (d < limit && IsBlankChar(next[d])) return false;
    in.previousChar = in.buffer[position + d];
    in.position = position + d;
    in.remaining -= d;
    digits = d;
    value = v;
    return true;
}

// The usual number: digits with at most a leading minus, fewer than the
// text's twenty characters, followed by a character that is neither blank
// nor part of a number, all inside the fill and before the file's last
// byte, and with at most 15 digits once padded. Its value is made in one
// go and the stream left as the character
// loop and its step back leave it; false, with the stream untouched, for
// anything else.
bool ReadPlainNumber(const GraphicsState& g, InputStream& in, int32_t mode, double& value) {
    const int32_t position = in.position;
    // Digits are looked at eight at a time, so the fill must hold eight
    // bytes past the text's last character.
    if (position < 0 || position + 1 + kNumberTextLength + 8 >= in.capacity + in.extra ||
        in.remaining <= kNumberTextLength) {
        return false;
    }
    const uint8_t* next = in.buffer + position + 1;
    const bool negative = next[0] == '-';
    int32_t taken = negative ? 1 : 0;
    const int32_t first = taken;
    uint64_t mantissa = 0;
    for (;;) {
        uint64_t chunk;
        std::memcpy(&chunk, next + taken, sizeof chunk);
        const int32_t run = LeadingDigits(chunk);
        if (run == 8) {
            mantissa = mantissa * 100000000 + EightDigitsValue(chunk);
        } else if (run > 0) {
            mantissa = mantissa * kDigitPowers[run] + LeadingDigitsValue(chunk, run);
        }
        taken += run;
        if (taken >= kNumberTextLength) return false;
        if (run < 8) break;
    }
    int32_t digits = taken - first;
    const uint8_t after = next[taken];
    if (digits == 0 || IsBlankChar(after) || IsNumberChar(after)) return false;
    if (g.padTrailing == 1 && (mode == kNumberX || mode == kNumberY)) {
        const int32_t wanted = mode == kNumberX ? g.xIntDigits + g.xDecDigits : g.yIntDigits + g.yDecDigits;
        const int32_t pad = std::min(wanted - digits, kNumberTextLength - taken);
        for (int32_t i = 0; i < pad; i++) {
            mantissa *= 10;
            digits++;
        }
    }
    if (digits > 15) return false;
    const double whole = static_cast<double>(mantissa);
    value = negative ? -whole : whole;
    in.previousChar = in.buffer[position + taken];
    in.position = position + taken;
    in.remaining -= taken;
    return true;
}

}  // namespace

// The longest leading part of text[0, length) that forms a decimal number
// (an optional sign, digits, a point, digits), as atof reads it: 1-2 reads
// 1, 1.2.3 reads 1.2, a sign or a point alone reads 0. Independent of the
// process locale. The one reader of number texts: the values of AD, the
// operands of macro expressions and the unusual texts of ReadNumber.
double DecimalValue(const char* text, int32_t length) {
    const char* begin = text;
    const char* end = text + (length > 0 ? length : 0);
    if (begin < end && *begin == '+') {
        begin++;
        if (begin < end && (*begin == '+' || *begin == '-')) return 0.0;
    }
    // Most numbers have at most 15 digits: their digits as one whole number
    // and the count after the point give the value with one division of two
    // exact doubles, which rounds once, as from_chars does. Others go to
    // from_chars.
    const char* p = begin;
    const bool negative = p < end && *p == '-';
    if (negative) p++;
    uint64_t digits = 0;
    const char* first = p;
    while (p < end && IsDigit(static_cast<uint8_t>(*p))) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    int32_t count = static_cast<int32_t>(p - first);
    int32_t decimals = 0;
    if (p < end && *p == '.') {
        p++;
        const char* fraction = p;
        while (p < end && IsDigit(static_cast<uint8_t>(*p))) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
        decimals = static_cast<int32_t>(p - fraction);
        count += decimals;
    }
    if (count == 0) return 0.0;
    if (count <= 15) {
        const double whole = static_cast<double>(digits);
        const double magnitude = decimals == 0 ? whole : whole / kExactPowers[decimals];
        return negative ? -magnitude : magnitude;
    }
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) return (*begin == '-') ? -HUGE_VAL : HUGE_VAL;
    if (result.ec != std::errc()) return 0.0;
    return value;
}

int32_t ReadIntegerInGeneral(ParserContext& context, int32_t limit) {
    InputStream& in = context.input;
    if (limit < 1) limit = 1;
    // The value is built as the digits arrive, in 64 bits; the loop stops
    // adding once beyond the int32 range.
    int32_t digits = 0;
    int64_t value = 0;
    if (!ReadPlainCode(in, limit, digits, value)) ReadCodeByCharacters(in, limit, digits, value);
    if (digits == 0 || in.remaining < 0) return kNoNumber;
    // A code above the int32 range is no number.
    if (value > INT32_MAX) return kNoNumber;
    return static_cast<int32_t>(value);
}

namespace {

// Any other number: the character loop, kept out of line so that the usual
// number's path stays short.
[[gnu::noinline]] int32_t ReadNumberByCharacters(ParserContext& context, int32_t mode, double& value) {
    InputStream& in = context.input;
    char number[kNumberTextLength + 1];
    int32_t taken = 0;
    bool reached = false;
    // The usual text is digits with at most a leading minus: its value is
    // gathered while the characters arrive, so that it needs no second pass.
    uint64_t mantissa = 0;
    int32_t digitCount = 0;
    int32_t others = 0;  // characters other than digits
    auto note = [&](uint8_t c) {
        if (IsDigit(c)) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            digitCount++;
        } else {
            others++;
        }
    };
    StreamCursor cursor(in);
    for (;;) {
        // A run of number characters in one go (its leading digits by the
        // tighter digit loop), then one step as NextChar makes it: a blank,
        // the character after the number, a fill's end.
        const int32_t leading = cursor.TakeDigitText(number + taken, kNumberTextLength - taken, mantissa);
        digitCount += leading;
        taken += leading;
        taken += cursor.TakeRun(IsNumberChar, number + taken, kNumberTextLength - taken, note);
        if (taken == kNumberTextLength) reached = true;
        bool significant;
        const uint8_t c = cursor.Next(significant);
        if (significant && !IsNumberChar(c)) break;
        if (reached || cursor.remaining() <= 0) break;
        if (significant) {
            note(c);
            number[taken++] = static_cast<char>(c);
        }
        if (taken == kNumberTextLength) reached = true;
    }
    cursor.Sync();
    int32_t length = taken;
    // Formats that omit trailing zeros: pad to the axis's full digit count.
    const GraphicsState& g = context.gstate;
    if (g.padTrailing == 1 && (mode == kNumberX || mode == kNumberY)) {
        // digitCount already counts the digits of the text.
        const int32_t wanted = mode == kNumberX ? g.xIntDigits + g.xDecDigits : g.yIntDigits + g.yDecDigits;
        const int32_t pad = std::min(wanted - digitCount, kNumberTextLength - length);
        for (int32_t i = 0; i < pad; i++) {
            // The padding zeros count as digits of the value too.
            number[length++] = '0';
            mantissa *= 10;
            digitCount++;
        }
    }
    number[length] = 0;
    if (StepBack(in) < 0) return kStatusNoMemory;
    if (taken == 0 || in.remaining < 0) return 0;
    const bool plain = others == 0 || (others == 1 && number[0] == '-');
    if (plain && digitCount > 0 && digitCount <= 15) {
        // What DecimalValue gives for such a text, without reading it again.
        const double whole = static_cast<double>(mantissa);
        value = number[0] == '-' ? -whole : whole;
    } else {
        value = DecimalValue(number, length);
    }
    return 1;
}

}  // namespace

int32_t ReadNumberInGeneral(ParserContext& context, int32_t mode, double& value) {
    if (ReadPlainNumber(context.gstate, context.input, mode, value)) return 1;
    return ReadNumberByCharacters(context, mode, value);
}

}  // namespace gbr
