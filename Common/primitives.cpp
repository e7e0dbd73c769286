// Coordinate numbers, and the drawing of standard and macro apertures.
#include <charconv>

#include "Common/gerber.h"

namespace gbr {

namespace {

constexpr int32_t kNumberTextLength = 20;

inline bool IsNumberChar(uint8_t c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.'; }

// The longest leading part of text that forms a decimal number, as atof
// reads it; 0 when there is none. Independent of the process locale.
double LeadingNumber(const char* text, size_t length) {
    const char* begin = text;
    const char* end = text + length;
    if (begin < end && *begin == '+') {
        begin++;
        if (begin < end && (*begin == '+' || *begin == '-')) return 0.0;
    }
    double value = 0.0;
    auto result = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range) {
        // Not reachable with 20 characters; keep the sign of what was meant.
        return (*begin == '-') ? -HUGE_VAL : HUGE_VAL;
    }
    if (result.ec != std::errc()) return 0.0;
    return value;
}

}  // namespace

double ReadNumber(ParserContext& context, int32_t mode) {
    InputStream& in = context.input;
    auto* text = static_cast<char*>(KernelAlloc(kNumberTextLength + 1, 1, 491, kPathPrimitives));
    if (!text) return static_cast<double>(kNoMemory);
    KernelFill(text, 0, kNumberTextLength);
    int32_t taken = 0;
    bool reached = false;
    for (;;) {
        const uint8_t c = NextChar(in);
        const bool significant = IsSignificant(in) != 0;
        if (significant && !IsNumberChar(c)) break;
        if (reached || in.remaining <= 0) break;
        if (significant) text[taken++] = static_cast<char>(c);
        if (taken == kNumberTextLength) reached = true;
    }
    int32_t length = taken;
    text[length] = 0;
    // Formats that omit trailing zeros: pad to the axis's full digit count.
    const GraphicsState& g = context.gstate;
    if (g.padTrailing == 1 && (mode == kNumberX || mode == kNumberY)) {
        const int32_t wanted = mode == kNumberX ? g.xIntDigits + g.xDecDigits : g.yIntDigits + g.yDecDigits;
        int32_t digits = 0;
        for (int32_t i = 0; i < length; i++) digits += (text[i] >= '0' && text[i] <= '9') ? 1 : 0;
        while (digits < wanted && length < kNumberTextLength) {
            text[length++] = '0';
            digits++;
        }
        text[length] = 0;
    }
    if (StepBack(in) < 0) {
        KernelFree(text, 561, kPathPrimitives);
        return static_cast<double>(kNoMemory);
    }
    if (taken == 0 || in.remaining < 0) {
        KernelFree(text, 561, kPathPrimitives);
        return static_cast<double>(kNoNumber);
    }
    double value = LeadingNumber(text, static_cast<size_t>(length));
    KernelFree(text, 566, kPathPrimitives);
    // Keep genuine -9 and -1 apart from the sentinels.
    if (value == -9.0 || value == -1.0) value -= 0.00001;
    return value;
}

// ---- Standard apertures ------------------------------------------------------
//
// A D03 flashes the aperture's shape centred on the current point; a D01
// strokes it from the previous point to the current one. Holes are the same
// kind of shape drawn on top with the dark flag inverted. Stroke widths are
// integer points: a size times `unitPoints`, truncated. They are kept in
// `strokeW1`/`strokeW2` so that the arc of a circular block is drawn with
// them; inside such a block C, O and P only store them.

namespace {

// The i-th modifier, 0.0 where the definition gave fewer.
inline double Modifier(const Aperture& aperture, int32_t i) {
    return (aperture.modifiers && i < aperture.modifierCount) ? aperture.modifiers[i] : 0.0;
}

inline int32_t StrokeWidth(const GraphicsState& state, double size) { return TruncToInt(size * state.unitPoints); }

// Stores the stroke widths and draws the straight stroke outside a circular
// block. An aperture defined without modifiers strokes with width 0, which
// the pen turns into its thinnest width.
int32_t StrokeWithWidths(GraphicsState& state, DrawingHandle* drawing, int32_t w1, int32_t w2) {
    state.strokeW1 = w1;
    state.strokeW2 = w2;
    if (state.arcBlock == 1) return 1;
    return StrokeLine(state, drawing, w1, w2);
}

// The hole on top of a flashed shape: a circle for one more modifier, a
// rectangle for two.
int32_t FlashHole(GraphicsState& state, DrawingHandle* drawing, const Aperture& aperture, int32_t first) {
    const int32_t extra = aperture.modifierCount - first;
    if (extra == 1) return FlashCircle(state, drawing, 1, Modifier(aperture, first));
    if (extra == 2)
        return FlashRectangle(state, drawing, 1, Modifier(aperture, first), Modifier(aperture, first + 1));
    return 1;
}

}  // namespace

int32_t DrawStandardAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing) {
    if (!aperture) return 1;
    switch (aperture->typeLetter) {
        case 'C':
        case 'c':
            return DrawCircleAperture(state, stroke, aperture, drawing);
        case 'R':
        case 'r':
            return DrawRectangleAperture(state, stroke, aperture, drawing);
        case 'O':
        case 'o':
            return DrawObroundAperture(state, stroke, aperture, drawing);
        case 'P':
        case 'p':
            return DrawPolygonAperture(state, stroke, aperture, drawing);
        default:
            return 1;
    }
}

