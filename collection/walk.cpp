#include "walk.h"

#include "host/command_line.h"
#include "host/input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace collection {

namespace {

constexpr std::string_view kExtension = ".ds1";
constexpr std::string_view kCycle = "not entered";
constexpr std::string_view kEnclosing = "it holds the directory it is in (a cycle of links)";
constexpr std::string_view kOwnTree = "it is walked as a PATH of its own";
constexpr std::string_view kCantEnter = "can't enter";
constexpr std::string_view kCantList = "can't list";

bool is_ds1_name(std::string_view name) {
    if (name.size() < kExtension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kExtension.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (host::fold_case(static_cast<unsigned char>(tail[i])) !=
            host::fold_case(static_cast<unsigned char>(kExtension[i])))
            return false;
    return true;
}

// One entry held for sorting: its name in the shared arena, and its kind as listed.
struct Entry {
    std::uint32_t offset;
    std::uint16_t length;
    host::EntryKind kind;
};

// One directory the walk stands in.
struct Level {
    host::Folder folder;
    // The length of the path up to and including this directory's "/" (0 for the root).
    std::size_t path_length = 0;
    // Its sorted entries from first, [next, end) still to go, and where the arena stood before
    // them.
    std::size_t first = 0;
    std::size_t next = 0;
    std::size_t end = 0;
    std::size_t names_start = 0;
    // The entries before this one have been asked for ahead.
    std::size_t ahead = 0;
    // The listing when the directory is walked in the host's order.
    std::unique_ptr<host::FolderList> stream;
};

class Walk {
public:
    Walk(std::span<const host::FolderId> skipped, WalkVisitor& visitor)
        : skipped_(skipped), visitor_(visitor) {
        // Room for the bounds at once: what is never touched costs no memory, and nothing is
        // copied as the arena grows.
        entries_.reserve(kHeldEntries);
        names_.reserve(kHeldNameBytes);
    }

    void run(host::Folder root) {
        visitor_.directory_entered({});
        if (!push(std::move(root), 0))
            return;
        while (!levels_.empty())
            step();
    }

private:
    // Starts walking a directory whose path (with its "/") is path_[0, path_length): its
    // entries sorted, or its listing kept open when they do not fit. False when it cannot be
    // listed.
    bool push(host::Folder folder, std::size_t path_length) {
        Level level;
        level.folder = std::move(folder);
        level.path_length = path_length;
        level.names_start = names_.size();
        level.first = level.next = level.end = entries_.size();
        host::FolderList list;
        host::Error reason;
        if (!list.open(level.folder, reason)) {
            visitor_.directory_refused(std::string_view(path_).substr(0, path_length), kCantList,
                                       reason.text);
            return false;
        }
        bool fits = true;
        std::string_view name;
        host::EntryKind kind;
        while (list.next(name, kind)) {
            const bool directory = kind == host::EntryKind::directory;
            if (!directory && !is_ds1_name(name))
                continue;
            if (entries_.size() >= kHeldEntries || names_.size() + name.size() > kHeldNameBytes ||
                name.size() > UINT16_MAX) {
                fits = false;
                break;
            }
            entries_.push_back({static_cast<std::uint32_t>(names_.size()),
                                static_cast<std::uint16_t>(name.size()), kind});
            names_.append(name);
        }
        if (fits) {
            level.end = entries_.size();
            const char* arena = names_.data();
            std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(level.first), entries_.end(),
                      [arena](const Entry& a, const Entry& b) {
                          const int c = std::memcmp(arena + a.offset, arena + b.offset,
                                                    std::min(a.length, b.length));
                          return c != 0 ? c < 0 : a.length < b.length;
                      });
        } else {
            // Too many to hold: the directory goes in the host's order, from a new listing.
            entries_.resize(level.first);
            names_.resize(level.names_start);
            visitor_.unsorted(std::string_view(path_).substr(0, path_length));
            level.stream = std::make_unique<host::FolderList>();
            if (!level.stream->open(level.folder, reason)) {
                visitor_.directory_refused(std::string_view(path_).substr(0, path_length),
                                           kCantList, reason.text);
                return false;
            }
        }
        levels_.push_back(std::move(level));
        return true;
    }

    // Takes the next entry of the deepest level, or leaves the level when it has none.
    void step() {
        Level& level = levels_.back();
        std::string_view name;
        host::EntryKind kind = host::EntryKind::other;
        if (level.stream) {
            for (;;) {
                if (!level.stream->next(name, kind)) {
                    leave();
                    return;
                }
                if (kind == host::EntryKind::directory || is_ds1_name(name))
                    break;
            }
        } else {
            if (level.next == level.end) {
                leave();
                return;
            }
            const Entry e = entries_[level.next++];
            name = std::string_view(names_.data() + e.offset, e.length);
            kind = e.kind;
            if (cold_ && kind != host::EntryKind::directory)
                ask_ahead(level);
        }
        path_.resize(level.path_length);
        path_.append(name);
        // The name as the host takes it: a copy ended by a 0 byte.
        name_.assign(name);
        if (kind == host::EntryKind::directory)
            enter(level, name_.c_str());
        else
            cold_ |= visitor_.file(level.folder, name_.c_str(), kind, path_);
    }

    // Asks for the files that follow the one being read in a sorted level, up to kFilesAhead
    // ahead of it. On a cold cache a run stays cold, so the walk goes on asking once it has
    // begun; a warm run never begins.
    void ask_ahead(Level& level) {
        const std::size_t last = std::min(level.end, level.next + kFilesAhead);
        for (std::size_t i = std::max(level.ahead, level.next); i < last; ++i) {
            const Entry& e = entries_[i];
            if (e.kind == host::EntryKind::directory)
                continue;
            ahead_name_.assign(names_.data() + e.offset, e.length);
            host::prefetch_input(level.folder, ahead_name_.c_str(), e.kind);
        }
        level.ahead = std::max(level.ahead, last);
    }

    void enter(Level& parent, const char* name) {
        path_.push_back('/');
        host::Folder child;
        host::Error reason;
        if (!child.open(parent.folder, name, reason)) {
            visitor_.directory_refused(path_, kCantEnter, reason.text);
            return;
        }
        for (const Level& l : levels_)
            if (child.same_as(l.folder)) {
                visitor_.directory_refused(path_, kCycle, kEnclosing);
                return;
            }
        for (const host::FolderId& id : skipped_)
            if (child.id().same(id)) {
                visitor_.directory_refused(path_, kCycle, kOwnTree);
                return;
            }
        visitor_.directory_entered(path_);
        push(std::move(child), path_.size());
    }

    // Leaves the deepest level: its entries and names go from the arena.
    void leave() {
        const Level& level = levels_.back();
        entries_.resize(level.first);
        names_.resize(level.names_start);
        levels_.pop_back();
    }

    std::span<const host::FolderId> skipped_;
    WalkVisitor& visitor_;
    std::vector<Level> levels_;
    std::vector<Entry> entries_;
    std::string names_;
    std::string path_;
    std::string name_;
    std::string ahead_name_;
    // Whether a file has had to wait for the device.
    bool cold_ = false;
};

} // namespace

void walk_tree(host::Folder root, std::span<const host::FolderId> skipped, WalkVisitor& visitor) {
    Walk(skipped, visitor).run(std::move(root));
}

} // namespace collection
