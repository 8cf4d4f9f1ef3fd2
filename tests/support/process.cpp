#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace

bool under_emulator() {
    return emulator() != nullptr;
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

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    const char* const emulator_name = emulator();
    if (emulator_name != nullptr)
        emulated_drive_map(options);
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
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
            const int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0)
                ::_exit(126);
            ::dup2(fd, 1);
        } else {
            ::dup2(out_pipe[1], 1);
        }
        ::dup2(err_pipe[1], 2);
        if (options.file_size_limit != 0) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        if (options.run_as_gid >= 0) {
            ::setgroups(0, nullptr);
            if (::setresgid(static_cast<gid_t>(options.run_as_gid),
                            static_cast<gid_t>(options.run_as_gid),
                            static_cast<gid_t>(options.run_as_gid)) != 0)
                ::_exit(126);
        }
        if (options.run_as_uid >= 0 && ::setresuid(static_cast<uid_t>(options.run_as_uid),
                                                   static_cast<uid_t>(options.run_as_uid),
                                                   static_cast<uid_t>(options.run_as_uid)) != 0)
            ::_exit(126);
        std::vector<char*> argv;
        if (emulator_name != nullptr)
            argv.push_back(const_cast<char*>(emulator_name));
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (emulator_name != nullptr)
            ::execvp(emulator_name, argv.data());
        else
            ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    RunResult result;
    const auto deadline = started + std::chrono::seconds(options.timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    std::size_t out_seen = 0;
    int open_count = 2;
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
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            std::string& sink = *sinks[i];
            if (i == 0 && options.keep_tail) {
                sink.append(chunk, static_cast<std::size_t>(n));
                // Dropped in large steps, so that keeping the tail costs little per read.
                if (sink.size() >= 2 * options.max_capture + sizeof chunk)
                    sink.erase(0, sink.size() - options.max_capture);
            } else {
                const auto room = options.max_capture - std::min(options.max_capture, sink.size());
                sink.append(chunk, std::min(room, static_cast<std::size_t>(n)));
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
        // The pipes are closed; give the child until the deadline to end.
        for (;;) {
            const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
            if (done == pid)
                break;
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
