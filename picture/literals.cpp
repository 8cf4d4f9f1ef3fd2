#include "literals.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace picture {

namespace {

constexpr unsigned kEndOfBlock = 256;
// The literal and length alphabet up to the end of block: no length code is used.
constexpr unsigned kLiterals = 257;
// The whole literal and length alphabet: the lengths of runs too.
constexpr unsigned kLiteralsAndLengths = 286;
constexpr unsigned kFixedSymbols = 288;
// The shortest and the longest match.
constexpr std::size_t kShortestRun = 3;
constexpr std::size_t kLongestRun = 258;
// Two distance codes of one bit, never used: a complete code, which every decoder takes.
constexpr unsigned kDistances = 2;
constexpr unsigned kMaxLength = 15;
// The code of the code lengths.
constexpr unsigned kLengthSymbols = 19;
constexpr unsigned kMaxLengthLength = 7;
constexpr unsigned char kLengthOrder[kLengthSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr std::size_t kMaxStored = 65535;

// The bytes of stored blocks for size bytes, each block at most kMaxStored of them behind a
// header of five (its first byte on a byte boundary).
std::size_t stored_bytes(std::size_t size) {
    const std::size_t blocks = size == 0 ? 1 : (size + kMaxStored - 1) / kMaxStored;
    return size + 5 * blocks;
}

// The lengths of a Huffman code for the n frequencies, none longer than max_length, 0 where a
// frequency is 0. At least two symbols get a length, so that the code is complete: a lone
// symbol is paired with another of length 1. Ties are broken by the symbol, so that the code
// depends on the frequencies alone.
void huffman_lengths(const std::uint32_t* freq, unsigned n, unsigned max_length,
                     std::uint8_t* length) {
    struct Leaf {
        std::uint32_t freq;
        std::uint16_t symbol;
    };
    constexpr unsigned kMaxSymbols = 288;
    Leaf leaves[kMaxSymbols];
    unsigned m = 0;
    for (unsigned s = 0; s < n; ++s) {
        length[s] = 0;
        if (freq[s] != 0)
            leaves[m++] = {freq[s], static_cast<std::uint16_t>(s)};
    }
    if (m < 2) {
        const unsigned used = m == 1 ? leaves[0].symbol : 0;
        length[used] = 1;
        length[used == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(leaves, leaves + m, [](const Leaf& a, const Leaf& b) {
        return a.freq != b.freq ? a.freq < b.freq : a.symbol < b.symbol;
    });
    // The tree by two queues: the leaves in order, and the inner nodes in the order they are
    // made, which is also the order of their weights.
    std::uint32_t weight[2 * kMaxSymbols];
    std::uint16_t parent[2 * kMaxSymbols];
    for (unsigned i = 0; i < m; ++i)
        weight[i] = leaves[i].freq;
    unsigned leaf = 0, inner = m, next = m;
    const auto lightest = [&] {
        if (leaf < m && (inner == next || weight[leaf] <= weight[inner]))
            return leaf++;
        return inner++;
    };
    while (next < 2 * m - 1) {
        const unsigned a = lightest();
        const unsigned b = lightest();
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<std::uint16_t>(next);
        ++next;
    }
    // Depths from the root down: a parent is always made after its children.
    std::uint16_t depth[2 * kMaxSymbols];
    depth[2 * m - 2] = 0;
    for (unsigned i = 2 * m - 2; i-- > 0;)
        depth[i] = static_cast<std::uint16_t>(depth[parent[i]] + 1);
    // How many codes of each length; those too long are cut to max_length, which leaves the
    // code over-full, then codes are moved one length down until it is exactly full.
    unsigned count[kMaxLength + 1] = {};
    for (unsigned i = 0; i < m; ++i)
        ++count[std::min<unsigned>(depth[i], max_length)];
    std::uint32_t total = 0;
    for (unsigned l = 1; l <= max_length; ++l)
        total += count[l] << (max_length - l);
    while (total > (1u << max_length)) {
        --count[max_length];
        for (unsigned l = max_length - 1; l > 0; --l)
            if (count[l] != 0) {
                --count[l];
                count[l + 1] += 2;
                break;
            }
        --total;
    }
    // The longest codes to the rarest symbols.
    unsigned i = 0;
    for (unsigned l = max_length; l > 0; --l)
        for (unsigned k = 0; k < count[l]; ++k)
            length[leaves[i++].symbol] = static_cast<std::uint8_t>(l);
}

// The canonical codes of the lengths, bits reversed, as deflate writes them from the lowest
// bit up: code | length << 16.
void canonical_codes(const std::uint8_t* length, unsigned n, std::uint32_t* code) {
    unsigned count[kMaxLength + 1] = {};
    for (unsigned s = 0; s < n; ++s)
        ++count[length[s]];
    count[0] = 0;
    unsigned next[kMaxLength + 2] = {};
    for (unsigned l = 1; l <= kMaxLength; ++l)
        next[l + 1] = (next[l] + count[l]) << 1;
    for (unsigned s = 0; s < n; ++s) {
        const unsigned l = length[s];
        if (l == 0) {
            code[s] = 0;
            continue;
        }
        unsigned c = next[l]++;
        unsigned reversed = 0;
        for (unsigned b = 0; b < l; ++b, c >>= 1)
            reversed = reversed << 1 | (c & 1);
        code[s] = reversed | l << 16;
    }
}

// Bits written from the lowest up, eight bytes at a time: out needs 8 bytes of room past the
// last byte it holds.
class Bits {
public:
    explicit Bits(unsigned char* out) : out_(out) {}
    void put(std::uint32_t value, unsigned count) {
        bits_ |= std::uint64_t{value} << count_;
        count_ += count;
    }
    void put_code(std::uint32_t code) { put(code & 0xFFFF, code >> 16); }
    // Moves the whole bytes out; at most 56 bits may be put between two calls.
    void flush() {
        store(bits_);
        out_ += count_ >> 3;
        bits_ >>= count_ & ~7u;
        count_ &= 7;
    }
    // Flushes and pads the last byte with zeros; returns the end of the bytes written.
    unsigned char* end() {
        flush();
        if (count_ != 0) {
            ++out_;
            bits_ = 0;
            count_ = 0;
        }
        return out_;
    }

private:
    void store(std::uint64_t v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out_, &v, 8);
        } else {
            for (int i = 0; i < 8; ++i)
                out_[i] = static_cast<unsigned char>(v >> (8 * i));
        }
    }

    unsigned char* out_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
};

// The code lengths of the literals and distances, run-length coded with the symbols 16 (the
// last length again, 3 to 6 times), 17 (3 to 10 zeros) and 18 (11 to 138 zeros).
struct LengthToken {
    std::uint8_t symbol, extra;
};
constexpr unsigned extra_bits(unsigned symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}
unsigned run_lengths(const std::uint8_t* length, unsigned n, LengthToken* tokens) {
    unsigned t = 0;
    for (unsigned i = 0; i < n;) {
        const std::uint8_t l = length[i];
        unsigned run = 1;
        while (i + run < n && length[i + run] == l)
            ++run;
        i += run;
        if (l == 0) {
            while (run >= 11) {
                const unsigned r = std::min(run, 138u);
                tokens[t++] = {18, static_cast<std::uint8_t>(r - 11)};
                run -= r;
            }
            if (run >= 3) {
                tokens[t++] = {17, static_cast<std::uint8_t>(run - 3)};
                run = 0;
            }
        } else {
            tokens[t++] = {l, 0};
            --run;
            while (run >= 3) {
                const unsigned r = std::min(run, 6u);
                tokens[t++] = {16, static_cast<std::uint8_t>(r - 3)};
                run -= r;
            }
        }
        for (; run > 0; --run)
            tokens[t++] = {l, 0};
    }
    return t;
}

std::size_t put_stored(const unsigned char* in, std::size_t size, bool final,
                       unsigned char* out) {
    unsigned char* o = out;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(size - at, kMaxStored);
        const bool last = final && at + n == size;
        o[0] = last ? 1 : 0;
        o[1] = static_cast<unsigned char>(n);
        o[2] = static_cast<unsigned char>(n >> 8);
        o[3] = static_cast<unsigned char>(~n);
        o[4] = static_cast<unsigned char>(~n >> 8);
        if (n != 0)
            std::memcpy(o + 5, in + at, n);
        o += 5 + n;
        at += n;
    } while (at != size);
    return static_cast<std::size_t>(o - out);
}

// The lengths of the runs, as deflate codes them: the symbol of each length from 3 to 258
// (257 to 285), and its extra bits, the length less the symbol's base.
struct LengthCode {
    std::uint16_t symbol;
    std::uint8_t extra_bits, extra;
};
struct LengthCodes {
    LengthCode of[kLongestRun + 1];
};
constexpr LengthCodes make_length_codes() {
    constexpr unsigned kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr unsigned kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    LengthCodes t{};
    for (unsigned k = 0; k < 29; ++k) {
        const unsigned last = k + 1 < 29 ? kBase[k + 1] - 1 : kBase[k];
        for (unsigned length = kBase[k]; length <= last; ++length)
            t.of[length] = {static_cast<std::uint16_t>(257 + k),
                            static_cast<std::uint8_t>(kExtra[k]),
                            static_cast<std::uint8_t>(length - kBase[k])};
    }
    return t;
}
constexpr LengthCodes kLengthCodes = make_length_codes();

// How many of the n bytes at p are c.
std::size_t run_of(const unsigned char* p, std::size_t n, unsigned char c) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t all = 0x0101010101010101u * c;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (const std::uint64_t d = w ^ all; d != 0)
                return i + static_cast<std::size_t>(std::countr_zero(d)) / 8;
        }
    }
    while (i < n && p[i] == c)
        ++i;
    return i;
}

