// Binary input: a file opened for reading as stored, through a buffer of the layer's own.
// The buffering is written once in host/input.cpp; opening and reading a file is the host's
// (host/posix/input.cpp, host/windows/input.cpp).
#pragma once

#include "files.h"
#include "folder.h"

#include <cstddef>
#include <cstdint>

namespace host {

// A file opened for reading as stored, read through a buffer of the layer's own. A relative
// name is found where the tool stands (host/start.h). Only an existing regular file opens
// (symbolic links followed): a directory, FIFO, socket or device fails like a missing file, so
// nothing can block on opening or reading. The file ends at the size it had when it was
// opened, so a file that grows meanwhile (even by the tool's own output) cannot make a read
// endless.
class InputFile {
public:
    static constexpr std::size_t kBufferSize = 65536;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool open(const char* name);
    // Opens the file name (or a relative host path) inside a folder held open; listed: the
    // kind that a listing of that folder gave the entry.
    bool open(const Folder& at, const char* name, EntryKind listed = EntryKind::other);
    // Why the last open failed (kNotRegularError for anything else that exists).
    const Error& problem() const { return problem_; }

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
    // Tells the buffer how many bytes the reader expects to take next: when the buffer must be
    // refilled for them, it asks the device for that many (at least kSmallestRequest, at most
    // the whole buffer) and doubles from there, so that a reader that seeks to read a few
    // fields copies little more than those. Lasts until the next refill or seek.
    void expect(std::size_t bytes);
    static constexpr std::size_t kSmallestRequest = 64;
    // The file's size when it was opened.
    std::int64_t size() const { return size_; }

    // Closes the file: 0, or -1 when the host reports an error.
    int close();

    // Whether the first read had to wait for the device (the host's cache did not hold the
    // file's first bytes), where the host can tell; the host was then asked to bring in up to
    // kAheadBytes of the file in one go.
    bool cold() const { return cold_; }
    static constexpr std::int64_t kAheadBytes = 1 << 20;

private:
    // Refills the buffer from the device; returns false on a device error.
    bool refill();

    unsigned char buffer_[kBufferSize];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t buffer_offset_ = 0;
    // The bytes the buffer held before a seek left them, [kept_offset_, + kept_end_) of the
    // file, until a refill replaces them; kept_end_ 0 when there are none.
    std::int64_t kept_offset_ = 0;
    std::size_t kept_end_ = 0;
    std::int64_t size_ = 0;
    // How much the next refill asks for: small right after opening or seeking, since a reader
    // that seeks often wants only a few fields there (or what expect() said), then growing to
    // the whole buffer.
    std::size_t next_request_ = 0;
    FileHandle handle_ = kNoFile;
    Error problem_;
    bool first_read_ = false;
    bool cold_ = false;

    bool open_at(std::intptr_t at, const char* name, bool listed_regular);
};

// Asks the host to bring the first bytes of the file name inside a folder (up to
// InputFile::kAheadBytes) into its cache, without waiting for them, so that reading it later
// waits less: for a walk that reads files one after another from a cold cache. The file is
// opened as InputFile::open() opens it (what would not open is left alone) and closed again.
void prefetch_input(const Folder& at, const char* name, EntryKind listed);

// From now on the file that standard output writes to, when it is a file, never opens as an
// InputFile: a run does not read the output it is writing.
void refuse_own_output();

} // namespace host
