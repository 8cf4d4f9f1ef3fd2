// What the POSIX host's files share: directories (folder.cpp), listings (listing.cpp), the
// standard streams (streams.cpp), input (input.cpp) and files written whole (output.cpp). Only
// host/posix/ and dos/posix/ include this.
#pragma once

#include "../os.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

namespace host::posix {

// How a directory is opened to be held: to stand in and to open names from, without the right
// to read it where the host allows that (O_PATH, O_SEARCH).
#if defined(O_PATH)
inline constexpr int kDirectoryOpen = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
inline constexpr int kDirectoryOpen = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kDirectoryOpen = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
#endif

// The error of an errno value: its kind, and strerror's words.
Error error_of(int number);

// The identity of what stat found.
os::DirId identity_of(const struct stat& st);

// The descriptor that a directory handle is (AT_FDCWD for the host's own current directory).
int descriptor(os::DirHandle dir);

// openat(2), tried again when a signal interrupts it.
int open_at(int at, const char* name, int flags, mode_t mode = 0);

// The identity of a directory held open, asked through the directory itself ("." inside it):
// that lookup needs the right to search it, which entering it on the host needs too, so a
// directory the process may not enter is refused here as a change of directory refuses it.
bool enterable(int fd, os::DirId& id);
// The identity of what a descriptor holds (AT_FDCWD: the host's current directory), whatever
// the rights on it.
bool identify(int fd, os::DirId& id);

// Whether name is the entry that a search of the directory at handed on last, found by the
// listing (or, for a link, by stat) to be a regular file: opening that name needs no stat first
// to keep anything but a regular file from opening. What was put in its place since is still
// refused by the open's own check.
bool handed_on_as_regular(os::DirHandle at, const char* name);
// Forgets the entry handed on by a search of dir, which is being closed: its number may soon
// hold another directory.
void forget_handed_on(os::DirHandle dir);

// Writes all of data to fd, going on after interrupted and partial writes; false with the
// reason. A closed pipe ends the tool by SIGPIPE when signal_on_pipe is set (the way a shell
// expects standard output to end), and is a failed write otherwise.
bool write_descriptor(int fd, const char* data, std::size_t size, Error& reason,
                      bool signal_on_pipe);

// From now on the file that st describes (the one standard output was redirected to) never
// opens as input; null when standard output is no regular file.
void refuse_table(const struct stat* st);

// Removes every temporary still held; safe in a signal handler.
void remove_temporaries();

} // namespace host::posix
