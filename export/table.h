// The export's tables as text that data tools read with no options: CSV by RFC 4180 or JSON
// Lines, one row per line, every row with the same columns in the same order.
//
// Names and paths are raw bytes. They are carried without loss in valid UTF-8 by one rule:
// every byte that is part of a well-formed UTF-8 sequence stays as it is, except "%", "|",
// the control bytes 0x01 to 0x1F and 0x7F, which become "%" and two upper-case hex digits, as
// does every byte that is not part of a well-formed sequence. Decoding "%HH" (for example
// urllib.parse.unquote_to_bytes) gives the bytes back. A row is thereby always one line, and
// "|" can separate the names in one CSV cell.
#pragma once

#include "host/streams.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace exporter {

enum class Format { csv, jsonl };

// Writes bytes by the rule above, one at a time, to a stream; a byte sequence that a name
// cuts short is escaped when the name ends.
class EscapedText {
public:
    explicit EscapedText(host::TextOut& out) : out_(out) {}
    void byte(unsigned char b);
    // Ends a name: escapes a sequence left incomplete.
    void end();
    void bytes(std::string_view s) {
        for (const char c : s)
            byte(static_cast<unsigned char>(c));
        end();
    }

private:
    void plain(unsigned char b);
    void escaped(unsigned char b);
    void flush_pending();

    host::TextOut& out_;
    unsigned char pending_[4] = {};
    int have_ = 0;
    int need_ = 0;
};

// Whether the bytes need the quotes of a CSV cell: a comma or a double quote (escaping has
// already taken line ends and other control bytes out).
inline bool needs_quotes(unsigned char b) {
    return b == ',' || b == '"';
}

// One table: its column names, then rows of cells in that order.
class Table {
public:
    Table(host::TextOut& out, Format format, std::span<const std::string_view> columns)
        : out_(out), format_(format), columns_(columns), text_(out) {}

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
