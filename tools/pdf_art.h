// A drawing's artwork written straight as the operators of a PDF content
// stream (tools/art_walk.h takes it object by object): strokes with round
// caps and joins at their true widths, each stroked on its own as the
// painter strokes it; rectangles and polygons filled by the non-zero rule;
// circles as the page's one unit disc (a form XObject) placed and scaled;
// arcs as cubic curves of at most a quarter turn each; dark artwork white
// and clear artwork black, for a page that uses the stream as a soft mask
// of luminosity.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/records.h"

// The content of the unit disc form the artwork places: a circle of radius
// 1 about the origin, filled.
std::string PdfUnitDisc();

// Appends the drawing's artwork to out, mapped by transform (PDF's matrix
// a b c d e f) and placing the unit disc by the name disc ("/D"); calls
// drain(out) whenever out has grown large, which may empty it. A stroke
// narrower than hairline drawing units (a pixel of the page's finest grid)
// is a hairline, the thinnest line a viewer shows at every zoom (width 0).
// False when the drawing holds something this writer does not write
// (tools/art_walk.h); out is then in no state to be used.
bool WritePdfArt(DrawingHandle* drawing, const double transform[6], const std::string& disc, double hairline,
                 std::string& out, const std::function<void(std::string&)>& drain);
