// Errors on Windows: the kind of a GetLastError code, and the words that the C library gives
// the matching errno value, so that the tools' messages read the same on every host.
#include "win.h"

namespace host::win {

Error error_of(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return {};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return {ErrorKind::no_space, "No space left on device"};
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return {ErrorKind::broken_pipe, "Broken pipe"};
    case ERROR_INVALID_HANDLE:
        return {ErrorKind::invalid, "Bad file descriptor"};
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return {ErrorKind::denied, "Permission denied"};
    case ERROR_NOT_READY:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
        return {ErrorKind::io, "Input/output error"};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return {ErrorKind::no_memory, "Cannot allocate memory"};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return {ErrorKind::not_found, "No such file or directory"};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return {ErrorKind::exists, "File exists"};
    case ERROR_DIRECTORY:
        return {ErrorKind::not_a_directory, "Not a directory"};
    case ERROR_FILENAME_EXCED_RANGE:
        return {ErrorKind::too_long, "File name too long"};
    default:
        break;
    }
    // Anything else by its number, which a reader can look up whatever the system's language.
    ErrorKind kind = ErrorKind::other;
    switch (code) {
    case ERROR_INVALID_NAME:
        kind = ErrorKind::invalid;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        kind = ErrorKind::busy;
        break;
    case ERROR_TOO_MANY_OPEN_FILES:
        kind = ErrorKind::too_many_files;
        break;
    default:
        break;
    }
    static char other[32] = "Windows error ";
    constexpr std::size_t kPrefix = sizeof "Windows error " - 1;
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + code % 10);
        code /= 10;
    } while (code != 0);
    std::size_t at = kPrefix;
    while (count != 0)
        other[at++] = digits[--count];
    other[at] = '\0';
    return {kind, other};
}

} // namespace host::win
