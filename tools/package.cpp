/*
 * Turns command line arguments into a sorted list of package files plus the text of one job file.
 * OpenPackage picks the route: a single folder is walked, a single zip is unpacked into a
 * temporary folder, and other arguments are taken as a list of files. The three routes hand what
 * they find to Add, which sets the job file apart. The temporary folder's path is stored in the
 * Package before anything is unpacked, so the Package owns it from then on and removes it, also
 * after an unpacking that stopped halfway.
 */
#include "package.h"

#include <stdlib.h>
#include <utime.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "tooling.h"

namespace fs = std::filesystem;

namespace {

// What a package may hold: more members or bytes than a board's
// fabrication files ever need are refused, as a zip bomb would be.
constexpr zip_int64_t kMostMembers = 10000;
constexpr zip_uint64_t kMostBytes = zip_uint64_t{1} << 30;  // 1 GiB unpacked
// A job file is a small JSON text.
constexpr uintmax_t kMostJobBytes = uintmax_t{16} << 20;
// Folders deeper than this are not searched.
constexpr int kDeepestFolder = 8;

bool IsJobFile(const std::string& name) { return EndsWithIgnoringCase(name, ".gbrjob"); }

bool ReadJob(const std::string& path, std::string& text, std::string& error) {
    std::error_code code;
    const uintmax_t size = fs::file_size(path, code);
    if (code || size > kMostJobBytes) {
        error = path + ": the job file cannot be read" + (code ? ": " + code.message() : ": larger than 16 MB");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The iterators read the stream's buffer directly and set no state bits, so what this catches
    // is an open that failed.
    if (!in.good() && !in.eof()) {
        error = path + ": the job file cannot be read";
        return false;
    }
    return true;
}

// Adds a file to the package, or takes it as the job file.
bool Add(Package& package, const std::string& path, const std::string& name, std::string& error) {
    // An empty job file leaves jobText empty, so a later one is still taken; once there is text,
    // further job files are listed as ordinary files.
    if (IsJobFile(name) && package.jobText.empty()) {
        package.jobName = name;
        return ReadJob(path, package.jobText, error);
    }
    package.files.push_back({path, name});
    return true;
}

bool OpenFolder(const std::string& folder, Package& package, std::string& error) {
    std::error_code code;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, code), end;
    for (; !code && it != end; it.increment(code)) {
        // Entries directly in the folder have depth 0, so a file inside eight nested folders
        // (depth 8) is still listed and one inside nine is not.
        if (it.depth() >= kDeepestFolder) it.disable_recursion_pending();
        const std::string leaf = it->path().filename().string();
        if (!leaf.empty() && leaf[0] == '.') {
            // Hidden files and folders (.git, .DS_Store) are no part of a package.
            if (it->is_directory(code)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(code)) continue;
        if (package.files.size() >= static_cast<size_t>(kMostMembers)) {
            error = folder + ": more than " + std::to_string(kMostMembers) + " files; not a fabrication package";
            return false;
        }
        const std::string relative = fs::relative(it->path(), folder, code).generic_string();
        if (!Add(package, it->path().string(), relative, error)) return false;
    }
    if (code) {
        error = folder + ": cannot read the folder: " + code.message();
        return false;
    }
    return true;
}

// A member's name as a relative path inside the package, or false when it
// is absolute or climbs out with "..".
bool SafeMemberName(std::string name, std::string& safe) {
    // Some zips separate folders with backslashes. Turning them first lets the tests below see one
    // form, so ..\x is caught as well.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name[0] == '/' || (name.size() > 1 && name[1] == ':')) return false;
    safe.clear();
    size_t start = 0;
    // Rebuilds the name part by part: a/./b//c gives a/b/c. The last part ends at name.size(),
    // which puts start one past it and ends the loop. A name with no real part, such as ./, leaves
    // safe empty and is refused.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        safe += (safe.empty() ? "" : "/") + part;
    }
    return !safe.empty();
}

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// zip_open reports a bare code when there is no archive to ask, so an error object is built from
// it; its text is copied before zip_error_fini frees it.
std::string ZipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Copies one member into target; adds what it wrote to written, refusing
// to pass kMostBytes whatever the member's header said.
bool ExtractMember(zip_t* archive, zip_uint64_t index, const std::string& target, zip_uint64_t& written,
                   std::string& error) {
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive, index, 0));
    if (!member) {
        error = std::string("cannot read the member: ") + zip_strerror(archive);
        return false;
    }
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(size_t{1} << 16);
    bool ok = true;
    while (true) {
        const zip_int64_t got = zip_fread(member.get(), buffer.data(), buffer.size());
        if (got < 0) {
            error = std::string("cannot read the member: ") + zip_file_strerror(member.get());
            ok = false;
            break;
        }
        if (got == 0) break;
        // written runs on across the members, so the limit holds for the whole package. It is
        // tested before the write, so the block that passes the limit never reaches the disk.
        written += static_cast<zip_uint64_t>(got);
        if (written > kMostBytes) {
            error = "its members unpack to more than 1 GiB; refused as a zip bomb would be";
            ok = false;
            break;
        }
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
            error = "cannot write " + target + ": " + std::strerror(errno);
            ok = false;
            break;
        }
    }
    // fclose flushes the last buffered bytes and can fail on a full disk. It runs after an earlier
    // failure too, where the test of ok keeps the first error's text.
    if (std::fclose(out) != 0 && ok) {
        error = "cannot write " + target + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

// mkdtemp replaces the XXXXXX in pattern with a unique ending and makes the folder open to its
// owner only. folder is set only on success, so a failed attempt leaves nothing for the Package to
// remove. An unset or empty TMPDIR means /tmp.
bool MakeTempFolder(std::string& folder, std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gbrtool-package-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        error = "cannot make a temporary folder in " + std::string(tmp && *tmp ? tmp : "/tmp");
        return false;
    }
    folder = pattern;
    return true;
}

