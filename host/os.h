// What each host folder provides to the host layer's common code, and the terms they share.
// Only host/ includes this.
#pragma once

#include "dirs.h"
#include "streams.h"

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
// Makes the file name in the current directory standard output, created if absent and
// emptied if present, and remembers it so that open_input() refuses it. False, with standard
// output unchanged, when the file cannot be created or opened for writing.
bool redirect_stdout(const char* name);

// Opens an existing regular file for reading, unless it is the file that redirect_stdout()
// made standard output. Returns a handle, or kNoFile; size receives the size.
FileHandle open_input(const char* name, std::int64_t& size);
// Reads up to size bytes from offset on; returns the count (0 at or past the end of the file)
// or -1 on a device error.
long read_input(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset);
int close_input(FileHandle handle);

// Creates a new file for writing, never one that exists: returns a handle, or kNoFile with the
// reason, and exists set when the name was taken.
FileHandle create_output(const char* name, bool& exists, const char*& reason);
// Writes all of data, retrying short and interrupted writes; false with the reason.
bool write_output(FileHandle handle, const unsigned char* data, std::size_t size,
                  const char*& reason);
// Closes an output file; false with the reason when the host reports a failure.
bool close_output(FileHandle handle, const char*& reason);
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

[[noreturn]] void exit_now(int status);

// Drives by index: the letters A to Z are 0 to 25, then comes the stand-in for a start
// directory that no drive holds.
inline constexpr std::size_t kLetters = 26;
inline constexpr std::size_t kStandIn = kLetters;

// Reads the drive map and finds the current drive and directory.
void start_directories();
// The current drive's index.
std::size_t current_drive_index();
// Whether the drive (a letter's index or kStandIn) can be named now.
bool drive_exists(std::size_t index);
// Sets names to the names below the drive's root of its current directory, as they were
// entered. They point into the drive's own record, valid until its current directory changes.
void drive_names(std::size_t index, std::vector<std::string_view>& names);
// Makes an existing drive current, in the current directory it has (or at its root, when that
// is no longer there).
void select_drive(std::size_t index);
// Makes names (below the root, "." and ".." resolved) the current directory of an existing
// drive, the drive the current drive, and the directory the process's working directory.
// Fails, changing nothing, when a name cannot be entered as a directory or leads to a
// directory that already stands on the way down. names may point into the drive's own
// record: they are copied before it changes.
bool enter_directory(std::size_t index, const std::vector<std::string_view>& names);

// What a search lets through, by the attributes of an entry: ordinary entries always; hidden,
// system and directory entries only when their bit is in the mask; and in a search for
// directories only, nothing but directories.
struct Admission {
    unsigned mask = 0;
    bool directories_only = false;

    // The directory bit is known first (from the kind of the entry) and what is found later
    // only adds other bits, so an entry shut out by what is known of it so far needs nothing
    // more read.
    bool shuts_out(unsigned attributes) const {
        constexpr unsigned kExcludable = kHidden | kSystem | kDirectory;
        return (attributes & kExcludable & ~mask) != 0 ||
               (directories_only && (attributes & kDirectory) == 0);
    }
};

// A listing of the current directory in the host's own order, as a search reads it; each host
// defines its own. The common code runs the search and matches names against its pattern; the
// host finds the attributes and tells which entries the admission lets through.

// Opens a listing of the current directory for a search that lets through what admission
// does; null when the directory cannot be listed.
Listing* open_listing(const Admission& admission);
// The next name of the listing (NUL-terminated; length may exceed DirEntry::kMaxName, and the
// common code passes such names over); false at its end. A host may leave out here what it
// already knows the admission shuts out.
bool next_name(Listing& listing, const char*& name, std::size_t& length);
// Finds the attributes of the entry that next_name() gave last, whose name matched; false when
// the admission shuts it out (or its attributes cannot be known), true when it is handed on.
bool admit(Listing& listing, const char* name, std::size_t length, unsigned& attributes);
void close_listing(Listing* listing);

} // namespace host::os
