/*
 * Builds a one-page PDF out of loaded layers, sending its objects to the output as they are made.
 * PaintStackPdf first checks that each visible layer can be written, then sets aside the fixed
 * object numbers, writes one mask form per visible layer and meanwhile collects two strings: the
 * page's drawing operators and its graphics state entries. Both are complete only after the last
 * layer, so the content stream and the page object follow the masks, under numbers set aside at
 * the start. The output is committed last, once page and stream have ended without error.
 */
#include "stack_pdf.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "art_walk.h"
#include "host/vector.h"
#include "output_file.h"
#include "page_out.h"
#include "pdf_art.h"
#include "pdf_file.h"
#include "progress.h"

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

// The fixed objects, numbered before the layers'.
enum : int32_t { kCatalog = 1, kPages, kPage, kInfo, kDisc, kContent, kFixed = kContent };

// Ends with a space so that the colour operator can follow directly. 0xFF8000 gives the components
// 1, 128/255 and 0.
std::string Rgb(uint32_t rgb) {
    std::string out;
    for (int shift = 16; shift >= 0; shift -= 8) {
        PutPdfNumber(out, ((rgb >> shift) & 0xFF) / 255.0);
        out += ' ';
    }
    return out;
}

// "D:20270104125100Z" for "2027-01-04T12:51:00Z".
std::string PdfDate(const std::string& iso) {
    std::string out = "D:";
    for (char c : iso) {
        if (c >= '0' && c <= '9') out += c;
    }
    return out + "Z";
}

// A layer's artwork as a form: the mask of luminosity its colour is laid
// through. False when the artwork cannot be written so.
bool WriteLayerMask(PdfFile& pdf, int32_t number, StackLayer& layer, const StackView& fitted, double perMm,
                    const std::string& box) {
    // Layer units to points: x to the right of the frame's left (or,
    // mirrored, to the left of its right), y up from its bottom.
    const double scale = layer.mmPerUnit * kPointsPerMm;
    // Mirrored, x is negated and then moved by the frame's right edge: with a frame from 10 to 60
    // mm, artwork at 60 mm lands on 0 and artwork at 10 mm on 50 mm, both then in points. Y needs
    // no flip, as PDF's y axis already points up.
    const double transform[6] = {fitted.mirror ? -scale : scale,
                                 0,
                                 0,
                                 scale,
                                 (fitted.mirror ? fitted.frame[2] : -fitted.frame[0]) * kPointsPerMm,
                                 -fitted.frame[1] * kPointsPerMm};
    // The finest grid's pixel, in the layer's units.
    const double hairline = 1.0 / (layer.mmPerUnit * perMm);
    pdf.BeginStream(number, "/Type /XObject /Subtype /Form /BBox " + box +
                                " /Group << /S /Transparency /I true /CS /DeviceRGB >> /Resources << /XObject << /D " +
                                std::to_string(kDisc) + " 0 R >> >>");
    std::string content;
    // The callback adds text to the open stream while the walk goes on; what is left in content
    // afterwards is added below, before the stream ends.
    const bool written = WritePdfArt(layer.drawing->get(), transform, "/D", hairline, content,
                                     [&pdf](std::string& text) { pdf.Add(text); });
    pdf.Add(content);
    pdf.EndStream();
    return written;
}

// Closes the stream (standard output: flushes it); false when that failed.
bool Close(FILE* stream, bool toStdout) {
    // Standard output belongs to the process, so it is flushed and left open.
    return toStdout ? std::fflush(stream) == 0 : std::fclose(stream) == 0;
}

}  // namespace

