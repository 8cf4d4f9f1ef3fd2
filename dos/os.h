// What each host folder of the DOS model (dos/posix/, dos/windows/) provides to its common
// code: the drives as the host gives them at start. Only dos/ includes this.
//
// The common code (dos/drives.cpp) keeps the drive model: each drive's root, the names of its
// current directory as they were entered, the identity of the directory each name led to and
// the handle of every level entered, the cycle refusal and the rules of a change of directory.
// A host folder finds the roots and the way down from the current drive's root to the start
// directory; everything else it does through the host layer's seam (host/os.h).
#pragma once

#include "host/os.h"

#include <cstddef>
#include <string>
#include <vector>

namespace dos::os {

using host::os::DirHandle;
using host::os::DirId;
using host::os::kNoDir;

// Drives by index: the letters A to Z are 0 to 25, then comes the stand-in for a start
// directory that no drive holds.
inline constexpr std::size_t kLetters = 26;
inline constexpr std::size_t kStandIn = kLetters;

// A drive letter's index in either case; past every drive for any other character.
inline std::size_t letter_index(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::size_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<std::size_t>(c - 'a');
    return kLetters + 1;
}

// What the host finds of one drive at start.
struct DriveStart {
    bool exists = false;
    // Why the drive does not exist, in the host's words.
    std::string problem;
    // The root, when the host opens it at start (kNoDir: open_root() opens it when first
    // needed), and its identity.
    DirHandle root = kNoDir;
    DirId root_id;
    // The drive's current directory below its root: the names, the identity of the directory
    // each led to (unknown where the host cannot tell), and a handle of the last one (kNoDir
    // where none is held: it is then reached from the root by the names; always kNoDir when
    // there are no names, the root being the current directory).
    std::vector<std::string> names;
    std::vector<DirId> ids;
    DirHandle here = kNoDir;
};

// What the host finds at start: every drive, and which one is current.
struct DrivesAtStart {
    DriveStart drives[kLetters + 1];
    std::size_t current = kStandIn;
};

// Sets the drives up as the host gives them: each drive's root, and the current drive with the
// way down from its root to the start directory.
void start_drives(DrivesAtStart& start);

// Opens the root of a drive that start_drives() left unopened (a drive of the host that may
// not be ready); kNoDir, with the reason in the host's words, when it cannot be entered now.
DirHandle open_root(std::size_t index, DirId& id, std::string& problem);

} // namespace dos::os
