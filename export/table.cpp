#include "table.h"

#include "layout/render.h"

#include <cstring>

namespace exporter {

namespace {

std::string_view sql_type(Kind kind) {
    switch (kind) {
    case Kind::field:
        return "INTEGER";
    case Kind::count:
        return "BIGINT";
    case Kind::boolean:
        return "SMALLINT";
    case Kind::text:
    case Kind::names:
        break;
    }
    return "TEXT";
}

} // namespace

void Table::write_header() {
    if (format_ == Format::jsonl)
        return;
    if (format_ == Format::csv) {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            if (i != 0)
                out_.byte(',');
            out_.plain(columns_[i].name);
        }
        out_.newline();
        return;
    }
    // Identifiers are quoted, so that no column's name is taken for a word of SQL.
    out_.plain("BEGIN;");
    out_.newline();
    out_.plain("CREATE TABLE \"");
    out_.plain(name_);
    out_.plain("\" (");
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i != 0)
            out_.plain(", ");
        out_.byte('"');
        out_.plain(columns_[i].name);
        out_.plain("\" ");
        out_.plain(sql_type(columns_[i].kind));
    }
    out_.plain(");");
    out_.newline();
}

void Table::write_footer() {
    if (format_ != Format::sql)
        return;
    out_.plain("COMMIT;");
    out_.newline();
}

void Table::begin_row() {
    column_ = 0;
    if (format_ == Format::jsonl) {
        out_.byte('{');
    } else if (format_ == Format::sql) {
        out_.plain("INSERT INTO \"");
        out_.plain(name_);
        out_.plain("\" VALUES (");
    }
}

void Table::next_column() {
    if (column_ != 0)
        out_.byte(',');
    if (format_ == Format::jsonl) {
        out_.byte('"');
        out_.plain(columns_[column_].name);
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
    else if (format_ == Format::sql)
        out_.plain("NULL", 4);
}

void Table::boolean(bool v) {
    next_column();
    if (format_ == Format::sql)
        out_.byte(v ? '1' : '0');
    else if (v)
        out_.plain("true", 4);
    else
        out_.plain("false", 5);
}

void Table::raw(unsigned char b) {
    switch (format_) {
    case Format::csv:
        if (b == '"')
            out_.byte('"');
        break;
    case Format::jsonl:
        if (b == '"' || b == '\\')
            out_.byte('\\');
        break;
    case Format::sql:
        if (b == '\'')
            out_.byte('\'');
        break;
    }
    out_.byte(static_cast<char>(b));
}

void Table::text(std::string_view bytes) {
    // Most paths are printable ASCII with nothing to escape or quote: written in one piece.
    bool plain = true;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        plain &= b >= 0x20 && b < 0x7F && b != '%' && b != '|' && b != '"' && b != '\\' &&
                 b != ',' && b != '\'';
    }
    if (plain) {
        next_column();
        const char quote = format_ == Format::jsonl ? '"' : format_ == Format::sql ? '\'' : 0;
        if (quote != 0)
            out_.byte(quote);
        out_.plain(bytes);
        if (quote != 0)
            out_.byte(quote);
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
    quoted_ = format_ != Format::csv || quoted;
    if (quoted_)
        out_.byte(format_ == Format::sql ? '\'' : '"');
}

void Table::text_byte(unsigned char b) {
    // Only bytes below 0x80 can be a quote or a backslash, and those pass the name rule as
    // they are.
    if (b == '"' || b == '\\' || b == '\'') {
        text_.end();
        raw(b);
        return;
    }
    text_.byte(b);
}

void Table::end_text() {
    text_.end();
    if (quoted_)
        out_.byte(format_ == Format::sql ? '\'' : '"');
}

void Table::begin_list(bool quoted) {
    next_column();
    elements_ = 0;
    if (format_ == Format::jsonl) {
        out_.byte('[');
        return;
    }
    quoted_ = format_ == Format::sql || quoted;
    if (quoted_)
        out_.byte(format_ == Format::sql ? '\'' : '"');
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
        out_.byte(format_ == Format::sql ? '\'' : '"');
}

void Table::end_row() {
    if (format_ == Format::jsonl)
        out_.byte('}');
    else if (format_ == Format::sql)
        out_.plain(");", 2);
    out_.newline();
}

} // namespace exporter
