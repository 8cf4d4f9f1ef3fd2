// Streams, files, temporaries, host paths and process exit over POSIX calls.
#include "../os.h"
#include "posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

using os::DirHandle;
using posix::descriptor;

// The temporary files that an early end of the process removes: each slot the directory and
// the name (owned by the file's writer), set and cleared in an order that a signal handler
// arriving in between can rely on.
struct Temporary {
    std::atomic<int> at{AT_FDCWD};
    std::atomic<const char*> name{nullptr};
};
constexpr int kTemporarySlots = 8;
Temporary temporaries[kTemporarySlots];

// Set by the tests: no file is made without a name.
bool unnamed_files_refused = false;

// Removes every temporary still held; safe in a signal handler.
void remove_temporaries() {
    for (Temporary& t : temporaries)
        if (const char* name = t.name.load())
            ::unlinkat(t.at.load(), name, 0);
}

// Whether the process started with SIGPIPE's default action: a closed pipe on standard output
// then ends it by that signal, as it ends any POSIX filter.
bool pipe_signal_ends = false;

// The file that redirect_stdout() made standard output, by device and inode.
bool table_known = false;
dev_t table_dev = 0;
ino_t table_ino = 0;

// Further files this run writes, which it never reads: by device and inode.
struct Refused {
    dev_t dev;
    ino_t ino;
};
constexpr std::size_t kRefusedFiles = 4;
Refused refused[kRefusedFiles];
std::size_t refused_count = 0;

bool is_refused(const struct stat& st) {
    if (table_known && st.st_dev == table_dev && st.st_ino == table_ino)
        return true;
    for (std::size_t i = 0; i < refused_count; ++i)
        if (refused[i].dev == st.st_dev && refused[i].ino == st.st_ino)
            return true;
    return false;
}

// Sets a signal's action to ignore and tells whether it was the default action before.
bool ignore_signal(int signal) {
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(signal, &ignore, &previous) != 0)
        return false;
    return previous.sa_handler == SIG_DFL;
}

