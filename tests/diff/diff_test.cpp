// ds1diff run as a process on pairs of files built in the test: its whole output in both
// formats, in the host's line ends, its status, the pictures of a change decoded pixel by
// pixel, and what it does with files that cannot be compared.
#include "png/documented_colour.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/png_reader.h"
#include "support/process.h"
#include "support/worked_example.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Ds1Bytes;
using testing_support::host_text;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// A map of every header field (x1 = 7), built field by field. By default: a grid of 3 x 2
// cells, x2 = 1 and x3 = x4 = 0, so the header promises 2 layers; one name "ab"; the layers
// begin at 0x23 and 0x3B, the object table at 0x53, and the one object ends the file at 0x6B.
// The header's table ends exactly at the end, so the automatic model takes the header's; the
// scan, whose layers are all not 0, would run on past the end.
struct Map {
    std::int32_t x1 = 7, width = 2, height = 1, act = 0, x2 = 1;
    std::vector<std::string> names = {"ab"};
    std::int32_t x3 = 0, x4 = 0;
    std::vector<std::vector<std::int32_t>> layers = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    std::int32_t count = 1;
    std::vector<std::vector<std::int32_t>> objects = {{1, 2, 3, 4, 5}};
    // The bytes kept of the file; all of them by default.
    std::size_t cut = std::string::npos;

    std::string bytes() const {
        Ds1Bytes b;
        b.fields({x1, width, height, act, x2, static_cast<std::int64_t>(names.size())});
        for (const auto& n : names)
            b.name(n);
        b.fields({x3, x4});
        for (const auto& layer : layers)
            for (const auto v : layer)
                b.field(v);
        b.field(count);
        for (const auto& o : objects)
            for (const auto v : o)
                b.field(v);
        return b.bytes().substr(0, cut);
    }
};

template <class Change> Map map_with(Change change) {
    Map m;
    change(m);
    return m;
}

// The first lines of a comparison of a.ds1 with b.ds1 that differ: the one that names the
// files, and, before the first line about the layers or the objects, the one of the models.
const std::string kFiles = "files: \"a.ds1\" -> \"b.ds1\"\n";
const std::string kFilesJson = R"({"part":"files","a":"a.ds1","b":"b.ds1"})"
                               "\n";
const std::string kHeaderModel = "layers: header model\n";
const std::string kHeaderModelJson = R"({"part":"layers","a":"header","b":"header"})"
                                     "\n";

class Diff : public ::testing::Test {
protected:
    RunResult compare(const std::string& a, const std::string& b,
                      std::vector<std::string> args = {}, RunOptions options = {}) {
        dir_.write("a.ds1", a);
        dir_.write("b.ds1", b);
        args.insert(args.end(), {"a.ds1", "b.ds1"});
        options.cwd = dir_.path().string();
        return run(DS1DIFF, args, options);
    }
    TempDir dir_;
};

struct PairCase {
    const char* what;
    Map a, b;
    std::vector<std::string> options;
    std::string text;
    std::string jsonl;
};

