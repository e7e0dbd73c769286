// The character stream: fills, refills, stepping back across a fill, and the
// end of the input.
#include <gtest/gtest.h>

#include <string>

#include "Common/gerber.h"
#include "support/testsupport.h"

using namespace gbr;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

namespace {

// A stream over a temporary file, released at the end of the scope.
class StreamFixture {
public:
    explicit StreamFixture(const std::string& content) : file_(content) {
        handle_ = KernelFileOpen(file_.path().c_str(), 0x4000, 0x100);
        stream_ = InputStream{};
        status_ = StreamSetup(stream_, handle_);
    }
    ~StreamFixture() {
        if (stream_.buffer) KernelFree(stream_.buffer, 0, "test");
        KernelFileClose(handle_);
    }
    InputStream& stream() { return stream_; }
    int32_t status() const { return status_; }

private:
    TempFile file_;
    int32_t handle_ = -1;
    InputStream stream_{};
    int32_t status_ = 0;
};

std::string Pattern(size_t size) {
    std::string text(size, ' ');
    for (size_t i = 0; i < size; i++) text[i] = static_cast<char>('A' + (i * 7) % 26);
    return text;
}

}  // namespace

TEST(Stream, TenByteFileEndsWithNul) {
    KernelLeakCheck leaks;
    StreamFixture f("0123456789");
    ASSERT_EQ(f.status(), 1);
    InputStream& s = f.stream();
    EXPECT_EQ(s.remaining, 10);
    EXPECT_EQ(s.position, -1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(NextChar(s), '0' + i);
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(NextChar(s), 0);
    EXPECT_EQ(s.remaining, -1);
}

TEST(Stream, ExactFillRefillsAtTheEnd) {
    KernelLeakCheck leaks;
    const std::string text = Pattern(1024);
    StreamFixture f(text);
    InputStream& s = f.stream();
    for (int i = 0; i < 1024; i++) ASSERT_EQ(NextChar(s), static_cast<uint8_t>(text[i])) << i;
    EXPECT_EQ(s.remaining, 0);
    EXPECT_EQ(NextChar(s), 0);
    EXPECT_EQ(s.remaining, -2);
    EXPECT_EQ(s.previousChar, static_cast<uint8_t>(text[1023]));
}

TEST(Stream, StepBackAcrossAFillGrowsTheBuffer) {
    KernelLeakCheck leaks;
    const std::string text = Pattern(3000);
    StreamFixture f(text);
    InputStream& s = f.stream();
    for (int i = 0; i < 1025; i++) NextChar(s);
    ASSERT_EQ(s.position, 0);
    const int32_t remaining = s.remaining;
    EXPECT_EQ(StepBack(s), 1);
    EXPECT_EQ(s.extra, 1);
    EXPECT_EQ(s.remaining, remaining + 1);
    EXPECT_EQ(CurrentChar(s), static_cast<uint8_t>(text[1023]));
    EXPECT_EQ(NextChar(s), static_cast<uint8_t>(text[1024]));
    EXPECT_EQ(s.remaining, remaining);
    // The rest of the file still reads in order, across the next refill.
    for (int i = 1025; i < 3000; i++) ASSERT_EQ(NextChar(s), static_cast<uint8_t>(text[i])) << i;
    EXPECT_EQ(s.remaining, 0);
}

TEST(Stream, StepBackWithNothingBefore) {
    StreamFixture f("%FSLAX24Y24*%");
    InputStream& s = f.stream();
    EXPECT_EQ(StepBack(s), 2);  // before the first character
    NextChar(s);
    EXPECT_EQ(StepBack(s), 2);  // at the first character of the file
    NextChar(s);
    EXPECT_EQ(StepBack(s), 1);
    EXPECT_EQ(CurrentChar(s), '%');
}

TEST(Stream, FailedGrowthKeepsTheStreamReadable) {
    KernelLeakCheck leaks;
    const std::string text = Pattern(2048);
    StreamFixture f(text);
    InputStream& s = f.stream();
    for (int i = 0; i < 1025; i++) NextChar(s);
    for (long n : {1L, 2L}) {  // the temporary copy, then the resize
        const int32_t remaining = s.remaining;
        KernelFailAllocation(n, 0);
        EXPECT_EQ(StepBack(s), -1) << n;
        KernelClearFaults();
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(s.extra, 0);
        EXPECT_EQ(s.remaining, remaining);
        EXPECT_EQ(CurrentChar(s), static_cast<uint8_t>(text[1024]));
    }
    EXPECT_EQ(NextChar(s), static_cast<uint8_t>(text[1025]));
}

TEST(Stream, ShortDeliveryYieldsNulsUntilTheEnd) {
    KernelLeakCheck leaks;
    TempFile file("X100Y200D01*\n");
    const int32_t handle = KernelFileOpen(file.path().c_str(), 0x4000, 0x100);
    InputStream s{};
    KernelFailRead(1, 4);  // the host delivers fewer bytes than the file holds
    ASSERT_EQ(StreamSetup(s, handle), 1);
    KernelClearFaults();
    for (char c : std::string("X100")) EXPECT_EQ(NextChar(s), static_cast<uint8_t>(c));
    EXPECT_EQ(NextChar(s), 0);
    EXPECT_GT(s.remaining, 0);
    while (s.remaining >= 0) NextChar(s);
    KernelFree(s.buffer, 0, "test");
    KernelFileClose(handle);
}

TEST(Stream, SignificantCharacters) {
    struct Case {
        char c;
        int32_t significant;
    };
    const Case cases[] = {{'\n', 0}, {'\r', 0}, {' ', 0}, {'\t', 0}, {'\0', 1},
                          {'\f', 1}, {'\v', 1}, {'X', 1}, {'*', 1}, {'%', 1}};
    for (const Case& c : cases) {
        std::string text = "ab";
        text += c.c;
        text += "cdefgh";
        StreamFixture f(text);
        InputStream& s = f.stream();
        NextChar(s);
        NextChar(s);
        NextChar(s);
        EXPECT_EQ(IsSignificant(s), c.significant) << static_cast<int>(c.c);
    }
}

TEST(Stream, SkipBlanksStopsAtTheEndOfTheFile) {
    StreamFixture f("X1 \t\r\n Y");
    InputStream& s = f.stream();
    NextChar(s);
    NextChar(s);
    NextChar(s);  // the first blank
    EXPECT_EQ(SkipBlanks(s), 1);
    EXPECT_EQ(CurrentChar(s), 'Y');
    EXPECT_EQ(SkipBlanks(s), 1);  // already significant: no advance
    EXPECT_EQ(CurrentChar(s), 'Y');

    StreamFixture g("G04 x*\n");
    InputStream& t = g.stream();
    for (int i = 0; i < 7; i++) NextChar(t);  // the final line end
    EXPECT_EQ(t.remaining, 0);
    EXPECT_EQ(SkipBlanks(t), 0);
    EXPECT_EQ(t.remaining, 0);
}
