#include "output.h"

#include "layout/render.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace diff {

namespace {

constexpr std::string_view kAbsent = "absent";
constexpr std::string_view kNull = "null";

std::string_view file_letter(bool in_a) {
    return in_a ? "A" : "B";
}

// "00" to "99": the two characters of each value, the first in the low byte.
constexpr auto kDecimalPairs = [] {
    std::array<std::uint16_t, 100> pairs{};
    for (unsigned i = 0; i < 100; ++i)
        pairs[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    return pairs;
}();
// 10^t, the least value of t + 1 digits; 0 for t = 0, so that 0 takes a digit.
constexpr std::uint32_t kPowersOfTen[10] = {0,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};

// Puts the eight characters of w at to, the one in w's low byte first.
void put_chars(char* to, std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, &w, sizeof w);
    } else {
        for (unsigned k = 0; k < 8; ++k)
            to[k] = static_cast<char>(w >> (8 * k));
    }
}

// The eight decimal digits of v (below 10^8) as characters, the first in the low byte, split in
// lanes of one word rather than digit by digit: v / 10^4 and v % 10^4 in lanes of 32 bits, each
// split by 100 into lanes of 16 bits, each of those by 10 into bytes. Each lane's quotient comes
// from a multiplication and a shift that are exact below the lane's bound (x * 10486 >> 20 is
// x / 100 below 10^4, x * 103 >> 10 is x / 10 below 100), and no lane carries into the next.
std::uint64_t eight_digits(std::uint32_t v) {
    const std::uint64_t halves = v / 10000 | std::uint64_t{v % 10000} << 32;
    const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007Fu;
    const std::uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
    const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
    return (tens | (pairs - 10 * tens) << 8) | 0x3030303030303030u;
}

// Decimal digits of v without a loop or a branch per digit, since a line of JSON takes four
// numbers whose lengths vary at random. Their count comes from v's bit width (log10 2 is about
// 1233 / 4096). Where v has more than eight, v / 10^8 is taken in fixed point with 57 bits of
// fraction, whose error stays below 10^-8 for every v of 32 bits: its integer part is the
// first two digits, and each multiplication of the fraction by 100 brings the next two into
// the integer part. Shorter values take eight_digits(), their leading zeros shifted out.
// Writes up to 10 bytes at to.
inline char* put_u32(char* to, std::uint32_t v) {
    const std::uint32_t t = static_cast<std::uint32_t>(std::bit_width(v | 1u)) * 1233 >> 12;
    const std::uint32_t n = t + (v >= kPowersOfTen[t] ? 1 : 0);
    if (n <= 8) {
        put_chars(to, eight_digits(v) >> (8 * (8 - n)));
        return to + n;
    }
    constexpr std::uint64_t kFraction = (std::uint64_t{1} << 57) - 1;
    std::uint64_t y = std::uint64_t{v} * 1441151881u;
    put_chars(to, std::uint64_t{kDecimalPairs[y >> 57]} >> (8 * (10 - n)));
    std::uint64_t eight = 0;
    for (unsigned k = 0; k < 4; ++k) {
        y = (y & kFraction) * 100;
        eight |= std::uint64_t{kDecimalPairs[y >> 57]} << (16 * k);
    }
    put_chars(to + (n - 8), eight);
    return to + n;
}

// The sign is written in any case and kept only for a negative v, without a branch: values of
// either sign are as common as each other in a layer of noise.
char* put_i32(char* to, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    const bool negative = v < 0;
    *to = '-';
    return put_u32(to + (negative ? 1 : 0), negative ? 0u - u : u);
}

// The text of a JSON cell line from its start to its column, and from its row on.
constexpr std::string_view kCellStart = "{\"part\":\"cell\",\"layer\":";
constexpr std::string_view kCellColumn = ",\"column\":";
constexpr std::string_view kCellRow = ",\"row\":";
constexpr std::string_view kCellA = ",\"a\":";
constexpr std::string_view kCellB = ",\"b\":";

char* put_text(char* to, std::string_view s) {
    std::memcpy(to, s.data(), s.size());
    return to + s.size();
}

} // namespace

