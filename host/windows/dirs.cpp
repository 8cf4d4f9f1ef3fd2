// Drives, directories and directory searches over Win32 calls.
//
// The drives are the host's own. Every letter names a drive, whose root "X:\" is opened when
// it is first needed: a drive that is gone or not ready costs nothing until then, and then
// says that it cannot be entered. Each drive's current directory at start is what the host's
// "=X:" variable says (as a command prompt hands it on), by its names alone; the current
// drive's is the directory the process starts in, each level identified, the start directory
// held and the drive's root opened. A start directory on no drive letter (a share,
// "\\server\share\...") is the stand-in drive, with the share as its root; one on neither
// (or with a name that has no UTF-8 form) is the stand-in's root itself. From then on the
// common code's record of each drive is the one truth of where a tool stands: the process's
// working directory never changes, no "=X:" variable is set, and every directory is opened
// below one that the common code hands over.
//
// A directory is held as the layer's own record of a handle of it and the full path it was
// opened by (WinDir, win.h); its names are opened below that path. The handle does not share
// deletion, so that no process can rename, move or remove a directory while a walk stands in
// it or below it, and the path stays true while it is held (only a directory that another
// process already held open for that is opened sharing everything, as it can be). The host
// opens no parent from a handle: the common code goes down again from the nearest level it
// holds.
//
// A search lists the directory by its full path, so it depends neither on later changes of
// directory nor on other searches. It asks the host for every name, and the layer's common
// code matches the pattern against the long name: the host's own matching would also try the
// short name, where "*.ds1" matches "x.ds1x". A search for directories only asks the host to
// leave files out.
#include "../dirs.h"
#include "../os.h"
#include "win.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace host {

namespace {

using os::DirHandle;
using os::DirId;
using os::kLetters;
using os::kNoDir;
using os::kStandIn;
using win::WinDir;

// The roots of the drives, by index, where open_root() finds them: "X:\" for a letter, the
// share (or the start directory itself) for the stand-in; empty for a stand-in that has no
// path of its own.
std::wstring roots[kLetters + 1];

bool identify_handle(HANDLE handle, DirId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_path(const std::wstring& path, DWORD share) {
    return ::CreateFileW(win::long_form(path).c_str(), FILE_READ_ATTRIBUTES, share, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The identity of the directory at a full path, which is opened only to ask it.
bool identify_path(const std::wstring& path, DirId& id) {
    const HANDLE handle = open_path(path, kShareAll);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool found = identify_handle(handle, id);
    ::CloseHandle(handle);
    return found;
}

// Opens the directory at a full path to hold it, and finds its identity; kNoDir when no
// directory can be opened there. It is opened so that it cannot be renamed or removed while
// it is held, or, when another process already holds it open for that, as it can be.
DirHandle hold(const std::wstring& path, DirId& id) {
    HANDLE handle = open_path(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        handle = open_path(path, kShareAll);
    if (handle == INVALID_HANDLE_VALUE)
        return kNoDir;
    WinDir* dir = identify_handle(handle, id) ? new (std::nothrow) WinDir : nullptr;
    if (dir == nullptr) {
        ::CloseHandle(handle);
        return kNoDir;
    }
    dir->handle = handle;
    dir->path = path;
    return reinterpret_cast<DirHandle>(dir);
}

// No Windows name holds these; ':' would name a stream of a file instead. A name is one name:
// no separator, and neither "." nor "..".
bool can_be_a_name(std::string_view name) {
    if (name.empty() || name.size() > DirEntry::kMaxName || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || c == '\\' || c == '/')
            return false;
    }
    return true;
}

// Splits a path below a root at its backslashes into names in UTF-8, and gives the full path
// they lead to (root and names joined by backslashes); false when a name has no UTF-8 form
// (a lone surrogate), which no name of the layer can hold.
bool split_names(const std::wstring& root, std::wstring_view rest, std::vector<std::string>& names,
                 std::vector<std::wstring>& paths) {
    names.clear();
    paths.clear();
    std::wstring path = root;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(L'\\'), rest.size());
        const std::wstring_view wide = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (wide.empty())
            continue;
        std::string name;
        if (!win::to_utf8(wide, name))
            return false;
        path = win::joined(path, wide);
        names.push_back(std::move(name));
        paths.push_back(path);
    }
    return true;
}

// The process's working directory as the host gives it, without a "\\?\" prefix of the long
// form; empty when the host cannot tell.
std::wstring start_directory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD need = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (need == 0)
            return {};
        if (need < path.size()) {
            path.resize(need);
            break;
        }
        path.assign(need, L'\0');
    }
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 7 && win::has_drive_prefix(path.substr(4)))
        return path.substr(4);
    return path;
}

