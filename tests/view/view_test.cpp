// ds1view run as a process on files built byte by byte: the page's data read back by the tests'
// own strict reader (base64, zlib, planes, JSON) and held against the bytes the test wrote, the
// other tools' account of the same file, and the page's bounds; the failures that must leave
// nothing behind.
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/page_reader.h"
#include "support/process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testing_support::Ds1Bytes;
using testing_support::Json;
using testing_support::Page;
using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A map whose header promises `layers` layers (x1 = 7, x2 = layers - 1, x3 = x4 = 0) of
// columns x rows cells, cell(k, i) in layer k, then the objects; cut to `keep` bytes when not 0.
struct Map {
    std::int32_t columns = 1, rows = 1, layers = 1;
    std::vector<std::string> names;
    std::int64_t (*cell)(std::int64_t layer, std::int64_t i) = nullptr;
    std::vector<std::vector<std::int32_t>> objects;

    std::int64_t value(std::int64_t k, std::int64_t i) const { return cell ? cell(k, i) : 0; }
    std::string bytes() const {
        Ds1Bytes b;
        b.fields({7, columns - 1, rows - 1, 0, layers - 1, static_cast<std::int64_t>(names.size())});
        for (const std::string& n : names)
            b.name(n);
        b.fields({0, 0});
        for (std::int64_t k = 0; k < layers; ++k)
            for (std::int64_t i = 0; i < std::int64_t{columns} * rows; ++i)
                b.field(value(k, i));
        b.field(static_cast<std::int64_t>(objects.size()));
        for (const auto& o : objects)
            for (const std::int32_t v : o)
                b.field(v);
        return b.bytes();
    }
    std::int64_t layers_offset() const {
        std::int64_t at = 6 * 4 + 2 * 4;
        for (const std::string& n : names)
            at += static_cast<std::int64_t>(n.size()) + 1;
        return at;
    }
};

// The page of a run, read strictly; the test fails at once when it is not whole.
struct Shown {
    testing_support::RunResult run;
    Page page;
    Json start, names, layers, end;
};

Shown show(const TempDir& dir, const std::string& bytes, std::vector<std::string> args = {}) {
    Shown s;
    dir.write("m.ds1", bytes);
    args.push_back("m.ds1");
    s.run = run(DS1VIEW, args, {.cwd = dir.path().string()});
    std::string why;
    const std::string html = read_file(dir.path() / "m.html");
    EXPECT_TRUE(testing_support::read_page(html, s.page, why)) << why;
    for (auto [id, json] : {std::pair{"ds1-start", &s.start}, std::pair{"ds1-names", &s.names},
                            std::pair{"ds1-layers", &s.layers}, std::pair{"ds1-end", &s.end}})
        EXPECT_TRUE(s.page.json(id, *json, why)) << id << ": " << why;
    return s;
}

std::vector<std::int32_t> fields_of(const Page& page, const std::string& id) {
    std::vector<std::int32_t> values;
    std::string why;
    EXPECT_TRUE(page.fields(id, values, why)) << why;
    return values;
}

std::int64_t odd_cell(std::int64_t k, std::int64_t i) {
    // Small values, values past 64 and 2^21, negative ones and the ends of the range.
    const std::int64_t kinds[] = {0, 1, 64, 65, -1, 2097152 + 5, 0x7FFFFFFF, -0x7FFFFFFF - 1};
    return i % 9 == 0 ? kinds[(i / 9 + k) % 8] : (i * 2654435761 + k) & 0xFFFFFFFF;
}

} // namespace

