// Every file of the shared corpus of real Gerber files, loaded in drawing
// mode: its status and the objects it leaves, per kind, against the table in
// tests/data/corpus_expected.tsv. A status other than 1 carries a one-word
// reason in the table. Every file that loads is also saved and loaded again,
// and must come back with its objects (tests/support/roundtrip.h).
//
// GBR_UPDATE_CORPUS=1 writes the table anew from what the loads give; reasons
// of rows whose status stays are kept, new ones read "review" until someone
// explains them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/entrypoints.h"
#include "support/filtersupport.h"
#include "support/roundtrip.h"

namespace {

using testsupport::Drawing;
using testsupport::KernelLeakCheck;

const int32_t kKinds[] = {kObjectLine, kObjectRectangle, kObjectPolygon, kObjectCircle, kObjectArc, kObjectChord};
const char* const kKindNames[] = {"lines", "rects", "polygons", "circles", "arcs", "chords"};
constexpr int kKindCount = 6;

struct Row {
    int32_t status = 0;
    long counts[kKindCount + 1] = {};  // the kinds above, then any other kind
    std::string reason;

    bool SameResult(const Row& other) const {
        return status == other.status && std::equal(std::begin(counts), std::end(counts), std::begin(other.counts));
    }
};

std::string TablePath() { return testsupport::SourcePath("tests/data/corpus_expected.tsv"); }

std::map<std::string, Row> ReadTable() {
    std::map<std::string, Row> table;
    std::ifstream in(TablePath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string path;
        Row row;
        std::getline(fields, path, '\t');
        fields >> row.status;
        for (long& count : row.counts) fields >> count;
        fields >> std::ws;
        std::getline(fields, row.reason);
        table[path] = row;
    }
    return table;
}

void WriteTable(const std::map<std::string, Row>& table) {
    std::ofstream out(TablePath(), std::ios::trunc);
    out << "# path\tstatus";
    for (const char* name : kKindNames) out << '\t' << name;
    out << "\tother\treason (for a status other than 1)\n";
    for (const auto& [path, row] : table) {
        out << path << '\t' << row.status;
        for (long count : row.counts) out << '\t' << count;
        out << '\t' << row.reason << '\n';
    }
}

std::vector<std::string> CorpusFiles(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (relative == "README.md" || relative == "INDEX.tsv") continue;
        files.push_back(relative);
    }
    std::sort(files.begin(), files.end());
    return files;
}

Row Load(const std::string& path) {
    Row row;
    Drawing drawing;
    row.status = testsupport::LoadIntoDrawing(path, drawing.get());
    for (const ObjectEntry& entry : testsupport::ListObjects(drawing.get())) {
        const int32_t* kind = std::find(std::begin(kKinds), std::end(kKinds), entry.kind);
        row.counts[kind - std::begin(kKinds)]++;
    }
    return row;
}

TEST(Corpus, EveryFileLoadsAsTheTableSays) {
    const std::string root = testsupport::CorpusDir();
    if (root.empty()) GTEST_SKIP() << "../shared/corpus is not there: no real files to load";
    const bool update = std::getenv("GBR_UPDATE_CORPUS") && std::string(std::getenv("GBR_UPDATE_CORPUS")) == "1";
    const std::map<std::string, Row> expected = ReadTable();
    if (!update) {
        ASSERT_FALSE(expected.empty()) << "no table at " << TablePath();
    }

    std::map<std::string, Row> found;
    for (const std::string& file : CorpusFiles(root)) {
        SCOPED_TRACE(file);
        KernelLeakCheck leaks;
        Row row = Load(root + "/" + file);
        const auto known = expected.find(file);
        if (known != expected.end() && known->second.status == row.status) row.reason = known->second.reason;
        if (row.status != 1 && row.reason.empty()) row.reason = "review";
        if (!update) {
            if (known == expected.end()) {
                ADD_FAILURE() << "not in the table";
            } else if (!row.SameResult(known->second)) {
                std::ostringstream counts;
                for (int i = 0; i <= kKindCount; i++) counts << ' ' << known->second.counts[i] << "->" << row.counts[i];
                ADD_FAILURE() << "status " << known->second.status << "->" << row.status << ", objects" << counts.str();
            }
            if (row.status != 1 && (row.reason.empty() || row.reason == "review")) {
                ADD_FAILURE() << "status " << row.status << " without a reason";
            }
        }
        found[file] = row;
    }
    if (update) {
        WriteTable(found);
        return;
    }
    for (const auto& [path, row] : expected) {
        if (!found.count(path)) ADD_FAILURE() << path << " is in the table but not in the corpus";
    }
}

// A save and a load again give every stroke, flash and filled shape back
// with its kind: a saved file means to the reader what the drawing held.
TEST(Corpus, EverySavedFileLoadsBackWithItsObjects) {
    const std::string root = testsupport::CorpusDir();
    if (root.empty()) GTEST_SKIP() << "../shared/corpus is not there: no real files to save";
    size_t saved = 0;
    for (const std::string& file : CorpusFiles(root)) {
        SCOPED_TRACE(file);
        KernelLeakCheck leaks;
        Drawing original;
        if (testsupport::LoadIntoDrawing(root + "/" + file, original.get()) != 1) continue;
        testsupport::TempFile written;
        ASSERT_EQ(testsupport::SaveDrawing(original.get(), written.path()), 1);
        Drawing again;
        const int32_t status = testsupport::LoadIntoDrawing(written.path(), again.get());
        const roundtrip::KindCounts before = roundtrip::CountKinds(original.get());
        // Only a drawing whose every stroke has zero length writes no
        // drawing statement and loads with 0.
        const bool draws = before.drawnLines + before.arcs + before.circles + before.rectangles + before.polygons +
                               before.chords >
                           0;
        EXPECT_EQ(status, draws ? 1 : 0);
        EXPECT_EQ(roundtrip::Disagreement(before, roundtrip::CountKinds(again.get()), roundtrip::Rules::kRealBoards),
                  "");
        saved++;
    }
    EXPECT_GT(saved, 0u);
}

}  // namespace
