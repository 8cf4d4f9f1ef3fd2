// Host paths: names given on a command line, split and joined by the host's own rules. On
// POSIX a backslash is a byte of a name and only the slash separates; on Windows both
// separate, and a drive prefix "X:" is no part of a name.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The last name of a host path: "maps/town1.ds1" gives "town1.ds1".
std::string_view last_name(std::string_view path);
// The last name without its extension: "maps/town1.ds1" gives "town1" (a name that begins with
// its only full stop keeps it).
std::string_view name_stem(std::string_view path);
// What comes before the last name, without the separators that end it: "maps//town1.ds1"
// gives "maps", "/town1.ds1" gives "/", and "town1.ds1" gives "" (on Windows "C:\\x" gives
// "C:\\", a drive's root).
std::string_view directory_part(std::string_view path);
// The host path of name inside directory (empty: the current directory).
std::string join_path(std::string_view directory, std::string_view name);

} // namespace host
