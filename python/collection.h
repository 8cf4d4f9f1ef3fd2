// A collection of .ds1 files as the rows of ds1export's file table: the same columns with the
// same values, in the same order of the walk (collection/, the same code), as values for the
// Python module rather than text. Nothing here knows Python.
#pragma once

#include "collection/columns.h"
#include "layout/reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ds1py {

// One row: for each column in order (collection::file_columns()), whether it holds a value,
// and the value: an integer (a boolean is 0 or 1), or for a text column its text and for the
// names theirs, carried by the rule of layout/name_text.h.
struct Row {
    std::vector<std::int64_t> values;
    std::vector<bool> held;
    std::vector<std::string> texts;
    std::vector<std::string> names;
};

// Where the rows go, one at a time, in order. A sink may end the walk early by throwing.
class RowSink {
public:
    virtual void row(Row&& row) = 0;

protected:
    ~RowSink() = default;
};

// The rows of every path as ds1export makes them.
void export_paths(const std::vector<std::string>& paths, ds1::LayerModel model, RowSink& sink);

} // namespace ds1py
