// The standard streams over Win32 calls. They are written with WriteFile on the standard
// handles, so no C runtime text mode stands between the layer and the host: the layer writes its
// own CR LF, and every other byte goes out as it is.
#include "../os.h"
#include "win.h"

#include <algorithm>

namespace host {

namespace {

HANDLE standard_handle(os::Stream stream) {
    return ::GetStdHandle(stream == os::Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// Whether the handle is a console. The NUL device is a character device too; only a console
// has a console mode.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return win::valid(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-8 text to a console as the characters it encodes: the console is given UTF-16,
// whatever its code page. A byte that is no part of UTF-8 shows as the replacement character.
bool write_console(HANDLE handle, const char* data, std::size_t size, Error& reason) {
    constexpr std::size_t kPiece = 8192;
    std::wstring wide;
    while (size != 0) {
        // A piece ends before a byte that continues a character, so no character is split.
        std::size_t piece = std::min(size, kPiece);
        while (piece < size && piece > 0 &&
               (static_cast<unsigned char>(data[piece]) & 0xC0) == 0x80)
            --piece;
        if (piece == 0)
            piece = std::min(size, kPiece);
        const int count =
            ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(piece), nullptr, 0);
        if (count <= 0) {
            reason = win::error_of(::GetLastError());
            return false;
        }
        wide.resize(static_cast<std::size_t>(count));
        ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(piece), wide.data(), count);
        const wchar_t* next = wide.data();
        DWORD left = static_cast<DWORD>(count);
        while (left != 0) {
            DWORD written = 0;
            if (!::WriteConsoleW(handle, next, left, &written, nullptr)) {
                reason = win::error_of(::GetLastError());
                return false;
            }
            if (written == 0) {
                reason = {ErrorKind::io, "nothing could be written"};
                return false;
            }
            next += written;
            left -= written;
        }
        data += piece;
        size -= piece;
    }
    return true;
}

} // namespace

namespace win {

bool write_handle(HANDLE handle, const char* data, std::size_t size, std::size_t most_at_once,
                  Error& reason) {
    while (size != 0) {
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min(size, most_at_once));
        if (!::WriteFile(handle, data, ask, &written, nullptr)) {
            reason = win::error_of(::GetLastError());
            return false;
        }
        if (written == 0) {
            reason = {ErrorKind::io, "nothing could be written"};
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace win

namespace os {

void start_process() {
    // A missing standard handle takes no number that a later handle could take, and a failed
    // write is told by WriteFile, not by a signal: nothing to prepare.
}

bool write_all(Stream stream, const char* data, std::size_t size, Error& reason) {
    const HANDLE handle = standard_handle(stream);
    if (!win::valid(handle)) {
        reason = win::error_of(ERROR_INVALID_HANDLE);
        return false;
    }
    // The progress lines on standard error carry names in UTF-8; on a console they show as
    // those characters. A file or a pipe gets every byte as it is.
    if (stream == Stream::err && is_console(handle))
        return write_console(handle, data, size, reason);
    // Consoles refuse very large writes; the layer's own blocks are far below this.
    return win::write_handle(handle, data, size, 32768, reason);
}

const bool kHostTextIsCrlf = true;

bool is_terminal(Stream stream) {
    return is_console(standard_handle(stream));
}

bool close_stdout(Error& reason) {
    // A standard output that was never there has nothing to lose; only a close that the host
    // refuses for an open handle is a failure.
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!win::valid(handle))
        return true;
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    if (!::CloseHandle(handle)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_HANDLE)
            return true;
        reason = win::error_of(error);
        return false;
    }
    return true;
}

bool redirect_stdout(DirHandle at, const char* name) {
    std::wstring path;
    if (!win::host_path(at, name, path))
        return false;
    // Opened, then emptied: unlike creating anew, this also empties a hidden or system file, as
    // DOS does.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!win::valid(handle))
        return false;
    if (::GetFileType(handle) == FILE_TYPE_DISK && !::SetEndOfFile(handle)) {
        ::CloseHandle(handle);
        return false;
    }
    const HANDLE previous = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!::SetStdHandle(STD_OUTPUT_HANDLE, handle)) {
        ::CloseHandle(handle);
        return false;
    }
    if (win::valid(previous) && previous != ::GetStdHandle(STD_ERROR_HANDLE))
        ::CloseHandle(previous);
    win::refuse_table(handle);
    return true;
}

} // namespace os

} // namespace host
