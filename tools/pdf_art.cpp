/*
 * Turns a drawing's objects into PDF path operators, one object at a time. WritePdfArt checks its
 * input, sets the line style and matrix, and lets WalkArt pass each object to a PdfArtWriter,
 * which strokes or fills it. The writer remembers the grays and line width it last set and writes
 * them again only on a change, so the drained pieces must be joined in order into one stream.
 * Circles need the form made from PdfUnitDisc to be available under the name given as disc.
 * Objects with unusable numbers are skipped and still count as written.
 */
#include "pdf_art.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "art_walk.h"
#include "pdf_file.h"

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;
constexpr double kQuarter = 90.0 * kDegrees;
// Bytes of content between drains.
constexpr size_t kDrainBytes = size_t{1} << 20;

void PutPair(std::string& out, double x, double y, const char* op) {
    PutPdfNumber(out, x);
    out += ' ';
    PutPdfNumber(out, y);
    out += op;
}

// The curves of an arc about (cx, cy) of radius r from the angle start
// through sweep (radians), in pieces of at most a quarter turn, from the
// current point; the last ends at (ex, ey).
void PutCurves(std::string& out, double cx, double cy, double r, double start, double sweep, double ex, double ey) {
    // The small allowance keeps rounding from splitting an exact quarter turn in two. A sweep of
    // 100 degrees gives two pieces of 50, 270 gives three of 90, and a zero sweep still gives one,
    // so the division below is sound.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kQuarter - 1e-9)));
    const double step = sweep / pieces;
    // The control points' distance from the ends along the tangents.
    const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
    // A clockwise arc has a negative step, which makes k negative too, so the same control point
    // formulas serve both directions.
    double c = std::cos(start), s = std::sin(start);
    for (int i = 0; i < pieces; i++) {
        const double b = start + step * (i + 1);
        const double cb = std::cos(b), sb = std::sin(b);
        // The tangent at angle a is (-sin a, cos a); the first control point goes forward along it
        // from the start, the second backward from the end. For radius 1 from 0 to 90 degrees, k
        // is about 0.5523 and the points are (1, 0.5523) and (0.5523, 1).
        PutPair(out, cx + r * c - k * s, cy + r * s + k * c, " ");
        PutPair(out, cx + r * cb + k * sb, cy + r * sb - k * cb, " ");
        // The last piece ends on the caller's point, not a recomputed one, so rounding leaves no
        // gap before the next segment.
        if (i + 1 == pieces) {
            PutPair(out, ex, ey, " c ");
        } else {
            PutPair(out, cx + r * cb, cy + r * sb, " c ");
        }
        c = cb;
        s = sb;
    }
}

// An arc object from where it starts.
void PutArc(std::string& out, const ArcObject& arc) {
    const double r = arc.radius, cx = arc.centre.x, cy = arc.centre.y;
    const double start = arc.start * kDegrees;
    // More than a full turn would only retrace the circle, so 450 degrees is drawn as 360.
    const double sweep = std::fmax(-360.0, std::fmin(360.0, arc.sweep)) * kDegrees;
    PutPair(out, cx + r * std::cos(start), cy + r * std::sin(start), " m ");
    PutCurves(out, cx, cy, r, start, sweep, cx + r * std::cos(start + sweep), cy + r * std::sin(start + sweep));
}

// A polygon's contour with its arcs (VectorGetObjectArcPath) as lines and
// curves; false when it is not one such contour.
bool PutArcContour(std::string& out, const ObjectPath& path) {
    // Points are all checked before anything is appended, but a bad arc found later still returns
    // false with part of the path written. The caller has to cut that off.
    for (int32_t i = 0; i < path.count; i++) {
        if (!Finite(path.points[i])) return false;
    }
    for (int32_t i = 0; i < path.count; i++) {
        // The low bit is masked off so that an arc centre is recognised whether or not it is set.
        const uint8_t type = path.types[i] & ~1;
        // The point is left out because the caller's "h" draws the closing edge.
        if (i > 0 && i + 1 == path.count && path.types[i] == kPathLineClose) break;  // the closing line's point
        if (type != kPathArcCentre) {
            PutPair(out, path.points[i].x, path.points[i].y, i == 0 ? " m " : " l ");
            continue;
        }
        ContourArc arc;
        if (!ContourArcAt(path, i, arc)) return false;
        PutCurves(out, arc.centre.x, arc.centre.y, arc.radius, arc.start, arc.sweep, arc.end.x, arc.end.y);
        // Skips the point after the centre, the arc's end, which the curves have already reached.
        i++;
    }
    return true;
}

