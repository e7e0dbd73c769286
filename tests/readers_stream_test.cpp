// The number readers against a character-by-character reference: over long
// generated streams whose numbers cross the 1024-byte fills at every offset,
// ReadNumber and ReadInteger must give the same values (bit for bit) and
// leave the stream exactly where the reference leaves it: position, the
// remaining count, the remembered character and the fill's extra bytes.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "Common/gerber.h"
#include "support/streamfixture.h"

namespace {

using testsupport::KernelLeakCheck;
using testsupport::StreamOver;

bool NumberChar(uint8_t c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// What atof gives for the text, through from_chars only.
double ReferenceValue(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin < end && *begin == '+') {
        begin++;
        if (begin < end && (*begin == '+' || *begin == '-')) return 0.0;
    }
    double value = 0.0;
    auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return 0.0;
    return value;
}

// The readers' loop one NextChar at a time: the significant characters
// accept holds for, up to limit of them, blanks passed over.
std::string TakeText(gbr::InputStream& in, bool (*accept)(uint8_t), size_t limit) {
    std::string text;
    bool reached = false;
    for (;;) {
        const uint8_t c = gbr::NextChar(in);
        const bool significant = gbr::IsSignificant(in) != 0;
        if (significant && !accept(c)) break;
        if (reached || in.remaining <= 0) break;
        if (significant) text.push_back(static_cast<char>(c));
        if (text.size() == limit) reached = true;
    }
    return text;
}

bool DigitChar(uint8_t c) { return c >= '0' && c <= '9'; }

// What a number reader gives: its status, and its value when that is 1.
struct Number {
    int32_t status = 0;
    double value = 0.0;
};

// Status and value alike, the value bit for bit.
void ExpectSameNumber(const Number& a, const Number& b) {
    EXPECT_EQ(a.status, b.status);
    if (a.status == 1 && b.status == 1) {
        EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0) << a.value << " " << b.value;
    }
}

Number OurNumber(gbr::ParserContext& context, int32_t mode) {
    Number n;
    n.status = gbr::ReadNumber(context, mode, n.value);
    return n;
}

// The reader one NextChar at a time, as the filter has always read numbers.
Number ReferenceNumber(gbr::ParserContext& context, int32_t mode) {
    gbr::InputStream& in = context.input;
    std::string text = TakeText(in, NumberChar, 20);
    const size_t taken = text.size();
    const gbr::GraphicsState& g = context.gstate;
    if (g.padTrailing == 1 && (mode == gbr::kNumberX || mode == gbr::kNumberY)) {
        const int32_t wanted = mode == gbr::kNumberX ? g.xIntDigits + g.xDecDigits : g.yIntDigits + g.yDecDigits;
        int32_t digits = 0;
        for (char c : text) digits += (c >= '0' && c <= '9') ? 1 : 0;
        while (digits < wanted && text.size() < 20) {
            text.push_back('0');
            digits++;
        }
    }
    if (gbr::StepBack(in) < 0) return Number{-1, 0.0};
    if (taken == 0 || in.remaining < 0) return Number{0, 0.0};
    return Number{1, ReferenceValue(text)};
}

int32_t ReferenceInteger(gbr::ParserContext& context, int32_t limit) {
    gbr::InputStream& in = context.input;
    const std::string text = TakeText(in, DigitChar, static_cast<size_t>(limit));
    gbr::StepBack(in);
    if (text.empty() || in.remaining < 0) return -9;
    int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return -9;
    }
    return static_cast<int32_t>(value);
}

// Numbers of every shape the readers meet: plain digits, signs, points,
// blanks inside, too many digits, stray signs and points.
std::string RandomNumber(std::mt19937& random) {
    std::string text;
    const int shape = static_cast<int>(random() % 10);
    if (shape == 0) text += "-";
    if (shape == 1) text += "+";
    if (shape == 2) text += "+-";
    const int digits = static_cast<int>(random() % (shape == 3 ? 24 : 11));
    for (int i = 0; i < digits; i++) {
        text.push_back(static_cast<char>('0' + random() % 10));
        if (shape == 4 && random() % 4 == 0) text.push_back(" \r\n\t"[random() % 4]);
        if (shape == 5 && i == digits / 2) text.push_back('.');
        if (shape == 6 && random() % 5 == 0) text.push_back("-.+"[random() % 3]);
    }
    if (shape == 7) text += ".";
    return text;
}

std::string RandomStream(uint32_t seed, size_t bytes) {
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes) {
        const int word = static_cast<int>(random() % 4);
        text.push_back("XYIJ"[word]);
        text += RandomNumber(random);
        if (random() % 3 == 0) {
            text.push_back('D');
            const int digits = static_cast<int>(random() % 13);
            const bool blanks = random() % 4 == 0;  // a code with blanks among its digits
            for (int i = 0; i < digits; i++) {
                text.push_back(static_cast<char>('0' + random() % 10));
                if (blanks && random() % 3 == 0) text.push_back(" \r\n\t"[random() % 4]);
            }
        }
        text += (random() % 2) ? "*\n" : "*";
    }
    return text;
}

