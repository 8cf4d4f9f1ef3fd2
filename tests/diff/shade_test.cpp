// The colours of a run of cells, computed side by side, against the colour of each cell alone:
// values at every edge of the small colours and of the lattice's fold, in runs of every length
// up to a few vectors and from every alignment, each cell equal or changed.
#include "diff/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

std::uint32_t one_at_a_time(std::int32_t a, std::int32_t b) {
    return diff::packed(a != b ? diff::changed_colour(b) : diff::equal_colour(a));
}

// Runs a[from .. from + n) and b[from .. from + n) through shade_cells() and compares each
// colour with the cell's own, and the count of changes with the cells that differ.
void expect_cell_by_cell(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                         std::size_t from, std::size_t n) {
    std::vector<std::uint32_t> colours(n + 1, 0xDEADBEEFu);
    const std::size_t differ =
        diff::shade_cells(a.data() + from, b.data() + from, n, colours.data());
    std::size_t want = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(colours[i], one_at_a_time(a[from + i], b[from + i]))
            << "cell " << i << " of " << n << " from " << from << ": " << std::hex << a[from + i]
            << " -> " << b[from + i];
        want += a[from + i] != b[from + i] ? 1 : 0;
    }
    EXPECT_EQ(differ, want) << n << " from " << from;
    // Nothing past the run.
    EXPECT_EQ(colours[n], 0xDEADBEEFu);
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The edges: 0 (black, and white once changed), the last small value and the first of the
// lattice, the last value below 2^21 (where the fold starts to count) and the first above it,
// the last fold of the 11 high bits, and negatives (values with the top bit set).
const std::int32_t kEdges[] = {
    0,        1,        2,          63,   64, 65, 66,  127, 128,  0x1FFFFF, 0x200000,  0x200001,
    0x3FFFFF, 0x400000, 0x7FE00000, kMax, -1, -2, -64, -65, kMin, kMin + 1, -0x200000, 0x12345678};

TEST(Shade, EdgesEqualAndChangedInRunsOfEveryLength) {
    // Every ordered pair of edges (the same value twice is an equal cell), laid out one pair
    // after another.
    std::vector<std::int32_t> a, b;
    for (const std::int32_t va : kEdges)
        for (const std::int32_t vb : kEdges) {
            a.push_back(va);
            b.push_back(vb);
        }
    ASSERT_GT(a.size(), 512u);
    expect_cell_by_cell(a, b, 0, a.size());
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t from = 0; from < 9; ++from)
            expect_cell_by_cell(a, b, from * 53 % (a.size() - n), n);
}

TEST(Shade, RandomRunsMixedAsMapsAndNoise) {
    // Runs where small values are all, some or none of the cells: each takes its own way
    // through the loops.
    std::mt19937 random(2024);
    for (const double small : {0.0, 0.01, 0.5, 1.0}) {
        SCOPED_TRACE(small);
        std::bernoulli_distribution is_small(small), changed(0.5);
        std::uniform_int_distribution<std::int32_t> any(kMin, kMax), few(0, 64);
        std::vector<std::int32_t> a(4096), b(4096);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = is_small(random) ? few(random) : any(random);
            b[i] = !changed(random) ? a[i] : is_small(random) ? few(random) : any(random);
        }
        expect_cell_by_cell(a, b, 0, a.size());
        expect_cell_by_cell(a, b, 3, 1021);
    }
}

} // namespace
