// How every data output carries the bytes of a name or a path as text: one rule, so that a
// name read from one tool's output joins with the same name read from another's.
//
// Names and paths are raw bytes. They are carried without loss in valid UTF-8: every byte that
// is part of a well-formed UTF-8 sequence stays as it is, except "%", "|", the control bytes
// 0x01 to 0x1F and 0x7F, which become "%" and two upper-case hex digits, as does every byte
// that is not part of a well-formed sequence. Decoding "%HH" (for example
// urllib.parse.unquote_to_bytes) gives the bytes back. The text is thereby always one line, and
// "|" can separate names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ds1 {

// The rule, applied to bytes handed one at a time: put(data, size) receives the text. A
// sequence that the bytes cut short is escaped when the name ends (end()).
template <class Put> class NameText {
public:
    explicit NameText(Put put) : put_(put) {}
    void byte(unsigned char b);
    // Ends a name: escapes a sequence left incomplete.
    void end() { flush_pending(); }
    void bytes(std::string_view s) {
        for (const char c : s)
            byte(static_cast<unsigned char>(c));
        end();
    }

private:
    // How many bytes a sequence has by its first byte, and the range its second byte must lie
    // in (the later ones are all 0x80 to 0xBF): well-formed UTF-8, with no overlong form, no
    // surrogate and nothing past U+10FFFF. 0 for a byte that no sequence begins with.
    struct Lead {
        int length;
        unsigned char low;
        unsigned char high;
    };
    static Lead lead_of(unsigned char b) {
        if (b >= 0xC2 && b <= 0xDF)
            return {2, 0x80, 0xBF};
        if (b == 0xE0)
            return {3, 0xA0, 0xBF};
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            return {3, 0x80, 0xBF};
        if (b == 0xED)
            return {3, 0x80, 0x9F};
        if (b == 0xF0)
            return {4, 0x90, 0xBF};
        if (b >= 0xF1 && b <= 0xF3)
            return {4, 0x80, 0xBF};
        if (b == 0xF4)
            return {4, 0x80, 0x8F};
        return {0, 0, 0};
    }
    void escaped(unsigned char b) {
        constexpr char kHexDigits[] = "0123456789ABCDEF";
        const char text[3] = {'%', kHexDigits[b >> 4], kHexDigits[b & 0xF]};
        put_(text, 3);
    }
    void flush_pending() {
        for (int i = 0; i < have_; ++i)
            escaped(pending_[i]);
        have_ = need_ = 0;
    }

    Put put_;
    unsigned char pending_[4] = {};
    int have_ = 0;
    int need_ = 0;
};

template <class Put> void NameText<Put>::byte(unsigned char b) {
    if (have_ != 0) {
        const Lead lead = lead_of(pending_[0]);
        const bool fits = have_ == 1 ? b >= lead.low && b <= lead.high : b >= 0x80 && b <= 0xBF;
        if (fits) {
            pending_[have_++] = b;
            if (have_ == need_) {
                put_(reinterpret_cast<const char*>(pending_), static_cast<std::size_t>(have_));
                have_ = need_ = 0;
            }
            return;
        }
        // The sequence is cut short: its bytes are escaped, and b starts afresh.
        flush_pending();
    }
    if (b < 0x80) {
        if (b < 0x20 || b == 0x7F || b == '%' || b == '|') {
            escaped(b);
        } else {
            const char c = static_cast<char>(b);
            put_(&c, 1);
        }
        return;
    }
    const Lead lead = lead_of(b);
    if (lead.length == 0) {
        escaped(b);
        return;
    }
    pending_[0] = b;
    have_ = 1;
    need_ = lead.length;
}

// The text of a whole name or path by the rule.
std::string name_text(std::string_view bytes);

// Whether the rule carries bytes as they are: printable ASCII but for "%" and "|".
bool name_text_is_plain(std::string_view bytes);

} // namespace ds1
