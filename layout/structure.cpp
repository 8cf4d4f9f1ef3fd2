#include "structure.h"

#include <algorithm>

namespace ds1 {

namespace {

// num_layer when x1 says there is no x2, x3 or x4, and when x1 is 12.
constexpr std::int32_t kLayersWithoutX2 = 6;
constexpr std::int32_t kX1WithFiveLayers = 12;
constexpr std::int32_t kLayersForX1Of12 = 5;

constexpr std::int64_t kObjectBytes = 4 * kObjectFields;

} // namespace

bool parse_layer_model(std::string_view word, LayerModel& model) {
    if (word == "scan")
        model = LayerModel::scan;
    else if (word == "header")
        model = LayerModel::header;
    else
        return false;
    return true;
}

std::string_view layer_model_name(LayerModel model) {
    return model == LayerModel::scan ? "scan" : "header";
}

std::int32_t header_layer_count(const ds1_header& h) {
    std::int32_t layers = kLayersWithoutX2;
    if (has_x2_x3_x4(h.x1))
        layers = wrap_add(wrap_add(wrap_mul(2, h.x3), h.x2), wrap_add(h.x4, 1));
    if (h.x1 == kX1WithFiveLayers)
        layers = kLayersForX1Of12;
    return layers;
}

std::int64_t layers_begun(std::int64_t promised, std::uint64_t cells, std::int64_t first_layer,
                          std::int64_t size) {
    if (promised <= 0 || cells == 0 || size <= first_layer)
        return 0;
    const auto held = static_cast<std::uint64_t>(size - first_layer);
    const std::uint64_t begun = (held - 1) / saturating_mul(cells, 4) + 1;
    return static_cast<std::int64_t>(std::min(static_cast<std::uint64_t>(promised), begun));
}

bool Structure::header_whole() const {
    if (!has(kX1) || !has(kWidth) || !has(kHeight) || !has(kFiles))
        return false;
    if (has_act(header.x1) && !has(kAct))
        return false;
    return !has_x2_x3_x4(header.x1) || (has(kX2) && has(kX3) && has(kX4));
}

std::int64_t Structure::objects_offset_under(LayerModel model) const {
    std::int64_t layers = -1;
    if (model == LayerModel::scan && scan_done)
        layers = scan_layers;
    else if (model == LayerModel::header && header_whole())
        layers = std::max<std::int64_t>(0, header_layers());
    if (layers < 0)
        return -1;
    const std::uint64_t fields = saturating_mul(static_cast<std::uint64_t>(layers), layer_cells);
    const auto left = static_cast<std::uint64_t>(std::max<std::int64_t>(0, size - layers_offset));
    // As a read of those fields would end: nothing moves past the end of the file.
    if (fields >= (left + 3) / 4)
        return std::max(size, layers_offset);
    return layers_offset + static_cast<std::int64_t>(4 * fields);
}

StructureReader::StructureReader(Ds1File& file, Structure& s) : file_(file), s_(s) {
    s_ = Structure{};
    s_.size = file_.size();
}

void StructureReader::header_field(HeaderField f, std::int32_t& value) {
    // A field cut by the end of the file is absent: its bytes are not kept.
    std::int32_t v = 0;
    if (file_.read_field(v) == 4) {
        value = v;
        s_.present |= 1u << f;
    }
}

void StructureReader::read_header_start() {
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

std::int64_t StructureReader::names_wanted() const {
    return s_.has(kFiles) ? std::max<std::int64_t>(0, s_.header.files) : 0;
}

bool StructureReader::name_left() const {
    return names_taken_ < names_wanted() && !file_.ended() && file_.current_offset() < s_.size;
}

void StructureReader::reposition_names(std::int64_t mark, std::int64_t names_taken) {
    file_.reposition(mark);
    names_taken_ = names_taken;
    s_.names_read = names_taken;
}

void StructureReader::read_header_end() {
    // Once the end of the file has been met no further name begins, so a count of 2^31 names
    // costs nothing.
    while (next_name([](unsigned char) {}))
        ;
    ds1_header& h = s_.header;
    if (has_x2_x3_x4(h.x1)) {
        header_field(kX3, h.x3);
        header_field(kX4, h.x4);
    }
    s_.layers_offset = file_.current_offset();
    s_.layer_cells = layer_cells(h);
}

void StructureReader::begin_layers(LayerModel model) {
    model_ = model;
    layer_ = 0;
    layers_over_ = false;
    layers_promised_ = s_.header_whole() ? layers_begun(s_.header_layers(), s_.layer_cells,
                                                        s_.layers_offset, s_.size)
                                         : 0;
}

bool StructureReader::scan_stops_here() const {
    return s_.layer_cells == 0 || ended_inside_ || !nonzero_seen_;
}

void StructureReader::finish_layer() {
    const std::uint64_t cells = s_.layer_cells;
    if (cells_done_ >= cells)
        return;
    if (model_ == LayerModel::header) {
        file_.skip_fields(cells - cells_done_, holder_);
        cells_done_ = cells;
        return;
    }
    // As the scan reads a layer: up to its first cell that is not 0, then only to see whether
    // the end of the file comes before the layer's end.
    if (!ended_inside_ && !nonzero_seen_) {
        const FieldRun zeros = file_.read_fields_until_nonzero(cells - cells_done_, holder_);
        cells_done_ += zeros.made;
        if (zeros.ended)
            ended_inside_ = true;
        else if (holder_ != 0)
            nonzero_seen_ = true;
    }
    // Past the first cell that is not 0, only the size of the file decides the outcome: the
    // rest is sought over.
    if (!ended_inside_ && cells_done_ < cells &&
        file_.skip_fields_meeting_end(cells - cells_done_, holder_))
        ended_inside_ = true;
    cells_done_ = cells;
}

bool StructureReader::next_layer() {
    if (layers_over_)
        return false;
    if (layer_ > 0) {
        finish_layer();
        if (model_ == LayerModel::scan && scan_stops_here()) {
            s_.scan_layers = layer_;
            s_.scan_done = true;
            layers_over_ = true;
            return false;
        }
    }
    if (model_ == LayerModel::header && layer_ >= layers_promised_) {
        layers_over_ = true;
        return false;
    }
    ++layer_;
    layer_start_ = file_.current_offset();
    holder_at_start_ = holder_;
    cells_done_ = 0;
    nonzero_seen_ = false;
    ended_inside_ = false;
    return true;
}

void StructureReader::restart_layer() {
    if (layer_ == 0 || layers_over_)
        return;
    file_.reposition(layer_start_);
    holder_ = holder_at_start_;
    cells_done_ = 0;
    nonzero_seen_ = false;
    ended_inside_ = false;
}

void StructureReader::pass_layers() {
    if (model_ == LayerModel::header) {
        // Nothing of the layers is needed: the object table's offset says where they end.
        layers_over_ = true;
        return;
    }
    while (next_layer())
        ;
}

bool StructureReader::begin_objects(LayerModel model) {
    s_.objects_model = model;
    objects_read_ = 0;
    objects_stopped_ = true;
    const std::int64_t at = s_.objects_offset_under(model);
    s_.objects_offset = at;
    if (at < 0)
        return false;
    file_.reposition(at);
    std::int32_t count = 0;
    if (file_.read_field(count) != 4)
        return false;
    s_.count_present = true;
    s_.object_count = count;
    objects_stopped_ = false;
    return true;
}

bool StructureReader::next_object(ds1_object& o) {
    if (objects_stopped_ || objects_read_ >= s_.object_count)
        return false;
    std::int32_t values[kObjectFields];
    int taken = 0;
    file_.read_whole_fields(kObjectFields, holder_, [&](std::int32_t v) { values[taken++] = v; });
    if (taken != kObjectFields) {
        objects_stopped_ = true;
        return false;
    }
    o = {values[0], values[1], values[2], values[3], values[4]};
    ++objects_read_;
    s_.whole_objects = objects_read_;
    return true;
}

void StructureReader::end() {
    if (!objects_stopped_ && objects_read_ < s_.object_count) {
        // The objects not read are counted by what the file holds after the current one.
        const std::int64_t room = std::max<std::int64_t>(0, s_.size - file_.current_offset());
        objects_read_ += std::min<std::int64_t>(s_.object_count - objects_read_, room / kObjectBytes);
        s_.whole_objects = objects_read_;
    }
    objects_stopped_ = true;
    s_.ends_early = !s_.count_present || s_.whole_objects < std::max(0, s_.object_count);
}

} // namespace ds1