int32_t PaintStackPdf(std::vector<StackLayer>& layers, const StackView& fitted, double unitsPerPixel, int32_t unit,
                      const std::string& date, const std::string& output, std::string& error) {
    // Asked before the output is opened, so that a refusal here leaves nothing to undo. A layer of
    // zero opacity cannot cause one, since it is not painted.
    for (StackLayer& layer : layers) {
        if (layer.style.opacity > 0.0 && !ArtWritable(layer.drawing->get())) return kStackPdfNotWritten;
    }
    // Pixels per millimetre: at 0.01 inch a pixel, a pixel is 0.254 mm and perMm about 3.94.
    const double perMm = 1.0 / (unitsPerPixel * (unit == DRAWING_UNIT_MM ? 1.0 : 25.4));
    const double width = (fitted.frame[2] - fitted.frame[0]) * kPointsPerMm;
    const double height = (fitted.frame[3] - fitted.frame[1]) * kPointsPerMm;
    // To a millionth of a point, as Cairo gives a page's size.
    std::string box = "[0 0 ";
    PutPdfNumber(box, width, 6);
    box += ' ';
    PutPdfNumber(box, height, 6);
    box += ']';
    OutputFile file(output);
    FILE* stream = file.OpenStream();
    if (!stream) {
        error = file.error();
        return kStatusOpenFailed;
    }
    PageOut page(stream, file.direct());
    PdfFile pdf(page);
    // The enum's constants are right only while these are the first numbers reserved and are
    // handed out upwards from 1.
    for (int32_t n = 1; n <= kFixed; n++) pdf.Reserve();
    pdf.Object(kCatalog, "<< /Type /Catalog /Pages " + std::to_string(kPages) + " 0 R >>");
    pdf.Object(kPages, "<< /Type /Pages /Kids [" + std::to_string(kPage) + " 0 R] /Count 1 >>");
    // Written once and named /D in the resources of each layer's mask, so the artwork can refer to
    // one shared disc.
    pdf.BeginStream(kDisc, "/Type /XObject /Subtype /Form /BBox [-1 -1 1 1]");
    std::string text = PdfUnitDisc();
    pdf.Add(text);
    pdf.EndStream();
    // The page: the background, then each layer's colour through its mask.
    std::string content = Rgb(fitted.background) + "rg\n0 0 " + box.substr(5, box.size() - 6) + " re f\n";
    std::string states;
    Progress progress(layers.size());
    for (size_t l = 0; l < layers.size(); l++) {
        // Layers are painted in list order, a later one over those before it.
        const StackLayer& layer = layers[l];
        const size_t slash = layer.file.find_last_of('/');
        progress.Show("layer " + std::to_string(l + 1) + "/" + std::to_string(layers.size()) + " " +
                      (slash == std::string::npos ? layer.file : layer.file.substr(slash + 1)));
        if (layer.style.opacity > 0.0) {
            const int32_t mask = pdf.Reserve();
            // The walk can still fail after the check above, with part of the page already made,
            // so the stream is closed and the output discarded before the caller is told.
            if (!WriteLayerMask(pdf, mask, layers[l], fitted, perMm, box)) {
                Close(stream, file.toStdout());
                file.Discard();
                return kStackPdfNotWritten;
            }
            const std::string name = "/L" + std::to_string(l + 1);
            // The soft mask lets the colour through by the group's luminosity. Where the artwork
            // paints nothing the group counts as black, so nothing of the layer shows there.
            states += name + " << /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G " + std::to_string(mask) +
                      " 0 R >>";
            if (layer.style.opacity < 1.0) {
                states += " /ca ";
                PutPdfNumber(states, layer.style.opacity);
            }
            states += " >>\n";
            // The substr drops the five characters of "[0 0 " and the closing bracket, so "[0 0 10
            // 20]" gives "10 20". The q and Q pair keeps this layer's mask and opacity from
            // applying to the next.
            content += "q " + name + " gs " + Rgb(layer.style.rgb) + "rg 0 0 " + box.substr(5, box.size() - 6) +
                       " re f Q\n";
        }
        progress.Add(1);
    }
    pdf.BeginStream(kContent, "");
    pdf.Add(content);
    pdf.EndStream();
    pdf.Object(kPage, "<< /Type /Page /Parent " + std::to_string(kPages) + " 0 R /MediaBox " + box +
                          " /Contents " + std::to_string(kContent) + " 0 R /Resources << /ExtGState <<\n" + states +
                          ">> >> >>");
    pdf.Object(kInfo, "<< /Producer (GerberFilter gbrtool) /CreationDate (" + PdfDate(date) + ") >>");
    const bool written = pdf.Finish(kCatalog, kInfo);
    // Both finishing steps and the close run whatever failed before, so the stream is not left
    // open. The error reported is then the first that applies: the page's write error, an
    // unfinished PDF, or the close's errno.
    const int failed = page.Finish();
    const bool closed = Close(stream, file.toStdout());
    if (failed != 0 || !written || !closed) {
        error = failed != 0 ? std::strerror(failed) : !written ? "the page could not be made" : std::strerror(errno);
        return kStatusWriteFailed;
    }
    if (!file.Commit()) {
        error = file.error();
        return kStatusWriteFailed;
    }
    return 1;
}
