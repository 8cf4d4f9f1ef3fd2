// Host paths split and joined by the host's own rules (os::name_start(), os::join_path()).
#include "paths.h"

#include "os.h"

namespace host {

std::string_view last_name(std::string_view path) {
    return path.substr(os::name_start(path));
}

std::string_view name_stem(std::string_view path) {
    std::string_view name = last_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0)
        name = name.substr(0, dot);
    return name;
}

std::string_view directory_part(std::string_view path) {
    std::string_view dir = path.substr(0, os::name_start(path));
    // The separators that end it go, as far as the host takes each for one (its name would
    // begin right after it), but for a root: "/" alone, or one behind a drive's colon.
    while (dir.size() > 1 && os::name_start(dir) == dir.size() && dir[dir.size() - 2] != ':' &&
           (dir.back() == '/' || dir.back() == '\\'))
        dir.remove_suffix(1);
    return dir;
}

std::string join_path(std::string_view directory, std::string_view name) {
    return os::join_path(directory, name);
}

} // namespace host
