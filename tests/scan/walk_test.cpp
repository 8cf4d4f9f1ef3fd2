// The walk of drive D, the driver around it, and how the tool ends when its table fails.
#include "drives.h"

#include "support/dos_attributes.h"
#include "support/ds1_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using scan_test::Drives;
using scan_test::empty_cells;
using scan_test::header_line;
using scan_test::kEmptyFileCells;
using scan_test::lines_of;
using scan_test::sorted;
using testing_support::crlf;
using testing_support::Ds1Bytes;

// A small file with six layers of one cell and one object, and the cells after its path.
const std::string kSmallFile =
    Ds1Bytes().fields({3, 0, 0, 0}).fields({7, 7, 7, 7, 7, 7}).field(1).fields({1, 2, 3, 4, 5});
const std::string kSmallFileCells = "\t3\t1\t1\t1\t\t\t0" + empty_cells(24) +
                                    "\t\t\t6\t16\t20\t24\t28\t32\t36" + empty_cells(6) +
                                    "\t40\t1\t01 - 02 - 03 - 04 - 05";

// A root holding two files and a subdirectory holding one gives five rows: the subdirectory's
// file, the root's two files, and the root's two files again. The two root files come in the
// host's directory order, so they are compared as a set, and their second listing must repeat
// the order of the first.
TEST(ScanWalk, SubdirectoriesFirstThenFilesThenTheRootAgain) {
    Drives drives;
    drives.on_d("a.ds1", kSmallFile);
    drives.on_d("b.ds1", "");
    drives.on_d("sub/c.ds1", kSmallFile);
    // An earlier table in the start directory is replaced.
    drives.write("c/start/all_ds1.txt", "an older table, longer than the new one\n");

    const auto result = drives.run();
    EXPECT_EQ(result.status, 0);
    const auto lines = lines_of(drives.table());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0] + "\n", header_line());
    EXPECT_EQ(lines[1], "sub\\c.ds1" + kSmallFileCells);
    EXPECT_EQ(sorted({lines[2], lines[3]}),
              (std::vector<std::string>{"a.ds1" + kSmallFileCells, "b.ds1" + kEmptyFileCells}));
    EXPECT_EQ(lines[4], lines[2]);
    EXPECT_EQ(lines[5], lines[3]);
    EXPECT_EQ(drives.table().substr(drives.table().size() - 2), "\r\n");
    const std::string first = lines[2].substr(0, 5), second = lines[3].substr(0, 5);
    EXPECT_EQ(result.err, crlf("checking c.ds1\nchecking " + first + "\nchecking " + second +
                               "\nchecking " + first + "\nchecking " + second + "\n"));
    EXPECT_FALSE(fs::exists(drives.d() / "all_ds1.txt"));
}

// A chain of 27 directories below the root with a file at every level: levels 0 to 25 get
// rows, deepest first, and the walk climbs back to the root for its own files.
TEST(ScanWalk, ChainOfTwentySevenLevels) {
    Drives drives;
    fs::path dir;
    std::string cell_path;
    std::vector<std::string> paths;
    drives.on_d("f.ds1", "");
    for (int level = 1; level <= 27; ++level) {
        const std::string name = std::string("L").append(std::to_string(level));
        dir /= name;
        cell_path += name + "\\";
        drives.on_d(dir / "f.ds1", "");
        if (level <= 25)
            paths.insert(paths.begin(), cell_path + "f.ds1");
    }
    paths.push_back("f.ds1");
    paths.push_back("f.ds1");

    std::string table = header_line(), progress;
    for (const auto& path : paths) {
        table += path + kEmptyFileCells + "\n";
        progress += "checking f.ds1\n";
    }
    const auto result = drives.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf(progress));
    EXPECT_EQ(drives.table(), crlf(table));
}

struct WalkCase {
    const char* what;
    std::function<void(const Drives&)> build;
    // The rows after the header line, and the progress lines, without their line ends.
    std::vector<std::string> rows;
    std::vector<std::string> progress;
    // Rows that come in the host's directory order are compared as sets.
    bool any_order = false;
    // Why the case cannot be made where the tools run under an emulator (the Windows build
    // under wine), which leaves it out.
    const char* posix_only = nullptr;
};

