// ds1view: one .ds1 file as a page for the browser: every layer drawn, the values of every
// layer under the pointer, and the file's parts around the map.
#include "page.h"

#include "host/output.h"
#include "host/paths.h"
#include "host/start.h"
#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/name_text.h"
#include "layout/reader.h"
#include "layout/render.h"
#include "options/options.h"
#include "picture/whole_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

using ds1::decimal;

// The help's lines around its options; DS1_VERSION is the project's version, set by the build.
constexpr std::string_view kAbout =
    "Writes FILE.ds1 as one HTML page, NAME.html in the current directory (NAME being the\n"
    "file's name without its extension), that a browser opens from the disk: every layer\n"
    "drawn in the colours of ds1png, zoomed and moved at will, the value of each layer at the\n"
    "cell under the pointer, and the header, names, layers and objects of the file.\n";
constexpr std::string_view kExitStatus =
    "Exit status: 0 when the page shows the whole map; 1 when the file cannot be opened or\n"
    "the page leaves layers out; 2 for a usage error or a page that cannot be written.\n";

struct Request {
    std::string input;
    // A host path; empty for NAME.html in the current directory.
    std::string output;
    ds1::LayerModel model = ds1::LayerModel::automatic;
};

Request parse_arguments(int argc, char** argv) {
    Request r;
    const options::Tool tool{
        .name = "ds1view",
        .version = DS1_VERSION,
        .options =
            {
                {.name = "--layers",
                 .value = "M",
                 .choices = "auto|header|scan",
                 .needs = "auto, header or scan",
                 .take = options::checked(r.model, ds1::parse_layer_model, "layer model",
                                          "auto, header or scan"),
                 .help = "auto (default): by the model that accounts for the file's bytes;\n"
                         "header: the layers the header promises; scan: the layers ds1dump\n"
                         "prints; only those that begin before the end of the file are shown"},
                {.name = "-o",
                 .value = "FILE",
                 .take = options::file_name(r.output, "-o"),
                 .help = "write the page to FILE (whole, replacing it) instead"},
            },
        .operands = {.synopsis = "FILE.ds1", .too_few = {"no file given"}, .most = 1},
        .about = kAbout,
        .help_column = 17,
        .exit_status = kExitStatus,
    };
    r.input = options::read(tool, argc, argv)[0];
    return r;
}

// "1 layer", "2 layers".
std::string counted(std::int64_t n, std::string_view what) {
    return decimal(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

} // namespace

int main(int argc, char** argv) {
    host::use_line_ends(host::LineEnds::host);
    const Request request = parse_arguments(argc, argv);
    const std::string output = request.output.empty()
                                   ? std::string(host::name_stem(request.input)) + ".html"
                                   : request.output;
    const std::string output_text = ds1::name_text(output);

    ds1::Ds1File file;
    if (!file.open(request.input.c_str())) {
        host::err({"ds1view: can't open ", ds1::name_text(request.input), ": ",
                   file.open_problem().text, "\n"});
        return host::finish(1);
    }
    // The page's folder is opened once; the page is made, named and compared with the input
    // there. A page never replaces the file it shows.
    host::OutputPlace place;
    host::Error reason;
    if (!place.open(output, reason) || !host::can_take_name(place.folder, place.name, reason)) {
        host::err({"ds1view: can't write ", output_text, ": ", reason.text, "\n"});
        return host::finish(2);
    }
    if (host::OutputPlace input_place;
        input_place.open(request.input, reason) && host::same_output(place, input_place)) {
        host::err({"ds1view: can't write ", output_text, ": it is the file shown\n"});
        return host::finish(2);
    }

    view::PageResult result;
    picture::FileSink page;
    const view::PageRequest page_request{request.input, request.model, DS1_VERSION};
    if (!picture::write_whole(
            page, place.folder, place.name,
            [&](picture::ByteSink& sink) {
                result = view::write_page(file, page_request, sink);
                return result.whole;
            },
            reason))
        host::exit_on_write_failure("ds1view: can't write " + output_text, reason, 2);
    // Every byte the page needs has been read: a failure to close the input loses nothing.
    static_cast<void>(file.close());

    const std::string model(ds1::layer_model_name(result.model));
    std::string line = output_text + ": " + counted(result.layers, "layer") + " of " +
                       decimal(result.columns) + " x " + decimal(result.rows) + " cells (" +
                       model + " model), " + counted(result.objects, "object");
    if (result.shown < result.layers)
        line += ", " + decimal(result.shown) + " shown";
    host::out().text(line + "\n");
    if (!result.left_out.empty()) {
        host::err({"ds1view: ", ds1::name_text(request.input), ": ", result.left_out, "\n"});
        return host::finish(1);
    }
    return host::finish(0);
}
