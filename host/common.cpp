// The host layer's code that is the same on every host: stream buffering and line-end
// translation, input buffering, whole-file output, DOS wildcard matching and response files,
// and the drive model with the DOS rules of a change of directory.
#include "dirs.h"
#include "os.h"
#include "position.h"
#include "streams.h"
#include "tree.h"
#include "words.h"

#include <algorithm>

namespace host {

namespace {

WriteFailureHandler write_failure_handler = nullptr;

// The one TextOut: standard output, whose line mode follows what it is set up on.
class StandardOutput : public TextOut {
public:
    // Asks the host whether standard output is now a terminal, at start and after a
    // redirection.
    void follow_host() { line_mode_ = os::is_terminal(os::Stream::out); }
    bool line_mode() const { return line_mode_; }
    bool failed() const { return failed_; }
};

StandardOutput standard_output;

// Standard error is translated through a small local buffer and written piece by piece, so
// a message of any length goes out whole before err() returns.
constexpr std::size_t kErrChunk = 1024;

} // namespace

void use_line_ends(LineEnds ends) {
    TextOut::crlf_ = ends == LineEnds::dos || os::kHostTextIsCrlf;
}

void set_write_failure_handler(WriteFailureHandler handler) {
    write_failure_handler = handler;
}

TextOut& out() {
    return standard_output;
}

void TextOut::emit(const char* data, std::size_t size) {
    if (failed_ || size == 0)
        return;
    const char* reason = nullptr;
    if (file_ != nullptr) {
        if (!file_->write(reinterpret_cast<const unsigned char*>(data), size, reason)) {
            failed_ = true;
            if (on_failure_ != nullptr)
                on_failure_(reason != nullptr ? reason : "write error");
        }
        return;
    }
    if (!os::write_all(os::Stream::out, data, size, reason)) {
        failed_ = true;
        if (write_failure_handler != nullptr)
            write_failure_handler(reason != nullptr ? reason : "write error");
    }
}

void TextOut::write_blocks() {
    std::size_t done = 0;
    while (fill_ - done >= kBlockSize) {
        emit(buffer_ + done, kBlockSize);
        done += kBlockSize;
    }
    if (done != 0) {
        std::memmove(buffer_, buffer_ + done, fill_ - done);
        fill_ -= done;
    }
}

void TextOut::flush() {
    emit(buffer_, fill_);
    fill_ = 0;
}

void TextOut::plain_slow(const char* data, std::size_t size) {
    while (size != 0) {
        const std::size_t room = kBlockSize - fill_;
        const std::size_t n = std::min(room, size);
        std::memcpy(buffer_ + fill_, data, n);
        fill_ += n;
        data += n;
        size -= n;
        if (fill_ >= kBlockSize)
            write_blocks();
    }
}

void TextOut::text(std::string_view s) {
    while (!s.empty()) {
        const auto lf = s.find('\n');
        if (lf == std::string_view::npos) {
            plain(s.data(), s.size());
            return;
        }
        plain(s.data(), lf);
        newline();
        s.remove_prefix(lf + 1);
    }
}

void err(std::string_view message) {
    err({message});
}

void err(std::initializer_list<std::string_view> pieces) {
    // On a terminal that standard error may share, what standard output holds shows first.
    if (standard_output.line_mode())
        standard_output.flush();
    char chunk[kErrChunk + 2];
    std::size_t fill = 0;
    const char* reason = nullptr;
    const bool crlf = TextOut::crlf();
    for (const std::string_view piece : pieces) {
        for (const char c : piece) {
            if (c == '\n' && crlf)
                chunk[fill++] = '\r';
            chunk[fill++] = c;
            if (fill >= kErrChunk) {
                os::write_all(os::Stream::err, chunk, fill, reason);
                fill = 0;
            }
        }
    }
    if (fill != 0)
        os::write_all(os::Stream::err, chunk, fill, reason);
}

void exit_on_write_failure(std::string_view what, const char* reason, int status) {
    err({what, ": ", reason != nullptr ? reason : "write error", "\n"});
    // What was written before the failure is the work done: it reaches standard output. A
    // failure of standard output itself has already stopped the stream, which drops this.
    standard_output.flush();
    exit_now(status);
}

int finish(int status) {
    standard_output.flush();
    const char* reason = nullptr;
    if (!os::close_stdout(reason) && !standard_output.failed() && write_failure_handler != nullptr)
        write_failure_handler(reason != nullptr ? reason : "write error");
    return status;
}

void exit_now(int status) {
    os::exit_now(status);
}

namespace {
// Where relative names are found: the current drive's current directory once drives are set
// up, the host's own current directory before (defined with the drives, below).
os::DirHandle here();

// "." and "..", which listings hold and searches and walks leave out.
bool is_dot_entry(const char* name, std::size_t length) {
    return name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
}
} // namespace

bool redirect_stdout(const char* name) {
    standard_output.flush();
    if (!os::redirect_stdout(here(), name))
        return false;
    standard_output.follow_host();
    return true;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The first refill after opening or seeking asks for this much; every further one doubles it,
// up to the whole buffer.
constexpr std::size_t kFirstRequest = 4096;

} // namespace

InputFile::~InputFile() {
    if (handle_ != kNoFile)
        os::close_input(handle_);
}

bool InputFile::open(const char* name) {
    return open_at(here(), name);
}

bool InputFile::open(const Folder& at, const char* name) {
    return open_at(at.handle(), name);
}

bool InputFile::open_at(std::intptr_t at, const char* name) {
    if (handle_ != kNoFile)
        close();
    problem_ = "";
    handle_ = os::open_input(at, name, size_, problem_);
    pos_ = end_ = 0;
    buffer_offset_ = 0;
    next_request_ = kFirstRequest;
    return handle_ != kNoFile;
}

bool InputFile::refill() {
    buffer_offset_ += static_cast<std::int64_t>(end_);
    pos_ = end_ = 0;
    // Nothing past the size at opening is read: what was added since is not this file's.
    if (buffer_offset_ >= size_)
        return true;
    const std::size_t ask = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(next_request_), size_ - buffer_offset_));
    const long got = os::read_input(handle_, buffer_, ask, buffer_offset_);
    if (got < 0)
        return false;
    end_ = static_cast<std::size_t>(got);
    next_request_ = std::min(next_request_ * 2, kBufferSize);
    return true;
}

