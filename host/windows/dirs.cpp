// Drives, changes of directory and directory searches over Win32 calls.
//
// The drives are the host's own: drive X is there while its root "X:\" can be entered.
// Windows keeps one working directory per process, so the layer keeps each drive's current
// directory itself: the names below the root as they were entered, each with the identity
// (volume and file index) of the directory it led to and, for the deepest kHeldLevels levels
// entered, an open handle of it. The handle does not share deletion, so no process can rename,
// move or remove a directory while the walk stands in it or below it: the names stay true and
// going back up cannot fail. Should a name have changed all the same, the way back up follows
// the held handle. The current drive's current directory is always the process's working
// directory, and each drive's is also kept in the host's "=X:" variable, so that a name such
// as "d:map.ds1" opens what DOS would.
// A start directory on no drive letter (a share, "\\server\share\...") is the stand-in
// drive, with the share as its root.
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

struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool known = false;
};

bool same(const FileId& a, const FileId& b) {
    return a.known && b.known && a.volume == b.volume && a.high == b.high && a.low == b.low;
}

// Opens the directory at a full path and finds its identity; false when no directory can be
// opened there. The handle comes back in held when held is not null, opened so that the
// directory cannot be renamed or removed while it is open (or, when another process already
// holds it open for that, as it can be); otherwise it is closed at once.
bool identify(const std::wstring& path, FileId& id, HANDLE* held = nullptr) {
    const std::wstring name = win::long_form(path);
    const auto open = [&name](DWORD share) {
        return ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (held != nullptr)
        handle = open(FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        handle = open(kShareAll);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = ::GetFileInformationByHandle(handle, &info) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!ok || held == nullptr)
        ::CloseHandle(handle);
    if (!ok)
        return false;
    if (held != nullptr)
        *held = handle;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
    return true;
}

// The deepest levels whose handles are held: more than a walk goes down from where it starts
// (25 levels), and one more for the level above that.
constexpr std::size_t kHeldLevels = 32;

void close_held(std::vector<HANDLE>& held) {
    for (const HANDLE handle : held)
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    held.clear();
}

struct Drive {
    // "X:\" or "\\server\share\"; empty for a stand-in that is not there.
    std::wstring root;
    FileId root_id;
    // The current directory below the root: the names as entered, in UTF-8 and in UTF-16, and
    // the identity of the directory each one led to.
    std::vector<std::string> names;
    std::vector<std::wstring> wide_names;
    std::vector<FileId> ids;
    // Each level's held handle, or INVALID_HANDLE_VALUE.
    std::vector<HANDLE> held;

    // The current directory's full path, with a trailing backslash.
    std::wstring path() const {
        std::wstring path = root;
        for (const auto& name : wide_names) {
            path += name;
            path += L'\\';
        }
        return path;
    }
    void to_root() {
        names.clear();
        wide_names.clear();
        ids.clear();
        close_held(held);
    }
};

// Drives A to Z, then the stand-in for a start directory on no drive letter.
using os::kLetters;
using os::kStandIn;
Drive drives[kLetters + 1];
std::size_t current = kStandIn;

// A path as the working directory takes it: no trailing backslash but at a drive's root.
std::wstring directory_path(const Drive& drive) {
    std::wstring path = drive.path();
    if (!drive.wide_names.empty())
        path.pop_back();
    return path;
}

bool set_working_directory(const std::wstring& path) {
    if (::SetCurrentDirectoryW(path.c_str()))
        return true;
    const std::wstring long_path = win::long_form(path);
    return long_path != path && ::SetCurrentDirectoryW(long_path.c_str());
}

// Keeps the drive's current directory in the host's "=X:" variable.
void publish(std::size_t index) {
    if (index >= kLetters)
        return;
    const wchar_t variable[] = {L'=', static_cast<wchar_t>(L'A' + index), L':', L'\0'};
    ::SetEnvironmentVariableW(variable, directory_path(drives[index]).c_str());
}

// No Windows name holds these; ':' would name a stream of a file instead.
bool can_be_a_name(std::string_view name) {
    if (name.size() > DirEntry::kMaxName)
        return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|')
            return false;
    }
    return true;
}

