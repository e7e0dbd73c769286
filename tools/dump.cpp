// gbrtool dump FILE [--summary]
//
// Loads FILE in drawing mode and prints its objects in enumeration order,
// one JSON object per line (README.md describes the format), or
// with --summary one "kind count" line per kind present and "total N".
// Nothing is printed on stdout unless the load returned 1.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "json_text.h"
#include "load_report.h"
#include "host/vector.h"
#include "objectstyle.h"
#include "tooling.h"

namespace {

// Output is collected and written in large pieces.
constexpr size_t kFlushBytes = size_t{1} << 16;

// A JSON object on one line, its keys in the order they are added.
class Line {
public:
    // Writes straight into the caller's string, which must outlive the object. End must be called
    // to close the brace, as there is no destructor to do it, and a second Line on the same string
    // may start only after that.
    explicit Line(std::string& out) : out_(out) { out_ += '{'; }
    void End() { out_ += "}\n"; }

    // The key is copied without escaping, so it must be a plain literal; text from a drawing goes
    // through String. Each call must be followed by one value.
    void Key(const char* key) {
        if (!first_) out_ += ", ";
        first_ = false;
        out_ += '"';
        out_ += key;
        out_ += "\": ";
    }
    void Number(double value) { AppendJsonNumber(out_, value); }
    // Kept apart from Number so that whole values never pass through a double.
    void Integer(long long value) { out_ += std::to_string(value); }
    void String(const std::string& utf8) { AppendJsonString(out_, utf8); }
    // Writes x and y only; the other members of a point do not appear in the dump.
    void Point(const ObjectPoint& p) {
        out_ += '[';
        Number(p.x);
        out_ += ", ";
        Number(p.y);
        out_ += ']';
    }
    void Points(const ObjectPoint* points, int32_t count) {
        out_ += '[';
        for (int32_t i = 0; i < count; i++) {
            if (i) out_ += ", ";
            Point(points[i]);
        }
        out_ += ']';
    }

