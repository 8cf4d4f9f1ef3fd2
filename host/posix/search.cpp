// Directory searches and the attributes of their entries over POSIX calls.
//
// A search lists the current directory through a directory stream of its own, so it depends
// neither on later changes of directory nor on other searches. The drives already hold a
// descriptor of the directory and know its identity, so the search identifies nothing again:
// on Linux it reads the listing from that very descriptor, lent to one search at a time, with
// getdents64 into a buffer of its own; a second search of the same directory, and other hosts,
// open a stream of their own from it. The kind of an entry comes from the listing where the
// host gives it, and from stat only where it does not or a link must be followed. Attributes
// kept by Samba and Wine in an extended attribute are read by the entry's bare name while the
// working directory is the search's own (which the drives tell: working_directory_is), and
// otherwise by a way that does not depend on it.
#include "../dirs.h"
#include "../os.h"
#include "posix.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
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
// Only hosts whose extended attributes the layer reads use these and the parser below.
constexpr std::size_t kSilentDevices = 16;
dev_t silent_devices[kSilentDevices];
std::size_t silent_count = 0;

[[maybe_unused]] bool is_silent(dev_t dev) {
    for (std::size_t i = 0; i < silent_count && i < kSilentDevices; ++i)
        if (silent_devices[i] == dev)
            return true;
    return false;
}

[[maybe_unused]] void make_silent(dev_t dev) {
    if (!is_silent(dev))
        silent_devices[silent_count++ % kSilentDevices] = dev;
}

#if defined(__linux__)
// A listing buffer as large as the C library's own for readdir, so that a directory takes no
// more reads than readdir would make.
constexpr std::size_t kListing = 32768;
#endif

} // namespace

struct os::Listing {
    // What the search lets through.
    Admission admission;
    int fd = -1;
#if defined(__linux__)
    alignas(8) unsigned char listing[kListing];
    std::size_t fill = 0;
    std::size_t at = 0;
    // Whether fd is the drives' own descriptor of the directory, lent for the listing.
    bool lent = false;
#else
    DIR* dir = nullptr;
#endif
    // The directory listed, when known; attributes are read only then.
    Identity id;
    bool id_known = false;
    AttributeSource source = AttributeSource::none;
    // Whether /proc has been asked yet for a way to this directory.
    bool proc_checked = false;
    // "/proc/self/fd/<fd>/", the prefix of every entry's name.
    char proc_prefix[40] = {};
    std::size_t proc_prefix_length = 0;
    // The count of working-directory changes when the working directory was last known to be
    // this directory: until the next change an entry is reached by its name alone.
    std::uint64_t here_at = posix::kNeverChecked;
    // The type that the listing gave the entry last read (its d_type, or 0).
    unsigned char type = 0;
};

