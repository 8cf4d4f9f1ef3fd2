// Runs a built tool as a child process, the way a user does, and captures what it writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct RunOptions {
    // Folder to start in; empty for the test's own.
    std::string cwd;
    // Names entered one by one below cwd, so that a start folder past the host's path limit
    // can be reached.
    std::vector<std::string> cwd_below;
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
    // Keep the last max_capture bytes of standard output instead of the first.
    bool keep_tail = false;
    // Standard output closed altogether in the child.
    bool close_stdout = false;
    // Standard input, or standard error, closed altogether in the child.
    bool close_stdin = false;
    bool close_stderr = false;
    // Standard output appended to stdout_path instead of replacing it.
    bool append_stdout = false;
    // Standard error a pipe whose reading end is closed as soon as the child is started.
    bool stderr_closed_at_once = false;
    // Standard output and standard error both on a terminal (a pseudo-terminal in raw mode, so
    // that bytes pass as they are), captured together in out. When terminal_link is not empty,
    // a symbolic link to the terminal is made there before the child starts.
    bool terminal = false;
    std::string terminal_link;
    // Limits set in the child before it starts: descriptors (RLIMIT_NOFILE), the size of a
    // file it writes (RLIMIT_FSIZE) and its address space (RLIMIT_AS); 0 sets none.
    long max_descriptors = 0;
    long max_file_size = 0;
    long max_memory = 0;
    // When not empty, the child is held at a known point: standard error is a pipe kept full,
    // so its first message waits; once the child has opened the file hold_at_open (and so
    // stands where that file is, about to tell it), on_hold runs, then the child goes on.
    std::string hold_at_open;
    std::function<void()> on_hold;
    // The child is killed after this many seconds.
    int timeout_seconds = 60;
    // The program is one of this machine's own (a checker such as pngcheck), run as it is even
    // where the tools run through an emulator: wine starting a native program now and then
    // loses its exit status when many run at once.
    bool native = false;
    // When not empty, the child runs with these ids (setresgid/setresuid, no extra groups).
    int run_as_uid = -1;
    int run_as_gid = -1;
};

// The choices of standard streams closed at the start that every tool must live through,
// each with the words that name it in a failure.
struct ClosedStreams {
    const char* what;
    bool in, out, err;
    RunOptions options() const {
        RunOptions o;
        o.close_stdout = out;
        o.close_stdin = in;
        o.close_stderr = err;
        return o;
    }
};
inline constexpr ClosedStreams kClosedStreams[] = {
    {"input", true, false, false},           {"output", false, true, false},
    {"error", false, false, true},           {"input and output", true, true, false},
    {"output and error", false, true, true}, {"all three", true, true, true},
};

struct RunResult {
    std::string out;
    std::string err;
    // The exit status, or 128 + the signal's number when a signal ended the child.
    int status = -1;
    bool timed_out = false;
    // Wall time of the run, in seconds.
    double seconds = 0;
    // Every byte the child wrote on standard output, captured or not.
    std::size_t out_bytes = 0;
    // Every byte the child read through the system's read calls (its libraries' included, as
    // the loader reads their headers); -1 where the system does not tell, or it timed out.
    long long read_bytes = -1;
};

// Runs the program with the arguments. In a build whose tools run through an emulator (wine,
// for the Windows build: tests/wine/), the program runs through it in the build's wine prefix,
// and the drives that the run sets or removes through DOS_DRIVE_<L> become wine's: see
// emulated_drive_map() below.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Whether the user (uid, gid) can search the folder and every folder above it, asked of the
// system by a child that runs as that user.
bool user_can_search(const std::filesystem::path& folder, int uid, int gid);

// The folder under which a test makes the files that the program, run with these options,
// must reach. For a run as another user (run_as_uid), whose rights may stop short of the
// system's temporary folder (root's 0700 home, a folder made by mktemp -d), that is the first
// of the temporary folder, /tmp, /var/tmp and /dev/shm that a probe run as that user can
// search. Empty, with the reason in why_not, when there is none or the user may not run the
// program (not asked when program is empty); the test then skips with that reason.
std::filesystem::path fixture_parent_for(const std::string& program, const RunOptions& options,
                                         std::string& why_not);

// Prepares a run of program as an unprivileged user where the tests run as root, whom
// permissions would stop nothing: options get that user's ids (65534), and the folder under
// which the run's fixtures must lie comes back (fixture_parent_for). Empty, with the reason in
// why_not, when there is none; the test then skips with that reason.
std::filesystem::path unprivileged_run(const std::string& program, RunOptions& options,
                                       std::string& why_not);

// A run of program under the launcher peak_memory (tests/support/peak_memory.cpp): the run's
// output, and the most resident memory the program had, in KiB (-1 when it cannot be told).
struct PeakRun {
    RunResult run;
    long kib = -1;
    int status = -1;
};
PeakRun run_for_peak(const std::string& launcher, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options = {});

// A tool ended by a signal while it writes a file whole in folder: started there with its
// standard streams on /dev/null and a file-size limit of 64 MiB (should it run on), it gets
// signal_number once it holds a file of the folder open for writing (other than the input
// file, input). writing says whether it ever did; status is what waitpid() gave, -1 when the
// child could not be started or waited for.
struct SignalledRun {
    bool writing = false;
    int status = -1;
};
SignalledRun signal_while_writing(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& folder, const std::string& input,
                                  int signal_number);
// Whether the folder's file system makes files that have no name (O_TMPFILE), which not even
// SIGKILL can leave behind.
bool makes_nameless_files(const std::filesystem::path& folder);

// The most memory a tool may take at its peak, in KiB: 3.5 MiB, whatever the input.
inline constexpr long kPeakBound = 3584;

// Whether the tools run through an emulator. Cases that cannot hold there (FIFOs, POSIX
// permissions, names that Windows cannot hold) are skipped.
bool under_emulator();

// Text as the tools that write the host's own text give it: each line feed preceded by a
// carriage return for the Windows tools (run through the emulator), as it is on POSIX.
std::string host_text(std::string_view text);

// Under wine the tools see wine's drives. Each drive other than C that the options set with
// DOS_DRIVE_<L> becomes the link <prefix>/dosdevices/<l>: to that folder, and each one they
// remove loses its link; drive C stays wine's own, where its system lives. run() does this
// before it starts the tool, so tests that run at once must not share a prefix.
void emulated_drive_map(const RunOptions& options);

} // namespace testing_support
