// A drawing's artwork written straight as SVG elements, for a page that
// uses it as a luminance mask: strokes with round caps and joins at their
// true widths, filled shapes by the non-zero rule, each object in the order
// the painter paints it, dark artwork in one colour and clear artwork (the
// drawing's background colour) in another, so that clear artwork erases
// what lies below it within the drawing, as painting does. An exact
// drawing of lines, arcs, polylines, circles, rectangles, polygons and
// paths is written this way, about ten times faster and smaller than
// Cairo's SVG surface writes the same; anything else (group layers, other
// kinds, outlined fills) is left to the painter.
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"

// Appends to out a group that maps the drawing's units by transform (SVG's
// matrix a b c d e f) and holds the drawing's objects in dark and clear
// (0xRRGGBB). False, with out as it was, when the drawing holds something
// this writer does not write. A stroke narrower than hairline drawing
// units (the painter's narrowest pen, one pixel of its page; 0: none is) is
// a hairline: one pixel of the viewer wide at every zoom
// (vector-effect: non-scaling-stroke), its true width hairline where a
// viewer does not follow that.
bool WriteSvgArt(DrawingHandle* drawing, const double transform[6], uint32_t dark, uint32_t clear,
                 std::string& out, double hairline = 0);
