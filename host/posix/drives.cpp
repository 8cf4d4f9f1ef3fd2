// Drives and changes of directory over POSIX calls.
//
// A drive is a host directory, its root, with a current directory below it. Each drive keeps
// an open descriptor of its root, the names on the way down (joined by '/', which no host name
// holds), and for every level the device and inode of its directory and, for the deepest
// kHeldLevels levels, an open descriptor of it. A change of directory resolves "." and ".." on
// those names, then moves one level at a time with openat and finally fchdir, so no host path
// is ever built and a directory of any depth can be entered. Going back up to a level whose
// descriptor is held needs neither a new descriptor nor a name: neither a descriptor limit nor
// another process moving or renaming a directory can leave a walk in the wrong place. The
// process's working directory is always the current drive's current directory.
#include "../dirs.h"
#include "../os.h"
#include "posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace posix {

bool identify(int fd, Identity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

} // namespace posix

namespace {

using posix::identify;
using posix::Identity;

// Descriptors of directories on a drive are used only to move from and to enter. Where the
// host can open a directory for that alone, entering needs no right to list it, as on DOS.
#if defined(O_PATH)
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirectoryOpen = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A directory is opened for listing where it can be, so that a search of it can read the
// drives' own descriptor instead of opening one more; where it cannot, it is entered all the
// same.
constexpr int kListableOpen = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The descriptors of directories that the drives opened for listing, and what searches do with
// them: at most one search at a time lists by a descriptor (it is lent), and one whose drive
// let go of it meanwhile is closed when the search gives it back.
struct Listable {
    int fd;
    // A search has read it: the next one must go back to the start of the listing.
    bool listed;
    bool lent;
    // The drives have let go of it while it was lent.
    bool dropped;
};
// Room for every drive's deepest levels and roots as a walk holds them, and more: a descriptor
// opened when they are all taken is simply never lent.
constexpr std::size_t kListables = 64;
Listable listables[kListables];
std::size_t listable_count = 0;

Listable* find_listable(int fd) {
    for (std::size_t i = 0; i < listable_count; ++i)
        if (listables[i].fd == fd)
            return &listables[i];
    return nullptr;
}

void forget_listable(Listable* listable) {
    *listable = listables[--listable_count];
}

// Opens the directory name below at (a path, for at AT_FDCWD) to stand in and move from.
int open_directory(int at, const char* name) {
    int fd = ::openat(at, name, kListableOpen);
    if (fd >= 0) {
        if (listable_count < kListables)
            listables[listable_count++] = {fd, false, false, false};
        return fd;
    }
    if (errno != EACCES)
        return -1;
    return ::openat(at, name, kDirectoryOpen);
}

// Closes a directory descriptor of the drives, unless a search lists by it: that search
// closes it when it is done.
void close_directory(int fd) {
    if (Listable* listable = find_listable(fd)) {
        if (listable->lent) {
            listable->dropped = true;
            return;
        }
        forget_listable(listable);
    }
    ::close(fd);
}

// The deepest levels of a drive's current path whose descriptors are held: more than a walk
// goes down from where it starts (25 levels), and one more for the level above that, so that
// a walk always comes back; a start directory nested deeper costs no more descriptors.
constexpr std::size_t kHeldLevels = 32;

// One name on the way from a drive's root to its current directory.
struct Level {
    Identity id;
    // The level's directory, held while the drive's current directory is it or lies below it;
    // -1 above the deepest kHeldLevels levels. The deepest level's is always held.
    int fd;
    std::size_t start;
    std::size_t size;
};

struct Drive {
    bool exists = false;
    int root_fd = -1;
    Identity root_id;
    std::string path;
    std::vector<Level> levels;

    int here() const { return levels.empty() ? root_fd : levels.back().fd; }
    std::size_t depth() const { return levels.size(); }
    std::string_view name(std::size_t i) const {
        return {path.data() + levels[i].start, levels[i].size};
    }
    // The identity of the directory at depth level (0 is the root).
    Identity id_at(std::size_t level) const { return level == 0 ? root_id : levels[level - 1].id; }
    // The held descriptor of the directory at depth level, or -1.
    int fd_at(std::size_t level) const { return level == 0 ? root_fd : levels[level - 1].fd; }
    // Goes back to the root, closing every level's descriptor.
    void to_root() {
        for (const Level& level : levels)
            if (level.fd >= 0)
                close_directory(level.fd);
        levels.clear();
        path.clear();
    }
    void close() {
        to_root();
        if (root_fd >= 0)
            close_directory(root_fd);
        *this = Drive();
    }
};

// Drives A to Z, then the stand-in for a start directory that no drive holds.
using os::kLetters;
using os::kStandIn;
Drive drives[kLetters + 1];
std::size_t current = kStandIn;

// Every change of the working directory, counted, and whether the last one took: a search
// knows from these whether the working directory is still its own directory.
std::uint64_t working_directory_changes = 0;
bool working_directory_known = true;

bool enter(int fd) {
    ++working_directory_changes;
    working_directory_known = ::fchdir(fd) == 0;
    return working_directory_known;
}

// A directory descriptor that is either owned here or borrowed from a drive.
class Dir {
public:
    Dir() = default;
    Dir(int fd, bool owned) : fd_(fd), owned_(owned) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    Dir(Dir&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.owned_ = false; }
    Dir& operator=(Dir&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            owned_ = other.owned_;
            other.owned_ = false;
        }
        return *this;
    }
    ~Dir() { reset(); }

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    bool owned() const { return owned_; }
    int release() {
        owned_ = false;
        return fd_;
    }

private:
    void reset() {
        if (owned_)
            close_directory(fd_);
        owned_ = false;
        fd_ = -1;
    }
    int fd_ = -1;
    bool owned_ = false;
};

