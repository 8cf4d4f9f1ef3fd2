// ds1diff run as a process on pairs of files built in the test: its whole output in both
// formats, CR LF included, its status, the pictures of a change decoded pixel by pixel, and
// what it does with files that cannot be compared.
#include "png/documented_colour.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/png_reader.h"
#include "support/process.h"
#include "support/worked_example.h"

#include <gtest/gtest.h>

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
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// A map of every header field (x1 = 7), built field by field. By default: a grid of 3 x 2
// cells, x2 = 1 and x3 = x4 = 0, so the header promises 2 layers; one name "ab"; the layers
// begin at 0x23 and 0x3B, the object table at 0x53.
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
    const std::vector<PairCase> cases = {
        {"the same bytes", Map{}, Map{}, {}, "", ""},
        {"one header field changed",
         Map{},
         map_with([](Map& m) { m.act = 5; }),
         {},
         "act: 0 -> 5\n",
         R"({"part":"header","field":"act","a":0,"b":5})"
         "\n"},
        {"a name longer by one byte: nothing after it misaligned",
         Map{},
         map_with([](Map& m) { m.names = {"abc"}; }),
         {},
         "name 0: \"ab\" -> \"abc\"\n",
         R"({"part":"name","index":0,"a":"ab","b":"abc"})"
         "\n"},
        {"a name added at the end, of bytes that need escaping",
         Map{},
         map_with([](Map& m) { m.names.push_back("\"\\\x01\xe9~"); }),
         {},
         "files: 1 -> 2\n"
         R"(name 1: absent -> "\"\\\x01\xE9~")"
         "\n",
         R"({"part":"header","field":"files","a":1,"b":2})"
         "\n"
         R"({"part":"name","index":1,"a":null,"b":"\"\\\u0001\u00E9~"})"
         "\n"},
        {"a layer cell changed",
         Map{},
         map_with([](Map& m) { m.layers[1][4] = 0x1F; }),
         {},
         "layer 1 (at 0000003B, 0000003B): 1 of 6 cells changed, within (1, 1) to (1, 1)\n"
         "layer 1 (1, 1): 0000000B -> 0000001F\n",
         R"({"part":"cell","layer":1,"column":1,"row":1,"a":11,"b":31})"
         "\n"},
        {"a layer added: the object tables at different offsets are the same",
         Map{},
         map_with([](Map& m) {
             m.x2 = 2;
             m.layers.push_back({13, 14, 15, 16, 17, 18});
         }),
         {},
         "x2: 1 -> 2\nlayer 2 (at 00000053): in B only\n",
         R"({"part":"header","field":"x2","a":1,"b":2})"
         "\n"
         R"({"part":"layer","layer":2,"a_offset":null,"b_offset":83})"
         "\n"},
        {"grids of different sizes: the shared cells compared",
         Map{},
         map_with([](Map& m) {
             m.width = 3;
             m.layers = {{1, 2, 3, 99, 4, 5, 7, 99}, {7, 8, 9, 99, 10, 11, 12, 99}};
         }),
         {},
         "width: 2 -> 3\n"
         "grid: 3 x 2 -> 4 x 2 cells, the 3 x 2 at the top left compared\n"
         "layer 0 (at 00000023, 00000023): 1 of 6 cells changed, within (2, 1) to (2, 1)\n"
         "layer 0 (2, 1): 00000006 -> 00000007\n",
         R"({"part":"header","field":"width","a":2,"b":3})"
         "\n"
         R"({"part":"grid","a_columns":3,"a_rows":2,"b_columns":4,"b_rows":2})"
         "\n"
         R"({"part":"cell","layer":0,"column":2,"row":1,"a":6,"b":7})"
         "\n"},
        {"an object added",
         Map{},
         map_with([](Map& m) {
             m.count = 2;
             m.objects.push_back({6, 7, 8, 9, 10});
         }),
         {},
         "objects (at 00000053, 00000053): 1 -> 2\n"
         "object 1: absent -> 00000006 00000007 00000008 00000009 0000000A\n",
         R"({"part":"object_count","a":1,"b":2})"
         "\n"
         R"({"part":"object","index":1,"a":null,"b":[6,7,8,9,10]})"
         "\n"},
        {"an object field changed",
         Map{},
         map_with([](Map& m) { m.objects[0][2] = 0x30; }),
         {},
         "objects (at 00000053, 00000053): 1\nobject 0 param1: 00000003 -> 00000030\n",
         R"({"part":"object","index":0,"field":"param1","a":3,"b":48})"
         "\n"},
        {"both files cut inside the same layer",
         map_with([](Map& m) { m.cut = 0x3B + 8; }),
         map_with([](Map& m) { m.cut = 0x3B + 22; }),
         {},
         "layer 1 (at 0000003B, 0000003B): 0 of 2 cells changed; 3 cells from (2, 0) on in B "
         "only\n",
         R"({"part":"cells","layer":1,"column":2,"row":0,"count":3,"only_in":"b"})"
         "\n"},
        {"files cut in different sections",
         map_with([](Map& m) { m.cut = 25; }),
         Map{},
         {},
         "name 0: \"a\" -> \"ab\"\nx3: absent -> 0\nx4: absent -> 0\n"
         "layer 0 (at 00000023): in B only\nlayer 1 (at 0000003B): in B only\n"
         "objects (at absent, 00000053): absent -> 1\n"
         "object 0: absent -> 00000001 00000002 00000003 00000004 00000005\n",
         R"({"part":"name","index":0,"a":"a","b":"ab"})"
         "\n"
         R"({"part":"header","field":"x3","a":null,"b":0})"
         "\n"
         R"({"part":"header","field":"x4","a":null,"b":0})"
         "\n"
         R"({"part":"layer","layer":0,"a_offset":null,"b_offset":35})"
         "\n"
         R"({"part":"layer","layer":1,"a_offset":null,"b_offset":59})"
         "\n"
         R"({"part":"object_count","a":null,"b":1})"
         "\n"
         R"({"part":"object","index":0,"a":null,"b":[1,2,3,4,5]})"
         "\n"},
        {"--max 1 of three changed cells: JSON lines list them all",
         Map{},
         map_with([](Map& m) { m.layers[0] = {1, 20, 3, 40, 5, 60}; }),
         {"--max", "1"},
         "layer 0 (at 00000023, 00000023): 3 of 6 cells changed, within (0, 0) to (2, 1)\n"
         "layer 0 (1, 0): 00000002 -> 00000014\n"
         "layer 0: 2 more changed cells not listed\n",
         R"({"part":"cell","layer":0,"column":1,"row":0,"a":2,"b":20})"
         "\n"
         R"({"part":"cell","layer":0,"column":0,"row":1,"a":4,"b":40})"
         "\n"
         R"({"part":"cell","layer":0,"column":2,"row":1,"a":6,"b":60})"
         "\n"},
    };
    // A third layer promised and held behind a layer of 0, where the scan stops: the header
    // model compares it as a layer, the scan as the object table.
    const auto behind_zeros = [](std::int32_t last) {
        return map_with([last](Map& m) {
            m.x2 = 2;
            m.layers = {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {2, 9, 9, 9, 9, last}};
            m.count = 0;
            m.objects = {};
        });
    };
    std::vector<PairCase> all = cases;
    all.push_back({"a layer behind a layer of 0, under the header model",
                   behind_zeros(9),
                   behind_zeros(8),
                   {},
                   "layer 2 (at 00000053, 00000053): 1 of 6 cells changed, within (2, 1) to "
                   "(2, 1)\nlayer 2 (2, 1): 00000009 -> 00000008\n",
                   R"({"part":"cell","layer":2,"column":2,"row":1,"a":9,"b":8})"
                   "\n"});
    all.push_back({"the same, under the scan model: an object table",
                   behind_zeros(9),
                   behind_zeros(8),
                   {"--layers", "scan"},
                   "objects (at 00000053, 00000053): 2\nobject 0 param3: 00000009 -> 00000008\n",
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
            EXPECT_EQ(r.out, crlf(want));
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
    const std::string summary =
        "layer 0 (at 00000023, 00000023): 5000 of 5000 cells changed, within (0, 0) to (99, 49)\n";
    const auto all = compare(a.bytes(), b.bytes(), {"--max", "0"});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, crlf(summary + cells));
    std::size_t at = 0;
    for (int i = 0; i < 4097; ++i)
        at = cells.find('\n', at) + 1;
    const auto most = compare(a.bytes(), b.bytes(), {"--max=4097"});
    EXPECT_EQ(most.out,
              crlf(summary + cells.substr(0, at) + "layer 0: 903 more changed cells not listed\n"));
    const auto json = compare(a.bytes(), b.bytes(), {"--format=jsonl", "--max", "3"});
    EXPECT_EQ(json.out, crlf(records));
}

