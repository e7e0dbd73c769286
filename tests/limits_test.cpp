// Small hostile inputs: each asks for far more work or memory than its size
// suggests. Every one must end with a status (the bounds of Common/gerber.h
// turn the impossible ones into -1), release everything, and stay in
// proportion to the input. Whether a case is quick is not asserted: a case
// that is not simply runs into CTest's timeout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/gerber.h"
#include "support/entrypoints.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

const std::string kHead = "%FSLAX24Y24*%%MOIN*%";

std::string Repeat(const std::string& text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; i++) out += text;
    return out;
}

// An aperture of a macro with the given body, flashed once at the origin.
std::string FlashMacro(const std::string& body) {
    return kHead + "%AMSHAPE*" + body + "%%ADD10SHAPE*%D10*X0Y0D03*M02*";
}

// Twenty factors of ten: 1e20 each.
const std::string kE20 = "x100000000000000000000";

struct Case {
    const char* name;
    std::string text;
    int32_t load;     // fltLoad, drawing mode
    int32_t info;     // fltInfo
    long objects;     // objects the drawing load leaves; -1: not checked
    int32_t save = 1; // fltSave of what a drawing load gave
};

std::vector<Case> Cases() {
    return {
        {"polygon aperture of 2e9 vertices", kHead + "%ADD10P,1X2000000000*%D10*X0Y0D03*M02*", -1, -1, 0},
        {"polygon aperture of 3e7 vertices, whose points the kernel would allow",
         kHead + "%ADD10P,1X30000000*%D10*X0Y0D03*M02*", -1, -1, 0},
        {"polygon aperture one vertex beyond the bound", kHead + "%ADD10P,1X1001*%D10*X0Y0D03*M02*", -1, -1, 0},
        {"polygon aperture at the bound", kHead + "%ADD10P,1X1000*%D10*X0Y0D03*M02*", 1, 1, 1},
        {"macro polygon of 3e7 vertices", FlashMacro("5,1,30000000,0,0,1,0*"), -1, -1, 0},
        {"macro polygon at the bound", FlashMacro("5,1,1000,0,0,1,0*"), 1, 1, 1},
        {"outline of 3e7 vertices with two points given", FlashMacro("4,1,30000000,0.1,0,0.2,0,0*"), -1, -1, 0},
        {"outline one vertex beyond the bound", FlashMacro("4,1,10001,0.1,0,0.2,0,0*"), -1, -1, 0},
        {"outline at the bound", FlashMacro("4,1,10000,0.1,0,0.2,0,0*"), 1, 1, 1},
        // Thickness 1e-9 and no gap: the ring radius shrinks by 1e-9 a ring.
        // The information parse counts the rings as the load does.
        {"moire of 2e9 rings a nanometre apart", FlashMacro("6,0,0,2,0.000000001,0,2000000000,0.01,2,0*"), -1, -1, -1},
        {"moire of one ring beyond the bound", FlashMacro("6,0,0,2,0.000000001,0,10001,0.01,2,0*"), -1, -1, -1},
        // Its 10000 circles of distinct sizes need more apertures than the
        // writer has D-codes.
        {"moire at the bound: the rings and the crosshair",
         FlashMacro("6,0,0,2,0.000000001,0,10000,0.01,2,0*"), 1, 1, 10002, -15},
        {"moire whose step is below the radius's precision: one ring",
         FlashMacro("6,0,0,2,0.0000000000000000001,0,2000000000,0.01,2,0*"), 1, 1, 3},
        // 1e300 through macro arithmetic, and beyond the double range.
        {"circle of diameter 1e300 at an offset of 1e300",
         FlashMacro("1,1,1" + Repeat(kE20, 15) + ",1" + Repeat(kE20, 15) + ",0*"), 1, 1, 1},
        {"centre line of 1e300 turned by 45 degrees", FlashMacro("21,1,1" + Repeat(kE20, 15) + ",1,0,0,45*"), 1, 1, 1},
        {"circle at an infinite offset", FlashMacro("1,1,1,1" + Repeat(kE20, 16) + ",0*"), 1, 1, 1},
        {"outline through infinite and NaN points",
         FlashMacro("4,1,3,0,0,1" + Repeat(kE20, 16) + ",0,0,1" + Repeat(kE20, 16) + "-1" + Repeat(kE20, 16) +
                    ",0,0,0,0*"),
         1, 1, 1},
        {"stroke of a 1e20-inch aperture to 1e20 scaled by 1e20",
         kHead + "%SFA99999999999999999999B99999999999999999999*%%ADD10C,100000000000000000000*%D10*"
                 "X0Y0D02*X99999999999999999999Y99999999999999999999D01*M02*",
         1, 1, 1},
    };
}

