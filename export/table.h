// The export's tables as text that data tools read with no options: CSV by RFC 4180, JSON
// Lines, or an SQL script that creates a table of typed columns and inserts the rows in one
// transaction; one row per line, every row with the same columns in the same order.
//
// Names and paths are raw bytes, carried by the one rule of layout/name_text.h: a row is
// thereby always one line, and "|" can separate the names in one CSV cell.
#pragma once

#include "collection/columns.h"
#include "host/streams.h"
#include "layout/name_text.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace exporter {

enum class Format { csv, jsonl, sql };

// The columns, and what each holds: for the types of the SQL table.
using collection::Column;
using collection::Kind;

// Writes a name's bytes by the rule of layout/name_text.h, one at a time, to a stream.
struct PutText {
    host::TextOut* out;
    void operator()(const char* data, std::size_t size) const { out->plain(data, size); }
};
using EscapedText = ds1::NameText<PutText>;

// Whether the bytes need the quotes of a CSV cell: a comma or a double quote (the name rule
// has already taken line ends and other control bytes out).
inline bool needs_quotes(unsigned char b) {
    return b == ',' || b == '"';
}

// One table: its columns, then rows of cells in that order.
class Table {
public:
    // name: the SQL table's.
    Table(host::TextOut& out, Format format, std::string_view name, std::span<const Column> columns)
        : out_(out), format_(format), name_(name), columns_(columns), text_(PutText{&out}) {}

    // What comes before the rows: the CSV header line; in SQL the start of the transaction
    // and the table's creation; nothing in JSON Lines, where every object names its keys.
    void write_header();
    // What comes after the rows: in SQL the end of the transaction, so that a script cut
    // short loads nothing.
    void write_footer();

    void begin_row();
    void integer(std::int64_t v);
    void absent();
    void boolean(bool v);
    // A whole text cell.
    void text(std::string_view bytes);
    // A text cell given piece by piece: quoted tells whether a CSV cell needs quotes (the
    // caller has looked at the bytes before); in JSON Lines and SQL it is always a string.
    void begin_text(bool quoted);
    void text_byte(unsigned char b);
    // Ends the current piece (a name) without ending the cell.
    void end_piece() { text_.end(); }
    void end_text();
    // An array cell of texts in JSON Lines; in CSV and SQL one text of pieces separated by "|".
    void begin_list(bool quoted);
    void begin_element();
    void end_element();
    void end_list();
    void end_row();

    // Rows that all begin with the same two text cells (the objects of one file, each row
    // beginning with its root and path): start_rows() formats those cells once, and each
    // integer_row() then writes a row of them followed by integer cells, the same bytes as
    // begin_row(), text() for each of the two, integer() for each value and end_row().
    void start_rows(std::string_view first, std::string_view second);
    void integer_row(std::span<const std::int64_t> values);

private:
    void next_column();
    // A byte that a format quotes its own way: in CSV a double quote doubled, in JSON a double
    // quote and a backslash escaped, in SQL a single quote doubled.
    void raw(unsigned char b);
    // The bytes of the text cell that text() writes after the column's start, to sink (one with
    // byte(char) and plain(std::string_view)).
    template <class Sink> void put_text(Sink& sink, std::string_view bytes) const;
    template <class Sink> void put_raw(Sink& sink, unsigned char b) const;
    // The bytes with which begin_row() and next_column() start a row and a column.
    template <class Sink> void put_row_start(Sink& sink) const;
    template <class Sink> void put_column_start(Sink& sink, std::size_t column) const;

    host::TextOut& out_;
    Format format_;
    std::string_view name_;
    std::span<const Column> columns_;
    EscapedText text_;
    std::size_t column_ = 0;
    std::size_t elements_ = 0;
    bool quoted_ = false;
    // What start_rows() formatted: a row's first bytes, up to and including its second cell.
    std::string row_start_;
};

} // namespace exporter
