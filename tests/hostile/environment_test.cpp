// The tools run in a hostile environment rather than on hostile files: short of descriptors,
// with directories moved, closed to them or mounted over while they stand in them, from a start
// directory past the path limit, with standard streams closed or failing, under a file-size or
// memory limit, on a terminal, and with the output among the inputs.
#include "hostile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hostile::banner;
using hostile::lines_of;
using hostile::report_of_ended_file;
using hostile::sorted;
using scan_test::Drives;
using scan_test::header_line;
using scan_test::kEmptyFileCells;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::under_emulator;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The row of an empty file: its path, then the cells of every holder at 0.
std::string empty_row(const std::string& path) {
    return path + kEmptyFileCells + "\n";
}

// A file of the eight header fields alone, x1 = 7 and every other 0, and its report: the end
// of the file is met in the first layer. The progress line comes between the two parts.
const std::string kHeaderOnly = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0});
// The header of one layer of one cell, that cell and no object: a picture to draw.
const std::string kOneCell = Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0}).fields({5, 0});
const std::string kHeaderOnlyLines = "x1     = 7\n"
                                     "width  = 0 (+1 = 1)\n"
                                     "height = 0 (+1 = 1)\n"
                                     "act    = 0 ( = acte 1)\n"
                                     "x2     = 0\n"
                                     "files  = 0\n"
                                     "x3     = 0\n"
                                     "x4     = 0\n";
const std::string kHeaderOnlyEnd = report_of_ended_file("00000020", "20");
const std::string kLayerProgress = "checking for layer 0\n";

std::string header_only_report(const std::string& name) {
    return banner(name) + kHeaderOnlyLines + kHeaderOnlyEnd;
}

// Whether every line of table is, in order, a line of whole (or that line's "can't open" row):
// lines may be missing, none may differ.
bool only_lines_missing(const std::vector<std::string>& table,
                        const std::vector<std::string>& whole) {
    std::size_t at = 0;
    for (const std::string& line : table) {
        bool found = false;
        for (; at < whole.size() && !found; ++at) {
            const std::string& full = whole[at];
            const std::string path = full.substr(0, full.find('\t'));
            const std::string name = path.substr(path.rfind('\\') + 1);
            found = line == full || line == path + "\tcan't open " + name;
        }
        if (!found)
            return false;
    }
    return true;
}

// Under every descriptor limit at which ds1scan can run at all, each row has its true path:
// directories that cannot be entered, searches that cannot start and files that cannot be
// opened only leave rows out (or give "can't open" rows), and the walk always comes back up,
// also from below a directory link, so the root's own files are listed at the end.
TEST(HostileEnvironment, DescriptorLimitLeavesRowsOutNeverWrong) {
    if (under_emulator())
        GTEST_SKIP() << "descriptor limits are the POSIX host's";
    Drives drives;
    std::string level;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        level += name;
        drives.on_d(level + "/f.ds1", "");
        level += "/";
    }
    drives.on_d("r.ds1", "");
    drives.write("real/s/g.ds1", "");
    fs::create_directory_symlink(drives.root() / "real", drives.d() / "a/b/lnk");

    const auto whole = drives.run();
    ASSERT_EQ(whole.status, 0);
    const auto whole_lines = lines_of(drives.table());
    ASSERT_FALSE(whole_lines.empty());
    EXPECT_EQ(whole_lines.front() + "\r\n", crlf(header_line()));
    std::vector<std::string> rows(whole_lines.begin() + 1, whole_lines.end());
    EXPECT_EQ(
        sorted(rows),
        sorted(lines_of(crlf(empty_row("a\\b\\c\\d\\e\\f.ds1") + empty_row("a\\b\\c\\d\\f.ds1") +
                             empty_row("a\\b\\c\\f.ds1") + empty_row("a\\b\\lnk\\s\\g.ds1") +
                             empty_row("a\\b\\f.ds1") + empty_row("a\\f.ds1") + empty_row("r.ds1") +
                             empty_row("r.ds1")))));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[6], rows[7]);

    bool short_walk_seen = false;
    for (long limit = 3; limit <= 32; ++limit) {
        SCOPED_TRACE("descriptor limit " + std::to_string(limit));
        fs::remove(drives.table_path());
        const auto result = drives.run({.max_descriptors = limit});
        // 127: the host's loader could not even start the program.
        if (result.status == 127)
            continue;
        if (result.status == 1) {
            // Too few to run at all: not even the table could be made.
            EXPECT_EQ(result.err, "can't create all_ds1.txt\r\n");
            continue;
        }
        ASSERT_EQ(result.status, 0);
        const auto lines = lines_of(drives.table());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), whole_lines.front());
        const std::vector<std::string> got(lines.begin() + 1, lines.end());
        EXPECT_TRUE(only_lines_missing(got, rows)) << drives.table();
        // Whenever the walk got below the root, it came back: the root's file ends the table.
        if (got.size() >= 3) {
            EXPECT_EQ(got[got.size() - 1], rows[7]);
            EXPECT_EQ(got[got.size() - 2], rows[6]);
        }
        if (got.size() >= 3 && got.size() < rows.size())
            short_walk_seen = true;
    }
    // Some limit let the walk in but not all the way down.
    EXPECT_TRUE(short_walk_seen);
}

