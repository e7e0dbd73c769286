// The vector object emitters: the records as the engine stores
// them, the records as the emitters hand them over, the colour rule, pen
// widths, the default layer, rotation calls and the passing up of host
// statuses.
//
// The engine calls the emitters make are interposed by functions of this
// test (the filter's modules are linked into the test executable, so its
// definitions take precedence over the engine library's): each records the
// call, can return an injected status instead, and otherwise forwards to
// the engine through dlsym(RTLD_NEXT).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "support/testsupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::ListObjects;

// ---- The recorder -------------------------------------------------------------------

struct Recorder {
    // Gates both recording and status injection. While it is false, as it is by default, each
    // wrapper only forwards to the engine, so the helpers can call the engine without leaving a
    // trace.
    bool on = false;
    std::vector<std::string> calls;
    // Injected statuses; 0 forwards to the engine.
    int32_t addLayerStatus = 0;
    // Returned in place of the engine's call, so the new layer exists but is never made active.
    int32_t setActiveStatus = 0;
    int32_t addObjectStatus = 0;
    int32_t rotateStatus = 0;
    // What the last calls were given.
    std::vector<uint8_t> addedRecord;
    int32_t addedKind = 0;
    // Kept for comparing addresses only. The bytes worth reading later are copied to addedRecord
    // while the call is still running.
    const void* addedRecordAddress = nullptr;
    const LayerReference* addedLayer = nullptr;
    const ObjectReference* addedReference = nullptr;
    ObjectReference addedReferenceValue{};  // what the engine filled in; the caller's slot dies with its frame
    // These bytes hold the size and kind fields, so the tests can tell whether either was written
    // before the engine's initialisation.
    std::vector<uint8_t> initRecordHeader;  // the first 8 bytes at VectorInitObject
    const void* initRecordAddress = nullptr;
    size_t lastFillCount = 0;
    const void* lastFillAddress = nullptr;
    std::vector<uint8_t> descriptor;
    int32_t layerFlags = 0;
    ObjectPoint rotation{};
    const ObjectReference* rotatedReference = nullptr;
    ObjectReference rotatedReferenceValue{};
    // The expected values are 0 and 1, so -1 keeps a rotation call that never came from looking
    // like one with the right arguments.
    int32_t rotateFlags = -1;
    int32_t rotateMode = -1;
    int rotations = 0;

    // The assignment resets everything, the on flag and the injected statuses included, so on has
    // to be set after it. For the same reason a test sets its injected statuses only once its
    // Recording exists.
    void Start() {
        *this = Recorder{};
        on = true;
    }
    // Tests the flag itself, so a wrapper that records nothing but its name can call it without a
    // check of its own.
    void Log(const std::string& name) {
        if (on) calls.push_back(name);
    }
};

// The one state shared by the interposed functions and the tests. Those functions must keep the
// engine's signatures, so they have no parameter through which a recorder could reach them.
Recorder gRecorder;

// Finds the definition of the symbol that follows this executable in the loader's search order.
// The address is copied bytewise because dlsym returns an object pointer, which C++ need not let a
// cast turn into a function pointer. A missing symbol aborts here instead of ending in a call
// through null.
template <class Function>
Function Next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) std::abort();
    Function function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

}  // namespace

