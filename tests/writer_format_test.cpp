// The writer formats its statements itself; every text must be the one the
// standard library's formatted print gives for the same format and values.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Common/digits.h"
#include "Common/gerber.h"

namespace {

// Hands back the writer's text and checks on the way that the returned length matches it. That
// needs a text that fits: two values of 1e300 through "%f %f %d" take about 620 of the 800
// characters.
std::string Ours(const char* format, double a, double b, int d) {
    char text[800];
    int n = gbr::FormatStatement(text, sizeof text, format, a, b, d);
    EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
    return text;
}

std::string Library(const char* format, double a, double b, int d) {
    char text[800];
    std::snprintf(text, sizeof text, format, a, b, d);
    return text;
}

// Coordinate statements with literal text stand beside "%f", which prints six decimals, and beside
// numbers set next to each other with nothing between them.
const char* const kFormats[] = {"\r\nX%.0fY%.0fD0%d*", "\r\nX%.0fY%.0fD%d*%%", "%f %f %d", "%.0f%.0f%d"};

void ExpectSame(double a, double b, int d) {
    for (const char* format : kFormats) {
        EXPECT_EQ(Ours(format, a, b, d), Library(format, a, b, d)) << format << " " << a << " " << b << " " << d;
    }
}

}  // namespace

TEST(WriterFormat, WholeNumbersRoundLikeTheLibrary) {
    // Halves go to the even neighbour, so 0.5, 1.5 and 2.5 print as 0, 2 and 2.
    // 0.49999999999999994 lies just under a half and must print as 0, though adding 0.5 to it
    // gives 1. Small negatives such as -0.4 keep their sign as "-0".
    const double special[] = {0.0,  -0.0, 0.5,   1.5,    2.5,     -0.5,   -1.5,   -2.5,  0.49999999999999994,
                              -0.4, 1e15, 4.5e15, 0x1p52, -0x1p52, 0x1p53, 1e300, -1e300, 5e-324, -5e-324,
                              1e-310, 123456.5, 1234567.49999, -9999999.5};
    for (double a : special) ExpectSame(a, -a, 7);
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> exponent(-12.0, 18.0);
    for (int i = 0; i < 200000; ++i) {
        double magnitude = std::pow(10.0, exponent(random));
        double a = (random() & 1) ? magnitude : -magnitude;
        // Every eighth value sits exactly on a half.
        if (i % 8 == 0) a = std::floor(a) + 0.5;
        ExpectSame(a, a * 1000.0, static_cast<int>(random()));
    }
}

// Every number of digits, at both ends: 10^k - 1, 10^k and 10^k + 1, as
// integers and as whole doubles below 2^52, of either sign.
TEST(WriterFormat, EveryDigitCountAtItsBounds) {
    double power = 1.0;
    for (int k = 0; k <= 15; ++k, power *= 10.0) {
        for (double v : {power - 1.0, power, power + 1.0}) {
            ExpectSame(v, -v, 0);
            // Converting a double outside the range of int is undefined, so the integer side stops
            // after 10^9 + 1.
            if (v <= 2147483647.0) {
                ExpectSame(0.0, 0.0, static_cast<int>(v));
                ExpectSame(0.0, 0.0, -static_cast<int>(v));
            }
        }
    }
    ExpectSame(-0.0, 0.0, 2147483647);
    ExpectSame(0.0, -0.0, -2147483647 - 1);
}

// The digit writer itself over the whole range of its argument: every
// number of digits at both ends, to the largest 64-bit value, where the
// values of 10^8 and more are made in two or more pieces.
TEST(WriterFormat, DigitsOfEveryUnsignedLength) {
    std::vector<uint64_t> values = {0, UINT64_MAX, UINT64_MAX - 1, 100000000ULL * 100000000ULL - 1};
    uint64_t power = 1;
    for (int k = 0; k <= 19; ++k, power *= 10) {
        values.insert(values.end(), {power - 1, power, power + 1, power + power / 2});
    }
    for (const uint64_t v : values) {
        char text[40];
        std::memset(text, 'x', sizeof text);
        char* end = gbr::PutUnsigned(text, v);
        EXPECT_EQ(std::string(text, end), std::to_string(v));
        // What lies past the end is scratch, at most eight bytes of it.
        EXPECT_EQ(text[std::to_string(v).size() + 8], 'x') << v;
    }
}

TEST(WriterFormat, InfinitiesAndNotANumberGoToTheLibrary) {
    ExpectSame(INFINITY, -INFINITY, 0);
    ExpectSame(NAN, -NAN, -2147483647 - 1);
}

TEST(WriterFormat, OtherRoundingModes) {
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (double a : {0.5, -0.5, 1.25, -1.25, 2.5, -2.75, 1e10 + 0.5, -0.2}) ExpectSame(a, -a, 1);
        // The rounding mode belongs to the thread and outlives the loop, so it goes back to
        // nearest.
        std::fesetround(FE_TONEAREST);
    }
}

TEST(WriterFormat, LongTextAndStringsStayExact) {
    std::string longText(900, 'x');
    char text[800];
    // The result is the full length even though the buffer holds just 799 characters and the
    // terminator.
    int n = gbr::FormatStatement(text, sizeof text, "%s", longText.c_str());
    EXPECT_EQ(n, 900);
    EXPECT_EQ(std::string(text), longText.substr(0, 799));
    n = gbr::FormatStatement(text, sizeof text, "%s%%", "\r\n%LPD*%");
    EXPECT_EQ(std::string(text), "\r\n%LPD*%%");
    EXPECT_EQ(n, 9);
}

TEST(WriterFormat, SmallBuffersTruncateLikeTheLibrary) {
    // The whole text is 16 characters, so size 16 loses the final star to the terminator while
    // both calls still return 16. Size 0 leaves "untouched" in place.
    for (size_t size : {size_t{0}, size_t{1}, size_t{5}, size_t{16}, size_t{128}, size_t{129}}) {
        char ours[200] = "untouched";
        char library[200] = "untouched";
        int a = gbr::FormatStatement(ours, size, "\r\nX%.0fY%.0fD0%d*", 123456.0, -0.25, 1);
        int b = std::snprintf(library, size, "\r\nX%.0fY%.0fD0%d*", 123456.0, -0.25, 1);
        EXPECT_EQ(a, b) << size;
        EXPECT_EQ(std::string(ours), std::string(library)) << size;
    }
}
