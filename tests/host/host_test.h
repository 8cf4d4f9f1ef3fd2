// A fixture for tests of the drive and directory services: a temporary folder, a drive map
// set through the environment, and the host layer started in a chosen folder.
#pragma once

#include "host/dirs.h"
#include "host/position.h"
#include "host/streams.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace host_tests {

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
    // Starts the host layer as a tool started in dir would be.
    static void start_in(const std::filesystem::path& dir) {
        std::filesystem::current_path(dir);
        char name[] = "host_tests";
        char* argv[] = {name, nullptr};
        host::start(1, argv, 0);
    }
    // The process's working directory, of any length.
    static std::string cwd() {
        char* path = ::getcwd(nullptr, 0);
        std::string result = path != nullptr ? path : "(none)";
        std::free(path);
        return result;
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
        as_nobody.run_as_uid = as_nobody.run_as_gid = 65534;
        std::string why_not;
        const auto parent = testing_support::fixture_parent_for("", as_nobody, why_not);
        return parent.empty() ? std::filesystem::temp_directory_path() : parent;
    }

    testing_support::TempDir tmp_{folder_for_tests()};
    std::filesystem::path base_;

private:
    static std::string variable(char letter) { return std::string("DOS_DRIVE_") + letter; }
    std::filesystem::path saved_;
};

} // namespace host_tests