std::size_t InputFile::read(unsigned char* dst, std::size_t size, bool& device_error) {
    device_error = false;
    std::size_t done = 0;
    while (done < size) {
        if (pos_ == end_) {
            if (!refill()) {
                device_error = true;
                break;
            }
            if (end_ == 0)
                break;
        }
        const std::size_t n = std::min(size - done, end_ - pos_);
        std::memcpy(dst + done, buffer_ + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

bool InputFile::seek(std::int64_t offset) {
    if (handle_ == kNoFile || offset < 0)
        return false;
    // A target inside the buffer is reached at once; any other costs no call to the host
    // either: the next refill reads from there.
    const std::int64_t buffered_end = buffer_offset_ + static_cast<std::int64_t>(end_);
    if (offset >= buffer_offset_ && offset <= buffered_end) {
        pos_ = static_cast<std::size_t>(offset - buffer_offset_);
        return true;
    }
    // A short skip forward is a reader walking through the file, seeking over what it need
    // not read: the requests go on growing, so that a small file is soon read in one go.
    // Any other jump starts again with a small request.
    const bool walking =
        offset > buffered_end && offset - buffered_end < static_cast<std::int64_t>(kBufferSize);
    if (!walking)
        next_request_ = kFirstRequest;
    buffer_offset_ = offset;
    pos_ = end_ = 0;
    return true;
}

int InputFile::close() {
    if (handle_ == kNoFile)
        return -1;
    const int result = os::close_input(handle_);
    handle_ = kNoFile;
    return result;
}

// ---------------------------------------------------------------------------------------------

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

} // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::create(std::string_view final_name, const char*& reason) {
    discard();
    final_name_.assign(final_name);
    // Told at once, before any work: what stands there is never replaced.
    if (!os::may_replace(here(), final_name_.c_str(), reason))
        return false;
    // The guard is in place before any temporary exists.
    os::guard_temporaries();
    bool unsupported = false;
    handle_ = os::create_unnamed(here(), final_name_.c_str(), unsupported, reason);
    if (handle_ != kNoFile) {
        unnamed_ = true;
        return true;
    }
    return unsupported && make_temporary(false, reason);
}

bool OutputFile::make_temporary(bool link_unnamed, const char*& reason) {
    for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
        temporary_name_ = temporary_beside(final_name_, attempt);
        // Held for removal before it exists, so that no moment is left in which an early end
        // would leave it behind.
        slot_ = os::remember_temporary(here(), temporary_name_.c_str());
        if (slot_ < 0) {
            reason = "too many files being written at once";
            break;
        }
        bool exists = false;
        bool made = false;
        if (link_unnamed) {
            made = os::link_unnamed(handle_, here(), temporary_name_.c_str(), exists, reason);
        } else {
            handle_ = os::create_output(here(), temporary_name_.c_str(), exists, reason);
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
        os::remove_file(here(), temporary_name_.c_str());
    if (slot_ >= 0)
        os::forget_temporary(slot_);
    slot_ = -1;
    temporary_name_.clear();
}

bool OutputFile::write(const unsigned char* data, std::size_t size, const char*& reason) {
    if (handle_ == kNoFile) {
        reason = "the file is not open";
        return false;
    }
    return os::write_output(handle_, data, size, reason);
}

bool OutputFile::commit(const char*& reason) {
    if (handle_ == kNoFile) {
        reason = "the file is not open";
        return false;
    }
    if (unnamed_) {
        // A name that is free is taken at once; one that stands is replaced through a
        // temporary name, since a link never replaces.
        bool exists = false;
        if (os::link_unnamed(handle_, here(), final_name_.c_str(), exists, reason)) {
            unnamed_ = false;
            const FileHandle handle = handle_;
            handle_ = kNoFile;
            if (os::close_output(handle, reason))
                return true;
            os::remove_file(here(), final_name_.c_str());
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
    const bool named =
        os::close_output(handle, reason) &&
        os::rename_replacing(here(), temporary_name_.c_str(), final_name_.c_str(), reason);
    drop_temporary(!named);
    return named;
}

bool OutputFile::withdraw() {
    return handle_ == kNoFile && !final_name_.empty() && os::remove_file(here(), final_name_.c_str());
}

void OutputFile::discard() {
    if (handle_ != kNoFile) {
        const char* ignored = nullptr;
        os::close_output(handle_, ignored);
        handle_ = kNoFile;
    }
    unnamed_ = false;
    drop_temporary(true);
}

std::string_view last_name(std::string_view path) {
    return path.substr(os::name_start(path));
}

std::string_view name_stem(std::string_view path) {
    std::string_view name = last_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0)
        name = name.substr(0, dot);
    return name;
}

std::string_view directory_part(std::string_view path) {
    std::string_view dir = path.substr(0, os::name_start(path));
    // The separators that end it go, as far as the host takes each for one (its name would
    // begin right after it), but for a root: "/" alone, or one behind a drive's colon.
    while (dir.size() > 1 && os::name_start(dir) == dir.size() && dir[dir.size() - 2] != ':' &&
           (dir.back() == '/' || dir.back() == '\\'))
        dir.remove_suffix(1);
    return dir;
}

std::string join_path(std::string_view directory, std::string_view name) {
    return os::join_path(directory, name);
}

// ---------------------------------------------------------------------------------------------

namespace {
// The identity of here(), where known (defined with the drives, below).
os::DirId here_id();
} // namespace

DirSearch::~DirSearch() {
    release();
}

void DirSearch::release() {
    if (listing_ == nullptr)
        return;
    os::close_listing(listing_);
    listing_ = nullptr;
}

bool DirSearch::start(std::string_view pattern, unsigned mask, bool directories_only) {
    release();
    // No name is longer than kMaxName, and DOS refuses a longer pattern: nothing is found.
    if (pattern.size() > DirEntry::kMaxName)
        return false;
    std::memcpy(pattern_, pattern.data(), pattern.size());
    pattern_length_ = pattern.size();
    os::Admission admission;
    admission.mask = directories_only ? mask | kDirectory : mask;
    admission.directories_only = directories_only;
    listing_ = os::open_listing(here(), here_id(), admission);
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
        if (!os::next_name(*listing_, name, length)) {
            release();
            return false;
        }
        if (length == 0 || length > DirEntry::kMaxName)
            continue;
        if (is_dot_entry(name, length))
            continue;
        if (!match_pattern(pattern, std::string_view(name, length)))
            continue;
        unsigned attributes = 0;
        if (!os::admit(*listing_, name, length, attributes))
            continue;
        std::memcpy(entry.name, name, length);
        entry.name[length] = '\0';
        entry.length = length;
        entry.attributes = attributes;
        return true;
    }
}

bool match_pattern(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*")
        return true;
    // Iterative matching with one backtrack point: the last '*' seen and where it began to
    // match. Linear in practice and never recursive, whatever the pattern holds.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || fold_case(static_cast<unsigned char>(pattern[p])) ==
                                             fold_case(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

// Adds the words of a response file to args, as long as args holds fewer than limit; false
// when name is not an existing regular file. The file is read a piece at a time, so neither
// its text nor the words past the limit are ever held.
bool add_response_words(const char* name, std::vector<std::string>& args, std::size_t limit) {
    InputFile file;
    if (!file.open(name))
        return false;
    ResponseWords splitter;
    const auto take = [&args, limit](std::string& word) {
        if (args.size() < limit)
            args.push_back(std::move(word));
    };
    // Past the limit nothing more can be kept: the rest of the file need not be read.
    unsigned char chunk[4096];
    bool device_error = false;
    while (args.size() < limit) {
        const std::size_t got = file.read(chunk, sizeof chunk, device_error);
        splitter.feed(std::string_view(reinterpret_cast<const char*>(chunk), got), take);
        if (got < sizeof chunk && !device_error)
            break;
        if (device_error && got == 0)
            break;
    }
    splitter.finish(take);
    file.close();
    return true;
}

} // namespace

std::vector<std::string> start(int argc, char** argv, std::size_t used) {
    os::start_process();
    standard_output.follow_host();
    std::vector<std::string> words = os::command_line(argc, argv);
    // The program's name and the arguments the tool uses.
    const std::size_t limit = used < words.max_size() ? used + 1 : used;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < words.size() && args.size() < limit; ++i) {
        std::string& arg = words[i];
        if (i > 0 && !arg.empty() && arg[0] == '@' &&
            add_response_words(arg.c_str() + 1, args, limit))
            continue;
        args.push_back(std::move(arg));
    }
    return args;
}

Request sole_request(int argc, char** argv) {
    if (argc != 2 || argv[1] == nullptr)
        return Request::work;
    const std::string_view word = argv[1];
    if (word == "--help" || word == "-h")
        return Request::help;
    if (word == "--version")
        return Request::version;
    return Request::work;
}

// ---------------------------------------------------------------------------------------------
// The drive model. A drive is a root with a current directory below it: the names on the way
// down as they were entered, and for each the identity of the directory it led to and, for
// every level entered, the handle of that directory, held while the current directory is it or
// lies below it. Every name is opened relative to the current directory's handle, so nothing
// is ever looked up again by its path, and going back up to a level entered is taking its
// handle up again: no new handle, no name, no permission checked again, so that neither a
// descriptor limit nor a directory moved, renamed or closed to us meanwhile can leave a walk in
// the wrong place.

namespace {

using os::DirHandle;
using os::DirId;
using os::kNoDir;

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
                os::close_directory(levels[i].handle);
        levels.resize(depth);
        path.resize(depth == 0 ? 0 : levels[depth - 1].start + levels[depth - 1].size);
    }
    void close() {
        cut(0);
        if (root != kNoDir)
            os::close_directory(root);
        *this = Drive();
    }
};

// Drives A to Z, then the stand-in for a start directory that no drive holds.
Drive drives[os::kLetters + 1];
std::size_t current = os::kStandIn;
bool drives_started = false;

DirHandle here() {
    if (!drives_started)
        return os::as_host_names();
    const Drive& drive = drives[current];
    return drive.handle_at(drive.depth());
}

DirId here_id() {
    if (!drives_started)
        return {};
    const Drive& drive = drives[current];
    return drive.id_at(drive.depth());
}

using os::letter_index;

// The drive's root, opened now where the host left that to the first use; kNoDir when it
// cannot be entered.
DirHandle root_of(std::size_t index) {
    Drive& drive = drives[index];
    if (drive.exists && drive.root == kNoDir)
        drive.root = os::open_root(index, drive.root_id, drive.problem);
    return drive.root;
}

// Applies a path on a drive to names, the names below the drive's root of the directory the
// path starts from: a path that begins with a separator ('\\' or '/') starts from the root
// instead, "." and empty names stay, ".." drops the last name. False when ".." would climb
// above the root. The names added point into path.
bool apply_path(std::string_view path, std::vector<std::string_view>& names) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (!path.empty() && separator(path.front()))
        names.clear();
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !separator(path[end]))
            ++end;
        const std::string_view name = path.substr(0, end);
        path.remove_prefix(end < path.size() ? end + 1 : end);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            if (names.empty())
                return false;
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return true;
}

