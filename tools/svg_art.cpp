/*
 * Turns a drawing's objects into SVG elements appended to a string, in the drawing's own
 * coordinates under one group that carries the transform. WriteSvgArt checks its input, opens that
 * group and walks the objects through an ArtWriter, which builds path data with the Put functions
 * and writes a stroke or a fill for each. The writer keeps a stroke group open across neighbouring
 * objects of the same style, so Finish must run before the outer group is closed. Order in the
 * output is the order of the walk, which matters because clear objects cover dark ones painted
 * before them. If the walk fails, the string is cut back to its former length.
 */
#include "svg_art.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "art_walk.h"
#include "host/vector.h"

namespace {

// Arc objects give their start and sweep in degrees, whereas the arcs of a polygon's contour are
// in radians.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Numbers to a millionth of the drawing's unit, without trailing zeros.
void Put(std::string& out, double value) {
    // Anything that would round to zero is set to zero first, or a tiny negative value would come
    // out as "-0". A number too long for the buffer is written as 0.
    char text[40];
    if (std::fabs(value) < 5e-7) value = 0;
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (error != std::errc()) {
        out += '0';
        return;
    }
    while (end[-1] == '0') end--;
    // The digits end at the point at the latest, so "100.000000" becomes "100" without losing its
    // own zeros, and "12.500000" becomes "12.5".
    if (end[-1] == '.') end--;
    out.append(text, end);
}

// A space as the command continues the one before it, which is how a curve's second and third
// points are written.
void PutPoint(std::string& out, char command, double x, double y) {
    out += command;
    Put(out, x);
    out += ' ';
    Put(out, y);
}

std::string Hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFF);
    return text;
}

// An arc's path from where it starts: two halves for a whole turn.
void PutArc(std::string& out, const ArcObject& arc) {
    const double r = arc.radius, x = arc.centre.x, y = arc.centre.y;
    // More than a whole turn draws the same circle again, so the sweep is held to 360 degrees
    // either way.
    const double sweep = std::fmax(-360.0, std::fmin(360.0, arc.sweep));
    // An SVG arc that ends where it starts draws nothing, hence the two halves for a turn that is
    // whole or nearly so.
    const int halves = std::fabs(sweep) > 359.999 ? 2 : 1;
    PutPoint(out, 'M', x + r * std::cos(arc.start * kDegrees), y + r * std::sin(arc.start * kDegrees));
    for (int h = 1; h <= halves; h++) {
        const double end = (arc.start + sweep * h / halves) * kDegrees;
        out += 'A';
        Put(out, r);
        out += ' ';
        Put(out, r);
        // The first flag picks the longer way round, the second the direction of growing angle. A
        // sweep of 270 is one arc with flags 1 and 1; a sweep of 360 is two arcs of 180 with flags
        // 0 and 1.
        out += std::fabs(sweep / halves) > 180.0 ? " 0 1 " : " 0 0 ";
        out += sweep > 0 ? "1 " : "0 ";
        Put(out, x + r * std::cos(end));
        out += ' ';
        Put(out, y + r * std::sin(end));
    }
}

void PutPoints(std::string& out, const ObjectPoint* points, int32_t count, bool closed) {
    for (int32_t i = 0; i < count; i++) PutPoint(out, i == 0 ? 'M' : 'L', points[i].x, points[i].y);
    if (closed) out += 'Z';
}

// A path's figures: move, line, cubic Bezier (three points), and closes.
bool PutPath(std::string& out, const PathObject& path) {
    for (int32_t i = 0; i < path.count;) {
        // The lowest bit of a type marks the end of a closed figure and the rest is the kind of
        // point, so the bit is masked off here and tested on its own below.
        const uint8_t type = path.types[i] & ~1;
        if (type == kPathMove || type == kPathLine) {
            PutPoint(out, type == kPathMove ? 'M' : 'L', path.points[i].x, path.points[i].y);
        } else if (type == kPathCurve && i + 2 < path.count) {
            PutPoint(out, 'C', path.points[i].x, path.points[i].y);
            for (int k = 1; k <= 2; k++) PutPoint(out, ' ', path.points[i + k].x, path.points[i + k].y);
            // Moves on to the curve's last point, whose type is the one that carries the close
            // bit.
            i += 2;
        } else {
            // An unknown type, or a curve with fewer than three points left, makes the whole
            // artwork count as not writable.
            return false;
        }
        if (path.types[i] & 1) out += 'Z';
        i++;
    }
    return true;
}

