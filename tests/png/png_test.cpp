// ds1png run as a process on files built in the test: its lines, its status, and the pictures
// themselves, decoded and held pixel by pixel against the cells that the file's bytes hold
// where the layer model places them (white where the file ends first), and against the
// documented colour of each value.
#include "documented_colour.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/png_reader.h"
#include "support/process.h"
#include "support/worked_example.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using png_test::documented_colour;
using testing_support::decode_png;
using testing_support::Ds1Bytes;
using testing_support::host_text;
using testing_support::PngImage;
using testing_support::kWorkedExample;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// The colour of no value: the cells past the end of the file, the sheet's gaps.
const testing_support::Rgb kWhite{255, 255, 255};

// pngcheck, where the machine has it, must accept the picture too.
void expect_pngcheck_accepts(const fs::path& path) {
    static const bool have = ::access("/usr/bin/pngcheck", X_OK) == 0;
    if (!have)
        return;
    const auto r = run("/usr/bin/pngcheck", {"-q", path.string()},
                         {.timeout_seconds = 60, .native = true});
    EXPECT_EQ(r.status, 0) << path << ": " << r.out << r.err;
}

// Decodes a picture that the tool wrote, and has pngcheck look at it as well.
PngImage picture(const fs::path& path) {
    PngImage image;
    std::string error;
    EXPECT_TRUE(decode_png(read_file(path), image, error)) << path << ": " << error;
    expect_pngcheck_accepts(path);
    return image;
}

// The field of 4 bytes at `at`, least significant byte first; nothing where the file does not
// hold all four.
std::optional<std::uint32_t> field_at(const std::string& bytes, std::uint64_t at) {
    if (at + 4 > bytes.size())
        return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::uint64_t>(i)]);
    return v;
}

// The key beside a picture: NAME.layerK.values.csv for NAME.layerK.png.
std::string key_name(const std::string& picture_name) {
    return picture_name.substr(0, picture_name.size() - 4) + ".values.csv";
}

// The lines of the worked example's two pictures, NAME.layer0.png and NAME.layer1.png, at a
// size in pixels: auto takes the scan model, whose object table ends the file.
std::string worked_lines(const std::string& name, const std::string& pixels) {
    std::string lines;
    for (const char* k : {"0", "1"})
        lines += name + ".layer" + k + ".png: layer " + k + " of 2 (scan model), 2 x 1 cells, " +
                 pixels + " pixels\n";
    return lines;
}

const std::string kUsage =
    "usage: ds1png [--scale N] [--bits LO-HI] [--layers auto|header|scan] [--sheet] [--verbose] "
    "FILE.ds1 [DIRECTORY]";

class Png : public ::testing::Test {
protected:
    // Writes the file as m.ds1 and runs ds1png with the arguments from the temporary folder.
    RunResult draw(const std::string& bytes, std::vector<std::string> args = {"m.ds1"},
                   RunOptions options = {}) {
        dir_.write("m.ds1", bytes);
        options.cwd = dir_.path().string();
        return run(DS1PNG, args, options);
    }
    // Every picture below the temporary folder decodes, and pngcheck accepts it.
    void expect_every_picture_whole() {
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            if (entry.path().extension() == ".png")
                picture(entry.path());
    }
    // ds1dump on the same file. A header that promises billions of cells would have it print
    // them all: its standard output is closed after 4 MiB, while its layer scan, told on
    // standard error, has run to its end.
    RunResult dump() {
        return run(DS1DUMP, {"m.ds1"},
                   {.cwd = dir_.path().string(), .close_stdout_after = 4u << 20});
    }
    TempDir dir_;
};

// A cell that the file does not hold: drawn white, counted on the key's last line.
constexpr std::int64_t kPastEnd = -1;

struct CellCheck {
    int column, row;
    // The cell's value, or kPastEnd.
    std::int64_t value;
};
struct PictureCheck {
    std::string name;
    std::vector<CellCheck> cells;
};
struct PngCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string err;
    // Where layer 0 begins: behind the header's last field, worked out from the bytes.
    std::uint64_t first_layer;
    std::vector<PictureCheck> pictures;
};

void PrintTo(const PngCase& c, std::ostream* os) {
    *os << c.what;
}

class PngCases : public Png, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngCases, PicturesShowTheModelsLayers) {
    const auto& c = GetParam();
    std::vector<std::string> args = c.options;
    args.push_back("m.ds1");
    const auto r = draw(c.bytes, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, host_text(c.out));
    EXPECT_EQ(r.err, host_text(c.err));

    // Exactly the pictures expected, and nothing else: no temporary file stays behind.
    std::set<std::string> expected_names = {"m.ds1"};
    for (const auto& p : c.pictures) {
        expected_names.insert(p.name);
        expected_names.insert(key_name(p.name));
    }
    EXPECT_EQ(names_in(dir_.path()), expected_names);

    // The scan model's layers are those ds1dump shows: where a line names the scan model's
    // count, ds1dump's scan finds as many.
    if (const std::size_t model = r.out.find(" (scan model)"); model != std::string::npos) {
        const std::size_t of = r.out.rfind(" of ", model);
        ASSERT_NE(of, std::string::npos);
        const auto report = dump();
        std::size_t scanned = 0;
        for (std::size_t at = 0;
             (at = report.err.find("checking for layer ", at)) != std::string::npos; ++at)
            ++scanned;
        EXPECT_EQ(std::to_string(scanned), r.out.substr(of + 4, model - of - 4));
    }
    if (c.pictures.empty())
        return;