// Each pair, compared in full in both formats: the status is 1 exactly when there is output.
TEST_F(Diff, PairsComparedPartByPart) {
    // A layer of 0 behind layer 0, then no object. With x2 = 1 the header promises these two
    // layers and its table (the count 0 at 0x53) ends the file: the header accounts for the
    // bytes. With x2 = 2 it promises a third layer, which the file does not hold, while the
    // scan stops at the layer of 0 and places the same table: the scan accounts for them.
    const auto zero_layer = [](std::int32_t x2) {
        return map_with([x2](Map& m) {
            m.x2 = x2;
            m.layers = {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}};
            m.count = 0;
            m.objects = {};
        });
    };
    const std::vector<PairCase> cases = {
        {"the same bytes", Map{}, Map{}, {}, "", ""},
        {"one header field changed: no line of the models, as nothing about the layers differs",
         Map{},
         map_with([](Map& m) { m.act = 5; }),
         {},
         kFiles + "act: 0 -> 5\n",
         kFilesJson + R"({"part":"header","field":"act","a":0,"b":5})"
                      "\n"},
        {"a name longer by one byte: nothing after it misaligned",
         Map{},
         map_with([](Map& m) { m.names = {"abc"}; }),
         {},
         kFiles + "name 0: \"ab\" -> \"abc\"\n",
         kFilesJson + R"({"part":"name","index":0,"a":"ab","b":"abc"})"
                      "\n"},
        {"a name added at the end, of bytes that need escaping",
         Map{},
         map_with([](Map& m) { m.names.push_back("\"\\\x01\xe9~"); }),
         {},
         // 0xE9 would begin a sequence of three bytes, and "~" cannot go on with it.
         kFiles + "files: 1 -> 2\n" + R"(name 1: absent -> "\"\\%01%E9~")" + "\n",
         kFilesJson + R"({"part":"header","field":"files","a":1,"b":2})"
                      "\n"
                      R"({"part":"name","index":1,"a":null,"b":"\"\\%01%E9~"})"
                      "\n"},
        {"a UTF-8 name kept as it is, a Latin-1 one escaped byte by byte",
         Map{},
         // "a" and e acute in UTF-8 (C3 A9); "ab" and e acute in Latin-1 (E9), which ends the
         // name before a sequence could go on.
         map_with([](Map& m) { m.names = {"a\xC3\xA9", "ab\xE9"}; }),
         {},
         kFiles + "files: 1 -> 2\nname 0: \"ab\" -> \"a\xC3\xA9\"\nname 1: absent -> \"ab%E9\"\n",
         kFilesJson + R"({"part":"header","field":"files","a":1,"b":2})"
                      "\n"
                      "{\"part\":\"name\",\"index\":0,\"a\":\"ab\",\"b\":\"a\xC3\xA9\"}\n"
                      R"({"part":"name","index":1,"a":null,"b":"ab%E9"})"
                      "\n"},
        {"a layer cell changed",
         Map{},
         map_with([](Map& m) { m.layers[1][4] = 0x1F; }),
         {},
         kFiles + kHeaderModel +
             "layer 1 (at 0000003B, 0000003B): 1 of 6 cells changed, within (1, 1) to (1, 1)\n"
             "layer 1 (1, 1): 0000000B -> 0000001F\n",
         kFilesJson + kHeaderModelJson +
             R"({"part":"cell","layer":1,"column":1,"row":1,"a":11,"b":31})"
             "\n"},
        {"a layer added: the object tables at different offsets are the same",
         Map{},
         map_with([](Map& m) {
             m.x2 = 2;
             m.layers.push_back({13, 14, 15, 16, 17, 18});
         }),
         {},
         kFiles + "x2: 1 -> 2\n" + kHeaderModel + "layer 2 (at 00000053): in B only\n",
         kFilesJson + R"({"part":"header","field":"x2","a":1,"b":2})"
                      "\n" +
             kHeaderModelJson +
             R"({"part":"layer","layer":2,"a_offset":null,"b_offset":83})"
             "\n"},
        {"grids of different sizes: the shared cells compared",
         Map{},
         map_with([](Map& m) {
             m.width = 3;
             m.layers = {{1, 2, 3, 99, 4, 5, 7, 99}, {7, 8, 9, 99, 10, 11, 12, 99}};
         }),
         {},
         kFiles + "width: 2 -> 3\n"
                  "grid: 3 x 2 -> 4 x 2 cells, the 3 x 2 at the top left compared\n" +
             kHeaderModel +
             "layer 0 (at 00000023, 00000023): 1 of 6 cells changed, within (2, 1) to (2, 1)\n"
             "layer 0 (2, 1): 00000006 -> 00000007\n",
         kFilesJson + R"({"part":"header","field":"width","a":2,"b":3})"
                      "\n"
                      R"({"part":"grid","a_columns":3,"a_rows":2,"b_columns":4,"b_rows":2})"
                      "\n" +
             kHeaderModelJson +
             R"({"part":"cell","layer":0,"column":2,"row":1,"a":6,"b":7})"
             "\n"},
        {"an object added",
         Map{},
         map_with([](Map& m) {
             m.count = 2;
             m.objects.push_back({6, 7, 8, 9, 10});
         }),
         {},
         kFiles + kHeaderModel +
             "objects (at 00000053, 00000053): 1 -> 2\n"
             "object 1: absent -> 00000006 00000007 00000008 00000009 0000000A\n",
         kFilesJson + kHeaderModelJson +
             R"({"part":"object_count","a":1,"b":2})"
             "\n"
             R"({"part":"object","index":1,"a":null,"b":[6,7,8,9,10]})"
             "\n"},
        {"an object field changed",
         Map{},
         map_with([](Map& m) { m.objects[0][2] = 0x30; }),
         {},
         kFiles + kHeaderModel +
             "objects (at 00000053, 00000053): 1\nobject 0 param1: 00000003 -> 00000030\n",
         kFilesJson + kHeaderModelJson +
             R"({"part":"object","index":0,"field":"param1","a":3,"b":48})"
             "\n"},
        // Neither file holds its table whole under either model, and both hold the header:
        // the header's model for both.
        {"both files cut inside the same layer",
         map_with([](Map& m) { m.cut = 0x3B + 8; }),
         map_with([](Map& m) { m.cut = 0x3B + 22; }),
         {},
         kFiles + kHeaderModel +
             "layer 1 (at 0000003B, 0000003B): 0 of 2 cells changed; 3 cells from (2, 0) on in "
             "B only\n",
         kFilesJson + kHeaderModelJson +
             R"({"part":"cells","layer":1,"column":2,"row":0,"count":3,"only_in":"b"})"
             "\n"},
        // A ends inside its name: the header's model cannot place A's table, the scan's places
        // it at the end of the file (0x19), where A holds no count.
        {"files cut in different sections: A by the scan, B by the header",
         map_with([](Map& m) { m.cut = 25; }),
         Map{},
         {},
         kFiles + "name 0: \"a\" -> \"ab\"\nx3: absent -> 0\nx4: absent -> 0\n"
                  "layers: scan model -> header model\n"
                  "layer 0 (at 00000023): in B only\nlayer 1 (at 0000003B): in B only\n"
                  "objects (at 00000019, 00000053): absent -> 1\n"
                  "object 0: absent -> 00000001 00000002 00000003 00000004 00000005\n",
         kFilesJson + R"({"part":"name","index":0,"a":"a","b":"ab"})"
                      "\n"
                      R"({"part":"header","field":"x3","a":null,"b":0})"
                      "\n"
                      R"({"part":"header","field":"x4","a":null,"b":0})"
                      "\n"
                      R"({"part":"layers","a":"scan","b":"header"})"
                      "\n"
                      R"({"part":"layer","layer":0,"a_offset":null,"b_offset":35})"
                      "\n"
                      R"({"part":"layer","layer":1,"a_offset":null,"b_offset":59})"
                      "\n"
                      R"({"part":"object_count","a":null,"b":1})"
                      "\n"
                      R"({"part":"object","index":0,"a":null,"b":[1,2,3,4,5]})"
                      "\n"},
        // Both read the same two layers and the same empty table, each by its own model: the
        // models' line comes at once, though nothing after it differs.
        {"auto: A explained by the header, B by the scan",
         zero_layer(1),
         zero_layer(2),
         {},
         kFiles + "x2: 1 -> 2\nlayers: header model -> scan model\n",
         kFilesJson + R"({"part":"header","field":"x2","a":1,"b":2})"
                      "\n"
                      R"({"part":"layers","a":"header","b":"scan"})"
                      "\n"},
        // B's third layer begins at 0x53, on its count, and the table it promises behind it
        // would begin past the end of B (0x57).
        {"the same under the header model for both",
         zero_layer(1),
         zero_layer(2),
         {"--layers", "header"},
         kFiles + "x2: 1 -> 2\n" + kHeaderModel +
             "layer 2 (at 00000053): in B only\nobjects (at 00000053, 00000057): 0 -> absent\n",
         kFilesJson + R"({"part":"header","field":"x2","a":1,"b":2})"
                      "\n" +
             kHeaderModelJson +
             R"({"part":"layer","layer":2,"a_offset":null,"b_offset":83})"
             "\n"
             R"({"part":"object_count","a":0,"b":null})"
             "\n"},
        {"the same under the scan model for both: no line of the models",
         zero_layer(1),
         zero_layer(2),
         {"--layers", "scan"},
         kFiles + "x2: 1 -> 2\n",
         kFilesJson + R"({"part":"header","field":"x2","a":1,"b":2})"
                      "\n"},
        {"--max 1 of three changed cells: JSON lines list them all",
         Map{},
         map_with([](Map& m) { m.layers[0] = {1, 20, 3, 40, 5, 60}; }),
         {"--max", "1"},
         kFiles + kHeaderModel +
             "layer 0 (at 00000023, 00000023): 3 of 6 cells changed, within (0, 0) to (2, 1)\n"
             "layer 0 (1, 0): 00000002 -> 00000014\n"
             "layer 0: 2 more changed cells not listed\n",
         kFilesJson + kHeaderModelJson +
             R"({"part":"cell","layer":0,"column":1,"row":0,"a":2,"b":20})"
             "\n"
             R"({"part":"cell","layer":0,"column":0,"row":1,"a":4,"b":40})"
             "\n"
             R"({"part":"cell","layer":0,"column":2,"row":1,"a":6,"b":60})"
             "\n"},
    };
    // A third layer promised and held behind a layer of 0, where the scan stops: the header
    // model compares it as a layer, the scan as the object table. The header's table (the
    // count 0 at 0x6B) ends the file, so the automatic model is the header's.
    const auto behind_zeros = [](std::int32_t last) {
        return map_with([last](Map& m) {
            m.x2 = 2;
            m.layers = {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {2, 9, 9, 9, 9, last}};
            m.count = 0;
            m.objects = {};
        });
    };
    std::vector<PairCase> all = cases;
    all.push_back({"a layer behind a layer of 0, under the automatic model: the header's",
                   behind_zeros(9),
                   behind_zeros(8),
                   {},
                   kFiles + kHeaderModel +
                       "layer 2 (at 00000053, 00000053): 1 of 6 cells changed, within (2, 1) to "
                       "(2, 1)\nlayer 2 (2, 1): 00000009 -> 00000008\n",
                   kFilesJson + kHeaderModelJson +
                       R"({"part":"cell","layer":2,"column":2,"row":1,"a":9,"b":8})"
                       "\n"});
    all.push_back({"the same, under the scan model: an object table",
                   behind_zeros(9),
                   behind_zeros(8),
                   {"--layers", "scan"},
                   kFiles + "layers: scan model\n"
                            "objects (at 00000053, 00000053): 2\n"
                            "object 0 param3: 00000009 -> 00000008\n",
                   kFilesJson + R"({"part":"layers","a":"scan","b":"scan"})"
                                "\n"
                                R"({"part":"object","index":0,"field":"param3","a":9,"b":8})"
                                "\n"});
    for (const auto& c : all) {
        SCOPED_TRACE(c.what);
        for (const bool json : {false, true}) {
            SCOPED_TRACE(json ? "jsonl" : "text");
            std::vector<std::string> args = c.options;
            if (json)
                args.insert(args.end(), {"--format", "jsonl"});
            const auto r = compare(c.a.bytes(), c.b.bytes(), args);
            const std::string& want = json ? c.jsonl : c.text;
            EXPECT_EQ(r.out, host_text(want));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, want.empty() ? 0 : 1);
            // The other way round, the same differences, A and B swapped.
            const auto back = compare(c.b.bytes(), c.a.bytes(), args);
            EXPECT_EQ(std::count(back.out.begin(), back.out.end(), '\n'),
                      std::count(r.out.begin(), r.out.end(), '\n'));
            EXPECT_EQ(back.status, r.status);
        }
    }
}

