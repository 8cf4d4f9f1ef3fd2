// Deflate blocks of literals, and of literals and runs: whatever the bytes, zlib's inflate takes
// the blocks back to them, ended where they should be (a final block ends the stream; a piece
// that is not final leaves the stream on a byte boundary after an empty stored block, so that
// pieces follow each other), within the bound and never longer than the bytes stored.
#include "picture/literals.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Inflates a raw deflate stream; says whether it ended, and what it held.
struct Inflated {
    bool ended = false;
    int result = Z_OK;
    Bytes out;
};
Inflated inflate_raw(const Bytes& in, std::size_t most) {
    Inflated r;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return r;
    r.out.resize(most + 1);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = r.out.data();
    z.avail_out = static_cast<uInt>(r.out.size());
    r.result = inflate(&z, Z_FINISH);
    r.ended = r.result == Z_STREAM_END && z.avail_in == 0;
    r.out.resize(z.total_out);
    inflateEnd(&z);
    return r;
}

using Coder = std::size_t (*)(const unsigned char*, std::size_t, bool, unsigned char*);
struct NamedCoder {
    const char* name;
    Coder code;
};
std::size_t runs_alone(const unsigned char* in, std::size_t size, bool final,
                       unsigned char* out) {
    return picture::code_runs(in, size, nullptr, final, out);
}
constexpr NamedCoder kCoders[] = {{"literals", picture::code_literals}, {"runs", runs_alone}};

Bytes coded(const Bytes& in, bool final, Coder code = picture::code_literals) {
    Bytes out(picture::literals_bound(in.size()));
    out.resize(code(in.data(), in.size(), final, out.data()));
    return out;
}

// The type of the first block of a piece: 0 stored, 1 fixed codes, 2 dynamic codes.
unsigned block_type(const Bytes& piece) {
    return piece.empty() ? 3 : piece[0] >> 1 & 3;
}

std::uint32_t next(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

struct Case {
    std::string name;
    Bytes bytes;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"nothing", {}});
    c.push_back({"one byte", {0x2A}});
    // Short enough for the fixed codes, of every length (literals of 8 and 9 bits, matches).
    c.push_back({"a few bytes", {0x00, 0x8F, 0x90, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7A}});
    c.push_back({"one value", Bytes(5000, 0xFF)});
    Bytes every;
    for (int i = 0; i < 3 * 256; ++i)
        every.push_back(static_cast<unsigned char>(i));
    c.push_back({"every value alike", every});
    // Frequencies of the Fibonacci numbers (and the end of block's 1) make a Huffman tree 21
    // deep: the lengths must be cut to 15.
    Bytes deep;
    std::uint32_t a = 1, b = 2;
    for (int v = 0; v < 21; ++v) {
        deep.insert(deep.end(), a, static_cast<unsigned char>(v));
        const std::uint32_t sum = a + b;
        a = b;
        b = sum;
    }
    c.push_back({"a code too deep", deep});
    std::uint32_t state = 2463534242u;
    Bytes noise(40000);
    for (unsigned char& x : noise)
        x = static_cast<unsigned char>(next(state));
    c.push_back({"noise, longer than a stored block", noise});
    // Rows of pixels as the scattered rows of a picture hold them: a few colours, one pixel
    // in ten another.
    Bytes pixels;
    const unsigned char colours[4][3] = {{0, 0, 255}, {255, 0, 0}, {15, 135, 60}, {0, 255, 0}};
    for (int row = 0; row < 12; ++row) {
        pixels.push_back(0);
        for (int x = 0; x < 900; ++x) {
            const std::uint32_t r = next(state);
            for (int k = 0; k < 3; ++k)
                pixels.push_back(r % 10 == 0 ? static_cast<unsigned char>(r >> (8 * k + 8))
                                             : colours[r >> 28 & 3][k]);
        }
    }
    c.push_back({"scattered pixels", pixels});
    // Runs of every length around those that a match holds (3 to 258), each of a value other
    // than the one before.
    Bytes runs;
    for (int length = 1; length <= 520; ++length)
        runs.insert(runs.end(), static_cast<std::size_t>(length),
                    static_cast<unsigned char>(length % 2 == 0 ? 0 : length));
    c.push_back({"runs of every length", runs});
    // Rows of a picture filtered by the row above that they repeat: the filter byte, zeros.
    Bytes repeated;
    for (int row = 0; row < 12; ++row) {
        repeated.push_back(2);
        repeated.insert(repeated.end(), 6144, 0);
    }
    c.push_back({"repeated rows", repeated});
    // Skewed distributions of every shape, each byte's frequency falling geometrically.
    for (int seed = 1; seed <= 40; ++seed) {
        Bytes skew;
        std::uint32_t s = 0x9E3779B9u * static_cast<std::uint32_t>(seed);
        const std::size_t size = 1 + next(s) % 30000;
        const unsigned spread = 1 + next(s) % 7;
        for (std::size_t i = 0; i < size; ++i) {
            std::uint32_t v = 0;
            while (v < 255 && next(s) % (spread + 1) == 0)
                ++v;
            skew.push_back(static_cast<unsigned char>(v * 37 % 256));
        }
        c.push_back({"skewed " + std::to_string(seed), skew});
    }
    return c;
}

