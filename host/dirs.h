// The tools' drives, directories and directory searches, as DOS gave them: a change of
// directory by drive and path, and a search of the current directory by pattern and attribute
// mask. What every host shares (the path's "." and "..", the pattern and the mask) is
// implemented once in host/common.cpp; what touches the host's own directories lives in one
// folder per host, host/posix/ and host/windows/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

namespace os {
struct Listing;
}

// Sets the drives up, as DOS gave them to a program at its start: each drive with its root
// and current directory, the current drive the one whose root holds the directory the process
// started in, and that directory its current directory. Only a tool that uses drives calls
// it; a tool that does not opens the names it is given as the host names them, and holds no
// directory of its own. From then on every name a tool opens, lists or creates is relative to
// the current drive's current directory.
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

// Attribute bits, as DOS gives them.
inline constexpr unsigned kReadOnly = 1;
inline constexpr unsigned kHidden = 2;
inline constexpr unsigned kSystem = 4;
inline constexpr unsigned kDirectory = 16;
inline constexpr unsigned kArchive = 32;

struct DirEntry {
    static constexpr std::size_t kMaxName = 255;
    char name[kMaxName + 1];
    std::size_t length;
    unsigned attributes;
    std::string_view view() const { return {name, length}; }
};

// A directory search of the directory that is current when first() is called (before
// start_drives(), the host's own current directory). Each search keeps a state of its own, a
// stream of the host's, untouched by other searches and by later changes of directory.
// Entries come in the host's own order. Ordinary entries always match the mask; hidden, system
// and directory entries only when their bit is in it.
class DirSearch {
public:
    DirSearch() = default;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;
    ~DirSearch();

    // Starts the search and yields its first entry; false when there is none.
    bool first(std::string_view pattern, unsigned mask, DirEntry& entry);
    // Starts a search for directories only: it yields the directories that first(pattern,
    // mask | kDirectory) would yield, in the same order, and reads no attribute of any other
    // entry. next() goes on likewise.
    bool first_directory(std::string_view pattern, unsigned mask, DirEntry& entry);
    // Yields the next entry; false when there is no more (the search then releases its state).
    bool next(DirEntry& entry);

private:
    // Sets the pattern up and opens the host's listing; false for a pattern longer than any
    // name (which finds nothing) or a directory that cannot be listed.
    bool start(std::string_view pattern, unsigned mask, bool directories_only);
    void release();

    // The host's listing while the search runs.
    os::Listing* listing_ = nullptr;
    char pattern_[DirEntry::kMaxName + 1] = {};
    std::size_t pattern_length_ = 0;
};

} // namespace host
