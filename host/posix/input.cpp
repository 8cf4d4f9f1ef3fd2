// Input files over POSIX calls: only a regular file opens, and never one that this run writes.
#include "../os.h"
#include "posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace host {

namespace {

using os::DirHandle;
using posix::descriptor;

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

} // namespace

namespace posix {

void refuse_table(const struct stat* st) {
    table_known = st != nullptr;
    if (st != nullptr) {
        table_dev = st->st_dev;
        table_ino = st->st_ino;
    }
}

} // namespace posix

namespace os {

FileHandle open_input(DirHandle at, const char* name, bool listed_regular, std::int64_t& size,
                      Error& reason) {
    // Refuse anything but a regular file before opening it, so that opening a device has no
    // effect: an entry that a listing or the search just handed on found to be one is known,
    // any other name is asked about. O_NONBLOCK keeps a FIFO swapped in between from blocking the
    // open, and fstat checks again what was actually opened.
    const int dir = descriptor(at);
    struct stat st;
    if (!listed_regular && !posix::handed_on_as_regular(at, name)) {
        if (::fstatat(dir, name, &st, 0) != 0) {
            reason = posix::error_of(errno);
            return kNoFile;
        }
        if (!S_ISREG(st.st_mode)) {
            reason = kNotRegularError;
            return kNoFile;
        }
    }
    const int fd = posix::open_at(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = posix::error_of(errno);
        return kNoFile;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || is_refused(st)) {
        reason = ::fstat(fd, &st) != 0 ? posix::error_of(errno)
                 : S_ISREG(st.st_mode) ? kOwnOutputError
                                       : kNotRegularError;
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

long read_input_first(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset,
                      std::int64_t ahead, bool& cold) {
    cold = false;
#if defined(RWF_NOWAIT)
    // A read that must not wait tells, at no cost when the cache holds the bytes, whether it
    // does; a host or file system that cannot tell says so once and is not asked again.
    static bool can_tell = true;
    if (can_tell) {
        const iovec piece{dst, size};
        for (;;) {
            const ssize_t n = ::preadv2(static_cast<int>(handle), &piece, 1,
                                        static_cast<off_t>(offset), RWF_NOWAIT);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EAGAIN)
                break;
            if (errno != EINTR) {
                if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
                    can_tell = false;
                break;
            }
        }
        if (can_tell) {
            cold = true;
            advise_input(handle, offset, ahead);
        }
    }
#else
    static_cast<void>(ahead);
#endif
    return read_input(handle, dst, size, offset);
}

void advise_input(FileHandle handle, std::int64_t offset, std::int64_t bytes) {
#if defined(POSIX_FADV_WILLNEED)
    if (bytes > 0)
        ::posix_fadvise(static_cast<int>(handle), static_cast<off_t>(offset),
                        static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
#else
    static_cast<void>(handle);
    static_cast<void>(offset);
    static_cast<void>(bytes);
#endif
}

int close_input(FileHandle handle) {
    return ::close(static_cast<int>(handle)) == 0 ? 0 : -1;
}

void refuse_as_input(FileHandle handle) {
    struct stat st;
    const int fd = handle == kNoFile ? 1 : static_cast<int>(handle);
    if (refused_count < kRefusedFiles && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        refused[refused_count++] = {st.st_dev, st.st_ino};
}

} // namespace os

} // namespace host
