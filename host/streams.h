// The tools' text streams: standard output and standard error as DOS text streams (or as the
// host's own text), a text stream into a file written whole, and the process's end.
//
// Buffering and line-end translation are written once in host/streams.cpp; writing a stream
// is the host's (host/posix/streams.cpp, host/windows/streams.cpp).
#pragma once

#include "error.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace host {

class OutputFile;

// How the lines of a tool's text end: as DOS text, carriage return and line feed on every host
// (the report and the table, whose bytes are fixed), or as the host's own text, a line feed
// alone on POSIX and carriage return and line feed on Windows (the tools that no DOS original
// binds). DOS text unless a tool's main asks otherwise, before it writes anything; it holds for
// standard output, standard error and every FileText alike.
enum class LineEnds { dos, host };
void use_line_ends(LineEnds ends);

// Called when a write to standard output (or to the file it was redirected to) fails. It is
// given the host's error (its kind and wording). The tool's main installs it; it tells the failure
// and ends the process. When no handler is installed, or when it returns, the stream drops
// everything written afterwards.
//
// So a failed write of standard output ends the run from inside the stream, wherever the tool
// stands: a console tool has nothing left to do once its result cannot be written. What it
// implies for a file still being written (an OutputFile) is that it must never be left
// half-written under its name: such a file is nameless, or named by a temporary that the end
// of the process removes (exit_now), until it is committed whole.
using WriteFailureHandler = void (*)(const Error& reason);
void set_write_failure_handler(WriteFailureHandler handler);

// Writes out what standard output still holds and closes it, so that a failure at the very end
// is reported too (through the handler). Returns status unchanged; main ends with its result.
int finish(int status);

// Ends the process at once with status, without flushing standard output.
[[noreturn]] void exit_now(int status);

// ---------------------------------------------------------------------------------------------
// Text streams

// Standard output as a text stream: each line feed goes out as the line end that
// use_line_ends() chose (carriage return and line feed, unless a tool asks for the host's),
// every other byte as it is. The stream decides by itself when it goes out: in blocks of
// kBlockSize bytes and at the end; when standard output is a terminal also at every line end,
// and before anything is written to standard error, so that a person sees what DOS showed, in
// its order, without a write per print. Its one object is out(). A FileText goes out in
// blocks of kFileBlockSize.
class TextOut {
public:
    static constexpr std::size_t kBlockSize = 16384;
    static constexpr std::size_t kFileBlockSize = 65536;
    // The longest piece that reserve<N>() hands out.
    static constexpr std::size_t kMaxReserve = 64;

    // Appends text, turning each line feed into the stream's line end.
    void text(std::string_view s);
    // Appends text that holds no line feed.
    void plain(const char* data, std::size_t size) {
        if (size <= block_ + kMaxReserve - fill_) {
            std::memcpy(buffer_ + fill_, data, size);
            fill_ += size;
            if (fill_ >= block_)
                write_blocks();
        } else {
            plain_slow(data, size);
        }
    }
    void plain(std::string_view s) { plain(s.data(), s.size()); }
    void byte(char c) {
        if (c == '\n') {
            newline();
            return;
        }
        buffer_[fill_++] = c;
        if (fill_ >= block_)
            write_blocks();
    }
    // A line end: carriage return and line feed, or the host's own.
    void newline() {
        if (crlf_)
            buffer_[fill_++] = '\r';
        buffer_[fill_++] = '\n';
        if (line_mode_)
            flush();
        else if (fill_ >= block_)
            write_blocks();
    }
    // Room for N bytes without a line feed; commit() says how many were used. N is checked
    // against the room the buffer keeps behind a block when the program is built, so that no
    // caller can ask for more and the hot path pays nothing for the check.
    template <std::size_t N> char* reserve() {
        static_assert(N <= kMaxReserve, "more than the stream's room for one piece");
        return buffer_ + fill_;
    }
    void commit(char* end) {
        fill_ = static_cast<std::size_t>(end - buffer_);
        if (fill_ >= block_)
            write_blocks();
    }
    // Writes out everything buffered.
    void flush();
    // Whether lines end with carriage return and line feed (use_line_ends()).
    static bool crlf() { return crlf_; }

protected:
    // Standard output is set up, and redirected, in host/streams.cpp; it sets these. The
    // buffer holds block bytes and kMaxReserve behind them.
    TextOut(char* buffer, std::size_t block) : buffer_(buffer), block_(block) {}
    ~TextOut() = default;
    // Whether the stream goes out at every line end (a terminal).
    bool line_mode_ = false;
    // Whether a write has failed: everything written afterwards is dropped.
    bool failed_ = false;
    // Where a FileText goes instead of standard output, and what it calls when a write fails.
    OutputFile* file_ = nullptr;
    WriteFailureHandler on_failure_ = nullptr;

private:
    friend void use_line_ends(LineEnds ends);

    void write_blocks();
    void plain_slow(const char* data, std::size_t size);
    void emit(const char* data, std::size_t size);

    // Whether a line ends with carriage return and line feed: the same for every stream.
    static inline bool crlf_ = true;

    char* buffer_;
    std::size_t block_;
    std::size_t fill_ = 0;
};

// The process's standard output.
TextOut& out();

// A text stream like standard output into a file written whole (an OutputFile): the same
// line ends, in blocks of kFileBlockSize, never line by line. A failed write calls on_failure with the host's
// reason, which must end the process (or the stream drops everything written afterwards);
// committing the file is the caller's, after flush().
namespace streams_detail {
// The buffer of a FileText, made before the stream that writes into it.
struct FileBuffer {
    std::unique_ptr<char[]> bytes{new char[TextOut::kFileBlockSize + TextOut::kMaxReserve]};
};
} // namespace streams_detail

// Blocks four times those of standard output: a table of hundreds of megabytes in a quarter of
// the writes.
class FileText : private streams_detail::FileBuffer, public TextOut {
public:
    FileText(OutputFile& file, WriteFailureHandler on_failure)
        : TextOut(bytes.get(), kFileBlockSize) {
        file_ = &file;
        on_failure_ = on_failure;
    }
    FileText(const FileText&) = delete;
    FileText& operator=(const FileText&) = delete;
    ~FileText() = default;
};

// Whether standard error, or standard output, is a terminal: where a tool may show progress
// in place, and where it should not.
bool err_is_terminal();
bool out_is_terminal();

// Writes a message to standard error, unbuffered: each line feed as the chosen line end, and
// the whole message written before the call returns. On a terminal, standard output
// goes out first. Failures of standard error are ignored and never end the tool: there is
// nowhere left to report them, and the table or the report is the result.
void err(std::string_view message);
// Writes the pieces one after another as one message, as err() writes the text they make.
void err(std::initializer_list<std::string_view> pieces);

// Tells on standard error, as one message, what could not be written and the host's reason
// ("WHAT: REASON" and a line end; "write error" when no reason is known), writes out what
// standard output holds (the lines of the work already done), and ends the process at once
// with status: how a tool ends when its result cannot be written.
[[noreturn]] void exit_on_write_failure(std::string_view what, const Error& reason, int status);

// Redirects standard output to the file name where the tool stands (host/start.h), created if
// absent and emptied if present. Returns false when the file cannot be created or opened for
// writing; standard output is then unchanged. From then on that file never opens as an
// InputFile: a run does not read the output it is writing.
bool redirect_stdout(const char* name);

} // namespace host
