// How the tools render fields as text: signed decimal, and the 32-bit two's-complement
// pattern in upper-case hexadecimal. Each function writes at `to` and returns the end; none
// writes more than 20 bytes, and none allocates or depends on the locale (but decimal(), which
// makes a string of put_dec()'s digits).
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace ds1 {

// The most that one of the functions below writes.
inline constexpr std::size_t kMaxRendered = 20;

namespace render_detail {
// "00" to "FF", two characters per byte value.
inline constexpr char kHexPairs[] =
    "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
    "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
    "404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
    "606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"
    "808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F"
    "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
    "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
    "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
// "00" to "99".
inline constexpr char kDecPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
inline constexpr std::uint64_t kPowersOf10[20] = {1ull,
                                                  10ull,
                                                  100ull,
                                                  1000ull,
                                                  10000ull,
                                                  100000ull,
                                                  1000000ull,
                                                  10000000ull,
                                                  100000000ull,
                                                  1000000000ull,
                                                  10000000000ull,
                                                  100000000000ull,
                                                  1000000000000ull,
                                                  10000000000000ull,
                                                  100000000000000ull,
                                                  1000000000000000ull,
                                                  10000000000000000ull,
                                                  100000000000000000ull,
                                                  1000000000000000000ull,
                                                  10000000000000000000ull};

// The decimal digits of u, at least one: their number from the bit width (log10 2 is about
// 1233 / 4096), then two at a time from the last.
inline char* put_unsigned(char* to, std::uint64_t u) {
    if (u < 10) {
        *to = static_cast<char>('0' + u);
        return to + 1;
    }
    // Most numbers of a table are short: up to four digits without the count.
    if (u < 100) {
        std::memcpy(to, kDecPairs + 2 * u, 2);
        return to + 2;
    }
    if (u < 10000) {
        const auto v = static_cast<std::uint32_t>(u);
        const std::uint32_t high = v / 100;
        if (high < 10) {
            *to++ = static_cast<char>('0' + high);
        } else {
            std::memcpy(to, kDecPairs + 2 * high, 2);
            to += 2;
        }
        std::memcpy(to, kDecPairs + 2 * (v - 100 * high), 2);
        return to + 2;
    }
    const auto guess = static_cast<unsigned>((std::bit_width(u) * 1233) >> 12);
    char* const end = to + guess + (u >= kPowersOf10[guess] ? 1 : 0);
    char* p = end;
    // Below 2^32 the divisions are of 32 bits.
    while (u >= (std::uint64_t{1} << 32)) {
        const std::uint64_t q = u / 100;
        p -= 2;
        std::memcpy(p, kDecPairs + 2 * (u - 100 * q), 2);
        u = q;
    }
    auto v = static_cast<std::uint32_t>(u);
    while (v >= 100) {
        const std::uint32_t q = v / 100;
        p -= 2;
        std::memcpy(p, kDecPairs + 2 * (v - 100 * q), 2);
        v = q;
    }
    if (v >= 10)
        std::memcpy(p - 2, kDecPairs + 2 * v, 2);
    else
        p[-1] = static_cast<char>('0' + v);
    return end;
}
} // namespace render_detail

// "%08lX" of a field: always 8 digits.
inline char* put_hex8(char* to, std::uint32_t v) {
    using render_detail::kHexPairs;
    std::memcpy(to + 0, kHexPairs + 2 * (v >> 24), 2);
    std::memcpy(to + 2, kHexPairs + 2 * ((v >> 16) & 0xFF), 2);
    std::memcpy(to + 4, kHexPairs + 2 * ((v >> 8) & 0xFF), 2);
    std::memcpy(to + 6, kHexPairs + 2 * (v & 0xFF), 2);
    return to + 8;
}

// "%02lX" of a field: at least 2 digits, never cut. A value below 256 takes one look-up in the
// pair table and one below 4096 a digit more; larger ones are written from their last byte
// backwards, a pair at a time.
inline char* put_hex02(char* to, std::uint32_t v) {
    using render_detail::kHexPairs;
    if (v < 0x100) {
        std::memcpy(to, kHexPairs + 2 * v, 2);
        return to + 2;
    }
    if (v < 0x1000) {
        to[0] = render_detail::kHexDigits[v >> 8];
        std::memcpy(to + 1, kHexPairs + 2 * (v & 0xFF), 2);
        return to + 3;
    }
    char* const end = to + (std::bit_width(v) + 3) / 4;
    char* p = end;
    do {
        p -= 2;
        std::memcpy(p, kHexPairs + 2 * (v & 0xFF), 2);
        v >>= 8;
    } while (v >= 0x100);
    // What is left is the leading one or two digits, never 0.
    if (v >= 0x10)
        std::memcpy(p - 2, kHexPairs + 2 * v, 2);
    else
        p[-1] = render_detail::kHexDigits[v];
    return end;
}

// Upper-case hexadecimal of a value with at least min_digits digits, never cut: "%lX" with a
// min_digits of 1, "%02lX" with 2, "%08lX" of an offset past 32 bits with 8.
inline char* put_hex(char* to, std::uint64_t v, int min_digits) {
    // A field's pattern has at most 16 digits; so does any padding asked for.
    const int needed = static_cast<int>((std::bit_width(v) + 3) / 4);
    const int digits = std::max({needed, std::min(min_digits, 16), 1});
    for (int i = digits - 1; i >= 0; --i)
        *to++ = render_detail::kHexDigits[(v >> (4 * static_cast<unsigned>(i))) & 0xF];
    return to;
}

// "%li": signed decimal.
inline char* put_dec(char* to, std::int64_t v) {
    if (v >= 0)
        return render_detail::put_unsigned(to, static_cast<std::uint64_t>(v));
    *to = '-';
    return render_detail::put_unsigned(to + 1, 0 - static_cast<std::uint64_t>(v));
}

// The same as a string, for the lines of messages and reports built piece by piece.
inline std::string decimal(std::int64_t v) {
    char digits[kMaxRendered];
    return std::string(digits, put_dec(digits, v));
}

// "%3li" with a min_width of 3: signed decimal right-aligned with spaces in at least min_width
// positions (at most 20), never cut.
inline char* put_dec(char* to, std::int64_t v, int min_width) {
    char digits[20];
    const auto length = std::to_chars(digits, digits + sizeof digits, v).ptr - digits;
    for (auto n = length; n < std::min(min_width, 20); ++n)
        *to++ = ' ';
    std::memcpy(to, digits, static_cast<std::size_t>(length));
    return to + length;
}

} // namespace ds1