void Writer::dec(std::int64_t v) {
    char* p = out_.reserve<ds1::kMaxRendered>();
    if (v >= INT32_MIN && v <= INT32_MAX)
        out_.commit(put_i32(p, static_cast<std::int32_t>(v)));
    else
        out_.commit(ds1::put_dec(p, v));
}

void Writer::udec(std::uint64_t v) {
    char* p = out_.reserve<ds1::kMaxRendered>();
    if (v <= UINT32_MAX)
        out_.commit(put_u32(p, static_cast<std::uint32_t>(v)));
    else
        out_.commit(std::to_chars(p, p + ds1::kMaxRendered, v).ptr);
}

void Writer::hex8(std::int32_t v) {
    out_.commit(ds1::put_hex8(out_.reserve<8>(), static_cast<std::uint32_t>(v)));
}

void Writer::offset(std::int64_t v) {
    if (v < 0) {
        text(format_ == Format::jsonl ? kNull : kAbsent);
        return;
    }
    if (format_ == Format::jsonl)
        dec(v);
    else
        out_.commit(
            ds1::put_hex(out_.reserve<ds1::kMaxRendered>(), static_cast<std::uint64_t>(v), 8));
}

void Writer::value(Value v) {
    if (!v.present)
        text(format_ == Format::jsonl ? kNull : kAbsent);
    else
        dec(v.value);
}

void Writer::at(std::uint64_t column, std::uint64_t row) {
    if (format_ == Format::jsonl) {
        text(",\"column\":");
        udec(column);
        text(",\"row\":");
        udec(row);
        return;
    }
    out_.byte('(');
    udec(column);
    text(", ");
    udec(row);
    out_.byte(')');
}

// A name byte by the rule of layout/name_text.h; a double quote and a backslash, which the
// rule keeps, take a backslash before them, as in a JSON string.
void Writer::name_byte(unsigned char b) {
    if (b == '"' || b == '\\') {
        text_.end();
        char* p = out_.reserve<2>();
        p[0] = '\\';
        p[1] = static_cast<char>(b);
        out_.commit(p + 2);
        return;
    }
    text_.byte(b);
}

void Writer::files_line() {
    started_ = true;
    const auto path = [](std::string_view p) {
        return [p](auto&& action) {
            for (const char c : p)
                action(static_cast<unsigned char>(c));
        };
    };
    text(format_ == Format::jsonl ? "{\"part\":\"files\",\"a\":" : "files: ");
    quoted(path(a_));
    text(format_ == Format::jsonl ? ",\"b\":" : " -> ");
    quoted(path(b_));
    if (format_ == Format::jsonl)
        out_.byte('}');
    out_.newline();
}

void Writer::models(ds1::LayerModel a, ds1::LayerModel b) {
    model_a_ = a;
    model_b_ = b;
    if (a != b)
        begin_layer_line();
}

void Writer::models_line() {
    models_told_ = true;
    const ds1::LayerModel a = model_a_, b = model_b_;
    const std::string_view name_a = ds1::layer_model_name(a), name_b = ds1::layer_model_name(b);
    if (format_ == Format::jsonl) {
        text("{\"part\":\"layers\",\"a\":\"");
        text(name_a);
        text("\",\"b\":\"");
        text(name_b);
        text("\"}");
    } else {
        text("layers: ");
        text(name_a);
        text(" model");
        if (a != b) {
            text(" -> ");
            text(name_b);
            text(" model");
        }
    }
    out_.newline();
}

void Writer::header_field(std::string_view label, Value a, Value b) {
    begin_line();
    if (format_ == Format::jsonl) {
        text("{\"part\":\"header\",\"field\":\"");
        text(label);
        text("\",\"a\":");
        value(a);
        text(",\"b\":");
        value(b);
        out_.byte('}');
    } else {
        text(label);
        text(": ");
        value(a);
        text(" -> ");
        value(b);
    }
    out_.newline();
}

