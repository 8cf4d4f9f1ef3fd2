// ds1diff: what changed between two .ds1 files, field by field and cell by cell, in words or
// as JSON lines, and as pictures.
#include "compare.h"

#include "host/output.h"
#include "host/paths.h"
#include "host/start.h"
#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/name_text.h"
#include "layout/reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage = "usage: ds1diff [--layers auto|header|scan] [--max N] "
                                    "[--format text|jsonl] [--png DIR] A.ds1 B.ds1";
// The answers to --help (or -h) and --version, read among the options; DS1_VERSION is the
// project's version, set by the build.
constexpr std::string_view kHelp =
    "Usage: ds1diff [--layers auto|header|scan] [--max N] [--format text|jsonl]\n"
    "               [--png DIR] A.ds1 B.ds1\n"
    "Compares two .ds1 map files part by part: the header fields, the names by index, the\n"
    "cells of each layer at the same column and row, and the object table by index. Prints\n"
    "one line per difference, after one that names the files; nothing when they are the\n"
    "same.\n"
    "\n"
    "  --layers MODEL  auto (default): each file's layers by the model that accounts for\n"
    "                  its bytes; header: the layers the header promises; scan: the\n"
    "                  layers ds1dump shows, up to the first one of all 0\n"
    "  --max N         changed cells listed per layer in text (default 20; 0: all)\n"
    "  --format F      text (default), or jsonl: one JSON object per difference\n"
    "  --png DIR       draws A-vs-B.layerK.png in DIR for each layer both files hold:\n"
    "                  equal cells dimmed, changed cells in a light tint\n"
    "  -h, --help      print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Exit status: 0 the same, 1 different, 2 trouble (a file that cannot be opened, a\n"
    "usage error, a failed write, a picture that cannot be drawn).\n"
    "The manual: man ds1diff (on Windows, ds1diff.txt beside ds1diff.exe).\n";
constexpr std::string_view kVersion = "ds1diff " DS1_VERSION "\n";

// The most words of a command line that ds1diff reads: the four options with their values,
// "--" and the two files make eleven, and a twelfth can only be one too many. Only one word
// more is asked of the host, to tell a longer command line from one of twelve words: it is
// refused, so that no word it needs is ever lost.
constexpr std::size_t kMaxWords = 11;

struct Arguments {
    std::string a, b;
    bool pictures = false;
    std::string directory;
    diff::Request request;
};

[[noreturn]] void usage_error(const std::string& problem) {
    host::err("ds1diff: " + problem + "; " + std::string(kUsage) + "\n");
    host::exit_now(2);
}

[[noreturn]] void stdout_failed(const host::Error& reason) {
    host::exit_on_write_failure("ds1diff: can't write standard output", reason, 2);
}

[[noreturn]] void picture_failed(const std::string& name, const host::Error& reason) {
    host::exit_on_write_failure("ds1diff: can't write " + name, reason, 2);
}

// A count in decimal digits, and nothing else; one past what 64 bits hold stands for as many
// as there can be.
bool parse_count(std::string_view text, std::uint64_t& count) {
    if (text.empty())
        return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
    }
    count = value;
    return true;
}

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
        if (!options_end && arg == "--") {
            options_end = true;
            continue;
        }
        if (!options_end && arg.size() > 2 && arg.rfind("--", 0) == 0) {
            // An option with its value: "--name value" or "--name=value".
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            if (name != "--layers" && name != "--max" && name != "--format" && name != "--png")
                usage_error("unknown option '" + arg + "'");
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else {
                if (i + 1 == args.size())
                    usage_error(name + " needs a value");
                value = args[++i];
            }
            if (name == "--layers") {
                if (!ds1::parse_layer_model(value, a.request.model))
                    usage_error("bad layer model '" + value + "' (auto, header or scan)");
            } else if (name == "--max") {
                if (!parse_count(value, a.request.max))
                    usage_error("bad count '" + value + "' (0 or more)");
            } else if (name == "--format") {
                if (value == "text")
                    a.request.format = diff::Format::text;
                else if (value == "jsonl")
                    a.request.format = diff::Format::jsonl;
                else
                    usage_error("bad format '" + value + "' (text or jsonl)");
            } else {
                if (value.empty())
                    usage_error("--png needs a directory");
                a.pictures = true;
                a.directory = value;
            }
            continue;
        }
        if (!options_end && arg.size() > 1 && arg[0] == '-')
            usage_error("unknown option '" + arg + "'");
        if (operands == 0)
            a.a = arg;
        else if (operands == 1)
            a.b = arg;
        else
            usage_error("too many arguments");
        ++operands;
    }
    if (operands < 2)
        usage_error(operands == 0 ? "no files given" : "a second file is needed");
    return a;
}

// The pictures go to files, each written whole under its name or not at all.
class FilePictures final : public diff::PictureOutput, public png::ByteSink {
public:
    png::ByteSink& begin(const std::string& name) override {
        name_ = name;
        reason_ = host::Error{};
        if (!file_.create(name, reason_))
            picture_failed(name, reason_);
        return *this;
    }
    void end(bool whole) override {
        if (!whole) {
            file_.discard();
            picture_failed(name_, reason_.kind != host::ErrorKind::none
                                      ? reason_
                                      : host::Error{host::ErrorKind::other, "zlib failed"});
        }
        if (!file_.commit(reason_))
            picture_failed(name_, reason_);
    }
    bool write(const unsigned char* data, std::size_t size) override {
        return file_.write(data, size, reason_);
    }

private:
    host::OutputFile file_;
    std::string name_;
    host::Error reason_;
};

} // namespace

int main(int argc, char** argv) {
    host::use_line_ends(host::LineEnds::host);
    host::set_write_failure_handler(stdout_failed);
    Arguments args = parse_arguments(host::start(argc, argv, kMaxWords + 1));
    args.request.a_name = args.a;
    args.request.b_name = args.b;

    ds1::Ds1File a, b;
    for (auto [file, name] : {std::pair{&a, &args.a}, std::pair{&b, &args.b}}) {
        if (!file->open(name->c_str())) {
            host::err({"ds1diff: can't open ", ds1::name_text(*name), ": ",
                       file->open_problem().text, "\n"});
            return host::finish(2);
        }
    }
    FilePictures pictures;
    if (args.pictures) {
        args.request.pictures = &pictures;
        args.request.picture_stem =
            host::join_path(args.directory, std::string(host::name_stem(args.a)) + "-vs-" +
                                               std::string(host::name_stem(args.b)));
    }
    const diff::Result result = diff::compare(a, b, args.request);
    // Every byte the comparison needs has been read: a failure to close the inputs loses
    // nothing, and the status is that of the comparison.
    static_cast<void>(a.close());
    static_cast<void>(b.close());
    if (result.pictures_not_drawn != 0)
        return host::finish(2);
    return host::finish(result.differences != 0 ? 1 : 0);
}
