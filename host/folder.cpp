// Folders held open and their listings, and the base folder that relative names are found in;
// opening and listing is the host's.
#include "folder.h"

#include "os.h"

namespace host {

namespace os {

namespace {
BaseFolder base_folder_of = nullptr;
} // namespace

void set_base_folder(BaseFolder where) {
    base_folder_of = where;
}

DirHandle base_folder() {
    return base_folder_of != nullptr ? base_folder_of() : as_host_names();
}

} // namespace os

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        id_ = other.id_;
        other.handle_ = os::kNoDir;
        other.id_ = FolderId{};
    }
    return *this;
}

bool Folder::open(const char* path, Error& reason) {
    close();
    os::DirId id;
    handle_ = os::open_folder(os::as_host_names(), path, id, reason);
    id_ = handle_ != os::kNoDir ? id : FolderId{};
    return handle_ != os::kNoDir;
}

bool Folder::open(const Folder& parent, const char* name, Error& reason) {
    close();
    os::DirId id;
    handle_ = os::open_folder(parent.handle_, name, id, reason);
    id_ = handle_ != os::kNoDir ? id : FolderId{};
    return handle_ != os::kNoDir;
}

void Folder::close() {
    if (handle_ != os::kNoDir)
        os::close_directory(handle_);
    handle_ = os::kNoDir;
    id_ = FolderId{};
}

bool Folder::is_open() const {
    return handle_ != os::kNoDir;
}

bool FolderList::open(const Folder& folder, Error& reason) {
    close();
    os::Admission every;
    every.mask = kHidden | kSystem | kDirectory;
    every.kinds_only = true;
    listing_ = os::open_listing(folder.handle(), folder.id(), every, reason);
    return listing_ != nullptr;
}

bool FolderList::next(std::string_view& name, EntryKind& kind) {
    if (listing_ == nullptr)
        return false;
    for (;;) {
        const char* text;
        std::size_t length;
        if (!os::next_name(*listing_, text, length)) {
            close();
            return false;
        }
        if (length == 0 || os::is_dot_entry(text, length))
            continue;
        unsigned attributes = 0;
        if (!os::admit(*listing_, text, length, attributes))
            continue;
        name = std::string_view(text, length);
        kind = (attributes & kDirectory) != 0 ? EntryKind::directory : EntryKind::other;
        return true;
    }
}

void FolderList::close() {
    if (listing_ != nullptr)
        os::close_listing(listing_);
    listing_ = nullptr;
}

} // namespace host