long ObjectCount(DrawingHandle* drawing) { return static_cast<long>(testsupport::ListObjects(drawing).size()); }

TEST(HostileInput, EachGetsItsStatus) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempFile file(c.text);
        {
            KernelLeakCheck leaks;
            Drawing drawing;
            EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), c.load);
            if (c.objects >= 0) {
                EXPECT_EQ(ObjectCount(drawing.get()), c.objects);
            }
        }
        {
            KernelLeakCheck leaks;
            EXPECT_EQ(testsupport::InfoOf(file.path()).status, c.info);
        }
    }
}

// What a drawing of such numbers gives when it is painted and written.
TEST(HostileInput, HugeAndNonFiniteNumbersPaintAndSave) {
    for (const Case& c : Cases()) {
        if (c.load != 1) continue;
        SCOPED_TRACE(c.name);
        TempFile file(c.text);
        KernelLeakCheck leaks;
        const testsupport::BitmapResult bitmap = testsupport::LoadBitmap(file.path(), 64, 48, 1);
        EXPECT_EQ(bitmap.status, 1);
        EXPECT_EQ(bitmap.rowCount, 48);
        const testsupport::SaveResult saved = testsupport::LoadAndSave(file.path());
        EXPECT_EQ(saved.loadStatus, 1);
        // The writer leaves out what it cannot print; what it writes loads.
        EXPECT_EQ(saved.status, c.save);
        TempFile again(saved.written);
        Drawing reloaded;
        EXPECT_GE(testsupport::LoadIntoDrawing(again.path(), reloaded.get()), 0);
    }
}

// The parse's geometry budget: an aperture of 1000 vertices flashed until
// the budget of the file is spent, each flash costing its operation and its
// vertices. The budget holds whether objects are made or not; fltInfo makes
// none and so shows it without building a drawing of a gigabyte.
TEST(HostileInput, GeometryBudgetEndsTheParse) {
    const std::string start = kHead + "%ADD10P,1X1000*%D10*X0Y0D02*";
    auto file = [&](int64_t flashes) { return start + Repeat("D03*", static_cast<int>(flashes)) + "M02*"; };
    const int64_t perFlash = 1 + gbr::kMaxPolygonVertices;
    int64_t flashes = 0;
    // The file of n flashes: the start, four bytes a flash, "M02*".
    auto size = [&](int64_t n) { return static_cast<int64_t>(start.size()) + 4 * n + 4; };
    while ((flashes + 1) * perFlash <= gbr::GeometryBudgetFor(size(flashes + 1))) flashes++;
    ASSERT_EQ(static_cast<int64_t>(file(flashes).size()), size(flashes));
    KernelLeakCheck leaks;
    TempFile withinFile(file(flashes));
    EXPECT_EQ(testsupport::InfoOf(withinFile.path()).status, 1);
    TempFile beyondFile(file(flashes + 1));
    EXPECT_EQ(testsupport::InfoOf(beyondFile.path()).status, gbr::kStatusGeometryBudget);
}

TEST(HostileInput, TheBudgetGrowsWithTheFile) {
    EXPECT_EQ(gbr::GeometryBudgetFor(0), gbr::kGeometryBudget);
    EXPECT_EQ(gbr::GeometryBudgetFor(-5), gbr::kGeometryBudget);
    EXPECT_EQ(gbr::GeometryBudgetFor(1000), gbr::kGeometryBudget + 1000 * gbr::kGeometryPerByte);
    EXPECT_EQ(gbr::GeometryBudgetFor(INT64_MAX / 2), INT64_MAX);
}

