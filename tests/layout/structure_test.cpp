// The structure reader: its scan counts the layers ds1dump counts, whether the cells are read
// one by one or passed over; the header model places the object table where the header says;
// and nothing the file does not hold is shown.
#include "layout/layers.h"
#include "layout/structure.h"
#include "file_fixture.h"
#include "support/ds1_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using testing_support::Ds1Bytes;

// Holds two independent walks over the same bytes: as_dumped() uses the free functions, read()
// drives StructureReader. A test can therefore check one against the other without writing the
// expected counts and offsets by hand.
class Structure : public testing_support::Ds1FileTest {
protected:
    // ds1dump's count and where its object table begins: the header, the scan, then every
    // cell read.
    std::pair<std::int64_t, std::int64_t> as_dumped(const std::string& bytes) {
        auto& f = open(bytes);
        ds1::ds1_header h;
        ds1::read_header(f, h);
        // One variable serves the scan and every later cell read, and it is not reset between
        // layers.
        std::int32_t cell = 0;
        const std::int64_t layers = ds1::scan_layers(f, h, cell, [](std::int64_t) {});
        // The scan yields only a count, so the cells are read again here, layer by layer, to bring
        // the file position to the object table. A count of 0 leaves the position where the scan
        // left it.
        for (std::int64_t k = 0; k < layers; ++k)
            f.read_fields(ds1::layer_cells(h), cell, [](std::int32_t) {});
        const std::int64_t objects = f.current_offset();
        static_cast<void>(f.close());
        return {layers, objects};
    }
    // The reader's scan, with the cells read in rows of `row` (0: passed over).
    ds1::Structure read(const std::string& bytes, std::uint64_t row,
                        std::vector<std::int32_t>* cells = nullptr) {
        auto& f = open(bytes);
        // The reader reports through this struct, so it is declared before the reader and is what
        // the caller gets back once the reader is gone.
        ds1::Structure s;
        ds1::StructureReader r(f, s);
        // No name is read between the two header calls, so read_header_end() has to get past the
        // names by itself before the layers begin.
        r.read_header_start();
        r.read_header_end();
        r.begin_layers(ds1::LayerModel::scan);
        if (row == 0)
            r.pass_layers();
        else
            while (r.next_layer())
                while (r.cells_left() != 0) {
                    // The request is cut to what the layer still has. In a layer of 4 cells, rows
                    // of 3 ask for 3 and then 1, so no request crosses into the next layer.
                    const std::uint64_t want = std::min(row, r.cells_left());
                    // Fewer cells than asked for means that the file ended inside the layer. The
                    // inner loop must be left then, since cells_left() need not have reached 0;
                    // next_layer() decides whether the outer loop goes on.
                    if (r.read_cells(want, [&](std::int32_t v) {
                            if (cells != nullptr)
                                cells->push_back(v);
                        }) < want)
                        break;
                }
        // The result is ignored on purpose: many inputs end before the object table, and the
        // callers look at what was recorded in the structure instead.
        r.begin_objects(ds1::LayerModel::scan);
        r.end();
        static_cast<void>(f.close());
        return s;
    }
};

// x1 = 7 (every field present), a grid of 2 x 2 cells, no names, and x3 = x4 = 0, x2 = 1:
// the header promises 2 layers.
Ds1Bytes head() {
    // The stored width and height are one less than the grid, so 1 and 1 give 2 x 2 cells. Eight
    // fields of 4 bytes make the header 32 bytes long, and a layer takes 16 more; offsets expected
    // further down rest on both numbers.
    return Ds1Bytes().fields({7, 1, 1, 0, 1, 0, 0, 0});
}

