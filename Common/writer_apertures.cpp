// Apertures and polarity: how an object is painted as far as the file cares
// (its style, and the polarity that follows from it), the D-code table that
// gives every distinct aperture its code, and the statements that define an
// aperture (collecting pass) and select it (writing pass).
#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

inline bool ApertureMatches(const WriterContext& context, int32_t i, double key, double hole) {
    return context.apertureKeys[i] == key && context.apertureHoles[i] == hole;
}

int32_t DefineAperture(WriterContext& context, int32_t code, double width, double circleSize, double hole) {
    if (width == 0.0) width = 1.0;
    int32_t status;
    if (context.circleAperture == 1) {
        context.circleAperture = 0;
        if (!FiniteOutput(circleSize) || !FiniteOutput(hole)) return kStatusWriteFailed;
        if (hole > 0.0) {
            status = WriteFormatted(context, "\r\n%%ADD%dC,%fX%f*%%", code, circleSize, hole);
        } else {
            status = WriteFormatted(context, "\r\n%%ADD%dC,%f*%%", code, circleSize);
        }
    } else {
        status = WriteFormatted(context, "\r\n%%ADD%dC,%f*%%", code, width);
    }
    context.apertureChanged = 0;
    return status;
}

}  // namespace

// The style of an object with this pen and brush; with forceOutline, as an
// outline whatever its brush.
ObjectStyle StyleOf(WriterContext& context, const ObjectPen* pen, const ObjectBrush* brush, bool forceOutline) {
    PenInfo penInfo;
    BrushInfo brushInfo;
    std::memset(&penInfo, 0, sizeof penInfo);
    std::memset(&brushInfo, 0, sizeof brushInfo);
    if (pen) VectorGetPen(pen, &penInfo);
    if (brush) VectorGetBrush(brush, &brushInfo);
    const uint32_t background = context.background;
    ObjectStyle style{};
    if (brush && (brushInfo.style == 1 || forceOutline)) {
        style.fillIsBackground = true;
    } else if (brush) {
        style.filled = true;
        style.fillIsBackground = brushInfo.color == background;
    }
    style.penVisible = pen && penInfo.color != background;
    return style;
}

// The object's style becomes the one the writers read, and its polarity is
// due when it differs from the one in force.
void ApplyStyle(WriterContext& context, const ObjectStyle& style) {
    context.filled = style.filled ? 1 : 0;
    context.penVisible = style.penVisible ? 1 : 0;
    SetPolarity(context, style.Clear());
}

// The hole of the ring an outline circle is flashed with, or 0 when the
// aperture is a solid circle. A pen as wide as the circle, or wider, leaves
// no hole: the circle is then written solid, as it is painted.
double RingHole(const WriterContext& context, int32_t penWidth, double circleSize) {
    if (context.circleAperture != 1 || context.filled == 1) return 0.0;
    const double width = penWidth == 0 ? 1.0 : static_cast<double>(penWidth);
    const double hole = circleSize - width;
    return hole > 0.0 ? hole : 0.0;
}

// The key of a host drawing's aperture of this size.
double HostKey(const WriterContext& context, double size) {
    const double key = size / kKeyDivisor;
    return context.filled == 1 && context.circleAperture == 1 ? -key : key;
}

// The D-code of the aperture, entered into the table when it is new; 0 when
// the table is full. Neighbouring objects mostly share their aperture, so
// the entry found last is tried first. No two entries match alike (an entry
// is added only when none matches), so it is the entry a walk from the
// start would find.
int32_t LookupAperture(WriterContext& context, double key, double hole) {
    const int32_t last = context.lastFound - 1;
    const bool again = last >= 0 && ApertureMatches(context, last, key, hole);
    for (int32_t i = again ? last : 0; i < context.apertureCount; i++) {
        if (!ApertureMatches(context, i, key, hole)) continue;
        context.lastFound = i + 1;
        const int32_t code = i + kFirstDCode;
        if (context.writePass == 1) {
            if (context.selectedAperture == code) {
                context.apertureChanged = 0;
            } else {
                context.selectedAperture = code;
                context.apertureChanged = 1;
            }
        }
        return code;
    }
    if (context.apertureCount >= kApertureCapacity) return 0;
    context.apertureKeys[context.apertureCount] = key;
    context.apertureHoles[context.apertureCount] = hole;
    context.apertureCount++;
    context.apertureChanged = 1;
    return context.apertureCount + kFirstDCode - 1;
}

// The writing pass's statements before an object: the polarity and the
// aperture selection when they change. A statement that could not be written
// stays due, so that the state kept here goes on describing the file.
int32_t SelectAperture(WriterContext& context, int32_t code) {
    int32_t status = 1;
    if (context.polarityChanged == 1) {
        status = WriteFormatted(context, context.clearPolarity == 1 ? "\r\n%%LPC*%%" : "\r\n%%LPD*%%");
        if (status == 1) {
            context.polarityChanged = 0;
            CountPolarityStatement(context);
        }
    }
    if (context.apertureChanged == 1 && status == 1) {
        status = Statement().Put("\r\nG54D").Number(static_cast<uint64_t>(code)).Put("*").Write(context);
        if (status != 1) context.selectedAperture = 0;
    }
    return status;
}

int32_t PrepareAperture(WriterContext& context, int32_t code, int32_t penWidth, double circleSize, double hole) {
    if (context.writePass == 0) {
        if (context.apertureChanged != 1) return 1;
        const int32_t status = DefineAperture(context, code, static_cast<double>(penWidth), circleSize, hole);
        context.apertureChanged = 0;
        return status;
    }
    return SelectAperture(context, code);
}

// The polarity an object needs, due when it differs from the one in force.
void SetPolarity(WriterContext& context, int32_t clear) {
    if (clear == context.clearPolarity) return;
    context.clearPolarity = clear;
    context.polarityChanged = 1;
}

// The pen and brush of the record in the buffer, where records.h places them
// for its kind; null where it has none.
const ObjectPen* PenOf(int32_t kind, const RecordBuffer& record) {
    const int32_t offset = ObjectPenOffset(kind);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const ObjectPen*>(reinterpret_cast<const uint8_t*>(&record) + offset);
}

const ObjectBrush* BrushOf(int32_t kind, const RecordBuffer& record) {
    const int32_t offset = ObjectBrushOffset(kind);
    if (offset < 0) return nullptr;
    return reinterpret_cast<const ObjectBrush*>(reinterpret_cast<const uint8_t*>(&record) + offset);
}

int32_t DefineRoundAperture(WriterContext& context, int32_t code, double diameter) {
    context.apertureChanged = 0;
    return WriteFormatted(context, "\r\n%%ADD%dC,%.6f*%%", code, diameter);
}

}  // namespace gbr::writer
