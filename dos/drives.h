// The DOS model on top of the host layer: drives, each with a root and a current directory, the
// change of directory by the DOS rules (this header), and searches of the current directory by
// pattern and attribute mask (dos/search.h), for the tool whose behaviour DOS fixes (ds1scan).
// No other tool links it: they open the names they are given as the host names them.
//
// A drive is a root with a current directory below it: the names on the way down as they were
// entered, and for each level entered the handle of its directory, held by this module (the one
// record of where the tool stands, never a path looked up again). Once the drives are set up,
// the current drive's current directory is the host layer's base folder (host/os.h): every
// relative name that ds1scan opens, creates or redirects standard output to is found through
// that handle, and the searches list it. The rules of the path ("." and "..", the drive prefix)
// and the drive model are written once in dos/drives.cpp; what the host finds at start (the
// roots, the way down to the start directory) lives in dos/posix/ and dos/windows/.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// Sets the drives up, as DOS gave them to a program at its start: each drive with its root
// and current directory, the current drive the one whose root holds the directory the process
// started in, and that directory its current directory. Only a tool that uses drives calls
// it; a tool that does not opens the names it is given as the host names them, and holds no
// directory of its own. From then on every name a tool opens, lists or creates is relative to
// the current drive's current directory (it is the host layer's base folder).
void start_drives();

// Why a drive cannot be named, in the host's words (for example that the variable that would
// name its root is not set); empty when it can.
std::string drive_problem(char letter);

// Changes directory by the DOS rules: a path whose second character is a colon names a drive
// by its first character, in either case; a drive and colon alone only selects that drive
// (when it exists) and reports success; any other path changes the current directory of the
// drive it names, or of the current drive, and on success a named drive becomes current.
// Backslash and slash both separate names; "." and ".." are resolved on the path as entered and
// never climb above the drive's root. A failure changes nothing and returns false, and so does
// every change before start_drives().
bool change_directory(std::string_view path);

} // namespace dos
