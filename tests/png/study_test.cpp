// What makes ds1png's pictures readable back to their values: the key beside each picture,
// the short key of --verbose, the texts inside the PNG, one field of the cells (--bits), the
// sheet of all layers, and the memory all that takes. ds1png runs as a process on files built
// in the test.
#include "documented_colour.h"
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
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using png_test::documented_colour;
using testing_support::decode_png;
using testing_support::Ds1Bytes;
using testing_support::host_text;
using testing_support::kWorkedExample;
using testing_support::PngImage;
using testing_support::read_file;
using testing_support::run;
using testing_support::TempDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

PngImage picture(const fs::path& path) {
    PngImage image;
    std::string error;
    EXPECT_TRUE(decode_png(read_file(path), image, error)) << path << ": " << error;
    return image;
}

// "#RRGGBB" of a value's documented colour.
std::string colour_text(std::uint32_t value) {
    const testing_support::Rgb c = documented_colour(value);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// One line of a key as the manual states it: the decimal, "0x" and the 8 hexadecimal digits,
// the colour and the cells, and the host's line end.
std::string key_line(const std::string& decimal, std::uint32_t value, std::uint64_t cells) {
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", value);
    return host_text(decimal + "," + hex + "," + colour_text(value) + "," + std::to_string(cells) +
                     "\n");
}
const std::string kKeyHeader = host_text("value,hex,colour,cells\n");
// The key's last line when the file ends before some of the layer's cells.
std::string past_end_line(std::uint64_t cells) {
    return host_text("past the end of the file,,#FFFFFF," + std::to_string(cells) + "\n");
}

// Compares two texts of many lines, telling the first line where they part: gtest's own
// account of the difference of two long texts takes far longer than the comparison.
void expect_same_text(const std::string& actual, const std::string& expected,
                      const std::string& what) {
    if (actual == expected)
        return;
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
        actual.begin());
    const std::size_t line = actual.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string::npos || at == 0 ? 0 : line + 1;
    ADD_FAILURE() << what << ": " << actual.size() << " bytes, expected " << expected.size()
                  << "; they part at byte " << at << ", in the line\n"
                  << actual.substr(from, 100) << "\nexpected\n"
                  << expected.substr(from, 100);
}

// A grid of one layer, x1 = 7, of columns x rows cells with the given values, then a layer of
// zeros where the scan stops. The header promises the one layer and finds its object count
// (0) in the layer of zeros with bytes after it, so that auto takes the header's one layer.
Ds1Bytes one_layer(int columns, int rows, const std::vector<std::int64_t>& cells) {
    Ds1Bytes b;
    b.fields({7, columns - 1, rows - 1, 0, 0, 0, 0, 0});
    for (const auto v : cells)
        b.field(v);
    for (int i = 0; i < columns * rows; ++i)
        b.field(0);
    return b;
}

// The first 65536 distinct values are counted one by one; 256 more are "other values".
std::string many_values() {
    Ds1Bytes b;
    b.fields({7, 255, 256, 0, 0, 0, 0, 0});
    for (int v = 1; v <= 256 * 257; ++v)
        b.field(v);
    return b.bytes();
}
std::string many_values_key() {
    std::string key = kKeyHeader;
    for (std::uint32_t v = 1; v <= 65536; ++v)
        key += key_line(std::to_string(v), v, 1);
    return key + host_text("other values,,,256\n");
}

// A key whose last value line leaves 48 bytes of the writer's 64 KiB buffer, natively (lines
// ending in LF), and whose last two lines take 61: 65536 values (1 to 8, then 63498 from
// INT32_MIN and 2030 from -999999999 up, in the key's order, whose lines of 23, 33 and 32 bytes
// bring the last one there), 100000 other values, and 4464 cells past the end of the file.
std::vector<std::int64_t> counted_values() {
    std::vector<std::int64_t> values;
    for (std::int64_t v = 1; v <= 8; ++v)
        values.push_back(v);
    for (std::int64_t i = 0; i < 63498; ++i)
        values.push_back(INT32_MIN + i);
    for (std::int64_t i = 0; i < 2030; ++i)
        values.push_back(-999999999 + i);
    return values;
}
std::string key_filling_its_buffer() {
    Ds1Bytes b;
    b.fields({7, 999, 169, 0, 0, 0, 0, 0});
    for (const std::int64_t v : counted_values())
        b.field(v);
    for (std::int64_t v = 1000; v < 101000; ++v)
        b.field(v);
    return b.bytes();
}
std::string key_filling_its_buffer_key() {
    std::string key = kKeyHeader;
    for (const std::int64_t v : counted_values())
        key += key_line(std::to_string(v), static_cast<std::uint32_t>(v), 1);
    return key + host_text("other values,,,100000\n") + past_end_line(170000 - 165536);
}

