// The host layer's code that is the same on every host: stream buffering and line-end
// translation, input buffering, output under a temporary name, DOS wildcard matching and
// response files.
#include "os.h"
#include "streams.h"
#include "dirs.h"
#include "position.h"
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
    for (const std::string_view piece : pieces) {
        for (const char c : piece) {
            if (c == '\n')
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

bool redirect_stdout(const char* name) {
    standard_output.flush();
    if (!os::redirect_stdout(name))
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
    if (handle_ != kNoFile)
        close();
    handle_ = os::open_input(name, size_);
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

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::create(std::string_view final_name, const char*& reason) {
    discard();
    final_name_.assign(final_name);
    // The final name with ".<process>-<n>.tmp" behind it: in the same directory, so that the
    // rename stays on one file system, and unlike any name another run would pick at the same
    // time. A name that is taken all the same is passed over.
    const std::string stem = final_name_ + "." + std::to_string(os::process_id()) + "-";
    constexpr int kTries = 100;
    for (int n = 0; n < kTries; ++n) {
        temporary_name_ = stem + std::to_string(n) + ".tmp";
        bool exists = false;
        handle_ = os::create_output(temporary_name_.c_str(), exists, reason);
        if (handle_ != kNoFile) {
            os::remove_on_interrupt(temporary_name_.c_str());
            return true;
        }
        if (!exists)
            break;
    }
    temporary_name_.clear();
    return false;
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
    const FileHandle handle = handle_;
    handle_ = kNoFile;
    const bool named = os::close_output(handle, reason) &&
                       os::rename_replacing(temporary_name_.c_str(), final_name_.c_str(), reason);
    if (!named)
        os::remove_file(temporary_name_.c_str());
    os::remove_on_interrupt(nullptr);
    temporary_name_.clear();
    return named;
}

void OutputFile::discard() {
    if (handle_ != kNoFile) {
        const char* ignored = nullptr;
        os::close_output(handle_, ignored);
        handle_ = kNoFile;
    }
    if (!temporary_name_.empty()) {
        os::remove_file(temporary_name_.c_str());
        os::remove_on_interrupt(nullptr);
        temporary_name_.clear();
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

unsigned char fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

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
    listing_ = os::open_listing(admission);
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
        if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))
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
                   (pattern[p] == '?' || fold(static_cast<unsigned char>(pattern[p])) ==
                                             fold(static_cast<unsigned char>(name[n])))) {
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
    os::start_directories();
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

// ---------------------------------------------------------------------------------------------

namespace {

// A drive letter's index in either case; past every drive for any other character.
std::size_t letter_index(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<std::size_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<std::size_t>(c - 'a');
    return os::kLetters + 1;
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

} // namespace

bool change_directory(std::string_view path) {
    std::size_t index = os::current_drive_index();
    if (path.size() >= 2 && path[1] == ':') {
        index = letter_index(path[0]);
        const bool exists = index < os::kLetters && os::drive_exists(index);
        if (path.size() == 2) {
            if (exists)
                os::select_drive(index);
            return true;
        }
        if (!exists)
            return false;
        path.remove_prefix(2);
    }
    if (path.empty() || !os::drive_exists(index))
        return false;
    std::vector<std::string_view> names;
    os::drive_names(index, names);
    return apply_path(path, names) && os::enter_directory(index, names);
}

char current_drive() {
    const std::size_t index = os::current_drive_index();
    return index < os::kLetters ? static_cast<char>('A' + index) : '\0';
}

std::string current_directory() {
    std::vector<std::string_view> names;
    os::drive_names(os::current_drive_index(), names);
    std::string path;
    for (const std::string_view name : names) {
        if (!path.empty())
            path.push_back('\\');
        path.append(name);
    }
    return path;
}

} // namespace host