// A start directory nested far deeper than a walk goes costs no more descriptors than a
// shallow one: the walk of drive D, and the walk of the start directory itself when there is
// no drive D (which ends in the start directory's parent), are whole under a limit far below
// one descriptor per level of the start directory.
TEST(HostileEnvironment, DeepStartDirectoryUnderADescriptorLimit) {
    if (under_emulator())
        GTEST_SKIP() << "descriptor limits are the POSIX host's";
    fs::path deep;
    for (int i = 0; i < 300; ++i)
        deep /= "nn";
    Drives drives(deep / "start");
    drives.on_d("a/x.ds1", "");
    drives.on_d("r.ds1", "");
    const fs::path start = drives.start().lexically_relative(drives.root());
    drives.write(start / "sub/y.ds1", "");
    drives.write(start / "s.ds1", "");
    drives.write(start.parent_path() / "p.ds1", "");
    constexpr long kLimit = 64;
    {
        const auto result = drives.run({.max_descriptors = kLimit});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, crlf("checking x.ds1\nchecking r.ds1\nchecking r.ds1\n"));
        EXPECT_EQ(drives.table(), crlf(header_line() + empty_row("a\\x.ds1") + empty_row("r.ds1") +
                                       empty_row("r.ds1")));
    }
    {
        const auto result = drives.run({.max_descriptors = kLimit}, false);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, crlf("ds1scan: there is no drive D (DOS_DRIVE_D is not set): the "
                                   "walk starts in the current directory\n"
                                   "checking y.ds1\nchecking s.ds1\nchecking p.ds1\n"));
        EXPECT_EQ(drives.table(), crlf(header_line() + empty_row("sub\\y.ds1") +
                                       empty_row("s.ds1") + empty_row("p.ds1")));
    }
}

