// DOS directory searches: find first, then find next, over the current drive's current
// directory (dos/drives.h), by a wildcard pattern (host::match_pattern) and an attribute mask.
// The listing and the attributes of its entries are the host's (host/os.h); what DOS adds (the
// pattern, the mask, the names that a DOS program never sees) is written once in
// dos/search.cpp.
#pragma once

#include "host/folder.h"

#include <cstddef>
#include <string_view>

namespace host::os {
struct Listing;
}

namespace dos {

// Attribute bits, as DOS gives them (host/folder.h reports them by the same numbers).
using host::kArchive;
using host::kDirectory;
using host::kHidden;
using host::kReadOnly;
using host::kSystem;

struct DirEntry {
    static constexpr std::size_t kMaxName = host::kMaxName;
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
    host::os::Listing* listing_ = nullptr;
    char pattern_[DirEntry::kMaxName + 1] = {};
    std::size_t pattern_length_ = 0;
};

} // namespace dos
