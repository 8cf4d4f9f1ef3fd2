// What the host's input and output files share: the handle of an open file, and the reason a
// name is refused because what stands there is no regular file.
#pragma once

#include "error.h"

#include <cstdint>

namespace host {

// An open file of the host as the layer holds it: a POSIX descriptor or a Windows handle,
// either of which an std::intptr_t holds by definition; kNoFile when none is open.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// The reason a file that exists is refused as an input (or as a name to replace with an
// output): it is no regular file (a directory, FIFO, socket or device).
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr Error kNotRegularError = {ErrorKind::not_regular, kNotRegular};

} // namespace host