// Small files that multiply what they draw: a polygon of 1000 vertices
// flashed 100000 times from 400 KB (1.6 GB and 1.47 GB written before the
// budget counted operations), a macro of 10000 lines flashed 2000 times (20
// million lines from 250 KB), a thousand apertures of a macro of 20000
// primitives with distinct modifiers merely selected (an instance each,
// about 1 MB apiece), and a
// million polarity commands (a layer of 740 bytes each). Each ends with the
// budget's own status in both kinds of parse, leaving nothing behind. The drawing loads run under
// a storage limit of 256 MB, as the fuzz targets do, so that the test holds
// little even where the budget would allow more.
TEST(HostileInput, SmallFilesThatMultiplyTheirGeometry) {
    std::string lines;
    for (int i = 0; i < 10000; i++)
        lines += "20,1,0.001," + std::to_string(i % 100) + ",0," + std::to_string(i % 97) + ",1,0*";
    // Distinct modifiers (which the body does not use), so that no two
    // apertures share an instance.
    std::string instances = kHead + "%AMBIG*";
    for (int i = 0; i < 20000; i++) instances += "1,1,0.01," + std::to_string(i % 100) + ",0*";
    instances += "%";
    for (int d = 10; d < 1010; d++) instances += "%ADD" + std::to_string(d) + "BIG," + std::to_string(d) + "*%";
    for (int d = 10; d < 1010; d++) instances += "D" + std::to_string(d) + "*";
    instances += "X0Y0D03*M02*";
    // What a drawing load ends with: the budget's status, or -1 where the
    // 256 MB storage limit refuses an object before the budget is spent (the
    // polygons' points take more than the limit within the budget).
    struct Big {
        const char* name;
        std::string text;
        int32_t loadStatus;
    };
    const Big cases[] = {
        {"polygon flashed 100000 times", kHead + "%ADD10P,1X1000*%D10*X0Y0D02*" + Repeat("D03*", 100000) + "M02*",
         -1},
        {"macro of 10000 lines flashed 2000 times",
         kHead + "%AMLINES*" + lines + "%%ADD10LINES*%D10*X0Y0D02*" + Repeat("D03*", 2000) + "M02*",
         gbr::kStatusGeometryBudget},
        {"1000 apertures of a macro of 20000 primitives, distinct modifiers", instances, gbr::kStatusGeometryBudget},
        {"a million polarity commands", kHead + "%ADD10C,0.01*%D10*" + Repeat("%LPD*%", 1000000) + "X0Y0D03*M02*",
         gbr::kStatusGeometryBudget},
    };
    const size_t limit = VectorSetStorageLimit(size_t{256} << 20);
    for (const Big& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.text);
        KernelLeakCheck leaks;
        EXPECT_EQ(testsupport::InfoOf(file.path()).status, gbr::kStatusGeometryBudget);
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), c.loadStatus);
    }
    VectorSetStorageLimit(limit);
}

