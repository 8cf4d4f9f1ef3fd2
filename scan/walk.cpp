#include "walk.h"

#include "row.h"

#include "dos/drives.h"
#include "dos/search.h"
#include "host/streams.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace scan {

namespace {

constexpr std::string_view kAllEntries = "*.*";
constexpr std::string_view kDs1Files = "*.ds1";
constexpr std::string_view kParent = "..";
constexpr std::string_view kHere = ".\\";

// The deepest level walked; a directory of this level is not descended into.
constexpr int kDeepestLevel = 25;

// One directory name on the way from the root to the current directory, kept whole.
struct PathSlot {
    char name[dos::DirEntry::kMaxName + 1];
    std::size_t length;
    std::string_view view() const { return {name, length}; }
};

// While level n is walked, slots 0 to n - 1 name the directories from the root down to the
// current one; the slots above hold leftovers of earlier branches.
PathSlot path_stack[kDeepestLevel] = {};

// Enters a subdirectory of the current directory by its name. A name whose second byte is a
// colon would be taken for a drive, so such a name is entered as ".\name". A name holding a
// backslash cannot be named at all, since the backslash separates names: it is not entered.
bool enter(std::string_view name) {
    if (name.find('\\') != std::string_view::npos)
        return false;
    if (name.size() < 2 || name[1] != ':')
        return dos::change_directory(name);
    char path[kHere.size() + dos::DirEntry::kMaxName];
    if (name.size() > dos::DirEntry::kMaxName)
        return false;
    std::memcpy(path, kHere.data(), kHere.size());
    std::memcpy(path + kHere.size(), name.data(), name.size());
    return dos::change_directory(std::string_view(path, kHere.size() + name.size()));
}

} // namespace

void list_ds1_files(int level) {
    host::TextOut& out = host::out();
    dos::DirSearch files;
    dos::DirEntry entry;
    for (bool found = files.first(kDs1Files, dos::kArchive, entry); found;
         found = files.next(entry)) {
        for (int i = 0; i < level; ++i) {
            write_path_part(path_stack[i].view());
            out.byte('\\');
        }
        write_path_part(entry.view());
        write_row(entry.name);
        out.text("\n");
    }
}

void walk_tree(int level) {
    if (level < kDeepestLevel) {
        dos::DirSearch subdirectories;
        dos::DirEntry entry;
        // The search for directories only yields what a search of every entry with the
        // directory bit in its mask would, less the files: no attribute of a file is read
        // just to be thrown away.
        for (bool found = subdirectories.first_directory(kAllEntries, dos::kDirectory, entry);
             found; found = subdirectories.next(entry)) {
            // Skips ".", ".." and every other name that begins with a full stop, and keeps
            // only entries with the directory bit, whatever else the search hands on.
            if (entry.length == 0 || entry.name[0] == '.' ||
                (entry.attributes & dos::kDirectory) == 0)
                continue;
            PathSlot& slot = path_stack[level];
            slot.length =
                entry.length < dos::DirEntry::kMaxName ? entry.length : dos::DirEntry::kMaxName;
            std::memcpy(slot.name, entry.name, slot.length);
            slot.name[slot.length] = '\0';
            // A directory that cannot be entered is left out; the walk stays where it is.
            if (enter(entry.view()))
                walk_tree(level + 1);
        }
    }
    list_ds1_files(level);
    dos::change_directory(kParent);
}

} // namespace scan
