// Runs a built tool as a child process, the way a user does, and captures what it writes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct RunOptions {
    // Folder to start in; empty for the test's own.
    std::string cwd;
    // Variables set (or, with an empty value and unset = true, removed) for the child.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset_env;
    // When not empty, standard output goes to this path (for example /dev/full) instead of
    // being captured.
    std::string stdout_path;
    // Stop reading standard output after this many bytes and close the pipe (the child then
    // meets a closed pipe); 0 reads everything.
    std::size_t close_stdout_after = 0;
    // Captured output beyond this many bytes is dropped (never held in memory).
    std::size_t max_capture = 64u << 20;
    // Standard output closed altogether in the child.
    bool close_stdout = false;
    // The child is killed after this many seconds.
    int timeout_seconds = 60;
    // When not empty, the child runs with these ids (setresgid/setresuid, no extra groups).
    int run_as_uid = -1;
    int run_as_gid = -1;
};

struct RunResult {
    std::string out;
    std::string err;
    // The exit status, or 128 + the signal's number when a signal ended the child.
    int status = -1;
    bool timed_out = false;
    // Wall time of the run, in seconds.
    double seconds = 0;
};

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

} // namespace testing_support
