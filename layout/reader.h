// The one reader of the .ds1 format. Every tool goes over a file with a Reader, front to back,
// part by part, and nothing else walks a file's bytes:
//
//   read_header_start()   x1, width, height, act and x2 as x1 selects them, and files
//   next_name() ...       the names wanted, byte by byte (or in pieces)
//   read_header_end()     the names left, then x3 and x4
//   scan() / survey()     the layer scan, and where each layer model places the object table
//   begin_layers(model)   then next_layer() and read_cells() for the cells wanted
//   begin_objects()       then next_object() for the objects wanted, and end()
//
// No field says how many layers a file holds, so the layers are counted by a model:
//  - scan: the layers ds1dump shows, up to and including the first one in which a read meets
//    the end of the file or whose cells are all 0;
//  - header: the number the header's fields promise (header_layer_count), by which ds1scan
//    places the object table;
//  - automatic ("auto"): the model that accounts for the file's bytes (choose_model()).
//
// What a read past the end of the file shows is a setting of the reader, not a second reader:
// as stored (PastEnd::absent, the default), a field the file does not hold whole is absent and
// a cell past the end is not handed on; as the DOS tools read it (PastEnd::holders), every read
// delivers its holder's content, so that a value past the end repeats the last one read into
// the same holder, as the report and the table show it.
#pragma once

#include "layout/ds1.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace ds1 {

enum class LayerModel { automatic, header, scan };

// "auto", "header" or "scan"; false for any other word.
bool parse_layer_model(std::string_view word, LayerModel& model);
std::string_view layer_model_name(LayerModel model);

// The number of layers the header promises, as the table of ds1scan computes it: 2 x3 + x2 +
// x4 + 1 in 32-bit wrapping arithmetic when x1 selects those fields, 6 when it does not, and 5
// whatever the fields when x1 is 12. It can be 0 or less (no layer).
std::int32_t header_layer_count(const ds1_header& h);

// The header fields in file order, as bits of Structure::present.
enum HeaderField : unsigned { kX1, kWidth, kHeight, kAct, kX2, kFiles, kX3, kX4 };
inline constexpr unsigned kHeaderFieldCount = 8;
inline constexpr std::string_view kHeaderFieldNames[kHeaderFieldCount] = {
    "x1", "width", "height", "act", "x2", "files", "x3", "x4"};
std::int32_t header_value(const ds1_header& h, HeaderField f);

// Where one layer model places the object table of a file, and what the file holds there.
struct Placement {
    // Whether the model can place it: the header model needs every header field whole, the
    // scan model the scan done.
    bool known = false;
    // The model's layers (the header's count, taken as 0 when it is less).
    std::int64_t layers = 0;
    // Where the object count is, as a read reaches it: behind the layers, or the size of the
    // file when they reach past its end.
    std::int64_t objects_offset = 0;
    // The object count, when the file holds it whole there.
    bool count_held = false;
    std::int32_t object_count = 0;
    // The bytes of the file after the object table: the size less where the table ends (the
    // count's 4 bytes and 20 for each object it promises); negative when the file is that much
    // short of it, at least std::numeric_limits<std::int64_t>::min() + 1.
    std::int64_t bytes_after = 0;

    bool accounts_for_the_file() const { return known && bytes_after == 0; }
};

// The model that accounts for a file's bytes, the first of: the header's when its object
// table ends exactly at the end of the file; the scan's when its table does; the header's when
// the file holds its table whole with bytes after it; the scan's when it holds that one whole;
// the header's when the file holds every header field; the scan's.
LayerModel choose_model(const Placement& header, const Placement& scan);

// What a reading has found of one file so far.
struct Structure {
    // The size of the file when it was opened.
    std::int64_t size = 0;
    // The header fields as read: under PastEnd::absent 0 where the file does not hold a field
    // whole, under PastEnd::holders what the reads left in each field's holder.
    ds1_header header;
    // Bit f set when x1 selects field f and the file holds all four of its bytes.
    unsigned present = 0;
    // How many of the `files` names begin before the end of the file.
    std::int64_t names_read = 0;
    // Where the header ends and the first layer begins (the size when the file ends before).
    std::int64_t layers_offset = 0;
    // Cells of one layer, not wrapped: 0 when a count of columns or rows is 0 or less.
    std::uint64_t layer_cells = 0;
    // The layers of the scan, 1 or more, once scan() has run.
    bool scan_done = false;
    std::int64_t scan_layers = 0;
    // Where each model places the object table, once survey() has run (the header's also
    // once the layers are begun under it).
    Placement by_header;
    Placement by_scan;
    // The model the layers and the objects are read by, auto resolved.
    LayerModel model = LayerModel::header;
    // Where the object table begins under that model, and the count, when the file holds it
    // whole there (under PastEnd::holders: the count's holder, whatever the file holds); the
    // objects the file holds whole after it (never more than a count above 0 promises).
    std::int64_t objects_offset = 0;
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
    const Placement& placement(LayerModel m) const {
        return m == LayerModel::scan ? by_scan : by_header;
    }
};

