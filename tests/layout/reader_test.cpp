// The one reader of the format on byte-built files: the header and the names under both rules
// of what lies past the end, the layer scan, where each layer model places the object table and
// which one the automatic model takes, and the cells and objects handed on.
#include "layout/reader.h"
#include "file_fixture.h"
#include "support/ds1_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::Ds1Bytes;

class Reader : public testing_support::Ds1FileTest {
protected:
    // The header and names read, then the scan, with the cells read afterwards in rows of
    // `row` under the scan model (0: passed over).
    ds1::Structure scanned(const std::string& bytes, std::uint64_t row = 0,
                           std::vector<std::int32_t>* cells = nullptr) {
        auto& f = open(bytes);
        ds1::Structure s;
        ds1::Reader r(f, s);
        r.read_header_start();
        r.read_header_end();
        r.scan([](std::int64_t k) {
            // A scan that does not stop fails here rather than running on forever.
            if (k > 1000)
                throw std::runtime_error("the scan does not stop");
        });
        r.begin_layers(ds1::LayerModel::scan);
        while (r.next_layer())
            while (row != 0 && r.cells_left() != 0) {
                const std::uint64_t want = std::min(row, r.cells_left());
                if (r.read_cells(want, [&](std::int32_t v) {
                        if (cells != nullptr)
                            cells->push_back(v);
                    }) < want)
                    break;
            }
        r.begin_objects();
        r.end();
        static_cast<void>(f.close());
        return s;
    }
    // The header, names and survey of a file, and the layers begun under a model.
    ds1::Structure surveyed(const std::string& bytes,
                            ds1::LayerModel model = ds1::LayerModel::automatic) {
        auto& f = open(bytes);
        ds1::Structure s;
        ds1::Reader r(f, s);
        r.read_header_start();
        r.read_header_end();
        r.survey();
        r.begin_layers(model);
        r.begin_objects();
        for (ds1::ds1_object o; r.next_object(o);) {
        }
        r.end();
        static_cast<void>(f.close());
        return s;
    }
};

// x1 = 7 (every field present), a grid of 2 x 2 cells, no names, and x3 = x4 = 0, x2 = 1:
// the header promises 2 layers.
Ds1Bytes head() {
    return Ds1Bytes().fields({7, 1, 1, 0, 1, 0, 0, 0});
}

TEST_F(Reader, HeaderReadConsumesEveryNameAndStopsAtTheFirstLayer) {
    for (const auto rule : {ds1::PastEnd::absent, ds1::PastEnd::holders}) {
        auto& f = open(Ds1Bytes()
                           .fields({7, 1, 0, 4, 9, 3})
                           .name("ab")
                           .name("")
                           .name("c")
                           .fields({5, 6, 1, 2}));
        ds1::Structure s;
        ds1::Reader r(f, s, rule);
        r.read_header_start();
        std::string names;
        EXPECT_TRUE(r.next_name([&](unsigned char b) { names.push_back(static_cast<char>(b)); }));
        r.read_header_end();
        EXPECT_EQ(names, "ab");
        EXPECT_EQ(s.header.act, 4);
        EXPECT_EQ(s.header.x2, 9);
        EXPECT_EQ(s.names_read, 3);
        EXPECT_EQ(s.header.x3, 5);
        EXPECT_EQ(s.header.x4, 6);
        EXPECT_EQ(s.layers_offset, 24 + 3 + 1 + 2 + 8);
        EXPECT_TRUE(s.header_whole());
    }
}

TEST_F(Reader, X1ThreeAndEightLeaveOutTheirFields) {
    for (const std::int64_t x1 : {3, 8}) {
        auto& f = open(Ds1Bytes()
                           .fields({x1, 0, 0})
                           .fields(x1 == 8 ? std::initializer_list<std::int64_t>{4, 1}
                                           : std::initializer_list<std::int64_t>{1})
                           .name("n")
                           .fields({77, 0}));
        ds1::Structure s;
        ds1::Reader r(f, s);
        r.read_header_start();
        r.read_header_end();
        EXPECT_EQ(s.header.act, x1 == 8 ? 4 : 0) << x1;
        EXPECT_EQ(s.has(ds1::kAct), x1 == 8) << x1;
        EXPECT_FALSE(s.has(ds1::kX2) || s.has(ds1::kX3) || s.has(ds1::kX4)) << x1;
        EXPECT_EQ(s.header_layers(), 6) << x1;
        r.begin_layers(ds1::LayerModel::header);
        ASSERT_TRUE(r.next_layer()) << x1;
        std::vector<std::int32_t> cells;
        r.read_cells(1, [&](std::int32_t v) { cells.push_back(v); });
        EXPECT_EQ(cells, std::vector<std::int32_t>{77}) << x1;
    }
}

