// ds1scan's answers to --help, -h and --version, given only when the word is the one argument:
// nothing is created or walked. Every other command line walks as before.
#include "drives.h"

#include "support/ds1_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using scan_test::Drives;
using scan_test::header_line;
using scan_test::kEmptyFileCells;
using testing_support::crlf;

const std::string kHelp =
    crlf("Usage: ds1scan\n"
         "Creates all_ds1.txt in the current directory and writes in it one tab-separated row\n"
         "for every .ds1 map file of drive D, under a header line of 230 column names, with one\n"
         "\"checking NAME\" line per file on standard error. Other arguments are ignored.\n"
         "On Linux and other POSIX systems drive D is the directory named by the environment\n"
         "variable DOS_DRIVE_D (DOS_DRIVE_<L> for drive L); without drive D the walk starts in\n"
         "the current directory, and the exit status is 1. On Windows the drives are the\n"
         "system's own.\n"
         "  -h, --help   print this text and exit\n"
         "  --version    print the version and exit\n"
         "The manual: man ds1scan (on Windows, ds1scan.txt beside ds1scan.exe).\n");

// The sole argument --help, -h or --version: the text on standard output, status 0, no
// progress line, and the table of an earlier run left as it was; without one, none created.
TEST(ScanOptions, HelpAndVersionAsTheSoleArgument) {
    struct Case {
        const char* word;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"--help", kHelp},
        {"-h", kHelp},
        {"--version", crlf("ds1scan " DS1_VERSION "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Drives drives;
        drives.on_d("a.ds1", "");
        auto r = drives.run_with({c.word});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(drives.table_path()));

        drives.write(drives.table_path().lexically_relative(drives.root()), "earlier table");
        r = drives.run_with({c.word});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(drives.table(), "earlier table");
    }
}

// Beside other arguments, or in a near miss, the words are ignored as every argument is: the
// walk runs and the table is whole.
TEST(ScanOptions, OtherCommandLinesWalkAsBefore) {
    const std::string table =
        crlf(header_line() + "a.ds1" + kEmptyFileCells + "\na.ds1" + kEmptyFileCells + "\n");
    const std::vector<std::vector<std::string>> command_lines = {
        {"--help", "x"}, {"x", "--version"}, {"--HELP"}, {"-help"}, {"--version="}, {"help"},
    };
    for (const auto& args : command_lines) {
        SCOPED_TRACE(args[0]);
        Drives drives;
        drives.on_d("a.ds1", "");
        const auto r = drives.run_with(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, crlf("checking a.ds1\nchecking a.ds1\n"));
        EXPECT_EQ(drives.table(), table);
    }
}

// The answer that cannot be written is a failure like any other: one line, status 1.
TEST(ScanOptions, VersionIntoAFullDisk) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "wine has no /dev/full";
    Drives drives;
    const auto r = drives.run_with({"--version"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ds1scan: can't write to standard output: No space left on device\r\n");
    EXPECT_FALSE(fs::exists(drives.table_path()));
}

} // namespace