// What a read past the end of the file shows: see the top of this header.
enum class PastEnd { absent, holders };

// What read_header_end() does with the names not read: passes over them, or leaves them unread
// (the table of ds1scan reads at most 24 names and goes on where the 25th begins).
enum class NamesLeft { passed, unread };

class Reader {
public:
    // file is open and at its start; s is cleared and s.size set from the file.
    Reader(Ds1File& file, Structure& s, PastEnd past_end = PastEnd::absent);

    // x1, width, height, act and x2 as x1 selects them, and files, each into a holder of its
    // own that starts at 0.
    void read_header_start();

    // Reads the next name, handing each of its bytes (1 to 255) to action in file order; false
    // when no name is left: all `files` names have been read, or the file has ended.
    template <class Action> bool next_name(Action&& action) {
        if (!begin_name())
            return false;
        file_.read_name(action);
        return true;
    }
    // Where the next name would begin; with reposition_names(), lets a caller go over the
    // names twice (to see them before it writes them).
    std::int64_t names_mark() const { return file_.current_offset(); }
    void reposition_names(std::int64_t mark, std::int64_t names_taken);

    // The next name in pieces, for a caller that holds two names side by side without storing
    // either: begin_name() starts it (false when no name is left, as for next_name()), then
    // each name_piece() hands up to `most` (above 0) more of its bytes to action, and returns
    // true once the name has ended. A name begun is read to its end before anything else.
    bool begin_name();
    template <class Action> bool name_piece(std::size_t most, Action&& action) {
        return file_.read_name_piece(most, action);
    }

    // Passes over the names not read (or leaves them), then reads x3 and x4 as x1 selects them.
    void read_header_end(NamesLeft left = NamesLeft::passed);

    // The layer scan, from the first layer: layers are counted up to and including the first
    // one in which a read meets the end of the file or whose cells are all 0 (a layer of no
    // cells counts as all 0). progress(k) is called before layer k is scanned. A layer is read
    // up to its first cell that is not 0, and from there on only the size of the file decides
    // whether the end comes first. Leaves the file repositioned at the first layer.
    template <class Progress> void scan(Progress&& progress);
    void scan() {
        scan([](std::int64_t) {});
    }

    // Where each model places the object table and the counts there, from which the automatic
    // model chooses (PastEnd::absent only); scans first when the scan is not done. A second
    // call does nothing.
    void survey();

    // Starts the layers under a model (automatic: the one choose_model() takes, surveying
    // first), at most `most` of them; the scan model needs scan() or survey() done.
    //  - PastEnd::absent: only the model's layers that begin before the end of the file are
    //    started, and none of no cells.
    //  - PastEnd::holders: every one of the model's layers is started, also where it begins at
    //    or past the end of the file (its offset is then the size).
    void begin_layers(LayerModel model,
                      std::int64_t most = std::numeric_limits<std::int64_t>::max());
    // Goes over what is left of the current layer and starts the next one; false when the
    // model has no layer left. What is not read is sought over, once something is read.
    bool next_layer();
    // The current layer: its number from 0 and the offset where it begins.
    std::int64_t layer_index() const { return layer_ - 1; }
    std::int64_t layer_offset() const { return layer_start_; }
    // The layers next_layer() starts in all.
    std::int64_t layers_started() const { return layers_limit_; }
    // The cells of the current layer not yet read.
    std::uint64_t cells_left() const { return s_.layer_cells - cells_done_; }
    // Reads up to n more cells of the current layer (at most cells_left()), handing each(value)
    // the value of each cell, and returns how many it handed. Under PastEnd::absent only the
    // cells the file holds whole are handed: fewer than asked where the file ends. Under
    // PastEnd::holders every cell is, past the end with the cells' holder's content.
    template <class Each>
    [[gnu::always_inline]] std::uint64_t read_cells(std::uint64_t n, Each&& each);
    // read_cells() under PastEnd::absent for a caller that keeps the cells: up to n of them go
    // to dst, which has room for n, in pieces as large as the input gives.
    std::uint64_t read_cells_into(std::uint64_t n, std::int32_t* dst);
    // Makes cell `cell` of layer `layer` (one that next_layer() starts) the next to be read,
    // so that a caller can read the layers in any order, a row at a time (PastEnd::absent).
    void go_to_cell(std::int64_t layer, std::uint64_t cell);
    // Goes back to the start of the current layer, so that a caller can go over its cells
    // twice (PastEnd::absent).
    void restart_layer() { go_to_cell(layer_index(), 0); }
    // Goes over every layer left, for a caller that wants none of their cells.
    void pass_layers();

