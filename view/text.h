// The text of a page, written through a buffer of its own into a ByteSink: the pieces of HTML,
// numbers in decimal and strings as JSON that can stand inside a <script> element.
#pragma once

#include "picture/png_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace view {

class PageText {
public:
    explicit PageText(picture::ByteSink& sink);

    void text(std::string_view s) { bytes(s.data(), s.size()); }
    void bytes(const char* data, std::size_t size) {
        if (size > kBuffer - used_) {
            flush();
            if (size > kBuffer) {
                write(reinterpret_cast<const unsigned char*>(data), size);
                return;
            }
        }
        std::memcpy(buffer_.get() + used_, data, size);
        used_ += size;
    }
    // Room for at least n bytes (n at most 4096) at the end of the buffer; commit() takes what
    // was written there.
    char* reserve(std::size_t n) {
        if (kBuffer - used_ < n)
            flush();
        return buffer_.get() + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

    void number(std::int64_t v);
    // A JSON number, or null when there is none.
    void number_or_null(bool known, std::int64_t v) {
        if (known)
            number(v);
        else
            text("null");
    }
    void boolean(bool v) { text(v ? "true" : "false"); }
    // A JSON string of UTF-8 text: quotes, backslashes and control characters escaped, and
    // "<", ">" and "&" too, so that no "</script>" or "<!--" can end the element it stands in.
    void string(std::string_view s) {
        text("\"");
        string_piece(s);
        text("\"");
    }
    // A piece of a JSON string, between quotes the caller writes.
    void string_piece(std::string_view s);

    // Hands what is buffered to the sink.
    void flush();
    // Whether every byte so far reached the sink.
    bool ok() const { return ok_; }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 16;
    void write(const unsigned char* data, std::size_t size) {
        if (ok_ && !sink_.write(data, size))
            ok_ = false;
    }

    picture::ByteSink& sink_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

} // namespace view