// Apertures of one macro with the same modifiers share one instance: a
// thousand of them selected cost one instance (they once built 1000, 3.7 GB
// for a macro of 80000 primitives). What each draws is what it would draw
// with an instance of its own (the same file with a macro per aperture),
// also when the owner of the shared instance is redefined (the others keep
// it) and when the macro is redefined (the aperture built last is rebuilt
// from the new text, the others keep the old).
TEST(HostileInput, AperturesOfOneMacroShareItsInstance) {
    std::string many = kHead + "%AMBIG*";
    for (int i = 0; i < 20000; i++) many += "1,1,0.01," + std::to_string(i % 100) + ",0*";
    many += "%";
    for (int d = 10; d < 1010; d++) many += "%ADD" + std::to_string(d) + "BIG,1.5*%";
    for (int d = 10; d < 1010; d++) many += "D" + std::to_string(d) + "*";
    many += "X0Y0D03*M02*";
    {
        TempFile file(many);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), 1);
        EXPECT_EQ(ObjectCount(drawing.get()), 20000);
        EXPECT_EQ(testsupport::InfoOf(file.path()).status, 1);
    }
    struct Pair {
        const char* name;
        std::string shared;
        std::string separate;
    };
    const std::string m1 = "%AMM*1,1,$1,0,0*21,1,0.1,0.02,0,0,$2*%";
    // The same macro under other names: apertures of different names never
    // share.
    const std::string m2 = "%AMMB*1,1,$1,0,0*21,1,0.1,0.02,0,0,$2*%%AMMC*1,1,$1,0,0*21,1,0.1,0.02,0,0,$2*%";
    const Pair pairs[] = {
        {"same and different modifiers",
         m1 + "%ADD10M,0.5X30*%%ADD11M,0.5X30*%%ADD12M,0.2X30*%%ADD13M,0.5X30*%"
              "D10*X0Y0D03*D11*X1000Y0D03*D12*X2000Y0D03*D13*X3000Y0D03*D10*X4000Y0D03*",
         m1 + m2 + "%ADD10M,0.5X30*%%ADD11MB,0.5X30*%%ADD12M,0.2X30*%%ADD13MC,0.5X30*%"
                   "D10*X0Y0D03*D11*X1000Y0D03*D12*X2000Y0D03*D13*X3000Y0D03*D10*X4000Y0D03*"},
        {"the owner redefined",
         m1 + "%ADD10M,0.5X30*%%ADD11M,0.5X30*%%ADD12M,0.5X30*%D10*D11*D12*%ADD10C,0.1*%"
              "D11*X0Y0D03*D12*X1000Y0D03*D10*X2000Y0D03*%ADD11C,0.3*%D12*X3000Y0D03*D11*X4000Y0D03*",
         m1 + m2 + "%ADD10M,0.5X30*%%ADD11MB,0.5X30*%%ADD12MC,0.5X30*%D10*D11*D12*%ADD10C,0.1*%"
                   "D11*X0Y0D03*D12*X1000Y0D03*D10*X2000Y0D03*%ADD11C,0.3*%D12*X3000Y0D03*D11*X4000Y0D03*"},
        {"the macro redefined",
         m1 + "%ADD10M,0.5X30*%%ADD11M,0.5X30*%D10*D11*%AMM*1,1,$1,0.5,0*%"
              "D11*X0Y0D03*D10*X1000Y0D03*",
         m1 + m2 + "%ADD10MB,0.5X30*%%ADD11M,0.5X30*%D10*D11*%AMM*1,1,$1,0.5,0*%"
                   "D11*X0Y0D03*D10*X1000Y0D03*"},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        KernelLeakCheck leaks;
        Drawing shared;
        Drawing separate;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHead + pair.shared + "M02*", shared.get()), 1);
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHead + pair.separate + "M02*", separate.get()), 1);
        EXPECT_GT(ObjectCount(shared.get()), 0);
        EXPECT_EQ(testsupport::DumpDrawing(shared.get()), testsupport::DumpDrawing(separate.get()));
    }
}

// A run of polarity letters is one command: %LP then 5 million "CD" (10 MB)
// once made ten million layers, 7.35 GB in 9.8 s. It is one clear layer.
TEST(HostileInput, ARunOfPolarityLettersIsOneLayer) {
    TempFile file(kHead + "%ADD10C,0.01*%D10*%LP" + Repeat("CD", 5000000) + "*%X0Y0D03*M02*");
    KernelLeakCheck leaks;
    Drawing drawing;
    EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), 1);
    EXPECT_EQ(VectorLayerCount(drawing.get()), 1);
    EXPECT_EQ(ObjectCount(drawing.get()), 1);
    EXPECT_EQ(testsupport::InfoOf(file.path()).status, 1);
}

// Layers count against the engine's storage limit as objects do: a file of
// polarity commands within the geometry budget meets a lowered limit with the
// engine's status in both kinds of parse, and the drawing holds no more
// layers than the limit pays for.
TEST(HostileInput, LayersCountAgainstTheStorageLimit) {
    TempFile file(kHead + "%ADD10C,0.01*%D10*" + Repeat("%LPC*%%LPD*%", 10000) + "X0Y0D03*M02*");
    KernelLeakCheck leaks;
    const size_t limit = VectorSetStorageLimit(size_t{1} << 20);
    {
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), VECTOR_E_NOMEM);
        EXPECT_GT(VectorLayerCount(drawing.get()), 100);
        EXPECT_LT(VectorLayerCount(drawing.get()), 20000);
        EXPECT_LE(VectorStoredBytes(drawing.get()), size_t{1} << 20);
        LayerDescriptor descriptor{};
        descriptor.size = sizeof descriptor;
        LayerReference layer{};
        EXPECT_EQ(VectorAddLayer(drawing.get(), &descriptor, &layer, 0), VECTOR_E_NOMEM);
        // The information parse's own drawing meets the limit too.
        EXPECT_EQ(testsupport::InfoOf(file.path()).status, VECTOR_E_NOMEM);
    }
    VectorSetStorageLimit(limit);
    Drawing drawing;
    EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), 1);
    EXPECT_EQ(VectorLayerCount(drawing.get()), 20000);
    EXPECT_EQ(testsupport::InfoOf(file.path()).status, 1);
}

