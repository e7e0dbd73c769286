// The native part of the gerberfilter Python package: a drawing loaded
// through the filter with its objects as NumPy arrays, gbrtool's commands
// run in this process, and PNG files read back into arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/records.h"
#include "host/status.h"
#include "host/vector.h"
#include "tools/commands.h"
#include "tools/filterlib.h"
#include "tools/load_report.h"
#include "tools/pngstream.h"
#include "tools/objectstyle.h"
#include "tools/tooling.h"

namespace py = pybind11;

namespace {

// ---- Loading ----------------------------------------------------------------

// Every object of one kind, column by column: the geometry of kinds with a
// fixed number of values in `values` (one row of `width` numbers each), and
// of kinds with point lists in `points` with `offsets` (object i's points are
// rows offsets[i] to offsets[i+1]).
struct KindColumns {
    // Filled from the length of objectKind before the object is added there, so kinds[k].index[i]
    // is also a row in object_kind, object_layer and object_clear.
    std::vector<int64_t> index;   // the object's place in enumeration order
    std::vector<double> values;   // fixed-size geometry, row-major
    std::vector<double> points;   // x, y pairs
    // Starts with 0 so that each object appends just its end. Two objects of 3 and 4 points give
    // 0, 3, 7, one entry more than there are objects.
    std::vector<int64_t> offsets{0};
    // Has no offsets of its own; when a path carries types, they line up with its rows in points.
    std::vector<uint8_t> types;   // path point types, one per point
    std::vector<double> width;    // true pen width in drawing units (exact loads; 0 no outline)
};

// The fixed-size geometry of a kind, in order; empty for point-list kinds.
std::vector<const char*> ValueNames(int32_t kind) {
    switch (kind) {
        case kObjectPoint: return {"x", "y"};
        case kObjectLine: return {"x0", "y0", "x1", "y1"};
        case kObjectRectangle: return {"x0", "y0", "x1", "y1"};
        case kObjectEllipse: return {"cx", "cy", "rx", "ry"};
        case kObjectCircle: return {"cx", "cy", "r"};
        case kObjectArc:
        case kObjectPie:
        case kObjectChord: return {"cx", "cy", "r", "start", "sweep"};
        case kObjectRoundRect: return {"x0", "y0", "x1", "y1", "corner_radius"};
        default: return {};
    }
}

// Views the raw record bytes as the struct for the object's kind. Nothing is checked: T must be
// the type that belongs to the kind, and the buffer must be aligned for it. The reference is good
// only as long as the buffer.
template <class T>
const T& As(const uint8_t* record) {
    return *reinterpret_cast<const T*>(record);
}

// What one walk over a drawing gathers. It holds plain C++ data and no Python objects, so
// CollectObject can fill it while the GIL is released.
struct LoadState {
    DrawingHandle* drawing = nullptr;
    uint32_t background = 0;
    bool exact = false;
    // Keyed by kind, so kinds are exported in ascending numeric order. An entry appears with the
    // first object of its kind, and kinds that don't occur are absent from the result.
    std::map<int32_t, KindColumns> kinds;
    // These vectors and objectClear grow together, one element per collected object in enumeration
    // order.
    std::vector<int32_t> objectKind, objectLayer;
    std::vector<uint8_t> objectClear;
    int32_t failure = 1;
};

// Appends one object's points and closes its range. A null list or a count of zero adds no points
// but still records an offset, which keeps offsets in step with index: after offsets 0, 3 such an
// object gives 0, 3, 3.
void AddPoints(KindColumns& c, const ObjectPoint* points, int32_t count) {
    for (int32_t i = 0; points && i < count; i++) {
        c.points.push_back(points[i].x);
        c.points.push_back(points[i].y);
    }
    // points holds two doubles per point, so half its size is the row number: 14 doubles end at
    // row 7.
    c.offsets.push_back(static_cast<int64_t>(c.points.size() / 2));
}

// Copies the geometry out of the record, so nothing in the columns refers to it after
// CollectObject frees it. Fixed-size kinds append one row to values; the others go through
// AddPoints. The order of the pushed numbers must follow ValueNames.
void AddGeometry(KindColumns& c, int32_t kind, const uint8_t* record) {
    auto push = [&c](std::initializer_list<double> values) { c.values.insert(c.values.end(), values); };
    switch (kind) {
        case kObjectPoint: {
            const auto& r = As<PointObject>(record);
            push({r.point.x, r.point.y});
            break;
        }
        case kObjectLine: {
            const auto& r = As<LineObject>(record);
            push({r.p0.x, r.p0.y, r.p1.x, r.p1.y});
            break;
        }
        case kObjectRectangle: {
            const auto& r = As<RectangleObject>(record);
            push({r.c0.x, r.c0.y, r.c1.x, r.c1.y});
            break;
        }
        case kObjectEllipse: {
            const auto& r = As<EllipseObject>(record);
            push({r.centre.x, r.centre.y, r.radiusX, r.radiusY});
            break;
        }
        case kObjectCircle: {
            const auto& r = As<CircleObject>(record);
            push({r.centre.x, r.centre.y, r.radius});
            break;
        }
        case kObjectArc: {
            const auto& r = As<ArcObject>(record);
            push({r.centre.x, r.centre.y, r.radius, r.start, r.sweep});
            break;
        }
        // Both kinds are read through the same record layout.
        case kObjectPie:
        case kObjectChord: {
            const auto& r = As<ChordObject>(record);
            push({r.centre.x, r.centre.y, r.radius, r.start, r.sweep});
            break;
        }
        case kObjectRoundRect: {
            const auto& r = As<RoundRectObject>(record);
            push({r.x0, r.y0, r.x1, r.y1, r.cornerRadius});
            break;
        }
        case kObjectPolygon: {
            const auto& r = As<PolygonObject>(record);
            AddPoints(c, r.points, r.count);
            break;
        }
        case kObjectClosedCurve: {
            const auto& r = As<ClosedCurveObject>(record);
            AddPoints(c, r.points, r.count);
            break;
        }
        case kObjectPath: {
            const auto& r = As<PathObject>(record);
            AddPoints(c, r.points, r.count);
            for (int32_t i = 0; r.points && r.types && i < r.count; i++) c.types.push_back(r.types[i]);
            break;
        }
        // Also takes any kind not listed above, reading it as a point list with PolylineObject's
        // layout. ValueNames returns no names for such kinds, so Load exports them as points too.
        default: {  // polylines, Beziers, curves
            const auto& r = As<PolylineObject>(record);
            AddPoints(c, r.points, r.count);
            break;
        }
    }
}

// Callback for VectorEnumObjects; user is the LoadState. It fetches the record, copies what is
// needed into the columns and frees the record. A failed fetch returns its status before anything
// is appended, so the parallel vectors keep equal lengths.
int32_t CollectObject(DrawingHandle* drawing, const ObjectEntry* entry, void* user) {
    auto* state = static_cast<LoadState*>(user);
    const int32_t kind = entry->kind;
    // Raw storage for whichever record type the kind calls for. The alignment lets As read doubles
    // and pointers in place.
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE];
    std::memset(record, 0, sizeof record);
    const int32_t status = VectorGetObjectData(drawing, entry, kind, record);
    if (status != 1) {
        state->failure = status;
        return status;
    }
    KindColumns& c = state->kinds[kind];
    // Must come before the push to objectKind below, since the current size is this object's
    // position.
    c.index.push_back(static_cast<int64_t>(state->objectKind.size()));
    AddGeometry(c, kind, record);
    const RecordStyle style = StyleOf(kind, record);
    // Exact loads carry pen widths multiplied by this factor. Dividing by a double keeps the
    // fraction and brings the width back to drawing units.
    const double scale = state->exact ? DRAWING_EXACT_WIDTH_SCALE : 1.0;
    c.width.push_back(style.pen ? style.pen->width1 / scale : 0.0);
    // The brush colour wins over the pen colour, so a filled object with an outline is judged by
    // its fill. With neither, the value 1 is compared with the background.
    const uint32_t colour = style.brush ? style.brush->color : style.pen ? style.pen->color : 1;
    state->objectKind.push_back(kind);
    state->objectLayer.push_back(entry->layer);
    state->objectClear.push_back(colour == state->background ? 1 : 0);
    // Comes last because the geometry and style above are read from the record and what it points
    // to.
    VectorFreeObjectData(kind, record);
    return 1;
}

