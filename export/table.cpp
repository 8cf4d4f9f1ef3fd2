#include "table.h"

#include "layout/render.h"

#include <cstring>

namespace exporter {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// How many bytes a sequence has by its first byte, and the range its second byte must lie in
// (the later ones are all 0x80 to 0xBF): well-formed UTF-8, with no overlong form, no
// surrogate and nothing past U+10FFFF. 0 for a byte that no sequence begins with.
struct Lead {
    int length;
    unsigned char low;
    unsigned char high;
};
Lead lead_of(unsigned char b) {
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

} // namespace

void EscapedText::escaped(unsigned char b) {
    char* p = out_.reserve<3>();
    p[0] = '%';
    p[1] = kHexDigits[b >> 4];
    p[2] = kHexDigits[b & 0xF];
    out_.commit(p + 3);
}

void EscapedText::plain(unsigned char b) {
    out_.byte(static_cast<char>(b));
}

void EscapedText::flush_pending() {
    for (int i = 0; i < have_; ++i)
        escaped(pending_[i]);
    have_ = need_ = 0;
}

void EscapedText::byte(unsigned char b) {
    if (have_ != 0) {
        const Lead lead = lead_of(pending_[0]);
        const bool fits = have_ == 1 ? b >= lead.low && b <= lead.high : b >= 0x80 && b <= 0xBF;
        if (fits) {
            pending_[have_++] = b;
            if (have_ == need_) {
                for (int i = 0; i < have_; ++i)
                    plain(pending_[i]);
                have_ = need_ = 0;
            }
            return;
        }
        // The sequence is cut short: its bytes are escaped, and b starts afresh.
        flush_pending();
    }
    if (b < 0x80) {
        if (b < 0x20 || b == 0x7F || b == '%' || b == '|')
            escaped(b);
        else
            plain(b);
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

void EscapedText::end() {
    flush_pending();
}

void Table::write_header() {
    if (format_ != Format::csv)
        return;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i != 0)
            out_.byte(',');
        out_.plain(columns_[i]);
    }
    out_.newline();
}

void Table::begin_row() {
    column_ = 0;
    if (format_ == Format::jsonl)
        out_.byte('{');
}

void Table::next_column() {
    if (format_ == Format::csv) {
        if (column_ != 0)
            out_.byte(',');
    } else {
        if (column_ != 0)
            out_.byte(',');
        out_.byte('"');
        out_.plain(columns_[column_]);
        out_.plain("\":", 2);
    }
    ++column_;
}

void Table::integer(std::int64_t v) {
    next_column();
    char* p = out_.reserve<ds1::kMaxRendered>();
    out_.commit(ds1::put_dec(p, v));
}

void Table::absent() {
    next_column();
    if (format_ == Format::jsonl)
        out_.plain("null", 4);
}

void Table::boolean(bool v) {
    next_column();
    if (v)
        out_.plain("true", 4);
    else
        out_.plain("false", 5);
}

void Table::raw(unsigned char b) {
    if (format_ == Format::csv) {
        if (b == '"')
            out_.byte('"');
    } else if (b == '"' || b == '\\') {
        out_.byte('\\');
    }
    out_.byte(static_cast<char>(b));
}

void Table::text(std::string_view bytes) {
    // Most paths are printable ASCII with nothing to escape or quote: written in one piece.
    bool plain = true;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        plain &= b >= 0x20 && b < 0x7F && b != '%' && b != '|' && b != '"' && b != '\\' &&
                 b != ',';
    }
    if (plain) {
        next_column();
        if (format_ == Format::jsonl)
            out_.byte('"');
        out_.plain(bytes);
        if (format_ == Format::jsonl)
            out_.byte('"');
        return;
    }
    bool quoted = false;
    for (const char c : bytes)
        quoted |= needs_quotes(static_cast<unsigned char>(c));
    begin_text(quoted);
    for (const char c : bytes)
        text_byte(static_cast<unsigned char>(c));
    end_text();
}

void Table::begin_text(bool quoted) {
    next_column();
    quoted_ = format_ == Format::jsonl || quoted;
    if (quoted_)
        out_.byte('"');
}

void Table::text_byte(unsigned char b) {
    // Only bytes below 0x80 can be a quote or a backslash, and those pass the escaping as
    // they are.
    if (b == '"' || b == '\\') {
        text_.end();
        raw(b);
        return;
    }
    text_.byte(b);
}

void Table::end_text() {
    text_.end();
    if (quoted_)
        out_.byte('"');
}

void Table::begin_list(bool quoted) {
    next_column();
    elements_ = 0;
    if (format_ == Format::jsonl) {
        out_.byte('[');
        return;
    }
    quoted_ = quoted;
    if (quoted_)
        out_.byte('"');
}

void Table::begin_element() {
    if (elements_++ != 0)
        out_.byte(format_ == Format::jsonl ? ',' : '|');
    if (format_ == Format::jsonl)
        out_.byte('"');
}

void Table::end_element() {
    text_.end();
    if (format_ == Format::jsonl)
        out_.byte('"');
}

void Table::end_list() {
    if (format_ == Format::jsonl)
        out_.byte(']');
    else if (quoted_)
        out_.byte('"');
}

void Table::end_row() {
    if (format_ == Format::jsonl)
        out_.byte('}');
    out_.newline();
}

} // namespace exporter
