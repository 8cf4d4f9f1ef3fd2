// Folders held open and their listings, and the base folder that relative names are found in;
// opening and listing is the host's.
#include "folder.h"

#include "os.h"

#include <string>

namespace host {

namespace os {

namespace {
// Null until set_base_folder() is called; base_folder() then falls back to as_host_names().
BaseFolder base_folder_of = nullptr;
} // namespace

void set_base_folder(BaseFolder where) {
    base_folder_of = where;
}

// The function is asked anew on each call, so a relative open follows whatever base it returns at
// that moment.
DirHandle base_folder() {
    return base_folder_of != nullptr ? base_folder_of() : as_host_names();
}

} // namespace os

Folder& Folder::operator=(Folder&& other) noexcept {
    // Without this test a self-move would close the handle and then copy the emptied fields back.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        id_ = other.id_;
        borrowed_ = other.borrowed_;
        // The source is emptied so that its destructor does not close the handle that now belongs
        // here.
        other.handle_ = os::kNoDir;
        other.id_ = FolderId{};
        other.borrowed_ = false;
    }
    return *this;
}

bool Folder::open(const char* path, Error& reason) {
    // The old folder is given up before the new one is tried, so a failed open leaves this one
    // closed, with an unknown identity.
    close();
    os::DirId id;
    handle_ = os::open_folder(os::base_folder(), path, id, reason);
    id_ = handle_ != os::kNoDir ? id : FolderId{};
    return handle_ != os::kNoDir;
}

bool Folder::open(const Folder& parent, const char* name, Error& reason) {
    // This runs before parent.handle_ is read, so parent must be a different object from this one.
    close();
    os::DirId id;
    handle_ = os::open_folder(parent.handle_, name, id, reason);
    id_ = handle_ != os::kNoDir ? id : FolderId{};
    return handle_ != os::kNoDir;
}

bool Folder::open_or_here(std::string_view path, Error& reason) {
    if (!path.empty())
        return open(std::string(path).c_str(), reason);
    close();
    handle_ = os::base_folder();
    // Marks the handle as the layer's, so close() only forgets it.
    borrowed_ = true;
    FolderId id;
    // A failure here is no error: the identity stays unknown, and same_as() then answers false.
    if (os::identify_entry(handle_, ".", id))
        id_ = id;
    return true;
}

void Folder::close() {
    if (handle_ != os::kNoDir && !borrowed_)
        os::close_directory(handle_);
    handle_ = os::kNoDir;
    id_ = FolderId{};
    borrowed_ = false;
}

bool Folder::is_open() const {
    return handle_ != os::kNoDir;
}

bool FolderList::open(const Folder& folder, Error& reason) {
    close();
    os::Admission every;
    // Ordinary entries need no bit; these three let hidden, system and directory entries through
    // as well.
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
            // Closing at the end makes further calls return false at the null test above.
            close();
            return false;
        }
        if (length == 0 || os::is_dot_entry(text, length))
            continue;
        unsigned attributes = 0;
        if (!os::admit(*listing_, text, length, attributes))
            continue;
        // The view refers to the listing's text without copying it, so close() ends its use too.
        name = std::string_view(text, length);
        // A listing that only reads kinds marks as system exactly what is neither a regular
        // file nor a directory.
        kind = (attributes & kDirectory) != 0 ? EntryKind::directory
               : (attributes & kSystem) != 0  ? EntryKind::other
                                              : EntryKind::regular;
        return true;
    }
}

void FolderList::close() {
    if (listing_ != nullptr)
        os::close_listing(listing_);
    listing_ = nullptr;
}

} // namespace host
