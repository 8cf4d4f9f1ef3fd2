#include "report.h"

#include "host/streams.h"
#include "layout/layers.h"
#include "layout/render.h"

#include <cstdint>
#include <string>

namespace dump {

namespace {

using ds1::put_dec;
using ds1::put_hex;
using ds1::put_hex8;

constexpr std::string_view kRule = "=======================\n";
constexpr std::string_view kNoAct = "no act data (x1 = 3)\n";
constexpr std::string_view kObjectsHead = "   num type     param0   param1   param2    param3\n"
                                          "   --- -------- -------- -------- --------  --------\n";
constexpr std::string_view kSomeObjects = "some objets";
constexpr std::string_view kNoObjects = "no objects";

// One line of the report is put together here and printed in one go; a line holds a few
// labels and numbers, far below the buffer's size.
class Line {
public:
    Line& text(std::string_view s) {
        for (const char c : s)
            *end_++ = c;
        return *this;
    }
    Line& dec(std::int64_t v) {
        end_ = put_dec(end_, v);
        return *this;
    }
    Line& hex(std::int64_t v, int min_digits) {
        end_ = put_hex(end_, static_cast<std::uint64_t>(v), min_digits);
        return *this;
    }
    // "%3i": right-aligned in at least 3 positions.
    Line& dec3(std::int64_t v) {
        char digits[24];
        char* digits_end = put_dec(digits, v);
        for (auto n = digits_end - digits; n < 3; ++n)
            *end_++ = ' ';
        return text(std::string_view(digits, static_cast<std::size_t>(digits_end - digits)));
    }
    void print() {
        host::out().text(std::string_view(buffer_, static_cast<std::size_t>(end_ - buffer_)));
        end_ = buffer_;
    }

private:
    char buffer_[256];
    char* end_ = buffer_;
};

void print(std::string_view s) {
    host::out().text(s);
}

// " %08lX" for one value: the report's hot path, formatted straight into the stream's buffer.
inline void print_cell(host::TextOut& out, std::int32_t value) {
    char* p = out.reserve();
    *p++ = ' ';
    p = put_hex8(p, static_cast<std::uint32_t>(value));
    out.commit(p);
}

// One row's cells, each " %08lX", put together in runs and printed a run at a time.
void print_cells(ds1::Ds1File& file, host::TextOut& out, std::uint64_t count,
                 std::int32_t& holder) {
    constexpr std::size_t kCellText = 9;
    char text[256 * kCellText];
    char* p = text;
    ds1::read_fields(file, count, holder, [&](std::int32_t v) {
        *p = ' ';
        p = put_hex8(p + 1, static_cast<std::uint32_t>(v));
        if (p == text + sizeof text) {
            out.plain(text, sizeof text);
            p = text;
        }
    });
    out.plain(text, static_cast<std::size_t>(p - text));
}

void print_name(ds1::Ds1File& file) {
    host::TextOut& out = host::out();
    ds1::read_name(file, [&out](unsigned char b) {
        // Control bytes would break the report's lines; they show as spaces.
        out.byte(b < 32 ? ' ' : static_cast<char>(b));
    });
}

} // namespace

void print_report(ds1::Ds1File& file, std::string_view name) {
    using ds1::read_field;
    using ds1::wrap_add;
    host::TextOut& out = host::out();
    Line line;

    // Holders: one per header field, one shared by every cell and the object count, one for
    // every object value. A holder that no byte ever reached shows 0.
    ds1::ds1_header h;
    std::int32_t cell_value = 0;
    std::int32_t object_value = 0;

    print(kRule);
    print(name);
    print("\n");
    print(kRule);

    read_field(file, h.x1);
    line.text("x1     = ").dec(h.x1).text("\n").print();
    read_field(file, h.width);
    line.text("width  = ")
        .dec(h.width)
        .text(" (+1 = ")
        .dec(wrap_add(h.width, 1))
        .text(")\n")
        .print();
    read_field(file, h.height);
    line.text("height = ").dec(h.height).text(" (+1 = ").dec(wrap_add(h.height, 1)).text(")\n");
    line.print();
    if (ds1::has_act(h.x1)) {
        read_field(file, h.act);
        line.text("act    = ").dec(h.act).text(" ( = acte ").dec(wrap_add(h.act, 1)).text(")\n");
        line.print();
    } else {
        print(kNoAct);
    }
    if (ds1::has_x2_x3_x4(h.x1)) {
        read_field(file, h.x2);
        line.text("x2     = ").dec(h.x2).text("\n").print();
    } else {
        line.text("no x2 data (x1 = ").dec(h.x1).text(")\n").print();
    }
    read_field(file, h.files);
    line.text("files  = ").dec(h.files).text("\n").print();
    for (std::int32_t i = 0; i < h.files; ++i) {
        line.text("   file ").dec(i).text(" = ").print();
        print_name(file);
        print("\n");
    }
    if (ds1::has_x2_x3_x4(h.x1)) {
        read_field(file, h.x3);
        line.text("x3     = ").dec(h.x3).text("\n").print();
        read_field(file, h.x4);
        line.text("x4     = ").dec(h.x4).text("\n").print();
    } else {
        line.text("no x3 & no x4 data (x1 = ").dec(h.x1).text(")\n").print();
    }

    const std::int32_t columns = wrap_add(h.width, 1);
    const std::int32_t rows = wrap_add(h.height, 1);

    // The layer scan, shared with ds1png: one progress line per layer on standard error.
    const std::int64_t layer_count = ds1::scan_layers(file, h, cell_value, [](std::int64_t k) {
        std::string progress = "checking for layer ";
        char digits[24];
        progress.append(digits, put_dec(digits, k));
        progress += '\n';
        host::err(progress);
    });

    for (std::int64_t i = 0; i < layer_count; ++i) {
        line.text("\nlayer ").dec(i).text(" (offset ").hex(ds1::current_offset(file), 8);
        line.text(")\n").print();
        for (std::int32_t r = 0; r < rows; ++r) {
            if (columns > 0)
                print_cells(file, out, static_cast<std::uint64_t>(columns), cell_value);
            out.newline();
        }
        print("\n");
    }

    line.text("objects (").hex(ds1::current_offset(file), 1).text(") = ").print();
    read_field(file, cell_value);
    const std::int32_t count = cell_value;
    line.dec(count).text(" (").text(count != 0 ? kSomeObjects : kNoObjects).text(")\n").print();
    print(kObjectsHead);
    const std::int64_t shown = count > 300 ? 300 : count;
    for (std::int64_t i = 0; i < shown + 20; ++i) {
        line.text("   ").dec3(i).print();
        for (int v = 0; v < ds1::kObjectFields; ++v) {
            read_field(file, object_value);
            print_cell(out, object_value);
        }
        print("\n");
    }
    print("\n\n");
}

} // namespace dump
