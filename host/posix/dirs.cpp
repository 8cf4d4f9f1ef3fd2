// Drives, changes of directory and directory searches over POSIX calls.
//
// A drive is a host directory, its root, with a current directory below it. Each drive keeps
// an open descriptor of its root and of its current directory, the names on the way down
// (joined by '/', which no host name holds) and the device and inode of every level. A change
// of directory resolves "." and ".." on those names, then moves one level at a time with
// openat and finally fchdir, so no host path is ever built and a directory of any depth can be
// entered. The process's working directory is always the current drive's current directory.
#include "../host.h"
#include "../os.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace host {

namespace {

// Descriptors of directories on a drive are used only to move from and to enter. Where the
// host can open a directory for that alone, entering needs no right to list it, as on DOS.
#if defined(O_PATH)
constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirectoryOpen = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

bool identify(int fd, Identity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// One name on the way from a drive's root to its current directory.
struct Level {
    Identity id;
    std::size_t start;
    std::size_t size;
};

struct Drive {
    bool exists = false;
    int root_fd = -1;
    Identity root_id;
    // The current directory's descriptor when it lies below the root; -1 at the root.
    int here_fd = -1;
    std::string path;
    std::vector<Level> levels;

    int here() const { return here_fd >= 0 ? here_fd : root_fd; }
    std::size_t depth() const { return levels.size(); }
    std::string_view name(std::size_t i) const {
        return {path.data() + levels[i].start, levels[i].size};
    }
    // The identity of the directory at depth level (0 is the root).
    Identity id_at(std::size_t level) const { return level == 0 ? root_id : levels[level - 1].id; }
    void close() {
        if (here_fd >= 0)
            ::close(here_fd);
        if (root_fd >= 0)
            ::close(root_fd);
        *this = Drive();
    }
};

// Drives A to Z, then the stand-in for a start directory that no drive holds.
constexpr std::size_t kLetters = 26;
constexpr std::size_t kStandIn = kLetters;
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
            ::close(fd_);
        owned_ = false;
        fd_ = -1;
    }
    int fd_ = -1;
    bool owned_ = false;
};

// Gets a descriptor of the drive's directory at depth keep on its current path, the cheap way:
// up through the physical parents when that is the shorter way and each parent proves to be
// the directory the path names (it is not after a symbolic link). Invalid when the way down
// from the root must be taken instead.
Dir reach(const Drive& drive, std::size_t keep) {
    const std::size_t depth = drive.depth();
    if (keep == depth)
        return Dir(drive.here(), false);
    if (keep == 0 || depth - keep > keep)
        return Dir();
    Dir at(drive.here(), false);
    for (std::size_t level = depth; level > keep; --level) {
        Dir parent(::openat(at.get(), "..", kDirectoryOpen), true);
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

    Dir at = reach(drive, keep);
    if (!at.valid()) {
        keep = 0;
        at = Dir(drive.root_fd, false);
    }
    std::vector<Identity> ids;
    ids.reserve(names.size());
    for (std::size_t i = 0; i < keep; ++i)
        ids.push_back(drive.levels[i].id);
    for (std::size_t i = keep; i < names.size(); ++i) {
        char name[DirEntry::kMaxName + 1];
        const std::string_view n = names[i];
        if (n.size() > DirEntry::kMaxName || n.find('\0') != std::string_view::npos)
            return false;
        std::memcpy(name, n.data(), n.size());
        name[n.size()] = '\0';
        Dir child(::openat(at.get(), name, kDirectoryOpen), true);
        Identity id;
        if (!child.valid() || !identify(child.get(), id))
            return false;
        if (id == drive.root_id)
            return false;
        for (const Identity& above : ids)
            if (id == above)
                return false;
        ids.push_back(id);
        at = std::move(child);
    }
    if (!enter(at.get()))
        return false;

    std::string path;
    std::vector<Level> levels;
    levels.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            path.push_back('/');
        levels.push_back({ids[i], path.size(), names[i].size()});
        path.append(names[i]);
    }
    if (drive.here_fd >= 0)
        ::close(drive.here_fd);
    // The directory reached is the root only when names is empty, and then at borrows it.
    drive.here_fd = names.empty() ? -1 : at.release();
    drive.path = std::move(path);
    drive.levels = std::move(levels);
    return true;
}

// The names below the root of the directory that path names on the drive, "." and ".."
// resolved; false when ".." would climb above the root.
bool resolve(const Drive& drive, std::string_view path, std::vector<std::string_view>& names) {
    names.clear();
    for (std::size_t i = 0; i < drive.depth(); ++i)
        names.push_back(drive.name(i));
    return os::apply_path(path, names);
}

// Makes the drive current. Its current directory may have gone or been closed to us since it
// was entered; the drive then goes back to its root, so that the working directory still
// follows the current drive.
void select(std::size_t index) {
    Drive& drive = drives[index];
    current = index;
    if (enter(drive.here()))
        return;
    if (drive.here_fd >= 0)
        ::close(drive.here_fd);
    drive.here_fd = -1;
    drive.path.clear();
    drive.levels.clear();
    if (!enter(drive.root_fd))
        return; // the root itself has gone: nothing is left to enter
}

