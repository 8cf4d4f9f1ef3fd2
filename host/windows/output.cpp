// Files written whole over Win32 calls. Windows gives the layer no file without a name: a file
// written whole is written under a short temporary name that the common code makes. Its full
// path is held in a slot of fixed size, which a console interrupt (its handler runs on a thread
// of its own) and exit_now() read to remove it.
#include "../os.h"
#include "win.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

// The temporary files that an early end of the process removes, each by its full path in a
// slot of its own. The console runs its handler on a thread of its own, so a slot's state says
// what its path may be used for, and changes only by interlocked operations: a path is written
// whole before the slot is held, and the handler takes a held slot before it reads it, so that
// the slot cannot be freed and written again under it. The states: free; taken by
// remember_temporary(), with no path to remove (yet); held, its path whole, so that an early
// end removes the file; being removed by the handler or exit_now(), as the process ends.
constexpr LONG kFree = 0;
constexpr LONG kTaken = 1;
constexpr LONG kHeld = 2;
constexpr LONG kRemoving = 3;
constexpr int kTemporarySlots = 8;
// The longest full path that the W calls take, and its NUL.
constexpr std::size_t kLongestPath = 32768;
struct Temporary {
    volatile LONG state = kFree;
    wchar_t path[kLongestPath];
};
Temporary temporaries[kTemporarySlots];

} // namespace

namespace win {

void remove_temporaries() {
    for (Temporary& t : temporaries)
        if (::InterlockedCompareExchange(&t.state, kRemoving, kHeld) == kHeld)
            ::DeleteFileW(t.path);
}

} // namespace win

namespace os {

namespace {

BOOL WINAPI on_interrupt(DWORD) {
    win::remove_temporaries();
    // The next handler, the host's own, ends the process.
    return FALSE;
}

} // namespace

FileHandle create_unnamed(DirHandle, const char*, bool& unsupported, Error&) {
    // No file here has no name: the common code writes under a temporary name instead.
    unsupported = true;
    return kNoFile;
}

bool link_unnamed(FileHandle, DirHandle, const char*, bool& exists, Error& reason) {
    // create_unnamed() never makes a file that this would name.
    exists = false;
    reason = win::error_of(ERROR_NOT_SUPPORTED);
    return false;
}

FileHandle create_output(DirHandle at, const char* name, bool& exists, Error& reason) {
    exists = false;
    std::wstring path;
    if (!host_path(at, name, path) || !is_disk_path(path)) {
        reason = win::error_of(ERROR_INVALID_NAME);
        return kNoFile;
    }
    // Shared for reading, so that a viewer may look while it is written, and for deletion, so
    // that an interrupt can remove it while it is open; never for writing.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(handle)) {
        const DWORD error = ::GetLastError();
        exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        reason = win::error_of(error);
        return kNoFile;
    }
    return to_file_handle(handle);
}

bool write_output(FileHandle handle, const unsigned char* data, std::size_t size, Error& reason) {
    return write_handle(from_file_handle(handle), reinterpret_cast<const char*>(data), size,
                        std::size_t{1} << 30, reason);
}

bool close_output(FileHandle handle, Error& reason) {
    if (!::CloseHandle(from_file_handle(handle))) {
        reason = win::error_of(::GetLastError());
        return false;
    }
    return true;
}

bool may_replace(DirHandle at, const char* name, Error& reason) {
    std::wstring path;
    if (!host_path(at, name, path)) {
        reason = win::error_of(ERROR_INVALID_NAME);
        return false;
    }
    // A device (NUL, CON, a pipe) is no file to replace; nor is a directory.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (!is_disk_path(path) ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        reason = kNotRegularError;
        return false;
    }
    return true;
}

bool name_fits(DirHandle, const char* path, Error& reason) {
    // A name of Windows takes at most 255 UTF-16 units.
    const std::string_view whole(path);
    const std::size_t start = name_start(whole);
    const std::string_view name = whole.substr(start);
    const int units = name.empty()
                          ? 0
                          : ::MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                                  static_cast<int>(name.size()), nullptr, 0);
    if (units > 255) {
        reason = win::error_of(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

bool link_target(DirHandle, const char*, std::string&) {
    // The links that Windows users meet (shortcuts) are files; its symbolic links are followed
    // by the host itself when a file is written.
    return false;
}

bool identify_entry(DirHandle at, const char* name, FolderId& id) {
    std::wstring path;
    if (!host_path(at, name, path) || !is_disk_path(path))
        return false;
    const HANDLE handle = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!valid(handle))
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!known)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
    return true;
}

bool rename_replacing(DirHandle at, const char* from, const char* to, Error& reason) {
    std::wstring from_path, to_path;
    if (!host_path(at, from, from_path) || !host_path(at, to, to_path)) {
        reason = win::error_of(ERROR_INVALID_NAME);
        return false;
    }
    if (!may_replace(at, to, reason))
        return false;
    if (!::MoveFileExW(from_path.c_str(), to_path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = win::error_of(::GetLastError());
        return false;
    }
    return true;
}

bool remove_file(DirHandle at, const char* name) {
    std::wstring path;
    return host_path(at, name, path) && ::DeleteFileW(path.c_str()) != 0;
}

void guard_temporaries() {
    static bool guarded = false;
    if (!guarded)
        guarded = ::SetConsoleCtrlHandler(on_interrupt, TRUE) != 0;
}

int remember_temporary(DirHandle at, const char* name) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        Temporary& t = temporaries[slot];
        if (::InterlockedCompareExchange(&t.state, kTaken, kFree) != kFree)
            continue;
        // A name that has no full path can create no file either: the slot then holds nothing.
        std::wstring path;
        if (host_path(at, name, path) && path.size() < kLongestPath) {
            std::copy(path.begin(), path.end(), t.path);
            t.path[path.size()] = L'\0';
            ::InterlockedExchange(&t.state, kHeld);
        }
        return slot;
    }
    return -1;
}

void forget_temporary(int slot) {
    if (slot < 0 || slot >= kTemporarySlots)
        return;
    // A slot that is being removed stays so: the process is ending.
    Temporary& t = temporaries[slot];
    if (::InterlockedCompareExchange(&t.state, kFree, kHeld) != kHeld)
        ::InterlockedCompareExchange(&t.state, kFree, kTaken);
}

} // namespace os

} // namespace host