TEST(HostileInput, ChargeGeometryStopsAtTheBudget) {
    gbr::GraphicsState state;
    gbr::ResetGraphicsState(state, 1);
    EXPECT_TRUE(gbr::ChargeGeometry(state, gbr::kGeometryBudget - 1));
    EXPECT_TRUE(gbr::ChargeGeometry(state, 1));
    EXPECT_TRUE(gbr::ChargeGeometry(state, 0));
    EXPECT_FALSE(gbr::ChargeGeometry(state, 1));
    gbr::ResetGraphicsState(state, 1);
    EXPECT_FALSE(gbr::ChargeGeometry(state, -1));
    EXPECT_FALSE(gbr::ChargeGeometry(state, 1));  // spent: a negative charge is refused for good
    gbr::ResetGraphicsState(state, 1);
    EXPECT_FALSE(gbr::ChargeGeometry(state, INT64_MAX));
}

// Many definitions and selections: the indexes keep each one cheap. Before
// them, the 50000 macro names took a minute and the selections many seconds.
TEST(HostileInput, ManyDefinitionsAndSelections) {
    std::string apertures = kHead;
    for (int d = 10; d <= 9999; d++) apertures += "%ADD" + std::to_string(d) + "C,0.01*%\n";
    apertures += Repeat("D9999*D10*", 100000) + "X0Y0D03*M02*";
    std::string macros = kHead;
    for (int m = 0; m < 50000; m++) macros += "%AMM" + std::to_string(m) + "*1,1,0.01,0,0*%\n";
    // Redefinitions of the first macro, then an aperture of the last.
    macros += Repeat("%AMM0*1,1,0.02,0,0*%\n", 50000) + "%ADD10M49999*%D10*X0Y0D03*M02*";
    for (const std::string& text : {apertures, macros}) {
        TempFile file(text);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), 1);
        EXPECT_EQ(ObjectCount(drawing.get()), 1);
        EXPECT_EQ(testsupport::InfoOf(file.path()).status, 1);
    }
}

// Every fill of 1024 bytes ends inside a block whose '*' is the next fill's
// first byte, so every fill is stepped back across; and a region of a
// million points, whose contour grows 20 points at a time. Both load in
// proportion to their size.
TEST(HostileInput, StepBacksAcrossEveryFillAndALargeRegion) {
    const std::string start = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D02*G04";
    std::string stepBacks = start + std::string(1024 - start.size() - 8, ' ') + "*X1Y1D01";
    const std::string pad(1024 - 1 - 3 - 1 - 7, ' ');
    for (int i = 0; i < 5000; i++) stepBacks += "*G04" + pad + "*X" + std::to_string(i % 2) + "Y1D01";
    stepBacks += "*M02*\n";
    std::string region = kHead + "G36*X0Y0D02*X1Y0D01*";
    for (int i = 2; i <= 1000000; i++) region += "X" + std::to_string(i % 10000) + "Y" + (i / 10000 % 2 ? "5000" : "0") + "*";
    region += "X0Y0D01*G37*M02*";
    struct Big {
        const char* name;
        const std::string& text;
        long objects;
    };
    for (const Big& big : {Big{"step-backs", stepBacks, 5001}, Big{"region", region, 1}}) {
        SCOPED_TRACE(big.name);
        TempFile file(big.text);
        KernelLeakCheck leaks;
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), 1);
        EXPECT_EQ(ObjectCount(drawing.get()), big.objects);
    }
}