bool open_root(Drive& drive, const char* resolved) {
    drive.root_fd = ::open(resolved, kDirectoryOpen);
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
    const int fd = ::open(".", kDirectoryOpen);
    if (fd < 0)
        return;
    drive.here_fd = fd;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            drive.path.push_back('/');
        drive.levels.push_back({Identity{}, drive.path.size(), names[i].size()});
        drive.path.append(names[i]);
    }
    identify(fd, drive.levels.back().id);
}

} // namespace

namespace os {

void start_directories() {
    for (Drive& drive : drives)
        drive.close();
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

} // namespace os

bool change_directory(std::string_view path) {
    std::size_t index = current;
    bool named = false;
    if (path.size() >= 2 && path[1] == ':') {
        const char letter = path[0];
        index = kLetters + 1;
        if (letter >= 'A' && letter <= 'Z')
            index = static_cast<std::size_t>(letter - 'A');
        else if (letter >= 'a' && letter <= 'z')
            index = static_cast<std::size_t>(letter - 'a');
        const bool exists = index < kLetters && drives[index].exists;
        if (path.size() == 2) {
            if (exists)
                select(index);
            return true;
        }
        if (!exists)
            return false;
        named = true;
        path.remove_prefix(2);
    }
    if (path.empty() || !drives[index].exists)
        return false;
    Drive& drive = drives[index];
    std::vector<std::string_view> names;
    if (!resolve(drive, path, names))
        return false;
    // Names resolved from the drive's own path point into it; move_to copies them before it
    // replaces the path.
    if (!move_to(drive, names))
        return false;
    if (named)
        current = index;
    return true;
}

char current_drive() {
    return current < kLetters ? static_cast<char>('A' + current) : '\0';
}

std::string current_directory() {
    std::string path = drives[current].path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// ---------------------------------------------------------------------------------------------

namespace {

// How a search reads the DOS attributes that Samba and Wine keep in an extended attribute.
enum class AttributeSource {
    none,   // the file system keeps none
    proc,   // by the name below /proc/self/fd/<directory>, whatever the working directory
    opened, // by opening the entry (regular files and directories only)
};

// File systems (by device) that have said they keep no extended attributes: not asked again.
constexpr std::size_t kSilentDevices = 16;
dev_t silent_devices[kSilentDevices];
std::size_t silent_count = 0;

bool is_silent(dev_t dev) {
    for (std::size_t i = 0; i < silent_count && i < kSilentDevices; ++i)
        if (silent_devices[i] == dev)
            return true;
    return false;
}

void make_silent(dev_t dev) {
    if (!is_silent(dev))
        silent_devices[silent_count++ % kSilentDevices] = dev;
}

struct Search {
    DIR* dir = nullptr;
    int fd = -1;
    Identity id;
    AttributeSource source = AttributeSource::none;
    // Whether /proc has been asked yet for a way to this directory.
    bool proc_checked = false;
    // "/proc/self/fd/<fd>/", the prefix of every entry's name.
    char proc_prefix[40] = {};
    std::size_t proc_prefix_length = 0;
    // The count of working-directory changes when the working directory was last known to be
    // this directory: until the next change an entry is reached by its name alone.
    std::uint64_t here_at = 0;
};

constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// The attribute's text form: "0x" and hexadecimal digits, possibly followed by a NUL and
// whatever a newer writer keeps behind it. Anything else carries no attributes.
unsigned parse_dos_attributes(const char* value, std::size_t size) {
    if (size < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X'))
        return 0;
    unsigned bits = 0;
    bool digits = false;
    for (std::size_t i = 2; i < size && value[i] != '\0'; ++i) {
        const char c = value[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return 0;
        if (bits > 0x0FFFFFFFu)
            return 0;
        bits = bits * 16 + digit;
        digits = true;
    }
    return digits ? bits : 0;
}

// Whether the working directory is the search's own: it was when the search began, and is
// again whenever the current drive's current directory proves to be that directory.
bool working_directory_is(Search& search) {
    if (!working_directory_known)
        return false;
    if (search.here_at == working_directory_changes)
        return true;
    const Drive& drive = drives[current];
    if (!drive.exists || !(drive.id_at(drive.depth()) == search.id))
        return false;
    search.here_at = working_directory_changes;
    return true;
}

#if defined(__linux__)
// Finds whether /proc/self/fd shows the search's very directory, so that its entries can be
// named below it whatever the working directory.
void check_proc(Search& search) {
    search.proc_checked = true;
    char* p = search.proc_prefix;
    const char prefix[] = "/proc/self/fd/";
    std::memcpy(p, prefix, sizeof prefix - 1);
    p += sizeof prefix - 1;
    char digits[16];
    std::size_t count = 0;
    for (unsigned n = static_cast<unsigned>(search.fd); count == 0 || n != 0; n /= 10)
        digits[count++] = static_cast<char>('0' + n % 10);
    while (count != 0)
        *p++ = digits[--count];
    *p = '\0';
    struct stat shown;
    if (::stat(search.proc_prefix, &shown) == 0 &&
        Identity{shown.st_dev, shown.st_ino} == search.id) {
        *p++ = '/';
        *p = '\0';
        search.proc_prefix_length = static_cast<std::size_t>(p - search.proc_prefix);
        search.source = AttributeSource::proc;
    }
}

unsigned read_dos_attributes(Search& search, const char* name, std::size_t length, bool openable) {
    if (search.source == AttributeSource::none)
        return 0;
    char value[256];
    ssize_t got = -1;
    if (working_directory_is(search)) {
        got = ::getxattr(name, kDosAttributeName, value, sizeof value);
    } else {
        if (!search.proc_checked)
            check_proc(search);
        if (search.source == AttributeSource::proc) {
            char path[sizeof Search::proc_prefix + DirEntry::kMaxName + 1];
            std::memcpy(path, search.proc_prefix, search.proc_prefix_length);
            std::memcpy(path + search.proc_prefix_length, name, length + 1);
            got = ::getxattr(path, kDosAttributeName, value, sizeof value);
        } else if (openable) {
            const int fd = ::openat(search.fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                return 0;
            got = ::fgetxattr(fd, kDosAttributeName, value, sizeof value);
            ::close(fd);
        } else {
            return 0;
        }
    }
    if (got < 0) {
        if (errno == ENOTSUP) {
            search.source = AttributeSource::none;
            make_silent(search.id.dev);
        }
        return 0;
    }
    return parse_dos_attributes(value, static_cast<std::size_t>(got));
}
#else
// FIXME: other hosts keep extended attributes behind other calls; none is read there yet.
unsigned read_dos_attributes(Search&, const char*, std::size_t, bool) {
    return 0;
}
#endif

// Notes the search's directory and whether its file system keeps DOS attributes at all; the
// way to its entries from elsewhere is found only when first needed.
void choose_attribute_source(Search& search) {
    search.here_at = working_directory_changes;
    if (!identify(search.fd, search.id))
        return;
#if defined(__linux__)
    if (!is_silent(search.id.dev))
        search.source = AttributeSource::opened;
#endif
}

enum class Kind { regular, directory, other };

Kind kind_of(const Search& search, const dirent& entry) {
#if defined(DT_UNKNOWN)
    switch (entry.d_type) {
    case DT_REG:
        return Kind::regular;
    case DT_DIR:
        return Kind::directory;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        return Kind::other;
    default:
        break;
    }
#endif
    // A symbolic link (followed here) or a file system that does not tell the type.
    struct stat st;
    if (::fstatat(search.fd, entry.d_name, &st, 0) != 0)
        return Kind::other;
    if (S_ISREG(st.st_mode))
        return Kind::regular;
    if (S_ISDIR(st.st_mode))
        return Kind::directory;
    return Kind::other;
}

} // namespace

DirSearch::~DirSearch() {
    release();
}

void DirSearch::release() {
    if (stream_ == nullptr)
        return;
    Search* search = static_cast<Search*>(stream_);
    ::closedir(search->dir);
    delete search;
    stream_ = nullptr;
}

bool DirSearch::first(std::string_view pattern, unsigned mask, DirEntry& entry) {
    if (!start(pattern, mask))
        return false;
    DIR* dir = ::opendir(".");
    if (dir == nullptr)
        return false;
    Search* search = new (std::nothrow) Search;
    if (search == nullptr) {
        ::closedir(dir);
        return false;
    }
    search->dir = dir;
    search->fd = ::dirfd(dir);
    choose_attribute_source(*search);
    stream_ = search;
    return next(entry);
}

bool DirSearch::next(DirEntry& entry) {
    Search* search = static_cast<Search*>(stream_);
    if (search == nullptr)
        return false;
    for (;;) {
        const dirent* found = ::readdir(search->dir);
        if (found == nullptr) {
            release();
            return false;
        }
        const char* name = found->d_name;
        const std::size_t length = ::strnlen(name, DirEntry::kMaxName + 1);
        if (length == 0 || length > DirEntry::kMaxName)
            continue;
        if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
            continue;
        if (!matches(std::string_view(name, length)))
            continue;

        const Kind kind = kind_of(*search, *found);
        const unsigned dos = read_dos_attributes(*search, name, length, kind != Kind::other);
        unsigned attributes = dos & (kReadOnly | kHidden | kSystem | kArchive);
        if (name[0] == '.')
            attributes |= kHidden;
        if (kind == Kind::directory)
            attributes |= kDirectory;
        else if (kind == Kind::other)
            attributes |= kSystem;
        if (hand_on(std::string_view(name, length), attributes, entry))
            return true;
    }
}

} // namespace host
