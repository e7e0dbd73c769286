// gbrtool: the host program a person runs to use the Gerber filter.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filterlib.h"
#include "host/kernel.h"
#include "host/records.h"
#include "host/vector.h"
#include "commands.h"

namespace {

int Usage(FILE* out) {
    std::fputs(kUsageText, out);
    // Help that was asked for goes to stdout and gives exit status 0. The same text sent to stderr
    // after a mistake gives 2, so the stream a caller picks also decides the status.
    return out == stdout ? 0 : 2;
}

// "gbrtool 0.1.0" and the filter library it would use.
int Version() {
    std::printf("gbrtool %s (GerberFilter)\n", GBR_VERSION);
    FilterLibrary filter;
    if (filter.Open()) {
        std::printf("filter library: %s\n", filter.path.c_str());
    } else {
        std::printf("filter library: not found (%s)\n", filter.error.c_str());
    }
    return 0;
}

// GBRTOOL_STORAGE_LIMIT=BYTES (for tests): the engine's storage limit of a
// drawing, so that a file whose objects would take gigabytes fails soon.
void SetStorageLimit() {
    const char* text = std::getenv("GBRTOOL_STORAGE_LIMIT");
    if (!text || !*text) return;
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    if (*end == '\0' && bytes > 0) VectorSetStorageLimit(static_cast<size_t>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    SetStorageLimit();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage(stderr);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return Usage(stdout);
    if (args[0] == "--version" || args[0] == "-V") return Version();
    for (const Command& command : kCommands) {
        if (args[0] == command.name) {
            args.erase(args.begin());
            for (const std::string& arg : args) {
                if (arg == "--help" || arg == "-h") return Usage(stdout);
            }
            return command.run(args);
        }
    }
    std::fprintf(stderr, "gbrtool: unknown command '%s'\n", args[0].c_str());
    return Usage(stderr);
}
