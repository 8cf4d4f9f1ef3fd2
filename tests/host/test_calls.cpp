// The system calls of host/posix/calls.h for the test programs: the host's own answers, or the
// answers of another kernel or file system when a test asks for them (calls.h).
#include "test_calls.h"

#include "host/posix/calls.h"
#include "host/posix/posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

namespace {

// These switches and the count are shared by the whole process: a switch stays as last set until a
// test sets it back, and the count only grows, so a test must compare readings from before and
// after.
bool listed_kinds_ignored = false;
bool relative_attributes_refused = false;
bool unnamed_files_refused = false;
std::uint64_t reads = 0;

} // namespace

namespace host_calls {

void ignore_listed_kinds(bool ignored) {
    listed_kinds_ignored = ignored;
}

void refuse_relative_attributes(bool refused) {
    relative_attributes_refused = refused;
}

void refuse_unnamed_files(bool refused) {
    unnamed_files_refused = refused;
}

std::uint64_t attribute_reads() {
    return reads;
}

} // namespace host_calls

namespace host::posix::calls {

#if defined(__linux__)
long read_records(int fd, void* buffer, std::size_t size) {
    const long got = ::syscall(SYS_getdents64, fd, buffer, size);
    // An error (-1) or the end of the directory (0) leaves no records to change.
    if (got <= 0 || !listed_kinds_ignored)
        return got;
    // Each record: inode (8 bytes), offset (8), record length (2), type (1), name and NUL.
    unsigned char* records = static_cast<unsigned char*>(buffer);
    // The 19 fixed bytes (8 + 8 + 2 + 1) must fit, so that the type at offset 18 lies within what
    // was read. With records of 24 and 32 bytes, at goes 0, 24, 56 and stops, as 75 > 56.
    for (std::size_t at = 0; at + 19 <= static_cast<std::size_t>(got);) {
        std::uint16_t length = 0;
        std::memcpy(&length, records + at + 16, sizeof length);
        // A zero length would leave at in place and loop forever.
        if (length == 0)
            break;
        records[at + 18] = DT_UNKNOWN;
        at += length;
    }
    return got;
}

ssize_t attribute_at(int fd, const char* name, const char* attribute, void* value,
                     std::size_t size) {
    if (relative_attributes_refused) {
        errno = ENOSYS;
        return -1;
    }
    struct {
        std::uint64_t value;
        std::uint32_t size;
        std::uint32_t flags;
    } args = {reinterpret_cast<std::uintptr_t>(value), static_cast<std::uint32_t>(size), 0};
#if defined(SYS_getxattrat)
    const ssize_t got = ::syscall(SYS_getxattrat, fd, name, 0, attribute, &args, sizeof args);
#else
    const ssize_t got = ::syscall(464, fd, name, 0, attribute, &args, sizeof args);
#endif
    // errno means something only after a failure. Any other error, such as ENODATA for a missing
    // attribute, still counts as a read.
    if (got >= 0 || errno != ENOSYS)
        ++reads;
    return got;
}

ssize_t attribute_of_path(const char* path, const char* attribute, void* value, std::size_t size) {
    ++reads;
    return ::getxattr(path, attribute, value, size);
}

ssize_t attribute_of_file(int fd, const char* attribute, void* value, std::size_t size) {
    // Counted before the call, so a failed read counts too.
    ++reads;
    return ::fgetxattr(fd, attribute, value, size);
}
#else
const dirent* read_entry(DIR* stream) {
    // The entry belongs to the stream, so its kind is overwritten in place and no copy needs
    // freeing.
    dirent* found = ::readdir(stream);
#if defined(DT_UNKNOWN)
    if (found != nullptr && listed_kinds_ignored)
        found->d_type = DT_UNKNOWN;
#endif
    return found;
}
#endif

int open_unnamed(int at, const char* directory) {
#if defined(O_TMPFILE)
    if (!unnamed_files_refused)
        return host::posix::open_at(at, directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)at;
    (void)directory;
#endif
    // Reached when refused or when the platform has no O_TMPFILE; both look alike to the caller.
    errno = EOPNOTSUPP;
    return -1;
}

} // namespace host::posix::calls
