// The drive model's state, which dos/drives.cpp keeps and dos/search.cpp lists from. Only dos/
// includes this.
//
// A drive is a root with a current directory below it: the names on the way down as they were
// entered, and for each the identity of the directory it led to and, for every level entered,
// the handle of that directory, held while the current directory is it or lies below it. Every
// name is opened relative to the current directory's handle, so nothing is ever looked up
// again by its path, and going back up to a level entered is taking its handle up again: no new
// handle, no name, no permission checked again, so that neither a descriptor limit nor a
// directory moved, renamed or closed to us meanwhile can leave a walk in the wrong place.
#pragma once

#include "os.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

using host::os::DirHandle;
using host::os::DirId;
using host::os::kNoDir;

struct Level {
    DirId id;
    // The level's directory, or kNoDir where none is held (the levels above a start directory,
    // which cost nothing until they are needed).
    DirHandle handle = kNoDir;
    std::size_t start = 0;
    std::size_t size = 0;
};

struct Drive {
    bool exists = false;
    std::string problem;
    DirHandle root = kNoDir;
    DirId root_id;
    // The names of the current directory below the root, joined by backslashes.
    std::string path;
    std::vector<Level> levels;

    std::size_t depth() const { return levels.size(); }
    std::string_view name(std::size_t i) const {
        return {path.data() + levels[i].start, levels[i].size};
    }
    // The identity and the held handle of the directory at a depth (0 is the root).
    const DirId& id_at(std::size_t depth) const {
        return depth == 0 ? root_id : levels[depth - 1].id;
    }
    DirHandle handle_at(std::size_t depth) const {
        return depth == 0 ? root : levels[depth - 1].handle;
    }
    // The names below the root, pointing into path.
    std::vector<std::string_view> names() const {
        std::vector<std::string_view> all;
        for (std::size_t i = 0; i < depth(); ++i)
            all.push_back(name(i));
        return all;
    }
    void push(std::string_view name, const DirId& id, DirHandle handle) {
        if (!levels.empty())
            path.push_back('\\');
        levels.push_back({id, handle, path.size(), name.size()});
        path.append(name);
    }
    // Goes back to the depth given, closing what the levels below it held.
    void cut(std::size_t depth) {
        for (std::size_t i = depth; i < levels.size(); ++i)
            if (levels[i].handle != kNoDir)
                host::os::close_directory(levels[i].handle);
        levels.resize(depth);
        path.resize(depth == 0 ? 0 : levels[depth - 1].start + levels[depth - 1].size);
    }
    void close() {
        cut(0);
        if (root != kNoDir)
            host::os::close_directory(root);
        *this = Drive();
    }
};

// Drives A to Z, then the stand-in for a start directory that no drive holds.
extern Drive drives[os::kLetters + 1];
extern std::size_t current;
extern bool drives_started;

// The current drive's current directory, and its identity where known: where relative names are
// found and searches list, once the drives are set up (the host's own current directory
// before).
DirHandle here();
DirId here_id();

} // namespace dos