TEST_F(Structure, ScanCountsAsTheDumpWhateverTheWayTheCellsAreRead) {
    // With 4 cells to a layer, {1, 2, 3} and one raw byte leave the fourth cell cut, while {1} and
    // two raw bytes cut the second. A stored width of -1 gives a grid of 0 columns, hence layers
    // without cells, where a scan that only waits for the data to run out would not advance.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a layer of 0 ends it", head().fields({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0})},
        {"the end inside a layer", head().fields({1, 2, 3, 4, 5})},
        {"the end right behind a layer", head().fields({1, 2, 3, 4, 5, 6, 7, 8})},
        {"a cut last cell, not 0", head().fields({1, 2, 3}).raw("\x05")},
        {"a cut last cell of 0 bytes", head().fields({0, 0, 0}).raw(std::string(2, '\0'))},
        {"a cut cell inside a layer", head().fields({1}).raw("\x01\x02")},
        {"only 0 to the end", head().fields({0, 0})},
        {"layers of no cells", Ds1Bytes().fields({7, -1, 1, 0, 1, 0, 0, 0, 9, 9})},
        {"the end inside the header", Ds1Bytes().fields({7, 1}).raw("\x01")},
        {"an empty file", std::string()},
        {"a nonzero then zeros", head().fields({0, 0, 0, 3, 0, 0, 0, 0, 1})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto [layers, objects] = as_dumped(bytes);
        // Row 0 takes the pass_layers() path. Rows 1 and 2 divide the 4 cells of a layer evenly;
        // row 3 does not, so its last request is a shorter one.
        for (const std::uint64_t row : {0, 1, 2, 3}) {
            SCOPED_TRACE(row);
            const ds1::Structure s = read(bytes, row);
            EXPECT_TRUE(s.scan_done);
            EXPECT_EQ(s.scan_layers, layers);
            EXPECT_EQ(s.objects_offset_under(ds1::LayerModel::scan), objects);
        }
    }
}

