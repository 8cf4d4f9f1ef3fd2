// What the POSIX host's files share: directories (drives.cpp), directory searches (search.cpp)
// and files (io.cpp). Only host/posix/ includes this.
#pragma once

#include "../os.h"

#include <cstdint>
#include <sys/stat.h>

namespace host::posix {

// The identity of what stat found.
os::DirId identity_of(const struct stat& st);

// The descriptor that a directory handle is (AT_FDCWD for the host's own current directory).
int descriptor(os::DirHandle dir);

// openat(2), tried again when a signal interrupts it.
int open_at(int at, const char* name, int flags, mode_t mode = 0);

// Whether name is the entry that a search of the directory at handed on last, found by the
// listing (or, for a link, by stat) to be a regular file: opening that name needs no stat first
// to keep anything but a regular file from opening. What was put in its place since is still
// refused by the open's own check.
bool handed_on_as_regular(os::DirHandle at, const char* name);
// Forgets the entry handed on by a search of dir, which is being closed: its number may soon
// hold another directory.
void forget_handed_on(os::DirHandle dir);

// For the tests: makes searches take every entry's kind as unknown, as on a file system
// whose listing does not tell it, so that they ask stat for each.
void set_listed_kinds_ignored(bool ignored);

// For the tests: makes searches read DOS attributes as on a kernel without getxattrat.
void set_relative_attributes_refused(bool refused);

// For the tests: makes files written whole take a named temporary, as on a file system that
// has no files without a name.
void set_unnamed_files_refused(bool refused);

// For the tests: how many times searches have asked the file system for an entry's DOS
// attributes since the process started (not counting file systems known to keep none).
std::uint64_t attributes_read();

} // namespace host::posix