// ds1scan is held while it stands in a directory, the file it has just opened there unread;
// meanwhile that directory and its parent are moved elsewhere. The walk still comes back up
// through both to the root: every row has the path the walk took, and nothing is listed twice.
TEST(HostileEnvironment, DirectoriesMovedWhileTheWalkStandsInThem) {
    if (under_emulator())
        GTEST_SKIP() << "the hold watches the tool's opening of a file on the POSIX host";
    struct Case {
        const char* what;
        // Folders made below the temporary folder, then empty .ds1 files, then directory
        // links (link, target) below drive D.
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> links;
        // The file whose opening holds the tool, and the moves made while it is held.
        std::string hold;
        std::vector<std::pair<std::string, std::string>> moves;
        std::string rows;
        std::string err;
    };
    const Case cases[] = {
        {"the directory and its parent moved away from the drive",
         {"d/a/b/x.ds1", "d/a/z.ds1", "d/r.ds1", "away/"},
         {},
         "d/a/b/x.ds1",
         {{"d/a", "away/a"}, {"away/a/b", "away/b"}},
         empty_row("a\\b\\x.ds1") + empty_row("a\\z.ds1") + empty_row("r.ds1") + empty_row("r.ds1"),
         "checking x.ds1\nchecking z.ds1\nchecking r.ds1\nchecking r.ds1\n"},
        {"the directory reached through a link, and the link's target, moved",
         {"real/s/x.ds1", "real/y.ds1", "d/r.ds1"},
         {{"lnk", "real"}},
         "real/s/x.ds1",
         {{"real", "moved"}, {"moved/s", "s"}},
         empty_row("lnk\\s\\x.ds1") + empty_row("lnk\\y.ds1") + empty_row("r.ds1") +
             empty_row("r.ds1"),
         "checking x.ds1\nchecking y.ds1\nchecking r.ds1\nchecking r.ds1\n"},
        {"the directory renamed in a parent that is moved away",
         {"d/a/b/x.ds1", "d/a/w.ds1", "d/r.ds1", "away/"},
         {},
         "d/a/b/x.ds1",
         {{"d/a", "away/a"}, {"away/a/b", "away/a/renamed"}},
         empty_row("a\\b\\x.ds1") + empty_row("a\\w.ds1") + empty_row("r.ds1") + empty_row("r.ds1"),
         "checking x.ds1\nchecking w.ds1\nchecking r.ds1\nchecking r.ds1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drives drives;
        for (const std::string& file : c.files) {
            if (file.back() == '/')
                fs::create_directories(drives.root() / file);
            else
                drives.write(file, "");
        }
        for (const auto& [link, target] : c.links)
            fs::create_directory_symlink(drives.root() / target, drives.d() / link);
        RunOptions options;
        options.hold_at_open = (drives.root() / c.hold).string();
        bool held = false;
        options.on_hold = [&] {
            held = true;
            for (const auto& [from, to] : c.moves)
                fs::rename(drives.root() / from, drives.root() / to);
        };
        const auto result = drives.run(options);
        EXPECT_TRUE(held);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, crlf(c.err));
        EXPECT_EQ(drives.table(), crlf(header_line() + c.rows));
    }
}

// ds1scan, run as an unprivileged user, is held while it has the file p/c/x.ds1 open; meanwhile
// every permission of p is taken away. Coming back up to p cannot fail: it is the level's own
// descriptor, taken up again. What can no longer be read in p is missing, and every row that is
// written has its true path: a row of the walk without the change, each once, then the root's.
TEST(HostileEnvironment, PermissionTakenFromAParentWhileTheWalkIsBelowIt) {
    if (under_emulator())
        GTEST_SKIP() << "POSIX permissions";
    testing_support::RunOptions options;
    std::string why_not;
    const auto unprivileged = scan_test::unprivileged_drives(options, why_not);
    if (!unprivileged)
        GTEST_SKIP() << why_not;
    const Drives& drives = *unprivileged;
    for (const char* name : {"p/c/x.ds1", "p/y.ds1", "p/a/1.ds1", "p/a/2.ds1", "p/z/3.ds1",
                             "r.ds1"})
        drives.on_d(name, "");
    for (const char* folder : {"p", "p/a", "p/c", "p/z"})
        fs::permissions(drives.d() / folder, fs::perms::all, fs::perm_options::add);

    const auto whole = drives.run(options);
    ASSERT_EQ(whole.status, 0);
    const auto whole_lines = lines_of(drives.table());
    const std::vector<std::string> rows(whole_lines.begin() + 1, whole_lines.end());
    ASSERT_EQ(rows.size(), 7u);

    fs::remove(drives.table_path());
    RunOptions held = options;
    held.hold_at_open = (drives.d() / "p/c/x.ds1").string();
    held.on_hold = [&] { fs::permissions(drives.d() / "p", fs::perms::none); };
    const auto result = drives.run(held);
    fs::permissions(drives.d() / "p", fs::perms::all);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    const auto lines = lines_of(drives.table());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), whole_lines.front());
    const std::vector<std::string> got(lines.begin() + 1, lines.end());
    EXPECT_TRUE(only_lines_missing(got, rows)) << drives.table();
    EXPECT_EQ(std::count(got.begin(), got.end(), "p\\c\\x.ds1" + kEmptyFileCells), 1);
    // p's own file and the rest of its branches are missing; the root's file ends the table.
    EXPECT_EQ(std::count_if(got.begin(), got.end(),
                            [](const std::string& row) { return row.rfind("p\\y.ds1", 0) == 0; }),
              0);
    EXPECT_EQ(got[got.size() - 1], rows[6]);
    EXPECT_EQ(got[got.size() - 2], rows[5]);
}

