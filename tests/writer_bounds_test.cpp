// What a save could not write, counted by kind in the save request, and what
// it may write at most: coordinates a reader takes back in full, and a file
// in proportion to the input the drawing was loaded from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "Common/gerber.h"
#include "support/filtersupport.h"
#include "support/writerboard.h"

using testsupport::KernelLeakCheck;
using namespace writerboard;

namespace {

// The save's status and its unwritten words (slot -> count, zeros left out).
struct SaveResult {
    int32_t status = 0;
    std::map<int32_t, int32_t> unwritten;
    std::string text;
};

SaveResult SaveCounting(DrawingHandle* drawing) {
    TempFile out;
    SaveRequest request;
    std::memset(&request, 0, sizeof request);
    // Whatever a host left in the words, the save fills them.
    for (int32_t& word : request.unwritten) word = 77;
    request.fileName = out.path().c_str();
    request.check = 1;
    request.drawing = drawing;
    SaveResult result;
    result.status = fltSave(&request);
    for (int32_t slot = 0; slot < SAVE_UNWRITTEN_SLOTS; slot++) {
        if (request.unwritten[slot] != 0) result.unwritten[slot] = request.unwritten[slot];
    }
    result.text = out.Read();
    return result;
}

constexpr int32_t Slot(int32_t kind) { return kind - 1; }

struct UnwrittenCase {
    const char* name;
    int32_t geometry;
    Builder build;
    std::map<int32_t, int32_t> unwritten;
};

// Each case draws one line that is written besides what it tests.
TEST(SaveCounts, WhatReachesTheFileAsNothingIsCountedByKind) {
    const ObjectPen none = Pen(0);
    const std::vector<UnwrittenCase> cases = {
        {"a line", DRAWING_GEOMETRY_HOST, [](Board&) {}, {}},
        {"host: a line of no length (written as its move)", DRAWING_GEOMETRY_HOST,
         [](Board& b) { b.Line(3, 3, 3, 3); }, {{Slot(kObjectLine), 1}}},
        {"host: a polyline of one point", DRAWING_GEOMETRY_HOST, [](Board& b) { b.Polyline({Pt(3, 3)}); },
         {{Slot(kObjectPolyline), 1}}},
        {"host: a filled rectangle of no size", DRAWING_GEOMETRY_HOST,
         [](Board& b) { b.Rectangle(3, 3, 3, 3, Pen(1), Solid(kInk)); }, {{Slot(kObjectRectangle), 1}}},
        {"host: a filled rectangle of no width", DRAWING_GEOMETRY_HOST,
         [](Board& b) { b.Rectangle(3, 3, 3, 5, Pen(1), Solid(kInk)); }, {{Slot(kObjectRectangle), 1}}},
        {"host: values that are not finite", DRAWING_GEOMETRY_HOST,
         [](Board& b) {
             b.Line(std::nan(""), 0, 1, 1);
             b.Point(0, INFINITY);
             b.Point(0, -INFINITY);
         },
         {{Slot(kObjectLine), 1}, {Slot(kObjectPoint), 2}}},
        {"exact: a line of no length is drawn", DRAWING_GEOMETRY_EXACT, [](Board& b) { b.Line(3, 3, 3, 3, Pen(1000)); },
         {}},
        {"exact: a filled polygon on one line", DRAWING_GEOMETRY_EXACT,
         [none](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 1), Pt(2, 2), Pt(0, 0)}, none, Solid(kInk)); },
         {{Slot(kObjectPolygon), 1}}},
        {"exact: a clear rectangle of no height", DRAWING_GEOMETRY_EXACT,
         [none](Board& b) { b.Rectangle(0, 2, 5, 2, none, Solid(kPaper)); }, {{Slot(kObjectRectangle), 1}}},
        {"exact: a filled triangle", DRAWING_GEOMETRY_EXACT,
         [none](Board& b) { b.Polygon({Pt(0, 0), Pt(1, 0), Pt(0, 1)}, none, Solid(kInk)); }, {}},
        {"exact: what a group cannot hold", DRAWING_GEOMETRY_EXACT,
         [](Board& b) {
             b.Layer(VECTOR_LAYER_GROUP);
             b.Circle(0, 0, 1, Pen(0), Solid(kInk));
             b.Ellipse(0, 0, 2, 1, Pen(1000), NoFill());
             b.Layer();
         },
         {{Slot(kObjectEllipse), 1}}},
    };
    for (const UnwrittenCase& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        Board board(c.geometry, DRAWING_UNIT_MM);
        c.build(board);
        board.Line(0, 0, 1, 0.5, Pen(c.geometry == DRAWING_GEOMETRY_EXACT ? 100000 : 5));
        const SaveResult saved = SaveCounting(board.get());
        EXPECT_EQ(saved.status, 1);
        EXPECT_EQ(saved.unwritten, c.unwritten);
    }
}

