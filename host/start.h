// The start of a tool: the process made fit to run, the command line's words (host/
// command_line.h), and what one word alone asks for.
//
// The host layer is the one seam between the tools and the operating system: text streams
// (streams.h), input files (input.h), files written whole (output.h), folders and their
// listings (folder.h), host paths (paths.h) and this start. What is the same on every host is
// written once in host/*.cpp; what touches the host lives in host/posix/ or host/windows/,
// behind the lower-level seam of host/os.h, which only host/ and dos/ include. A relative name
// is found where the tool stands: the host's own current directory, which the layer never
// changes, or, for a tool that keeps DOS drives (dos/), its current drive's current directory,
// which dos/ holds as a directory handle and hands to host/ (os::set_base_folder()).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Reads what the host provides at start: the command line's response files and whether
// standard output is a terminal (a tool that uses drives sets them up after this, with
// dos::start_drives()). Before anything else it makes the process fit to run
// whatever it was given: descriptors or handles of closed standard streams cannot be taken by
// anything the layer opens, and a failing standard error or a file-size limit cannot end the
// process by a signal.
// Returns the arguments, the program's name first, with every `@name` naming an existing
// regular file replaced by the words in that file. Only the first `used` arguments after the
// program's name are kept: a tool asks for what it can use, so that a response file of any
// size costs no memory for the words it would ignore.
std::vector<std::string> start(int argc, char** argv, std::size_t used);

// What a command line of one word asks for instead of the tool's work: --help (or -h), or
// --version. Only the word typed as the one argument counts: a response file cannot make it,
// and beside other words it is whatever the tool makes of it.
enum class Request { work, help, version };
Request sole_request(int argc, char** argv);

} // namespace host
