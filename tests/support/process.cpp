#include "process.h"

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// The build's emulator and wine prefix (tests/CMakeLists.txt), both empty for tools that run
// as they are.
constexpr const char* kEmulator = DS1_TOOL_EMULATOR;
constexpr const char* kWinePrefix = DS1_TOOL_WINEPREFIX;

const char* emulator() {
    return *kEmulator != '\0' ? kEmulator : nullptr;
}

// The drive letter of a DOS_DRIVE_<L> variable, or 0.
char drive_of(const std::string& variable) {
    const std::string prefix = "DOS_DRIVE_";
    if (variable.size() != prefix.size() + 1 || variable.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const char letter = variable.back();
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// In the child, after fork: says on standard error why the tool could not be started, so that a
// test's failure shows it, and ends the child with status.
[[noreturn]] void child_failed(const char* what, const std::string& name, int status) {
    const std::string line =
        "test runner: " + std::string(what) + " " + name + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
    ::_exit(status);
}

// Gives up extra groups and takes the group and user ids given (negative: kept). False when
// the host refuses.
bool become(int uid, int gid) {
    if (gid >= 0) {
        const auto g = static_cast<gid_t>(gid);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(g, g, g) != 0)
            return false;
    }
    if (uid >= 0) {
        const auto u = static_cast<uid_t>(uid);
        if (::setresuid(u, u, u) != 0)
            return false;
    }
    return true;
}

} // namespace

bool user_can_search(const std::filesystem::path& folder, int uid, int gid) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        ::_exit(become(uid, gid) && ::access(folder.c_str(), X_OK) == 0 ? 0 : 1);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path fixture_parent_for(const std::string& program, const RunOptions& options,
                                         std::string& why_not) {
    namespace fs = std::filesystem;
    const fs::path temporary = fs::temp_directory_path();
    if (options.run_as_uid < 0 && options.run_as_gid < 0)
        return temporary;
    // The tool is run by its descriptor, so its folder need not be reachable; the file itself
    // must be executable by others.
    struct stat st;
    if (!program.empty() && (::stat(program.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)) {
        why_not = program + " may not be run by other users (built under a strict umask?)";
        return {};
    }
    for (const fs::path& candidate :
         {temporary, fs::path("/tmp"), fs::path("/var/tmp"), fs::path("/dev/shm")}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec) &&
            user_can_search(candidate, options.run_as_uid, options.run_as_gid))
            return candidate;
    }
    why_not = "user " + std::to_string(options.run_as_uid) + " can search none of " +
              temporary.string() + ", /tmp, /var/tmp and /dev/shm for the test's files";
    return {};
}

bool under_emulator() {
    return emulator() != nullptr;
}

std::string host_text(std::string_view text) {
    return under_emulator() ? crlf(text) : std::string(text);
}

std::filesystem::path unprivileged_run(const std::string& program, RunOptions& options,
                                       std::string& why_not) {
    constexpr int kNobody = 65534;
    if (::geteuid() == 0)
        options.run_as_uid = options.run_as_gid = kNobody;
    return fixture_parent_for(program, options, why_not);
}

void emulated_drive_map(const RunOptions& options) {
    namespace fs = std::filesystem;
    if (*kWinePrefix == '\0')
        throw std::runtime_error("the tools run under an emulator, but no wine prefix is set");
    auto link_of = [](char letter) {
        const char name[] = {static_cast<char>(letter - 'A' + 'a'), ':', '\0'};
        return fs::path(kWinePrefix) / "dosdevices" / name;
    };
    for (const auto& name : options.unset_env)
        if (const char letter = drive_of(name); letter != 0 && letter != 'C')
            fs::remove(link_of(letter));
    for (const auto& [name, value] : options.env)
        if (const char letter = drive_of(name); letter != 0 && letter != 'C') {
            const fs::path link = link_of(letter);
            fs::remove(link);
            fs::create_directory_symlink(fs::absolute(value), link);
        }
}

