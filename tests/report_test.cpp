// The load report: what fltLoad says of a file it read when the host points
// the request at a LoadReport. Facts of small files whose answer is known,
// the comment forms of attributes, lines, the layout of the record, and the
// kernel holding nothing of the load once the host frees the report's block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "host/filter.h"
#include "host/status.h"
#include "support/entrypoints.h"
#include "support/filtersupport.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

// A report of one load, released when it goes.
struct Report {
    LoadReport record;
    int32_t status = 0;
    // The record starts zeroed so that a null storage means there is nothing to free, and size is
    // set before any load, because a record whose size is wrong is left unfilled.
    Report() {
        std::memset(&record, 0, sizeof record);
        record.size = static_cast<int32_t>(sizeof record);
    }
    ~Report() {
        // A load leaves one kernel block behind, held in storage, so this one free releases all of
        // it. Every pointer read from the record is dead once the Report goes.
        if (record.storage) KernelFree(record.storage, __LINE__, __FILE__);
    }
    // A copy would hold the same storage pointer and the two destructors would free the block
    // twice.
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    const LoadReport* operator->() const { return &record; }
    // Gives the value of the first attribute with exactly this name, leading dot included. A
    // missing one comes back as "(none)", which makes a failed comparison readable.
    std::string Attribute(const char* name) const {
        for (int32_t i = 0; i < record.attributeCount; i++) {
            if (std::strcmp(record.attributes[i].name, name) == 0) return record.attributes[i].value;
        }
        return "(none)";
    }
};

// The drawing is local and is gone when this returns, so what the tests read from the report
// afterwards cannot depend on it. The outcome goes into report.status and is not checked here;
// each caller asserts the status it expects.
void Load(const std::string& path, Report& report, int32_t geometry = DRAWING_GEOMETRY_EXACT,
          int32_t mode = LOAD_MODE_DRAWING) {
    Drawing drawing;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = mode;
    request.geometry = geometry;
    request.drawing = drawing.get();
    request.report.report = &report.record;
    report.status = fltLoad(&request);
}

// The temporary file object ends with this call too, so the report is always examined after its
// source has been let go.
void LoadText(const std::string& text, Report& report, int32_t geometry = DRAWING_GEOMETRY_EXACT) {
    TempFile file(text);
    Load(file.path(), report, geometry);
}

// An EAGLE 9 style header: the attribute inside a comment starts with '%'.
const char kEagleStyle[] =
    "G04 EAGLE Gerber RS-274X export*\n"
    "G75*\n"
    "%MOMM*%\n"
    "%FSLAX34Y34*%\n"
    "%LPD*%\n"
    "G04 #@! %TF.FileFunction,Copper,L1,Top*%\n"
    "G04 #@! TF.GenerationSoftware,Autodesk,EAGLE,9.6.2*\n"
    "%AMOC8*\n"
    "5,1,8,0,0,1.08239X$1,22.5*%\n"
    "%ADD10C,0.254*%\n"
    "%ADD11OC8,1.6*%\n"
    "D10*\n"
    "X0Y0D02*\n"
    "X100000Y0D01*\n"
    "D11*\n"
    "X50000Y50000D03*\n"
    "M02*\n";

