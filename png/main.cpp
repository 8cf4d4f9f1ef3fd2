// ds1png: writes each layer of a .ds1 file that ds1dump prints as a PNG picture.
#include "picture.h"

#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/layers.h"
#include "layout/render.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage = "usage: ds1png [--scale N] FILE.ds1 [DIRECTORY]";
// The answers to --help (or -h) and --version, read among the options; DS1_VERSION is the
// project's version, set by the build.
constexpr std::string_view kHelp =
    "Usage: ds1png [--scale N] FILE.ds1 [DIRECTORY]\n"
    "Writes each layer of FILE.ds1 that ds1dump prints as a PNG picture NAME.layerK.png\n"
    "in DIRECTORY (default: the current directory), NAME being the file's name without\n"
    "its extension, and prints one line per picture. Each cell is a square of one colour,\n"
    "the same for the same value in every file; 0 is black.\n"
    "\n"
    "  --scale N    draw each cell as N x N pixels (1 to 64); by default the longer side\n"
    "               of a picture is about 1024 pixels\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status: 0 when every layer was drawn; 1 when the file cannot be opened or a layer\n"
    "cannot be drawn; 2 for a usage error or a picture that cannot be written.\n"
    "The manual: man ds1png (on Windows, ds1png.txt beside ds1png.exe).\n";
constexpr std::string_view kVersion = "ds1png " DS1_VERSION "\n";

// The most words of a command line that ds1png reads: "--scale N -- FILE DIRECTORY" has five
// words that all count, and a sixth can only be one too many. Only one word more is asked of
// the host, to tell a longer command line (a repeated option, more operands, a response file
// of many words) from one of six words: it is refused, so that no word it needs is ever lost.
constexpr std::size_t kMaxWords = 6;

constexpr std::uint32_t kMaxScale = 64;

// The zlib level of the pictures. Level 1 with rows of noise stored gives nearly the size of
// the default level in a fraction of its time; a build for comparison may name another level,
// which then applies to every row.
#ifdef DS1PNG_ZLIB_LEVEL
constexpr int kLevel = DS1PNG_ZLIB_LEVEL;
constexpr bool kAdaptive = false;
#else
constexpr int kLevel = 1;
constexpr bool kAdaptive = true;
#endif

[[noreturn]] void usage_error(const std::string& problem) {
    host::err("ds1png: " + problem + "; " + std::string(kUsage) + "\n");
    host::exit_now(2);
}

[[noreturn]] void write_failed(const std::string& what, const char* reason) {
    host::exit_on_write_failure("ds1png: can't write " + what, reason, 2);
}

[[noreturn]] void stdout_failed(const char* reason) {
    write_failed("standard output", reason);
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

// The file's name without its directory and its extension: "maps/town1.ds1" gives "town1".
std::string picture_stem(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty())
        return name;
    const char last = directory.back();
    return last == '/' || last == '\\' ? directory + name : directory + "/" + name;
}

std::string decimal(std::int64_t v) {
    char digits[24];
    return std::string(digits, ds1::put_dec(digits, v));
}

// The picture's bytes go to its output file; the first failure's reason is kept.
class FileSink final : public png::ByteSink {
public:
    explicit FileSink(host::OutputFile& file) : file_(file) {}
    bool write(const unsigned char* data, std::size_t size) override {
        return file_.write(data, size, reason_);
    }
    const char* reason() const { return reason_; }

private:
    host::OutputFile& file_;
    const char* reason_ = nullptr;
};

// What the command line asks for.
struct Arguments {
    std::string input;
    std::string directory;
    // 0: chosen from the grid's size.
    std::uint32_t scale = 0;
};

// Reads the command line; --help and --version end the run here, and so does a usage error.
Arguments parse_arguments(const std::vector<std::string>& args) {
    if (args.size() > kMaxWords + 1)
        usage_error("too many arguments");
    Arguments a;
    int operands = 0;
    bool options_end = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_end && (arg == "--help" || arg == "-h" || arg == "--version")) {
            host::out().text(arg == "--version" ? kVersion : kHelp);
            host::exit_now(host::finish(0));
        }
        if (!options_end && (arg == "--scale" || arg.rfind("--scale=", 0) == 0)) {
            std::string value;
            if (arg == "--scale") {
                if (i + 1 == args.size())
                    usage_error("--scale needs a number from 1 to 64");
                value = args[++i];
            } else {
                value = arg.substr(8);
            }
            if (!parse_scale(value, a.scale))
                usage_error("bad scale '" + value + "' (1 to 64)");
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
    host::set_write_failure_handler(stdout_failed);
    const Arguments a = parse_arguments(host::start(argc, argv, kMaxWords + 1));
    host::TextOut& out = host::out();

    ds1::Ds1File file;
    if (!file.open(a.input.c_str())) {
        host::err("ds1png: can't open " + a.input + "\n");
        return host::finish(1);
    }
    // The same reads as the report's, up to the end of its layer scan, into holders that start
    // at 0 as the report's do: the same layers, and the same cells past the end of the file.
    ds1::ds1_header h;
    std::int32_t cell_value = 0;
    ds1::read_header(file, h);
    const std::int64_t layer_count = ds1::scan_layers(file, h, cell_value, [](std::int64_t) {});

    const std::int32_t columns = ds1::layer_columns(h);
    const std::int32_t rows = ds1::layer_rows(h);
    const std::uint32_t scale = a.scale != 0 ? a.scale : png::automatic_scale(columns, rows);
    const std::uint64_t width = png::picture_side(columns, scale);
    const std::uint64_t height = png::picture_side(rows, scale);
    const std::string size_text = decimal(static_cast<std::int64_t>(width)) + " x " +
                                  decimal(static_cast<std::int64_t>(height)) + " pixels";
    const std::string stem = picture_stem(a.input);

    png::LayerPainter painter(kLevel, kAdaptive);
    int status = 0;
    for (std::int64_t k = 0; k < layer_count; ++k) {
        const std::string path = joined(a.directory, stem + ".layer" + decimal(k) + ".png");
        if (width == 0 || height == 0) {
            host::err("ds1png: " + path + ": not drawn: the layer has no cells (width + 1 = " +
                      decimal(columns) + ", height + 1 = " + decimal(rows) + ")\n");
            status = 1;
            continue;
        }
        if (width > png::kMaxSide || height > png::kMaxSide) {
            host::err("ds1png: " + path + ": not drawn: " + size_text + " at scale " +
                      decimal(scale) + ", more than 65535 on a side\n");
            status = 1;
            file.skip_fields(ds1::layer_cells(h), cell_value);
            continue;
        }
        host::OutputFile picture;
        const char* reason = nullptr;
        if (!picture.create(path, reason))
            write_failed(path, reason);
        FileSink sink(picture);
        if (!painter.draw(file, columns, rows, scale, cell_value, sink)) {
            picture.discard();
            write_failed(path, sink.reason() != nullptr ? sink.reason() : "zlib failed");
        }
        if (!picture.commit(reason))
            write_failed(path, reason);
        out.text(path + ": " + decimal(columns) + " x " + decimal(rows) + " cells, " + size_text +
                 "\n");
    }
    file.close();
    return host::finish(status);
}
