// The picture writer on its own: pictures of many blocks, their rows coded in every way and the
// coding changed often, decode to the rows given; and they have the same bytes whether the
// blocks are compressed on the calling thread or on one or several workers.
#include "picture/png_writer.h"
#include "support/memory_sink.h"
#include "support/png_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing_support::MemorySink;
using testing_support::PngImage;

// A sink that takes limit bytes and then fails.
class ShortSink final : public picture::ByteSink {
public:
    explicit ShortSink(std::size_t limit) : left_(limit) {}
    bool write(const unsigned char*, std::size_t size) override {
        if (size > left_)
            return false;
        left_ -= size;
        return true;
    }

private:
    std::size_t left_;
};

// The pixels of row y of a width x height picture: bands of one colour, of noise and of a few
// colours, so that the row's coding has something to do.
std::vector<unsigned char> pixels_of(std::uint32_t width, std::uint32_t y) {
    std::vector<unsigned char> p(3 * static_cast<std::size_t>(width));
    std::uint32_t state = 2463534242u ^ (y * 2654435761u);
    for (std::size_t i = 0; i < p.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        switch (y % 5) {
        case 0:
            p[i] = static_cast<unsigned char>(y);
            break;
        case 1:
        case 2:
            p[i] = static_cast<unsigned char>(state);
            break;
        default:
            p[i] = static_cast<unsigned char>(40 * ((state >> 8) & 3));
            break;
        }
    }
    return p;
}

// Row y's coding: it changes from row to row, many times within one block.
picture::RowCoding coding_of(std::uint32_t y) {
    switch (y % 4) {
    case 0:
        return picture::RowCoding::kMatches;
    case 1:
        return picture::RowCoding::kStored;
    case 2:
        return picture::RowCoding::kRuns;
    default:
        return picture::RowCoding::kLiterals;
    }
}

// Every eleventh row repeats the one above it, written as such: the row whose pixels it has.
std::uint32_t source_of(std::uint32_t y) {
    return y % 11 == 6 ? y - 1 : y;
}
bool repeats_above(std::uint32_t y) {
    return source_of(y) != y;
}

// Writes the picture with the writer: rows unfiltered, filtered by the row above (every
// seventh row), repeating it or black, at each row's coding.
bool write_picture(picture::PngWriter& writer, picture::ByteSink& sink, std::uint32_t width,
                   std::uint32_t height) {
    if (!writer.begin(sink, width, height))
        return false;
    std::vector<unsigned char> above(3 * static_cast<std::size_t>(width), 0);
    std::vector<unsigned char> row(1 + above.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        if (repeats_above(y)) {
            if (!writer.code_rows(coding_of(y)) || !writer.zero_row(picture::kFilterUp, row.size()))
                return false;
            continue;
        }
        const std::vector<unsigned char> p = pixels_of(width, y);
        // A row of black (the first, and every 1280th) is written as one.
        if (std::all_of(p.begin(), p.end(), [](unsigned char c) { return c == 0; })) {
            if (!writer.code_rows(coding_of(y)) ||
                !writer.zero_row(picture::kFilterNone, row.size()))
                return false;
            above = p;
            continue;
        }
        const bool up = y % 7 == 3;
        row[0] = up ? picture::kFilterUp : picture::kFilterNone;
        for (std::size_t i = 0; i < p.size(); ++i)
            row[1 + i] = up ? static_cast<unsigned char>(p[i] - above[i]) : p[i];
        if (!writer.code_rows(coding_of(y)) || !writer.row(row.data(), row.size()))
            return false;
        above = p;
    }
    return writer.finish();
}

void expect_rows(const std::string& bytes, std::uint32_t width, std::uint32_t height) {
    PngImage image;
    std::string error;
    ASSERT_TRUE(testing_support::decode_png(bytes, image, error)) << error;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::vector<unsigned char> p = pixels_of(width, source_of(y));
        const std::size_t at = 3 * static_cast<std::size_t>(y) * width;
        ASSERT_TRUE(std::equal(p.begin(), p.end(), image.rgb.begin() + static_cast<long>(at)))
            << "row " << y;
    }
}

struct Shape {
    std::uint32_t width, height;
};

