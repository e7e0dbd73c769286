/*
 * Starts gbrtool as a child process and turns its end into an exit status and two texts. Spawn
 * builds the argument and environment lists and sends both outputs to files. RunTool waits and
 * reads them back, while StartTool leaves the waiting to its caller.
 */
#include "toolrun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "testsupport.h"

extern char** environ;

namespace testsupport {

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra, const std::string& out,
            const std::string& err) {
    std::vector<std::string> words{GBR_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which must not grow or go before the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> settings(extra);
    std::vector<char*> environment;
    // The extra settings come first, so a lookup that takes the first match finds them before an
    // inherited value.
    for (std::string& setting : settings) environment.push_back(setting.data());
    for (char** e = environ; *e; e++) environment.push_back(*e);
    environment.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GBR_TOOL, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << GBR_TOOL;
        return -1;
    }
    return pid;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    TempFile out, err;
    ToolResult result;
    const pid_t pid = Spawn(args, extra, out.path(), err.path());
    if (pid < 0) return result;
    // Read only after the process has ended, when both outputs are complete.
    result.exitCode = WaitTool(pid);
    result.out = out.Read();
    result.err = err.Read();
    return result;
}

std::string Describe(const ToolResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout: " + r.out.substr(0, 400) + "\nstderr: " + r.err;
}

pid_t StartTool(const std::vector<std::string>& args) { return Spawn(args, {}, "/dev/null", "/dev/null"); }

// Exit status 2 gives 2, and an end by signal 9 gives 137. The wait also reaps the process, so
// call it once for a pid.
int WaitTool(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport
