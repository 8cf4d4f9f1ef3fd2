// Temporary folders and files for tests that use the real file system.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace testing_support {

// A fresh folder under the system's temporary folder (or under parent), removed with
// everything in it (whatever its permissions, at any depth) when the object goes.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file (making its folders) below the temporary folder and returns its path.
    std::filesystem::path write(const std::filesystem::path& relative,
                                std::string_view bytes) const;
    // Makes a folder (and its parents) below the temporary folder and returns its path.
    std::filesystem::path mkdir(const std::filesystem::path& relative) const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The names in a folder, sorted.
std::set<std::string> names_in(const std::filesystem::path& dir);

// Text as a DOS text stream gives it: each line feed preceded by a carriage return.
std::string crlf(std::string_view text);

} // namespace testing_support
