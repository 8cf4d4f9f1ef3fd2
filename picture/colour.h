// The colour of a cell value in the pictures of ds1png and ds1diff, colour function 2: a fixed
// function of the 32-bit value alone, the same in every file and every run, so that one value
// has one colour in every picture. The manual page ds1png(1) states it exactly; keep the two
// together.
//
// 0 is black. The values 1 to 64, the common ones in a map, take a palette picked so that any
// two of them, and each of them and black or white, lie far apart to the eye (palette.py).
// Any other value takes a colour of a lattice of 128 levels per channel from 40 to 230 that the
// palette avoids, through a bijection of 21 bits: no two values of 1 to 2,097,151 share a
// colour, no value is white, and none but 0 is black.
#pragma once

#include <cstdint>

namespace picture {

struct Rgb {
    std::uint8_t r, g, b;
};

// The version of the colour function, as the manual and the pictures' text name it.
inline constexpr int kColourFunction = 2;

// The colours of 0 (black) to 64, from palette.py.
inline constexpr Rgb kSmallColours[65] = {
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0xFF, 0x00, 0x00}, {0xFF, 0x1E, 0xB4},
    {0xFF, 0xD2, 0x00}, {0x00, 0x87, 0xFF}, {0x0F, 0x87, 0x3C}, {0x87, 0x4B, 0x00},
    {0x3C, 0x00, 0x5A}, {0x00, 0x87, 0xA5}, {0xFF, 0x87, 0x96}, {0x00, 0xFF, 0xF0},
    {0xD2, 0xFF, 0x96}, {0xB4, 0x5A, 0xFF}, {0xF0, 0xA5, 0xFF}, {0x78, 0x00, 0x2D},
    {0xFF, 0x87, 0x00}, {0x87, 0x87, 0x69}, {0x00, 0xFF, 0x96}, {0xFF, 0xC3, 0x78},
    {0xC3, 0xFF, 0x1E}, {0xFF, 0x00, 0x5A}, {0x87, 0x96, 0x00}, {0x87, 0x5A, 0x87},
    {0x00, 0x00, 0xA5}, {0x3C, 0xB4, 0x00}, {0x1E, 0x3C, 0x0F}, {0xA5, 0xC3, 0xFF},
    {0x00, 0x2D, 0x5A}, {0xA5, 0x0F, 0x0F}, {0xFF, 0x00, 0xFF}, {0xA5, 0x3C, 0xA5},
    {0x96, 0xD2, 0xA5}, {0x5A, 0x3C, 0x2D}, {0x5A, 0xE1, 0xFF}, {0xD2, 0xA5, 0xB4},
    {0x00, 0x5A, 0xFF}, {0xC3, 0x00, 0x69}, {0xFF, 0x87, 0x5A}, {0x00, 0x3C, 0xA5},
    {0x00, 0x4B, 0x4B}, {0x3C, 0x0F, 0x2D}, {0x00, 0x96, 0x87}, {0xB4, 0x87, 0x00},
    {0x1E, 0xD2, 0x96}, {0xFF, 0x78, 0xFF}, {0xA5, 0x0F, 0xFF}, {0xFF, 0xFF, 0xC3},
    {0xFF, 0xFF, 0x69}, {0x5A, 0x5A, 0x00}, {0xB4, 0xB4, 0x69}, {0xFF, 0x78, 0xC3},
    {0x00, 0x87, 0xD2}, {0xB4, 0x5A, 0x4B}, {0x96, 0xFF, 0x69}, {0x96, 0x78, 0xE1},
    {0x87, 0xB4, 0xB4}, {0x78, 0x0F, 0x5A}, {0x78, 0x78, 0x87}, {0xC3, 0x0F, 0xC3},
    {0x78, 0xC3, 0x5A}, {0xE1, 0xC3, 0xA5}, {0x69, 0x00, 0x96}, {0xFF, 0xFF, 0x00},
};
inline constexpr std::uint32_t kLastSmall = 64;

// The value's bits mixed so that values that differ in any bit land far apart.
constexpr std::uint32_t mix_value(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

inline constexpr std::uint32_t kLatticeMask = 0x1FFFFFu;

// What the value's higher 11 bits, mixed, fold into its lower 21, and the channel of each of
// the 128 levels of the lattice (40 to 230): tables made at build time, so that a colour costs
// two multiplications and a few look-ups.
struct LatticeTables {
    std::uint32_t fold[2048];
    std::uint8_t channel[128];
};
constexpr LatticeTables make_lattice_tables() {
    LatticeTables t{};
    for (std::uint32_t high = 0; high < 2048; ++high)
        t.fold[high] = mix_value(high) & kLatticeMask;
    for (std::uint32_t level = 0; level < 128; ++level)
        t.channel[level] = static_cast<std::uint8_t>(40 + (3 * level) / 2);
    return t;
}
inline constexpr LatticeTables kLattice = make_lattice_tables();

// The 21 bits of a value above 64 that pick its colour: the value itself below 2^21 (the
// higher bits, mixed, folded in above that), then scrambled by steps that can each be undone
// on 21-bit numbers, so that neighbouring values land far apart.
constexpr std::uint32_t scramble_lattice(std::uint32_t y) {
    y ^= y >> 11;
    y = (y * 0x16A09Fu) & kLatticeMask;
    y ^= y >> 10;
    y = (y * 0x0DE7B5u) & kLatticeMask;
    y ^= y >> 11;
    return y;
}
constexpr std::uint32_t lattice_index(std::uint32_t v) {
    return scramble_lattice((v & kLatticeMask) ^ kLattice.fold[v >> 21]);
}

constexpr Rgb lattice_colour(std::uint32_t v) {
    const std::uint32_t y = lattice_index(v);
    return {kLattice.channel[y >> 14], kLattice.channel[(y >> 7) & 127u],
            kLattice.channel[y & 127u]};
}

constexpr Rgb cell_colour(std::uint32_t value) {
    return value <= kLastSmall ? kSmallColours[value] : lattice_colour(value);
}

// A colour in 32 bits, for pictures that compare and store pixels a word at a time: red in the
// low byte, then green and blue, and 0 in the high byte, so that no colour is ~0.
constexpr std::uint32_t packed(Rgb c) {
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16;
}
constexpr Rgb unpacked(std::uint32_t c) {
    return {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
            static_cast<std::uint8_t>(c >> 16)};
}

} // namespace picture