// The directory at depth `to` on the drive's current path, reached up through the host's
// parents from the held level at depth `from`, each parent proving to be the directory the path
// names (it is not after a symbolic link, or once the directory has moved). The handle is the
// caller's to keep or close; kNoDir when the way up does not hold.
DirHandle climb(const Drive& drive, std::size_t from, std::size_t to) {
    DirHandle at = drive.handle_at(from);
    bool owned = false;
    for (std::size_t depth = from; depth > to; --depth) {
        DirId id;
        const DirHandle parent = os::open_parent(at, id);
        if (owned)
            os::close_directory(at);
        if (parent == kNoDir)
            return kNoDir;
        if (!id.same(drive.id_at(depth - 1))) {
            os::close_directory(parent);
            return kNoDir;
        }
        at = parent;
        owned = true;
    }
    return at;
}

// Makes names (below the root, "." and ".." resolved) the drive's current directory. Fails,
// changing nothing, when a name cannot be entered as a directory or leads to a directory that
// already stands on the way down (its root included), so that a link cannot trap a walk in a
// cycle. names may point into the drive's own record: what is kept of it is copied first.
bool enter_directory(std::size_t index, const std::vector<std::string_view>& names) {
    Drive& drive = drives[index];
    if (root_of(index) == kNoDir)
        return false;
    std::size_t keep = 0;
    while (keep < drive.depth() && keep < names.size() && names[keep] == drive.name(keep))
        ++keep;
    if (keep == drive.depth() && keep == names.size() && drive.handle_at(keep) != kNoDir)
        return true;

    // Where the way down starts: the deepest level the path keeps, by its held handle, or
    // reached up from a deeper held level when that is the shorter way; otherwise the nearest
    // held level above it, from which the names are entered again.
    DirHandle base = drive.handle_at(keep);
    bool owned = false;
    if (base == kNoDir) {
        std::size_t below = keep + 1;
        while (below <= drive.depth() && drive.handle_at(below) == kNoDir)
            ++below;
        std::size_t above = keep;
        while (above > 0 && drive.handle_at(above) == kNoDir)
            --above;
        if (below <= drive.depth() && below - keep <= keep - above) {
            base = climb(drive, below, keep);
            owned = base != kNoDir;
        }
        if (base == kNoDir) {
            keep = above;
            base = drive.handle_at(above);
        }
    }

    // The new levels, each held, each refused when it is a directory already on the way.
    std::vector<std::string> added_names;
    std::vector<Level> added;
    const auto give_up = [&] {
        for (const Level& level : added)
            os::close_directory(level.handle);
        if (owned)
            os::close_directory(base);
        return false;
    };
    DirHandle at = base;
    for (std::size_t i = keep; i < names.size(); ++i) {
        DirId id;
        const DirHandle child = os::open_subdirectory(at, names[i], id);
        if (child == kNoDir)
            return give_up();
        bool fits = !id.same(drive.root_id);
        for (std::size_t above = 0; fits && above < keep; ++above)
            fits = !id.same(drive.levels[above].id);
        for (std::size_t above = 0; fits && above < added.size(); ++above)
            fits = !id.same(added[above].id);
        added.push_back({id, child, 0, 0});
        added_names.emplace_back(names[i]);
        if (!fits)
            return give_up();
        at = child;
    }

    drive.cut(keep);
    if (owned)
        drive.levels[keep - 1].handle = base;
    for (std::size_t i = 0; i < added.size(); ++i)
        drive.push(added_names[i], added[i].id, added[i].handle);
    return true;
}

