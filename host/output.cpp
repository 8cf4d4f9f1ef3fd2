// Files written whole: the temporary name beside the final one, the commit, and what a tool
// asks before it writes; creating, writing and renaming is the host's.
#include "output.h"

#include "os.h"
#include "paths.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

// A temporary name for a file to be called final_name: in the same directory, so that the
// rename stays on one file system, hidden, and never longer than the final name's last part
// (so that any name the host accepts can be written), though at least a full stop and two
// digits. Its digits come from the process and try, in base 36, so that two runs at once or
// two tries of one run pick other names; a name that is taken all the same is passed over.
std::string temporary_beside(std::string_view final_name, int attempt) {
    const std::size_t at = final_name.size() - last_name(final_name).size();
    const std::size_t length = std::clamp<std::size_t>(final_name.size() - at, 3, 16);
    constexpr int kTriesPerProcess = 100;
    std::uint64_t value = static_cast<std::uint64_t>(os::process_id()) * kTriesPerProcess +
                          static_cast<std::uint64_t>(attempt);
    std::string name(length, '0');
    name[0] = '.';
    for (std::size_t i = length; i-- > 1; value /= 36)
        name[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
    return std::string(final_name.substr(0, at)) + name;
}

constexpr int kTemporaryTries = 100;

// Opens the folder that holds the host path into folder and gives the path's name in it: its
// last name, or the whole path, in the folder where the tool stands, for a path that ends in a
// separator (which then names no file that can be written).
bool open_place(std::string_view path, Folder& folder, std::string_view& name, Error& reason) {
    const std::string_view last = last_name(path);
    name = last.empty() ? path : last;
    return folder.open_or_here(last.empty() ? std::string_view() : directory_part(path), reason);
}

} // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::create(const Folder& at, std::string_view name, Error& reason) {
    discard();
    own_.close();
    return create_in(at.handle(), name, reason);
}

bool OutputFile::create(std::string_view path, Error& reason) {
    discard();
    std::string_view name;
    if (!open_place(path, own_, name, reason))
        return false;
    return create_in(own_.handle(), name, reason);
}

bool OutputFile::create_in(std::intptr_t at, std::string_view name, Error& reason) {
    at_ = at;
    final_name_.assign(name);
    // Told at once, before any work: what stands there is never replaced.
    if (!os::may_replace(at_, final_name_.c_str(), reason))
        return false;
    // The guard is in place before any temporary exists.
    os::guard_temporaries();
    bool unsupported = false;
    handle_ = os::create_unnamed(at_, final_name_.c_str(), unsupported, reason);
    if (handle_ != kNoFile) {
        unnamed_ = true;
        return true;
    }
    return unsupported && make_temporary(false, reason);
}

bool OutputFile::make_temporary(bool link_unnamed, Error& reason) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        temporary_name_ = temporary_beside(final_name_, attempt);
        // Held for removal before it exists, so that no moment is left in which an early end
        // would leave it behind.
        slot_ = os::remember_temporary(at_, temporary_name_.c_str());
        if (slot_ < 0) {
            reason = {ErrorKind::too_many_files, "too many files being written at once"};
            break;
        }
        bool exists = false;
        bool made = false;
        if (link_unnamed) {
            made = os::link_unnamed(handle_, at_, temporary_name_.c_str(), exists,
                                    reason);
        } else {
            handle_ = os::create_output(at_, temporary_name_.c_str(), exists, reason);
            made = handle_ != kNoFile;
        }
        if (made)
            return true;
        drop_temporary(false);
        if (!exists)
            break;
    }
    return false;
}

void OutputFile::drop_temporary(bool remove) {
    if (remove && !temporary_name_.empty())
        os::remove_file(at_, temporary_name_.c_str());
    if (slot_ >= 0)
        os::forget_temporary(slot_);
    slot_ = -1;
    temporary_name_.clear();
}

bool OutputFile::write(const unsigned char* data, std::size_t size, Error& reason) {
    if (handle_ == kNoFile) {
        reason = {ErrorKind::invalid, "the file is not open"};
        return false;
    }
    return os::write_output(handle_, data, size, reason);
}

