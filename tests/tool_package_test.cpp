// Fabrication packages: a folder, a zip file (extracted into a temporary
// folder that goes with the package; hostile members refused) or a list of
// files, and the .gbrjob job file among them.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/testsupport.h"
#include "tools/package.h"

namespace fs = std::filesystem;

namespace {

using Folder = testsupport::TempFolder;

// Writes a zip of the members (name, text) with libzip.
std::string MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    // Returns an empty string on success and a reason otherwise, so a test can compare with "" and
    // see the reason when it fails. Member names are stored as given, which lets the tests below
    // create names that climb out of the folder.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return "cannot create " + path;
    for (const auto& [name, text] : members) {
        // The zero leaves the text owned by the caller. libzip reads it at zip_close, so members
        // has to live until this function returns.
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A source belongs to the archive only once it has been added, so after a failed add
            // it has to be freed here. When creating the source failed, it is null and the call
            // does nothing.
            zip_source_free(source);
            zip_discard(archive);
            return "cannot add " + name;
        }
    }
    return zip_close(archive) == 0 ? "" : "cannot write " + path;
}

// Writes the low byte first, as zip fields require, and drops bits above the sixteenth.
void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    // Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, the "PK" mark that opens a
    // member.
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A zip of one stored member whose headers claim it unpacks to claimed
// bytes, as a zip bomb's do.
std::string ClaimingZip(uint32_t claimed) {
    // Built by hand because libzip would record the true size. The layout is a local header, the
    // name and data, a directory entry and the end record, and the field order and widths must be
    // exact for a reader to get as far as the claimed size.
    const std::string name = "bomb.gbr", data = "G04 tiny*\n";
    std::string zip;
    Put32(zip, 0x04034b50);
    Put16(zip, 20), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    // Checksum, packed size, then unpacked size. The packed size is the true 10 bytes; the claim
    // is the false part, and the directory entry has to repeat it so that the two headers agree.
    Put32(zip, 0), Put32(zip, static_cast<uint32_t>(data.size())), Put32(zip, claimed);
    Put16(zip, static_cast<uint32_t>(name.size())), Put16(zip, 0);
    zip += name + data;
    // Taken before the directory is written, since the end record must point at its start: 30
    // bytes of header + 8 of name + 10 of data = 48.
    const uint32_t directory = static_cast<uint32_t>(zip.size());
    Put32(zip, 0x02014b50);
    Put16(zip, 20), Put16(zip, 20), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    Put32(zip, 0), Put32(zip, static_cast<uint32_t>(data.size())), Put32(zip, claimed);
    Put16(zip, static_cast<uint32_t>(name.size())), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0), Put16(zip, 0);
    // The second zero is the offset of the local header, which is right because the member starts
    // the file.
    Put32(zip, 0), Put32(zip, 0);
    zip += name;
    // The directory's own length, 46 fixed bytes + 8 of name = 54. It has to be measured before
    // the end record is appended.
    const uint32_t size = static_cast<uint32_t>(zip.size()) - directory;
    Put32(zip, 0x06054b50);
    Put16(zip, 0), Put16(zip, 0), Put16(zip, 1), Put16(zip, 1);
    Put32(zip, size), Put32(zip, directory), Put16(zip, 0);
    return zip;
}

// Keeps the package's order, so comparing the result checks the sorting as well as the names.
std::vector<std::string> Names(const Package& package) {
    std::vector<std::string> names;
    for (const PackageFile& f : package.files) names.push_back(f.name);
    return names;
}

}  // namespace

TEST(Package, AFolderListsItsFilesAndFindsTheJobFile) {
    Folder folder;
    folder.Write("board-F_Cu.gbr", "G04 top*\n");
    folder.Write("drill/board.drl", "M48\n");
    folder.Write("board-job.gbrjob", "{\"FilesAttributes\": []}");
    // This and the next entry start with a dot, one as a folder and one as a file; both must be
    // missing from the list below.
    folder.Write(".hidden/x.gbr", "G04 no*\n");
    folder.Write(".DS_Store", "junk");
    Package package;
    std::string error;
    ASSERT_TRUE(OpenPackage({folder.path()}, package, error)) << error;
    // Files in subfolders are named by their path from the package folder. The job file is not
    // listed among the layers, its text being held separately.
    EXPECT_EQ(Names(package), (std::vector<std::string>{"board-F_Cu.gbr", "drill/board.drl"}));
    EXPECT_EQ(package.jobText, "{\"FilesAttributes\": []}");
    // A folder is read where it stands, so there is nothing to unpack or remove.
    EXPECT_TRUE(package.tempFolder.empty());
    EXPECT_TRUE(fs::exists(package.files[1].path));
}