extern "C" {

// The size becomes part of the logged name, for example KernelFill(64) for a pen, so the order
// tests can tell the fills apart. The fill is forwarded in every case, since the emitters rely on
// the zeroed memory.
void KernelFill(void* block, int32_t value, size_t count) {
    // Resolved at the first call and kept, so the symbol lookup runs once per wrapper.
    static auto next = Next<void (*)(void*, int32_t, size_t)>("KernelFill");
    if (gRecorder.on) {
        gRecorder.Log("KernelFill(" + std::to_string(count) + ")");
        gRecorder.lastFillAddress = block;
        gRecorder.lastFillCount = count;
    }
    next(block, value, count);
}

// Looks at the record before forwarding, because the engine may write to it and what matters is
// the state in which the emitter handed it over.
void VectorInitObject(void* record) {
    static auto next = Next<void (*)(void*)>("VectorInitObject");
    if (gRecorder.on) {
        gRecorder.Log("VectorInitObject");
        gRecorder.initRecordAddress = record;
        const auto* bytes = static_cast<const uint8_t*>(record);
        gRecorder.initRecordHeader.assign(bytes, bytes + 8);
        // The record was zero-filled whole just before.
        if (gRecorder.lastFillAddress == record) {
            // The first byte that is not zero adds an entry to the call log, which makes the exact
            // comparisons in the order tests fail and names the offset. One entry is enough, so
            // the loop stops there.
            for (size_t i = 0; i < gRecorder.lastFillCount; i++) {
                if (bytes[i] != 0) {
                    gRecorder.Log("record not zero at " + std::to_string(i));
                    break;
                }
            }
        }
    }
    next(record);
}

// Logs without a check here because Log makes it. The engine's true colour is always returned, so
// the colour tests steer it through VectorSetBackgroundColor.
uint32_t VectorGetBackgroundColor(DrawingHandle* drawing) {
    static auto next = Next<uint32_t (*)(DrawingHandle*)>("VectorGetBackgroundColor");
    gRecorder.Log("VectorGetBackgroundColor");
    return next(drawing);
}

// No status can be injected here. Whether a layer is active is decided by the drawing a test uses:
// a plain Drawing has none, a LayeredDrawing has one.
int32_t VectorGetActiveLayer(DrawingHandle* drawing, LayerReference* layer) {
    static auto next = Next<int32_t (*)(DrawingHandle*, LayerReference*)>("VectorGetActiveLayer");
    gRecorder.Log("VectorGetActiveLayer");
    return next(drawing, layer);
}

int32_t VectorAddLayer(DrawingHandle* drawing, const LayerDescriptor* descriptor, LayerReference* layer,
                       int32_t flags) {
    static auto next =
        Next<int32_t (*)(DrawingHandle*, const LayerDescriptor*, LayerReference*, int32_t)>("VectorAddLayer");
    if (gRecorder.on) {
        gRecorder.Log("VectorAddLayer");
        const auto* bytes = reinterpret_cast<const uint8_t*>(descriptor);
        // The whole descriptor is copied, so the test can read it after the caller's own has gone
        // out of scope.
        gRecorder.descriptor.assign(bytes, bytes + sizeof(LayerDescriptor));
        gRecorder.layerFlags = flags;
        // Returns after the arguments are noted but before the engine is reached, so a failed call
        // is still visible in the log while the drawing gains no layer.
        if (gRecorder.addLayerStatus != 0) return gRecorder.addLayerStatus;
    }
    return next(drawing, descriptor, layer, flags);
}

int32_t VectorSetActiveLayer(DrawingHandle* drawing, const LayerReference* layer) {
    static auto next = Next<int32_t (*)(DrawingHandle*, const LayerReference*)>("VectorSetActiveLayer");
    if (gRecorder.on) {
        gRecorder.Log("VectorSetActiveLayer");
        if (gRecorder.setActiveStatus != 0) return gRecorder.setActiveStatus;
    }
    return next(drawing, layer);
}

// Notes the arguments, then either returns the injected status or lets the engine add the object.
// The record's length is not an argument; it is taken from the record's own first field.
int32_t VectorAddObject(DrawingHandle* drawing, const LayerReference* layer, int32_t kind, const void* record,
                        ObjectReference* reference) {
    static auto next = Next<int32_t (*)(DrawingHandle*, const LayerReference*, int32_t, const void*,
                                        ObjectReference*)>("VectorAddObject");
    if (gRecorder.on) {
        gRecorder.Log("VectorAddObject");
        int32_t size = 0;
        std::memcpy(&size, record, sizeof size);
        const auto* bytes = static_cast<const uint8_t*>(record);
        // The range check keeps a wrong size field from causing a read far past the record. A size
        // outside 1 to 4096 leaves addedRecord empty, and AddedRecord then reports the mismatch.
        gRecorder.addedRecord.assign(bytes, bytes + (size > 0 && size <= 4096 ? size : 0));
        gRecorder.addedKind = kind;
        gRecorder.addedRecordAddress = record;
        gRecorder.addedLayer = layer;
        gRecorder.addedReference = reference;
        // An injected status leaves the drawing without the object and the reference slot
        // unfilled, but the record and the addresses have already been noted.
        if (gRecorder.addObjectStatus != 0) return gRecorder.addObjectStatus;
        // The reference can be copied only after the engine has returned, since the engine fills
        // it in. Circles and chords pass null, hence the check.
        const int32_t status = next(drawing, layer, kind, record, reference);
        if (reference) gRecorder.addedReferenceValue = *reference;
        return status;
    }
    return next(drawing, layer, kind, record, reference);
}

// Reads through both pointers while recording, so neither may be null. The values are copied
// because the tests look at them after the emitter has returned.
int32_t VectorRotateObject(DrawingHandle* drawing, const ObjectPoint* rotation, const ObjectReference* reference,
                           int32_t flags, int32_t mode) {
    static auto next = Next<int32_t (*)(DrawingHandle*, const ObjectPoint*, const ObjectReference*, int32_t,
                                        int32_t)>("VectorRotateObject");
    if (gRecorder.on) {
        gRecorder.Log("VectorRotateObject");
        gRecorder.rotations++;
        gRecorder.rotation = *rotation;
        gRecorder.rotatedReference = reference;
        gRecorder.rotatedReferenceValue = *reference;
        gRecorder.rotateFlags = flags;
        gRecorder.rotateMode = mode;
        // The object has been added by now, so an injected failure leaves it in the drawing
        // without its rotation.
        if (gRecorder.rotateStatus != 0) return gRecorder.rotateStatus;
    }
    return next(drawing, rotation, reference, flags, mode);
}

}  // extern "C"

namespace {

// ---- Helpers -----------------------------------------------------------------------------

// The records are packed to 4 bytes: their doubles and addresses may sit
// off their natural alignment, so the checks take them by value, never by
// reference.
template <class T>
T V(T value) {
    return value;
}

// Stops the recorder at the end of a test, whatever happens.
class Recording {
public:
    Recording() { gRecorder.Start(); }
    // Clears the injected statuses as well as the flag, so a test that ends early at an ASSERT
    // cannot pass a failure on to the next one.
    ~Recording() { gRecorder = Recorder{}; }
    // A copy would reset the shared recorder when it was destroyed, while the first Recording was
    // still in use.
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    // Keeps everything gathered so far, but also puts the injected statuses out of effect, because
    // the wrappers look at them only while the flag is set.
    void Pause() { gRecorder.on = false; }
    void Resume() { gRecorder.on = true; }
};

std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const std::string& call : gRecorder.calls) calls.push_back(call);
    return calls;
}

// A drawing that already has an active layer, made without recording.
class LayeredDrawing : public Drawing {
public:
    // The base class is built first, so get() can be used here. Declare the drawing before the
    // Recording: the layer calls made here then stay out of the log, and the recorder is stopped
    // before the drawing is destroyed.
    LayeredDrawing() { gbr::AddDefaultLayer(get()); }
};

// Reads back the single object of a drawing. ADD_FAILURE and a return are used because an ASSERT
// needs a function returning void. When the count is wrong, the caller gets a record of pattern
// bytes. For a polygon the caller must pass the result to VectorFreeObjectData.
template <class Record>
Record FetchOnly(DrawingHandle* drawing, int32_t kind) {
    std::vector<ObjectEntry> entries = ListObjects(drawing);
    Record record;
    // The pattern is not zero, so a byte the engine leaves unwritten fails the zero checks instead
    // of passing by chance.
    std::memset(&record, 0xA5, sizeof record);
    if (entries.size() != 1) {
        ADD_FAILURE() << "expected one object, found " << entries.size();
        return record;
    }
    EXPECT_EQ(entries[0].kind, kind);
    EXPECT_EQ(VectorGetObjectData(drawing, &entries[0], kind, &record), 1);
    return record;
}

// Checks the half-open range from up to, but not including, to. It reports only the first byte
// that is not zero, so one bad block gives one failure.
void ExpectZero(const void* block, size_t from, size_t to, const char* what) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = from; i < to; i++) {
        if (bytes[i] != 0) {
            ADD_FAILURE() << what << ": byte " << i << " is " << int(bytes[i]);
            return;
        }
    }
}

