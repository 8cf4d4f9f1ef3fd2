// DOS directory searches over the host's listings: the pattern, the mask, and the names that a
// DOS program never sees ("." and "..", and names longer than a DOS name can be here).
#include "search.h"

#include "model.h"

#include "host/command_line.h"
#include "host/os.h"

#include <cstring>

namespace dos {

DirSearch::~DirSearch() {
    release();
}

void DirSearch::release() {
    if (listing_ == nullptr)
        return;
    host::os::close_listing(listing_);
    listing_ = nullptr;
}

bool DirSearch::start(std::string_view pattern, unsigned mask, bool directories_only) {
    release();
    // No name is longer than kMaxName, and DOS refuses a longer pattern: nothing is found.
    if (pattern.size() > DirEntry::kMaxName)
        return false;
    std::memcpy(pattern_, pattern.data(), pattern.size());
    pattern_length_ = pattern.size();
    host::os::Admission admission;
    admission.mask = directories_only ? mask | kDirectory : mask;
    admission.directories_only = directories_only;
    // A directory that cannot be listed finds nothing, as on DOS; why is not asked.
    host::Error ignored;
    listing_ = host::os::open_listing(here(), here_id(), admission, ignored);
    return listing_ != nullptr;
}

bool DirSearch::first(std::string_view pattern, unsigned mask, DirEntry& entry) {
    return start(pattern, mask, false) && next(entry);
}

bool DirSearch::first_directory(std::string_view pattern, unsigned mask, DirEntry& entry) {
    return start(pattern, mask, true) && next(entry);
}

bool DirSearch::next(DirEntry& entry) {
    if (listing_ == nullptr)
        return false;
    const std::string_view pattern(pattern_, pattern_length_);
    for (;;) {
        const char* name;
        std::size_t length;
        if (!host::os::next_name(*listing_, name, length)) {
            release();
            return false;
        }
        if (length == 0 || length > DirEntry::kMaxName)
            continue;
        if (host::os::is_dot_entry(name, length))
            continue;
        if (!host::match_pattern(pattern, std::string_view(name, length)))
            continue;
        unsigned attributes = 0;
        if (!host::os::admit(*listing_, name, length, attributes))
            continue;
        std::memcpy(entry.name, name, length);
        entry.name[length] = '\0';
        entry.length = length;
        entry.attributes = attributes;
        return true;
    }
}

} // namespace dos