// A polygon's contour with its arcs (VectorGetObjectArcPath) as lines and
// SVG arcs, a whole turn in two halves; the flags read in the drawing's own
// coordinates, as the group's transform comes after them.
bool PutArcContour(std::string& out, const ObjectPath& path) {
    for (int32_t i = 0; i < path.count; i++) {
        if (!Finite(path.points[i])) return false;
        const uint8_t type = path.types[i] & ~1;
        // The Z written at the end draws that last line, so its point would be a repeat.
        if (i > 0 && i + 1 == path.count && path.types[i] == kPathLineClose) break;  // the closing line's point
        if (type != kPathArcCentre) {
            PutPoint(out, i == 0 ? 'M' : 'L', path.points[i].x, path.points[i].y);
            continue;
        }
        ContourArc arc;
        if (!ContourArcAt(path, i, arc)) return false;
        const double r = arc.radius;
        // A sweep of half a turn or more is split, so no piece needs the longer way round and the
        // first flag can stay 0. A sweep of 4.712, three quarters of a turn, becomes two arcs of
        // 2.356.
        const int halves = std::fabs(arc.sweep) > 3.14159 ? 2 : 1;
        for (int h = 1; h <= halves; h++) {
            out += 'A';
            Put(out, r);
            out += ' ';
            Put(out, r);
            out += arc.sweep > 0 ? " 0 0 1 " : " 0 0 0 ";
            const double angle = arc.start + arc.sweep * h / halves;
            // The last piece ends on the contour's own point and not on a computed one, so that
            // the next segment starts exactly where the arc stops.
            Put(out, h == halves ? arc.end.x : arc.centre.x + r * std::cos(angle));
            out += ' ';
            Put(out, h == halves ? arc.end.y : arc.centre.y + r * std::sin(angle));
        }
        // Skips the entry after the centre, since the arc has already been drawn to its end.
        i++;
    }
    out += 'Z';
    return true;
}

// The objects as elements, strokes of one width and colour in a row
// sharing one group that gives their style.
class ArtWriter {
public:
    ArtWriter(uint32_t dark, uint32_t clear, double hairline, std::string& out)
        : dark_(Hex(dark)), clear_(Hex(clear)), hairline_(hairline), out_(out) {}

    // False for an object this writer does not write.
    bool Add(const ArtObject& object) {
        const int32_t kind = object.kind;
        uint8_t* record = object.record;
        // The record itself is changed, so an object must pass through here once. IsHairline has
        // already required a hairline above zero, so the division is defined.
        if (object.stroked && IsHairline(*object.pen)) Scale(kind, record, 1.0 / hairline_);
        if (object.stroked) return AddStroke(kind, record, *object.pen, object.clear);
        return AddFill(kind, record, object.clear, object.arcs);
    }

