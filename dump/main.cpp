// ds1dump: prints a readable report of one .ds1 file.
#include "report.h"

#include "host/start.h"
#include "host/streams.h"
#include "layout/ds1.h"

#include <string>

namespace {

constexpr std::string_view kUsage = "Syntaxe : ds1dump <file.ds1>\n";

// The answers to --help (or -h) and --version, given only when that word is the one argument;
// DS1_VERSION is the project's version, set by the build.
constexpr std::string_view kHelp =
    "Usage: ds1dump FILE.ds1\n"
    "Prints a readable report of one .ds1 map file on standard output: its header fields,\n"
    "embedded names, layer grids and object table, with one \"checking for layer N\" line\n"
    "per layer on standard error. Only the first argument is used.\n"
    "FILE is opened as this system names it: on Linux and other POSIX systems the\n"
    "DOS_DRIVE_<L> variables, which give ds1scan its drives, play no part in it.\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "The manual: man ds1dump (on Windows, ds1dump.txt beside ds1dump.exe).\n";
constexpr std::string_view kVersion = "ds1dump " DS1_VERSION "\n";
constexpr std::string_view kCantOpen = "can't open ";

// The report is the tool's whole result: a report that cannot be written must not end as a
// success, and must not go on printing into the void.
[[noreturn]] void write_failed(const host::Error& reason) {
    host::exit_on_write_failure("ds1dump: can't write the report", reason, 2);
}

// The help text or the version that cannot be written fails the same way.
[[noreturn]] void answer_failed(const host::Error& reason) {
    host::exit_on_write_failure("ds1dump: can't write to standard output", reason, 2);
}

} // namespace

int main(int argc, char** argv) {
    // The name of the file is the one argument used; any further one is ignored.
    const auto args = host::start(argc, argv, 1);
    host::TextOut& out = host::out();
    if (const host::Request request = host::sole_request(argc, argv);
        request != host::Request::work) {
        host::set_write_failure_handler(answer_failed);
        out.text(request == host::Request::help ? kHelp : kVersion);
        return host::finish(0);
    }
    host::set_write_failure_handler(write_failed);
    if (args.size() < 2) {
        out.text(kUsage);
        return host::finish(0);
    }
    const std::string& name = args[1];

    ds1::Ds1File file;
    if (!file.open(name.c_str())) {
        out.text(kCantOpen);
        out.text(name);
        out.text("\n");
        return host::finish(1);
    }
    dump::print_report(file, name);
    // The status is the result of closing, 0 or -1, of which the system keeps the low 8 bits.
    const int closed = file.close();
    return host::finish(closed == 0 ? 0 : 255);
}
