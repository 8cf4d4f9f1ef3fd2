// The colour function: the tool's own against the manual page's words, both against colours
// worked out by hand from those words, and the promises the manual makes of it: no two of the
// values 1 to 2,097,151 alike, the values 1 to 64 clearly apart to the eye, 0 alone black.
#include "picture/colour.h"
#include "png/documented_colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using png_test::documented_colour;
using testing_support::Rgb;

Rgb tool_colour(std::uint32_t v) {
    const picture::Rgb c = picture::cell_colour(v);
    return {c.r, c.g, c.b};
}

struct Known {
    std::uint32_t value;
    Rgb colour;
};

// Worked out from the manual page's table and steps, one value at a time.
const Known kKnown[] = {
    {0x00000000, {0, 0, 0}},       {0x00000001, {0, 0, 255}},     {0x00000002, {0, 255, 0}},
    {0x00000003, {255, 0, 0}},     {0x00000040, {255, 255, 0}},   {0x00000041, {140, 134, 55}},
    {0x00000042, {97, 44, 142}},   {0x00000100, {85, 205, 191}},  {0x00001000, {188, 82, 44}},
    {0x00200000, {190, 106, 41}},  {0x12345678, {134, 226, 190}}, {0x80000000, {89, 88, 178}},
    {0xFFFFFFFF, {100, 152, 188}},
};

TEST(Colour, KnownValuesHaveTheDocumentedColours) {
    for (const auto& k : kKnown) {
        EXPECT_EQ(tool_colour(k.value), k.colour) << std::hex << k.value;
        EXPECT_EQ(documented_colour(k.value), k.colour) << std::hex << k.value;
    }
}

TEST(Colour, ToolAndManualAgreeAcrossTheRange) {
    // Every value up to 2^16, then a walk across the whole 32-bit range.
    for (std::uint32_t v = 0; v <= 0x10000; ++v)
        ASSERT_EQ(tool_colour(v), documented_colour(v)) << std::hex << v;
    std::uint32_t v = 0;
    for (int i = 0; i < 200000; ++i, v += 0x9E3779B1u)
        ASSERT_EQ(tool_colour(v), documented_colour(v)) << std::hex << v;
}

std::uint32_t packed(Rgb c) {
    return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// No two of 1 to 2^21 - 1 share a colour (the manual's promise; 1 to 4096 are the ones a map
// holds most), none of them is black or white, and the colours of 1 to 64 are no other
// value's: nor of those, nor of the walk across the rest of the range.
TEST(Colour, NoTwoOfTheFirstTwoMillionValuesAlike) {
    std::vector<bool> taken(std::size_t{1} << 24);
    for (std::uint32_t v = 1; v < (1u << 21); ++v) {
        const std::uint32_t c = packed(tool_colour(v));
        ASSERT_NE(c, 0u) << std::hex << v;
        ASSERT_NE(c, 0xFFFFFFu) << std::hex << v;
        ASSERT_FALSE(taken[c]) << std::hex << v << " shares colour " << c;
        taken[c] = true;
    }
    std::vector<bool> small(std::size_t{1} << 24);
    for (std::uint32_t v = 1; v <= 64; ++v)
        small[packed(tool_colour(v))] = true;
    std::uint32_t v = 65;
    for (int i = 0; i < 2000000; ++i, v += 0x9E3779B1u) {
        if (v <= 64)
            continue;
        const std::uint32_t c = packed(tool_colour(v));
        ASSERT_FALSE(small[c]) << std::hex << v;
        ASSERT_NE(c, 0u) << std::hex << v;
        ASSERT_NE(c, 0xFFFFFFu) << std::hex << v;
    }
}

// CIE L*a*b* of an sRGB colour (D65 white), for CIE76 distances.
struct Lab {
    double l, a, b;
};
Lab lab_of(Rgb c) {
    auto linear = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double delta_e(Rgb p, Rgb q) {
    const Lab a = lab_of(p), b = lab_of(q);
    return std::sqrt((a.l - b.l) * (a.l - b.l) + (a.a - b.a) * (a.a - b.a) +
                     (a.b - b.b) * (a.b - b.b));
}

TEST(Colour, TheDistancesOfKnownColours) {
    // The Lab conversion itself, on colours whose distances are known: white to black is 100,
    // and sRGB red lies at L* 53.24, a* 80.09, b* 67.20.
    EXPECT_NEAR(delta_e({255, 255, 255}, {0, 0, 0}), 100.0, 0.01);
    const Lab red = lab_of({255, 0, 0});
    EXPECT_NEAR(red.l, 53.24, 0.05);
    EXPECT_NEAR(red.a, 80.09, 0.05);
    EXPECT_NEAR(red.b, 67.20, 0.05);
}

// Any two of 1 to 64, and each of them and black (0) or white (the sheet's gaps), are at least
// a CIE76 distance of 10 apart.
TEST(Colour, TheFirstSixtyFourValuesAreClearlyApart) {
    double nearest = 1000;
    for (std::uint32_t a = 0; a <= 64; ++a) {
        for (std::uint32_t b = a + 1; b <= 65; ++b) {
            const Rgb other = b == 65 ? Rgb{255, 255, 255} : tool_colour(b);
            const double d = delta_e(tool_colour(a), other);
            EXPECT_GE(d, 10.0) << a << " and " << b;
            nearest = std::min(nearest, d);
        }
    }
    // The palette is far better than the promise: told here, so that a change shows.
    EXPECT_GE(nearest, 25.0);
}

} // namespace