// Pictures of one block and of many: rows far narrower than a block (more codings in a block
// than it keeps), rows about a block long, a picture that ends on a block's boundary, and
// rows wider than the width that the workers take.
const Shape kShapes[] = {{1, 1},     {7, 3},     {40, 2000}, {700, 300},
                         {21845, 8}, {4096, 16}, {5000, 40}};

// Both deflaters: libdeflate (where the build has it, else zlib again) and zlib.
const picture::Deflater kDeflaters[] = {picture::Deflater::kFastest, picture::Deflater::kZlib};

TEST(PngWriter, RowsOfEveryCodingDecodeAsGiven) {
    for (const picture::Deflater d : kDeflaters)
        for (const Shape s : kShapes) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) +
                         (d == picture::Deflater::kZlib ? ", zlib" : ", fastest"));
            picture::PngWriter writer(1, 3, d);
            MemorySink sink;
            ASSERT_TRUE(write_picture(writer, sink, s.width, s.height));
            expect_rows(sink.bytes, s.width, s.height);
        }
}

TEST(PngWriter, TheBytesDoNotDependOnTheWorkers) {
    for (const picture::Deflater d : kDeflaters)
        for (const Shape s : kShapes) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
            std::string first;
            for (const unsigned workers : {0u, 1u, 2u, 4u}) {
                picture::PngWriter writer(1, workers, d);
                MemorySink sink;
                ASSERT_TRUE(write_picture(writer, sink, s.width, s.height));
                if (workers == 0)
                    first = sink.bytes;
                else
                    EXPECT_EQ(sink.bytes, first) << workers << " workers";
            }
        }
}

// One writer for several pictures, the second left unfinished by a failing sink: the pictures
// after it are whole.
TEST(PngWriter, APictureAfterAFailedOneIsWhole) {
    picture::PngWriter writer(1, 2);
    MemorySink first;
    ASSERT_TRUE(write_picture(writer, first, 700, 300));
    ShortSink short_sink(100000);
    EXPECT_FALSE(write_picture(writer, short_sink, 700, 300));
    MemorySink after;
    ASSERT_TRUE(write_picture(writer, after, 700, 300));
    EXPECT_EQ(after.bytes, first.bytes);
    expect_rows(after.bytes, 700, 300);
}

// Runs go on from the byte before them, in the block or at the end of the one before: rows of
// short runs of two values, coded as runs alone for a stretch that crosses blocks and
// otherwise row by row between rows coded otherwise, decode to their bytes wherever a
// piece of runs begins.
TEST(PngWriter, RunsGoOnFromTheBytesBeforeThem) {
    constexpr std::uint32_t kWidth = 700, kHeight = 120;
    std::vector<std::vector<unsigned char>> rows(kHeight);
    std::uint32_t state = 88172645u;
    unsigned char value = 0;
    for (std::vector<unsigned char>& row : rows) {
        row.resize(3 * kWidth);
        for (unsigned char& c : row) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            if (state % 10 < 3)
                value ^= 1;
            c = value;
        }
    }
    for (const picture::Deflater d : kDeflaters) {
        SCOPED_TRACE(d == picture::Deflater::kZlib ? "zlib" : "fastest");
        picture::PngWriter writer(1, 2, d);
        MemorySink sink;
        ASSERT_TRUE(writer.begin(sink, kWidth, kHeight));
        std::vector<unsigned char> row(1 + 3 * kWidth);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            const bool runs = (y >= 40 && y < 80) || y % 2 == 0;
            row[0] = picture::kFilterNone;
            std::copy(rows[y].begin(), rows[y].end(), row.begin() + 1);
            ASSERT_TRUE(writer.code_rows(runs ? picture::RowCoding::kRuns
                                              : picture::RowCoding::kLiterals));
            ASSERT_TRUE(writer.row(row.data(), row.size()));
        }
        ASSERT_TRUE(writer.finish());
        PngImage image;
        std::string error;
        ASSERT_TRUE(testing_support::decode_png(sink.bytes, image, error)) << error;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            ASSERT_TRUE(std::equal(rows[y].begin(), rows[y].end(),
                                   image.rgb.begin() + static_cast<long>(3 * y * kWidth)))
                << "row " << y;
    }
}

} // namespace