// Makes an existing drive current, in the current directory it has, or at its root when that
// can no longer be reached; a drive whose root cannot be entered now changes nothing.
void select_drive(std::size_t index) {
    Drive& drive = drives[index];
    if (root_of(index) == kNoDir)
        return;
    if (drive.handle_at(drive.depth()) == kNoDir && !enter_directory(index, drive.names()))
        drive.cut(0);
    current = index;
}

bool drive_exists(std::size_t index) {
    return index <= os::kStandIn && drives[index].exists;
}

} // namespace

void start_drives() {
    for (Drive& drive : drives)
        drive.close();
    os::DrivesAtStart start;
    os::start_drives(start);
    for (std::size_t i = 0; i <= os::kStandIn; ++i) {
        os::DriveStart& found = start.drives[i];
        Drive& drive = drives[i];
        drive.exists = found.exists;
        drive.problem = std::move(found.problem);
        drive.root = found.root;
        drive.root_id = found.root_id;
        for (std::size_t level = 0; level < found.names.size(); ++level) {
            const bool last = level + 1 == found.names.size();
            drive.push(found.names[level], level < found.ids.size() ? found.ids[level] : DirId{},
                       last ? found.here : kNoDir);
        }
    }
    current = start.current;
    drives_started = true;
}

std::string drive_problem(char letter) {
    const std::size_t index = letter_index(letter);
    if (!drives_started || index >= os::kLetters || root_of(index) != kNoDir)
        return {};
    return drives[index].problem;
}

