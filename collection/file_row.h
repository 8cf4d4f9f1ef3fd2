// One file of a collection as one row of the file table (columns.h), and its objects as rows
// of the object table: the values of every column, in order, from one reading of the file front
// to back. The rows go to any Cells, which receives, for each row:
//
//   begin_row(), then per column integer(v), boolean(b), absent(), text(bytes), or for the
//   names begin_list(true), begin_element(), text_byte(b)..., end_element() per name,
//   end_list(); then end_row().
//
// Text is handed as the raw bytes read (root, path, names) or given (status, layer_model):
// how it is carried is the Cells' own rule.
#pragma once

#include "columns.h"

#include "layout/ds1.h"
#include "layout/reader.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace collection {

// The row of a file that opened, read front to back, under the layer model; and, when objects
// is not null, the objects' rows.
template <class Cells, class ObjectCells>
void write_file_row(Cells& t, ObjectCells* objects, ds1::LayerModel model, std::string_view root,
                    std::string_view path, ds1::Ds1File& file);

// The row of a file or directory that could not be read: the status says why.
template <class Cells>
void write_refused_row(Cells& t, std::string_view root, std::string_view path,
                       std::string_view status);

// ---------------------------------------------------------------------------------------------

namespace rows {

inline constexpr std::string_view kOk = "ok";

template <class Cells>
void field(Cells& t, const ds1::Structure& s, ds1::HeaderField f, std::int64_t value) {
    if (s.has(f))
        t.integer(value);
    else
        t.absent();
}

// A count of the grid, width + 1 or height + 1: 0 when that is 0 or less (none).
inline std::int64_t grid_count(std::int32_t field) {
    return std::max<std::int64_t>(0, std::int64_t{field} + 1);
}

// Where a model places the object table, and the bytes after it.
template <class Cells> void placement(Cells& t, const ds1::Placement& p) {
    if (p.known) {
        t.integer(p.objects_offset);
        t.integer(p.bytes_after);
    } else {
        t.absent();
        t.absent();
    }
}

} // namespace rows

template <class Cells>
void write_refused_row(Cells& t, std::string_view root, std::string_view path,
                       std::string_view status) {
    t.begin_row();
    t.text(root);
    t.text(path);
    t.absent();
    t.text(status);
    for (std::size_t i = 4; i < file_columns().size(); ++i)
        t.absent();
    t.end_row();
}

template <class Cells, class ObjectCells>
void write_file_row(Cells& t, ObjectCells* objects, ds1::LayerModel model, std::string_view root,
                    std::string_view path, ds1::Ds1File& file) {
    using rows::field;
    ds1::Structure s;
    ds1::Reader reader(file, s);
    t.begin_row();
    t.text(root);
    t.text(path);
    t.integer(s.size);
    t.text(rows::kOk);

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

    // The names are read once, each byte handed on as it is read: a CSV cell is quoted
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
    field(t, s, ds1::kWidth, rows::grid_count(h.width));
    field(t, s, ds1::kHeight, rows::grid_count(h.height));
    if (s.has(ds1::kWidth) && s.has(ds1::kHeight))
        t.integer(static_cast<std::int64_t>(s.layer_cells));
    else
        t.absent();

    reader.survey();
    reader.begin_layers(model);
    const ds1::Placement& taken = s.placement(s.model);
    t.text(ds1::layer_model_name(s.model));
    if (taken.known) {
        t.integer(taken.layers);
        t.integer(taken.objects_offset);
    } else {
        t.absent();
        t.absent();
    }
    if (reader.begin_objects() && objects != nullptr) {
        ds1::ds1_object object;
        // Cells that can write a row of the same first cells, formatted once, are handed each
        // object's row whole.
        if constexpr (requires { objects->start_rows(root, path); }) {
            objects->start_rows(root, path);
            for (std::int64_t i = 0; reader.next_object(object); ++i) {
                const auto v = ds1::object_values(object);
                const std::int64_t cells[] = {i, v[0], v[1], v[2], v[3], v[4]};
                objects->integer_row(cells);
            }
        } else {
            for (std::int64_t i = 0; reader.next_object(object); ++i) {
                objects->begin_row();
                objects->text(root);
                objects->text(path);
                objects->integer(i);
                for (const std::int32_t v : ds1::object_values(object))
                    objects->integer(v);
                objects->end_row();
            }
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
    rows::placement(t, s.by_scan);
    if (s.header_whole())
        t.integer(s.header_layers());
    else
        t.absent();
    rows::placement(t, s.by_header);
    t.end_row();
}

} // namespace collection
