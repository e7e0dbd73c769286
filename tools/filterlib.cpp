#include "filterlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kLibraryName = "libgerberfilter.so";
// The versioned name, which a runtime-only installation may be all it has.
constexpr const char* kVersionedName = "libgerberfilter.so.1";

std::string ExecutableFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    std::string text(path);
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

}  // namespace

bool FilterLibrary::Open() {
    std::string candidates[3];
    // GBRTOOL_FILTER names the library to use instead of the one beside the
    // tool (tests use it to run an installed or instrumented build).
    if (const char* chosen = std::getenv("GBRTOOL_FILTER"); chosen && *chosen) {
        candidates[0] = chosen;
    } else {
        std::string folder = ExecutableFolder();
        if (!folder.empty()) candidates[0] = folder + "/" + kLibraryName;
        candidates[1] = kVersionedName;  // the system's search path
        candidates[2] = kLibraryName;
    }
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            path = candidate;
            break;
        }
        const char* why = dlerror();
        error = why ? why : "cannot open the filter library";
    }
    if (!handle) return false;
    load = reinterpret_cast<FilterLoadFunction>(dlsym(handle, "fltLoad"));
    info = reinterpret_cast<FilterInfoFunction>(dlsym(handle, "fltInfo"));
    save = reinterpret_cast<FilterSaveFunction>(dlsym(handle, "fltSave"));
    if (!load || !info || !save) {
        error = path + " does not export fltLoad, fltInfo and fltSave";
        return false;
    }
    return true;
}

FilterLibrary::~FilterLibrary() {
    if (handle) dlclose(handle);
}

std::string StatusText(int status) {
    const char* words;
    switch (status) {
        case 1: words = "success"; break;
        case 0: words = "nothing drawn"; break;
        case -1: words = "out of memory"; break;
        case -2: words = "invalid argument"; break;
        case -3: words = "object kind not supported"; break;
        case -4: words = "not found"; break;
        case -5: words = "writing the output failed"; break;
        case -6: words = "empty drawing"; break;
        case -7: words = "painting refused: the picture would cost more than the painting budget"; break;
        case -9: words = "not a Gerber text file"; break;
        case -13: words = "no drawing in the request"; break;
        case -14: words = "cannot open or create the file"; break;
        case -15: words = "more distinct apertures than the 9990 D-codes a file holds"; break;
        case -16: words = "the file asks for more generated geometry than a file of its size may"; break;
        case -17: words = "the file opens more than 64 blocks (AB or SR) at once"; break;
        case -18: words = "a coordinate or size too large for a Gerber file (beyond 10^12 of the drawing's unit)"; break;
        case -19:
            words = "the output would be out of all proportion to the input (more than 8 bytes for each unit of "
                    "the input's geometry budget)";
            break;
        case -20: words = "the output would hold more polarity changes than it could be loaded with again"; break;
        default: words = status > 0 ? "unexpected status" : "failure"; break;
    }
    return std::string(words) + " (" + std::to_string(status) + ")";
}