// Compares exactly, without a tolerance: the emitters pass coordinates through without arithmetic,
// so any difference at all is an error.
void ExpectPoint(const ObjectPoint& point, double x, double y) {
    EXPECT_EQ(V(point.x), x);
    EXPECT_EQ(V(point.y), y);
    EXPECT_EQ(V(point.z), 0.0);
    // Negative zero compares equal to 0.0, so the line above would accept it. The sign bit tells
    // the two apart.
    EXPECT_FALSE(std::signbit(point.z));
    EXPECT_EQ(point.flag, 0);
}

// Takes the widths in pen units, after conversion, not as they were passed to the emitter. The
// checks cover all 64 bytes: five 4-byte fields, 40 reserved bytes and the tail.
void ExpectPen(const ObjectPen& pen, int32_t w1, int32_t w2, uint32_t colour) {
    EXPECT_EQ(pen.size, 64);
    EXPECT_EQ(pen.style, 0);
    EXPECT_EQ(pen.width1, w1);
    EXPECT_EQ(pen.width2, w2);
    EXPECT_EQ(pen.color, colour);
    ExpectZero(pen.reserved, 0, sizeof pen.reserved, "pen bytes 20-59");
    EXPECT_EQ(pen.tail, 0);
}

// Covers all 176 bytes: four 4-byte fields and then 160 reserved ones.
void ExpectBrush(const ObjectBrush& brush, uint32_t colour) {
    EXPECT_EQ(brush.size, 176);
    EXPECT_EQ(brush.reserved0, 0);
    EXPECT_EQ(brush.style, 0);
    EXPECT_EQ(brush.color, colour);
    ExpectZero(brush.reserved, 0, sizeof brush.reserved, "brush bytes 16-175");
}

// The header is 32 bytes: size, kind and 24 bytes that must be zero in the records handed over and
// in those read back.
void ExpectHeader(const ObjectHeader& header, int32_t size, int32_t kind) {
    EXPECT_EQ(header.size, size);
    EXPECT_EQ(header.kind, kind);
    ExpectZero(header.engine, 0, sizeof header.engine, "header bytes 8-31");
}

constexpr uint32_t kDarkOnBlack = 200;  // background 0: (0 + 200) mod 256

// ---- Records as the engine stores them ------------------------------------------------

TEST(EmitRecords, Line) {
    Drawing drawing;
    // The two widths differ so that swapping them would show: 100 needs two units of 72 and 145
    // needs three.
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, 100, 145, 1.5, -2.25, 3.0, 4.125, 0.0), 1);
    const auto r = FetchOnly<LineObject>(drawing.get(), kObjectLine);
    ExpectHeader(r.header, static_cast<int32_t>(sizeof(LineObject)), kObjectLine);
    // The size adds up from a 32-byte header, two points of 28 bytes each and a pen of 64 bytes:
    // 32 + 56 + 64 = 152.
    EXPECT_EQ(sizeof(LineObject), 152u);
    ExpectPoint(r.p0, 1.5, -2.25);
    ExpectPoint(r.p1, 3.0, 4.125);
    ExpectPen(r.pen, 2, 3, kDarkOnBlack);
}

TEST(EmitRecords, Rectangle) {
    Drawing drawing;
    ASSERT_EQ(gbr::EmitRectangle(drawing.get(), 1, -1.0, -0.5, 2.0, 0.75, 0.0), 1);
    const auto r = FetchOnly<RectangleObject>(drawing.get(), kObjectRectangle);
    // 328 is the header, two points, the pen and the brush: 32 + 56 + 64 + 176. Rectangles take no
    // width, and their outline pen is 1 in both fields.
    ExpectHeader(r.header, 328, kObjectRectangle);
    ExpectPoint(r.c0, -1.0, -0.5);
    ExpectPoint(r.c1, 2.0, 0.75);
    ExpectPen(r.pen, 1, 1, kDarkOnBlack);
    ExpectBrush(r.brush, kDarkOnBlack);
}

TEST(EmitRecords, Polygon) {
    Drawing drawing;
    std::vector<ObjectPoint> points(3);
    for (auto& p : points) std::memset(&p, 0, sizeof p);
    points[0].x = 0.0;
    points[0].y = 0.0;
    points[1].x = 1.0;
    points[1].y = 0.0;
    points[2].x = 0.5;
    points[2].y = 2.0;
    ASSERT_EQ(gbr::EmitPolygon(drawing.get(), 1, points.data(), 3, 0.0), 1);
    // The engine took its own copy: the caller may change or release its points.
    for (auto& p : points) {
        p.x = 99.0;
        p.y = 99.0;
    }
    // shrink_to_fit is only a request and may keep the buffer. Overwriting the points first shows
    // a shared array even when the memory is not released.
    points.clear();
    points.shrink_to_fit();
    // Not const, because the record is handed to VectorFreeObjectData at the end to give back what
    // fetching the points took.
    auto r = FetchOnly<PolygonObject>(drawing.get(), kObjectPolygon);
    ExpectHeader(r.header, static_cast<int32_t>(sizeof(PolygonObject)), kObjectPolygon);
    // These two must stop the test on failure, since the checks below index into the points.
    ASSERT_EQ(r.count, 3);
    ASSERT_NE(V(r.points), nullptr);
    ExpectPoint(r.points[0], 0.0, 0.0);
    ExpectPoint(r.points[1], 1.0, 0.0);
    ExpectPoint(r.points[2], 0.5, 2.0);
    ExpectPen(r.pen, 1, 1, kDarkOnBlack);
    ExpectBrush(r.brush, kDarkOnBlack);
    EXPECT_EQ(r.closed, 1);
    VectorFreeObjectData(kObjectPolygon, &r);
}

TEST(EmitRecords, Circle) {
    Drawing drawing;
    ASSERT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.25, -0.75, 0.125), 1);
    const auto r = FetchOnly<CircleObject>(drawing.get(), kObjectCircle);
    // 308 is the header, the centre, the pen, the brush and one double for the radius: 32 + 28 +
    // 64 + 176 + 8.
    ExpectHeader(r.header, 308, kObjectCircle);
    ExpectPoint(r.centre, 0.25, -0.75);
    ExpectPen(r.pen, 1, 1, kDarkOnBlack);
    ExpectBrush(r.brush, kDarkOnBlack);
    EXPECT_EQ(V(r.radius), 0.125);
}