// An exact drawing's coordinates are written in full up to 10^12 units and
// refused beyond (-18), never cut; the host's writer, in host semantics,
// writes every finite value up to 1e300.
TEST(SaveBounds, ExactCoordinatesBeyondWhatAReaderTakesAreRefused) {
    KernelLeakCheck leaks;
    for (double at : {1e11, 1e13}) {
        SCOPED_TRACE(at);
        Board exact(DRAWING_GEOMETRY_EXACT, DRAWING_UNIT_MM);
        exact.Point(at, 0, Pen(1000));
        const SaveResult saved = SaveCounting(exact.get());
        EXPECT_EQ(saved.status, at < 1e12 ? 1 : gbr::kStatusCoordinateRange);
        if (at < 1e12) {
            EXPECT_NE(saved.text.find("X100000000000000000Y0D03*"), std::string::npos);
        }
        Board host;
        host.Point(at, 0);
        EXPECT_EQ(SaveCounting(host.get()).status, 1);
    }
}

// A drawing a load made carries that load's budget: a save may write 8 bytes
// for each unit of it (-19 beyond), and no more polarity changes than a load
// of the file could make layers (-20). A drawing no load made is unbounded.
TEST(SaveBounds, TheFileStaysInProportionToTheInput) {
    KernelLeakCheck leaks;
    struct Case {
        const char* name;
        int64_t budget;
        int32_t flashes;
        bool alternate;  // every other flash clear
        int32_t status;
    };
    const Case cases[] = {
        {"within the allowance", 10000, 1000, false, 1},
        {"beyond the allowance", 1000, 1000, false, gbr::kStatusOutputBudget},
        {"no load made the drawing", 0, 1000, false, 1},
        {"polarity changes a load could take", 1 << 30, 1000, true, 1},
        {"more polarity changes than a load could take", 1 << 30, 200000, true, gbr::kStatusOutputUnloadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board board;
        board.get()->geometryBudget = c.budget;
        for (int32_t i = 0; i < c.flashes; i++) board.Point(0, 0, Pen(1, c.alternate && i % 2 ? kPaper : kInk));
        const SaveResult saved = SaveCounting(board.get());
        EXPECT_EQ(saved.status, c.status);
        if (c.status == gbr::kStatusOutputBudget) {
            EXPECT_LE(saved.text.size(), 8000u);
        }
    }
}

// A save its bounds refuse stops before its objects reach the file: what it
// leaves is the header and the aperture definitions, the beginning of the
// file the same drawing makes without bounds, whichever bound refuses it and
// however much the file would have grown. Where the collecting pass's
// estimate of the output is off the mark, the file is held to its bounds as
// it is written: a save that fits is written whole, one that does not stops
// at its allowance.
TEST(SaveBounds, ARefusedSaveStopsBeforeItsObjects) {
    KernelLeakCheck leaks;
    const std::string head = "%FSLAX24Y24*%%MOIN*%";
    // 2,000 copies of an octagon with a hole: about 200 bytes each. Their
    // steps go down, which a saved step and repeat cannot say: the copies
    // are written out one by one.
    const std::string holes = head + "%ADD10P,0.1X8X0X0.05*%%SRX20Y100I-0.2J-0.2*%D10*X0Y0D03*%SR*%M02*\n";
    // 150,000 dark and 150,000 clear flashes, steps going down.
    const std::string polarity =
        head + "%ADD10C,0.01*%%SRX300Y500I-0.001J-0.001*%%LPD*%D10*X0Y0D03*%LPC*%X0Y0D03*%SR*%M02*\n";
    // 400 arcs of 180 degrees (about 40 bytes each), estimated at 10.
    std::string arcs = head + "%ADD10C,0.01*%D10*G75*";
    for (int i = 0; i < 400; i++) arcs += "X" + std::to_string(i * 100) + "Y0D02*G03X" + std::to_string(i * 100 + 50) + "Y0I25J0D01*";
    arcs += "M02*\n";
    // A region of one circle: a few statements, estimated by its chords.
    const std::string circle = head + "G36*G75*X1000Y0D02*G03X1000Y0I-1000J0D01*G37*M02*\n";
    struct Case {
        const char* name;
        std::string text;
        int32_t geometry;
        int64_t budget;  // 0: the load's
        int32_t status;
        bool rehearsed;  // refused before its objects
    };
    const Case cases[] = {
        {"polygons with holes, exact", holes, DRAWING_GEOMETRY_EXACT, 10000, gbr::kStatusOutputBudget, true},
        {"polygons with holes, host", holes, DRAWING_GEOMETRY_HOST, 10000, gbr::kStatusOutputBudget, true},
        {"polarity changes, exact", polarity, DRAWING_GEOMETRY_EXACT, 0, gbr::kStatusOutputUnloadable, true},
        {"polarity changes, host", polarity, DRAWING_GEOMETRY_HOST, 0, gbr::kStatusOutputUnloadable, true},
        {"arcs longer than estimated", arcs, DRAWING_GEOMETRY_HOST, 1500, gbr::kStatusOutputBudget, false},
        {"a circle shorter than its chords", circle, DRAWING_GEOMETRY_EXACT, 60, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::Drawing drawing;
        ASSERT_EQ(testsupport::LoadTextIntoDrawing(c.text, drawing.get(), c.geometry), 1);
        const int64_t loaded = drawing->geometryBudget;
        drawing->geometryBudget = 0;
        const SaveResult whole = SaveCounting(drawing.get());
        ASSERT_EQ(whole.status, 1);
        const int64_t budget = c.budget > 0 ? c.budget : loaded;
        drawing->geometryBudget = budget;
        const SaveResult bounded = SaveCounting(drawing.get());
        EXPECT_EQ(bounded.status, c.status);
        const int64_t allowance = budget * DRAWING_OUTPUT_BYTES_PER_UNIT;
        EXPECT_LE(static_cast<int64_t>(bounded.text.size()), allowance);
        if (c.status == 1) {
            EXPECT_EQ(bounded.text, whole.text);
        } else {
            EXPECT_EQ(bounded.unwritten, whole.unwritten);
        }
        if (c.rehearsed) {
            // The beginning of the whole file, and its end.
            const std::string trailer = "\r\nM02*\r\n";
            ASSERT_GE(bounded.text.size(), trailer.size());
            const std::string kept = bounded.text.substr(0, bounded.text.size() - trailer.size());
            EXPECT_EQ(bounded.text.substr(kept.size()), trailer);
            EXPECT_EQ(whole.text.compare(0, kept.size(), kept), 0);
            EXPECT_EQ(bounded.text.find("D03*"), std::string::npos) << bounded.text;
            EXPECT_EQ(bounded.text.find("D01*"), std::string::npos);
            EXPECT_LT(bounded.text.size(), 300u);
            EXPECT_GT(whole.text.size(), 5 * bounded.text.size());
        } else if (c.status != 1) {
            EXPECT_GT(static_cast<int64_t>(bounded.text.size()), allowance / 2) << "written up to the allowance";
        }
    }
}

// Every load adds the budget its file's size gives its parse.
TEST(SaveBounds, LoadsAddTheirBudgetToTheDrawing) {
    KernelLeakCheck leaks;
    const std::string text = "%FSLAX24Y24*%%MOIN*%%ADD10C,0.01*%D10*X0Y0D03*M02*\n";
    testsupport::Drawing drawing;
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get()), 1);
    const int64_t one = gbr::GeometryBudgetFor(static_cast<int64_t>(text.size()));
    // Read by value: the word is not 8-byte aligned in the packed block.
    const int64_t first = drawing->geometryBudget;
    EXPECT_EQ(first, one);
    ASSERT_EQ(testsupport::LoadTextIntoDrawing(text, drawing.get()), 1);
    const int64_t second = drawing->geometryBudget;
    EXPECT_EQ(second, 2 * one);
}

}  // namespace
