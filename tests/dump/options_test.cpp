// ds1dump's answers to --help, -h and --version, given only when the word is the one argument
// and without opening anything; every other command line is a name to dump as before.
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::run;
using testing_support::TempDir;

const std::string kHelp =
    crlf("Usage: ds1dump FILE.ds1\n"
         "Prints a readable report of one .ds1 map file on standard output: its header fields,\n"
         "embedded names, layer grids and object table, with one \"checking for layer N\" line\n"
         "per layer on standard error. Only the first argument is used.\n"
         "FILE is opened as this system names it: on Linux and other POSIX systems the\n"
         "DOS_DRIVE_<L> variables, which give ds1scan its drives, play no part in it.\n"
         "  -h, --help   print this text and exit\n"
         "  --version    print the version and exit\n"
         "The manual: man ds1dump (on Windows, ds1dump.txt beside ds1dump.exe).\n");

// The sole argument --help, -h or --version: the text on standard output, nothing on standard
// error, status 0, and nothing opened: a file of that very name in the start folder stays
// unread.
TEST(DumpOptions, HelpAndVersionAsTheSoleArgument) {
    struct Case {
        const char* word;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"--help", kHelp},
        {"-h", kHelp},
        {"--version", crlf("ds1dump " DS1_VERSION "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        TempDir dir;
        dir.write(c.word, Ds1Bytes().field(7));
        const auto r = run(DS1DUMP, {c.word}, {.cwd = dir.path().string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// Anywhere but alone, the words are names as before: a file named --help is dumped as
// ./--help, or through a response file; beside another argument the word is the name to open
// and the rest is ignored; near misses are names too.
TEST(DumpOptions, OtherCommandLinesAreNamesAsBefore) {
    TempDir dir;
    const std::string bytes = Ds1Bytes().fields({3, 1, 0, 0}).fields({5, 6, 0, 0}).field(0);
    dir.write("--help", bytes);
    dir.write("m.ds1", bytes);
    dir.write("args", "--help\n");
    // The report of the same bytes under the name m.ds1, with the banner's name replaced.
    const auto report_as = [&](const std::string& name) {
        std::string report = run(DS1DUMP, {"m.ds1"}, {.cwd = dir.path().string()}).out;
        return report.replace(report.find("m.ds1"), 5, name);
    };
    const auto as_path = run(DS1DUMP, {"./--help"}, {.cwd = dir.path().string()});
    EXPECT_EQ(as_path.status, 0);
    EXPECT_EQ(as_path.out, report_as("./--help"));
    EXPECT_EQ(as_path.err, crlf("checking for layer 0\nchecking for layer 1\n"));
    const auto via_response = run(DS1DUMP, {"@args"}, {.cwd = dir.path().string()});
    EXPECT_EQ(via_response.status, 0);
    EXPECT_EQ(via_response.out, report_as("--help"));

    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"--version", "x.ds1"}, "can't open --version\r\n"},
        {{"x.ds1", "--help"}, "can't open x.ds1\r\n"},
        {{"--HELP"}, "can't open --HELP\r\n"},
        {{"-help"}, "can't open -help\r\n"},
        {{"--help="}, "can't open --help=\r\n"},
        {{"-V"}, "can't open -V\r\n"},
    };
    TempDir empty;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const auto r = run(DS1DUMP, c.args, {.cwd = empty.path().string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// The answer that cannot be written is a failure like any other: one line, status 2.
TEST(DumpOptions, HelpIntoAFullDisk) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "wine has no /dev/full";
    const auto r = run(DS1DUMP, {"--help"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ds1dump: can't write to standard output: No space left on device\r\n");
}

} // namespace