// Holds references to disc and out, so both must outlive it. Its remembered state starts as unset,
// so use a new writer for each content stream.
class PdfArtWriter {
public:
    PdfArtWriter(const std::string& disc, double hairline, std::string& out)
        : disc_(disc), hairline_(hairline), out_(out) {}

    // False means a fill of a kind not handled here, and ends the whole job; an object that is
    // merely skipped returns true.
    bool Add(const ArtObject& object) {
        if (object.stroked) return AddStroke(object);
        return AddFill(object);
    }

private:
    bool AddStroke(const ArtObject& object) {
        const ObjectPen& pen = *object.pen;
        if (pen.width1 <= 0) return true;  // no ink at a vector page's scale
        const double width = pen.width1 / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE);
        // Tested before any operator goes out, so a skipped stroke leaves neither a half path nor
        // a state change.
        if (!StrokeFinite(object)) return true;
        StrokeGray(object.clear);
        // With a hairline of 0.5, a width of 0.2 becomes 0 while 0.5 stays as it is. A hairline of
        // 0 turns the substitution off.
        LineWidth(hairline_ > 0 && width < hairline_ ? 0.0 : width);
        if (object.kind == kObjectLine) {
            const auto& line = *reinterpret_cast<const LineObject*>(object.record);
            PutPair(out_, line.p0.x, line.p0.y, " m ");
            PutPair(out_, line.p1.x, line.p1.y, " l");
        } else if (object.kind == kObjectArc) {
            PutArc(out_, *reinterpret_cast<const ArcObject*>(object.record));
        } else {
            // Any stroked kind other than a line or arc is read as a polyline here and in
            // StrokeFinite, so a new stroked kind needs its own branch in both.
            const auto& line = *reinterpret_cast<const PolylineObject*>(object.record);
            for (int32_t i = 0; i < line.count; i++)
                PutPair(out_, line.points[i].x, line.points[i].y, i ? " l " : " m ");
        }
        out_ += " S\n";
        return true;
    }

    // Whether a stroke has a path to stroke, every number of it finite.
    static bool StrokeFinite(const ArtObject& object) {
        if (object.kind == kObjectLine) {
            const auto& line = *reinterpret_cast<const LineObject*>(object.record);
            return Finite(line.p0) && Finite(line.p1);
        }
        if (object.kind == kObjectArc) {
            const auto& arc = *reinterpret_cast<const ArcObject*>(object.record);
            return Finite(arc.centre) && std::isfinite(arc.radius) && std::isfinite(arc.start) &&
                   std::isfinite(arc.sweep);
        }
        const auto& line = *reinterpret_cast<const PolylineObject*>(object.record);
        if (line.count < 2) return false;
        for (int32_t i = 0; i < line.count; i++)
            if (!Finite(line.points[i])) return false;
        return true;
    }

    bool AddFill(const ArtObject& object) {
        if (object.kind == kObjectCircle) {
            const auto& circle = *reinterpret_cast<const CircleObject*>(object.record);
            if (!Finite(circle.centre) || !std::isfinite(circle.radius)) return true;
            const double r = std::fabs(circle.radius);
            // The gray is set before "q": set inside, it would be undone by "Q" while fill_ still
            // claimed it was in force.
            FillGray(object.clear);
            out_ += "q ";
            PutPdfNumber(out_, r);
            out_ += " 0 0 ";
            PutPdfNumber(out_, r);
            out_ += ' ';
            // Completes the matrix r 0 0 r x y. Radius 2 at (5, 7) gives "q 2 0 0 2 5 7 cm /D Do
            // Q". The disc sets no colour itself and takes the current gray.
            PutPair(out_, circle.centre.x, circle.centre.y, " cm ");
            out_ += disc_;
            out_ += " Do Q\n";
            return true;
        }
        if (object.kind == kObjectRectangle) {
            const auto& r = *reinterpret_cast<const RectangleObject*>(object.record);
            if (!Finite(r.c0) || !Finite(r.c1)) return true;
            FillGray(object.clear);
            PutPair(out_, r.c0.x, r.c0.y, " ");
            // Width and height may be negative when the corners come the other way round: (3, 4)
            // and (1, 2) give "3 4 -2 -2 re", which covers the same area.
            PutPair(out_, r.c1.x - r.c0.x, r.c1.y - r.c0.y, " re f\n");
            return true;
        }
        if (object.kind == kObjectPolygon && object.arcs) {
            FillGray(object.clear);
            // Taken after the gray is written, so cutting back to it removes only the path and
            // fill_ stays true to the stream.
            const size_t start = out_.size();
            if (!PutArcContour(out_, *object.arcs)) {
                out_.resize(start);  // nothing of it painted, as the painter skips it
                return true;
            }
            out_ += "h f\n";
            return true;
        }
        if (object.kind == kObjectPolygon) {
            const auto& polygon = *reinterpret_cast<const PolygonObject*>(object.record);
            if (polygon.count < 1) return true;
            for (int32_t i = 0; i < polygon.count; i++)
                if (!Finite(polygon.points[i])) return true;
            FillGray(object.clear);
            for (int32_t i = 0; i < polygon.count; i++)
                PutPair(out_, polygon.points[i].x, polygon.points[i].y, i ? " l " : " m ");
            out_ += "h f\n";
            return true;
        }
        return false;
    }

    // Fill and stroke grays are separate in PDF ("g" and "G"), hence the two remembered values.
    void FillGray(bool clear) {
        const int gray = clear ? 0 : 1;
        if (gray == fill_) return;
        out_ += clear ? "0 g\n" : "1 g\n";
        fill_ = gray;
    }

    void StrokeGray(bool clear) {
        const int gray = clear ? 0 : 1;
        if (gray == stroke_) return;
        out_ += clear ? "0 G\n" : "1 G\n";
        stroke_ = gray;
    }

    void LineWidth(double width) {
        if (width == width_) return;
        PutPdfNumber(out_, width);
        out_ += " w\n";
        width_ = width;
    }

    const std::string& disc_;
    double hairline_;
    std::string& out_;
    int fill_ = -1, stroke_ = -1;  // the gray set (1 white, 0 black), or -1 none yet
    double width_ = -1;
};

}  // namespace