// The cells of every layer and the objects come back from the page as the file holds them:
// across blocks of planes, in a file cut inside a layer, and for the first cells only where
// the file ends; the offsets and counts are those the file's layout gives.
TEST(View, CellsAndObjectsAsTheFileHoldsThem) {
    struct Case {
        const char* what;
        Map map;
        // Bytes cut off the end; 0 keeps the file whole.
        std::size_t cut;
    };
    const Case cases[] = {
        {"two layers with objects", {3, 2, 2, {"a.dt1"}, odd_cell, {{1, -2, 3, 2147483647, 0}, {7, 7, 7, 7, -7}}}, 0},
        {"one layer across two blocks", {200, 100, 1, {}, odd_cell, {}}, 0},
        {"cut inside the second layer", {5, 4, 3, {"x"}, odd_cell, {{1, 2, 3, 4, 5}}}, 4 + 20 + 4 * 20 + 4 * 7 + 2},
        {"cut inside the object table", {2, 2, 1, {}, odd_cell, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string bytes = c.map.bytes();
        bytes.resize(bytes.size() - c.cut);
        const Shown s = show(dir, bytes, {"--layers", "header"});
        const std::int64_t cells = std::int64_t{c.map.columns} * c.map.rows;
        const auto size = static_cast<std::int64_t>(bytes.size());
        EXPECT_EQ(s.start["size"].integer, size);
        EXPECT_EQ(s.layers["columns"].integer, c.map.columns);
        EXPECT_EQ(s.layers["rows"].integer, c.map.rows);
        EXPECT_EQ(s.layers["layers_offset"].integer, c.map.layers_offset());
        const Json& listed = s.layers["layers"];
        std::int64_t k = 0;
        for (; c.map.layers_offset() + k * cells * 4 < size && k < c.map.layers; ++k) {
            SCOPED_TRACE("layer " + std::to_string(k));
            const std::int64_t offset = c.map.layers_offset() + k * cells * 4;
            const std::int64_t held = std::min(cells, (size - offset) / 4);
            ASSERT_GT(listed.items.size(), static_cast<std::size_t>(k));
            EXPECT_EQ(listed.items[k]["offset"].integer, offset);
            EXPECT_EQ(listed.items[k]["cells_held"].integer, held);
            EXPECT_EQ(s.end["cells_held"].items[k].integer, held);
            const auto values = fields_of(s.page, "ds1-layer-" + std::to_string(k));
            ASSERT_EQ(static_cast<std::int64_t>(values.size()), held);
            for (std::int64_t i = 0; i < held; ++i)
                ASSERT_EQ(values[i], static_cast<std::int32_t>(c.map.value(k, i))) << "cell " << i;
        }
        EXPECT_EQ(listed.items.size(), static_cast<std::size_t>(k));
        EXPECT_FALSE(s.page.has("ds1-layer-" + std::to_string(k)));
        EXPECT_EQ(s.layers["shown"].integer, k);

        // The objects the file holds whole, five values each.
        const std::int64_t table = c.map.layers_offset() + c.map.layers * cells * 4;
        const std::int64_t whole =
            size < table + 4 ? 0
                             : std::min<std::int64_t>(static_cast<std::int64_t>(c.map.objects.size()),
                                                      (size - table - 4) / 20);
        const auto objects = fields_of(s.page, "ds1-objects");
        ASSERT_EQ(static_cast<std::int64_t>(objects.size()), 5 * whole);
        for (std::int64_t o = 0; o < whole; ++o)
            for (int f = 0; f < 5; ++f)
                EXPECT_EQ(objects[5 * o + f], c.map.objects[o][f]);
        EXPECT_EQ(s.end["whole_objects"].integer, whole);
        // Where the table would begin, or the end of a file that ends before it.
        EXPECT_EQ(s.end["objects_offset"].integer, std::min(table, size));
        EXPECT_EQ(s.end["ends_early"].boolean, c.cut != 0);
        EXPECT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_EQ(s.run.err, "");
    }
}

// The header fields as stored with their offsets, the names by the text rule with theirs, and
// a name that holds markup cannot end the element it stands in.
TEST(View, HeaderAndNamesAsStored) {
    TempDir dir;
    Map map{2, 1, 1, {"a.dt1", "</script><script>alert(1)</script>", "\x7f|%\xff", "", "\xc3\xa9"}};
    const Shown s = show(dir, map.bytes());
    const std::vector<std::string> order = {"ds1-start", "ds1-names", "ds1-layers", "ds1-layer-0",
                                            "ds1-objects", "ds1-end"};
    EXPECT_EQ(s.page.order, order);
    const char* texts[] = {"a.dt1", "</script><script>alert(1)</script>", "%7F%7C%25%FF", "",
                           "\xc3\xa9"};
    ASSERT_EQ(s.names.items.size(), 5u);
    std::int64_t at = 24;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.names.items[i]["text"].string, texts[i]);
        EXPECT_EQ(s.names.items[i]["offset"].integer, at);
        at += static_cast<std::int64_t>(map.names[i].size()) + 1;
    }
    const std::pair<const char*, std::int64_t> fields[] = {
        {"x1", 7}, {"width", 1}, {"height", 0}, {"act", 0}, {"x2", 0}, {"files", 5}, {"x3", 0}, {"x4", 0}};
    const Json& header = s.layers["header"];
    ASSERT_EQ(header.items.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(header.items[i]["name"].string, fields[i].first);
        EXPECT_EQ(header.items[i]["value"].integer, fields[i].second);
        EXPECT_EQ(header.items[i]["offset"].integer, i < 6 ? 4 * std::int64_t(i) : at + 4 * std::int64_t(i - 6));
    }
    EXPECT_EQ(s.start["name"].string, "m.ds1");
    EXPECT_EQ(s.start["colours"]["small"].items.size(), 65u);

    // x1 = 3 selects neither act nor x2, x3 and x4; a field the file ends inside has no value.
    const Shown short_header = show(dir, Ds1Bytes().fields({3, 0, 0}).raw("\x01\x00").bytes());
    const Json& fields3 = short_header.layers["header"];
    ASSERT_EQ(fields3.items.size(), 4u);
    EXPECT_EQ(fields3.items[3]["name"].string, "files");
    EXPECT_EQ(fields3.items[3]["value"].type, Json::Type::null);
    EXPECT_FALSE(short_header.end["remarks"].items.empty());

    // A file that ends inside its names: where x3 and x4 lie is not known.
    const Shown cut_names = show(dir, Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).name("a").raw("bc").bytes());
    const Json& cut_fields = cut_names.layers["header"];
    ASSERT_EQ(cut_fields.items.size(), 8u);
    EXPECT_EQ(cut_fields.items[5]["offset"].integer, 20);
    for (const std::size_t i : {6u, 7u}) {
        EXPECT_EQ(cut_fields.items[i]["offset"].type, Json::Type::null);
        EXPECT_EQ(cut_fields.items[i]["value"].type, Json::Type::null);
    }

    // Layers of no cells are said to have none, not to lie past the end.
    const Shown no_cells = show(dir, Ds1Bytes().fields({7, -1, 0, 0, 2, 0, 0, 0}).bytes());
    std::vector<std::string> remarks;
    for (const Json& remark : no_cells.end["remarks"].items)
        remarks.push_back(remark.string);
    EXPECT_NE(std::find(remarks.begin(), remarks.end(),
                        "The layers have no cells: width + 1 = 0, height + 1 = 1."),
              remarks.end());
    for (const std::string& remark : remarks)
        EXPECT_EQ(remark.find("past the end"), std::string::npos) << remark;
}

