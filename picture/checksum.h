// The two checksums of a PNG picture: CRC-32 over each chunk, Adler-32 over the pixel rows of
// the zlib stream. Both are libdeflate's where the build found it (several times faster than
// zlib's on the same bytes, and the same sums), zlib's elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace picture {

std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* data, std::size_t size);
std::uint32_t adler32_of(std::uint32_t adler, const unsigned char* data, std::size_t size);

} // namespace picture
