// Directory entries that are no regular file, trees far wider than deep with links between
// siblings, and paths and names at the host's limits, run through ds1dump and ds1scan.
#include "hostile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hostile::lines_of;
using hostile::sorted;
using hostile::x1_only_cells;
using scan_test::Drives;
using scan_test::header_line;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::run;
using testing_support::TempDir;

// A UNIX socket at path, left behind when its descriptor is closed.
void make_socket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path) << path;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    ASSERT_EQ(bound, 0) << std::strerror(errno);
}

// Neither a socket nor a link to anything but a regular file opens: ds1dump says "can't
// open" with status 1 at once, even for a link to a device that never ends.
TEST(HostileEntries, DumpOfWhatIsNoRegularFile) {
    struct Case {
        const char* what;
        void (*make)(const TempDir&);
    };
    const Case cases[] = {
        {"a socket", [](const TempDir& d) { make_socket(d.path() / "x.ds1"); }},
        {"a link to a socket",
         [](const TempDir& d) {
             make_socket(d.path() / "s");
             fs::create_symlink("s", d.path() / "x.ds1");
         }},
        {"a link to a FIFO",
         [](const TempDir& d) {
             ASSERT_EQ(::mkfifo((d.path() / "p").c_str(), 0644), 0);
             fs::create_symlink("p", d.path() / "x.ds1");
         }},
        {"a link to a device that never ends",
         [](const TempDir& d) { fs::create_symlink("/dev/urandom", d.path() / "x.ds1"); }},
        {"a link to a directory",
         [](const TempDir& d) {
             d.mkdir("sub");
             fs::create_directory_symlink("sub", d.path() / "x.ds1");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir);
        const auto r = run(DS1DUMP, {"x.ds1"}, {.cwd = dir.path().string(), .timeout_seconds = 20});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "can't open x.ds1\r\n");
        EXPECT_EQ(r.err, "");
    }
}

// A file that may not be read, and one in a directory that may not be searched, are "can't
// open" with status 1. The tool runs as an unprivileged user when the tests run as root, for
// whom permissions would stop nothing.
TEST(HostileEntries, DumpOfFilesWithoutAccess) {
    testing_support::RunOptions options;
    std::string why_not;
    const fs::path parent = testing_support::unprivileged_run(DS1DUMP, options, why_not);
    if (parent.empty())
        GTEST_SKIP() << why_not;
    TempDir dir(parent);
    options.cwd = dir.path().string();
    fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
    const auto locked = dir.write("locked.ds1", Ds1Bytes().field(7));
    fs::permissions(locked, fs::perms::none);
    dir.write("shut/in.ds1", Ds1Bytes().field(7));
    fs::permissions(dir.path() / "shut", fs::perms::none);
    for (const std::string name : {"locked.ds1", "shut/in.ds1"}) {
        const auto r = run(DS1DUMP, {name}, options);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "can't open " + name + "\r\n");
        EXPECT_EQ(r.err, "");
    }
    fs::permissions(dir.path() / "shut", fs::perms::owner_all);
}

// A name longer than any the host keeps cannot name a file: "can't open" with the name whole.
TEST(HostileEntries, DumpOfANameLongerThanTheHostKeeps) {
    TempDir dir;
    const std::string name = std::string(252, 'n') + ".ds1";
    const auto r = run(DS1DUMP, {name}, {.cwd = dir.path().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "can't open " + name + "\r\n");
    EXPECT_EQ(r.err, "");
}

// In the walk, a socket, a dangling link and links to a device, a FIFO or a socket are
// system entries: a search for .ds1 files skips them, so they get no row, not even a "can't
// open" cell, and nothing blocks. A link to a regular file is followed and gets its row.
TEST(HostileEntries, ScanSkipsWhatIsNoRegularFile) {
    Drives drives;
    drives.on_d("a.ds1", Ds1Bytes().field(5));
    make_socket(drives.d() / "x.ds1");
    fs::create_symlink("nowhere", drives.d() / "y.ds1");
    fs::create_symlink("/dev/urandom", drives.d() / "z.ds1");
    ASSERT_EQ(::mkfifo((drives.d() / "fifo").c_str(), 0644), 0);
    fs::create_symlink("fifo", drives.d() / "w.ds1");
    fs::create_symlink("x.ds1", drives.d() / "v.ds1");
    fs::create_symlink("a.ds1", drives.d() / "l.ds1");

    const auto result = drives.run({.timeout_seconds = 20});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    auto rows = lines_of(drives.table());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0] + "\n", header_line());
    rows.erase(rows.begin());
    const std::string a = "a.ds1" + x1_only_cells(5), l = "l.ds1" + x1_only_cells(5);
    EXPECT_EQ(sorted(rows), (std::vector<std::string>{a, a, l, l}));
    EXPECT_EQ(sorted(lines_of(result.err)),
              (std::vector<std::string>{"checking a.ds1", "checking a.ds1", "checking l.ds1",
                                        "checking l.ds1"}));
}