namespace {

// The bytes a process has read through the system's read calls, from its accounting; -1 where
// the system does not tell.
long long read_accounting(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/io";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return -1;
    long long bytes = -1;
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "rchar: %lld", &bytes) == 1)
            break;
    std::fclose(f);
    return bytes;
}

} // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    const char* const emulator_name = options.native ? nullptr : emulator();
    if (emulator_name != nullptr)
        emulated_drive_map(options);
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The terminal: its controlling side replaces the reading end of the output pipe.
    int terminal = -1;
    if (options.terminal) {
        const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0)
            throw std::runtime_error("no pseudo-terminal");
        const char* name = ::ptsname(controller);
        terminal = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
        termios mode;
        if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0)
            throw std::runtime_error("no pseudo-terminal");
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal, TCSANOW, &mode);
        if (!options.terminal_link.empty() && ::symlink(name, options.terminal_link.c_str()) != 0)
            throw std::runtime_error("cannot link to the terminal");
        ::close(out_pipe[0]);
        out_pipe[0] = controller;
    }
    // The hold: a standard error pipe of one page, full before the child starts, and a watch
    // on the file whose opening tells that the child has reached the point.
    constexpr std::size_t kHoldFill = 4096;
    int watch = -1;
    if (!options.hold_at_open.empty()) {
        if (::fcntl(err_pipe[1], F_SETPIPE_SZ, static_cast<int>(kHoldFill)) !=
            static_cast<int>(kHoldFill))
            throw std::runtime_error("cannot size the pipe");
        const std::string fill(kHoldFill, '.');
        if (::write(err_pipe[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size()))
            throw std::runtime_error("cannot fill the pipe");
        watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, options.hold_at_open.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("cannot watch " + options.hold_at_open);
    }
    // The tool is opened here, before the child takes another user's ids, and run by its
    // descriptor: that user may be unable to reach the folder that holds it (a checkout in
    // root's home, a folder made by mktemp -d).
    int program_fd = -1;
    if (emulator_name == nullptr) {
        program_fd = ::open(program.c_str(), O_PATH | O_CLOEXEC);
        if (program_fd < 0)
            throw std::runtime_error("cannot open the program " + program + ": " +
                                     std::strerror(errno));
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // Standard error first, so that a failure to start the tool is told where the test
        // reads it.
        ::dup2(err_pipe[1], 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            child_failed("cannot change to", options.cwd, 126);
        for (const std::string& name : options.cwd_below)
            if (::chdir(name.c_str()) != 0)
                child_failed("cannot change to", name, 126);
        if (emulator_name != nullptr) {
            // Wine reads the command line's bytes in the locale's character set: UTF-8, so
            // that names reach the tools as they are stored.
            ::setenv("WINEPREFIX", kWinePrefix, 1);
            ::setenv("WINEDEBUG", "-all", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
        }
        for (const auto& [name, value] : options.env)
            ::setenv(name.c_str(), value.c_str(), 1);
        for (const auto& name : options.unset_env)
            ::unsetenv(name.c_str());
        const int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, 0);
        if (options.close_stdout) {
            ::close(1);
        } else if (!options.stdout_path.empty()) {
            const int fd =
                ::open(options.stdout_path.c_str(),
                       O_WRONLY | O_CREAT | (options.append_stdout ? O_APPEND : O_TRUNC), 0644);
            if (fd < 0)
                child_failed("cannot open", options.stdout_path, 126);
            ::dup2(fd, 1);
        } else if (terminal >= 0) {
            ::dup2(terminal, 1);
        } else {
            ::dup2(out_pipe[1], 1);
        }
        ::dup2(terminal >= 0 ? terminal : err_pipe[1], 2);
        if (options.close_stdin)
            ::close(0);
        if (options.close_stderr)
            ::close(2);
        const auto limit = [](int resource, long value) {
            if (value <= 0)
                return;
            const rlimit l = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (::setrlimit(resource, &l) != 0)
                ::_exit(126);
        };
        // Descriptors that whoever started the tests left open (CTest keeps some) are no part
        // of the run: the tool starts with the three standard streams alone, as from a shell.
        // Only the program's own descriptor stays, for fexecve.
        const unsigned keep = program_fd >= 3 ? static_cast<unsigned>(program_fd) : ~0u;
        if (keep > 3)
            ::close_range(3, keep - 1, 0);
        if (keep != ~0u)
            ::close_range(keep + 1, ~0u, 0);
        limit(RLIMIT_NOFILE, options.max_descriptors);
        limit(RLIMIT_FSIZE, options.max_file_size);
        limit(RLIMIT_AS, options.max_memory);
        if (!become(options.run_as_uid, options.run_as_gid))
            child_failed("cannot take the ids of user", std::to_string(options.run_as_uid), 126);
        std::vector<char*> argv;
        if (emulator_name != nullptr)
            argv.push_back(const_cast<char*>(emulator_name));
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (emulator_name != nullptr) {
            ::execvp(emulator_name, argv.data());
            child_failed("cannot run", emulator_name, 127);
        }
        ::fexecve(program_fd, argv.data(), environ);
        child_failed("cannot run", program, 127);
    }
    if (program_fd >= 0)
        ::close(program_fd);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (terminal >= 0)
        ::close(terminal);
    if (options.stderr_closed_at_once) {
        ::close(err_pipe[0]);
        err_pipe[0] = -1;
    }

    RunResult result;
    const auto deadline = started + std::chrono::seconds(options.timeout_seconds);
    std::size_t err_skip = 0;
    if (watch >= 0) {
        pollfd opened = {watch, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (::poll(&opened, 1, static_cast<int>(std::max<long long>(left, 0))) == 1) {
            if (options.on_hold)
                options.on_hold();
        } else {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
        }
        ::close(watch);
        err_skip = kHoldFill;
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    std::size_t out_seen = 0;
    int open_count = err_pipe[0] >= 0 ? 2 : 1;
    char chunk[65536];
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // A terminal whose other side has gone tells it with EIO.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            const char* data = chunk;
            if (i == 1 && err_skip != 0) {
                const std::size_t skipped = std::min(err_skip, static_cast<std::size_t>(n));
                err_skip -= skipped;
                data += skipped;
                n -= static_cast<ssize_t>(skipped);
            }
            std::string& sink = *sinks[i];
            if (i == 0 && options.keep_tail) {
                sink.append(data, static_cast<std::size_t>(n));
                // Dropped in large steps, so that keeping the tail costs little per read.
                if (sink.size() >= 2 * options.max_capture + sizeof chunk)
                    sink.erase(0, sink.size() - options.max_capture);
            } else {
                const auto room = options.max_capture - std::min(options.max_capture, sink.size());
                sink.append(data, std::min(room, static_cast<std::size_t>(n)));
            }
            if (i == 0) {
                out_seen += static_cast<std::size_t>(n);
                if (options.close_stdout_after != 0 && out_seen >= options.close_stdout_after) {
                    ::close(fds[0].fd);
                    fds[0].fd = -1;
                    --open_count;
                }
            }
        }
    }
    if (options.keep_tail && result.out.size() > options.max_capture)
        result.out.erase(0, result.out.size() - options.max_capture);
    result.out_bytes = out_seen;
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int wait_status = 0;
    if (result.timed_out) {
        ::waitpid(pid, &wait_status, 0);
    } else {
        // The pipes are closed; give the child until the deadline to end. Once it has ended,
        // and before it is reaped, what it read is still in its accounting.
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                result.read_bytes = read_accounting(pid);
                ::waitpid(pid, &wait_status, 0);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timed_out = true;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &wait_status, 0);
                break;
            }
            ::usleep(1000);
        }
    }
    if (WIFEXITED(wait_status))
        result.status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result.status = 128 + WTERMSIG(wait_status);
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace testing_support

