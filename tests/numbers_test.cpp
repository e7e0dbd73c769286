// The number readers, ReadInteger and ReadNumber, read through a
// real input stream over a temporary file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Common/gerber.h"
#include "support/streamfixture.h"

namespace {

using testsupport::KernelLeakCheck;
using testsupport::StreamOver;

// The format FSTAX24Y24 (trailing zeros omitted, 2.4 digits).
void SetTrailingFormat(gbr::GraphicsState& g, int32_t xi, int32_t xd, int32_t yi, int32_t yd) {
    // With these set, a coordinate is filled up with zeros on the right until it has as many
    // digits as the integer and decimal counts of its axis together. For 2 and 4 that is six, so
    // "15" is read as 150000.
    g.zeroLetter = 'T';
    g.padTrailing = 1;
    g.xIntDigits = xi;
    g.xDecDigits = xd;
    g.yIntDigits = yi;
    g.yDecDigits = yd;
}

// Outside the range of a byte, so that 0 remains available as a real expectation: the NUL returned
// right after the data.
constexpr int kEnd = -1;  // no character check: the next character is past the data

// ---- ReadInteger -------------------------------------------------------------------

struct IntegerCase {
    // Becomes part of the test's name, so it must be unique and consist of letters and digits.
    const char* name;
    std::string text;  // the first character is the caller's current character
    // The most digits the reader may take. Once it has them it stops at once, without skipping
    // blanks that follow.
    int32_t limit;
    // -9 stands for "no number"; the separate value -1 is kept for a failed allocation.
    int32_t expected;
    int next;  // the character the next NextChar returns, or kEnd
};

class ReadIntegerTable : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerTable, ValueAndNextCharacter) {
    const IntegerCase& c = GetParam();
    KernelLeakCheck leaks;
    StreamOver stream(c.text);
    ASSERT_TRUE(stream.ready());
    // The readers start behind the command letter, as their callers have already consumed it.
    stream.Skip(1);
    EXPECT_EQ(gbr::ReadInteger(stream.context(), c.limit), c.expected);
    if (c.next != kEnd) {
        // Checks the give-back: the character that ended the number has to be returned again by
        // the next read.
        EXPECT_EQ(stream.Next(), static_cast<uint8_t>(c.next));
    }
}