TEST(EmitRecords, Arc) {
    Drawing drawing;
    // The first width is 0 and still gives a pen of 1; the second is 73, just past one unit of 72,
    // and gives 2. The negative sweep must keep its sign and not be turned into 90.
    ASSERT_EQ(gbr::EmitArc(drawing.get(), 1, 0, 73, 1.0, 2.0, 3.5, 45.0, -270.0, 0.0), 1);
    const auto r = FetchOnly<ArcObject>(drawing.get(), kObjectArc);
    ExpectHeader(r.header, 148, kObjectArc);
    ExpectPoint(r.centre, 1.0, 2.0);
    ExpectPen(r.pen, 1, 2, kDarkOnBlack);
    EXPECT_EQ(V(r.radius), 3.5);
    EXPECT_EQ(V(r.start), 45.0);
    EXPECT_EQ(V(r.sweep), -270.0);
}

TEST(EmitRecords, Chord) {
    Drawing drawing;
    // Emitted with the dark flag at 0, so pen and brush must both have colour 0, unlike the other
    // records in this group.
    ASSERT_EQ(gbr::EmitChord(drawing.get(), 0, -1.0, -2.0, 0.5, 10.0, 160.0), 1);
    const auto r = FetchOnly<ChordObject>(drawing.get(), kObjectChord);
    ExpectHeader(r.header, 324, kObjectChord);
    ExpectPoint(r.centre, -1.0, -2.0);
    ExpectPen(r.pen, 1, 1, 0);
    ExpectBrush(r.brush, 0);
    EXPECT_EQ(V(r.radius), 0.5);
    EXPECT_EQ(V(r.start), 10.0);
    EXPECT_EQ(V(r.sweep), 160.0);
}

// ---- Records as the emitters hand them over ---------------------------------------------

// Every byte the layout tables do not name is 0, bytes 8-31 included.
template <class Record>
Record AddedRecord(int32_t kind) {
    // Rebuilds the record from the bytes noted at the last VectorAddObject, so the emitter must
    // have run while the recorder was on. If the size does not match, nothing is copied and the
    // pattern bytes make the caller's checks fail too.
    Record record;
    std::memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(gRecorder.addedKind, kind);
    EXPECT_EQ(gRecorder.addedRecord.size(), sizeof(Record));
    if (gRecorder.addedRecord.size() == sizeof(Record))
        std::memcpy(&record, gRecorder.addedRecord.data(), sizeof record);
    return record;
}

TEST(EmitHandover, LineRecordBytes) {
    LayeredDrawing drawing;
    Recording recording;
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 2, 0.5, 0.25, -0.5, -0.25, 0.0), 1);
    LineObject expected;
    // Starts from zero and sets only the fields that should hold something. The comparison of all
    // 152 bytes then also proves that the header's engine bytes, the z values, the flags and the
    // pen's reserved bytes are zero.
    std::memset(&expected, 0, sizeof expected);
    expected.header.size = sizeof expected;
    expected.header.kind = kObjectLine;
    expected.p0.x = 0.5;
    expected.p0.y = 0.25;
    expected.p1.x = -0.5;
    expected.p1.y = -0.25;
    expected.pen.size = 64;
    expected.pen.width1 = 1;
    expected.pen.width2 = 1;
    expected.pen.color = kDarkOnBlack;
    ASSERT_EQ(gRecorder.addedRecord.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(gRecorder.addedRecord.data(), &expected, sizeof expected), 0);
    // The emitter names no layer, which puts the object on the active one. The reference is asked
    // for even though the angle here is 0 and no rotation follows.
    EXPECT_EQ(gRecorder.addedLayer, nullptr);
    EXPECT_NE(gRecorder.addedReference, nullptr);
}

TEST(EmitHandover, PolygonPointsAreTheCallersAndWord280IsOne) {
    LayeredDrawing drawing;
    Recording recording;
    ObjectPoint points[4];
    std::memset(points, 0, sizeof points);
    points[1].x = 1.0;
    points[2].x = 1.0;
    points[2].y = 1.0;
    points[3].y = 1.0;
    ASSERT_EQ(gbr::EmitPolygon(drawing.get(), 1, points, 4, 0.0), 1);
    const auto r = AddedRecord<PolygonObject>(kObjectPolygon);
    ExpectHeader(r.header, static_cast<int32_t>(sizeof(PolygonObject)), kObjectPolygon);
    // The same address, so the emitter makes no copy of its own. The points therefore have to stay
    // valid until the call returns, and the copy seen in the stored polygon is the engine's.
    EXPECT_EQ(V(r.points), points);
    EXPECT_EQ(r.count, 4);
    ExpectPen(r.pen, 1, 1, kDarkOnBlack);
    ExpectBrush(r.brush, kDarkOnBlack);
    EXPECT_EQ(r.closed, 1);
    // On 32-bit builds these are the host's offsets 32, 36, 40, 104 and 280.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(offsetof(PolygonObject, closed), 280u);
        EXPECT_EQ(sizeof(PolygonObject), 284u);
    }
    EXPECT_NE(gRecorder.addedReference, nullptr);
}

// Neither emitter takes an angle, so nothing needs to find the object again after it is added, and
// null is passed for the reference.
TEST(EmitHandover, CircleAndChordAskForNoReference) {
    LayeredDrawing drawing;
    Recording recording;
    ASSERT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.0, 0.0, 1.0), 1);
    EXPECT_EQ(gRecorder.addedReference, nullptr);
    EXPECT_EQ(gRecorder.addedLayer, nullptr);
    const auto circle = AddedRecord<CircleObject>(kObjectCircle);
    ExpectHeader(circle.header, 308, kObjectCircle);
    ASSERT_EQ(gbr::EmitChord(drawing.get(), 1, 0.0, 0.0, 1.0, 0.0, 90.0), 1);
    EXPECT_EQ(gRecorder.addedReference, nullptr);
    const auto chord = AddedRecord<ChordObject>(kObjectChord);
    ExpectHeader(chord.header, 324, kObjectChord);
    EXPECT_EQ(gRecorder.rotations, 0);
}

// An empty outline with a null array is not filtered out or refused: it reaches the engine and
// counts as an object.
TEST(EmitHandover, PolygonOfNoPointsIsStillHandedOver) {
    LayeredDrawing drawing;
    Recording recording;
    EXPECT_EQ(gbr::EmitPolygon(drawing.get(), 1, nullptr, 0, 0.0), 1);
    const auto r = AddedRecord<PolygonObject>(kObjectPolygon);
    EXPECT_EQ(r.count, 0);
    recording.Pause();
    EXPECT_EQ(VectorObjectCount(drawing.get()), 1);
}

