// The colour of a cell value as the manual page ds1png(1) states it, written from that text
// alone, so that the tests hold the pictures against the documentation rather than against
// the tool's own code.
#pragma once

#include "support/png_reader.h"

#include <cstdint>

namespace png_test {

inline testing_support::Rgb documented_colour(std::uint32_t value) {
    if (value == 0)
        return {0, 0, 0};
    std::uint32_t x = value;
    x = (x ^ (x >> 16)) * 0x7FEB352Du;
    x = (x ^ (x >> 15)) * 0x846CA68Bu;
    x = x ^ (x >> 16);
    const std::uint32_t hue = (x % 65536) * 1536 / 65536;
    const std::uint32_t sector = hue / 256, f = hue % 256;
    const std::uint32_t wheel[6][3] = {{255, f, 0},       {255 - f, 255, 0}, {0, 255, f},
                                       {0, 255 - f, 255}, {f, 0, 255},       {255, 0, 255 - f}};
    const std::uint32_t shade = (x / 65536) % 4;
    const std::uint32_t lo[4] = {0, 0, 80, 150};
    const std::uint32_t hi[4] = {150, 255, 255, 255};
    std::uint8_t c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = static_cast<std::uint8_t>(lo[shade] +
                                         (wheel[sector][i] * (hi[shade] - lo[shade]) + 127) / 255);
    return {c[0], c[1], c[2]};
}

} // namespace png_test
