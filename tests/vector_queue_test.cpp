// Large drawings store their objects on a thread of their own: what a
// caller sees must not change. A scripted mix of objects, layers, turns and
// reads is run twice, once freely and once with a read after every call
// (so that nothing ever waits to be stored), and the two drawings must hold
// the same objects byte for byte; the objects must also hold what was
// given. The storage limit must refuse exactly where it would without the
// thread, and a thread that runs out of memory must lose nothing silently.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/entrypoints.h"

// Allocation failures for the tests below: armed, an allocation on a thread
// other than the test's own fails after a count (once), or every
// allocation of at least a size fails on any thread (persistently).
namespace {
std::atomic<long> gOtherThreadAllocationsBeforeFailure{-1};
std::atomic<size_t> gFailFromSize{0};
std::thread::id gTestThread;
}  // namespace

__attribute__((noinline)) void* operator new(size_t size) {
    const size_t from = gFailFromSize.load(std::memory_order_relaxed);
    if (from != 0 && size >= from) throw std::bad_alloc();
    if (gOtherThreadAllocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
        std::this_thread::get_id() != gTestThread &&
        gOtherThreadAllocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}
#include "tests/support/forwarding_new.h"

namespace {

// The queue is switched on for this program before any drawing is made.
const int gQueueOn = setenv("GBR_ENGINE_QUEUE", "1", 1);

using testsupport::Blank;
using testsupport::Brush;
using testsupport::Drawing;
using testsupport::Pen;

// Far more objects than a drawing stores itself before its thread starts.
constexpr int kObjects = 30000;




// One step of a script: an object to add (with its arrays), maybe turned
// right after; or a new active layer; or a turn of an earlier object.
struct Step {
    enum What { kAdd, kLayer, kTurnEarlier } what = kAdd;
    int32_t kind = 0;
    alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE] = {};
    std::vector<ObjectPoint> points;
    std::vector<uint8_t> types;
    double turn = 0.0;     // kAdd: turned right after when not 0; kTurnEarlier: the angle
    size_t earlier = 0;    // kTurnEarlier: which earlier add
};

template <class T>
void Put(Step& step, const T& record) {
    step.kind = record.header.kind;
    std::memcpy(step.record, &record, sizeof record);
}

// A deterministic mix of every kind with few pens, as files make them;
// with giants, a few contours too large for one batch of the queue.
std::vector<Step> Script(uint32_t seed, int objects, bool giants = true) {
    std::mt19937 random(seed);
    auto coordinate = [&] { return std::uniform_real_distribution<double>(-50.0, 50.0)(random); };
    auto grid = [&] { return std::round(coordinate() * 1000.0) / 1000.0; };
    std::vector<Step> script;
    script.reserve(static_cast<size_t>(objects) + objects / 50);
    for (int i = 0; i < objects; ++i) {
        const uint32_t choice = random() % 100;
        if (choice == 0) {
            Step layer;
            layer.what = Step::kLayer;
            script.push_back(std::move(layer));
        } else if (choice == 1 && i > 10) {
            Step turn;
            turn.what = Step::kTurnEarlier;
            turn.earlier = random() % static_cast<size_t>(i);
            turn.turn = 15.0;
            script.push_back(std::move(turn));
        }
        Step step;
        const uint32_t colour = (random() % 3) * 0x400000u;
        const int32_t width = 1 + static_cast<int32_t>(random() % 4);
        switch (random() % 9) {
            case 0: {
                auto r = Blank<LineObject>(kObjectLine);
                r.p0 = ObjectPoint{grid(), grid(), 0.0, 0};
                r.p1 = ObjectPoint{grid(), grid(), 0.0, 0};
                r.pen = Pen(colour, width);
                Put(step, r);
                break;
            }
            case 1: {
                auto r = Blank<RectangleObject>(kObjectRectangle);
                r.c0 = ObjectPoint{grid(), grid(), 0.0, 0};
                r.c1 = ObjectPoint{grid(), grid(), 0.0, 0};
                r.pen = Pen(colour, 1);
                r.brush = Brush(colour);
                Put(step, r);
                break;
            }
            case 2: {
                auto r = Blank<CircleObject>(kObjectCircle);
                r.centre = ObjectPoint{grid(), grid(), 0.0, 0};
                r.radius = 0.1 + (random() % 50) / 100.0;
                r.pen = Pen(colour, 1);
                r.brush = Brush(colour);
                Put(step, r);
                break;
            }
            case 3: {
                auto r = Blank<ArcObject>(kObjectArc);
                r.centre = ObjectPoint{grid(), grid(), 0.0, 0};
                r.radius = 1.5;
                r.start = static_cast<double>(random() % 360);
                r.sweep = 90.0;
                r.pen = Pen(colour, width);
                Put(step, r);
                break;
            }
            case 4: {
                auto r = Blank<ChordObject>(random() % 2 ? kObjectChord : kObjectPie);
                r.centre = ObjectPoint{grid(), grid(), 0.0, 0};
                r.radius = 2.0;
                r.start = 10.0;
                r.sweep = 200.0;
                r.pen = Pen(colour, 1);
                r.brush = Brush(colour);
                Put(step, r);
                break;
            }
            case 5: {
                // Contours of many sizes, some of them beyond what a batch
                // of the queue holds.
                auto r = Blank<PolygonObject>(kObjectPolygon);
                const size_t count = giants && random() % 200 == 0 ? 3000 : 3 + random() % 60;
                for (size_t p = 0; p < count; ++p) step.points.push_back(ObjectPoint{grid(), grid(), 0.0, 0});
                r.count = static_cast<int32_t>(count);
                r.pen = Pen(colour, 1);
                r.brush = Brush(colour);
                r.closed = 1;
                Put(step, r);
                break;
            }
            case 6: {
                // Points off the reader's grid, with z and flags: stored whole.
                auto r = Blank<PolylineObject>(kObjectPolyline);
                const size_t count = 2 + random() % 8;
                for (size_t p = 0; p < count; ++p)
                    step.points.push_back(ObjectPoint{coordinate(), coordinate(), 0.25, static_cast<int32_t>(p % 2)});
                r.count = static_cast<int32_t>(count);
                r.pen = Pen(colour, width);
                Put(step, r);
                break;
            }
            case 7: {
                auto r = Blank<PathObject>(kObjectPath);
                const size_t count = 2 + random() % 10;
                for (size_t p = 0; p < count; ++p) {
                    step.points.push_back(ObjectPoint{grid(), grid(), 0.0, 0});
                    step.types.push_back(p == 0 ? uint8_t{kPathMove} : uint8_t{kPathLine});
                }
                r.count = static_cast<int32_t>(count);
                r.pen = Pen(colour, 1);
                Put(step, r);
                break;
            }
            default: {
                auto r = Blank<RoundRectObject>(kObjectRoundRect);
                r.x0 = grid();
                r.y0 = grid();
                r.x1 = r.x0 + 2.0;
                r.y1 = r.y0 + 1.0;
                r.cornerRadius = 0.25;
                r.pen = Pen(colour, 1);
                Put(step, r);
                break;
            }
        }
        if (random() % 10 == 0 && step.kind != kObjectPolyline && step.kind != kObjectPath)
            step.turn = static_cast<double>(random() % 8) * 30.0 + 7.0;
        script.push_back(std::move(step));
    }
    return script;
}

// The record of a step with its arrays attached.
void Attach(Step& step) {
    if (step.points.empty()) return;
    PolylineObject shape;
    std::memcpy(&shape, step.record, sizeof shape);
    shape.points = step.points.data();
    std::memcpy(step.record, &shape, sizeof shape);
    if (step.kind == kObjectPath) {
        PathObject path;
        std::memcpy(&path, step.record, sizeof path);
        path.types = step.types.data();
        std::memcpy(step.record, &path, sizeof path);
    }
}

LayerReference NewLayer(DrawingHandle* drawing) {
    LayerDescriptor descriptor{};
    descriptor.size = sizeof descriptor;
    descriptor.name[0] = 'L';
    descriptor.visible = 1;
    LayerReference layer{-1, 0};
    EXPECT_EQ(VectorAddLayer(drawing, &descriptor, &layer, 0), 1);
    EXPECT_EQ(VectorSetActiveLayer(drawing, &layer), 1);
    return layer;
}

// Runs a script on a drawing. With readEveryStep, every call is followed by
// reads that need every object stored. Returns the references of the adds.
std::vector<ObjectReference> RunScript(DrawingHandle* drawing, std::vector<Step>& script, bool readEveryStep) {
    std::vector<ObjectReference> added;
    NewLayer(drawing);
    int32_t count = 0;
    int32_t lastKind = 0;
    for (Step& step : script) {
        if (step.what == Step::kLayer) {
            NewLayer(drawing);
        } else if (step.what == Step::kTurnEarlier) {
            ObjectPoint turn{0.0, 0.0, step.turn, 0};
            EXPECT_EQ(VectorRotateObject(drawing, &turn, &added[step.earlier], 0, 1), 1);
        } else {
            Attach(step);
            ObjectReference reference{};
            const int32_t status = VectorAddObject(drawing, nullptr, step.kind, step.record, &reference);
            EXPECT_EQ(status, 1);
            if (status != 1) break;
            ++count;
            added.push_back(reference);
            // A turn makes rectangles polygons and rounded rectangles paths.
            lastKind = step.kind == kObjectChord ? kObjectPie : step.kind;
            if (step.turn != 0.0 && lastKind == kObjectRectangle) lastKind = kObjectPolygon;
            if (step.turn != 0.0 && lastKind == kObjectRoundRect) lastKind = kObjectPath;
            if (step.turn != 0.0) {
                ObjectPoint turn{0.0, 0.0, step.turn, 0};
                EXPECT_EQ(VectorRotateObject(drawing, &turn, &reference, 0, 1), 1);
            }
        }
        if (readEveryStep) {
            EXPECT_EQ(VectorObjectCount(drawing), count);
            if (!added.empty()) {
                // The last object added reads back at once.
                ObjectEntry entry{static_cast<int32_t>(sizeof(ObjectEntry)), 0, added.back().layer, added.back().object};
                alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE] = {};
                EXPECT_EQ(VectorGetObjectData(drawing, &entry, lastKind, record), 1);
                VectorFreeObjectData(lastKind, record);
            }
        }
    }
    return added;
}