    // Every cell of a picture is the field of 4 bytes where its layer places it, from where
    // the first layer begins, in its documented colour, or white where the file does not hold
    // that field whole; the key counts those on its last line.
    const std::uint64_t columns = static_cast<std::uint32_t>(*field_at(c.bytes, 4)) + 1u;
    const std::uint64_t rows = static_cast<std::uint32_t>(*field_at(c.bytes, 8)) + 1u;
    for (const auto& p : c.pictures) {
        const std::uint64_t k = std::stoul(p.name.substr(p.name.find(".layer") + 6));
        const PngImage image = picture(dir_.path() / p.name);
        const std::uint64_t scale = image.width / columns;
        ASSERT_GE(scale, 1u) << p.name;
        ASSERT_EQ(image.width, scale * columns) << p.name;
        ASSERT_EQ(image.height, scale * rows) << p.name;
        auto cell = [&](std::uint64_t column, std::uint64_t row) {
            return field_at(c.bytes, c.first_layer + 4 * ((k * rows + row) * columns + column));
        };
        std::uint64_t past_end = 0;
        for (std::uint64_t row = 0; row < rows; ++row)
            for (std::uint64_t column = 0; column < columns; ++column)
                past_end += !cell(column, row).has_value();
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const auto v = cell(x / scale, y / scale);
                ASSERT_EQ(image.at(x, y), v ? documented_colour(*v) : kWhite)
                    << p.name << " pixel " << x << "," << y;
            }
        const std::string key = read_file(dir_.path() / key_name(p.name));
        const std::string last_line = host_text(
            "past the end of the file,,#FFFFFF," + std::to_string(past_end) + "\n");
        if (past_end != 0)
            EXPECT_TRUE(key.ends_with(last_line)) << p.name << ": " << key;
        else
            EXPECT_EQ(key.find("past the end"), std::string::npos) << p.name << ": " << key;
        // The cells named by the case, worked out by hand.
        for (const auto& check : p.cells) {
            const auto x = static_cast<std::uint32_t>(check.column * static_cast<int>(scale));
            const auto y = static_cast<std::uint32_t>(check.row * static_cast<int>(scale));
            EXPECT_EQ(image.at(x, y), check.value == kPastEnd
                                          ? kWhite
                                          : documented_colour(
                                                static_cast<std::uint32_t>(check.value)))
                << p.name << " cell " << check.column << "," << check.row;
        }
    }
}

// A row of distinct values, then a row of one value, and again: at scale 1 the one is stored
// and the other compressed, in one picture.
std::string noise_and_runs() {
    Ds1Bytes b;
    b.fields({7, 299, 3, 0, 0, 0, 0, 0});
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 300; ++i)
            b.field(row % 2 == 0 ? 1 + i * 7919 + row : 0x00ABCDEF);
    return b.bytes();
}

std::string wide_row() {
    Ds1Bytes b;
    b.fields({7, 2047, 0, 0, 0, 0, 0, 0});
    for (int i = 1; i <= 2048; ++i)
        b.field(i);
    return b.bytes();
}

// x1 = 7, 2 x 1 cells, x3 = 1: the header promises 2 x3 + x2 + x4 + 1 = 3 layers, which are
// stored, the second all 0, where the scan stops; then an object count of 0 ends the file at
// the end of the header's object table.
const std::string kThreeLayers =
    Ds1Bytes().fields({7, 1, 0, 0, 0, 0, 1, 0}).fields({1, 2, 0, 0, 3, 4}).field(0);

// x1 = 7, one cell, x3 = 1: the header promises 3 layers, behind which the file holds one byte
// of an object count; the scan stops at the layer of zeros, behind which the file holds its
// object table whole (a count of 0) and one byte more.
const std::string kScanTableWhole =
    Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 1, 0}).fields({5, 0}).field(0).raw("\x01");

