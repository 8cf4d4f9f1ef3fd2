// One file of the collection as one row of the export's table, and its objects as rows of the
// object table.
#pragma once

#include "table.h"

#include "layout/ds1.h"
#include "layout/reader.h"

#include <span>
#include <string_view>

namespace exporter {

// The file table's columns, in order.
std::span<const Column> file_columns();
// The object table's columns, in order.
std::span<const Column> object_columns();

// Where the rows of one run go, and the layer model by which a file's layers and objects are
// counted.
struct Tables {
    Table& files;
    // Null without an object table.
    Table* objects;
    ds1::LayerModel model;
};

// The row of a file that opened, read front to back; and the objects' rows.
void write_file_row(Tables& tables, std::string_view root, std::string_view path,
                    ds1::Ds1File& file);
// The row of a file or directory that could not be read: the status says why.
void write_refused_row(Tables& tables, std::string_view root, std::string_view path,
                       std::string_view status);

} // namespace exporter
