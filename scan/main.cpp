// ds1scan: writes one table row for every .ds1 file on drive D to "all_ds1.txt".
#include "row.h"
#include "walk.h"

#include "host/host.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kTableName = "all_ds1.txt";
constexpr std::string_view kCantCreate = "can't create all_ds1.txt\n";
constexpr std::string_view kCantWrite = "ds1scan: can't write all_ds1.txt: ";
constexpr std::string_view kRootOfD = "d:\\";
constexpr std::string_view kDriveC = "c:";

// The table is the tool's whole result: a table that cannot be written must not end as a
// success, and the walk must not go on writing into the void.
[[noreturn]] void write_failed(const char* reason) {
    char line[kCantWrite.size() + 200 + 1];
    std::size_t length = kCantWrite.size();
    std::memcpy(line, kCantWrite.data(), length);
    const std::size_t room = sizeof line - 1 - length;
    const std::size_t reason_length = std::min(std::strlen(reason), room);
    std::memcpy(line + length, reason, reason_length);
    length += reason_length;
    line[length++] = '\n';
    host::err(std::string_view(line, length));
    host::exit_now(1);
}

} // namespace

int main(int argc, char** argv) {
    // The walk takes no argument.
    host::start(argc, argv, 0);
    host::set_write_failure_handler(write_failed);

    // The table goes to the directory the tool starts in, before the walk moves anywhere.
    if (!host::redirect_stdout(kTableName)) {
        host::err(kCantCreate);
        return host::finish(1);
    }
    scan::write_header_line();

    // When drive D cannot be entered, the walk runs from the start directory.
    host::change_directory(kRootOfD);
    scan::walk_tree(0);
    // The walk has come back to the root, whose files are listed once more.
    scan::list_ds1_files(0);

    host::change_directory(kDriveC);
    return host::finish(0);
}
