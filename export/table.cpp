/*
 * Rows go cell by cell straight into the stream, as CSV, JSON Lines or an SQL script. begin_row()
 * opens a row, next_column() starts a cell with its comma and JSON key, and end_row() closes the
 * row. Cells must come in the order of columns_, since only column_ ties a value to its column.
 * For rows that share their first two cells, start_rows() renders these once and integer_row()
 * repeats them.
 */
#include "table.h"

#include "layout/render.h"

#include <algorithm>
#include <cstring>

namespace exporter {

namespace {

// Names are TEXT because begin_list() joins them into one cell in SQL, and a boolean is SMALLINT
// to match the 1 or 0 that boolean() writes.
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

// Where the templates below put their bytes: the table's stream, or a string kept for later.
struct ToStream {
    host::TextOut& out;
    void byte(char c) { out.byte(c); }
    void plain(std::string_view s) { out.plain(s); }
};
struct ToString {
    std::string& text;
    void byte(char c) { text.push_back(c); }
    void plain(std::string_view s) { text.append(s); }
};

// Puts a name's bytes, as the rule of layout/name_text.h carries them, to a sink.
template <class Sink> struct SinkPut {
    Sink* sink;
    void operator()(const char* data, std::size_t size) const {
        sink->plain(std::string_view(data, size));
    }
};

} // namespace

template <class Sink> void Table::put_row_start(Sink& sink) const {
    if (format_ == Format::jsonl) {
        sink.byte('{');
    } else if (format_ == Format::sql) {
        sink.plain("INSERT INTO \"");
        sink.plain(name_);
        sink.plain("\" VALUES (");
    }
}

template <class Sink> void Table::put_column_start(Sink& sink, std::size_t column) const {
    if (column != 0)
        sink.byte(',');
    if (format_ == Format::jsonl) {
        sink.byte('"');
        sink.plain(columns_[column].name);
        sink.plain("\":");
    }
}

// CSV doubles a double quote, SQL doubles an apostrophe, and JSON puts a backslash before a double
// quote or a backslash. The text it's becomes it''s in SQL and stays as it is in the other two.
template <class Sink> void Table::put_raw(Sink& sink, unsigned char b) const {
    switch (format_) {
    case Format::csv:
        if (b == '"')
            sink.byte('"');
        break;
    case Format::jsonl:
        if (b == '"' || b == '\\')
            sink.byte('\\');
        break;
    case Format::sql:
        if (b == '\'')
            sink.byte('\'');
        break;
    }
    sink.byte(static_cast<char>(b));
}

template <class Sink> void Table::put_text(Sink& sink, std::string_view bytes) const {
    // Most paths are printable ASCII with nothing to escape or quote: written in one piece.
    bool plain = true;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // One test serves all three formats, so it also turns away bytes that only some of them
        // must escape, such as the apostrophe. Such a text just takes the longer way below.
        plain &= b >= 0x20 && b < 0x7F && b != '%' && b != '|' && b != '"' && b != '\\' &&
                 b != ',' && b != '\'';
    }
    if (plain) {
        const char quote = format_ == Format::jsonl ? '"' : format_ == Format::sql ? '\'' : 0;
        if (quote != 0)
            sink.byte(quote);
        sink.plain(bytes);
        if (quote != 0)
            sink.byte(quote);
        return;
    }
    // The opening quote comes before the text, so for CSV the bytes are looked through once before
    // the first is written.
    bool quoted = format_ != Format::csv;
    for (const char c : bytes)
        quoted |= needs_quotes(static_cast<unsigned char>(c));
    const char quote = format_ == Format::sql ? '\'' : '"';
    if (quoted)
        sink.byte(quote);
    ds1::NameText<SinkPut<Sink>> text(SinkPut<Sink>{&sink});
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only bytes below 0x80 can be a quote or a backslash, and those pass the name rule as
        // they are.
        if (b == '"' || b == '\\' || b == '\'') {
            // The escaped byte goes to the sink without passing through text, so text is ended
            // first to keep the bytes in order.
            text.end();
            put_raw(sink, b);
        } else {
            text.byte(b);
        }
    }
    text.end();
    if (quoted)
        sink.byte(quote);
}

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
    // Closes the transaction that write_header() began; a script cut short before this line leaves
    // its rows uncommitted.
    out_.plain("COMMIT;");
    out_.newline();
}

void Table::begin_row() {
    column_ = 0;
    ToStream sink{out_};
    put_row_start(sink);
}

// The JSON key is looked up in columns_ by column_, so a row must not have more cells than there
// are columns.
void Table::next_column() {
    ToStream sink{out_};
    put_column_start(sink, column_);
    ++column_;
}

void Table::integer(std::int64_t v) {
    next_column();
    // Reserved only after next_column(), which writes to the same stream.
    char* p = out_.reserve<ds1::kMaxRendered>();
    out_.commit(ds1::put_dec(p, v));
}

// In CSV the comma alone makes the empty cell: 5, absent, 7 gives 5,,7.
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
    ToStream sink{out_};
    put_raw(sink, b);
}

void Table::text(std::string_view bytes) {
    next_column();
    ToStream sink{out_};
    put_text(sink, bytes);
}

void Table::begin_text(bool quoted) {
    next_column();
    // The bytes are not known yet, so for CSV the caller decides; quoted_ keeps the choice for
    // end_text().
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

// JSON gets an array, the other formats one text cell with | between the elements: a and b give
// ["a","b"] in JSON and 'a|b' in SQL. The JSON branch leaves quoted_ as it was, so end_list() must
// test for JSON first.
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
    // Ended for each element, so that nothing text_ may still hold runs into the next one.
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

// Keeps the row's opening and its first two cells in row_start_ until the next call, so both texts
// are escaped once and not again for each integer_row().
void Table::start_rows(std::string_view first, std::string_view second) {
    row_start_.clear();
    ToString sink{row_start_};
    put_row_start(sink);
    put_column_start(sink, 0);
    put_text(sink, first);
    put_column_start(sink, 1);
    put_text(sink, second);
}

void Table::integer_row(std::span<const std::int64_t> values) {
    out_.plain(row_start_);
    // The two cells in row_start_ did not count in column_, and JSON takes the third cell's key
    // from it.
    column_ = 2;
    if (format_ == Format::jsonl) {
        for (const std::int64_t v : values)
            integer(v);
    } else {
        // Every cell after the first two starts with a comma alone: they are written straight
        // into the stream, as many at a time as its room for one piece holds.
        constexpr std::size_t kCell = 1 + ds1::kMaxRendered;
        constexpr std::size_t kAtOnce = host::TextOut::kMaxReserve / kCell;
        static_assert(kAtOnce >= 1);
        // The last run takes what is left: if kAtOnce were 4, six values would go as 4 and 2. The
        // room reserved is the full run's each time, as its size must be a constant.
        for (std::size_t i = 0; i < values.size(); i += kAtOnce) {
            char* p = out_.reserve<kAtOnce * kCell>();
            for (const std::int64_t v : values.subspan(i, std::min(kAtOnce, values.size() - i))) {
                *p++ = ',';
                p = ds1::put_dec(p, v);
            }
            out_.commit(p);
        }
        column_ += values.size();
    }
    end_row();
}

} // namespace exporter
