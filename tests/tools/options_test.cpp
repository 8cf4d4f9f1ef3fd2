// The answers of the tools to --help, -h and --version: given when the word is the one argument
// and without opening, creating or walking anything, and a help that names the options its
// manual page names. Every other command line of ds1dump and ds1scan keeps its plain meaning: a
// name to dump, or arguments that the walk ignores.
#include "scan/drives.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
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

// What the tools share in their answers, and where they differ.
struct Tool {
    const char* name;
    const char* program;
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
    {"ds1dump", DS1DUMP, 2, "ds1dump: can't write to standard output", true},
    {"ds1scan", DS1SCAN, 1, "ds1scan: can't write to standard output", true},
    {"ds1diff", DS1DIFF, 2, "ds1diff: can't write standard output", false},
    {"ds1view", DS1VIEW, 2, "ds1view: can't write standard output", false},
};

// A help as the tool gives it: its usage line first, every line ended as the tool's text ends
// lines (the help with its carriage returns taken off and its line ends put back is the same
// bytes), and the same text for -h as for --help. What it says of the options is held against
// the manual page (HelpNamesTheOptionsOfTheManual).
void expect_help(const Tool& tool, const std::string& help) {
    EXPECT_EQ(help.rfind("Usage: " + std::string(tool.name), 0), 0u) << help;
    ASSERT_FALSE(help.empty());
    EXPECT_EQ(help.back(), '\n');
    std::string plain;
    for (const char c : help)
        if (c != '\r')
            plain += c;
    EXPECT_EQ(tool.text(plain), help);
    EXPECT_EQ(run(tool.program, {"--help"}).out, help);
}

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
            if (std::string(word) == "--version")
                EXPECT_EQ(r.out, tool.text(std::string(tool.name) + " " DS1_VERSION "\n"));
            else
                expect_help(tool, r.out);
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

// The lines of text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The letters a to z that stand at text[at], as many as there are.
std::string letters_at(const std::string& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= 'a' && text[end] <= 'z')
        ++end;
    return text.substr(at, end - at);
}

// The options that words of a help name: "--scale", "-h", each at the start or after a blank,
// a bracket or a comma.
std::set<std::string> help_names(const std::string& words) {
    std::set<std::string> names;
    for (std::size_t at = 0; at < words.size(); ++at) {
        const bool begins =
            at == 0 || words[at - 1] == ' ' || words[at - 1] == '[' || words[at - 1] == ',';
        if (words[at] != '-' || !begins)
            continue;
        const std::size_t dashes = words.compare(at, 2, "--") == 0 ? 2 : 1;
        const std::string letters = letters_at(words, at + dashes);
        if (!letters.empty())
            names.insert(std::string(dashes, '-') + letters);
    }
    return names;
}

// The options that a manual page's lines name, written \-h and \-\-scale in roff.
std::set<std::string> page_names(const std::vector<std::string>& lines) {
    std::set<std::string> names;
    for (const std::string& line : lines)
        for (std::size_t at = line.find("\\-"); at != std::string::npos;
             at = line.find("\\-", at + 2)) {
            const bool two = line.compare(at + 2, 2, "\\-") == 0;
            const std::string letters = letters_at(line, at + (two ? 4 : 2));
            if (!letters.empty())
                names.insert((two ? "--" : "-") + letters);
            if (two)
                at += 2;
        }
    return names;
}

// The lines of a section of a manual page, after its .SH line and up to the next.
std::vector<std::string> page_section(const std::vector<std::string>& page,
                                      const std::string& title) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : page) {
        if (line.rfind(".SH", 0) == 0)
            inside = line == ".SH " + title;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// The help of each tool names the options that its manual page names, both in its SYNOPSIS
// and in the tags of its OPTIONS, and no other; the synopsis of the help names them all but
// the answers. The tools of one table tell the same synopsis in a usage error, on one line.
TEST(Options, HelpNamesTheOptionsOfTheManual) {
    struct Case {
        const char* name;
        const char* program;
        // What a command line without words is refused for; nullptr for a fixed command line.
        const char* no_words;
    };
    const Case cases[] = {
        {"ds1dump", DS1DUMP, nullptr},          {"ds1scan", DS1SCAN, nullptr},
        {"ds1png", DS1PNG, "no file given"},    {"ds1export", DS1EXPORT, "no PATH given"},
        {"ds1diff", DS1DIFF, "no files given"},   {"ds1view", DS1VIEW, "no file given"},
    };
    const std::set<std::string> answers = {"-h", "--help", "--version"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::vector<std::string> help = lines_of(run(c.program, {"--help"}).out);
        ASSERT_FALSE(help.empty());
        ASSERT_EQ(help[0].rfind("Usage: " + name, 0), 0u) << help[0];
        EXPECT_EQ(help.back(), "The manual: man " + name + " (on Windows, " + name +
                                   ".txt beside " + name + ".exe).");
        // The synopsis goes on in lines that begin with a blank; the options' lines begin
        // with two and a hyphen, their names before the next two blanks.
        std::string synopsis = help[0];
        for (std::size_t i = 1; i < help.size() && help[i].rfind(" ", 0) == 0; ++i)
            synopsis += help[i];
        std::set<std::string> listed;
        for (const std::string& line : help)
            if (line.rfind("  -", 0) == 0)
                for (const std::string& option : help_names(line.substr(0, line.find("  ", 2))))
                    listed.insert(option);

        const std::vector<std::string> page =
            lines_of(testing_support::read_file(fs::path(DS1_SOURCE_DIR) / "man" / (name + ".1")));
        const std::vector<std::string> options = page_section(page, "OPTIONS");
        std::vector<std::string> tags;
        for (std::size_t i = 0; i + 1 < options.size(); ++i)
            if (options[i] == ".TP" || options[i] == ".TQ")
                tags.push_back(options[i + 1]);
        EXPECT_EQ(page_names(page_section(page, "SYNOPSIS")), listed);
        EXPECT_EQ(page_names(tags), listed);
        std::set<std::string> work;
        std::set_difference(listed.begin(), listed.end(), answers.begin(), answers.end(),
                            std::inserter(work, work.end()));
        EXPECT_EQ(help_names(synopsis), work);
        EXPECT_TRUE(std::includes(listed.begin(), listed.end(), answers.begin(), answers.end()));

        if (c.no_words != nullptr) {
            std::string one_line;
            for (const char ch : synopsis)
                if (ch != ' ' || one_line.empty() || one_line.back() != ' ')
                    one_line += ch;
            EXPECT_EQ(
                lines_of(run(c.program, {}).err),
                std::vector<std::string>{name + ": " + c.no_words + "; u" + one_line.substr(1)});
        }
    }
}

// Anywhere but alone, the words are names like any other: a file named --help is dumped as
// ./--help, or through a response file; beside another argument the word is the name to open
// and the rest is ignored; near misses are names too.
TEST(Options, OtherCommandLinesOfDs1dumpAreNames) {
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
TEST(Options, OtherCommandLinesOfDs1scanWalk) {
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
