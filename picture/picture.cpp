/*
 * Sizes pictures in whole numbers, from cells to scale to pixels.
 */
#include "picture.h"

#include <algorithm>

namespace picture {

std::uint32_t automatic_scale(std::int64_t columns, std::int64_t rows) {
    const std::int64_t longer = std::max<std::int64_t>({columns, rows, 1});
    const auto side = static_cast<std::uint64_t>(longer);
    // Rounds to nearest: 300 cells give 1174 / 300 = 3; beyond 2048, 0 becomes 1.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (kAboutSide + side / 2) / side));
}

std::uint64_t picture_side(std::int32_t cells, std::uint32_t scale) {
    // Widened before multiplying, so the product cannot wrap at 32 bits.
    return cells <= 0 ? 0 : static_cast<std::uint64_t>(cells) * scale;
}

} // namespace picture