// Judges by the archive's directory, before a folder is made or a byte unpacked. Members whose
// size is not stated add nothing here; ExtractMember counts them as they unpack.
bool CheckMembers(zip_t* archive, zip_int64_t count, std::string& error) {
    if (count > kMostMembers) {
        error = "it holds " + std::to_string(count) + " members, more than " + std::to_string(kMostMembers) +
                "; refused as a zip bomb would be";
        return false;
    }
    zip_uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; i++) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
        if (stat.valid & ZIP_STAT_SIZE) declared += stat.size;
        if (declared > kMostBytes) {
            error = "its members unpack to more than 1 GiB; refused as a zip bomb would be";
            return false;
        }
    }
    return true;
}

bool OpenZip(const std::string& path, Package& package, std::string& error) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        error = path + ": not a readable zip file: " + ZipError(code);
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (!CheckMembers(archive.get(), count, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!MakeTempFolder(package.tempFolder, error)) return false;
    zip_uint64_t written = 0;
    for (zip_int64_t i = 0; i < count; i++) {
        const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        const std::string name = raw ? raw : "";
        if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;  // a folder
        std::string safe;
        if (!SafeMemberName(name, safe)) {
            error = path + ": the member '" + name + "' would be written outside the package; refused";
            return false;
        }
        // Finder's resource forks and hidden files are no part of a package.
        if (safe.rfind("__MACOSX/", 0) == 0 || fs::path(safe).filename().string()[0] == '.') continue;
        const fs::path target = fs::path(package.tempFolder) / safe;
        std::error_code made;
        fs::create_directories(target.parent_path(), made);
        // Cleaned names can coincide: a/b and a//b both give a/b. The second is refused instead of
        // overwriting the first.
        if (made || fs::exists(target, made)) {
            error = path + ": cannot unpack the member '" + name + "'" + (made ? ": " + made.message() : ": named twice");
            return false;
        }
        std::string why;
        if (!ExtractMember(archive.get(), static_cast<zip_uint64_t>(i), target.string(), written, why)) {
            error = path + ": " + name + ": " + why;
            return false;
        }
        // The member keeps its date, which dates pictures made from it.
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME)) {
            const struct utimbuf times = {stat.mtime, stat.mtime};
            utime(target.c_str(), &times);
        }
        if (!Add(package, target.string(), safe, error)) return false;
        if (package.files.back().path == target.string()) package.files.back().label = path + "/" + safe;
    }
    return true;
}

// The extension alone settles it, and zip_open then reports a file that is no zip. Other names are
// judged by the first four bytes, the signature that opens a zip member's header; a shorter file
// fails the test on got.
bool IsZip(const std::string& path) {
    if (EndsWithIgnoringCase(path, ".zip")) return true;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char magic[4] = {0, 0, 0, 0};
    const size_t got = std::fread(magic, 1, 4, file);
    std::fclose(file);
    return got == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

}  // namespace

// A moved-from string has no promised value, so the source's tempFolder is cleared: otherwise its
// destructor could delete the folder this object now owns.
Package::Package(Package&& other) noexcept
    : files(std::move(other.files)),
      jobText(std::move(other.jobText)),
      jobName(std::move(other.jobName)),
      tempFolder(std::move(other.tempFolder)) {
    other.tempFolder.clear();
}

Package& Package::operator=(Package&& other) noexcept {
    if (this != &other) {
        // The folder owned so far goes first, since its path is about to be overwritten. Without
        // the self test above, a self-move would delete the object's own files.
        if (!tempFolder.empty()) {
            std::error_code ignored;
            fs::remove_all(tempFolder, ignored);
        }
        files = std::move(other.files);
        jobText = std::move(other.jobText);
        jobName = std::move(other.jobName);
        tempFolder = std::move(other.tempFolder);
        other.tempFolder.clear();
    }
    return *this;
}

Package::~Package() {
    if (tempFolder.empty()) return;
    std::error_code ignored;
    fs::remove_all(tempFolder, ignored);
    tempFolder.clear();
}

// Starts from an empty Package, which also removes a temporary folder left from an earlier call.
// On failure the package may be partly filled, and error says why.
bool OpenPackage(const std::vector<std::string>& arguments, Package& package, std::string& error) {
    package = Package{};
    if (arguments.empty()) {
        error = "no package given";
        return false;
    }
    std::error_code code;
    bool ok = true;
    // A folder or zip is opened as such only when it is the sole argument; in a longer list it is
    // added like a file, unopened.
    if (arguments.size() == 1 && fs::is_directory(arguments[0], code)) {
        ok = OpenFolder(arguments[0], package, error);
    } else if (arguments.size() == 1 && fs::is_regular_file(arguments[0], code) && IsZip(arguments[0])) {
        ok = OpenZip(arguments[0], package, error);
    } else {
        for (const std::string& argument : arguments) {
            const std::string name = fs::path(argument).filename().string();
            if (!Add(package, argument, name.empty() ? argument : name, error)) return false;
        }
    }
    if (!ok) return false;
    // Folder iteration comes in no set order; sorting by name makes the list independent of it.
    std::sort(package.files.begin(), package.files.end(),
              [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
    return true;
}

void WarnOfUnusableJob(const Package& package) {
    const std::string problem = JobFileProblem(package.jobText);
    if (problem.empty()) return;
    std::fprintf(stderr, "gbrtool: warning: %s: job file passed over (%s); layers are identified without it\n",
                 package.jobName.c_str(), problem.c_str());
}
