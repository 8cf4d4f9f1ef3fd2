// Binary input through the layer's own buffer; opening and reading the file is the host's.
#include "input.h"

#include "folder.h"
#include "os.h"

#include <algorithm>
#include <cstring>

namespace host {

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
    return open_at(os::base_folder(), name, false);
}

bool InputFile::open(const Folder& at, const char* name, EntryKind listed) {
    return open_at(at.handle(), name, listed == EntryKind::regular);
}

bool InputFile::open_at(std::intptr_t at, const char* name, bool listed_regular) {
    if (handle_ != kNoFile)
        close();
    problem_ = Error{};
    handle_ = os::open_input(at, name, listed_regular, size_, problem_);
    pos_ = end_ = kept_end_ = 0;
    buffer_offset_ = 0;
    next_request_ = kFirstRequest;
    first_read_ = true;
    cold_ = false;
    return handle_ != kNoFile;
}

bool InputFile::refill() {
    buffer_offset_ += static_cast<std::int64_t>(end_);
    pos_ = end_ = 0;
    kept_end_ = 0;
    // Nothing past the size at opening is read: what was added since is not this file's.
    if (buffer_offset_ >= size_)
        return true;
    const std::size_t ask = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(next_request_), size_ - buffer_offset_));
    long got;
    if (first_read_) {
        first_read_ = false;
        got = os::read_input_first(handle_, buffer_, ask, buffer_offset_,
                                   std::min(kAheadBytes, size_ - buffer_offset_), cold_);
    } else {
        got = os::read_input(handle_, buffer_, ask, buffer_offset_);
    }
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
    // So is one inside the bytes that the buffer held before the last seek away from them,
    // which no refill has replaced yet: a reader that looks ahead and comes back reads them
    // once.
    if (kept_end_ != 0 && offset >= kept_offset_ &&
        offset <= kept_offset_ + static_cast<std::int64_t>(kept_end_)) {
        buffer_offset_ = kept_offset_;
        end_ = kept_end_;
        kept_end_ = 0;
        pos_ = static_cast<std::size_t>(offset - buffer_offset_);
        return true;
    }
    if (end_ != 0) {
        kept_offset_ = buffer_offset_;
        kept_end_ = end_;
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

void InputFile::expect(std::size_t bytes) {
    next_request_ = std::clamp(bytes, kSmallestRequest, kBufferSize);
}

int InputFile::close() {
    if (handle_ == kNoFile)
        return -1;
    const int result = os::close_input(handle_);
    handle_ = kNoFile;
    return result;
}

void prefetch_input(const Folder& at, const char* name, EntryKind listed) {
    std::int64_t size = 0;
    Error reason;
    const FileHandle handle =
        os::open_input(at.handle(), name, listed == EntryKind::regular, size, reason);
    if (handle == kNoFile)
        return;
    os::advise_input(handle, 0, std::min(InputFile::kAheadBytes, size));
    os::close_input(handle);
}

void refuse_own_output() {
    os::refuse_as_input(kNoFile);
}

} // namespace host
