// A stack's physical PDF page written straight: one page in points, the
// background, then each layer's colour laid at its opacity through a soft
// mask of luminosity whose group is the layer's artwork (tools/pdf_art.h:
// white where it is dark, black where it is clear), so that clear artwork
// erases only within its own layer. Each layer's artwork is one deflated
// form XObject, written as it is made; the page and its cross-reference
// table follow the layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack.h"

// What PaintStackPdf returns when a layer holds something the direct
// writer does not write: nothing is left of the page, which the caller
// paints another way.
inline constexpr int32_t kStackPdfNotWritten = 2;

// Writes the stack of layers into output ("-": standard output) on a page
// of fitted's frame (fitted.width x fitted.height device pixels of
// unitsPerPixel drawing units of unit each, which decide what a hairline
// is), dated date (as CreationDate gives it). Returns 1,
// kStackPdfNotWritten, or a failing status with error set.
int32_t PaintStackPdf(std::vector<StackLayer>& layers, const StackView& fitted, double unitsPerPixel, int32_t unit,
                      const std::string& date, const std::string& output, std::string& error);