// Makes names (below the root) the drive's current directory and the process's working
// directory. Fails, changing nothing, when a name cannot be entered as a directory or leads
// to a directory that already stands on the way down (a link back up the branch).
bool move_to(std::size_t index, const std::vector<std::string_view>& names) {
    Drive& drive = drives[index];
    std::size_t keep = 0;
    while (keep < drive.names.size() && keep < names.size() && names[keep] == drive.names[keep])
        ++keep;
    if (!drive.root_id.known)
        identify(drive.root, drive.root_id);

    const std::size_t held_from = names.size() > kHeldLevels ? names.size() - kHeldLevels : 0;
    std::vector<std::wstring> wide(names.size());
    std::vector<FileId> ids(names.size());
    std::vector<HANDLE> held(names.size(), INVALID_HANDLE_VALUE);
    const auto give_up = [&held] {
        close_held(held);
        return false;
    };
    std::wstring path = drive.root;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i < keep) {
            wide[i] = drive.wide_names[i];
            ids[i] = drive.ids[i];
        } else {
            if (!can_be_a_name(names[i]) || !win::to_wide(names[i], wide[i]))
                return give_up();
        }
        path += wide[i];
        if (i >= keep) {
            if (!identify(path, ids[i], i >= held_from ? &held[i] : nullptr) ||
                same(ids[i], drive.root_id))
                return give_up();
            for (std::size_t above = 0; above < i; ++above)
                if (same(ids[i], ids[above]))
                    return give_up();
        }
        path += L'\\';
    }
    if (!names.empty())
        path.pop_back();
    if (!set_working_directory(path)) {
        // A way back up whose names have changed after all (another host's process may not
        // keep to the handle's sharing) follows the level's held handle instead.
        const HANDLE back = keep == names.size() && keep != 0 && keep <= drive.held.size()
                                ? drive.held[keep - 1]
                                : INVALID_HANDLE_VALUE;
        std::wstring real;
        if (back == INVALID_HANDLE_VALUE || !win::final_path(back, real) ||
            !set_working_directory(real))
            return give_up();
    }

    // The levels kept keep their handles; those of the levels left are closed.
    for (std::size_t i = 0; i < keep && i < drive.held.size(); ++i) {
        if (i >= held_from)
            std::swap(held[i], drive.held[i]);
    }
    drive.to_root();
    drive.names.assign(names.begin(), names.end());
    drive.wide_names = std::move(wide);
    drive.ids = std::move(ids);
    drive.held = std::move(held);
    publish(index);
    return true;
}

// Splits a path below a root at its backslashes into the drive's names; identities are
// looked up only for the start directory, whose way down is certain to be there.
void set_names(Drive& drive, std::wstring_view rest, bool identify_levels) {
    drive.to_root();
    std::wstring path = drive.root;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(L'\\'), rest.size());
        const std::wstring_view wide = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (wide.empty())
            continue;
        std::string name;
        if (!win::to_utf8(wide, name)) {
            drive.to_root();
            return;
        }
        FileId id;
        path += wide;
        if (identify_levels)
            identify(path, id);
        path += L'\\';
        drive.names.push_back(std::move(name));
        drive.wide_names.emplace_back(wide);
        drive.ids.push_back(id);
        drive.held.push_back(INVALID_HANDLE_VALUE);
    }
}

std::wstring working_directory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD need = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
        if (need == 0)
            return {};
        if (need < path.size()) {
            path.resize(need);
            return path;
        }
        path.assign(need, L'\0');
    }
}

std::size_t letter_index(wchar_t c) {
    if (c >= L'A' && c <= L'Z')
        return static_cast<std::size_t>(c - L'A');
    if (c >= L'a' && c <= L'z')
        return static_cast<std::size_t>(c - L'a');
    return kLetters + 1;
}

} // namespace

