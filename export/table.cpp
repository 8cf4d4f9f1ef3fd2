#include "table.h"

#include "layout/render.h"

#include <cstring>

namespace exporter {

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
