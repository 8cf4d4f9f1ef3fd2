#include "picture.h"

#include "picture/picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace png {

namespace {

// A row of cells is taken for noise, stored rather than compressed, when fewer than one cell in
// kNoiseBelow equals its left or its upper neighbour: no match of zlib's shortens such a row,
// and matching is what costs the most time on it. Only rows of at least kAdaptiveFrom cells at
// scale 1 are looked at that way: a cell drawn larger repeats itself, and a narrow row costs
// little either way.
constexpr std::uint64_t kNoiseBelow = 8;
constexpr std::int32_t kAdaptiveFrom = 256;

// The colours of the values below kNearValues, those of most cells, packed (picture/colour.h)
// and made at build time from the colour function, so that such a cell's colour is one look-up.
constexpr std::uint32_t kNearValues = 4096;
struct NearColours {
    std::uint32_t rgb[kNearValues];
};
constexpr NearColours make_near_colours() {
    NearColours t{};
    for (std::uint32_t v = 0; v < kNearValues; ++v)
        t.rgb[v] = picture::packed(picture::cell_colour(v));
    return t;
}
constexpr NearColours kNearColours = make_near_colours();

inline std::uint32_t packed_colour(std::uint32_t f) {
    return f < kNearValues ? kNearColours.rgb[f] : picture::packed(picture::lattice_colour(f));
}

// A pixel's three bytes, and four bytes where the fourth is free to take (the next pixel's,
// or a byte of room behind the row).
inline std::uint32_t load_pixel(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}
inline void store_pixel_wide(unsigned char* p, std::uint32_t rgb) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &rgb, 4);
    } else {
        p[0] = static_cast<unsigned char>(rgb);
        p[1] = static_cast<unsigned char>(rgb >> 8);
        p[2] = static_cast<unsigned char>(rgb >> 16);
    }
}

inline unsigned char* put_gap(unsigned char* p, std::size_t pixels) {
    return picture::put_cell(p, kGapColour, static_cast<std::uint32_t>(pixels));
}

// What the cells of a row had in common with their neighbours, for the choice of its coding.
struct Neighbours {
    std::uint64_t same_left = 0;
    std::uint64_t same_above = 0;
};

// Reads up to count cells of the reader's current layer and paints them at p, the shown field
// of each compared with the one to its left, and its colour with the pixel above it (at up, in
// the row above); counts each into key when there is one. The cells the file does not hold are
// painted in the colour of no value. Returns the end of the row's pixels.
unsigned char* paint_cells(ds1::Reader& reader, std::uint64_t count, std::uint32_t scale,
                           CellField field, unsigned char* p, const unsigned char* up,
                           Neighbours& n, ValueKey* key) {
    std::uint32_t left = ~std::uint32_t{0};
    std::uint64_t same_left = 0, same_above = 0;
    const std::size_t step = 3 * static_cast<std::size_t>(scale);
    // A run of equal values goes to the key in one step, when it ends.
    std::uint32_t run = 0;
    auto each = [&](std::int32_t v) {
        const std::uint32_t f = field.of(v);
        if (f == left) {
            ++run;
        } else {
            if (key != nullptr && run != 0)
                key->add(left, run);
            run = 1;
        }
        const std::uint32_t rgb = packed_colour(f);
        same_left += f == left;
        same_above += rgb == load_pixel(up);
        up += step;
        left = f;
        return rgb;
    };
    std::uint64_t held;
    if (scale == 1) {
        // Each pixel is stored four bytes wide: the next pixel takes the fourth byte, and the
        // row's buffer has a byte of room behind its last.
        held = reader.read_cells(count, [&](std::int32_t v) {
            store_pixel_wide(p, each(v));
            p += 3;
        });
    } else {
        held = reader.read_cells(count, [&](std::int32_t v) {
            p = picture::put_cell(p, picture::unpacked(each(v)), scale);
        });
    }
    if (key != nullptr && run != 0)
        key->add(left, run);
    if (held < count) {
        const std::uint64_t missing = count - held;
        if (key != nullptr)
            key->add_past_end(missing);
        p = picture::put_cell(p, kNoValueColour, static_cast<std::uint32_t>(missing * scale));
        same_left += missing - 1;
    }
    n.same_left += same_left;
    n.same_above += same_above;
    return p;
}

} // namespace

std::uint64_t SheetShape::width() const {
    const std::uint64_t across = static_cast<std::uint64_t>(std::min(layers, kSheetColumns));
    return across * picture::picture_side(columns, scale) + (across - 1) * kSheetGap;
}

std::uint64_t SheetShape::height() const {
    const auto bands = static_cast<std::uint64_t>((layers + kSheetColumns - 1) / kSheetColumns);
    return bands * picture::picture_side(rows, scale) + (bands - 1) * kSheetGap;
}

LayerPainter::LayerPainter(int level, bool adaptive, picture::Deflater deflater)
    : png_(level, deflater), adaptive_(adaptive && level != 0) {}

void LayerPainter::hold_rows(std::uint64_t width) {
    // A byte of room behind the row's last pixel, for the painter's wide stores.
    const std::size_t bytes = 1 + 3 * static_cast<std::size_t>(width) + 1;
    if (row_capacity_ >= bytes)
        return;
    pixels_.reset(new unsigned char[bytes]);
    above_pixels_.reset(new unsigned char[bytes]);
    filtered_.reset(new unsigned char[bytes]);
    row_capacity_ = bytes;
}

