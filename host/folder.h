// Directory trees as the host names them: a folder held open by its handle, its entries listed
// with their kinds, and its files opened by name relative to it. Where a walk stands is always
// a held folder, never a path looked up again, so a directory renamed or moved meanwhile cannot
// lead the walk elsewhere. Listing and opening is the host's (host/posix/folder.cpp and
// listing.cpp, host/windows/folder.cpp and listing.cpp).
#pragma once

#include "error.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace host {

namespace os {
struct Listing;
}

// A directory's identity as the host tells it: device and inode, or volume and file index.
// Two identities are the same directory only when both are known.
struct FolderId {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool known = false;
    bool same(const FolderId& other) const {
        return known && other.known && volume == other.volume && file == other.file;
    }
};

// The attributes of an entry as the host's listings report them, by DOS's own bits (Windows
// keeps the same; POSIX makes them from the entry's kind, a leading full stop and the
// user.DOSATTRIB extended attribute). The DOS searches of dos/ filter by them.
inline constexpr unsigned kReadOnly = 1;
inline constexpr unsigned kHidden = 2;
inline constexpr unsigned kSystem = 4;
inline constexpr unsigned kDirectory = 16;
inline constexpr unsigned kArchive = 32;

// The longest name that a listing hands on whole and a subdirectory is entered by; a DOS search
// passes longer names over.
inline constexpr std::size_t kMaxName = 255;

// A directory held open.
class Folder {
public:
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    Folder(Folder&& other) noexcept { *this = static_cast<Folder&&>(other); }
    Folder& operator=(Folder&& other) noexcept;
    ~Folder() { close(); }

    // Opens the directory that a host path names (relative: to where the tool stands,
    // host/start.h) or, with a parent, the directory that a name (or a relative host path) names
    // inside it. False, with the host's error, when it is not a directory that the process may
    // enter.
    bool open(const char* path, Error& reason);
    bool open(const Folder& parent, const char* name, Error& reason);
    // Opens the directory that a host path names as open() does or, for an empty path, stands
    // for the folder where the tool stands without a descriptor of its own (the layer holds
    // that one already), so that writing into the current directory costs no descriptor more
    // than naming the file would.
    bool open_or_here(std::string_view path, Error& reason);
    void close();
    bool is_open() const;

    // Whether two folders are the same directory, by the host's identity of it (device and
    // inode): false when either cannot be told.
    bool same_as(const Folder& other) const { return id_.same(other.id_); }
    const FolderId& id() const { return id_; }

    // The host's handle of it, for the host layer's own use.
    std::intptr_t handle() const { return handle_; }

private:
    std::intptr_t handle_ = -1;
    FolderId id_;
    // Whether handle_ is the layer's own, not to be closed here.
    bool borrowed_ = false;
};

// What an entry of a folder is, links followed: a directory; a regular file, as the listing
// (or, for a link, stat) found it, which then opens with no stat first (what is put in its
// place meanwhile is still refused by the open's own check); or anything else, which opening
// it as a file then tells apart.
enum class EntryKind : unsigned char { directory, regular, other };

// The entries of a folder, in the host's own order, "." and ".." left out. It reads a stream
// of its own, so other listings and the walk's moves do not disturb it.
class FolderList {
public:
    FolderList() = default;
    FolderList(const FolderList&) = delete;
    FolderList& operator=(const FolderList&) = delete;
    ~FolderList() { close(); }

    // False, with the host's error, when the folder cannot be listed.
    bool open(const Folder& folder, Error& reason);
    // The next entry; false at the end. The name stays valid until the next call.
    bool next(std::string_view& name, EntryKind& kind);
    void close();

private:
    os::Listing* listing_ = nullptr;
};

} // namespace host