TEST(ScanWalk, WhatGetsARow) {
    const std::string long_name(255, 'n');
    const std::vector<WalkCase> cases = {
        {"drive D without .ds1 files: the header line alone",
         [](const Drives& d) {
             d.on_d("sub/readme.txt", "text");
             d.on_d("x.ds1x", "");
         },
         {},
         {}},
        {"hidden files and directories whose names begin with a full stop",
         [](const Drives& d) {
             d.on_d(".h.ds1", "");
             d.on_d(".d/in.ds1", "");
             d.on_d("..d/in.ds1", "");
             d.on_d("a.ds1", "");
         },
         {"a.ds1" + kEmptyFileCells, "a.ds1" + kEmptyFileCells},
         {"checking a.ds1", "checking a.ds1"}},
        {"a directory named like a .ds1 file is walked and never read",
         [](const Drives& d) { d.on_d("x.ds1/in.ds1", kSmallFile); },
         {"x.ds1\\in.ds1" + kSmallFileCells},
         {"checking in.ds1"}},
        {"a read-only file gets its row",
         [](const Drives& d) {
             fs::permissions(d.on_d("ro.ds1", kSmallFile), fs::perms::owner_read |
                                                               fs::perms::group_read |
                                                               fs::perms::others_read);
         },
         {"ro.ds1" + kSmallFileCells, "ro.ds1" + kSmallFileCells},
         {"checking ro.ds1", "checking ro.ds1"}},
        {"a FIFO named f.ds1 gets no row and blocks nothing",
         [](const Drives& d) {
             ASSERT_EQ(::mkfifo((d.d() / "f.ds1").c_str(), 0644), 0);
             d.on_d("a.ds1", "");
         },
         {"a.ds1" + kEmptyFileCells, "a.ds1" + kEmptyFileCells},
         {"checking a.ds1", "checking a.ds1"},
         false,
         "Windows has no FIFOs: wine lists one as a file that cannot be opened"},
        {"symbolic links back up the branch are not followed",
         [](const Drives& d) {
             d.on_d("s/a.ds1", "");
             fs::create_directory_symlink(".", d.d() / "s" / "loop");
             fs::create_directory_symlink("..", d.d() / "s" / "up");
         },
         {"s\\a.ds1" + kEmptyFileCells},
         {"checking a.ds1"}},
        {"a link to a directory off the drive is walked, and the walk comes back",
         [](const Drives& d) {
             d.write("outside/o.ds1", "");
             d.on_d("a/z.ds1", "");
             fs::create_directory_symlink(d.root() / "outside", d.d() / "a" / "link");
             d.on_d("r.ds1", "");
         },
         {"a\\link\\o.ds1" + kEmptyFileCells, "a\\z.ds1" + kEmptyFileCells,
          "r.ds1" + kEmptyFileCells, "r.ds1" + kEmptyFileCells},
         {"checking o.ds1", "checking z.ds1", "checking r.ds1", "checking r.ds1"}},
        {"names in UTF-8 are handed on as they are stored",
         [](const Drives& d) { d.on_d("r\xC3\xA9pertoire/\xC3\xBC.ds1", ""); },
         {"r\xC3\xA9pertoire\\\xC3\xBC.ds1" + kEmptyFileCells},
         {"checking \xC3\xBC.ds1"}},
        {"a directory name of 255 bytes is kept whole in the path cell",
         [&long_name](const Drives& d) { d.on_d(fs::path(long_name) / "l.ds1", ""); },
         {long_name + "\\l.ds1" + kEmptyFileCells},
         {"checking l.ds1"}},
        {"control bytes of directory and file names show as # in the path cell",
         [](const Drives& d) { d.on_d("d\x01i\rr/t\tx\ny.ds1", kSmallFile); },
         {"d#i#r\\t#x#y.ds1" + kSmallFileCells},
         {"checking t\tx", "y.ds1"},
         false,
         "Windows names hold no control bytes"},
        {"a directory whose name reads like a drive is entered as a directory",
         [](const Drives& d) {
             d.on_d("c:/in.ds1", "");
             d.on_d("r.ds1", "");
         },
         {"c:\\in.ds1" + kEmptyFileCells, "r.ds1" + kEmptyFileCells, "r.ds1" + kEmptyFileCells},
         {"checking in.ds1", "checking r.ds1", "checking r.ds1"},
         false,
         "Windows names hold no colon"},
        {"a directory whose name holds a backslash cannot be named and is left out",
         [](const Drives& d) {
             d.on_d("a/b/ab.ds1", "");
             d.on_d("a\\b/in.ds1", "");
             d.on_d("r.ds1", "");
         },
         {"a\\b\\ab.ds1" + kEmptyFileCells, "r.ds1" + kEmptyFileCells, "r.ds1" + kEmptyFileCells},
         {"checking ab.ds1", "checking r.ds1", "checking r.ds1"}},
        {"nothing carries from one row to the next",
         [](const Drives& d) {
             d.on_d("x/y/full.ds1", kSmallFile);
             // Two objects promised and none there: their values show 0, not the 5 above.
             d.on_d("x/none.ds1", Ds1Bytes().fields({3, -1, -1, 0}).field(2));
             d.on_d("empty.ds1", "");
         },
         {"x\\y\\full.ds1" + kSmallFileCells,
          "x\\none.ds1\t3\t0\t0\t0\t\t\t0" + empty_cells(24) + "\t\t\t6\t16\t16\t16\t16\t16\t16" +
              empty_cells(6) + "\t16\t2\t00 - 00 - 00 - 00 - 00\t00 - 00 - 00 - 00 - 00",
          "empty.ds1" + kEmptyFileCells, "empty.ds1" + kEmptyFileCells},
         {"checking full.ds1", "checking none.ds1", "checking empty.ds1", "checking empty.ds1"}},
        {"the second of two sibling directories is entered from their parent",
         [](const Drives& d) {
             d.on_d("p/x/1.ds1", "");
             d.on_d("q/y/2.ds1", "");
         },
         {"p\\x\\1.ds1" + kEmptyFileCells, "q\\y\\2.ds1" + kEmptyFileCells},
         {"checking 1.ds1", "checking 2.ds1"},
         true},
    };
    for (const auto& c : cases) {
        if (c.posix_only != nullptr && testing_support::under_emulator()) {
            std::printf("left out under the emulator: %s (%s)\n", c.what, c.posix_only);
            continue;
        }
        SCOPED_TRACE(c.what);
        Drives drives;
        c.build(drives);
        const auto result = drives.run();
        EXPECT_EQ(result.status, 0);
        auto rows = lines_of(drives.table());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front() + "\n", header_line());
        rows.erase(rows.begin());
        auto progress = lines_of(result.err);
        if (c.any_order) {
            EXPECT_EQ(sorted(rows), sorted(c.rows));
            EXPECT_EQ(sorted(progress), sorted(c.progress));
        } else {
            EXPECT_EQ(rows, c.rows);
            EXPECT_EQ(progress, c.progress);
        }
        // Every line, the last included, ends with CR LF.
        EXPECT_EQ(drives.table().substr(drives.table().size() - 2), "\r\n");
    }
}

