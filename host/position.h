// Where the layer stands: the current drive and its current directory as the layer keeps
// them. No tool asks for these (a tool names what it opens relative to where it stands); the
// tests and the fuzz target compare them with where they expect the layer to stand.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The current drive's letter ('A' to 'Z'), or '\0' when the current drive is the stand-in for
// a start directory that no drive holds.
char current_drive();
// The current directory of the current drive below its root, names joined by backslashes, no
// leading or trailing backslash ("" at the root).
std::string current_directory();

// The identity (device and inode, or volume and file index) of the directory that the layer
// stands in, asked of the host through the layer's own handle of it, so that it tells where
// names are really opened; false when the host cannot tell.
bool current_identity(std::uint64_t& volume, std::uint64_t& file);

} // namespace host
