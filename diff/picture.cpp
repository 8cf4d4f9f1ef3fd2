#include "picture.h"

#include "picture/picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The loops that go over every cell are built a second and a third time for the wider vectors
// of x86-64 processors that have them, the one that the processor runs chosen as the program
// starts (an ifunc, which ELF hosts have): the same arithmetic, so the same pixels. Elsewhere,
// Windows among them, the one build for the baseline.
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define DS1_WIDER_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
#endif
#ifndef DS1_WIDER_VECTORS
#define DS1_WIDER_VECTORS
#endif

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
// Rows that are zeros once filtered are coded as runs, but for as many as this in a row after
// rows of matches, which are coded with them: a change of coding ends the piece that libdeflate
// compresses, which costs more bytes than the matches of a few such rows (the walls and rooms
// of a map repeat for a few rows), while a layer of one value changes to runs early on.
constexpr std::uint32_t kMatchedZeroRows = 32;
// The most memory the rows received ahead of the one drawn may take: the mark's frame reaches
// above a changed cell only as far as this holds rows of the picture's width, and below it
// always as far as the mark reaches.
constexpr std::size_t kAheadBytes = std::size_t{192} << 10;

// The lattice's tables (picture/colour.h) as the arithmetic that makes them, so that a run of
// cells computes its colours side by side where look-ups would go a cell at a time: what a
// value's higher 11 bits fold into, and the channels of three levels at once, a byte each
// (40 + 3 * level / 2 = 40 + level + level / 2, at most 230: no sum carries out of its byte).
constexpr std::uint32_t fold_of(std::uint32_t high) {
    return picture::mix_value(high) & picture::kLatticeMask;
}
constexpr std::uint32_t channels_of(std::uint32_t levels) {
    return 0x282828u + levels + (levels >> 1 & 0x3F3F3Fu);
}
constexpr bool tables_are_arithmetic() {
    for (std::uint32_t high = 0; high < 2048; ++high)
        if (picture::kLattice.fold[high] != fold_of(high))
            return false;
    // Each level in each byte, the others 0: no byte's sum reaches into another's.
    for (std::uint32_t level = 0; level < 128; ++level)
        for (unsigned byte = 0; byte < 3; ++byte) {
            std::uint32_t want = 0;
            for (unsigned other = 0; other < 3; ++other)
                want |= std::uint32_t{picture::kLattice.channel[other == byte ? level : 0]}
                        << (8 * other);
            if (channels_of(level << (8 * byte)) != want)
                return false;
        }
    return true;
}
static_assert(tables_are_arithmetic());

// picture::lattice_index(), the fold computed.
constexpr std::uint32_t lattice_index_of(std::uint32_t v) {
    return picture::scramble_lattice((v & picture::kLatticeMask) ^ fold_of(v >> 21));
}

// The packed colours of the values 0 to 64: of[0] equal in both files, of[1] changed.
struct SmallShades {
    std::uint32_t of[2][picture::kLastSmall + 1];
};
constexpr SmallShades make_small_shades() {
    SmallShades t{};
    for (std::uint32_t v = 0; v <= picture::kLastSmall; ++v) {
        t.of[0][v] = packed(kShades.equal_small[v]);
        t.of[1][v] = packed(kShades.changed_small[v]);
    }
    return t;
}
constexpr SmallShades kSmallShades = make_small_shades();

constexpr std::uint32_t kMarkColour = packed(kMark);

// Reserves n elements in a buffer, kept across pictures; what it held is lost when it grows.
template <class T> T* room(std::unique_ptr<T[]>& buffer, std::size_t& capacity, std::size_t n) {
    if (capacity < n) {
        buffer.reset(new T[n]);
        capacity = n;
    }
    return buffer.get();
}