std::string PdfUnitDisc() {
    // Four quarter turns; the control points' distance from the ends along
    // the tangents is 4/3 tan(22.5 degrees).
    const double k = 4.0 / 3.0 * std::tan(22.5 * kDegrees);
    std::string out = "1 0 m ";
    const double ends[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int i = 0; i < 4; i++) {
        const double* p = ends[i];
        const double* q = ends[i + 1];
        // Tangent at p (counter-clockwise): (-p.y, p.x); at q likewise.
        PutPair(out, p[0] - k * p[1], p[1] + k * p[0], " ");
        // The tangent is subtracted at q, so the signs are the reverse of those at p. The first
        // curve comes out as "1 0.55228 0.55228 1 0 1 c".
        PutPair(out, q[0] + k * q[1], q[1] - k * q[0], " ");
        PutPair(out, q[0], q[1], " c ");
    }
    out += "h f\n";
    return out;
}

bool WritePdfArt(DrawingHandle* drawing, const double transform[6], const std::string& disc, double hairline,
                 std::string& out, const std::function<void(std::string&)>& drain) {
    // Failures up to the hairline test leave out untouched; a later one leaves a partial stream in
    // it.
    if (!ArtWritable(drawing)) return false;
    for (int i = 0; i < 6; i++) {
        if (!std::isfinite(transform[i])) return false;
    }
    if (!std::isfinite(hairline) || hairline < 0) return false;
    // Nothing here restores the line style or matrix, so they stay in force for whatever follows
    // in the same stream.
    out += "1 J 1 j\n";
    for (int i = 0; i < 6; i++) {
        // Matrix entries can be small: 0.000012346 would shrink to 0.00001 at the usual five
        // decimals and visibly change the scale.
        PutPdfNumber(out, transform[i], 10);
        out += ' ';
    }
    out += "cm\n";
    PdfArtWriter writer(disc, hairline, out);
    return WalkArt(drawing, [&](const ArtObject& object) {
        if (!writer.Add(object)) return false;
        // Draining happens only between objects, which the cut back to a remembered length in
        // AddFill relies on. The remainder below the limit stays in out for the caller to take.
        if (out.size() >= kDrainBytes) drain(out);
        return true;
    });
}
