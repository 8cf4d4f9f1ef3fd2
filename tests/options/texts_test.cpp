// The texts that a table makes: the synopsis on one line for a usage error, the help with its
// synopsis broken at 80 columns and its options' lines in a column, and the version.
#include "options/options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

options::Tool wide_tool() {
    return options::Tool{
        .name = "tool",
        .version = "1.2.3",
        .options =
            {
                {.name = "--colour",
                 .value = "C",
                 .choices = "red|green|blue",
                 .help = "the colour\nof everything"},
                {.name = "--a-rather-long-option", .value = "VALUE", .help = "one line"},
                {.name = "--width", .value = "N", .help = "at most N"},
                {.name = "-q", .help = "quiet"},
            },
        .operands = {.synopsis = "FILE [FILE2] [FILE3] [FILE4] [FILE5]", .too_few = {}, .most = 5},
        .about = "Does things.\nWell.\n",
        .help_column = 14,
        .exit_status = "Exit status: 0.\n",
    };
}

TEST(OptionTexts, SynopsisOnOneLine) {
    EXPECT_EQ(options::synopsis(wide_tool()),
              "tool [--colour red|green|blue] [--a-rather-long-option VALUE] [--width N] [-q] "
              "FILE [FILE2] [FILE3] [FILE4] [FILE5]");
}

// The synopsis goes on below the tool's name before a word that would pass the 80th column
// (the first line here is 80 long); an option's term longer than the column is followed by one
// space.
TEST(OptionTexts, HelpLaysOutTheTable) {
    EXPECT_EQ(options::help(wide_tool()),
              "Usage: tool [--colour red|green|blue] [--a-rather-long-option VALUE] [--width N]\n"
              "            [-q] FILE [FILE2] [FILE3] [FILE4] [FILE5]\n"
              "Does things.\n"
              "Well.\n"
              "\n"
              "  --colour C  the colour\n"
              "              of everything\n"
              "  --a-rather-long-option VALUE one line\n"
              "  --width N   at most N\n"
              "  -q          quiet\n"
              "  -h, --help  print this text and exit\n"
              "  --version   print the version and exit\n"
              "\n"
              "Exit status: 0.\n"
              "The manual: man tool (on Windows, tool.txt beside tool.exe).\n");
}

TEST(OptionTexts, Version) {
    EXPECT_EQ(options::version(wide_tool()), "tool 1.2.3\n");
}

} // namespace
