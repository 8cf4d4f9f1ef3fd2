// Directory searches and the attributes of their entries over POSIX calls.
//
// A search lists the current directory through a directory stream of its own, so it depends
// neither on later changes of directory nor on other searches. The kind of an entry comes
// from the listing where the host gives it. Attributes kept by Samba and Wine in an extended
// attribute are read by the entry's bare name while the working directory is the search's
// own (which the drives tell: working_directory_is), and otherwise by a way that does not
// depend on it.
#include "../dirs.h"
#include "posix.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace host {

using posix::identify;
using posix::Identity;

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
    std::uint64_t here_at = posix::kNeverChecked;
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

// What read_dos_attributes() gives when it could not look: no entry has every bit.
constexpr unsigned kUnknownAttributes = ~0u;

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
    if (posix::working_directory_is(search.id, search.here_at)) {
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
            // Short of descriptors the attributes are unknown, and the entry might be one that
            // must not be found; it is left out rather than found by mistake.
            if (fd < 0)
                return errno == EMFILE || errno == ENFILE ? kUnknownAttributes : 0;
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
        if (dos == kUnknownAttributes)
            continue;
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
