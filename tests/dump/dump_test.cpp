// ds1dump run as a process on files built in the test: its command line, the names it cannot
// open and the reports it cannot write, by the exact bytes of both streams and the exit status.
// The whole reports of files, case by case, are those of report_test.cpp.
#include "support/dos_attributes.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/report.h"
#include "support/worked_example.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::banner;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::kWorkedExample;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

class Dump : public ::testing::Test {
protected:
    // Writes the file as m.ds1 and runs ds1dump on it from the temporary folder.
    RunResult dump(const std::string& bytes, RunOptions options = {}) {
        dir_.write("m.ds1", bytes);
        options.cwd = dir_.path().string();
        return run(DS1DUMP, {"m.ds1"}, options);
    }
    TempDir dir_;
};

TEST_F(Dump, UsageWithoutArgument) {
    const auto r = run(DS1DUMP, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Syntaxe : ds1dump <file.ds1>\r\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Dump, SecondArgumentIsIgnored) {
    dir_.write("m.ds1", kWorkedExample);
    const auto one = run(DS1DUMP, {"m.ds1"}, {.cwd = dir_.path().string()});
    const auto two = run(DS1DUMP, {"m.ds1", "other.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.out, one.out);
}

TEST_F(Dump, ResponseFileSuppliesTheName) {
    dir_.write("m.ds1", kWorkedExample);
    dir_.write("args", "\"m.ds1\"\r\nignored\n");
    const auto direct = run(DS1DUMP, {"m.ds1"}, {.cwd = dir_.path().string()});
    const auto via = run(DS1DUMP, {"@args"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(via.status, 0);
    EXPECT_EQ(via.out, direct.out);
}

TEST_F(Dump, NameInUtf8Opens) {
    const std::string name = "\xC3\xA9t\xC3\xA9.ds1";
    dir_.write(name, kWorkedExample);
    dir_.write("m.ds1", kWorkedExample);
    const auto r = run(DS1DUMP, {name}, {.cwd = dir_.path().string()});
    const auto m = run(DS1DUMP, {"m.ds1"}, {.cwd = dir_.path().string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf("=======================\n" + name + "\n") +
                         m.out.substr(crlf("=======================\nm.ds1\n").size()));
}

// On Windows the layer does the DOS start-up's work on the command line: an unquoted word
// with wildcards becomes the names it matches in sorted order, case aside (hidden files
// aside too), and stays as typed when nothing matches; a quoted word stays as it is.
TEST_F(Dump, UnquotedWildcardsAreExpandedOnWindows) {
    if (!testing_support::under_emulator())
        GTEST_SKIP() << "on POSIX the shell expands wildcards before the tool starts";
    for (const char* name : {"C.ds1", "b.ds1", "a.ds1x", "sub/c.ds1"})
        dir_.write(name, kWorkedExample);
    const auto hidden = dir_.write("a.ds1", kWorkedExample);
    SET_DOS_ATTRIBUTES_OR_SKIP(hidden, "0x2");
    const RunOptions here{.cwd = dir_.path().string()};
    const auto b = run(DS1DUMP, {"b.ds1"}, here);
    const auto c = run(DS1DUMP, {"sub/c.ds1"}, here);

    const auto all = run(DS1DUMP, {"*.ds1"}, here);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out, b.out);
    EXPECT_EQ(run(DS1DUMP, {"sub/?.DS1"}, here).out, c.out);
    for (const std::string word : {"*.none", "x *.ds1"}) {
        const auto r = run(DS1DUMP, {word}, here);
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.out, "can't open " + word + "\r\n");
    }
}

TEST_F(Dump, WhatCannotBeOpenedIsCantOpen) {
    dir_.mkdir("dir.ds1");
    ASSERT_EQ(::mkfifo((dir_.path() / "fifo.ds1").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", (dir_.path() / "dangling.ds1").c_str()), 0);
    for (const std::string name : {"missing.ds1", "dir.ds1", "fifo.ds1", "dangling.ds1"}) {
        const auto r = run(DS1DUMP, {name}, {.cwd = dir_.path().string(), .timeout_seconds = 20});
        EXPECT_FALSE(r.timed_out) << name;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "can't open " + name + "\r\n");
        EXPECT_EQ(r.err, "");
    }
}

// A header that promises 2^31 x 2^31 cells: the dump would print them all, so the tests only
// ever let it write into a full disk or a pipe that closes early.
const std::string kHugeGrid =
    Ds1Bytes().fields({7, 2147483646, 2147483646, 0, 0, 0, 0, 0}).field(1);

TEST_F(Dump, FullDiskEndsAtTheFirstFailedBlockWithStatusTwo) {
    const auto r = dump(kHugeGrid, {.stdout_path = "/dev/full", .timeout_seconds = 30});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, crlf("checking for layer 0\n"
                          "ds1dump: can't write the report: No space left on device\n"));
}

TEST_F(Dump, SmallReportIntoAFullDiskFailsToo) {
    const auto r = dump(kWorkedExample, {.stdout_path = "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, crlf("checking for layer 0\nchecking for layer 1\n"
                          "ds1dump: can't write the report: No space left on device\n"));
}

TEST_F(Dump, ClosedPipeEndsTheDumpPromptly) {
    const auto r = dump(kHugeGrid, {.close_stdout_after = 1 << 20, .timeout_seconds = 30});
    EXPECT_FALSE(r.timed_out);
    if (testing_support::under_emulator()) {
        // Windows has no such signal: the write fails, and the failure is told.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, crlf("checking for layer 0\n"
                              "ds1dump: can't write the report: Broken pipe\n"));
    } else {
        // Ended by the closed pipe: killed by SIGPIPE, as a POSIX filter is.
        EXPECT_EQ(r.status, 128 + 13);
    }
    const std::string start = crlf(banner("m.ds1") + "x1     = 7\n");
    EXPECT_EQ(r.out.substr(0, start.size()), start);
}

TEST_F(Dump, ClosedStandardOutputIsAFailure) {
    const auto r = dump(kWorkedExample, {.close_stdout = true});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, crlf("checking for layer 0\nchecking for layer 1\n"
                          "ds1dump: can't write the report: Bad file descriptor\n"));
}

} // namespace
