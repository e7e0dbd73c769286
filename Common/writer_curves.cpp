// Curved shapes: arcs, pies and chords as circular interpolation, ellipses
// as obrounds of half circles, Bezier curves as straight draws, and paths
// (the engine's, and those of records the engine converts) as segments and
// curves.
#include "Common/writer_internal.h"

namespace gbr::writer {

// An arc from start angle a over sweep s (degrees), in multi-quadrant mode;
// chords add the straight edge back to the start, pies the two radii.
int32_t WriteArc(WriterContext& context, const ObjectPoint& centre, int32_t kindWord, double radius, double start,
                 double sweep) {
    const double pi = context.format.pi;
    const double a1 = start * pi / 180.0;
    const double a2 = (start + sweep) * pi / 180.0;
    ObjectPoint startPoint = centre;
    ObjectPoint endPoint = centre;
    startPoint.x = centre.x + radius * std::cos(a1);
    startPoint.y = centre.y + radius * std::sin(a1);
    endPoint.x = centre.x + radius * std::cos(a2);
    endPoint.y = centre.y + radius * std::sin(a2);
    const double sx = Out(context, startPoint.x), sy = Out(context, startPoint.y);
    // An exact drawing's full turn ends on its start's very digits, so that
    // rounding can never make it a short arc.
    const bool fullTurn = context.format.exact && std::fabs(sweep) >= 360.0;
    const double ex = fullTurn ? sx : Out(context, endPoint.x);
    const double ey = fullTurn ? sy : Out(context, endPoint.y);
    const double i = Out(context, centre.x) - sx;
    const double j = Out(context, centre.y) - sy;
    // In an exact drawing an arc that ends on its start's digits without
    // a full turn is one of no length: written as an arc, a reader would
    // draw the whole circle.
    if (context.format.exact && !fullTurn && kindWord == kObjectArc && std::round(ex) == std::round(sx) &&
        std::round(ey) == std::round(sy)) {
        const int32_t moved = WriteCoordinate(context, 2, sx, sy);
        return moved == 1 ? WriteDrawInPlace(context) : moved;
    }

    // A sweep of 0 counts as counter-clockwise.
    const bool counterClockwise = sweep >= 0.0;
    const auto arcTo = [&](double x, double y, double ci, double cj) {
        if (!FiniteOutput(x) || !FiniteOutput(y) || !FiniteOutput(ci) || !FiniteOutput(cj)) return kStatusWriteFailed;
        Statement statement;
        if (counterClockwise) {
            statement.Put("\r\nG03");
        } else {
            statement.Put("\r\nG02");
        }
        const int32_t written = statement.Word('X', x).Word('Y', y).Word('I', ci).Word('J', cj).Put("D01*").Write(context);
        if (written == 1) {
            context.positionX = x;
            context.positionY = y;
            context.interpolation = kModeCircular;
            context.drew = 1;
            if (radius != 0.0 && sweep != 0.0) context.contourArea = 1;
        }
        return written;
    };
    int32_t status = WriteCoordinate(context, 2, sx, sy);
    if (status == 1) status = WriteLiteral(context, "\r\nG75*");
    if (status == 1 && fullTurn) {
        // A full turn as two halves through the point opposite its start:
        // readers that tell a whole circle from none by comparing the
        // angles of its start and end (gerbv) draw nothing for some whole
        // circles written as one arc.
        const double mx = std::round(sx + 2 * i), my = std::round(sy + 2 * j);
        status = arcTo(mx, my, i, j);
        if (status == 1) status = arcTo(ex, ey, sx + i - mx, sy + j - my);
    } else if (status == 1) {
        status = arcTo(ex, ey, i, j);
    }
    if (status != 1) return status;
    if (kindWord == kObjectChord) return WriteCoordinate(context, 1, sx, sy);
    if (kindWord == kObjectPie) {
        // Both moves are dropped: each radius starts where the last stroke ended.
        status = WriteSegment(context, &endPoint, &centre);
        if (status == 1) status = WriteSegment(context, &centre, &startPoint);
    }
    return status;
}

int32_t WriteRoundShape(WriterContext& context, const ChordObject& record) {
    // The outline's move is dropped: the chord ended at the start point.
    return WriteFilledShape(context, [&] {
        return WriteArc(context, record.centre, record.header.kind, record.radius, record.start, record.sweep);
    });
}

namespace {

// A half circle to (x, y) with centre offsets (i, j) from the current
// position, clockwise or counter-clockwise.
int32_t WriteHalfCircle(WriterContext& context, bool clockwise, double x, double y, double i, double j) {
    if (!FiniteOutput(x) || !FiniteOutput(y) || !FiniteOutput(i) || !FiniteOutput(j)) return kStatusWriteFailed;
    Statement statement;
    statement.Put(clockwise ? "\r\nG75*\r\nG02" : "\r\nG75*\r\nG03");
    const int32_t status = statement.Word('X', x).Word('Y', y).Word('I', i).Word('J', j).Put("D01*").Write(context);
    if (status == 1) {
        context.positionX = x;
        context.positionY = y;
        context.interpolation = kModeCircular;
        context.drew = 1;
        if (i != 0.0 || j != 0.0) context.contourArea = 1;
    }
    return status;
}

// An obround from corner P1 to corner P2: left and right half circles about
// (u1, u2) and (u3, u2) when wide, else lower and upper ones about (u1, u2)
// and (u1, u3).
int32_t WriteObround(WriterContext& context, const ObjectPoint& p1, const ObjectPoint& p2, bool wide, double u1,
                     double u2, double u3) {
    const double x1 = Out(context, p1.x), y1 = Out(context, p1.y);
    const double x2 = Out(context, p2.x), y2 = Out(context, p2.y);
    const double c1 = Out(context, u1), c2 = Out(context, u2), c3 = Out(context, u3);
    const int32_t times = FillAndOutline(context) ? 2 : 1;

    int32_t status = WriteCoordinate(context, 2, x1, y1);
    for (int32_t time = 0; time < times && status == 1; time++) {
        const bool region = context.filled == 1 && time == 0;
        if (region) status = OpenRegion(context);
        if (wide) {
            if (status == 1) status = WriteHalfCircle(context, true, x1, y2, c1 - x1, c2 - y1);
            if (status == 1) status = WriteCoordinate(context, 1, x2, y2);
            if (status == 1) status = WriteHalfCircle(context, true, x2, y1, c3 - x2, c2 - y2);
            if (status == 1) status = WriteCoordinate(context, 1, x1, y1);
        } else {
            if (status == 1) status = WriteHalfCircle(context, false, x2, y1, c1 - x1, c2 - y1);
            if (status == 1) status = WriteCoordinate(context, 1, x2, y2);
            if (status == 1) status = WriteHalfCircle(context, false, x1, y2, c1 - x2, c3 - y2);
            if (status == 1) status = WriteCoordinate(context, 1, x1, y1);
        }
        if (status == 1 && region) status = WriteLiteral(context, "\r\nG37*");
        // Here without a line break: it follows "G37*" on the same line.
        if (status == 1 && times == 2 && time == 0) {
            status = SwitchToDark(context, "%LPD*%");
            context.region = 0;
        }
    }
    return status;
}

}  // namespace

// An ellipse is written as the obround of its bounding box: half circles of
// the smaller radius joined by straight edges.
int32_t WriteEllipse(WriterContext& context, const EllipseObject& record) {
    const double cx = record.centre.x, cy = record.centre.y;
    const double a = record.radiusX, b = record.radiusY;
    ObjectPoint p1 = record.centre;
    ObjectPoint p2 = record.centre;
    if (b < a) {
        const double d = a - b;
        p1.x = cx - d;
        p1.y = cy - b;
        p2.x = cx + d;
        p2.y = cy + b;
        return WriteObround(context, p1, p2, true, cx - d, cy, cx + d);
    }
    const double d = b - a;
    p1.x = cx - a;
    p1.y = cy - d;
    p2.x = cx + a;
    p2.y = cy + d;
    return WriteObround(context, p1, p2, false, cx, cy - d, cy + d);
}

// A cubic Bezier segment through four consecutive points, as eleven straight
// draws. The cubic is taken in c = 2t - 1, with t stepping by 0.1.
int32_t WriteBezier(WriterContext& context, const ObjectPoint* p) {
    const double a3x = (3.0 * (p[1].x - p[2].x) + p[3].x - p[0].x) * 0.125;
    const double a3y = (3.0 * (p[1].y - p[2].y) + p[3].y - p[0].y) * 0.125;
    const double a2x = (((p[3].x - p[2].x) - p[1].x) + p[0].x) * 3.0 * 0.125;
    const double a2y = (((p[3].y - p[2].y) - p[1].y) + p[0].y) * 3.0 * 0.125;
    const double a1x = (p[3].x - p[0].x) * 0.5 - a3x;
    const double a1y = (p[3].y - p[0].y) * 0.5 - a3y;
    const double a0x = (p[0].x + p[3].x) * 0.5 - a2x;
    const double a0y = (p[0].y + p[3].y) * 0.5 - a2y;

    ObjectPoint from;
    ObjectPoint to;
    VectorCopyPoint(&from, &p[0]);
    VectorCopyPoint(&to, &p[0]);
    int32_t status = 1;
    double t = 0.0;
    do {
        const double c = 2.0 * t - 1.0;
        to.x = ((a3x * c) * c) * c + (c * a2x) * c + c * a1x + a0x;
        to.y = ((a3y * c) * c) * c + (c * a2y) * c + c * a1y + a0y;
        status = WriteCoordinate(context, 2, Out(context, from.x), Out(context, from.y));
        if (status == 1) status = WriteCoordinate(context, 1, Out(context, to.x), Out(context, to.y));
        t = t + 0.1;
        VectorCopyPoint(&from, &to);
    } while (t <= 1.0 && status == 1);
    return status;
}

namespace {

inline bool KnownPathType(uint8_t type) { return type >= kPathLine && type <= kPathMoveClose; }

// A curve from the previous point through the three points at i.
int32_t WriteCurve(WriterContext& context, const ObjectPoint& from, const ObjectPoint* points, int32_t i) {
    ObjectPoint quad[4];
    VectorCopyPoint(&quad[0], &from);
    VectorCopyPoint(&quad[1], &points[i]);
    VectorCopyPoint(&quad[2], &points[i + 1]);
    VectorCopyPoint(&quad[3], &points[i + 2]);
    return WriteBezier(context, quad);
}

// An engine path: straight segments and curves, no closing segments added.
int32_t WritePath(WriterContext& context, const ObjectPath& path) {
    const int32_t count = path.count;
    if (count <= 0 || !path.points || !path.types) return 1;
    const ObjectPoint* points = path.points;
    const ObjectPoint* previous = nullptr;
    int32_t status = 1;
    int32_t i = 0;
    while (i < count && status == 1) {
        const uint8_t type = path.types[i];
        if (!KnownPathType(type)) {
            i++;
            continue;
        }
        if (type == kPathMove || type == kPathMoveClose) {
            previous = &points[i];
            i++;
            continue;
        }
        if (!previous) previous = &points[i];
        if (type == kPathCurve || type == kPathCurveClose) {
            if (count - i < 3) break;
            status = WriteCurve(context, *previous, points, i);
            previous = &points[i + 2];
            i += 3;
            continue;
        }
        status = WriteSegment(context, previous, &points[i]);
        previous = &points[i];
        i++;
    }
    return status;
}

}  // namespace

// Both walks share their treatment of malformed paths: a type byte outside 2
// to 7 is passed over; a segment or curve before any point starts the figure
// at its own point; a curve whose three points would run past the arrays
// ends the walk.

// The kind writer of a PathObject. Type 3 and 5 points are written as
// straight segments that close the figure: a draw back to the nearest point
// at or before them whose type is exactly 6, else to the figure's first point.
int32_t WritePathObject(WriterContext& context, const ObjectPoint* points, const uint8_t* types, int32_t count) {
    if (!points || !types || count <= 0) return 1;
    const ObjectPoint* previous = nullptr;
    int32_t firstPoint = 0;  // where the figure starts when no type-6 point precedes
    int32_t status = 1;
    int32_t i = 0;
    while (i < count && status == 1) {
        const uint8_t type = types[i];
        if (!KnownPathType(type)) {
            i++;
            continue;
        }
        if (type == kPathMove || type == kPathMoveClose) {
            previous = &points[i];
            i++;
            continue;
        }
        if (!previous) {
            previous = &points[i];
            firstPoint = i;
        }
        if (type == kPathCurve) {
            if (count - i < 3) break;
            status = WriteCurve(context, *previous, points, i);
            previous = &points[i + 2];
            i += 3;
            continue;
        }
        status = WriteSegment(context, previous, &points[i]);
        previous = &points[i];
        if (status == 1 && (type == kPathLineClose || type == kPathCurveClose)) {
            int32_t j = i;
            while (j >= 0 && types[j] != kPathMove) j--;
            if (j < 0) j = firstPoint;
            status = WriteSegment(context, &points[i], &points[j]);
        }
        i++;
    }
    return status;
}

// Kinds 18 and 19: the engine converts the record into a path of our own.
int32_t WriteRecordPath(WriterContext& context, const void* record) {
    ObjectPath path;
    KernelFill(&path, 0, sizeof path);
    int32_t status = VectorRecordToPath(record, &path);
    if (status != 1) return status;
    status = WritePath(context, path);
    VectorFreePath(&path);
    return status;
}

// Kinds 10 and 14: the object's path as the engine holds it; none gives 0.
int32_t WriteObjectPath(WriterContext& context, const ObjectEntry* entry) {
    const ObjectPath* path = VectorGetObjectPath(&context.copy, entry);
    if (!path) return 0;
    return WritePath(context, *path);
}

}  // namespace gbr::writer
