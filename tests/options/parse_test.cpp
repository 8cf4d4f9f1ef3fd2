// Reading a command line by a table: the forms of the words, the order in which problems are
// found, and the most words, on a small tool of two options with values, one without and two
// operands.
#include "options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using options::Outcome;

// What the takes of the tool below were given.
struct Taken {
    std::string size = "unset";
    std::string name = "unset";
    bool flag = false;
};

options::Tool small_tool(Taken& taken, std::string_view lone_dash = {}) {
    return options::Tool{
        .name = "tool",
        .version = "1.2.3",
        .options =
            {
                {.name = "--size",
                 .value = "N",
                 .needs = "a number",
                 .take =
                     [&taken](const std::string& value) {
                         if (value == "bad")
                             return std::string("bad size");
                         taken.size = value;
                         return std::string();
                     }},
                {.name = "-n",
                 .value = "NAME",
                 .take =
                     [&taken](const std::string& value) {
                         taken.name = value;
                         return std::string();
                     }},
                {.name = "--flag", .take = options::set(taken.flag)},
            },
        .operands = {.synopsis = "A [B]", .too_few = {"no A", "no B"}, .most = 2},
        .lone_dash = lone_dash,
        .about = "",
        .help_column = 10,
        .exit_status = "",
    };
}

std::vector<std::string> command(std::vector<std::string> words) {
    words.insert(words.begin(), "tool");
    return words;
}

struct Case {
    std::vector<std::string> words;
    Outcome::Kind kind;
    // The operands (work) or the problem (usage_error).
    std::vector<std::string> operands;
    std::string problem;
    // What the takes were given.
    std::string size = "unset";
    std::string name = "unset";
    bool flag = false;
};

using Kind = Outcome::Kind;

TEST(OptionTable, WordsByTheTable) {
    const Case cases[] = {
        {{"a", "b"}, Kind::work, {"a", "b"}, ""},
        // Values as the next word, or after "=" for a long name; options anywhere.
        {{"--size", "3", "a", "b"}, Kind::work, {"a", "b"}, "", "3"},
        {{"a", "--size=3", "b"}, Kind::work, {"a", "b"}, "", "3"},
        {{"a", "b", "--size=", "-n", "x", "--flag"}, Kind::work, {"a", "b"}, "", "", "x", true},
        {{"--size=a=b", "a", "b"}, Kind::work, {"a", "b"}, "", "a=b"},
        // A value is the next word whatever it is; the last of a repeated option stands.
        {{"--size", "--help", "-n", "--", "a", "b"}, Kind::work, {"a", "b"}, "", "--help", "--"},
        {{"--size", "1", "--size", "2", "a", "b"}, Kind::work, {"a", "b"}, "", "2"},
        // "--" ends the options; "-" and the empty word are operands.
        {{"--", "--help", "-x"}, Kind::work, {"--help", "-x"}, ""},
        {{"-", ""}, Kind::work, {"-", ""}, ""},
        // The first answer ends the reading, unless a problem comes first.
        {{"a", "b", "-h", "--bogus"}, Kind::help, {}, ""},
        {{"--help"}, Kind::help, {}, ""},
        {{"--version", "-h"}, Kind::version, {}, ""},
        {{"--bogus", "--help"}, Kind::usage_error, {}, "unknown option '--bogus'"},
        {{"a", "b", "c", "--help"}, Kind::usage_error, {}, "too many arguments"},
        {{"--size", "bad", "--help"}, Kind::usage_error, {}, "bad size"},
        // Problems in the order of the words.
        {{"-x", "--size"}, Kind::usage_error, {}, "unknown option '-x'"},
        {{"a", "--size"}, Kind::usage_error, {}, "--size needs a number"},
        {{"a", "-n"}, Kind::usage_error, {}, "-n needs a value"},
        {{"-n=x", "a"}, Kind::usage_error, {}, "unknown option '-n=x'"},
        {{"--flag=1", "a"}, Kind::usage_error, {}, "unknown option '--flag=1'"},
        {{"--help=", "a"}, Kind::usage_error, {}, "unknown option '--help='"},
        {{"--siz", "1", "a"}, Kind::usage_error, {}, "unknown option '--siz'"},
        {{"--sizes=1", "a"}, Kind::usage_error, {}, "unknown option '--sizes=1'"},
        // Too few operands: the problem for as many as were given.
        {{}, Kind::usage_error, {}, "no A"},
        {{"--flag", "a"}, Kind::usage_error, {}, "no B"},
        {{"--", "--"}, Kind::usage_error, {}, "no B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        Taken taken;
        const Outcome outcome = options::parse(small_tool(taken), command(c.words));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.operands, c.operands);
        EXPECT_EQ(outcome.problem, c.problem);
        if (c.kind == Kind::work) {
            EXPECT_EQ(taken.size, c.size);
            EXPECT_EQ(taken.name, c.name);
            EXPECT_EQ(taken.flag, c.flag);
        }
    }
}