    // Goes to where the object table begins and reads the count: under PastEnd::absent where
    // the model of the layers places it (false when it cannot, or the file does not hold the
    // count whole there); under PastEnd::holders behind the layers gone over, into the cells'
    // holder (always true).
    bool begin_objects();
    // Reads the next object. Under PastEnd::absent: false when the count is reached or the
    // file does not hold the object whole. Under PastEnd::holders: five reads into the objects'
    // holder, whatever the count (the caller counts), always true.
    bool next_object(ds1_object& o) {
        // Most objects lie whole in the input's buffer.
        if ((past_end_ == PastEnd::holders ||
             (!objects_stopped_ && objects_read_ < s_.object_count)) &&
            file_.take_object(o, object_holder_)) {
            if (past_end_ == PastEnd::absent)
                s_.whole_objects = ++objects_read_;
            return true;
        }
        return next_object_read(o);
    }
    // Counts the objects not read that the file holds whole, and settles ends_early.
    void end();

    // Copies up to size bytes of the file as stored, from offset on, into dst, and returns how
    // many: for a caller that keeps what no part of the format interprets (the bytes after the
    // object table, or those of a field, cell or object that the file ends inside) so that it
    // can write the file again as it was. What is read next after it is sought anew.
    std::size_t read_bytes(std::int64_t offset, unsigned char* dst, std::size_t size);

private:
    std::int64_t names_wanted() const;
    // next_object() where the buffer does not hold the object whole.
    bool next_object_read(ds1_object& o);
    // Tells the input that the objects the count promises come next.
    void expect_objects();
    void header_field(HeaderField f, std::int32_t& value);
    // One layer of the scan, from where the file stands: true when the scan stops there.
    bool scan_layer();
    Placement place(std::int64_t layers);
    // Under the holders' rule: n calls of read_field into holder, each(value) handed what each
    // call left there.
    template <class Each> void read_held(std::uint64_t n, std::int32_t& holder, Each&& each);
    // Seeks over the cells gone over but not read: done before anything else is read.
    void settle() {
        if (pending_ != 0) {
            pass_over(pending_);
            pending_ = 0;
        }
    }
    // Goes over n fields not read: as stored, what they would leave in the holder never shows.
    bool pass_over(std::uint64_t n) {
        return past_end_ == PastEnd::absent ? file_.pass_fields(n) : file_.skip_fields(n, holder_);
    }

    Ds1File& file_;
    Structure& s_;
    PastEnd past_end_;
    // The holder of the cells and the object count, and that of the object values.
    std::int32_t holder_ = 0;
    std::int32_t object_holder_ = 0;
    std::int64_t names_taken_ = 0;
    // Layers started (the current one is layer_ - 1) and how many the model starts in all.
    std::int64_t layer_ = 0;
    std::int64_t layers_limit_ = 0;
    bool layers_over_ = false;
    std::int64_t layer_start_ = 0;
    std::uint64_t cells_done_ = 0;
    // Fields gone over and not yet sought over.
    std::uint64_t pending_ = 0;
    std::int64_t objects_read_ = 0;
    bool objects_stopped_ = true;
    bool surveyed_ = false;
};

template <class Progress> void Reader::scan(Progress&& progress) {
    // The scan starts where the header ends; a reader that has gone elsewhere goes back.
    if (file_.current_offset() != s_.layers_offset || pending_ != 0)
        file_.reposition(s_.layers_offset);
    pending_ = 0;
    std::int64_t count = 0;
    do {
        progress(count);
        ++count;
    } while (!scan_layer());
    s_.scan_layers = count;
    s_.scan_done = true;
    file_.reposition(s_.layers_offset);
}

template <class Each> void Reader::read_held(std::uint64_t n, std::int32_t& holder, Each&& each) {
    while (n != 0) {
        const FieldRun run = file_.read_fields(n, holder, each);
        n -= run.made;
        if (run.made == run.whole)
            continue;
        // A call that read less than a field shows what it left in the holder, and once the end
        // is met so does every call after it; after a device error the next call tries again.
        each(holder);
        if (file_.ended())
            for (; n != 0; --n)
                each(holder);
    }
}

template <class Each> inline std::uint64_t Reader::read_cells(std::uint64_t n, Each&& each) {
    if (n > cells_left())
        n = cells_left();
    settle();
    if (past_end_ == PastEnd::holders) {
        read_held(n, holder_, each);
        cells_done_ += n;
        return n;
    }
    std::uint64_t handed = 0;
    std::uint64_t left = n;
    while (left != 0) {
        const FieldRun run = file_.read_fields(left, holder_, each);
        handed += run.whole;
        left -= run.made;
        cells_done_ += run.made;
        if (run.made != run.whole) {
            // Nothing more of the layer is handed once the end is met.
            if (file_.ended())
                cells_done_ = s_.layer_cells;
            break;
        }
    }
    return handed;
}

} // namespace ds1
