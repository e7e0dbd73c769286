// The writer's formatted print: the text the standard library's formatted
// print gives, made directly for the conversions statements use, and the
// decimal digit writers the coordinate words are put together with.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Common/digits.h"
#include "Common/gerber.h"

namespace gbr {

namespace {

// The number of decimal digits of value (1 for 0).
inline int DecimalDigits(uint64_t value) {
    static constexpr uint64_t kPowers[] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};
    if (value < 10) return 1;
    // About log10 from the bit length, then one comparison to correct it.
    const int bits = 64 - __builtin_clzll(value | 1);
    const int guess = (bits * 1233) >> 12;
    return guess + (value >= kPowers[guess] ? 1 : 0);
}

}  // namespace

// Below 10^16 (every coordinate word of a six-decimal format up to 10^10
// units): the digits above the last eight, then those eight as one word.
// Larger values go two digits at a time, written from the last digit back,
// so that they land in place.
char* PutLongUnsigned(char* at, uint64_t value) {
    if (value < 10000000000000000ULL) {
        const uint64_t high = value / 100000000;
        at = PutUnsigned(at, high);
        const uint64_t text = digits_detail::EightDigits(value - high * 100000000) + digits_detail::kAsciiZeros;
        std::memcpy(at, &text, sizeof text);
        return at + 8;
    }
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* const end = at + DecimalDigits(value);
    char* p = end;
    while (value >= 100) {
        const uint64_t pair = value % 100;
        value /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * value, 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return end;
}

int FormatStatementV(char* buffer, size_t size, const char* format, va_list values) {
    // Statements are short: the fast path formats into a local buffer wide
    // enough for any of them and copies; anything it does not know, or a
    // value outside its range, goes to vsnprintf with the same arguments.
    va_list again;
    va_copy(again, values);
    // A caller's buffer with room for a conversion beyond the limit is
    // written directly; a small one gets the text copied.
    constexpr size_t kSlack = 64;
    char text[kFastStatement + kSlack];
    const bool direct = size > 2 * kSlack;
    char* const start = direct ? buffer : text;
    char* at = start;
    char* const limit = direct ? buffer + (size - kSlack) : text + kFastStatement;
    const char* f = format;
    bool fast = true;
    for (;;) {
        char c = *f;
        if (c != '%') {
            if (c == '\0') break;
            if (at >= limit) {
                fast = false;
                break;
            }
            *at++ = c;
            ++f;
            continue;
        }
        if (at >= limit) {
            fast = false;
            break;
        }
        c = f[1];
        if (c == '.' && f[2] == '0' && f[3] == 'f') {
            const double value = va_arg(values, double);
            if (!(std::fabs(value) < 0x1p52)) {
                fast = false;
                break;
            }
            at = PutWhole(at, value);
            f += 4;
        } else if (c == 'd') {
            const int value = va_arg(values, int);
            *at = '-';
            at += value < 0 ? 1 : 0;
            at = PutUnsigned(at, value < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(value))
                                           : static_cast<uint64_t>(value));
            f += 2;
        } else if (c == '%') {
            *at++ = '%';
            f += 2;
        } else if (c == 'f') {
            const double value = va_arg(values, double);
            const int n = std::snprintf(at, static_cast<size_t>(limit - at) + 1, "%f", value);
            if (n < 0 || n > limit - at) {
                fast = false;
                break;
            }
            at += n;
            f += 2;
        } else if (c == 's') {
            const char* value = va_arg(values, const char*);
            if (value == nullptr) {
                fast = false;
                break;
            }
            while (*value != '\0' && at < limit) *at++ = *value++;
            if (*value != '\0') {
                fast = false;
                break;
            }
            f += 2;
        } else {
            fast = false;
            break;
        }
    }
    int length;
    if (fast) {
        length = static_cast<int>(at - start);
        if (direct) {
            *at = '\0';
        } else if (size > 0) {
            const size_t copied = std::min(static_cast<size_t>(length), size - 1);
            std::memcpy(buffer, text, copied);
            buffer[copied] = '\0';
        }
    } else {
        length = std::vsnprintf(buffer, size, format, again);
    }
    va_end(again);
    return length;
}

int FormatStatement(char* buffer, size_t size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    const int length = FormatStatementV(buffer, size, format, values);
    va_end(values);
    return length;
}

}  // namespace gbr
