/*
 * Carries running checksums on from a given start value, through whichever library the build
 * picks. The zlib branch feeds each piece's sum into the next, so the split doesn't change the
 * result.
 */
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

namespace {

// zlib counts in uInt: the sums go in pieces that it holds.
template <class Sum>
std::uint32_t in_pieces(Sum sum_of, std::uint32_t start, const unsigned char* data,
                        std::size_t size) {
    uLong sum = start;
    while (size != 0) {
        // A piece is at most 2^30 bytes, so the cast to uInt loses nothing.
        const std::size_t piece = size < (1u << 30) ? size : (1u << 30);
        sum = sum_of(sum, data, static_cast<uInt>(piece));
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(sum);
}

} // namespace

std::uint32_t crc32_of(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return in_pieces(crc32, crc, data, size);
}
std::uint32_t adler32_of(std::uint32_t adler, const unsigned char* data, std::size_t size) {
    return in_pieces(adler32, adler, data, size);
}

#endif

std::uint32_t adler32_of_zeros(std::uint32_t adler, std::size_t count) {
    constexpr std::uint64_t kModulus = 65521;
    const std::uint64_t first = adler & 0xFFFF, second = adler >> 16;
    // The count is reduced before the multiplication so that the product can't overflow 64 bits.
    // For adler 1 and three zeros, first is 1 and second becomes 0 + 3 * 1 = 3, which gives
    // 0x00030001.
    return static_cast<std::uint32_t>((second + count % kModulus * first) % kModulus << 16 |
                                      first);
}

} // namespace picture
