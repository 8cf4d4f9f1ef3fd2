// Directories over Win32 calls.
//
// A directory is held as the layer's own record of a handle of it and the full path it was
// opened by (WinDir, win.h); its names are opened below that path. The handle does not share
// deletion, so that no process can rename, move or remove a directory while a walk stands in
// it or below it, and the path stays true while it is held (only a directory that another
// process already held open for that is opened sharing everything, as it can be). The host
// opens no parent from a handle: the code above goes down again from the nearest level it
// holds.
#include "../os.h"
#include "win.h"

#include <cstdint>
#include <new>
#include <string>

namespace host {

namespace {

using os::DirHandle;
using os::DirId;
using os::kNoDir;
using win::hold;
using win::WinDir;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_path(const std::wstring& path, DWORD share) {
    return ::CreateFileW(win::long_form(path).c_str(), FILE_READ_ATTRIBUTES, share, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// No Windows name holds these; ':' would name a stream of a file instead. A name is one name:
// no separator, and neither "." nor "..".
bool can_be_a_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxName || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|' || c == '\\' || c == '/')
            return false;
    }
    return true;
}

} // namespace

namespace win {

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

bool identify_path(const std::wstring& path, DirId& id) {
    const HANDLE handle = open_path(path, kShareAll);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool found = identify_handle(handle, id);
    ::CloseHandle(handle);
    return found;
}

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

} // namespace win

namespace os {

DirHandle as_host_names() {
    return win::kHostNames;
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

DirHandle open_folder(DirHandle at, const char* path, DirId& id, Error& reason) {
    std::wstring full;
    if (!win::full_path_at(at, path, full)) {
        reason = win::error_of(ERROR_FILE_NOT_FOUND);
        return kNoDir;
    }
    const DirHandle held = hold(full, id);
    if (held == kNoDir) {
        const DWORD error = ::GetLastError();
        reason = win::error_of(error == ERROR_ACCESS_DENIED || error == ERROR_DIRECTORY
                                   ? error
                                   : ERROR_FILE_NOT_FOUND);
    }
    return held;
}

DirHandle open_parent(DirHandle, DirId&) {
    // A handle leads to no parent here: the drive model of dos/ goes down from a level it holds.
    return kNoDir;
}

void close_directory(DirHandle dir) {
    if (const WinDir* held = win::directory_of(dir)) {
        ::CloseHandle(held->handle);
        delete held;
    }
}

} // namespace os

} // namespace host
