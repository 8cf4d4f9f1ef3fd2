// ds1png run as a process on files built in the test: its lines, its status, and the pictures
// themselves, decoded and held pixel by pixel against the cells that ds1dump prints for the
// same file and against the documented colour of each value.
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
using testing_support::crlf;
using testing_support::decode_png;
using testing_support::Ds1Bytes;
using testing_support::PngImage;
using testing_support::kWorkedExample;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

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

// The layers of a ds1dump report: for each layer, its rows of cells as printed.
using Grid = std::vector<std::vector<std::uint32_t>>;
std::vector<Grid> report_layers(const std::string& report) {
    std::vector<Grid> layers;
    std::size_t at = 0;
    bool in_layer = false;
    while (at < report.size()) {
        std::size_t end = report.find("\r\n", at);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(at, end - at);
        at = end + 2;
        if (line.rfind("layer ", 0) == 0) {
            layers.emplace_back();
            in_layer = true;
        } else if (in_layer && line.empty()) {
            in_layer = false;
        } else if (in_layer) {
            std::vector<std::uint32_t> row;
            for (std::size_t i = 0; i + 9 <= line.size(); i += 9)
                row.push_back(
                    static_cast<std::uint32_t>(std::stoul(line.substr(i + 1, 8), nullptr, 16)));
            layers.back().push_back(row);
        }
    }
    return layers;
}

// The key beside a picture: NAME.layerK.values.csv for NAME.layerK.png.
std::string key_name(const std::string& picture_name) {
    return picture_name.substr(0, picture_name.size() - 4) + ".values.csv";
}

const std::string kUsage =
    "usage: ds1png [--scale N] [--bits LO-HI] [--layers scan|header] [--sheet] [--verbose] "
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
    // ds1dump on the same file. A header that promises billions of cells would have it print
    // them all: its standard output is closed after 4 MiB, far more than any picture of the
    // cases needs, while its layer scan, told on standard error, has run to its end.
    // Every picture below the temporary folder decodes, and pngcheck accepts it.
    void expect_every_picture_whole() {
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            if (entry.path().extension() == ".png")
                picture(entry.path());
    }
    RunResult dump() {
        return run(DS1DUMP, {"m.ds1"},
                   {.cwd = dir_.path().string(), .close_stdout_after = 4u << 20});
    }
    TempDir dir_;
};

struct CellCheck {
    int column, row;
    std::uint32_t value;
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
    std::vector<PictureCheck> pictures;
};

void PrintTo(const PngCase& c, std::ostream* os) {
    *os << c.what;
}

class PngCases : public Png, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngCases, PicturesShowTheReportsLayers) {
    const auto& c = GetParam();
    std::vector<std::string> args = c.options;
    args.push_back("m.ds1");
    const auto r = draw(c.bytes, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, crlf(c.out));
    EXPECT_EQ(r.err, crlf(c.err));

    // Exactly the pictures expected, and nothing else: no temporary file stays behind.
    std::set<std::string> expected_names = {"m.ds1"};
    for (const auto& p : c.pictures) {
        expected_names.insert(p.name);
        expected_names.insert(key_name(p.name));
    }
    EXPECT_EQ(names_in(dir_.path()), expected_names);

    // One line, on standard output or standard error, per layer that ds1dump's scan finds.
    const auto report = dump();
    std::size_t lines = 0, scanned = 0;
    for (const std::string& text : {r.out, r.err})
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    for (std::size_t at = 0; (at = report.err.find("checking for layer ", at)) != std::string::npos;
         ++at)
        ++scanned;
    EXPECT_EQ(scanned, lines);
    if (c.pictures.empty())
        return;
    ASSERT_EQ(report.status, 0) << "the report of a case with pictures is printed whole";
    const std::vector<Grid> layers = report_layers(report.out);
    EXPECT_EQ(layers.size(), scanned);