struct KeyCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    // Each key file and its whole text.
    std::vector<std::pair<std::string, std::string>> keys;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.what;
}

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, AreWrittenBesideThePictures) {
    const KeyCase& c = GetParam();
    TempDir dir;
    dir.write("m.ds1", c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back("m.ds1");
    const auto r = run(DS1PNG, args, {.cwd = dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The keys named, and no other.
    std::set<std::string> keys;
    for (const auto& [name, text] : c.keys) {
        keys.insert(name);
        expect_same_text(read_file(dir.path() / name), text, name);
    }
    std::set<std::string> written;
    for (const std::string& name : testing_support::names_in(dir.path()))
        if (name.ends_with(".values.csv"))
            written.insert(name);
    EXPECT_EQ(written, keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    ::testing::Values(
        KeyCase{"the worked example",
                kWorkedExample,
                {},
                {{"m.layer0.values.csv", kKeyHeader + host_text("1,0x00000001,#0000FF,1\n"
                                                                "2,0x00000002,#00FF00,1\n")},
                 {"m.layer1.values.csv", kKeyHeader + host_text("0,0x00000000,#000000,2\n")}}},
        KeyCase{"most cells first, equal counts by the unsigned value, negatives signed",
                one_layer(3, 3, {-1, 5, 5, 7, 5, -1, 0x41, 7, 0x80000000}),
                {},
                {{"m.layer0.values.csv",
                  kKeyHeader + host_text("5,0x00000005,#FFD200,3\n"
                                         "7,0x00000007,#0F873C,2\n"
                                         "-1,0xFFFFFFFF,#6498BC,2\n"
                                         "65,0x00000041,#8C8637,1\n"
                                         "-2147483648,0x80000000,#5958B2,1\n")}}},
        KeyCase{"a field of the cells: its values, unsigned",
                one_layer(2, 2, {0x11223344, 0x1122AA44, 0x00003300, -1}),
                {"--bits", "8-15"},
                {{"m.layer0.values.csv", kKeyHeader + key_line("51", 0x33, 2) +
                                             key_line("170", 0xAA, 1) +
                                             key_line("255", 0xFF, 1)}}},
        KeyCase{"the top bits of negative cells, unsigned",
                one_layer(2, 1, {-1, 0x7FFFFFFF}),
                {"--bits=1-31"},
                {{"m.layer0.values.csv", kKeyHeader + key_line("1073741823", 0x3FFFFFFF, 1) +
                                             key_line("2147483647", 0x7FFFFFFF, 1)}}},
        KeyCase{"past 65536 distinct values, the others together",
                many_values(),
                {"--scale", "1"},
                {{"m.layer0.values.csv", many_values_key()}}},
        KeyCase{"a file cut inside a cell: the cells it does not hold counted last",
                Ds1Bytes()
                    .fields({7, 2, 1, 0, 0, 0, 0, 0})
                    .fields({0x11223344, 0x55667788, 0x01020304})
                    .raw("\xAA\xBB"),
                {},
                {{"m.layer0.values.csv", kKeyHeader + key_line("16909060", 0x01020304, 1) +
                                             key_line("287454020", 0x11223344, 1) +
                                             key_line("1432778632", 0x55667788, 1) +
                                             past_end_line(3)}}},
        KeyCase{"a layer of which the file holds no cell whole: only the cells past the end",
                Ds1Bytes().fields({7, 1, 0, 0, 1, 0, 0, 0}).fields({5, 6}).raw("\x01"),
                {"--bits", "0-1"},
                {{"m.layer0.values.csv", kKeyHeader + key_line("1", 1, 1) + key_line("2", 2, 1)},
                 {"m.layer1.values.csv", kKeyHeader + past_end_line(2)}}},
        KeyCase{"the last lines after values that all but fill the writer's buffer",
                key_filling_its_buffer(),
                {"--scale", "1"},
                {{"m.layer0.values.csv", key_filling_its_buffer_key()}}}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

// --verbose prints the ten most frequent values of each picture behind its line, how many
// values and cells the key holds beyond them, and the cells past the end of the file: here the
// values 1 to 12, each in as many cells, fill 78 of the 80 cells, and the file ends there.
TEST(Verbose, PrintsTheTenMostFrequentValues) {
    Ds1Bytes b;
    b.fields({7, 9, 7, 0, 0, 0, 0, 0});
    for (int v = 1; v <= 12; ++v)
        for (int i = 0; i < v; ++i)
            b.field(v);
    TempDir dir;
    dir.write("m.ds1", b);
    const auto r = run(DS1PNG, {"--verbose", "--scale", "1", "m.ds1"}, {.cwd = dir.path().string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, host_text("m.layer0.png: layer 0 of 1 (header model), 10 x 8 cells, 10 x 8 "
                               "pixels\n"
                               "  0000000C (12) #00FFF0: 12 cells\n"
                               "  0000000B (11) #FF8796: 11 cells\n"
                               "  0000000A (10) #0087A5: 10 cells\n"
                               "  00000009 (9) #3C005A: 9 cells\n"
                               "  00000008 (8) #874B00: 8 cells\n"
                               "  00000007 (7) #0F873C: 7 cells\n"
                               "  00000006 (6) #0087FF: 6 cells\n"
                               "  00000005 (5) #FFD200: 5 cells\n"
                               "  00000004 (4) #FF1EB4: 4 cells\n"
                               "  00000003 (3) #FF0000: 3 cells\n"
                               "  and 2 more values in 3 cells\n"
                               "  and 2 cells past the end of the file\n"));
}

// Splits a PNG into its chunks: type and data.
std::vector<std::pair<std::string, std::string>> chunks_of(const std::string& png) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const std::size_t length = std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 |
                                   std::size_t{p[2]} << 8 | p[3];
        out.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        at += 12 + length;
    }
    return out;
}

// The texts say which file, layer, offset and scale a picture shows, and what drew it; they
// change no byte of the pixel data.
TEST(Texts, TellWhereThePictureComesFrom) {
    TempDir dir;
    dir.write("maps/m.ds1", kWorkedExample);
    const auto r = run(DS1PNG, {"--scale", "3", "--sheet", "maps/m.ds1"}, {.cwd = dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    using Texts = std::vector<std::pair<std::string, std::string>>;
    const std::string software = "ds1png " DS1_VERSION;
    EXPECT_EQ(picture(dir.path() / "m.layer1.png").texts,
              (Texts{{"Title", "layer 1 of m.ds1"},
                     {"Source", "maps/m.ds1"},
                     {"Description", "layer 1 of 2 (scan model) at offset 44 (0000002C), 2 x 1 "
                                     "cells, scale 3, bits 0-31, colour function 2"},
                     {"Software", software}}));
    EXPECT_EQ(picture(dir.path() / "m.sheet.png").texts,
              (Texts{{"Title", "sheet of m.ds1"},
                     {"Source", "maps/m.ds1"},
                     {"Description", "layers 0 to 1 of 2 (scan model) from offset 36 (00000024), "
                                     "each 2 x 1 cells, scale 3, bits 0-31, colour function 2"},
                     {"Software", software}}));
    const auto bits = run(DS1PNG, {"--bits", "1-1", "maps/m.ds1", "maps"},
                          {.cwd = dir.path().string()});
    ASSERT_EQ(bits.status, 0);
    EXPECT_EQ(picture(dir.path() / "maps" / "m.layer0.png").texts[2].second,
              "layer 0 of 2 (scan model) at offset 36 (00000024), 2 x 1 cells, scale 512, bits "
              "1-1, colour function 2");
    // The header model's layers, as many as its header promises.
    const auto header = run(DS1PNG, {"--layers", "header", "maps/m.ds1", "maps"},
                            {.cwd = dir.path().string()});
    ASSERT_EQ(header.status, 0);
    EXPECT_EQ(picture(dir.path() / "maps" / "m.layer3.png").texts[2].second,
              "layer 3 of 4 (header model) at offset 60 (0000003C), 2 x 1 cells, scale 512, "
              "bits 0-31, colour function 2");

    // The same cells from another path: other texts, the very same pixel data.
    const auto again = run(DS1PNG, {"--scale", "3", "./maps/../maps/m.ds1", "maps"},
                           {.cwd = dir.path().string()});
    ASSERT_EQ(again.status, 0);
    const auto first = chunks_of(read_file(dir.path() / "m.layer0.png"));
    const auto second = chunks_of(read_file(dir.path() / "maps" / "m.layer0.png"));
    ASSERT_EQ(first.size(), 7u);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_NE(first[2], second[2]);
    for (const std::size_t i : {0, 1, 3, 4, 5, 6})
        EXPECT_EQ(first[i], second[i]) << first[i].first;
    EXPECT_EQ(first[5].first, "IDAT");
}

// The Title and the Source carry the file's name and path by the one text rule for names: bytes
// of well-formed UTF-8 as they are, "%", "|", control bytes and every other byte as "%HH". A
// text of ASCII alone is a tEXt chunk, any other an iTXt chunk: keyword, 0, not compressed
// (0, 0), no language tag (0), no translated keyword (0), then the text. The line on standard
// output names the picture as the host does, by the bytes given.
TEST(Texts, CarryNamesByTheRuleForNames) {
    struct Case {
        std::string folder, file;
        // The name as the texts carry it, and each text's chunk.
        std::string shown_folder, shown_file;
        const char* title_chunk;
        const char* source_chunk;
        bool posix_only;
    };
    const Case cases[] = {
        {"maps", "caf\xC3\xA9.ds1", "maps", "caf\xC3\xA9.ds1", "iTXt", "iTXt", false},
        {"\xF0\x9F\x97\xBA", "m.ds1", "\xF0\x9F\x97\xBA", "m.ds1", "tEXt", "iTXt", false},
        {"maps", "caf\xE9.ds1", "maps", "caf%E9.ds1", "tEXt", "tEXt", true},
        {"d\xC3\xBC", "50%|\xC3.ds1", "d\xC3\xBC", "50%25%7C%C3.ds1", "tEXt", "iTXt", true},
        {"x\x01", "\xE2\x82\xAC\xE9.ds1", "x%01", "\xE2\x82\xAC%E9.ds1", "iTXt", "iTXt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown_folder + "/" + c.shown_file);
        if (c.posix_only && testing_support::under_emulator())
            continue;
        TempDir dir;
        const std::string path = c.folder + "/" + c.file;
        dir.write(path, kWorkedExample);
        const auto r = run(DS1PNG, {"--scale", "1", path, "."}, {.cwd = dir.path().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string stem = c.file.substr(0, c.file.size() - 4);
        // The line carries the picture's path by the same rule.
        const std::string shown_stem = c.shown_file.substr(0, c.shown_file.size() - 4);
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
                  "./" + shown_stem + ".layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 2 x 1 " +
                      "pixels" + (testing_support::under_emulator() ? "\r" : ""));
        const std::string title = "layer 0 of " + c.shown_file;
        const std::string source = c.shown_folder + "/" + c.shown_file;
        const PngImage image = picture(dir.path() / (stem + ".layer0.png"));
        using Texts = std::vector<std::pair<std::string, std::string>>;
        ASSERT_EQ(image.texts.size(), 4u);
        EXPECT_EQ(Texts(image.texts.begin(), image.texts.begin() + 2),
                  (Texts{{"Title", title}, {"Source", source}}));
        EXPECT_EQ(image.text_types,
                  (std::vector<std::string>{c.title_chunk, c.source_chunk, "tEXt", "tEXt"}));
        // The chunks' very bytes.
        const auto chunks = chunks_of(read_file(dir.path() / (stem + ".layer0.png")));
        ASSERT_GE(chunks.size(), 3u);
        const std::string itxt_head("\0\0\0\0\0", 5);
        auto body = [&](const char* keyword, const char* type, const std::string& text) {
            return std::pair<std::string, std::string>(
                type, std::string(keyword) +
                          (std::string(type) == "iTXt" ? itxt_head : std::string(1, '\0')) + text);
        };
        EXPECT_EQ(chunks[1], body("Title", c.title_chunk, title));
        EXPECT_EQ(chunks[2], body("Source", c.source_chunk, source));
    }
}

// --bits colours each cell by its field alone: cells whose fields differ differ in colour, and
// cells that differ only outside the field look alike.
TEST(Bits, ColourEachCellByItsField) {
    const std::vector<std::int64_t> cells = {0x11223344, 0x1122AA44, 0x00003300, 0xFF00FFFF};
    struct Case {
        std::vector<std::string> bits;
        std::uint32_t fields[4];
    };
    const Case cases[] = {
        {{"--bits", "8-15"}, {0x33, 0xAA, 0x33, 0xFF}},
        {{"--bits", "24-31"}, {0x11, 0x11, 0x00, 0xFF}},
        {{"--bits", "0-0"}, {0, 0, 0, 1}},
        {{"--bits", "4-11"}, {0x34, 0xA4, 0x30, 0xFF}},
        {{"--bits", "0-31"}, {0x11223344, 0x1122AA44, 0x00003300, 0xFF00FFFF}},
        {{}, {0x11223344, 0x1122AA44, 0x00003300, 0xFF00FFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits.empty() ? "none" : c.bits[1]);
        TempDir dir;
        dir.write("m.ds1", one_layer(2, 2, cells));
        std::vector<std::string> args = c.bits;
        args.insert(args.end(), {"--scale", "2", "m.ds1"});
        const auto r = run(DS1PNG, args, {.cwd = dir.path().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const PngImage image = picture(dir.path() / "m.layer0.png");
        ASSERT_EQ(image.width, 4u);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(image.at(x, y), documented_colour(c.fields[(y / 2) * 2 + x / 2]))
                    << x << "," << y;
    }
}

// The sheet: every layer where its place in rows of four puts it, each pixel as in the layer's
// own picture, the gaps and the empty places white. The header promises the five layers (x3 =
// 2); the last meets the end of the file in its second cell, so that the cell cut short and
// the cells after it are white, as in the pictures.
TEST(Sheet, HoldsEveryLayerInItsPlace) {
    Ds1Bytes b;
    b.fields({7, 2, 1, 0, 0, 0, 2, 0});
    for (int k = 0; k < 4; ++k)
        b.fields({1 + k, 2 + k, 3, 0x100 * k, 5, 64 - k});
    b.field(0x55).raw("\xAA\xBB");
    TempDir dir;
    dir.write("m.ds1", b);
    const auto r = run(DS1PNG, {"--sheet", "--scale", "2", "m.ds1"}, {.cwd = dir.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("m.sheet.png")),
              host_text("m.sheet.png: 5 layers of 3 x 2 cells (header model), 48 x 16 pixels\n"));
    const PngImage sheet = picture(dir.path() / "m.sheet.png");
    ASSERT_EQ(sheet.width, 4 * 6 + 3 * 8u);
    ASSERT_EQ(sheet.height, 2 * 4 + 8u);
    const testing_support::Rgb white{255, 255, 255};
    std::vector<bool> inside(sheet.width * sheet.height);
    for (std::uint32_t k = 0; k < 5; ++k) {
        const PngImage layer = picture(dir.path() / ("m.layer" + std::to_string(k) + ".png"));
        const std::uint32_t left = (k % 4) * (6 + 8), top = (k / 4) * (4 + 8);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 6; ++x) {
                EXPECT_EQ(sheet.at(left + x, top + y), layer.at(x, y)) << k << ": " << x << "," << y;
                inside[(top + y) * sheet.width + left + x] = true;
            }
    }
    // The last layer: 0x55, then the field cut short and the cells past the end, white.
    const PngImage last = picture(dir.path() / "m.layer4.png");
    EXPECT_EQ(last.at(0, 0), documented_colour(0x55));
    EXPECT_EQ(last.at(1, 1), documented_colour(0x55));
    EXPECT_EQ(last.at(2, 0), white);
    EXPECT_EQ(last.at(5, 3), white);
    EXPECT_EQ(sheet.at(14 * 0 + 1, 12 + 1), documented_colour(0x55));
    EXPECT_EQ(sheet.at(14 * 0 + 2, 12 + 0), white);
    EXPECT_EQ(read_file(dir.path() / "m.layer4.values.csv"),
              kKeyHeader + key_line("85", 0x55, 1) + past_end_line(5));
    EXPECT_EQ(sheet.at(14 * 3 + 5, 3), documented_colour(64 - 3));
    EXPECT_EQ(sheet.at(14 * 2 + 0, 0), documented_colour(1 + 2));
    for (std::uint32_t y = 0; y < sheet.height; ++y) {
        for (std::uint32_t x = 0; x < sheet.width; ++x) {
            if (!inside[y * sheet.width + x]) {
                ASSERT_EQ(sheet.at(x, y), white) << x << "," << y;
            }
        }
    }
}

TEST(Sheet, ThatCannotBeDrawnIsSaid) {
    TempDir dir;
    // 2048 cells across at scale 9: each picture 18432 pixels wide, the sheet of two 36872. The
    // header promises the two layers (x2 = 1), and an object count of 0 ends the file.
    Ds1Bytes wide;
    wide.fields({7, 2047, 0, 0, 1, 0, 0, 0});
    for (int i = 0; i < 2 * 2048; ++i)
        wide.field(i + 1);
    wide.field(0);
    dir.write("m.ds1", wide);
    const auto fits = run(DS1PNG, {"--sheet", "--scale", "9", "m.ds1"}, {.cwd = dir.path().string()});
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(picture(dir.path() / "m.sheet.png").width, 2 * 18432 + 8u);
    const auto too_wide =
        run(DS1PNG, {"--sheet", "--scale", "16", "m.ds1"}, {.cwd = dir.path().string()});
    EXPECT_EQ(too_wide.status, 1);
    EXPECT_EQ(too_wide.err, host_text("ds1png: m.sheet.png: not drawn: 65544 x 16 pixels at "
                                      "scale 16, more than 65535 on a side\n"));
    EXPECT_EQ(too_wide.out.substr(too_wide.out.find("m.layer1.png")),
              host_text("m.layer1.png: layer 1 of 2 (header model), 2048 x 1 cells, 32768 x 16 "
                        "pixels\n"));
    // Layers of no cells: no picture and no sheet, said once.
    dir.write("none.ds1", Ds1Bytes().fields({7, 1, -5, 0, 0, 0, 0, 0}));
    const auto none = run(DS1PNG, {"--sheet", "none.ds1"}, {.cwd = dir.path().string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, host_text("ds1png: none.ds1: not drawn: the layers have no cells (width + "
                                  "1 = 2, height + 1 = -4)\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.sheet.png"));
}

// Two layers of a million distinct values each, and their sheet: the peak memory of the whole
// run, the C++ runtime and every buffer included, stays within the tools' bound, and each key
// holds the first 65536 values and the cells of the others together. The header promises the
// two layers (x2 = 1), and an object count of 0 ends the file.
TEST(Memory, AMillionDistinctValuesStayWithinTheBound) {
    if (testing_support::under_emulator() || kSanitized)
        GTEST_SKIP() << "the peak memory of a native run without sanitizers";
    Ds1Bytes b;
    b.fields({7, 999, 999, 0, 1, 0, 0, 0});
    // An odd factor: 1 to 2,000,000 times it are distinct 32-bit values.
    for (std::int64_t v = 0; v < 2000000; ++v)
        b.field((v + 1) * 2654435761);
    b.field(0);
    TempDir dir;
    dir.write("m.ds1", b);
    const auto p = testing_support::run_for_peak(DS1_PEAK_MEMORY, DS1PNG,
                                                 {"--sheet", "--scale", "1", "m.ds1"},
                                                 {.cwd = dir.path().string()});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.status, 0);
    EXPECT_GT(p.kib, 0);
    EXPECT_LE(p.kib, testing_support::kPeakBound) << "KiB at the peak";
    for (const char* name : {"m.layer0.values.csv", "m.layer1.values.csv"}) {
        const std::string key = read_file(dir.path() / name);
        EXPECT_EQ(std::count(key.begin(), key.end(), '\n'), 1 + 65536 + 1) << name;
        EXPECT_EQ(key.substr(key.rfind("other values")), "other values,,,934464\n") << name;
    }
    EXPECT_EQ(picture(dir.path() / "m.sheet.png").width, 2000 + 8u);
}

} // namespace