// The page tells the same story of a file as ds1export: the layer model, its layers, where the
// object table lies and its count, for each automatic choice.
TEST(View, TheModelAndTableThatExportTells) {
    TempDir dir;
    // The header promises 4 layers; the scan stops at the second, of zeros, where the table
    // that ends the file begins.
    const std::string scan_fits = Ds1Bytes()
                                      .fields({7, 1, 0, 0, 0, 1})
                                      .name("abc")
                                      .fields({1, 1, 1, 2, 0, 0, 1, 1, 2, 3, 4, 5})
                                      .bytes();
    Map header_fits{4, 3, 3, {}, odd_cell, {{1, 2, 3, 4, 5}}};
    for (const std::string& bytes : {scan_fits, header_fits.bytes()}) {
        const Shown s = show(dir, bytes);
        const auto exported = run(DS1EXPORT, {"--format", "jsonl", "m.ds1"}, {.cwd = dir.path().string()});
        ASSERT_EQ(exported.status, 0) << exported.err;
        Json row;
        std::string why;
        ASSERT_TRUE(testing_support::parse_json(exported.out, row, why)) << why;
        EXPECT_EQ(s.layers["model"].string, row["layer_model"].string);
        EXPECT_EQ(s.end["whole_objects"].integer, row["whole_objects"].integer);
        EXPECT_EQ(s.layers["layers_started"].integer, row["layers"].integer);
        EXPECT_EQ(s.end["objects_offset"].integer, row["objects_offset"].integer);
        EXPECT_EQ(s.end["object_count"].integer, row["object_count"].integer);
        EXPECT_EQ(s.layers["scan_layers"].integer, row["scan_layers"].integer);
    }
}

