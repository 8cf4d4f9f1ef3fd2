// Where the layer stands: the current drive and its current directory as the layer keeps
// them. No tool asks for these (a tool names what it opens relative to where it stands); the
// tests and the fuzz target compare them with the process's working directory.
#pragma once

#include <string>

namespace host {

// The current drive's letter ('A' to 'Z'), or '\0' when the current drive is the stand-in for
// a start directory that no drive holds.
char current_drive();
// The current directory of the current drive below its root, names joined by backslashes, no
// leading or trailing backslash ("" at the root).
std::string current_directory();

} // namespace host