// Copies a vector into a new NumPy array. The product of shape must equal values.size(), as the
// copy length comes from the vector and not from the shape. It creates a Python object, so the GIL
// must be held.
template <class T>
py::array_t<T> Array(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
    py::array_t<T> array(shape);
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(T));
    return array;
}

// Converts a layer name from 16-bit units to UTF-8; a failed lookup gives an empty string. Units
// are converted one at a time, without joining surrogate pairs.
std::string Utf8Name(DrawingHandle* drawing, int32_t layer) {
    uint16_t wide[65] = {};
    if (VectorLayerName(drawing, layer, wide, 65) != 1) return "";
    std::string out;
    for (size_t i = 0; wide[i]; i++) {
        // Any surrogate unit becomes U+FFFD, so a character outside the basic plane comes out as
        // two replacement characters. The result is therefore valid UTF-8, which the conversion to
        // a Python string needs.
        const uint32_t c = wide[i] < 0xD800 || wide[i] > 0xDFFF ? wide[i] : 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two-byte form: 0x00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Loads path in drawing mode and returns (status, outcome, reason, drawing
// dict or None). The load and the walk over the objects run without the GIL.
py::tuple Load(const std::string& path, bool exact) {
    // The results are declared outside the block below because they are filled without the GIL and
    // turned into Python objects once it is held again.
    LoadState state;
    auto holder = std::make_unique<EngineDrawingHolder>();
    int32_t status = 0, walked = 1;
    std::string filterError;
    double extent[4] = {0, 0, 0, 0};
    int32_t hasExtent = 0, unit = 0, warnings = 0, layers = 0, source = 0;
    FileReport report;
    std::string reason;
    std::vector<FileWarning> fileWarnings;
    int32_t outcome = FILTER_OUTCOME_FAILED;
    {
        py::gil_scoped_release release;
        FilterLibrary filter;
        if (!filter.Open()) {
            filterError = filter.error;
        } else {
            const int32_t geometry = exact ? DRAWING_GEOMETRY_EXACT : DRAWING_GEOMETRY_HOST;
            status = LoadDrawing(filter, path, holder->get(), geometry, report.get());
            outcome = LoadOutcome(path, status, *report);
            reason = LoadReason(path, status, *report);
            // The drawing is passed only after a successful load; otherwise the warnings are
            // gathered with a null drawing.
            fileWarnings = LoadWarnings(path, status, *report, status == 1 ? holder->get() : nullptr);
            if (status == 1) {
                DrawingHandle* drawing = holder->get();
                state.drawing = drawing;
                // Taken from the loaded drawing and not from the argument, so the width scaling
                // and the reported "exact" follow the geometry the drawing really has. It must be
                // set before the walk, as CollectObject reads it.
                state.exact = drawing->geometry == DRAWING_GEOMETRY_EXACT;
                state.background = VectorGetBackgroundColor(drawing);
                walked = VectorEnumObjects(drawing, CollectObject, &state, 0);
                hasExtent = VectorGetExtent(drawing, extent) == 1 ? 1 : 0;
                unit = drawing->unit;
                warnings = drawing->warnings;
                source = drawing->source;
                layers = VectorLayerCount(drawing);
            }
        }
    }
    // Checked first: when the library did not open, status is still 0 and outcome and reason were
    // never worked out.
    if (!filterError.empty()) {
        return py::make_tuple(FILTER_E_ARGUMENT, "failed", "cannot open the filter library: " + filterError, py::none());
    }
    const char* outcomeName = FilterOutcomeName(outcome);
    if (status != 1) return py::make_tuple(status, outcomeName, reason, py::none());
    if (walked != 1) {
        return py::make_tuple(walked, "failed", StatusText(walked) + ": reading the objects failed", py::none());
    }

    py::dict result;
    result["unit"] = unit == DRAWING_UNIT_INCH ? py::object(py::str("inch"))
                     : unit == DRAWING_UNIT_MM ? py::object(py::str("mm"))
                                               : py::object(py::none());
    result["exact"] = state.exact;
    result["extent"] = hasExtent ? py::object(py::make_tuple(extent[0], extent[1], extent[2], extent[3])) : py::none();
    result["reader_warnings"] = warnings;
    result["format"] = source == DRAWING_SOURCE_EXCELLON ? "excellon" : "gerber";
    py::dict attributes;
    for (int32_t i = 0; report->attributes && i < report->attributeCount; i++) {
        const ReportAttribute& a = report->attributes[i];
        // A repeated name overwrites the earlier value, so the last one stays. Null names and
        // values become empty strings.
        attributes[py::str(a.name ? a.name : "")] = a.value ? a.value : "";
    }
    result["attributes"] = attributes;
    result["generator"] = report->generator ? py::object(py::str(report->generator)) : py::object(py::none());
    py::list warningList;
    for (const FileWarning& w : fileWarnings) {
        py::dict entry;
        entry["line"] = w.line ? py::object(py::int_(w.line)) : py::object(py::none());
        entry["text"] = w.text;
        warningList.append(entry);
    }
    result["warnings"] = warningList;
    py::list layerNames;
    for (int32_t i = 0; i < layers; i++) layerNames.append(Utf8Name(holder->get(), i));
    result["layers"] = layerNames;
    const auto n = static_cast<py::ssize_t>(state.objectKind.size());
    result["object_kind"] = Array(state.objectKind, {n});
    result["object_layer"] = Array(state.objectLayer, {n});
    result["object_clear"] = Array(state.objectClear, {n});
    py::dict kinds;
    for (const auto& [kind, c] : state.kinds) {
        const char* name = ObjectKindName(kind);
        py::dict columns;
        const auto count = static_cast<py::ssize_t>(c.index.size());
        columns["index"] = Array(c.index, {count});
        columns["width"] = Array(c.width, {count});
        const std::vector<const char*> names = ValueNames(kind);
        if (!names.empty()) {
            py::list fields;
            for (const char* field : names) fields.append(field);
            columns["fields"] = fields;
            columns["values"] = Array(c.values, {count, static_cast<py::ssize_t>(names.size())});
        } else {
            columns["points"] = Array(c.points, {static_cast<py::ssize_t>(c.points.size() / 2), 2});
            columns["offsets"] = Array(c.offsets, {static_cast<py::ssize_t>(c.offsets.size())});
            if (kind == kObjectPath) columns["types"] = Array(c.types, {static_cast<py::ssize_t>(c.types.size())});
        }
        // A kind without a name gets its number, for example "kind99". The temporary string lives
        // until the end of this statement, long enough for the key to be made from it.
        kinds[name ? name : ("kind" + std::to_string(kind)).c_str()] = columns;
    }
    result["kinds"] = kinds;
    return py::make_tuple(1, outcomeName, reason, result);
}

// ---- Commands -----------------------------------------------------------------

// Standard output and error are the process's: one command at a time may
// take them over.
std::mutex g_commandMutex;

// Reads a file from its start, whatever the current position. The rewind matters because the
// command wrote through a duplicate of this descriptor, which shares its offset and leaves it at
// the end. A read error ends the text like end of file does.
std::string ReadAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// A picture taken row by row as RGBA, alpha opaque.
class ArrayRows : public PictureRows {
public:
    // Sizes the buffer and resets the row counter. Returning false refuses the picture, for empty
    // dimensions or when memory runs out; width and height are set only once the buffer exists.
    bool Begin(int32_t w, int32_t h) override {
        if (w <= 0 || h <= 0) return false;
        // Widened before multiplying: 30000 x 30000 x 4 is 3.6 billion, more than an int32 holds.
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        try {
            // Filling with 255 is what makes alpha opaque, since Row writes just the first three
            // bytes of each pixel.
            pixels.assign(bytes, 255);
        } catch (const std::bad_alloc&) {
            return false;
        }
        width = w;
        height = h;
        row = 0;
        return true;
    }
    // Takes the next row from the top, width * 3 bytes of RGB, and refuses rows beyond the height
    // given to Begin. After a complete picture row equals height, which RunForPicture tests.
    bool Row(const uint8_t* rgb) override {
        if (row >= height) return false;
        uint8_t* out = pixels.data() + static_cast<size_t>(row++) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; x++, out += 4, rgb += 3) std::memcpy(out, rgb, 3);
        return true;
    }

    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0, row = 0;
};

const Command& FindCommand(const std::string& name) {
    for (const Command& c : kCommands) {
        if (name == c.name) return c;
    }
    throw py::value_error("unknown command '" + name + "'");
}

// Runs one gbrtool command in this process, its standard output and error
// sent to temporary files for the duration, and a PNG it writes to "-"
// handed to rows when given; returns (exit status, stdout, stderr). The GIL
// is released meanwhile.
py::tuple RunCommandInto(const std::vector<std::string>& argv, PictureRows* rows) {
    if (argv.empty()) throw py::value_error("a command is needed");
    // Looked up before anything is redirected, so an unknown name raises ValueError with the
    // streams untouched.
    const Command& command = FindCommand(argv[0]);
    const Arguments args(argv.begin() + 1, argv.end());
    int status = 2;
    std::string out, err;
    bool redirected = false;
    {
        py::gil_scoped_release release;
        // Locked after the GIL is released, so a thread waiting its turn does not stall other
        // Python threads. Destruction runs in reverse: the mutex is freed before the GIL is taken
        // back, so no thread waits for the GIL while holding the mutex.
        std::lock_guard<std::mutex> lock(g_commandMutex);
        // Text already buffered belongs to the process's real output. Without these flushes it
        // would land in the command's capture.
        std::fflush(stdout);
        std::fflush(stderr);
        FILE* outFile = std::tmpfile();
        FILE* errFile = std::tmpfile();
        // Duplicates of the real streams, kept so that descriptors 1 and 2 can be put back
        // afterwards.
        const int savedOut = dup(1), savedErr = dup(2);
        if (outFile && errFile && savedOut >= 0 && savedErr >= 0 && dup2(fileno(outFile), 1) >= 0 &&
            dup2(fileno(errFile), 2) >= 0) {
            redirected = true;
            // The receiver is shared state, set just around the run. It points to an object on the
            // caller's stack, so it must be cleared before this function returns.
            SetPictureRows(rows);
            status = command.run(args);
            SetPictureRows(nullptr);
            // The command's buffered output has to reach the temporary files before the
            // descriptors are switched back, or it would appear on the real streams.
            std::fflush(stdout);
            std::fflush(stderr);
        }
        // Restores whenever a duplicate exists, even if redirection failed halfway, for instance
        // when stdout was switched and stderr was not.
        if (savedOut >= 0) dup2(savedOut, 1), close(savedOut);
        if (savedErr >= 0) dup2(savedErr, 2), close(savedErr);
        if (outFile) out = ReadAll(fileno(outFile)), std::fclose(outFile);
        if (errFile) err = ReadAll(fileno(errFile)), std::fclose(errFile);
    }
    // Raised out here, after the streams are restored and the GIL is held again.
    if (!redirected) throw std::runtime_error("cannot take over standard output and error for the command");
    return py::make_tuple(status, py::bytes(out), py::bytes(err));
}

py::tuple RunCommand(const std::vector<std::string>& argv) { return RunCommandInto(argv, nullptr); }

// Runs a command whose PNG goes to "-" and returns (exit status, stdout,
// stderr, H x W x 4 array or None).
py::tuple RunForPicture(const std::vector<std::string>& argv) {
    ArrayRows rows;
    py::tuple result = RunCommandInto(argv, &rows);
    py::object picture = py::none();
    // A picture is returned only for exit status 0 and a full set of rows. The height test matters
    // because a command that drew nothing leaves both counters at 0, which would otherwise count
    // as complete.
    if (result[0].cast<int>() == 0 && rows.height > 0 && rows.row == rows.height) {
        py::array_t<uint8_t> array({static_cast<py::ssize_t>(rows.height), static_cast<py::ssize_t>(rows.width),
                                    static_cast<py::ssize_t>(4)});
        std::memcpy(array.mutable_data(), rows.pixels.data(), rows.pixels.size());
        picture = array;
    }
    return py::make_tuple(result[0], result[1], result[2], picture);
}

// ---- Pictures -----------------------------------------------------------------

// Reads an 8-bit RGB or RGBA PNG into an H x W x 4 array (alpha 255 where
// the file has none). Raises OSError when the file cannot be read.
py::array_t<uint8_t> ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified API requires the rest of the structure zeroed and the version set before
    // the first call.
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    bool ok = false;
    {
        py::gil_scoped_release release;
        if (png_image_begin_read_from_file(&image, path.c_str())) {
            // Set after the header is read, which fills in the file's own format, and before
            // PNG_IMAGE_SIZE, which depends on it. At 640 x 480 the size is 1,228,800 bytes.
            image.format = PNG_FORMAT_RGBA;
            pixels.resize(PNG_IMAGE_SIZE(image));
            // A row stride of 0 means tightly packed rows, matching the single copy into the array
            // below.
            ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
        }
    }
    if (!ok) {
        // Copied into a string before the image is freed. The fallback text serves when libpng
        // left no message.
        const std::string why = image.message[0] ? image.message : "cannot read the picture";
        png_image_free(&image);
        throw py::value_error(path + ": " + why);
    }
    py::array_t<uint8_t> array({static_cast<py::ssize_t>(image.height), static_cast<py::ssize_t>(image.width),
                                static_cast<py::ssize_t>(4)});
    std::memcpy(array.mutable_data(), pixels.data(), pixels.size());
    return array;
}

}  // namespace

// The module name must match the file name of the built extension, or Python cannot import it.
PYBIND11_MODULE(_native, m) {
    m.doc() = "The native part of gerberfilter; use the gerberfilter package instead.";
    m.attr("version") = GBR_VERSION;
    // Neither argument has a default, so callers must pass both.
    m.def("load", &Load, py::arg("path"), py::arg("exact"));
    m.def("run", &RunCommand, py::arg("argv"));
    m.def("run_for_picture", &RunForPicture, py::arg("argv"));
    m.def("read_png", &ReadPng, py::arg("path"));
    m.def("status_text", [](int32_t status) { return StatusText(status); });
}
