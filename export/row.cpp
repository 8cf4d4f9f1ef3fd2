#include "row.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace exporter {

namespace {

using K = Kind;
constexpr std::array<Column, 32> kFileColumns = {{
    {"root", K::text},
    {"path", K::text},
    {"size", K::count},
    {"status", K::text},
    {"x1", K::field},
    {"width", K::field},
    {"height", K::field},
    {"act", K::field},
    {"x2", K::field},
    {"files", K::field},
    {"names", K::names},
    {"names_read", K::count},
    {"x3", K::field},
    {"x4", K::field},
    {"stored_width", K::field},
    {"stored_height", K::field},
    {"stored_act", K::field},
    {"columns", K::count},
    {"rows", K::count},
    {"layer_cells", K::count},
    {"layer_model", K::text},
    {"layers", K::count},
    {"objects_offset", K::count},
    {"object_count", K::field},
    {"whole_objects", K::count},
    {"ends_early", K::boolean},
    {"scan_layers", K::count},
    {"scan_objects_offset", K::count},
    {"scan_bytes_after", K::count},
    {"header_layers", K::field},
    {"header_objects_offset", K::count},
    {"header_bytes_after", K::count},
}};
// The columns after status that a file which could not be read leaves empty.
constexpr std::size_t kColumnsAfterStatus = kFileColumns.size() - 4;

constexpr std::array<Column, 8> kObjectColumns = {{
    {"root", K::text},
    {"path", K::text},
    {"index", K::count},
    {"type", K::field},
    {"param0", K::field},
    {"param1", K::field},
    {"param2", K::field},
    {"param3", K::field},
}};

constexpr std::string_view kOk = "ok";

void field(Table& t, const ds1::Structure& s, ds1::HeaderField f, std::int64_t value) {
    if (s.has(f))
        t.integer(value);
    else
        t.absent();
}

// A count of the grid, width + 1 or height + 1: 0 when that is 0 or less (none).
std::int64_t grid_count(std::int32_t field) {
    return std::max<std::int64_t>(0, std::int64_t{field} + 1);
}

// Where a model places the object table, and the bytes after it.
void placement(Table& t, const ds1::Placement& p) {
    if (p.known) {
        t.integer(p.objects_offset);
        t.integer(p.bytes_after);
    } else {
        t.absent();
        t.absent();
    }
}

} // namespace

std::span<const Column> file_columns() {
    return kFileColumns;
}

std::span<const Column> object_columns() {
    return kObjectColumns;
}

void write_refused_row(Tables& tables, std::string_view root, std::string_view path,
                       std::string_view status) {
    Table& t = tables.files;
    t.begin_row();
    t.text(root);
    t.text(path);
    t.absent();
    t.text(status);
    for (std::size_t i = 0; i < kColumnsAfterStatus; ++i)
        t.absent();
    t.end_row();
}

void write_file_row(Tables& tables, std::string_view root, std::string_view path,
                    ds1::Ds1File& file) {
    Table& t = tables.files;
    ds1::Structure s;
    ds1::Reader reader(file, s);
    t.begin_row();
    t.text(root);
    t.text(path);
    t.integer(s.size);
    t.text(kOk);

    // The fields named as in the table of ds1scan hold its numbers: width, height and act
    // one more than stored, in 32-bit wrapping arithmetic.
    reader.read_header_start();
    const ds1::ds1_header& h = s.header;
    field(t, s, ds1::kX1, h.x1);
    field(t, s, ds1::kWidth, ds1::layer_columns(h));
    field(t, s, ds1::kHeight, ds1::layer_rows(h));
    field(t, s, ds1::kAct, ds1::wrap_add(h.act, 1));
    field(t, s, ds1::kX2, h.x2);
    field(t, s, ds1::kFiles, h.files);

    // The names are read once, each byte written as it is read: the CSV cell is quoted
    // whatever it holds, so that nothing needs to be known of the bytes before they are
    // written, and the count follows them.
    t.begin_list(true);
    while (reader.begin_name()) {
        t.begin_element();
        reader.name_piece(SIZE_MAX, [&t](unsigned char b) { t.text_byte(b); });
        t.end_element();
    }
    t.end_list();
    t.integer(s.names_read);

    reader.read_header_end();
    field(t, s, ds1::kX3, h.x3);
    field(t, s, ds1::kX4, h.x4);
    field(t, s, ds1::kWidth, h.width);
    field(t, s, ds1::kHeight, h.height);
    field(t, s, ds1::kAct, h.act);
    field(t, s, ds1::kWidth, grid_count(h.width));
    field(t, s, ds1::kHeight, grid_count(h.height));
    if (s.has(ds1::kWidth) && s.has(ds1::kHeight))
        t.integer(static_cast<std::int64_t>(s.layer_cells));
    else
        t.absent();

    reader.survey();
    reader.begin_layers(tables.model);
    const ds1::Placement& taken = s.placement(s.model);
    t.text(ds1::layer_model_name(s.model));
    if (taken.known) {
        t.integer(taken.layers);
        t.integer(taken.objects_offset);
    } else {
        t.absent();
        t.absent();
    }
    if (reader.begin_objects() && tables.objects != nullptr) {
        Table& o = *tables.objects;
        ds1::ds1_object object;
        for (std::int64_t i = 0; reader.next_object(object); ++i) {
            o.begin_row();
            o.text(root);
            o.text(path);
            o.integer(i);
            for (const std::int32_t v : ds1::object_values(object))
                o.integer(v);
            o.end_row();
        }
    }
    reader.end();
    if (s.count_present) {
        t.integer(s.object_count);
        t.integer(s.whole_objects);
    } else {
        t.absent();
        t.absent();
    }
    t.boolean(s.ends_early);

    t.integer(s.scan_layers);
    placement(t, s.by_scan);
    if (s.header_whole())
        t.integer(s.header_layers());
    else
        t.absent();
    placement(t, s.by_header);
    t.end_row();
}

} // namespace exporter