// A layer whose every cell changed: the text keeps the first 4096 to list after the summary,
// and reads the layer again for a longer list; JSON lines list them all as they come.
TEST_F(Diff, ListsLongerThanKeptReadTheLayerAgain) {
    constexpr int kColumns = 100, kRows = 50;
    Map a, b;
    a.width = b.width = kColumns - 1;
    a.height = b.height = kRows - 1;
    a.x2 = b.x2 = 0; // one layer
    a.layers = b.layers = {std::vector<std::int32_t>(kColumns * kRows)};
    std::string cells, records;
    for (int i = 0; i < kColumns * kRows; ++i) {
        a.layers[0][i] = i;
        b.layers[0][i] = i + 0x100000;
        char line[160];
        std::snprintf(line, sizeof line, "layer 0 (%d, %d): %08X -> %08X\n", i % kColumns,
                      i / kColumns, i, i + 0x100000);
        cells += line;
        std::snprintf(
            line, sizeof line,
            "{\"part\":\"cell\",\"layer\":0,\"column\":%d,\"row\":%d,\"a\":%d,\"b\":%d}\n",
            i % kColumns, i / kColumns, i, i + 0x100000);
        records += line;
    }
    // The one layer the header promises and the object behind it end the file: the header's
    // model for both.
    const std::string summary =
        kFiles + kHeaderModel +
        "layer 0 (at 00000023, 00000023): 5000 of 5000 cells changed, within (0, 0) to (99, 49)\n";
    const auto all = compare(a.bytes(), b.bytes(), {"--max", "0"});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, host_text(summary + cells));
    std::size_t at = 0;
    for (int i = 0; i < 4097; ++i)
        at = cells.find('\n', at) + 1;
    const auto most = compare(a.bytes(), b.bytes(), {"--max=4097"});
    EXPECT_EQ(most.out, host_text(summary + cells.substr(0, at) +
                                  "layer 0: 903 more changed cells not listed\n"));
    const auto json = compare(a.bytes(), b.bytes(), {"--format=jsonl", "--max", "3"});
    EXPECT_EQ(json.out, host_text(kFilesJson + kHeaderModelJson + records));
    // A count of any length: one beyond every count there is lists them all.
    for (const char* huge : {"18446744073709551616", "000000000000000000000000000000005000"}) {
        const auto every = compare(a.bytes(), b.bytes(), {"--max", huge});
        EXPECT_EQ(every.status, 1) << huge;
        EXPECT_EQ(every.out, host_text(summary + cells)) << huge;
    }
}