// The layer scan counts up to and including the first layer of zeros or of the end, whether
// the cells are then read one by one or passed over. One-cell layers that end after a cell
// that is not 0 stop at the end, where a read yields nothing.
TEST_F(Reader, ScanCountsUpToTheLayerOfZerosOrOfTheEnd) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t layers;
        std::int64_t objects_offset;
    };
    const Case cases[] = {
        {"a layer of 0 ends it", head().fields({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0}), 2, 64},
        {"the end inside a layer", head().fields({1, 2, 3, 4, 5}), 2, 52},
        {"the end right behind a layer", head().fields({1, 2, 3, 4, 5, 6, 7, 8}), 3, 64},
        {"a cut last cell, not 0", head().fields({1, 2, 3}).raw("\x05"), 2, 45},
        {"a cut last cell of 0 bytes", head().fields({0, 0, 0}).raw(std::string(2, '\0')), 1, 46},
        {"a cut cell inside a layer", head().fields({1}).raw("\x01\x02"), 1, 38},
        {"only 0 to the end", head().fields({0, 0}), 1, 40},
        {"layers of no cells", Ds1Bytes().fields({7, -1, 1, 0, 1, 0, 0, 0, 9, 9}), 1, 32},
        {"the end inside the header", Ds1Bytes().fields({7, 1}).raw("\x01"), 1, 9},
        {"an empty file", std::string(), 1, 0},
        {"a value then zeros", head().fields({0, 0, 0, 3, 0, 0, 0, 0, 1}), 2, 64},
        {"one-cell layers ending after a value", Ds1Bytes().fields({7, 0, 0, 0, 1, 0, 0, 0, 5}),
         2, 36},
        {"one-cell layers ending after values", Ds1Bytes().fields({7, 0, 0, 0, 1, 0, 0, 0, 5, 6}),
         3, 40},
        {"one-cell layers ending in a cut value",
         Ds1Bytes().fields({7, 0, 0, 0, 1, 0, 0, 0, 5}).raw("\x06"), 3, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::uint64_t row : {0, 1, 2, 3}) {
            SCOPED_TRACE(row);
            const ds1::Structure s = scanned(c.bytes, row);
            EXPECT_TRUE(s.scan_done);
            EXPECT_EQ(s.scan_layers, c.layers);
            EXPECT_EQ(s.objects_offset, c.objects_offset);
        }
    }
}

TEST_F(Reader, CellsHandedAreTheWholeFieldsOfEachLayer) {
    std::vector<std::int32_t> cells;
    const ds1::Structure s = scanned(head().fields({1, 2, 3, 4, 5, 6}).raw("\x07"), 3, &cells);
    EXPECT_EQ(s.scan_layers, 2);
    EXPECT_EQ(cells, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(s.ends_early);
    EXPECT_FALSE(s.count_present);
}

// Under the holders' rule every cell is handed: past the end of the file with what the last
// read left in the cells' holder, a cut field's bytes over the value before it; the object
// count goes to the same holder, the objects to their own.
TEST_F(Reader, HoldersHandEveryCellAndObject) {
    auto& f = open(head().fields({1, 0x11223344}).raw("\xAA"));
    ds1::Structure s;
    ds1::Reader r(f, s, ds1::PastEnd::holders);
    r.read_header_start();
    r.read_header_end();
    r.scan();
    EXPECT_EQ(s.scan_layers, 1);
    r.begin_layers(ds1::LayerModel::header);
    std::vector<std::int32_t> cells;
    std::vector<std::int64_t> offsets;
    while (r.next_layer()) {
        offsets.push_back(r.layer_offset());
        EXPECT_EQ(r.read_cells(4, [&](std::int32_t v) { cells.push_back(v); }), 4u);
    }
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{32, 41}));
    EXPECT_EQ(cells, (std::vector<std::int32_t>{1, 0x11223344, 0x112233AA, 0x112233AA,
                                                0x112233AA, 0x112233AA, 0x112233AA, 0x112233AA}));
    EXPECT_TRUE(r.begin_objects());
    EXPECT_EQ(s.objects_offset, 41);
    EXPECT_EQ(s.object_count, 0x112233AA);
    ds1::ds1_object o;
    EXPECT_TRUE(r.next_object(o));
    EXPECT_EQ(ds1::object_values(o), (std::array<std::int32_t, 5>{0, 0, 0, 0, 0}));
}

