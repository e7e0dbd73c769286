// Bitmap mode: the painting of a parsed drawing into a bitmap and the
// delivery of its rows to the host's callback, last row first.
//
// DeliverRows and RenderToBitmap are tested directly on bitmaps and drawings
// built here; fltLoad in bitmap mode is tested on Gerber text, which needs a
// reader that draws.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Common/gerber.h"
#include "host/filter.h"
#include "support/filtersupport.h"

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

namespace {

constexpr uintptr_t kArgument = 0xA11CE;
constexpr uint32_t kDark = 200;

// Records every RowCallback call; returns stopValue at row index stopAt.
struct Delivery {
    struct Call {
        uintptr_t arg;
        BitmapRecord* caller;
        std::vector<uint8_t> row;
        int32_t flags, index, count;
    };
    std::vector<Call> calls;
    size_t rowBytes = 0;
    int32_t stopAt = -1;
    int32_t stopValue = 0;

    std::vector<int32_t> Flags() const {
        std::vector<int32_t> flags;
        for (const Call& call : calls) flags.push_back(call.flags);
        return flags;
    }
    std::vector<int32_t> Indices() const {
        std::vector<int32_t> indices;
        for (const Call& call : calls) indices.push_back(call.index);
        return indices;
    }
};

int32_t Receive(uintptr_t arg, BitmapRecord* caller, uint8_t* row, int32_t flags, int32_t index, int32_t count,
                uintptr_t user) {
    auto* delivery = reinterpret_cast<Delivery*>(user);
    delivery->calls.push_back({arg, caller, std::vector<uint8_t>(row, row + delivery->rowBytes), flags, index, count});
    return index == delivery->stopAt ? delivery->stopValue : 1;
}

// A kernel bitmap of the given size whose row r (bottom-up) holds the byte
// 10 * (r + 1) throughout.
class PatternBitmap {
public:
    PatternBitmap(int32_t width, int32_t rows) {
        std::memset(&bitmap_, 0, sizeof bitmap_);
        EXPECT_EQ(BitmapInit(&bitmap_, sizeof bitmap_, width, rows, 24), 1);
        EXPECT_EQ(BitmapAllocate(&bitmap_, 1), 1);
        for (int32_t r = 0; r < rows; r++) {
            std::memset(bitmap_.data.pixels + static_cast<size_t>(r) * bitmap_.bytesPerLine, 10 * (r + 1),
                        bitmap_.bytesPerLine);
        }
    }
    ~PatternBitmap() { BitmapFree(&bitmap_); }
    BitmapRecord* get() { return &bitmap_; }

private:
    BitmapRecord bitmap_;
};

TEST(DeliverRows, FlagsIndicesAndRowOrder) {
    struct Case {
        int32_t rows;
        std::vector<int32_t> flags;
    };
    const Case cases[] = {
        {1, {15}},
        {2, {7, 11}},
        {3, {7, 3, 11}},
        {5, {7, 3, 3, 3, 11}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows");
        KernelLeakCheck leaks;
        PatternBitmap bitmap(3, c.rows);  // 9 bytes a line, padded to 12
        BitmapRecord caller{};
        Delivery delivery;
        delivery.rowBytes = static_cast<size_t>(bitmap.get()->bytesPerLine);
        ASSERT_EQ(delivery.rowBytes, 12u);
        const int32_t status =
            gbr::DeliverRows(bitmap.get(), kArgument, &caller, Receive, reinterpret_cast<uintptr_t>(&delivery));
        EXPECT_EQ(status, 1);
        EXPECT_EQ(delivery.Flags(), c.flags);
        ASSERT_EQ(delivery.calls.size(), static_cast<size_t>(c.rows));
        for (int32_t i = 0; i < c.rows; i++) {
            const Delivery::Call& call = delivery.calls[static_cast<size_t>(i)];
            EXPECT_EQ(call.index, i);
            EXPECT_EQ(call.count, 1);
            EXPECT_EQ(call.arg, kArgument);
            EXPECT_EQ(call.caller, &caller);
            // Row index i carries the bitmap's row rows - 1 - i, all of it.
            const uint8_t expected = static_cast<uint8_t>(10 * (c.rows - i));
            EXPECT_EQ(call.row, std::vector<uint8_t>(delivery.rowBytes, expected)) << "index " << i;
        }
        EXPECT_EQ(bitmap.get()->accessCount, 0) << "the row reads are bracketed";
    }
}

// Any result other than 1 ends the delivery and becomes its result.
TEST(DeliverRows, CallbackEndsTheDelivery) {
    struct Case {
        int32_t stopAt, stopValue;
        size_t calls;
    };
    const Case cases[] = {{1, 0, 2}, {0, -7, 1}, {2, 2, 3}, {1, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("returns " + std::to_string(c.stopValue) + " at row " + std::to_string(c.stopAt));
        KernelLeakCheck leaks;
        PatternBitmap bitmap(2, 3);
        Delivery delivery;
        delivery.rowBytes = static_cast<size_t>(bitmap.get()->bytesPerLine);
        delivery.stopAt = c.stopAt;
        delivery.stopValue = c.stopValue;
        EXPECT_EQ(gbr::DeliverRows(bitmap.get(), kArgument, nullptr, Receive, reinterpret_cast<uintptr_t>(&delivery)),
                  c.stopValue);
        EXPECT_EQ(delivery.calls.size(), c.calls);
        EXPECT_EQ(bitmap.get()->accessCount, 0);
    }
}

TEST(DeliverRows, RowBufferAllocationFailure) {
    KernelLeakCheck leaks;
    PatternBitmap bitmap(2, 3);
    Delivery delivery;
    delivery.rowBytes = static_cast<size_t>(bitmap.get()->bytesPerLine);
    KernelFailAllocation(1, 0);
    const int32_t status =
        gbr::DeliverRows(bitmap.get(), kArgument, nullptr, Receive, reinterpret_cast<uintptr_t>(&delivery));
    KernelClearFaults();
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(delivery.calls.empty());
    EXPECT_EQ(bitmap.get()->accessCount, 0);
}

// ---- RenderToBitmap on a drawing built with the engine ---------------------------

ObjectPoint Pt(double x, double y) { return ObjectPoint{x, y, 0.0, 0}; }

// A parse context that owns a drawing, as bitmap mode's parse leaves it,
// holding a clear square (0, 0)-(10, 10) that fixes the extent and the
// objects a test adds.
class OwnedContext {
public:
    OwnedContext() {
        context_.ownsDrawing = 1;
        context_.emitObjects = 1;
        context_.drawing = static_cast<DrawingHandle*>(KernelAlloc(sizeof(DrawingHandle), 1, __LINE__, "bitmap_test"));
        std::memset(context_.drawing, 0, sizeof(DrawingHandle));
        EXPECT_EQ(VectorInit(context_.drawing), 1);
        LayerDescriptor layer{};
        layer.size = sizeof layer;
        layer.visible = 1;
        LayerReference reference{};
        EXPECT_EQ(VectorAddLayer(context_.drawing, &layer, &reference, 4), 1);
        EXPECT_EQ(VectorSetActiveLayer(context_.drawing, &reference), 1);
        Rectangle(0, 0, 10, 10, 0);
    }
    // RenderToBitmap tears the context down; a test that does not call it
    // releases the drawing here.
    ~OwnedContext() {
        if (!handedOver_) gbr::ParserTeardown(context_);
    }
    gbr::ParserContext& HandOver() {
        handedOver_ = true;
        return context_;
    }

    void Rectangle(double x0, double y0, double x1, double y1, uint32_t color) {
        RectangleObject r;
        std::memset(&r, 0, sizeof r);
        r.header.size = sizeof r;
        r.header.kind = kObjectRectangle;
        r.c0 = Pt(x0, y0);
        r.c1 = Pt(x1, y1);
        r.pen.size = 64;
        r.pen.width1 = 1;
        r.pen.color = color;
        r.brush.size = 176;
        r.brush.color = color;
        EXPECT_EQ(VectorAddObject(context_.drawing, nullptr, kObjectRectangle, &r, nullptr), 1);
    }
    void Circle(double x, double y, double radius, uint32_t color) {
        CircleObject c;
        std::memset(&c, 0, sizeof c);
        c.header.size = sizeof c;
        c.header.kind = kObjectCircle;
        c.centre = Pt(x, y);
        c.radius = radius;
        c.pen.size = 64;
        c.pen.width1 = 1;
        c.pen.color = color;
        c.brush.size = 176;
        c.brush.color = color;
        EXPECT_EQ(VectorAddObject(context_.drawing, nullptr, kObjectCircle, &c, nullptr), 1);
    }

private:
    gbr::ParserContext context_{};
    bool handedOver_ = false;
};

struct BitmapRun {
    LoadRequest request;
    BitmapRecord caller;
    ResolutionRecord resolution{0, 300, 600, 0};
    Delivery delivery;

    BitmapRun(int32_t width, int32_t height) {
        std::memset(&request, 0, sizeof request);
        std::memset(&caller, 0, sizeof caller);
        caller.hostWord52 = 77;
        request.bitmap = &caller;
        request.rowCallback = Receive;
        request.userValue = reinterpret_cast<uintptr_t>(&delivery);
        request.callbackArg = kArgument;
        request.width = width;
        request.height = height;
        request.mode = LOAD_MODE_BITMAP;
        request.resolution = &resolution;
        // Three bytes a pixel, lines padded to 4 bytes.
        delivery.rowBytes = static_cast<size_t>(((24 * width + 31) >> 3) & ~3);
    }
    // The colour 0x00BBGGRR of pixel x in the row delivered at index i.
    uint32_t At(size_t i, int32_t x) const {
        const std::vector<uint8_t>& row = delivery.calls.at(i).row;
        const uint8_t* bgr = row.data() + 3 * x;
        return static_cast<uint32_t>(bgr[2]) | (static_cast<uint32_t>(bgr[1]) << 8) |
               (static_cast<uint32_t>(bgr[0]) << 16);
    }
};

// The top half of the drawing is dark: the host receives the picture from
// its top line down, and the caller's record is marked.
TEST(RenderToBitmap, PaintsAndDeliversTopLineFirst) {
    KernelLeakCheck leaks;
    OwnedContext owned;
    owned.Rectangle(0, 6, 10, 10, kDark);  // device rows 0 to 1.6, outlined to 2.1
    BitmapRun run(4, 4);
    EXPECT_EQ(gbr::RenderToBitmap(run.request, owned.HandOver()), 1);
    EXPECT_EQ(run.delivery.Flags(), (std::vector<int32_t>{7, 3, 3, 11}));
    EXPECT_EQ(run.delivery.Indices(), (std::vector<int32_t>{0, 1, 2, 3}));
    ASSERT_EQ(run.delivery.calls.size(), 4u);
    for (int32_t x = 0; x < 4; x++) {
        EXPECT_EQ(run.At(0, x), kDark);
        EXPECT_EQ(run.At(1, x), kDark);
        EXPECT_EQ(run.At(2, x), 0u);
        EXPECT_EQ(run.At(3, x), 0u);
    }
    EXPECT_EQ(run.caller.hostWord52, 1);
    EXPECT_EQ(run.caller.xResolution, 300);
    EXPECT_EQ(run.caller.yResolution, 600);
}

// The request's painting option reaches the painter: a disc's edge blends
// only when it is 1.
TEST(RenderToBitmap, PaintingOptionChoosesAntialiasing) {
    for (int32_t option : {0, 1, 2}) {
        SCOPED_TRACE("painting option " + std::to_string(option));
        KernelLeakCheck leaks;
        OwnedContext owned;
        owned.Circle(5, 5, 4.3, kDark);
        BitmapRun run(24, 24);
        run.request.paintOption = option;
        ASSERT_EQ(gbr::RenderToBitmap(run.request, owned.HandOver()), 1);
        std::set<uint32_t> colours;
        for (size_t i = 0; i < run.delivery.calls.size(); i++) {
            for (int32_t x = 0; x < 24; x++) colours.insert(run.At(i, x));
        }
        if (option == 1) {
            EXPECT_GT(colours.size(), 2u);
        } else {
            EXPECT_EQ(colours, (std::set<uint32_t>{0u, kDark}));
        }
    }
}

TEST(RenderToBitmap, ZeroRowsMakeNoCall) {
    KernelLeakCheck leaks;
    OwnedContext owned;
    BitmapRun run(5, 0);
    EXPECT_EQ(gbr::RenderToBitmap(run.request, owned.HandOver()), 1);
    EXPECT_TRUE(run.delivery.calls.empty());
    EXPECT_EQ(run.caller.hostWord52, 1);
}

// Every failure releases the context's drawing and everything allocated on
// the way, and makes no callback unless the callback itself failed.
TEST(RenderToBitmap, FailuresReleaseEverything) {
    // How many tracked allocations a whole run makes: the row buffer is the
    // last of them, the bitmap record the first.
    long made = 0;
    {
        KernelLeakCheck leaks;
        OwnedContext owned;
        BitmapRun run(3, 3);
        const long before = KernelAllocationCount();
        ASSERT_EQ(gbr::RenderToBitmap(run.request, owned.HandOver()), 1);
        made = KernelAllocationCount() - before;
        ASSERT_EQ(made, 2) << "the bitmap record and the row buffer";
    }
    struct Case {
        const char* name;
        int32_t width, height;
        long failAllocation;  // 0: none
        int32_t stopAt;       // the callback returns 0 at this row; -1: never
        int32_t status;
        size_t calls;
        bool callerMarked;
    };
    const Case cases[] = {
        {"bitmap too large for the kernel", 100000, 100000, 0, -1, KERNEL_E_LIMIT, 0, false},
        {"bitmap record", 3, 3, 1, -1, -1, 0, false},
        {"row buffer", 3, 3, made, -1, -1, 0, true},
        {"callback stops at the second row", 3, 3, 0, 1, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        OwnedContext owned;
        BitmapRun run(c.width, c.height);
        run.delivery.stopAt = c.stopAt;
        if (c.failAllocation) KernelFailAllocation(c.failAllocation, 0);
        const int32_t status = gbr::RenderToBitmap(run.request, owned.HandOver());
        KernelClearFaults();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(run.delivery.calls.size(), c.calls);
        EXPECT_EQ(run.caller.hostWord52, c.callerMarked ? 1 : 77);
    }
}

// ---- fltLoad in bitmap mode ---------------------------------------------------------

// Two flashes of a square aperture, 0.1 inch apart.
const char* const kDrawingFile =
    "G04 two square flashes*\n%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0.050X0.050*%\nG54D10*\nX0Y0D03*\nX1000Y1000D03*\nM02*\n";

// fltLoad reaches the bitmap path only for a file that draws. Until the
// reader draws flashes the tests below skip.
bool ReaderDraws(const std::string& path) {
    Drawing drawing;
    return testsupport::LoadIntoDrawing(path, drawing.get()) == 1 && VectorObjectCount(drawing.get()) > 0;
}

#define SKIP_UNLESS_READER_DRAWS(path)                                                                            \
    do {                                                                                                          \
        if (!ReaderDraws(path)) {                                                                                 \
            GTEST_SKIP() << "the reader draws nothing from aperture flashes yet (AD and D03 are not built), so " \
                            "fltLoad never reaches bitmap mode";                                                  \
        }                                                                                                         \
    } while (0)

class BitmapLoad : public ::testing::Test {
protected:
    TempFile file_{kDrawingFile};
};

TEST_F(BitmapLoad, RowFlagsAndOrder) {
    SKIP_UNLESS_READER_DRAWS(file_.path());
    struct Case {
        int32_t width, height;
        std::vector<int32_t> flags;
    };
    const Case cases[] = {{7, 1, {15}}, {7, 3, {7, 3, 11}}, {7, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows");
        KernelLeakCheck leaks;
        BitmapRun run(c.width, c.height);
        run.request.fileName = file_.path().c_str();
        EXPECT_EQ(fltLoad(&run.request), 1);
        EXPECT_EQ(run.delivery.Flags(), c.flags);
        std::vector<int32_t> indices;
        for (int32_t i = 0; i < c.height; i++) indices.push_back(i);
        EXPECT_EQ(run.delivery.Indices(), indices);
        for (const Delivery::Call& call : run.delivery.calls) {
            EXPECT_EQ(call.count, 1);
            EXPECT_EQ(call.arg, kArgument);
            EXPECT_EQ(call.caller, &run.caller);
        }
        EXPECT_EQ(run.caller.hostWord52, 1);
        EXPECT_EQ(run.caller.xResolution, 300);
        EXPECT_EQ(run.caller.yResolution, 600);
    }
}

TEST_F(BitmapLoad, PaintsTheFlashes) {
    SKIP_UNLESS_READER_DRAWS(file_.path());
    KernelLeakCheck leaks;
    BitmapRun run(30, 30);
    run.request.fileName = file_.path().c_str();
    ASSERT_EQ(fltLoad(&run.request), 1);
    ASSERT_EQ(run.delivery.calls.size(), 30u);
    // The flashes sit at the bottom left and the top right corners.
    EXPECT_NE(run.At(29, 1), 0u) << "bottom left";
    EXPECT_NE(run.At(0, 28), 0u) << "top right";
    EXPECT_EQ(run.At(0, 1), 0u) << "top left";
    EXPECT_EQ(run.At(29, 28), 0u) << "bottom right";
}

TEST_F(BitmapLoad, FailuresLeaveNothingLive) {
    SKIP_UNLESS_READER_DRAWS(file_.path());
    // The row buffer is the last tracked allocation of a load.
    long made = 0;
    {
        KernelLeakCheck leaks;
        BitmapRun run(3, 3);
        run.request.fileName = file_.path().c_str();
        const long before = KernelAllocationCount();
        ASSERT_EQ(fltLoad(&run.request), 1);
        made = KernelAllocationCount() - before;
    }
    struct Case {
        const char* name;
        int32_t width, height;
        long failAllocation;
        int32_t stopAt;
        int32_t status;
        size_t calls;
    };
    const Case cases[] = {
        {"bitmap too large for the kernel", 100000, 100000, 0, -1, KERNEL_E_LIMIT, 0},
        {"row buffer", 3, 3, made, -1, -1, 0},
        {"callback stops at the second row", 3, 3, 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        BitmapRun run(c.width, c.height);
        run.request.fileName = file_.path().c_str();
        run.delivery.stopAt = c.stopAt;
        if (c.failAllocation) KernelFailAllocation(c.failAllocation, 0);
        const int32_t status = fltLoad(&run.request);
        KernelClearFaults();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(run.delivery.calls.size(), c.calls);
    }
}

// Drawings whose extent has no width or no height: a flash of a rectangle
// 0 wide, and a lone vertical stroke. The picture is painted in full, with
// the artwork on the view's middle column.
TEST(BitmapLoadOfADegenerateExtent, PaintsEveryRowAroundTheMiddle) {
    const char* const files[] = {
        "%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0X1*%\nD10*\nX0Y0D03*\nM02*\n",
        "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,1*%\nD10*\nX0Y0D02*\nX0Y10000D01*\nM02*\n",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        KernelLeakCheck leaks;
        TempFile file(text);
        BitmapRun run(21, 21);
        run.request.fileName = file.path().c_str();
        ASSERT_EQ(fltLoad(&run.request), 1);
        ASSERT_EQ(run.delivery.calls.size(), 21u);
        EXPECT_NE(run.At(10, 10), 0u) << "the artwork in the middle";
        EXPECT_EQ(run.At(10, 0), 0u) << "nothing at the left edge";
        EXPECT_EQ(run.At(10, 20), 0u) << "nothing at the right edge";
    }
}

// A file that draws nothing never reaches the bitmap: 0, and no callback.
TEST(BitmapLoadWithoutDrawing, ReturnsZeroWithoutACall) {
    KernelLeakCheck leaks;
    TempFile file("G04 nothing to draw*\n%FSLAX24Y24*%\n%MOIN*%\nM02*\n");
    BitmapRun run(4, 4);
    run.request.fileName = file.path().c_str();
    EXPECT_EQ(fltLoad(&run.request), 0);
    EXPECT_TRUE(run.delivery.calls.empty());
    EXPECT_EQ(run.caller.hostWord52, 77);
}

}  // namespace
