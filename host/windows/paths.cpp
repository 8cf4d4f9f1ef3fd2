// Host paths on Windows: the slash and the backslash separate names, and a drive prefix "X:"
// is no part of a name.
#include "../os.h"
#include "win.h"

namespace host::os {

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

} // namespace host::os