// What the page cannot show is left out whole, said in the page and in one line, and the
// status is 1; the report is there all the same.
TEST(View, LeavesOutWhatThePageCannotShow) {
    struct Case {
        Map map;
        std::int64_t shown;
        const char* line;
    };
    const Case cases[] = {
        {{2048, 1, 2}, 2, nullptr},
        {{2049, 1, 1}, 0,
         "ds1view: m.ds1: The map has 2049 x 1 cells: the page shows the cells of maps of up to "
         "2048 x 2048, and holds the report alone.\n"},
        {{1, 2049, 1}, 0,
         "ds1view: m.ds1: The map has 1 x 2049 cells: the page shows the cells of maps of up to "
         "2048 x 2048, and holds the report alone.\n"},
        {{1, 1, 17, {}, odd_cell}, 16,
         "ds1view: m.ds1: The header model finds 17 layers in the file: the page shows the "
         "first 16.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.map.columns) + " x " + std::to_string(c.map.rows) + " x " +
                     std::to_string(c.map.layers));
        TempDir dir;
        const Shown s = show(dir, c.map.bytes());
        EXPECT_EQ(s.layers["shown"].integer, c.shown);
        for (std::int64_t k = 0; k < 17; ++k)
            EXPECT_EQ(s.page.has("ds1-layer-" + std::to_string(k)), k < c.shown) << k;
        EXPECT_EQ(s.layers["layers"].items.size(), static_cast<std::size_t>(c.map.layers));
        if (c.line == nullptr) {
            EXPECT_EQ(s.run.status, 0);
            EXPECT_EQ(s.run.err, "");
            EXPECT_EQ(s.layers["left_out"].type, Json::Type::null);
        } else {
            EXPECT_EQ(s.run.status, 1);
            EXPECT_EQ(s.run.err, testing_support::host_text(c.line));
            EXPECT_EQ("ds1view: m.ds1: " + s.layers["left_out"].string + "\n", c.line);
        }
        EXPECT_EQ(s.run.out.find("m.html: "), 0u) << s.run.out;
    }
}

