// Standard output and standard error as text streams: buffering, line-end translation, and
// the end of the process. Writing to the host is host/posix/streams.cpp or
// host/windows/streams.cpp.
#include "streams.h"

#include "common.h"
#include "os.h"
#include "output.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

WriteFailureHandler write_failure_handler = nullptr;

// The one TextOut: standard output, whose line mode follows what it is set up on.
class StandardOutput : public TextOut {
public:
    StandardOutput() : TextOut(bytes_, kBlockSize) {}
    // Asks the host whether standard output is now a terminal, at start and after a
    // redirection.
    void follow_host() { line_mode_ = os::is_terminal(os::Stream::out); }
    bool line_mode() const { return line_mode_; }
    bool failed() const { return failed_; }

private:
    char bytes_[kBlockSize + kMaxReserve];
};

StandardOutput standard_output;

// Standard error is translated through a small local buffer and written piece by piece, so
// a message of any length goes out whole before err() returns.
constexpr std::size_t kErrChunk = 1024;

// A failure as it is told: the host's error, or "write error" where the host gave none.
Error told(const Error& reason) {
    return reason.kind != ErrorKind::none ? reason : Error{ErrorKind::io, "write error"};
}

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
    Error reason;
    if (file_ != nullptr) {
        if (!file_->write(reinterpret_cast<const unsigned char*>(data), size, reason)) {
            failed_ = true;
            if (on_failure_ != nullptr)
                on_failure_(told(reason));
        }
        return;
    }
    if (!os::write_all(os::Stream::out, data, size, reason)) {
        failed_ = true;
        if (write_failure_handler != nullptr)
            write_failure_handler(told(reason));
    }
}

void TextOut::write_blocks() {
    std::size_t done = 0;
    while (fill_ - done >= block_) {
        emit(buffer_ + done, block_);
        done += block_;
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
        const std::size_t room = block_ - fill_;
        const std::size_t n = std::min(room, size);
        std::memcpy(buffer_ + fill_, data, n);
        fill_ += n;
        data += n;
        size -= n;
        if (fill_ >= block_)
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
    Error reason;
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

void exit_on_write_failure(std::string_view what, const Error& reason, int status) {
    err({what, ": ", told(reason).text, "\n"});
    // What was written before the failure is the work done: it reaches standard output. A
    // failure of standard output itself has already stopped the stream, which drops this.
    standard_output.flush();
    exit_now(status);
}

int finish(int status) {
    standard_output.flush();
    Error reason;
    if (!os::close_stdout(reason) && !standard_output.failed() && write_failure_handler != nullptr)
        write_failure_handler(told(reason));
    return status;
}

void exit_now(int status) {
    os::exit_now(status);
}

bool redirect_stdout(const char* name) {
    standard_output.flush();
    if (!os::redirect_stdout(os::base_folder(), name))
        return false;
    standard_output.follow_host();
    return true;
}

void follow_standard_output() {
    standard_output.follow_host();
}

bool err_is_terminal() {
    return os::is_terminal(os::Stream::err);
}

bool out_is_terminal() {
    return os::is_terminal(os::Stream::out);
}

} // namespace host