// The changes of n cells (at most 64), a bit each, the first cell's the lowest.
std::uint64_t change_word(const std::int32_t* a, const std::int32_t* b, std::size_t n) {
    unsigned char differs[64];
    if (n == 64) {
        for (std::size_t i = 0; i < 64; ++i)
            differs[i] = a[i] != b[i] ? 1 : 0;
    } else {
        std::memset(differs, 0, sizeof differs);
        for (std::size_t i = 0; i < n; ++i)
            differs[i] = a[i] != b[i] ? 1 : 0;
    }
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        std::uint64_t eight = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&eight, differs + 8 * k, 8);
        } else {
            for (std::size_t j = 0; j < 8; ++j)
                eight |= std::uint64_t{differs[8 * k + j]} << (8 * j);
        }
        // Byte j of eight, 0 or 1, lands on bit 56 + j of the product, where no other byte's
        // multiple does; these all land on bits of their own, so that nothing carries.
        word |= (eight * 0x0102040810204080u) >> 56 << (8 * k);
    }
    return word;
}

// Writes n packed colours as pixels of three bytes from p on: four at a time in three words of
// 32 bits (on little-endian hosts, whose words hold the bytes in that order), the others byte
// by byte.
DS1_WIDER_VECTORS
void put_pixels(unsigned char* p, const std::uint32_t* colours, std::size_t n) {
    std::size_t x = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= n; x += 4, p += 12) {
            const std::uint32_t* c = colours + x;
            const std::uint32_t first = c[0] | c[1] << 24, second = c[1] >> 8 | c[2] << 16,
                                third = c[2] >> 16 | c[3] << 8;
            std::memcpy(p, &first, 4);
            std::memcpy(p + 4, &second, 4);
            std::memcpy(p + 8, &third, 4);
        }
    }
    for (; x < n; ++x, p += 3) {
        p[0] = static_cast<unsigned char>(colours[x]);
        p[1] = static_cast<unsigned char>(colours[x] >> 8);
        p[2] = static_cast<unsigned char>(colours[x] >> 16);
    }
}

// How many of a row of n pixels (at least 1) have the colour of the one to their left, and how
// many that of the one above. No colour is ~0, the left of the first.
struct Repeats {
    std::uint32_t left, above;
};
DS1_WIDER_VECTORS
Repeats repeats(const std::uint32_t* row, const std::uint32_t* above, std::size_t n) {
    // A row has at most kMaxSide pixels.
    std::uint32_t left = 0, up = row[0] == above[0] ? 1 : 0;
    for (std::size_t x = 1; x < n; ++x) {
        left += row[x] == row[x - 1] ? 1u : 0u;
        up += row[x] == above[x] ? 1u : 0u;
    }
    return {left, up};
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

DS1_WIDER_VECTORS
std::size_t shade_cells(const std::int32_t* a, const std::int32_t* b, std::size_t n,
                        std::uint32_t* colours) {
    // B's value is the one drawn, whether the cell changed (its tint) or not (A's, dimmed).
    std::uint32_t small = 0;
    // In 32 bits, as the lanes of the loop: n is at most a piece of a row.
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(b[i]);
        const std::uint32_t changed = a[i] != b[i] ? ~0u : 0u;
        const std::uint32_t y = lattice_index_of(v);
        // The levels of red, green and blue (the index's top, middle and low 7 bits), a byte
        // each, and their channels.
        const std::uint32_t full =
            channels_of(y >> 14 | (y << 1 & 0x7F00u) | (y << 16 & 0x7F0000u));
        // Each channel shifted within its byte: the bits that come down from the byte above
        // are masked off, and no sum carries out of a byte.
        const std::uint32_t equal = full >> 2 & 0x3F3F3Fu;
        const std::uint32_t tinted = 0x808080u + (full >> 1 & 0x7F7F7Fu);
        colours[i] = equal ^ ((equal ^ tinted) & changed);
        small |= v <= picture::kLastSmall ? 1u : 0u;
        differ += changed & 1u;
    }
    if (small == 0)
        return differ;
    // Without a branch: small values come mixed with others in maps.
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(b[i]);
        const std::uint32_t c =
            kSmallShades.of[a[i] != b[i] ? 1 : 0][std::min(v, picture::kLastSmall)];
        colours[i] = v <= picture::kLastSmall ? c : colours[i];
    }
    return differ;
}

ChangePicture::ChangePicture() : png_(kLevel) {}

bool ChangePicture::fits(std::uint64_t columns, std::uint64_t rows) {
    if (columns == 0 || rows == 0 || columns > picture::kMaxSide || rows > picture::kMaxSide)
        return false;
    const auto c = static_cast<std::int32_t>(columns), r = static_cast<std::int32_t>(rows);
    const std::uint32_t scale = picture::automatic_scale(c, r);
    return picture::picture_side(c, scale) <= picture::kMaxSide &&
           picture::picture_side(r, scale) <= picture::kMaxSide;
}

