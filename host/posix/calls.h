// The system calls whose answers depend on the kernel and the file system beneath the tools,
// each wrapped alone: reading a directory's records, reading an entry's extended attribute,
// and opening a file without a name. They live in an object of their own (calls.cpp) so that
// a program can be linked with other definitions of them, to meet a kernel or a file system
// that answers otherwise (the tests of host/ and dos/ do). Only host/posix/ includes this.
#pragma once

#include <cstddef>
#include <dirent.h>
#include <sys/types.h>

namespace host::posix::calls {

#if defined(__linux__)
// getdents64(2): the directory's next records into buffer. The bytes read, 0 at the end, or -1
// with errno set.
long read_records(int fd, void* buffer, std::size_t size);
// getxattrat(2), in the kernel since 6.13: the extended attribute `attribute` of the entry
// name relative to the directory fd. -1 with errno set; ENOSYS where the kernel lacks the call.
ssize_t attribute_at(int fd, const char* name, const char* attribute, void* value,
                     std::size_t size);
// getxattr(2) by path, and fgetxattr(2) of an open file.
ssize_t attribute_of_path(const char* path, const char* attribute, void* value, std::size_t size);
ssize_t attribute_of_file(int fd, const char* attribute, void* value, std::size_t size);
#else
// readdir(3): the stream's next entry; null at the end or on an error.
const dirent* read_entry(DIR* stream);
#endif

// openat(2) with O_TMPFILE: a file without a name, for writing, in the directory `directory`
// relative to at. -1 with errno set; -1 with EOPNOTSUPP where the host has no such files.
int open_unnamed(int at, const char* directory);

} // namespace host::posix::calls