// The drive letter's index of a character of a wide path (os::letter_index).
std::size_t wide_letter_index(wchar_t c) {
    return c < 0x80 ? os::letter_index(static_cast<char>(c)) : kLetters + 1;
}

// Where the root of a start directory ends: behind "X:\", or behind "\\server\share"; 0 when
// the path has neither form.
std::size_t root_end(const std::wstring& start) {
    if (start.size() >= 3 && win::has_drive_prefix(start) && start[2] == L'\\')
        return 3;
    if (start.size() > 2 && start[0] == L'\\' && start[1] == L'\\' && start[2] != L'?' &&
        start[2] != L'.') {
        const std::size_t server_end = start.find(L'\\', 2);
        if (server_end != std::wstring::npos && server_end > 2 && server_end + 1 < start.size())
            return std::min(start.find(L'\\', server_end + 1), start.size());
    }
    return 0;
}

// Sets the current drive up from the directory the process starts in: its names below the
// root, the identity of each level, the start directory held, and the root opened, since the
// tool stands on that drive.
void start_current_drive(os::DrivesAtStart& start) {
    const std::wstring here = start_directory();
    const std::size_t end = root_end(here);
    std::size_t index = kStandIn;
    std::wstring root = here.substr(0, end);
    if (end == 3) {
        index = wide_letter_index(here[0]);
        root = roots[index];
    } else if (end != 0) {
        root += L'\\';
    }
    std::vector<std::string> names;
    std::vector<std::wstring> paths;
    if (end == 0 || !split_names(root, std::wstring_view(here).substr(std::min(end, here.size())),
                                 names, paths)) {
        // A start directory on neither a drive letter nor a share, or with a name that has no
        // UTF-8 form, is the stand-in's root itself: ".." cannot leave it.
        index = kStandIn;
        root = here;
        names.clear();
        paths.clear();
    }
    roots[index] = root;
    os::DriveStart& drive = start.drives[index];
    drive.exists = true;
    drive.problem.clear();
    drive.root = root.empty() ? kNoDir : hold(root, drive.root_id);
    drive.names = std::move(names);
    drive.ids.assign(drive.names.size(), DirId{});
    for (std::size_t i = 0; i + 1 < paths.size(); ++i)
        identify_path(paths[i], drive.ids[i]);
    drive.here = paths.empty() ? kNoDir : hold(paths.back(), drive.ids.back());
    // Where the host does not let the start directory be opened, names are resolved from the
    // process's own working directory, which is that directory and never changes.
    if (drive.names.empty() && drive.root == kNoDir)
        drive.root = win::kHostNames;
    else if (!drive.names.empty() && drive.here == kNoDir)
        drive.here = win::kHostNames;
    start.current = index;
}

} // namespace

