// A picture, or any file that a tool writes whole, written through a ByteSink into a
// host::OutputFile: under no name, or a temporary one, until it is complete, then under its own
// name at once, so that a reader never finds half a file there.
#pragma once

#include "png_writer.h"

#include "host/error.h"
#include "host/output.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace picture {

// The reason a file was not whole when its sink never failed: the compression did.
inline constexpr host::Error kCompressionFailed{host::ErrorKind::other, "zlib failed"};

// The sink of one file at a time; the first failure's reason is kept.
class FileSink final : public ByteSink {
public:
    // Each write goes to the file as it comes.
    FileSink() = default;
    // The bytes go to the file in blocks of block bytes (the last one shorter), whatever the
    // sizes of the writes: a host takes whole pages of a file faster than writes that end
    // inside them. A failure to write may then be told only by end(). A block of 0 bytes
    // writes each write as it comes.
    explicit FileSink(std::size_t block) : block_(block) {}

    // Starts the file that is to be name inside the folder at, which stays open until the file
    // is ended and no longer to be withdrawn: false, with the host's reason, when it cannot be
    // created.
    bool create(const host::Folder& at, std::string_view name, host::Error& reason);
    bool write(const unsigned char* data, std::size_t size) override;
    // Ends the file begun last: when whole, it takes its name; else it is removed. False, with
    // the reason, when it was not whole (the sink's failure, or kCompressionFailed when the
    // sink did not fail) or cannot take its name; nothing of it is left then.
    bool end(bool whole, host::Error& reason);
    // Removes the file that end() named, for a file that must not stand without another that
    // could not be written: false when the host refuses.
    bool withdraw() { return file_.withdraw(); }

private:
    // Writes the bytes held, if any.
    bool flush();

    host::OutputFile file_;
    host::Error reason_;
    // The bytes not yet written, fill_ of block_; made with the first write.
    std::size_t block_ = 0, fill_ = 0;
    std::unique_ptr<unsigned char[]> held_;
};

// Writes a file whole under name inside the folder at through draw(sink), which returns false
// when it fails: false, with the reason, when the file cannot be created, drawn or named, and
// nothing of it is left.
template <class Draw>
bool write_whole(FileSink& file, const host::Folder& at, std::string_view name, Draw&& draw,
                 host::Error& reason) {
    if (!file.create(at, name, reason))
        return false;
    const bool whole = draw(static_cast<ByteSink&>(file));
    return file.end(whole, reason);
}

} // namespace picture