void Writer::grid(std::int32_t columns_a, std::int32_t rows_a, std::int32_t columns_b,
                  std::int32_t rows_b, std::uint64_t shared_columns, std::uint64_t shared_rows) {
    begin_line();
    if (format_ == Format::jsonl) {
        text("{\"part\":\"grid\",\"a_columns\":");
        dec(columns_a);
        text(",\"a_rows\":");
        dec(rows_a);
        text(",\"b_columns\":");
        dec(columns_b);
        text(",\"b_rows\":");
        dec(rows_b);
        out_.byte('}');
    } else {
        text("grid: ");
        dec(columns_a);
        text(" x ");
        dec(rows_a);
        text(" -> ");
        dec(columns_b);
        text(" x ");
        dec(rows_b);
        if (shared_columns == 0 || shared_rows == 0) {
            text(" cells, none shared");
        } else {
            text(" cells, the ");
            udec(shared_columns);
            text(" x ");
            udec(shared_rows);
            text(" at the top left compared");
        }
    }
    out_.newline();
}

void Writer::layer_in_one(std::int64_t layer, bool in_a, std::int64_t at_offset) {
    begin_layer_line();
    if (format_ == Format::jsonl) {
        text("{\"part\":\"layer\",\"layer\":");
        dec(layer);
        text(",\"a_offset\":");
        offset(in_a ? at_offset : -1);
        text(",\"b_offset\":");
        offset(in_a ? -1 : at_offset);
        out_.byte('}');
    } else {
        text("layer ");
        dec(layer);
        text(" (at ");
        offset(at_offset);
        text("): in ");
        text(file_letter(in_a));
        text(" only");
    }
    out_.newline();
}

void Writer::layer_summary(std::int64_t layer, std::int64_t offset_a, std::int64_t offset_b,
                           const LayerTally& t) {
    begin_layer_line();
    text("layer ");
    dec(layer);
    text(" (at ");
    offset(offset_a);
    text(", ");
    offset(offset_b);
    text("): ");
    udec(t.changed);
    text(" of ");
    udec(t.compared);
    text(" cells changed");
    if (t.changed != 0) {
        text(", within ");
        at(t.left, t.top);
        text(" to ");
        at(t.right, t.bottom);
    }
    if (t.one_sided != 0) {
        text("; ");
        udec(t.one_sided);
        text(" cells from ");
        at(t.from_column, t.from_row);
        text(" on in ");
        text(file_letter(t.one_sided_in_a));
        text(" only");
    }
    out_.newline();
}

void Writer::cells_not_listed(std::int64_t layer, std::uint64_t count) {
    begin_layer_line();
    text("layer ");
    dec(layer);
    text(": ");
    udec(count);
    text(" more changed cells not listed");
    out_.newline();
}

void Writer::any_cell(std::int64_t layer, std::uint64_t column, std::uint64_t row, std::int32_t a,
                      std::int32_t b) {
    begin_layer_line();
    if (format_ == Format::jsonl && column <= UINT32_MAX && row <= UINT32_MAX) {
        json_cell(layer, static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row), a, b);
        return;
    }
    if (format_ == Format::jsonl) {
        text(kCellStart);
        dec(layer);
        text(kCellColumn);
        udec(column);
        text(kCellRow);
        udec(row);
        text(kCellA);
        dec(a);
        text(kCellB);
        dec(b);
        out_.byte('}');
    } else {
        text("layer ");
        dec(layer);
        out_.byte(' ');
        at(column, row);
        text(": ");
        hex8(a);
        text(" -> ");
        hex8(b);
    }
    out_.newline();
}