TEST_F(Structure, CellsHandedAreTheWholeFieldsOfEachLayer) {
    std::vector<std::int32_t> cells;
    // Six whole cells fill one layer and half of the next, and the single raw byte starts a
    // seventh. That byte must not reach the callback as a cell, yet the broken second layer still
    // counts.
    const ds1::Structure s = read(head().fields({1, 2, 3, 4, 5, 6}).raw("\x07"), 3, &cells);
    EXPECT_EQ(s.scan_layers, 2);
    EXPECT_EQ(cells, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    // The file ends inside a layer, so there is no room for an object count either: the end is
    // early and the count is absent, which is not the same as a count of 0.
    EXPECT_TRUE(s.ends_early);
    EXPECT_FALSE(s.count_present);
}

TEST_F(Structure, HeaderModelPlacesTheObjectsWhereTheHeaderSays) {
    // Two promised layers, the first all 0 (where the scan stops), then the objects.
    const std::string bytes = head()
                                  .fields({0, 0, 0, 0, 4, 3, 2, 1})
                                  .fields({2, 10, 11, 12, 13, 14, 20, 21, 22, 23})
                                  .raw("\x01");
    auto& f = open(bytes);
    ds1::Structure s;
    ds1::StructureReader r(f, s);
    r.read_header_start();
    r.read_header_end();
    r.begin_layers(ds1::LayerModel::scan);
    r.pass_layers();
    // The scan has stopped after the first layer, at offset 48, while the header puts the table at
    // 64. begin_objects() must move to the place its own model gives and not go on from where the
    // layers were left.
    ASSERT_TRUE(r.begin_objects(ds1::LayerModel::header));
    std::vector<std::int32_t> values;
    // The second object has four of its five fields and one byte of the last, so next_object()
    // must refuse it whole: nothing of 20 to 23 may appear in the values.
    for (ds1::ds1_object o; r.next_object(o);)
        values.insert(values.end(), {o.type, o.param0, o.param1, o.param2, o.param3});
    r.end();
    EXPECT_EQ(s.scan_layers, 1);
    EXPECT_EQ(s.header_layers(), 2);
    // The header takes 32 bytes. The scan counts the all-zero layer it stops at, which adds one
    // layer of 16 bytes; the header model adds both promised layers, 32 bytes.
    EXPECT_EQ(s.objects_offset_under(ds1::LayerModel::scan), 32 + 16);
    EXPECT_EQ(s.objects_offset, 32 + 32);
    // The count is kept as the file states it, 2, apart from the number of objects found complete,
    // 1.
    EXPECT_EQ(s.object_count, 2);
    EXPECT_EQ(values, (std::vector<std::int32_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(s.whole_objects, 1);
    EXPECT_TRUE(s.ends_early);
}

TEST_F(Structure, HeaderLayerCountFollowsX1) {
    struct Case {
        std::int32_t x1, x2, x3, x4, layers;
    };
    // For x1 = 7 the rows fit x2 + 1 + 2 * x3 + x4: 1 + 1 + 4 + 3 = 9. INT32_MAX + 1 is expected
    // to wrap to INT32_MIN, and a negative count is handed back unchanged, so callers must cope
    // with counts below 0.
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

TEST_F(Structure, FieldsAndNamesTheFileDoesNotHoldAreAbsent) {
    // x1 = 3: no act, x2, x3 or x4; two names promised, the file ends inside the second.
    auto& f = open(Ds1Bytes().fields({3, 4, 5, 2}).name("ab").raw("c"));
    ds1::Structure s;
    ds1::StructureReader r(f, s);
    r.read_header_start();
    std::string names;
    // The mark has to be taken before the first name is read, as it is the place the second pass
    // returns to.
    const std::int64_t mark = r.names_mark();
    for (int pass = 0; pass < 2; ++pass) {
        // The 0 goes with the mark: no name had been read at that point. Going back must also take
        // back the count, which is why names_read ends at 2 and not 4 after both passes.
        if (pass == 1)
            r.reposition_names(mark, 0);
        while (r.next_name([&](unsigned char b) { names.push_back(static_cast<char>(b)); }))
            names.push_back('|');
    }
    r.read_header_end();
    // The cut name "c" is delivered like a whole one, and a second pass gives the same result.
    EXPECT_EQ(names, "ab|c|ab|c|");
    EXPECT_EQ(s.names_read, 2);
    // One bit is set for each field the file holds. Since x1 = 3 has no fields behind the names,
    // the header counts as whole although its last name is cut.
    EXPECT_EQ(s.present, 1u << ds1::kX1 | 1u << ds1::kWidth | 1u << ds1::kHeight |
                             1u << ds1::kFiles);
    EXPECT_TRUE(s.header_whole());
    // Stored sizes 4 and 5 mean a grid of 5 x 6 cells.
    EXPECT_EQ(s.layer_cells, 30u);
    r.begin_layers(ds1::LayerModel::header);
    EXPECT_FALSE(r.next_layer());
    EXPECT_FALSE(r.begin_objects(ds1::LayerModel::header));
    r.end();
    EXPECT_FALSE(s.count_present);
    EXPECT_TRUE(s.ends_early);

    // A cut x1 leaves every field absent.
    auto& g = open(std::string("\x07\x00", 2));
    ds1::Structure t;
    ds1::StructureReader q(g, t);
    q.read_header_start();
    q.read_header_end();
    EXPECT_EQ(t.present, 0u);
    // The byte 7 was in the file, but a field cut short must not leak into the header: x1 stays 0.
    // The offset is -1 because no place can be worked out from an absent header.
    EXPECT_EQ(t.header.x1, 0);
    EXPECT_FALSE(t.header_whole());
    EXPECT_EQ(t.objects_offset_under(ds1::LayerModel::header), -1);
}

TEST_F(Structure, NamesReadInPiecesAreTheNamesWhole) {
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
        // The names read whole by next_name() serve as the reference for every piece size below.
        std::vector<std::string> want;
        {
            auto& f = open(bytes);
            ds1::Structure s;
            ds1::StructureReader r(f, s);
            r.read_header_start();
            std::string name;
            while (r.next_name([&](unsigned char b) { name.push_back(static_cast<char>(b)); })) {
                want.push_back(name);
                name.clear();
            }
            static_cast<void>(f.close());
        }
        // Guards the comparison: two empty lists would agree without proving anything.
        ASSERT_FALSE(want.empty());
        // Sizes 1 to 3 split the longer names, and a size equal to a name's length, such as 3 for
        // "abc", fills a piece just before the terminator. 255 takes each of these names in one
        // piece.
        for (const std::size_t piece : {1, 2, 3, 255}) {
            SCOPED_TRACE(piece);
            auto& f = open(bytes);
            ds1::Structure s;
            ds1::StructureReader r(f, s);
            r.read_header_start();
            std::vector<std::string> got;
            while (r.begin_name()) {
                got.emplace_back();
                int pieces = 0;
                // name_piece() returns true once the name is finished. The limit of 1000 turns a
                // reader that makes no progress into a failure instead of an endless loop.
                while (!r.name_piece(piece, [&](unsigned char b) {
                    got.back().push_back(static_cast<char>(b));
                }))
                    ASSERT_LT(++pieces, 1000);
            }
            r.read_header_end();
            EXPECT_EQ(got, want);
            // A name read in many pieces counts once, and read_header_end() must not count it
            // again.
            EXPECT_EQ(s.names_read, static_cast<std::int64_t>(want.size()));
            static_cast<void>(f.close());
        }
    }
}

TEST_F(Structure, ARestartedLayerIsReadAgainAlike) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"two layers and a layer of 0", head().fields({1, 2, 3, 4, 0, 0, 5, 0, 0, 0, 0, 0, 0})},
        {"the end inside a layer", head().fields({1, 2, 3, 4, 5})},
        {"a cut cell first in a layer", head().fields({1, 2, 3, 0x100}).raw(std::string(1, '\0'))},
        {"zeros to a cut cell", head().fields({0, 0}).raw(std::string(2, '\0'))},
    };
    // The scan's verdict on a layer depends on the cells it has seen, so rereading must neither
    // count a layer twice nor change where the scan stops.
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const auto [layers, objects] = as_dumped(bytes);
        for (const auto model : {ds1::LayerModel::scan, ds1::LayerModel::header}) {
            SCOPED_TRACE(ds1::layer_model_name(model));
            auto& f = open(bytes);
            ds1::Structure s;
            ds1::StructureReader r(f, s);
            r.read_header_start();
            r.read_header_end();
            r.begin_layers(model);
            while (r.next_layer()) {
                // The first pass stops after one cell; the second reads the layer whole.
                std::vector<std::int32_t> first, again;
                // This can hand over nothing: when the first cell of the layer is cut, there is no
                // whole cell, and the first list stays empty.
                r.read_cells(1, [&](std::int32_t v) { first.push_back(v); });
                r.restart_layer();
                EXPECT_EQ(r.cells_left(), s.layer_cells);
                r.read_cells(r.cells_left(), [&](std::int32_t v) { again.push_back(v); });
                // Has to be an ASSERT and come first, because std::equal() is given no end for the
                // second range and would run past it if that were shorter.
                ASSERT_LE(first.size(), again.size());
                EXPECT_TRUE(std::equal(first.begin(), first.end(), again.begin()));
                // The first restart came from the middle of the layer, this one comes after all
                // its cells were requested. Both must lead back to the same start.
                r.restart_layer();
                std::vector<std::int32_t> third;
                r.read_cells(r.cells_left(), [&](std::int32_t v) { third.push_back(v); });
                EXPECT_EQ(third, again);
            }
            // Only the scan is comparable with as_dumped(); the header model takes its number of
            // layers from the header fields.
            if (model == ds1::LayerModel::scan) {
                EXPECT_EQ(s.scan_layers, layers);
                EXPECT_EQ(s.objects_offset_under(model), objects);
            }
            static_cast<void>(f.close());
        }
    }
}

