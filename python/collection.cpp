/*
 * Turns a walk over paths into Row values and hands them to a RowSink one at a time. For a file
 * that opens as for one that is refused, the shared row code calls RowCells in column order, and
 * the finished row is moved to the sink before the next is begun. One RowCells serves the whole
 * walk, so each row depends on begin_row() to start clean.
 */
#include "collection.h"

#include "collection/file_row.h"
#include "collection/paths.h"
#include "layout/name_text.h"

#include <utility>

namespace ds1py {

namespace {

// The cells of a row in column order, as collection::write_file_row() hands them.
class RowCells {
public:
    // take() leaves row_ moved from, so its vectors are built anew here; a column passed over by
    // absent() keeps 0, an empty text and held false.
    void begin_row() {
        const std::size_t columns = collection::file_columns().size();
        row_ = Row{};
        row_.values.assign(columns, 0);
        row_.held.assign(columns, false);
        row_.texts.resize(columns);
        column_ = 0;
    }
    void integer(std::int64_t v) {
        row_.values[column_] = v;
        row_.held[column_++] = true;
    }
    void absent() { ++column_; }
    void boolean(bool v) { integer(v ? 1 : 0); }
    void text(std::string_view bytes) {
        row_.texts[column_] = ds1::name_text(bytes);
        row_.held[column_++] = true;
    }
    // Elements go to row_.names and leave column_ alone; only end_list() steps on, so a list
    // without elements still counts as held.
    void begin_list(bool) {}
    void begin_element() { name_.clear(); }
    void text_byte(unsigned char b) { name_.push_back(static_cast<char>(b)); }
    void end_element() { row_.names.push_back(ds1::name_text(name_)); }
    void end_list() { row_.held[column_++] = true; }
    void end_row() {}

    Row take() { return std::move(row_); }

private:
    Row row_;
    std::size_t column_ = 0;
    std::string name_;
};

class Rows final : public collection::PathVisitor {
public:
    Rows(ds1::LayerModel model, RowSink& sink) : model_(model), sink_(sink) {}

    void opened(ds1::Ds1File& file, std::string_view root, std::string_view path) override {
        collection::write_file_row(cells_, static_cast<RowCells*>(nullptr), model_, root, path,
                                   file);
        sink_.row(cells_.take());
    }

    void refused(std::string_view root, std::string_view path, std::string_view status) override {
        collection::write_refused_row(cells_, root, path, status);
        sink_.row(cells_.take());
    }

private:
    ds1::LayerModel model_;
    RowSink& sink_;
    RowCells cells_;
};

} // namespace

void export_paths(const std::vector<std::string>& paths, ds1::LayerModel model, RowSink& sink) {
    Rows rows(model, sink);
    collection::walk_paths(paths, rows);
}

} // namespace ds1py