// ---- Call order ----------------------------------------------------------------------------

std::string Fill(size_t bytes) { return "KernelFill(" + std::to_string(bytes) + ")"; }

TEST(EmitOrder, LineWithRotationInALayeredDrawing) {
    LayeredDrawing drawing;
    Recording recording;
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 30.0), 1);
    // The second fill has the size of an ObjectPoint, the type of the rotation record. The colour
    // is read before the pen is filled, the active layer is asked for only once the record is
    // complete, and the rotation comes last because it needs the reference the add returns.
    const std::vector<std::string> expected = {
        Fill(sizeof(LineObject)), Fill(28), "VectorInitObject", "VectorGetBackgroundColor", Fill(64),
        "VectorGetActiveLayer", "VectorAddObject", "VectorRotateObject"};
    EXPECT_EQ(Calls(), expected);
    // Size and kind are written after VectorInitObject, on a zero-filled record.
    EXPECT_EQ(gRecorder.initRecordAddress, gRecorder.addedRecordAddress);
    EXPECT_EQ(gRecorder.initRecordHeader, std::vector<uint8_t>(8, 0));
}

TEST(EmitOrder, FilledKindsReadTheBackgroundTwice) {
    struct Case {
        const char* name;
        size_t recordSize;
        // True for the kinds whose emitter takes an angle. They fill the 28-byte rotation record
        // even though the angle passed here is 0.
        bool rotation;
        // A plain function pointer is enough because the lambdas capture nothing.
        int32_t (*emit)(DrawingHandle*);
    };
    const Case cases[] = {
        {"rectangle", sizeof(RectangleObject), true,
         [](DrawingHandle* d) { return gbr::EmitRectangle(d, 1, 0.0, 0.0, 1.0, 1.0, 0.0); }},
        {"polygon", sizeof(PolygonObject), true,
         [](DrawingHandle* d) { return gbr::EmitPolygon(d, 1, nullptr, 0, 0.0); }},
        {"circle", sizeof(CircleObject), false, [](DrawingHandle* d) { return gbr::EmitCircle(d, 1, 0.0, 0.0, 1.0); }},
        {"chord", sizeof(ChordObject), false,
         [](DrawingHandle* d) { return gbr::EmitChord(d, 1, 0.0, 0.0, 1.0, 0.0, 90.0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayeredDrawing drawing;
        // A new Recording for each case empties the log, so the calls of one kind do not run into
        // the next.
        Recording recording;
        ASSERT_EQ(c.emit(drawing.get()), 1);
        // Built in call order: the record, the rotation record if there is one, the pen with its
        // colour read just before its fill, then the brush in the same way. Changing the order in
        // an emitter breaks this test even if the stored object stays the same.
        std::vector<std::string> expected = {Fill(c.recordSize)};
        if (c.rotation) expected.push_back(Fill(28));
        for (const char* call : {"VectorInitObject", "VectorGetBackgroundColor"}) expected.push_back(call);
        expected.push_back(Fill(64));
        expected.push_back("VectorGetBackgroundColor");
        expected.push_back(Fill(176));
        expected.push_back("VectorGetActiveLayer");
        expected.push_back("VectorAddObject");
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(gRecorder.initRecordHeader, std::vector<uint8_t>(8, 0));
    }
}

TEST(EmitOrder, ArcInADrawingWithoutLayer) {
    Drawing drawing;
    Recording recording;
    ASSERT_EQ(gbr::EmitArc(drawing.get(), 0, 1, 1, 0.0, 0.0, 1.0, 0.0, 90.0, 0.0), 1);
    // With no active layer, the emitter fills a 144-byte descriptor, adds the layer and activates
    // it before it adds the object. The background is read although the dark flag is 0 and the
    // colour does not depend on it. The angle is 0, so no rotation call follows.
    const std::vector<std::string> expected = {
        Fill(sizeof(ArcObject)), Fill(28),         "VectorInitObject", "VectorGetBackgroundColor",
        Fill(64),                "VectorGetActiveLayer", Fill(144),   "VectorAddLayer",
        "VectorSetActiveLayer",  "VectorAddObject"};
    EXPECT_EQ(Calls(), expected);
}

// ---- Colour rule ---------------------------------------------------------------------------

struct ColourCase {
    uint32_t background;
    int32_t dark;
    uint32_t colour;
};

class ColourRule : public ::testing::TestWithParam<ColourCase> {};

// Emits one object of each kind with the same flag on the same background, then finds pen and
// brush in each stored record by offset, so one loop serves six record types.
TEST_P(ColourRule, PenAndBrushOfEveryKind) {
    const ColourCase& c = GetParam();
    Drawing drawing;
    ASSERT_EQ(VectorSetBackgroundColor(drawing.get(), c.background), 1);
    ObjectPoint points[3]{};
    points[1].x = 1.0;
    points[2].y = 1.0;
    ASSERT_EQ(gbr::EmitLine(drawing.get(), c.dark, 1, 1, 0.0, 0.0, 1.0, 1.0, 0.0), 1);
    ASSERT_EQ(gbr::EmitRectangle(drawing.get(), c.dark, 0.0, 0.0, 1.0, 1.0, 0.0), 1);
    ASSERT_EQ(gbr::EmitPolygon(drawing.get(), c.dark, points, 3, 0.0), 1);
    ASSERT_EQ(gbr::EmitCircle(drawing.get(), c.dark, 0.0, 0.0, 1.0), 1);
    ASSERT_EQ(gbr::EmitArc(drawing.get(), c.dark, 1, 1, 0.0, 0.0, 1.0, 0.0, 90.0, 0.0), 1);
    ASSERT_EQ(gbr::EmitChord(drawing.get(), c.dark, 0.0, 0.0, 1.0, 0.0, 90.0), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 6u);
    for (const ObjectEntry& entry : entries) {
        SCOPED_TRACE(entry.kind);
        // Large enough for any object record and aligned to 8 bytes, because the kind, and so the
        // record type, differs from turn to turn.
        alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE + 64] = {};
        ASSERT_EQ(VectorGetObjectData(drawing.get(), &entry, entry.kind, record), 1);
        size_t penOffset = 0;
        // 0 means that the kind has no brush, as with lines and arcs. No real brush can be at
        // offset 0, since each record begins with its header.
        size_t brushOffset = 0;
        switch (entry.kind) {
            case kObjectLine:
                penOffset = offsetof(LineObject, pen);
                break;
            case kObjectRectangle:
                penOffset = offsetof(RectangleObject, pen);
                brushOffset = offsetof(RectangleObject, brush);
                break;
            case kObjectPolygon:
                penOffset = offsetof(PolygonObject, pen);
                brushOffset = offsetof(PolygonObject, brush);
                break;
            case kObjectCircle:
                penOffset = offsetof(CircleObject, pen);
                brushOffset = offsetof(CircleObject, brush);
                break;
            case kObjectArc:
                penOffset = offsetof(ArcObject, pen);
                break;
            case kObjectChord:
                penOffset = offsetof(ChordObject, pen);
                brushOffset = offsetof(ChordObject, brush);
                break;
            default:
                ADD_FAILURE() << "unexpected kind";
        }
        ObjectPen pen;
        std::memcpy(&pen, record + penOffset, sizeof pen);
        EXPECT_EQ(pen.color, c.colour);
        if (brushOffset != 0) {
            ObjectBrush brush;
            std::memcpy(&brush, record + brushOffset, sizeof brush);
            EXPECT_EQ(brush.color, c.colour);
        }
        // Called for every kind, so the loop needs no special case for polygons, whose records
        // refer to a separate array of points.
        VectorFreeObjectData(entry.kind, record);
    }
}

// Dark is the background's low byte plus 200, modulo 256: 56 gives 256 and so 0, while 255 gives
// 455 and so 199. With the flag at 0 the colour is 0 on any background.
INSTANTIATE_TEST_SUITE_P(Backgrounds, ColourRule,
                         ::testing::Values(ColourCase{0, 1, 200}, ColourCase{56, 1, 0}, ColourCase{255, 1, 199},
                                           ColourCase{0x00FFFF38, 1, 0},     // only the low byte counts
                                           ColourCase{0x00123400, 1, 200},   // upper bits never carry over
                                           ColourCase{0x00ABCD37, 1, 255},   // 55 + 200
                                           ColourCase{0, 0, 0}, ColourCase{56, 0, 0}, ColourCase{255, 0, 0},
                                           ColourCase{0, -3, 200}));  // any non-zero flag is dark

// ---- Pen widths -----------------------------------------------------------------------------

struct WidthCase {
    int32_t width;
    int32_t pen;
};

class PenWidths : public ::testing::TestWithParam<WidthCase> {};

// The tested width goes into the first slot of the line and the second slot of the arc, while the
// other slots hold fixed widths: 145 gives 3 and 72 gives 1. A pen that mixed up its two widths
// would fail here.
TEST_P(PenWidths, LineAndArcBothWidths) {
    const WidthCase& c = GetParam();
    LayeredDrawing drawing;
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, c.width, 145, 0.0, 0.0, 1.0, 0.0, 0.0), 1);
    ASSERT_EQ(gbr::EmitArc(drawing.get(), 1, 72, c.width, 0.0, 0.0, 1.0, 0.0, 90.0, 0.0), 1);
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 2u);
    LineObject line;
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[0], kObjectLine, &line), 1);
    EXPECT_EQ(line.pen.width1, c.pen);
    EXPECT_EQ(line.pen.width2, 3);
    ArcObject arc;
    ASSERT_EQ(VectorGetObjectData(drawing.get(), &entries[1], kObjectArc, &arc), 1);
    EXPECT_EQ(arc.pen.width1, 1);
    EXPECT_EQ(arc.pen.width2, c.pen);
}

