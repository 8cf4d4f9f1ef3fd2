#include "deflate_scan.h"

#include <cstdint>
#include <cstring>

namespace picture {

namespace {

// Bits read least significant first, as deflate packs them. Past the end the reader yields
// zero bits, and past() tells that it went there.
class BitReader {
public:
    BitReader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    // At least 56 bits in the buffer.
    void refill() {
        while (count_ <= 56) {
            const std::uint64_t byte = at_ < size_ ? data_[at_] : 0;
            buf_ |= byte << count_;
            ++at_;
            count_ += 8;
        }
    }
    // The next n (at most 32) bits, after a refill().
    std::uint32_t peek(unsigned n) const {
        return static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
    }
    void drop(unsigned n) {
        buf_ >>= n;
        count_ -= n;
    }
    std::uint32_t take(unsigned n) {
        refill();
        const std::uint32_t v = peek(n);
        drop(n);
        return v;
    }
    std::size_t position() const { return 8 * at_ - count_; }
    bool past() const { return position() > 8 * size_; }
    // Goes on at the next byte boundary, plus bytes bytes.
    void skip_to_byte(std::size_t bytes) {
        at_ = (position() + 7) / 8 + bytes;
        buf_ = 0;
        count_ = 0;
    }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint64_t buf_ = 0;
    unsigned count_ = 0;
};

constexpr unsigned kMaxBits = 15;
// Codes of up to kFastBits bits are decoded by one look-up; longer ones bit by bit.
constexpr unsigned kFastBits = 10;

// A canonical Huffman code read from its lengths.
class Huffman {
public:
    // False when the lengths over-subscribe the code.
    bool build(const unsigned char* lengths, unsigned n) {
        std::uint16_t count[kMaxBits + 1] = {};
        for (unsigned i = 0; i < n; ++i)
            ++count[lengths[i]];
        count[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            left = 2 * left - count[len];
            if (left < 0)
                return false;
        }
        std::uint16_t offset[kMaxBits + 2] = {};
        for (unsigned len = 1; len <= kMaxBits; ++len)
            offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count[len]);
        std::memcpy(count_, count, sizeof count_);
        std::memset(fast_, 0, sizeof fast_);
        std::uint32_t next[kMaxBits + 1] = {};
        for (unsigned len = 2; len <= kMaxBits; ++len)
            next[len] = (next[len - 1] + count[len - 1]) << 1;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned len = lengths[i];
            if (len == 0)
                continue;
            symbol_[offset[len]++] = static_cast<std::uint16_t>(i);
            const std::uint32_t c = next[len]++;
            if (len > kFastBits)
                continue;
            // Stored with its bits reversed, as they come out of the stream.
            std::uint32_t reversed = 0;
            for (unsigned b = 0; b < len; ++b)
                reversed |= ((c >> b) & 1) << (len - 1 - b);
            for (std::uint32_t at = reversed; at < (1u << kFastBits); at += 1u << len)
                fast_[at] = static_cast<std::uint16_t>(i << 4 | len);
        }
        return true;
    }

