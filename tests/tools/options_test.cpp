// The answers of ds1dump, ds1scan and ds1diff to --help, -h and --version, given when the word
// is the one argument and without opening, creating or walking anything; every other command
// line of ds1dump and ds1scan is what it was before: a name to dump, or arguments that the
// walk ignores.
#include "scan/drives.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using scan_test::Drives;
using scan_test::header_line;
using scan_test::kEmptyFileCells;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

const std::string kDumpHelp =
    crlf("Usage: ds1dump FILE.ds1\n"
         "Prints a readable report of one .ds1 map file on standard output: its header fields,\n"
         "embedded names, layer grids and object table, with one \"checking for layer N\" line\n"
         "per layer on standard error. Only the first argument is used.\n"
         "FILE is opened as this system names it: on Linux and other POSIX systems the\n"
         "DOS_DRIVE_<L> variables, which give ds1scan its drives, play no part in it.\n"
         "  -h, --help   print this text and exit\n"
         "  --version    print the version and exit\n"
         "The manual: man ds1dump (on Windows, ds1dump.txt beside ds1dump.exe).\n");

const std::string kScanHelp =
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

const std::string kDiffHelp = testing_support::host_text(
    "Usage: ds1diff [--layers auto|header|scan] [--max N] [--format text|jsonl]\n"
    "               [--png DIR] A.ds1 B.ds1\n"
    "Compares two .ds1 map files part by part: the header fields, the names by index, the\n"
    "cells of each layer at the same column and row, and the object table by index. Prints\n"
    "one line per difference, after one that names the files; nothing when they are the\n"
    "same.\n"
    "\n"
    "  --layers MODEL  auto (default): each file's layers by the model that accounts for\n"
    "                  its bytes; header: the layers the header promises; scan: the\n"
    "                  layers ds1dump shows, up to the first one of all 0\n"
    "  --max N         changed cells listed per layer in text (default 20; 0: all)\n"
    "  --format F      text (default), or jsonl: one JSON object per difference\n"
    "  --png DIR       draws A-vs-B.layerK.png in DIR for each layer both files hold:\n"
    "                  equal cells dimmed, changed cells in a light tint\n"
    "  -h, --help      print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Exit status: 0 the same, 1 different, 2 trouble (a file that cannot be opened, a\n"
    "usage error, a failed write, a picture that cannot be drawn).\n"
    "The manual: man ds1diff (on Windows, ds1diff.txt beside ds1diff.exe).\n");

// What the tools share in their answers, and where they differ.
struct Tool {
    const char* name;
    const char* program;
    std::string help;
    // The status of a failed write, and the line that tells it.
    int write_failure;
    std::string cant_answer;
    // Whether its text is DOS text (CR LF on every host) rather than the host's own.
    bool dos_text;
    std::string text(const std::string& s) const {
        return dos_text ? crlf(s) : testing_support::host_text(s);
    }
};

const Tool kTools[] = {
    {"ds1dump", DS1DUMP, kDumpHelp, 2, "ds1dump: can't write to standard output", true},
    {"ds1scan", DS1SCAN, kScanHelp, 1, "ds1scan: can't write to standard output", true},
    {"ds1diff", DS1DIFF, kDiffHelp, 2, "ds1diff: can't write standard output", false},
};

// Runs the tool with the arguments in the start folder of drives (drive D for ds1scan).
RunResult run_tool(const Tool& tool, const Drives& drives, const std::vector<std::string>& args,
                   RunOptions options = {}) {
    if (std::string(tool.name) == "ds1scan")
        return drives.run_with(args, std::move(options));
    options.cwd = drives.start().string();
    return run(tool.program, args, options);
}

// The files of a folder and what they hold.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found[entry.path().filename().string()] = testing_support::read_file(entry.path());
    return found;
}

// The sole argument --help, -h or --version: the text on standard output, nothing on standard
// error, status 0, and nothing opened, created or changed: a .ds1 file of that very name and
// the table of an earlier run stay as they were.
TEST(Options, HelpAndVersionAsTheSoleArgument) {
    for (const Tool& tool : kTools) {
        for (const char* word : {"--help", "-h", "--version"}) {
            SCOPED_TRACE(std::string(tool.name) + " " + word);
            Drives drives;
            drives.on_d("a.ds1", "");
            drives.write(fs::path("c/start") / word, Ds1Bytes().field(7));
            drives.write("c/start/all_ds1.txt", "earlier table");
            const auto before = contents(drives.start());
            const auto r = run_tool(tool, drives, {word});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, std::string(word) == "--version"
                                 ? tool.text(std::string(tool.name) + " " DS1_VERSION "\n")
                                 : tool.help);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(contents(drives.start()), before);
        }
    }
}

// The answer that cannot be written is a failure like any other: one line, the tool's status
// for it, and still nothing created.
TEST(Options, AnAnswerIntoAFullDisk) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "wine has no /dev/full";
    for (const Tool& tool : kTools) {
        for (const char* word : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(tool.name) + " " + word);
            Drives drives;
            const auto r = run_tool(tool, drives, {word}, {.stdout_path = "/dev/full"});
            EXPECT_EQ(r.status, tool.write_failure);
            EXPECT_EQ(r.err, tool.text(tool.cant_answer + ": No space left on device\n"));
            EXPECT_TRUE(fs::is_empty(drives.start()));
        }
    }
}

// Anywhere but alone, the words are names as before: a file named --help is dumped as
// ./--help, or through a response file; beside another argument the word is the name to open
// and the rest is ignored; near misses are names too.
TEST(Options, OtherCommandLinesOfDs1dumpAreNamesAsBefore) {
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

// Beside other arguments, or in a near miss, the words are ignored as every argument is: the
// walk runs and the table is whole.
TEST(Options, OtherCommandLinesOfDs1scanWalkAsBefore) {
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

} // namespace