// A macro of 1000 circles flashed 3000 times: three million objects from
// 40 KB. The engine refuses objects once the drawing holds its storage limit
// (lowered here to 16 MB), and the load ends with that status; the objects
// stored so far stay in the caller's drawing.
TEST(HostileInput, DrawingStorageLimitEndsTheLoad) {
    std::string body;
    for (int i = 0; i < 1000; i++) body += "1,1,0.01," + std::to_string(i % 37) + "," + std::to_string(i / 37) + "*";
    std::string text = kHead + "%AMMANY*" + body + "%%ADD10MANY*%D10*X0Y0D02*" + Repeat("D03*", 3000) + "M02*";
    TempFile file(text);
    KernelLeakCheck leaks;
    const size_t limit = VectorSetStorageLimit(size_t{16} << 20);
    {
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), VECTOR_E_NOMEM);
        const long objects = ObjectCount(drawing.get());
        EXPECT_GT(objects, 1000);
        EXPECT_LT(objects, 3000000);
        // An object is refused once its record no longer fits in what is
        // left, so the drawing holds at least the limit less one record; the
        // last object stored may take it past by what that object took (at
        // most a chunk of the engine's storage).
        EXPECT_GE(VectorStoredBytes(drawing.get()), (size_t{16} << 20) - sizeof(CircleObject));
        EXPECT_LE(VectorStoredBytes(drawing.get()), (size_t{16} << 20) + (size_t{128} << 10));
        // Nothing more goes in, while another drawing still takes objects.
        CircleObject circle{};
        VectorInitObject(&circle);
        circle.header.size = sizeof circle;
        circle.header.kind = kObjectCircle;
        EXPECT_EQ(VectorAddObject(drawing.get(), nullptr, kObjectCircle, &circle, nullptr), VECTOR_E_NOMEM);
        Drawing other;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHead + "%ADD10C,1*%D10*X0Y0D03*M02*", other.get()), 1);
        EXPECT_GT(VectorStoredBytes(other.get()), 0u);
        // A copy holds what its source holds.
        Drawing copy;
        EXPECT_EQ(VectorCopy(copy.get(), drawing.get(), 0), 1);
        EXPECT_EQ(VectorStoredBytes(copy.get()), VectorStoredBytes(drawing.get()));
    }
    {
        // In bitmap mode the filter's own drawing meets the same limit.
        EXPECT_EQ(testsupport::LoadBitmap(file.path(), 32, 32).status, VECTOR_E_NOMEM);
    }
    // An object whose arrays alone exceed the limit is refused at once.
    {
        Drawing drawing;
        EXPECT_EQ(testsupport::LoadTextIntoDrawing(kHead + "%ADD10C,1*%D10*X0Y0D03*M02*", drawing.get()), 1);
        VectorSetStorageLimit(VectorStoredBytes(drawing.get()) + 1000);
        std::vector<ObjectPoint> points(100);
        PolygonObject polygon{};
        VectorInitObject(&polygon);
        polygon.header.size = sizeof polygon;
        polygon.header.kind = kObjectPolygon;
        polygon.points = points.data();
        polygon.count = static_cast<int32_t>(points.size());
        EXPECT_EQ(VectorAddObject(drawing.get(), nullptr, kObjectPolygon, &polygon, nullptr), VECTOR_E_NOMEM);
        polygon.count = 10;
        EXPECT_EQ(VectorAddObject(drawing.get(), nullptr, kObjectPolygon, &polygon, nullptr), 1);
    }
    VectorSetStorageLimit(limit);
    EXPECT_EQ(VectorStorageLimit(), VECTOR_DEFAULT_STORAGE_LIMIT);
}

// A bitmap the kernel cannot hold is refused with its status before any
// painting.
TEST(HostileInput, BitmapRequestBeyondTheBlockLimit) {
    KernelLeakCheck leaks;
    const std::string demo = testsupport::SourcePath("examples/demo.gbr");
    const testsupport::BitmapResult huge = testsupport::LoadBitmap(demo, 100000, 100000);
    EXPECT_EQ(huge.status, KERNEL_E_LIMIT);
    EXPECT_EQ(huge.rowCount, 0);
    const testsupport::BitmapResult wide = testsupport::LoadBitmap(demo, INT32_MAX, 1);
    EXPECT_LT(wide.status, 0);
    EXPECT_EQ(wide.rowCount, 0);
}

}  // namespace
