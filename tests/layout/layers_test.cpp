// The reads that ds1dump and ds1png share: the header up to the first layer, and the layer
// scan, on byte-built files.
#include "layout/ds1.h"
#include "layout/layers.h"
#include "file_fixture.h"
#include "support/ds1_bytes.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing_support::Ds1Bytes;

// Each test builds its bytes, opens them through the fixture and calls read_header first, because
// the cell reads and scan_layers start from where it leaves the file. The fixture holds one
// Ds1File, so each pass of a loop reopens that same object. The checks compare both the values and
// the offset left behind.
class Layers : public testing_support::Ds1FileTest {};

TEST_F(Layers, HeaderReadConsumesEveryNameAndStopsAtTheFirstLayer) {
    auto& f = open(
        Ds1Bytes().fields({7, 1, 0, 4, 9, 3}).name("ab").name("").name("c").fields({5, 6, 1, 2}));
    ds1::ds1_header h;
    ds1::read_header(f, h);
    EXPECT_EQ(h.act, 4);
    EXPECT_EQ(h.x2, 9);
    EXPECT_EQ(h.files, 3);
    EXPECT_EQ(h.x3, 5);
    EXPECT_EQ(h.x4, 6);
    // Six fields take 24 bytes, the names 3, 1 and 2 with their closing zeros, and x3 and x4 8;
    // the cells 1 and 2 stay unread.
    EXPECT_EQ(f.current_offset(), 24 + 3 + 1 + 2 + 8);
}

TEST_F(Layers, HeaderReadOfX1ThreeAndEightSkipsTheAbsentFields) {
    for (const std::int64_t x1 : {3, 8}) {
        auto& f = open(Ds1Bytes()
                           .fields({x1, 0, 0})
                           .fields(x1 == 8 ? std::initializer_list<std::int64_t>{4, 1}
                                           : std::initializer_list<std::int64_t>{1})
                           .name("n")
                           .field(77));
        ds1::ds1_header h;
        ds1::read_header(f, h);
        EXPECT_EQ(h.act, x1 == 8 ? 4 : 0) << x1;
        EXPECT_EQ(h.x2, 0) << x1;
        EXPECT_EQ(h.x3, 0) << x1;
        // Reading 77 next proves the header took neither too few nor too many fields: with x1 = 3
        // the 1 is the name count, with x1 = 8 the 4 is act and the 1 the count.
        std::int32_t first_cell = 0;
        f.read_field(first_cell);
        EXPECT_EQ(first_cell, 77) << x1;
    }
}

// 2^31 - 1 names promised by a file that ends at once: every name after the end is empty, and
// the read of the header returns at once, at the end of the file.
TEST_F(Layers, HeaderReadOfCountlessNamesPastTheEndReturnsAtOnce) {
    auto& f = open(Ds1Bytes().fields({7, 0, 0, 0, 0, 2147483647}).raw("ab"));
    ds1::ds1_header h;
    ds1::read_header(f, h);
    EXPECT_EQ(h.files, 2147483647);
    EXPECT_EQ(h.x3, 0);
    // 24 bytes of fields plus "ab", which the end of the file closes as the first name.
    EXPECT_EQ(f.current_offset(), 26);
}

struct ScanCase {
    const char* what;
    std::string layers;
    // As stored in the header, one less than the grid: 1 and 0 make layers of 2 cells, and a width
    // of -1 makes none.
    std::int32_t width, height;
    std::int64_t layer_count;
    // What the cell holder keeps after the scan. A cut cell replaces only its low bytes, so 0x55
    // over 0x11223344 leaves 0x11223355.
    std::int32_t last_cell;
};

TEST_F(Layers, ScanCountsUpToTheLayerOfZerosOrOfTheEnd) {
    const ScanCase cases[] = {
        {"a layer of zeros ends the scan", Ds1Bytes().fields({1, 2, 0, 0, 9, 9}), 1, 0, 2, 0},
        {"the end of the file ends it", Ds1Bytes().fields({1, 2, 3, 4}), 1, 0, 3, 4},
        {"a cell cut short yields a byte: the next layer meets the end",
         Ds1Bytes().fields({0x11223344}).raw("\x55"), 1, 0, 2, 0x11223355},
        {"a layer of no cells", Ds1Bytes().fields({1, 2}), -1, 0, 1, 0},
        {"zeros then a value are not all zeros", Ds1Bytes().fields({0, 5, 0, 0}), 1, 0, 2, 0},
    };
    for (const auto& c : cases) {
        auto& f = open(Ds1Bytes().fields({7, c.width, c.height, 0, 0, 0, 0, 0}).raw(c.layers));
        ds1::ds1_header h;
        ds1::read_header(f, h);
        std::int32_t cell_value = 0;
        std::vector<std::int64_t> progress;
        const std::int64_t count =
            ds1::scan_layers(f, h, cell_value, [&](std::int64_t k) { progress.push_back(k); });
        EXPECT_EQ(count, c.layer_count) << c.what;
        EXPECT_EQ(cell_value, c.last_cell) << c.what;
        // The callback runs once for each layer counted, the one that stops the scan included,
        // with indexes from 0.
        ASSERT_EQ(progress.size(), static_cast<std::size_t>(c.layer_count)) << c.what;
        for (std::size_t k = 0; k < progress.size(); ++k)
            EXPECT_EQ(progress[k], static_cast<std::int64_t>(k)) << c.what;
        // Back at the first layer, with the end of the file forgotten.
        EXPECT_EQ(f.current_offset(), 32) << c.what;
        EXPECT_FALSE(f.ended()) << c.what;
    }
}

} // namespace
