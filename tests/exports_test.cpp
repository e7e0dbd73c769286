// The shared library exports exactly the three entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/testsupport.h"

// Checks the built library from outside in two independent ways: its dynamic symbol table as nm
// prints it, and a real load with lookups by name.
TEST(Exports, ExactlyTheThreeEntryPoints) {
    const std::string command = std::string("nm -D --defined-only ") + GBR_FILTER_LIBRARY;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400];
        // A line such as "0000000000001139 T fltLoad" gives 'T' and "fltLoad"; the skipped address
        // is not counted, hence 2.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W' || type == 'D' ||
                                                                      type == 'B' || type == 'R' || type == 'V'))
            functions.insert(name);
    }
    // popen succeeds once the shell starts, so a failing nm shows only in this status.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(functions, (std::set<std::string>{"fltInfo", "fltLoad", "fltSave"}));
}

TEST(Exports, LoadableWithDlopen) {
    // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
    void* library = dlopen(GBR_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "fltLoad"), nullptr);
    EXPECT_NE(dlsym(library, "fltInfo"), nullptr);
    EXPECT_NE(dlsym(library, "fltSave"), nullptr);
    EXPECT_EQ(dlsym(library, "_ZN3gbr9ParseFileERNS_13ParserContextEi"), nullptr);
    dlclose(library);
}