TEST(VectorQueue, ObjectsAddedInBulkAreWhatAddingOneAtATimeGives) {
    gTestThread = std::this_thread::get_id();
    std::vector<Step> script = Script(7, kObjects);
    Drawing free, stepped;
    std::vector<ObjectReference> added = RunScript(free.get(), script, false);
    RunScript(stepped.get(), script, true);
    ASSERT_EQ(static_cast<int>(added.size()), kObjects);
    EXPECT_EQ(VectorObjectCount(free.get()), kObjects);
    EXPECT_EQ(VectorStoredBytes(free.get()), VectorStoredBytes(stepped.get()));
    const std::string dump = testsupport::DumpDrawing(free.get());
    EXPECT_TRUE(dump == testsupport::DumpDrawing(stepped.get())) << "the drawings differ";

    // Objects left unturned hold what was given: the points of every
    // contour, the ends of every line.
    std::vector<bool> turned(added.size(), false);
    size_t index = 0;
    for (const Step& step : script) {
        if (step.what == Step::kTurnEarlier) turned[step.earlier] = true;
        if (step.what != Step::kAdd) continue;
        if (step.turn != 0.0) turned[index] = true;
        ++index;
    }
    index = 0;
    size_t checked = 0;
    for (const Step& step : script) {
        if (step.what != Step::kAdd) continue;
        const ObjectReference reference = added[index];
        if (turned[index++]) continue;
        ObjectEntry entry{static_cast<int32_t>(sizeof(ObjectEntry)), 0, reference.layer, reference.object};
        alignas(8) uint8_t record[OBJECT_RECORD_MAX_SIZE] = {};
        const int32_t fetchKind = step.kind == kObjectChord ? kObjectPie : step.kind;
        ASSERT_EQ(VectorGetObjectData(free.get(), &entry, fetchKind, record), 1);
        if (step.kind == kObjectLine) {
            LineObject given, got;
            std::memcpy(&given, step.record, sizeof given);
            std::memcpy(&got, record, sizeof got);
            // Packed records: the values are copied out before comparing.
            const double ends[4] = {got.p0.x, got.p0.y, got.p1.x, got.p1.y};
            const double givenEnds[4] = {given.p0.x, given.p0.y, given.p1.x, given.p1.y};
            EXPECT_EQ(std::memcmp(ends, givenEnds, sizeof ends), 0);
            ++checked;
        } else if (!step.points.empty()) {
            PolylineObject got;
            std::memcpy(&got, record, sizeof got);
            ASSERT_EQ(got.count, static_cast<int32_t>(step.points.size()));
            EXPECT_EQ(std::memcmp(got.points, step.points.data(), step.points.size() * sizeof(ObjectPoint)), 0);
            if (step.kind == kObjectPath) {
                PathObject path;
                std::memcpy(&path, record, sizeof path);
                EXPECT_EQ(std::memcmp(path.types, step.types.data(), step.types.size()), 0);
            }
            ++checked;
        }
        VectorFreeObjectData(fetchKind, record);
    }
    EXPECT_GT(checked, static_cast<size_t>(kObjects / 3));
}

