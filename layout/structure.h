// The structure of a .ds1 file as a reader streams it: the header fields with whether the file
// holds each one whole, the names, the layers under a chosen layer model and the object table,
// with where each part begins. The tools that show a file as data (the export, the comparison)
// go over a file with a StructureReader, front to back, so that none of them reads the format
// its own way.
//
// No field says how many layers a file holds, so there are two layer models:
//  - scan: the layers ds1dump shows, up to and including the first one in which a read meets
//    the end of the file or whose cells are all 0 (scan_layers() of layers.h);
//  - header: the number that the header's fields promise (header_layer_count), the one by
//    which the table of ds1scan places the object table.
// Unlike the report and the table, a reader never shows a value that the file does not hold:
// what lies past the end of the file is absent, not the last value read.
#pragma once

#include "layout/ds1.h"
#include "host/tree.h"

#include <cstdint>
#include <string_view>

namespace ds1 {

enum class LayerModel { scan, header };

// "scan" or "header"; false for any other word.
bool parse_layer_model(std::string_view word, LayerModel& model);
std::string_view layer_model_name(LayerModel model);

// The number of layers the header promises, as the table of ds1scan computes it: 2 x3 + x2 +
// x4 + 1 in 32-bit wrapping arithmetic when x1 selects those fields, 6 when it does not, and 5
// whatever the fields when x1 is 12. It can be 0 or less (no layer).
std::int32_t header_layer_count(const ds1_header& h);

// How many of `promised` layers of `cells` cells each begin before the end of a file of `size`
// bytes whose first layer begins at first_layer: the layers of the header model that hold
// anything. 0 for layers of no cells, however many are promised.
std::int64_t layers_begun(std::int64_t promised, std::uint64_t cells, std::int64_t first_layer,
                          std::int64_t size);

// The header fields in file order, as bits of Structure::present.
enum HeaderField : unsigned { kX1, kWidth, kHeight, kAct, kX2, kFiles, kX3, kX4 };
inline constexpr unsigned kHeaderFieldCount = 8;

// What a reading has found of one file so far.
struct Structure {
    // The size of the file when it was opened.
    std::int64_t size = 0;
    // The header fields as stored; 0 where absent.
    ds1_header header;
    // Bit f set when x1 selects field f and the file holds all four of its bytes.
    unsigned present = 0;
    // How many of the `files` names begin before the end of the file.
    std::int64_t names_read = 0;
    // Where the header ends and the first layer begins (the size when the file ends before).
    std::int64_t layers_offset = 0;
    // Cells of one layer, not wrapped: 0 when a count of columns or rows is 0 or less.
    std::uint64_t layer_cells = 0;
    // The layers of the scan, 1 or more, once the layers have been read under that model.
    std::int64_t scan_layers = 0;
    bool scan_done = false;
    // Where the object table begins under the model it was read by, and that model.
    std::int64_t objects_offset = 0;
    LayerModel objects_model = LayerModel::scan;
    // The object count, when the file holds it whole there, and the objects the file holds
    // whole after it (never more than a count above 0 promises).
    bool count_present = false;
    std::int32_t object_count = 0;
    std::int64_t whole_objects = 0;
    // Whether the file ends before the last object that the count promises (before the count,
    // or before a field of the header, when it ends there).
    bool ends_early = false;

    bool has(HeaderField f) const { return (present >> f & 1u) != 0; }
    // Whether every field that x1 selects is held whole: only then are the header's layer
    // count and where its object table begins known.
    bool header_whole() const;
    // The header model's count, when header_whole().
    std::int32_t header_layers() const { return header_layer_count(header); }
    // Where the object table begins under a model: behind its layers, or at the end of the
    // file when they reach past it; -1 when the model cannot place it (the header model with
    // a header that is not whole, the scan model before the scan).
    std::int64_t objects_offset_under(LayerModel model) const;
};

// Reads one file's structure part by part, in file order, into a Structure: first
// read_header_start(), then the names (next_name() for those wanted), read_header_end(), the
// layers under one model (begin_layers(), then next_layer() and read_cells() as wanted), then
// the objects under a model (begin_objects(), next_object()), and end(). Each step may be left
// out after read_header_end(): the reader goes over what is not asked for in the fastest way
// that still sees what the structure needs. The file stays open; the reader keeps nothing but
// the current position.
class StructureReader {
public:
    // file is open and at its start; s.size is set from it.
    StructureReader(Ds1File& file, Structure& s);

    // x1, width, height, act and x2 as x1 selects them, and files.
    void read_header_start();

    // Reads the next name, handing each of its bytes (1 to 255) to action in file order; false
    // when no name is left: all `files` names have been read, or the file has ended.
    template <class Action> bool next_name(Action&& action) {
        if (!name_left())
            return false;
        ++names_taken_;
        ++s_.names_read;
        file_.read_name(action);
        return true;
    }
    // Where the next name would begin; with reposition_names(), lets a caller go over the
    // names twice (to see them before it writes them).
    std::int64_t names_mark() const { return file_.current_offset(); }
    void reposition_names(std::int64_t mark, std::int64_t names_taken);
    std::int64_t names_taken() const { return names_taken_; }

