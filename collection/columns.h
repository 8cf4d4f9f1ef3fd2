// The columns of a collection's tables: the file table, one row per file, and the object
// table, one row per object of every file. ds1export writes them as text; the Python module
// hands them on as values.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace collection {

// What a column holds: text, a 32-bit field, a 64-bit count or offset, true or false, the names.
enum class Kind { text, field, count, boolean, names };

struct Column {
    std::string_view name;
    Kind kind;
};

// The file table's columns, in order.
std::span<const Column> file_columns();
// The object table's columns, in order.
std::span<const Column> object_columns();

} // namespace collection