TEST(VectorQueue, CopiesAndEnumerationSeeEveryObjectAddedBefore) {
    gTestThread = std::this_thread::get_id();
    std::vector<Step> script = Script(11, 12000);
    Drawing drawing, copy;
    RunScript(drawing.get(), script, false);
    // Straight after the last add, with objects still waiting.
    ASSERT_EQ(VectorCopy(copy.get(), drawing.get(), 0), 1);
    EXPECT_EQ(VectorObjectCount(copy.get()), 12000);
    int32_t seen = 0;
    auto count = [](DrawingHandle*, const ObjectEntry*, void* user) -> int32_t {
        ++*static_cast<int32_t*>(user);
        return 1;
    };
    EXPECT_EQ(VectorEnumObjects(drawing.get(), count, &seen, 0), 1);
    EXPECT_EQ(seen, 12000);
    EXPECT_TRUE(testsupport::DumpDrawing(copy.get()) == testsupport::DumpDrawing(drawing.get()));
    // Both drawings go on adding to their shared layers, each to its own.
    Step extra = Script(12, 1)[0];
    Attach(extra);
    for (int i = 0; i < 6000; ++i) {
        ASSERT_EQ(VectorAddObject(copy.get(), nullptr, extra.kind, extra.record, nullptr), 1);
    }
    EXPECT_EQ(VectorObjectCount(copy.get()), 18000);
    EXPECT_EQ(VectorObjectCount(drawing.get()), 12000);
}