// A start directory past the host's path limit (22 names of 200 bytes, then the table's own)
// is "." as it is: nothing turns it into a full path. A relative DOS_DRIVE_D is found from it,
// and the table is written in it.
TEST(HostileEnvironment, StartDirectoryPastThePathLimitWithARelativeDrive) {
    if (under_emulator())
        GTEST_SKIP() << "the POSIX path limit";
    TempDir tmp;
    std::vector<std::string> names;
    int at = ::open(tmp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    int parent_of_start = -1;
    for (int i = 0; i < 22; ++i) {
        names.push_back(std::string(199, static_cast<char>('a' + i)) + std::to_string(i % 10));
        ASSERT_EQ(::mkdirat(at, names.back().c_str(), 0755), 0);
        const int next = ::openat(at, names.back().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        if (at != parent_of_start)
            ::close(at);
        if (i == 20)
            parent_of_start = next;
        at = next;
    }
    std::size_t length = tmp.path().string().size();
    for (const std::string& name : names)
        length += 1 + name.size();
    ASSERT_GT(length, 4096u);
    // Drive D beside the start directory: ../dd, holding x.ds1.
    ASSERT_EQ(::mkdirat(parent_of_start, "dd", 0755), 0);
    const int dd = ::openat(parent_of_start, "dd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int file = ::openat(dd, "x.ds1", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(dd);

    const auto result =
        run(DS1SCAN, {},
            {.cwd = tmp.path().string(),
             .cwd_below = names,
             .env = {{"DOS_DRIVE_D", "../dd"}, {"DOS_DRIVE_C", tmp.path().string()}}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf("checking x.ds1\nchecking x.ds1\n"));
    // The table, read through the descriptor of the start directory.
    std::string table;
    const int fd = ::openat(at, "all_ds1.txt", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        table.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    ::close(at);
    ::close(parent_of_start);
    EXPECT_EQ(table, crlf(header_line() + empty_row("x.ds1") + empty_row("x.ds1")));
}

// ds1dump and ds1png hold no directory of their own to stand in: started ten levels down,
// ds1dump runs with four descriptors as cat does (the three standard streams and its file), and
// ds1png writing into the current directory with five as cp does (its file and one picture at
// a time), as is ds1view (its file and its page). Writing into another directory, ds1png and
// ds1view hold that directory open for the run, so that a folder renamed or moved meanwhile
// cannot send a picture or a page elsewhere: one descriptor more than cp.
TEST(HostileEnvironment, TheFewestDescriptorsThatCatAndCpNeed) {
    if (under_emulator())
        GTEST_SKIP() << "descriptor limits are the POSIX host's";
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
    TempDir tmp;
    fs::path deep = "0/1/2/3/4/5/6/7/8/9";
    tmp.write(deep / "m.ds1", kHeaderOnly);
    const std::string here = (tmp.path() / deep).string();
    const auto cat = run("/bin/cat", {"m.ds1"}, {.cwd = here, .max_descriptors = 4, .native = true});
    if (cat.status != 0 || cat.out != kHeaderOnly)
        GTEST_SKIP() << "cat itself does not run with 4 descriptors here: " << cat.err;
    const auto dump = run(DS1DUMP, {"m.ds1"}, {.cwd = here, .max_descriptors = 4});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.err, crlf(kLayerProgress));
    EXPECT_EQ(dump.out, crlf(header_only_report("m.ds1")));

    fs::create_directory(tmp.path() / deep / "out");
    tmp.write(deep / "m.ds1", kOneCell);
    const auto cp = run("/bin/cp", {"m.ds1", "out/copy"},
                        {.cwd = here, .max_descriptors = 5, .native = true});
    if (cp.status != 0)
        GTEST_SKIP() << "cp itself does not run with 5 descriptors here: " << cp.err;
    for (const std::string directory : {"", "out"}) {
        SCOPED_TRACE("directory \"" + directory + "\"");
        std::vector<std::string> args = {"m.ds1"};
        if (!directory.empty())
            args.push_back(directory);
        const auto png =
            run(DS1PNG, args, {.cwd = here, .max_descriptors = directory.empty() ? 5 : 6});
        const std::string picture = directory.empty() ? "m.layer0.png" : directory + "/m.layer0.png";
        EXPECT_EQ(png.status, 0);
        EXPECT_EQ(png.err, "");
        EXPECT_EQ(png.out, testing_support::host_text(
                               picture + ": layer 0 of 1 (header model), 1 x 1 cells, 1024 x 1024 pixels\n"));
        EXPECT_TRUE(fs::is_regular_file(tmp.path() / deep / picture));

        // ds1view in the same descriptors: its file and its page.
        const std::string page = directory.empty() ? "m.html" : directory + "/m.html";
        std::vector<std::string> view_args = {"m.ds1"};
        if (!directory.empty())
            view_args.insert(view_args.begin(), {"-o", page});
        const auto view =
            run(DS1VIEW, view_args, {.cwd = here, .max_descriptors = directory.empty() ? 5 : 6});
        EXPECT_EQ(view.status, 0);
        EXPECT_EQ(view.err, "");
        EXPECT_EQ(view.out, testing_support::host_text(
                                page + ": 1 layer of 1 x 1 cells (header model), 0 objects\n"));
        EXPECT_TRUE(fs::is_regular_file(tmp.path() / deep / page));
    }
}

// A mount over the start directory's parent after the tool was started there (as a shell's
// directory stays under a mount made later) changes nothing of where the tools stand: ds1dump
// reports the file of the start directory, not the one the mount shows under the same path,
// and ds1png and ds1scan write there. Needs root and a mount namespace of its own.
TEST(HostileEnvironment, AMountOverTheStartDirectorysParent) {
    if (under_emulator())
        GTEST_SKIP() << "POSIX mounts";
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount needs root";
    const auto probe = run("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/true"},
                           {.native = true});
    if (probe.status != 0)
        GTEST_SKIP() << "no private mount namespace here: " << probe.err;
    TempDir tmp;
    const fs::path start = tmp.path() / "a" / "b";
    tmp.write("a/b/m.ds1", kOneCell);
    tmp.write("other.ds1", Ds1Bytes().fields({8, 1, 1, 0, 0}));
    tmp.write("d/r.ds1", "");
    const auto before = run(DS1DUMP, {"m.ds1"}, {.cwd = start.string()});
    ASSERT_EQ(before.status, 0);
    const std::string script =
        "mount -t tmpfs tmpfs \"$T/a\" && mkdir \"$T/a/b\" && cp \"$T/other.ds1\" \"$T/a/b/m.ds1\" && "
        "\"$DUMP\" m.ds1 >\"$T/dump.txt\" 2>/dev/null; "
        "\"$PNG\" m.ds1 >\"$T/png.txt\"; "
        "DOS_DRIVE_D=\"$T/d\" \"$SCAN\" 2>/dev/null; "
        "ls -a \"$T/a/b\" >\"$T/shown.txt\"";
    const auto r = run("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script},
                       {.cwd = start.string(),
                        .env = {{"T", tmp.path().string()},
                                {"DUMP", DS1DUMP},
                                {"PNG", DS1PNG},
                                {"SCAN", DS1SCAN}},
                        .native = true});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing_support::read_file(tmp.path() / "dump.txt"), before.out);
    EXPECT_EQ(testing_support::read_file(tmp.path() / "png.txt"),
              testing_support::host_text(
                  "m.layer0.png: layer 0 of 1 (header model), 1 x 1 cells, 1024 x 1024 pixels\n"));
    EXPECT_EQ(testing_support::names_in(start),
              (std::set<std::string>{"all_ds1.txt", "m.ds1", "m.layer0.png",
                                     "m.layer0.values.csv"}));
    EXPECT_EQ(testing_support::read_file(start / "all_ds1.txt"),
              crlf(header_line() + empty_row("r.ds1") + empty_row("r.ds1")));
    // Nothing was written where the mount was.
    EXPECT_EQ(testing_support::read_file(tmp.path() / "shown.txt"), ".\n..\nm.ds1\n");
}

// Standard streams closed at the start take nothing away but what cannot be written: no
// directory of the walk can take their numbers, so the table and the report are whole.
TEST(HostileEnvironment, ClosedStandardStreams) {
    if (under_emulator())
        GTEST_SKIP() << "closed descriptors are the POSIX host's";
    for (const auto& c : testing_support::kClosedStreams) {
        SCOPED_TRACE(c.what);
        const RunOptions options = c.options();
        {
            Drives drives;
            drives.on_d("a/f.ds1", "");
            drives.on_d("r.ds1", "");
            const auto result = drives.run(options);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err,
                      c.err ? "" : crlf("checking f.ds1\nchecking r.ds1\nchecking r.ds1\n"));
            EXPECT_EQ(drives.table(), crlf(header_line() + empty_row("a\\f.ds1") +
                                           empty_row("r.ds1") + empty_row("r.ds1")));
        }
        {
            TempDir dir;
            dir.write("m.ds1", kHeaderOnly);
            RunOptions dump_options = options;
            dump_options.cwd = dir.path().string();
            const auto result = run(DS1DUMP, {"m.ds1"}, dump_options);
            if (c.out) {
                // The report cannot be written: told, as for any standard output that fails.
                EXPECT_EQ(result.status, 2);
                EXPECT_EQ(result.err,
                          c.err ? ""
                                : crlf(kLayerProgress +
                                       "ds1dump: can't write the report: Bad file descriptor\n"));
            } else {
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(result.err, c.err ? "" : crlf(kLayerProgress));
                EXPECT_EQ(result.out, crlf(header_only_report("m.ds1")));
            }
        }
    }
}

// A standard error whose reader has gone (`ds1scan 2>&1 | head -1`) is ignored: the table and
// the report are whole and the status is that of a normal run.
TEST(HostileEnvironment, StandardErrorClosedAtOnce) {
    {
        Drives drives;
        for (int i = 0; i < 50; ++i)
            drives.on_d("many/f" + std::to_string(i) + ".ds1", "");
        drives.on_d("r.ds1", "");
        const auto result = drives.run({.stderr_closed_at_once = true});
        EXPECT_EQ(result.status, 0);
        const auto lines = lines_of(drives.table());
        ASSERT_EQ(lines.size(), 53u);
        std::string expected;
        for (int i = 0; i < 50; ++i)
            expected += empty_row("many\\f" + std::to_string(i) + ".ds1");
        EXPECT_EQ(sorted(std::vector<std::string>(lines.begin() + 1, lines.begin() + 51)),
                  sorted(lines_of(crlf(expected))));
        EXPECT_EQ(lines[0] + "\r\n" + lines[51] + "\r\n" + lines[52] + "\r\n",
                  crlf(header_line() + empty_row("r.ds1") + empty_row("r.ds1")));
    }
    {
        TempDir dir;
        dir.write("m.ds1", kHeaderOnly);
        const auto result =
            run(DS1DUMP, {"m.ds1"}, {.cwd = dir.path().string(), .stderr_closed_at_once = true});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, crlf(header_only_report("m.ds1")));
    }
}