INSTANTIATE_TEST_SUITE_P(
    Cases, PngCases,
    ::testing::Values(
        PngCase{
            "the worked example at about 1024 pixels: auto takes the scan, which ends the file",
            kWorkedExample,
            {},
            0,
            "m.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 1024 x 512 pixels\n"
            "m.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 1024 x 512 pixels\n",
            "",
            36,
            {{"m.layer0.png", {{0, 0, 1}, {1, 0, 2}}}, {"m.layer1.png", {{0, 0, 0}, {1, 0, 0}}}}},
        PngCase{
            "a given scale",
            kWorkedExample,
            {"--scale", "3"},
            0,
            "m.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 6 x 3 pixels\n"
            "m.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 6 x 3 pixels\n",
            "",
            36,
            {{"m.layer0.png", {{0, 0, 1}, {1, 0, 2}}}, {"m.layer1.png", {}}}},
        PngCase{"the largest scale, given with =",
                kWorkedExample,
                {"--scale=64"},
                0,
                "m.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 128 x 64 pixels\n"
                "m.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 128 x 64 pixels\n",
                "",
                36,
                {{"m.layer0.png", {{1, 0, 2}}}, {"m.layer1.png", {}}}},
        PngCase{"auto takes the header, whose object table ends the file: a layer after zeros",
                kThreeLayers,
                {"--scale", "1"},
                0,
                "m.layer0.png: layer 0 of 3 (header model), 2 x 1 cells, 2 x 1 pixels\n"
                "m.layer1.png: layer 1 of 3 (header model), 2 x 1 cells, 2 x 1 pixels\n"
                "m.layer2.png: layer 2 of 3 (header model), 2 x 1 cells, 2 x 1 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 1}, {1, 0, 2}}},
                 {"m.layer1.png", {{0, 0, 0}, {1, 0, 0}}},
                 {"m.layer2.png", {{0, 0, 3}, {1, 0, 4}}}}},
        PngCase{"the scan model asked for: up to the layer of zeros",
                kThreeLayers,
                {"--scale", "1", "--layers", "scan"},
                0,
                "m.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 2 x 1 pixels\n"
                "m.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 2 x 1 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{1, 0, 2}}}, {"m.layer1.png", {{1, 0, 0}}}}},
        PngCase{"auto takes the scan, whose object table the file holds whole, the header's not",
                kScanTableWhole,
                {"--scale", "1"},
                0,
                "m.layer0.png: layer 0 of 2 (scan model), 1 x 1 cells, 1 x 1 pixels\n"
                "m.layer1.png: layer 1 of 2 (scan model), 1 x 1 cells, 1 x 1 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 5}}}, {"m.layer1.png", {{0, 0, 0}}}}},
        PngCase{"the header model asked for: its third layer is the scan's object count",
                kScanTableWhole,
                {"--scale", "1", "--layers=header"},
                0,
                "m.layer0.png: layer 0 of 3 (header model), 1 x 1 cells, 1 x 1 pixels\n"
                "m.layer1.png: layer 1 of 3 (header model), 1 x 1 cells, 1 x 1 pixels\n"
                "m.layer2.png: layer 2 of 3 (header model), 1 x 1 cells, 1 x 1 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 5}}},
                 {"m.layer1.png", {{0, 0, 0}}},
                 {"m.layer2.png", {{0, 0, 0}}}}},
        PngCase{
            "one repeated value: auto takes the header, whose object table has bytes after it",
            Ds1Bytes()
                .fields({7, 2, 1, 0, 0, 0, 0, 0})
                .fields({0x12345678, 0x12345678, 0x12345678, 0x12345678, 0x12345678, 0x12345678})
                .fields({0, 0, 0, 0, 0, 0}),
            {},
            0,
            "m.layer0.png: layer 0 of 1 (header model), 3 x 2 cells, 1023 x 682 pixels\n",
            "",
            32,
            {{"m.layer0.png", {{0, 0, 0x12345678}, {2, 1, 0x12345678}}}}},
        PngCase{
            "a file cut inside a cell: that cell and the cells after it are white",
            Ds1Bytes()
                .fields({7, 2, 1, 0, 0, 0, 0, 0})
                .fields({0x11223344, 0x55667788, 0x01020304})
                .raw("\xAA\xBB"),
            {},
            0,
            "m.layer0.png: layer 0 of 1 (header model), 3 x 2 cells, 1023 x 682 pixels\n",
            "",
            32,
            {{"m.layer0.png",
              {{2, 0, 0x01020304}, {0, 1, kPastEnd}, {1, 1, kPastEnd}, {2, 1, kPastEnd}}}}},
        PngCase{"a layer that begins inside its first cell is drawn all white",
                Ds1Bytes().fields({7, 1, 0, 0, 1, 0, 0, 0}).fields({5, 6}).raw("\x01"),
                {"--scale", "1"},
                0,
                "m.layer0.png: layer 0 of 2 (header model), 2 x 1 cells, 2 x 1 pixels\n"
                "m.layer1.png: layer 1 of 2 (header model), 2 x 1 cells, 2 x 1 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 5}, {1, 0, 6}}},
                 {"m.layer1.png", {{0, 0, kPastEnd}, {1, 0, kPastEnd}}}}},
        PngCase{"two whole layers where the header promises one: the header's one",
                Ds1Bytes().fields({7, 1, 0, 0, 0, 0, 0, 0}).fields({1, 2, 3, 4}),
                {"--scale", "1"},
                0,
                "m.layer0.png: layer 0 of 1 (header model), 2 x 1 cells, 2 x 1 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 1}, {1, 0, 2}}}}},
        PngCase{"the scan's third layer, where the end was met, lies past the end: told",
                Ds1Bytes().fields({7, 1, 0, 0, 0, 0, 0, 0}).fields({1, 2, 3, 4}),
                {"--scale", "1", "--layers", "scan"},
                0,
                "m.layer0.png: layer 0 of 3 (scan model), 2 x 1 cells, 2 x 1 pixels\n"
                "m.layer1.png: layer 1 of 3 (scan model), 2 x 1 cells, 2 x 1 pixels\n",
                "ds1png: m.ds1: layers 2 to 2 of the scan model lie past the end of the file: "
                "not drawn\n",
                32,
                {{"m.layer0.png", {{0, 0, 1}}}, {"m.layer1.png", {{0, 0, 3}, {1, 0, 4}}}}},
        PngCase{"a first layer of zeros is the only one",
                Ds1Bytes()
                    .fields({7, 1, 1, 0, 0, 0, 0, 0})
                    .fields({0, 0, 0, 0})
                    .fields({1, 7, 7, 7, 7, 7}),
                {},
                0,
                "m.layer0.png: layer 0 of 1 (header model), 2 x 2 cells, 1024 x 1024 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{1, 1, 0}}}}},
        PngCase{"x1 = 3: six layers promised, the two the file holds right behind the names",
                Ds1Bytes().fields({3, 0, 0, 1}).name("n").field(9).field(0),
                {},
                0,
                "m.layer0.png: layer 0 of 6 (header model), 1 x 1 cells, 1024 x 1024 pixels\n"
                "m.layer1.png: layer 1 of 6 (header model), 1 x 1 cells, 1024 x 1024 pixels\n",
                "ds1png: m.ds1: layers 2 to 5 of the header model lie past the end of the file: "
                "not drawn\n",
                18,
                {{"m.layer0.png", {{0, 0, 9}}}, {"m.layer1.png", {{0, 0, 0}}}}},
        PngCase{"a file cut inside the header holds no layer of the scan model",
                Ds1Bytes().field(7).raw("\x05\x01"),
                {},
                1,
                "",
                "ds1png: m.ds1: the file holds no layer of the scan model\n",
                6,
                {}},
        PngCase{"a file cut inside the header holds no layer of the header model",
                Ds1Bytes().field(7).raw("\x05\x01"),
                {"--layers", "header"},
                1,
                "",
                "ds1png: m.ds1: the file holds no layer of the header model\n",
                6,
                {}},
        PngCase{"a name without its 0 byte ends the file: no layer",
                Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).raw("ab"),
                {"--scale", "2"},
                1,
                "",
                "ds1png: m.ds1: the file holds no layer of the scan model\n",
                26,
                {}},
        PngCase{"rows of noise and rows of one value at scale 1",
                noise_and_runs(),
                {"--scale", "1"},
                0,
                "m.layer0.png: layer 0 of 1 (header model), 300 x 4 cells, 300 x 4 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 1}, {299, 1, 0x00ABCDEF}, {1, 2, 7922}}}}},
        PngCase{"a wrapping width: no cells, no picture",
                Ds1Bytes().fields({7, 2147483647, 0, 0, 0, 0, 0, 0}),
                {},
                1,
                "",
                "ds1png: m.ds1: not drawn: the layers have no cells (width + 1 = -2147483648, "
                "height + 1 = 1)\n",
                32,
                {}},
        PngCase{"a negative height: no cells, no picture",
                Ds1Bytes().fields({7, 1, -5, 0, 0, 0, 0, 0}),
                {},
                1,
                "",
                "ds1png: m.ds1: not drawn: the layers have no cells (width + 1 = 2, "
                "height + 1 = -4)\n",
                32,
                {}},
        PngCase{"65536 cells wide: more than 65535 pixels",
                Ds1Bytes().fields({7, 65535, 0, 0, 0, 0, 0, 0}).field(7),
                {},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: 65536 x 1 pixels at scale 1, more than 65535 "
                "on a side\n",
                32,
                {}},
        PngCase{"a header that promises 2^31 cells",
                Ds1Bytes().fields({7, 65535, 32767, 0, 0, 0, 0, 0}).field(7),
                {},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: 65536 x 32768 pixels at scale 1, more than "
                "65535 on a side\n",
                32,
                {}},
        PngCase{"too large at the given scale: not drawn, told",
                wide_row(),
                {"--scale", "32"},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: 65536 x 32 pixels at scale 32, more than 65535 "
                "on a side\n",
                32,
                {}},
        PngCase{"just fits at the given scale",
                wide_row(),
                {"--scale", "31"},
                0,
                "m.layer0.png: layer 0 of 1 (header model), 2048 x 1 cells, 63488 x 31 pixels\n",
                "",
                32,
                {{"m.layer0.png", {{0, 0, 1}, {2047, 0, 2048}}}}}),
    [](const auto& param_info) {
        std::string name;
        for (const char c : std::string(param_info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct UsageCase {
    std::vector<std::string> args;
    std::string problem;
};

TEST_F(Png, UsageErrorsAreOneLineAndStatusTwo) {
    dir_.write("m.ds1", kWorkedExample);
    const UsageCase cases[] = {
        {{}, "no file given"},
        {{"--bogus", "m.ds1"}, "unknown option '--bogus'"},
        {{"m.ds1", "-x"}, "unknown option '-x'"},
        {{"--scale", "0", "m.ds1"}, "bad scale '0' (1 to 64)"},
        {{"--scale", "65", "m.ds1"}, "bad scale '65' (1 to 64)"},
        {{"--scale=x", "m.ds1"}, "bad scale 'x' (1 to 64)"},
        {{"--scale=", "m.ds1"}, "bad scale '' (1 to 64)"},
        {{"--scale", "-3", "m.ds1"}, "bad scale '-3' (1 to 64)"},
        {{"m.ds1", "--scale"}, "--scale needs a number from 1 to 64"},
        {{"m.ds1", "out", "more"}, "too many arguments"},
        {{"--layers", "both", "m.ds1"}, "bad layer model 'both' (auto, header or scan)"},
        {{"--layers=Auto", "m.ds1"}, "bad layer model 'Auto' (auto, header or scan)"},
        {{"m.ds1", "--layers"}, "--layers needs auto, header or scan"},
        {{"--bits", "0-32", "m.ds1"}, "bad bits '0-32' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits", "8-7", "m.ds1"}, "bad bits '8-7' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits=7", "m.ds1"}, "bad bits '7' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits=-7", "m.ds1"}, "bad bits '-7' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits", "0-", "m.ds1"}, "bad bits '0-' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits", "+1-2", "m.ds1"}, "bad bits '+1-2' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits", "1-2-3", "m.ds1"}, "bad bits '1-2-3' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"--bits", "001-2", "m.ds1"}, "bad bits '001-2' (LO-HI, 0 <= LO <= HI <= 31)"},
        {{"m.ds1", "--bits"}, "--bits needs LO-HI, bits from 0 to 31"},
        {{"--sheet=1", "m.ds1"}, "unknown option '--sheet=1'"},
    };
    for (const auto& c : cases) {
        const auto r = run(DS1PNG, c.args, {.cwd = dir_.path().string()});
        EXPECT_EQ(r.status, 2) << c.problem;
        EXPECT_EQ(r.out, "") << c.problem;
        EXPECT_EQ(r.err, host_text("ds1png: " + c.problem + "; " + kUsage + "\n"));
    }
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
}