bool change_directory(std::string_view path) {
    if (!drives_started)
        return false;
    std::size_t index = current;
    if (path.size() >= 2 && path[1] == ':') {
        index = letter_index(path[0]);
        const bool exists = index < os::kLetters && drive_exists(index);
        if (path.size() == 2) {
            if (exists)
                select_drive(index);
            return true;
        }
        if (!exists)
            return false;
        path.remove_prefix(2);
    }
    if (path.empty() || !drive_exists(index))
        return false;
    std::vector<std::string_view> names = drives[index].names();
    if (!apply_path(path, names) || !enter_directory(index, names))
        return false;
    current = index;
    return true;
}

char current_drive() {
    return current < os::kLetters ? static_cast<char>('A' + current) : '\0';
}

std::string current_directory() {
    return drives_started ? drives[current].path : std::string();
}

bool current_identity(std::uint64_t& volume, std::uint64_t& file) {
    DirId id;
    if (!os::identify_directory(here(), id))
        return false;
    volume = id.volume;
    file = id.file;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Folders

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        id_ = other.id_;
        other.handle_ = os::kNoDir;
        other.id_ = FolderId{};
    }
    return *this;
}

bool Folder::open(const char* path, const char*& reason) {
    close();
    os::DirId id;
    handle_ = os::open_folder(os::as_host_names(), path, id, reason);
    id_ = handle_ != os::kNoDir ? id : FolderId{};
    return handle_ != os::kNoDir;
}