// A write refused by a file-size limit ends the tool as any failed write does: one line and
// status 1 (ds1scan) or 2 (ds1dump); what was written up to the limit stays.
TEST(HostileEnvironment, FileSizeLimitIsAFailedWrite) {
    if (under_emulator())
        GTEST_SKIP() << "file-size limits are the POSIX host's";
    constexpr long kLimit = 700;
    {
        Drives drives;
        drives.on_d("a.ds1", "");
        const auto result = drives.run({.max_file_size = kLimit});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, crlf("checking a.ds1\nchecking a.ds1\n"
                                   "ds1scan: can't write all_ds1.txt: File too large\n"));
        EXPECT_EQ(drives.table(),
                  crlf(header_line() + empty_row("a.ds1") + empty_row("a.ds1")).substr(0, kLimit));
    }
    {
        TempDir dir;
        dir.write("m.ds1", kHeaderOnly);
        const fs::path report = dir.path() / "report";
        const auto result = run(
            DS1DUMP, {"m.ds1"},
            {.cwd = dir.path().string(), .stdout_path = report.string(), .max_file_size = kLimit});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  crlf(kLayerProgress + "ds1dump: can't write the report: File too large\n"));
        EXPECT_EQ(testing_support::read_file(report),
                  crlf(header_only_report("m.ds1")).substr(0, kLimit));
    }
}

