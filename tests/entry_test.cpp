// The entry points and the parse driver: request checks, the text check,
// the dispatcher, and what a load leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Common/gerber.h"
#include "host/filter.h"
#include "support/filtersupport.h"

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

namespace {

// A file that draws one flash.
const char* const kDrawingFile = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nG54D10*\nX0Y0D03*\nM02*\n";

LoadRequest DrawingRequest(const std::string& path, DrawingHandle* drawing) {
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = drawing;
    return request;
}

// fltInfo on a file the test opened.
int32_t Info(const std::string& path, FileInfoRecord* info, int32_t width = 0, int32_t height = 0,
             int32_t sizeMode = 1) {
    const int32_t handle = KernelFileOpen(path.c_str(), 0x4000, 0x100);
    EXPECT_GE(handle, 0);
    ResolutionRecord resolution{0, 300, 600, 0};
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.handle = handle;
    request.info = info;
    request.resolution = &resolution;
    request.width = width;
    request.height = height;
    request.sizeMode = sizeMode;
    const int32_t status = fltInfo(&request);
    KernelFileClose(handle);
    return status;
}

int32_t LoadBytes(const std::string& bytes) {
    Drawing drawing;
    return testsupport::LoadTextIntoDrawing(bytes, drawing.get());
}

}  // namespace

TEST(EntryPoints, RequestChecks) {
    KernelLeakCheck leaks;
    Drawing drawing;
    TempFile file(kDrawingFile);
    LoadRequest request = DrawingRequest(file.path(), drawing.get());
    request.mode = 2;
    EXPECT_EQ(fltLoad(&request), -9);
    request.mode = LOAD_MODE_DRAWING;
    request.drawing = nullptr;
    EXPECT_EQ(fltLoad(&request), -13);
    EXPECT_EQ(fltLoad(nullptr), -9);

    SaveRequest save;
    std::memset(&save, 0, sizeof save);
    save.fileName = "/nonexistent/out.gbr";
    save.drawing = drawing.get();
    save.check = 0;
    EXPECT_EQ(fltSave(&save), -9);
    save.check = 1;
    save.drawing = nullptr;
    EXPECT_EQ(fltSave(&save), -13);
    EXPECT_EQ(fltSave(nullptr), -9);
}

TEST(EntryPoints, MissingFileRestoresTheFlagsWord) {
    KernelLeakCheck leaks;
    Drawing drawing;
    drawing->flags = 0x1234;
    LoadRequest request = DrawingRequest("/nonexistent/board.gbr", drawing.get());
    EXPECT_EQ(fltLoad(&request), -14);
    EXPECT_EQ(drawing->flags, 0x1234);
}

TEST(EntryPoints, FailedParseRestoresTheFlagsWordAndKeepsTheDrawing) {
    KernelLeakCheck leaks;
    Drawing drawing;
    drawing->flags = 0x55;
    drawing->viewRect[0] = 7;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), drawing.get()),
              -9);
    EXPECT_EQ(drawing->flags, 0x55);
    EXPECT_EQ(drawing->viewRect[0], 7);
    // The drawing still belongs to the caller and can be loaded into.
    EXPECT_EQ(testsupport::LoadTextIntoDrawing(kDrawingFile, drawing.get()), 1);
    EXPECT_EQ(drawing->flags, 0x55);
}

TEST(ParseDriver, TextCheckBoundaries) {
    KernelLeakCheck leaks;
    struct Case {
        const char* name;
        std::string bytes;
        int32_t status;
    };
    std::string late(1000, ' ');
    late[995] = '\xFF';
    std::string inside(2000, ' ');
    inside[600] = '\x80';
    std::string early(2000, ' ');
    early[100] = '\x80';
    const Case cases[] = {
        {"six bytes", "G04**\n", -9},
        {"seven bytes, only the first checked", std::string("%\x01\x01\x01\x01\x01\x01", 7), 0},
        {"seven bytes, bad first byte", std::string("\x01%%%%%%", 7), -9},
        {"1000 bytes, 0xFF at 995", late, 0},
        {"2000 bytes, 0x80 at 600", inside, 0},
        {"2000 bytes, 0x80 at 100", early, -9},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadBytes(c.bytes), c.status) << c.name;
}

TEST(ParseDriver, TextBytes) {
    KernelLeakCheck leaks;
    for (int byte : {8, 9, 10, 13, 30, 0x7F}) {
        std::string text(40, '*');
        text[0] = static_cast<char>(byte);
        EXPECT_EQ(LoadBytes(text), 0) << byte;
    }
    for (int byte : {0, 7, 12, 27, 0x80}) {
        std::string text(40, '*');
        text[0] = static_cast<char>(byte);
        EXPECT_EQ(LoadBytes(text), -9) << byte;
    }
}

