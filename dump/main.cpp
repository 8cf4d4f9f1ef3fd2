// ds1dump: prints a readable report of one .ds1 file.
#include "report.h"

#include "host/host.h"
#include "layout/ds1.h"

#include <string>

namespace {

constexpr std::string_view kUsage = "Syntaxe : ds1dump <file.ds1>\n";
constexpr std::string_view kCantOpen = "can't open ";

// The report is the tool's whole result: a report that cannot be written must not end as a
// success, and must not go on printing into the void.
[[noreturn]] void write_failed(const char* reason) {
    host::err(std::string("ds1dump: can't write the report: ") + reason + "\n");
    host::exit_now(2);
}

} // namespace

int main(int argc, char** argv) {
    // The name of the file is the one argument used; any further one is ignored.
    const auto args = host::start(argc, argv, 1);
    host::set_write_failure_handler(write_failed);
    host::TextOut& out = host::out();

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