// The header model's layers under the holders' rule are passed over without reading: their
// offsets are where the reads would stand, the size once past the end, and the holder what the
// reads of every cell would have left, as the table of ds1scan shows it.
TEST_F(Reader, HoldersPassOverLayersAsIfEachCellWereRead) {
    // 2 x 40 cells, the header promising 20 layers (x3 = 9, x2 = 1); two layers and a half.
    Ds1Bytes bytes = Ds1Bytes().fields({7, 39, 1, 0, 1, 0, 9, 0});
    for (int i = 0; i < 200; ++i)
        bytes.field(i + 1);
    auto& f = open(bytes);
    ds1::Structure s;
    ds1::Reader r(f, s, ds1::PastEnd::holders);
    r.read_header_start();
    r.read_header_end();
    EXPECT_EQ(s.header_layers(), 20);
    r.begin_layers(ds1::LayerModel::header, 12);
    std::vector<std::int64_t> offsets;
    while (r.next_layer())
        offsets.push_back(r.layer_offset());
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{32, 352, 672, 832, 832, 832, 832, 832, 832,
                                                  832, 832, 832}));
    r.begin_objects();
    EXPECT_EQ(s.objects_offset, 832);
    EXPECT_EQ(s.object_count, 200);
}

TEST_F(Reader, HeaderLayerCountFollowsX1) {
    struct Case {
        std::int32_t x1, x2, x3, x4, layers;
    };
    for (const Case c : {Case{7, 1, 2, 3, 9}, Case{3, 1, 2, 3, 6}, Case{8, 1, 2, 3, 6},
                         Case{12, 1, 2, 3, 5}, Case{7, INT32_MAX, 0, 0, INT32_MIN},
                         Case{7, -1, 0, -1, -1}}) {
        ds1::ds1_header h;
        h.x1 = c.x1;
        h.x2 = c.x2;
        h.x3 = c.x3;
        h.x4 = c.x4;
        EXPECT_EQ(ds1::header_layer_count(h), c.layers) << c.x1;
    }
}

// Where each model places the object table, what is left after it, and the model that the
// automatic one takes.
TEST_F(Reader, TheAutomaticModelTakesTheOneThatAccountsForTheBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        ds1::LayerModel taken;
        std::int64_t header_after, scan_after, objects;
    };
    const Case cases[] = {
        {"both account for it: the header's", head().fields({1, 2, 3, 4, 0, 0, 0, 0, 0}),
         ds1::LayerModel::header, 0, 0, 0},
        {"the header's layers run into the zeros the scan stops at",
         head().fields({1, 2, 3, 4, 0, 0, 0, 0, 1, 9, 9, 9, 9, 9}), ds1::LayerModel::header, 0,
         0, 1},
        {"the header promises 2, the file holds 1 and a table",
         head().fields({0, 0, 0, 0, 1, 5, 6, 7, 8, 9}), ds1::LayerModel::scan, -156, 0, 1},
        {"only the header's table fits, with bytes after it",
         head().fields({1, 2, 3, 4, 5, 6, 7, 8, 0}).raw("xyz"), ds1::LayerModel::header, 3, -13,
         0},
        {"neither fits: cut inside the header's table",
         head().fields({1, 2, 3, 4, 5, 6, 7, 8, 2, 1}), ds1::LayerModel::header, -36, -12, 0},
        {"a header cut short: the scan", Ds1Bytes().fields({7, 1, 1, 0, 1}), ds1::LayerModel::scan,
         0, -20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ds1::Structure s = surveyed(c.bytes);
        EXPECT_EQ(s.model, c.taken);
        if (s.by_header.known) {
            EXPECT_EQ(s.by_header.bytes_after, c.header_after);
        }
        EXPECT_EQ(s.by_scan.bytes_after, c.scan_after);
        EXPECT_EQ(s.whole_objects, c.objects);
        EXPECT_EQ(ds1::choose_model(s.by_header, s.by_scan), c.taken);
    }
}

