#include "output.h"

#include "layout/render.h"

#include <charconv>
#include <cstring>

namespace diff {

namespace {

constexpr std::string_view kAbsent = "absent";
constexpr std::string_view kNull = "null";

std::string_view file_letter(bool in_a) {
    return in_a ? "A" : "B";
}

} // namespace

void Writer::dec(std::int64_t v) {
    out_.commit(ds1::put_dec(out_.reserve<ds1::kMaxRendered>(), v));
}

void Writer::udec(std::uint64_t v) {
    char* p = out_.reserve<ds1::kMaxRendered>();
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

void Writer::cell(std::int64_t layer, std::uint64_t column, std::uint64_t row, std::int32_t a,
                  std::int32_t b) {
    begin_layer_line();
    if (format_ == Format::jsonl) {
        text("{\"part\":\"cell\",\"layer\":");
        dec(layer);
        at(column, row);
        text(",\"a\":");
        dec(a);
        text(",\"b\":");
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