    for (const auto& p : c.pictures) {
        const std::size_t k = std::stoul(p.name.substr(p.name.find(".layer") + 6));
        ASSERT_LT(k, layers.size()) << p.name;
        const Grid& cells = layers[k];
        const PngImage image = picture(dir_.path() / p.name);
        ASSERT_FALSE(cells.empty());
        ASSERT_FALSE(cells[0].empty());
        const std::uint32_t scale = image.width / static_cast<std::uint32_t>(cells[0].size());
        ASSERT_EQ(image.width, scale * cells[0].size()) << p.name;
        ASSERT_EQ(image.height, scale * cells.size()) << p.name;
        // Every pixel has the documented colour of the cell that the report shows there.
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x)
                ASSERT_EQ(image.at(x, y), documented_colour(cells[y / scale][x / scale]))
                    << p.name << " pixel " << x << "," << y;
        for (const auto& cell : p.cells) {
            EXPECT_EQ(
                cells[static_cast<std::size_t>(cell.row)][static_cast<std::size_t>(cell.column)],
                cell.value)
                << p.name;
            EXPECT_EQ(image.at(static_cast<std::uint32_t>(cell.column) * scale,
                               static_cast<std::uint32_t>(cell.row) * scale),
                      documented_colour(cell.value))
                << p.name;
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

INSTANTIATE_TEST_SUITE_P(
    Cases, PngCases,
    ::testing::Values(
        PngCase{
            "a 2 x 1 layer: the longer side about 1024 pixels",
            kWorkedExample,
            {},
            0,
            "m.layer0.png: 2 x 1 cells, 1024 x 512 pixels\n"
            "m.layer1.png: 2 x 1 cells, 1024 x 512 pixels\n",
            "",
            {{"m.layer0.png", {{0, 0, 1}, {1, 0, 2}}}, {"m.layer1.png", {{0, 0, 0}, {1, 0, 0}}}}},
        PngCase{
            "a given scale",
            kWorkedExample,
            {"--scale", "3"},
            0,
            "m.layer0.png: 2 x 1 cells, 6 x 3 pixels\nm.layer1.png: 2 x 1 cells, 6 x 3 pixels\n",
            "",
            {{"m.layer0.png", {{0, 0, 1}, {1, 0, 2}}}, {"m.layer1.png", {}}}},
        PngCase{"the largest scale, given with =",
                kWorkedExample,
                {"--scale=64"},
                0,
                "m.layer0.png: 2 x 1 cells, 128 x 64 pixels\n"
                "m.layer1.png: 2 x 1 cells, 128 x 64 pixels\n",
                "",
                {{"m.layer0.png", {{1, 0, 2}}}, {"m.layer1.png", {}}}},
        PngCase{
            "a layer of one repeated value",
            Ds1Bytes()
                .fields({7, 2, 1, 0, 0, 0, 0, 0})
                .fields({0x12345678, 0x12345678, 0x12345678, 0x12345678, 0x12345678, 0x12345678})
                .fields({0, 0, 0, 0, 0, 0}),
            {},
            0,
            "m.layer0.png: 3 x 2 cells, 1023 x 682 pixels\n"
            "m.layer1.png: 3 x 2 cells, 1023 x 682 pixels\n",
            "",
            {{"m.layer0.png", {{0, 0, 0x12345678}, {2, 1, 0x12345678}}},
             {"m.layer1.png", {{2, 1, 0}}}}},
        PngCase{
            "a truncated file: the cell cut short and the cells past the end",
            Ds1Bytes()
                .fields({7, 2, 1, 0, 0, 0, 0, 0})
                .fields({0x11223344, 0x55667788, 0x01020304})
                .raw("\xAA\xBB"),
            {},
            0,
            "m.layer0.png: 3 x 2 cells, 1023 x 682 pixels\n",
            "",
            {{"m.layer0.png",
              {{2, 0, 0x01020304}, {0, 1, 0x0102BBAA}, {1, 1, 0x0102BBAA}, {2, 1, 0x0102BBAA}}}}},
        PngCase{"two whole layers: a third where the end was met, of the last value",
                Ds1Bytes().fields({7, 1, 0, 0, 0, 0, 0, 0}).fields({1, 2, 3, 4}),
                {"--scale", "1"},
                0,
                "m.layer0.png: 2 x 1 cells, 2 x 1 pixels\nm.layer1.png: 2 x 1 cells, 2 x 1 pixels\n"
                "m.layer2.png: 2 x 1 cells, 2 x 1 pixels\n",
                "",
                {{"m.layer0.png", {{0, 0, 1}}},
                 {"m.layer1.png", {{1, 0, 4}}},
                 {"m.layer2.png", {{0, 0, 4}, {1, 0, 4}}}}},
        PngCase{"a first layer of zeros is the only one",
                Ds1Bytes()
                    .fields({7, 1, 1, 0, 0, 0, 0, 0})
                    .fields({0, 0, 0, 0})
                    .fields({1, 7, 7, 7, 7, 7}),
                {},
                0,
                "m.layer0.png: 2 x 2 cells, 1024 x 1024 pixels\n",
                "",
                {{"m.layer0.png", {{1, 1, 0}}}}},
        PngCase{"x1 = 3: the first layer right behind the names",
                Ds1Bytes().fields({3, 0, 0, 1}).name("n").field(9).field(0),
                {},
                0,
                "m.layer0.png: 1 x 1 cells, 1024 x 1024 pixels\n"
                "m.layer1.png: 1 x 1 cells, 1024 x 1024 pixels\n",
                "",
                {{"m.layer0.png", {{0, 0, 9}}}, {"m.layer1.png", {{0, 0, 0}}}}},
        PngCase{"a file cut inside the header: the holders' zeros",
                Ds1Bytes().field(7).raw("\x05\x01"),
                {},
                0,
                "m.layer0.png: 262 x 1 cells, 1048 x 4 pixels\n",
                "",
                {{"m.layer0.png", {{0, 0, 0}, {261, 0, 0}}}}},
        PngCase{"a name without its 0 byte ends the file",
                Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).raw("ab"),
                {"--scale", "2"},
                0,
                "m.layer0.png: 1 x 1 cells, 2 x 2 pixels\n",
                "",
                {{"m.layer0.png", {{0, 0, 0}}}}},
        PngCase{"rows of noise and rows of one value at scale 1",
                noise_and_runs(),
                {"--scale", "1"},
                0,
                "m.layer0.png: 300 x 4 cells, 300 x 4 pixels\n"
                "m.layer1.png: 300 x 4 cells, 300 x 4 pixels\n",
                "",
                {{"m.layer0.png", {{0, 0, 1}, {299, 1, 0x00ABCDEF}, {1, 2, 7922}}},
                 {"m.layer1.png", {{0, 0, 0x00ABCDEF}}}}},
        PngCase{"a wrapping width: no cells, no picture",
                Ds1Bytes().fields({7, 2147483647, 0, 0, 0, 0, 0, 0}),
                {},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: the layer has no cells (width + 1 = "
                "-2147483648, height + 1 = 1)\n",
                {}},
        PngCase{"a negative height: no cells, no picture",
                Ds1Bytes().fields({7, 1, -5, 0, 0, 0, 0, 0}),
                {},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: the layer has no cells (width + 1 = 2, "
                "height + 1 = -4)\n",
                {}},
        PngCase{"65536 cells wide: more than 65535 pixels",
                Ds1Bytes().fields({7, 65535, 0, 0, 0, 0, 0, 0}).field(7),
                {},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: 65536 x 1 pixels at scale 1, more than 65535 "
                "on a side\n",
                {}},
        PngCase{"a header that promises 2^31 cells",
                Ds1Bytes().fields({7, 65535, 32767, 0, 0, 0, 0, 0}).field(7),
                {},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: 65536 x 32768 pixels at scale 1, more than "
                "65535 on a side\n",
                {}},
        PngCase{"too large at the given scale: every layer named, none drawn",
                wide_row(),
                {"--scale", "32"},
                1,
                "",
                "ds1png: m.layer0.png: not drawn: 65536 x 32 pixels at scale 32, more than 65535 "
                "on a side\n"
                "ds1png: m.layer1.png: not drawn: 65536 x 32 pixels at scale 32, more than 65535 "
                "on a side\n",
                {}},
        PngCase{"just fits at the given scale",
                wide_row(),
                {"--scale", "31"},
                0,
                "m.layer0.png: 2048 x 1 cells, 63488 x 31 pixels\n"
                "m.layer1.png: 2048 x 1 cells, 63488 x 31 pixels\n",
                "",
                {{"m.layer0.png", {{0, 0, 1}, {2047, 0, 2048}}},
                 {"m.layer1.png", {{0, 0, 2048}, {2047, 0, 2048}}}}}),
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
        {{"--layers", "both", "m.ds1"}, "bad layer model 'both' (scan or header)"},
        {{"m.ds1", "--layers"}, "--layers needs scan or header"},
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
        EXPECT_EQ(r.err, "ds1png: " + c.problem + "; " + kUsage + "\r\n");
    }
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
}

const std::string kHelp =
    crlf("Usage: ds1png [--scale N] [--bits LO-HI] [--layers scan|header] [--sheet] [--verbose]\n"
         "              FILE.ds1 [DIRECTORY]\n"
         "Writes each layer of FILE.ds1 that ds1dump prints as a PNG picture NAME.layerK.png\n"
         "in DIRECTORY (default: the current directory), NAME being the file's name without\n"
         "its extension, with its key NAME.layerK.values.csv (each value, its colour and its\n"
         "cells), and prints one line per picture. Each cell is a square of one colour, the\n"
         "same for the same value in every file; 0 is black.\n"
         "\n"
         "  --scale N      draw each cell as N x N pixels (1 to 64); by default the longer\n"
         "                 side of a picture is about 1024 pixels\n"
         "  --bits LO-HI   colour each cell by its bits LO to HI (0 to 31), shifted down\n"
         "  --layers M     scan (default): the layers ds1dump prints; header: the layers the\n"
         "                 header promises that begin before the end of the file\n"
         "  --sheet        also draw every layer side by side in NAME.sheet.png\n"
         "  --verbose      print the ten most frequent values of each picture\n"
         "  -h, --help     print this text and exit\n"
         "  --version      print the version and exit\n"
         "\n"
         "Exit status: 0 when every layer was drawn; 1 when the file cannot be opened or a layer\n"
         "cannot be drawn; 2 for a usage error or a picture that cannot be written.\n"
         "The manual: man ds1png (on Windows, ds1png.txt beside ds1png.exe).\n");

// --help, -h and --version are options like --scale: alone or among other words (before "--"),
// they answer on standard output with status 0 and nothing is drawn. After "--" they are names.
TEST_F(Png, HelpAndVersion) {
    dir_.write("m.ds1", kWorkedExample);
    const std::string version = crlf("ds1png " DS1_VERSION "\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--help"}, kHelp},
        {{"-h"}, kHelp},
        {{"--version"}, version},
        {{"m.ds1", "--help"}, kHelp},
        {{"--scale", "2", "-h", "m.ds1"}, kHelp},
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
    EXPECT_EQ(name.err, "ds1png: can't open -h\r\n");
    // The answer that cannot be written is a failure like any other: one line, status 2.
    if (!testing_support::under_emulator()) {
        const auto full = run(DS1PNG, {"-h"}, {.stdout_path = "/dev/full"});
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "ds1png: can't write standard output: No space left on device\r\n");
    }
}