// A tool may refuse a lone "-" among its options; after "--" it is an operand all the same.
TEST(OptionTable, LoneDashRefusedWhereTheToolSaysSo) {
    Taken taken;
    const options::Tool tool = small_tool(taken, "no standard input");
    EXPECT_EQ(options::parse(tool, command({"a", "-"})).problem, "no standard input");
    const Outcome after = options::parse(tool, command({"a", "--", "-"}));
    EXPECT_EQ(after.kind, Kind::work);
    EXPECT_EQ(after.operands, (std::vector<std::string>{"a", "-"}));
}

// The most words are what the table can use: each option once with its value, "--" and the
// most operands; one more is refused before any word is read. Operands of any number are bound
// by the tool's own most words.
TEST(OptionTable, MostWordsComeFromTheTable) {
    Taken taken;
    options::Tool tool = small_tool(taken);
    EXPECT_EQ(options::most_words(tool), 8u);
    const std::vector<std::string> eight = {"--size", "1", "-n", "x", "--flag", "--", "a", "b"};
    const Outcome read = options::parse(tool, command(eight));
    EXPECT_EQ(read.kind, Kind::work);
    EXPECT_EQ(taken.size, "1");
    std::vector<std::string> nine = eight;
    nine.insert(nine.begin(), "--help");
    EXPECT_EQ(options::parse(tool, command(nine)).problem, "too many arguments");

    tool.operands.most = options::kAnyNumber;
    tool.most_words = 3;
    EXPECT_EQ(options::most_words(tool), 3u);
    EXPECT_EQ(options::parse(tool, command({"a", "b", "c"})).operands,
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(options::parse(tool, command({"a", "b", "c", "d"})).problem, "too many arguments");
}

enum class Colour { red, green, blue };

bool parse_digit(std::string_view text, int& digit) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        return false;
    digit = text[0] - '0';
    return true;
}

// The shared takes: a value read by a parse function, one of a few names, a flag; what they
// refuse leaves the field as it was.
TEST(OptionTable, SharedTakes) {
    int digit = -1;
    const options::Take take_digit = options::checked(digit, parse_digit, "digit", "0 to 9");
    EXPECT_EQ(take_digit("7"), "");
    EXPECT_EQ(digit, 7);
    EXPECT_EQ(take_digit("12"), "bad digit '12' (0 to 9)");
    EXPECT_EQ(digit, 7);

    Colour colour = Colour::red;
    const options::Take take_colour = options::one_of(
        colour, "colour", {{"red", Colour::red}, {"green", Colour::green}, {"blue", Colour::blue}});
    EXPECT_EQ(take_colour("blue"), "");
    EXPECT_EQ(colour, Colour::blue);
    EXPECT_EQ(take_colour("Green"), "bad colour 'Green' (red, green or blue)");
    EXPECT_EQ(colour, Colour::blue);

    bool flag = false;
    EXPECT_EQ(options::set(flag)(""), "");
    EXPECT_TRUE(flag);

    EXPECT_EQ(options::either({"a"}), "a");
    EXPECT_EQ(options::either({"a", "b"}), "a or b");
    EXPECT_EQ(options::either({"a", "b", "c", "d"}), "a, b, c or d");
}

} // namespace