    void Finish() { EndStroke(); }

private:
    // Pen widths are whole numbers in units of 1/DRAWING_EXACT_WIDTH_SCALE, the hairline is in
    // drawing units. A hairline of 0 turns this treatment off.
    bool IsHairline(const ObjectPen& pen) const {
        return hairline_ > 0 && pen.width1 > 0 &&
               pen.width1 / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE) < hairline_;
    }

    // A hairline's coordinates in hairline widths: its path is scaled back
    // by its own transform, so that a stroke width of 1 is a hairline wide.
    static void Scale(int32_t kind, uint8_t* record, double factor) {
        // With a hairline of 0.02 an x of 5 becomes 250, and the group's scale(0.02) brings it
        // back to 5. An arc's angles stay as they are, since an even scale does not change them.
        auto scale = [factor](ObjectPoint& p) {
            p.x *= factor;
            p.y *= factor;
        };
        if (kind == kObjectLine) {
            auto& line = *reinterpret_cast<LineObject*>(record);
            scale(line.p0);
            scale(line.p1);
        } else if (kind == kObjectArc) {
            auto& arc = *reinterpret_cast<ArcObject*>(record);
            scale(arc.centre);
            arc.radius *= factor;
        } else {
            // Any stroked kind other than a line or an arc is read as a polyline, here and in
            // AddStroke, so a new stroked kind needs its own branch in both.
            auto& line = *reinterpret_cast<PolylineObject*>(record);
            for (int32_t i = 0; i < line.count; i++) scale(line.points[i]);
        }
    }

    bool AddStroke(int32_t kind, const uint8_t* record, const ObjectPen& pen, bool clear) {
        // A hairline is keyed as width -1: one pixel of the viewer wide.
        const int32_t width = IsHairline(pen) ? -1 : pen.width1;
        if (pen.width1 <= 0) return true;  // no ink at a vector page's scale
        // Only neighbours share a group. Gathering strokes of one style from further apart would
        // change which of them lie over the others.
        if (stroking_ && (width != strokeWidth_ || clear != strokeClear_)) EndStroke();
        std::string d;
        if (kind == kObjectLine) {
            const auto& line = *reinterpret_cast<const LineObject*>(record);
            // An object with a coordinate that is not finite is left out and the walk goes on; the
            // path is built before a group is opened, so none is opened for it.
            if (!Finite(line.p0) || !Finite(line.p1)) return true;
            PutPoint(d, 'M', line.p0.x, line.p0.y);
            PutPoint(d, 'L', line.p1.x, line.p1.y);
        } else if (kind == kObjectArc) {
            const auto& arc = *reinterpret_cast<const ArcObject*>(record);
            if (!Finite(arc.centre) || !std::isfinite(arc.radius) || !std::isfinite(arc.start) ||
                !std::isfinite(arc.sweep))
                return true;
            PutArc(d, arc);
        } else {
            const auto& line = *reinterpret_cast<const PolylineObject*>(record);
            for (int32_t i = 0; i < line.count; i++)
                if (!Finite(line.points[i])) return true;
            PutPoints(d, line.points, line.count, false);
        }
        if (!stroking_) {
            out_ += "<g fill=\"none\" stroke=\"" + (clear ? clear_ : dark_) + "\" stroke-width=\"";
            if (width < 0) {
                out_ += "1\" transform=\"scale(";
                Put(out_, hairline_);
                out_ += ")";
            } else {
                // Back from the pen's whole-number width to drawing units. The group keeps the
                // undivided number as its key, so widths are compared exactly.
                Put(out_, width / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE));
            }
            out_ += "\">\n";
            stroking_ = true;
            strokeWidth_ = width;
            strokeClear_ = clear;
        }
        // A path each, as the painter strokes each on its own (one path of
        // them all would antialias the edges where they meet more thinly).
        out_ += width < 0 ? "<path vector-effect=\"non-scaling-stroke\" d=\"" : "<path d=\"";
        out_ += d;
        out_ += "\"/>\n";
        return true;
    }

    bool AddFill(int32_t kind, const uint8_t* record, bool clear, const ObjectPath* arcs) {
        // A fill inside an open stroke group would inherit its stroke and gain an outline.
        EndStroke();
        const std::string& colour = clear ? clear_ : dark_;
        if (kind == kObjectCircle) {
            const auto& circle = *reinterpret_cast<const CircleObject*>(record);
            if (!Finite(circle.centre) || !std::isfinite(circle.radius)) return true;
            out_ += "<circle fill=\"" + colour + "\" cx=\"";
            Put(out_, circle.centre.x);
            out_ += "\" cy=\"";
            Put(out_, circle.centre.y);
            out_ += "\" r=\"";
            // SVG does not accept a negative radius, so the sign is dropped.
            Put(out_, std::fabs(circle.radius));
            out_ += "\"/>\n";
            return true;
        }
        std::string d;
        if (kind == kObjectRectangle) {
            const auto& r = *reinterpret_cast<const RectangleObject*>(record);
            if (!Finite(r.c0) || !Finite(r.c1)) return true;
            // Drawn as a path because c0 and c1 may be any two opposite corners, while an SVG rect
            // needs a width and height that are not negative.
            const ObjectPoint corners[4] = {{r.c0.x, r.c0.y, 0, 0}, {r.c1.x, r.c0.y, 0, 0}, {r.c1.x, r.c1.y, 0, 0},
                                            {r.c0.x, r.c1.y, 0, 0}};
            PutPoints(d, corners, 4, true);
        } else if (kind == kObjectPolygon && arcs) {
            // A contour that cannot be followed drops this polygon alone, unlike a path that
            // PutPath refuses, which fails the whole artwork.
            if (!PutArcContour(d, *arcs)) return true;
        } else if (kind == kObjectPolygon) {
            const auto& polygon = *reinterpret_cast<const PolygonObject*>(record);
            for (int32_t i = 0; i < polygon.count; i++)
                if (!Finite(polygon.points[i])) return true;
            PutPoints(d, polygon.points, polygon.count, true);
        } else if (kind == kObjectPath) {
            const auto& path = *reinterpret_cast<const PathObject*>(record);
            for (int32_t i = 0; i < path.count; i++)
                if (!Finite(path.points[i])) return true;
            if (!PutPath(d, path)) return false;
        } else {
            return false;
        }
        // A path object without points leaves nothing to draw.
        if (d.empty()) return true;
        out_ += "<path fill=\"" + colour + "\" d=\"" + d + "\"/>\n";
        return true;
    }

    void EndStroke() {
        if (!stroking_) return;
        out_ += "</g>\n";
        stroking_ = false;
    }

    std::string dark_, clear_;
    double hairline_;
    std::string& out_;
    bool stroking_ = false;
    // Style of the open group, meaningful only while stroking_ is true: the pen's whole-number
    // width, or -1 for a hairline.
    int32_t strokeWidth_ = 0;
    bool strokeClear_ = false;
};

}  // namespace