// --help, -h and --version are options like --scale: alone or among other words (before "--"),
// they answer on standard output with status 0 and nothing is drawn. After "--" they are names.
// What the help says is held against the manual page (tests/tools/options_test.cpp).
TEST_F(Png, HelpAndVersion) {
    dir_.write("m.ds1", kWorkedExample);
    const std::string version = host_text("ds1png " DS1_VERSION "\n");
    const std::string help = run(DS1PNG, {"--help"}, {.cwd = dir_.path().string()}).out;
    EXPECT_EQ(help.rfind("Usage: ds1png ", 0), 0u);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-h"}, help},
        {{"--version"}, version},
        {{"m.ds1", "--help"}, help},
        {{"--scale", "2", "-h", "m.ds1"}, help},
        {{"--version", "m.ds1", "out"}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = run(DS1PNG, c.args, {.cwd = dir_.path().string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
    const auto name = run(DS1PNG, {"--", "-h"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(name.status, 1);
    EXPECT_EQ(name.err, host_text("ds1png: can't open -h: No such file or directory\n"));
    // The answer that cannot be written is a failure like any other: one line, status 2.
    if (!testing_support::under_emulator()) {
        const auto full = run(DS1PNG, {"-h"}, {.stdout_path = "/dev/full"});
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "ds1png: can't write standard output: No space left on device\n");
    }
}

// The command line is read up to its eleventh word ("--scale N --bits LO-HI --layers M --sheet
// --verbose -- FILE DIRECTORY"): eleven words are read whole, a twelfth is refused as too
// many, whether typed or from a response file, so that no word is dropped unseen.
TEST_F(Png, CommandLinesOfElevenWordsAtMost) {
    dir_.write("m.ds1", kWorkedExample);
    dir_.mkdir("out");
    const RunOptions here{.cwd = dir_.path().string()};
    const auto eleven = run(DS1PNG,
                            {"--scale", "2", "--bits", "0-7", "--scale", "1", "--layers=scan",
                             "--sheet", "--", "m.ds1", "out"},
                            here);
    EXPECT_EQ(eleven.status, 0);
    EXPECT_EQ(eleven.out,
              host_text("out/m.layer0.png: layer 0 of 2 (scan model), 2 x 1 cells, 2 x 1 pixels\n"
                        "out/m.layer1.png: layer 1 of 2 (scan model), 2 x 1 cells, 2 x 1 pixels\n"
                        "out/m.sheet.png: 2 layers of 2 x 1 cells (scan model), 12 x 1 pixels\n"));
    const auto last_dashes = run(DS1PNG,
                                 {"--scale", "1", "--bits", "0-7", "--layers", "scan", "--sheet",
                                  "--", "m.ds1", "out", "more"},
                                 here);
    EXPECT_EQ(last_dashes.status, 2);
    EXPECT_EQ(last_dashes.err, host_text("ds1png: too many arguments; " + kUsage + "\n"));
    dir_.write("args", "--scale 2 --scale 1 --sheet --verbose --sheet --sheet --sheet -- m.ds1 out\n");
    const std::vector<std::vector<std::string>> twelve = {
        {"--scale", "2", "--scale", "1", "--sheet", "--verbose", "--sheet", "--sheet", "--sheet",
         "--", "m.ds1", "out"},
        {"@args"},
        {"--help", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
    };
    for (const auto& args : twelve) {
        SCOPED_TRACE(args[0]);
        const auto r = run(DS1PNG, args, here);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, host_text("ds1png: too many arguments; " + kUsage + "\n"));
    }
    EXPECT_EQ(names_in(dir_.path() / "out"),
              (std::set<std::string>{"m.layer0.png", "m.layer0.values.csv", "m.layer1.png",
                                     "m.layer1.values.csv", "m.sheet.png"}));
}

TEST_F(Png, WhatCannotBeOpenedIsCantOpen) {
    // The line says why, in the system's words.
    dir_.mkdir("dir.ds1");
    std::vector<std::pair<std::string, std::string>> names = {
        {"missing.ds1", "No such file or directory"}, {"dir.ds1", "not a regular file"}};
    if (!testing_support::under_emulator()) {
        ASSERT_EQ(::mkfifo((dir_.path() / "fifo.ds1").c_str(), 0644), 0);
        ASSERT_EQ(::symlink("nowhere", (dir_.path() / "dangling.ds1").c_str()), 0);
        names.insert(names.end(), {{"fifo.ds1", "not a regular file"},
                                   {"dangling.ds1", "No such file or directory"}});
    }
    for (const auto& [name, reason] : names) {
        const auto r = run(DS1PNG, {name}, {.cwd = dir_.path().string(), .timeout_seconds = 20});
        EXPECT_FALSE(r.timed_out) << name;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, host_text("ds1png: can't open " + name + ": " + reason + "\n"));
    }
}

// Under the header model the pictures are the layers the header promises, as far as they begin
// before the end of the file, the others told on standard error: the worked example's header
// promises 4, which its 40 bytes after the header hold (the object table read as layers 2 and
// 3); a header that promises 2^31 - 1 layers of one cell in a file of three cells draws three;
// a header cut short promises nothing.
TEST_F(Png, HeaderModelDrawsThePromisedLayersThatBeginInTheFile) {
    dir_.write("m.ds1", kWorkedExample);
    const RunOptions here{.cwd = dir_.path().string()};
    const auto worked = run(DS1PNG, {"--scale", "1", "--layers", "header", "m.ds1"}, here);
    EXPECT_EQ(worked.status, 0) << worked.err;
    EXPECT_EQ(worked.err, "");
    EXPECT_EQ(worked.out,
              host_text("m.layer0.png: layer 0 of 4 (header model), 2 x 1 cells, 2 x 1 pixels\n"
                        "m.layer1.png: layer 1 of 4 (header model), 2 x 1 cells, 2 x 1 pixels\n"
                        "m.layer2.png: layer 2 of 4 (header model), 2 x 1 cells, 2 x 1 pixels\n"
                        "m.layer3.png: layer 3 of 4 (header model), 2 x 1 cells, 2 x 1 pixels\n"));
    // Layer 2 is the object count (1) and the object's first value (1), layer 3 its next two.
    const PngImage layer2 = picture(dir_.path() / "m.layer2.png");
    EXPECT_EQ(layer2.at(0, 0), documented_colour(1));
    EXPECT_EQ(layer2.at(1, 0), documented_colour(1));
    const PngImage layer3 = picture(dir_.path() / "m.layer3.png");
    EXPECT_EQ(layer3.at(0, 0), documented_colour(2));
    EXPECT_EQ(layer3.at(1, 0), documented_colour(3));

    dir_.write("many.ds1", Ds1Bytes().fields({7, 0, 0, 0, INT32_MAX - 1, 0, 0, 0}).fields({5, 6, 7}));
    const auto many = run(DS1PNG, {"--layers=header", "many.ds1"}, here);
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, host_text("many.layer0.png: layer 0 of 2147483647 (header model), 1 x 1 "
                                  "cells, 1024 x 1024 pixels\n"
                                  "many.layer1.png: layer 1 of 2147483647 (header model), 1 x 1 "
                                  "cells, 1024 x 1024 pixels\n"
                                  "many.layer2.png: layer 2 of 2147483647 (header model), 1 x 1 "
                                  "cells, 1024 x 1024 pixels\n"));
    EXPECT_EQ(many.err, host_text("ds1png: many.ds1: layers 3 to 2147483646 of the header model "
                                  "lie past the end of the file: not drawn\n"));
    EXPECT_EQ(picture(dir_.path() / "many.layer2.png").at(0, 0), documented_colour(7));

    dir_.write("cut.ds1", Ds1Bytes().fields({7, 0, 0, 0, 1}));
    const auto cut = run(DS1PNG, {"--layers", "header", "cut.ds1"}, here);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, host_text("ds1png: cut.ds1: the file holds no layer of the header model\n"));
    EXPECT_FALSE(fs::exists(dir_.path() / "cut.layer0.png"));
}

// ds1png writes the host's own text: lines end with LF on POSIX and CR LF on Windows, on
// standard output, on standard error and in the keys alike, while the report of ds1dump stays
// a DOS text everywhere. Here x1 = 3 promises 6 layers of one cell; the file holds the first
// and one byte of the second, which is drawn white.
TEST_F(Png, LinesEndAsTheHostsTextDoes) {
    const std::string eol = testing_support::under_emulator() ? "\r\n" : "\n";
    const auto r = draw(Ds1Bytes().fields({3, 0, 0, 1}).name("n").field(9).raw("\x01"),
                        {"--verbose", "m.ds1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "m.layer0.png: layer 0 of 6 (header model), 1 x 1 cells, 1024 x 1024 pixels" +
                         eol + "  00000009 (9) #3C005A: 1 cells" + eol +
                         "m.layer1.png: layer 1 of 6 (header model), 1 x 1 cells, 1024 x 1024 "
                         "pixels" +
                         eol + "  and 1 cells past the end of the file" + eol);
    EXPECT_EQ(r.err, "ds1png: m.ds1: layers 2 to 5 of the header model lie past the end of the "
                     "file: not drawn" +
                         eol);
    EXPECT_EQ(read_file(dir_.path() / "m.layer0.values.csv"),
              "value,hex,colour,cells" + eol + "9,0x00000009,#3C005A,1" + eol);
    EXPECT_EQ(read_file(dir_.path() / "m.layer1.values.csv"),
              "value,hex,colour,cells" + eol + "past the end of the file,,#FFFFFF,1" + eol);
    EXPECT_EQ(picture(dir_.path() / "m.layer1.png").at(1023, 1023), kWhite);
    const auto report = dump();
    EXPECT_GT(std::count(report.out.begin(), report.out.end(), '\n'), 10);
    EXPECT_EQ(report.out.find('\n'), report.out.find("\r\n") + 1);
    EXPECT_EQ(std::count(report.out.begin(), report.out.end(), '\n'),
              std::count(report.out.begin(), report.out.end(), '\r'));
}

TEST_F(Png, PicturesGoToTheDirectoryNamedAfterTheFile) {
    dir_.write("maps/a.b.ds1", kWorkedExample);
    dir_.write("maps/plain", kWorkedExample);
    dir_.mkdir("out");
    const RunOptions here{.cwd = dir_.path().string()};
    const auto r = run(DS1PNG, {"--scale", "1", "maps/a.b.ds1", "out"}, here);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, host_text(worked_lines("out/a.b", "2 x 1")));
    const auto plain = run(DS1PNG, {"maps/plain", "out/", "--scale", "1"}, here);
    EXPECT_EQ(plain.out, host_text(worked_lines("out/plain", "2 x 1")));
    EXPECT_EQ(names_in(dir_.path() / "out"),
              (std::set<std::string>{"a.b.layer0.png", "a.b.layer0.values.csv", "a.b.layer1.png",
                                     "a.b.layer1.values.csv", "plain.layer0.png",
                                     "plain.layer0.values.csv", "plain.layer1.png",
                                     "plain.layer1.values.csv"}));
    EXPECT_EQ(picture(dir_.path() / "out" / "plain.layer0.png").at(1, 0), documented_colour(2));
    // The current folder by default.
    const auto here_default = run(DS1PNG, {"--scale", "1", "maps/plain"}, here);
    EXPECT_EQ(here_default.status, 0);
    EXPECT_TRUE(fs::exists(dir_.path() / "plain.layer1.png"));
    expect_every_picture_whole();
}

// Standard streams closed at the start take nothing away but what cannot be written: no
// picture can take their numbers, so every picture is whole, and only a closed standard output
// is a failure (its lines cannot be written), told on standard error when that is open.
TEST_F(Png, ClosedStandardStreams) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "closed descriptors are the POSIX host's";
    const std::string lines = host_text(worked_lines("m", "2 x 1"));
    for (const auto& c : testing_support::kClosedStreams) {
        SCOPED_TRACE(c.what);
        for (const char* name :
             {"m.layer0.png", "m.layer1.png", "m.layer0.values.csv", "m.layer1.values.csv"})
            fs::remove(dir_.path() / name);
        const auto r = draw(kWorkedExample, {"--scale", "1", "m.ds1"}, c.options());
        EXPECT_EQ(r.status, c.out ? 2 : 0);
        EXPECT_EQ(r.out, c.out ? "" : lines);
        EXPECT_EQ(r.err, c.out && !c.err
                             ? "ds1png: can't write standard output: Bad file descriptor\n"
                             : "");
        EXPECT_EQ(names_in(dir_.path()),
                  (std::set<std::string>{"m.ds1", "m.layer0.png", "m.layer0.values.csv",
                                         "m.layer1.png", "m.layer1.values.csv"}));
        EXPECT_EQ(picture(dir_.path() / "m.layer0.png").at(1, 0), documented_colour(2));
        expect_every_picture_whole();
    }
}