namespace os {

void start_directories() {
    // A drive that is not ready makes the operation fail; nothing asks the user.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    for (std::size_t i = 0; i < kLetters; ++i) {
        drives[i].to_root();
        drives[i] = Drive();
        drives[i].root = {static_cast<wchar_t>(L'A' + i), L':', L'\\'};
    }
    drives[kStandIn].to_root();
    drives[kStandIn] = Drive();

    // Each other drive's current directory, as the parent (a command prompt) handed it on.
    for (std::size_t i = 0; i < kLetters; ++i) {
        const wchar_t variable[] = {L'=', static_cast<wchar_t>(L'A' + i), L':', L'\0'};
        wchar_t value[MAX_PATH];
        const DWORD length = ::GetEnvironmentVariableW(variable, value, MAX_PATH);
        if (length < 3 || length >= MAX_PATH || letter_index(value[0]) != i || value[1] != L':' ||
            value[2] != L'\\')
            continue;
        set_names(drives[i], std::wstring_view(value + 3, length - 3), false);
    }

    std::wstring start = working_directory();
    if (start.rfind(L"\\\\?\\UNC\\", 0) == 0)
        start = L"\\\\" + start.substr(8);
    else if (start.rfind(L"\\\\?\\", 0) == 0)
        start = start.substr(4);
    if (start.size() >= 3 && start[1] == L':' && start[2] == L'\\' &&
        letter_index(start[0]) < kLetters) {
        current = letter_index(start[0]);
        set_names(drives[current], std::wstring_view(start).substr(3), true);
        return;
    }
    // A share: its root is "\\server\share\", whatever lies below it is the start directory.
    current = kStandIn;
    Drive& stand_in = drives[kStandIn];
    std::size_t root_end = start.size();
    if (start.size() > 2 && start[0] == L'\\' && start[1] == L'\\') {
        const std::size_t server_end = start.find(L'\\', 2);
        if (server_end != std::wstring::npos)
            root_end = std::min(start.find(L'\\', server_end + 1), start.size());
    }
    stand_in.root = start.substr(0, root_end) + L'\\';
    if (root_end < start.size())
        set_names(stand_in, std::wstring_view(start).substr(root_end + 1), true);
}

std::size_t current_drive_index() {
    return current;
}

// Whether a drive is there is known only by entering it: a drive that is gone, or not ready,
// makes that fail, and the host's list of drives may lag behind what a path reaches.
bool drive_exists(std::size_t index) {
    if (index == kStandIn)
        return !drives[kStandIn].root.empty();
    return index < kLetters;
}

void drive_names(std::size_t index, std::vector<std::string_view>& names) {
    names.assign(drives[index].names.begin(), drives[index].names.end());
}

// The drive becomes current when the process can stand in its current directory, or else at
// its root (the directory has gone since). A drive that is not ready changes nothing.
void select_drive(std::size_t index) {
    Drive& drive = drives[index];
    if (!set_working_directory(directory_path(drive))) {
        if (drive.names.empty() || !set_working_directory(drive.root))
            return;
        drive.to_root();
        publish(index);
    }
    current = index;
}

bool enter_directory(std::size_t index, const std::vector<std::string_view>& names) {
    if (!move_to(index, names))
        return false;
    current = index;
    return true;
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
// can; the layer still checks each entry.
Listing* open_listing(const Admission& admission) {
    std::unique_ptr<Listing> listing(new (std::nothrow) Listing);
    if (listing == nullptr)
        return nullptr;
    const std::wstring all = win::long_form(drives[current].path() + L'*');
    listing->find = ::FindFirstFileExW(all.c_str(), FindExInfoBasic, &listing->data,
                                       admission.directories_only ? FindExSearchLimitToDirectories
                                                                  : FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->find == INVALID_HANDLE_VALUE)
        return nullptr;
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
