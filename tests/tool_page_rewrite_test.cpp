// The rewrites of a vector page's bytes on their way out (masks read by
// luminance, a physical SVG page): the same output however Cairo cuts the
// bytes into writes, a PDF's length kept, and a mask written in a form the
// rewrite does not know reported, never passed on unerased.
#include <gtest/gtest.h>

#include <string>

#include "tools/luminance_masks.h"
#include "tools/physical_svg.h"

namespace {

// Cairo write callback whose closure must point to a std::string. It appends by length, so a zero
// byte would not end the text, and it never refuses a write: a failed Finish cannot come from the
// output here.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Feeds text to write(closure, ...) in writes of piece bytes.
void Feed(cairo_write_func_t write, void* closure, const std::string& text, size_t piece) {
    // The last write may be shorter than piece, because substr stops at the end of the text. Empty
    // text makes no write at all.
    for (size_t at = 0; at < text.size(); at += piece) {
        const std::string part = text.substr(at, piece);
        // A failed ASSERT leaves only Feed, not the calling test, so the callers still check
        // Finish and the output themselves.
        ASSERT_EQ(write(closure, reinterpret_cast<const unsigned char*>(part.data()),
                        static_cast<unsigned int>(part.size())),
                  CAIRO_STATUS_SUCCESS);
    }
}

const std::string kSvgMask = "<mask id=\"mask0\">\n  <g filter=\"url(#alpha)\">\n<use xlink:href=\"#s5\"/>\n  </g>\n"
                             "</mask>\n";
// The indents matter: the rewrite pays for the longer name with them. The /S and /G lines hold 12
// + 11 = 23 bytes before and 15 + 8 = 23 after, counting the one space of padding behind
// /Luminosity.
const std::string kPdfMask = "10 0 obj\n<< /Type /Mask\n   /S /Alpha\n   /G 8 0 R\n>>\nendobj\n";

TEST(PageRewrite, MasksAreReadByLuminanceHoweverTheBytesArrive) {
    const struct {
        const char* name;
        MaskFormat format;
        std::string in, out;
        size_t rewritten;
        // False where a mask was met in a form that is passed through unchanged; rewritten then
        // stays 0.
        bool complete;
    } cases[] = {
        {"svg mask", MaskFormat::kSvg, "<svg>\n" + kSvgMask + kSvgMask + "</svg>\n",
         "<svg>\n<mask id=\"mask0\">\n  <g>\n<use xlink:href=\"#s5\"/>\n  </g>\n</mask>\n"
         "<mask id=\"mask0\">\n  <g>\n<use xlink:href=\"#s5\"/>\n  </g>\n</mask>\n</svg>\n",
         2, true},
        {"svg without masks", MaskFormat::kSvg, "<svg><path d=\"M 0 0\"/></svg>", "<svg><path d=\"M 0 0\"/></svg>", 0,
         true},
        {"svg mask in another form", MaskFormat::kSvg, "<g filter=\"url(#alpha)\" opacity=\"1\">",
         "<g filter=\"url(#alpha)\" opacity=\"1\">", 0, false},
        {"pdf soft mask", MaskFormat::kPdf, "%PDF-1.5\n" + kPdfMask,
         "%PDF-1.5\n10 0 obj\n<< /Type /Mask\n/S /Luminosity \n/G 8 0 R\n>>\nendobj\n", 1, true},
        {"pdf soft mask in another form", MaskFormat::kPdf, "<< /Type /Mask /S /Alpha /G 8 0 R >>",
         "<< /Type /Mask /S /Alpha /G 8 0 R >>", 0, false},
    };
    for (const auto& c : cases) {
        // A piece size of k puts a cut right after byte k, so this range splits the input at every
        // position at least once, and ends with the whole input in one write.
        for (size_t piece = 1; piece <= c.in.size(); piece++) {
            SCOPED_TRACE(std::string(c.name) + ", writes of " + std::to_string(piece));
            std::string out;
            LuminanceMasks masks(c.format, Append, &out);
            Feed(LuminanceMasks::Write, &masks, c.in, piece);
            // Finish succeeds even for the unknown forms; only complete() tells them apart, so a
            // caller has to ask for both.
            ASSERT_TRUE(masks.Finish());
            EXPECT_EQ(out, c.out);
            EXPECT_EQ(masks.rewritten(), c.rewritten);
            EXPECT_EQ(masks.complete(), c.complete);
            // Only PDF needs this, since its cross-reference table holds byte positions. The SVG
            // masks get shorter as the filter attribute goes.
            if (c.format == MaskFormat::kPdf) {
                EXPECT_EQ(out.size(), c.in.size()) << "the PDF's offsets hold";
            }
        }
    }
}

TEST(PageRewrite, PhysicalSvgPageHoweverTheBytesArrive) {
    const std::string in =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10000pt\" height=\"5000pt\" "
        "viewBox=\"0 0 10000 5000\" version=\"1.1\">\n<path style=\"fill:none;stroke-width:1;stroke:rgb(0%,0%,0%);\"/>\n"
        "<path style=\"fill:none;stroke-width:10;\"/>\n</svg>\n";
    // 10000 units times 0.001 give the 10 mm width. The scale moves to a group around the content,
    // closed just before the root's end tag. The stroke of width 1 is marked as non-scaling, while
    // the one of width 10 is left to scale to 0.01 mm.
    const std::string out =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10mm\" height=\"5mm\" "
        "viewBox=\"0 0 10 5\" version=\"1.1\">\n<g transform=\"scale(0.001)\">\n"
        "<path style=\"fill:none;stroke-width:1;vector-effect:non-scaling-stroke;stroke:rgb(0%,0%,0%);\"/>\n"
        "<path style=\"fill:none;stroke-width:10;\"/>\n</g>\n</svg>\n";
    for (size_t piece = 1; piece <= in.size(); piece++) {
        SCOPED_TRACE("writes of " + std::to_string(piece));
        std::string written;
        PhysicalSvg page(10, 5, "mm", 0.001, Append, &written);
        Feed(PhysicalSvg::Write, &page, in, piece);
        ASSERT_TRUE(page.Finish());
        EXPECT_EQ(written, out);
    }
    std::string written;
    PhysicalSvg page(10, 5, "mm", 0.001, Append, &written);
    // The 22 bytes arrive as 7, 7, 7 and 1. Each write still succeeds; the absent root shows only
    // in Finish.
    Feed(PhysicalSvg::Write, &page, "<?xml version=\"1.0\"?>\n", 7);
    EXPECT_FALSE(page.Finish()) << "no root element: no page";
}

}  // namespace