TEST_F(Png, AnExistingPictureIsReplaced) {
    dir_.write("m.layer0.png", "an older picture");
    const auto r = draw(kWorkedExample, {"--scale", "1", "m.ds1"});
    EXPECT_EQ(r.status, 0);
    const PngImage image = picture(dir_.path() / "m.layer0.png");
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.at(0, 0), documented_colour(1));
    expect_every_picture_whole();
}

TEST_F(Png, AMissingDirectoryIsAFailedWrite) {
    const auto r = draw(kWorkedExample, {"m.ds1", "nowhere"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              host_text("ds1png: can't write nowhere/m.layer0.png: No such file or directory\n"));
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
}

// A picture of 46340 x 46340 pixels, every cell but the first past the end of the file (white):
// its write meets a file-size limit of 64 KiB long before the picture is whole.
TEST_F(Png, AFullDiskLeavesNoPartialPicture) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "a file-size limit is a POSIX limit";
    dir_.write("m.layer0.png", "an older picture");
    const auto r = draw(Ds1Bytes().fields({7, 46339, 46339, 0, 0, 0, 0, 0}).field(5), {"m.ds1"},
                        {.max_file_size = 64 << 10, .timeout_seconds = 60});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ds1png: can't write m.layer0.png: File too large\n");
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"m.ds1", "m.layer0.png"}));
    EXPECT_EQ(read_file(dir_.path() / "m.layer0.png"), "an older picture");
}