// A response file of a million words gives the tools the arguments they use, in a memory far
// below what holding the words would take.
TEST(HostileEnvironment, ResponseFileOfAMillionWords) {
    TempDir dir;
    dir.write("m.ds1", kHeaderOnly);
    {
        std::ofstream words(dir.path() / "words", std::ios::binary);
        words << "\"m.ds1\"\r\n";
        for (int i = 0; i < 1000000; ++i)
            words << 'w' << i << (i % 10 == 9 ? '\n' : ' ');
    }
    // Holding the words takes tens of megabytes; the tools need a few.
    const long memory = under_emulator() || kSanitized ? 0 : 32L << 20;
    const auto result =
        run(DS1DUMP, {"@words", "ignored"}, {.cwd = dir.path().string(), .max_memory = memory});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf(kLayerProgress));
    EXPECT_EQ(result.out, crlf(header_only_report("m.ds1")));

    Drives drives;
    drives.on_d("a.ds1", "");
    const fs::path words = dir.path() / "words";
    RunOptions options;
    options.max_memory = memory;
    const auto scan = [&] {
        RunOptions o = options;
        o.cwd = drives.start().string();
        o.env = {{"DOS_DRIVE_C", drives.c().string()}, {"DOS_DRIVE_D", drives.d().string()}};
        // The argument is built by appending: g++ 12 at -O3 sees a false overlap in
        // "@" + std::string (-Wrestrict), which would break the plain Release build.
        std::string response = "@";
        response += words.string();
        return run(DS1SCAN, {response}, o);
    }();
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(drives.table(), crlf(header_line() + empty_row("a.ds1") + empty_row("a.ds1")));
}

