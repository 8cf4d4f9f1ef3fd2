// Errors on POSIX: the kind of an errno value, and strerror's words for it.
#include "posix.h"

#include <cerrno>
#include <cstring>

namespace host::posix {

namespace {

// Sorts an errno value into the host-independent ErrorKind and pairs it with the system's message.
// Several numbers can share a kind, but the text comes from the original number, so EACCES and
// EPERM are both denied yet keep their own words.
ErrorKind kind_of(int number) {
    switch (number) {
    case 0:
        return ErrorKind::none;
    case ENOENT:
        return ErrorKind::not_found;
    case ENOTDIR:
        return ErrorKind::not_a_directory;
    case EISDIR:
        return ErrorKind::is_a_directory;
    case EACCES:
    case EPERM:
        return ErrorKind::denied;
    case EROFS:
        return ErrorKind::read_only;
    case EEXIST:
        return ErrorKind::exists;
    case ENOSPC:
#if defined(EDQUOT)
    // A used-up quota counts as a full disk; the guard lets hosts without this macro compile.
    case EDQUOT:
#endif
        return ErrorKind::no_space;
    case EFBIG:
        return ErrorKind::too_large;
    case ENAMETOOLONG:
        return ErrorKind::too_long;
    case EMFILE:
    case ENFILE:
        return ErrorKind::too_many_files;
    case ELOOP:
        return ErrorKind::too_many_links;
    case EBUSY:
    case ETXTBSY:
        return ErrorKind::busy;
    case EPIPE:
        return ErrorKind::broken_pipe;
    case ENOMEM:
        return ErrorKind::no_memory;
    case EINVAL:
        return ErrorKind::invalid;
    case EIO:
        return ErrorKind::io;
    // Unlisted numbers keep only strerror's words to tell them apart.
    default:
        return ErrorKind::other;
    }
}

} // namespace

// Pass errno before any cleanup call can change it, as open_folder() does ahead of close().
Error error_of(int number) {
    return {kind_of(number), std::strerror(number)};
}

} // namespace host::posix
