// The pictures of ds1png: each layer of a .ds1 file drawn as a PNG, one pixel square per cell
// in the colour of its value (picture/colour.h), row after row in constant memory, and the
// sheet of all layers side by side.
#pragma once

#include "key.h"
#include "layout/reader.h"
#include "picture/colour.h"
#include "picture/png_writer.h"

#include <cstdint>
#include <memory>
#include <span>

namespace png {

// The colour that the sheet's gaps and margins have, and no value.
inline constexpr picture::Rgb kGapColour = {0xFF, 0xFF, 0xFF};
// Cells that the file does not hold (it ends before them) have no value either.
inline constexpr picture::Rgb kNoValueColour = kGapColour;

// The bits of a cell that a picture shows: bits low to high, shifted down. By default the
// whole value.
struct CellField {
    std::uint32_t low = 0;
    std::uint32_t high = 31;
    std::uint32_t of(std::int32_t cell) const {
        const std::uint32_t bits = high - low + 1;
        const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        return (static_cast<std::uint32_t>(cell) >> low) & mask;
    }
    bool whole() const { return low == 0 && high == 31; }
};

// The sheet of a file's layers: up to kSheetColumns layers side by side in each band, bands one
// under the other, kSheetGap pixels of the gap colour between them.
inline constexpr std::int64_t kSheetColumns = 4;
inline constexpr std::uint32_t kSheetGap = 8;

struct SheetShape {
    std::int64_t layers;
    std::int32_t columns, rows;
    std::uint32_t scale;
    // The sheet's size in pixels: larger than picture::kMaxSide when it cannot be drawn.
    std::uint64_t width() const;
    std::uint64_t height() const;
};

// Draws layers: holds the buffers of one row of pixels, as wide as the widest picture drawn so
// far, and the key of the layer under way.
class LayerPainter {
public:
    // Rows coded as matches are compressed at the level of the deflater; when adaptive, each
    // row is filtered and coded as suits it (matches or stored), else every row is unfiltered
    // and coded as matches.
    LayerPainter(int level, bool adaptive,
                 picture::Deflater deflater = picture::Deflater::kFastest);

    // Reads the reader's current layer of rows x columns cells and writes its picture at scale
    // into sink, with the texts: each row of cells is read, coloured, counted into key() and
    // handed to the compression before the next is read; cells the file does not hold are
    // drawn in the colour of no value. The picture must fit (1 to picture::kMaxSide pixels on
    // a side). False when the sink fails; the picture is then incomplete.
    bool draw(ds1::Reader& reader, std::int32_t columns, std::int32_t rows, std::uint32_t scale,
              CellField field, std::span<const picture::TextChunk> texts, picture::ByteSink& sink);

    // Writes the sheet of the layers the reader starts, each of shape.columns x shape.rows
    // cells: the cells of a band's layers are read a row at a time, the reader going from layer
    // to layer, so that memory holds one row of the sheet. The sheet must fit. False when the
    // sink fails.
    bool draw_sheet(ds1::Reader& reader, const SheetShape& shape, CellField field,
                    std::span<const picture::TextChunk> texts, picture::ByteSink& sink);

    ValueKey& key() { return key_; }

private:
    // Filters the row of pixels in pixels_ (1 + 3 * width bytes) and hands it to the writer,
    // scale times (the repeats filtered "up", all zeros), coded as the counts of its cells
    // equal to their left and upper neighbours suggest; then it is the row above.
    bool put_row(std::size_t width, std::uint32_t scale, std::uint64_t cells,
                 std::uint64_t same_left, std::uint64_t same_above);
    // Makes the row buffers hold a picture width pixels wide.
    void hold_rows(std::uint64_t width);

    picture::PngWriter png_;
    ValueKey key_;
    // The pixels of the row under way and of the row above, each behind a byte for its filter.
    std::unique_ptr<unsigned char[]> pixels_;
    std::unique_ptr<unsigned char[]> above_pixels_;
    // The filtered row handed to the writer.
    std::unique_ptr<unsigned char[]> filtered_;
    std::size_t row_capacity_ = 0;
    bool adaptive_;
};

} // namespace png
