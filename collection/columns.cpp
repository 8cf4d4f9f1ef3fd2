/*
 * Keeps the column names and kinds of both tables as compile-time arrays and hands out views of
 * them, which stay valid for the whole run.
 */
#include "columns.h"

#include <array>

namespace collection {

namespace {

using K = Kind;
// write_file_row emits cells by position in this order, so both must change together.
// write_refused_row counts on status being fourth and marks the 28 columns after it absent.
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

// After root and path, write_file_row gives six integers per object; index restarts at 0 in each
// file.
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

} // namespace

std::span<const Column> file_columns() {
    return kFileColumns;
}

std::span<const Column> object_columns() {
    return kObjectColumns;
}

} // namespace collection
