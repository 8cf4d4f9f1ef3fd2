// What the Windows host's files share: names between UTF-8 and the UTF-16 of the W calls,
// the wording of an error, and the path form that lifts the length limit of the Win32 calls.
// Only host/windows/ includes this.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace host::win {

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

// The reason a write failed, worded as the C library words the matching errno value, so that
// the tools' messages read the same on every host.
inline const char* reason_for(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return "Broken pipe";
    case ERROR_INVALID_HANDLE:
        return "Bad file descriptor";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return "Permission denied";
    case ERROR_NOT_READY:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
        return "Input/output error";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return "Cannot allocate memory";
    default:
        break;
    }
    // Anything else by its number, which a reader can look up whatever the system's language.
    static char other[32] = "Windows error ";
    constexpr std::size_t kPrefix = sizeof "Windows error " - 1;
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + error % 10);
        error /= 10;
    } while (error != 0);
    std::size_t at = kPrefix;
    while (count != 0)
        other[at++] = digits[--count];
    other[at] = '\0';
    return other;
}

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

// The full path that an open handle's file or directory has now, whatever name it was opened
// by, in the form a user would see ("X:\..." or "\\server\share\...").
inline bool final_path(HANDLE handle, std::wstring& path) {
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD need = ::GetFinalPathNameByHandleW(
            handle, found.data(), static_cast<DWORD>(found.size()), FILE_NAME_NORMALIZED);
        if (need == 0)
            return false;
        if (need < found.size()) {
            found.resize(need);
            break;
        }
        found.assign(need + 1, L'\0');
    }
    if (found.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + found.substr(8);
    else if (found.rfind(L"\\\\?\\", 0) == 0)
        path = found.substr(4);
    else
        path = std::move(found);
    return true;
}

} // namespace host::win
