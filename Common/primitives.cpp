// The drawing of standard and macro apertures.
#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "Common/gerber.h"

namespace gbr {

// ---- Standard apertures ------------------------------------------------------
//
// A D03 flashes the aperture's shape centred on the current point; a D01
// strokes it from the previous point to the current one. Holes are the same
// kind of shape drawn on top with the dark flag inverted. Stroke widths are
// integer points: a size times `unitPoints`, truncated. They are kept in
// `strokeWidth1`/`strokeWidth2` so that the arc of a circular block is drawn with
// them; inside such a block C, O and P only store them.

namespace {

// The i-th modifier, 0.0 where the definition gave fewer.
inline double Modifier(const Aperture& aperture, int32_t i) {
    return (aperture.modifiers && i < aperture.modifierCount) ? aperture.modifiers[i] : 0.0;
}

// Stores the stroke widths and draws the straight stroke outside a circular
// block. An aperture defined without modifiers strokes with width 0, which
// the pen turns into its thinnest width.
int32_t StrokeWithWidths(GraphicsState& state, DrawingHandle* drawing, PenWidth w1, PenWidth w2) {
    StoreStrokeWidths(state, w1, w2);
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
        const PenWidth w = WidthOf(state, Modifier(a, 0));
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
        return StrokeWithWidths(state, drawing, WidthOf(state, Modifier(a, 0)), WidthOf(state, Modifier(a, 1)));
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
        const PenWidth w = WidthOf(state, Modifier(a, 0));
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
// A flash (D03) draws the primitives of a macro aperture's instance at the
// current point; a stroke (D01) draws one straight stroke per primitive with
// widths taken from its size. The instance is a flat array of numbers: per
// primitive its code, for most codes an exposure, its parameters and the
// end-of-primitive marker. Primitive positions are offsets from the current
// point; rotations are handed to the emitters, which turn each object about
// its own centre.
//
// Exposure: 1 draws dark and 0 clear under the default polarity, 2 toggles;
// the moiré and the thermal have none and take the operation left by the
// primitive before them. When the flash or stroke ends, the operation is put
// back to the D code's, so that a following block without its own D word
// repeats the D code, not the last primitive's exposure.


namespace {

// Tracking lines of the parameter block of one primitive and of the point
// array of an outline.
constexpr int32_t kParametersAllocLine = 940;
constexpr int32_t kParametersFreeLine = 983;
// Parameters of a primitive held on the stack: every code but a long outline.
constexpr int32_t kFewParameters = 32;
constexpr int32_t kOutlineAllocLine = 588;
constexpr int32_t kOutlineFreeLine = 609;

// What the table says of a code: its routine, parameter count and whether an
// exposure value precedes the parameters. Outline counts depend on the
// instance and are computed by the caller.
struct PrimitiveKind {
    int32_t shape;  // the code the routine is chosen by; 0 for a code outside the table
    int32_t count;
    int32_t exposure;
};

PrimitiveKind KindOf(int32_t code) {
    switch (code) {
        case kCodeCircle: return {kCodeCircle, 3, 1};
        case kCodeVectorLine:
        case kCodeVectorLineAlias: return {kCodeVectorLine, 6, 1};
        case kCodeCentreLine: return {kCodeCentreLine, 5, 1};
        case kCodeLowerLeftLine: return {kCodeLowerLeftLine, 5, 1};
        case kCodeOutline: return {kCodeOutline, 0, 1};
        case kCodePolygon: return {kCodePolygon, 5, 1};
        case kCodeMoire: return {kCodeMoire, 9, 0};
        case kCodeThermal: return {kCodeThermal, 6, 0};
        default: return {0, 0, 0};
    }
}

// The value at index as a parameter reads it: 0.0 past the instance or at
// the end of the primitive.
inline double ParameterAt(const Aperture& aperture, int64_t index) {
    if (index >= aperture.instanceCount || aperture.instance[index] == kEndOfPrimitive) return 0.0;
    return aperture.instance[index];
}

// The index after the end-of-primitive marker of the primitive at index.
int32_t AfterPrimitive(const Aperture& aperture, int32_t index) {
    int32_t j = index + 1;
    while (j < aperture.instanceCount && aperture.instance[j] != kEndOfPrimitive) j++;
    return j + 1;
}

inline double Param(const double* params, int32_t count, int32_t k) { return k < count ? params[k] : 0.0; }

inline int32_t PrimitiveDark(const GraphicsState& state) {
    return PolarityDark(state);
}

// A pen width given directly in points; 0 becomes the thinnest pen.
inline int32_t DirectPenWidth(double size) {
    const int32_t w = TruncToInt(size);
    return w == 0 ? 1 : w;
}

}  // namespace

int32_t RenderMacro(Aperture& aperture, int32_t start, DrawingHandle* drawing, GraphicsState& state, int32_t stroke) {
    // The primitives are walked in a loop: a macro of many thousands of
    // primitives needs no stack of its own.
    const int32_t operation = state.operation;
    int32_t status = 1;
    int32_t i = start;
    while (aperture.instance && i >= 0 && i < aperture.instanceCount) {
        const PrimitiveKind kind = KindOf(TruncToInt(aperture.instance[i]));
        if (kind.shape == 0) {
            status = 1;  // a code outside the table ends the rendering
            break;
        }
        int32_t count = kind.count;
        if (kind.shape == kCodeCircle) count += state.family->circleRotation;
        if (kind.shape == kCodeOutline) {
            // n + 1 points after the vertex count, then the rotation.
            const int64_t vertices = TruncToInt(ParameterAt(aperture, static_cast<int64_t>(i) + 2));
            const int64_t wanted = 2 * vertices + 4;
            if (wanted <= 0) {
                // No parameters to hold: the outline is passed over whole.
                status = 1;
                i = AfterPrimitive(aperture, i);
                continue;
            }
            if (vertices > kMaxOutlineVertices) {
                status = kStatusNoMemory;  // beyond the bound of gerber.h
                break;
            }
            count = static_cast<int32_t>(wanted);
        }
        // Every primitive is charged with its values, so that an aperture of
        // a huge macro flashed again and again stays within the budget.
        if (!ChargeGeometry(state, static_cast<int64_t>(count) + 1)) {
            status = kStatusNoMemory;
            break;
        }
        int32_t next = i;
        status = RenderPrimitive(aperture, i, kind.shape, count, drawing, state, stroke, kind.exposure, next);
        if (status < 1) break;
        i = next;
    }
    state.operation = operation;
    return status;
}

int32_t RenderPrimitive(Aperture& aperture, int32_t index, int32_t code, int32_t count, DrawingHandle* drawing,
                        GraphicsState& state, int32_t stroke, int32_t hasExposure, int32_t& next) {
    next = index;
    if (count <= 0) return 1;
    // The parameters of most primitives fit in a block on the stack; an
    // outline of many points takes one of the kernel's.
    double few[kFewParameters];
    double* params = few;
    if (count > kFewParameters) {
        params = static_cast<double*>(
            KernelAlloc(static_cast<size_t>(count), sizeof(double), kParametersAllocLine, kPathPrimitives));
        if (!params) return kStatusNoMemory;
        KernelFill(params, 0, static_cast<size_t>(count) * sizeof(double));
    }
    const double* values = aperture.instance;
    const int64_t end = aperture.instanceCount;
    int64_t j = static_cast<int64_t>(index) + 1;
    if (hasExposure == 1) {
        // Taken whatever it is: a primitive of its code alone takes its
        // end marker here.
        const double e = j < end ? values[j] : 0.0;
        if (e == 2.0)
            state.operation = state.operation == 0 ? 1 : 0;
        else
            state.operation = TruncToInt(e);
        j++;
    }
    // Missing trailing parameters are 0; j stays on the end marker.
    for (int32_t k = 0; k < count; k++) {
        if (j < end && values[j] != kEndOfPrimitive) {
            params[k] = values[j];
            j++;
        } else {
            params[k] = 0.0;
        }
    }
    const int32_t status = state.family->primitive(state, count, code, params, drawing, stroke);
    if (params != few) KernelFree(params, kParametersFreeLine, kPathPrimitives);
    // Past the end marker of a well-formed primitive; a surplus value is read
    // as the next code.
    j++;
    next = j > INT32_MAX ? INT32_MAX : static_cast<int32_t>(j);
    return status;
}

int32_t PrimitiveShape(GraphicsState& state, int32_t count, int32_t code, const double* params,
                       DrawingHandle* drawing, int32_t stroke) {
    if (stroke == 1) {
        // Every primitive strokes its own line, as wide as its size.
        switch (code) {
            case kCodeCircle:
            case kCodeVectorLine: {
                const PenWidth w = WidthOf(state, Param(params, count, 0));
                return MacroStrokePen(state, w, w, drawing);
            }
            case kCodeCentreLine:
            case kCodeLowerLeftLine:
                return MacroStrokePen(state, WidthOf(state, Param(params, count, 0)),
                                      WidthOf(state, Param(params, count, 1)), drawing);
            // An outline strokes with the thinnest pen: points 1, no size.
            case kCodeOutline: return MacroStrokePen(state, PenWidth(1, 0.0), PenWidth(1, 0.0), drawing);
            case kCodePolygon: {
                const PenWidth w = WidthOf(state, Param(params, count, 3));
                return MacroStrokePen(state, w, w, drawing);
            }
            case kCodeMoire:
            case kCodeThermal: {
                const PenWidth w = WidthOf(state, Param(params, count, 2));
                return MacroStrokePen(state, w, w, drawing);
            }
            default: return 1;
        }
    }
    switch (code) {
        case kCodeCircle: return MacroCircle(state, params, count, drawing);
        case kCodeVectorLine: return MacroVectorLine(state, params, count, drawing);
        case kCodeCentreLine: return MacroCentreLine(state, params, count, drawing);
        case kCodeLowerLeftLine: return MacroLowerLeftLine(state, params, count, drawing);
        case kCodeOutline: return MacroOutline(state, params, count, drawing);
        case kCodePolygon: return MacroPolygon(state, params, count, drawing);
        case kCodeMoire: return MacroMoire(state, params, count, drawing);
        case kCodeThermal: return MacroThermal(state, params, count, drawing);
        default: return 1;
    }
}

int32_t MacroStrokePen(GraphicsState& state, PenWidth w1, PenWidth w2, DrawingHandle* drawing) {
    StoreStrokeWidths(state, w1, w2);
    // Inside a circular block the arc is drawn afterwards with these widths.
    if (state.arcBlock == 1) return 1;
    return StrokeLine(state, drawing, w1, w2);
}

int32_t MacroCircle(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    return EmitCircle(drawing, PrimitiveDark(state), state.curX + Param(params, count, 1), state.curY + Param(params, count, 2),
                      Param(params, count, 0) * 0.5);
}

int32_t MacroVectorLine(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    // The width is taken as a pen width directly, not converted to points.
    const int32_t w = DirectPenWidth(Param(params, count, 0));
    return EmitLine(drawing, PrimitiveDark(state), w, w, state.curX + Param(params, count, 1), state.curY + Param(params, count, 2),
                    state.curX + Param(params, count, 3), state.curY + Param(params, count, 4), Param(params, count, 5));
}

int32_t MacroCentreLine(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    const double hw = Param(params, count, 0) / 2;
    const double hh = Param(params, count, 1) / 2;
    const double cx = state.curX + Param(params, count, 2);
    const double cy = state.curY + Param(params, count, 3);
    return EmitRectangle(drawing, PrimitiveDark(state), cx - hw, cy - hh, cx + hw, cy + hh, Param(params, count, 4));
}

int32_t MacroLowerLeftLine(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    const double x = state.curX + Param(params, count, 2);
    const double y = state.curY + Param(params, count, 3);
    return EmitRectangle(drawing, PrimitiveDark(state), x, y, x + Param(params, count, 0), y + Param(params, count, 1),
                         Param(params, count, 4));
}

int32_t MacroOutline(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    if (count < 3) return 1;
    // n + 1 points, the closing repeat of the start point included, then the
    // rotation. A start point on x = 0 is drawn like any other.
    const int32_t points = (count - 2) / 2;
    state.drawn = 1;
    auto* array = static_cast<ObjectPoint*>(
        KernelAlloc(static_cast<size_t>(points), sizeof(ObjectPoint), kOutlineAllocLine, kPathGerbkorvan));
    if (!array) return kStatusNoMemory;
    KernelFill(array, 0, static_cast<size_t>(points) * sizeof(ObjectPoint));
    for (int32_t k = 0; k < points; k++) {
        array[k].x = state.curX + params[1 + 2 * k];
        array[k].y = state.curY + params[2 + 2 * k];
    }
    int32_t status = 1;
    if (state.emitEnabled == 1) status = EmitPolygon(drawing, PrimitiveDark(state), array, points, params[count - 1]);
    KernelFree(array, kOutlineFreeLine, kPathGerbkorvan);
    return status;
}

int32_t MacroPolygon(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    return RegularPolygon(state, drawing, TruncToInt(Param(params, count, 0)), Param(params, count, 1), Param(params, count, 2),
                          Param(params, count, 3), Param(params, count, 4));
}

int32_t MacroMoire(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    const double cx = state.curX + Param(params, count, 0);
    const double cy = state.curY + Param(params, count, 1);
    const double thickness = Param(params, count, 3);
    const double gap = Param(params, count, 4);
    double r = (Param(params, count, 2) - thickness) * 0.5;
    if (!(r > 0.0)) return 2;  // no first ring: nothing drawn
    // Set with emitting off too, so that both kinds of parse agree.
    state.drawn = 1;
    const bool emit = state.emitEnabled == 1;
    const int32_t dark = PrimitiveDark(state);
    const double step = gap + thickness;
    // Each ring is one filled circle of its middle radius. A step that does
    // not shrink the radius (0, negative, or below its precision) would repeat
    // the first ring: that one is drawn alone.
    int32_t drawnRings = 0;
    for (int32_t rings = TruncToInt(Param(params, count, 5)); rings > 0; rings--) {
        // A ring step far below the radius would make one object per ring
        // for up to 2^31 rings: more than the bound (gerber.h) cannot be met.
        // The rings are counted with emitting off too, so that an
        // information parse refuses what a load refuses. Such a moire fails
        // rather than drawing its first rings only: a cut-off moire would be
        // a different picture reported as a success, no real artwork comes
        // near the bound, and every other bound of a shape fails the same way.
        if (drawnRings == kMaxMoireRings || !ChargeGeometry(state, 1)) return kStatusNoMemory;
        drawnRings++;
        const int32_t status = emit ? EmitCircle(drawing, dark, cx, cy, r) : 1;
        if (status != 1) return status;
        const double smaller = r - gap - thickness;
        if (!(step > 0.0) || !(smaller < r) || !(smaller > 0.0)) break;
        r = smaller;
    }
    if (!emit) return 1;
    const int32_t w = TruncToInt(Param(params, count, 6));
    const double h = Param(params, count, 7) * 0.5;
    const double rotation = Param(params, count, 8);
    const int32_t status = EmitLine(drawing, dark, w, w, cx - h, cy, cx + h, cy, rotation);
    if (status != 1) return status;
    return EmitLine(drawing, dark, w, w, cx, cy - h, cx, cy + h, rotation);
}

int32_t MacroThermal(GraphicsState& state, const double* params, int32_t count, DrawingHandle* drawing) {
    // Set with emitting off too, so that both kinds of parse agree.
    state.drawn = 1;
    if (state.emitEnabled != 1) return 1;
    const double cx = state.curX + Param(params, count, 0);
    const double cy = state.curY + Param(params, count, 1);
    const double outer = Param(params, count, 2) * 0.5;
    const double inner = Param(params, count, 3) * 0.5;
    const double band = outer - inner;
    const double middle = outer - band * 0.5;
    const double g = Param(params, count, 4) * 0.5;
    const int32_t w = TruncToInt(band);
    const double rotation = Param(params, count, 5);
    // Four quarter arcs of the middle radius, leaving the gaps on the axes.
    struct Quarter {
        int32_t clockwise;
        double sx, sy, ex, ey;
    };
    const Quarter quarters[4] = {
        {1, cx + g, cy + middle, cx + middle, cy + g},
        {0, cx - g, cy + middle, cx - middle, cy + g},
        {1, cx + middle, cy - g, cx + g, cy - middle},
        {0, cx - middle, cy - g, cx - g, cy - middle},
    };
    for (const Quarter& q : quarters) {
        state.clockwise = q.clockwise;
        const int32_t status = DrawArc(state, drawing, w, w, 0, q.sx, q.ex, q.sy, q.ey, cx, cy, rotation);
        if (status != 1) return status;
    }
    return 1;
}

// ---- The host shape family --------------------------------------------------------

namespace {

// Without an aperture a stroke is the thinnest line and a flash a circle of
// diameter 0.01; inside a circular block the arc alone is drawn.
int32_t HostWithoutAperture(GraphicsState& state, DrawingHandle* drawing, int32_t stroke) {
    if (stroke == 0) return FlashCircle(state, drawing, 0, 0.01);
    if (state.arcBlock == 1) return 1;
    return StrokeLine(state, drawing, 1, 1);
}

// The arc with the stored widths; inside a region its circular segment.
int32_t HostBlockArc(GraphicsState& g, DrawingHandle* drawing, PointList& region, Aperture*) {
    return DrawArc(g, drawing, StoredWidth1(g), StoredWidth2(g), region.open, g.prevX, g.curX, g.prevY, g.curY,
                   g.centreX, g.centreY, 0.0);
}

// An undefined D-code changes nothing.
Aperture* KeepAperture(Aperture* current) { return current; }

int32_t NoImageAction(GraphicsState&, DrawingHandle*) { return 1; }

int32_t NoFinish(ParserContext&) { return 1; }

// A dark polarity draws dark; clear polarity and a negative image each
// invert it, and both together invert it once.
int32_t HostDark(const GraphicsState& state) {
    return DarkFlag(state.operation, state.layerClear, state.imageNegative);
}

void NoUnitNote(GraphicsState&) {}

void NoApertureNote(const GraphicsState&, Aperture&) {}

int32_t NoContextNote(ParserContext&) { return 1; }

// ---- The host frame ------------------------------------------------------------------
//
// The host's reader told a missing number and a failed allocation by the
// values -9 and -1 and moved a genuine -9 or -1 down by 0.00001 to keep it
// apart from them; the host frame still does, so that its geometry stays the
// same to the bit. Values are in the unit in force; coordinates take the
// layer and image offsets, then the mirror and the scale factor.

double HostNumber(const GraphicsState&, double value) {
    return (value == -9.0 || value == -1.0) ? value - 0.00001 : value;
}

double HostX(const GraphicsState& g, double number) {
    return (HostNumber(g, number) * g.xStep + g.xOffset + g.xImageOffset) * (g.xMirror * g.xScale);
}

double HostY(const GraphicsState& g, double number) {
    return (HostNumber(g, number) * g.yStep + g.yOffset + g.yImageOffset) * (g.yMirror * g.yScale);
}

double HostStep(const GraphicsState& g, double value, int32_t axis) {
    return value * (axis == kAxisX ? g.xMirror * g.xScale : g.yMirror * g.yScale);
}

double HostOffset(const GraphicsState& g, double number, int32_t axis) {
    return HostStep(g, HostNumber(g, number) * (axis == kAxisX ? g.xStep : g.yStep), axis);
}

double HostSize(const GraphicsState&, double value) { return value; }

// Points hold the coordinates scaled as they were read.
double HostResolution(const GraphicsState& g) {
    return std::fmax(g.xStep * std::fabs(g.xScale), g.yStep * std::fabs(g.yScale));
}

}  // namespace

const ShapeFamily kHostShapes = {
    DrawStandardAperture,
    RenderMacro,
    PrimitiveShape,
    HostWithoutAperture,
    HostBlockArc,
    KeepAperture,
    NoImageAction,
    NoFinish,
    HostDark,
    NoUnitNote,
    NoApertureNote,
    NoContextNote,
    SkipParameter,  // IJ
    SkipParameter,  // KO
    NoContextNote,  // RO: its letters are passed over
    NoContextNote,
    NoContextNote,  // IR and IO are recorded only
    {HostNumber, {HostX, HostY}, HostOffset, HostStep, HostSize, HostResolution},
    0,
    0,
};

}  // namespace gbr