TEST_F(Reader, HeaderModelPlacesTheObjectsWhereTheHeaderSays) {
    // Two promised layers, the first all 0 (where the scan stops), then the objects.
    const std::string bytes = head()
                                  .fields({0, 0, 0, 0, 4, 3, 2, 1})
                                  .fields({2, 10, 11, 12, 13, 14, 20, 21, 22, 23})
                                  .raw("\x01");
    auto& f = open(bytes);
    ds1::Structure s;
    ds1::Reader r(f, s);
    r.read_header_start();
    r.read_header_end();
    r.survey();
    r.begin_layers(ds1::LayerModel::header);
    ASSERT_TRUE(r.begin_objects());
    std::vector<std::int32_t> values;
    for (ds1::ds1_object o; r.next_object(o);) {
        const auto v = ds1::object_values(o);
        values.insert(values.end(), v.begin(), v.end());
    }
    r.end();
    EXPECT_EQ(s.scan_layers, 1);
    EXPECT_EQ(s.header_layers(), 2);
    EXPECT_EQ(s.by_scan.objects_offset, 32 + 16);
    EXPECT_EQ(s.objects_offset, 32 + 32);
    EXPECT_EQ(s.object_count, 2);
    EXPECT_EQ(values, (std::vector<std::int32_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(s.whole_objects, 1);
    EXPECT_TRUE(s.ends_early);
    EXPECT_EQ(s.by_header.bytes_after, -3);
}

TEST_F(Reader, FieldsAndNamesTheFileDoesNotHoldAreAbsent) {
    // x1 = 3: no act, x2, x3 or x4; two names promised, the file ends inside the second.
    auto& f = open(Ds1Bytes().fields({3, 4, 5, 2}).name("ab").raw("c"));
    ds1::Structure s;
    ds1::Reader r(f, s);
    r.read_header_start();
    std::string names;
    const std::int64_t mark = r.names_mark();
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            r.reposition_names(mark, 0);
        while (r.next_name([&](unsigned char b) { names.push_back(static_cast<char>(b)); }))
            names.push_back('|');
    }
    r.read_header_end();
    EXPECT_EQ(names, "ab|c|ab|c|");
    EXPECT_EQ(s.names_read, 2);
    EXPECT_EQ(s.present, 1u << ds1::kX1 | 1u << ds1::kWidth | 1u << ds1::kHeight |
                             1u << ds1::kFiles);
    EXPECT_TRUE(s.header_whole());
    EXPECT_EQ(s.layer_cells, 30u);
    r.begin_layers(ds1::LayerModel::header);
    EXPECT_FALSE(r.next_layer());
    EXPECT_FALSE(r.begin_objects());
    r.end();
    EXPECT_FALSE(s.count_present);
    EXPECT_TRUE(s.ends_early);

    // A cut x1 leaves every field absent; under the holders' rule it keeps the bytes it got.
    for (const auto rule : {ds1::PastEnd::absent, ds1::PastEnd::holders}) {
        auto& g = open(std::string("\x07\x00", 2));
        ds1::Structure t;
        ds1::Reader q(g, t, rule);
        q.read_header_start();
        q.read_header_end();
        EXPECT_EQ(t.present, 0u);
        EXPECT_EQ(t.header.x1, rule == ds1::PastEnd::holders ? 7 : 0);
        EXPECT_FALSE(t.header_whole());
    }
}

TEST_F(Reader, NamesReadInPiecesAreTheNamesWhole) {
    // x1 = 3, and names promised: the last one cut by the end of the file where it is.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"names of 0 to 4 bytes", Ds1Bytes().fields({3, 0, 0, 5}).name("").name("a").name("ab")
                                      .name("abc").name("abcd").field(9)},
        {"bytes of 0x80 and above", Ds1Bytes().fields({3, 0, 0, 1}).name("\x80\xff\x01")},
        {"a name cut by the end", Ds1Bytes().fields({3, 0, 0, 3}).name("xy").raw("zzz")},
        {"more names promised than held", Ds1Bytes().fields({3, 0, 0, 1000}).name("q")},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        std::vector<std::string> want;
        {
            auto& f = open(bytes);
            ds1::Structure s;
            ds1::Reader r(f, s);
            r.read_header_start();
            std::string name;
            while (r.next_name([&](unsigned char b) { name.push_back(static_cast<char>(b)); })) {
                want.push_back(name);
                name.clear();
            }
            static_cast<void>(f.close());
        }
        ASSERT_FALSE(want.empty());
        for (const std::size_t piece : {1, 2, 3, 255}) {
            SCOPED_TRACE(piece);
            auto& f = open(bytes);
            ds1::Structure s;
            ds1::Reader r(f, s);
            r.read_header_start();
            std::vector<std::string> got;
            while (r.begin_name()) {
                got.emplace_back();
                int pieces = 0;
                while (!r.name_piece(piece, [&](unsigned char b) {
                    got.back().push_back(static_cast<char>(b));
                }))
                    ASSERT_LT(++pieces, 1000);
            }
            r.read_header_end();
            EXPECT_EQ(got, want);
            EXPECT_EQ(s.names_read, static_cast<std::int64_t>(want.size()));
            static_cast<void>(f.close());
        }
    }
}