TEST(ParseDriver, NulBeforeAnyUnrecognisedCharacter) {
    KernelLeakCheck leaks;
    // Every character belongs to a command, so the NUL after the data is the
    // first unrecognised character.
    EXPECT_EQ(LoadBytes("MIMIMIMI"), -9);
    // One unrecognised character before the NUL is enough to end normally.
    EXPECT_EQ(LoadBytes("%MIMIMIMI"), 0);
}

TEST(ParseDriver, NothingDrawnGivesZero) {
    KernelLeakCheck leaks;
    EXPECT_EQ(LoadBytes("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nM02*\n"), 0);
}

TEST(ParseDriver, DrawingFileLoads) {
    KernelLeakCheck leaks;
    Drawing drawing;
    EXPECT_EQ(testsupport::LoadTextIntoDrawing(kDrawingFile, drawing.get()), 1);
    EXPECT_EQ(testsupport::ListObjects(drawing.get()).size(), 1u);
}

TEST(Info, FillsTheRecordAfterASuccessfulParse) {
    KernelLeakCheck leaks;
    TempFile file(kDrawingFile);
    FileInfoRecord info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(Info(file.path(), &info, 100, 2), 1);
    EXPECT_EQ(info.formatNumber, 169);
    EXPECT_EQ(info.width, 100);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bitsPerPixel, 24);
    EXPECT_EQ(info.imageSize, 600u);
    const char16_t none[] = u"None";
    EXPECT_EQ(std::memcmp(info.compression, none, sizeof none), 0);
    EXPECT_EQ(info.word1092, 1);
    EXPECT_EQ(info.word1096, 1);
    EXPECT_EQ(info.xResolution, 300);
    EXPECT_EQ(info.yResolution, 600);

    ASSERT_EQ(Info(file.path(), &info, 3, 1), 1);
    EXPECT_EQ(info.imageSize, 12u);  // 9 bytes padded to 12
    ASSERT_EQ(Info(file.path(), &info, 0, 0, 0), 1);  // asks the engine for the size
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.imageSize, 0u);
}

TEST(Info, LeavesTheRecordUntouchedWhenNothingIsDrawn) {
    KernelLeakCheck leaks;
    TempFile file("%FSLAX24Y24*%\n%MOIN*%\nM02*\n");
    FileInfoRecord info;
    std::memset(&info, 0xAB, sizeof info);
    FileInfoRecord before = info;
    EXPECT_EQ(Info(file.path(), &info, 100, 100), 0);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

TEST(Info, RefusesANonTextFile) {
    KernelLeakCheck leaks;
    TempFile file(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    FileInfoRecord info{};
    EXPECT_EQ(Info(file.path(), &info), -9);
}

// Drawings whose extent has no width or no height keep a usable size: the
// engine's size query and fltInfo give sizes between 1 and the asked ones.
TEST(Info, DegenerateExtentsGiveASizeWithinTheRequest) {
    struct Case {
        const char* name;
        const char* text;
        bool flatX;  // the extent has no width (else no height)
    };
    const Case cases[] = {
        {"flash of a rectangle 0 wide", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0X1*%\nD10*\nX0Y0D03*\nM02*\n", true},
        {"vertical stroke", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,1*%\nD10*\nX0Y0D02*\nX0Y10000D01*\nM02*\n", true},
        {"horizontal stroke", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,1*%\nD10*\nX0Y0D02*\nX10000Y0D01*\nM02*\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLeakCheck leaks;
        TempFile file(c.text);
        {
            Drawing drawing;
            ASSERT_EQ(testsupport::LoadIntoDrawing(file.path(), drawing.get()), 1);
            double bounds[4];
            ASSERT_EQ(VectorGetExtent(drawing.get(), bounds), 1);
            EXPECT_EQ(c.flatX ? bounds[2] - bounds[0] : bounds[3] - bounds[1], 0.0);
            EXPECT_GT(c.flatX ? bounds[3] - bounds[1] : bounds[2] - bounds[0], 0.0);
            int32_t width = 400, height = 300;
            ASSERT_EQ(VectorQuerySize(drawing.get(), 0, &width, &height), 1);
            EXPECT_GE(width, 1);
            EXPECT_LE(width, 400);
            EXPECT_GE(height, 1);
            EXPECT_LE(height, 300);
            EXPECT_EQ(c.flatX ? height : width, c.flatX ? 300 : 400) << "the long side fills the request";
        }
        FileInfoRecord info{};
        EXPECT_EQ(Info(file.path(), &info, 400, 300, 0), 1);
        EXPECT_EQ(info.width, 400);
        EXPECT_EQ(info.height, 300);
    }
}
