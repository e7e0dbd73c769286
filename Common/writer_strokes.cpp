// Coordinate statements, flashes and straight strokes: the D01, D02 and D03
// statements that make up most of a file, the plotter position and
// interpolation mode they leave in force, and the lines, rectangles,
// polylines and polygons made of them.
#include "Common/writer_internal.h"

namespace gbr::writer {

namespace {

// The coordinate statements of a file, "[G01][X..][Y..]D0d*" after a line
// break, with values below 2^52 and d of 1 to 3: the text Statement makes,
// put together without its checks, since such a statement is at most 45
// characters long.
class ShortStatement {
public:
    explicit ShortStatement(bool statesMode) {
        std::memcpy(text_, "\r\nG01", 5);
        at_ = text_ + (statesMode ? 5 : 2);
    }
    static bool Fits(double value) { return std::fabs(value) < 0x1p52; }
    ShortStatement& Word(char letter, double value) {
        *at_++ = letter;
        at_ = PutWhole(at_, value);
        return *this;
    }
    int32_t End(WriterContext& context, int32_t d) {
        std::memcpy(at_, "D0*", 3);
        at_[2] = static_cast<char>('0' + d);
        at_[3] = '*';
        const auto length = static_cast<int32_t>(at_ + 4 - text_);
        return Emit(context, text_, length);
    }

private:
    // 45 characters, and the eight bytes PutUnsigned may store past the last
    // digit.
    char text_[64];
    char* at_;
};

// The four sides from corner A, in output units.
int32_t RectangleSides(WriterContext& context, double ax, double ay, double bx, double by) {
    int32_t status = WriteCoordinate(context, 2, ax, ay);
    if (status == 1) status = WriteCoordinate(context, 1, bx, ay);
    if (status == 1) status = WriteCoordinate(context, 1, bx, by);
    if (status == 1) status = WriteCoordinate(context, 1, ax, by);
    if (status == 1) status = WriteCoordinate(context, 1, ax, ay);
    return status;
}

// A move to the first point and draws to the others, in output units.
int32_t PolygonSides(WriterContext& context, const ObjectPoint* points, int32_t count) {
    int32_t status = WriteCoordinate(context, 2, Out(context, points[0].x), Out(context, points[0].y));
    for (int32_t i = 1; i < count && status == 1; i++) {
        status = WriteCoordinate(context, 1, Out(context, points[i].x), Out(context, points[i].y));
    }
    return status;
}

inline int32_t DrawBackToFirst(WriterContext& context, const ObjectPoint* points) {
    return WriteCoordinate(context, 1, Out(context, points[0].x), Out(context, points[0].y));
}

}  // namespace

// A D01 (draw) or D02 (move) to (x, y) in output units. Words that do not
// change are left out, and a statement to the current position is dropped.
int32_t WriteCoordinate(WriterContext& context, int32_t d, double x, double y) {
    const bool newX = x != context.positionX;
    const bool newY = y != context.positionY;
    if (!newX && !newY) return 1;
    if (!FiniteOutput(x) || !FiniteOutput(y)) return kStatusWriteFailed;
    // A draw states linear interpolation unless the file already has it.
    const bool statesMode = d == 1 && context.interpolation != kModeLinear;
    int32_t status;
    if (ShortStatement::Fits(x) && ShortStatement::Fits(y) && (d == 1 || d == 2)) {
        ShortStatement statement(statesMode);
        if (newX) statement.Word('X', x);
        if (newY) statement.Word('Y', y);
        status = statement.End(context, d);
    } else {
        Statement statement;
        statement.Put("\r\n");
        if (statesMode) statement.Put("G01");
        if (newX) statement.Word('X', x);
        if (newY) statement.Word('Y', y);
        status = statement.Put("D0").Number(static_cast<uint64_t>(d)).Put("*").Write(context);
    }
    if (status == 1) {
        // A draw whose move was dropped starts at the position it was at.
        if (d == 1 && context.contourPoints == 0) NoteContourPoint(context, context.positionX, context.positionY);
        NoteContourPoint(context, x, y);
        context.positionX = x;
        context.positionY = y;
        if (statesMode) context.interpolation = kModeLinear;
        if (d == 1) context.drew = 1;
    }
    return status;
}

// A draw to the current position, written all the same: an exact drawing's
// line of no length, which a reader draws as the aperture's dot.
int32_t WriteDrawInPlace(WriterContext& context) {
    const bool statesMode = context.interpolation != kModeLinear;
    Statement statement;
    statement.Put("\r\n");
    if (statesMode) statement.Put("G01");
    const int32_t status =
        statement.Word('X', context.positionX).Word('Y', context.positionY).Put("D01*").Write(context);
    if (status == 1) {
        context.drew = 1;
        context.interpolation = kModeLinear;
    }
    return status;
}

// A flash always carries both coordinates, even at the current position.
int32_t WriteFlash(WriterContext& context, const ObjectPoint& point) {
    const double x = Out(context, point.x);
    const double y = Out(context, point.y);
    if (!FiniteOutput(x) || !FiniteOutput(y)) return kStatusWriteFailed;
    const int32_t status = ShortStatement::Fits(x) && ShortStatement::Fits(y)
                               ? ShortStatement(false).Word('X', x).Word('Y', y).End(context, 3)
                               : Statement().Put("\r\n").Word('X', x).Word('Y', y).Put("D03*").Write(context);
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
        context.drew = 1;
    }
    return status;
}

int32_t WriteSegment(WriterContext& context, const ObjectPoint* from, const ObjectPoint* to) {
    if (!from || !to) return 1;
    int32_t status = WriteCoordinate(context, 2, Out(context, from->x), Out(context, from->y));
    if (status == 1) status = WriteCoordinate(context, 1, Out(context, to->x), Out(context, to->y));
    return status;
}

int32_t WriteRectangle(WriterContext& context, const ObjectPoint& a, const ObjectPoint& b) {
    const double ax = Out(context, a.x), ay = Out(context, a.y);
    const double bx = Out(context, b.x), by = Out(context, b.y);
    // The outline's move is dropped: the region ended at corner A.
    return WriteFilledShape(context, [&] { return RectangleSides(context, ax, ay, bx, by); });
}

int32_t WritePolyline(WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points || count <= 0) return 1;
    int32_t status = 1;
    for (int32_t i = 0; i < count && status == 1; i++) {
        status = WriteCoordinate(context, i == 0 ? 2 : 1, Out(context, points[i].x), Out(context, points[i].y));
    }
    return status;
}

int32_t WritePolygon(WriterContext& context, const ObjectPoint* points, int32_t count) {
    if (!points || count <= 0) return 1;
    return WriteFilledShape(context, [&] {
        int32_t status = PolygonSides(context, points, count);
        // A region contour must be closed: when the last point is not the
        // first, one more draw goes back to it. When it is, the draw is
        // dropped. The outline of the fill-and-outline form is closed too.
        if (status == 1 && context.filled == 1) status = DrawBackToFirst(context, points);
        return status;
    });
}

}  // namespace gbr::writer
