// The colour of a cell value as the manual page ds1png(1) states it (colour function 2),
// written from that text alone, so that the tests hold the pictures against the documentation
// rather than against the tool's own code.
#pragma once

#include "support/png_reader.h"

#include <cstdint>
#include <cstdlib>

namespace png_test {

// The manual's table of the values 1 to 64, as printed there.
inline constexpr const char* kDocumentedSmall[64] = {
    "0000FF", "00FF00", "FF0000", "FF1EB4", "FFD200", "0087FF", "0F873C", "874B00",
    "3C005A", "0087A5", "FF8796", "00FFF0", "D2FF96", "B45AFF", "F0A5FF", "78002D",
    "FF8700", "878769", "00FF96", "FFC378", "C3FF1E", "FF005A", "879600", "875A87",
    "0000A5", "3CB400", "1E3C0F", "A5C3FF", "002D5A", "A50F0F", "FF00FF", "A53CA5",
    "96D2A5", "5A3C2D", "5AE1FF", "D2A5B4", "005AFF", "C30069", "FF875A", "003CA5",
    "004B4B", "3C0F2D", "009687", "B48700", "1ED296", "FF78FF", "A50FFF", "FFFFC3",
    "FFFF69", "5A5A00", "B4B469", "FF78C3", "0087D2", "B45A4B", "96FF69", "9678E1",
    "87B4B4", "780F5A", "787887", "C30FC3", "78C35A", "E1C3A5", "690096", "FFFF00",
};

inline testing_support::Rgb documented_colour(std::uint32_t v) {
    if (v == 0)
        return {0, 0, 0};
    if (v <= 64) {
        const unsigned long rgb = std::strtoul(kDocumentedSmall[v - 1], nullptr, 16);
        return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb)};
    }
    std::uint32_t m = v >> 21;
    m = (m ^ (m >> 16)) * 0x7FEB352Du;
    m = (m ^ (m >> 15)) * 0x846CA68Bu;
    m = m ^ (m >> 16);
    std::uint32_t y = (v ^ m) % 2097152;
    y = ((y ^ (y >> 11)) * 0x16A09F) % 2097152;
    y = ((y ^ (y >> 10)) * 0x0DE7B5) % 2097152;
    y = y ^ (y >> 11);
    return {static_cast<std::uint8_t>(40 + 3 * (y / 16384) / 2),
            static_cast<std::uint8_t>(40 + 3 * ((y / 128) % 128) / 2),
            static_cast<std::uint8_t>(40 + 3 * (y % 128) / 2)};
}

} // namespace png_test
