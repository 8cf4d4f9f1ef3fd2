// What each host folder provides to the host layer's common code. Only host/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::os {

enum class Stream { out = 1, err = 2 };

// The first thing the process does: where a standard stream is closed, its descriptor or
// handle is taken by a stand-in that fails every write as a closed stream does, so that nothing
// opened later can take its number; and neither a failing standard error nor a file-size limit
// can end the process by a signal (a closed pipe on standard output still does, when the
// process started with that signal's default action).
void start_process();

// Writes all of data to the stream, retrying short and interrupted writes. On failure returns
// false and sets reason to the host's wording of the error.
bool write_all(Stream stream, const char* data, std::size_t size, const char*& reason);
bool is_terminal(Stream stream);
// Closes standard output; false (with reason) when the host reports a failure.
bool close_stdout(const char*& reason);

// Opens an existing regular file for reading, unless it is the file that redirect_stdout()
// made standard output. Returns a handle, or -1; size receives the size.
long open_input(const char* name, std::int64_t& size);
// Reads up to size bytes from offset on; returns the count (0 at or past the end of the file)
// or -1 on a device error.
long read_input(long handle, unsigned char* dst, std::size_t size, std::int64_t offset);
int close_input(long handle);

// Creates a new file for writing, never one that exists: returns a handle, or -1 with the
// reason, and exists set when the name was taken.
long create_output(const char* name, bool& exists, const char*& reason);
// Writes all of data, retrying short and interrupted writes; false with the reason.
bool write_output(long handle, const unsigned char* data, std::size_t size, const char*& reason);
// Closes an output file; false with the reason when the host reports a failure.
bool close_output(long handle, const char*& reason);
// Gives a closed file the name to, replacing a file of that name; false with the reason.
bool rename_replacing(const char* from, const char* to, const char*& reason);
// Removes a file; false when the host refuses.
bool remove_file(const char* name);
// While name is not null, an interrupt (Ctrl-C) or a request to terminate removes that file
// before the process ends, so that a temporary file does not outlive the run; null: nothing.
void remove_on_interrupt(const char* name);
// A number that no other running process has, for temporary names.
unsigned long process_id();

// The command line's words, the program's name first, split, unquoted and with wildcards
// expanded, as the host's own start-up would hand them to a program; argc and argv are what
// the C++ start-up made of it.
std::vector<std::string> command_line(int argc, char** argv);

// Reads the drive map and finds the current drive and directory.
void start_directories();

[[noreturn]] void exit_now(int status);

// What the common code provides to the host folders.

// Applies a path on a drive to names, the names below the drive's root of the directory the
// path starts from: a path that begins with a separator ('\\' or '/') starts from the root
// instead, "." and empty names stay, ".." drops the last name. False when ".." would climb
// above the root. The names added point into path.
bool apply_path(std::string_view path, std::vector<std::string_view>& names);

} // namespace host::os