// The command line is read up to its ninth word ("--scale N --bits LO-HI --sheet --verbose --
// FILE DIRECTORY"): nine words are read as before, a tenth is refused as too many, whether
// typed or from a response file, so that no word is dropped unseen.
TEST_F(Png, CommandLinesOfElevenWordsAtMost) {
    dir_.write("m.ds1", kWorkedExample);
    dir_.mkdir("out");
    const RunOptions here{.cwd = dir_.path().string()};
    const auto eleven = run(DS1PNG,
                            {"--scale", "2", "--bits", "0-7", "--scale", "1", "--layers=scan",
                             "--sheet", "--", "m.ds1", "out"},
                            here);
    EXPECT_EQ(eleven.status, 0);
    EXPECT_EQ(eleven.out, crlf("out/m.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
                               "out/m.layer1.png: 2 x 1 cells, 2 x 1 pixels\n"
                               "out/m.sheet.png: 2 layers of 2 x 1 cells, 12 x 1 pixels\n"));
    const auto last_dashes = run(DS1PNG,
                                 {"--scale", "1", "--bits", "0-7", "--layers", "scan", "--sheet",
                                  "--", "m.ds1", "out", "more"},
                                 here);
    EXPECT_EQ(last_dashes.status, 2);
    EXPECT_EQ(last_dashes.err, "ds1png: too many arguments; " + kUsage + "\r\n");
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
        EXPECT_EQ(r.err, "ds1png: too many arguments; " + kUsage + "\r\n");
    }
    EXPECT_EQ(names_in(dir_.path() / "out"),
              (std::set<std::string>{"m.layer0.png", "m.layer0.values.csv", "m.layer1.png",
                                     "m.layer1.values.csv", "m.sheet.png"}));
}

