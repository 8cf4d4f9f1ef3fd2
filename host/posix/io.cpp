// Streams, binary input and process exit over POSIX calls.
#include "../os.h"
#include "posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Whether the process started with SIGPIPE's default action: a closed pipe on standard output
// then ends it by that signal, as it ends any POSIX filter.
bool pipe_signal_ends = false;

// The file that redirect_stdout() made standard output, by device and inode.
bool table_known = false;
dev_t table_dev = 0;
ino_t table_ino = 0;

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

namespace os {

void start_process() {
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

FileHandle open_input(const char* name, std::int64_t& size) {
    // Refuse anything but a regular file before opening it, so that opening a device has no
    // effect: the entry a search has just handed on is known to be one by the listing, any
    // other name is asked about. O_NONBLOCK keeps a FIFO swapped in between from blocking the
    // open, and fstat checks again what was actually opened.
    struct stat st;
    if (!posix::handed_on_as_regular(name) && (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)))
        return kNoFile;
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return kNoFile;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (table_known && st.st_dev == table_dev && st.st_ino == table_ino)) {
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

FileHandle create_output(const char* name, bool& exists, const char*& reason) {
    int fd;
    do {
        fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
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

bool rename_replacing(const char* from, const char* to, const char*& reason) {
    if (::rename(from, to) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool remove_file(const char* name) {
    return ::unlink(name) == 0;
}

namespace {

// The file an interrupt removes, kept where the signal handler can reach it without allocating.
char interrupt_victim[4096];
volatile std::sig_atomic_t victim_set = 0;

extern "C" void on_interrupt(int signal_number) {
    if (victim_set != 0)
        ::unlink(interrupt_victim);
    // Then the signal's own end: the status tells whoever started the tool what ended it.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

} // namespace

void remove_on_interrupt(const char* name) {
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            // A signal ignored by whoever started the tool (nohup) stays ignored.
            if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = on_interrupt;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal_number, &action, nullptr);
        }
    }
    victim_set = 0;
    if (name != nullptr && std::strlen(name) < sizeof interrupt_victim) {
        std::memcpy(interrupt_victim, name, std::strlen(name) + 1);
        victim_set = 1;
    }
}

unsigned long process_id() {
    return static_cast<unsigned long>(::getpid());
}

std::vector<std::string> command_line(int argc, char** argv) {
    // The shell has already split the words, removed the quotes and expanded the wildcards.
    return std::vector<std::string>(argv, argv + argc);
}

void exit_now(int status) {
    ::_exit(status);
}

bool redirect_stdout(const char* name) {
    int fd;
    do {
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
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
