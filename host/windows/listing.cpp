// Listings of directories over Win32 calls, for the folder listings of host/ and the DOS
// searches of dos/.
//
// A search lists the directory by its full path, so it depends neither on later changes of
// directory nor on other searches. It asks the host for every name, and the code above it
// matches the pattern against the long name: the host's own matching would also try the
// short name, where "*.ds1" matches "x.ds1x". A search for directories only asks the host to
// leave files out.
#include "../os.h"
#include "win.h"

#include <memory>
#include <new>
#include <string>

namespace host {

using os::DirHandle;
using os::DirId;
using win::WinDir;

struct os::Listing {
    // What the search lets through.
    Admission admission;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
    // The entry that FindFirstFileExW found and next_name() has not yet looked at.
    bool pending = false;
    // The name next_name() gave last, in UTF-8.
    char name[kMaxName + 1];
};

namespace {

// The host's attribute bits are the DOS bits.
constexpr unsigned kKept = kReadOnly | kHidden | kSystem | kDirectory | kArchive;

} // namespace

namespace os {

// A search for directories only asks the host to leave the files out where its file system
// can; the layer still checks each entry. The directory's identity is not needed: the host
// gives each entry's attributes with its name.
Listing* open_listing(DirHandle dir, const DirId&, const Admission& admission, Error& reason) {
    std::wstring all;
    if (const WinDir* held = win::directory_of(dir))
        all = win::long_form(win::joined(held->path, L"*"));
    else if (dir == win::kHostNames)
        all = L"*";
    else
        return nullptr;
    std::unique_ptr<Listing> listing(new (std::nothrow) Listing);
    if (listing == nullptr)
        return nullptr;
    listing->find = ::FindFirstFileExW(all.c_str(), FindExInfoBasic, &listing->data,
                                       admission.directories_only ? FindExSearchLimitToDirectories
                                                                  : FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        reason = win::error_of(error == ERROR_ACCESS_DENIED ? error : ERROR_GEN_FAILURE);
        return nullptr;
    }
    listing->admission = admission;
    listing->pending = true;
    return listing.release();
}

bool next_name(Listing& listing, const char*& name, std::size_t& length) {
    for (;;) {
        if (!listing.pending && !::FindNextFileW(listing.find, &listing.data))
            return false;
        listing.pending = false;
        if (listing.admission.directories_only &&
            (listing.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        const std::wstring_view wide(listing.data.cFileName);
        if (wide.empty() || wide == L"." || wide == L"..")
            continue;
        // A name whose UTF-8 form is longer than a name can be here, or that holds a lone
        // surrogate, could not be handed on whole: it is left out.
        const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                               static_cast<int>(wide.size()), listing.name,
                                               kMaxName, nullptr, nullptr);
        if (size <= 0)
            continue;
        length = static_cast<std::size_t>(size);
        listing.name[length] = '\0';
        name = listing.name;
        return true;
    }
}

bool admit(Listing& listing, const char*, std::size_t, unsigned& attributes) {
    attributes = listing.data.dwFileAttributes & kKept;
    return !listing.admission.shuts_out(attributes);
}

void close_listing(Listing* listing) {
    ::FindClose(listing->find);
    delete listing;
}

} // namespace os

} // namespace host
