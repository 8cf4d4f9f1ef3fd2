// Where the DOS model stands, read from its own record for the tests and the fuzz target,
// which compare it with where they expect it to stand: the current drive, its current
// directory's names, and the identity of the directory it holds. No tool asks for these: a
// tool names what it opens relative to where it stands.
#pragma once

#include <cstdint>
#include <string>

namespace dos_position {

// The current drive's letter ('A' to 'Z'), or '\0' when the current drive is the stand-in for
// a start directory that no drive holds.
char current_drive();
// The current directory of the current drive below its root, names joined by backslashes, no
// leading or trailing backslash ("" at the root, and before the drives are set up).
std::string current_directory();

// The identity (device and inode) of the directory that the model stands in, asked of the
// host through the model's own handle of it, so that it tells where names are really opened;
// false when the host cannot tell.
bool current_identity(std::uint64_t& volume, std::uint64_t& file);

} // namespace dos_position
