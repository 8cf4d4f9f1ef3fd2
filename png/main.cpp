// ds1png: writes each layer of a .ds1 file as a PNG picture.
#include "layers.h"

#include "host/start.h"
#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/name_text.h"
#include "layout/reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage = "usage: ds1png [--scale N] [--bits LO-HI] "
                                    "[--layers auto|header|scan] [--sheet] [--verbose] FILE.ds1 "
                                    "[DIRECTORY]";
// The answers to --help (or -h) and --version, read among the options; DS1_VERSION is the
// project's version, set by the build.
constexpr std::string_view kHelp =
    "Usage: ds1png [--scale N] [--bits LO-HI] [--layers auto|header|scan] [--sheet]\n"
    "              [--verbose] FILE.ds1 [DIRECTORY]\n"
    "Writes each layer of FILE.ds1 as a PNG picture NAME.layerK.png\n"
    "in DIRECTORY (default: the current directory), NAME being the file's name without\n"
    "its extension, with its key NAME.layerK.values.csv (each value, its colour and its\n"
    "cells), and prints one line per picture. Each cell is a square of one colour, the\n"
    "same for the same value in every file; 0 is black.\n"
    "\n"
    "  --scale N      draw each cell as N x N pixels (1 to 64); by default the longer\n"
    "                 side of a picture is about 1024 pixels\n"
    "  --bits LO-HI   colour each cell by its bits LO to HI (0 to 31), shifted down\n"
    "  --layers M     auto (default): by the model that accounts for the file's bytes;\n"
    "                 header: the layers the header promises; scan: the layers ds1dump\n"
    "                 prints; only those that begin before the end of the file are drawn\n"
    "  --sheet        also draw every layer side by side in NAME.sheet.png\n"
    "  --verbose      print the ten most frequent values of each picture\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 when every layer was drawn; 1 when the file cannot be opened or a layer\n"
    "cannot be drawn; 2 for a usage error or a picture that cannot be written.\n"
    "The manual: man ds1png (on Windows, ds1png.txt beside ds1png.exe).\n";
constexpr std::string_view kVersion = "ds1png " DS1_VERSION "\n";

// The most words of a command line that ds1png reads: "--scale N --bits LO-HI --layers M
// --sheet --verbose -- FILE DIRECTORY" has eleven words that all count, and a twelfth can only
// be one too many. Only one word more is asked of the host, to tell a longer command line (a
// repeated option, more operands, a response file of many words) from one of eleven words:
// it is refused, so that no word it needs is ever lost.
constexpr std::size_t kMaxWords = 11;

constexpr std::uint32_t kMaxScale = 64;

[[noreturn]] void usage_error(const std::string& problem) {
    host::err("ds1png: " + problem + "; " + std::string(kUsage) + "\n");
    host::exit_now(2);
}

[[noreturn]] void stdout_failed(const host::Error& reason) {
    host::exit_on_write_failure("ds1png: can't write standard output", reason, 2);
}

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

// Whether args[i] is the option name with its value; one without a value is a usage error:
// "NAME needs WHAT".
bool option_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                  std::string_view what, std::string& value) {
    const host::OptionWord word = host::option_value(args, i, name, value);
    if (word == host::OptionWord::missing)
        usage_error(std::string(name) + " needs " + std::string(what));
    return word == host::OptionWord::value;
}

// Reads the command line; --help and --version end the run here, and so does a usage error.
png::Request parse_arguments(const std::vector<std::string>& args) {
    if (args.size() > kMaxWords + 1)
        usage_error("too many arguments");
    png::Request a;
    int operands = 0;
    bool options_end = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_end && (arg == "--help" || arg == "-h" || arg == "--version")) {
            host::out().text(arg == "--version" ? kVersion : kHelp);
            host::exit_now(host::finish(0));
        }
        std::string value;
        if (!options_end && option_value(args, i, "--scale", "a number from 1 to 64", value)) {
            if (!parse_scale(value, a.scale))
                usage_error("bad scale '" + value + "' (1 to 64)");
            continue;
        }
        if (!options_end && option_value(args, i, "--bits", "LO-HI, bits from 0 to 31", value)) {
            if (!parse_bits(value, a.field))
                usage_error("bad bits '" + value + "' (LO-HI, 0 <= LO <= HI <= 31)");
            continue;
        }
        if (!options_end && option_value(args, i, "--layers", "auto, header or scan", value)) {
            if (!ds1::parse_layer_model(value, a.model))
                usage_error("bad layer model '" + value + "' (auto, header or scan)");
            continue;
        }
        if (!options_end && (arg == "--sheet" || arg == "--verbose")) {
            (arg == "--sheet" ? a.sheet : a.verbose) = true;
            continue;
        }
        if (!options_end && arg == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && arg.size() > 1 && arg[0] == '-')
            usage_error("unknown option '" + arg + "'");
        if (operands == 0)
            a.input = arg;
        else if (operands == 1)
            a.directory = arg;
        else
            usage_error("too many arguments");
        ++operands;
    }
    if (operands == 0)
        usage_error("no file given");
    return a;
}

} // namespace

int main(int argc, char** argv) {
    host::use_line_ends(host::LineEnds::host);
    host::set_write_failure_handler(stdout_failed);
    const png::Request request = parse_arguments(host::start(argc, argv, kMaxWords + 1));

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
