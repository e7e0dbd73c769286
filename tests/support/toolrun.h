// gbrtool run as a process, its exit status and output collected.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "testsupport.h"

extern char** environ;

namespace testsupport {

struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Runs gbrtool with args and, beside the test's own environment, the
// NAME=VALUE words of extra; its output collected in temporary files.
inline Result RunTool(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
    TempFile out, err;
    std::vector<std::string> words{GBR_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> settings(extra);
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    for (char** e = environ; *e; e++) environment.push_back(*e);
    environment.push_back(nullptr);
    pid_t pid = 0;
    Result result;
    const int spawned = posix_spawn(&pid, GBR_TOOL, &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << GBR_TOOL;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = out.Read();
    result.err = err.Read();
    return result;
}

inline std::string Describe(const Result& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout: " + r.out.substr(0, 400) + "\nstderr: " + r.err;
}

}  // namespace testsupport
