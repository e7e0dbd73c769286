// Inputs that once crashed, leaked, ran out of time or memory, or broke a
// sanitizer rule, minimised and kept under tests/data/regressions. Each is
// run the way the fuzz targets run it (a load in drawing mode, a small
// bitmap load, an information parse, a save of what loaded and a load of
// what was saved) and must give the status the table names, leaving nothing
// behind. Every file of the folder must have its row, so that a new input
// cannot go untested.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/entrypoints.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;
using testsupport::TempFile;

struct Expected {
    int32_t load;  // fltLoad in drawing mode
    int32_t info;  // fltInfo
    const char* what;
};

// Each took seconds and gigabytes before the bounds of Common/gerber.h, or
// (the moire) ran out of memory after a minute.
const std::map<std::string, Expected>& Table() {
    static const std::map<std::string, Expected> table = {
        {"polygon-of-3e7-vertices.gbr", {-1, -1, "840 MB of vertices, and as much again in the drawing"}},
        {"macro-polygon-of-3e7-vertices.gbr", {-1, -1, "the same through a macro's regular polygon"}},
        {"outline-of-3e7-vertices.gbr", {-1, -1, "480 MB of parameters and 840 MB of points for two points given"}},
        {"moire-of-2e9-rings.gbr", {-1, -1, "one circle per ring for a ring step of 1e-9"}},
    };
    return table;
}

std::string Folder() { return testsupport::SourcePath("tests/data/regressions"); }

TEST(Regressions, EveryFileHasItsRow) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        if (entry.is_regular_file()) files.insert(entry.path().filename().string());
    for (const std::string& name : files) EXPECT_TRUE(Table().count(name)) << name << " has no row in the table";
    for (const auto& [name, row] : Table()) EXPECT_TRUE(files.count(name)) << name << " is missing";
}

TEST(Regressions, EachGivesItsStatus) {
    for (const auto& [name, row] : Table()) {
        SCOPED_TRACE(name + ": " + row.what);
        const std::string path = Folder() + "/" + name;
        KernelLeakCheck leaks;
        {
            Drawing drawing;
            const int32_t status = testsupport::LoadIntoDrawing(path, drawing.get());
            EXPECT_EQ(status, row.load);
            if (status == 1) {
                TempFile saved;
                EXPECT_EQ(testsupport::SaveDrawing(drawing.get(), saved.path()), 1);
                Drawing again;
                EXPECT_GE(testsupport::LoadIntoDrawing(saved.path(), again.get()), 0);
            }
        }
        EXPECT_EQ(testsupport::InfoOf(path).status, row.info);
        const testsupport::BitmapResult bitmap = testsupport::LoadBitmap(path, 48, 32);
        EXPECT_EQ(bitmap.status, row.load);
    }
}

}  // namespace
