#include "row.h"

#include "host/streams.h"
#include "layout/reader.h"
#include "layout/render.h"

#include <cstdint>
#include <cstring>

namespace scan {

namespace {

using ds1::put_dec;
using ds1::put_hex02;
using ds1::wrap_add;
using ds1::wrap_mul;

// The 49 column names that come before the object columns.
constexpr std::string_view kFixedColumns =
    "file\tx1\twidth\theight\t(total)\tact\tx2\t#file\tfile1\tfile2\tfile3\tfile4\tfile5\tfile6"
    "\tfile7\tfile8\tfile9\tfile10\tfile11\tfile12\tfile13\tfile14\tfile15\tfile16\tfile17"
    "\tfile18\tfile19\tfile20\tfile21\tfile22\tfile23\tfile24\tx3\tx4\tnum_layer\tlayer1_offset"
    "\tlayer2_offset\tlayer3_offset\tlayer4_offset\tlayer5_offset\tlayer6_offset\tlayer7_offset"
    "\tlayer8_offset\tlayer9_offset\tlayer10_offset\tlayer11_offset\tlayer12_offset"
    "\tobject_offset\t#objects";
// "\tobj%i_props", around the object's number.
constexpr std::string_view kObjectColumnStart = "\tobj";
constexpr std::string_view kObjectColumnEnd = "_props";

constexpr std::string_view kCantOpen = "\tcan't open ";
constexpr std::string_view kChecking = "checking ";
// Between the five values of an object cell. It is stored with the 0 that ends its literal,
// as one word, and the value that follows overwrites the 0.
constexpr std::string_view kValueSeparator = " - ";
// The longest object cell: a tab, five values of 8 digits and four separators.
constexpr std::size_t kLongestObjectCell = 1 + 5 * 8 + 4 * kValueSeparator.size();

// A row shows at most this many names, layer offsets and objects.
constexpr std::int32_t kNameColumns = 24;
constexpr std::int32_t kLayerColumns = 12;
constexpr std::int32_t kObjectColumns = 181;

char* put_text(char* to, std::string_view s) {
    std::memcpy(to, s.data(), s.size());
    return to + s.size();
}

// "\t%li": one number cell, formatted straight into the stream's buffer.
void put_number_cell(host::TextOut& out, std::int64_t value) {
    char* p = out.reserve<1 + ds1::kMaxRendered>();
    *p++ = '\t';
    p = put_dec(p, value);
    out.commit(p);
}

// "\t%02lX", then " - %02lX" four times: one object's cell, from its five values.
void put_object_cell(host::TextOut& out, const ds1::ds1_object& o) {
    char* p = out.reserve<kLongestObjectCell>();
    *p++ = '\t';
    const auto values = ds1::object_values(o);
    p = put_hex02(p, static_cast<std::uint32_t>(values[0]));
    for (std::size_t v = 1; v < values.size(); ++v) {
        std::memcpy(p, kValueSeparator.data(), kValueSeparator.size() + 1);
        p += kValueSeparator.size();
        p = put_hex02(p, static_cast<std::uint32_t>(values[v]));
    }
    out.commit(p);
}

void put_empty_cell(host::TextOut& out) {
    out.byte('\t');
}

} // namespace

void write_header_line() {
    host::TextOut& out = host::out();
    out.plain(kFixedColumns);
    for (int i = 0; i < kObjectColumns; ++i) {
        char* p = out.reserve<kObjectColumnStart.size() + ds1::kMaxRendered +
                              kObjectColumnEnd.size()>();
        p = put_text(p, kObjectColumnStart);
        p = put_dec(p, i);
        p = put_text(p, kObjectColumnEnd);
        out.commit(p);
    }
    out.text("\n");
}

void write_path_part(std::string_view name) {
    host::TextOut& out = host::out();
    for (const char c : name)
        out.byte(static_cast<unsigned char>(c) < 32 ? '#' : c);
}

void write_row(const char* name) {
    host::TextOut& out = host::out();
    const std::string_view bare(name);

    ds1::Ds1File file;
    if (!file.open(name)) {
        out.plain(kCantOpen);
        write_path_part(bare);
        return;
    }
    host::err({kChecking, bare, "\n"});

    // The reader's holders: one per header field, one shared by the skipped layer cells and
    // the object count, one for every object value. Each starts at 0, so a holder that no
    // byte of the file reached shows 0, and nothing carries over from the previous row.
    ds1::Structure s;
    ds1::Reader reader(file, s, ds1::PastEnd::holders);
    const ds1::ds1_header& h = s.header;

    reader.read_header_start();
    const std::int32_t columns = ds1::layer_columns(h);
    const std::int32_t rows = ds1::layer_rows(h);
    put_number_cell(out, h.x1);
    put_number_cell(out, columns);
    put_number_cell(out, rows);
    put_number_cell(out, wrap_mul(columns, rows));
    if (ds1::has_act(h.x1))
        put_number_cell(out, wrap_add(h.act, 1));
    else
        put_empty_cell(out);
    if (ds1::has_x2_x3_x4(h.x1))
        put_number_cell(out, h.x2);
    else
        put_empty_cell(out);
    put_number_cell(out, h.files);

    // Only the first 24 names are read; the reading goes on behind the 24th. Spaces and
    // control bytes show as "#", so that a name stays one cell.
    for (std::int32_t i = 1; i <= kNameColumns; ++i) {
        put_empty_cell(out);
        if (i <= h.files)
            reader.next_name(
                [&out](unsigned char b) { out.byte(b <= 32 ? '#' : static_cast<char>(b)); });
    }

    reader.read_header_end(ds1::NamesLeft::unread);
    if (ds1::has_x2_x3_x4(h.x1)) {
        put_number_cell(out, h.x3);
        put_number_cell(out, h.x4);
    } else {
        put_empty_cell(out);
        put_empty_cell(out);
    }

    // The layers the header promises, up to 12 of them: each one's offset, and the object
    // table behind the last.
    put_number_cell(out, ds1::header_layer_count(h));
    reader.begin_layers(ds1::LayerModel::header, kLayerColumns);
    for (std::int32_t k = 1; k <= kLayerColumns; ++k) {
        if (reader.next_layer())
            put_number_cell(out, reader.layer_offset());
        else
            put_empty_cell(out);
    }

    reader.begin_objects();
    put_number_cell(out, s.objects_offset);
    put_number_cell(out, s.object_count);

    // One cell per object, up to the 181st.
    const std::int32_t shown = s.object_count > kObjectColumns ? kObjectColumns : s.object_count;
    ds1::ds1_object o;
    for (std::int32_t j = 0; j < shown; ++j) {
        reader.next_object(o);
        put_object_cell(out, o);
    }

    // The row is written from what was read: a failure to close the file loses nothing of it,
    // and the walk goes on as for any other file.
    static_cast<void>(file.close());
}

} // namespace scan
