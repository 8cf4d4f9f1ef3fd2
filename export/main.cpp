// ds1export: a collection of .ds1 files as one typed, rectangular table (CSV or JSON Lines),
// one row per file, and optionally a second table of every object of every file.
#include "progress.h"
#include "table.h"

#include "collection/columns.h"
#include "collection/file_row.h"
#include "collection/paths.h"

#include "host/input.h"
#include "host/output.h"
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
    "Writes one row per .ds1 file found under each PATH (a file, or a directory walked\n"
    "recursively in byte order of the names) to standard output: its header fields, names,\n"
    "layer counts by the scan and by the header, where the objects begin, the object count\n"
    "and whether the file ends early. Every row has the same columns; text is UTF-8.\n";
constexpr std::string_view kExitStatus =
    "Exit status: 0 when every file was read; 1 when a file or directory could not be\n"
    "read (its row says why); 2 for a usage error or a table that cannot be written.\n";

struct Request {
    exporter::Format format = exporter::Format::csv;
    ds1::LayerModel model = ds1::LayerModel::automatic;
    std::string objects;
    std::string output;
    bool quiet = false;
    std::vector<std::string> paths;
};

// Names of the files being written, for the failure handlers.
std::string output_name;
std::string objects_name;

[[noreturn]] void output_failed(const host::Error& reason) {
    host::exit_on_write_failure("ds1export: can't write " + ds1::name_text(output_name), reason, 2);
}
[[noreturn]] void objects_failed(const host::Error& reason) {
    host::exit_on_write_failure("ds1export: can't write " + ds1::name_text(objects_name), reason,
                                2);
}

// Reads the command line; --help and --version end the run here, and so does a usage error.
Request parse_arguments(int argc, char** argv) {
    Request r;
    const options::Tool tool{
        .name = "ds1export",
        .version = DS1_VERSION,
        .options =
            {
                {.name = "--format",
                 .value = "F",
                 .choices = "csv|jsonl|sql",
                 .take = options::one_of(r.format, "format",
                                         {{"csv", exporter::Format::csv},
                                          {"jsonl", exporter::Format::jsonl},
                                          {"sql", exporter::Format::sql}}),
                 .help = "csv (RFC 4180, the default), jsonl (one JSON object per line) or\n"
                         "sql (a script that creates the table \"maps\" and inserts the rows)"},
                {.name = "--layers",
                 .value = "M",
                 .choices = "auto|header|scan",
                 .take = options::checked(r.model, ds1::parse_layer_model, "layer model",
                                          "auto, header or scan"),
                 .help = "the layer model by which the layers and objects are counted: auto\n"
                         "(the default: the model that accounts for the file's bytes), header\n"
                         "(the layers the header promises) or scan (those ds1dump shows)"},
                {.name = "--objects",
                 .value = "FILE",
                 .take = options::file_name(r.objects, "--objects"),
                 .help = "also write every object of every file, one row each, to FILE"},
                {.name = "-o",
                 .value = "FILE",
                 .take = options::file_name(r.output, "-o"),
                 .help = "write the table to FILE (whole, replacing it) instead"},
                {.name = "-q",
                 .take = options::set(r.quiet),
                 .help = "no progress line on a terminal"},
            },
        .operands = {.synopsis = "PATH...",
                     .too_few = {"no PATH given"},
                     .most = options::kAnyNumber},
        // PATH operands mostly.
        .most_words = 100000,
        .lone_dash = "standard input is not a collection: give .ds1 files or directories",
        .about = kAbout,
        .help_column = 17,
        .exit_status = kExitStatus,
    };
    r.paths = options::read(tool, argc, argv);
    return r;
}

// Where the rows of one run go, and the layer model by which a file's layers and objects are
// counted.
struct Tables {
    exporter::Table& files;
    // Null without an object table.
    exporter::Table* objects;
    ds1::LayerModel model;
};

// Everything one run writes and counts.
class Run final : public collection::PathVisitor {
public:
    Run(Tables& tables, exporter::Progress& progress) : tables_(tables), progress_(progress) {}

    void opened(ds1::Ds1File& file, std::string_view root, std::string_view path) override {
        collection::write_file_row(tables_.files, tables_.objects, tables_.model, root, path,
                                   file);
        progress_.file_done();
    }

    void refused(std::string_view root, std::string_view path, std::string_view status) override {
        any_refused_ = true;
        collection::write_refused_row(tables_.files, root, path, status);
        progress_.message({"ds1export: ", ds1::name_text(where(root, path)), ": ", status, "\n"});
        progress_.file_done();
    }

