// Runs the layer's DOS pattern matching and change-of-directory path handling over arbitrary
// strings, and checks after every change that the directory the layer holds is the one its
// drive's path names.
#include "dos/drives.h"
#include "dos/position.h"
#include "host/command_line.h"
#include "host/start.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::filesystem::path drive_root;

// Removes the drive when the program ends, from outside it, so that no run leaves it behind.
void remove_drive() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(drive_root, ec);
}

// A small drive D with a few levels, made once in the temporary folder.
void make_drive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "host-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    drive_root = std::filesystem::canonical(pattern);
    std::atexit(remove_drive);
    for (const char* dir : {"a/b/c", "a/B", "x.ds1/y", "deep/1/2/3/4/5"})
        std::filesystem::create_directories(drive_root / dir);
    ::setenv("DOS_DRIVE_D", drive_root.c_str(), 1);
    ::setenv("DOS_DRIVE_C", drive_root.c_str(), 1);
    std::filesystem::current_path(drive_root);
    char name[] = "host_fuzz";
    char* argv[] = {name, nullptr};
    host::start(1, argv, 0);
    dos::start_drives();
}

// Whether the layer holds the host directory at path.
bool holds(const std::string& path) {
    struct stat st;
    std::uint64_t volume = 0, file = 0;
    return ::stat(path.c_str(), &st) == 0 && dos_position::current_identity(volume, file) &&
           volume == static_cast<std::uint64_t>(st.st_dev) &&
           file == static_cast<std::uint64_t>(st.st_ino);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_drive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The input is a pattern and a name, split at the first 0 byte; "*.*" and "*" match
    // every name, and a pattern matches itself when it holds no wildcard.
    const auto split = input.find('\0');
    const auto pattern = input.substr(0, split);
    const auto name =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    const bool matched = host::match_pattern(pattern, name);
    if ((pattern == "*" || pattern == "*.*") && !matched)
        std::abort();
    if (pattern.find_first_of("*?") == std::string_view::npos &&
        !host::match_pattern(pattern, pattern))
        std::abort();

    // Every change of directory, whether it succeeds or not, leaves the layer holding the
    // current drive's current directory; this drive holds no symbolic links, so the host path
    // of its names must lead to the same directory.
    dos::change_directory(input);
    const char drive = dos_position::current_drive();
    if (drive == 'C' || drive == 'D') {
        std::string expected = drive_root.string();
        const std::string below = dos_position::current_directory();
        if (!below.empty()) {
            expected += '/';
            for (const char c : below)
                expected += c == '\\' ? '/' : c;
        }
        if (!holds(expected))
            std::abort();
    } else {
        std::abort();
    }
    dos::change_directory("d:\\");
    return 0;
}
