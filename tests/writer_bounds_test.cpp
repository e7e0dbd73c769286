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