// The picture of a change: each cell of the shared grid a square of the scale ds1png would
// choose, equal cells dimmed, changed ones in a light tint of B's colour (white for 0), cells that only
// one file holds grey; and nothing else is written.
TEST_F(Diff, PictureShowsWhereTheFilesDiffer) {
    dir_.mkdir("pictures");
    const Map a;
    const Map b = map_with([](Map& m) {
        m.layers[0] = {1, 7, 3, 0, 5, 6};
        m.cut = 0x23 + 20; // the sixth cell of layer 0 is A's alone
    });
    const auto r = compare(a.bytes(), b.bytes(), {"--png", "pictures"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, crlf("layer 0 (at 00000023, 00000023): 2 of 5 cells changed, within (0, 0) "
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

// The same file twice is the same as itself, and its pictures are named after it twice.
TEST_F(Diff, TheSameFileTwice) {
    dir_.write("m.ds1", testing_support::kWorkedExample);
    dir_.mkdir("p");
    const auto r = run(DS1DIFF, {"--png", "p", "m.ds1", "./m.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(names_in(dir_.path() / "p"),
              (std::set<std::string>{"m-vs-m.layer0.png", "m-vs-m.layer1.png", "m-vs-m.layer2.png",
                                     "m-vs-m.layer3.png"}));
}

// A header that promises billions of cells costs only what the file holds: in one file, the
// other's grid is what they share; in both, the comparison ends where both files end.
TEST_F(Diff, HugePromisesCostWhatTheFilesHold) {
    const auto huge = [](std::int32_t last) {
        return Ds1Bytes().fields({7, 46339, 46339, 0, 1, 0, 0, 0}).fields({1, 2, last});
    };
    const auto one = compare(huge(3), Map{}.bytes());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out,
              crlf("width: 46339 -> 2\nheight: 46339 -> 1\nfiles: 0 -> 1\n"
                   "name 0: absent -> \"ab\"\n"
                   "grid: 46340 x 46340 -> 3 x 2 cells, the 3 x 2 at the top left compared\n"
                   "layer 0 (at 00000020, 00000023): 0 of 3 cells changed; 3 cells from (0, 1) "
                   "on in B only\n"
                   "layer 1 (at 0000003B): in B only\n"
                   "objects (at 0000002C, 00000053): absent -> 1\n"
                   "object 0: absent -> 00000001 00000002 00000003 00000004 00000005\n"));
    for (const char* model : {"header", "scan"}) {
        SCOPED_TRACE(model);
        const auto both = compare(huge(3), huge(4), {"--layers", model, "--format", "jsonl"});
        EXPECT_EQ(both.status, 1);
        EXPECT_EQ(both.out, crlf(R"({"part":"cell","layer":0,"column":2,"row":0,"a":3,"b":4})"
                                 "\n"));
    }
}

// What cannot be opened, and command lines that cannot be run: one line on standard error,
// nothing on standard output, status 2.
TEST_F(Diff, TroubleIsStatusTwo) {
    dir_.write("m.ds1", testing_support::kWorkedExample);
    dir_.mkdir("dir.ds1");
    std::vector<std::string> unopenable = {"missing.ds1", "dir.ds1"};
    if (!testing_support::under_emulator()) {
        ASSERT_EQ(::mkfifo((dir_.path() / "fifo.ds1").c_str(), 0644), 0);
        unopenable.push_back("fifo.ds1");
    }
    for (const std::string& name : unopenable) {
        for (const auto& args :
             {std::vector<std::string>{name, "m.ds1"}, std::vector<std::string>{"m.ds1", name}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            const auto r = run(DS1DIFF, args, {.cwd = dir_.path().string(), .timeout_seconds = 20});
            EXPECT_FALSE(r.timed_out);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "ds1diff: can't open " + name + "\r\n");
        }
    }
    const std::string usage = "; usage: ds1diff [--layers scan|header] [--max N] "
                              "[--format text|jsonl] [--png DIR] A.ds1 B.ds1\r\n";
    struct Usage {
        std::vector<std::string> args;
        std::string problem;
    };
    const std::vector<Usage> usages = {
        {{}, "no files given"},
        {{"m.ds1"}, "a second file is needed"},
        {{"m.ds1", "m.ds1", "m.ds1"}, "too many arguments"},
        {{"--layers", "all", "m.ds1", "m.ds1"}, "bad layer model 'all' (scan or header)"},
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
        EXPECT_EQ(r.err, "ds1diff: " + u.problem + usage);
    }
    // "--" ends the options: a file may be called --max.
    dir_.write("--max", testing_support::kWorkedExample);
    const auto dashes = run(DS1DIFF, {"--", "--max", "m.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(dashes.status, 0);
    EXPECT_EQ(dashes.err, "");
}

// Output that cannot be written: one line and status 2, whether it is standard output or a
// picture; a picture that cannot be drawn is told, the comparison goes on, status 2.
TEST_F(Diff, WhatCannotBeWrittenOrDrawn) {
    const std::string a = Map{}.bytes();
    const std::string b = map_with([](Map& m) { m.act = 1; }).bytes();
    if (!testing_support::under_emulator()) {
        const auto full = compare(a, b, {}, {.stdout_path = "/dev/full"});
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "ds1diff: can't write standard output: No space left on device\r\n");
    }
    const auto missing = compare(a, b, {"--png", "nowhere"});
    EXPECT_EQ(missing.status, 2);
    // What was found before the picture reaches standard output.
    EXPECT_EQ(missing.out, "act: 0 -> 1\r\n");
    EXPECT_EQ(missing.err.rfind("ds1diff: can't write nowhere/a-vs-b.layer0.png: ", 0), 0u)
        << missing.err;
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);

    // Grids of no cells, under the scan model one layer each: no cell to draw.
    dir_.mkdir("p");
    const std::string empty = Ds1Bytes().fields({7, -1, 0, 0, 0, 0, 0, 0});
    const auto none = compare(empty, empty, {"--layers", "scan", "--png", "p"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "ds1diff: p/a-vs-b.layer0.png: not drawn: the files share no cell\r\n");
    EXPECT_TRUE(fs::is_empty(dir_.path() / "p"));
}

// A file that grows once it has been opened is compared as it was: the object table appended
// meanwhile is not read, though B holds the same bytes by then.
TEST_F(Diff, AFileThatGrowsIsComparedAsOpened) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "the run is held by inotify, which wine's files do not reach";
    dir_.mkdir("p");
    // No cells, so that under the scan model the picture of layer 0 cannot be drawn: its line
    // on standard error holds ds1diff, after both files are open, until the table is appended.
    const std::string head = Ds1Bytes().fields({7, -1, 0, 0, 0, 0, 0, 0});
    const std::string table = Ds1Bytes().fields({1, 1, 2, 3, 4, 5});
    dir_.write("a.ds1", head);
    dir_.write("b.ds1", head + table);
    const fs::path a = dir_.path() / "a.ds1";
    RunOptions options{.cwd = dir_.path().string()};
    options.hold_at_open = (dir_.path() / "b.ds1").string();
    options.on_hold = [&] { std::ofstream(a, std::ios::binary | std::ios::app) << table; };
    const auto r = run(DS1DIFF, {"--layers", "scan", "--png", "p", "a.ds1", "b.ds1"}, options);
    EXPECT_EQ(read_file(a), head + table);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, crlf("objects (at 00000020, 00000020): absent -> 1\n"
                          "object 0: absent -> 00000001 00000002 00000003 00000004 00000005\n"));
    EXPECT_EQ(r.err, "ds1diff: p/a-vs-b.layer0.png: not drawn: the files share no cell\r\n");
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
