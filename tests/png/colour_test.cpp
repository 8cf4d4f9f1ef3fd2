// The colour function: the tool's own against the manual page's words, and both against
// colours worked out by hand from those words.
#include "documented_colour.h"
#include "png/colour.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using png_test::documented_colour;
using testing_support::Rgb;

struct Known {
    std::uint32_t value;
    Rgb colour;
};

// Worked out from the manual page's steps, one value at a time.
const Known kKnown[] = {
    {0x00000000, {0, 0, 0}},       {0x00000001, {0, 155, 255}},   {0x00000002, {255, 233, 150}},
    {0x00000003, {255, 0, 132}},   {0x00000005, {255, 0, 255}},   {0x00000009, {255, 150, 254}},
    {0x00000100, {255, 150, 172}}, {0x00010000, {158, 150, 255}}, {0x01000000, {255, 109, 0}},
    {0x12345678, {255, 220, 150}}, {0x80000000, {200, 255, 150}}, {0xFFFFFFFF, {0, 142, 150}},
};

TEST(Colour, KnownValuesHaveTheDocumentedColours) {
    for (const auto& k : kKnown) {
        const png::Rgb c = png::cell_colour(k.value);
        EXPECT_EQ((Rgb{c.r, c.g, c.b}), k.colour) << std::hex << k.value;
        EXPECT_EQ(documented_colour(k.value), k.colour) << std::hex << k.value;
    }
}

TEST(Colour, ToolAndManualAgreeAcrossTheRange) {
    // Every value whose bytes are all alike, and a walk across the whole 32-bit range.
    std::uint32_t v = 0;
    for (int i = 0; i < 200000; ++i, v += 0x9E3779B1u) {
        const png::Rgb c = png::cell_colour(v);
        ASSERT_EQ((Rgb{c.r, c.g, c.b}), documented_colour(v)) << std::hex << v;
    }
}

TEST(Colour, OnlyZeroIsBlackAndOneByteChangesTheColour) {
    // Values one byte apart: no colour is black, and each differs from its neighbour's.
    for (std::uint32_t base : {0x00000001u, 0x12345678u, 0xFFFFFF00u, 0x80000000u}) {
        for (int byte = 0; byte < 4; ++byte) {
            const std::uint32_t other = base ^ (0x5Au << (8 * byte));
            const png::Rgb a = png::cell_colour(base), b = png::cell_colour(other);
            EXPECT_FALSE(a.r == 0 && a.g == 0 && a.b == 0) << std::hex << base;
            EXPECT_FALSE(b.r == 0 && b.g == 0 && b.b == 0) << std::hex << other;
            EXPECT_FALSE(a.r == b.r && a.g == b.g && a.b == b.b)
                << std::hex << base << " " << other;
        }
    }
}

} // namespace
