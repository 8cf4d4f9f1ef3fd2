// The scan of raw deflate streams that lets the writer join streams compressed apart: over
// streams of every kind of block (stored, fixed codes, dynamic codes, one block and many), the
// final block and the end it finds are exact: with the final bit cleared there and an empty
// stored block and a final one put after the end, the stream inflates to its bytes and then
// those of the stored block.
#include "picture/deflate_scan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    int level;
    int strategy;
    std::size_t size;
    int kind; // 0: one byte repeated, 1: noise, 2: a few values with noise
};

std::vector<unsigned char> input_of(const Case& c) {
    std::vector<unsigned char> in(c.size);
    std::uint32_t state = 2463534242u;
    for (unsigned char& b : in) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = c.kind == 0   ? 7
            : c.kind == 1 ? static_cast<unsigned char>(state)
                          : static_cast<unsigned char>(state % 10 == 0 ? state >> 8 : state % 4);
    }
    return in;
}

std::vector<unsigned char> raw_deflate(const std::vector<unsigned char>& in, int level,
                                       int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    std::vector<unsigned char> out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::vector<unsigned char> raw_inflate(const std::vector<unsigned char>& in, std::size_t most) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<unsigned char> out(most);
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream";
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

// The stream joined as the writer joins it, and a final stored block of "end" after it.
std::vector<unsigned char> joined(std::vector<unsigned char> s, const picture::DeflateEnds& e) {
    s[e.final_block / 8] &= static_cast<unsigned char>(~(1u << (e.final_block % 8)));
    s.resize((e.end + 3 + 7) / 8, 0);
    for (const unsigned char b : {0x00, 0x00, 0xFF, 0xFF, 0x01, 0x03, 0x00, 0xFC, 0xFF})
        s.push_back(b);
    for (const char c : std::string("end"))
        s.push_back(static_cast<unsigned char>(c));
    return s;
}

const Case kCases[] = {
    {"stored", 0, Z_DEFAULT_STRATEGY, 1000, 1},
    {"stored, several blocks", 0, Z_DEFAULT_STRATEGY, 200000, 1},
    {"fixed codes, runs", 1, Z_FIXED, 5000, 0},
    {"fixed codes, one byte", 1, Z_FIXED, 1, 1},
    {"dynamic, one block", 6, Z_DEFAULT_STRATEGY, 3000, 2},
    {"dynamic, many blocks", 1, Z_DEFAULT_STRATEGY, 300000, 2},
    {"dynamic, noise", 9, Z_DEFAULT_STRATEGY, 100000, 1},
    {"runs", 1, Z_RLE, 100000, 0},
    {"literals only", 1, Z_HUFFMAN_ONLY, 20000, 2},
};

TEST(DeflateScan, FindsTheFinalBlockAndTheEnd) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> in = input_of(c);
        const std::vector<unsigned char> s = raw_deflate(in, c.level, c.strategy);
        picture::DeflateEnds ends;
        ASSERT_TRUE(picture::scan_deflate(s.data(), s.size(), ends));
        EXPECT_LE(ends.end, 8 * s.size());
        EXPECT_GT(ends.end + 8, 8 * s.size());
        std::vector<unsigned char> want = in;
        want.insert(want.end(), {'e', 'n', 'd'});
        EXPECT_EQ(raw_inflate(joined(s, ends), in.size() + 16), want);

        // Where the stream is one block, the end found from the last bytes is the same, or
        // none is found.
        picture::DeflateEnds quick;
        if (picture::single_block_end(s.data(), s.size(), quick)) {
            EXPECT_EQ(ends.final_block, 0u);
            EXPECT_EQ(quick.final_block, 0u);
            EXPECT_EQ(quick.end, ends.end);
        }
    }
}

TEST(DeflateScan, FindsTheEndOfADynamicBlockFromItsLastBytes) {
    // Streams of one dynamic block, each of a length that puts its end elsewhere in its byte.
    for (std::size_t size = 2000; size < 2040; ++size) {
        const std::vector<unsigned char> in = input_of({"", 6, 0, size, 2});
        const std::vector<unsigned char> s = raw_deflate(in, 6, Z_DEFAULT_STRATEGY);
        picture::DeflateEnds quick, ends;
        ASSERT_TRUE(picture::single_block_end(s.data(), s.size(), quick)) << size;
        ASSERT_TRUE(picture::scan_deflate(s.data(), s.size(), ends));
        EXPECT_EQ(quick.end, ends.end) << size;
    }
}

TEST(DeflateScan, RefusesWhatIsNoWholeStream) {
    const std::vector<unsigned char> s =
        raw_deflate(input_of({"", 1, 0, 50000, 2}), 1, Z_DEFAULT_STRATEGY);
    picture::DeflateEnds ends;
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, s.size() / 2, s.size() - 1})
        EXPECT_FALSE(picture::scan_deflate(s.data(), cut, ends)) << cut;
    const unsigned char reserved[] = {0x07, 0, 0, 0};
    EXPECT_FALSE(picture::scan_deflate(reserved, sizeof reserved, ends));
    EXPECT_FALSE(picture::single_block_end(reserved, sizeof reserved, ends));
}

} // namespace
