#include "picture.h"

#include "colour.h"

#include <algorithm>
#include <cstring>

namespace png {

namespace {

constexpr std::size_t kRowBytes = 1 + 3 * static_cast<std::size_t>(kMaxSide);
constexpr std::uint64_t kAboutSide = 1024;

// Rows of cells at scale 1 narrower than this are always compressed: switching zlib's level
// would cost more than it saves.
constexpr std::int32_t kAdaptiveFrom = 256;
// Of such rows, one cell in this many is looked at to tell noise from what compresses.
constexpr std::size_t kSampleEvery = 8;
// The sampled cells of the widest row.
constexpr std::size_t kMostSamples = (kMaxSide + kSampleEvery - 1) / kSampleEvery;

// Every colour that cell_colour() gives a value other than 0, by shade and hue: a value's
// colour is found without the branches of the function, which random cells would mispredict.
struct ColourTable {
    Rgb colour[kShades * kHues];
};
constexpr ColourTable make_colour_table() {
    ColourTable t{};
    for (std::uint32_t shade = 0; shade < kShades; ++shade)
        for (std::uint32_t hue = 0; hue < kHues; ++hue)
            t.colour[shade * kHues + hue] = shaded_hue(hue, shade);
    return t;
}
constexpr ColourTable kColours = make_colour_table();

// cell_colour() of a cell, through the table.
inline Rgb colour_of(std::int32_t v) {
    const std::uint32_t x = mix_value(static_cast<std::uint32_t>(v));
    return v == 0 ? Rgb{0, 0, 0} : kColours.colour[shade_of(x) * kHues + hue_of(x)];
}

// Writes one pixel's three bytes and returns where the next one goes.
inline unsigned char* put_pixel(unsigned char* p, Rgb c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    return p + 3;
}

} // namespace

std::uint32_t automatic_scale(std::int32_t columns, std::int32_t rows) {
    const std::int64_t longer = std::max<std::int64_t>({columns, rows, 1});
    const auto side = static_cast<std::uint64_t>(longer);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (kAboutSide + side / 2) / side));
}

std::uint64_t picture_side(std::int32_t cells, std::uint32_t scale) {
    return cells <= 0 ? 0 : static_cast<std::uint64_t>(cells) * scale;
}

LayerPainter::LayerPainter(int level, bool adaptive)
    : png_(level), row_(new unsigned char[kRowBytes]),
      same_as_above_(new unsigned char[kRowBytes]()), above_(new std::int32_t[kMostSamples]),
      adaptive_(adaptive && level != 0) {
    row_[0] = kFilterNone;
    same_as_above_[0] = kFilterUp;
}

bool LayerPainter::draw(ds1::Ds1File& file, std::int32_t columns, std::int32_t rows,
                        std::uint32_t scale, std::int32_t& cell_value, ByteSink& sink) {
    const std::uint64_t width = picture_side(columns, scale);
    const std::uint64_t height = picture_side(rows, scale);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    if (!png_.begin(sink, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)))
        return false;
    const std::size_t row_bytes = 1 + 3 * static_cast<std::size_t>(width);
    const auto cells = static_cast<std::uint64_t>(columns);
    // Random cells at scale 1 are noise that no match of zlib's shortens, and on which it spends
    // the most time: such rows are stored. A row is taken for noise when fewer than 1 in 8 of
    // its sampled cells (1 in kSampleEvery) repeat the cell to their left, two to their left or
    // above; any other row is compressed.
    const bool adaptive = adaptive_ && scale == 1 && columns >= kAdaptiveFrom;
    const std::size_t samples =
        (static_cast<std::size_t>(columns) + kSampleEvery - 1) / kSampleEvery;
    if (adaptive)
        std::fill(above_.get(), above_.get() + samples, 0);
    for (std::int32_t r = 0; r < rows; ++r) {
        unsigned char* p = row_.get() + 1;
        if (adaptive) {
            std::uint32_t repeats = 0;
            std::size_t column = 0;
            std::int32_t left = 0, left2 = 0;
            file.read_fields(cells, cell_value, [&](std::int32_t v) {
                p = put_pixel(p, colour_of(v));
                if (column % kSampleEvery == 0) {
                    // The first cells' missing neighbours count as 0.
                    std::int32_t& above = above_[column / kSampleEvery];
                    repeats +=
                        static_cast<std::uint32_t>((v == left) | (v == left2) | (v == above));
                    above = v;
                }
                left2 = left;
                left = v;
                ++column;
            });
            if (!png_.store_rows(8 * std::uint64_t{repeats} < samples))
                return false;
        } else if (scale == 1) {
            file.read_fields(cells, cell_value, [&](std::int32_t v) {
                p = put_pixel(p, colour_of(v));
            });
        } else {
            file.read_fields(cells, cell_value, [&](std::int32_t v) {
                const Rgb c = colour_of(v);
                for (std::uint32_t i = 0; i < scale; ++i)
                    p = put_pixel(p, c);
            });
        }
        if (!png_.row(row_.get(), row_bytes))
            return false;
        // The other rows of the cells' squares repeat this one: filtered by the row above, they
        // are all zeros.
        for (std::uint32_t i = 1; i < scale; ++i)
            if (!png_.row(same_as_above_.get(), row_bytes))
                return false;
    }
    return png_.finish();
}

} // namespace png