// One pen unit for each 72 begun, and at least 1: 72 gives 1, 73 gives 2, 144 gives 2, 145 gives
// 3. For INT32_MAX, 72 times 29826161 leaves a remainder of 55, hence 29826162. Adding 71 before
// dividing would overflow a 32-bit integer in that case.
INSTANTIATE_TEST_SUITE_P(Widths, PenWidths,
                         ::testing::Values(WidthCase{0, 1}, WidthCase{1, 1}, WidthCase{72, 1}, WidthCase{73, 2},
                                           WidthCase{144, 2}, WidthCase{145, 3}, WidthCase{720, 10},
                                           WidthCase{INT32_MAX, 29826162}));

TEST(BuildPen, FillsThePenInPlace) {
    LayeredDrawing drawing;
    ObjectPen pen;
    // Fields that BuildPen failed to write would keep this pattern and show up in ExpectPen.
    std::memset(&pen, 0x5A, sizeof pen);
    gbr::BuildPen(pen, 0, 216, 1, drawing.get());
    ExpectPen(pen, 1, 3, kDarkOnBlack);
    // Uses the pen again without clearing it: the widths 3 and the colour 200 left by the first
    // call must be replaced, not kept or added to.
    gbr::BuildPen(pen, 73, 0, 0, drawing.get());
    ExpectPen(pen, 2, 1, 0);
}

// ---- The default layer ---------------------------------------------------------------------

std::u16string LayerName(DrawingHandle* drawing, int32_t index) {
    uint16_t name[64] = {};
    EXPECT_EQ(VectorLayerName(drawing, index, name, 64), 1);
    std::u16string text;
    // Stops at the terminator or at the end of the buffer, so a name that fills all 64 units is
    // read without running past it. The units are converted one by one because uint16_t and
    // char16_t are distinct types.
    for (int i = 0; i < 64 && name[i] != 0; i++) text.push_back(static_cast<char16_t>(name[i]));
    return text;
}

TEST(DefaultLayer, CreatedOnceByTheFirstObject) {
    Drawing drawing;
    EXPECT_EQ(VectorLayerCount(drawing.get()), 0);
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 0.0), 1);
    EXPECT_EQ(VectorLayerCount(drawing.get()), 1);
    EXPECT_EQ(LayerName(drawing.get(), 0), u"Layer1");
    // Recording starts only now, after the line has made the layer, so any VectorAddLayer in the
    // log would come from the circle or the chord.
    Recording recording;
    ASSERT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.0, 0.0, 1.0), 1);
    ASSERT_EQ(gbr::EmitChord(drawing.get(), 1, 0.0, 0.0, 1.0, 0.0, 45.0), 1);
    for (const std::string& call : gRecorder.calls) EXPECT_NE(call, "VectorAddLayer");
    recording.Pause();
    EXPECT_EQ(VectorLayerCount(drawing.get()), 1);
    for (const ObjectEntry& entry : ListObjects(drawing.get())) EXPECT_EQ(entry.layer, 0);
}