// JSON lines carry every value as its decimal, whatever its length and sign, and every column
// and row: the values at each boundary of the count of digits, in two layers of 105 x 2 cells,
// so that columns pass from one digit to two and three; every seventh cell is the same in both
// files, so that the columns listed also jump.
TEST_F(Diff, JsonLinesCarryEveryNumberWhole) {
    std::vector<std::int32_t> values = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (std::int64_t p = 1; p <= 1000000000; p *= 10)
        for (const std::int64_t v : {p - 1, p, p + 1, -p + 1, -p, -p - 1})
            if (v != 0)
                values.push_back(static_cast<std::int32_t>(v));
    constexpr int kColumns = 105, kRows = 2, kCells = kColumns * kRows;
    Map a, b;
    a.width = b.width = kColumns - 1;
    a.height = b.height = kRows - 1;
    a.layers = b.layers = {std::vector<std::int32_t>(kCells), std::vector<std::int32_t>(kCells)};
    std::string lines;
    for (int layer = 0; layer < 2; ++layer)
        for (int i = 0; i < kCells; ++i) {
            const std::size_t at = static_cast<std::size_t>(layer * kCells + i);
            const std::int32_t va = values[at % values.size()];
            const std::int32_t vb = i % 7 == 3 ? va : values[(at + 1) % values.size()];
            a.layers[layer][i] = va;
            b.layers[layer][i] = vb;
            if (va == vb)
                continue;
            lines += "{\"part\":\"cell\",\"layer\":" + std::to_string(layer) +
                     ",\"column\":" + std::to_string(i % kColumns) +
                     ",\"row\":" + std::to_string(i / kColumns) + ",\"a\":" + std::to_string(va) +
                     ",\"b\":" + std::to_string(vb) + "}\n";
        }
    const auto r = compare(a.bytes(), b.bytes(), {"--format", "jsonl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, host_text(kFilesJson + kHeaderModelJson + lines));
}

// The picture of a change: each cell of the shared grid a square of the scale ds1png would
// choose, equal cells dimmed, changed ones in a light tint of B's colour (white for 0), cells
// that only one file holds grey; and nothing else is written.
TEST_F(Diff, PictureShowsWhereTheFilesDiffer) {
    dir_.mkdir("pictures");
    const Map a;
    const Map b = map_with([](Map& m) {
        m.layers[0] = {1, 7, 3, 0, 5, 6};
        m.cut = 0x23 + 20; // the sixth cell of layer 0 is A's alone
    });
    // B holds no table whole under either model, but holds its header: the header's model,
    // which places B's table at its end (0x37).
    const auto r = compare(a.bytes(), b.bytes(), {"--png", "pictures"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              host_text(kFiles + kHeaderModel +
                        "layer 0 (at 00000023, 00000023): 2 of 5 cells changed, within (0, 0) "
                        "to (1, 1); 1 cells from (2, 1) on in A only\n"
                        "layer 0 (1, 0): 00000002 -> 00000007\n"
                        "layer 0 (0, 1): 00000004 -> 00000000\n"
                        "layer 1 (at 0000003B): in A only\n"
                        "objects (at 00000053, 00000037): 1 -> absent\n"
                        "object 0: 00000001 00000002 00000003 00000004 00000005 -> absent\n"));
    EXPECT_EQ(names_in(dir_.path() / "pictures"), std::set<std::string>{"a-vs-b.layer0.png"});

    testing_support::PngImage image;
    std::string error;
    ASSERT_TRUE(testing_support::decode_png(read_file(dir_.path() / "pictures/a-vs-b.layer0.png"),
                                            image, error))
        << error;
    // 3 x 2 cells: 1024 / 3 rounds to a scale of 341.
    constexpr std::uint32_t kScale = 341;
    ASSERT_EQ(image.width, 3 * kScale);
    ASSERT_EQ(image.height, 2 * kScale);
    const auto dimmed = [](std::uint32_t v) {
        const testing_support::Rgb c = png_test::documented_colour(v);
        return testing_support::Rgb{static_cast<std::uint8_t>(c.r / 4),
                                    static_cast<std::uint8_t>(c.g / 4),
                                    static_cast<std::uint8_t>(c.b / 4)};
    };
    const auto tinted = [](std::uint32_t v) {
        const testing_support::Rgb c = png_test::documented_colour(v);
        return testing_support::Rgb{static_cast<std::uint8_t>(128 + c.r / 2),
                                    static_cast<std::uint8_t>(128 + c.g / 2),
                                    static_cast<std::uint8_t>(128 + c.b / 2)};
    };
    const testing_support::Rgb want[2][3] = {
        {dimmed(1), tinted(7), dimmed(3)},
        {{255, 255, 255}, dimmed(5), {128, 128, 128}},
    };
    for (std::uint32_t y = 0; y < image.height; y += 17)
        for (std::uint32_t x = 0; x < image.width; x += 17)
            ASSERT_EQ(image.at(x, y), want[y / kScale][x / kScale]) << x << ", " << y;
    // The corners of every square, where a wrong scale or offset would show first.
    for (std::uint32_t row = 0; row < 2; ++row)
        for (std::uint32_t column = 0; column < 3; ++column)
            for (const std::uint32_t d : {0u, kScale - 1})
                EXPECT_EQ(image.at(column * kScale + d, row * kScale + d), want[row][column]);
}

// The same file twice is the same as itself, and its pictures are named after it twice. The
// worked example's header promises 4 layers (2 x3 + x2 + x4 + 1), but only the scan's 2, the
// second of 0, and its one object end the file: the automatic model draws 2 layers, the
// header's the 4 that begin before the end (at 0x24, 0x2C, 0x34 and 0x3C of 0x4C bytes).
TEST_F(Diff, TheSameFileTwice) {
    dir_.write("m.ds1", testing_support::kWorkedExample);
    struct Case {
        const char* model;
        int layers;
    };
    for (const Case c : {Case{"auto", 2}, Case{"header", 4}}) {
        SCOPED_TRACE(c.model);
        const fs::path p = dir_.mkdir(c.model);
        const auto r = run(DS1DIFF, {"--layers", c.model, "--png", c.model, "m.ds1", "./m.ds1"},
                           {.cwd = dir_.path().string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        std::set<std::string> want;
        for (int k = 0; k < c.layers; ++k)
            want.insert("m-vs-m.layer" + std::to_string(k) + ".png");
        EXPECT_EQ(names_in(p), want);
    }
}

// A header that promises billions of cells costs only what the file holds: in one file, the
// other's grid is what they share; in both, the comparison ends where both files end.
TEST_F(Diff, HugePromisesCostWhatTheFilesHold) {
    // The first layer begins at 0x20 and the file ends at 0x2C, inside it: neither model holds
    // a table whole, and the header's is taken.
    const auto huge = [](std::int32_t last) {
        return Ds1Bytes().fields({7, 46339, 46339, 0, 1, 0, 0, 0}).fields({1, 2, last});
    };
    const auto one = compare(huge(3), Map{}.bytes());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out,
              host_text(kFiles +
                        "width: 46339 -> 2\nheight: 46339 -> 1\nfiles: 0 -> 1\n"
                        "name 0: absent -> \"ab\"\n"
                        "grid: 46340 x 46340 -> 3 x 2 cells, the 3 x 2 at the top left compared\n" +
                        kHeaderModel +
                        "layer 0 (at 00000020, 00000023): 0 of 3 cells changed; 3 cells from "
                        "(0, 1) on in B only\n"
                        "layer 1 (at 0000003B): in B only\n"
                        "objects (at 0000002C, 00000053): absent -> 1\n"
                        "object 0: absent -> 00000001 00000002 00000003 00000004 00000005\n"));
    for (const char* model : {"header", "scan"}) {
        SCOPED_TRACE(model);
        const auto both = compare(huge(3), huge(4), {"--layers", model, "--format", "jsonl"});
        EXPECT_EQ(both.status, 1);
        EXPECT_EQ(both.out,
                  host_text(kFilesJson + R"({"part":"layers","a":")" + model + R"(","b":")" +
                            model + "\"}\n" +
                            R"({"part":"cell","layer":0,"column":2,"row":0,"a":3,"b":4})"
                            "\n"));
    }
}

// Where a cell is drawn smaller than 4 x 4 pixels, the equal cells around a change are red, a
// square frame of 4 - scale cells that shows a single changed cell in a picture of any size,
// cut at the picture's edges; the changed cells keep their colour.
TEST_F(Diff, ChangesAreFramedWhereACellIsSmall) {
    struct Case {
        std::int32_t columns, rows;
        std::vector<std::pair<std::int32_t, std::int32_t>> changed;
    };
    const Case cases[] = {
        {900, 40, {{450, 20}, {0, 0}}},         // a scale of 1: frames of 3 cells
        {300, 12, {{299, 11}, {150, 5}, {152, 5}}}, // a scale of 3: of 1, two frames meeting
        {200, 6, {{100, 3}}},                   // a scale of 5: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        const auto cells = static_cast<std::size_t>(c.columns) * static_cast<std::size_t>(c.rows);
        Map a;
        a.width = c.columns - 1;
        a.height = c.rows - 1;
        a.layers = {std::vector<std::int32_t>(cells, 1), std::vector<std::int32_t>(cells, 1)};
        Map b = a;
        for (const auto& [x, y] : c.changed)
            b.layers[0][static_cast<std::size_t>(y) * c.columns + x] = 9;
        const fs::path pictures = dir_.mkdir("pictures" + std::to_string(c.columns));
        const auto r = compare(a.bytes(), b.bytes(), {"--png", pictures.string()});
        ASSERT_EQ(r.status, 1) << r.err;
        testing_support::PngImage image;
        std::string error;
        ASSERT_TRUE(testing_support::decode_png(read_file(pictures / "a-vs-b.layer0.png"), image,
                                                error))
            << error;
        ASSERT_EQ(image.width % c.columns, 0u);
        const std::uint32_t scale = image.width / c.columns;
        ASSERT_EQ(image.height, scale * c.rows);
        const std::int32_t reach = scale >= 4 ? 0 : 4 - static_cast<std::int32_t>(scale);
        const testing_support::Rgb one = png_test::documented_colour(1);
        const testing_support::Rgb nine = png_test::documented_colour(9);
        const testing_support::Rgb equal{static_cast<std::uint8_t>(one.r / 4),
                                         static_cast<std::uint8_t>(one.g / 4),
                                         static_cast<std::uint8_t>(one.b / 4)};
        const testing_support::Rgb tinted{static_cast<std::uint8_t>(128 + nine.r / 2),
                                          static_cast<std::uint8_t>(128 + nine.g / 2),
                                          static_cast<std::uint8_t>(128 + nine.b / 2)};
        const testing_support::Rgb red{255, 0, 0};
        std::size_t framed = 0;
        for (std::int32_t y = 0; y < c.rows; ++y)
            for (std::int32_t x = 0; x < c.columns; ++x) {
                bool is_changed = false, near = false;
                for (const auto& [cx, cy] : c.changed) {
                    is_changed |= cx == x && cy == y;
                    near |= std::abs(cx - x) <= reach && std::abs(cy - y) <= reach;
                }
                const testing_support::Rgb want = is_changed ? tinted : near ? red : equal;
                framed += !is_changed && near;
                // Every pixel of the cell's square.
                for (std::uint32_t dy = 0; dy < scale; ++dy)
                    for (std::uint32_t dx = 0; dx < scale; ++dx)
                        ASSERT_EQ(image.at(x * scale + dx, y * scale + dy), want)
                            << "cell " << x << ", " << y;
            }
        EXPECT_EQ(framed != 0, reach != 0);
    }
}

// A picture of rows of noise beside rows of a map, at a scale of 1: every cell of the first
// rows changed, cells of noise that both files share, two changed cells among them, rows that
// repeat the one above, rows of zeros (black, equal in both). Rows of noise are stored, rows
// that are zeros once filtered coded as runs and the others compressed, each as it suits; the
// pixels are the same either way: each cell in its colour, red within 3 cells of a change.
TEST_F(Diff, PicturesOfNoiseAndOfMapsDecodeToTheirCells) {
    // The single changes: one whose frame reaches into the word of bits before its own, one
    // into the word after (the columns 448 and 192 begin words).
    constexpr std::int32_t kColumns = 900, kRows = 40;
    constexpr std::int32_t kSingles[] = {20 * kColumns + 450, 25 * kColumns + 190};
    const auto cells = static_cast<std::size_t>(kColumns * kRows);
    Map a;
    a.width = kColumns - 1;
    a.height = kRows - 1;
    a.layers = {std::vector<std::int32_t>(cells, 1), std::vector<std::int32_t>(cells, 1)};
    // Values of every size, from a generator of the test's own.
    std::uint32_t state = 12345;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::int32_t>(state ^ state >> 13);
    };
    Map b = a;
    for (std::size_t i = 0; i < 30 * static_cast<std::size_t>(kColumns); ++i) {
        a.layers[0][i] = noise();
        b.layers[0][i] = i < 10 * static_cast<std::size_t>(kColumns) ? noise() : a.layers[0][i];
    }
    for (const std::int32_t i : kSingles)
        b.layers[0][i] = a.layers[0][i] + 1;
    for (std::size_t x = 0; x < static_cast<std::size_t>(kColumns); ++x)
        for (std::size_t y = 30; y < static_cast<std::size_t>(kRows); ++y) {
            const std::size_t i = y * kColumns + x;
            const std::int32_t v = y < 35 ? a.layers[0][29 * kColumns + x] : 0;
            a.layers[0][i] = b.layers[0][i] = v;
        }
    const auto changed = [&](std::int32_t x, std::int32_t y) {
        const std::size_t i = static_cast<std::size_t>(y) * kColumns + x;
        return a.layers[0][i] != b.layers[0][i];
    };
    const fs::path pictures = dir_.mkdir("pictures");
    const auto r = compare(a.bytes(), b.bytes(), {"--png", pictures.string()});
    ASSERT_EQ(r.status, 1) << r.err;
    testing_support::PngImage image;
    std::string error;
    ASSERT_TRUE(
        testing_support::decode_png(read_file(pictures / "a-vs-b.layer0.png"), image, error))
        << error;
    ASSERT_EQ(image.width, static_cast<std::uint32_t>(kColumns));
    ASSERT_EQ(image.height, static_cast<std::uint32_t>(kRows));
    const auto shade = [](std::int32_t v, int divisor, int base) {
        const testing_support::Rgb c = png_test::documented_colour(static_cast<std::uint32_t>(v));
        return testing_support::Rgb{static_cast<std::uint8_t>(base + c.r / divisor),
                                    static_cast<std::uint8_t>(base + c.g / divisor),
                                    static_cast<std::uint8_t>(base + c.b / divisor)};
    };
    for (std::int32_t y = 0; y < kRows; ++y)
        for (std::int32_t x = 0; x < kColumns; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kColumns + x;
            bool near = false;
            for (std::int32_t dy = -3; dy <= 3; ++dy)
                for (std::int32_t dx = -3; dx <= 3; ++dx)
                    near |= x + dx >= 0 && x + dx < kColumns && y + dy >= 0 && y + dy < kRows &&
                            changed(x + dx, y + dy);
            const std::int32_t vb = b.layers[0][i];
            const testing_support::Rgb want =
                changed(x, y) ? (vb == 0 ? testing_support::Rgb{255, 255, 255} : shade(vb, 2, 128))
                : near        ? testing_support::Rgb{255, 0, 0}
                              : shade(a.layers[0][i], 4, 0);
            ASSERT_EQ(image.at(x, y), want) << "cell " << x << ", " << y;
        }
}

// Each file is read once, whatever its names: what two names share is held up to 64 KiB, and
// names that share more are shown from the piece of 256 bytes in which they differ.
TEST_F(Diff, EachFileIsReadOnceWhateverItsNames) {
    const std::string same(300000, 'n');
    const std::string long_a = std::string(299990, 'q') + "0123456789";
    const std::string long_b = std::string(299990, 'q') + "01234567XY";
    const std::string held_a = std::string(50000, 'h') + "A" + std::string(10, 'h');
    const std::string held_b = std::string(50000, 'h') + "B" + std::string(10, 'h');
    const auto file = [&](const std::string& second, const std::string& third) {
        return Ds1Bytes().fields({7, 0, 0, 0, 0, 3}).name(same).name(second).name(third)
            .fields({0, 0, 5, 0}).bytes();
    };
    const std::string a = file(long_a, held_a), b = file(long_b, held_b);
    const auto r = compare(a, b);
    EXPECT_EQ(r.status, 1) << r.err;
    // 299998 is in the piece that begins at 1171 x 256.
    EXPECT_EQ(r.out, host_text(kFiles + "name 1 from byte 299776: \"" + long_a.substr(299776) +
                               "\" -> \"" + long_b.substr(299776) + "\"\n" + "name 2: \"" +
                               held_a + "\" -> \"" + held_b + "\"\n"));
    const auto json = compare(a, b, {"--format", "jsonl"});
    EXPECT_NE(json.out.find(R"({"part":"name","index":1,"from":299776,"a":")" +
                            long_a.substr(299776) + "\""),
              std::string::npos);
    if (testing_support::under_emulator())
        return; // the accounting of what a process reads is Linux's
    ASSERT_GE(r.read_bytes, 0) << "no accounting of the bytes read here";
    EXPECT_LT(r.read_bytes, static_cast<long long>(a.size() + b.size()) + (64 << 10));
}

// The line that names the files carries each path as given, by the text rule of the names: %
// and the bytes that are not UTF-8 as %HH, a double quote and a backslash with a backslash
// before them, UTF-8 as it is.
TEST_F(Diff, TheFilesLineCarriesThePathsAsGiven) {
    struct PathCase {
        std::string path, text;
        // Names that the Windows tools cannot be handed through wine as bytes: a double
        // quote and a control byte are not a Windows name, and the command line reaches them
        // through the locale, which says nothing of Latin-1 or UTF-8 bytes.
        bool posix_only;
    };
    const std::vector<PathCase> cases = {
        {"100% done.ds1", "100%25 done.ds1", false},
        // A name of its own on POSIX, a folder and a name in it on Windows: the same bytes.
        {"back\\slash.ds1", "back\\\\slash.ds1", false},
        {"q\"uote\x01.ds1", "q\\\"uote%01.ds1", true},
        {"caf\xC3\xA9.ds1", "caf\xC3\xA9.ds1", true},
        {"caf\xE9.ds1", "caf%E9.ds1", true},
    };
    dir_.write("b.ds1", map_with([](Map& m) { m.act = 1; }).bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing_support::under_emulator() ? c.text : c.path);
        if (c.posix_only && testing_support::under_emulator())
            continue;
        const fs::path file =
            testing_support::under_emulator() && c.path == "back\\slash.ds1"
                ? fs::path("back") / "slash.ds1"
                : fs::path(c.path);
        dir_.write(file, Map{}.bytes());
        const auto text = run(DS1DIFF, {c.path, "b.ds1"}, {.cwd = dir_.path().string()});
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.err, "");
        EXPECT_EQ(text.out, host_text("files: \"" + c.text + "\" -> \"b.ds1\"\nact: 0 -> 1\n"));
        const auto json =
            run(DS1DIFF, {"--format", "jsonl", "b.ds1", c.path}, {.cwd = dir_.path().string()});
        EXPECT_EQ(json.status, 1);
        EXPECT_EQ(json.out,
                  host_text(R"({"part":"files","a":"b.ds1","b":")" + c.text + "\"}\n" +
                            R"({"part":"header","field":"act","a":1,"b":0})"
                            "\n"));
    }
}