namespace {

// A search's state is the listing that the common code holds for it.
using Search = os::Listing;

constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// The attribute's text form: "0x" and hexadecimal digits, possibly followed by a NUL and
// whatever a newer writer keeps behind it. Anything else carries no attributes.
[[maybe_unused]] unsigned parse_dos_attributes(const char* value, std::size_t size) {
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

enum class Kind { regular, directory, other };

// How many times searches have asked for an entry's extended attribute.
std::uint64_t attribute_reads = 0;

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

unsigned read_dos_attributes(Search& search, const char* name, std::size_t length, Kind kind) {
    if (search.source == AttributeSource::none)
        return 0;
    ++attribute_reads;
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
        } else if (kind != Kind::other) {
            // Only what the listing or stat found to be a regular file or a directory opens,
            // and a directory only as one, whatever took its place meanwhile.
            const int fd = ::openat(search.fd, name,
                                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                        (kind == Kind::directory ? O_DIRECTORY : 0));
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
unsigned read_dos_attributes(Search&, const char*, std::size_t, Kind) {
    return 0;
}
#endif

// Notes whether the search's file system keeps DOS attributes at all; the way to its entries
// from elsewhere is found only when first needed.
void choose_attribute_source(Search& search) {
#if defined(__linux__)
    if (!is_silent(search.id.dev))
        search.source = AttributeSource::opened;
#else
    (void)search;
#endif
}

bool listed_kinds_ignored = false;

// The kind that the listing gives (type is the entry's d_type, or 0 where the host has none),
// or false when only stat can tell: a symbolic link (followed here) or a file system that
// does not tell the type.
bool listed_kind(unsigned char type, Kind& kind) {
    if (listed_kinds_ignored)
        return false;
#if defined(DT_UNKNOWN)
    switch (type) {
    case DT_REG:
        kind = Kind::regular;
        return true;
    case DT_DIR:
        kind = Kind::directory;
        return true;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
        kind = Kind::other;
        return true;
    default:
        return false;
    }
#else
    (void)type;
    (void)kind;
    return false;
#endif
}

Kind stat_kind(const Search& search, const char* name) {
    struct stat st;
    if (::fstatat(search.fd, name, &st, 0) != 0)
        return Kind::other;
    if (S_ISREG(st.st_mode))
        return Kind::regular;
    if (S_ISDIR(st.st_mode))
        return Kind::directory;
    return Kind::other;
}

// The entry that a search handed on last, when it was found to be a regular file.
struct HandedOn {
    bool regular = false;
    char name[DirEntry::kMaxName + 1] = {};
    Identity directory;
    std::uint64_t here_at = posix::kNeverChecked;
} handed_on;

// Opens a stream of the working directory's own; false when it cannot be listed.
bool open_directory(Search& search) {
    constexpr int kListOpen = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC;
    const int held = posix::working_directory(search.id);
    if (held >= 0 && !(search.id == Identity{})) {
        search.id_known = true;
#if defined(__linux__)
        // The drives' own descriptor when no other search reads it: no descriptor more.
        bool rewind = false;
        const int lent = posix::lend_working_directory(rewind);
        if (lent >= 0) {
            if (!rewind || ::lseek(lent, 0, SEEK_SET) == 0) {
                search.fd = lent;
                search.lent = true;
                choose_attribute_source(search);
                return true;
            }
            posix::give_back(lent);
        }
#endif
        search.fd = ::openat(held, ".", kListOpen);
    } else {
        search.fd = ::open(".", kListOpen);
        search.id_known = search.fd >= 0 && identify(search.fd, search.id);
    }
    if (search.fd < 0)
        return false;
#if !defined(__linux__)
    search.dir = ::fdopendir(search.fd);
    if (search.dir == nullptr) {
        ::close(search.fd);
        search.fd = -1;
        return false;
    }
#endif
    if (search.id_known)
        choose_attribute_source(search);
    return true;
}

void close_directory(Search& search) {
#if defined(__linux__)
    if (search.lent)
        posix::give_back(search.fd);
    else
        ::close(search.fd);
#else
    ::closedir(search.dir);
#endif
}

// The next entry of the listing: its name (NUL-terminated, at most kMaxName bytes) and the
// type the listing gives; false at the end of the listing or on an error reading it.
bool read_listing(Search& search, const char*& name, std::size_t& length, unsigned char& type) {
    for (;;) {
#if defined(__linux__)
        // A record: inode (8 bytes), offset (8), record length (2), type (1), name and NUL.
        constexpr std::size_t kNameAt = 19;
        if (search.at >= search.fill) {
            long got;
            do {
                got = ::syscall(SYS_getdents64, search.fd, search.listing, sizeof search.listing);
            } while (got < 0 && errno == EINTR);
            if (got <= 0 || static_cast<std::size_t>(got) > sizeof search.listing)
                return false;
            search.fill = static_cast<std::size_t>(got);
            search.at = 0;
        }
        const unsigned char* record = search.listing + search.at;
        std::uint16_t record_length = 0;
        if (search.fill - search.at > kNameAt)
            std::memcpy(&record_length, record + 16, sizeof record_length);
        if (record_length <= kNameAt || record_length > search.fill - search.at) {
            // A record that does not fit what was read: nothing after it can be trusted.
            search.at = search.fill;
            continue;
        }
        search.at += record_length;
        const char* entry_name = reinterpret_cast<const char*>(record + kNameAt);
        const std::size_t room = record_length - kNameAt;
        length = ::strnlen(entry_name, room);
        if (length == room)
            continue;
        name = entry_name;
        type = record[18];
        return true;
#else
        const dirent* found = ::readdir(search.dir);
        if (found == nullptr)
            return false;
        name = found->d_name;
        length = ::strnlen(name, DirEntry::kMaxName + 1);
#if defined(DT_UNKNOWN)
        type = found->d_type;
#else
        type = 0;
#endif
        return true;
#endif
    }
}

} // namespace

namespace posix {

bool handed_on_as_regular(const char* name) {
    return handed_on.regular && std::strcmp(name, handed_on.name) == 0 &&
           working_directory_is(handed_on.directory, handed_on.here_at);
}

void set_listed_kinds_ignored(bool ignored) {
    listed_kinds_ignored = ignored;
}

std::uint64_t attributes_read() {
    return attribute_reads;
}

} // namespace posix

namespace os {

Listing* open_listing(const Admission& admission) {
    std::unique_ptr<Listing> listing(new (std::nothrow) Listing);
    if (listing == nullptr || !open_directory(*listing))
        return nullptr;
    listing->admission = admission;
    return listing.release();
}

bool next_name(Listing& listing, const char*& name, std::size_t& length) {
    return read_listing(listing, name, length, listing.type);
}

bool admit(Listing& listing, const char* name, std::size_t length, unsigned& attributes) {
    // What the listing tells is not wanted is passed over without asking anything more about
    // it: a search for directories only reads nothing of the files it leaves out.
    Kind kind;
    if (!listed_kind(listing.type, kind))
        kind = stat_kind(listing, name);
    attributes = 0;
    if (name[0] == '.')
        attributes |= kHidden;
    if (kind == Kind::directory)
        attributes |= kDirectory;
    else if (kind == Kind::other)
        attributes |= kSystem;
    // A hidden name or an entry of a kind that the mask shuts out is passed over without
    // reading its extended attribute, which could only add bits.
    if (listing.admission.shuts_out(attributes))
        return false;
    const unsigned dos = read_dos_attributes(listing, name, length, kind);
    if (dos == kUnknownAttributes)
        return false;
    attributes |= dos & (kReadOnly | kHidden | kSystem | kArchive);
    if (listing.admission.shuts_out(attributes))
        return false;
    handed_on.regular = kind == Kind::regular && listing.id_known;
    if (handed_on.regular) {
        std::memcpy(handed_on.name, name, length + 1);
        handed_on.directory = listing.id;
        handed_on.here_at = posix::kNeverChecked;
    }
    return true;
}

void close_listing(Listing* listing) {
    close_directory(*listing);
    delete listing;
}

} // namespace os

} // namespace host