// Gets a descriptor of the drive's directory at depth keep on its current path: the held one,
// or else the cheap way, up through the physical parents from the nearest deeper held level,
// when that is the shorter way and each parent proves to be the directory the path names (it
// is not after a symbolic link). Invalid when the way down from the root must be taken
// instead.
Dir reach(const Drive& drive, std::size_t keep) {
    if (drive.fd_at(keep) >= 0)
        return Dir(drive.fd_at(keep), false);
    std::size_t from = keep + 1;
    while (from <= drive.depth() && drive.fd_at(from) < 0)
        ++from;
    if (from > drive.depth() || from - keep > keep)
        return Dir();
    Dir at(drive.fd_at(from), false);
    for (std::size_t level = from; level > keep; --level) {
        Dir parent(open_directory(at.get(), ".."), true);
        Identity id;
        if (!parent.valid() || !identify(parent.get(), id) || id != drive.id_at(level - 1))
            return Dir();
        at = std::move(parent);
    }
    return at;
}

// Makes names (below the root) the drive's current directory and the process's working
// directory. Fails, changing nothing, when a name cannot be entered as a directory or leads
// to a directory that already stands on the way down.
bool move_to(Drive& drive, const std::vector<std::string_view>& names) {
    std::size_t keep = 0;
    while (keep < drive.depth() && keep < names.size() && names[keep] == drive.name(keep))
        ++keep;
    if (keep == drive.depth() && keep == names.size())
        return enter(drive.here());

    // The levels kept are those the path shares with the current one; the deepest of them is
    // where the way down starts.
    Dir at = reach(drive, keep);
    if (!at.valid()) {
        keep = 0;
        at = Dir(drive.root_fd, false);
    }
    // Descriptors of the new levels: those among the deepest kHeldLevels are kept here (and
    // closed on failure), the others closed as soon as the next level is open.
    const std::size_t held_from = names.size() > kHeldLevels ? names.size() - kHeldLevels : 0;
    std::vector<int> fds(names.size(), -1);
    const auto close_new = [&fds] {
        for (const int fd : fds)
            if (fd >= 0)
                close_directory(fd);
    };
    std::vector<Identity> ids;
    ids.reserve(names.size());
    for (std::size_t i = 0; i < keep; ++i)
        ids.push_back(drive.levels[i].id);
    for (std::size_t i = keep; i < names.size(); ++i) {
        char name[DirEntry::kMaxName + 1];
        const std::string_view n = names[i];
        if (n.size() > DirEntry::kMaxName || n.find('\0') != std::string_view::npos) {
            close_new();
            return false;
        }
        std::memcpy(name, n.data(), n.size());
        name[n.size()] = '\0';
        Dir child(open_directory(at.get(), name), true);
        Identity id;
        bool fits = child.valid() && identify(child.get(), id) && id != drive.root_id;
        for (std::size_t above = 0; fits && above < ids.size(); ++above)
            fits = id != ids[above];
        if (!fits) {
            close_new();
            return false;
        }
        ids.push_back(id);
        if (i >= held_from) {
            fds[i] = child.release();
            at = Dir(fds[i], false);
        } else {
            at = std::move(child);
        }
    }
    if (!enter(at.get())) {
        close_new();
        return false;
    }
    // A level reached again through the physical parents is held from now on: it is the
    // deepest.
    if (at.owned())
        fds[names.size() - 1] = at.release();

    std::string path;
    std::vector<Level> levels;
    levels.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            path.push_back('/');
        int fd = fds[i];
        if (i < keep) {
            // A kept level keeps its descriptor while it stays among the held ones.
            int& old = drive.levels[i].fd;
            if (fd < 0 && i >= held_from) {
                fd = old;
                old = -1;
            }
        }
        levels.push_back({ids[i], fd, path.size(), names[i].size()});
        path.append(names[i]);
    }
    drive.to_root();
    drive.path = std::move(path);
    drive.levels = std::move(levels);
    return true;
}

bool open_root(Drive& drive, const char* resolved) {
    drive.root_fd = open_directory(AT_FDCWD, resolved);
    if (drive.root_fd < 0 || !identify(drive.root_fd, drive.root_id)) {
        drive.close();
        return false;
    }
    drive.exists = true;
    return true;
}

// Whether root (a resolved path) holds dir (another), name by name: "/a/b" holds "/a/b" and
// "/a/b/c" but not "/a/bc".
bool holds(const std::string& root, const std::string& dir) {
    if (root == "/")
        return true;
    return dir.compare(0, root.size(), root) == 0 &&
           (dir.size() == root.size() || dir[root.size()] == '/');
}

