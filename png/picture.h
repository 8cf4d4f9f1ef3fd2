// The pictures of ds1png: each layer of a .ds1 file drawn as a PNG, one pixel square per cell
// in the colour of its value (colour.h), row after row in constant memory.
#pragma once

#include "layout/ds1.h"
#include "writer.h"

#include <cstdint>
#include <memory>

namespace png {

// The scale when none is given: the longer side about 1024 pixels, and at least 1.
std::uint32_t automatic_scale(std::int32_t columns, std::int32_t rows);

// The size of a layer's picture at a scale, in pixels (0 for a layer of no cells; larger
// than kMaxSide when the picture cannot be drawn).
std::uint64_t picture_side(std::int32_t cells, std::uint32_t scale);

// Draws layers: holds the buffers of one row of pixels, made once, of the largest size a
// picture may have.
class LayerPainter {
public:
    // Pictures are compressed at the zlib level; when adaptive, rows of noise are stored.
    LayerPainter(int level, bool adaptive);

    // Reads one layer of rows x columns cells from the current offset into cell_value and
    // writes its picture at scale into sink: each row of cells is read, coloured and handed to
    // zlib before the next is read. The picture must fit (1 to kMaxSide pixels on a side).
    // False when the sink fails; the picture is then incomplete.
    bool draw(ds1::Ds1File& file, std::int32_t columns, std::int32_t rows, std::uint32_t scale,
              std::int32_t& cell_value, ByteSink& sink);

private:
    PngWriter png_;
    // The filter byte and the pixels of one row.
    std::unique_ptr<unsigned char[]> row_;
    // A row that repeats the one above: the filter byte for "up" and nothing but zeros.
    std::unique_ptr<unsigned char[]> same_as_above_;
    // The sampled cells of the row above, for telling rows of noise from rows that compress.
    std::unique_ptr<std::int32_t[]> above_;
    bool adaptive_;
};

} // namespace png
