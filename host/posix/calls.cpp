// The system calls of calls.h, as the host answers them.
#include "calls.h"

#include "posix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

namespace host::posix::calls {

#if defined(__linux__)
namespace {

// getxattrat(2): calls added since 5.1 have one number on every architecture. Its arguments:
// the value's buffer and size, and flags (0).
#if defined(SYS_getxattrat)
constexpr long kGetxattrat = SYS_getxattrat;
#else
constexpr long kGetxattrat = 464;
#endif
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

} // namespace

long read_records(int fd, void* buffer, std::size_t size) {
    return ::syscall(SYS_getdents64, fd, buffer, size);
}

ssize_t attribute_at(int fd, const char* name, const char* attribute, void* value,
                     std::size_t size) {
    XattrArgs args = {reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
    return ::syscall(kGetxattrat, fd, name, 0, attribute, &args, sizeof args);
}

ssize_t attribute_of_path(const char* path, const char* attribute, void* value, std::size_t size) {
    return ::getxattr(path, attribute, value, size);
}

ssize_t attribute_of_file(int fd, const char* attribute, void* value, std::size_t size) {
    return ::fgetxattr(fd, attribute, value, size);
}
#else
const dirent* read_entry(DIR* stream) {
    return ::readdir(stream);
}
#endif

int open_unnamed(int at, const char* directory) {
#if defined(O_TMPFILE)
    return open_at(at, directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)at;
    (void)directory;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

} // namespace host::posix::calls
