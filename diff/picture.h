// The picture of a layer's change: the cells that both files share, one square each, row by
// row through picture/png_writer.h, in memory sized to the picture. A cell equal in both files is
// drawn in the colour ds1png gives its value, dimmed to a quarter (each channel 0 to 63); a
// changed cell in a light tint of the colour of its value in B (each channel 128 + c / 2, so 128
// to 255: brighter than every equal cell in every channel, whatever the colour, and still of
// its hue), white where that value is 0 (whose colour is black); a cell that one file holds and
// the other does not (it ends before) in grey; a cell that neither holds in black. Where a cell
// is drawn smaller than 4 x 4 pixels, the equal cells around the changed ones are drawn in the
// colour of a mark, pure red, which no cell has: a frame around each changed region, so that a
// single changed cell shows at any scale. The manual page ds1diff(1) says the same; keep the
// two together.
#pragma once

#include "compare.h"

#include "picture/colour.h"
#include "picture/png_writer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace diff {

inline constexpr picture::Rgb kOneSided = {128, 128, 128};
inline constexpr picture::Rgb kNeither = {0, 0, 0};
inline constexpr picture::Rgb kChangedToZero = {255, 255, 255};
inline constexpr picture::Rgb kMark = {255, 0, 0};

// How many cells around a changed one are marked at a scale: none where a cell is 4 x 4
// pixels or larger.
constexpr std::uint32_t mark_reach(std::uint32_t scale) {
    return scale >= 4 ? 0 : 4 - scale;
}

// A channel of a cell equal in both files.
constexpr std::uint8_t dimmed(std::uint8_t c) {
    return static_cast<std::uint8_t>(c / 4);
}
// A channel of a changed cell.
constexpr std::uint8_t tinted(std::uint8_t c) {
    return static_cast<std::uint8_t>(128 + c / 2);
}

// The colours of both kinds of cell made at build time from ds1png's tables (picture/colour.h):
// those of the values 0 to 64, and the channels of the lattice's levels, dimmed and tinted, so
// that a cell costs its lattice index and three look-ups.
struct ShadeTables {
    picture::Rgb equal_small[picture::kLastSmall + 1];
    picture::Rgb changed_small[picture::kLastSmall + 1];
    std::uint8_t equal_channel[128];
    std::uint8_t changed_channel[128];
};
constexpr ShadeTables make_shade_tables() {
    ShadeTables t{};
    for (std::uint32_t v = 0; v <= picture::kLastSmall; ++v) {
        const picture::Rgb c = picture::kSmallColours[v];
        t.equal_small[v] = {dimmed(c.r), dimmed(c.g), dimmed(c.b)};
        t.changed_small[v] = {tinted(c.r), tinted(c.g), tinted(c.b)};
    }
    t.changed_small[0] = kChangedToZero;
    for (std::uint32_t level = 0; level < 128; ++level) {
        t.equal_channel[level] = dimmed(picture::kLattice.channel[level]);
        t.changed_channel[level] = tinted(picture::kLattice.channel[level]);
    }
    return t;
}
inline constexpr ShadeTables kShades = make_shade_tables();

// The colour of a value, from the small colours or the channels of a kind of cell.
constexpr picture::Rgb shade(std::int32_t v, const picture::Rgb* small,
                             const std::uint8_t* channel) {
    const auto u = static_cast<std::uint32_t>(v);
    if (u <= picture::kLastSmall)
        return small[u];
    const std::uint32_t y = picture::lattice_index(u);
    return {channel[y >> 14], channel[(y >> 7) & 127u], channel[y & 127u]};
}
constexpr picture::Rgb equal_colour(std::int32_t v) {
    return shade(v, kShades.equal_small, kShades.equal_channel);
}
constexpr picture::Rgb changed_colour(std::int32_t b) {
    return shade(b, kShades.changed_small, kShades.changed_channel);
}

using picture::packed;
using picture::unpacked;

// The colours of n cells that both files hold, packed: changed_colour(b[i]) where a[i] and b[i]
// differ, else equal_colour(a[i]). Every cell takes both of its lattice's shades, computed
// rather than looked up, and the one wanted is picked without a branch, in a loop that the
// compiler vectorises; the values 0 to 64, rare in noise, are put right after it. Returns how
// many of the cells differ.
std::size_t shade_cells(const std::int32_t* a, const std::int32_t* b, std::size_t n,
                        std::uint32_t* colours);

class ChangePicture {
public:
    ChangePicture();

    // Whether a picture of columns x rows cells can be drawn: at least one cell, and no more
    // than picture::kMaxSide pixels on a side at the scale ds1png would choose for that grid.
    static bool fits(std::uint64_t columns, std::uint64_t rows);
    // Starts a picture of columns x rows shared cells (one that fits) into sink, each cell a
    // square of that scale.
    void begin(picture::ByteSink& sink, std::uint64_t columns, std::uint64_t rows);
    // The next n cells of the current row: the first na of them held by A (values in a), the
    // first nb held by B.
    void cells(const std::int32_t* a, std::size_t na, const std::int32_t* b, std::size_t nb,
               std::size_t n);
    // Ends the current row of cells.
    void end_row();
    // Ends the picture, the rows not given drawn as cells that neither holds; false when the
    // sink or the compression failed on the way.
    bool finish();

private:
    // The words of one row of bits, a bit per cell.
    std::size_t words() const { return (columns_ + 63) / 64; }
    // The packed colours of the picture's row of cells y, in their ring.
    std::uint32_t* colours_of(std::uint64_t y) const {
        return colours_.get() + static_cast<std::size_t>(y % (std::uint64_t{ahead_} + 2)) *
                                    static_cast<std::size_t>(columns_);
    }
    // Draws the picture's row of cells y, which the rows up to y + ahead_ have reached.
    void emit(std::uint64_t y);

    picture::PngWriter png_;
    std::uint64_t columns_ = 0, rows_ = 0;
    std::uint32_t scale_ = 1;
    // Cells around a change that are marked, and the rows received before one is drawn (as
    // many as reach allows within the memory kept for them).
    std::uint32_t reach_ = 0, ahead_ = 0;
    // The rows received and drawn.
    std::uint64_t rows_in_ = 0, rows_out_ = 0;
    // How many rows drawn last, in a row, are zeros once filtered.
    std::uint32_t zero_rows_ = 0;
    std::size_t column_ = 0;
    // In rings of rows: the packed colour of each cell (ahead_ + 2 rows: those received, and
    // the row drawn last, marks and all, which the next one is compared with), whether it
    // changed (ahead_ + 1 rows), and the changes spread across reach_ cells on either side
    // (reach_ + ahead_ + 1 rows).
    std::unique_ptr<std::uint32_t[]> colours_;
    std::unique_ptr<std::uint64_t[]> changed_, spread_;
    std::size_t colours_capacity_ = 0, changed_capacity_ = 0, spread_capacity_ = 0;
    // Where cells are larger than a pixel: the filter byte and the pixels of one row.
    std::unique_ptr<unsigned char[]> row_;
    std::size_t row_capacity_ = 0;
    std::size_t row_bytes_ = 0;
    bool ok_ = false;
};

} // namespace diff