TEST_F(Png, WhatCannotBeOpenedIsCantOpen) {
    dir_.mkdir("dir.ds1");
    std::vector<std::string> names = {"missing.ds1", "dir.ds1"};
    if (!testing_support::under_emulator()) {
        ASSERT_EQ(::mkfifo((dir_.path() / "fifo.ds1").c_str(), 0644), 0);
        ASSERT_EQ(::symlink("nowhere", (dir_.path() / "dangling.ds1").c_str()), 0);
        names.insert(names.end(), {"fifo.ds1", "dangling.ds1"});
    }
    for (const std::string& name : names) {
        const auto r = run(DS1PNG, {name}, {.cwd = dir_.path().string(), .timeout_seconds = 20});
        EXPECT_FALSE(r.timed_out) << name;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "ds1png: can't open " + name + "\r\n");
    }
}

// Under the header model the pictures are the layers the header promises, as far as they begin
// before the end of the file: the worked example's header promises 4, which its 40 bytes after
// the header hold (the object table read as layers 2 and 3); a header that promises 2^31
// layers of one cell in a file of three cells draws three; a header cut short draws none.
TEST_F(Png, HeaderModelDrawsThePromisedLayersTheFileHolds) {
    dir_.write("m.ds1", kWorkedExample);
    const RunOptions here{.cwd = dir_.path().string()};
    const auto worked = run(DS1PNG, {"--scale", "1", "--layers", "header", "m.ds1"}, here);
    EXPECT_EQ(worked.status, 0) << worked.err;
    EXPECT_EQ(worked.out, crlf("m.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
                               "m.layer1.png: 2 x 1 cells, 2 x 1 pixels\n"
                               "m.layer2.png: 2 x 1 cells, 2 x 1 pixels\n"
                               "m.layer3.png: 2 x 1 cells, 2 x 1 pixels\n"));
    const PngImage layer3 = picture(dir_.path() / "m.layer3.png");
    EXPECT_EQ(layer3.at(0, 0), documented_colour(2));
    EXPECT_EQ(layer3.at(1, 0), documented_colour(3));

    dir_.write("many.ds1", Ds1Bytes().fields({7, 0, 0, 0, INT32_MAX - 1, 0, 0, 0}).fields({5, 6, 7}));
    const auto many = run(DS1PNG, {"--layers=header", "many.ds1"}, here);
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, crlf("many.layer0.png: 1 x 1 cells, 1024 x 1024 pixels\n"
                             "many.layer1.png: 1 x 1 cells, 1024 x 1024 pixels\n"
                             "many.layer2.png: 1 x 1 cells, 1024 x 1024 pixels\n"));
    EXPECT_EQ(picture(dir_.path() / "many.layer2.png").at(0, 0), documented_colour(7));

    dir_.write("cut.ds1", Ds1Bytes().fields({7, 0, 0, 0, 1}));
    const auto cut = run(DS1PNG, {"--layers", "header", "cut.ds1"}, here);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, "ds1png: cut.ds1: the header promises no layer that the file holds\r\n");
}

