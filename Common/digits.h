// The decimal digit writers that coordinate words and codes are made of.
// A saved file is mostly these digits, so the usual case (a value below
// 10^8) is inline here; larger values go to format.cpp. Internal to the
// filter; the standard library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace gbr {

namespace digits_detail {

// The eight decimal digits of value (below 10^8, leading zeros included)
// as the bytes of a little-endian word, first digit lowest: the two halves,
// then their pairs, then their digits are split side by side in lanes of
// the word, so that no chain of divisions waits on the one before.
inline uint64_t EightDigits(uint64_t value) {
    const uint64_t high = value / 10000;
    const uint64_t low = value - high * 10000;
    uint64_t lanes = high | (low << 32);                                        // two lanes below 10^4
    const uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007FULL;  // each lane / 100
    lanes = hundreds | ((lanes - hundreds * 100) << 16);                         // four lanes below 100
    const uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000FULL;         // each lane / 10
    return tens | ((lanes - tens * 10) << 8);                                    // eight digits
}

inline constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;

}  // namespace digits_detail

// The digits of a value of 10^8 or more (format.cpp).
char* PutLongUnsigned(char* at, uint64_t value);

// The decimal digits of value at `at`; returns the end. Below 10^8 (every
// coordinate and code of a usual file) they are made in a register and
// stored as one word, which may write up to eight bytes at `at`: every
// caller's buffer has room for twenty digits there.
inline char* PutUnsigned(char* at, uint64_t value) {
    if (value >= 100000000) return PutLongUnsigned(at, value);
    const uint64_t digits = digits_detail::EightDigits(value);
    // The leading zeros are the lowest zero bytes; 0 keeps one digit.
    const int zeros = value == 0 ? 7 : __builtin_ctzll(digits) / 8;
    const uint64_t text = (digits >> (8 * zeros)) + digits_detail::kAsciiZeros;
    std::memcpy(at, &text, sizeof text);
    return at + (8 - zeros);
}

// "%.0f" of a value whose magnitude is below 2^52, as the standard library
// prints it: the value rounded to a whole number in the current rounding
// mode (ties to even by default), with a minus sign whenever the value's
// sign bit is set (so -0.3 prints "-0").
inline char* PutWhole(char* at, double value) {
    const bool negative = std::signbit(value);
    // Moving the value by 2^52 away from zero and back rounds it to a whole
    // number in the current mode, as nearbyint does; volatile keeps the two
    // steps apart.
    const double shift = negative ? -0x1p52 : 0x1p52;
    volatile double shifted = value + shift;
    const double rounded = shifted - shift;
    *at = '-';
    at += negative ? 1 : 0;
    return PutUnsigned(at, static_cast<uint64_t>(std::fabs(rounded)));
}

}  // namespace gbr