// Hidden and system entries, told by the DOS attributes that Samba and wine keep in the
// extended attribute user.DOSATTRIB, are left out: such files get no row and such directories
// are not entered. A read-only file with the archive bit gets its rows.
TEST(ScanWalk, HiddenAndSystemEntriesByDosAttributes) {
    Drives drives;
    for (const char* path : {"h.ds1", "s.ds1", "ra.ds1", "hd/in.ds1", "sd/in.ds1", "d/in.ds1"})
        drives.on_d(path, "");
    const std::pair<const char*, std::string_view> marks[] = {
        {"h.ds1", "0x2"}, {"s.ds1", "0x4"}, {"ra.ds1", "0x21"}, {"hd", "0x12"}, {"sd", "0x14"}};
    for (const auto& [path, value] : marks)
        SET_DOS_ATTRIBUTES_OR_SKIP(drives.d() / path, value);
    const auto result = drives.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf("checking in.ds1\nchecking ra.ds1\nchecking ra.ds1\n"));
    EXPECT_EQ(drives.table(), crlf(header_line() + "d\\in.ds1" + kEmptyFileCells + "\n" + "ra.ds1" +
                                   kEmptyFileCells + "\n" + "ra.ds1" + kEmptyFileCells + "\n"));
}

// Without drive D the walk runs from the start directory, its last ".." goes to the parent,
// and the second listing lists the parent's files: the table DOS would make. But a table of
// another tree is no success: one line says at once why there is no drive D, and the status
// is 1.
TEST(ScanWalk, MissingDriveDIsSaidAndWalksFromTheStartDirectory) {
    struct Case {
        const char* what;
        // DOS_DRIVE_D's value, or unset when null; other variables set.
        const char* value;
        std::vector<std::pair<std::string, std::string>> others;
        // Why, as the message says it.
        std::string why;
    };
    const bool windows = testing_support::under_emulator();
    const std::vector<Case> cases = {
        {"unset", nullptr, {}, windows ? "D:\\ cannot be entered" : "DOS_DRIVE_D is not set"},
        {"misspelt", nullptr, {{"DOS_DRIVE_d", "."}},
         windows ? "D:\\ cannot be entered" : "DOS_DRIVE_D is not set"},
        {"empty", "", {}, "DOS_DRIVE_D is empty"},
        {"a file", "x.ds1",
         {},
         "DOS_DRIVE_D names no directory that can be entered (Not a directory)"},
        {"missing", "../../nowhere",
         {},
         "DOS_DRIVE_D names no directory that can be entered (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Under wine a drive is mapped or not: only its absence can be tried.
        if (windows && c.value != nullptr)
            continue;
        Drives drives("top/start");
        drives.write("c/top/start/sub/s.ds1", "");
        drives.write("c/top/start/x.ds1", kSmallFile);
        drives.write("c/top/p.ds1", "");
        drives.on_d("never.ds1", "");
        testing_support::RunOptions options;
        options.env = c.others;
        if (c.value != nullptr)
            options.env.emplace_back("DOS_DRIVE_D", c.value);
        const auto result = drives.run(options, c.value != nullptr);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, crlf("ds1scan: there is no drive D (" + c.why +
                                   "): the walk starts in the current directory\n"
                                   "checking s.ds1\nchecking x.ds1\nchecking p.ds1\n"));
        EXPECT_EQ(drives.table(),
                  crlf(header_line() + "sub\\s.ds1" + kEmptyFileCells + "\n" + "x.ds1" +
                       kSmallFileCells + "\n" + "p.ds1" + kEmptyFileCells + "\n"));
    }
}