void ChangePicture::begin(picture::ByteSink& sink, std::uint64_t columns, std::uint64_t rows) {
    const auto c = static_cast<std::int32_t>(columns), r = static_cast<std::int32_t>(rows);
    scale_ = picture::automatic_scale(c, r);
    columns_ = columns;
    rows_ = rows;
    reach_ = mark_reach(scale_);
    // The rows ahead are bounded by the memory that rows of three bytes a cell would take, the
    // measure that decides where the marks reach.
    const std::size_t colour_row = 3 * static_cast<std::size_t>(columns);
    ahead_ = static_cast<std::uint32_t>(
        std::min<std::size_t>(reach_, std::max<std::size_t>(kAheadBytes / colour_row, 1) - 1));
    rows_in_ = rows_out_ = 0;
    column_ = 0;
    zero_rows_ = 0;

    const std::size_t kept = std::size_t{ahead_} + 1;
    const std::size_t spread_rows = std::size_t{reach_} + ahead_ + 1;
    const auto width_cells = static_cast<std::size_t>(columns);
    room(colours_, colours_capacity_, (kept + 1) * width_cells);
    // The row drawn before the first, as PNG has it: black pixels, in the slot before row 0's.
    std::fill(colours_of(kept), colours_of(kept) + width_cells, 0u);
    room(changed_, changed_capacity_, kept * words());
    room(spread_, spread_capacity_, spread_rows * words());
    std::fill(changed_.get(), changed_.get() + kept * words(), 0);
    std::fill(spread_.get(), spread_.get() + spread_rows * words(), 0);

    const std::uint64_t width = picture::picture_side(c, scale_);
    const std::uint64_t height = picture::picture_side(r, scale_);
    row_bytes_ = 1 + 3 * static_cast<std::size_t>(width);
    // A row of pixels one cell high is laid in the slot of colours that it no longer needs;
    // larger cells need a row of their own.
    if (scale_ > 1)
        room(row_, row_capacity_, row_bytes_);
    ok_ = png_.begin(sink, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

void ChangePicture::cells(const std::int32_t* a, std::size_t na, const std::int32_t* b,
                          std::size_t nb, std::size_t n) {
    std::uint32_t* colour = colours_of(rows_in_) + column_;
    const std::size_t both = na < nb ? na : nb;
    const std::size_t held = na > nb ? na : nb;
    const std::size_t differ = shade_cells(a, b, both, colour);
    std::fill(colour + both, colour + held, packed(kOneSided));
    std::fill(colour + held, colour + n, packed(kNeither));
    // The changes, where marks are drawn: none (the row's slot starts with none), all of the
    // cells, or a word of bits at a time, put where the row's cells from column_ on lie in its
    // words.
    if (reach_ != 0 && differ != 0) {
        const std::size_t kept = std::size_t{ahead_} + 1;
        std::uint64_t* changed = changed_.get() + (rows_in_ % kept) * words();
        for (std::size_t i = 0; i < both; i += 64) {
            const std::size_t m = std::min<std::size_t>(64, both - i);
            const std::uint64_t all = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
            const std::uint64_t word = differ == both ? all : change_word(a + i, b + i, m);
            const std::size_t at = column_ + i, shift = at % 64;
            changed[at / 64] |= word << shift;
            if (shift != 0 && word >> (64 - shift) != 0)
                changed[at / 64 + 1] |= word >> (64 - shift);
        }
    }
    column_ += n;
}

void ChangePicture::end_row() {
    if (rows_in_ == rows_)
        return;
    // The row's changes spread across reach_ cells on either side.
    const std::size_t kept = std::size_t{ahead_} + 1;
    const std::size_t spread_rows = std::size_t{reach_} + ahead_ + 1;
    if (reach_ != 0) {
        const std::uint64_t* changed = changed_.get() + (rows_in_ % kept) * words();
        spread_bits(changed, spread_.get() + (rows_in_ % spread_rows) * words(), words(), columns_,
                    reach_);
    }
    ++rows_in_;
    column_ = 0;
    while (rows_in_ - rows_out_ > ahead_)
        emit(rows_out_++);
    // The slot of the next row starts with no change.
    std::fill(changed_.get() + (rows_in_ % kept) * words(),
              changed_.get() + (rows_in_ % kept + 1) * words(), 0);
}

void ChangePicture::emit(std::uint64_t y) {
    std::uint32_t* colour = colours_of(y);
    if (reach_ != 0) {
        // The equal cells within reach of a change in the rows received around this one take
        // the mark: found a word at a time, and set where its bits are.
        const std::size_t kept = std::size_t{ahead_} + 1;
        const std::size_t spread_rows = std::size_t{reach_} + ahead_ + 1;
        const std::uint64_t* changed = changed_.get() + (y % kept) * words();
        const std::uint64_t first = y > reach_ ? y - reach_ : 0;
        const std::uint64_t last = std::min<std::uint64_t>(y + ahead_, rows_in_ - 1);
        // At most reach_ rows above and ahead_ below, each at most 3.
        const std::uint64_t* spread[8];
        std::size_t around = 0;
        for (std::uint64_t r = first; r <= last; ++r)
            spread[around++] = spread_.get() + (r % spread_rows) * words();
        for (std::size_t w = 0; w < words(); ++w) {
            std::uint64_t mark = 0;
            for (std::size_t r = 0; r < around; ++r)
                mark |= spread[r][w];
            for (mark &= ~changed[w]; mark != 0; mark &= mark - 1)
                colour[64 * w + static_cast<std::size_t>(std::countr_zero(mark))] = kMarkColour;
        }
    }
    picture::RowCoding coding = picture::RowCoding::kMatches;
    unsigned char* row = row_.get();
    if (scale_ == 1) {
        // Each pixel is compared with the one to its left and with the one above it: the row
        // drawn before, kept in the slot before this row's. A row that repeats the one above
        // is zeros once filtered by it, and a row of black (a layer of zeros unchanged, cells
        // that neither file holds) zeros unfiltered, one run with the rows of black around it:
        // such rows are coded as runs, but for the first kMatchedZeroRows of them after rows
        // of matches, which go with those, as they are. Any other row's pixels go in that slot
        // once counted (a slot's 4 bytes a cell hold the filter byte and 3 a pixel): the next
        // row compares with this one, and the next row received takes the slot anew.
        std::uint32_t* above = colours_of(y + ahead_ + 1);
        const Repeats same = repeats(colour, above, columns_);
        const bool black = same.left + 1 == columns_ && colour[0] == 0;
        zero_rows_ = black || same.above == columns_ ? zero_rows_ + 1 : 0;
        if (zero_rows_ != 0 &&
            (png_.coding() != picture::RowCoding::kMatches || zero_rows_ > kMatchedZeroRows)) {
            if (ok_)
                ok_ = png_.code_rows(picture::RowCoding::kRuns) &&
                      png_.zero_row(black ? picture::kFilterNone : picture::kFilterUp,
                                    row_bytes_);
            return;
        }
        if (columns_ >= kNoiseFrom &&
            kNoiseBelow * (std::uint64_t{same.left} + same.above) < columns_)
            coding = picture::RowCoding::kStored;
        row = reinterpret_cast<unsigned char*>(above);
        put_pixels(row + 1, colour, columns_);
    } else {
        unsigned char* p = row + 1;
        for (std::size_t x = 0; x < columns_; ++x)
            p = picture::put_cell(p, unpacked(colour[x]), scale_);
    }
    row[0] = picture::kFilterNone;
    if (ok_)
        ok_ = png_.code_rows(coding) && png_.row(row, row_bytes_);
    // The other rows of the cells' squares repeat this one.
    for (std::uint32_t i = 1; i < scale_ && ok_; ++i)
        ok_ = png_.zero_row(picture::kFilterUp, row_bytes_);
}

bool ChangePicture::finish() {
    // The rows that neither file reaches: cells that neither holds, and no change.
    while (rows_in_ < rows_) {
        std::fill(colours_of(rows_in_), colours_of(rows_in_) + columns_, packed(kNeither));
        end_row();
    }
    while (rows_out_ < rows_in_)
        emit(rows_out_++);
    return ok_ && png_.finish();
}

} // namespace diff