// A line per cell of a layer that changed throughout. Its start, up to the column's digits,
// is made once per layer, and the digits of a column behind it: the columns that follow it up
// to the next multiple of 10 take the same bytes, their last digit counted on in the copy (the
// bytes kept are only read, so that a copy never waits for a store to them). The piece from the
// row to the value in A is made once per row. Each is copied whole into the buffer.
void Writer::json_cell(std::int64_t layer, std::uint32_t column, std::uint32_t row, std::int32_t a,
                       std::int32_t b) {
    static_assert(kCellStart.size() + ds1::kMaxRendered + kCellColumn.size() + 10 <=
                  sizeof cell_start_);
    static_assert(kCellRow.size() + 10 + kCellA.size() <= sizeof row_piece_);
    if (layer != cell_start_layer_) {
        char* p = put_text(cell_start_, kCellStart);
        p = ds1::put_dec(p, layer);
        column_at_ = static_cast<std::size_t>(put_text(p, kCellColumn) - cell_start_);
        cell_start_layer_ = layer;
        cell_column_ = -1;
    }
    std::int64_t step = std::int64_t{column} - cell_column_;
    if (cell_column_ < 0 || step < 0 || step > '9' - cell_start_[cell_start_size_ - 1]) {
        cell_start_size_ =
            static_cast<std::size_t>(put_u32(cell_start_ + column_at_, column) - cell_start_);
        cell_column_ = column;
        step = 0;
    }
    if (row != row_piece_row_) {
        char piece[sizeof row_piece_ + 10];
        row_piece_size_ = static_cast<std::size_t>(
            put_text(put_u32(put_text(piece, kCellRow), row), kCellA) - piece);
        std::memcpy(row_piece_, piece, sizeof row_piece_);
        row_piece_row_ = row;
    }
    // The start and the column, at most 53 + 10 bytes.
    char* p = out_.reserve<kCellPiece>();
    std::memcpy(p, cell_start_, sizeof cell_start_);
    p[cell_start_size_ - 1] = static_cast<char>(cell_start_[cell_start_size_ - 1] + step);
    out_.commit(p + cell_start_size_);
    // The rest, at most 22 + 11 + 5 + 11 + 1 bytes.
    p = out_.reserve<kCellPiece>();
    std::memcpy(p, row_piece_, sizeof row_piece_);
    p = put_text(put_i32(p + row_piece_size_, a), kCellB);
    p = put_i32(p, b);
    *p++ = '}';
    out_.commit(p);
    out_.newline();
}

void Writer::one_sided_cells(std::int64_t layer, const LayerTally& t) {
    begin_layer_line();
    text("{\"part\":\"cells\",\"layer\":");
    dec(layer);
    at(t.from_column, t.from_row);
    text(",\"count\":");
    udec(t.one_sided);
    text(",\"only_in\":\"");
    text(t.one_sided_in_a ? "a" : "b");
    text("\"}");
    out_.newline();
}

void Writer::objects(std::int64_t offset_a, std::int64_t offset_b, Value count_a, Value count_b) {
    const bool same = count_a.present == count_b.present && count_a.value == count_b.value;
    begin_layer_line();
    if (format_ == Format::jsonl) {
        if (same)
            return;
        text("{\"part\":\"object_count\",\"a\":");
        value(count_a);
        text(",\"b\":");
        value(count_b);
        out_.byte('}');
    } else {
        text("objects (at ");
        offset(offset_a);
        text(", ");
        offset(offset_b);
        text("): ");
        value(count_a);
        if (!same) {
            text(" -> ");
            value(count_b);
        }
    }
    out_.newline();
}

void Writer::object_field(std::int64_t index, std::string_view field, std::int32_t a,
                          std::int32_t b) {
    begin_layer_line();
    if (format_ == Format::jsonl) {
        text("{\"part\":\"object\",\"index\":");
        dec(index);
        text(",\"field\":\"");
        text(field);
        text("\",\"a\":");
        dec(a);
        text(",\"b\":");
        dec(b);
        out_.byte('}');
    } else {
        text("object ");
        dec(index);
        out_.byte(' ');
        text(field);
        text(": ");
        hex8(a);
        text(" -> ");
        hex8(b);
    }
    out_.newline();
}

void Writer::object_values(const ds1::ds1_object& o) {
    const auto values = ds1::object_values(o);
    if (format_ == Format::jsonl) {
        out_.byte('[');
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i != 0)
                out_.byte(',');
            dec(values[i]);
        }
        out_.byte(']');
        return;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0)
            out_.byte(' ');
        hex8(values[i]);
    }
}

void Writer::object_in_one(std::int64_t index, const ds1::ds1_object* a, const ds1::ds1_object* b) {
    begin_layer_line();
    const bool json = format_ == Format::jsonl;
    text(json ? "{\"part\":\"object\",\"index\":" : "object ");
    dec(index);
    text(json ? ",\"a\":" : ": ");
    if (a != nullptr)
        object_values(*a);
    else
        text(json ? kNull : kAbsent);
    text(json ? ",\"b\":" : " -> ");
    if (b != nullptr)
        object_values(*b);
    else
        text(json ? kNull : kAbsent);
    if (json)
        out_.byte('}');
    out_.newline();
}

} // namespace diff