TEST(Package, AListOfFilesIsAPackage) {
    Folder folder;
    // The variable names run against the file names: a holds the path of b.gbr and b that of
    // a.gtl. They are passed in that order, so the sorted result shows that the order of the
    // arguments does not matter.
    const std::string a = folder.Write("b.gbr", "G04 b*\n"), b = folder.Write("a.gtl", "G04 a*\n");
    const std::string job = folder.Write("x.gbrjob", "{}");
    Package package;
    std::string error;
    ASSERT_TRUE(OpenPackage({a, b, job}, package, error)) << error;
    EXPECT_EQ(Names(package), (std::vector<std::string>{"a.gtl", "b.gbr"}));
    EXPECT_EQ(package.files[0].path, b);
    // The text is kept as found, even though this job file lists nothing.
    EXPECT_EQ(package.jobText, "{}");
}

TEST(Package, AZipIsExtractedAndRemovedWithThePackage) {
    Folder folder;
    const std::string zip = folder.path() + "/board.zip";
    // Besides two real files and the job file, the zip has a bare folder entry, a macOS resource
    // fork and a name starting with "./". The first two must vanish and the third must lose its
    // prefix.
    ASSERT_EQ(MakeZip(zip, {{"gerbers/board-F_Cu.gbr", "G04 top*\n"},
                            {"gerbers/", ""},
                            {"board.gbrjob", "{\"job\": 1}"},
                            {"__MACOSX/gerbers/._board-F_Cu.gbr", "fork"},
                            {"./board.drl", "M48\n"}}),
              "");
    // Declared outside the block so that the path can still be tested once the package is gone.
    std::string temp;
    {
        Package package;
        std::string error;
        ASSERT_TRUE(OpenPackage({zip}, package, error)) << error;
        EXPECT_EQ(Names(package), (std::vector<std::string>{"board.drl", "gerbers/board-F_Cu.gbr"}));
        EXPECT_EQ(package.jobText, "{\"job\": 1}");
        temp = package.tempFolder;
        ASSERT_FALSE(temp.empty());
        std::ifstream in(package.files[1].path);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "G04 top*");
        // Moving the package moves the folder's ownership with it.
        Package moved = std::move(package);
        // The source must give up the path, or both packages would claim the same folder and the
        // first one destroyed would remove it from under the other.
        EXPECT_TRUE(package.tempFolder.empty());
        EXPECT_TRUE(fs::exists(temp));
    }
    // The block has ended and destroyed the owning package, which takes its folder along.
    EXPECT_FALSE(fs::exists(temp));
}

TEST(Package, HostileZipsAreRefusedWithWords) {
    Folder folder;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        const char* words;
    };
    // In the first row a good member comes before the bad one, so a single bad name refuses the
    // whole zip. In the third, the names differ as text but mean the same file once "./" is
    // dropped.
    const Case cases[] = {
        {"climb.zip", {{"ok.gbr", "G04*\n"}, {"../../escaped.gbr", "G04*\n"}}, "outside the package"},
        {"absolute.zip", {{"/tmp/absolute.gbr", "G04*\n"}}, "outside the package"},
        {"twice.zip", {{"a.gbr", "G04*\n"}, {"./a.gbr", "G04*\n"}}, "named twice"},
        // A name longer than a folder entry holds: the system's reason is given.
        {"long.zip", {{std::string(300, 'x') + ".gbr", "G04*\n"}}, "File name too long"},
    };
    for (const Case& c : cases) {
        const std::string zip = folder.path() + "/" + c.name;
        ASSERT_EQ(MakeZip(zip, c.members), "") << c.name;
        Package package;
        std::string error;
        EXPECT_FALSE(OpenPackage({zip}, package, error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_FALSE(fs::exists(fs::path(folder.path()).parent_path() / "escaped.gbr"));
    // A member that claims to unpack to 4 GB.
    const std::string bomb = folder.Write("bomb.zip", ClaimingZip(0xF0000000u));
    Package package;
    std::string error;
    EXPECT_FALSE(OpenPackage({bomb}, package, error));
    EXPECT_NE(error.find("zip bomb"), std::string::npos) << error;
    // Too many members.
    std::vector<std::pair<std::string, std::string>> many;
    // The bound is inclusive, so this makes 10001 members, the number the message must give. Their
    // names differ and their texts are empty, so neither duplicates nor size can be the cause of
    // the refusal.
    for (int i = 0; i <= 10000; i++) many.push_back({"m" + std::to_string(i), ""});
    const std::string crowd = folder.path() + "/many.zip";
    ASSERT_EQ(MakeZip(crowd, many), "");
    // The package and error from the refusal above are used again, so the new reason must replace
    // the old one for the next check to pass.
    EXPECT_FALSE(OpenPackage({crowd}, package, error));
    EXPECT_NE(error.find("10001 members"), std::string::npos) << error;
    // Not a zip at all, though named one.
    const std::string fake = folder.Write("fake.zip", "G04 not a zip*\n");
    // The content is a proper Gerber comment, but the .zip name decides how it is opened, and it
    // is refused rather than read as a layer.
    EXPECT_FALSE(OpenPackage({fake}, package, error));
    EXPECT_NE(error.find("not a readable zip file"), std::string::npos) << error;
}