bool WriteSvgArt(DrawingHandle* drawing, const double transform[6], uint32_t dark, uint32_t clear,
                 std::string& out, double hairline) {
    if (!ArtWritable(drawing)) return false;
    for (int i = 0; i < 6; i++) {
        if (!std::isfinite(transform[i])) return false;
    }
    if (!std::isfinite(hairline) || hairline < 0) return false;
    // Remembered so that a failed walk can take back just what was added here; text the caller
    // already had in out is kept.
    const size_t start = out.size();
    out += "<g stroke-linecap=\"round\" stroke-linejoin=\"round\" transform=\"matrix(";
    for (int i = 0; i < 6; i++) {
        char text[40];
        // The six numbers go out in the order of SVG's matrix, so x becomes t0 x + t2 y + t4 and y
        // becomes t1 x + t3 y + t5. They get twelve significant digits, as an error in the scale
        // grows with the coordinate.
        std::snprintf(text, sizeof text, i ? " %.12g" : "%.12g", transform[i]);
        out += text;
    }
    out += ")\">\n";
    ArtWriter writer(dark, clear, hairline, out);
    if (!WalkArt(drawing, [&writer](const ArtObject& object) { return writer.Add(object); })) {
        out.resize(start);
        return false;
    }
    // Closes a stroke group left open by the last object, without which the tag below would close
    // that group and leave the outer one open.
    writer.Finish();
    out += "</g>\n";
    return true;
}
