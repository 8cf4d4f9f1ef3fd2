// The lower-level seam of the host layer: what each host folder (host/posix/, host/windows/)
// provides to the code that is the same on every host, and the terms they share. Only host/
// and the DOS model (dos/) include this.
//
// A host folder opens, identifies, lists and closes directories, and opens, reads and writes
// files relative to a directory handle that it is handed; it never keeps a current directory
// of its own. Where a relative name that a tool gives without a folder is found is the base
// folder: the host's own current directory, unless a module that keeps a current directory of
// its own (dos/) tells the layer where it stands. It tells it by a function that the layer asks
// at every use, so that the one record of where a tool stands is that module's held handle,
// never a copy here that could drift from it.
#pragma once

#include "files.h"
#include "folder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host::os {

enum class Stream { out = 1, err = 2 };

// Whether the host's own text ends its lines with carriage return and line feed (Windows) or a
// line feed alone (POSIX).
extern const bool kHostTextIsCrlf;

// The first thing the process does: where a standard stream is closed, its descriptor or
// handle is taken by a stand-in that fails every write as a closed stream does, so that nothing
// opened later can take its number; and neither a failing standard error nor a file-size limit
// can end the process by a signal (a closed pipe on standard output still does, when the
// process started with that signal's default action).
void start_process();

// Writes all of data to the stream, retrying short and interrupted writes. On failure returns
// false and sets reason to the host's error.
bool write_all(Stream stream, const char* data, std::size_t size, Error& reason);
bool is_terminal(Stream stream);
// Closes standard output; false (with reason) when the host reports a failure.
bool close_stdout(Error& reason);

// ---------------------------------------------------------------------------------------------
// Directories

// A directory as the host holds it open: a POSIX descriptor, or on Windows the layer's own
// record of a handle and the path it was opened by. kNoDir when none is open.
using DirHandle = std::intptr_t;
inline constexpr DirHandle kNoDir = -1;

// The host's own current directory, which the layer never changes, as a handle.
DirHandle as_host_names();

// A directory's identity: device and inode, or volume and file index (host/folder.h).
using DirId = FolderId;

// Opens the subdirectory name of the directory parent, to stand in and to open names from,
// and finds its identity. kNoDir when it is not a directory that the process may enter, as a
// change of directory of the host would refuse it, or when name is no one name of the host
// (empty, too long, holding a NUL or a separator).
DirHandle open_subdirectory(DirHandle parent, std::string_view name, DirId& id);
// Opens the host's own parent of a directory, where the host can name it without a path (its
// "..") and finds its identity; kNoDir where it cannot.
DirHandle open_parent(DirHandle dir, DirId& id);
// Opens the directory that path names, a host path relative to at (or the host's own
// current directory when at is as_host_names()), as open_subdirectory() opens one name;
// kNoDir with the host's error where it cannot.
DirHandle open_folder(DirHandle at, const char* path, DirId& id, Error& reason);
// Closes what open_subdirectory(), open_parent() or open_folder() opened (and what the drives
// of dos/ opened at start); the handle as_host_names() gives is left alone.
void close_directory(DirHandle dir);

// The base folder: where a relative name given without a folder is found (InputFile::open(),
// redirect_stdout(), OutputFile and the questions of host/output.h). A module that keeps a
// current directory of its own sets the function that tells it; null gives back the host's
// own current directory (as_host_names()).
using BaseFolder = DirHandle (*)();
void set_base_folder(BaseFolder where);
DirHandle base_folder();

// ---------------------------------------------------------------------------------------------
// Directory searches

// What a search lets through, by the attributes of an entry: ordinary entries always; hidden,
// system and directory entries only when their bit is in the mask; and in a search for
// directories only, nothing but directories.
struct Admission {
    unsigned mask = 0;
    bool directories_only = false;
    // Whether only the kind of an entry is wanted (directory, or neither a regular file nor a
    // directory): no DOS attribute is read for it.
    bool kinds_only = false;

    // The directory bit is known first (from the kind of the entry) and what is found later
    // only adds other bits, so an entry shut out by what is known of it so far needs nothing
    // more read.
    bool shuts_out(unsigned attributes) const {
        constexpr unsigned kExcludable = kHidden | kSystem | kDirectory;
        return (attributes & kExcludable & ~mask) != 0 ||
               (directories_only && (attributes & kDirectory) == 0);
    }
};

// A listing of one directory in the host's own order, as a search reads it; each host
// defines its own. The code above it (FolderList, the DOS searches of dos/) runs the search and
// matches names against its pattern; the host finds the attributes and tells which entries the
// admission lets through.
struct Listing;

// Opens a listing of the directory dir (whose identity is id, where known) for a search that
// lets through what admission does: a stream of its own, so that it depends on no other search
// and on no change of directory. Null, with the host's error, when it cannot be listed.
Listing* open_listing(DirHandle dir, const DirId& id, const Admission& admission, Error& reason);
// The next name of the listing (NUL-terminated; length may exceed kMaxName, and a DOS search
// passes such names over); false at its end. A host may leave out here what it
// already knows the admission shuts out.
bool next_name(Listing& listing, const char*& name, std::size_t& length);
// Finds the attributes of the entry that next_name() gave last, whose name matched; false when
// the admission shuts it out (or its attributes cannot be known), true when it is handed on.
bool admit(Listing& listing, const char* name, std::size_t length, unsigned& attributes);
void close_listing(Listing* listing);