// A file that cannot be opened gets the cell "can't open " with its name and no progress
// line; a directory that cannot be entered is left out while its siblings are walked. The
// tool runs as an unprivileged user when the tests run as root, so that permissions hold.
TEST(ScanWalk, FilesAndDirectoriesWithoutAccess) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "wine runs only in a prefix of the user's own, and Windows has no POSIX "
                        "permissions";
    testing_support::RunOptions options;
    std::string why_not;
    const auto unprivileged = scan_test::unprivileged_drives(options, why_not);
    if (!unprivileged)
        GTEST_SKIP() << why_not;
    const Drives& drives = *unprivileged;
    fs::permissions(drives.on_d("lo\tcked.ds1", kSmallFile), fs::perms::none);
    drives.on_d("shut/in.ds1", "");
    fs::permissions(drives.d() / "shut", fs::perms::none);
    drives.on_d("open/o.ds1", "");
    const auto result = drives.run(options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf("checking o.ds1\n"));
    // The name's tab shows as "#" in both cells, so that the row keeps its two cells.
    const std::string locked = "lo#cked.ds1\tcan't open lo#cked.ds1\n";
    EXPECT_EQ(drives.table(),
              crlf(header_line() + "open\\o.ds1" + kEmptyFileCells + "\n" + locked + locked));
}

// When the table cannot be created the tool says so and ends with status 1 before any walk.
TEST(ScanDriver, TableThatCannotBeCreated) {
    Drives drives;
    drives.on_d("a.ds1", "");
    fs::create_directory(drives.table_path());
    const auto result = drives.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "can't create all_ds1.txt\r\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_empty(drives.table_path()));
}

// The table goes to its own file, so a standard output closed before the start takes nothing
// away: the table and the progress lines are whole and the status is 0.
TEST(ScanDriver, StandardOutputClosedAtTheStart) {
    Drives drives;
    drives.on_d("a.ds1", "");
    const auto closed = drives.run({.close_stdout = true});
    const std::string table = drives.table();
    const auto open = drives.run();
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.err, open.err);
    EXPECT_EQ(table, drives.table());
    EXPECT_EQ(table,
              crlf(header_line() + "a.ds1" + kEmptyFileCells + "\na.ds1" + kEmptyFileCells + "\n"));
}

// A table that cannot be written ends the tool with one line and status 1: at the end when
// the whole table fits in the stream's buffer, and at the first block otherwise, without
// walking on.
TEST(ScanDriver, TableThatCannotBeWritten) {
    const std::string failure = "ds1scan: can't write all_ds1.txt: No space left on device\r\n";
    {
        Drives drives;
        drives.on_d("a.ds1", "");
        fs::create_symlink("/dev/full", drives.table_path());
        const auto result = drives.run();
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "checking a.ds1\r\nchecking a.ds1\r\n" + failure);
    }
    {
        // Each row shows 181 objects, over 4 KB: the first block of the table is full within
        // the fourth row, long before the 100 files are read.
        Drives drives;
        const std::string bytes = Ds1Bytes().fields({3, -1, -1, 0}).field(181);
        for (int i = 100; i < 200; ++i)
            drives.on_d("many/f" + std::to_string(i) + ".ds1", bytes);
        fs::create_symlink("/dev/full", drives.table_path());
        const auto result = drives.run();
        EXPECT_EQ(result.status, 1);
        const auto lines = lines_of(result.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back() + "\r\n", failure);
        EXPECT_GE(lines.size(), 2u);
        EXPECT_LE(lines.size(), 6u);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(0, 10), "checking f");
    }
}

} // namespace
