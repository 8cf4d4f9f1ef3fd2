// The lines of ds1diff: each difference in words (text) or as one JSON object (jsonl), written
// into standard output's buffer without printf. The formats are in the manual page ds1diff(1);
// keep the two together.
#pragma once

#include "compare.h"

#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/name_text.h"
#include "layout/reader.h"

#include <cstdint>
#include <string_view>

namespace diff {

// A value of one file, absent when the file does not hold it.
struct Value {
    bool present = false;
    std::int32_t value = 0;
};

// What the comparison of one layer found. Columns and rows count from 0 at the top left.
struct LayerTally {
    // Cells of the shared grid that both files hold, and those of them that differ.
    std::uint64_t compared = 0;
    std::uint64_t changed = 0;
    // The bounding box of the changed cells.
    std::uint64_t left = 0, top = 0, right = 0, bottom = 0;
    // Cells of the shared grid that one file holds and the other does not, because the other
    // ends before them: they follow one another in file order from (from_column, from_row).
    std::uint64_t one_sided = 0;
    bool one_sided_in_a = false;
    std::uint64_t from_column = 0, from_row = 0;

    bool differs() const { return changed != 0 || one_sided != 0; }
};

class Writer {
public:
    // The files compared, as given: the first line written names them.
    Writer(Format format, std::string_view a, std::string_view b)
        : format_(format), out_(host::out()), text_(Put{&out_}), a_(a), b_(b) {}

    void header_field(std::string_view label, Value a, Value b);
    // Name `index`, each side present or absent; replay_a(action) and replay_b(action) hand
    // the bytes of a present side's name to action, in order: the whole name, or with from
    // above 0 its bytes from that one on (the bytes before are the same in both).
    template <class ReplayA, class ReplayB>
    void name(std::int64_t index, std::uint64_t from, bool in_a, bool in_b, ReplayA&& replay_a,
              ReplayB&& replay_b);
    // The grids' sizes, as columns x rows of each file, and the shared part compared.
    void grid(std::int32_t columns_a, std::int32_t rows_a, std::int32_t columns_b,
              std::int32_t rows_b, std::uint64_t shared_columns, std::uint64_t shared_rows);
    // The layer model each file's layers and objects are read by: said in a line before the
    // first line about them; at once when the two differ.
    void models(ds1::LayerModel a, ds1::LayerModel b);
    void layer_in_one(std::int64_t layer, bool in_a, std::int64_t offset);
    // Text only: the line before a layer's changed cells, and the count of those not listed.
    void layer_summary(std::int64_t layer, std::int64_t offset_a, std::int64_t offset_b,
                       const LayerTally& t);
    void cells_not_listed(std::int64_t layer, std::uint64_t count);
    // One changed cell: the hot path of a layer that changed throughout, where a JSON line
    // follows the lines before it and its column and row take 32 bits.
    void cell(std::int64_t layer, std::uint64_t column, std::uint64_t row, std::int32_t a,
              std::int32_t b) {
        if (format_ == Format::jsonl && models_told_ && column <= UINT32_MAX && row <= UINT32_MAX)
            json_cell(layer, static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row), a,
                      b);
        else
            any_cell(layer, column, row, a, b);
    }
    // JSON lines only: the cells of a layer that one file holds and the other does not.
    void one_sided_cells(std::int64_t layer, const LayerTally& t);
    // Before the first difference of the object table: in text a line with where each table
    // begins (-1: nowhere the model can place it) and the counts; in JSON lines a record of
    // the counts, only when they differ.
    void objects(std::int64_t offset_a, std::int64_t offset_b, Value count_a, Value count_b);
    void object_field(std::int64_t index, std::string_view field, std::int32_t a, std::int32_t b);
    // An object that one file holds whole and the other does not: a or b is null.
    void object_in_one(std::int64_t index, const ds1::ds1_object* a, const ds1::ds1_object* b);

private:
    // Puts the name rule's text into the stream.
    struct Put {
        host::TextOut* out;
        void operator()(const char* data, std::size_t size) const { out->plain(data, size); }
    };

    // Before the first line: the line that names the two files.
    void begin_line() {
        if (!started_)
            files_line();
    }
    void files_line();
    // Before the first line about the layers or the objects: the line of the models.
    void begin_layer_line() {
        begin_line();
        if (!models_told_)
            models_line();
    }
    void models_line();
    // A name or a path between double quotes, by the rule of layout/name_text.h, a double
    // quote and a backslash with a backslash before them.
    template <class Replay> void quoted(Replay&& replay);
    void text(std::string_view s) { out_.plain(s); }
    void dec(std::int64_t v);
    void udec(std::uint64_t v);
    void hex8(std::int32_t v);
    void offset(std::int64_t v);
    void value(Value v);
    void at(std::uint64_t column, std::uint64_t row);
    void name_byte(unsigned char b);
    void object_values(const ds1::ds1_object& o);
    void any_cell(std::int64_t layer, std::uint64_t column, std::uint64_t row, std::int32_t a,
                  std::int32_t b);
    void json_cell(std::int64_t layer, std::uint32_t column, std::uint32_t row, std::int32_t a,
                   std::int32_t b);

    Format format_;
    host::TextOut& out_;
    ds1::NameText<Put> text_;
    std::string_view a_, b_;
    bool started_ = false;
    ds1::LayerModel model_a_ = ds1::LayerModel::header, model_b_ = ds1::LayerModel::header;
    bool models_told_ = false;
    // A JSON cell line goes into the buffer in two pieces of at most this many bytes, each
    // begun by a copy of what the layer's lines, or the row's, have in common.
    static constexpr std::size_t kCellPiece = host::TextOut::kMaxReserve;
    char cell_start_[kCellPiece] = {};
    std::size_t cell_start_size_ = 0, column_at_ = 0;
    std::int64_t cell_start_layer_ = -1, cell_column_ = -1;
    char row_piece_[24] = {};
    std::size_t row_piece_size_ = 0;
    std::uint64_t row_piece_row_ = ~std::uint64_t{0};
};

template <class Replay> void Writer::quoted(Replay&& replay) {
    out_.byte('"');
    replay([this](unsigned char b) { name_byte(b); });
    text_.end();
    out_.byte('"');
}

template <class ReplayA, class ReplayB>
void Writer::name(std::int64_t index, std::uint64_t from, bool in_a, bool in_b,
                  ReplayA&& replay_a, ReplayB&& replay_b) {
    begin_line();
    const bool json = format_ == Format::jsonl;
    text(json ? "{\"part\":\"name\",\"index\":" : "name ");
    dec(index);
    if (from != 0) {
        text(json ? ",\"from\":" : " from byte ");
        udec(from);
    }
    text(json ? ",\"a\":" : ": ");
    const auto side = [&](bool present, auto& replay) {
        if (!present) {
            text(json ? "null" : "absent");
            return;
        }
        quoted(replay);
    };
    side(in_a, replay_a);
    text(json ? ",\"b\":" : " -> ");
    side(in_b, replay_b);
    if (json)
        out_.byte('}');
    out_.newline();
}

} // namespace diff