// Goes over the size bytes at in as literals and runs: each byte that starts a run is a
// literal, and the bytes that repeat it, when at least kShortestRun of them, are matches at
// distance 1 of up to kLongestRun bytes each; fewer, and a remainder of 1 or 2, are literals
// (which cost fewer bits than the length code of its own that a shorter match would need).
// The first bytes may repeat the byte before, where there is one. literal(byte) and
// match(length) are called in order.
template <class Literal, class Match>
void tokens_of(const unsigned char* in, std::size_t size, const unsigned char* before,
               Literal literal, Match match) {
    std::size_t i = 0;
    unsigned char c = before != nullptr ? *before : 0;
    bool started = before != nullptr;
    while (i < size) {
        if (!started) {
            c = in[i++];
            literal(c);
        }
        started = false;
        std::size_t run = run_of(in + i, size - i, c);
        i += run;
        while (run >= kShortestRun) {
            const std::size_t m = run >= kLongestRun ? kLongestRun : run;
            match(static_cast<unsigned>(m));
            run -= m;
        }
        for (; run > 0; --run)
            literal(c);
    }
}

// The lengths of the fixed Huffman code of literals and lengths.
constexpr unsigned fixed_length(unsigned symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

// A dynamic block's code-length header: the lengths of the literal and length codes (n_codes of
// them) and of the distance codes, run-length coded, and the code of those.
struct DynamicHeader {
    LengthToken tokens[kLiteralsAndLengths + kDistances];
    unsigned token_count = 0;
    std::uint8_t length_lengths[kLengthSymbols];
    unsigned order_count = kLengthSymbols;
    // The header's size in bits, the block's first three bits among them.
    std::uint64_t bits = 0;

    DynamicHeader(const std::uint8_t* lengths, unsigned n_codes) {
        token_count = run_lengths(lengths, n_codes + kDistances, tokens);
        std::uint32_t length_freq[kLengthSymbols] = {};
        for (unsigned t = 0; t < token_count; ++t)
            ++length_freq[tokens[t].symbol];
        huffman_lengths(length_freq, kLengthSymbols, kMaxLengthLength, length_lengths);
        while (order_count > 4 && length_lengths[kLengthOrder[order_count - 1]] == 0)
            --order_count;
        bits = 3 + 5 + 5 + 4 + 3 * order_count;
        for (unsigned t = 0; t < token_count; ++t)
            bits += length_lengths[tokens[t].symbol] + extra_bits(tokens[t].symbol);
    }

    void put(Bits& w, bool final, unsigned n_codes) const {
        std::uint32_t length_code[kLengthSymbols];
        canonical_codes(length_lengths, kLengthSymbols, length_code);
        w.put((final ? 1u : 0u) | 2u << 1, 3);
        w.put(n_codes - 257, 5);
        w.put(kDistances - 1, 5);
        w.put(order_count - 4, 4);
        w.flush();
        for (unsigned k = 0; k < order_count; ++k) {
            w.put(length_lengths[kLengthOrder[k]], 3);
            w.flush();
        }
        for (unsigned t = 0; t < token_count; ++t) {
            w.put_code(length_code[tokens[t].symbol]);
            w.put(tokens[t].extra, extra_bits(tokens[t].symbol));
            w.flush();
        }
    }
};

// The size in bytes of a block of `bits` bits, followed when not final by an empty stored
// block: three bits, the rest of the byte, four bytes.
std::uint64_t block_bytes(std::uint64_t bits, bool final) {
    return final ? (bits + 7) / 8 : (bits + 3 + 7) / 8 + 4;
}

// Ends a coded block: the end of block's code, and the empty stored block when not final.
std::size_t end_block(Bits& w, std::uint32_t end_code, bool final, unsigned char* out) {
    w.put_code(end_code);
    if (!final) {
        w.put(0, 3);
        unsigned char* o = w.end();
        const unsigned char empty[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(o, empty, sizeof empty);
        return static_cast<std::size_t>(o + sizeof empty - out);
    }
    return static_cast<std::size_t>(w.end() - out);
}

} // namespace

std::size_t literals_bound(std::size_t size) {
    return stored_bytes(size) + 8;
}

std::size_t code_literals(const unsigned char* in, std::size_t size, bool final,
                          unsigned char* out) {
    // The frequencies, in four tables so that runs of one byte do not wait on each other.
    std::uint32_t counts[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++counts[0][in[i]];
        ++counts[1][in[i + 1]];
        ++counts[2][in[i + 2]];
        ++counts[3][in[i + 3]];
    }
    for (; i < size; ++i)
        ++counts[0][in[i]];
    std::uint32_t freq[kLiterals];
    for (unsigned s = 0; s < 256; ++s)
        freq[s] = counts[0][s] + counts[1][s] + counts[2][s] + counts[3][s];
    freq[kEndOfBlock] = 1;

    // The code of every length: the literals', the distances', then the code of those.
    std::uint8_t lengths[kLiterals + kDistances];
    huffman_lengths(freq, kLiterals, kMaxLength, lengths);
    lengths[kLiterals] = lengths[kLiterals + 1] = 1;
    const DynamicHeader header(lengths, kLiterals);

    // The block's size in bits, to choose between it and stored blocks.
    std::uint64_t bits = header.bits;
    for (unsigned s = 0; s < kLiterals; ++s)
        bits += std::uint64_t{freq[s]} * lengths[s];
    if (block_bytes(bits, final) >= stored_bytes(size))
        return put_stored(in, size, final, out);

    std::uint32_t code[kLiterals];
    canonical_codes(lengths, kLiterals, code);
    Bits w(out);
    header.put(w, final, kLiterals);
    // Three codes of at most 15 bits between flushes.
    i = 0;
    for (; i + 3 <= size; i += 3) {
        w.put_code(code[in[i]]);
        w.put_code(code[in[i + 1]]);
        w.put_code(code[in[i + 2]]);
        w.flush();
    }
    for (; i < size; ++i) {
        w.put_code(code[in[i]]);
        w.flush();
    }
    return end_block(w, code[kEndOfBlock], final, out);
}

std::size_t code_runs(const unsigned char* in, std::size_t size, const unsigned char* before,
                      bool final, unsigned char* out) {
    std::uint32_t freq[kLiteralsAndLengths] = {};
    std::uint64_t extra = 0, matches = 0;
    tokens_of(
        in, size, before, [&](unsigned char c) { ++freq[c]; },
        [&](unsigned length) {
            const LengthCode& l = kLengthCodes.of[length];
            ++freq[l.symbol];
            extra += l.extra_bits;
            ++matches;
        });
    freq[kEndOfBlock] = 1;
    unsigned n_codes = kLiteralsAndLengths;
    while (n_codes > kLiterals && freq[n_codes - 1] == 0)
        --n_codes;

    // A block of dynamic codes: the literals' and lengths', and the two distance codes of one
    // bit, of which the first (distance 1) serves every match.
    std::uint8_t lengths[kLiteralsAndLengths + kDistances];
    huffman_lengths(freq, n_codes, kMaxLength, lengths);
    lengths[n_codes] = lengths[n_codes + 1] = 1;
    const DynamicHeader header(lengths, n_codes);
    std::uint64_t dynamic = header.bits + extra + matches;
    // A block of the fixed codes, whose distance codes are five bits: the shorter for a few
    // runs, as the rows of a small picture are.
    std::uint64_t fixed = 3 + extra + 5 * matches;
    for (unsigned s = 0; s < n_codes; ++s) {
        dynamic += std::uint64_t{freq[s]} * lengths[s];
        fixed += std::uint64_t{freq[s]} * fixed_length(s);
    }
    const bool use_fixed = fixed < dynamic;
    if (block_bytes(use_fixed ? fixed : dynamic, final) >= stored_bytes(size))
        return put_stored(in, size, final, out);

    // The fixed code has 288 symbols, the last two never used but counted among the codes of
    // eight bits.
    std::uint32_t code[kFixedSymbols];
    std::uint32_t distance_code;
    Bits w(out);
    if (use_fixed) {
        std::uint8_t fixed_lengths[kFixedSymbols];
        for (unsigned s = 0; s < kFixedSymbols; ++s)
            fixed_lengths[s] = static_cast<std::uint8_t>(fixed_length(s));
        canonical_codes(fixed_lengths, kFixedSymbols, code);
        distance_code = 5u << 16; // distance code 0 in five bits: zeros
        w.put((final ? 1u : 0u) | 1u << 1, 3);
    } else {
        canonical_codes(lengths, n_codes, code);
        std::uint32_t distance[kDistances];
        canonical_codes(lengths + n_codes, kDistances, distance);
        distance_code = distance[0];
        header.put(w, final, n_codes);
    }
    // A match is at most 15 + 5 + 5 bits, a literal 15: two tokens between flushes.
    bool pending = false;
    const auto flush_now = [&] {
        if (pending)
            w.flush();
        pending = !pending;
    };
    tokens_of(
        in, size, before,
        [&](unsigned char c) {
            w.put_code(code[c]);
            flush_now();
        },
        [&](unsigned length) {
            const LengthCode& l = kLengthCodes.of[length];
            w.put_code(code[l.symbol]);
            w.put(l.extra, l.extra_bits);
            w.put_code(distance_code);
            flush_now();
        });
    w.flush();
    return end_block(w, code[kEndOfBlock], final, out);
}

} // namespace picture
