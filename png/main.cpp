// ds1png: writes each layer of a .ds1 file as a PNG picture.
#include "layers.h"

#include "host/start.h"
#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/name_text.h"
#include "layout/reader.h"
#include "options/options.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The help's lines around its options; DS1_VERSION is the project's version, set by the build.
constexpr std::string_view kAbout =
    "Writes each layer of FILE.ds1 as a PNG picture NAME.layerK.png\n"
    "in DIRECTORY (default: the current directory), NAME being the file's name without\n"
    "its extension, with its key NAME.layerK.values.csv (each value, its colour and its\n"
    "cells), and prints one line per picture. Each cell is a square of one colour, the\n"
    "same for the same value in every file; 0 is black.\n";
constexpr std::string_view kExitStatus =
    "Exit status: 0 when every layer was drawn; 1 when the file cannot be opened or a layer\n"
    "cannot be drawn; 2 for a usage error or a picture that cannot be written.\n";

constexpr std::uint32_t kMaxScale = 64;

// A scale as given on the command line: 1 to 64 in decimal digits, and nothing else.
bool parse_scale(std::string_view text, std::uint32_t& scale) {
    if (text.empty() || text.size() > 2)
        return false;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > kMaxScale)
        return false;
    scale = value;
    return true;
}

// A field as given on the command line: LO-HI, two numbers from 0 to 31 in decimal digits,
// LO not above HI, and nothing else.
bool parse_bits(std::string_view text, png::CellField& field) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return false;
    std::uint32_t ends[2];
    const std::string_view parts[2] = {text.substr(0, dash), text.substr(dash + 1)};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].size() > 2)
            return false;
        ends[i] = 0;
        for (const char c : parts[i]) {
            if (c < '0' || c > '9')
                return false;
            ends[i] = ends[i] * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    if (ends[1] > 31 || ends[0] > ends[1])
        return false;
    field = {ends[0], ends[1]};
    return true;
}

// Reads the command line; --help and --version end the run here, and so does a usage error.
png::Request parse_arguments(int argc, char** argv) {
    png::Request r;
    const options::Tool tool{
        .name = "ds1png",
        .version = DS1_VERSION,
        .options =
            {
                {.name = "--scale",
                 .value = "N",
                 .needs = "a number from 1 to 64",
                 .take = options::checked(r.scale, parse_scale, "scale", "1 to 64"),
                 .help = "draw each cell as N x N pixels (1 to 64); by default the longer\n"
                         "side of a picture is about 1024 pixels"},
                {.name = "--bits",
                 .value = "LO-HI",
                 .needs = "LO-HI, bits from 0 to 31",
                 .take =
                     options::checked(r.field, parse_bits, "bits", "LO-HI, 0 <= LO <= HI <= 31"),
                 .help = "colour each cell by its bits LO to HI (0 to 31), shifted down"},
                {.name = "--layers",
                 .value = "M",
                 .choices = "auto|header|scan",
                 .needs = "auto, header or scan",
                 .take = options::checked(r.model, ds1::parse_layer_model, "layer model",
                                          "auto, header or scan"),
                 .help = "auto (default): by the model that accounts for the file's bytes;\n"
                         "header: the layers the header promises; scan: the layers ds1dump\n"
                         "prints; only those that begin before the end of the file are drawn"},
                {.name = "--sheet",
                 .take = options::set(r.sheet),
                 .help = "also draw every layer side by side in NAME.sheet.png"},
                {.name = "--verbose",
                 .take = options::set(r.verbose),
                 .help = "print the ten most frequent values of each picture"},
            },
        .operands = {.synopsis = "FILE.ds1 [DIRECTORY]", .too_few = {"no file given"}, .most = 2},
        .about = kAbout,
        .help_column = 17,
        .exit_status = kExitStatus,
    };
    const std::vector<std::string> operands = options::read(tool, argc, argv);
    r.input = operands[0];
    if (operands.size() > 1)
        r.directory = operands[1];
    return r;
}

} // namespace

int main(int argc, char** argv) {
    host::use_line_ends(host::LineEnds::host);
    const png::Request request = parse_arguments(argc, argv);

    ds1::Ds1File file;
    if (!file.open(request.input.c_str())) {
        host::err({"ds1png: can't open ", ds1::name_text(request.input), ": ",
                   file.open_problem().text, "\n"});
        return host::finish(1);
    }
    const int status = png::draw_layers(file, request);
    // Every byte the pictures need has been read: a failure to close the input loses nothing,
    // and the status is that of the pictures.
    static_cast<void>(file.close());
    return host::finish(status);
}