bool Folder::open(const Folder& parent, const char* name, const char*& reason) {
    close();
    os::DirId id;
    handle_ = os::open_folder(parent.handle_, name, id, reason);
    id_ = handle_ != os::kNoDir ? id : FolderId{};
    return handle_ != os::kNoDir;
}

void Folder::close() {
    if (handle_ != os::kNoDir)
        os::close_directory(handle_);
    handle_ = os::kNoDir;
    id_ = FolderId{};
}

bool Folder::is_open() const {
    return handle_ != os::kNoDir;
}

bool FolderList::open(const Folder& folder, const char*& reason) {
    close();
    os::Admission every;
    every.mask = kHidden | kSystem | kDirectory;
    every.kinds_only = true;
    listing_ = os::open_listing(folder.handle(), folder.id(), every);
    if (listing_ == nullptr)
        reason = os::listing_problem();
    return listing_ != nullptr;
}

bool FolderList::next(std::string_view& name, EntryKind& kind) {
    if (listing_ == nullptr)
        return false;
    for (;;) {
        const char* text;
        std::size_t length;
        if (!os::next_name(*listing_, text, length)) {
            close();
            return false;
        }
        if (length == 0 || is_dot_entry(text, length))
            continue;
        unsigned attributes = 0;
        if (!os::admit(*listing_, text, length, attributes))
            continue;
        name = std::string_view(text, length);
        kind = (attributes & kDirectory) != 0 ? EntryKind::directory : EntryKind::other;
        return true;
    }
}

