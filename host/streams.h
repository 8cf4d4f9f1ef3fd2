// The tools' streams and files: the process's start and end, standard output and standard
// error as DOS text streams, binary input, and binary output under a temporary name.
//
// The tools were made for DOS: they print through DOS text streams and read files in binary
// mode. This header gives them exactly those services; host/dirs.h gives them the drives,
// directories and searches. What does not depend on the host (stream buffering, line-end
// translation, input buffering, response files) is implemented once in host/common.cpp; what
// does (writing a stream, opening, reading and writing a file) lives in one folder per host,
// host/posix/ and host/windows/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class Folder;
class OutputFile;

// An open file of the host as the layer holds it: a POSIX descriptor or a Windows handle,
// either of which an std::intptr_t holds by definition; kNoFile when none is open.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// ---------------------------------------------------------------------------------------------
// Process

// Reads what the host provides at start: the command line's response files and whether
// standard output is a terminal (a tool that uses drives sets them up after this, with
// start_drives() of host/dirs.h). Before anything else it makes the process fit to run
// whatever it was given: descriptors or handles of closed standard streams cannot be taken by
// anything the layer opens, and a failing standard error or a file-size limit cannot end the
// process by a signal.
// Returns the arguments, the program's name first, with every `@name` naming an existing
// regular file replaced by the words in that file. Only the first `used` arguments after the
// program's name are kept: a tool asks for what it can use, so that a response file of any
// size costs no memory for the words it would ignore.
std::vector<std::string> start(int argc, char** argv, std::size_t used);

// What a command line of one word asks for instead of the tool's work: --help (or -h), or
// --version. Only the word typed as the one argument counts: a response file cannot make it,
// and beside other words it is whatever the tool makes of it.
enum class Request { work, help, version };
Request sole_request(int argc, char** argv);

// How the lines of a tool's text end: as DOS text, carriage return and line feed on every host
// (the report and the table, whose bytes are fixed), or as the host's own text, a line feed
// alone on POSIX and carriage return and line feed on Windows (the tools that no DOS original
// binds). DOS text unless a tool's main asks otherwise, before it writes anything; it holds for
// standard output, standard error and every FileText alike.
enum class LineEnds { dos, host };
void use_line_ends(LineEnds ends);

// Called when a write to standard output (or to the file it was redirected to) fails. It is
// given the host's wording of the reason. The tool's main installs it; it tells the failure and
// ends the process. When no handler is installed, or when it returns, the stream drops
// everything written afterwards.
//
// So a failed write of standard output ends the run from inside the stream, wherever the tool
// stands: a console tool has nothing left to do once its result cannot be written. What it
// implies for a file still being written (an OutputFile) is that it must never be left
// half-written under its name: such a file is nameless, or named by a temporary that the end
// of the process removes (exit_now), until it is committed whole.
using WriteFailureHandler = void (*)(const char* reason);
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
// its order, without a write per print. Its one object is out().
class TextOut {
public:
    static constexpr std::size_t kBlockSize = 16384;
    // The longest piece that reserve<N>() hands out.
    static constexpr std::size_t kMaxReserve = 64;

