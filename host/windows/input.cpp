// Input files over Win32 calls: only a file on a disk opens, and never one that this run writes.
//
// A file is named relative to a directory that the layer holds (WinDir, win.h): a plain
// relative name is opened below that directory's full path. A name with a drive prefix or a
// leading separator, and any name relative to as_host_names(), is resolved by the host as it
// resolves it from the process's own working directory, which the layer never changes.
#include "../os.h"
#include "win.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

// The file that redirect_stdout() made standard output, by volume and file index.
bool table_known = false;
BY_HANDLE_FILE_INFORMATION table_info;

// Further files this run writes, which it never reads.
constexpr std::size_t kRefusedFiles = 4;
BY_HANDLE_FILE_INFORMATION refused[kRefusedFiles];
std::size_t refused_count = 0;

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the file is one this run writes: the table, or a file refuse_as_input() named.
bool is_refused(const BY_HANDLE_FILE_INFORMATION& info) {
    if (table_known && same_file(info, table_info))
        return true;
    for (std::size_t i = 0; i < refused_count; ++i)
        if (same_file(info, refused[i]))
            return true;
    return false;
}

} // namespace

namespace win {

bool host_path(os::DirHandle at, const char* name, std::wstring& path) {
    std::wstring full;
    if (!win::full_path_at(at, name, full))
        return false;
    path = win::long_form(full);
    return true;
}

bool is_disk_path(const std::wstring& path) {
    auto starts = [&path](const wchar_t* prefix) { return path.rfind(prefix, 0) == 0; };
    if (starts(L"\\\\?\\")) {
        const std::wstring rest = path.substr(4);
        return (rest.size() >= 3 && rest[1] == L':' && win::is_separator(rest[2])) ||
               rest.rfind(L"UNC\\", 0) == 0 || rest.rfind(L"Volume{", 0) == 0;
    }
    if (path.size() >= 3 && path[1] == L':' && win::is_separator(path[2]))
        return true;
    return path.size() >= 3 && win::is_separator(path[0]) && win::is_separator(path[1]) &&
           path[2] != L'.' && path[2] != L'?' && !win::is_separator(path[2]);
}

void refuse_table(HANDLE handle) {
    table_known = ::GetFileType(handle) == FILE_TYPE_DISK &&
                  ::GetFileInformationByHandle(handle, &table_info) != 0;
}

} // namespace win

namespace os {

FileHandle open_input(DirHandle at, const char* name, bool listed_regular, std::int64_t& size,
                      Error& reason) {
    // The path's own check below costs no call to the host: a listing's word changes nothing.
    static_cast<void>(listed_regular);
    // A name that leads to a device is refused before anything is opened, so that opening it
    // has no effect; the handle's type and attributes then check what was actually opened.
    std::wstring path;
    if (!host_path(at, name, path)) {
        reason = win::error_of(ERROR_FILE_NOT_FOUND);
        return kNoFile;
    }
    if (!is_disk_path(path)) {
        reason = kNotRegularError;
        return kNoFile;
    }
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(handle)) {
        const DWORD error = ::GetLastError();
        reason = win::error_of(error == ERROR_ACCESS_DENIED ? error : ERROR_FILE_NOT_FOUND);
        // A directory is refused as access denied: it is no regular file, as on every host.
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                reason = kNotRegularError;
        }
        return kNoFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER file_size;
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!regular || is_refused(info) || !::GetFileSizeEx(handle, &file_size)) {
        reason = !regular           ? kNotRegularError
                 : is_refused(info) ? kOwnOutputError
                                    : win::error_of(ERROR_GEN_FAILURE);
        ::CloseHandle(handle);
        return kNoFile;
    }
    size = static_cast<std::int64_t>(file_size.QuadPart);
    return to_file_handle(handle);
}

long read_input(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset) {
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    if (!::ReadFile(from_file_handle(handle), dst, ask, &got, &at))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<long>(got);
}

long read_input_first(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset,
                      std::int64_t ahead, bool& cold) {
    // Windows tells nothing of its cache to a read: the first read is any other.
    static_cast<void>(ahead);
    cold = false;
    return read_input(handle, dst, size, offset);
}

void advise_input(FileHandle handle, std::int64_t offset, std::int64_t bytes) {
    static_cast<void>(handle);
    static_cast<void>(offset);
    static_cast<void>(bytes);
}

int close_input(FileHandle handle) {
    return ::CloseHandle(from_file_handle(handle)) ? 0 : -1;
}

void refuse_as_input(FileHandle handle) {
    const HANDLE h =
        handle == kNoFile ? ::GetStdHandle(STD_OUTPUT_HANDLE) : from_file_handle(handle);
    if (refused_count < kRefusedFiles && valid(h) && ::GetFileType(h) == FILE_TYPE_DISK &&
        ::GetFileInformationByHandle(h, &refused[refused_count]))
        ++refused_count;
}

} // namespace os

} // namespace host
