#include "report.h"

#include "host/streams.h"
#include "layout/reader.h"
#include "layout/render.h"

#include <cstdint>
#include <cstring>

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
constexpr std::string_view kCheckingForLayer = "checking for layer ";

// The report shows the first 300 objects the count promises, then 20 rows more.
constexpr std::int64_t kObjectsShown = 300;
constexpr std::int64_t kRowsAfterObjects = 20;

// One cell, " %08lX".
constexpr std::size_t kCellText = 9;

// The numbers of the report's lines: "%li", and "%lX" with at least min_digits digits.
struct Dec {
    std::int64_t value;
};
struct Hex {
    std::int64_t value;
    int min_digits;
};

void print_piece(host::TextOut& out, std::string_view text) {
    out.text(text);
}
void print_piece(host::TextOut& out, Dec n) {
    out.commit(put_dec(out.reserve<ds1::kMaxRendered>(), n.value));
}
void print_piece(host::TextOut& out, Hex n) {
    out.commit(put_hex(out.reserve<ds1::kMaxRendered>(), static_cast<std::uint64_t>(n.value),
                       n.min_digits));
}

// Prints texts and numbers in order, each number formatted straight into the stream's buffer.
template <class... Pieces> void print(host::TextOut& out, const Pieces&... pieces) {
    (print_piece(out, pieces), ...);
}

// " %08lX" for one value: the report's hot path, at `to`.
inline char* put_cell(char* to, std::int32_t value) {
    *to = ' ';
    return put_hex8(to + 1, static_cast<std::uint32_t>(value));
}

// One row's cells, each " %08lX", put together in runs and printed a run at a time.
void print_cells(ds1::Reader& reader, host::TextOut& out, std::uint64_t count) {
    char text[256 * kCellText];
    char* p = text;
    reader.read_cells(count, [&](std::int32_t v) {
        p = put_cell(p, v);
        if (p == text + sizeof text) {
            out.plain(text, sizeof text);
            p = text;
        }
    });
    out.plain(text, static_cast<std::size_t>(p - text));
}

// "   %3i", then the object's five values, each " %08lX", and the line end.
void print_object_row(host::TextOut& out, std::int64_t i, const ds1::ds1_object& o) {
    char* p = out.reserve<3 + ds1::kMaxRendered>();
    std::memcpy(p, "   ", 3);
    out.commit(put_dec(p + 3, i, 3));
    p = out.reserve<ds1::kObjectFields * kCellText>();
    for (const std::int32_t v : ds1::object_values(o))
        p = put_cell(p, v);
    out.commit(p);
    out.newline();
}

void print_name(ds1::Reader& reader, host::TextOut& out) {
    reader.next_name([&out](unsigned char b) {
        // Control bytes would break the report's lines; they show as spaces.
        out.byte(b < 32 ? ' ' : static_cast<char>(b));
    });
}

} // namespace

void print_report(ds1::Ds1File& file, std::string_view name) {
    host::TextOut& out = host::out();

    // The reader's holders: one per header field, one shared by every cell and the object
    // count, one for every object value. A holder that no byte ever reached shows 0.
    ds1::Structure s;
    ds1::Reader reader(file, s, ds1::PastEnd::holders);
    const ds1::ds1_header& h = s.header;

    print(out, kRule, name, "\n", kRule);

    reader.read_header_start();
    const std::int32_t columns = ds1::layer_columns(h);
    const std::int32_t rows = ds1::layer_rows(h);
    print(out, "x1     = ", Dec{h.x1}, "\n");
    print(out, "width  = ", Dec{h.width}, " (+1 = ", Dec{columns}, ")\n");
    print(out, "height = ", Dec{h.height}, " (+1 = ", Dec{rows}, ")\n");
    if (ds1::has_act(h.x1))
        print(out, "act    = ", Dec{h.act}, " ( = acte ", Dec{ds1::wrap_add(h.act, 1)}, ")\n");
    else
        print(out, kNoAct);
    if (ds1::has_x2_x3_x4(h.x1))
        print(out, "x2     = ", Dec{h.x2}, "\n");
    else
        print(out, "no x2 data (x1 = ", Dec{h.x1}, ")\n");
    print(out, "files  = ", Dec{h.files}, "\n");
    // Every name has its line, also where the file has ended and the name is empty.
    for (std::int32_t i = 0; i < h.files; ++i) {
        print(out, "   file ", Dec{i}, " = ");
        print_name(reader, out);
        print(out, "\n");
    }
    reader.read_header_end();
    if (ds1::has_x2_x3_x4(h.x1)) {
        print(out, "x3     = ", Dec{h.x3}, "\n");
        print(out, "x4     = ", Dec{h.x4}, "\n");
    } else {
        print(out, "no x3 & no x4 data (x1 = ", Dec{h.x1}, ")\n");
    }

    // The layer scan: one progress line per layer on standard error.
    reader.scan([](std::int64_t k) {
        char digits[20];
        host::err({kCheckingForLayer, {digits, put_dec(digits, k)}, "\n"});
    });

    // Each layer shows `rows` lines of `columns` cells; a layer of no cells still shows its
    // rows, as empty lines.
    const std::uint64_t row_cells = s.layer_cells == 0 ? 0 : static_cast<std::uint64_t>(columns);
    reader.begin_layers(ds1::LayerModel::scan);
    while (reader.next_layer()) {
        print(out, "\nlayer ", Dec{reader.layer_index()}, " (offset ", Hex{reader.layer_offset(), 8},
              ")\n");
        for (std::int32_t r = 0; r < rows; ++r) {
            print_cells(reader, out, row_cells);
            out.newline();
        }
        print(out, "\n");
    }

    reader.begin_objects();
    const std::int32_t count = s.object_count;
    print(out, "objects (", Hex{s.objects_offset, 1}, ") = ");
    print(out, Dec{count}, " (", count != 0 ? kSomeObjects : kNoObjects, ")\n");
    print(out, kObjectsHead);
    const std::int64_t shown = count > kObjectsShown ? kObjectsShown : count;
    ds1::ds1_object o;
    for (std::int64_t i = 0; i < shown + kRowsAfterObjects; ++i) {
        reader.next_object(o);
        print_object_row(out, i, o);
    }
    print(out, "\n\n");
}

} // namespace dump
