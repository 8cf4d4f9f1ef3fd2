// The two checksums of a PNG picture: CRC-32 over each chunk, Adler-32 over the pixel rows of
// the zlib stream. Both are libdeflate's where the build found it (several times faster than
// zlib's on the same bytes, and the same sums), zlib's elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace picture {

std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* data, std::size_t size);
std::uint32_t adler32_of(std::uint32_t adler, const unsigned char* data, std::size_t size);
// The Adler-32 of count zero bytes after those summed in adler, without a pass over them: a zero
// leaves the first sum as it is and adds it to the second.
std::uint32_t adler32_of_zeros(std::uint32_t adler, std::size_t count);

} // namespace picture