// "." and "..", which listings hold and searches and walks leave out.
inline bool is_dot_entry(const char* name, std::size_t length) {
    return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}

// ---------------------------------------------------------------------------------------------
// Files, each named relative to a directory: the base folder, or a folder held open

// Makes the file name in the directory at standard output, created if absent and emptied if
// present, and remembers it so that open_input() refuses it. False, with standard output
// unchanged, when the file cannot be created or opened for writing.
bool redirect_stdout(DirHandle at, const char* name);

// The reasons open_input() gives that are not the host's own words: kNotRegular (host/files.h),
// and this one.
inline constexpr const char* kOwnOutput = "the output of this run";
inline constexpr Error kOwnOutputError = {ErrorKind::own_output, kOwnOutput};

// Opens an existing regular file for reading, unless it is the file that redirect_stdout()
// made standard output or one that refuse_as_input() names. Returns a handle, or kNoFile with
// the host's error in reason; size receives the size. listed_regular: a listing of at has just
// found name to be a regular file (host/folder.h), so nothing needs to be asked before opening.
FileHandle open_input(DirHandle at, const char* name, bool listed_regular, std::int64_t& size,
                      Error& reason);
// From now on the file that standard output writes to, when it is a file, never opens as
// input; nor does the output file handle (kNoFile: standard output's).
void refuse_as_input(FileHandle handle);
// Reads up to size bytes from offset on; returns the count (0 at or past the end of the file)
// or -1 on a device error.
long read_input(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset);
// read_input() for the first read of a file, which also tells whether the host had to go to the
// device for it: where the host's cache does not hold those bytes, the host is first asked to
// bring in `ahead` bytes from offset (the caller bounds them) in one go, without waiting for
// them, so that one request to the device serves the reads that follow; cold is set then.
long read_input_first(FileHandle handle, unsigned char* dst, std::size_t size, std::int64_t offset,
                      std::int64_t ahead, bool& cold);
// Asks the host to bring `bytes` of the file from offset on into its cache, without waiting
// (nothing where the host cannot be asked).
void advise_input(FileHandle handle, std::int64_t offset, std::int64_t bytes);
int close_input(FileHandle handle);

// Creates, in the directory of the path name, a file that has no name yet, where the host and
// the file system can: it vanishes with the process unless link_unnamed() names it. kNoFile
// with unsupported set where they cannot (the caller then makes a named temporary), or with
// the reason when the directory refuses it.
FileHandle create_unnamed(DirHandle at, const char* name, bool& unsupported, Error& reason);
// Gives a file made by create_unnamed() the name, which must not exist: false with exists set
// when it does, or with the reason.
bool link_unnamed(FileHandle handle, DirHandle at, const char* name, bool& exists, Error& reason);
// Creates a new file for writing, never one that exists: returns a handle, or kNoFile with the
// reason, and exists set when the name was taken.
FileHandle create_output(DirHandle at, const char* name, bool& exists, Error& reason);
// Writes all of data, retrying short and interrupted writes; false with the reason.
bool write_output(FileHandle handle, const unsigned char* data, std::size_t size, Error& reason);
// Closes an output file; false with the reason when the host reports a failure.
bool close_output(FileHandle handle, Error& reason);
// Whether a file written whole may take the name: it is free, or holds a regular file or a
// symbolic link (which the new file replaces, not what it points to). A device, a FIFO, a
// socket or a directory is never replaced: false with the reason.
bool may_replace(DirHandle at, const char* name, Error& reason);
// Gives a closed file the name to, replacing a file of that name (as may_replace() allows);
// false with the reason.
bool rename_replacing(DirHandle at, const char* from, const char* to, Error& reason);
// Removes a file; false when the host refuses.
bool remove_file(DirHandle at, const char* name);
// The identity of what a path names, relative to at, links followed (a file or a directory);
// false when nothing is there or the host cannot tell.
bool identify_entry(DirHandle at, const char* path, FolderId& id);
// Whether the last name of path, relative to at, is no longer than the host takes in the
// directory that would hold it; false with the host's error.
bool name_fits(DirHandle at, const char* path, Error& reason);
// Where a symbolic link at path, relative to at, points (as stored in the link); false when
// path is no symbolic link.
bool link_target(DirHandle at, const char* path, std::string& target);

// Makes sure that a temporary file named later does not outlive the run: from the first call
// on, every signal that ends the process and can be caught (on Windows, a console interrupt)
// first removes the files that remember_temporary() holds, as exit_now() does.
void guard_temporaries();
// Holds the name of a temporary file in the directory at for removal until
// forget_temporary(slot); the name must stay in place meanwhile. -1 when every slot is taken
// (the caller then makes no temporary).
int remember_temporary(DirHandle at, const char* name);
void forget_temporary(int slot);

// A number that no other running process has, for temporary names.
unsigned long process_id();

// Where the last name of a host path begins, by the host's own rules: on POSIX behind the last
// slash; on Windows behind the last slash or backslash, or behind a drive prefix "X:".
std::size_t name_start(std::string_view path);
// The host path of name inside directory (empty: the current directory).
std::string join_path(std::string_view directory, std::string_view name);

// The command line's words, the program's name first, split, unquoted and with wildcards
// expanded, as the host's own start-up would hand them to a program; argc and argv are what
// the C++ start-up made of it.
std::vector<std::string> command_line(int argc, char** argv);

// Removes the temporaries still held, then ends the process at once with status.
[[noreturn]] void exit_now(int status);

} // namespace host::os
