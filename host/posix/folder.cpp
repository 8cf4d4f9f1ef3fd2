// Directories over POSIX calls: held open to stand in and to open names from (O_PATH where the
// host has it, so that a directory that may be searched but not read can still be entered, as
// on DOS), and identified by device and inode.
#include "../os.h"
#include "posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace posix {

os::DirId identity_of(const struct stat& st) {
    os::DirId id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.file = static_cast<std::uint64_t>(st.st_ino);
    id.known = true;
    return id;
}

int descriptor(os::DirHandle dir) {
    return dir == os::kNoDir ? -1 : static_cast<int>(dir);
}

int open_at(int at, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(at, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool enterable(int fd, os::DirId& id) {
    struct stat st;
    if (::fstatat(fd, ".", &st, 0) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id = identity_of(st);
    return true;
}

bool identify(int fd, os::DirId& id) {
    struct stat st;
    if (::fstatat(fd, "", &st, AT_EMPTY_PATH) != 0)
        return false;
    id = identity_of(st);
    return true;
}

} // namespace posix

namespace {

using os::DirHandle;
using os::DirId;
using os::kNoDir;
using posix::descriptor;
using posix::enterable;
using posix::identify;
using posix::kDirectoryOpen;
using posix::open_at;

// The directory name below at, opened to be held, when identified (by enterable() or
// identify()); kNoDir otherwise.
DirHandle open_held(int at, const char* name, bool (*identified)(int, DirId&), DirId& id) {
    const int fd = open_at(at, name, kDirectoryOpen);
    if (fd < 0)
        return kNoDir;
    if (!identified(fd, id)) {
        ::close(fd);
        return kNoDir;
    }
    return fd;
}

} // namespace

namespace os {

DirHandle as_host_names() {
    return AT_FDCWD;
}

DirHandle open_subdirectory(DirHandle parent, std::string_view name, DirId& id) {
    if (name.empty() || name.size() > kMaxName ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return kNoDir;
    char text[kMaxName + 1];
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    return open_held(descriptor(parent), text, enterable, id);
}

DirHandle open_folder(DirHandle at, const char* path, DirId& id, Error& reason) {
    const int fd = open_at(descriptor(at), path, kDirectoryOpen);
    if (fd < 0) {
        reason = posix::error_of(errno);
        return kNoDir;
    }
    if (!enterable(fd, id)) {
        reason = posix::error_of(errno);
        ::close(fd);
        return kNoDir;
    }
    return fd;
}

DirHandle open_parent(DirHandle dir, DirId& id) {
    return open_held(descriptor(dir), "..", identify, id);
}

void close_directory(DirHandle dir) {
    if (dir == kNoDir || dir == AT_FDCWD)
        return;
    posix::forget_handed_on(dir);
    ::close(static_cast<int>(dir));
}

} // namespace os

} // namespace host
