// The export's tables as text that data tools read with no options: CSV by RFC 4180 or JSON
// Lines, one row per line, every row with the same columns in the same order.
//
// Names and paths are raw bytes, carried by the one rule of layout/name_text.h: a row is
// thereby always one line, and "|" can separate the names in one CSV cell.
#pragma once

#include "host/streams.h"
#include "layout/name_text.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace exporter {

enum class Format { csv, jsonl };

// Writes a name's bytes by the rule of layout/name_text.h, one at a time, to a stream.
struct PutText {
    host::TextOut* out;
    void operator()(const char* data, std::size_t size) const { out->plain(data, size); }
};
using EscapedText = ds1::NameText<PutText>;

// Whether the bytes need the quotes of a CSV cell: a comma or a double quote (escaping has
// already taken line ends and other control bytes out).
inline bool needs_quotes(unsigned char b) {
    return b == ',' || b == '"';
}

// One table: its column names, then rows of cells in that order.
class Table {
public:
    Table(host::TextOut& out, Format format, std::span<const std::string_view> columns)
        : out_(out), format_(format), columns_(columns), text_(PutText{&out}) {}

    // The CSV header line (nothing in JSON Lines, where every object names its keys).
    void write_header();

    void begin_row();
    void integer(std::int64_t v);
    void absent();
    void boolean(bool v);
    // A whole text cell.
    void text(std::string_view bytes);
    // A text cell given piece by piece: quoted tells whether a CSV cell needs quotes (the
    // caller has looked at the bytes before); in JSON Lines it is always a string.
    void begin_text(bool quoted);
    void text_byte(unsigned char b);
    // Ends the current piece (a name) without ending the cell.
    void end_piece() { text_.end(); }
    void end_text();
    // An array cell of texts in JSON Lines; in CSV one cell of pieces separated by "|".
    void begin_list(bool quoted);
    void begin_element();
    void end_element();
    void end_list();
    void end_row();

private:
    void next_column();
    // A CSV text byte, doubling a double quote inside quotes; a JSON one, escaping '"' and '\'.
    void raw(unsigned char b);

    host::TextOut& out_;
    Format format_;
    std::span<const std::string_view> columns_;
    EscapedText text_;
    std::size_t column_ = 0;
    std::size_t elements_ = 0;
    bool quoted_ = false;
};

} // namespace exporter
