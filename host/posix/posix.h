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

// The working directory as the drives hold it: a descriptor of it, which stays the drives'
// (never closed by the caller, and valid only until the next change of directory), and its
// identity in id. -1 when the working directory is not known to be the one the drives hold,
// after a change of directory the host refused.
int working_directory(Identity& id);

// Lends a search the drives' descriptor of the working directory to read its listing from,
// when it was opened for listing and no other search has it; -1 otherwise. rewind tells
// whether a search has read it before, so that the listing must go back to its start. The
// search gives it back with give_back(), and never closes it.
int lend_working_directory(bool& rewind);
// Gives back a descriptor that lend_working_directory() lent; the drives close it now when
// they have let go of it meanwhile.
void give_back(int fd);

// Whether name is the entry that a search handed on last, found by the listing (or, for a
// link, by stat) to be a regular file, and the working directory is still the directory that
// search lists: opening that name needs no stat first to keep anything but a regular file
// from opening. What was put in its place since is still refused by the open's own check.
bool handed_on_as_regular(const char* name);

// For the tests: makes searches take every entry's kind as unknown, as on a file system
// whose listing does not tell it, so that they ask stat for each.
void set_listed_kinds_ignored(bool ignored);

// For the tests: how many times searches have asked the file system for an entry's DOS
// attributes since the process started (not counting file systems known to keep none).
std::uint64_t attributes_read();

} // namespace host::posix