    // Appends text, turning each line feed into the stream's line end.
    void text(std::string_view s);
    // Appends text that holds no line feed.
    void plain(const char* data, std::size_t size) {
        if (size <= kBlockSize + kMaxReserve - fill_) {
            std::memcpy(buffer_ + fill_, data, size);
            fill_ += size;
            if (fill_ >= kBlockSize)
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
        if (fill_ >= kBlockSize)
            write_blocks();
    }
    // A line end: carriage return and line feed, or the host's own.
    void newline() {
        if (crlf_)
            buffer_[fill_++] = '\r';
        buffer_[fill_++] = '\n';
        if (line_mode_)
            flush();
        else if (fill_ >= kBlockSize)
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
        if (fill_ >= kBlockSize)
            write_blocks();
    }
    // Writes out everything buffered.
    void flush();
    // Whether lines end with carriage return and line feed (use_line_ends()).
    static bool crlf() { return crlf_; }

protected:
    // Standard output is set up, and redirected, in host/common.cpp; it sets these.
    TextOut() = default;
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

    char buffer_[kBlockSize + kMaxReserve];
    std::size_t fill_ = 0;
};

// The process's standard output.
TextOut& out();

// A text stream like standard output into a file written whole (an OutputFile): the same
// line ends and blocks, never line by line. A failed write calls on_failure with the host's
// reason, which must end the process (or the stream drops everything written afterwards);
// committing the file is the caller's, after flush().
class FileText : public TextOut {
public:
    FileText(OutputFile& file, WriteFailureHandler on_failure) {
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
[[noreturn]] void exit_on_write_failure(std::string_view what, const char* reason, int status);

// Redirects standard output to the file name in the current directory (the current drive's,
// once drives are set up), created if absent and emptied if present. Returns false when the file cannot be created or opened for writing;
// standard output is then unchanged. From then on that file never opens as an InputFile: a
// run does not read the output it is writing.
bool redirect_stdout(const char* name);

// ---------------------------------------------------------------------------------------------
// Binary input

// The reason a file that exists is refused as an input (or as a name to replace with an
// output): it is no regular file (a directory, FIFO, socket or device).
inline constexpr const char* kNotRegular = "not a regular file";

// A file opened for reading as stored, read through a buffer of the layer's own. A relative
// name is found in the current directory (the current drive's, once drives are set up). Only an
// existing regular file opens (symbolic links followed): a directory, FIFO, socket or device
// fails like a missing file, so nothing can block on opening or reading. The file ends at the
// size it had when it was opened, so a file that grows meanwhile (even by the tool's own
// output) cannot make a read endless.
class InputFile {
public:
    static constexpr std::size_t kBufferSize = 65536;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool open(const char* name);
    // Opens the file name (or a relative host path) inside a folder held open.
    bool open(const Folder& at, const char* name);
    // Why the last open failed, in the host's words (kNotRegular for anything else that
    // exists).
    const char* problem() const { return problem_; }

    // Bytes already in the buffer, readable without touching the device.
    std::size_t buffered() const { return end_ - pos_; }
    // The next byte in the buffer, and those after it up to buffered(), left there.
    const unsigned char* peek() const { return buffer_ + pos_; }
    // Takes n bytes out of the buffer; n must not exceed buffered().
    const unsigned char* take(std::size_t n) {
        const unsigned char* p = buffer_ + pos_;
        pos_ += n;
        return p;
    }

    // Reads up to size bytes into dst and returns how many it delivered. Fewer come back at
    // the end of the file, or when the device reports an error; then device_error is set and
    // the next read tries the device again.
    std::size_t read(unsigned char* dst, std::size_t size, bool& device_error);

    // Offset of the next byte a read delivers.
    std::int64_t tell() const { return buffer_offset_ + static_cast<std::int64_t>(pos_); }
    // Makes offset the next byte to read; false (and nothing changed) for a negative offset.
    bool seek(std::int64_t offset);
    // The file's size when it was opened.
    std::int64_t size() const { return size_; }

    // Closes the file: 0, or -1 when the host reports an error.
    int close();

private:
    // Refills the buffer from the device; returns false on a device error.
    bool refill();

    unsigned char buffer_[kBufferSize];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t buffer_offset_ = 0;
    std::int64_t size_ = 0;
    // How much the next refill asks for: small right after opening or seeking, since a reader
    // that seeks often wants only a few fields there, then growing to the whole buffer.
    std::size_t next_request_ = 0;
    FileHandle handle_ = kNoFile;
    const char* problem_ = "";

    bool open_at(std::intptr_t at, const char* name);
};

// ---------------------------------------------------------------------------------------------
// Binary output

// A file that gets its name only once it is complete: no reader ever finds a partial file under
// the final name, what stood there is replaced at once, and a failure leaves nothing behind.
// Where the host can, the file has no name at all while it is written (on Linux, O_TMPFILE),
// so that not even a process killed outright leaves anything; elsewhere it is written under a
// short temporary name in the same directory, never longer than the final name, which a signal
// or an early end of the process removes. The file is created for this process alone (an
// existing file is never touched before the commit) with the permissions new files get. Only a
// regular file or a symbolic link (the link, not what it points to) is replaced: a device, a
// FIFO, a socket or a folder at the name is refused ("not a regular file"), when the file is
// created and again when it is committed, so that not even root replaces /dev/null.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file neither committed nor discarded is discarded.
    ~OutputFile();

    // Creates the file that is to be final_name, a host path (relative to the current
    // directory). False, with the host's wording of the reason, when it cannot be created.
    bool create(std::string_view final_name, const char*& reason);
    // Writes all of data. False, with the reason, when the host refuses (a full disk, a file
    // size limit); the caller then discards the file.
    bool write(const unsigned char* data, std::size_t size, const char*& reason);
    // Closes the file and gives it its final name, replacing what had that name. False, with
    // the reason, when closing or renaming fails; the temporary file is then removed.
    bool commit(const char*& reason);
    // Closes the file and removes it.
    void discard();
    // Removes the file that commit() named, for a file that must not stand without another
    // that could not be written: false when the host refuses.
    bool withdraw();
    // From now on the file being written never opens as an InputFile: a run does not read
    // the output it is writing.
    void refuse_as_input() const;

private:
    // Makes a temporary name beside final_name_ and creates the file under it (named_ when it
    // is written under that name), or links the nameless file there; false with the reason.
    bool make_temporary(bool link_unnamed, const char*& reason);
    // Lets go of the temporary name: removed when remove is set.
    void drop_temporary(bool remove);

    std::string final_name_;
    std::string temporary_name_;
    FileHandle handle_ = kNoFile;
    // Whether the open file has no name yet.
    bool unnamed_ = false;
    // The slot that holds temporary_name_ for removal at an early end, or -1.
    int slot_ = -1;
};

// Whether a file written whole can take the name: the last name fits the host's limit in its
// directory, and nothing stands there that must never be replaced (a device, a FIFO, a socket or
// a directory). False with the host's wording of the reason. Known before anything is written.
bool can_take_name(std::string_view name, const char*& reason);

// Whether something stands at the host path (links followed).
bool exists(std::string_view path);

// Whether two names that a run writes files to would be one file, so that one would replace the
// other: the same name, one file where both exist (by the host's identity, links followed), or
// the same last name in the same directory where they do not.
bool same_output(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------------------------
// Host paths: names given on a command line, split and joined by the host's own rules. On
// POSIX a backslash is a byte of a name and only the slash separates; on Windows both
// separate, and a drive prefix "X:" is no part of a name.

// The last name of a host path: "maps/town1.ds1" gives "town1.ds1".
std::string_view last_name(std::string_view path);
// The last name without its extension: "maps/town1.ds1" gives "town1" (a name that begins with
// its only full stop keeps it).
std::string_view name_stem(std::string_view path);
// What comes before the last name, without the separators that end it: "maps//town1.ds1"
// gives "maps", "/town1.ds1" gives "/", and "town1.ds1" gives "" (on Windows "C:\\x" gives
// "C:\\", a drive's root).
std::string_view directory_part(std::string_view path);
// The host path of name inside directory (empty: the current directory).
std::string join_path(std::string_view directory, std::string_view name);

} // namespace host
