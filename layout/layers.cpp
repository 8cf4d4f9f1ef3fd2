#include "layers.h"

namespace ds1 {

void read_header(Ds1File& file, ds1_header& h) {
    read_field(file, h.x1);
    read_field(file, h.width);
    read_field(file, h.height);
    if (has_act(h.x1))
        read_field(file, h.act);
    if (has_x2_x3_x4(h.x1))
        read_field(file, h.x2);
    read_field(file, h.files);
    // Once the end of the file has been met every further name is empty and reads nothing,
    // so the names after it need no call each: a count of 2^31 names costs nothing.
    for (std::int32_t i = 0; i < h.files && !ended(file); ++i)
        read_name(file, [](unsigned char) {});
    if (has_x2_x3_x4(h.x1)) {
        read_field(file, h.x3);
        read_field(file, h.x4);
    }
}

bool scan_one_layer(Ds1File& file, std::uint64_t cells, std::int32_t& cell_value) {
    bool ended_here = false;
    const std::uint64_t made = read_fields_until(file, cells, cell_value, true, ended_here);
    if (cells == 0 || ended_here || cell_value == 0)
        return true; // no cells, the end of the file, or nothing but 0
    if (made < cells)
        read_fields_until(file, cells - made, cell_value, false, ended_here);
    return ended_here;
}

} // namespace ds1
