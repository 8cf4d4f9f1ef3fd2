// ds1dump run as a process on files built in the test: the exact bytes of both streams and
// the exit status.
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

using testing_support::crlf;
using testing_support::Ds1Bytes;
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

const std::string kBanner = "=======================\nm.ds1\n=======================\n";
const std::string kObjectsHead = "   num type     param0   param1   param2    param3\n"
                                 "   --- -------- -------- -------- --------  --------\n";

// The rows of the object table from `first` up to `end`, every value the same.
std::string repeated_rows(int first, int end, const std::string& value) {
    std::string rows;
    for (int i = first; i < end; ++i) {
        std::string number = std::to_string(i);
        rows += "   " + std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number;
        for (int v = 0; v < 5; ++v)
            rows += " " + value;
        rows += "\n";
    }
    return rows;
}

const std::string kWorkedExample = Ds1Bytes()
                                       .fields({7, 1, 0, 0, 0, 1})
                                       .name("abc")
                                       .fields({1, 1})
                                       .fields({1, 2, 0, 0})
                                       .field(1)
                                       .fields({1, 2, 3, 4, 5});

TEST_F(Dump, WorkedExample) {
    const auto r = dump(kWorkedExample);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, crlf("checking for layer 0\nchecking for layer 1\n"));
    EXPECT_EQ(r.out, crlf(kBanner +
                          "x1     = 7\n"
                          "width  = 1 (+1 = 2)\n"
                          "height = 0 (+1 = 1)\n"
                          "act    = 0 ( = acte 1)\n"
                          "x2     = 0\n"
                          "files  = 1\n"
                          "   file 0 = abc\n"
                          "x3     = 1\n"
                          "x4     = 1\n"
                          "\n"
                          "layer 0 (offset 00000024)\n"
                          " 00000001 00000002\n"
                          "\n"
                          "\n"
                          "layer 1 (offset 0000002C)\n"
                          " 00000000 00000000\n"
                          "\n"
                          "objects (34) = 1 (some objets)\n" +
                          kObjectsHead + "     0 00000001 00000002 00000003 00000004 00000005\n" +
                          repeated_rows(1, 21, "00000005") + "\n\n"));
}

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
    ASSERT_EQ(::setxattr(hidden.c_str(), "user.DOSATTRIB", "0x2", 3, 0), 0);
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

TEST_F(Dump, X1ThreeHasNoActNoX2NoX3X4) {
    const auto r = dump(Ds1Bytes().fields({3, 0, 0, 1}).name("n").field(9).field(0));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, crlf("checking for layer 0\nchecking for layer 1\n"));
    EXPECT_EQ(r.out, crlf(kBanner +
                          "x1     = 3\n"
                          "width  = 0 (+1 = 1)\n"
                          "height = 0 (+1 = 1)\n"
                          "no act data (x1 = 3)\n"
                          "no x2 data (x1 = 3)\n"
                          "files  = 1\n"
                          "   file 0 = n\n"
                          "no x3 & no x4 data (x1 = 3)\n"
                          "\n"
                          "layer 0 (offset 00000012)\n"
                          " 00000009\n"
                          "\n"
                          "\n"
                          "layer 1 (offset 00000016)\n"
                          " 00000000\n"
                          "\n"
                          "objects (1A) = 0 (no objects)\n" +
                          kObjectsHead + repeated_rows(0, 20, "00000000") + "\n\n"));
}

TEST_F(Dump, X1EightHasActButNoX2X3X4) {
    const auto r = dump(Ds1Bytes().fields({8, -1, 0, 4, 0}));
    EXPECT_EQ(r.out, crlf(kBanner +
                          "x1     = 8\n"
                          "width  = -1 (+1 = 0)\n"
                          "height = 0 (+1 = 1)\n"
                          "act    = 4 ( = acte 5)\n"
                          "no x2 data (x1 = 8)\n"
                          "files  = 0\n"
                          "no x3 & no x4 data (x1 = 8)\n"
                          "\n"
                          "layer 0 (offset 00000014)\n"
                          "\n"
                          "\n"
                          "objects (14) = 0 (no objects)\n" +
                          kObjectsHead + repeated_rows(0, 20, "00000000") + "\n\n"));
    EXPECT_EQ(r.err, crlf("checking for layer 0\n"));
}

// Cases checked by the lines they must hold; each one's whole report is still compared
// against a fixed part where the case decides it.
struct LinesCase {
    const char* what;
    std::string bytes;
    std::string expected_part;
    std::string expected_err;
};

// A case shows as its description in test listings.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.what;
}

