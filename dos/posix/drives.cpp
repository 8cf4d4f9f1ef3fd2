// The drives at start over POSIX calls.
//
// A drive's root is the directory that DOS_DRIVE_<L> names (drive C: the host root, unless its
// variable says otherwise), opened once at start. The start directory is "." as it is at start:
// the process's own working directory, which the layer never changes, so that AT_FDCWD is a
// handle of it that costs no descriptor. Which drive's root holds it is told by climbing from
// "." through ".." and comparing device and inode, and its names below that root are read on
// the way up; nothing is looked up again from the host root, so that neither a mount over a
// parent, a renamed parent nor a path longer than the host's limit can misplace it. A relative
// DOS_DRIVE_<L> is resolved against the start directory.
#include "../os.h"

#include "host/posix/posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dos {

namespace {

using host::os::close_directory;
using host::os::open_parent;
using host::posix::descriptor;
using host::posix::enterable;
using host::posix::identify;
using host::posix::identity_of;
using host::posix::kDirectoryOpen;
using host::posix::open_at;
using os::DirHandle;
using os::DirId;
using os::kNoDir;

// The name by which the directory child (its identity) stands in parent. hint is the name the
// host's getcwd gave for it, tried first; otherwise the parent is listed, and an entry of the
// same device whose inode matches is it, or else (a mount point, or a file system whose
// listing shows other inodes) the entry that stat finds to be it. Empty when none is found.
std::string name_in(int parent, const DirId& child, std::string_view hint) {
    if (!hint.empty()) {
        const std::string name(hint);
        struct stat st;
        if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            identity_of(st).same(child))
            return name;
    }
    const int fd = open_at(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return {};
    }
    DirId parent_id;
    const bool same_device = identify(fd, parent_id) && parent_id.volume == child.volume;
    std::string found;
    for (int pass = same_device ? 0 : 1; pass < 2 && found.empty(); ++pass) {
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (pass == 0) {
                if (static_cast<std::uint64_t>(entry->d_ino) == child.file) {
                    found = name;
                    break;
                }
                continue;
            }
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                identity_of(st).same(child)) {
                found = name;
                break;
            }
        }
    }
    ::closedir(dir);
    return found;
}

// The names of the host's own path of the start directory, deepest last, as getcwd gives them:
// hints for name_in(), none when the path is past the host's limit or out of reach.
std::vector<std::string> start_path_hints() {
    std::vector<std::string> names;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return names;
    std::string_view rest = cwd;
    if (!rest.empty() && rest.front() == '/') {
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('/'), rest.size());
            if (end != 0)
                names.emplace_back(rest.substr(0, end));
            rest.remove_prefix(end < rest.size() ? end + 1 : end);
        }
    }
    std::free(cwd);
    return names;
}

// A name for a directory whose name cannot be found: no host name holds a slash, so it never
// matches a name that a path gives, and it is never opened.
constexpr std::string_view kUnknownName = "/";

// Opens the root of drive letter (index i) from its variable, or says why there is none.
void open_drive_root(std::size_t i, os::DriveStart& drive) {
    char variable[] = "DOS_DRIVE_?";
    variable[sizeof variable - 2] = static_cast<char>('A' + i);
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        if (i != 'C' - 'A') {
            drive.problem = std::string(variable) + " is not set";
            return;
        }
        value = "/";
    }
    if (*value == '\0') {
        drive.problem = std::string(variable) + " is empty";
        return;
    }
    const int fd = open_at(AT_FDCWD, value, kDirectoryOpen);
    DirId id;
    if (fd < 0 || !enterable(fd, id)) {
        drive.problem = std::string(variable) + " names no directory that can be entered (" +
                        std::strerror(errno) + ")";
        if (fd >= 0)
            ::close(fd);
        return;
    }
    drive.exists = true;
    drive.root = fd;
    drive.root_id = id;
}

} // namespace

namespace os {

void start_drives(DrivesAtStart& start) {
    for (std::size_t i = 0; i < kLetters; ++i)
        open_drive_root(i, start.drives[i]);

    // The climb from the start directory: at each level, the first drive whose root it is
    // (the deepest root that holds the start directory, and of equal roots the first letter);
    // above the last level, the host root.
    DirId here;
    if (!enterable(AT_FDCWD, here)) {
        // A start directory that cannot be searched has no way up: it is the stand-in's root
        // itself, and ".." cannot leave it.
        DriveStart& stand_in = start.drives[kStandIn];
        stand_in.exists = true;
        stand_in.root = AT_FDCWD;
        start.current = kStandIn;
        return;
    }
    const std::vector<std::string> hints = start_path_hints();
    std::vector<std::string> names;
    std::vector<DirId> ids;
    int at = AT_FDCWD;
    DirId at_id = here;
    std::size_t found = kStandIn;
    for (;;) {
        for (std::size_t i = 0; i < kLetters && found == kStandIn; ++i)
            if (start.drives[i].exists && start.drives[i].root_id.same(at_id))
                found = i;
        if (found != kStandIn)
            break;
        DirId parent_id;
        const DirHandle parent = open_parent(at, parent_id);
        if (parent == kNoDir || parent_id.same(at_id)) {
            close_directory(parent);
            break;
        }
        const std::string_view hint = names.size() < hints.size()
                                          ? std::string_view(hints[hints.size() - 1 - names.size()])
                                          : std::string_view();
        std::string name = name_in(descriptor(parent), at_id, hint);
        if (name.empty())
            name = hint.empty() ? std::string(kUnknownName) : std::string(hint);
        names.push_back(std::move(name));
        ids.push_back(at_id);
        close_directory(at);
        at = descriptor(parent);
        at_id = parent_id;
    }

    DriveStart& drive = start.drives[found];
    if (found == kStandIn) {
        // No drive's root holds the start directory: the top of the climb, the host root,
        // serves as the root of the current drive.
        drive.exists = true;
        drive.root = at;
        drive.root_id = at_id;
    } else {
        close_directory(at);
    }
    drive.names.assign(names.rbegin(), names.rend());
    drive.ids.assign(ids.rbegin(), ids.rend());
    drive.here = names.empty() ? kNoDir : AT_FDCWD;
    start.current = found;
}

DirHandle open_root(std::size_t, DirId&, std::string&) {
    // Every root that exists was opened at start.
    return kNoDir;
}

} // namespace os

} // namespace dos
