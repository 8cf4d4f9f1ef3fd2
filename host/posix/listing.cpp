// Listings of directories and the attributes of their entries over POSIX calls, for the
// folder listings of host/ and the DOS searches of dos/.
//
// A search lists a directory through a stream of its own, opened from the directory's held
// descriptor ("." inside it), so it depends neither on later changes of directory nor on other
// searches; the drives already know the directory's identity, so the search identifies nothing
// again. On Linux it reads the listing with getdents64 into a buffer of its own; other hosts
// use readdir. The kind of an entry comes from the listing where the host gives it, and from
// fstatat only where it does not or a link must be followed. Attributes kept by Samba and Wine
// in an extended attribute are read through the search's own descriptor: by the entry's name
// relative to it (getxattrat) where the kernel has that call, else by its name below
// /proc/self/fd/<descriptor> where the host shows its descriptors there (a walk through /proc
// costs about twice the time of the call), and otherwise by opening the entry.
#include "../os.h"
#include "calls.h"
#include "posix.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

using os::DirHandle;
using os::DirId;
using os::kNoDir;

namespace {

// How a search reads the DOS attributes that Samba and Wine keep in an extended attribute.
enum class AttributeSource {
    none,     // the file system keeps none
    relative, // by the name relative to the search's descriptor
    proc,     // by the name below /proc/self/fd/<descriptor of the search>
    opened,   // by opening the entry (regular files and directories only)
};

#if defined(__linux__)
// Whether the kernel has getxattrat: asked by the first read, and not again once it has said
// no.
bool relative_refused = false;
#endif

// Whether /proc/self/fd shows the process's descriptors as the directories they hold: asked
// once, of the first search that reads attributes.
enum class ProcFd { unknown, shown, absent };
ProcFd proc_fd = ProcFd::unknown;

// File systems (by device) that have said they keep no extended attributes: not asked again.
// Only hosts whose extended attributes the layer reads use these and the parser below.
constexpr std::size_t kSilentDevices = 16;
std::uint64_t silent_devices[kSilentDevices];
std::size_t silent_count = 0;

[[maybe_unused]] bool is_silent(std::uint64_t dev) {
    for (std::size_t i = 0; i < silent_count && i < kSilentDevices; ++i)
        if (silent_devices[i] == dev)
            return true;
    return false;
}

[[maybe_unused]] void make_silent(std::uint64_t dev) {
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
    // The directory listed, as the drives hold it, and the search's own stream of it.
    DirHandle dir = kNoDir;
    int fd = -1;
#if defined(__linux__)
    alignas(8) unsigned char listing[kListing];
    std::size_t fill = 0;
    std::size_t at = 0;
#else
    DIR* stream = nullptr;
#endif
    // The directory's identity, when known; attributes are read only then.
    DirId id;
    AttributeSource source = AttributeSource::none;
    // "/proc/self/fd/<fd>/", the prefix of every entry's name.
    char proc_prefix[40] = {};
    std::size_t proc_prefix_length = 0;
    // The type that the listing gave the entry last read (its d_type, or 0).
    unsigned char type = 0;
};

namespace {

// A search's state is the listing that the search above it holds.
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

#if defined(__linux__)
// Puts "/proc/self/fd/<fd>/" together for the search's entries, and finds once for the process
// whether /proc shows the search's very directory there.
void set_proc_prefix(Search& search) {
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
    if (proc_fd == ProcFd::unknown) {
        struct stat shown;
        proc_fd =
            ::stat(search.proc_prefix, &shown) == 0 && posix::identity_of(shown).same(search.id)
                ? ProcFd::shown
                : ProcFd::absent;
    }
    *p++ = '/';
    *p = '\0';
    search.proc_prefix_length = static_cast<std::size_t>(p - search.proc_prefix);
}

// Where the kernel has no getxattrat: through /proc where it shows the search's descriptor,
// else by opening each entry.
void choose_fallback(Search& search) {
    set_proc_prefix(search);
    search.source = proc_fd == ProcFd::shown ? AttributeSource::proc : AttributeSource::opened;
}

unsigned read_dos_attributes(Search& search, const char* name, std::size_t length, Kind kind) {
    if (search.source == AttributeSource::none)
        return 0;
    char value[256];
    ssize_t got = -1;
    if (search.source == AttributeSource::relative) {
        got = posix::calls::attribute_at(search.fd, name, kDosAttributeName, value, sizeof value);
        if (got < 0 && errno == ENOSYS) {
            relative_refused = true;
            choose_fallback(search);
            return read_dos_attributes(search, name, length, kind);
        }
    } else if (search.source == AttributeSource::proc) {
        char path[sizeof Search::proc_prefix + kMaxName + 1];
        std::memcpy(path, search.proc_prefix, search.proc_prefix_length);
        std::memcpy(path + search.proc_prefix_length, name, length + 1);
        got = posix::calls::attribute_of_path(path, kDosAttributeName, value, sizeof value);
    } else if (kind != Kind::other) {
        // Only what the listing or stat found to be a regular file or a directory opens, and a
        // directory only as one, whatever took its place meanwhile.
        const int fd = ::openat(search.fd, name,
                                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                    (kind == Kind::directory ? O_DIRECTORY : 0));
        // Short of descriptors the attributes are unknown, and the entry might be one that
        // must not be found; it is left out rather than found by mistake.
        if (fd < 0)
            return errno == EMFILE || errno == ENFILE ? kUnknownAttributes : 0;
        got = posix::calls::attribute_of_file(fd, kDosAttributeName, value, sizeof value);
        ::close(fd);
    } else {
        return 0;
    }
    if (got < 0) {
        if (errno == ENOTSUP) {
            search.source = AttributeSource::none;
            make_silent(search.id.volume);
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

// Notes whether the search's file system keeps DOS attributes at all, and how its entries'
// attributes are reached.
void choose_attribute_source(Search& search) {
#if defined(__linux__)
    if (!search.id.known || is_silent(search.id.volume))
        return;
    if (relative_refused)
        choose_fallback(search);
    else
        search.source = AttributeSource::relative;
#else
    (void)search;
#endif
}

// The kind that the listing gives (type is the entry's d_type, or 0 where the host has none),
// or false when only stat can tell: a symbolic link (followed here) or a file system that
// does not tell the type.
bool listed_kind(unsigned char type, Kind& kind) {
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

// The entry that a search handed on last, when it was found to be a regular file, and the
// directory that search listed, as the drives hold it.
struct HandedOn {
    bool regular = false;
    char name[kMaxName + 1] = {};
    DirHandle dir = kNoDir;
} handed_on;

// Opens the search's own stream of its directory; false when it cannot be listed.
bool open_directory(Search& search) {
    search.fd = posix::open_at(posix::descriptor(search.dir), ".",
                               O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (search.fd < 0)
        return false;
    if (!search.id.known) {
        struct stat st;
        if (::fstat(search.fd, &st) == 0)
            search.id = posix::identity_of(st);
    }
#if !defined(__linux__)
    search.stream = ::fdopendir(search.fd);
    if (search.stream == nullptr) {
        ::close(search.fd);
        search.fd = -1;
        return false;
    }
#endif
    choose_attribute_source(search);
    return true;
}

void close_stream(Search& search) {
#if defined(__linux__)
    ::close(search.fd);
#else
    ::closedir(search.stream);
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
                got = posix::calls::read_records(search.fd, search.listing, sizeof search.listing);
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
        const dirent* found = posix::calls::read_entry(search.stream);
        if (found == nullptr)
            return false;
        name = found->d_name;
        length = ::strnlen(name, kMaxName + 1);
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

bool handed_on_as_regular(DirHandle at, const char* name) {
    return handed_on.regular && at == handed_on.dir && std::strcmp(name, handed_on.name) == 0;
}

void forget_handed_on(DirHandle dir) {
    if (handed_on.dir == dir)
        handed_on.regular = false;
}

} // namespace posix

namespace os {

Listing* open_listing(DirHandle dir, const DirId& id, const Admission& admission, Error& reason) {
    std::unique_ptr<Listing> listing(new (std::nothrow) Listing);
    if (listing == nullptr) {
        reason = posix::error_of(ENOMEM);
        return nullptr;
    }
    listing->dir = dir;
    listing->id = id;
    listing->admission = admission;
    if (!open_directory(*listing)) {
        reason = posix::error_of(errno);
        return nullptr;
    }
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
    const unsigned dos =
        listing.admission.kinds_only ? 0 : read_dos_attributes(listing, name, length, kind);
    if (dos == kUnknownAttributes)
        return false;
    attributes |= dos & (kReadOnly | kHidden | kSystem | kArchive);
    if (listing.admission.shuts_out(attributes))
        return false;
    handed_on.regular = kind == Kind::regular;
    if (handed_on.regular) {
        std::memcpy(handed_on.name, name, length + 1);
        handed_on.dir = listing.dir;
    }
    return true;
}

void close_listing(Listing* listing) {
    close_stream(*listing);
    delete listing;
}

} // namespace os

} // namespace host