    // The next symbol, or -1 where no code of this one fits.
    int decode(BitReader& in) const {
        in.refill();
        const std::uint16_t e = fast_[in.peek(kFastBits)];
        if ((e & 15) != 0) {
            in.drop(e & 15);
            return e >> 4;
        }
        const std::uint32_t bits = in.peek(kMaxBits);
        std::uint32_t code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            code |= (bits >> (len - 1)) & 1;
            const std::uint32_t count = count_[len];
            if (code - first < count) {
                in.drop(len);
                return symbol_[index + code - first];
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    std::uint16_t fast_[1u << kFastBits];
    std::uint16_t count_[kMaxBits + 1];
    std::uint16_t symbol_[288];
};

constexpr unsigned char kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned char kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code lengths' code.
constexpr unsigned char kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads the code lengths of a dynamic block's two codes into lengths (literals and lengths
// first, then distances) and their counts. False when they are not valid.
bool read_dynamic_lengths(BitReader& in, unsigned char (&lengths)[320], unsigned& literals,
                          unsigned& distances) {
    literals = in.take(5) + 257;
    distances = in.take(5) + 1;
    const unsigned codes = in.take(4) + 4;
    if (literals > 286 || distances > 30)
        return false;
    unsigned char code_lengths[19] = {};
    for (unsigned i = 0; i < codes; ++i)
        code_lengths[kLengthOrder[i]] = static_cast<unsigned char>(in.take(3));
    Huffman lengths_code;
    if (!lengths_code.build(code_lengths, 19))
        return false;
    const unsigned total = literals + distances;
    unsigned i = 0;
    while (i < total) {
        const int sym = lengths_code.decode(in);
        if (sym < 0 || in.past())
            return false;
        if (sym < 16) {
            lengths[i++] = static_cast<unsigned char>(sym);
            continue;
        }
        unsigned repeat;
        unsigned char value = 0;
        if (sym == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + in.take(2);
        } else if (sym == 17) {
            repeat = 3 + in.take(3);
        } else {
            repeat = 11 + in.take(7);
        }
        if (i + repeat > total)
            return false;
        while (repeat-- != 0)
            lengths[i++] = value;
    }
    // A block without an end code cannot end.
    return lengths[256] != 0;
}

bool read_codes(BitReader& in, unsigned type, Huffman& literal, Huffman& distance) {
    unsigned char lengths[320] = {};
    if (type == 1) {
        for (unsigned i = 0; i < 288; ++i)
            lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        for (unsigned i = 0; i < 30; ++i)
            lengths[288 + i] = 5;
        return literal.build(lengths, 288) && distance.build(lengths + 288, 30);
    }
    unsigned literals = 0, distances = 0;
    return read_dynamic_lengths(in, lengths, literals, distances) &&
           literal.build(lengths, literals) && distance.build(lengths + literals, distances);
}

} // namespace

bool scan_deflate(const unsigned char* data, std::size_t size, DeflateEnds& ends) {
    BitReader in(data, size);
    Huffman literal, distance;
    for (;;) {
        const std::size_t header = in.position();
        const bool final = in.take(1) != 0;
        const unsigned type = in.take(2);
        if (type == 0) {
            in.skip_to_byte(0);
            const std::uint32_t length = in.take(16);
            const std::uint32_t complement = in.take(16);
            if ((length ^ 0xFFFFu) != complement)
                return false;
            in.skip_to_byte(length);
        } else if (type == 3 || !read_codes(in, type, literal, distance)) {
            return false;
        } else {
            for (;;) {
                const int sym = literal.decode(in);
                if (sym < 0 || sym > 285 || in.past())
                    return false;
                if (sym < 256)
                    continue;
                if (sym == 256)
                    break;
                in.take(kLengthExtra[sym - 257]);
                const int d = distance.decode(in);
                if (d < 0 || d > 29)
                    return false;
                in.take(kDistanceExtra[d]);
            }
        }
        if (in.past())
            return false;
        if (final) {
            ends = {header, in.position()};
            return true;
        }
    }
}

bool single_block_end(const unsigned char* data, std::size_t size, DeflateEnds& ends) {
    if (size < 4 || (data[0] & 1) == 0)
        return false;
    BitReader in(data, size);
    in.take(1);
    const unsigned type = in.take(2);
    if (type == 0) {
        // One stored block: its bytes fill the stream to its end.
        in.skip_to_byte(0);
        const std::uint32_t length = in.take(16);
        if (size != 5 + std::size_t{length})
            return false;
        ends = {0, 8 * size};
        return true;
    }
    if (type != 2)
        return false;
    unsigned char lengths[320] = {};
    unsigned literals = 0, distances = 0;
    if (!read_dynamic_lengths(in, lengths, literals, distances) || in.past())
        return false;
    // The end code's bits, in the order the stream holds them.
    const unsigned len = lengths[256];
    std::uint16_t count[kMaxBits + 1] = {};
    for (unsigned i = 0; i < literals; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    std::uint32_t code = 0;
    for (unsigned l = 1; l < len; ++l)
        code = (code + count[l]) << 1;
    // Symbols of the same length before 256 come first.
    for (unsigned i = 0; i < 256; ++i)
        code += lengths[i] == len;
    std::uint32_t bits = 0;
    for (unsigned b = 0; b < len; ++b)
        bits |= ((code >> b) & 1) << (len - 1 - b);
    // The last four bytes, lowest bit first: the end code and the zeros after it lie there.
    std::uint32_t tail = 0;
    for (unsigned i = 0; i < 4; ++i)
        tail |= std::uint32_t{data[size - 4 + i]} << (8 * i);
    const std::uint32_t mask = (1u << len) - 1;
    unsigned found = 0;
    std::size_t end = 0;
    for (unsigned pad = 0; pad < 8; ++pad) {
        const unsigned at = 32 - pad; // the end, in bits of tail
        if (pad != 0 && (tail >> at) != 0)
            continue;
        if (((tail >> (at - len)) & mask) == bits) {
            ++found;
            end = 8 * size - pad;
        }
    }
    if (found != 1 || end < in.position() + len)
        return false;
    ends = {0, end};
    return true;
}

} // namespace picture
