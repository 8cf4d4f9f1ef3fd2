// The tools' drives, directories and directory searches, as DOS gave them: a change of
// directory by drive and path, and a search of the current directory by pattern and attribute
// mask. What every host shares (the path's "." and "..", the pattern and the mask) is
// implemented once in host/common.cpp; what touches the host's own directories lives in one
// folder per host, host/posix/ and host/windows/.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

namespace os {
struct Listing;
}

// Changes directory by the DOS rules: a path whose second character is a colon names a drive
// by its first character, in either case; a drive and colon alone only selects that drive
// (when it exists) and reports success; any other path changes the current directory of the
// drive it names, or of the current drive, and on success a named drive becomes current.
// Backslash and slash both separate names; "." and ".." are resolved on the path as entered and
// never climb above the drive's root. A failure changes nothing and returns false.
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

// A directory search of the directory that is current when first() is called. Each search
// keeps a state of its own, untouched by other searches and by later changes of directory.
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
