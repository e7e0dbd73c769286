/*
 * Gives the tests scratch files and folders, a check on what the kernel still holds, and a text
 * form of a drawing. Scratch file names come from one folder per process and one atomic counter,
 * so threads can make files at once. Describe walks the entries ListObjects collects, fetches each
 * object's record, prints its numbers through N and frees the record. The scope classes act in
 * constructor and destructor, so their order of declaration in a test matters.
 */
#include "testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace testsupport {

namespace {

// The static is set once, even when threads arrive together, so later calls return the same
// folder. mkdtemp fills in the X's in place and so needs a writable, terminated buffer.
std::string TempFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/gbrtest.XXXXXX";
        std::vector<char> text(pattern.begin(), pattern.end());
        text.push_back('\0');
        const char* made = mkdtemp(text.data());
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// Names run f0, f1, f2 with the suffix behind, so no two calls in a process give the same one.
std::string NewName(std::string_view suffix) {
    static std::atomic<int> counter{0};
    return TempFolder() + "/f" + std::to_string(counter++) + std::string(suffix);
}

}  // namespace

TempFile::TempFile(std::string_view content, std::string_view suffix) : path_(NewName(suffix)) {
    std::ofstream out(path_, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

TempFile::TempFile() : path_(NewName(".out")) {}

// The result is ignored: a name nothing was written to has no file to remove.
TempFile::~TempFile() { std::remove(path_.c_str()); }

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gbrtest-XXXXXX").string();
    // path_ stays empty when no folder could be made, and the destructor then removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& text) const {
    // name must be relative: joining an absolute one would drop path_.
    const std::filesystem::path file = std::filesystem::path(path_) / name;
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

// A missing file reads as an empty string, just as an empty file does.
std::string TempFile::Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Objects that must be gone by the check are declared after it, so that they are destroyed first.
KernelLeakCheck::KernelLeakCheck() : blocks_(KernelLiveBlocks()), files_(KernelOpenFiles()) {}

KernelLeakCheck::~KernelLeakCheck() {
    size_t now = KernelLiveBlocks();
    // Fewer blocks than at the start pass, while the count of open files must match exactly.
    if (now > blocks_) {
        char report[4096];
        KernelLiveReport(report, sizeof report);
        ADD_FAILURE() << "kernel holds " << (now - blocks_) << " more live block(s):\n" << report;
    }
    EXPECT_EQ(KernelOpenFiles(), files_) << "a file opened through the kernel was left open";
}

Drawing::Drawing() {
    std::memset(&handle_, 0, sizeof handle_);
    VectorInit(&handle_);
}

Drawing::~Drawing() { VectorFree(&handle_); }

std::vector<ObjectEntry> ListObjects(DrawingHandle* drawing) {
    std::vector<ObjectEntry> entries;
    // A lambda without captures serves as a plain function pointer, so the vector reaches it
    // through user.
    VectorEnumObjects(
        drawing,
        [](DrawingHandle*, const ObjectEntry* entry, void* user) -> int32_t {
            static_cast<std::vector<ObjectEntry>*>(user)->push_back(*entry);
            return 1;
        },
        &entries, 0);
    return entries;
}

// Tiny residue of either sign becomes zero: -3e-10 gives "0", while 0.1234567 gives "0.123457".
std::string N(double v) {
    if (std::fabs(v) < 5e-10) v = 0.0;  // no "-0"
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// One line of text per object, in drawing order: kind, geometry, and
// "clear" for objects in the background colour.
std::vector<std::string> Describe(DrawingHandle* drawing) {
    std::vector<std::string> lines;
    for (const ObjectEntry& entry : ListObjects(drawing)) {
        // Aligned because the cases below read these bytes as one of the record structs.
        alignas(8) unsigned char record[OBJECT_RECORD_MAX_SIZE] = {};
        EXPECT_EQ(VectorGetObjectData(drawing, &entry, entry.kind, record), 1);
        std::string text;
        // Not 0, so a kind without a case below is not marked clear.
        uint32_t colour = 200;
        switch (entry.kind) {
            case kObjectLine: {
                const auto& o = *reinterpret_cast<LineObject*>(record);
                text = "line " + N(o.p0.x) + "," + N(o.p0.y) + " " + N(o.p1.x) + "," + N(o.p1.y);
                colour = o.pen.color;
                break;
            }
            case kObjectArc: {
                const auto& o = *reinterpret_cast<ArcObject*>(record);
                text = "arc c=" + N(o.centre.x) + "," + N(o.centre.y) + " r=" + N(o.radius) + " " + N(o.start) + "+" +
                       N(o.sweep);
                colour = o.pen.color;
                break;
            }
            case kObjectChord: {
                const auto& o = *reinterpret_cast<ChordObject*>(record);
                text = "chord c=" + N(o.centre.x) + "," + N(o.centre.y) + " r=" + N(o.radius) + " " + N(o.start) +
                       "+" + N(o.sweep);
                colour = o.brush.color;
                break;
            }
            case kObjectCircle: {
                const auto& o = *reinterpret_cast<CircleObject*>(record);
                text = "circle " + N(o.centre.x) + "," + N(o.centre.y) + " r=" + N(o.radius);
                colour = o.brush.color;
                break;
            }
            case kObjectRectangle: {
                const auto& o = *reinterpret_cast<RectangleObject*>(record);
                text = "rect " + N(o.c0.x) + "," + N(o.c0.y) + " " + N(o.c1.x) + "," + N(o.c1.y);
                colour = o.brush.color;
                break;
            }
            case kObjectPolygon: {
                const auto& o = *reinterpret_cast<PolygonObject*>(record);
                text = "polygon";
                for (int32_t i = 0; i < o.count; i++) text += " " + N(o.points[i].x) + "," + N(o.points[i].y);
                colour = o.brush.color;
                break;
            }
            default:
                text = "kind " + std::to_string(entry.kind);
        }
        // Freed only once the text is built, as the cases read the record in place; colour is a
        // copy.
        VectorFreeObjectData(entry.kind, record);
        if (colour == 0) text += " clear";
        lines.push_back(text);
    }
    return lines;
}

std::string SourcePath(std::string_view relative) { return std::string(GBR_SOURCE_DIR) + "/" + std::string(relative); }

std::string CorpusDir() {
    std::string dir = SourcePath("../shared/corpus");
    struct stat info;
    if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dir;
    return "";
}

}  // namespace testsupport