void ExpectSameState(const gbr::InputStream& ours, const gbr::InputStream& reference) {
    EXPECT_EQ(ours.position, reference.position);
    EXPECT_EQ(ours.remaining, reference.remaining);
    EXPECT_EQ(ours.previousChar, reference.previousChar);
    EXPECT_EQ(ours.extra, reference.extra);
    EXPECT_EQ(ours.capacity, reference.capacity);
}

// Walks both streams side by side: every letter is followed by one read,
// every other character is stepped over on both.
void WalkBoth(const std::string& text, void (*format)(gbr::GraphicsState&)) {
    KernelLeakCheck leaks;
    StreamOver ours(text);
    StreamOver reference(text);
    ASSERT_TRUE(ours.ready());
    ASSERT_TRUE(reference.ready());
    if (format) {
        format(ours.state());
        format(reference.state());
    }
    int reads = 0;
    while (reference.remaining() > 0 && !::testing::Test::HasFailure()) {
        const uint8_t c = reference.Next();
        ASSERT_EQ(ours.Next(), c);
        if (c == 'D') {
            const int32_t limit = 1 + reads % 10;
            EXPECT_EQ(gbr::ReadInteger(ours.context(), limit), ReferenceInteger(reference.context(), limit));
        } else if (c == 'X' || c == 'Y' || c == 'I' || c == 'J') {
            const int32_t mode = c == 'X' ? gbr::kNumberX : c == 'Y' ? gbr::kNumberY : gbr::kNumberPlain;
            SCOPED_TRACE(reads);
            ExpectSameNumber(OurNumber(ours.context(), mode), ReferenceNumber(reference.context(), mode));
        } else {
            continue;
        }
        reads++;
        ExpectSameState(ours.context().input, reference.context().input);
    }
    EXPECT_GT(reads, 1000);
}

void TrailingFormat(gbr::GraphicsState& g) {
    g.zeroLetter = 'T';
    g.padTrailing = 1;
    g.xIntDigits = 3;
    g.xDecDigits = 6;
    g.yIntDigits = 2;
    g.yDecDigits = 4;
}

TEST(ReadersAgainstReference, GeneratedStreamsCrossingFills) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        SCOPED_TRACE(seed);
        WalkBoth(RandomStream(seed, 40000), nullptr);
    }
}

TEST(ReadersAgainstReference, TrailingZerosPadded) {
    for (uint32_t seed = 11; seed <= 13; seed++) {
        SCOPED_TRACE(seed);
        WalkBoth(RandomStream(seed, 40000), TrailingFormat);
    }
}

// A number that ends at the file's last byte, for every length: that byte
// never becomes part of the number, and the count ends the same way.
TEST(ReadersAgainstReference, NumbersAtTheEndOfTheFile) {
    for (int digits = 1; digits <= 22; digits++) {
        for (int shift = 0; shift < 3; shift++) {
            SCOPED_TRACE(digits * 10 + shift);
            const std::string text = std::string(1020 + shift, '*') + "X" + std::string(digits, '7');
            KernelLeakCheck leaks;
            StreamOver ours(text);
            StreamOver reference(text);
            ASSERT_TRUE(ours.ready() && reference.ready());
            ours.Skip(1021 + shift);
            reference.Skip(1021 + shift);
            ExpectSameNumber(OurNumber(ours.context(), gbr::kNumberX), ReferenceNumber(reference.context(), gbr::kNumberX));
            ExpectSameState(ours.context().input, reference.context().input);
        }
    }
}

// Bytes next to the digits in the character table ('/' and ':'), bytes
// with a digit's low nibble (0x3A..0x3F, 0xB0..0xB9, 0x20..0x29) and a
// blank, at every place of a long run of digits: the run ends there, as
// when the digits are taken one at a time.
TEST(ReadersAgainstReference, DigitLikeBytesEndARunAnywhere) {
    const std::string odd = std::string("/:;?") + "\xB0\xB5\xB9\x7F\xFF" + " )(\t" + std::string(1, '\0');
    for (char c : odd) {
        for (int at = 0; at <= 16; at++) {
            SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(c)) * 100 + at);
            std::string digits = "1234567890123456";
            std::string text = "X" + digits.substr(0, static_cast<size_t>(at)) + c +
                               digits.substr(static_cast<size_t>(at)) + "Y98765432112*";
            KernelLeakCheck leaks;
            StreamOver ours(text);
            StreamOver reference(text);
            ASSERT_TRUE(ours.ready() && reference.ready());
            ours.Skip(1);
            reference.Skip(1);
            for (int32_t mode : {gbr::kNumberX, gbr::kNumberPlain}) {
                ExpectSameNumber(OurNumber(ours.context(), mode), ReferenceNumber(reference.context(), mode));
                ExpectSameState(ours.context().input, reference.context().input);
                ours.Skip(1);
                reference.Skip(1);
            }
        }
    }
}

