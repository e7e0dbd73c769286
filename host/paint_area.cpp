#include "host/paint_area.h"

#include <algorithm>
#include <cmath>

namespace vector_engine {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

struct Point {
    double x, y;
};

// A piece of a contour from the point before it: a straight line to `to`,
// or an arc about centre from angle `from` to angle `to` (radians, from <=
// to: the positive way; reversed: run from `to` back to `from`).
struct Segment {
    bool arc = false;
    Point end{0, 0};  // where the segment ends
    Point centre{0, 0};
    double radius = 0.0, from = 0.0, to = 0.0;
    bool reversed = false;
};

struct Contour {
    Point start{0, 0};
    std::vector<Segment> segments;
    bool closed = false;
};

Point OnCircle(Point c, double r, double angle) { return Point{c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; }

// Splits the steps into contours as Cairo reads them: a line or arc without
// a current point starts a contour where it starts, a close returns to the
// contour's start, where the next piece starts a new one.
std::vector<Contour> Contours(const std::vector<PathStep>& steps) {
    std::vector<Contour> contours;
    bool current = false;  // a current point, on contours.back()
    Point at{0, 0};
    auto begin = [&](Point p) {
        contours.push_back(Contour{p, {}, false});
        current = true;
        at = p;
    };
    for (const PathStep& s : steps) {
        switch (s.kind) {
            case PathStep::kMove: begin(Point{s.a, s.b}); break;
            case PathStep::kLine:
                if (!current) {
                    begin(Point{s.a, s.b});
                } else {
                    if (contours.back().closed) begin(at);
                    Segment line;
                    line.end = Point{s.a, s.b};
                    contours.back().segments.push_back(line);
                    at = line.end;
                }
                break;
            case PathStep::kArc:
            case PathStep::kArcNegative: {
                // Cairo's own rule for the sweep: the end angle is moved by
                // whole turns until it lies the arc's way from the start.
                double from = s.d, to = s.e;
                const bool negative = s.kind == PathStep::kArcNegative;
                if (!negative && to < from) {
                    to += std::ceil((from - to) / kTwoPi) * kTwoPi;
                } else if (negative && to > from) {
                    to -= std::ceil((to - from) / kTwoPi) * kTwoPi;
                }
                const Point centre{s.a, s.b};
                const Point first = OnCircle(centre, s.c, from);
                if (!current) begin(first);
                if (contours.back().closed) begin(at);
                if (first.x != at.x || first.y != at.y) {
                    Segment line;
                    line.end = first;
                    contours.back().segments.push_back(line);
                }
                Segment arc;
                arc.arc = true;
                arc.centre = centre;
                arc.radius = s.c;
                arc.from = negative ? to : from;
                arc.to = negative ? from : to;
                arc.reversed = negative;
                arc.end = OnCircle(centre, s.c, to);
                contours.back().segments.push_back(arc);
                at = arc.end;
                break;
            }
            case PathStep::kNewSubPath: current = false; break;
            case PathStep::kClose:
                if (current && !contours.back().closed) {
                    contours.back().closed = true;
                    at = contours.back().start;
                }
                break;
            case PathStep::kRectangle: {
                begin(Point{s.a, s.b});
                for (Point p : {Point{s.a + s.c, s.b}, Point{s.a + s.c, s.b + s.d}, Point{s.a, s.b + s.d}}) {
                    Segment line;
                    line.end = p;
                    contours.back().segments.push_back(line);
                }
                contours.back().closed = true;
                at = contours.back().start;
                break;
            }
        }
    }
    return contours;
}

// Twice the signed area a contour encloses, closed by a line back to its
// start: positive when it runs the positive way. Exact for arcs too.
double TwiceArea(const Contour& contour) {
    double sum = 0.0;
    Point p = contour.start;
    for (const Segment& s : contour.segments) {
        if (s.arc) {
            // From the arc's first point as it is run to its last.
            const Point first = OnCircle(s.centre, s.radius, s.reversed ? s.to : s.from);
            sum += p.x * first.y - first.x * p.y;
            const double r = s.radius, c = s.centre.x, d = s.centre.y;
            double area = r * c * (std::sin(s.to) - std::sin(s.from)) - r * d * (std::cos(s.to) - std::cos(s.from)) +
                          r * r * (s.to - s.from);
            sum += s.reversed ? -area : area;
        } else {
            sum += p.x * s.end.y - s.end.x * p.y;
        }
        p = s.end;
    }
    sum += p.x * contour.start.y - contour.start.x * p.y;
    return sum;
}

void Add(std::vector<PathStep>& area, PathStep::Kind kind, double a = 0, double b = 0, double c = 0, double d = 0,
         double e = 0) {
    area.push_back(PathStep{kind, a, b, c, d, e});
}

// The contour as a closed path, run the positive way (reversed when it
// runs the other).
void AddFill(const Contour& contour, std::vector<PathStep>& area) {
    const double twice = TwiceArea(contour);
    if (!(std::fabs(twice) > 0.0)) return;
    Add(area, PathStep::kNewSubPath);
    if (twice > 0.0) {
        Add(area, PathStep::kMove, contour.start.x, contour.start.y);
        for (const Segment& s : contour.segments) {
            if (s.arc) {
                Add(area, s.reversed ? PathStep::kArcNegative : PathStep::kArc, s.centre.x, s.centre.y, s.radius,
                    s.reversed ? s.to : s.from, s.reversed ? s.from : s.to);
            } else {
                Add(area, PathStep::kLine, s.end.x, s.end.y);
            }
        }
    } else {
        // Backwards: every segment from its end to where it started.
        const size_t n = contour.segments.size();
        Point last = n ? contour.segments[n - 1].end : contour.start;
        Add(area, PathStep::kMove, last.x, last.y);
        for (size_t i = n; i-- > 0;) {
            const Segment& s = contour.segments[i];
            const Point before = i ? contour.segments[i - 1].end : contour.start;
            if (s.arc) {
                Add(area, s.reversed ? PathStep::kArc : PathStep::kArcNegative, s.centre.x, s.centre.y, s.radius,
                    s.reversed ? s.from : s.to, s.reversed ? s.to : s.from);
            }
            Add(area, PathStep::kLine, before.x, before.y);
        }
    }
    Add(area, PathStep::kClose);
}

void AddDisc(Point c, double r, std::vector<PathStep>& area) {
    Add(area, PathStep::kNewSubPath);
    Add(area, PathStep::kArc, c.x, c.y, r, 0.0, kTwoPi);
    Add(area, PathStep::kClose);
}

// The pen's rectangle along a straight segment from p to q, half width h.
void AddBar(Point p, Point q, double h, std::vector<PathStep>& area) {
    const double dx = q.x - p.x, dy = q.y - p.y, length = std::hypot(dx, dy);
    if (!(length > 0.0)) return;
    const double nx = -dy / length * h, ny = dx / length * h;
    // p + n, q + n, q - n, p - n runs the negative way: it is run backwards.
    Add(area, PathStep::kNewSubPath);
    Add(area, PathStep::kMove, p.x - nx, p.y - ny);
    Add(area, PathStep::kLine, q.x - nx, q.y - ny);
    Add(area, PathStep::kLine, q.x + nx, q.y + ny);
    Add(area, PathStep::kLine, p.x + nx, p.y + ny);
    Add(area, PathStep::kClose);
}

// The pen's band along an arc of the positive way, half width h: an
// annular sector, a ring for a whole turn, a sector from the centre when
// the pen reaches past it (every point of which is then within h of the
// arc).
void AddSweep(const Segment& s, double h, std::vector<PathStep>& area) {
    const double outer = s.radius + h, inner = s.radius - h;
    const Point c = s.centre;
    if (s.to - s.from >= kTwoPi) {
        AddDisc(c, outer, area);
        if (inner > 0.0) {
            Add(area, PathStep::kNewSubPath);
            Add(area, PathStep::kArcNegative, c.x, c.y, inner, kTwoPi, 0.0);
            Add(area, PathStep::kClose);
        }
        return;
    }
    Add(area, PathStep::kNewSubPath);
    if (inner > 0.0) {
        Add(area, PathStep::kArc, c.x, c.y, outer, s.from, s.to);
        Add(area, PathStep::kArcNegative, c.x, c.y, inner, s.to, s.from);
    } else {
        Add(area, PathStep::kMove, c.x, c.y);
        Add(area, PathStep::kArc, c.x, c.y, outer, s.from, s.to);
    }
    Add(area, PathStep::kClose);
}

void AddStroke(const Contour& contour, double h, std::vector<PathStep>& area) {
    AddDisc(contour.start, h, area);
    Point p = contour.start;
    auto piece = [&](const Segment& s) {
        if (s.arc) {
            // Cairo joins the point before to the arc's first point; that
            // line is a segment of its own here already.
            AddSweep(s, h, area);
        } else {
            AddBar(p, s.end, h, area);
        }
        AddDisc(s.end, h, area);
        p = s.end;
    };
    for (const Segment& s : contour.segments) piece(s);
    if (contour.closed) {
        Segment back;
        back.end = contour.start;
        piece(back);
    }
}

}  // namespace

void ReplaySteps(cairo_t* cr, std::span<const PathStep> steps) {
    for (const PathStep& step : steps) {
        switch (step.kind) {
            case PathStep::kMove: cairo_move_to(cr, step.a, step.b); break;
            case PathStep::kLine: cairo_line_to(cr, step.a, step.b); break;
            case PathStep::kArc: cairo_arc(cr, step.a, step.b, step.c, step.d, step.e); break;
            case PathStep::kArcNegative: cairo_arc_negative(cr, step.a, step.b, step.c, step.d, step.e); break;
            case PathStep::kNewSubPath: cairo_new_sub_path(cr); break;
            case PathStep::kClose: cairo_close_path(cr); break;
            case PathStep::kRectangle: cairo_rectangle(cr, step.a, step.b, step.c, step.d); break;
        }
    }
}

void PaintedArea(const std::vector<PathStep>& path, bool filled, double penWidth, std::vector<PathStep>& area) {
    const std::vector<Contour> contours = Contours(path);
    const double h = penWidth * 0.5;
    for (const Contour& contour : contours) {
        if (filled) AddFill(contour, area);
        if (h > 0.0) AddStroke(contour, h, area);
    }
}

}  // namespace vector_engine
