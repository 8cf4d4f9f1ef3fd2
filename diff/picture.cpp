#include "picture.h"

#include "picture/picture.h"

#include <algorithm>
#include <cstring>

namespace diff {

namespace {

// The pictures are mostly dimmed runs of a map's few values: zlib's fastest level compresses
// them nearly as well as its default, in a fraction of the time.
constexpr int kLevel = 1;
// A row of cells drawn at a scale of 1 is taken for noise, stored rather than compressed, when
// fewer than one cell in kNoiseBelow has the colour of its left or its upper neighbour (each
// counts), the rule of ds1png's painter: no match of zlib's shortens such a row, and looking
// for matches is what costs the most time on it. Rows of fewer than kNoiseFrom cells are
// always compressed: they cost little either way. A cell drawn larger repeats itself.
constexpr std::uint64_t kNoiseBelow = 8;
constexpr std::uint64_t kNoiseFrom = 256;
// The most memory the rows received ahead of the one drawn may take: the mark's frame reaches
// above a changed cell only as far as this holds rows of the picture's width, and below it
// always as far as the mark reaches.
constexpr std::size_t kAheadBytes = std::size_t{192} << 10;

bool bit(const std::uint64_t* bits, std::size_t i) {
    return (bits[i / 64] >> (i % 64) & 1u) != 0;
}

// Sets in spread the bits of a row of n bits (in words words) that lie within reach of a bit
// of changed, on either side: changed shifted by each distance up to reach, a word at a time.
void spread_bits(const std::uint64_t* changed, std::uint64_t* spread, std::size_t words,
                 std::size_t n, std::uint32_t reach) {
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t here = changed[w];
        const std::uint64_t before = w != 0 ? changed[w - 1] : 0;
        const std::uint64_t after = w + 1 != words ? changed[w + 1] : 0;
        std::uint64_t bits = here;
        for (std::uint32_t d = 1; d <= reach; ++d)
            bits |= here << d | before >> (64 - d) | here >> d | after << (64 - d);
        spread[w] = bits;
    }
    // No bit past the row's last.
    if (n % 64 != 0)
        spread[words - 1] &= (std::uint64_t{1} << (n % 64)) - 1;
}

} // namespace

ChangePicture::ChangePicture() : png_(kLevel) {}

bool ChangePicture::fits(std::uint64_t columns, std::uint64_t rows) {
    if (columns == 0 || rows == 0 || columns > picture::kMaxSide || rows > picture::kMaxSide)
        return false;
    const auto c = static_cast<std::int32_t>(columns), r = static_cast<std::int32_t>(rows);
    const std::uint32_t scale = picture::automatic_scale(c, r);
    return picture::picture_side(c, scale) <= picture::kMaxSide &&
           picture::picture_side(r, scale) <= picture::kMaxSide;
}

unsigned char* ChangePicture::room(std::unique_ptr<unsigned char[]>& buffer,
                                   std::size_t& capacity, std::size_t n) {
    if (capacity < n) {
        buffer.reset(new unsigned char[n]);
        capacity = n;
    }
    return buffer.get();
}