bool OutputFile::commit(Error& reason) {
    if (handle_ == kNoFile) {
        reason = {ErrorKind::invalid, "the file is not open"};
        return false;
    }
    if (unnamed_) {
        // A name that is free is taken at once; one that stands is replaced through a
        // temporary name, since a link never replaces.
        bool exists = false;
        if (os::link_unnamed(handle_, at_, final_name_.c_str(), exists, reason)) {
            unnamed_ = false;
            const FileHandle handle = handle_;
            handle_ = kNoFile;
            if (os::close_output(handle, reason))
                return true;
            os::remove_file(at_, final_name_.c_str());
            return false;
        }
        if (!exists || !make_temporary(true, reason)) {
            discard();
            return false;
        }
        unnamed_ = false;
    }
    const FileHandle handle = handle_;
    handle_ = kNoFile;
    const bool named = os::close_output(handle, reason) &&
                       os::rename_replacing(at_, temporary_name_.c_str(),
                                            final_name_.c_str(), reason);
    drop_temporary(!named);
    return named;
}

bool OutputFile::withdraw() {
    return handle_ == kNoFile && !final_name_.empty() &&
           os::remove_file(at_, final_name_.c_str());
}

void OutputFile::discard() {
    if (handle_ != kNoFile) {
        Error ignored;
        os::close_output(handle_, ignored);
        handle_ = kNoFile;
    }
    unnamed_ = false;
    drop_temporary(true);
}

namespace {

// The name that name inside the folder at comes to through the symbolic links there, as far as
// they go (a dangling link's target included), relative to at; a link relative to the directory
// that holds it.
std::string through_links(os::DirHandle at, std::string_view name) {
    std::string path(name);
    constexpr int kMostLinks = 40;
    std::string target;
    for (int i = 0; i < kMostLinks && os::link_target(at, path.c_str(), target) &&
                    !target.empty();
         ++i) {
        const std::string_view directory = directory_part(path);
        path = directory.empty() || target.front() == '/' ? target : join_path(directory, target);
    }
    return path;
}

std::string directory_or_here(std::string_view path) {
    const std::string_view part = directory_part(path);
    return std::string(part.empty() ? std::string_view(".") : part);
}

} // namespace

bool can_take_name(const Folder& at, std::string_view name, Error& reason) {
    const std::string path(name);
    return os::name_fits(at.handle(), path.c_str(), reason) &&
           os::may_replace(at.handle(), path.c_str(), reason);
}

bool exists(const Folder& at, std::string_view name) {
    FolderId id;
    return os::identify_entry(at.handle(), std::string(name).c_str(), id);
}

bool OutputPlace::open(std::string_view host_path, Error& reason) {
    path.assign(host_path);
    std::string_view last;
    const bool opened = open_place(host_path, folder, last, reason);
    name.assign(last);
    return opened;
}

bool same_output(const OutputPlace& a, const OutputPlace& b) {
    const os::DirHandle at_a = a.folder.handle(), at_b = b.folder.handle();
    const std::string name_a = through_links(at_a, a.name), name_b = through_links(at_b, b.name);
    if (a.folder.same_as(b.folder) && name_a == name_b)
        return true;
    FolderId id_a, id_b;
    const bool there_a = os::identify_entry(at_a, name_a.c_str(), id_a);
    const bool there_b = os::identify_entry(at_b, name_b.c_str(), id_b);
    if (there_a && there_b)
        return id_a.same(id_b);
    if (there_a || there_b || last_name(name_a) != last_name(name_b))
        return false;
    FolderId dir_a, dir_b;
    return os::identify_entry(at_a, directory_or_here(name_a).c_str(), dir_a) &&
           os::identify_entry(at_b, directory_or_here(name_b).c_str(), dir_b) &&
           dir_a.same(dir_b);
}

void OutputFile::refuse_as_input() const {
    if (handle_ != kNoFile)
        os::refuse_as_input(handle_);
}

} // namespace host