TEST_F(Reader, ARestartedLayerIsReadAgainAlike) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"two layers and a layer of 0", head().fields({1, 2, 3, 4, 0, 0, 5, 0, 0, 0, 0, 0, 0})},
        {"the end inside a layer", head().fields({1, 2, 3, 4, 5})},
        {"a cut cell first in a layer", head().fields({1, 2, 3, 0x100}).raw(std::string(1, '\0'))},
        {"zeros to a cut cell", head().fields({0, 0}).raw(std::string(2, '\0'))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        for (const auto model : {ds1::LayerModel::scan, ds1::LayerModel::header}) {
            SCOPED_TRACE(ds1::layer_model_name(model));
            auto& f = open(bytes);
            ds1::Structure s;
            ds1::Reader r(f, s);
            r.read_header_start();
            r.read_header_end();
            r.scan();
            r.begin_layers(model);
            while (r.next_layer()) {
                // The first pass stops after one cell; the second reads the layer whole.
                std::vector<std::int32_t> first, again;
                r.read_cells(1, [&](std::int32_t v) { first.push_back(v); });
                r.restart_layer();
                EXPECT_EQ(r.cells_left(), s.layer_cells);
                r.read_cells(r.cells_left(), [&](std::int32_t v) { again.push_back(v); });
                ASSERT_LE(first.size(), again.size());
                EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin()));
                r.restart_layer();
                std::vector<std::int32_t> third;
                r.read_cells(r.cells_left(), [&](std::int32_t v) { third.push_back(v); });
                EXPECT_EQ(third, again);
            }
            static_cast<void>(f.close());
        }
    }
}

TEST_F(Reader, HugePromisesCostNothing) {
    // 2^31 - 1 names and layers of 2^62 cells in a file of 26 bytes.
    auto& f = open(Ds1Bytes().fields({7, INT32_MAX - 1, INT32_MAX - 1, 0, INT32_MAX, INT32_MAX})
                       .name("x"));
    ds1::Structure s;
    ds1::Reader r(f, s);
    r.read_header_start();
    r.read_header_end();
    EXPECT_EQ(s.names_read, 1);
    EXPECT_EQ(s.layer_cells, std::uint64_t{INT32_MAX} * INT32_MAX);
    r.survey();
    r.begin_layers(ds1::LayerModel::automatic);
    EXPECT_EQ(s.model, ds1::LayerModel::scan); // the header is not whole
    std::int64_t layers = 0;
    while (r.next_layer())
        ++layers;
    EXPECT_EQ(layers, 0); // none begins before the end
    EXPECT_EQ(s.scan_layers, 1);
    EXPECT_FALSE(r.begin_objects());
    r.end();
    EXPECT_TRUE(s.ends_early);
}

} // namespace
