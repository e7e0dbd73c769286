// A stack's physical SVG page written straight: each layer's artwork as SVG
// elements (tools/svg_art.h) in a luminance mask of its own, white where
// it is dark and black where it is clear, through which the layer's colour
// is laid at its opacity, so that clear artwork erases only within its own
// layer; each layer a group named as SvgLayerGroups names it. The page is
// written layer by layer as it is made, in the drawing units of the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stack.h"

// What PaintStackSvg returns when a layer holds something the direct
// writer does not write: nothing is left of the page, which the caller
// paints another way.
inline constexpr int32_t kStackSvgNotWritten = 2;

// Writes the stack of layers into output ("-": standard output) on a page
// of fitted's frame, fitted.width x fitted.height device pixels of
// unitsPerPixel page units each (unit: DRAWING_UNIT_MM or inches). Returns
// 1, kStackSvgNotWritten, or a failing status with error set.
int32_t PaintStackSvg(std::vector<StackLayer>& layers, const StackView& fitted, double unitsPerPixel, int32_t unit,
                      const std::string& output, std::string& error);
