// gbrtool run as a process, as a person runs it, for the tests of what it
// prints, exits with and writes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport.h"  // TempFile, for the files the tests hand gbrtool

namespace testsupport {

struct ToolResult {
    int exitCode = -1;  // 128 + the signal's number when a signal ended it
    std::string out, err;
};
using Result = ToolResult;

// Runs gbrtool with args and, beside the test's own environment, the
// NAME=VALUE words of extra; its output collected in temporary files.
ToolResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& extra = {});

// The exit status and the start of both outputs, for a failure's message.
std::string Describe(const ToolResult& r);

// gbrtool started with args, its standard output and error sent to
// /dev/null; the test waits for it (WaitTool) or ends it. -1 when it cannot
// be started.
pid_t StartTool(const std::vector<std::string>& args);
// Waits for a started gbrtool; its exit status as ToolResult gives it.
int WaitTool(pid_t pid);

}  // namespace testsupport
