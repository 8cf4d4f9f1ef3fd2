// The one seam between the tools and the operating system.
//
// The tools were made for DOS: they print through DOS text streams, read files in binary mode,
// change drives and directories, and search directories by pattern and attribute mask. This
// header gives them exactly those services. Everything in it that does not depend on the host
// (stream buffering, line-end translation, input buffering, pattern matching, response files)
// is implemented once in host/common.cpp; what does (writing a stream, opening and reading a
// file, drives, directory searches) lives in one folder per host, host/posix/ for now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// ---------------------------------------------------------------------------------------------
// Process

// Reads what the host provides at start: the command line's response files, whether standard
// output is a terminal, and (for the directory services) the drive map and the current drive.
// Before anything else it makes the process fit to run whatever it was given: descriptors or
// handles of closed standard streams cannot be taken by anything the layer opens, and a failing
// standard error or a file-size limit cannot end the process by a signal.
// Returns the arguments, the program's name first, with every `@name` naming an existing
// regular file replaced by the words in that file. Only the first `used` arguments after the
// program's name are kept: a tool asks for what it can use, so that a response file of any
// size costs no memory for the words it would ignore.
std::vector<std::string> start(int argc, char** argv, std::size_t used);

// Called when a write to standard output (or to the file it was redirected to) fails. It is
// given the host's wording of the reason. The tool's main installs it; it tells the failure and
// ends the process. When no handler is installed, or when it returns, the stream drops
// everything written afterwards.
using WriteFailureHandler = void (*)(const char* reason);
void set_write_failure_handler(WriteFailureHandler handler);

// Writes out what standard output still holds and closes it, so that a failure at the very end
// is reported too (through the handler). Returns status unchanged; main ends with its result.
int finish(int status);

// Ends the process at once with status, without flushing standard output.
[[noreturn]] void exit_now(int status);

// ---------------------------------------------------------------------------------------------
// Text streams

// Standard output as a DOS text stream: each line feed goes out as carriage return and line
// feed, every other byte as it is. The stream goes out in blocks of kBlockSize bytes and at the
// end; when standard output is a terminal it also goes out at every line end, and before
// anything is written to standard error, so that a person sees what DOS showed, in its order,
// without a write per print.
class TextOut {
public:
    static constexpr std::size_t kBlockSize = 16384;
    // The longest piece reserve() hands out in one call.
    static constexpr std::size_t kMaxReserve = 64;

    // Appends text, turning each line feed into carriage return and line feed.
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
    // A line end: carriage return and line feed.
    void newline() {
        buffer_[fill_++] = '\r';
        buffer_[fill_++] = '\n';
        if (line_mode_)
            flush();
        else if (fill_ >= kBlockSize)
            write_blocks();
    }
    // Room for at most kMaxReserve bytes without a line feed; commit() says how many were used.
    char* reserve() { return buffer_ + fill_; }
    void commit(char* end) {
        fill_ = static_cast<std::size_t>(end - buffer_);
        if (fill_ >= kBlockSize)
            write_blocks();
    }
    // Marks the end of one print. The stream decides by itself when it goes out, so this
    // asks for nothing more; it stays for callers that mark their prints.
    void end_print() {}
    // Writes out everything buffered.
    void flush();

    bool failed() const { return failed_; }

    // Used when standard output is set up: whether it goes out at every line end (a terminal).
    void set_line_mode(bool line_mode) { line_mode_ = line_mode; }
    bool line_mode() const { return line_mode_; }

private:
    void write_blocks();
    void plain_slow(const char* data, std::size_t size);
    void emit(const char* data, std::size_t size);

    char buffer_[kBlockSize + kMaxReserve];
    std::size_t fill_ = 0;
    bool line_mode_ = false;
    bool failed_ = false;
};

// The process's standard output.
TextOut& out();

// Writes a message to standard error, unbuffered: each line feed as carriage return and line
// feed, and the whole message written before the call returns. On a terminal, standard output
// goes out first. Failures of standard error are ignored and never end the tool: there is
// nowhere left to report them, and the table or the report is the result.
void err(std::string_view message);

// Redirects standard output to the file name in the current directory, created if absent and
// emptied if present. Returns false when the file cannot be created or opened for writing;
// standard output is then unchanged. From then on that file never opens as an InputFile: a
// run does not read the output it is writing.
bool redirect_stdout(const char* name);

// ---------------------------------------------------------------------------------------------
// Binary input

// A file opened for reading as stored, read through a buffer of the layer's own. Only an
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
    bool is_open() const { return handle_ >= 0; }

    // Bytes already in the buffer, readable without touching the device.
    std::size_t buffered() const { return end_ - pos_; }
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
    long handle_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Binary output