// With limit 2, "G011*" gives 01 = 1 and leaves the last 1. Blanks between digits vanish, so "D1
// 2*" is 12. 2147483648 does not fit an int32_t and counts as no number, yet its digits are
// consumed and the star comes next. The last byte of the input is never taken as a digit: "D12"
// gives 1 and leaves the 2. The NUL case passes its length because a plain literal would end at
// the first NUL.
const IntegerCase kIntegerCases[] = {
    {"LimitTwoLeavesThirdDigit", "G011*", 2, 1, '1'},
    {"StarIsNoNumber", "D*X", 10, -9, '*'},
    {"LetterIsNoNumber", "DX1*", 10, -9, 'X'},
    {"NulIsNoNumber", std::string("D\0\0*", 4), 10, -9, 0},
    {"BlankBetweenDigits", "D1 2*", 10, 12, '*'},
    {"BlanksBeforeDigits", "D \t\r\n12*", 10, 12, '*'},
    {"Zero", "D0*", 10, 0, '*'},
    {"LimitFour", "D1234567*", 4, 1234, '5'},
    {"LimitOneFormatDigit", "X24Y", 1, 2, '4'},
    {"LimitReachedThenBlank", "D12 3*", 2, 12, ' '},
    {"TenDigitsLargestInt32", "D2147483647*", 10, 2147483647, '*'},
    {"TenDigitsAboveInt32IsNoNumber", "D2147483648*", 10, -9, '*'},
    {"TenNinesIsNoNumber", "D9999999999*", 10, -9, '*'},
    {"LeadingZerosDoNotCountAsOverflow", "D0000000042*", 10, 42, '*'},
    {"LastByteOfFileIsNotTaken", "D12", 10, 1, '2'},
    {"LastByteAloneIsNoNumber", "D1", 10, -9, '1'},
    {"StarAsLastByteEndsNumber", "D12*", 10, 12, '*'},
    {"BlanksToTheEnd", "D   ", 10, -9, ' '},
    {"NothingAfterCommandLetter", "D", 10, -9, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadIntegerTable, ::testing::ValuesIn(kIntegerCases),
                         [](const ::testing::TestParamInfo<IntegerCase>& p) { return p.param.name; });

// Besides the character, this checks the count of bytes left. The refused byte is still counted as
// unread and is delivered exactly once.
TEST(ReadInteger, LastByteStaysForTheCaller) {
    StreamOver stream("D12");
    ASSERT_TRUE(stream.ready());
    stream.Skip(1);
    EXPECT_EQ(gbr::ReadInteger(stream.context(), 10), 1);
    EXPECT_EQ(stream.remaining(), 1);
    EXPECT_EQ(stream.Next(), '2');
    EXPECT_EQ(stream.remaining(), 0);
}

TEST(ReadInteger, PastTheEndIsNoNumber) {
    StreamOver stream("D");
    ASSERT_TRUE(stream.ready());
    stream.Skip(2);  // the D and the NUL after the data
    // Makes sure the set-up really went beyond the data; otherwise this would only repeat the case
    // of nothing after the letter.
    ASSERT_LT(stream.remaining(), 0);
    EXPECT_EQ(gbr::ReadInteger(stream.context(), 10), -9);
}

TEST(ReadInteger, OutOfMemoryGivesMinusOneAndReadsNothing) {
    KernelLeakCheck leaks;
    StreamOver stream("D12*");
    ASSERT_TRUE(stream.ready());
    stream.Skip(1);
    // Armed after the stream is set up, so that the first allocation counted is the reader's own
    // text block.
    KernelFailAllocation(1, 0);
    const int32_t value = gbr::ReadInteger(stream.context(), 10);
    // Zero switches the fault off again, before the stream is used for the last check.
    KernelFailAllocation(0, 0);
    EXPECT_EQ(value, -1);
    // The block is allocated before anything is read, so after a failure the number is still whole
    // in the stream.
    EXPECT_EQ(stream.Next(), '1');
}

// The character that ends the number is the first of the second fill: the
// step back grows the buffer, and its failure is not examined.
std::string AcrossFill(char letter, const std::string& digits, char end) {
    // A fill holds 1024 characters. For the one digit "5" there are 1022 fillers, the letter is
    // character 1023, the digit is character 1024, and the end character opens the second fill.
    // The tail keeps that end character from being the last byte of the input, which is treated
    // differently.
    std::string text(1024 - 1 - digits.size(), '%');
    text += letter;
    text += digits;
    text += end;
    text += "*%\n";
    return text;
}

TEST(ReadInteger, GivesBackAcrossAFill) {
    KernelLeakCheck leaks;
    StreamOver stream(AcrossFill('D', "5", '*'));
    ASSERT_TRUE(stream.ready());
    stream.Skip(1023);  // the D is character 1023
    EXPECT_EQ(gbr::ReadInteger(stream.context(), 10), 5);
    EXPECT_EQ(stream.Next(), '*');
    // This second star belongs to the tail of the text. Reading exactly two shows that the step
    // back neither lost nor doubled a character.
    EXPECT_EQ(stream.Next(), '*');
}

TEST(ReadInteger, FailedGiveBackAcrossAFillIsNotExamined) {
    KernelLeakCheck leaks;
    StreamOver stream(AcrossFill('D', "5", '*'));
    ASSERT_TRUE(stream.ready());
    stream.Skip(1023);
    KernelFailAllocation(2, 0);  // 1: the text block, 2: the step back's copy
    const int32_t value = gbr::ReadInteger(stream.context(), 10);
    KernelFailAllocation(0, 0);
    // The digits were already complete, so the value stands. ReadNumber treats the same failure
    // differently and returns -1.0.
    EXPECT_EQ(value, 5);
}

// ---- ReadNumber ----------------------------------------------------------------------

enum Format { kDefault, kFSTAX24Y24, kFSTAX99Y99, kFSTAX24Y33 };

struct NumberCase {
    const char* name;
    std::string text;
    // Chooses the axis whose digit counts apply, or plain mode, which leaves the number unpadded
    // whatever the format.
    int32_t mode;
    Format format;
    double expected;
    int next;
};

class ReadNumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTable, ValueAndNextCharacter) {
    const NumberCase& c = GetParam();
    KernelLeakCheck leaks;
    StreamOver stream(c.text);
    ASSERT_TRUE(stream.ready());
    // The format has to be in the graphics state before the read, as the padding is done inside
    // ReadNumber. The default case leaves the state as the fixture set it up.
    switch (c.format) {
        case kDefault:
            break;
        case kFSTAX24Y24:
            SetTrailingFormat(stream.state(), 2, 4, 2, 4);
            break;
        case kFSTAX99Y99:
            SetTrailingFormat(stream.state(), 9, 9, 9, 9);
            break;
        case kFSTAX24Y33:
            SetTrailingFormat(stream.state(), 2, 4, 3, 3);
            break;
    }
    stream.Skip(1);
    const double value = gbr::ReadNumber(stream.context(), c.mode);
    // NaN is unequal even to itself, so an expected NaN cannot go through the comparison below.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(value)) << value;
    } else {
        // Exact comparison, also for values such as 1e17: the result must be the double nearest to
        // the padded text, not one assembled with rounding errors.
        EXPECT_EQ(value, c.expected);
    }
    if (c.next != kEnd) {
        EXPECT_EQ(stream.Next(), static_cast<uint8_t>(c.next));
    }
}

