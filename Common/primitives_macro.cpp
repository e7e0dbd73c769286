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
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Common/gerber.h"

namespace gbr {

namespace {

// Tracking lines of the parameter block of one primitive and of the point
// array of an outline.
constexpr int32_t kParametersAllocLine = 940;
constexpr int32_t kParametersFreeLine = 983;
constexpr int32_t kOutlineAllocLine = 588;
constexpr int32_t kOutlineFreeLine = 609;

// Primitive codes.
constexpr int32_t kCodeCircle = 1;
constexpr int32_t kCodeVectorLine = 2;
constexpr int32_t kCodeVectorLineAlias = 20;
constexpr int32_t kCodeOutline = 4;
constexpr int32_t kCodePolygon = 5;
constexpr int32_t kCodeMoire = 6;
constexpr int32_t kCodeThermal = 7;
constexpr int32_t kCodeCentreLine = 21;
constexpr int32_t kCodeLowerLeftLine = 22;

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

inline int32_t WidthInPoints(const GraphicsState& state, double size) { return TruncToInt(size * state.unitPoints); }

inline int32_t PrimitiveDark(const GraphicsState& state) {
    return DarkFlag(state.operation, state.layerClear, state.imageNegative);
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
            if (wanted > INT32_MAX) {
                status = kStatusNoMemory;  // a block of that many values cannot exist
                break;
            }
            count = static_cast<int32_t>(wanted);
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
    auto* params = static_cast<double*>(
        KernelAlloc(static_cast<size_t>(count), sizeof(double), kParametersAllocLine, kPathPrimitives));
    if (!params) return kStatusNoMemory;
    KernelFill(params, 0, static_cast<size_t>(count) * sizeof(double));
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
    const int32_t status = PrimitiveShape(state, count, code, params, drawing, stroke);
    KernelFree(params, kParametersFreeLine, kPathPrimitives);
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
                const int32_t w = WidthInPoints(state, Param(params, count, 0));
                return MacroStrokePen(state, w, w, drawing);
            }
            case kCodeCentreLine:
            case kCodeLowerLeftLine:
                return MacroStrokePen(state, WidthInPoints(state, Param(params, count, 0)),
                                      WidthInPoints(state, Param(params, count, 1)), drawing);
            case kCodeOutline: return MacroStrokePen(state, 1, 1, drawing);
            case kCodePolygon: {
                const int32_t w = WidthInPoints(state, Param(params, count, 3));
                return MacroStrokePen(state, w, w, drawing);
            }
            case kCodeMoire:
            case kCodeThermal: {
                const int32_t w = WidthInPoints(state, Param(params, count, 2));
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

int32_t MacroStrokePen(GraphicsState& state, int32_t w1, int32_t w2, DrawingHandle* drawing) {
    state.strokeW1 = w1;
    state.strokeW2 = w2;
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
    if (state.emitEnabled != 1) return 1;
    const int32_t dark = PrimitiveDark(state);
    const double step = gap + thickness;
    // Each ring is one filled circle of its middle radius. A step that does
    // not shrink the radius (0, negative, or below its precision) would repeat
    // the first ring: that one is drawn alone.
    for (int32_t rings = TruncToInt(Param(params, count, 5)); rings > 0; rings--) {
        const int32_t status = EmitCircle(drawing, dark, cx, cy, r);
        if (status != 1) return status;
        const double smaller = r - gap - thickness;
        if (!(step > 0.0) || !(smaller < r) || !(smaller > 0.0)) break;
        r = smaller;
    }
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

}  // namespace gbr
