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
#include "options/options.h"
#include "picture/whole_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The help's lines around its options; DS1_VERSION is the project's version, set by the build.
constexpr std::string_view kAbout =
    "Compares two .ds1 map files part by part: the header fields, the names by index, the\n"
    "cells of each layer at the same column and row, and the object table by index. Prints\n"
    "one line per difference, after one that names the files; nothing when they are the\n"
    "same.\n";
constexpr std::string_view kExitStatus =
    "Exit status: 0 the same, 1 different, 2 trouble (a file that cannot be opened, a\n"
    "usage error, a failed write, a picture that cannot be drawn).\n";

struct Arguments {
    std::string a, b;
    bool pictures = false;
    std::string directory;
    diff::Request request;
};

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
Arguments parse_arguments(int argc, char** argv) {
    Arguments a;
    const options::Tool tool{
        .name = "ds1diff",
        .version = DS1_VERSION,
        .options =
            {
                {.name = "--layers",
                 .value = "MODEL",
                 .choices = "auto|header|scan",
                 .take = options::checked(a.request.model, ds1::parse_layer_model, "layer model",
                                          "auto, header or scan"),
                 .help = "auto (default): each file's layers by the model that accounts for\n"
                         "its bytes; header: the layers the header promises; scan: the\n"
                         "layers ds1dump shows, up to the first one of all 0"},
                {.name = "--max",
                 .value = "N",
                 .take = options::checked(a.request.max, parse_count, "count", "0 or more"),
                 .help = "changed cells listed per layer in text (default 20; 0: all)"},
                {.name = "--format",
                 .value = "F",
                 .choices = "text|jsonl",
                 .take = options::one_of(
                     a.request.format, "format",
                     {{"text", diff::Format::text}, {"jsonl", diff::Format::jsonl}}),
                 .help = "text (default), or jsonl: one JSON object per difference"},
                {.name = "--png",
                 .value = "DIR",
                 .take =
                     [&a](const std::string& value) {
                         if (value.empty())
                             return std::string("--png needs a directory");
                         a.pictures = true;
                         a.directory = value;
                         return std::string();
                     },
                 .help = "draws A-vs-B.layerK.png in DIR for each layer both files hold:\n"
                         "equal cells dimmed, changed cells in a light tint"},
            },
        .operands = {.synopsis = "A.ds1 B.ds1",
                     .too_few = {"no files given", "a second file is needed"},
                     .most = 2},
        .about = kAbout,
        .help_column = 18,
        .exit_status = kExitStatus,
    };
    const std::vector<std::string> operands = options::read(tool, argc, argv);
    a.a = operands[0];
    a.b = operands[1];
    return a;
}

// The pictures go to files in one folder, opened with the first picture and held for the
// others, each written whole under its name or not at all.
class FilePictures final : public diff::PictureOutput {
public:
    explicit FilePictures(std::string directory) : directory_(std::move(directory)) {}
    picture::ByteSink& begin(const std::string& name) override {
        name_ = name;
        host::Error reason;
        if (!folder_.is_open() && !folder_.open_or_here(directory_, reason))
            picture_failed(name, reason);
        if (!file_.create(folder_, host::last_name(name), reason))
            picture_failed(name, reason);
        return file_;
    }
    void end(bool whole) override {
        host::Error reason;
        if (!file_.end(whole, reason))
            picture_failed(name_, reason);
    }

private:
    std::string directory_;
    host::Folder folder_;
    // Pictures of noise are stored, as large as their rows: written in blocks of whole pages.
    picture::FileSink file_{std::size_t{128} << 10};
    std::string name_;
};

} // namespace

int main(int argc, char** argv) {
    host::use_line_ends(host::LineEnds::host);
    Arguments args = parse_arguments(argc, argv);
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
    FilePictures pictures(args.directory);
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