constexpr int32_t X = gbr::kNumberX;
constexpr int32_t Y = gbr::kNumberY;
constexpr int32_t P = gbr::kNumberPlain;
// A genuine -1 or -9 is moved off its sentinel by 0.00001.
const double kShiftedMinusOne = -1.0 - 0.00001;
// Since the comparison is exact, this has to be the same double subtraction that the reader
// performs. The shift keeps a -9 from the file distinct from the "no number" result.
const double kShiftedMinusNine = -9.0 - 0.00001;

// Signs and points are not counted as digits when padding: "+1" becomes 100000, and "1.5" gets
// zeros behind it and stays 1.5. Padding comes before the sentinel test, so a padded "-1" is
// -100000 and is not shifted. Text that is made of number characters but forms no number, such as
// "--5", is consumed whole and gives 0.0, not -9. "1-2" is likewise consumed up to the star, but
// only its leading 1 counts.
const NumberCase kNumberCases[] = {
    // Default format: no padding.
    {"DefaultX1500", "X1500*", X, kDefault, 1500.0, '*'},
    {"DefaultYMinus25", "Y-25*", Y, kDefault, -25.0, '*'},
    {"DefaultEndsAtLetter", "X15Y20*", X, kDefault, 15.0, 'Y'},
    // Trailing-zero formats: padded to the axis's full digit count.
    {"TrailingX15", "X15*", X, kFSTAX24Y24, 150000.0, '*'},
    {"TrailingXMinus15", "X-15*", X, kFSTAX24Y24, -150000.0, '*'},
    {"TrailingY1", "Y1*", Y, kFSTAX24Y24, 100000.0, '*'},
    {"TrailingLongerThanFormat", "X1234567*", X, kFSTAX24Y24, 1234567.0, '*'},
    {"TrailingExactLength", "X123456*", X, kFSTAX24Y24, 123456.0, '*'},
    {"TrailingYUsesYDigits", "Y1*", Y, kFSTAX24Y33, 100000.0, '*'},
    {"TrailingXUsesXDigits", "X12*", X, kFSTAX24Y33, 120000.0, '*'},
    {"TrailingSignDoesNotCount", "X+1*", X, kFSTAX24Y24, 100000.0, '*'},
    {"TrailingPointDoesNotCount", "X1.5*", X, kFSTAX24Y24, 1.5, '*'},
    {"TrailingEighteenDigits", "X1*", X, kFSTAX99Y99, 1e17, '*'},
    {"TrailingEighteenDigitsNegative", "X-1*", X, kFSTAX99Y99, -1e17, '*'},
    {"TrailingMinusOneIsPaddedNotShifted", "X-1*", X, kFSTAX24Y24, -100000.0, '*'},
    {"PlainModeIsNeverPadded", "I15*", P, kFSTAX24Y24, 15.0, '*'},
    {"TrailingPaddingOfLastByteNumber", "X12", X, kFSTAX24Y24, 100000.0, '2'},
    // Sentinel shifting.
    {"PlainMinusOne", "A-1*", P, kDefault, kShiftedMinusOne, '*'},
    {"PlainMinusNine", "A-9*", P, kDefault, kShiftedMinusNine, '*'},
    {"PlainMinusOnePointZero", "A-1.000*", P, kDefault, kShiftedMinusOne, '*'},
    {"PlainMinusNinePointZero", "A-9.0*", P, kDefault, kShiftedMinusNine, '*'},
    {"DefaultXMinusOne", "X-1*", X, kDefault, kShiftedMinusOne, '*'},
    {"PlainMinusOnePointFive", "A-1.5*", P, kDefault, -1.5, '*'},
    {"PlainMinusNinePointFive", "A-9.5*", P, kDefault, -9.5, '*'},
    {"PlainPlusOne", "A1*", P, kDefault, 1.0, '*'},
    // atof-style conversion of the longest leading number.
    {"PlusPointFive", "A+.5*", P, kDefault, 0.5, '*'},
    {"LoneMinusBeforeLetter", "A-B", P, kDefault, 0.0, 'B'},
    {"LonePoint", "A.*", P, kDefault, 0.0, '*'},
    {"LonePlus", "A+*", P, kDefault, 0.0, '*'},
    {"OneMinusTwo", "A1-2*", P, kDefault, 1.0, '*'},
    {"OnePointTwoPointThree", "A1.2.3*", P, kDefault, 1.2, '*'},
    {"DoubleMinus", "A--5*", P, kDefault, 0.0, '*'},
    {"PlusMinus", "A+-5*", P, kDefault, 0.0, '*'},
    {"MinusPlus", "A-+5*", P, kDefault, 0.0, '*'},
    {"TrailingPoint", "A2.*", P, kDefault, 2.0, '*'},
    {"MinusPointFive", "A-.5*", P, kDefault, -0.5, '*'},
    {"ExponentLetterEndsNumber", "A1e5*", P, kDefault, 1.0, 'e'},
    {"OffsetValue", "A0.5B", P, kDefault, 0.5, 'B'},
    {"OffsetNegative", "B-1.25*", P, kDefault, -1.25, '*'},
    // Blanks inside and before a number are skipped.
    {"BlanksInside", "X1 5\r\n0\t0*", X, kDefault, 1500.0, '*'},
    {"BlanksBefore", "X  15*", X, kDefault, 15.0, '*'},
    // Twenty characters at most; the twenty-first stays in the stream.
    {"TwentyCharacters", "X123456789012345678901234*", X, kDefault, 12345678901234567890.0, '1'},
    // No number.
    {"StarIsNoNumber", "X*", X, kDefault, -9.0, '*'},
    {"LetterIsNoNumber", "XY1*", X, kDefault, -9.0, 'Y'},
    {"NothingAfterLetter", "X", X, kDefault, -9.0, 0},
    {"BlanksToTheEnd", "X   ", X, kDefault, -9.0, ' '},
    // The last byte of the file is never part of a number.
    {"LastByteOfFileIsNotTaken", "X12", X, kDefault, 1.0, '2'},
    {"LastByteAloneIsNoNumber", "X1", X, kDefault, -9.0, '1'},
    {"StarAsLastByte", "X12*", X, kDefault, 12.0, '*'},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadNumberTable, ::testing::ValuesIn(kNumberCases),
                         [](const ::testing::TestParamInfo<NumberCase>& p) { return p.param.name; });