namespace os {

DirHandle as_host_names() {
    return win::kHostNames;
}

void start_drives(DrivesAtStart& start) {
    // A drive that is not ready makes the operation fail; nothing asks the user.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    roots[kStandIn].clear();
    for (std::size_t i = 0; i < kLetters; ++i) {
        roots[i] = {static_cast<wchar_t>(L'A' + i), L':', L'\\'};
        start.drives[i].exists = true;
    }

    // Each other drive's current directory, as the parent (a command prompt) handed it on: the
    // names alone, entered from the root when the drive is first made current.
    for (std::size_t i = 0; i < kLetters; ++i) {
        const wchar_t variable[] = {L'=', static_cast<wchar_t>(L'A' + i), L':', L'\0'};
        wchar_t value[MAX_PATH];
        const DWORD length = ::GetEnvironmentVariableW(variable, value, MAX_PATH);
        if (length < 3 || length >= MAX_PATH || wide_letter_index(value[0]) != i ||
            value[1] != L':' || value[2] != L'\\')
            continue;
        std::vector<std::wstring> paths;
        DriveStart& drive = start.drives[i];
        if (!split_names(roots[i], std::wstring_view(value + 3, length - 3), drive.names, paths))
            drive.names.clear();
        drive.ids.assign(drive.names.size(), DirId{});
    }

    start_current_drive(start);
}

DirHandle open_root(std::size_t index, DirId& id, std::string& problem) {
    if (index <= kStandIn && !roots[index].empty()) {
        const DirHandle root = hold(roots[index], id);
        if (root != kNoDir)
            return root;
    }
    std::string shown;
    if (index > kStandIn || !win::to_utf8(roots[index], shown) || shown.empty())
        shown = "the root";
    problem = shown + " cannot be entered";
    return kNoDir;
}

DirHandle open_subdirectory(DirHandle parent, std::string_view name, DirId& id) {
    std::wstring wide;
    if (!can_be_a_name(name) || !win::to_wide(name, wide))
        return kNoDir;
    if (const WinDir* dir = win::directory_of(parent))
        return hold(win::joined(dir->path, wide), id);
    std::wstring path;
    if (parent != win::kHostNames || !win::full_path(wide, path))
        return kNoDir;
    return hold(path, id);
}

DirHandle open_folder(DirHandle at, const char* path, DirId& id, const char*& reason) {
    std::wstring full;
    if (!win::full_path_at(at, path, full)) {
        reason = "No such file or directory";
        return kNoDir;
    }
    const DirHandle held = hold(full, id);
    if (held == kNoDir) {
        const DWORD error = ::GetLastError();
        reason = error == ERROR_ACCESS_DENIED ? "Permission denied"
                 : error == ERROR_DIRECTORY   ? "Not a directory"
                                              : "No such file or directory";
    }
    return held;
}

DirHandle open_parent(DirHandle, DirId&) {
    // A handle leads to no parent here: the common code goes down from a level it holds.
    return kNoDir;
}

bool identify_directory(DirHandle dir, DirId& id) {
    if (const WinDir* held = win::directory_of(dir))
        return identify_handle(held->handle, id);
    return dir == win::kHostNames && identify_path(L".", id);
}

void close_directory(DirHandle dir) {
    if (const WinDir* held = win::directory_of(dir)) {
        ::CloseHandle(held->handle);
        delete held;
    }
}

} // namespace os

// ---------------------------------------------------------------------------------------------

struct os::Listing {
    // What the search lets through.
    Admission admission;
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data;
    // The entry that FindFirstFileExW found and next_name() has not yet looked at.
    bool pending = false;
    // The name next_name() gave last, in UTF-8.
    char name[DirEntry::kMaxName + 1];
};

namespace {

// The host's attribute bits are the DOS bits.
constexpr unsigned kKept = kReadOnly | kHidden | kSystem | kDirectory | kArchive;

} // namespace

namespace os {

// A search for directories only asks the host to leave the files out where its file system
// can; the layer still checks each entry. The directory's identity is not needed: the host
// gives each entry's attributes with its name.
namespace {
const char* last_listing_problem = "";
} // namespace

const char* listing_problem() {
    return last_listing_problem;
}

Listing* open_listing(DirHandle dir, const DirId&, const Admission& admission) {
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
        last_listing_problem =
            ::GetLastError() == ERROR_ACCESS_DENIED ? "Permission denied" : "Input/output error";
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
                                               DirEntry::kMaxName, nullptr, nullptr);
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