TEST(LoadReport, ReadsTheFactsOfAFileWithAPercentInAComment) {
    // Declared before everything else in the test so that it is destroyed last, after each Report
    // has freed its block.
    KernelLeakCheck leaks;
    // The facts come from the text of the file, so both geometry settings must give the same
    // values.
    for (int32_t geometry : {DRAWING_GEOMETRY_EXACT, DRAWING_GEOMETRY_HOST}) {
        SCOPED_TRACE(geometry);
        Report r;
        LoadText(kEagleStyle, r, geometry);
        ASSERT_EQ(r.status, 1);
        EXPECT_EQ(r->fileKind, REPORT_FILE_GERBER);
        EXPECT_EQ(r->fileBytes, static_cast<int32_t>(std::strlen(kEagleStyle)));
        EXPECT_EQ(r->units, DRAWING_UNIT_MM);
        EXPECT_EQ(r->unitsDeclared, 1);
        EXPECT_EQ(r->formatDeclared, 1);
        EXPECT_EQ(r->zeroOmission, 'L');
        EXPECT_EQ(r->notation, 'A');
        // The X34 of the format statement: three integer digits, then four decimal digits.
        EXPECT_EQ(r->xIntegerDigits, 3);
        EXPECT_EQ(r->xDecimalDigits, 4);
        EXPECT_EQ(r->yDecimalDigits, 4);
        // The single %LPD*% counts as one although dark is already the starting polarity, so the
        // number is of statements met, not of actual switches.
        EXPECT_EQ(r->polarityChanges, 1);
        EXPECT_EQ(r->endsWithM02, 1);
        // The two attributes cover both comment forms, with and without the '%' before TF. The
        // value is all that follows the first comma, inner commas kept, without the closing '*' or
        // '%'.
        EXPECT_EQ(r.Attribute(".FileFunction"), "Copper,L1,Top");
        EXPECT_EQ(r.Attribute(".GenerationSoftware"), "Autodesk,EAGLE,9.6.2");
        ASSERT_NE(r->generator, nullptr);
        // The value of .GenerationSoftware with its commas turned into spaces.
        EXPECT_STREQ(r->generator, "Autodesk EAGLE 9.6.2");
        ASSERT_EQ(r->macroCount, 1);
        EXPECT_STREQ(r->macros[0].name, "OC8");
        EXPECT_EQ(r->macros[0].line, 8);
        ASSERT_EQ(r->apertureCount, 2);
        EXPECT_EQ(r->apertures[0].code, 10);
        EXPECT_EQ(r->apertures[0].shape, 'C');
        EXPECT_EQ(r->apertures[0].line, 10);
        ASSERT_EQ(r->apertures[0].modifierCount, 1);
        // Compared exactly: the modifier is the number as written in the file's own unit, with no
        // conversion that could disturb its last digits.
        EXPECT_EQ(r->apertures[0].modifiers[0], 0.254);
        EXPECT_EQ(r->apertures[0].macro, nullptr);
        EXPECT_EQ(r->apertures[1].shape, REPORT_SHAPE_MACRO);
        EXPECT_STREQ(r->apertures[1].macro, "OC8");
        EXPECT_EQ(r->apertures[1].line, 11);
        EXPECT_EQ(r->undefinedCount, 0);
        EXPECT_EQ(r->warningCount, 0);
        EXPECT_EQ(r->toolCount, 0);
    }
}

// Warnings and their lines: undefined apertures (first use, selections),
// a block aperture that strokes, no M02; the program a comment names.
TEST(LoadReport, WarningsCarryTheirLines) {
    KernelLeakCheck leaks;
    Report r;
    LoadText("G04 Created by KiCad (PCBNEW 5.1.5) date 2020-02-11*\n"  // 1
             "%FSLAX24Y24*%\r\n"                                       // 2
             "%ADD10C,0.01*%\n"                                        // 3
             "%ABD20*%\n"                                              // 4
             "D10*\nX0Y0D03*\n"                                        // 5, 6
             "%AB*%\n"                                                 // 7
             "D99*\nX100Y0D03*\n"                                      // 8, 9
             "D20*\nX200Y0D01*\nX250Y0D03*\n"                         // 10..12
             "D99*\nX300Y0D03*\nD98*\nD98*\n",                         // 13..16
             r);
    ASSERT_EQ(r.status, 1);
    EXPECT_EQ(r->unitsDeclared, 0);
    // With no %MO statement the load falls back to inches, and unitsDeclared being 0 is what tells
    // this apart from a file that asks for them.
    EXPECT_EQ(r->units, DRAWING_UNIT_INCH);
    ASSERT_NE(r->generator, nullptr);
    // The program name is cut out of the comment: "Created by " goes from the front and the date
    // from the end.
    EXPECT_STREQ(r->generator, "KiCad (PCBNEW 5.1.5)");
    ASSERT_EQ(r->apertureCount, 2);
    EXPECT_EQ(r->apertures[1].code, 20);
    EXPECT_EQ(r->apertures[1].shape, REPORT_SHAPE_BLOCK);
    EXPECT_EQ(r->apertures[1].line, 4);
    ASSERT_EQ(r->undefinedCount, 2);
    EXPECT_EQ(r->undefined[0].code, 99);
    EXPECT_EQ(r->undefined[0].line, 8);
    EXPECT_EQ(r->undefined[0].selections, 2);
    EXPECT_EQ(r->undefined[1].code, 98);
    EXPECT_EQ(r->undefined[1].line, 15);
    EXPECT_EQ(r->undefined[1].selections, 2);
    struct Expected {
        int32_t kind, line, code;
    };
    const Expected expected[] = {{REPORT_WARNING_UNDEFINED_APERTURE, 8, 99},
                                 {REPORT_WARNING_BLOCK_STROKE, 11, 20},
                                 {REPORT_WARNING_UNDEFINED_APERTURE, 15, 98},
                                 {REPORT_WARNING_NO_M02, 0, 0}};
    ASSERT_EQ(r->warningCount, 4);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->warnings[i].kind, expected[i].kind);
        EXPECT_EQ(r->warnings[i].line, expected[i].line);
        EXPECT_EQ(r->warnings[i].code, expected[i].code);
    }
}

