// The walk of one directory tree for the export: every directory's entries in byte order of
// their names, so that two runs over the same tree give the same rows on any machine, each
// directory held open while it is walked.
#pragma once

#include "host/folder.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace collection {

// The names a walk holds at once, over every level it stands in: past either bound, the
// directory being listed is walked in the host's own order instead (and the walk says so).
inline constexpr std::size_t kHeldEntries = 50000;
inline constexpr std::size_t kHeldNameBytes = 1 << 20;

// Once a file has had to wait for the device, the walk asks the host to bring in the files
// that follow in a sorted directory, up to this many ahead of the one being read (each up to
// host::InputFile::kAheadBytes), so that the device works on them while the file is read.
inline constexpr std::size_t kFilesAhead = 8;

// What the walk finds, in order.
class WalkVisitor {
public:
    // A file whose name ends in ".ds1" (in any case), or anything else by that name that is
    // not a directory: path is relative to the root, with "/" between names; kind is what the
    // listing found it to be (regular or other). Returns whether reading it had to wait for
    // the device (host/input.h), which makes the walk ask for the next files ahead.
    virtual bool file(const host::Folder& at, const char* name, host::EntryKind kind,
                      std::string_view path) = 0;
    // A directory that is not walked, with why: path ends in "/".
    virtual void directory_refused(std::string_view path, std::string_view why,
                                   std::string_view reason) = 0;
    // A directory the walk enters (the root's path is empty).
    virtual void directory_entered(std::string_view path) = 0;
    // A directory too large to be sorted, walked in the host's order.
    virtual void unsorted(std::string_view path) = 0;

protected:
    ~WalkVisitor() = default;
};

// Walks the tree below root. A subdirectory that is the same directory as one of `skipped`
// (the other trees of the same run) or as a directory the walk stands in (a cycle of links)
// is not entered.
void walk_tree(host::Folder root, std::span<const host::FolderId> skipped, WalkVisitor& visitor);

} // namespace collection
