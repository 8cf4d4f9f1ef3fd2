// A picture, or any file that a tool writes whole, written through a ByteSink into a
// host::OutputFile: under no name, or a temporary one, until it is complete, then under its own
// name at once, so that a reader never finds half a file there.
#pragma once

#include "png_writer.h"

#include "host/error.h"
#include "host/output.h"

#include <cstddef>
#include <string_view>

namespace picture {

// The reason a file was not whole when its sink never failed: the compression did.
inline constexpr host::Error kCompressionFailed{host::ErrorKind::other, "zlib failed"};

// The sink of one file at a time; the first failure's reason is kept.
class FileSink final : public ByteSink {
public:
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
    host::OutputFile file_;
    host::Error reason_;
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