// The outcome of each kind of file, from the status and the report; and of
// the failures no small file gives.
TEST(LoadReport, OutcomeOfEachKindOfFile) {
    KernelLeakCheck leaks;
    TempFile empty(""), text("Parts list\nR1 10k\nC1 100n\n", ".txt"), layer("%FSLAX24Y24*%\n%MOIN*%\nM02*\n");
    TempFile board("%FSLAX24Y24*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nM02*\n");
    // The length is given because the bytes contain NULs; built from the bare literal, the string
    // would end after the first 8 bytes.
    TempFile binary(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ".png");
    TempFile malformed("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,BBBB*%\nD10*\nX0Y0D03*\nM02*\n");
    struct Case {
        std::string path;
        const char* outcome;
        int32_t fileKind;
    };
    const Case cases[] = {
        {board.path(), "usable", REPORT_FILE_GERBER},
        {layer.path(), "empty", REPORT_FILE_GERBER},
        {text.path(), "not-gerber", REPORT_FILE_NONE},
        {empty.path(), "empty-file", REPORT_FILE_NONE},
        {binary.path(), "not-gerber", REPORT_FILE_NONE},
        {"/nonexistent/board.gbr", "unreadable", REPORT_FILE_NONE},
        {malformed.path(), "malformed", REPORT_FILE_GERBER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Report r;
        Load(c.path, r);
        // The status and the record are judged together: the text, empty, binary and missing files
        // all have REPORT_FILE_NONE, yet three different outcomes are expected of them.
        EXPECT_STREQ(FilterOutcomeName(FilterOutcomeOf(r.status, &r.record)), c.outcome) << r.status;
        EXPECT_EQ(r->fileKind, c.fileKind);
        // Only the file the reader stopped in says where; its end is not the file's.
        EXPECT_EQ(r->stopLine, c.path == malformed.path() ? 3 : 0);
        if (c.path == malformed.path()) {
            ASSERT_EQ(r->warningCount, 1);
            EXPECT_EQ(r->warnings[0].kind, REPORT_WARNING_STOPPED);
        }
    }
    struct Status {
        int32_t status;
        const char* outcome;
    };
    // Only the first element names Status; the list's element type is deduced from it and the bare
    // braces follow. With a null report the outcome has to come from the status alone.
    for (const Status& s : {Status{FILTER_E_GEOMETRY_BUDGET, "refused-budget"}, {FILTER_E_PAINT_BUDGET, "refused-budget"},
                            {FILTER_E_NOMEM, "out-of-memory"}, {FILTER_E_NO_DRAWING, "failed"},
                            {FILTER_NOTHING_DRAWN, "empty"}}) {
        EXPECT_STREQ(FilterOutcomeName(FilterOutcomeOf(s.status, nullptr)), s.outcome) << s.status;
    }
}

// A bitmap load fills the report too; a report of the wrong size, or none,
// leaves the load as it was.
TEST(LoadReport, BitmapLoadsAndHostsWithoutAReport) {
    KernelLeakCheck leaks;
    TempFile file(kEagleStyle);
    BitmapRecord bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    const ResolutionRecord resolution{0, 96, 96, 0};
    Report r;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = file.path().c_str();
    request.mode = LOAD_MODE_BITMAP;
    request.bitmap = &bitmap;
    // The rows are dropped, since only the report is of interest here.
    request.rowCallback = [](uintptr_t, BitmapRecord*, uint8_t*, int32_t, int32_t, int32_t, uintptr_t) -> int32_t {
        return 1;
    };
    request.width = 40;
    request.height = 20;
    request.resolution = &resolution;
    request.report.report = &r.record;
    ASSERT_EQ(fltLoad(&request), 1);
    EXPECT_EQ(r->apertureCount, 2);
    EXPECT_EQ(r.Attribute(".FileFunction"), "Copper,L1,Top");

    LoadReport wrongSize;
    // Filled first and given its size afterwards, so every other field holds a pattern that any
    // write would disturb. Its storage is part of that pattern and no real pointer, which is why
    // this is a plain record and not a Report that would try to free it.
    std::memset(&wrongSize, 0x5A, sizeof wrongSize);
    wrongSize.size = 12;
    Drawing withWrong, without;
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = withWrong.get();
    // Pointing the request elsewhere also keeps the block that r still owns from being overwritten
    // by the next load.
    request.report.report = &wrongSize;
    ASSERT_EQ(fltLoad(&request), 1);
    EXPECT_EQ(wrongSize.fileKind, 0x5A5A5A5A);  // untouched
    request.drawing = without.get();
    request.report.report = nullptr;
    ASSERT_EQ(fltLoad(&request), 1);
    EXPECT_EQ(testsupport::Describe(withWrong.get()), testsupport::Describe(without.get()));
}

// The report's block is the only one a load leaves; when the kernel refuses
// any allocation of the load, the load fails for memory (or reads on, as a
// refused block of the reader does) and leaves nothing but that block.
TEST(LoadReport, HoldsOneKernelBlockThatTheHostFrees) {
    TempFile file(kEagleStyle);
    const size_t before = KernelLiveBlocks();
    {
        Report r;
        Load(file.path(), r);
        ASSERT_EQ(r.status, 1);
        ASSERT_NE(r->storage, nullptr);
        // The drawing used by Load is already gone, so the one extra block can only be the
        // report's.
        EXPECT_EQ(KernelLiveBlocks(), before + 1);
    }
    EXPECT_EQ(KernelLiveBlocks(), before);
    // Refuses the first allocation, then the second, and so on, until a load makes fewer than n
    // and so runs without a refusal. A load of five allocations would be tried with n from 1 to 5
    // and end the loop at 6.
    for (long n = 1;; n++) {
        KernelFailAllocation(n, 0);
        const long start = KernelAllocationCount();
        Report r;
        Load(file.path(), r);
        const long made = KernelAllocationCount() - start;
        // Faults are cleared before the checks, so that nothing after the load can meet a refusal
        // meant for it.
        KernelClearFaults();
        // r is still alive here, so its block is counted if the load got as far as making one. It
        // is freed at the end of each pass, which brings the count back to before.
        EXPECT_EQ(KernelLiveBlocks(), before + (r->storage ? 1 : 0)) << n;
        if (made < n) break;  // nothing failed
        EXPECT_TRUE(r.status == 1 || r.status == 0 || r.status == -1) << n << ": " << r.status;
    }
}

// Over the examples, the regression inputs and every corpus file: a load
// with a report reads as one without (status and objects), and every line
// the report names lies in the file.
TEST(LoadReport, LeavesEveryRealFileReadAsBefore) {
    if (testsupport::CorpusDir().empty()) std::printf("../shared/corpus is not there: examples and regressions only\n");
    for (const std::string& path : testsupport::ReliabilityInputs(SIZE_MAX, LONG_MAX)) {
        SCOPED_TRACE(testsupport::ShortName(path));
        KernelLeakCheck leaks;
        Drawing plain;
        const int32_t status = testsupport::LoadIntoDrawing(path, plain.get(), DRAWING_GEOMETRY_EXACT);
        Report r;
        Drawing reported;
        LoadRequest request;
        std::memset(&request, 0, sizeof request);
        request.fileName = path.c_str();
        request.mode = LOAD_MODE_DRAWING;
        request.geometry = DRAWING_GEOMETRY_EXACT;
        request.drawing = reported.get();
        request.report.report = &r.record;
        // The plain load sets the expectation, whatever its status, so files that fail must fail
        // alike. A mismatch here ends the whole test, while the EXPECT checks below let it go on
        // to the next file.
        ASSERT_EQ(fltLoad(&request), status);
        ASSERT_EQ(VectorObjectCount(reported.get()), VectorObjectCount(plain.get()));
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One more than the newlines, for a last line without one: "a\nb" has two lines. After a
        // final newline the bound is one too generous, which does no harm.
        const int32_t lines = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        EXPECT_EQ(r->fileBytes, static_cast<int32_t>(text.size()));
        for (int32_t i = 0; i < r->apertureCount; i++) EXPECT_TRUE(r->apertures[i].line >= 1 && r->apertures[i].line <= lines);
        for (int32_t i = 0; i < r->undefinedCount; i++) EXPECT_TRUE(r->undefined[i].line >= 1 && r->undefined[i].line <= lines);
        // Zero is allowed for warnings only, as a missing M02 has no line; apertures and undefined
        // codes must name a real one.
        for (int32_t i = 0; i < r->warningCount; i++) EXPECT_TRUE(r->warnings[i].line >= 0 && r->warnings[i].line <= lines);
        // Inputs that do not load may be of any kind, so the kind is checked only after a
        // successful load.
        if (status == 1) {
            EXPECT_EQ(r->fileKind, REPORT_FILE_GERBER);
        }
    }
}

}  // namespace