TEST(DefaultLayer, DescriptorAndFlags) {
    Drawing drawing;
    Recording recording;
    ASSERT_EQ(gbr::AddDefaultLayer(drawing.get()), 1);
    // Has to hold before the copy below, which reads 144 bytes from the vector.
    ASSERT_EQ(gRecorder.descriptor.size(), 144u);
    LayerDescriptor d;
    std::memcpy(&d, gRecorder.descriptor.data(), sizeof d);
    EXPECT_EQ(d.size, 144);
    const char16_t expected[] = u"Layer1";
    // The literal has only seven units, so the index is limited to 6 and the other 58 units of the
    // name are compared with 0. Text left over behind the name would be found.
    for (int i = 0; i < 64; i++) EXPECT_EQ(d.name[i], i < 6 ? expected[i] : 0) << i;
    EXPECT_EQ(d.visible, 1);
    EXPECT_EQ(d.reserved1, 0);
    EXPECT_EQ(d.reserved2, 0);
    EXPECT_EQ(gRecorder.layerFlags, 4);
    const std::vector<std::string> calls = {Fill(144), "VectorAddLayer", "VectorSetActiveLayer"};
    EXPECT_EQ(Calls(), calls);
}

// AddDefaultLayer does not look for an existing layer, nor for one of the same name; that check
// belongs to the emitters. The second layer becomes the active one, so the second line lands on
// layer 1 and the first stays on layer 0.
TEST(DefaultLayer, EachCallAddsAnotherActiveLayer) {
    Drawing drawing;
    ASSERT_EQ(gbr::AddDefaultLayer(drawing.get()), 1);
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 0.0), 1);
    ASSERT_EQ(gbr::AddDefaultLayer(drawing.get()), 1);
    ASSERT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 0.0), 1);
    EXPECT_EQ(VectorLayerCount(drawing.get()), 2);
    EXPECT_EQ(LayerName(drawing.get(), 0), u"Layer1");
    EXPECT_EQ(LayerName(drawing.get(), 1), u"Layer1");
    const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].layer, 0);
    EXPECT_EQ(entries[1].layer, 1);
}

// ---- Rotation --------------------------------------------------------------------------------

struct RotationCase {
    const char* name;
    double angle;
    // Whether the emitter is expected to call VectorRotateObject for this angle.
    bool call;
};

class RotationCalls : public ::testing::TestWithParam<RotationCase> {};

TEST_P(RotationCalls, EveryRotatableKind) {
    const RotationCase& c = GetParam();
    struct Kind {
        const char* name;
        int32_t (*emit)(DrawingHandle*, double);
    };
    // Static, so that the lambda can use it without a capture and still convert to a plain
    // function pointer.
    static ObjectPoint triangle[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
    const Kind kinds[] = {
        {"line", [](DrawingHandle* d, double a) { return gbr::EmitLine(d, 1, 1, 1, 0.0, 0.0, 2.0, 0.0, a); }},
        {"rectangle", [](DrawingHandle* d, double a) { return gbr::EmitRectangle(d, 1, 0.0, 0.0, 2.0, 1.0, a); }},
        {"polygon", [](DrawingHandle* d, double a) { return gbr::EmitPolygon(d, 1, triangle, 3, a); }},
        {"arc", [](DrawingHandle* d, double a) { return gbr::EmitArc(d, 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 90.0, a); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        LayeredDrawing drawing;
        Recording recording;
        ASSERT_EQ(kind.emit(drawing.get(), c.angle), 1);
        // Compared by value further down, which shows that the rotation was given the reference
        // just as the engine had filled it in.
        const ObjectReference added = gRecorder.addedReferenceValue;
        EXPECT_EQ(gRecorder.rotations, c.call ? 1 : 0);
        if (c.call && gRecorder.rotations == 1) {
            // The rotation record: all zero but z, which holds the angle as passed.
            ObjectPoint expected{};
            expected.z = c.angle;
            EXPECT_EQ(V(gRecorder.rotation.x), 0.0);
            EXPECT_EQ(V(gRecorder.rotation.y), 0.0);
            EXPECT_EQ(gRecorder.rotation.flag, 0);
            // Compared as bytes because NaN is never equal to itself. This also shows that the
            // angle is passed on without any conversion or normalising.
            EXPECT_EQ(std::memcmp(&gRecorder.rotation.z, &expected.z, sizeof(double)), 0);
            EXPECT_EQ(gRecorder.rotatedReference, gRecorder.addedReference);
            EXPECT_EQ(std::memcmp(&gRecorder.rotatedReferenceValue, &added, sizeof added), 0);
            EXPECT_EQ(gRecorder.rotateFlags, 0);
            EXPECT_EQ(gRecorder.rotateMode, 1);
        }
        recording.Pause();
        const std::vector<ObjectEntry> entries = ListObjects(drawing.get());
        ASSERT_EQ(entries.size(), 1u);
        // Asks the engine for the rotation it holds, so the test covers the effect as well as the
        // call. Without a call it has to be 0.
        const double asked = VectorObjectRotation(drawing.get(), &entries[0]);
        if (std::isnan(c.angle)) {
            EXPECT_TRUE(std::isnan(asked));
        } else {
            EXPECT_EQ(asked, c.call ? c.angle : 0.0);
        }
    }
}

// The call is left out only when the angle equals zero, which includes -0.0. There is no
// tolerance, so 1e-300 still rotates, and NaN is unequal to zero and is passed on like any other
// angle.
INSTANTIATE_TEST_SUITE_P(Angles, RotationCalls,
                         ::testing::Values(RotationCase{"Zero", 0.0, false}, RotationCase{"NegativeZero", -0.0, false},
                                           RotationCase{"Thirty", 30.0, true},
                                           RotationCase{"NaN", std::numeric_limits<double>::quiet_NaN(), true},
                                           RotationCase{"Tiny", 1e-300, true}, RotationCase{"Minus90", -90.0, true},
                                           RotationCase{"Infinity", std::numeric_limits<double>::infinity(), true}),
                         [](const ::testing::TestParamInfo<RotationCase>& p) { return p.param.name; });

// ---- Host statuses are passed up unchanged ----------------------------------------------------

TEST(EmitFailures, LayerCreationFailsNoObjectIsAdded) {
    Drawing drawing;
    Recording recording;
    // With no layer, each emitter tries to add one and gives up with this status. No layer is ever
    // made, so the circle meets the same failure as the line before it.
    gRecorder.addLayerStatus = -42;
    EXPECT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 30.0), -42);
    EXPECT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.0, 0.0, 1.0), -42);
    for (const std::string& call : gRecorder.calls) EXPECT_NE(call, "VectorAddObject");
    EXPECT_EQ(gbr::AddDefaultLayer(drawing.get()), -42);
    recording.Pause();
    EXPECT_EQ(VectorObjectCount(drawing.get()), 0);
    EXPECT_EQ(VectorLayerCount(drawing.get()), 0);
}