// Every line ends as the host's text does, on standard output in both formats and on standard
// error: a line feed on POSIX, a carriage return and a line feed for the Windows tools.
TEST_F(Diff, LinesEndAsTheHostsText) {
    const std::string end = testing_support::under_emulator() ? "\r\n" : "\n";
    const Map b = map_with([](Map& m) { m.objects[0][0] = 9; });
    const auto text = compare(Map{}.bytes(), b.bytes());
    EXPECT_EQ(text.out, "files: \"a.ds1\" -> \"b.ds1\"" + end + "layers: header model" + end +
                            "objects (at 00000053, 00000053): 1" + end +
                            "object 0 type: 00000001 -> 00000009" + end);
    const auto json = compare(Map{}.bytes(), b.bytes(), {"--format", "jsonl"});
    EXPECT_EQ(json.out, R"({"part":"files","a":"a.ds1","b":"b.ds1"})" + end +
                            R"({"part":"layers","a":"header","b":"header"})" + end +
                            R"({"part":"object","index":0,"field":"type","a":1,"b":9})" + end);
    const auto usage = run(DS1DIFF, {"a.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "ds1diff: a second file is needed; usage: ds1diff [--layers "
                         "auto|header|scan] [--max N] [--format text|jsonl] [--png DIR] A.ds1 "
                         "B.ds1" +
                             end);
}

// What cannot be opened, and command lines that cannot be run: one line on standard error,
// nothing on standard output, status 2.
TEST_F(Diff, TroubleIsStatusTwo) {
    dir_.write("m.ds1", testing_support::kWorkedExample);
    dir_.mkdir("dir.ds1");
    std::vector<std::pair<std::string, std::string>> unopenable = {
        {"missing.ds1", "No such file or directory"}, {"dir.ds1", "not a regular file"}};
    if (!testing_support::under_emulator()) {
        ASSERT_EQ(::mkfifo((dir_.path() / "fifo.ds1").c_str(), 0644), 0);
        unopenable.emplace_back("fifo.ds1", "not a regular file");
    }
    for (const auto& [name, reason] : unopenable) {
        for (const auto& args :
             {std::vector<std::string>{name, "m.ds1"}, std::vector<std::string>{"m.ds1", name}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            const auto r = run(DS1DIFF, args, {.cwd = dir_.path().string(), .timeout_seconds = 20});
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, host_text("ds1diff: can't open " + name + ": " + reason + "\n"));
        }
    }
    const std::string usage = "; usage: ds1diff [--layers auto|header|scan] [--max N] "
                              "[--format text|jsonl] [--png DIR] A.ds1 B.ds1\n";
    struct Usage {
        std::vector<std::string> args;
        std::string problem;
    };
    const std::vector<Usage> usages = {
        {{}, "no files given"},
        {{"m.ds1"}, "a second file is needed"},
        {{"m.ds1", "m.ds1", "m.ds1"}, "too many arguments"},
        {{"--layers", "all", "m.ds1", "m.ds1"}, "bad layer model 'all' (auto, header or scan)"},
        {{"--layers=Auto", "m.ds1", "m.ds1"}, "bad layer model 'Auto' (auto, header or scan)"},
        {{"--max", "-1", "m.ds1", "m.ds1"}, "bad count '-1' (0 or more)"},
        {{"--max=1x", "m.ds1", "m.ds1"}, "bad count '1x' (0 or more)"},
        {{"--format", "json", "m.ds1", "m.ds1"}, "bad format 'json' (text or jsonl)"},
        {{"m.ds1", "m.ds1", "--png"}, "--png needs a value"},
        {{"--colour", "m.ds1", "m.ds1"}, "unknown option '--colour'"},
        {{"-x", "m.ds1", "m.ds1"}, "unknown option '-x'"},
        {std::vector<std::string>(12, "m.ds1"), "too many arguments"},
    };
    for (const auto& u : usages) {
        SCOPED_TRACE(u.problem);
        const auto r = run(DS1DIFF, u.args, {.cwd = dir_.path().string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, host_text("ds1diff: " + u.problem + usage));
    }
    // "--" ends the options: a file may be called --max.
    dir_.write("--max", testing_support::kWorkedExample);
    const auto dashes = run(DS1DIFF, {"--", "--max", "m.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(dashes.status, 0);
    EXPECT_EQ(dashes.err, "");
}

// A grid of one column and 70000 rows, x2 = 0 so one layer, which begins at 0x20; the file
// holds the cells given. No picture of it can be drawn: at the smallest scale it is 70000
// pixels high.
std::string tall(std::initializer_list<std::int64_t> cells) {
    return Ds1Bytes().fields({7, 0, 69999, 0, 0, 0, 0, 0}).fields(cells);
}
const std::string kTallNotDrawn =
    "ds1diff: p/a-vs-b.layer0.png: not drawn: 1 x 70000 shared cells, more than 65535 pixels on "
    "a side\n";

// Output that cannot be written: one line and status 2, whether it is standard output or a
// picture; a picture that cannot be drawn is told, the comparison goes on, status 2.
TEST_F(Diff, WhatCannotBeWrittenOrDrawn) {
    const std::string a = Map{}.bytes();
    const std::string b = map_with([](Map& m) { m.act = 1; }).bytes();
    if (!testing_support::under_emulator()) {
        const auto full = compare(a, b, {}, {.stdout_path = "/dev/full"});
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "ds1diff: can't write standard output: No space left on device\n");
    }
    const auto missing = compare(a, b, {"--png", "nowhere"});
    EXPECT_EQ(missing.status, 2);
    // What was found before the picture reaches standard output.
    EXPECT_EQ(missing.out, host_text(kFiles + "act: 0 -> 1\n"));
    EXPECT_EQ(missing.err.rfind("ds1diff: can't write nowhere/a-vs-b.layer0.png: ", 0), 0u)
        << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);

    // Each file holds one cell of its 70000: the comparison goes on after the picture that it
    // cannot draw, to the end.
    dir_.mkdir("p");
    const auto tall_pair = compare(tall({5}), tall({6}), {"--png", "p"});
    EXPECT_EQ(tall_pair.status, 2);
    EXPECT_EQ(tall_pair.out,
              host_text(kFiles + kHeaderModel +
                        "layer 0 (at 00000020, 00000020): 1 of 1 cells changed, within (0, 0) to "
                        "(0, 0)\nlayer 0 (0, 0): 00000005 -> 00000006\n"));
    EXPECT_EQ(tall_pair.err, host_text(kTallNotDrawn));
    EXPECT_TRUE(fs::is_empty(dir_.path() / "p"));

    // Grids of no cells hold no layer under any model: nothing to draw, nothing to tell.
    const std::string empty = Ds1Bytes().fields({7, -1, 0, 0, 0, 0, 0, 0});
    for (const char* model : {"auto", "header", "scan"}) {
        SCOPED_TRACE(model);
        const auto none = compare(empty, empty, {"--layers", model, "--png", "p"});
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, "");
        EXPECT_TRUE(fs::is_empty(dir_.path() / "p"));
    }
}

// A file that grows once it has been opened is compared as it was: the cells appended
// meanwhile are not read, though B holds the same bytes by then.
TEST_F(Diff, AFileThatGrowsIsComparedAsOpened) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "the run is held by inotify, which wine's files do not reach";
    dir_.mkdir("p");
    // The picture of layer 0 cannot be drawn: its line on standard error holds ds1diff, after
    // both files are open and before the cells of that layer are compared, until A has grown.
    const std::string head = tall({5});
    const std::string more = Ds1Bytes().fields({1, 2, 3, 4, 5, 6});
    dir_.write("a.ds1", head);
    dir_.write("b.ds1", head + more);
    const fs::path a = dir_.path() / "a.ds1";
    RunOptions options{.cwd = dir_.path().string()};
    options.hold_at_open = (dir_.path() / "b.ds1").string();
    options.on_hold = [&] { std::ofstream(a, std::ios::binary | std::ios::app) << more; };
    const auto r = run(DS1DIFF, {"--png", "p", "a.ds1", "b.ds1"}, options);
    EXPECT_EQ(read_file(a), head + more);
    EXPECT_EQ(r.status, 2);
    // A as opened holds 1 cell of layer 0; B 7.
    EXPECT_EQ(r.out, host_text(kFiles + kHeaderModel +
                               "layer 0 (at 00000020, 00000020): 0 of 1 cells changed; 6 cells "
                               "from (0, 1) on in B only\n"));
    EXPECT_EQ(r.err, host_text(kTallNotDrawn));
}

} // namespace

