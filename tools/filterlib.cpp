#include "filterlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "host/status.h"

namespace {

constexpr const char* kLibraryName = "libgerberfilter.so";
// The versioned name, which a runtime-only installation may be all it has.
constexpr const char* kVersionedName = "libgerberfilter.so.1";

std::string ExecutableFolder() {
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    std::string text(path);
    size_t slash = text.rfind('/');
    // Drops the slash too: /opt/tool/bin/gbrtool gives /opt/tool/bin.
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

}  // namespace

bool FilterLibrary::Open() {
    std::string candidates[3];
    // GBRTOOL_FILTER names the library to use instead of the one beside the
    // tool (tests use it to run an installed or instrumented build).
    if (const char* chosen = std::getenv("GBRTOOL_FILTER"); chosen && *chosen) {
        // The other two entries stay empty and are skipped, so a chosen library that fails to load
        // is not replaced by another.
        candidates[0] = chosen;
    } else {
        std::string folder = ExecutableFolder();
        if (!folder.empty()) candidates[0] = folder + "/" + kLibraryName;
        candidates[1] = kVersionedName;  // the system's search path
        candidates[2] = kLibraryName;
    }
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL keeps
        // the library's symbols from serving libraries loaded afterwards.
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            path = candidate;
            break;
        }
        // Each failure overwrites the previous text, so the last candidate's reason remains. It
        // may also remain after a later candidate loads, so only the return value tells success.
        const char* why = dlerror();
        error = why ? why : "cannot open the filter library";
    }
    if (!handle) return false;
    load = reinterpret_cast<FilterLoadFunction>(dlsym(handle, "fltLoad"));
    info = reinterpret_cast<FilterInfoFunction>(dlsym(handle, "fltInfo"));
    save = reinterpret_cast<FilterSaveFunction>(dlsym(handle, "fltSave"));
    if (!load || !info || !save) {
        error = path + " does not export fltLoad, fltInfo and fltSave";
        // The handle stays set and is closed by the destructor.
        return false;
    }
    return true;
}

FilterLibrary::~FilterLibrary() {
    if (handle) dlclose(handle);
}

std::string StatusText(int status) {
    return std::string(FilterStatusText(status)) + " (" + std::to_string(status) + ")";
}