// Writes all of data to fd, going on after interrupted and partial writes. A closed pipe
// ends the tool by SIGPIPE when signal_on_pipe is set (the way a shell expects standard output
// to end), and is a failed write otherwise.
bool write_descriptor(int fd, const char* data, std::size_t size, const char*& reason,
                      bool signal_on_pipe) {
    while (size != 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE && signal_on_pipe) {
                remove_temporaries();
                ::signal(SIGPIPE, SIG_DFL);
                ::raise(SIGPIPE);
            }
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            reason = "nothing could be written";
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

namespace posix {

void set_unnamed_files_refused(bool refused) {
    unnamed_files_refused = refused;
}

} // namespace posix

namespace os {

void start_process() {
#ifdef M_ARENA_MAX
    // One heap for every thread: a picture's workers would each take one of their own, whose
    // pages stay with it, and the peak would vary with how the threads happen to meet.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // A closed standard stream gets a stand-in on its number, opened for reading only: writes
    // to it fail as they fail on a closed stream, and no file or directory the layer opens
    // later can take the number (where a table redirected onto 1 would replace it).
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        int stand_in = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (stand_in < 0)
            stand_in = ::open("/", O_RDONLY | O_DIRECTORY);
        if (stand_in >= 0 && stand_in != fd) {
            // The lowest free number is fd itself unless it could not be opened at all.
            ::dup2(stand_in, fd);
            ::close(stand_in);
        }
    }
    // Writes then fail with EPIPE and EFBIG, which the streams report like any failed write
    // (or, for standard error, ignore).
    pipe_signal_ends = ignore_signal(SIGPIPE);
    ignore_signal(SIGXFSZ);
}

bool write_all(Stream stream, const char* data, std::size_t size, const char*& reason) {
    return write_descriptor(static_cast<int>(stream), data, size, reason,
                            stream == Stream::out && pipe_signal_ends);
}

const bool kHostTextIsCrlf = false;

bool is_terminal(Stream stream) {
    return ::isatty(static_cast<int>(stream)) == 1;
}

bool close_stdout(const char*& reason) {
    // A standard output that was never open, or was closed by whoever started the tool, has
    // nothing to lose; only a close that the host refuses for an open stream is a failure.
    if (::fcntl(1, F_GETFD) < 0)
        return true;
    if (::close(1) != 0 && errno != EINTR) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

FileHandle open_input(DirHandle at, const char* name, std::int64_t& size, const char*& reason) {
    // Refuse anything but a regular file before opening it, so that opening a device has no
    // effect: the entry a search has just handed on is known to be one by the listing, any
    // other name is asked about. O_NONBLOCK keeps a FIFO swapped in between from blocking the
    // open, and fstat checks again what was actually opened.
    const int dir = descriptor(at);
    struct stat st;
    if (!posix::handed_on_as_regular(at, name)) {
        if (::fstatat(dir, name, &st, 0) != 0) {
            reason = std::strerror(errno);
            return kNoFile;
        }
        if (!S_ISREG(st.st_mode)) {
            reason = kNotRegular;
            return kNoFile;
        }
    }
    const int fd = posix::open_at(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return kNoFile;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_refused(st)) {
        reason = ::fstat(fd, &st) != 0 ? std::strerror(errno)
                 : S_ISREG(st.st_mode) ? kOwnOutput
                                       : kNotRegular;
        ::close(fd);
        return kNoFile;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    size = static_cast<std::int64_t>(st.st_size);
    return fd;
}

long read_input(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle), dst, size, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

int close_input(FileHandle handle) {
    return ::close(static_cast<int>(handle)) == 0 ? 0 : -1;
}

namespace {

// "/proc/self/fd/<fd>": the name by which a file without one can be linked in.
void proc_name(int fd, char (&path)[32]) {
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}

} // namespace

FileHandle create_unnamed(DirHandle at, const char* name, bool& unsupported, const char*& reason) {
    unsupported = true;
#if defined(O_TMPFILE)
    if (unnamed_files_refused)
        return kNoFile;
    const std::string_view path = name;
    std::string directory(path.substr(0, name_start(path)));
    if (directory.empty())
        directory.push_back('.');
    const int fd =
        posix::open_at(descriptor(at), directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        // An older kernel, or a file system without such files: a named temporary serves.
        unsupported = errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL;
        reason = std::strerror(errno);
        return kNoFile;
    }
    // It can be named only through /proc: without it, a named temporary serves instead.
    char shown[32];
    proc_name(fd, shown);
    struct stat st;
    if (::stat(shown, &st) != 0) {
        ::close(fd);
        return kNoFile;
    }
    unsupported = false;
    return fd;
#else
    (void)at;
    (void)name;
    (void)reason;
    return kNoFile;
#endif
}

bool link_unnamed(FileHandle handle, DirHandle at, const char* name, bool& exists,
                  const char*& reason) {
    char shown[32];
    proc_name(static_cast<int>(handle), shown);
    if (::linkat(AT_FDCWD, shown, descriptor(at), name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    exists = errno == EEXIST;
    reason = std::strerror(errno);
    return false;
}

FileHandle create_output(DirHandle at, const char* name, bool& exists, const char*& reason) {
    const int fd = posix::open_at(descriptor(at), name,
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        exists = errno == EEXIST;
        reason = std::strerror(errno);
        return kNoFile;
    }
    exists = false;
    return fd;
}

bool write_output(FileHandle handle, const unsigned char* data, std::size_t size,
                  const char*& reason) {
    // A file-size limit makes a write fail like a full disk: SIGXFSZ is ignored from the start.
    return write_descriptor(static_cast<int>(handle), reinterpret_cast<const char*>(data), size,
                            reason, false);
}

bool close_output(FileHandle handle, const char*& reason) {
    // A close interrupted by a signal has still released the descriptor on Linux; only a
    // reported error (a delayed write that failed) is a failure.
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool may_replace(DirHandle at, const char* name, const char*& reason) {
    struct stat st;
    if (::fstatat(descriptor(at), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // nothing there, or nothing the rename could harm
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return true;
    reason = kNotRegular;
    return false;
}

bool rename_replacing(DirHandle at, const char* from, const char* to, const char*& reason) {
    if (!may_replace(at, to, reason))
        return false;
    if (::renameat(descriptor(at), from, descriptor(at), to) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool remove_file(DirHandle at, const char* name) {
    return ::unlinkat(descriptor(at), name, 0) == 0;
}

bool name_fits(DirHandle at, const char* path, const char*& reason) {
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    const std::string directory =
        slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(whole.substr(0, slash));
    const std::size_t length = whole.size() - (slash == std::string_view::npos ? 0 : slash + 1);
    // The limit of the directory's file system, asked through it; 255 where it will not say.
    long most = 255;
    const int fd = ::openat(descriptor(at), directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        errno = 0;
        const long limit = ::fpathconf(fd, _PC_NAME_MAX);
        if (limit > 0)
            most = limit;
        ::close(fd);
    }
    if (static_cast<long>(length) > most) {
        reason = std::strerror(ENAMETOOLONG);
        return false;
    }
    return true;
}

bool link_target(DirHandle at, const char* path, std::string& target) {
    char buffer[4096];
    const ssize_t n = ::readlinkat(descriptor(at), path, buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof buffer)
        return false;
    target.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

bool identify_entry(DirHandle at, const char* path, FolderId& id) {
    struct stat st;
    if (::fstatat(descriptor(at), path, &st, 0) != 0)
        return false;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.file = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
    return true;
}

namespace {

extern "C" void on_ending_signal(int signal_number) {
    remove_temporaries();
    // Then the signal's own end (the action is back to the default since the handler began):
    // the status tells whoever started the tool what ended it.
    ::raise(signal_number);
}

// Catches a signal whose default action ends the process, unless whoever started the tool
// ignores it (nohup), or a handler is there already (a sanitizer's, for the signals of a
// fault).
void catch_ending_signal(int signal_number) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
        (old.sa_flags & SA_SIGINFO) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

} // namespace

void guard_temporaries() {
    static bool guarded = false;
    if (guarded)
        return;
    guarded = true;
    // Every signal whose default is to end the process but the two that the layer ignores from
    // the start (SIGPIPE, SIGXFSZ); SIGKILL and SIGSTOP cannot be caught.
    for (const int signal_number :
         {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
          SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS})
        catch_ending_signal(signal_number);
#if defined(SIGSTKFLT)
    catch_ending_signal(SIGSTKFLT);
#endif
#if defined(SIGPOLL)
    catch_ending_signal(SIGPOLL);
#endif
#if defined(SIGPWR)
    catch_ending_signal(SIGPWR);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        catch_ending_signal(signal_number);
#endif
}

int remember_temporary(DirHandle at, const char* name) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        Temporary& t = temporaries[slot];
        if (t.name.load() != nullptr)
            continue;
        t.at.store(descriptor(at));
        t.name.store(name);
        return slot;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot >= 0 && slot < kTemporarySlots)
        temporaries[slot].name.store(nullptr);
}

std::size_t name_start(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    path.append(name);
    return path;
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

std::vector<std::string> command_line(int argc, char** argv) {
    // The shell has already split the words, removed the quotes and expanded the wildcards.
    return std::vector<std::string>(argv, argv + argc);
}

void exit_now(int status) {
    remove_temporaries();
    ::_exit(status);
}

void refuse_as_input(FileHandle handle) {
    struct stat st;
    const int fd = handle == kNoFile ? 1 : static_cast<int>(handle);
    if (refused_count < kRefusedFiles && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        refused[refused_count++] = {st.st_dev, st.st_ino};
}

bool redirect_stdout(DirHandle at, const char* name) {
    const int fd = posix::open_at(descriptor(at), name,
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    const bool identified = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd != 1) {
        const bool moved = ::dup2(fd, 1) == 1;
        ::close(fd);
        if (!moved)
            return false;
    }
    table_known = identified;
    if (identified) {
        table_dev = st.st_dev;
        table_ino = st.st_ino;
    }
    return true;
}

} // namespace os

} // namespace host