    void entered(std::string_view root, std::string_view path) override {
        progress_.directory(root, path);
    }

    void unsorted(std::string_view root, std::string_view path) override {
        progress_.message({"ds1export: ", ds1::name_text(where(root, path)),
                           ": more entries than can be sorted (50,000 or 1 MiB of names held at "
                           "once): listed in the host's order\n"});
    }

    void given_before(std::string_view given) override {
        progress_.message({"ds1export: ", ds1::name_text(given), ": given before, exported once\n"});
    }

    bool any_refused() const { return any_refused_; }

private:
    // The path as the host would name it from where the tool started.
    static std::string where(std::string_view root, std::string_view path) {
        if (path.empty())
            return std::string(root);
        if (root == ".")
            return std::string(path);
        std::string s(root);
        if (s.back() != '/')
            s += '/';
        s += path;
        return s;
    }

    Tables& tables_;
    exporter::Progress& progress_;
    bool any_refused_ = false;
};

// A file written whole: its place opened once, asked about, created at the start and committed
// at the end, all in that place.
struct WholeFile {
    host::OutputPlace place;
    // Why the place did not open, when it did not.
    host::Error place_problem;
    host::OutputFile file;

    void open(const std::string& path) { place.open(path, place_problem); }
    bool placed() const { return place.folder.is_open(); }
};

// Whether the two tables would be one file: by the places where both opened, else by the
// names as given.
bool one_file(const WholeFile& a, const WholeFile& b) {
    return a.placed() && b.placed() ? host::same_output(a.place, b.place)
                                    : a.place.path == b.place.path;
}

void create_or_fail(WholeFile& whole) {
    host::Error reason = whole.place_problem;
    if (!whole.placed() || !whole.file.create(whole.place.folder, whole.place.name, reason)) {
        host::err({"ds1export: can't create ", ds1::name_text(whole.place.path), ": ",
                   reason.text, "\n"});
        host::exit_now(2);
    }
    whole.file.refuse_as_input();
}

void commit_or_fail(WholeFile& whole, host::FileText& text) {
    text.flush();
    host::Error reason;
    if (!whole.file.commit(reason)) {
        host::err({"ds1export: can't write ", ds1::name_text(whole.place.path), ": ", reason.text,
                   "\n"});
        host::exit_now(2);
    }
}

// Creates the files that the tables go to, where -o and --objects name them; two names of one
// file are refused before anything is written.
void create_tables(const Request& request, WholeFile& output, WholeFile& objects) {
    if (!request.output.empty())
        output.open(request.output);
    if (!request.objects.empty())
        objects.open(request.objects);
    if (!request.output.empty() && !request.objects.empty() && one_file(output, objects)) {
        host::err({"ds1export: -o ", ds1::name_text(request.output), " and --objects ",
                   ds1::name_text(request.objects), " name one file\n"});
        host::exit_now(2);
    }
    if (!request.output.empty()) {
        output_name = request.output;
        create_or_fail(output);
    }
    if (!request.objects.empty()) {
        objects_name = request.objects;
        create_or_fail(objects);
    }
}

} // namespace

int main(int argc, char** argv) {
    host::use_line_ends(host::LineEnds::host);
    const Request request = parse_arguments(argc, argv);
    // A table redirected into the tree it describes is not read as one of its files.
    host::refuse_own_output();

    WholeFile output;
    WholeFile objects;
    create_tables(request, output, objects);
    host::FileText output_text(output.file, output_failed);
    host::FileText objects_text(objects.file, objects_failed);
    host::TextOut& files_out = request.output.empty() ? host::out() : output_text;

    exporter::Table files(files_out, request.format, "maps", collection::file_columns());
    exporter::Table object_rows(objects_text, request.format, "objects",
                                collection::object_columns());
    files.write_header();
    if (!request.objects.empty())
        object_rows.write_header();
    Tables tables{files, request.objects.empty() ? nullptr : &object_rows, request.model};

    // Progress only where a person watches standard error and the table goes elsewhere.
    const bool show = !request.quiet && host::err_is_terminal() &&
                      (!request.output.empty() || !host::out_is_terminal());
    exporter::Progress progress(show);

    Run run(tables, progress);
    collection::walk_paths(request.paths, run);
    progress.clear();

    files.write_footer();
    if (!request.objects.empty()) {
        object_rows.write_footer();
        commit_or_fail(objects, objects_text);
    }
    if (!request.output.empty())
        commit_or_fail(output, output_text);
    return host::finish(run.any_refused() ? 1 : 0);
}