TEST_F(Png, PicturesGoToTheDirectoryNamedAfterTheFile) {
    dir_.write("maps/a.b.ds1", kWorkedExample);
    dir_.write("maps/plain", kWorkedExample);
    dir_.mkdir("out");
    const RunOptions here{.cwd = dir_.path().string()};
    const auto r = run(DS1PNG, {"--scale", "1", "maps/a.b.ds1", "out"}, here);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf("out/a.b.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
                          "out/a.b.layer1.png: 2 x 1 cells, 2 x 1 pixels\n"));
    const auto plain = run(DS1PNG, {"maps/plain", "out/", "--scale", "1"}, here);
    EXPECT_EQ(plain.out, crlf("out/plain.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
                              "out/plain.layer1.png: 2 x 1 cells, 2 x 1 pixels\n"));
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
    const std::string lines = crlf("m.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
                                   "m.layer1.png: 2 x 1 cells, 2 x 1 pixels\n");
    for (const auto& c : testing_support::kClosedStreams) {
        SCOPED_TRACE(c.what);
        for (const char* name :
             {"m.layer0.png", "m.layer1.png", "m.layer0.values.csv", "m.layer1.values.csv"})
            fs::remove(dir_.path() / name);
        const auto r = draw(kWorkedExample, {"--scale", "1", "m.ds1"}, c.options());
        EXPECT_EQ(r.status, c.out ? 2 : 0);
        EXPECT_EQ(r.out, c.out ? "" : lines);
        EXPECT_EQ(r.err, c.out && !c.err
                             ? "ds1png: can't write standard output: Bad file descriptor\r\n"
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
    EXPECT_EQ(r.err, "ds1png: can't write nowhere/m.layer0.png: No such file or directory\r\n");
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
}

// A picture of 46340 x 46340 pixels, every cell past the end of the file: its write meets a
// file-size limit of 64 KiB long before the picture is whole.
TEST_F(Png, AFullDiskLeavesNoPartialPicture) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "a file-size limit is a POSIX limit";
    dir_.write("m.layer0.png", "an older picture");
    const auto r = draw(Ds1Bytes().fields({7, 46339, 46339, 0, 0, 0, 0, 0}).field(5), {"m.ds1"},
                        {.max_file_size = 64 << 10, .timeout_seconds = 60});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ds1png: can't write m.layer0.png: File too large\r\n");
    EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"m.ds1", "m.layer0.png"}));
    EXPECT_EQ(read_file(dir_.path() / "m.layer0.png"), "an older picture");
}

