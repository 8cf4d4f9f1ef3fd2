// The standard streams over POSIX calls: the stand-ins for closed ones, the signals that must
// not end a tool, and writing them whole.
#include "../os.h"
#include "posix.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

using os::DirHandle;
using posix::descriptor;

// Whether the process started with SIGPIPE's default action: a closed pipe on standard output
// then ends it by that signal, as it ends any POSIX filter.
bool pipe_signal_ends = false;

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

} // namespace

namespace posix {

bool write_descriptor(int fd, const char* data, std::size_t size, Error& reason,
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
            reason = posix::error_of(errno);
            return false;
        }
        if (n == 0) {
            reason = {ErrorKind::io, "nothing could be written"};
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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

bool write_all(Stream stream, const char* data, std::size_t size, Error& reason) {
    return posix::write_descriptor(static_cast<int>(stream), data, size, reason,
                                   stream == Stream::out && pipe_signal_ends);
}

const bool kHostTextIsCrlf = false;

bool is_terminal(Stream stream) {
    return ::isatty(static_cast<int>(stream)) == 1;
}

bool close_stdout(Error& reason) {
    // A standard output that was never open, or was closed by whoever started the tool, has
    // nothing to lose; only a close that the host refuses for an open stream is a failure.
    if (::fcntl(1, F_GETFD) < 0)
        return true;
    if (::close(1) != 0 && errno != EINTR) {
        reason = posix::error_of(errno);
        return false;
    }
    return true;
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
    posix::refuse_table(identified ? &st : nullptr);
    return true;
}

} // namespace os

} // namespace host