// A failure leaves nothing of the page, tells why in one line, and never touches the file shown.
TEST(View, FailuresLeaveNothing) {
    TempDir dir;
    const Map map{3, 3, 2, {}, odd_cell};
    dir.write("m.ds1", map.bytes());
    const std::string cwd = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    std::vector<Case> cases = {
        {{"gone.ds1"}, 1, "ds1view: can't open gone.ds1: No such file or directory\n"},
        {{"-o", "no/such/m.html", "m.ds1"}, 2, "ds1view: can't write no/such/m.html: No such file or directory\n"},
        {{"-o", "m.ds1", "m.ds1"}, 2, "ds1view: can't write m.ds1: it is the file shown\n"},
        {{"-o", "./m.ds1", "m.ds1"}, 2, "ds1view: can't write ./m.ds1: it is the file shown\n"},
        {{"-o", "-", "m.ds1"}, 2, "ds1view: -o needs a file name; usage: ds1view [--layers auto|header|scan] [-o FILE] FILE.ds1\n"},
    };
    if (!testing_support::under_emulator())
        cases.push_back({{"-o", "/dev/null", "m.ds1"}, 2, "ds1view: can't write /dev/null: not a regular file\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const auto r = run(DS1VIEW, c.args, {.cwd = cwd});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, testing_support::host_text(c.err));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(testing_support::names_in(dir.path()), std::set<std::string>{"m.ds1"});
        EXPECT_EQ(read_file(dir.path() / "m.ds1"), map.bytes());
    }
    if (testing_support::under_emulator())
        return;
    // A file-size limit that the page meets half way.
    const auto limited = run(DS1VIEW, {"m.ds1"}, {.cwd = cwd, .max_file_size = 4096});
    EXPECT_EQ(limited.status, 2);
    EXPECT_EQ(limited.err, "ds1view: can't write m.html: File too large\n");
    EXPECT_EQ(testing_support::names_in(dir.path()), std::set<std::string>{"m.ds1"});
    // A standard output that cannot be written: the page is whole, the status tells the line.
    const auto full = run(DS1VIEW, {"m.ds1"}, {.cwd = cwd, .stdout_path = "/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "ds1view: can't write standard output: No space left on device\n");
    Page page;
    std::string why;
    EXPECT_TRUE(testing_support::read_page(read_file(dir.path() / "m.html"), page, why)) << why;
    EXPECT_TRUE(page.has("ds1-end"));
}

// Standard streams closed at the start take nothing away but the line that cannot be written:
// neither the file nor the page can take their numbers, and the page is the same bytes.
TEST(View, ClosedStandardStreamsLeaveThePageWhole) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "closed descriptors are the POSIX host's";
    TempDir dir;
    const Map map{4, 3, 2, {"n"}, odd_cell, {{1, 2, 3, 4, 5}}};
    dir.write("m.ds1", map.bytes());
    const auto normal = run(DS1VIEW, {"m.ds1"}, {.cwd = dir.path().string()});
    ASSERT_EQ(normal.status, 0) << normal.err;
    const std::string page = read_file(dir.path() / "m.html");
    fs::remove(dir.path() / "m.html");
    for (const auto& c : testing_support::kClosedStreams) {
        SCOPED_TRACE(c.what);
        testing_support::RunOptions options = c.options();
        options.cwd = dir.path().string();
        const auto r = run(DS1VIEW, {"m.ds1"}, options);
        EXPECT_EQ(r.status, c.out ? 2 : 0);
        EXPECT_EQ(r.err, c.err || !c.out ? "" : "ds1view: can't write standard output: Bad file descriptor\n");
        EXPECT_EQ(read_file(dir.path() / "m.html"), page);
        EXPECT_EQ(read_file(dir.path() / "m.ds1"), map.bytes());
        fs::remove(dir.path() / "m.html");
    }
}

// Whatever signal ends the tool while it writes, nothing of the page is left.
TEST(View, SignalsLeaveNothing) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "POSIX signals";
    TempDir dir;
    // 2048 x 2048 cells in 16 layers that the file does not hold on the disk: long enough a
    // run to be caught while it writes.
    {
        const std::string head = Map{2048, 2048, 16}.bytes().substr(0, 32);
        dir.write("m.ds1", head);
        ASSERT_EQ(::truncate((dir.path() / "m.ds1").c_str(), 32 + 16LL * 2048 * 2048 * 4 + 4), 0);
    }
    const bool nameless = testing_support::makes_nameless_files(dir.path());
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(::strsignal(signal_number));
        if (signal_number == SIGKILL && !nameless)
            continue;
        const auto [writing, status] = testing_support::signal_while_writing(
            DS1VIEW, {"m.ds1"}, dir.path(), "m.ds1", signal_number);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(writing) << "the page was never opened";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(testing_support::names_in(dir.path()), std::set<std::string>{"m.ds1"});
    }
}