namespace {

// The README's picture of a change is what the tool draws of the shipped example against its
// copy with the cell at offset 40 made 9, as the README's command makes it.
TEST_F(Diff, TheReadmesPictureIsTheToolsOwn) {
    const std::filesystem::path examples = DS1_EXAMPLES;
    std::string edited = testing_support::read_file(examples / "m.ds1");
    ASSERT_GT(edited.size(), 40u);
    edited[40] = '\x09';
    dir_.write("m.ds1", testing_support::read_file(examples / "m.ds1"));
    dir_.write("m2.ds1", edited);
    const auto r = run(DS1DIFF, {"--png", ".", "m.ds1", "m2.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(r.status, 1);
    // The pixels, not the bytes: another build's zlib may code them otherwise.
    testing_support::PngImage drawn, shipped;
    std::string error;
    ASSERT_TRUE(testing_support::decode_png(read_file(dir_.path() / "m-vs-m2.layer0.png"), drawn,
                                            error))
        << error;
    ASSERT_TRUE(testing_support::decode_png(read_file(examples / "m-vs-m2.layer0.png"), shipped,
                                            error))
        << error;
    EXPECT_EQ(drawn.width, shipped.width);
    EXPECT_EQ(drawn.height, shipped.height);
    EXPECT_TRUE(drawn.rgb == shipped.rgb);
}

} // namespace