// A file that is written under a temporary name in the directory of its final name and gets
// that name only once it is complete: no reader ever finds a partial file under the final name,
// and a failure leaves nothing behind. The file is created for this process alone (an existing
// file of the temporary name is never touched) with the permissions new files get.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file neither committed nor discarded is discarded.
    ~OutputFile();

    // Creates the file under a temporary name beside final_name. False, with the host's
    // wording of the reason, when it cannot be created.
    bool create(std::string_view final_name, const char*& reason);
    // Writes all of data. False, with the reason, when the host refuses (a full disk, a file
    // size limit); the caller then discards the file.
    bool write(const unsigned char* data, std::size_t size, const char*& reason);
    // Closes the file and gives it its final name, replacing what had that name. False, with
    // the reason, when closing or renaming fails; the temporary file is then removed.
    bool commit(const char*& reason);
    // Closes the file and removes it.
    void discard();

    // The temporary name while the file is open.
    const std::string& temporary_name() const { return temporary_name_; }

private:
    std::string final_name_;
    std::string temporary_name_;
    long handle_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Drives and directories

// Changes directory by the DOS rules: a path whose second character is a colon names a drive
// by its first character, in either case; a drive and colon alone only selects that drive
// (when it exists) and reports success; any other path changes the current directory of the
// drive it names, or of the current drive, and on success a named drive becomes current.
// Backslash and slash both separate names; "." and ".." are resolved on the path as entered and
// never climb above the drive's root. A failure changes nothing and returns false.
bool change_directory(std::string_view path);

// The current drive's letter ('A' to 'Z'), or '\0' when the current drive is the stand-in for
// a start directory that no drive holds.
char current_drive();
// The current directory of the current drive below its root, names joined by backslashes, no
// leading or trailing backslash ("" at the root).
std::string current_directory();

// Attribute bits, as DOS gives them.
inline constexpr unsigned kReadOnly = 1;
inline constexpr unsigned kHidden = 2;
inline constexpr unsigned kSystem = 4;
inline constexpr unsigned kDirectory = 16;
inline constexpr unsigned kArchive = 32;

struct DirEntry {
    static constexpr std::size_t kMaxName = 255;
    char name[kMaxName + 1];
    std::size_t length;
    unsigned attributes;
    std::string_view view() const { return {name, length}; }
};

// A directory search of the directory that is current when first() is called. Each search
// keeps a state of its own, untouched by other searches and by later changes of directory.
// Entries come in the host's own order. Ordinary entries always match the mask; hidden, system
// and directory entries only when their bit is in it.
class DirSearch {
public:
    DirSearch() = default;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;
    ~DirSearch();

    // Starts the search and yields its first entry; false when there is none.
    bool first(std::string_view pattern, unsigned mask, DirEntry& entry);
    // Starts a search for directories only: it yields the directories that first(pattern,
    // mask | kDirectory) would yield, in the same order, and reads no attribute of any other
    // entry. next() goes on likewise.
    bool first_directory(std::string_view pattern, unsigned mask, DirEntry& entry);
    // Yields the next entry; false when there is no more (the search then releases its state).
    bool next(DirEntry& entry);

private:
    // What every host shares: setting the pattern and mask up (false for a pattern longer
    // than any name, which finds nothing), testing a name against the pattern, and handing an
    // entry on unless its attributes exclude it.
    bool start(std::string_view pattern, unsigned mask, bool directories_only);
    bool matches(std::string_view name) const;
    // Whether attributes keep an entry from being handed on. Attributes read later only add
    // bits, so an entry already excluded by what the listing tells needs nothing more read.
    bool excluded(unsigned attributes) const;
    bool hand_on(std::string_view name, unsigned attributes, DirEntry& entry) const;
    void release();

    void* stream_ = nullptr;
    char pattern_[DirEntry::kMaxName + 1] = {};
    std::size_t pattern_length_ = 0;
    unsigned mask_ = 0;
    bool directories_only_ = false;
};

// DOS wildcard matching, blind to case: '*' matches any run of characters, '?' exactly one,
// and "*.*" matches every name.
bool match_pattern(std::string_view pattern, std::string_view name);

// Splits the text of a response file into words: blanks, tabs and line ends separate words,
// double quotes group a word and are removed. The text may come in pieces of any size; a word
// longer than kMaxWord bytes keeps its first kMaxWord bytes, so memory stays flat.
class ResponseWords {
public:
    // Linux takes no longer word on a command line, and no host path is as long.
    static constexpr std::size_t kMaxWord = 128 * 1024;

    // Splits the next piece of text; each word completed is handed to take(word).
    template <class Take> void feed(std::string_view piece, Take&& take) {
        for (const char c : piece) {
            if (c == '"') {
                quoted_ = !quoted_;
                in_word_ = true;
            } else if (!quoted_ && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
                if (in_word_)
                    take(word_);
                word_.clear();
                in_word_ = false;
            } else {
                if (word_.size() < kMaxWord)
                    word_.push_back(c);
                in_word_ = true;
            }
        }
    }
    // The end of the text: a word still open is complete.
    template <class Take> void finish(Take&& take) {
        if (in_word_)
            take(word_);
        word_.clear();
        in_word_ = quoted_ = false;
    }

private:
    std::string word_;
    bool in_word_ = false;
    bool quoted_ = false;
};

// The words of a whole response file's text, split as ResponseWords does.
std::vector<std::string> split_response_words(std::string_view text);

} // namespace host
