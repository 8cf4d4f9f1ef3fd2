#include "layers.h"

namespace ds1 {

void read_header_before_names(Ds1File& file, ds1_header& h) {
    file.read_field(h.x1);
    file.read_field(h.width);
    file.read_field(h.height);
    if (has_act(h.x1))
        file.read_field(h.act);
    if (has_x2_x3_x4(h.x1))
        file.read_field(h.x2);
    file.read_field(h.files);
}

void read_header_after_names(Ds1File& file, ds1_header& h) {
    if (has_x2_x3_x4(h.x1)) {
        file.read_field(h.x3);
        file.read_field(h.x4);
    }
}

void read_header(Ds1File& file, ds1_header& h) {
    read_header_before_names(file, h);
    // Once the end of the file has been met every further name is empty and reads nothing,
    // so the names after it need no call each: a count of 2^31 names costs nothing.
    for (std::int32_t i = 0; i < h.files && !file.ended(); ++i)
        file.read_name([](unsigned char) {});
    read_header_after_names(file, h);
}

bool scan_one_layer(Ds1File& file, std::uint64_t cells, std::int32_t& cell_value) {
    const FieldRun zeros = file.read_fields_until_nonzero(cells, cell_value);
    if (cells == 0 || zeros.ended || cell_value == 0)
        return true; // no cells, the end of the file, or nothing but 0
    if (zeros.made < cells)
        return file.read_fields_until_end(cells - zeros.made, cell_value).ended;
    return false;
}

} // namespace ds1