bool LayerPainter::put_row(std::size_t width, std::uint32_t scale, std::uint64_t cells,
                           std::uint64_t same_left, std::uint64_t same_above) {
    const std::size_t bytes = 3 * width;
    const unsigned char* const cur = pixels_.get() + 1;
    picture::RowCoding coding = picture::RowCoding::kMatches;
    unsigned char filter = picture::kFilterNone;
    if (adaptive_) {
        // Noise is stored. Rows where most cells repeat a neighbour are filtered by the
        // neighbour that most repeat ("up" or "sub"), which turns what repeats into zeros that
        // zlib's matches take in long runs; rows of scattered values are left unfiltered, where
        // a filter would only make their colours harder to match, and coded as literals: the
        // few short matches such a row holds save a quarter of its bytes for four times the
        // time spent looking for them.
        // A row where every cell repeats its neighbour is zeros once filtered, but for its
        // first pixel: it is coded as runs.
        const std::uint64_t same = same_left + same_above;
        if (scale == 1 && cells >= kAdaptiveFrom && kNoiseBelow * same < cells)
            coding = picture::RowCoding::kStored;
        else if (scale > 1 || 2 * same >= cells)
            filter = same_above > same_left ? picture::kFilterUp : picture::kFilterSub;
        else if (cells >= kAdaptiveFrom)
            coding = picture::RowCoding::kLiterals;
        if (same_above == cells || same_left + 1 >= cells)
            coding = picture::RowCoding::kRuns;
    }
    if (!png_.code_rows(coding))
        return false;
    const unsigned char* row = pixels_.get();
    pixels_[0] = filter;
    if (filter != picture::kFilterNone) {
        unsigned char* out = filtered_.get() + 1;
        filtered_[0] = filter;
        if (filter == picture::kFilterUp) {
            const unsigned char* up = above_pixels_.get() + 1;
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<unsigned char>(cur[i] - up[i]);
        } else {
            std::memcpy(out, cur, 3);
            for (std::size_t i = 3; i < bytes; ++i)
                out[i] = static_cast<unsigned char>(cur[i] - cur[i - 3]);
        }
        row = filtered_.get();
    }
    if (!png_.row(row, 1 + bytes))
        return false;
    // The other rows of the cells' squares repeat this one.
    for (std::uint32_t i = 1; i < scale; ++i)
        if (!png_.zero_row(picture::kFilterUp, 1 + bytes))
            return false;
    // This row is the one above the next.
    std::swap(pixels_, above_pixels_);
    return true;
}

bool LayerPainter::draw(ds1::Reader& reader, std::int32_t columns, std::int32_t rows,
                        std::uint32_t scale, CellField field,
                        std::span<const picture::TextChunk> texts, picture::ByteSink& sink) {
    const std::uint64_t width = picture::picture_side(columns, scale);
    const std::uint64_t height = picture::picture_side(rows, scale);
    key_.clear();
    if (width == 0 || height == 0 || width > picture::kMaxSide || height > picture::kMaxSide)
        return false;
    if (!png_.begin(sink, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    texts))
        return false;
    const auto cells = static_cast<std::uint64_t>(columns);
    hold_rows(width);
    // Above the first row, as PNG has it, black pixels.
    std::memset(above_pixels_.get(), 0, 1 + 3 * width);
    for (std::int32_t r = 0; r < rows; ++r) {
        Neighbours n;
        paint_cells(reader, cells, scale, field, pixels_.get() + 1, above_pixels_.get() + 1, n,
                    &key_);
        if (!put_row(width, scale, cells, n.same_left, n.same_above))
            return false;
    }
    key_.sort();
    return png_.finish();
}

bool LayerPainter::draw_sheet(ds1::Reader& reader, const SheetShape& shape, CellField field,
                              std::span<const picture::TextChunk> texts, picture::ByteSink& sink) {
    const std::uint64_t width = shape.width();
    const std::uint64_t height = shape.height();
    if (shape.layers <= 0 || width == 0 || height == 0 || width > picture::kMaxSide ||
        height > picture::kMaxSide || picture::picture_side(shape.columns, shape.scale) == 0 ||
        picture::picture_side(shape.rows, shape.scale) == 0)
        return false;
    if (!png_.begin(sink, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                    texts))
        return false;
    const auto columns = static_cast<std::uint64_t>(shape.columns);
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
    hold_rows(width);
    std::memset(above_pixels_.get(), 0, 1 + row_bytes);

    for (std::int64_t band = 0; band * kSheetColumns < shape.layers; ++band) {
        const std::int64_t first = band * kSheetColumns;
        const std::int64_t across = std::min(kSheetColumns, shape.layers - first);
        if (band != 0) {
            // The gap between the bands: a row of the gap colour, then rows like it.
            unsigned char* p = pixels_.get() + 1;
            put_gap(p, width);
            if (!put_row(width, 1, width, width, 0))
                return false;
            for (std::uint32_t i = 1; i < kSheetGap; ++i) {
                put_gap(pixels_.get() + 1, width);
                if (!put_row(width, 1, width, 0, width))
                    return false;
            }
        }
        for (std::int32_t r = 0; r < shape.rows; ++r) {
            unsigned char* p = pixels_.get() + 1;
            Neighbours n;
            for (std::int64_t j = 0; j < across; ++j) {
                reader.go_to_cell(first + j, columns * static_cast<std::uint64_t>(r));
                if (j != 0)
                    p = put_gap(p, kSheetGap);
                p = paint_cells(reader, columns, shape.scale, field, p,
                                above_pixels_.get() + (p - pixels_.get()), n, nullptr);
            }
            // The places of the layers that the last band lacks.
            const auto unused = static_cast<std::size_t>(pixels_.get() + 1 + row_bytes - p);
            put_gap(p, unused / 3);
            if (!put_row(width, shape.scale, columns * static_cast<std::uint64_t>(across),
                         n.same_left, n.same_above))
                return false;
        }
    }
    return png_.finish();
}

} // namespace png