std::size_t stored_size(std::size_t n) {
    return n + 5 * (n == 0 ? 1 : (n + 65534) / 65535);
}

TEST(Literals, InflateBackToTheirBytesAndEndWhereTheyShould) {
    for (const NamedCoder& coder : kCoders) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(coder.name) + ": " + c.name);
            const auto coded = [&](const Bytes& in, bool final) {
                return ::coded(in, final, coder.code);
            };
            const Bytes final = coded(c.bytes, true);
            EXPECT_LE(final.size(), stored_size(c.bytes.size()));
            const Inflated whole = inflate_raw(final, c.bytes.size());
            EXPECT_TRUE(whole.ended) << whole.result;
            EXPECT_EQ(whole.out, c.bytes);

            // Not final: the piece ends in an empty stored block or a stored one of its own, on a
            // byte boundary, and another piece can follow it.
            Bytes joined = coded(c.bytes, false);
            EXPECT_LE(joined.size(), stored_size(c.bytes.size()));
            const Bytes tail = {'e', 'n', 'd'};
            const Bytes last = coded(tail, true);
            joined.insert(joined.end(), last.begin(), last.end());
            const Inflated both = inflate_raw(joined, c.bytes.size() + tail.size());
            EXPECT_TRUE(both.ended) << both.result;
            Bytes want = c.bytes;
            want.insert(want.end(), tail.begin(), tail.end());
            EXPECT_EQ(both.out, want);
        }
    }
}

TEST(Literals, ScatteredBytesAreCodedShorterThanStored) {
    for (const Case& c : cases()) {
        if (c.name != "scattered pixels" && c.name != "a code too deep" &&
            c.name != "one value")
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_LT(coded(c.bytes, true).size(), c.bytes.size() * 3 / 4);
    }
}

TEST(Literals, RunsShortenWhatRepeatsAndTakeTheShorterCode) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Bytes runs = coded(c.bytes, true, runs_alone);
        if (c.name == "repeated rows") {
            // 12 rows of 6145 bytes: a few bits for each match of 258 zeros.
            EXPECT_LT(runs.size(), 300u);
            EXPECT_EQ(block_type(runs), 2u);
        }
        if (c.name == "runs of every length") {
            EXPECT_LT(runs.size(), c.bytes.size() / 20);
        }
        if (c.name == "noise, longer than a stored block") {
            EXPECT_EQ(block_type(runs), 0u);
        }
    }
    // A short row of zeros takes fewer bits under the fixed codes than a code's description.
    Bytes row(1, 2);
    row.insert(row.end(), 300, 0);
    const Bytes fixed = coded(row, true, runs_alone);
    EXPECT_EQ(block_type(fixed), 1u);
    EXPECT_LT(fixed.size(), 10u);
    EXPECT_EQ(inflate_raw(fixed, row.size()).out, row);
}

// A piece of runs that follows another may go on with the last byte before it: cut anywhere,
// in runs and between them, the pieces join to the bytes.
TEST(Literals, RunsGoOnFromTheByteBefore) {
    for (const Case& c : cases()) {
        if (c.name != "runs of every length" && c.name != "repeated rows" &&
            c.name != "scattered pixels")
            continue;
        for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{700},
                                      c.bytes.size() / 3, c.bytes.size() - 1}) {
            SCOPED_TRACE(c.name + ", cut at " + std::to_string(cut));
            const Bytes first(c.bytes.begin(), c.bytes.begin() + static_cast<long>(cut));
            const Bytes second(c.bytes.begin() + static_cast<long>(cut), c.bytes.end());
            Bytes joined = coded(first, false, runs_alone);
            Bytes out(picture::literals_bound(second.size()));
            out.resize(picture::code_runs(second.data(), second.size(), &first.back(), true,
                                          out.data()));
            joined.insert(joined.end(), out.begin(), out.end());
            const Inflated both = inflate_raw(joined, c.bytes.size());
            EXPECT_TRUE(both.ended) << both.result;
            EXPECT_EQ(both.out, c.bytes);
        }
    }
}

} // namespace