void FolderList::close() {
    if (listing_ != nullptr)
        os::close_listing(listing_);
    listing_ = nullptr;
}

void refuse_own_output() {
    os::refuse_as_input(kNoFile);
}

namespace {

// The name a path comes to through the symbolic links at it, as far as they go (a dangling
// link's target included), a link relative to the directory that holds it.
std::string through_links(std::string_view path) {
    std::string name(path);
    constexpr int kMostLinks = 40;
    std::string target;
    for (int i = 0; i < kMostLinks && os::link_target(here(), name.c_str(), target) &&
                    !target.empty();
         ++i) {
        const std::string_view directory = directory_part(name);
        name = directory.empty() || target.front() == '/' ? target
                                                               : join_path(directory, target);
    }
    return name;
}

std::string directory_or_here(std::string_view path) {
    const std::string_view part = directory_part(path);
    return std::string(part.empty() ? std::string_view(".") : part);
}

} // namespace

bool can_take_name(std::string_view name, const char*& reason) {
    const std::string path(name);
    return os::name_fits(here(), path.c_str(), reason) &&
           os::may_replace(here(), path.c_str(), reason);
}

bool exists(std::string_view path) {
    FolderId id;
    return os::identify_entry(here(), std::string(path).c_str(), id);
}

bool same_output(std::string_view a, std::string_view b) {
    const std::string name_a = through_links(a), name_b = through_links(b);
    if (name_a == name_b)
        return true;
    FolderId id_a, id_b;
    const bool there_a = os::identify_entry(here(), name_a.c_str(), id_a);
    const bool there_b = os::identify_entry(here(), name_b.c_str(), id_b);
    if (there_a && there_b)
        return id_a.same(id_b);
    if (there_a || there_b || last_name(name_a) != last_name(name_b))
        return false;
    FolderId dir_a, dir_b;
    return os::identify_entry(here(), directory_or_here(name_a).c_str(), dir_a) &&
           os::identify_entry(here(), directory_or_here(name_b).c_str(), dir_b) &&
           dir_a.same(dir_b);
}

void OutputFile::refuse_as_input() const {
    if (handle_ != kNoFile)
        os::refuse_as_input(handle_);
}

bool err_is_terminal() {
    return os::is_terminal(os::Stream::err);
}

bool out_is_terminal() {
    return os::is_terminal(os::Stream::out);
}

} // namespace host
