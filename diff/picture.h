// The picture of a layer's change: the cells that both files share, one square each, row by
// row through ds1png's PNG writer, in constant memory. A cell equal in both files is drawn in
// the colour ds1png gives its value, dimmed to a quarter (each channel 0 to 63); a changed
// cell in a light tint of the colour of its value in B (each channel 128 + c / 2, so 128 to
// 255: brighter than every equal cell in every channel, whatever the colour, and still of its
// hue), white where that value is 0 (whose colour is black); a cell that one file holds and
// the other does not (it ends before) in grey; a cell that neither holds in black. The manual
// page ds1diff(1) says the same; keep the two together.
#pragma once

#include "compare.h"

#include "png/colour.h"
#include "png/writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace diff {

inline constexpr png::Rgb kOneSided = {128, 128, 128};
inline constexpr png::Rgb kNeither = {0, 0, 0};
inline constexpr png::Rgb kChangedToZero = {255, 255, 255};

// A channel of a cell equal in both files.
constexpr std::uint8_t dimmed(std::uint8_t c) {
    return static_cast<std::uint8_t>(c / 4);
}
constexpr png::Rgb equal_colour(std::int32_t v) {
    const png::Rgb c = png::cell_colour(static_cast<std::uint32_t>(v));
    return {dimmed(c.r), dimmed(c.g), dimmed(c.b)};
}
// A channel of a changed cell.
constexpr std::uint8_t tinted(std::uint8_t c) {
    return static_cast<std::uint8_t>(128 + c / 2);
}
constexpr png::Rgb changed_colour(std::int32_t b) {
    if (b == 0)
        return kChangedToZero;
    const png::Rgb c = png::cell_colour(static_cast<std::uint32_t>(b));
    return {tinted(c.r), tinted(c.g), tinted(c.b)};
}

class ChangePicture {
public:
    ChangePicture();

    // Whether a picture of columns x rows cells can be drawn: at least one cell, and no more
    // than png::kMaxSide pixels on a side at the scale ds1png would choose for that grid.
    static bool fits(std::uint64_t columns, std::uint64_t rows);
    // Starts a picture of columns x rows shared cells (one that fits) into sink, each cell a
    // square of that scale.
    void begin(png::ByteSink& sink, std::uint64_t columns, std::uint64_t rows);
    // The next n cells of the current row: the first na of them held by A (values in a), the
    // first nb held by B.
    void cells(const std::int32_t* a, std::size_t na, const std::int32_t* b, std::size_t nb,
               std::size_t n);
    // Ends the current row of cells; blank_rows() adds n rows of cells that neither holds.
    void end_row();
    void blank_rows(std::uint64_t n);
    // Ends the picture; false when the sink or the compression failed on the way.
    bool finish();

private:
    void put(png::Rgb c) {
        for (std::uint32_t i = 0; i < scale_; ++i) {
            p_[0] = c.r;
            p_[1] = c.g;
            p_[2] = c.b;
            p_ += 3;
        }
    }
    void write_row(const unsigned char* row);

    png::PngWriter png_;
    // The filter byte and the pixels of one row, of the widest picture; and a row that
    // repeats the one above (the filter "up" and zeros), for the other rows of a square.
    std::unique_ptr<unsigned char[]> row_;
    std::unique_ptr<unsigned char[]> same_as_above_;
    unsigned char* p_ = nullptr;
    std::uint32_t scale_ = 1;
    std::size_t row_bytes_ = 0;
    std::uint64_t rows_left_ = 0;
    bool ok_ = false;
};

} // namespace diff
