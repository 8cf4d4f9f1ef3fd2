// What the tools share about the header and the layer grids: the header read as x1 selects its
// fields, and how many layers a file holds, found by one scan, so that the report and the
// pictures always show the same layers and cells.
#pragma once

#include "layout/ds1.h"

#include <cstdint>

namespace ds1 {

// The header is read in two parts around the `files` names, which each tool reads in its own
// way (the report shows them all, the table at most 24, the pictures none).
//
// The fields before the names: x1, width, height, act and x2 as x1 selects them, and files.
void read_header_before_names(Ds1File& file, ds1_header& h);
// The fields after the names: x3 and x4 as x1 selects them.
void read_header_after_names(Ds1File& file, ds1_header& h);

// Reads the whole header and consumes every one of the `files` names, leaving the file at the
// first layer: the reads the report makes before its layer scan, without showing anything.
// Holders that no byte reaches keep the 0 they start with.
void read_header(Ds1File& file, ds1_header& h);

// Reads one layer of `cells` fields into cell_value for the scan; true when the scan stops
// there. A layer is read up to its first cell that is not 0, and from there on only to see
// whether the end of the file comes first: once a read of a layer has yielded nothing, the
// rest of that layer cannot change the outcome, so it is not read.
bool scan_one_layer(Ds1File& file, std::uint64_t cells, std::int32_t& cell_value);

// The layer scan, from the current offset (the first layer): layers are counted up to and
// including the first one in which a read meets the end of the file or whose cells are all 0
// (a layer of no cells counts as all 0). Every cell is read into cell_value, the holder that
// the caller then reads the layers into as well, so that a cell past the end of the file shows
// the last value read. progress(k) is called before layer k is scanned. Returns layer_count,
// 1 or more, and leaves the file repositioned at the first layer.
template <class Progress>
std::int64_t scan_layers(Ds1File& file, const ds1_header& h, std::int32_t& cell_value,
                         Progress&& progress) {
    const std::uint64_t cells = layer_cells(h);
    const std::int64_t scan_start = file.current_offset();
    std::int64_t layer_count = 0;
    do {
        progress(layer_count);
        ++layer_count;
    } while (!scan_one_layer(file, cells, cell_value));
    file.reposition(scan_start);
    return layer_count;
}

} // namespace ds1