// A run never feeds on its own output. ds1scan meets its own table through a link named .ds1
// (symbolic or hard): it does not read it and gives its "can't open" row, as careful tools
// refuse an input that is their output. ds1dump appending its report to the file it dumps
// reads the file as it was when opened: a name that the file leaves open at its end, and that
// the appended report would go on supplying, ends there.
TEST(HostileEnvironment, OwnOutputIsNeverFedOn) {
    // Should a run feed on its own output, this limit ends it before the disk fills (wine's
    // own files are not to be limited).
    const long kRunawayLimit = under_emulator() ? 0 : 1L << 20;
    {
        Drives drives;
        drives.on_d("a.ds1", "");
        drives.write(drives.table_path().lexically_relative(drives.root()), "old table");
        fs::create_symlink(drives.table_path(), drives.d() / "t.ds1");
        // Wine gives a file a volume serial number by the drive letter it is reached through,
        // so its own table seen through drive D is another file there: POSIX only.
        const bool hard_link = !under_emulator();
        if (hard_link)
            fs::create_hard_link(drives.table_path(), drives.d() / "h.ds1");
        // Should the table feed on itself, the limit ends it before the disk fills.
        const auto result = drives.run({.max_file_size = kRunawayLimit});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, crlf("checking a.ds1\nchecking a.ds1\n"));
        const std::string table = drives.table();
        const auto lines = lines_of(table);
        const std::string rows = empty_row("a.ds1") + "t.ds1\tcan't open t.ds1\n" +
                                 (hard_link ? "h.ds1\tcan't open h.ds1\n" : "");
        EXPECT_EQ(sorted(lines), sorted(lines_of(crlf(header_line() + rows + rows))));
        EXPECT_EQ(table.substr(0, crlf(header_line()).size()), crlf(header_line()));
    }
    {
        TempDir dir;
        // A name of 20000 bytes with no end: more than a block of the report.
        const std::string name(20000, 'A');
        const std::string bytes = Ds1Bytes().fields({7, 0, 0, 0, 0, 1}).raw(name);
        const fs::path file = dir.write("m.ds1", bytes);
        const auto result = run(DS1DUMP, {"m.ds1"},
                                {.cwd = dir.path().string(),
                                 .stdout_path = file.string(),
                                 .append_stdout = true,
                                 .max_file_size = kRunawayLimit,
                                 .timeout_seconds = 30});
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, crlf(kLayerProgress));
        const std::string report = banner("m.ds1") +
                                   "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                                   "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 1\n"
                                   "   file 0 = " +
                                   name + "\nx3     = 0\nx4     = 0\n" +
                                   report_of_ended_file("00004E38", "4E38");
        const std::string got = testing_support::read_file(file);
        EXPECT_EQ(got.size(), bytes.size() + crlf(report).size());
        EXPECT_TRUE(got == bytes + crlf(report));
    }
}

// On a terminal shared by both streams, what shows and its order are what DOS showed: each
// progress line of ds1dump between the report's lines, and ds1scan's "checking" line right
// after the row's path, which goes out first.
TEST(HostileEnvironment, TerminalShowsBothStreamsInOrder) {
    if (under_emulator())
        GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
    {
        TempDir dir;
        dir.write("m.ds1", kHeaderOnly);
        const auto result = run(DS1DUMP, {"m.ds1"}, {.cwd = dir.path().string(), .terminal = true});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out,
                  crlf(banner("m.ds1") + kHeaderOnlyLines + kLayerProgress + kHeaderOnlyEnd));
    }
    {
        Drives drives;
        drives.on_d("a.ds1", "");
        const auto result =
            drives.run({.terminal = true, .terminal_link = drives.table_path().string()});
        EXPECT_EQ(result.status, 0);
        const std::string row = "a.ds1" + crlf("checking a.ds1\n") + crlf(kEmptyFileCells + "\n");
        EXPECT_EQ(result.out, crlf(header_line()) + row + row);
    }
}

} // namespace