TEST(EmitFailures, AddFailsNoRotation) {
    LayeredDrawing drawing;
    Recording recording;
    // Every angle below is 30 where the kind takes one, so a rotation call would follow if the
    // failed add were ignored. The polygon may pass a null array because the engine is never
    // reached.
    gRecorder.addObjectStatus = -7;
    EXPECT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 30.0), -7);
    EXPECT_EQ(gbr::EmitRectangle(drawing.get(), 1, 0.0, 0.0, 1.0, 1.0, 30.0), -7);
    EXPECT_EQ(gbr::EmitPolygon(drawing.get(), 1, nullptr, 0, 30.0), -7);
    EXPECT_EQ(gbr::EmitArc(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 90.0, 30.0), -7);
    EXPECT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.0, 0.0, 1.0), -7);
    EXPECT_EQ(gbr::EmitChord(drawing.get(), 1, 0.0, 0.0, 1.0, 0.0, 90.0), -7);
    EXPECT_EQ(gRecorder.rotations, 0);
    // A status other than 1 that is not negative is passed up as well.
    gRecorder.addObjectStatus = 2;
    EXPECT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 30.0), 2);
    EXPECT_EQ(gRecorder.rotations, 0);
}

TEST(EmitFailures, RotationFailsObjectStaysUnrotated) {
    LayeredDrawing drawing;
    Recording recording;
    // The add goes to the real engine and only the rotation is refused. The emitter returns that
    // status and does not take the object back, so a failed emit can still leave an object behind.
    gRecorder.rotateStatus = -5;
    EXPECT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 30.0), -5);
    recording.Pause();
    const auto r = FetchOnly<LineObject>(drawing.get(), kObjectLine);
    ExpectPoint(r.p0, 0.0, 0.0);
    ExpectPoint(r.p1, 1.0, 0.0);
}

TEST(EmitFailures, EngineRefusalIsPassedUp) {
    // No drawing state: the engine's own argument status comes back.
    DrawingHandle empty;
    // There is no Recording in this test, so the statuses come from the engine itself and not from
    // an injection.
    std::memset(&empty, 0, sizeof empty);
    EXPECT_EQ(gbr::EmitLine(&empty, 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 0.0), VECTOR_E_ARGUMENT);
    EXPECT_EQ(gbr::EmitCircle(&empty, 1, 0.0, 0.0, 1.0), VECTOR_E_ARGUMENT);
    EXPECT_EQ(gbr::AddDefaultLayer(&empty), VECTOR_E_ARGUMENT);
}

TEST(EmitFailures, ActivationResultIsNotExamined) {
    Drawing drawing;
    Recording recording;
    gRecorder.setActiveStatus = -3;
    EXPECT_EQ(gbr::AddDefaultLayer(drawing.get()), 1);
    // The layer exists but is not active, so the add itself then fails, and
    // its status comes back unchanged.
    EXPECT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.0, 0.0, 1.0), VECTOR_E_NOTFOUND);
    recording.Pause();
    // One layer comes from the direct call. The circle then finds none active and adds a second,
    // whose activation is refused as well, so two layers remain and no object.
    EXPECT_EQ(VectorLayerCount(drawing.get()), 2);
    EXPECT_EQ(VectorObjectCount(drawing.get()), 0);
}

TEST(Emitters, AllocateNothing) {
    // Declared before the drawing, so it is destroyed after it and sees the drawing's memory
    // already given back.
    KernelLeakCheck leaks;
    LayeredDrawing drawing;
    // Taken after the drawing and its layer exist, so only the emitters and the last
    // AddDefaultLayer can change the count. The angles of 15 bring the rotation path into the
    // measurement too.
    const long before = KernelAllocationCount();
    ObjectPoint points[3]{};
    EXPECT_EQ(gbr::EmitLine(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 15.0), 1);
    EXPECT_EQ(gbr::EmitRectangle(drawing.get(), 1, 0.0, 0.0, 1.0, 1.0, 15.0), 1);
    EXPECT_EQ(gbr::EmitPolygon(drawing.get(), 1, points, 3, 15.0), 1);
    EXPECT_EQ(gbr::EmitCircle(drawing.get(), 1, 0.0, 0.0, 1.0), 1);
    EXPECT_EQ(gbr::EmitArc(drawing.get(), 1, 1, 1, 0.0, 0.0, 1.0, 0.0, 90.0, 15.0), 1);
    EXPECT_EQ(gbr::EmitChord(drawing.get(), 1, 0.0, 0.0, 1.0, 0.0, 90.0), 1);
    EXPECT_EQ(gbr::AddDefaultLayer(drawing.get()), 1);
    EXPECT_EQ(KernelAllocationCount(), before);
}

// Non-finite geometry is handed over as given: the engine, the
// painter and the writer guard against it.
TEST(Emitters, NonFiniteGeometryIsEmittedAsGiven) {
    LayeredDrawing drawing;
    Recording recording;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN coordinate and an infinite radius must not make the emitter refuse the circle or alter
    // its values.
    ASSERT_EQ(gbr::EmitCircle(drawing.get(), 1, nan, 0.0, inf), 1);
    const auto r = AddedRecord<CircleObject>(kObjectCircle);
    // NaN needs isnan, because an equality check would fail even for the right value. Infinity
    // equals itself, so the radius can be compared directly.
    EXPECT_TRUE(std::isnan(V(r.centre.x)));
    EXPECT_EQ(V(r.radius), inf);
}

}  // namespace
