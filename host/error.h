// Errors as the host layer hands them out: a kind, by which code decides, and the host's own
// words, which are for people (the tools print them as they are). POSIX finds the kind from
// errno, Windows from GetLastError (host/posix/error.cpp, host/windows/error.cpp); the words
// are strerror's, and on Windows the same words for the matching errors, so that a message
// reads the same on every host.
#pragma once

namespace host {

enum class ErrorKind {
    none,
    not_found,       // nothing at the name, or a directory on its way is missing
    not_a_directory, // a name on the way is no directory
    is_a_directory,  // a directory where a file was wanted
    not_regular,     // something that exists but is no regular file (kNotRegular)
    own_output,      // the file this run writes (kOwnOutput)
    denied,          // permission refused
    read_only,       // a file system mounted read-only
    exists,          // the name is taken
    no_space,        // a full disk or quota
    too_large,       // a file-size limit
    too_long,        // a name longer than the host takes
    too_many_files,  // no descriptor or handle left, for the process or the system
    too_many_links,  // symbolic links that do not end
    busy,            // in use
    broken_pipe,     // the reader went away
    no_memory,
    invalid, // a name or an argument that the host refuses
    io,      // a device error
    other,
};

// An error: its kind and the host's words for it. The default is no error.
struct Error {
    ErrorKind kind = ErrorKind::none;
    const char* text = "";
};

} // namespace host
