#include "picture.h"

#include "png/picture.h"

#include <cstring>

namespace diff {

namespace {

constexpr std::size_t kRowBytes = 1 + 3 * static_cast<std::size_t>(png::kMaxSide);
// The pictures are mostly dimmed runs of a map's few values: zlib's fastest level compresses
// them nearly as well as its default, in a fraction of the time.
constexpr int kLevel = 1;

} // namespace

ChangePicture::ChangePicture()
    : png_(kLevel), row_(new unsigned char[kRowBytes]),
      same_as_above_(new unsigned char[kRowBytes]()) {
    row_[0] = png::kFilterNone;
    same_as_above_[0] = png::kFilterUp;
}

bool ChangePicture::fits(std::uint64_t columns, std::uint64_t rows) {
    if (columns == 0 || rows == 0 || columns > png::kMaxSide || rows > png::kMaxSide)
        return false;
    const auto c = static_cast<std::int32_t>(columns), r = static_cast<std::int32_t>(rows);
    const std::uint32_t scale = png::automatic_scale(c, r);
    return png::picture_side(c, scale) <= png::kMaxSide &&
           png::picture_side(r, scale) <= png::kMaxSide;
}

void ChangePicture::begin(png::ByteSink& sink, std::uint64_t columns, std::uint64_t rows) {
    const auto c = static_cast<std::int32_t>(columns), r = static_cast<std::int32_t>(rows);
    scale_ = png::automatic_scale(c, r);
    const std::uint64_t width = png::picture_side(c, scale_);
    const std::uint64_t height = png::picture_side(r, scale_);
    row_bytes_ = 1 + 3 * static_cast<std::size_t>(width);
    rows_left_ = rows;
    p_ = row_.get() + 1;
    ok_ = png_.begin(sink, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

void ChangePicture::cells(const std::int32_t* a, std::size_t na, const std::int32_t* b,
                          std::size_t nb, std::size_t n) {
    const std::size_t both = na < nb ? na : nb;
    std::size_t i = 0;
    for (; i < both; ++i)
        put(a[i] == b[i] ? equal_colour(a[i]) : changed_colour(b[i]));
    for (const std::size_t held = na > nb ? na : nb; i < held; ++i)
        put(kOneSided);
    for (; i < n; ++i)
        put(kNeither);
}

void ChangePicture::write_row(const unsigned char* row) {
    if (ok_)
        ok_ = png_.row(row, row_bytes_);
    // The other rows of the cells' squares repeat this one.
    for (std::uint32_t i = 1; i < scale_ && ok_; ++i)
        ok_ = png_.row(same_as_above_.get(), row_bytes_);
}

void ChangePicture::end_row() {
    if (rows_left_ == 0)
        return;
    --rows_left_;
    write_row(row_.get());
    p_ = row_.get() + 1;
}

void ChangePicture::blank_rows(std::uint64_t n) {
    if (n == 0 || rows_left_ == 0)
        return;
    std::memset(row_.get() + 1, 0, row_bytes_ - 1);
    write_row(row_.get());
    for (--rows_left_, --n; n != 0 && rows_left_ != 0; --n, --rows_left_)
        for (std::uint32_t i = 0; i < scale_ && ok_; ++i)
            ok_ = png_.row(same_as_above_.get(), row_bytes_);
    p_ = row_.get() + 1;
}

bool ChangePicture::finish() {
    blank_rows(rows_left_);
    return ok_ && png_.finish();
}

} // namespace diff
