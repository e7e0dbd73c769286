// The frame of a PDF written straight: numbers as content streams take them
// (decimals, no exponent, no "-0"), every cross-reference entry at the byte
// where its object begins, every stream as long as its length object says
// and inflating to the content given, however that content was cut.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/page_out.h"
#include "tools/pdf_file.h"

namespace {

std::string Number(double value, int decimals = 5) {
    std::string out;
    PutPdfNumber(out, value, decimals);
    return out;
}

// What was written to a temporary file.
std::string Contents(FILE* file) {
    // The stream was last written to, so it is flushed and repositioned before it is read, as C
    // requires of a file open for both.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

std::string Inflated(const std::string& deflated) {
    // One MiB has to hold the whole inflated content. The test below makes at most 20000 lines of
    // 19 bytes, 380000 in all; content beyond the buffer would come back as "(not zlib)".
    std::string out(1 << 20, '\0');
    // Goes in as the room available and comes out as the bytes inflated, which the resize then
    // cuts the string to.
    uLongf length = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(deflated.data()),
                   deflated.size()) != Z_OK)
        return "(not zlib)";
    out.resize(length);
    return out;
}

}  // namespace

TEST(PdfFile, NumbersAreDecimalsWithoutTrailingZeros) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 5, "0"},
        {-0.0, 5, "0"},
        {-0.000004, 5, "0"},
        {1.5, 5, "1.5"},
        {-2.25, 5, "-2.25"},
        {10, 5, "10"},
        {0.000026, 5, "0.00003"},
        {123456.123456, 5, "123456.12346"},
        {-0.99999999, 5, "-1"},
        {1e12, 5, "1000000000000"},
        {2.8346456693, 10, "2.8346456693"},
        {-1e-12, 10, "0"},
        {36.8503937, 6, "36.850394"},
        {1e-7, 10, "0.0000001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Number(c.value, c.decimals), c.text) << c.value;
    }
}

TEST(PdfFile, CrossReferencesAndStreamLengthsPointAtTheirBytes) {
    // Single bytes, a small odd size, and a size above the content's length, which makes one Add
    // of everything.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::string content;
        for (int i = 0; i < 20000; i++)
            content += std::to_string(i * 7 % 1013) + " 0 m " + std::to_string(i) + " l S\n";
        {
            // The inner block ends both writers before the file is read back. The FILE stays the
            // test's own to close.
            PageOut page(file, false);
            PdfFile pdf(page);
            // Numbers are handed out from 1 in the order of these calls, so root is 1, info 2 and
            // stream 3. The checks below rely on that, and on the stream's length object getting
            // 4.
            const int32_t root = pdf.Reserve(), info = pdf.Reserve(), stream = pdf.Reserve();
            pdf.Object(root, "<< /Type /Catalog >>");
            pdf.BeginStream(stream, "/Type /XObject");
            for (size_t at = 0; at < content.size(); at += piece) {
                std::string part = content.substr(at, piece);
                // Add takes the text out of the string it is given and leaves it empty, hence a
                // fresh part for each turn.
                pdf.Add(part);
                ASSERT_TRUE(part.empty());
            }
            pdf.EndStream();
            // Written after the stream although its number is lower, so the table has to follow
            // object numbers and not the order in the file.
            pdf.Object(info, "<< /Producer (test) >>");
            ASSERT_TRUE(pdf.Finish(root, info));
            ASSERT_EQ(page.Finish(), 0);
        }
        const std::string text = Contents(file);
        std::fclose(file);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        ASSERT_EQ(text.rfind("%PDF-1.5\n", 0), 0u);
        // startxref names the table; each entry the start of its object.
        const size_t startxref = text.rfind("startxref\n");
        ASSERT_NE(startxref, std::string::npos);
        const size_t table = std::stoull(text.substr(startxref + 10));
        ASSERT_EQ(text.compare(table, 5, "xref\n"), 0);
        // Skips "xref\n" and the "0 " of the subsection header, 5 + 2 bytes, to reach the count.
        const size_t count = std::stoull(text.substr(table + 7));
        ASSERT_EQ(count, 5u) << "the free entry and four objects: three and the stream's length";
        const size_t entries = text.find('\n', table + 5) + 1;
        std::vector<size_t> offsets(count);
        for (size_t n = 1; n < count; n++) {
            // Entries are exactly 20 bytes: a 10-digit offset, then the 10 bytes compared next.
            // Entry 0 is the free one, so the loop starts at 1.
            const std::string entry = text.substr(entries + 20 * n, 20);
            ASSERT_EQ(entry.substr(10), " 00000 n \n") << n;
            offsets[n] = std::stoull(entry.substr(0, 10));
            // The 6 is the length of " 0 obj" after the object's number.
            EXPECT_EQ(text.compare(offsets[n], std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
        }
        // The stream's bytes, as long as its length object says.
        const size_t begin = text.find("stream\n", offsets[3]) + 7;
        const size_t end = text.find("\nendstream", begin);
        const size_t lengthAt = text.find("/Length ", offsets[3]) + 8;
        // Parsing stops at the space, so a reference such as "4 0 R" yields 4.
        const size_t lengthObject = std::stoull(text.substr(lengthAt));
        ASSERT_EQ(lengthObject, 4u);
        // The length stands on the line after "4 0 obj". It counts the deflated bytes, without the
        // newline before endstream.
        EXPECT_EQ(std::stoull(text.substr(text.find('\n', offsets[4]) + 1)), end - begin);
        EXPECT_EQ(Inflated(text.substr(begin, end - begin)), content);
        EXPECT_NE(text.find("trailer\n<< /Size 5 /Root 1 0 R /Info 2 0 R >>"), std::string::npos);
    }
}

// An object reserved and never written leaves no entry pointing nowhere:
// the file is refused.
TEST(PdfFile, AnObjectNeverWrittenFailsTheFile) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    PageOut page(file, false);
    PdfFile pdf(page);
    const int32_t root = pdf.Reserve(), info = pdf.Reserve();
    // Takes number 3 and drops it, so no object is ever written for it.
    pdf.Reserve();
    pdf.Object(root, "<< /Type /Catalog >>");
    pdf.Object(info, "<< >>");
    EXPECT_FALSE(pdf.Finish(root, info));
    std::fclose(file);
}