    void Field(const char* key, double value) {
        Key(key);
        Number(value);
    }
    void IntegerField(const char* key, long long value) {
        Key(key);
        Integer(value);
    }
    void PointField(const char* key, const ObjectPoint& p) {
        Key(key);
        Point(p);
    }
    template <class T>
    void IntegersField(const char* key, const T* values, int32_t count) {
        Key(key);
        out_ += '[';
        for (int32_t i = 0; i < count; i++) {
            if (i) out_ += ", ";
            Integer(static_cast<long long>(values[i]));
        }
        out_ += ']';
    }
    void PointsField(const ObjectPoint* points, int32_t count) {
        Key("points");
        // A null array is written as [], whatever the count says.
        Points(points, points ? count : 0);
    }

private:
    std::string& out_;
    bool first_ = true;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const uint16_t* text) {
    std::string out;
    for (size_t i = 0; text[i]; i++) {
        uint32_t c = text[i];
        // Reading text[i + 1] is within bounds because text[i] is not the terminator; at the end
        // of the text it is 0 and fails the test.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // i++ after it skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The ranges pick one to four bytes: U+00E9 becomes C3 A9, and U+1F600 becomes F0 9F 98
        // 80.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// What the walk over the objects carries along. RunDump owns it and passes it through
// VectorEnumObjects as the user pointer, and DumpObject casts it back.
struct DumpState {
    bool summary = false;
    bool exact = false;  // pen widths in millionths of the drawing's unit
    std::string out;
    std::vector<std::string> layerNames;  // by layer index, filled on first use
    // An ordered map, so the summary comes out by rising kind code and not in the order the kinds
    // are met.
    std::map<int32_t, long long> counts;
    long long total = 0;
    int32_t failure = 1;

    // The reference is good only until the next call, which may resize the vector and move the
    // strings, so it is to be used at once. An empty string marks a name not yet fetched.
    const std::string& LayerName(DrawingHandle* drawing, int32_t layer) {
        if (layer >= static_cast<int32_t>(layerNames.size())) layerNames.resize(static_cast<size_t>(layer) + 1);
        std::string& name = layerNames[static_cast<size_t>(layer)];
        if (name.empty()) {
            uint16_t wide[65] = {};
            if (VectorLayerName(drawing, layer, wide, 65) == 1) name = Utf8(wide);
        }
        return name;
    }
    // Without all, text is kept until 64 KiB have gathered; with all, the rest goes out however
    // short. Write errors are not looked at here: they stay in the stream's error flag, which
    // RunDump tests at the end.
    void Flush(bool all) {
        if (out.size() >= kFlushBytes || (all && !out.empty())) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
};

// Checks nothing: T must be the structure that belongs to the object's kind, and the bytes must be
// aligned for it.
template <class T>
const T& As(const uint8_t* record) {
    return *reinterpret_cast<const T*>(record);
}

// Borrowed from the object's record, so it must be used before VectorFreeObjectData is called on
// that record.
struct Attributes {
    const uint8_t* types = nullptr;  // paths only
    int32_t count = 0;
};

// Writes the geometry of one object's record, in the documented order,
// and says where its type bytes are.
Attributes WriteGeometry(Line& line, int32_t kind, const uint8_t* record) {
    Attributes a;
    switch (kind) {
        case kObjectPoint: {
            const auto& r = As<PointObject>(record);
            line.PointField("p0", r.point);
            break;
        }
        case kObjectLine: {
            const auto& r = As<LineObject>(record);
            line.PointField("p0", r.p0);
            line.PointField("p1", r.p1);
            break;
        }
        case kObjectRectangle: {
            const auto& r = As<RectangleObject>(record);
            line.PointField("p0", r.c0);
            line.PointField("p1", r.c1);
            break;
        }
        case kObjectPolyline:
        case kObjectBezier:
        case kObjectCurve:
        // These four kinds are read through one layout, points and a count; the kind field alone
        // tells them apart in the output.
        case kObjectPolyBezier: {
            const auto& r = As<PolylineObject>(record);
            line.PointsField(r.points, r.count);
            break;
        }
        case kObjectPolygon: {
            const auto& r = As<PolygonObject>(record);
            line.PointsField(r.points, r.count);
            break;
        }
        case kObjectEllipse: {
            const auto& r = As<EllipseObject>(record);
            line.PointField("center", r.centre);
            line.Key("radii");
            // A point serves as a pair here, so the radii come out as [x, y]; the last two members
            // are never written.
            line.Point(ObjectPoint{r.radiusX, r.radiusY, 0.0, 0});
            break;
        }
        case kObjectCircle: {
            const auto& r = As<CircleObject>(record);
            line.PointField("center", r.centre);
            line.Field("radius", r.radius);
            break;
        }
        case kObjectArc: {
            const auto& r = As<ArcObject>(record);
            line.PointField("center", r.centre);
            line.Field("radius", r.radius);
            line.Field("start", r.start);
            line.Field("sweep", r.sweep);
            break;
        }
        case kObjectPie:
        // Pies and chords are read through one record too.
        case kObjectChord: {
            const auto& r = As<ChordObject>(record);
            line.PointField("center", r.centre);
            line.Field("radius", r.radius);
            line.Field("start", r.start);
            line.Field("sweep", r.sweep);
            break;
        }
        case kObjectClosedCurve: {
            const auto& r = As<ClosedCurveObject>(record);
            line.PointsField(r.points, r.count);
            break;
        }
        case kObjectPath: {
            const auto& r = As<PathObject>(record);
            line.PointsField(r.points, r.count);
            a.types = r.types;
            // Types are counted only when the points are there as well, one per point. Without
            // points the list is [], and without types DumpObject leaves the field out.
            a.count = r.points && r.types ? r.count : 0;
            break;
        }
        case kObjectRoundRect: {
            const auto& r = As<RoundRectObject>(record);
            line.Field("x0", r.x0);
            line.Field("y0", r.y0);
            line.Field("x1", r.x1);
            line.Field("y1", r.y1);
            line.IntegerField("flags", r.flags);
            line.Field("corner_radius", r.cornerRadius);
            break;
        }
        // A kind not listed gets no geometry, but its line still has the layer, kind and code.
        default: break;
    }
    return a;
}

// Called by VectorEnumObjects for each object. Returns 1, or the status of a record that could not
// be read.
int32_t DumpObject(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    auto* state = static_cast<DumpState*>(user);
    const int32_t kind = entry->kind;
    // Counted before the record is fetched, so a summary needs no object data at all.
    state->total++;
    state->counts[kind]++;
    if (state->summary) return 1;
    // The records are read in place through As, so the buffer needs the alignment of the doubles
    // and pointers in them.
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    std::memset(record, 0, sizeof record);
    const int32_t status = VectorGetObjectData(drawing, entry, kind, record);
    if (status != 1) {
        state->failure = status;
        return status;
    }
    // Begun only once the record is there, so a failed read leaves no half-written line in the
    // output.
    Line line(state->out);
    line.IntegerField("layer", entry->layer);
    line.Key("layer_name");
    line.String(state->LayerName(drawing, entry->layer));
    line.Key("kind");
    const char* name = ObjectKindName(kind);
    // A kind without a name is still told apart: code 99 would read "kind99", as it does in the
    // summary.
    line.String(name ? name : "kind" + std::to_string(kind));
    line.IntegerField("code", kind);
    Attributes a = WriteGeometry(line, kind, record);
    const RecordStyle style = StyleOf(kind, record);
    if (style.pen) {
        // Widened to long long for IntegersField. In exact mode a stored 254000 is also written as
        // a width of 0.254.
        const long long widths[2] = {style.pen->width1, style.pen->width2};
        line.IntegersField("pen", widths, 2);
        // The true width in drawing units (0: no outline).
        if (state->exact) line.Field("width", style.pen->width1 / static_cast<double>(DRAWING_EXACT_WIDTH_SCALE));
        line.IntegerField("pen_color", style.pen->color);
    }
    if (style.brush) line.IntegerField("brush_color", style.brush->color);
    line.Field("rotation", VectorObjectRotation(drawing, entry));
    if (a.types) line.IntegersField("types", a.types, a.count);
    // Comes after the last use of the record, as a.types points to memory that it owns.
    VectorFreeObjectData(kind, record);
    line.End();
    // Called between lines only, so the pieces written always end with a whole object.
    state->Flush(false);
    return 1;
}

}  // namespace

int RunDump(const Arguments& args) {
    std::string file;
    bool summary = false;
    int32_t geometry = kToolGeometry;
    for (const std::string& arg : args) {
        if (arg == "--summary") {
            summary = true;
        } else if (arg == "--host-semantics") {
            // The last word on geometry: without this option kToolGeometry applies.
            geometry = DRAWING_GEOMETRY_HOST;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A lone "-" is let through as a file name; anything else that starts with a dash and
            // is not known stops here.
            return UsageError("dump: unknown option '" + arg + "'");
        } else if (file.empty()) {
            file = arg;
        } else {
            return UsageError("dump takes one FILE");
        }
    }
    if (file.empty()) return UsageError("dump needs a FILE");
    FilterLibrary filter;
    if (!OpenFilter(filter)) return 1;
    EngineDrawingHolder drawing;
    FileReport report;
    const int32_t status = LoadDrawing(filter, file, drawing.get(), geometry, report.get());
    // Leaves before anything is written to stdout, so a failed load prints no objects.
    if (!UsableOutcome(LoadOutcome(file, status, *report))) return ReportLoadFailure(file, status, *report);
    // An empty layer is a warning: it has no objects to print.
    ReportLoadWarnings(file, status, *report, drawing.get());

    DumpState state;
    state.summary = summary;
    // Taken from the loaded drawing and not from the option, since it decides how the stored pen
    // widths are to be read.
    state.exact = drawing.get()->geometry == DRAWING_GEOMETRY_EXACT;
    const int32_t walked = VectorEnumObjects(drawing.get(), DumpObject, &state, 0);
    if (walked != 1) {
        // Objects read before the failure are still printed, and stdout is flushed before the
        // error is reported, so the two come out in order.
        state.Flush(true);
        std::fflush(stdout);
        return ReportStatus(file, walked, "reading the objects failed");
    }
    if (summary) {
        for (const auto& [kind, count] : state.counts) {
            const char* name = ObjectKindName(kind);
            state.out += (name ? std::string(name) : "kind" + std::to_string(kind)) + " " + std::to_string(count) + "\n";
        }
        state.out += "total " + std::to_string(state.total) + "\n";
    }
    state.Flush(true);
    // One test covers each earlier fwrite, because the stream keeps its error flag: a disk that
    // fills up halfway still ends in a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "gbrtool: writing the dump failed\n");
        return 1;
    }
    return 0;
}