// The largest map a page shows, of cells that change at every cell, and one of a million
// names: the peak memory of the run stays within the tools' bound.
TEST(View, MemoryStaysWithinTheBound) {
    if (testing_support::under_emulator() || kSanitized)
        GTEST_SKIP() << "the peak memory of a native run without sanitizers";
    TempDir dir;
    {
        // 2048 x 2048 cells of noise in 2 layers (32 MiB), then the 14 other layers and the
        // objects that the file does not hold on the disk.
        std::string bytes = Map{2048, 2048, 16}.bytes().substr(0, 32);
        bytes.reserve(32 + 2 * 2048 * 2048 * 4);
        std::uint32_t x = 12345;
        for (std::int64_t i = 0; i < 2 * 2048 * 2048; ++i) {
            x = x * 1664525u + 1013904223u;
            const std::uint32_t v = x >> (i % 3 == 0 ? 0 : 24);
            for (int b = 0; b < 4; ++b)
                bytes += static_cast<char>(v >> (8 * b));
        }
        dir.write("m.ds1", bytes);
        ASSERT_EQ(::truncate((dir.path() / "m.ds1").c_str(), 32 + 16LL * 2048 * 2048 * 4 + 4), 0);
    }
    Ds1Bytes names;
    names.fields({7, 0, 0, 0, 0, 1000000});
    for (int i = 0; i < 1000000; ++i)
        names.name("n");
    dir.write("names.ds1", names);
    for (const char* file : {"m.ds1", "names.ds1"}) {
        SCOPED_TRACE(file);
        const auto p = testing_support::run_for_peak(DS1_PEAK_MEMORY, DS1VIEW, {file},
                                                     {.cwd = dir.path().string()});
        ASSERT_EQ(p.run.status, 0) << p.run.err;
        EXPECT_GT(p.kib, 0);
        EXPECT_LE(p.kib, testing_support::kPeakBound) << "KiB at the peak";
    }
    Page page;
    std::string why;
    ASSERT_TRUE(testing_support::read_page(read_file(dir.path() / "names.html"), page, why)) << why;
    Json names_shown, end;
    ASSERT_TRUE(page.json("ds1-names", names_shown, why)) << why;
    EXPECT_EQ(names_shown.items.size(), 65536u);
    ASSERT_TRUE(page.json("ds1-end", end, why)) << why;
    bool told = false;
    for (const Json& remark : end["remarks"].items)
        told = told || remark.string == "The page lists the first 65536 names of 1000000.";
    EXPECT_TRUE(told);
}

// The cells travel compressed: the data of a map-like map take no more room in the page than
// gzip's compression of the file (level 6) in base64, four bytes of text for three.
TEST(View, TheDataTakeWhatTheGzipOfTheFileTakesInBase64) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3 to make the map";
    TempDir dir;
    const auto made = run("/usr/bin/python3", {std::string(DS1_SOURCE_DIR) + "/bench/gen_ds1.py",
                                               "map", (dir.path() / "map.ds1").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto r = run(DS1VIEW, {"map.ds1"}, {.cwd = dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = read_file(dir.path() / "map.ds1");
    uLongf gz = compressBound(static_cast<uLong>(file.size()));
    std::string out(gz, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &gz,
                        reinterpret_cast<const Bytef*>(file.data()), static_cast<uLong>(file.size()), 6),
              Z_OK);
    Page page;
    std::string why;
    ASSERT_TRUE(testing_support::read_page(read_file(dir.path() / "map.html"), page, why)) << why;
    std::size_t data = 0;
    for (const auto& [id, text] : page.elements)
        if (id.rfind("ds1-layer-", 0) == 0 || id == "ds1-objects")
            data += text.size();
    EXPECT_LE(data, (gz + 2) / 3 * 4) << "bytes of data in the page, against " << gz << " of zlib";
}
