// What the Windows host's files share: the layer's record of a directory it holds, names
// between UTF-8 and the UTF-16 of the W calls, the wording of an error, full paths in the form
// that lifts the length limit of the Win32 calls, and what one file of host/windows/ gives the
// others. Only host/windows/ and dos/windows/ include this.
#pragma once

#include "../os.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace host::win {

// A directory that the layer holds open (an os::DirHandle points to one): a handle of it, which
// keeps it from being renamed or removed while it is held, and the full path it was opened by,
// below which its names are opened: "X:\" or "\\server\share\" for a root, no trailing
// backslash below one.
struct WinDir {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
};

// The handle as_host_names() gives: the process's own current directory, as the host resolves
// names from it. It holds no record.
inline constexpr os::DirHandle kHostNames = 0;

// The record behind a directory handle; null for kNoDir and kHostNames.
inline const WinDir* directory_of(os::DirHandle dir) {
    if (dir == os::kNoDir || dir == kHostNames)
        return nullptr;
    return reinterpret_cast<const WinDir*>(dir);
}

// UTF-8 to UTF-16. False for text that is not valid UTF-8 or holds a NUL (no host name does),
// so that such a name opens nothing rather than something else.
inline bool to_wide(std::string_view utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty())
        return true;
    if (utf8.find('\0') != std::string_view::npos || utf8.size() > 0x7FFFFFFF)
        return false;
    const int size = static_cast<int>(utf8.size());
    const int count =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (count <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(count));
    return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(),
                                 count) == count;
}

// UTF-16 to UTF-8. False for a name that holds a lone surrogate: it has no UTF-8 form that
// would lead back to it.
inline bool to_utf8(std::wstring_view wide, std::string& utf8) {
    utf8.clear();
    if (wide.empty())
        return true;
    if (wide.size() > 0x7FFFFFFF)
        return false;
    const int size = static_cast<int>(wide.size());
    const int count = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                            nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return false;
    utf8.resize(static_cast<std::size_t>(count));
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(),
                                 count, nullptr, nullptr) == count;
}

// The error of a GetLastError code: its kind, and the words the C library gives the matching
// errno value, so that the tools' messages read the same on every host (error.cpp).
Error error_of(DWORD code);

inline bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A full path ("X:\..." or "\\server\share\...") in the form that the W calls take at any
// length: "\\?\X:\..." or "\\?\UNC\server\share\...". A short path is left as it is, so that the
// calls see the path the user would see.
inline std::wstring long_form(const std::wstring& full) {
    constexpr std::size_t kShort = MAX_PATH - 12;
    if (full.size() < kShort || full.rfind(L"\\\\?\\", 0) == 0)
        return full;
    if (full.size() >= 3 && full[1] == L':' && is_separator(full[2]))
        return L"\\\\?\\" + full;
    if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1]))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}

// The full path of name below the directory path, one backslash between them.
inline std::wstring joined(const std::wstring& path, std::wstring_view name) {
    std::wstring full = path;
    if (!full.empty() && !is_separator(full.back()))
        full += L'\\';
    full += name;
    return full;
}

// Whether a host path, in UTF-8 or in UTF-16, begins with a drive prefix "X:".
template <typename Text> bool has_drive_prefix(const Text& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The full path of a name as the host resolves it: from the process's current directory (or
// the current directory the host keeps for the drive it names), with "." and ".." taken off
// and a device name such as NUL turned into "\\.\NUL". False when the host cannot resolve it.
inline bool full_path(const std::wstring& name, std::wstring& full) {
    full.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD need =
            ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (need == 0)
            return false;
        if (need < full.size()) {
            full.resize(need);
            return true;
        }
        full.assign(need, L'\0');
    }
}

// The full path of name in the directory at: a plain relative name below the directory's
// path, any other name (and every name relative to the host's own names) as the host resolves
// it. Either way "." and ".." are taken off as the host takes them off, and device names come
// back as "\\.\NAME". False for a name that is empty or no UTF-8.
inline bool full_path_at(os::DirHandle at, const char* name, std::wstring& full) {
    std::wstring wide;
    if (!to_wide(name, wide) || wide.empty())
        return false;
    if (at != kHostNames && !has_drive_prefix(wide) && !is_separator(wide[0])) {
        const WinDir* dir = directory_of(at);
        if (dir == nullptr)
            return false;
        wide = joined(dir->path, wide);
    }
    return full_path(wide, full);
}

// Whether a handle is one (neither null nor INVALID_HANDLE_VALUE).
inline bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A file's handle as the common code holds it, and back.
inline FileHandle to_file_handle(HANDLE handle) {
    return reinterpret_cast<FileHandle>(handle);
}
inline HANDLE from_file_handle(FileHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Directories (folder.cpp). The identity of a directory open as handle, or at a full path
// (opened only to ask it); false when it is no directory the host can tell.
bool identify_handle(HANDLE handle, os::DirId& id);
bool identify_path(const std::wstring& path, os::DirId& id);
// Opens the directory at a full path to hold it, and finds its identity; kNoDir when no
// directory can be opened there. It is opened so that it cannot be renamed or removed while
// it is held, or, when another process already holds it open for that, as it can be.
os::DirHandle hold(const std::wstring& path, os::DirId& id);

// Files (input.cpp). The full path of the file name in the directory at (full_path_at()), in
// the form that takes any length.
bool host_path(os::DirHandle at, const char* name, std::wstring& path);
// Whether a full path names something on a disk: "X:\...", "\\server\share\..." or their
// long forms. The device namespace ("\\.\", where CON, NUL, COM1 and pipes live) is not.
bool is_disk_path(const std::wstring& path);
// From now on the file that handle writes (standard output, redirected) never opens as input.
void refuse_table(HANDLE handle);

// Writes all of data to handle, at most most_at_once bytes a call, going on after partial
// writes (streams.cpp); false with the reason.
bool write_handle(HANDLE handle, const char* data, std::size_t size, std::size_t most_at_once,
                  Error& reason);

// Removes every temporary still held (output.cpp). A file still open (shared for deletion, as
// create_output() opens it) is marked for deletion and goes when the process ends.
void remove_temporaries();

} // namespace host::win

namespace host {

// The host folder's files call what they share by its plain name.
using os::DirHandle;
using win::from_file_handle;
using win::host_path;
using win::is_disk_path;
using win::to_file_handle;
using win::valid;
using win::write_handle;

} // namespace host
