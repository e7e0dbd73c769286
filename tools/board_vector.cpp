// The board view as vectors. An SVG page is put together here: each layer's
// artwork, painted by Cairo's SVG surface in white, becomes a mask, and the
// board is a few rectangles of its colours seen through those masks (the
// copper, the mask sheet through the mask's openings turned over, the
// finish through copper and openings, the silkscreen through its own
// artwork and the sheet), all clipped to the board's shape, each layer a
// group with an id and a class. A PDF page is painted in the board's order,
// the openings of the mask showing again what lies below the sheet, with
// the copper there in its finish colour: paths and clips only.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "board_view.h"
#include "file_sink.h"
#include "host/vector.h"
#include "output_file.h"
#include "stack_parts.h"
#include "svg_art.h"

namespace {

// Device pixels per millimetre of a page, and the most on a side (as the
// stack's vector pages have).
constexpr double kPixelsPerMm = 1000.0;
constexpr double kMaxPixels = 1.0e6;

// The frame in device pixels fine enough for any board: the view the
// painter fits each layer into.
StackView Fitted(const StackView& view, double& perMm) {
    return FitFrameToPixels(view, kPixelsPerMm, kMaxPixels, perMm);
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string Hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
    return text;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Paints the clear colour of the layer being painted where its clear
// artwork lies.
int32_t PaintClear(void* context, void* user) {
    auto* cr = static_cast<cairo_t*>(context);
    SetRgb(cr, *static_cast<const uint32_t*>(user));
    cairo_paint(cr);
    return 1;
}

// The SVG Cairo writes of something painted in fitted's pixels: the content
// of its root element, every id in it (and every reference to one) given
// the prefix, so that several such contents live in one page.
// Appends text to out with prefix put before every id it names and refers
// to.
void AppendPrefixed(std::string_view text, const std::string& prefix, std::string& out) {
    static constexpr std::string_view kKeys[] = {"id=\"", "url(#", "href=\"#"};
    size_t done = 0;
    for (size_t at = text.find_first_of("iuh"); at != std::string_view::npos; at = text.find_first_of("iuh", at + 1)) {
        for (const std::string_view key : kKeys) {
            if (text.compare(at, key.size(), key) != 0) continue;
            out.append(text, done, at + key.size() - done);
            out += prefix;
            done = at + key.size();
            at = done - 1;
            break;
        }
    }
    out.append(text, done);
}

// Appends to out what paint paints, as the content of the SVG Cairo writes
// of it; 1 or a failing status.
template <typename Paint>
int32_t PaintSvgPiece(const StackView& fitted, const std::string& prefix, std::string& out, Paint&& paint) {
    std::string svg;
    cairo_surface_t* surface = cairo_svg_surface_create_for_stream(AppendToString, &svg, fitted.width, fitted.height);
    cairo_t* cr = cairo_create(surface);
    ApplyMirror(cr, fitted);
    int32_t status = paint(cr);
    cairo_surface_finish(surface);
    cairo_destroy(cr);
    if (status == 1 && cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) status = VECTOR_E_NOMEM;
    cairo_surface_destroy(surface);
    const size_t root = svg.find("<svg");
    const size_t open = root == std::string::npos ? root : svg.find('>', root);
    const size_t close = svg.rfind("</svg>");
    if (status != 1 || open == std::string::npos || close == std::string::npos || close < open) {
        return status == 1 ? VECTOR_E_NOMEM : status;
    }
    AppendPrefixed(std::string_view(svg).substr(open + 1, close - open - 1), prefix, out);
    return 1;
}

// A layer's artwork painted in dark over clear, its clear artwork in clear.
// (The page is filled with clear first: Cairo's SVG surface keeps the area
// painted so far as a region of rectangles, which every object's box is
// added to, and which is a single rectangle once the page is full; over
// nothing, a layer of ten thousand strokes took seconds.)
int32_t LayerArt(StackLayer& layer, const StackView& fitted, const std::string& prefix, uint32_t dark, uint32_t clear,
                 std::string& out) {
    const double spanX = fitted.frame[2] - fitted.frame[0];
    const double perMm = fitted.width / spanX, scale = layer.mmPerUnit * perMm;
    const double transform[6] = {fitted.mirror ? -scale : scale, 0, 0, -scale,
                                 fitted.mirror ? fitted.width + fitted.frame[0] * perMm : -fitted.frame[0] * perMm,
                                 fitted.frame[3] * perMm};
    const size_t start = out.size();
    out += "<rect x=\"0\" y=\"0\" width=\"" + Number(fitted.width) + "\" height=\"" + Number(fitted.height) +
           "\" fill=\"" + Hex(clear) + "\"/>\n";
    if (WriteSvgArt(layer.drawing->get(), transform, dark, clear, out)) return 1;
    out.resize(start);
    layer.style.rgb = dark;
    if (const int32_t status = Recolour(layer, clear); status != 1) return status;
    return PaintSvgPiece(fitted, prefix, out, [&](cairo_t* cr) {
        SetRgb(cr, clear);
        cairo_paint(cr);
        double window[4];
        LayerWindow(layer, fitted.frame, window);
        return VectorPaintCairoWindowOver(cr, layer.drawing->get(), window, fitted.width, fitted.height, PaintClear,
                                          &clear);
    });
}

// The d attribute of the board shape's path as Cairo writes it.
std::string ShapePathData(const BoardPlan& plan, const StackView& fitted) {
    std::string text;
    PaintSvgPiece(fitted, "shape-", text, [&](cairo_t* cr) {
        AddBoardShapePath(cr, plan, fitted);
        cairo_fill(cr);
        return 1;
    });
    const size_t d = text.find(" d=\"");
    if (d == std::string::npos) return "";
    const size_t end = text.find('"', d + 4);
    return end == std::string::npos ? "" : text.substr(d + 4, end - d - 4);
}

// The page's parts, in the order they are laid.
struct SvgPage {
    std::string defs, board, holes;
    std::string full;  // a rectangle over the whole page, without its fill
};

// A mask of the layer's artwork in dark over clear, in the page's defs.
int32_t AddMask(SvgPage& page, const std::string& id, StackLayer& layer, const StackView& fitted, uint32_t dark,
                uint32_t clear) {
    page.defs += "<mask id=\"" + id + "\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"" +
                 Number(fitted.width) + "\" height=\"" + Number(fitted.height) + "\">\n";
    const int32_t status = LayerArt(layer, fitted, id + "-", dark, clear, page.defs);
    page.defs += "</mask>\n";
    return status;
}

std::string Group(const std::string& id, const std::string& cls, const std::string& attributes,
                  const std::string& content) {
    return "<g id=\"" + id + "\" class=\"" + cls + "\"" + attributes + ">\n" + content + "</g>\n";
}

std::string Fill(const std::string& full, uint32_t rgb, const std::string& mask, double opacity = 1.0) {
    std::string rect = full + " fill=\"" + Hex(rgb) + "\"";
    if (opacity < 1.0) rect += " fill-opacity=\"" + Number(opacity) + "\"";
    if (!mask.empty()) rect += " mask=\"url(#" + mask + ")\"";
    return rect + "/>\n";
}

// Masks and groups of every layer. The mask layer is painted twice: its
// openings, then (recoloured) the sheet around them.
int32_t BuildSvgLayers(BoardPlan& plan, const StackView& fitted, SvgPage& page, std::string& error) {
    const BoardColours& colours = plan.colours;
    const bool masked = plan.HasMask();
    std::string copper, sheet, finish, silk, cover;
    for (size_t l = 0; l < plan.layers.size(); l++) {
        const std::string id = BoardLayerId(plan, l), cls = BoardLayerClass(plan, l), art = id + "-art";
        if (const int32_t status = AddMask(page, art, plan.layers[l], fitted, 0xFFFFFF, 0x000000); status != 1) {
            error = plan.layers[l].file;
            return status;
        }
        switch (plan.parts[l]) {
            case BoardPart::kCopper: {
                copper += Group(id, cls, "", Fill(page.full, colours.copper, art));
                const std::string side = plan.side == BoardSide::kBottom ? "bottom" : "top";
                std::string finishId = id;
                finishId.replace(finishId.find("copper"), 6, "finish");
                finish += Group(finishId, "finish " + side, "", Fill(page.full, colours.finish, art));
                break;
            }
            case BoardPart::kSolderMask: {
                cover = id + "-cover";
                if (const int32_t status = AddMask(page, cover, plan.layers[l], fitted, 0x000000, 0xFFFFFF);
                    status != 1) {
                    error = plan.layers[l].file;
                    return status;
                }
                sheet += Group(id, cls, " mask=\"url(#" + cover + ")\"",
                               Fill(page.full, colours.mask, "", colours.maskOpacity));
                break;
            }
            case BoardPart::kSilkscreen: silk += Group(id, cls, "", Fill(page.full, colours.silk, art)); break;
            case BoardPart::kDrill: page.holes += Group(id, cls, "", Fill(page.full, colours.background, art)); break;
        }
    }
    // Where there is a mask, the finish shows in its openings and the
    // silkscreen only on the sheet; the openings are the sheet's cover
    // turned over, which is where the mask layer's artwork is.
    std::string openings;
    for (size_t l = 0; l < plan.layers.size(); l++) {
        if (plan.parts[l] == BoardPart::kSolderMask) openings = BoardLayerId(plan, l) + "-art";
    }
    if (masked && openings.empty()) {
        // A mask layer that draws nothing: the sheet everywhere, no finish.
        const char* side = plan.side == BoardSide::kBottom ? "bottom" : "top";
        page.board += copper + Group(std::string(side) + "-soldermask", std::string("soldermask ") + side, "",
                                     Fill(page.full, colours.mask, "", colours.maskOpacity));
        page.board += silk;
        return 1;
    }
    page.board += copper + sheet;
    page.board += masked ? "<g mask=\"url(#" + openings + ")\">\n" + finish + "</g>\n" : finish;
    page.board += masked ? "<g mask=\"url(#" + cover + ")\">\n" + silk + "</g>\n" : silk;
    return 1;
}

// Writes text to output through a temporary file.
int32_t WriteText(const std::vector<std::string_view>& pieces, const std::string& output, std::string& error) {
    OutputFile out(output);
    FILE* file = out.OpenStream();
    if (!file) {
        error = out.error();
        return kStatusOpenFailed;
    }
    bool written = true;
    for (const std::string_view text : pieces) written = written && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = out.toStdout() ? std::fflush(file) == 0 : std::fclose(file) == 0;
    if (!written || !closed) {
        error = std::strerror(errno);
        return kStatusWriteFailed;
    }
    if (!out.Commit()) {
        error = out.error();
        return kStatusWriteFailed;
    }
    return 1;
}

int32_t PaintBoardSvg(BoardPlan& plan, const StackView& view, const std::string& output, std::string& error) {
    double perMm = 1.0;
    const StackView fitted = Fitted(view, perMm);
    SvgPage page;
    page.full = "<rect x=\"0\" y=\"0\" width=\"" + Number(fitted.width) + "\" height=\"" + Number(fitted.height) + "\"";
    for (StackLayer& layer : plan.layers) layer.drawing->get()->paintOption = 1;
    if (const int32_t status = BuildSvgLayers(plan, fitted, page, error); status != 1) return status;
    const std::string shape = ShapePathData(plan, fitted);
    const double width = fitted.width / perMm, height = fitted.height / perMm;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                      "width=\"" + Number(width) + "mm\" height=\"" + Number(height) + "mm\" viewBox=\"0 0 " +
                      Number(width) + " " + Number(height) + "\">\n";
    svg += "<g transform=\"scale(" + Number(1.0 / perMm) + ")\">\n<defs>\n";
    svg += "<clipPath id=\"board-shape\" clipPathUnits=\"userSpaceOnUse\"><path clip-rule=\"evenodd\" d=\"" + shape +
           "\"/></clipPath>\n";
    std::string tail = "</defs>\n";
    tail += Group("background", "background", "", Fill(page.full, plan.colours.background, ""));
    tail += "<g id=\"board\" class=\"board " + std::string(plan.side == BoardSide::kBottom ? "bottom" : "top") +
            "\" clip-path=\"url(#board-shape)\">\n";
    tail += Group("substrate", "substrate", "", Fill(page.full, plan.colours.substrate, ""));
    tail += page.board + "</g>\n" + page.holes + "</g>\n</svg>\n";
    return WriteText({svg, page.defs, tail}, output, error);
}

// ---- PDF ------------------------------------------------------------------

// A PDF page is painted in the order the board is built up; clear artwork
// of a layer shows again the stages below it.
enum PdfStage { kSubstrate, kCopper, kSheet, kSilk, kOpenings, kHoles, kStages };

struct PdfBoard {
    BoardPlan& plan;
    const StackView& fitted;
    std::vector<StackLayer> finish;  // the copper layers again, in the finish colour
};

struct PdfBelow {
    PdfBoard* board;
    int stages;  // what lies below: the stages before this one
};

int32_t PaintStages(cairo_t* cr, PdfBoard& board, int first, int end);

int32_t PaintPdfBelow(void* context, void* user) {
    const PdfBelow& below = *static_cast<const PdfBelow*>(user);
    return PaintStages(static_cast<cairo_t*>(context), *below.board, kSubstrate, below.stages);
}

// What an opening of the mask shows: the substrate and the copper in its
// finish colour.
int32_t PaintOpened(void* context, void* user) {
    auto* cr = static_cast<cairo_t*>(context);
    PdfBoard& board = *static_cast<PdfBoard*>(user);
    SetRgb(cr, board.plan.colours.substrate);
    cairo_paint(cr);
    for (StackLayer& layer : board.finish) {
        double window[4];
        LayerWindow(layer, board.fitted.frame, window);
        PdfBelow below{&board, kCopper};
        const int32_t status = VectorPaintCairoWindowOver(cr, layer.drawing->get(), window, board.fitted.width,
                                                          board.fitted.height, PaintPdfBelow, &below);
        if (status != 1) return status;
    }
    return 1;
}

BoardPart PartOfStage(int stage) {
    return stage == kCopper ? BoardPart::kCopper
           : stage == kSilk ? BoardPart::kSilkscreen
           : stage == kHoles ? BoardPart::kDrill
                             : BoardPart::kSolderMask;
}

// Paints the stages from first to before end.
int32_t PaintStages(cairo_t* cr, PdfBoard& board, int first, int end) {
    BoardPlan& plan = board.plan;
    for (int stage = first; stage < end; stage++) {
        if (stage == kSubstrate) {
            SetRgb(cr, plan.colours.substrate);
            cairo_paint(cr);
            continue;
        }
        if (stage == kSheet) {
            SetRgb(cr, plan.colours.mask);
            if (plan.HasMask()) cairo_paint_with_alpha(cr, plan.colours.maskOpacity);
            continue;
        }
        for (size_t l = 0; l < plan.layers.size(); l++) {
            if (plan.parts[l] != PartOfStage(stage)) continue;
            StackLayer& layer = plan.layers[l];
            double window[4];
            LayerWindow(layer, board.fitted.frame, window);
            PdfBelow below{&board, stage};
            const int32_t status = VectorPaintCairoWindowOver(
                cr, layer.drawing->get(), window, board.fitted.width, board.fitted.height,
                stage == kOpenings ? PaintOpened : PaintPdfBelow, stage == kOpenings ? static_cast<void*>(&board) : &below);
            if (status != 1) return status;
        }
    }
    return 1;
}

// Colours every layer for its stage: the mask layer's artwork all clear
// (so that its openings show what PaintOpened paints), and copies of the
// copper in the finish colour.
int32_t ColourPdfLayers(PdfBoard& board, std::string& error) {
    BoardPlan& plan = board.plan;
    const BoardColours& colours = plan.colours;
    for (size_t l = 0; l < plan.layers.size(); l++) {
        StackLayer& layer = plan.layers[l];
        const BoardPart part = plan.parts[l];
        int32_t status = 1;
        if (part == BoardPart::kCopper && plan.HasMask()) {
            StackLayer copy;
            copy.file = layer.file;
            copy.mmPerUnit = layer.mmPerUnit;
            copy.drawing = std::make_unique<EngineDrawingHolder>();
            status = VectorCopy(copy.drawing->get(), layer.drawing->get(), 0);
            copy.style.rgb = colours.finish;
            if (status == 1) status = Recolour(copy, colours.substrate);
            board.finish.push_back(std::move(copy));
        }
        layer.style.rgb = part == BoardPart::kCopper       ? (plan.HasMask() ? colours.copper : colours.finish)
                          : part == BoardPart::kSilkscreen ? colours.silk
                          : part == BoardPart::kDrill      ? colours.background
                                                           : colours.substrate;
        if (status == 1) status = Recolour(layer, part == BoardPart::kSolderMask ? layer.style.rgb : colours.substrate);
        if (status != 1) {
            error = layer.file;
            return status;
        }
    }
    return 1;
}

int32_t PaintBoardPdf(BoardPlan& plan, const StackView& view, const std::string& output, std::string& error) {
    double perMm = 1.0;
    const StackView fitted = Fitted(view, perMm);
    PdfBoard board{plan, fitted, {}};
    for (StackLayer& layer : plan.layers) layer.drawing->get()->paintOption = 1;
    if (const int32_t status = ColourPdfLayers(board, error); status != 1) return status;
    OutputFile out(output);
    FileSink sink{out.OpenStream()};
    if (!sink.file) {
        error = out.error();
        return kStatusOpenFailed;
    }
    const double pagePerPixel = 72.0 / 25.4 / perMm;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteToFile, &sink, fitted.width * pagePerPixel,
                                                                   fitted.height * pagePerPixel);
    const std::string date = CreationDate(plan.layers);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, date.c_str());
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pagePerPixel, pagePerPixel);
    SetRgb(cr, plan.colours.background);
    cairo_paint(cr);
    ApplyMirror(cr, fitted);
    cairo_save(cr);
    AddBoardShapePath(cr, plan, fitted);
    cairo_clip(cr);
    int32_t status = PaintStages(cr, board, kSubstrate, kHoles);
    cairo_restore(cr);
    if (status == 1) status = PaintStages(cr, board, kHoles, kStages);
    cairo_surface_finish(surface);
    cairo_destroy(cr);
    const bool drawn = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && sink.error == 0;
    cairo_surface_destroy(surface);
    const bool closed = out.toStdout() ? std::fflush(sink.file) == 0 : std::fclose(sink.file) == 0;
    if (status != 1) return status;
    if (!drawn || !closed || !out.Commit()) {
        error = sink.error ? std::strerror(sink.error) : !out.error().empty() ? out.error() : "cannot be written";
        return kStatusWriteFailed;
    }
    return 1;
}

}  // namespace

int32_t PaintBoardVector(BoardPlan& plan, const StackView& view, VectorFormat format, const std::string& output,
                         std::string& error) {
    return format == VectorFormat::kSvg ? PaintBoardSvg(plan, view, output, error)
                                        : PaintBoardPdf(plan, view, output, error);
}
