// A fixture for tests of the drive and directory services: a temporary folder, a drive map
// set through the environment, the host layer started in a chosen folder, and the ways to ask
// where it stands: by the identity of the directory it holds, and by what a relative name
// opens through it.
#pragma once

#include "position.h"

#include "dos/drives.h"
#include "dos/search.h"
#include "host/input.h"
#include "host/start.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dos_tests {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        clear_drives();
        base_ = std::filesystem::canonical(tmp_.path());
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        clear_drives();
    }

    static void clear_drives() {
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            ::unsetenv(variable(letter).c_str());
    }
    static void set_drive(char letter, const std::filesystem::path& root) {
        ::setenv(variable(letter).c_str(), root.c_str(), 1);
    }
    // Starts the host layer, with its drives, as a tool started in dir would be.
    static void start_in(const std::filesystem::path& dir) {
        std::filesystem::current_path(dir);
        char name[] = "dos_tests";
        char* argv[] = {name, nullptr};
        host::start(1, argv, 0);
        dos::start_drives();
    }
    // Whether the directory the layer holds as its current one is the host directory at path
    // (symbolic links followed). Says on standard error where it stands instead, so that it
    // also serves in a child.
    static bool stands_in(const std::filesystem::path& path) {
        struct stat st;
        std::uint64_t volume = 0, file = 0;
        if (::stat(path.c_str(), &st) == 0 && dos_position::current_identity(volume, file) &&
            volume == static_cast<std::uint64_t>(st.st_dev) &&
            file == static_cast<std::uint64_t>(st.st_ino))
            return true;
        std::fprintf(stderr, "not in %s: drive %c, directory \"%s\"\n", path.c_str(),
                     dos_position::current_drive() == '\0' ? '-' : dos_position::current_drive(),
                     dos_position::current_directory().c_str());
        return false;
    }
    // What the relative name opens through the layer, read whole ("(none)" when it does not
    // open).
    static std::string read_here(const char* name) {
        host::InputFile file;
        if (!file.open(name))
            return "(none)";
        std::string bytes(static_cast<std::size_t>(file.size()), '\0');
        bool device_error = false;
        bytes.resize(file.read(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                               device_error));
        file.close();
        return bytes;
    }
    // A host path below the temporary folder, as getcwd shows it.
    std::string at(const std::string& relative) const {
        return relative.empty() ? base_.string() : (base_ / relative).string();
    }

    // When the tests run as root, the folder lies where an unprivileged user can reach it too:
    // the tests of permissions run as that user.
    static std::filesystem::path folder_for_tests() {
        if (::geteuid() != 0)
            return std::filesystem::temp_directory_path();
        testing_support::RunOptions as_nobody;
        std::string why_not;
        const auto parent = testing_support::unprivileged_run("", as_nobody, why_not);
        return parent.empty() ? std::filesystem::temp_directory_path() : parent;
    }

    testing_support::TempDir tmp_{folder_for_tests()};
    std::filesystem::path base_;

private:
    static std::string variable(char letter) { return std::string("DOS_DRIVE_") + letter; }
    std::filesystem::path saved_;
};

} // namespace dos_tests
