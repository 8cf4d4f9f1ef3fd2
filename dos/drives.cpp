// The drive model and the DOS rules of a change of directory, the same on every host; what the
// host finds at start comes from dos/posix/drives.cpp or dos/windows/drives.cpp.
#include "drives.h"

#include "model.h"
#include "os.h"

#include "host/os.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dos {

Drive drives[os::kLetters + 1];
std::size_t current = os::kStandIn;
bool drives_started = false;

DirHandle here() {
    if (!drives_started)
        return host::os::as_host_names();
    const Drive& drive = drives[current];
    return drive.handle_at(drive.depth());
}

DirId here_id() {
    if (!drives_started)
        return {};
    const Drive& drive = drives[current];
    return drive.id_at(drive.depth());
}

namespace {

using os::letter_index;

// The drive's root, opened now where the host left that to the first use; kNoDir when it
// cannot be entered.
DirHandle root_of(std::size_t index) {
    Drive& drive = drives[index];
    if (drive.exists && drive.root == kNoDir)
        drive.root = os::open_root(index, drive.root_id, drive.problem);
    return drive.root;
}

// Applies a path on a drive to names, the names below the drive's root of the directory the
// path starts from: a path that begins with a separator ('\\' or '/') starts from the root
// instead, "." and empty names stay, ".." drops the last name. False when ".." would climb
// above the root. The names added point into path.
bool apply_path(std::string_view path, std::vector<std::string_view>& names) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (!path.empty() && separator(path.front()))
        names.clear();
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !separator(path[end]))
            ++end;
        const std::string_view name = path.substr(0, end);
        path.remove_prefix(end < path.size() ? end + 1 : end);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (names.empty())
                return false;
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return true;
}

// The directory at depth `to` on the drive's current path, reached up through the host's
// parents from the held level at depth `from`, each parent proving to be the directory the path
// names (it is not after a symbolic link, or once the directory has moved). The handle is the
// caller's to keep or close; kNoDir when the way up does not hold.
DirHandle climb(const Drive& drive, std::size_t from, std::size_t to) {
    DirHandle at = drive.handle_at(from);
    bool owned = false;
    for (std::size_t depth = from; depth > to; --depth) {
        DirId id;
        const DirHandle parent = host::os::open_parent(at, id);
        if (owned)
            host::os::close_directory(at);
        if (parent == kNoDir)
            return kNoDir;
        if (!id.same(drive.id_at(depth - 1))) {
            host::os::close_directory(parent);
            return kNoDir;
        }
        at = parent;
        owned = true;
    }
    return at;
}

// Makes names (below the root, "." and ".." resolved) the drive's current directory. Fails,
// changing nothing, when a name cannot be entered as a directory or leads to a directory that
// already stands on the way down (its root included), so that a link cannot trap a walk in a
// cycle. names may point into the drive's own record: what is kept of it is copied first.
bool enter_directory(std::size_t index, const std::vector<std::string_view>& names) {
    Drive& drive = drives[index];
    if (root_of(index) == kNoDir)
        return false;
    std::size_t keep = 0;
    while (keep < drive.depth() && keep < names.size() && names[keep] == drive.name(keep))
        ++keep;
    if (keep == drive.depth() && keep == names.size() && drive.handle_at(keep) != kNoDir)
        return true;

    // Where the way down starts: the deepest level the path keeps, by its held handle, or
    // reached up from a deeper held level when that is the shorter way; otherwise the nearest
    // held level above it, from which the names are entered again.
    DirHandle base = drive.handle_at(keep);
    bool owned = false;
    if (base == kNoDir) {
        std::size_t below = keep + 1;
        while (below <= drive.depth() && drive.handle_at(below) == kNoDir)
            ++below;
        std::size_t above = keep;
        while (above > 0 && drive.handle_at(above) == kNoDir)
            --above;
        if (below <= drive.depth() && below - keep <= keep - above) {
            base = climb(drive, below, keep);
            owned = base != kNoDir;
        }
        if (base == kNoDir) {
            keep = above;
            base = drive.handle_at(above);
        }
    }

    // The new levels, each held, each refused when it is a directory already on the way.
    std::vector<std::string> added_names;
    std::vector<Level> added;
    const auto give_up = [&] {
        for (const Level& level : added)
            host::os::close_directory(level.handle);
        if (owned)
            host::os::close_directory(base);
        return false;
    };
    DirHandle at = base;
    for (std::size_t i = keep; i < names.size(); ++i) {
        DirId id;
        const DirHandle child = host::os::open_subdirectory(at, names[i], id);
        if (child == kNoDir)
            return give_up();
        bool fits = !id.same(drive.root_id);
        for (std::size_t above = 0; fits && above < keep; ++above)
            fits = !id.same(drive.levels[above].id);
        for (std::size_t above = 0; fits && above < added.size(); ++above)
            fits = !id.same(added[above].id);
        added.push_back({id, child, 0, 0});
        added_names.emplace_back(names[i]);
        if (!fits)
            return give_up();
        at = child;
    }

    drive.cut(keep);
    if (owned)
        drive.levels[keep - 1].handle = base;
    for (std::size_t i = 0; i < added.size(); ++i)
        drive.push(added_names[i], added[i].id, added[i].handle);
    return true;
}

// Makes an existing drive current, in the current directory it has, or at its root when that
// can no longer be reached; a drive whose root cannot be entered now changes nothing.
void select_drive(std::size_t index) {
    Drive& drive = drives[index];
    if (root_of(index) == kNoDir)
        return;
    if (drive.handle_at(drive.depth()) == kNoDir && !enter_directory(index, drive.names()))
        drive.cut(0);
    current = index;
}

bool drive_exists(std::size_t index) {
    return index <= os::kStandIn && drives[index].exists;
}

} // namespace

void start_drives() {
    for (Drive& drive : drives)
        drive.close();
    os::DrivesAtStart start;
    os::start_drives(start);
    for (std::size_t i = 0; i <= os::kStandIn; ++i) {
        os::DriveStart& found = start.drives[i];
        Drive& drive = drives[i];
        drive.exists = found.exists;
        drive.problem = std::move(found.problem);
        drive.root = found.root;
        drive.root_id = found.root_id;
        for (std::size_t level = 0; level < found.names.size(); ++level) {
            const bool last = level + 1 == found.names.size();
            drive.push(found.names[level], level < found.ids.size() ? found.ids[level] : DirId{},
                       last ? found.here : kNoDir);
        }
    }
    current = start.current;
    drives_started = true;
    host::os::set_base_folder(here);
}

std::string drive_problem(char letter) {
    const std::size_t index = letter_index(letter);
    if (!drives_started || index >= os::kLetters || root_of(index) != kNoDir)
        return {};
    return drives[index].problem;
}

bool change_directory(std::string_view path) {
    if (!drives_started)
        return false;
    std::size_t index = current;
    if (path.size() >= 2 && path[1] == ':') {
        index = letter_index(path[0]);
        const bool exists = index < os::kLetters && drive_exists(index);
        if (path.size() == 2) {
            if (exists)
                select_drive(index);
            return true;
        }
        if (!exists)
            return false;
        path.remove_prefix(2);
    }
    if (path.empty() || !drive_exists(index))
        return false;
    std::vector<std::string_view> names = drives[index].names();
    if (!apply_path(path, names) || !enter_directory(index, names))
        return false;
    current = index;
    return true;
}

} // namespace dos
