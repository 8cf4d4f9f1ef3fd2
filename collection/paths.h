// A run over the PATHs of a collection: a directory walked (walk.h), a file as itself, a PATH
// given twice, or a directory that another PATH names too, taken once; and for anything that
// cannot be read, why not. ds1export and the Python module walk a collection by it, so that
// both find the same files in the same order.
#pragma once

#include "layout/ds1.h"

#include <span>
#include <string>
#include <string_view>

namespace collection {

// What a run finds, in order. A file or directory is named by its root (the PATH of a directory,
// or the directory part of a file's PATH, "." when it has none) and its path from there, with
// "/" between names; a directory's own path ends in "/", the root's is empty.
class PathVisitor {
public:
    // A file that opened, to be read front to back (the run closes it after).
    virtual void opened(ds1::Ds1File& file, std::string_view root, std::string_view path) = 0;
    // A file or directory that cannot be read; status says why, as the file table's status
    // column does ("can't open: REASON", "can't enter: REASON", ...).
    virtual void refused(std::string_view root, std::string_view path, std::string_view status) = 0;
    // A directory the run enters.
    virtual void entered(std::string_view root, std::string_view path) {
        static_cast<void>(root);
        static_cast<void>(path);
    }
    // A directory with more entries than can be sorted, walked in the host's order.
    virtual void unsorted(std::string_view root, std::string_view path) {
        static_cast<void>(root);
        static_cast<void>(path);
    }
    // A PATH given before (itself, or a directory by another name): taken once.
    virtual void given_before(std::string_view given) { static_cast<void>(given); }

protected:
    ~PathVisitor() = default;
};

void walk_paths(std::span<const std::string> paths, PathVisitor& visitor);

} // namespace collection
