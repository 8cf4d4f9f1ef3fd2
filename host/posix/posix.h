// What the POSIX host's two halves share: the drives and changes of directory (drives.cpp)
// and the directory searches (search.cpp). Only host/posix/ includes this.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace host::posix {

// A directory or file by device and inode.
struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
};

// The identity of what a descriptor refers to; false when the host cannot tell.
bool identify(int fd, Identity& id);

// Whether the process's working directory is the directory id. The one thing a search asks of
// the drives: while it holds, an entry of that directory is reached by its bare name. since
// keeps the count of working-directory changes at which it last held (start it at
// kNeverChecked), so that asking again before the next change costs nothing.
inline constexpr std::uint64_t kNeverChecked = ~std::uint64_t{0};
bool working_directory_is(const Identity& id, std::uint64_t& since);

} // namespace host::posix
