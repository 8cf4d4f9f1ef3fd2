// ds1scan: writes one table row for every .ds1 file on drive D to "all_ds1.txt".
#include "row.h"
#include "walk.h"

#include "dos/drives.h"
#include "host/start.h"
#include "host/streams.h"

#include <string>
#include <string_view>

namespace {

constexpr const char* kTableName = "all_ds1.txt";
constexpr std::string_view kCantCreate = "can't create all_ds1.txt\n";
constexpr std::string_view kCantWrite = "ds1scan: can't write all_ds1.txt";
constexpr std::string_view kCantAnswer = "ds1scan: can't write to standard output";
constexpr std::string_view kRootOfD = "d:\\";
constexpr std::string_view kDriveC = "c:";
constexpr char kDriveD = 'D';
constexpr std::string_view kNoDriveD = "ds1scan: there is no drive D";
constexpr std::string_view kWalkingHere = ": the walk starts in the current directory\n";

// The answers to --help (or -h) and --version, given only when that word is the one argument,
// on standard output, before anything is created or walked; DS1_VERSION is the project's
// version, set by the build.
constexpr std::string_view kHelp =
    "Usage: ds1scan\n"
    "Creates all_ds1.txt in the current directory and writes in it one tab-separated row\n"
    "for every .ds1 map file of drive D, under a header line of 230 column names, with one\n"
    "\"checking NAME\" line per file on standard error. Other arguments are ignored.\n"
    "On Linux and other POSIX systems drive D is the directory named by the environment\n"
    "variable DOS_DRIVE_D (DOS_DRIVE_<L> for drive L); without drive D the walk starts in\n"
    "the current directory, and the exit status is 1. On Windows the drives are the\n"
    "system's own.\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "The manual: man ds1scan (on Windows, ds1scan.txt beside ds1scan.exe).\n";
constexpr std::string_view kVersion = "ds1scan " DS1_VERSION "\n";

// The table is the tool's whole result: a table that cannot be written must not end as a
// success, and the walk must not go on writing into the void.
[[noreturn]] void write_failed(const host::Error& reason) {
    host::exit_on_write_failure(kCantWrite, reason, 1);
}

// The help text or the version that cannot be written fails the same way.
[[noreturn]] void answer_failed(const host::Error& reason) {
    host::exit_on_write_failure(kCantAnswer, reason, 1);
}

} // namespace

int main(int argc, char** argv) {
    // The walk takes no argument; the one word kept is for --help and --version.
    host::start(argc, argv, 1);
    if (const host::Request request = host::sole_request(argc, argv);
        request != host::Request::work) {
        host::set_write_failure_handler(answer_failed);
        host::out().text(request == host::Request::help ? kHelp : kVersion);
        return host::finish(0);
    }

    host::set_write_failure_handler(write_failed);
    dos::start_drives();
    // The table goes to the directory the tool starts in, before the walk moves anywhere.
    if (!host::redirect_stdout(kTableName)) {
        host::err(kCantCreate);
        return host::finish(1);
    }
    scan::write_header_line();

    // Without drive D the walk runs from the start directory, as on DOS, and the table is
    // made all the same; but a table of some other tree is no success.
    int status = 0;
    if (!dos::change_directory(kRootOfD)) {
        const std::string problem = dos::drive_problem(kDriveD);
        host::err({kNoDriveD, problem.empty() ? "" : " (", problem, problem.empty() ? "" : ")",
                   kWalkingHere});
        status = 1;
    }
    scan::walk_tree(0);
    // The walk has come back to the root, whose files are listed once more.
    scan::list_ds1_files(0);

    dos::change_directory(kDriveC);
    return host::finish(status);
}