void ChangePicture::begin(picture::ByteSink& sink, std::uint64_t columns, std::uint64_t rows) {
    const auto c = static_cast<std::int32_t>(columns), r = static_cast<std::int32_t>(rows);
    scale_ = picture::automatic_scale(c, r);
    columns_ = columns;
    rows_ = rows;
    reach_ = mark_reach(scale_);
    const std::size_t colour_row = 3 * static_cast<std::size_t>(columns);
    ahead_ = static_cast<std::uint32_t>(
        std::min<std::size_t>(reach_, std::max<std::size_t>(kAheadBytes / colour_row, 1) - 1));
    rows_in_ = rows_out_ = 0;
    column_ = 0;

    const std::size_t kept = std::size_t{ahead_} + 1;
    const std::size_t spread_rows = std::size_t{reach_} + ahead_ + 1;
    room(colours_, colours_capacity_, kept * colour_row);
    if (changed_capacity_ < kept * words()) {
        changed_.reset(new std::uint64_t[kept * words()]);
        changed_capacity_ = kept * words();
    }
    if (spread_capacity_ < spread_rows * words()) {
        spread_.reset(new std::uint64_t[spread_rows * words()]);
        spread_capacity_ = spread_rows * words();
    }
    if (mark_capacity_ < words()) {
        mark_.reset(new std::uint64_t[words()]);
        mark_capacity_ = words();
    }
    std::fill(changed_.get(), changed_.get() + kept * words(), 0);
    std::fill(spread_.get(), spread_.get() + spread_rows * words(), 0);

    const std::uint64_t width = picture::picture_side(c, scale_);
    const std::uint64_t height = picture::picture_side(r, scale_);
    row_bytes_ = 1 + 3 * static_cast<std::size_t>(width);
    // Above the first row, as PNG has it, black pixels.
    unsigned char* row = room(row_, row_capacity_, row_bytes_);
    row[0] = picture::kFilterNone;
    std::memset(row + 1, 0, row_bytes_ - 1);
    unsigned char* same = room(same_as_above_, same_capacity_, row_bytes_);
    same[0] = picture::kFilterUp;
    std::memset(same + 1, 0, row_bytes_ - 1);
    ok_ = png_.begin(sink, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

void ChangePicture::cells(const std::int32_t* a, std::size_t na, const std::int32_t* b,
                          std::size_t nb, std::size_t n) {
    const std::size_t kept = std::size_t{ahead_} + 1;
    const std::size_t slot = static_cast<std::size_t>(rows_in_ % kept);
    unsigned char* colour = colours_.get() + slot * 3 * columns_ + 3 * column_;
    std::uint64_t* changed = changed_.get() + slot * words();
    const std::size_t both = na < nb ? na : nb;
    const std::size_t held = na > nb ? na : nb;
    // The cells held by both: their changes gathered a word at a time, so that the bits of a
    // word are not stored one after the other.
    std::size_t x = column_;
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < both; ++i, ++x, colour += 3) {
        const bool differs = a[i] != b[i];
        const picture::Rgb c = differs ? changed_colour(b[i]) : equal_colour(a[i]);
        word |= std::uint64_t{differs ? 1u : 0u} << (x % 64);
        if (x % 64 == 63) {
            changed[x / 64] |= word;
            word = 0;
        }
        colour[0] = c.r;
        colour[1] = c.g;
        colour[2] = c.b;
    }
    if (x % 64 != 0)
        changed[x / 64] |= word;
    for (std::size_t i = both; i < n; ++i, colour += 3) {
        const picture::Rgb c = i < held ? kOneSided : kNeither;
        colour[0] = c.r;
        colour[1] = c.g;
        colour[2] = c.b;
    }
    column_ += n;
}

void ChangePicture::end_row() {
    if (rows_in_ == rows_)
        return;
    // The row's changes spread across reach_ cells on either side.
    const std::size_t kept = std::size_t{ahead_} + 1;
    const std::size_t spread_rows = std::size_t{reach_} + ahead_ + 1;
    const std::uint64_t* changed = changed_.get() + (rows_in_ % kept) * words();
    spread_bits(changed, spread_.get() + (rows_in_ % spread_rows) * words(), words(), columns_,
                reach_);
    ++rows_in_;
    column_ = 0;
    while (rows_in_ - rows_out_ > ahead_)
        emit(rows_out_++);
    // The slot of the next row starts with no change.
    std::fill(changed_.get() + (rows_in_ % kept) * words(),
              changed_.get() + (rows_in_ % kept + 1) * words(), 0);
}

void ChangePicture::emit(std::uint64_t y) {
    const std::size_t kept = std::size_t{ahead_} + 1;
    const std::size_t spread_rows = std::size_t{reach_} + ahead_ + 1;
    const unsigned char* colour = colours_.get() + (y % kept) * 3 * columns_;
    const std::uint64_t* changed = changed_.get() + (y % kept) * words();
    // The cells within reach of a change, in the rows received around this one.
    std::uint64_t* mark = mark_.get();
    std::fill(mark, mark + words(), 0);
    const std::uint64_t first = y > reach_ ? y - reach_ : 0;
    const std::uint64_t last = std::min<std::uint64_t>(y + ahead_, rows_in_ - 1);
    for (std::uint64_t r = first; reach_ != 0 && r <= last; ++r) {
        const std::uint64_t* spread = spread_.get() + (r % spread_rows) * words();
        for (std::size_t w = 0; w < words(); ++w)
            mark[w] |= spread[w];
    }
    // The changed cells keep their colour.
    for (std::size_t w = 0; w < words(); ++w)
        mark[w] &= ~changed[w];
    unsigned char* p = row_.get() + 1;
    const auto colour_of = [&](std::size_t x) {
        if (bit(mark, x))
            return kMark;
        return picture::Rgb{colour[3 * x], colour[3 * x + 1], colour[3 * x + 2]};
    };
    picture::RowCoding coding = picture::RowCoding::kMatches;
    if (scale_ == 1) {
        // Each pixel is compared with the one to its left and with the one above it, which the
        // row's buffer still holds where this row's pixel goes.
        const auto rgb = [](unsigned char r, unsigned char g, unsigned char b) {
            return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16;
        };
        std::uint64_t same = 0;
        std::uint32_t left = ~std::uint32_t{0};
        for (std::size_t x = 0; x < columns_; ++x, p += 3) {
            const picture::Rgb c = colour_of(x);
            const std::uint32_t here = rgb(c.r, c.g, c.b);
            same += std::uint64_t{here == left} + std::uint64_t{here == rgb(p[0], p[1], p[2])};
            left = here;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
        if (columns_ >= kNoiseFrom && kNoiseBelow * same < columns_)
            coding = picture::RowCoding::kStored;
    } else {
        for (std::size_t x = 0; x < columns_; ++x)
            p = picture::put_cell(p, colour_of(x), scale_);
    }
    if (ok_)
        ok_ = png_.code_rows(coding);
    write_row(row_.get());
}

void ChangePicture::write_row(const unsigned char* row) {
    if (ok_)
        ok_ = png_.row(row, row_bytes_);
    // The other rows of the cells' squares repeat this one.
    for (std::uint32_t i = 1; i < scale_ && ok_; ++i)
        ok_ = png_.row(same_as_above_.get(), row_bytes_);
}

bool ChangePicture::finish() {
    // The rows that neither file reaches: cells that neither holds, and no change.
    while (rows_in_ < rows_) {
        const std::size_t kept = std::size_t{ahead_} + 1;
        std::memset(colours_.get() + (rows_in_ % kept) * 3 * columns_, 0, 3 * columns_);
        end_row();
    }
    while (rows_out_ < rows_in_)
        emit(rows_out_++);
    return ok_ && png_.finish();
}

} // namespace diff