namespace testing_support {

PeakRun run_for_peak(const std::string& launcher, const std::string& program,
                     const std::vector<std::string>& args, RunOptions options) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    options.native = true;
    PeakRun p;
    p.run = run(launcher, all, options);
    // The launcher's line comes last, behind the tool's own output.
    const std::string& out = p.run.out;
    const std::size_t last = out.rfind('\n', out.size() < 2 ? 0 : out.size() - 2);
    const std::string figures = last == std::string::npos ? out : out.substr(last + 1);
    if (std::sscanf(figures.c_str(), "%ld %d", &p.kib, &p.status) != 2)
        p.kib = -1;
    else
        p.run.out.resize(last == std::string::npos ? 0 : last + 1);
    return p;
}

SignalledRun signal_while_writing(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& folder, const std::string& input,
                                  int signal_number) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    SignalledRun r;
    const pid_t pid = ::fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        const struct rlimit size = {64 << 20, 64 << 20};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Held open for writing: a descriptor of the child that is a file in the folder (with no
    // name yet, or a temporary one), not the input and not the folder itself.
    const std::string at = std::filesystem::canonical(folder).string() + "/";
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 2000 && !r.writing; ++i) {
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
            const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
            r.writing = r.writing || (target.rfind(at, 0) == 0 && target != at + input &&
                                      target + "/" != at);
        }
        if (!r.writing)
            ::usleep(5000);
    }
    ::kill(pid, signal_number);
    if (::waitpid(pid, &r.status, 0) != pid)
        r.status = -1;
    return r;
}

bool makes_nameless_files(const std::filesystem::path& folder) {
#if defined(O_TMPFILE)
    if (const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600); fd >= 0) {
        ::close(fd);
        return true;
    }
#endif
    (void)folder;
    return false;
}

} // namespace testing_support