TEST_F(Structure, HugePromisesCostNothing) {
    // 2^31 - 1 names and layers of 2^62 cells in a file of 26 bytes.
    auto& f = open(Ds1Bytes().fields({7, INT32_MAX - 1, INT32_MAX - 1, 0, INT32_MAX, INT32_MAX})
                       .name("x"));
    // Six fields and the name "x" with its terminator make up the 26 bytes, so x3 and x4 are
    // missing. Work must be bounded by what the file holds, not by the numbers in it.
    ds1::Structure s;
    ds1::StructureReader r(f, s);
    r.read_header_start();
    r.read_header_end();
    EXPECT_EQ(s.names_read, 1);
    // The first factor is made 64 bits wide so that the product is not computed in int, where it
    // would overflow. The grid side is INT32_MAX, one more than the stored value.
    EXPECT_EQ(s.layer_cells, std::uint64_t{INT32_MAX} * INT32_MAX);
    r.begin_layers(ds1::LayerModel::header);
    std::int64_t layers = 0;
    while (r.next_layer())
        ++layers;
    EXPECT_EQ(layers, 0); // the header is not whole: it promises no layer
    EXPECT_FALSE(r.begin_objects(ds1::LayerModel::header));
    r.end();
    EXPECT_TRUE(s.ends_early);
}

} // namespace
