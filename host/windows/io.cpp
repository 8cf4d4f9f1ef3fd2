// Streams, files, temporaries, host paths, the command line and process exit over Win32 calls.
//
// The standard streams are written with WriteFile on the standard handles, so no C runtime
// text mode stands between the layer and the host: the layer writes its own CR LF, and every
// other byte goes out as it is.
//
// A file is named relative to a directory that the layer holds (WinDir, win.h): a plain
// relative name is opened below that directory's full path. A name with a drive prefix or a
// leading separator, and any name relative to as_host_names(), is resolved by the host as it
// resolves it from the process's own working directory, which the layer never changes.
//
// Windows gives the layer no file without a name: a file written whole is written under a
// short temporary name that the common code makes. Its full path is held in a slot of fixed
// size, which a console interrupt (its handler runs on a thread of its own) and exit_now()
// read to remove it.
#include "../os.h"
#include "../words.h"
#include "win.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

using os::DirHandle;

HANDLE standard_handle(os::Stream stream) {
    return ::GetStdHandle(stream == os::Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The full path of the file name in the directory at (win::full_path_at), in the form that
// takes any length.
bool host_path(os::DirHandle at, const char* name, std::wstring& path) {
    std::wstring full;
    if (!win::full_path_at(at, name, full))
        return false;
    path = win::long_form(full);
    return true;
}

// Whether a full path names something on a disk: "X:\...", "\\server\share\..." or their long
// forms. The device namespace ("\\.\", where CON, NUL, COM1 and pipes live) is not.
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

// A file's handle as the common code holds it, and back.
FileHandle to_file_handle(HANDLE handle) {
    return reinterpret_cast<FileHandle>(handle);
}
HANDLE from_file_handle(FileHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Whether the handle is a console. The NUL device is a character device too; only a console
// has a console mode.
bool is_console(HANDLE handle) {
    DWORD mode = 0;
    return valid(handle) && ::GetFileType(handle) == FILE_TYPE_CHAR &&
           ::GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-8 text to a console as the characters it encodes: the console is given UTF-16,
// whatever its code page. A byte that is no part of UTF-8 shows as the replacement character.
bool write_console(HANDLE handle, const char* data, std::size_t size, const char*& reason) {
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
            reason = win::reason_for(::GetLastError());
            return false;
        }
        wide.resize(static_cast<std::size_t>(count));
        ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(piece), wide.data(), count);
        const wchar_t* next = wide.data();
        DWORD left = static_cast<DWORD>(count);
        while (left != 0) {
            DWORD written = 0;
            if (!::WriteConsoleW(handle, next, left, &written, nullptr)) {
                reason = win::reason_for(::GetLastError());
                return false;
            }
            if (written == 0) {
                reason = "nothing could be written";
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

// Writes all of data to handle, at most most_at_once bytes a call, going on after partial
// writes.
bool write_handle(HANDLE handle, const char* data, std::size_t size, std::size_t most_at_once,
                  const char*& reason) {
    while (size != 0) {
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min(size, most_at_once));
        if (!::WriteFile(handle, data, ask, &written, nullptr)) {
            reason = win::reason_for(::GetLastError());
            return false;
        }
        if (written == 0) {
            reason = "nothing could be written";
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

namespace os {

void start_process() {
    // A missing standard handle takes no number that a later handle could take, and a failed
    // write is told by WriteFile, not by a signal: nothing to prepare.
}

bool write_all(Stream stream, const char* data, std::size_t size, const char*& reason) {
    const HANDLE handle = standard_handle(stream);
    if (!valid(handle)) {
        reason = win::reason_for(ERROR_INVALID_HANDLE);
        return false;
    }
    // The progress lines on standard error carry names in UTF-8; on a console they show as
    // those characters. A file or a pipe gets every byte as it is.
    if (stream == Stream::err && is_console(handle))
        return write_console(handle, data, size, reason);
    // Consoles refuse very large writes; the layer's own blocks are far below this.
    return write_handle(handle, data, size, 32768, reason);
}

const bool kHostTextIsCrlf = true;

bool is_terminal(Stream stream) {
    return is_console(standard_handle(stream));
}

bool close_stdout(const char*& reason) {
    // A standard output that was never there has nothing to lose; only a close that the host
    // refuses for an open handle is a failure.
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!valid(handle))
        return true;
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    if (!::CloseHandle(handle)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_INVALID_HANDLE)
            return true;
        reason = win::reason_for(error);
        return false;
    }
    return true;
}

FileHandle open_input(DirHandle at, const char* name, std::int64_t& size, const char*& reason) {
    // A name that leads to a device is refused before anything is opened, so that opening it
    // has no effect; the handle's type and attributes then check what was actually opened.
    std::wstring path;
    if (!host_path(at, name, path)) {
        reason = "No such file or directory";
        return kNoFile;
    }
    if (!is_disk_path(path)) {
        reason = kNotRegular;
        return kNoFile;
    }
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(handle)) {
        const DWORD error = ::GetLastError();
        reason = error == ERROR_ACCESS_DENIED ? "Permission denied" : "No such file or directory";
        // A directory is refused as access denied: it is no regular file, as on every host.
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                reason = kNotRegular;
        }
        return kNoFile;
    }
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER file_size;
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK &&
                         ::GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!regular || is_refused(info) || !::GetFileSizeEx(handle, &file_size)) {
        reason = !regular ? kNotRegular : is_refused(info) ? kOwnOutput : "Input/output error";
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

int close_input(FileHandle handle) {
    return ::CloseHandle(from_file_handle(handle)) ? 0 : -1;
}

FileHandle create_unnamed(DirHandle, const char*, bool& unsupported, const char*&) {
    // No file here has no name: the common code writes under a temporary name instead.
    unsupported = true;
    return kNoFile;
}

bool link_unnamed(FileHandle, DirHandle, const char*, bool& exists, const char*& reason) {
    // create_unnamed() never makes a file that this would name.
    exists = false;
    reason = win::reason_for(ERROR_NOT_SUPPORTED);
    return false;
}

FileHandle create_output(DirHandle at, const char* name, bool& exists, const char*& reason) {
    exists = false;
    std::wstring path;
    if (!host_path(at, name, path) || !is_disk_path(path)) {
        reason = win::reason_for(ERROR_INVALID_NAME);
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
        reason = win::reason_for(error);
        return kNoFile;
    }
    return to_file_handle(handle);
}

bool write_output(FileHandle handle, const unsigned char* data, std::size_t size,
                  const char*& reason) {
    return write_handle(from_file_handle(handle), reinterpret_cast<const char*>(data), size,
                        std::size_t{1} << 30, reason);
}

bool close_output(FileHandle handle, const char*& reason) {
    if (!::CloseHandle(from_file_handle(handle))) {
        reason = win::reason_for(::GetLastError());
        return false;
    }
    return true;
}

bool may_replace(DirHandle at, const char* name, const char*& reason) {
    std::wstring path;
    if (!host_path(at, name, path)) {
        reason = win::reason_for(ERROR_INVALID_NAME);
        return false;
    }
    // A device (NUL, CON, a pipe) is no file to replace; nor is a directory.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (!is_disk_path(path) ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        reason = kNotRegular;
        return false;
    }
    return true;
}

bool name_fits(DirHandle, const char* path, const char*& reason) {
    // A name of Windows takes at most 255 UTF-16 units.
    const std::string_view whole(path);
    const std::size_t start = name_start(whole);
    const std::string_view name = whole.substr(start);
    const int units = name.empty() ? 0
                                   : ::MultiByteToWideChar(CP_UTF8, 0, name.data(),
                                                           static_cast<int>(name.size()), nullptr, 0);
    if (units > 255) {
        reason = win::reason_for(ERROR_FILENAME_EXCED_RANGE);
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
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

bool rename_replacing(DirHandle at, const char* from, const char* to, const char*& reason) {
    std::wstring from_path, to_path;
    if (!host_path(at, from, from_path) || !host_path(at, to, to_path)) {
        reason = win::reason_for(ERROR_INVALID_NAME);
        return false;
    }
    if (!may_replace(at, to, reason))
        return false;
    if (!::MoveFileExW(from_path.c_str(), to_path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = win::reason_for(::GetLastError());
        return false;
    }
    return true;
}

bool remove_file(DirHandle at, const char* name) {
    std::wstring path;
    return host_path(at, name, path) && ::DeleteFileW(path.c_str()) != 0;
}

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

// Removes every temporary still held. A file still open (shared for deletion, as
// create_output() opens it) is marked for deletion and goes when the process ends.
void remove_temporaries() {
    for (Temporary& t : temporaries)
        if (::InterlockedCompareExchange(&t.state, kRemoving, kHeld) == kHeld)
            ::DeleteFileW(t.path);
}

BOOL WINAPI on_interrupt(DWORD) {
    remove_temporaries();
    // The next handler, the host's own, ends the process.
    return FALSE;
}

} // namespace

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

std::size_t name_start(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return separator + 1;
    return win::has_drive_prefix(path) ? 2 : 0;
}

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    // A slash between, as the tools have always written it (Windows takes it as a backslash);
    // none behind a separator, nor behind a drive alone, whose "X:name" is the name in that
    // drive's current directory.
    const bool drive_alone = directory.size() == 2 && name_start(directory) == 2;
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && !drive_alone)
        path.push_back('/');
    path.append(name);
    return path;
}

unsigned long process_id() {
    return static_cast<unsigned long>(::GetCurrentProcessId());
}

void exit_now(int status) {
    remove_temporaries();
    ::ExitProcess(static_cast<UINT>(status));
}

} // namespace os

// ---------------------------------------------------------------------------------------------
// The command line. A Windows program gets one line of text; the start-up of a DOS program
// split it into words, removed the quotes and replaced each unquoted word with wildcards by
// the names it matches. The layer does that here from the line itself, since the C++
// start-up's argv no longer tells which words were quoted.

namespace {

struct Word {
    std::wstring text;
    bool quoted = false;
};

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Splits the command line by the rules of the Windows C runtime: the program's name ends at
// the first blank, or at its closing quote when it begins with one; in the other words, 2n
// backslashes before a quote make n backslashes and the quote opens or closes a quoted part,
// 2n + 1 make n backslashes and a plain quote, other backslashes are plain, and inside a
// quoted part two quotes make one plain quote.
std::vector<Word> split_command_line(const wchar_t* line) {
    std::vector<Word> words;
    if (line == nullptr)
        return words;
    const wchar_t* p = line;
    Word program;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"')
            program.text.push_back(*p++);
        if (*p == L'"')
            ++p;
    } else {
        while (*p != L'\0' && !is_blank(*p))
            program.text.push_back(*p++);
    }
    words.push_back(std::move(program));
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (*p == L'\0')
            break;
        Word word;
        bool in_quotes = false;
        for (;;) {
            std::size_t backslashes = 0;
            while (*p == L'\\') {
                ++backslashes;
                ++p;
            }
            if (*p == L'"') {
                word.text.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    word.text.push_back(L'"');
                    ++p;
                } else if (in_quotes && p[1] == L'"') {
                    word.text.push_back(L'"');
                    p += 2;
                } else {
                    in_quotes = !in_quotes;
                    word.quoted = true;
                    ++p;
                }
                continue;
            }
            word.text.append(backslashes, L'\\');
            if (*p == L'\0' || (!in_quotes && is_blank(*p)))
                break;
            word.text.push_back(*p++);
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The command line's text as UTF-8; a lone surrogate, which no name holds, becomes U+FFFD.
std::string utf8_of(const std::wstring& wide) {
    std::string utf8;
    if (win::to_utf8(wide, utf8))
        return utf8;
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), 0x7FFFFFFF));
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    utf8.resize(static_cast<std::size_t>(count));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

// Names sorted without regard to case, and by their bytes where they differ only in case.
bool sorts_before(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold_case(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold_case(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Replaces a word holding wildcards in its last name by the names it matches, each behind the
// word's directory part as typed, in sorted order; a word that matches nothing stays as it is.
// Hidden and system entries are not matched, as a DOS search without their bits finds none.
void expand(const std::string& word, std::vector<std::string>& args) {
    const std::size_t name_at = os::name_start(word);
    const std::string directory = word.substr(0, name_at);
    const std::string_view pattern = std::string_view(word).substr(name_at);
    std::wstring search;
    if (pattern.empty() || directory.find_first_of("*?") != std::string::npos ||
        !host_path(win::kHostNames, (directory + "*").c_str(), search)) {
        args.push_back(word);
        return;
    }
    std::vector<std::string> found;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (valid(find)) {
        std::string name;
        do {
            const std::wstring_view wide(data.cFileName);
            if (wide == L"." || wide == L".." ||
                (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
                !win::to_utf8(wide, name) || !match_pattern(pattern, name))
                continue;
            found.push_back(directory + name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    if (found.empty()) {
        args.push_back(word);
        return;
    }
    std::sort(found.begin(), found.end(), sorts_before);
    for (auto& name : found)
        args.push_back(std::move(name));
}

} // namespace

namespace os {

std::vector<std::string> command_line(int, char**) {
    std::vector<std::string> args;
    const std::vector<Word> words = split_command_line(::GetCommandLineW());
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = utf8_of(words[i].text);
        if (i > 0 && !words[i].quoted && word.find_first_of("*?") != std::string::npos)
            expand(word, args);
        else
            args.push_back(std::move(word));
    }
    return args;
}

void refuse_as_input(FileHandle handle) {
    const HANDLE h = handle == kNoFile ? ::GetStdHandle(STD_OUTPUT_HANDLE) : from_file_handle(handle);
    if (refused_count < kRefusedFiles && valid(h) && ::GetFileType(h) == FILE_TYPE_DISK &&
        ::GetFileInformationByHandle(h, &refused[refused_count]))
        ++refused_count;
}

bool redirect_stdout(DirHandle at, const char* name) {
    std::wstring path;
    if (!host_path(at, name, path))
        return false;
    // Opened, then emptied: unlike creating anew, this also empties a hidden or system file, as
    // DOS does.
    const HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!valid(handle))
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
    if (valid(previous) && previous != ::GetStdHandle(STD_ERROR_HANDLE))
        ::CloseHandle(previous);
    table_known = ::GetFileType(handle) == FILE_TYPE_DISK &&
                  ::GetFileInformationByHandle(handle, &table_info) != 0;
    return true;
}

} // namespace os

} // namespace host