// 300 sibling directories of one file each, and links between siblings. A directory is left
// out only when it already stands on the walk's current branch, so a link to a sibling is
// walked like a directory of its own: the sibling's file gets one more row under the link's
// path, and a chain of two links two more. Two siblings linked to each other are each walked
// once below the other, and the link back up that branch is not followed.
TEST(HostileTrees, WiderThanDeepWithLinksBetweenSiblings) {
    Drives drives;
    constexpr int kSiblings = 300;
    auto sibling = [](int i) {
        const std::string number = std::to_string(i);
        std::string name(4 - number.size(), '0');
        name[0] = 's';
        return name.append(number);
    };
    std::vector<std::string> rows;
    for (int i = 0; i < kSiblings; ++i) {
        drives.on_d(fs::path(sibling(i)) / "f.ds1", Ds1Bytes().field(1000 + i));
        rows.push_back(sibling(i) + "\\f.ds1" + x1_only_cells(1000 + i));
    }
    const fs::path d = drives.d();
    fs::create_directory_symlink("../s001", d / "s000" / "next");
    rows.push_back("s000\\next\\f.ds1" + x1_only_cells(1001));
    fs::create_directory_symlink("../s011", d / "s010" / "next");
    fs::create_directory_symlink("../s012", d / "s011" / "next");
    rows.push_back("s010\\next\\f.ds1" + x1_only_cells(1011));
    rows.push_back("s010\\next\\next\\f.ds1" + x1_only_cells(1012));
    rows.push_back("s011\\next\\f.ds1" + x1_only_cells(1012));
    fs::create_directory_symlink("../s021", d / "s020" / "next");
    fs::create_directory_symlink("../s020", d / "s021" / "next");
    rows.push_back("s020\\next\\f.ds1" + x1_only_cells(1021));
    rows.push_back("s021\\next\\f.ds1" + x1_only_cells(1020));
    fs::create_directory_symlink(d / "s299", d / "s030" / "far");
    rows.push_back("s030\\far\\f.ds1" + x1_only_cells(1299));
    drives.on_d("r.ds1", Ds1Bytes().field(7));
    rows.push_back("r.ds1" + x1_only_cells(7));
    rows.push_back("r.ds1" + x1_only_cells(7));

    const auto result = drives.run({.timeout_seconds = 60});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    auto table = lines_of(drives.table());
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front() + "\n", header_line());
    table.erase(table.begin());
    ASSERT_EQ(rows.size(), 309u);
    EXPECT_EQ(sorted(table), sorted(rows));
    // The root's own file comes after the whole walk, twice.
    ASSERT_EQ(table.size(), rows.size());
    EXPECT_EQ(table[307], "r.ds1" + x1_only_cells(7));
    EXPECT_EQ(table[308], "r.ds1" + x1_only_cells(7));
    std::vector<std::string> progress(307, "checking f.ds1");
    progress.push_back("checking r.ds1");
    progress.push_back("checking r.ds1");
    EXPECT_EQ(lines_of(result.err), progress);
}

// A chain of directories made and removed through descriptors, one level at a time: its whole
// path is longer than any path a single host call accepts.
class DeepChain {
public:
    DeepChain(const fs::path& base, std::vector<std::string> names, const std::string& file,
              const std::string& bytes)
        : names_(std::move(names)), file_(file) {
        fds_.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (const auto& name : names_) {
            if (fds_.back() < 0 || ::mkdirat(fds_.back(), name.c_str(), 0755) != 0)
                throw std::runtime_error("cannot make " + name);
            fds_.push_back(::openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        const int fd = ::openat(fds_.back(), file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write " + file_);
        ::close(fd);
    }
    ~DeepChain() {
        ::unlinkat(fds_.back(), file_.c_str(), 0);
        for (std::size_t i = fds_.size() - 1; i > 0; --i) {
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(fds_[0]);
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

private:
    std::vector<std::string> names_;
    std::string file_;
    std::vector<int> fds_;
};

// 20 levels of 250-byte names, over 5000 bytes of path, with a file of a 255-byte name at the
// bottom: its path cell holds every name whole, joined by backslashes. A 255-byte name in the
// root gets its two rows.
TEST(HostileTrees, PathsPastTheHostLimitAndNamesOf255Bytes) {
    Drives drives;
    std::vector<std::string> names;
    std::string cell;
    for (int level = 10; level < 30; ++level) {
        names.push_back(std::to_string(level) + std::string(248, 'd'));
        cell += names.back() + "\\";
    }
    const std::string bottom = std::string(251, 'b') + ".ds1";
    const std::string top = std::string(251, 't') + ".ds1";
    cell += bottom;
    ASSERT_GT(cell.size(), 5000u);
    drives.on_d(top, Ds1Bytes().field(6));
    const DeepChain chain(drives.d(), names, bottom, Ds1Bytes().field(77));

    const auto result = drives.run();
    EXPECT_EQ(result.status, 0);
    const std::string top_row = top + x1_only_cells(6) + "\n";
    EXPECT_EQ(drives.table(),
              crlf(header_line() + cell + x1_only_cells(77) + "\n" + top_row + top_row));
    EXPECT_EQ(result.err,
              crlf("checking " + bottom + "\nchecking " + top + "\nchecking " + top + "\n"));
}

} // namespace
