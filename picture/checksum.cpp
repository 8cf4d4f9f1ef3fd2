#include "checksum.h"

#if DS1_PICTURE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace picture {

#if DS1_PICTURE_LIBDEFLATE

std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}
std::uint32_t adler32_of(std::uint32_t adler, const unsigned char* data, std::size_t size) {
    return libdeflate_adler32(adler, data, size);
}

#else

// zlib counts in uInt: the sums go in pieces that it holds.
std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    uLong sum = crc;
    while (size != 0) {
        const std::size_t piece = size < (1u << 30) ? size : (1u << 30);
        sum = crc32(sum, data, static_cast<uInt>(piece));
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(sum);
}
std::uint32_t adler32_of(std::uint32_t adler, const unsigned char* data, std::size_t size) {
    uLong sum = adler;
    while (size != 0) {
        const std::size_t piece = size < (1u << 30) ? size : (1u << 30);
        sum = adler32(sum, data, static_cast<uInt>(piece));
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(sum);
}

#endif

} // namespace picture