// Makes the start directory (resolved, below root) the drive's current directory. When the way
// down cannot be retraced (a directory above is closed to us), the working directory is kept
// as it is, with identities that match nothing.
void start_below(Drive& drive, const std::string& root, const std::string& dir) {
    std::string_view rest(dir);
    rest.remove_prefix(root == "/" ? 0 : root.size());
    std::vector<std::string_view> names;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        if (end != 0)
            names.push_back(rest.substr(0, end));
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    if (names.empty() || move_to(drive, names))
        return;
    const int fd = open_directory(AT_FDCWD, ".");
    if (fd < 0) {
        // The drive now stands at its root while the working directory is still the start
        // directory: nothing may take the one for the other.
        working_directory_known = false;
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            drive.path.push_back('/');
        drive.levels.push_back({Identity{}, -1, drive.path.size(), names[i].size()});
        drive.path.append(names[i]);
    }
    drive.levels.back().fd = fd;
    identify(fd, drive.levels.back().id);
}

} // namespace

namespace os {

void start_directories() {
    for (Drive& drive : drives)
        drive.close();
    // Until a drive is entered, the working directory is the start directory as found.
    ++working_directory_changes;
    working_directory_known = true;
    std::string roots[kLetters];
    for (std::size_t i = 0; i < kLetters; ++i) {
        char variable[] = "DOS_DRIVE_?";
        variable[sizeof variable - 2] = static_cast<char>('A' + i);
        const char* value = std::getenv(variable);
        if (value == nullptr) {
            if (i != 'C' - 'A')
                continue;
            value = "/";
        }
        char* resolved = ::realpath(value, nullptr);
        if (resolved == nullptr)
            continue;
        roots[i] = resolved;
        std::free(resolved);
        if (!open_root(drives[i], roots[i].c_str()))
            roots[i].clear();
    }

    std::string start;
    if (char* cwd = ::getcwd(nullptr, 0)) {
        start = cwd;
        std::free(cwd);
    }
    // The drive whose root is the longest that holds the start directory; of equal roots the
    // first letter.
    current = kStandIn;
    std::size_t longest = 0;
    if (!start.empty())
        for (std::size_t i = 0; i < kLetters; ++i)
            if (drives[i].exists && holds(roots[i], start) && roots[i].size() > longest) {
                current = i;
                longest = roots[i].size();
            }
    if (current == kStandIn) {
        // A start directory that has no name left (it was removed, or lies out of reach) is
        // the stand-in's root itself: it stays the working directory, and ".." cannot leave it.
        if (start.empty()) {
            open_root(drives[kStandIn], ".");
            return;
        }
        if (open_root(drives[kStandIn], "/"))
            start_below(drives[kStandIn], "/", start);
        return;
    }
    start_below(drives[current], roots[current], start);
}

std::size_t current_drive_index() {
    return current;
}

bool drive_exists(std::size_t index) {
    return index <= kStandIn && drives[index].exists;
}

void drive_names(std::size_t index, std::vector<std::string_view>& names) {
    const Drive& drive = drives[index];
    names.clear();
    for (std::size_t i = 0; i < drive.depth(); ++i)
        names.push_back(drive.name(i));
}

// The drive's current directory may have gone or been closed to us since it was entered; the
// drive then goes back to its root, so that the working directory still follows the current
// drive.
void select_drive(std::size_t index) {
    Drive& drive = drives[index];
    current = index;
    if (enter(drive.here()))
        return;
    drive.to_root();
    if (!enter(drive.root_fd))
        return; // the root itself has gone: nothing is left to enter
}

bool enter_directory(std::size_t index, const std::vector<std::string_view>& names) {
    if (!move_to(drives[index], names))
        return false;
    current = index;
    return true;
}

} // namespace os

namespace posix {

bool working_directory_is(const Identity& id, std::uint64_t& since) {
    if (!working_directory_known)
        return false;
    if (since == working_directory_changes)
        return true;
    const Drive& drive = drives[current];
    if (!drive.exists || !(drive.id_at(drive.depth()) == id))
        return false;
    since = working_directory_changes;
    return true;
}

int working_directory(Identity& id) {
    const Drive& drive = drives[current];
    if (!working_directory_known || !drive.exists || drive.here() < 0)
        return -1;
    id = drive.id_at(drive.depth());
    return drive.here();
}

int lend_working_directory(bool& rewind) {
    Identity id;
    const int fd = working_directory(id);
    Listable* listable = fd >= 0 ? find_listable(fd) : nullptr;
    if (listable == nullptr || listable->lent)
        return -1;
    listable->lent = true;
    rewind = listable->listed;
    return fd;
}

void give_back(int fd) {
    Listable* listable = find_listable(fd);
    if (listable == nullptr || !listable->lent)
        return;
    if (listable->dropped) {
        forget_listable(listable);
        ::close(fd);
        return;
    }
    listable->lent = false;
    listable->listed = true;
}

} // namespace posix

} // namespace host
