// The drives at start over Win32 calls.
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
#include "../os.h"

#include "host/windows/win.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dos {

namespace {

using host::win::hold;
using host::win::identify_path;
using os::DirHandle;
using os::DirId;
using os::kLetters;
using os::kNoDir;
using os::kStandIn;

// The roots of the drives, by index, where open_root() finds them: "X:\" for a letter, the
// share (or the start directory itself) for the stand-in; empty for a stand-in that has no
// path of its own.
std::wstring roots[kLetters + 1];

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
        if (!host::win::to_utf8(wide, name))
            return false;
        path = host::win::joined(path, wide);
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
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 7 &&
        host::win::has_drive_prefix(path.substr(4)))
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
    if (start.size() >= 3 && host::win::has_drive_prefix(start) && start[2] == L'\\')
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
        drive.root = host::win::kHostNames;
    else if (!drive.names.empty() && drive.here == kNoDir)
        drive.here = host::win::kHostNames;
    start.current = index;
}

} // namespace

namespace os {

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
    if (index > kStandIn || !host::win::to_utf8(roots[index], shown) || shown.empty())
        shown = "the root";
    problem = shown + " cannot be entered";
    return kNoDir;
}

} // namespace os

} // namespace dos
