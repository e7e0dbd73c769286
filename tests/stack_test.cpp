// The vector pages of a stack (tools/stack.cpp), run as gbrtool: what they
// leave behind in the process as well as in the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"
#include "support/toolrun.h"

namespace {

const std::string kExample = testsupport::SourcePath("examples/demo.gbr");

// A translucent layer is painted as a group of its own, also again below a
// later layer's clear artwork. Cairo's vector surfaces leaked 472 bytes for
// every group let go before the page was finished (and for the context's
// own when the context went first), which the sanitizer build's leak check
// reports as a failed run.
TEST(StackPages, TranslucentLayersLeaveNothingUnfreed) {
    const std::vector<std::vector<std::string>> stacks = {
        {kExample + ":red:0.5"},
        {kExample + ":red:0.5", kExample},
        {kExample + ":red:0.5", kExample + "::0.3", kExample + "::0.3"},
    };
    for (const char* suffix : {".svg", ".pdf"}) {
        for (const auto& layers : stacks) {
            SCOPED_TRACE(std::string(suffix) + " of " + std::to_string(layers.size()) + " layers");
            testsupport::TempFile page("", suffix);
            std::vector<std::string> args{"render"};
            args.insert(args.end(), layers.begin(), layers.end());
            args.insert(args.end(), {"-o", page.path()});
            const testsupport::ToolResult r = testsupport::RunTool(args);
            EXPECT_EQ(r.exitCode, 0) << testsupport::Describe(r);
            EXPECT_EQ(r.err, "");
            EXPECT_GT(page.Read().size(), 1000u);
        }
    }
}

}  // namespace