TEST_F(Png, AFullStandardOutputIsAFailureButThePicturesAreWhole) {
    const auto r = draw(kWorkedExample, {"--scale", "1", "m.ds1"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              host_text("ds1png: can't write standard output: No space left on device\n"));
    EXPECT_EQ(picture(dir_.path() / "m.layer1.png").at(0, 0), documented_colour(0));
    expect_every_picture_whole();
}

TEST_F(Png, ResponseFileSuppliesTheArguments) {
    dir_.write("args", "--scale 2\r\n\"m.ds1\"\n");
    const auto r = draw(kWorkedExample, {"@args"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, host_text(worked_lines("m", "4 x 2")));
    expect_every_picture_whole();
}

// A name on the command line is a host path: on POSIX a backslash is a byte of a name, so
// "a\b.ds1" is one file whose pictures are "a\b.layerK.png" (not those of a b.ds1), and a
// DIRECTORY "out\" is that very directory; on Windows both separators and a drive prefix
// part the directory from the name.
TEST_F(Png, NamesFollowTheHostsPathRules) {
    struct Case {
        std::vector<std::string> args;
        std::string file;
        int status;
        std::string out;
        std::string err;
        std::vector<std::string> pictures;
    };
    const bool windows = testing_support::under_emulator();
    std::vector<Case> cases;
    if (!windows) {
        dir_.mkdir("out\\");
        cases = {
            {{"--scale", "1", "a\\b.ds1"},
             "a\\b.ds1",
             0,
             worked_lines("a\\b", "2 x 1"),
             "",
             {"a\\b.layer0.png", "a\\b.layer1.png"}},
            {{"--scale", "1", "m.ds1", "out\\"},
             "m.ds1",
             0,
             worked_lines("out\\/m", "2 x 1"),
             "",
             {"out\\/m.layer0.png", "out\\/m.layer1.png"}},
            {{"m.ds1", "nodir\\"},
             "m.ds1",
             2,
             "",
             "ds1png: can't write nodir\\/m.layer0.png: No such file or directory\n",
             {}},
        };
    } else {
        dir_.mkdir("sub");
        cases = {
            {{"--scale", "1", "z:m.ds1"},
             "m.ds1",
             0,
             worked_lines("m", "2 x 1"),
             "",
             {"m.layer0.png", "m.layer1.png"}},
            {{"--scale", "1", "m.ds1", "z:"},
             "m.ds1",
             0,
             worked_lines("z:m", "2 x 1"),
             "",
             {"m.layer0.png", "m.layer1.png"}},
            {{"--scale", "1", "sub\\m.ds1", "sub"},
             "sub/m.ds1",
             0,
             worked_lines("sub/m", "2 x 1"),
             "",
             {"sub/m.layer0.png", "sub/m.layer1.png"}},
        };
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        // The pictures of another file of the same last name, which must stay as they are.
        dir_.write("b.layer0.png", "b's own");
        dir_.write("m.layer0.png", "m's own");
        dir_.write(c.file, kWorkedExample);
        const auto r = run(DS1PNG, c.args, {.cwd = dir_.path().string()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, host_text(c.out));
        EXPECT_EQ(r.err, host_text(c.err));
        for (const std::string& name : c.pictures) {
            EXPECT_EQ(picture(dir_.path() / name).at(1, 0),
                      documented_colour(name.find("layer0") != std::string::npos ? 2 : 0));
            fs::remove(dir_.path() / name);
        }
        EXPECT_EQ(read_file(dir_.path() / "b.layer0.png"), "b's own");
        if (windows && c.file == "m.ds1")
            continue;
        EXPECT_EQ(read_file(dir_.path() / "m.layer0.png"), "m's own");
    }
}

// Any picture name that the host accepts is written, and its key's name, 7 bytes longer: a FILE
// of 241 bytes gives pictures of 248 and keys of 255, and nothing longer is ever made on the way.
TEST_F(Png, TheLongestPictureNamesAreWritten) {
    const std::string stem(237, 's');
    dir_.write(stem + ".ds1", kWorkedExample);
    dir_.write(stem + ".layer0.png", "older");
    const auto r = run(DS1PNG, {"--scale", "1", stem + ".ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, host_text(worked_lines(stem, "2 x 1")));
    EXPECT_EQ(names_in(dir_.path()),
              (std::set<std::string>{stem + ".ds1", stem + ".layer0.png",
                                     stem + ".layer0.values.csv", stem + ".layer1.png",
                                     stem + ".layer1.values.csv"}));
    EXPECT_EQ(picture(dir_.path() / (stem + ".layer0.png")).at(0, 0), documented_colour(1));
}

// When a later picture cannot be written (here: a file-size limit that the first picture and
// key fit and the second picture does not), the lines of the pictures already written reach
// standard output (a file here) before the run ends with status 2, and the failed picture leaves
// nothing of itself, nor a key.
TEST_F(Png, ALaterPictureThatFailsKeepsTheLinesOfTheFirst) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "a file-size limit is the POSIX host's";
    // 64 x 64 cells, two layers by the header: one of a single value, one of noise.
    Ds1Bytes bytes;
    bytes.fields({7, 63, 63, 0, 1, 0, 0, 0});
    for (int i = 0; i < 64 * 64; ++i)
        bytes.field(1);
    std::uint32_t noise = 12345;
    for (int i = 0; i < 64 * 64; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes.field(static_cast<std::int32_t>(noise));
    }
    bytes.field(0);
    dir_.mkdir("out");
    const fs::path lines = dir_.path() / "lines";
    const auto r = draw(bytes, {"--scale", "1", "m.ds1", "out"},
                        {.stdout_path = lines.string(), .max_file_size = 4096});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(lines), host_text("out/m.layer0.png: layer 0 of 2 (header model), 64 x 64 "
                                          "cells, 64 x 64 pixels\n"));
    EXPECT_EQ(r.err, host_text("ds1png: can't write out/m.layer1.png: File too large\n"));
    EXPECT_EQ(names_in(dir_.path() / "out"),
              (std::set<std::string>{"m.layer0.png", "m.layer0.values.csv"}));
    EXPECT_EQ(picture(dir_.path() / "out" / "m.layer0.png").at(63, 63), documented_colour(1));
}

// Every name a run writes is known before the first picture: one that cannot be made (a
// directory, a FIFO in the way, a key's name longer than the host takes) is said in one line,
// status 2, and nothing at all is written.
TEST_F(Png, NamesThatCannotBeMadeAreToldBeforeAnyPicture) {
    struct Case {
        const char* what;
        std::string stem;
        std::string in_the_way;
        bool fifo;
        std::string line;
    };
    const std::string long_stem(240, 's');
    const std::vector<Case> cases = {
        {"a directory at the second picture's name", "m", "m.layer1.png", false,
         "ds1png: can't write m.layer1.png: not a regular file\n"},
        {"a FIFO at the first key's name", "m", "m.layer0.values.csv", true,
         "ds1png: can't write m.layer0.values.csv: not a regular file\n"},
        {"a key's name of 258 bytes", long_stem, "", false,
         "ds1png: can't write " + long_stem + ".layer0.values.csv: File name too long\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (testing_support::under_emulator() && (c.fifo || c.stem.size() > 200))
            continue;
        TempDir dir;
        dir.write(c.stem + ".ds1", kWorkedExample);
        if (c.fifo)
            ASSERT_EQ(::mkfifo((dir.path() / c.in_the_way).c_str(), 0644), 0);
        else if (!c.in_the_way.empty())
            dir.mkdir(c.in_the_way);
        const auto before = names_in(dir.path());
        const auto r = run(DS1PNG, {"--sheet", c.stem + ".ds1"},
                           {.cwd = dir.path().string(), .timeout_seconds = 20});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, host_text(c.line));
        EXPECT_EQ(names_in(dir.path()), before);
    }
}

// Pictures of the same name beyond the file's layers, left by a run over another file, are said
// in one line and left as they are; the run's own pictures replace those of its layers.
TEST_F(Png, PicturesOfAnotherRunBeyondTheLayersAreTold) {
    // Four layers of one cell by the header (2 x 1 + 1 + 0 + 1), then two.
    const std::string four = Ds1Bytes().fields({7, 0, 0, 0, 1, 0, 1, 0, 5, 6, 7, 8, 0}).bytes();
    const std::string two = Ds1Bytes().fields({7, 0, 0, 0, 1, 0, 0, 0, 5, 6, 0}).bytes();
    dir_.write("a/m.ds1", four);
    dir_.write("b/m.ds1", two);
    dir_.mkdir("out");
    const auto first = run(DS1PNG, {"a/m.ds1", "out"}, {.cwd = dir_.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    const auto second = run(DS1PNG, {"b/m.ds1", "out"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, host_text("ds1png: out/m.layer2.png to out/m.layer3.png: not of this "
                                    "run, which drew 2 layers of b/m.ds1; left as they are\n"));
    EXPECT_EQ(names_in(dir_.path() / "out").size(), 8u);
}

// A name of any bytes keeps each line one line: the lines and the messages carry paths by the
// name rule (a line feed as %0A), while the pictures take the name's own bytes.
TEST_F(Png, ANameOfAnyBytesKeepsItsLineOne) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "a line feed is no Windows name";
    dir_.write("a\nb.ds1", Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0, 5, 0}).bytes());
    dir_.mkdir("out");
    const auto r = run(DS1PNG, {"a\nb.ds1", "out"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, host_text("out/a%0Ab.layer0.png: layer 0 of 1 (header model), 1 x 1 cells, "
                               "1024 x 1024 pixels\n"));
    EXPECT_EQ(names_in(dir_.path() / "out"),
              (std::set<std::string>{"a\nb.layer0.png", "a\nb.layer0.values.csv"}));
    const auto missing = run(DS1PNG, {"c\nd.ds1", "out"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, host_text("ds1png: can't open c%0Ad.ds1: No such file or directory\n"));
}

// A signal while a picture is under way, any signal that ends a process: nothing of the picture
// is left, neither under its name nor under a temporary one, and the signal still ends the
// tool. On a file system with files that have no name, not even SIGKILL leaves anything. The
// tool is started here by hand, so that the test can wait until it holds the picture open
// before the signal; the picture (46339 x 46339 pixels) takes far longer than that.
TEST_F(Png, ASignalLeavesNoPictureBehind) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "POSIX signals";
    dir_.write("m.ds1", Ds1Bytes().fields({7, 46339, 46339, 0, 0, 0, 0, 0}).field(5));
    const bool nameless = testing_support::makes_nameless_files(dir_.path());
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGXCPU, SIGKILL}) {
        SCOPED_TRACE(::strsignal(signal_number));
        if (signal_number == SIGKILL && !nameless)
            continue;
        const auto [writing, status] = testing_support::signal_while_writing(
            DS1PNG, {"m.ds1"}, dir_.path(), "m.ds1", signal_number);
        ASSERT_NE(status, -1);
        EXPECT_TRUE(writing) << "the picture was never opened";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
    }
}

// The README shows examples/map.sheet.png beside the commands that make it: the map-like map
// of bench/gen_ds1.py, whose header promises its 5 layers and whose object table ends the file,
// and its sheet, which must stay what the tool draws.
TEST_F(Png, TheReadmesPictureIsTheToolsOwn) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "no /usr/bin/python3 to make the README's map";
    const fs::path examples = DS1_EXAMPLES;
    const auto made = run("/usr/bin/python3",
                          {(examples.parent_path() / "bench" / "gen_ds1.py").string(), "map",
                           (dir_.path() / "map.ds1").string()},
                          {.native = true});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto r = run(DS1PNG, {"--sheet", "--scale", "2", "map.ds1"}, {.cwd = dir_.path().string()});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(r.out.rfind("map.layer4.png")),
              host_text("map.layer4.png: layer 4 of 5 (header model), 128 x 96 cells, 256 x 192 "
                        "pixels\n"
                        "map.sheet.png: 5 layers of 128 x 96 cells (header model), 1048 x 392 "
                        "pixels\n"));
    const PngImage drawn = picture(dir_.path() / "map.sheet.png");
    const PngImage shipped = picture(examples / "map.sheet.png");
    EXPECT_EQ(shipped.width, drawn.width);
    EXPECT_EQ(shipped.height, drawn.height);
    EXPECT_TRUE(shipped.rgb == drawn.rgb);
}

} // namespace