class DumpLines : public Dump, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(DumpLines, ReportHoldsTheLines) {
    const auto& c = GetParam();
    const auto r = dump(c.bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(crlf(c.expected_part)), std::string::npos) << "expected:\n"
                                                                    << c.expected_part << "\nin:\n"
                                                                    << r.out.substr(0, 4000);
    if (!c.expected_err.empty()) {
        EXPECT_EQ(r.err, crlf(c.expected_err));
    }
    EXPECT_EQ(r.out.substr(r.out.size() - 6), "\r\n\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpLines,
    ::testing::Values(
        LinesCase{"wrapping width: rows of no cells",
                  Ds1Bytes().fields({7, 2147483647, 0, 2147483647, 0, 0, 0, 0}),
                  "x1     = 7\nwidth  = 2147483647 (+1 = -2147483648)\nheight = 0 (+1 = 1)\n"
                  "act    = 2147483647 ( = acte -2147483648)\n"
                  "x2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                  "layer 0 (offset 00000020)\n\n\nobjects (20) = 0 (no objects)\n",
                  "checking for layer 0\n"},
        LinesCase{"height of -1: the heading and one empty line",
                  Ds1Bytes().fields({7, 1, -1, 0, 0, 0, 0, 0}), "height = -1 (+1 = 0)\n", ""},
        LinesCase{"negative file count reads no names",
                  Ds1Bytes().fields({7, 0, 0, 0, 0, -1, 5, 6}),
                  "files  = -1\nx3     = 5\nx4     = 6\n", ""},
        LinesCase{"empty names and control and high bytes",
                  Ds1Bytes()
                      .fields({7, 0, 0, 0, 0, 3})
                      .name("")
                      .name("a\tb\rc\xE9")
                      .name(" ")
                      .fields({1, 2}),
                  "files  = 3\n   file 0 = \n   file 1 = a b c\xE9\n   file 2 =  \n"
                  "x3     = 1\nx4     = 2\n",
                  ""},
        LinesCase{
            "first layer of zeros is the only one",
            Ds1Bytes()
                .fields({7, 1, 1, 0, 0, 0, 0, 0})
                .fields({0, 0, 0, 0})
                .field(1)
                .fields({0xA, 0xB, 0xC, 0xD, 0xE}),
            "layer 0 (offset 00000020)\n 00000000 00000000\n 00000000 00000000\n\n"
            "objects (30) = 1 (some objets)\n" +
                kObjectsHead +
                "     0 0000000A 0000000B 0000000C 0000000D 0000000E\n"
                "     1 0000000E 0000000E 0000000E 0000000E 0000000E\n",
            "checking for layer 0\n"},
        LinesCase{"exactly two whole layers: a third where the end was met",
                  Ds1Bytes().fields({7, 1, 0, 0, 0, 0, 0, 0}).fields({1, 2, 3, 4}),
                  "layer 0 (offset 00000020)\n 00000001 00000002\n\n\n"
                  "layer 1 (offset 00000028)\n 00000003 00000004\n\n\n"
                  "layer 2 (offset 00000030)\n 00000004 00000004\n\n"
                  "objects (30) = 4 (some objets)\n" +
                      kObjectsHead + repeated_rows(0, 24, "00000000") + "\n\n",
                  "checking for layer 0\nchecking for layer 1\nchecking for layer 2\n"},
        LinesCase{"object count 0: twenty rows",
                  Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0}).field(0).field(0),
                  "objects (24) = 0 (no objects)\n" + kObjectsHead +
                      repeated_rows(0, 20, "00000000") + "\n\n",
                  ""},
        LinesCase{"object count 1000: clamped to 300 plus twenty",
                  Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0}).field(0).field(1000),
                  "objects (24) = 1000 (some objets)\n" + kObjectsHead +
                      repeated_rows(0, 320, "00000000") + "\n\n",
                  ""},
        LinesCase{"object count -5: fifteen rows",
                  Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0}).field(0).field(-5),
                  "objects (24) = -5 (some objets)\n" + kObjectsHead +
                      repeated_rows(0, 15, "00000000") + "\n\n",
                  ""},
        LinesCase{"object count -20: no rows",
                  Ds1Bytes().fields({7, 0, 0, 0, 0, 0, 0, 0}).field(0).field(-20),
                  "objects (24) = -20 (some objets)\n" + kObjectsHead + "\n\n", ""},
        LinesCase{"a file cut inside the header keeps the holders' zeros",
                  Ds1Bytes().field(7).raw("\x05\x01"),
                  "x1     = 7\nwidth  = 261 (+1 = 262)\nheight = 0 (+1 = 1)\n"
                  "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                  "layer 0 (offset 00000006)\n",
                  "checking for layer 0\n"},
        LinesCase{"the end inside a name ends the name and the report goes on",
                  Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).raw("ab"),
                  "files  = 2\n   file 0 = ab\n   file 1 = \nx3     = 0\nx4     = 0\n\n"
                  "layer 0 (offset 0000001A)\n 00000000\n\nobjects (1A) = 0 (no objects)\n",
                  "checking for layer 0\n"}),
    [](const auto& param_info) {
        std::string name;
        for (const char c : std::string(param_info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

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
    EXPECT_NE(r.err.find("ds1dump: can't write the report: "), std::string::npos);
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
    EXPECT_EQ(r.out.substr(0, kBanner.size() + 2), crlf(kBanner).substr(0, kBanner.size() + 2));
}

TEST_F(Dump, ClosedStandardOutputIsAFailure) {
    const auto r = dump(kWorkedExample, {.close_stdout = true});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ds1dump: can't write the report: "), std::string::npos);
}

} // namespace