// ReadNumber treats the final byte as ReadInteger does: the value is 1.0 and the 2 stays unread,
// still counted as one byte left.
TEST(ReadNumber, LastByteStaysForTheCaller) {
    StreamOver stream("X12");
    ASSERT_TRUE(stream.ready());
    stream.Skip(1);
    EXPECT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberX), 1.0);
    EXPECT_EQ(stream.remaining(), 1);
    EXPECT_EQ(stream.Next(), '2');
}

TEST(ReadNumber, PastTheEndIsNoNumber) {
    StreamOver stream("X");
    ASSERT_TRUE(stream.ready());
    stream.Skip(2);
    ASSERT_LT(stream.remaining(), 0);
    EXPECT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberX), -9.0);
}

// -1.0 can only mean a failure here, because a -1 in the file is returned shifted. As with
// ReadInteger, nothing has been read when the first allocation fails.
TEST(ReadNumber, OutOfMemoryGivesMinusOne) {
    KernelLeakCheck leaks;
    StreamOver stream("X12*");
    ASSERT_TRUE(stream.ready());
    stream.Skip(1);
    KernelFailAllocation(1, 0);
    const double value = gbr::ReadNumber(stream.context(), gbr::kNumberX);
    KernelFailAllocation(0, 0);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(stream.Next(), '1');
}