int32_t DrawCircleAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing) {
    if (!aperture) return 1;
    const Aperture& a = *aperture;
    if (stroke == 1) {
        const int32_t w = StrokeWidth(state, Modifier(a, 0));
        return StrokeWithWidths(state, drawing, w, w);
    }
    // Diameter, then an optional round or rectangular hole.
    if (a.modifierCount < 1 || a.modifierCount > 3) return 1;
    const int32_t status = FlashCircle(state, drawing, 0, Modifier(a, 0));
    if (status != 1) return status;
    return FlashHole(state, drawing, a, 1);
}

int32_t DrawRectangleAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing) {
    if (!aperture) return 1;
    const Aperture& a = *aperture;
    if (stroke == 1) {
        // 'r' strokes like 'R'. Without modifiers the band has no width:
        // nothing is drawn. Only the X size takes part; the quadrilateral is
        // drawn inside a circular block too.
        if (a.modifierCount < 1) return 1;
        auto* points = static_cast<ObjectPoint*>(KernelAlloc(4, sizeof(ObjectPoint), 684, kPathPrimitives));
        if (!points) return kStatusNoMemory;
        KernelFill(points, 0, 4 * sizeof(ObjectPoint));
        if (state.arcBlock != 1) state.drawn = 1;
        int32_t status = 1;
        if (state.emitEnabled == 1) {
            SweepRectangle(state, Modifier(a, 0), points);
            // Always dark, whatever the polarity.
            status = EmitPolygon(drawing, 255, points, 4, 0.0);
        }
        KernelFree(points, 707, kPathPrimitives);
        return status;
    }
    // Width and height, then an optional hole.
    if (a.modifierCount < 2 || a.modifierCount > 4) return 1;
    const int32_t status = FlashRectangle(state, drawing, 0, Modifier(a, 0), Modifier(a, 1));
    if (status != 1) return status;
    return FlashHole(state, drawing, a, 2);
}

int32_t DrawObroundAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing) {
    if (!aperture) return 1;
    const Aperture& a = *aperture;
    if (stroke == 1) {
        // A single modifier leaves the second width 0.
        return StrokeWithWidths(state, drawing, StrokeWidth(state, Modifier(a, 0)), StrokeWidth(state, Modifier(a, 1)));
    }
    if (a.modifierCount < 2 || a.modifierCount > 4) return 1;
    const int32_t status = FlashObround(state, drawing, Modifier(a, 0), Modifier(a, 1));
    if (status != 1) return status;
    return FlashHole(state, drawing, a, 2);
}

int32_t DrawPolygonAperture(GraphicsState& state, int32_t stroke, Aperture* aperture, DrawingHandle* drawing) {
    if (!aperture) return 1;
    const Aperture& a = *aperture;
    if (stroke == 1) {
        // The vertex count and rotation play no part in a stroke.
        const int32_t w = StrokeWidth(state, Modifier(a, 0));
        return StrokeWithWidths(state, drawing, w, w);
    }
    // Diameter, vertex count, optional rotation, then an optional hole.
    if (a.modifierCount < 2 || a.modifierCount > 5) return 1;
    const int32_t status = FlashPolygon(state, drawing, Modifier(a, 0), Modifier(a, 1), Modifier(a, 2));
    if (status != 1) return status;
    if (a.modifierCount < 4) return 1;
    return FlashHole(state, drawing, a, 3);
}

int32_t SweepRectangle(const GraphicsState& state, double w, ObjectPoint points[4]) {
    const double x0 = state.prevX;
    const double y0 = state.prevY;
    const double x1 = state.curX;
    const double y1 = state.curY;
    const double t = w * 0.5;
    double corners[4][2];
    if (y0 == y1) {
        // Horizontal, including a segment of length 0.
        const double s = x1 >= x0 ? 1.0 : -1.0;
        const double c[4][2] = {{x0 - s * t, y0 + t}, {x0 - s * t, y0 - t}, {x1 + s * t, y1 - t}, {x1 + s * t, y1 + t}};
        for (int i = 0; i < 4; i++) corners[i][0] = c[i][0], corners[i][1] = c[i][1];
    } else if (x0 == x1) {
        const double s = y1 >= y0 ? 1.0 : -1.0;
        const double c[4][2] = {{x0 + t, y0 - s * t}, {x0 - t, y0 - s * t}, {x1 - t, y1 + s * t}, {x1 + t, y1 + s * t}};
        for (int i = 0; i < 4; i++) corners[i][0] = c[i][0], corners[i][1] = c[i][1];
    } else {
        // A band of length L + w turned by the segment's angle; the
        // one-argument arc tangent puts the first two corners beyond the end
        // with the smaller x.
        const double length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
        const double h = (length + w) * 0.5;
        const double theta = std::atan((y1 - y0) / (x1 - x0));
        const double c = std::cos(theta);
        const double n = std::sin(theta);
        const double mx = (x0 + x1) / 2;
        const double my = (y0 + y1) / 2;
        const double local[4][2] = {{-h, t}, {-h, -t}, {h, -t}, {h, t}};
        for (int i = 0; i < 4; i++) {
            corners[i][0] = c * local[i][0] - n * local[i][1] + mx;
            corners[i][1] = n * local[i][0] + c * local[i][1] + my;
        }
    }
    for (int i = 0; i < 4; i++) {
        points[i].x = corners[i][0];
        points[i].y = corners[i][1];
        points[i].z = 0.0;
        points[i].flag = 0;
    }
    return 1;
}

// ---- Macro apertures ----------------------------------------------------------
//
// RenderMacro and the primitive routines it calls are added here.

}  // namespace gbr
