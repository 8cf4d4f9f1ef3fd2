// The colour of a cell value in ds1png's pictures: a fixed function of the 32-bit value alone,
// the same in every file and every run, so that one value has one colour in every picture.
// The manual page ds1png(1) states it in words; keep the two together.
#pragma once

#include <cstdint>

namespace png {

struct Rgb {
    std::uint8_t r, g, b;
};

// The value's bits mixed so that values that differ in any bit land far apart.
constexpr std::uint32_t mix_value(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The colour wheel in 1536 steps, 6 sectors of 256 between red, yellow, green, cyan, blue,
// magenta and red again, and 4 shades: dark, full, light and pale. A shade maps each channel of
// the full-strength hue from 0..255 onto lo..hi, rounded.
inline constexpr std::uint32_t kHues = 1536;
inline constexpr std::uint32_t kShades = 4;

constexpr Rgb shaded_hue(std::uint32_t hue, std::uint32_t shade) {
    const std::uint32_t f = hue & 0xFFu;
    std::uint32_t r = 0, g = 0, b = 0;
    switch (hue >> 8) {
    case 0:
        r = 255, g = f, b = 0;
        break;
    case 1:
        r = 255 - f, g = 255, b = 0;
        break;
    case 2:
        r = 0, g = 255, b = f;
        break;
    case 3:
        r = 0, g = 255 - f, b = 255;
        break;
    case 4:
        r = f, g = 0, b = 255;
        break;
    default:
        r = 255, g = 0, b = 255 - f;
        break;
    }
    constexpr std::uint32_t kLow[kShades] = {0, 0, 80, 150};
    constexpr std::uint32_t kHigh[kShades] = {150, 255, 255, 255};
    const std::uint32_t lo = kLow[shade];
    const std::uint32_t span = kHigh[shade] - lo;
    auto channel = [lo, span](std::uint32_t c) {
        return static_cast<std::uint8_t>(lo + (c * span + 127) / 255);
    };
    return {channel(r), channel(g), channel(b)};
}

// The hue of a mixed value, from its low 16 bits, and its shade, from bits 16 and 17.
constexpr std::uint32_t hue_of(std::uint32_t mixed) {
    return ((mixed & 0xFFFFu) * kHues) >> 16;
}
constexpr std::uint32_t shade_of(std::uint32_t mixed) {
    return (mixed >> 16) & 3u;
}

// 0 is black; any other value has the shaded hue of its mixed bits.
constexpr Rgb cell_colour(std::uint32_t value) {
    if (value == 0)
        return {0, 0, 0};
    const std::uint32_t x = mix_value(value);
    return shaded_hue(hue_of(x), shade_of(x));
}

} // namespace png