// The limit refuses the same object, with the same bytes stored, whether
// or not objects wait to be stored when it is reached.
TEST(VectorQueue, StorageLimitRefusesWhereItWouldOneObjectAtATime) {
    gTestThread = std::this_thread::get_id();
    // No giant contours: they would settle the queue now and then, and the
    // limit must hold over long runs of queued objects.
    std::vector<Step> script = Script(3, kObjects, false);
    for (size_t limit : {size_t{200} << 10, size_t{900} << 10, size_t{3} << 20}) {
        SCOPED_TRACE(limit);
        const size_t before = VectorSetStorageLimit(limit);
        auto fill = [&](bool readEveryStep, size_t& stored) {
            Drawing drawing;
            NewLayer(drawing.get());
            int accepted = 0;
            for (Step& step : script) {
                if (step.what != Step::kAdd) continue;
                Attach(step);
                const int32_t status = VectorAddObject(drawing.get(), nullptr, step.kind, step.record, nullptr);
                if (status != 1) {
                    EXPECT_EQ(status, VECTOR_E_NOMEM);
                    break;
                }
                ++accepted;
                if (readEveryStep) VectorStoredBytes(drawing.get());
            }
            EXPECT_EQ(VectorObjectCount(drawing.get()), accepted);
            stored = VectorStoredBytes(drawing.get());
            return accepted;
        };
        size_t storedFree = 0, storedStepped = 0;
        const int acceptedFree = fill(false, storedFree);
        const int acceptedStepped = fill(true, storedStepped);
        EXPECT_EQ(acceptedFree, acceptedStepped);
        EXPECT_EQ(storedFree, storedStepped);
        EXPECT_LT(acceptedFree, kObjects) << "the limit was never reached";
        VectorSetStorageLimit(before);
    }
}