TEST(ReadNumber, GivesBackAcrossAFill) {
    KernelLeakCheck leaks;
    StreamOver stream(AcrossFill('X', "5", '*'));
    ASSERT_TRUE(stream.ready());
    // Stops just behind the X, so the digit is the last character of the first fill and the star
    // has to be given back across the boundary.
    stream.Skip(1023);
    EXPECT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberX), 5.0);
    EXPECT_EQ(stream.Next(), '*');
}

// The final step back fails for lack of memory: -1.0, and the text block is
// still released.
TEST(ReadNumber, FailedGiveBackAcrossAFillGivesMinusOne) {
    // The text block is allocation 1 and must succeed for the step back to be reached. The leak
    // check sits inside the loop, so each failure point is examined separately.
    for (long n : {2L, 3L}) {  // 2: the step back's copy, 3: the growth of the buffer
        SCOPED_TRACE(n);
        KernelLeakCheck leaks;
        StreamOver stream(AcrossFill('X', "5", '*'));
        ASSERT_TRUE(stream.ready());
        stream.Skip(1023);
        KernelFailAllocation(n, 0);
        const double value = gbr::ReadNumber(stream.context(), gbr::kNumberX);
        KernelFailAllocation(0, 0);
        EXPECT_EQ(value, -1.0);
    }
}

// Every allocation of the readers is released, whatever the outcome.
TEST(Readers, ReleaseTheirTextBlocks) {
    KernelLeakCheck leaks;
    // Holds, in order, a good integer, a shifted -1, a missing number for each reader, a number
    // followed by surplus characters, and a letter at the very end.
    StreamOver stream("D12*X-1*Y*D*X1.5.5*D");
    ASSERT_TRUE(stream.ready());
    stream.Skip(1);
    // Taken after the stream is set up, so that its own blocks are part of the baseline. Comparing
    // after each call, not once at the end, ties a leftover block to the read that caused it.
    const size_t live = KernelLiveBlocks();
    EXPECT_EQ(gbr::ReadInteger(stream.context(), 10), 12);
    EXPECT_EQ(KernelLiveBlocks(), live);
    // Each Skip(2) passes the star that was given back and the next command letter, so the
    // following read starts where a caller would start it.
    stream.Skip(2);
    EXPECT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberX), kShiftedMinusOne);
    EXPECT_EQ(KernelLiveBlocks(), live);
    stream.Skip(2);
    EXPECT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberY), -9.0);
    EXPECT_EQ(KernelLiveBlocks(), live);
    stream.Skip(2);
    EXPECT_EQ(gbr::ReadInteger(stream.context(), 10), -9);
    EXPECT_EQ(KernelLiveBlocks(), live);
    stream.Skip(2);
    // "1.5.5" is consumed up to the star, but only 1.5 is converted. Had the rest stayed in the
    // stream, the next skip would land inside it.
    EXPECT_EQ(gbr::ReadNumber(stream.context(), gbr::kNumberX), 1.5);
    EXPECT_EQ(KernelLiveBlocks(), live);
    stream.Skip(2);
    // Nothing follows the final D. This path ends at the end of the input and must release its
    // block as well.
    EXPECT_EQ(gbr::ReadInteger(stream.context(), 10), -9);
    EXPECT_EQ(KernelLiveBlocks(), live);
}

}  // namespace
