// A small PNG reader for the tests: the chunk framing and its CRCs, the header, the tEXt and
// iTXt chunks before the data, the zlib stream (inflated by zlib, with its own checksum) and
// the five row filters, for the 8-bit RGB pictures that ds1png writes. It accepts nothing
// else, so that any stray byte shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The number of IDAT chunks the picture came in.
    std::size_t data_chunks = 0;
    std::vector<std::uint8_t> rgb;
    // The text chunks (tEXt and iTXt) in file order: keyword and text.
    std::vector<std::pair<std::string, std::string>> texts;
    // The type of each text's chunk, "tEXt" or "iTXt", in the order of texts.
    std::vector<std::string> text_types;
    // The pixel at (x, y). One outside the picture (or of a picture that did not decode, a
    // failure told where it was decoded) reads as a colour that no value has, never past the
    // pixels.
    Rgb at(std::uint32_t x, std::uint32_t y) const {
        if (x >= width || y >= height)
            return {1, 2, 3};
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Decodes a whole picture; on the first fault returns false and says what it was. Pictures
// of more than max_pixels pixels are refused before anything is allocated for them.
bool decode_png(std::string_view bytes, PngImage& image, std::string& error,
                std::uint64_t max_pixels = std::uint64_t{1} << 24);

} // namespace testing_support