TEST_F(Png, AFullStandardOutputIsAFailureButThePicturesAreWhole) {
    const auto r = draw(kWorkedExample, {"--scale", "1", "m.ds1"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ds1png: can't write standard output: No space left on device\r\n");
    EXPECT_EQ(picture(dir_.path() / "m.layer1.png").at(0, 0), documented_colour(0));
    expect_every_picture_whole();
}

TEST_F(Png, ResponseFileSuppliesTheArguments) {
    dir_.write("args", "--scale 2\r\n\"m.ds1\"\n");
    const auto r = draw(kWorkedExample, {"@args"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf("m.layer0.png: 2 x 1 cells, 4 x 2 pixels\n"
                          "m.layer1.png: 2 x 1 cells, 4 x 2 pixels\n"));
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
             "a\\b.layer0.png: 2 x 1 cells, 2 x 1 pixels\na\\b.layer1.png: 2 x 1 cells, 2 x 1 pixels\n",
             "",
             {"a\\b.layer0.png", "a\\b.layer1.png"}},
            {{"--scale", "1", "m.ds1", "out\\"},
             "m.ds1",
             0,
             "out\\/m.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
             "out\\/m.layer1.png: 2 x 1 cells, 2 x 1 pixels\n",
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
             "m.layer0.png: 2 x 1 cells, 2 x 1 pixels\nm.layer1.png: 2 x 1 cells, 2 x 1 pixels\n",
             "",
             {"m.layer0.png", "m.layer1.png"}},
            {{"--scale", "1", "m.ds1", "z:"},
             "m.ds1",
             0,
             "z:m.layer0.png: 2 x 1 cells, 2 x 1 pixels\nz:m.layer1.png: 2 x 1 cells, 2 x 1 pixels\n",
             "",
             {"m.layer0.png", "m.layer1.png"}},
            {{"--scale", "1", "sub\\m.ds1", "sub"},
             "sub/m.ds1",
             0,
             "sub/m.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"
             "sub/m.layer1.png: 2 x 1 cells, 2 x 1 pixels\n",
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
        EXPECT_EQ(r.out, crlf(c.out));
        EXPECT_EQ(r.err, crlf(c.err));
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
    EXPECT_EQ(r.out, crlf(stem + ".layer0.png: 2 x 1 cells, 2 x 1 pixels\n" + stem +
                          ".layer1.png: 2 x 1 cells, 2 x 1 pixels\n"));
    EXPECT_EQ(names_in(dir_.path()),
              (std::set<std::string>{stem + ".ds1", stem + ".layer0.png",
                                     stem + ".layer0.values.csv", stem + ".layer1.png",
                                     stem + ".layer1.values.csv"}));
    EXPECT_EQ(picture(dir_.path() / (stem + ".layer0.png")).at(0, 0), documented_colour(1));
}

// When a later picture cannot be written, the lines of the pictures already written reach
// standard output (a file here) before the run ends with status 2, and the failed picture
// leaves nothing of itself.
TEST_F(Png, ALaterPictureThatFailsKeepsTheLinesOfTheFirst) {
    dir_.write("out/m.layer1.png/inside", "a directory in the way");
    const fs::path lines = dir_.path() / "lines";
    const auto r = draw(kWorkedExample, {"--scale", "1", "m.ds1", "out"},
                        {.stdout_path = lines.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(lines), crlf("out/m.layer0.png: 2 x 1 cells, 2 x 1 pixels\n"));
    EXPECT_EQ(r.err.rfind("ds1png: can't write out/m.layer1.png: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_EQ(names_in(dir_.path() / "out"),
              (std::set<std::string>{"m.layer0.png", "m.layer0.values.csv", "m.layer1.png"}));
    EXPECT_EQ(names_in(dir_.path() / "out" / "m.layer1.png"), std::set<std::string>{"inside"});
    EXPECT_EQ(picture(dir_.path() / "out" / "m.layer0.png").at(1, 0), documented_colour(2));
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
    bool nameless = false;
#if defined(O_TMPFILE)
    if (const int fd = ::open(dir_.path().c_str(), O_TMPFILE | O_WRONLY, 0600); fd >= 0) {
        ::close(fd);
        nameless = true;
    }
#endif
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGXCPU, SIGKILL}) {
        SCOPED_TRACE(::strsignal(signal_number));
        if (signal_number == SIGKILL && !nameless)
            continue;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(dir_.path().c_str()) != 0)
                ::_exit(126);
            const int null_fd = ::open("/dev/null", O_WRONLY);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            // Should the picture run on, it meets this limit long before the disk fills.
            const struct rlimit size = {64 << 20, 64 << 20};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::execl(DS1PNG, DS1PNG, "m.ds1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Held open for writing: a descriptor of the child that is a file in the folder (with
        // no name yet, or a temporary one).
        const std::string folder = fs::canonical(dir_.path()).string() + "/";
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        bool writing = false;
        for (int i = 0; i < 2000 && !writing; ++i) {
            std::error_code ec;
            for (const auto& fd : fs::directory_iterator(fds, ec)) {
                const std::string target = fs::read_symlink(fd.path(), ec).string();
                writing = writing || (target.rfind(folder, 0) == 0 && target != folder + "m.ds1");
            }
            if (!writing)
                ::usleep(10000);
        }
        ::kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(writing) << "the picture was never opened";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"m.ds1"});
    }
}

// The README shows examples/map.sheet.png beside the commands that make it: the map-like map
// of bench/gen_ds1.py and its sheet, which must stay what the tool draws.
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
    EXPECT_EQ(r.out.substr(r.out.rfind("map.sheet.png")),
              "map.sheet.png: 5 layers of 128 x 96 cells, 1048 x 392 pixels\r\n");
    const PngImage drawn = picture(dir_.path() / "map.sheet.png");
    const PngImage shipped = picture(examples / "map.sheet.png");
    EXPECT_EQ(shipped.width, drawn.width);
    EXPECT_EQ(shipped.height, drawn.height);
    EXPECT_TRUE(shipped.rgb == drawn.rgb);
}

} // namespace