    // The next name in pieces, for a caller that holds two names side by side without storing
    // either: begin_name() starts it (false when no name is left, as for next_name()), then
    // each name_piece() hands up to `most` (above 0) more of its bytes to action, and returns
    // true once the name has ended. A name begun is read to its end before anything else.
    bool begin_name() {
        if (!name_left())
            return false;
        ++names_taken_;
        ++s_.names_read;
        return true;
    }
    template <class Action> bool name_piece(std::size_t most, Action&& action) {
        return file_.read_name_piece(most, action);
    }

    // Passes over the names not read, then reads x3 and x4 as x1 selects them.
    void read_header_end();

    // Starts the layers under a model. Under the scan model the layers are counted as they
    // are read, so scan_layers is known once next_layer() has said there is none left.
    void begin_layers(LayerModel model);
    // Goes over what is left of the current layer and starts the next one; false when the
    // model has no layer left. Under the header model, layers that begin at or past the end
    // of the file are not started (they hold nothing), nor are layers of no cells.
    bool next_layer();
    // The current layer: its number from 0 and the offset where it begins.
    std::int64_t layer_index() const { return layer_ - 1; }
    std::int64_t layer_offset() const { return layer_start_; }
    // The cells of the current layer not yet read.
    std::uint64_t cells_left() const { return s_.layer_cells - cells_done_; }
    // Reads up to n more cells of the current layer (at most cells_left()), handing the value
    // of each cell the file holds whole to each(value); returns how many it handed: fewer
    // than asked only where the file ends.
    template <class Each> std::uint64_t read_cells(std::uint64_t n, Each&& each);
    // Goes back to the start of the current layer, as next_layer() left it, so that a caller
    // can go over its cells twice (to count the changes before it lists them). What the scan
    // sees of the layer is seen again, as long as the file does not change meanwhile.
    void restart_layer();
    // Reads every layer the model has to its end, for a caller that wants none of the cells:
    // under the scan model the fastest way that still counts the layers.
    void pass_layers();

    // Goes to where the object table begins under a model and reads the count. The scan
    // model needs the scan done (begin_layers(scan) and its layers passed). False when the
    // model cannot place the table or the file does not hold the count whole.
    bool begin_objects(LayerModel model);
    // Reads the next object that the count promises; false when the count is reached or the
    // file does not hold the object whole.
    bool next_object(ds1_object& o);
    // Counts the rest of the objects without handing them on, and settles ends_early.
    void end();

private:
    std::int64_t names_wanted() const;
    // Whether a name that the count promises begins before the end of the file.
    bool name_left() const;
    // Reads one header field when x1 selects it.
    void header_field(HeaderField f, std::int32_t& value);
    // Under the scan model: whether the layer just gone over was the scan's last.
    bool scan_stops_here() const;
    void finish_layer();

    Ds1File& file_;
    Structure& s_;
    std::int32_t holder_ = 0;
    std::int64_t names_taken_ = 0;
    LayerModel model_ = LayerModel::scan;
    // Layers started (the current one is layer_ - 1) and, under the header model, how many of
    // those the header promises begin before the end of the file.
    std::int64_t layer_ = 0;
    std::int64_t layers_promised_ = 0;
    std::int64_t layer_start_ = 0;
    // The holder's content where the current layer begins: a cut first cell keeps its bytes.
    std::int32_t holder_at_start_ = 0;
    std::uint64_t cells_done_ = 0;
    // What the scan has seen of the current layer: a read that left the holder not 0, and a
    // read that yielded nothing (the end of the file met before the layer's end).
    bool nonzero_seen_ = false;
    bool ended_inside_ = false;
    bool layers_over_ = false;
    std::int64_t objects_read_ = 0;
    bool objects_stopped_ = false;
};

template <class Each> std::uint64_t StructureReader::read_cells(std::uint64_t n, Each&& each) {
    if (n > cells_left())
        n = cells_left();
    std::uint64_t handed = 0;
    bool nonzero = false;
    const FieldRun run = file_.read_whole_fields(n, holder_, [&](std::int32_t v) {
        nonzero |= v != 0;
        ++handed;
        each(v);
    });
    cells_done_ += run.made;
    nonzero_seen_ |= nonzero;
    if (run.ended) {
        // Nothing more of the layer can be read.
        ended_inside_ = true;
        cells_done_ = s_.layer_cells;
    } else if (run.made != handed) {
        // A last field of one to three bytes: it counts for the scan by what it left in the
        // holder, and every read after it yields nothing.
        nonzero_seen_ |= holder_ != 0;
        if (cells_done_ < s_.layer_cells)
            ended_inside_ = true;
    }
    return handed;
}

} // namespace ds1
