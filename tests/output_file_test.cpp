// gbrtool's outputs never destroy anything: a picture or a converted file
// appears under its name only when it is complete; a failure or a signal
// leaves the target as it was and no partial file behind; a device or a
// pipe is written to directly and never removed.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/testsupport.h"
#include "support/toolrun.h"

using testsupport::Describe;
using testsupport::RunTool;
using testsupport::TempFile;
using testsupport::ToolResult;

namespace {

const std::string kExample = testsupport::SourcePath("examples/demo.gbr");

// A private folder, removed with what is left in it.
class Folder {
public:
    Folder() {
        char name[] = "/tmp/gbroutXXXXXX";
        if (mkdtemp(name)) path_ = name;
    }
    ~Folder() {
        for (const std::string& entry : Entries()) unlink((path_ + "/" + entry).c_str());
        rmdir(path_.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::set<std::string> Entries() const {
        std::set<std::string> names;
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.insert(name);
            }
            closedir(dir);
        }
        return names;
    }

private:
    std::string path_;
};

std::string Slurp(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

void Put(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// 10^6 discs at one point (an SR of 1000 x 1000 with no step): the painting
// budget refuses every picture of it, after the output may have been opened.
const std::string kRefused = "%FSLAX24Y24*%%MOIN*%%ADD10C,1*%%SRX1000Y1000I0J0*%D10*X0Y0D03*%SR*%M02*\n";

// Strokes with more distinct widths than the 9990 D-codes a saved file can
// hold (5000 apertures, drawn at their size and again at half of it): the
// save fails after writing much of the file.
std::string TooManyApertures() {
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n";
    for (int d = 10; d < 5010; d++) {
        char line[40];
        std::snprintf(line, sizeof line, "%%ADD%dC,1.%04d*%%\n", d, d);
        text += line;
    }
    for (const char* scale : {"", "%LS0.5*%\n"}) {
        text += scale;
        for (int d = 10; d < 5010; d++) {
            text += "D" + std::to_string(d) + "*X" + std::to_string(d * 100) + "Y0D02*Y100D01*\n";
        }
    }
    return text + "M02*\n";
}

// A device node standing for /dev/null (or /dev/full) where the system lets
// the test make one; else a FIFO, held open for reading so that a writer's
// open does not wait. kind is what was made: 'c', 'p' or 0 when neither.
struct Node {
    std::string path;
    char kind = 0;
    int reader = -1;
    Node(const std::string& where, unsigned minor) : path(where) {
        if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
            kind = 'c';
        } else if (mkfifo(path.c_str(), 0666) == 0) {
            kind = 'p';
            reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        }
    }
    ~Node() {
        if (reader >= 0) close(reader);
    }
    bool Intact() const { return kind == 'c' ? S_ISCHR(ModeOf(path)) : S_ISFIFO(ModeOf(path)); }
};

// Every format of a refused render, both geometries: the device, an older
// file (its bytes and mode) and the folder are as they were.
TEST(Outputs, RefusedRenderLeavesDevicesAndOlderFilesAsTheyWere) {
    Folder folder;
    Put(folder / "refused.gbr", kRefused);
    Node node(folder / "null", 3);
    ASSERT_NE(node.kind, 0) << "neither a device node nor a FIFO could be made";
    struct Case {
        const char* format;
        bool host;
    };
    const Case cases[] = {{"png", false}, {"svg", false}, {"pdf", false}, {"png", true}, {"svg", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.host ? " host" : " exact"));
        const std::string older = folder / (std::string("older.") + c.format);
        Put(older, "an older picture\n", 0640);
        const std::set<std::string> before = folder.Entries();
        for (const std::string& target : {node.path, older}) {
            std::vector<std::string> args{"render", folder / "refused.gbr", "-o", target, "--format", c.format};
            if (c.host) args.push_back("--host-semantics");
            const ToolResult r = RunTool(args);
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_NE(r.err.find("painting budget (-7)"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(node.Intact());
        EXPECT_EQ(Slurp(older), "an older picture\n");
        EXPECT_EQ(ModeOf(older) & 0777, 0640u);
        EXPECT_EQ(folder.Entries(), before);
        unlink(older.c_str());
    }
}

// A picture that cannot be written to a device (/dev/full) fails and keeps
// the device; a good picture written to /dev/null keeps it too.
TEST(Outputs, DevicesAreWrittenInPlaceAndKept) {
    Folder folder;
    Node full(folder / "full", 7), null(folder / "null", 3);
    if (full.kind != 'c') GTEST_SKIP() << "no device nodes can be made here (mknod refused)";
    for (const char* format : {"png", "svg", "pdf"}) {
        SCOPED_TRACE(format);
        ToolResult r = RunTool({"render", kExample, "-o", full.path, "--format", format});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_TRUE(full.Intact());
        r = RunTool({"render", kExample, "-o", null.path, "--format", format});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_TRUE(null.Intact());
    }
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"full", "null"}));
}

// A complete output replaces an older file keeping its mode; a new file gets
// what the umask leaves of 0666; a link keeps pointing at the file it named.
TEST(Outputs, CompleteOutputsReplaceTheTargetKeepingItsMode) {
    Folder folder;
    Put(folder / "older.svg", "old\n", 0640);
    symlink("older.svg", (folder / "link.svg").c_str());
    const mode_t mask = umask(022);
    umask(mask);
    const std::vector<std::vector<std::string>> runs = {
        {"render", kExample, "-o", folder / "older.svg"},
        {"render", kExample, "-o", folder / "link.svg"},
        {"render", kExample, "-o", folder / "new.png"},
        {"convert", kExample, folder / "new.gbr"},
    };
    for (const auto& args : runs) {
        const ToolResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
    }
    EXPECT_EQ(Slurp(folder / "older.svg").rfind("<?xml", 0), 0u);
    EXPECT_EQ(ModeOf(folder / "older.svg") & 0777, 0640u);
    EXPECT_TRUE(S_ISLNK(ModeOf(folder / "link.svg")));
    EXPECT_EQ(ModeOf(folder / "new.png") & 0777, 0666u & ~mask);
    EXPECT_EQ(ModeOf(folder / "new.gbr") & 0777, 0666u & ~mask);
    EXPECT_EQ(folder.Entries(), (std::set<std::string>{"older.svg", "link.svg", "new.png", "new.gbr"}));
}

// convert a.gbr a.gbr leaves a.gbr exactly as it was when the save fails,
// converting to another name leaves no partial file, and a save that
// succeeds replaces the file with one that loads.
TEST(Outputs, ConvertOntoItselfKeepsTheFileWhenTheSaveFails) {
    Folder folder;
    const std::string text = TooManyApertures();
    Put(folder / "a.gbr", text);
    for (const char* target : {"a.gbr", "b.gbr"}) {
        SCOPED_TRACE(target);
        const ToolResult r = RunTool({"convert", folder / "a.gbr", folder / target});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_NE(r.err.find("9990 D-codes"), std::string::npos) << r.err;
        EXPECT_TRUE(Slurp(folder / "a.gbr") == text) << "a.gbr changed";
        EXPECT_EQ(folder.Entries(), std::set<std::string>{"a.gbr"});
    }
    Put(folder / "c.gbr", Slurp(kExample));
    ToolResult r = RunTool({"convert", folder / "c.gbr", folder / "c.gbr"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    r = RunTool({"dump", folder / "c.gbr", "--summary"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const std::string original = RunTool({"dump", kExample, "--summary"}).out;
    EXPECT_EQ(r.out.substr(r.out.rfind("total")), original.substr(original.rfind("total")));
}

// Waits until a file other than those of before appears in folder (the
// temporary output); false after a minute.
bool WaitForNewEntry(const Folder& folder, const std::set<std::string>& before) {
    for (int i = 0; i < 60000; i++) {
        if (folder.Entries() != before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A render or a convert ended by a signal while it writes dies by that
// signal, leaves the older file as it was and no partial file.
TEST(Outputs, SignalledOutputsLeaveNothingBehind) {
    Folder folder;
    std::string big = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\n";
    for (int i = 0; i < 400000; i++) big += "X" + std::to_string(i % 1000 * 10) + "Y" + std::to_string(i / 1000 * 10) + "D03*\n";
    Put(folder / "big.gbr", big + "M02*\n");
    // The same flashes cycling through 9000 apertures: the writer looks each
    // one up among those met, so the save takes a second or more, long after
    // its temporary file appeared.
    std::string apertures = "%FSLAX24Y24*%\n%MOIN*%\n";
    for (int d = 10; d < 9010; d++) {
        char line[40];
        std::snprintf(line, sizeof line, "%%ADD%dC,0.%04d*%%\n", d, d);
        apertures += line;
    }
    for (int64_t i = 0; i < 400000; i++) {
        apertures += "D" + std::to_string(10 + i * 7919 % 9000) + "*X" + std::to_string(i % 1000 * 10) + "Y" +
                     std::to_string(i / 1000 * 10) + "D03*\n";
    }
    Put(folder / "apertures.gbr", apertures + "M02*\n");
    struct Case {
        std::vector<std::string> args;
        int signal;
    };
    const std::string older = folder / "older";
    const Case cases[] = {
        {{"render", kExample, "-o", older, "--format", "png", "--width", "40000"}, SIGTERM},
        {{"render", kExample, "-o", older, "--format", "png", "--width", "40000"}, SIGINT},
        {{"render", kExample, "-o", older, "--format", "png", "--width", "40000"}, SIGHUP},
        {{"render", folder / "big.gbr", "-o", older, "--format", "pdf"}, SIGTERM},
        {{"convert", folder / "apertures.gbr", older}, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back() + " signal " + std::to_string(c.signal));
        Put(older, "older\n");
        const std::set<std::string> before = folder.Entries();
        const pid_t pid = testsupport::StartTool(c.args);
        ASSERT_GT(pid, 0);
        const bool started = WaitForNewEntry(folder, before);
        kill(pid, c.signal);
        EXPECT_TRUE(started) << "no temporary file appeared";
        EXPECT_EQ(testsupport::WaitTool(pid), 128 + c.signal);
        EXPECT_EQ(Slurp(older), "older\n");
        EXPECT_EQ(folder.Entries(), before);
    }
}

}  // namespace