// One failed allocation on the storing thread: the object is stored by the
// next call instead, and nothing is lost.
TEST(VectorQueue, StoringThreadOutOfMemoryOnceLosesNothing) {
    gTestThread = std::this_thread::get_id();
    std::vector<Step> script = Script(5, kObjects);
    for (long after : {0L, 3L, 200L}) {
        SCOPED_TRACE(after);
        Drawing failing, reference;
        gOtherThreadAllocationsBeforeFailure = after;
        RunScript(failing.get(), script, false);
        EXPECT_EQ(VectorResetScale(failing.get(), nullptr), 1);
        EXPECT_LT(gOtherThreadAllocationsBeforeFailure.load(), 0) << "no allocation failed";
        gOtherThreadAllocationsBeforeFailure = -1;
        RunScript(reference.get(), script, true);
        EXPECT_TRUE(testsupport::DumpDrawing(failing.get()) == testsupport::DumpDrawing(reference.get()));
    }
}

// No memory at all for new storage: objects are lost, and the drawing says
// so from then on instead of passing for complete.
TEST(VectorQueue, ObjectsThatCannotBeStoredAreReportedNotDropped) {
    gTestThread = std::this_thread::get_id();
    std::vector<Step> script = Script(9, kObjects);
    Drawing drawing, copy;
    NewLayer(drawing.get());
    int accepted = 0;
    int32_t status = 1;
    for (Step& step : script) {
        if (step.what != Step::kAdd) continue;
        Attach(step);
        // From the 8000th object on, no arena chunk can be had.
        if (accepted == 8000) gFailFromSize = 1024;
        status = VectorAddObject(drawing.get(), nullptr, step.kind, step.record, nullptr);
        if (status != 1) break;
        ++accepted;
    }
    const int32_t reset = VectorResetScale(drawing.get(), nullptr);
    const int32_t stored = VectorObjectCount(drawing.get());
    gFailFromSize = 0;
    ASSERT_LT(stored, accepted + 1);
    if (status == 1) {
        EXPECT_EQ(reset, VECTOR_E_NOMEM) << "objects were lost without a word";
    }
    if (stored < accepted) {
        EXPECT_EQ(reset, VECTOR_E_NOMEM);
        EXPECT_EQ(VectorCopy(copy.get(), drawing.get(), 0), VECTOR_E_NOMEM);
        auto one = [](DrawingHandle*, const ObjectEntry*, void*) -> int32_t { return 1; };
        EXPECT_EQ(VectorEnumObjects(drawing.get(), one, nullptr, 0), VECTOR_E_NOMEM);
        Step more = Script(1, 1)[0];
        Attach(more);
        EXPECT_EQ(VectorAddObject(drawing.get(), nullptr, more.kind, more.record, nullptr), VECTOR_E_NOMEM);
    }
    EXPECT_EQ(status, VECTOR_E_NOMEM) << "no add was refused although no chunk could be had";
}

}  // namespace
