/*
 * Gives a test its own uniquely named folder, fills it on request and takes the tree away at the
 * end. The constructor fixes path_ once, and write and mkdir build below it. The destructor hands
 * an open descriptor of that folder to empty_directory, which recurses by descriptor, so that only
 * the top folder itself is opened and removed by its path. The free functions stand apart: they
 * read results back or convert line ends.
 */
#include "files.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and the real name is
    // in pattern only after the call.
    std::string pattern = (parent / "ds1test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

namespace {

// Removes everything the directory dir holds, by descriptors: no path is ever built, so a tree
// past the host's path limit goes too. Folders that a test left without permissions get their
// owner's back first.
void empty_directory(int dir) {
    // The names are gathered before the first removal, so that the listing is not changed while it
    // is read.
    std::vector<std::string> names;
    // closedir also closes the descriptor behind the listing; the duplicate keeps dir open for the
    // calls below.
    if (DIR* listing = ::fdopendir(::dup(dir))) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        ::closedir(listing);
    }
    for (const std::string& name : names) {
        struct stat st;
        // A symbolic link is judged as itself, so it is unlinked and its target stays.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dir, name.c_str(), 0);
            continue;
        }
        // A folder whose mode cannot be given back is still tried as it is.
        static_cast<void>(::fchmodat(dir, name.c_str(), 0700, 0) == 0);
        const int inner = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner >= 0) {
            empty_directory(inner);
            ::close(inner);
        }
        ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace

TempDir::~TempDir() {
    static_cast<void>(::chmod(path_.c_str(), 0700) == 0);
    const int dir = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        empty_directory(dir);
        ::close(dir);
    }
    ::rmdir(path_.c_str());
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative,
                                     std::string_view bytes) const {
    // An absolute argument would replace path_ in this join, so relative must be relative.
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + full.string());
    return full;
}

std::filesystem::path TempDir::mkdir(const std::filesystem::path& relative) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full);
    return full;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::set<std::string> names_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

std::string crlf(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        // A line feed that already has its carriage return gets a second one: "\r\n" becomes
        // "\r\r\n".
        if (c == '\n')
            result.push_back('\r');
        result.push_back(c);
    }
    return result;
}

} // namespace testing_support
