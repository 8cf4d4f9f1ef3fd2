// Streams, binary input and process exit over POSIX calls.
#include "../host.h"
#include "../os.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host::os {

bool write_all(Stream stream, const char* data, std::size_t size, const char*& reason) {
    const int fd = static_cast<int>(stream);
    while (size != 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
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

long open_input(const char* name, std::int64_t& size) {
    // Refuse anything but a regular file before opening it, so that opening a device has no
    // effect; O_NONBLOCK keeps a FIFO swapped in between from blocking the open, and fstat
    // checks again what was actually opened.
    struct stat st;
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    size = static_cast<std::int64_t>(st.st_size);
    return fd;
}

long read_input(long handle, unsigned char* dst, std::size_t size, std::int64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle), dst, size, static_cast<off_t>(offset));
        if (n >= 0)
            return static_cast<long>(n);
        if (errno != EINTR)
            return -1;
    }
}

int close_input(long handle) {
    return ::close(static_cast<int>(handle)) == 0 ? 0 : -1;
}

std::vector<std::string> command_line(int argc, char** argv) {
    // The shell has already split the words, removed the quotes and expanded the wildcards.
    return std::vector<std::string>(argv, argv + argc);
}

void exit_now(int status) {
    ::_exit(status);
}

} // namespace host::os

namespace host {

bool redirect_stdout(const char* name) {
    out().flush();
    int fd;
    do {
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (fd != 1) {
        const bool moved = ::dup2(fd, 1) == 1;
        ::close(fd);
        if (!moved)
            return false;
    }
    out().set_immediate(::isatty(1) == 1);
    return true;
}

} // namespace host