// Values with up to 15 digits are converted without the library; their
// conversion must round exactly as from_chars does, points anywhere.
TEST(ReadersAgainstReference, DecimalTextsRoundLikeTheLibrary) {
    std::mt19937 random(77);
    for (int i = 0; i < 20000; i++) {
        std::string digits;
        const int count = 1 + static_cast<int>(random() % 17);
        for (int k = 0; k < count; k++) digits.push_back(static_cast<char>('0' + random() % 10));
        const size_t point = random() % (digits.size() + 1);
        const std::string text = std::string(random() % 2 ? "-" : "") + digits.substr(0, point) + "." +
                                 digits.substr(point);
        StreamOver stream("X" + text + "*");
        ASSERT_TRUE(stream.ready());
        stream.Skip(1);
        double value = 0.0;
        ASSERT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberPlain, value), 1) << text;
        const double expected = ReferenceValue(text);
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
    }
}

// A coordinate block read where the block reader's one-pass path may take
// it (far from the fill's end) and where only the word loop can (its words
// run across the end of the fill): the same coordinates, operation, status
// and stream, for blocks of every shape, the usual ones and those the
// one-pass path must leave to the loop.
struct BlockOutcome {
    int32_t status = 0;
    double prevX = 0.0, prevY = 0.0, curX = 0.0, curY = 0.0;
    int32_t operation = 0;
    int32_t consumed = 0;  // characters taken from the stream
    uint8_t current = 0;
    uint8_t previous = 0;
};

BlockOutcome ReadOneBlock(const std::string& text, int skip, bool swap) {
    StreamOver stream(text);
    EXPECT_TRUE(stream.ready());
    gbr::GraphicsState& g = stream.state();
    g.emitEnabled = 0;
    g.axisSwap = swap ? 1 : 0;
    g.xStep = g.yStep = 0.001;
    g.curX = 7.0;
    g.curY = -3.0;
    stream.Skip(skip);
    const int32_t before = stream.remaining();
    gbr::PointList region{};
    BlockOutcome o;
    o.status = gbr::ReadCoordinateBlock(stream.context(), region);
    if (region.points) KernelFree(region.points, 0, "test");
    o.prevX = g.prevX;
    o.prevY = g.prevY;
    o.curX = g.curX;
    o.curY = g.curY;
    o.operation = g.operation;
    o.consumed = before - stream.remaining();
    o.current = stream.Current();
    o.previous = stream.context().input.previousChar;
    return o;
}

std::string RandomBlock(std::mt19937& random) {
    static const char* const kNumbers[] = {"0", "1", "-1", "1234567", "-7654321", "12345678", "+5", "1.5", "-",
                                           "12 34", "00001", "-0"};
    static const char* const kCodes[] = {"D01", "D02", "D03", "D1", "D2", "D10", "D001", "D0", "d01", ""};
    std::string block;
    const int shape = static_cast<int>(random() % 8);
    if (shape != 1) block += std::string(random() % 9 == 0 ? "x" : "X") + kNumbers[random() % 12];
    if (shape != 2) block += std::string("Y") + kNumbers[random() % 12];
    if (shape == 3) block += std::string("I") + kNumbers[random() % 12];
    if (block.empty()) block = "X1";
    block += kCodes[random() % 10];
    if (shape == 4) block += "G04 note";
    return block + "*";
}

TEST(ReadersAgainstReference, UsualBlocksReadAsTheWordLoopReadsThem) {
    std::mt19937 random(2027);
    const std::string after = "X5Y5D02*" + std::string(80, '\n');
    for (int i = 0; i < 3000; i++) {
        const std::string block = RandomBlock(random);
        const bool swap = random() % 5 == 0;
        SCOPED_TRACE(block);
        KernelLeakCheck leaks;
        const BlockOutcome far = ReadOneBlock("%" + block + after, 2, swap);
        // The block's first word letter is the fill's 1010th character.
        const std::string lead(gbr::kFillSize - 15, '%');
        const BlockOutcome near = ReadOneBlock(lead + block + after, static_cast<int>(lead.size()) + 1, swap);
        EXPECT_EQ(far.status, near.status);
        EXPECT_EQ(far.prevX, near.prevX);
        EXPECT_EQ(far.prevY, near.prevY);
        EXPECT_EQ(far.curX, near.curX);
        EXPECT_EQ(far.curY, near.curY);
        EXPECT_EQ(far.operation, near.operation);
        EXPECT_EQ(far.consumed, near.consumed);
        EXPECT_EQ(far.current, near.current);
        EXPECT_EQ(far.previous, near.previous);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
