/*
 * Walks a .ds1 file from header to objects and records in a Structure what it finds.
 * read_header_start(), the names and read_header_end() come first, since they fix the
 * layers_offset and layer_cells on which the rest stands. begin_layers() then settles the model
 * and the number of layers, next_layer() and read_cells_into() go over the cells, begin_objects()
 * and next_object_read() over the objects, and end() completes the counts. PastEnd selects one of
 * two ways: under holders, reading runs on in file order and old values stand in for missing ones;
 * under absent, the offsets from place() are sought and missing values are left out.
 */
#include "reader.h"

#include <algorithm>

namespace ds1 {

namespace {

// num_layer when x1 says there is no x2, x3 or x4, and when x1 is 12.
constexpr std::int32_t kLayersWithoutX2 = 6;
constexpr std::int32_t kX1WithFiveLayers = 12;
constexpr std::int32_t kLayersForX1Of12 = 5;

constexpr std::uint64_t kCountBytes = 4;
constexpr std::uint64_t kObjectBytes = 4 * kObjectFields;
// One above the minimum, so that negating it still fits; a larger shortfall is held at this value.
constexpr std::int64_t kShortest = std::numeric_limits<std::int64_t>::min() + 1;

// Stops at the largest value, since a wrapped sum could look like an offset inside the file.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// How many of `promised` layers of `cells` cells each begin before the end of a file of `size`
// bytes whose first layer begins at first_layer: 0 for layers of no cells.
std::int64_t layers_begun(std::int64_t promised, std::uint64_t cells, std::int64_t first_layer,
                          std::int64_t size) {
    if (promised <= 0 || cells == 0 || size <= first_layer)
        return 0;
    const auto held = static_cast<std::uint64_t>(size - first_layer);
    // Rounds up, so that a layer cut short still counts: at 4 cells (16 bytes) a layer, 33 bytes
    // held give 32 / 16 + 1 = 3, and 32 give 31 / 16 + 1 = 2.
    const std::uint64_t begun = (held - 1) / saturating_mul(cells, 4) + 1;
    return static_cast<std::int64_t>(std::min(static_cast<std::uint64_t>(promised), begun));
}

} // namespace

bool parse_layer_model(std::string_view word, LayerModel& model) {
    if (word == "auto")
        model = LayerModel::automatic;
    else if (word == "scan")
        model = LayerModel::scan;
    else if (word == "header")
        model = LayerModel::header;
    else
        return false;
    return true;
}

std::string_view layer_model_name(LayerModel model) {
    switch (model) {
    case LayerModel::automatic:
        return "auto";
    case LayerModel::scan:
        return "scan";
    case LayerModel::header:
        break;
    }
    return "header";
}

std::int32_t header_layer_count(const ds1_header& h) {
    std::int32_t layers = kLayersWithoutX2;
    // x3 = 2, x2 = 1 and x4 = 1 give 4 + 1 + 2 = 7. The result can be negative, which the callers
    // here raise to 0.
    if (has_x2_x3_x4(h.x1))
        layers = wrap_add(wrap_add(wrap_mul(2, h.x3), h.x2), wrap_add(h.x4, 1));
    if (h.x1 == kX1WithFiveLayers)
        layers = kLayersForX1Of12;
    return layers;
}

std::int32_t header_value(const ds1_header& h, HeaderField f) {
    // The order must follow the values of HeaderField, which index this table.
    const std::int32_t values[kHeaderFieldCount] = {h.x1, h.width, h.height, h.act,
                                                    h.x2, h.files, h.x3,     h.x4};
    return values[f];
}

// A model that accounts for the file wins, the header's before the scan's. Failing that, one that
// leaves bytes over is preferred to one that runs short, and the scan is the last resort when the
// header's placement is unknown.
LayerModel choose_model(const Placement& header, const Placement& scan) {
    if (header.accounts_for_the_file())
        return LayerModel::header;
    if (scan.accounts_for_the_file())
        return LayerModel::scan;
    if (header.known && header.bytes_after > 0)
        return LayerModel::header;
    if (scan.known && scan.bytes_after > 0)
        return LayerModel::scan;
    return header.known ? LayerModel::header : LayerModel::scan;
}

bool Structure::header_whole() const {
    if (!has(kX1) || !has(kWidth) || !has(kHeight) || !has(kFiles))
        return false;
    if (has_act(header.x1) && !has(kAct))
        return false;
    return !has_x2_x3_x4(header.x1) || (has(kX2) && has(kX3) && has(kX4));
}

Reader::Reader(Ds1File& file, Structure& s, PastEnd past_end)
    : file_(file), s_(s), past_end_(past_end) {
    s_ = Structure{};
    s_.size = file_.size();
}

void Reader::header_field(HeaderField f, std::int32_t& value) {
    // Under the holders' rule a field cut by the end keeps the bytes it got, as read_field
    // leaves them; as stored it is absent.
    std::int32_t v = past_end_ == PastEnd::holders ? value : 0;
    const int got = file_.read_field(v);
    if (got == 4)
        s_.present |= 1u << f;
    if (got == 4 || past_end_ == PastEnd::holders)
        value = v;
}

void Reader::read_header_start() {
    ds1_header& h = s_.header;
    header_field(kX1, h.x1);
    header_field(kWidth, h.width);
    header_field(kHeight, h.height);
    if (has_act(h.x1))
        header_field(kAct, h.act);
    if (has_x2_x3_x4(h.x1))
        header_field(kX2, h.x2);
    header_field(kFiles, h.files);
}

std::int64_t Reader::names_wanted() const {
    // Under the holders' rule `files` counts whatever its holder got.
    const bool counted = s_.has(kFiles) || past_end_ == PastEnd::holders;
    return counted ? std::max<std::int64_t>(0, s_.header.files) : 0;
}

bool Reader::begin_name() {
    // ended() turns true only after a read has come up short, so the offset test is what stops the
    // count when the last name finishes exactly at the end of the file.
    if (names_taken_ >= names_wanted() || file_.ended() || file_.current_offset() >= s_.size)
        return false;
    ++names_taken_;
    ++s_.names_read;
    return true;
}

// mark must be the offset at which the name numbered names_taken, from 0, begins. Both counters go
// back with it, so that names read again are not counted twice.
void Reader::reposition_names(std::int64_t mark, std::int64_t names_taken) {
    file_.reposition(mark);
    names_taken_ = names_taken;
    s_.names_read = names_taken;
}

void Reader::read_header_end(NamesLeft left) {
    // Once the end of the file has been met no further name begins, so a count of 2^31 names
    // costs nothing.
    if (left == NamesLeft::passed)
        while (next_name([](unsigned char) {})) {
        }
    ds1_header& h = s_.header;
    if (has_x2_x3_x4(h.x1)) {
        header_field(kX3, h.x3);
        header_field(kX4, h.x4);
    }
    s_.layers_offset = file_.current_offset();
    s_.layer_cells = layer_cells(h);
}

bool Reader::scan_layer() {
    const std::uint64_t cells = s_.layer_cells;
    if (cells == 0)
        return true; // no cells: all 0
    const FieldRun zeros = file_.read_zeros(cells, holder_);
    if (zeros.ended || holder_ == 0)
        return true; // the end of the file, or nothing but 0
    // Past the first cell that is not 0, only the size of the file decides the outcome.
    return pass_over(cells - zeros.made);
}

// Finds where the object table falls after `layers` layers, which must not be negative, and
// compares its end with the size of the file. With layers_offset 40, one layer of 4 cells ends at
// 56 and the count at 60; a count of 2 takes the table to 100, so bytes_after is 0 for a file of
// 100 bytes and -10 for one of 90. Reading the count moves the file, so callers must seek
// afterwards.
Placement Reader::place(std::int64_t layers) {
    Placement p;
    p.known = true;
    p.layers = layers;
    const std::uint64_t layer_bytes =
        saturating_mul(saturating_mul(static_cast<std::uint64_t>(layers), s_.layer_cells), 4);
    const std::uint64_t layers_end =
        saturating_add(static_cast<std::uint64_t>(s_.layers_offset), layer_bytes);
    const auto size = static_cast<std::uint64_t>(s_.size);
    p.objects_offset = static_cast<std::int64_t>(std::min(layers_end, size));
    std::uint64_t table_end = saturating_add(layers_end, kCountBytes);
    if (table_end <= size) {
        file_.reposition(p.objects_offset);
        std::int32_t count = 0;
        p.count_held = file_.read_field(count) == 4;
        if (p.count_held) {
            p.object_count = count;
            table_end = saturating_add(
                table_end, kObjectBytes * static_cast<std::uint64_t>(std::max(0, count)));
        }
    }
    if (table_end <= size)
        p.bytes_after = static_cast<std::int64_t>(size - table_end);
    else if (table_end - size < static_cast<std::uint64_t>(-kShortest))
        p.bytes_after = -static_cast<std::int64_t>(table_end - size);
    else
        p.bytes_after = kShortest;
    return p;
}

void Reader::survey() {
    if (surveyed_)
        return;
    surveyed_ = true;
    if (!s_.scan_done)
        scan();
    // The header's table last: it is the one most often read next, from the buffer then.
    s_.by_scan = place(s_.scan_layers);
    if (s_.header_whole())
        s_.by_header = place(std::max<std::int64_t>(0, s_.header_layers()));
}

void Reader::begin_layers(LayerModel model, std::int64_t most) {
    if (model == LayerModel::automatic) {
        survey();
        model = choose_model(s_.by_header, s_.by_scan);
    }
    s_.model = model;
    std::int64_t promised = 0;
    if (model == LayerModel::scan) {
        if (!s_.scan_done)
            scan();
        promised = s_.scan_layers;
    } else if (s_.header_whole() || past_end_ == PastEnd::holders) {
        promised = std::max<std::int64_t>(0, s_.header_layers());
    }
    if (past_end_ == PastEnd::absent) {
        Placement& p = model == LayerModel::scan ? s_.by_scan : s_.by_header;
        // Placed before `most` cuts the number, since the object table lies after every promised
        // layer, however few the caller wants.
        if (!p.known && (model == LayerModel::scan || s_.header_whole()))
            p = place(promised);
    }
    promised = std::min(promised, most);
    layers_limit_ = past_end_ == PastEnd::holders
                        ? promised
                        : layers_begun(promised, s_.layer_cells, s_.layers_offset, s_.size);
    layer_ = 0;
    layers_over_ = false;
    cells_done_ = 0;
    pending_ = 0;
}

bool Reader::next_layer() {
    if (layers_over_)
        return false;
    if (layer_ > 0) {
        // The cells the caller left unread are only added up here: layer_start_ comes from
        // offset_after() without moving the file, and settle() is called before the next cells are
        // read.
        pending_ = saturating_add(pending_, cells_left());
        cells_done_ = s_.layer_cells;
    }
    if (layer_ >= layers_limit_) {
        layers_over_ = true;
        return false;
    }
    // As stored, the reader may stand elsewhere (after a survey): the first layer is sought.
    if (layer_ == 0 && past_end_ == PastEnd::absent && file_.current_offset() != s_.layers_offset)
        file_.reposition(s_.layers_offset);
    ++layer_;
    layer_start_ = file_.offset_after(pending_);
    cells_done_ = 0;
    return true;
}

// layer and cell count from 0: with 10 cells a layer, layer 2 and cell 3 lie 4 * 2 * 10 + 4 * 3 =
// 92 bytes past layers_offset. layer_ is set one higher because it counts the layers begun, and
// pending_ is dropped because the seek is absolute.
void Reader::go_to_cell(std::int64_t layer, std::uint64_t cell) {
    const auto k = static_cast<std::uint64_t>(layer);
    layer_start_ = s_.layers_offset + static_cast<std::int64_t>(4 * k * s_.layer_cells);
    file_.reposition(layer_start_ + static_cast<std::int64_t>(4 * cell));
    layer_ = layer + 1;
    layers_over_ = false;
    cells_done_ = cell;
    pending_ = 0;
}

void Reader::pass_layers() {
    while (next_layer()) {
    }
}

bool Reader::begin_objects() {
    // The holders' rule reads behind the layers gone over; as stored, the table is sought.
    if (past_end_ == PastEnd::holders)
        pass_layers();
    layers_over_ = true;
    objects_read_ = 0;
    objects_stopped_ = true;
    if (past_end_ == PastEnd::holders) {
        settle();
        s_.objects_offset = file_.current_offset();
        s_.count_present = file_.read_field(holder_) == 4;
        // When the end of the file cuts the count off, holder_ still supplies one from what it
        // held before.
        s_.object_count = holder_;
        objects_stopped_ = false;
        expect_objects();
        return true;
    }
    pending_ = 0;
    const Placement& p = s_.placement(s_.model);
    // The header's placement stays unknown when the header is not whole; there is then no table to
    // seek, which the offset -1 tells.
    if (!p.known) {
        s_.objects_offset = -1;
        return false;
    }
    s_.objects_offset = p.objects_offset;
    file_.reposition(p.objects_offset);
    std::int32_t count = 0;
    if (file_.read_field(count) != 4)
        return false;
    s_.count_present = true;
    s_.object_count = count;
    objects_stopped_ = false;
    expect_objects();
    return true;
}

void Reader::expect_objects() {
    // The objects the count promises are what a caller reads next, when it reads them.
    if (s_.object_count > 0)
        file_.expect(kObjectBytes * static_cast<std::uint64_t>(s_.object_count));
}

bool Reader::next_object_read(ds1_object& o) {
    std::int32_t values[kObjectFields];
    int taken = 0;
    if (past_end_ == PastEnd::holders) {
        read_held(kObjectFields, object_holder_, [&](std::int32_t v) { values[taken++] = v; });
        o = object_of(values);
        // This rule never reports a stop, so the caller must bound its own loop by object_count.
        return true;
    }
    if (objects_stopped_ || objects_read_ >= s_.object_count)
        return false;
    file_.read_fields(kObjectFields, object_holder_, [&](std::int32_t v) { values[taken++] = v; });
    // An object cut short is not handed on, and the stop also keeps end() from counting any more.
    if (taken != kObjectFields) {
        objects_stopped_ = true;
        return false;
    }
    o = object_of(values);
    ++objects_read_;
    s_.whole_objects = objects_read_;
    return true;
}

void Reader::end() {
    if (!objects_stopped_ && objects_read_ < s_.object_count) {
        // The objects not read are counted by what the file holds after the current one.
        const std::int64_t room = std::max<std::int64_t>(0, s_.size - file_.current_offset());
        // With a count of 10, 4 objects read and 50 bytes left, 50 / 20 adds 2, so whole_objects
        // becomes 6 and ends_early is set.
        objects_read_ += std::min<std::int64_t>(s_.object_count - objects_read_,
                                                room / static_cast<std::int64_t>(kObjectBytes));
        s_.whole_objects = objects_read_;
    }
    objects_stopped_ = true;
    s_.ends_early = !s_.count_present || s_.whole_objects < std::max(0, s_.object_count);
}

std::uint64_t Reader::read_cells_into(std::uint64_t n, std::int32_t* dst) {
    // Without this limit the read would run on into the next layer and cells_done_ would pass
    // layer_cells.
    if (n > cells_left())
        n = cells_left();
    settle();
    const FieldRun run = file_.read_fields_into(dst, n, holder_);
    cells_done_ += run.made;
    // Nothing more of the layer is handed once the end is met.
    if (run.made != run.whole && file_.ended())
        cells_done_ = s_.layer_cells;
    return run.whole;
}

// Seeks outright and drops any pending skip. layer_ and cells_done_ stay as they were, so
// go_to_cell() must place the reader again before more cells are read.
std::size_t Reader::read_bytes(std::int64_t offset, unsigned char* dst, std::size_t size) {
    pending_ = 0;
    file_.reposition(offset);
    return file_.read_bytes(dst, size);
}

} // namespace ds1
