// Files written whole over POSIX calls: a file without a name where the kernel and the file
// system have one, else a named temporary, and the temporaries that a caught signal removes.
#include "../os.h"
#include "calls.h"
#include "posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
} // namespace

namespace posix {

void remove_temporaries() {
    for (Temporary& t : temporaries)
        if (const char* name = t.name.load())
            ::unlinkat(t.at.load(), name, 0);
}

} // namespace posix

namespace os {

namespace {

// "/proc/self/fd/<fd>": the name by which a file without one can be linked in.
void proc_name(int fd, char (&path)[32]) {
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}

} // namespace

FileHandle create_unnamed(DirHandle at, const char* name, bool& unsupported, Error& reason) {
    unsupported = true;
#if defined(O_TMPFILE)
    const std::string_view path = name;
    std::string directory(path.substr(0, name_start(path)));
    if (directory.empty())
        directory.push_back('.');
    const int fd = posix::calls::open_unnamed(descriptor(at), directory.c_str());
    if (fd < 0) {
        // An older kernel, or a file system without such files: a named temporary serves.
        unsupported = errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL;
        reason = posix::error_of(errno);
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

bool link_unnamed(FileHandle handle, DirHandle at, const char* name, bool& exists, Error& reason) {
    char shown[32];
    proc_name(static_cast<int>(handle), shown);
    if (::linkat(AT_FDCWD, shown, descriptor(at), name, AT_SYMLINK_FOLLOW) == 0)
        return true;
    exists = errno == EEXIST;
    reason = posix::error_of(errno);
    return false;
}

FileHandle create_output(DirHandle at, const char* name, bool& exists, Error& reason) {
    const int fd = posix::open_at(descriptor(at), name,
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        exists = errno == EEXIST;
        reason = posix::error_of(errno);
        return kNoFile;
    }
    exists = false;
    return fd;
}

bool write_output(FileHandle handle, const unsigned char* data, std::size_t size, Error& reason) {
    // A file-size limit makes a write fail like a full disk: SIGXFSZ is ignored from the start.
    return posix::write_descriptor(static_cast<int>(handle), reinterpret_cast<const char*>(data),
                                   size, reason, false);
}

bool close_output(FileHandle handle, Error& reason) {
    // A close interrupted by a signal has still released the descriptor on Linux; only a
    // reported error (a delayed write that failed) is a failure.
    if (::close(static_cast<int>(handle)) != 0 && errno != EINTR) {
        reason = posix::error_of(errno);
        return false;
    }
    return true;
}

bool may_replace(DirHandle at, const char* name, Error& reason) {
    struct stat st;
    if (::fstatat(descriptor(at), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // nothing there, or nothing the rename could harm
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return true;
    reason = kNotRegularError;
    return false;
}

bool rename_replacing(DirHandle at, const char* from, const char* to, Error& reason) {
    if (!may_replace(at, to, reason))
        return false;
    if (::renameat(descriptor(at), from, descriptor(at), to) != 0) {
        reason = posix::error_of(errno);
        return false;
    }
    return true;
}

bool remove_file(DirHandle at, const char* name) {
    return ::unlinkat(descriptor(at), name, 0) == 0;
}

bool name_fits(DirHandle at, const char* path, Error& reason) {
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    const std::string directory = slash == std::string_view::npos ? "."
                                  : slash == 0                    ? "/"
                                               : std::string(whole.substr(0, slash));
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
        reason = posix::error_of(ENAMETOOLONG);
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
    posix::remove_temporaries();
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

} // namespace os

} // namespace host
