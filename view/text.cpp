/*
 * Holds the longer parts of PageText: numbers are rendered straight into the buffer, strings are
 * escaped in runs, and flush empties the buffer into the sink.
 */
#include "text.h"

#include "layout/render.h"

namespace view {

PageText::PageText(picture::ByteSink& sink)
    : sink_(sink), buffer_(std::make_unique<char[]>(kBuffer)) {}

void PageText::number(std::int64_t v) {
    // put_dec returns the end of what it wrote, from which commit sets the new fill.
    commit(ds1::put_dec(reserve(ds1::kMaxRendered), v));
}

void PageText::string_piece(std::string_view s) {
    constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&')
            continue;
        bytes(s.data() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            const char pair[2] = {'\\', static_cast<char>(c)};
            bytes(pair, 2);
        } else {
            const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            bytes(code, 6);
        }
    }
    bytes(s.data() + plain, s.size() - plain);
}

void PageText::flush() {
    if (used_ != 0)
        write(reinterpret_cast<const unsigned char*>(buffer_.get()), used_);
    used_ = 0;
}

} // namespace view
