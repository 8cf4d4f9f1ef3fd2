// The command lines of ds1png, ds1export and ds1diff, read from one table of options per tool.
//
// A tool declares each option once: its name, whether it takes a value, what takes the value
// (checks it and stores it in the tool's request), and its lines of help. Everything else a
// user meets on the command line comes from that table and is the same for every tool: the
// forms of the words (NAME VALUE, and NAME=VALUE in one word for a name that begins with "--";
// "--" ending the options; options before, between and after the operands), the most words a
// command line may hold, the usage error, the answers to --help, -h and --version, and the line
// that tells a failed write of standard output. Where the tools differ, the table says so.
//
// parse() reads the words and neither prints nor exits; read() is what a main calls: it asks the
// host for no more words than the table can use, and ends the run itself on a usage error
// (status 2) or with an answer (status 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace options {

// Takes the value of an option (empty for an option that takes none): stores it in the tool's
// request and returns "", or returns the problem that the usage error tells.
using Take = std::function<std::string(const std::string& value)>;

// A Take for an option without a value that sets flag.
Take set(bool& flag);

// A Take for the file name of an option such as -o: neither empty nor "-" (which would be
// taken for standard output), told as "OPTION needs a file name".
Take file_name(std::string& name, std::string_view option);

// The problem of a value that its option refuses: "bad WHAT 'VALUE' (EXPECTED)".
std::string bad_value(std::string_view what, const std::string& value, std::string_view expected);

// A Take that reads the value into field with parse, which returns whether the value is one.
template <class T>
Take checked(T& field, bool (*parse)(std::string_view, T&), std::string_view what,
             std::string_view expected) {
    return [&field, parse, what, expected](const std::string& value) {
        return parse(value, field) ? std::string() : bad_value(what, value, expected);
    };
}

// The names of choices as a problem lists them: "csv, jsonl or sql".
std::string either(const std::vector<std::string_view>& names);

// A Take for a value that is one of the names of choices, each standing for its value of field.
template <class T>
Take one_of(T& field, std::string_view what, std::vector<std::pair<std::string_view, T>> choices) {
    return [&field, what, choices = std::move(choices)](const std::string& value) {
        std::vector<std::string_view> names;
        for (const auto& [name, choice] : choices) {
            if (value == name) {
                field = choice;
                return std::string();
            }
            names.push_back(name);
        }
        return bad_value(what, value, either(names));
    };
}

struct Option {
    // As typed: "--scale", "-o".
    std::string_view name;
    // The value's name in the help ("N"); empty for an option that takes no value.
    std::string_view value = {};
    // The value as the synopsis shows it, where it is not the help's name: "auto|header|scan".
    std::string_view choices = {};
    // What the usage error says the option needs when no word follows it.
    std::string_view needs = "a value";
    // What parse() hands the value to; every option that parse() may meet has one.
    Take take = {};
    // Its lines in the help, separated by line feeds, without a line feed at the end.
    std::string_view help = {};
};

// Operands of any number, bounded only by the most words of the command line.
inline constexpr std::size_t kAnyNumber = SIZE_MAX;

// The words that are neither options nor their values.
struct Operands {
    // As the synopsis shows them: "FILE.ds1 [DIRECTORY]".
    std::string_view synopsis;
    // The problem told when fewer are given than this holds: too_few[n] when n are given.
    std::vector<std::string_view> too_few;
    std::size_t most;
};

struct Tool {
    // "ds1png"; it begins every line the tool prints about its command line.
    std::string_view name;
    // The version that --version prints.
    std::string_view version;
    std::vector<Option> options;
    Operands operands;
    // The most words of a command line, for a tool whose operands are of any number. Otherwise
    // they are as many as the table can use: each option once with its value, "--" and the
    // most operands. A longer command line repeats an option or gives too many operands, and it
    // is refused before any of it is read.
    std::size_t most_words = 0;
    // Where not empty, a lone "-" among the options is this usage error rather than an operand.
    std::string_view lone_dash = {};
    // The help: the lines after the synopsis, the column at which the help of each option
    // begins, and the lines after the options (each line with its line feed).
    std::string_view about;
    std::size_t help_column;
    std::string_view exit_status;
};

// What a command line asks for.
struct Outcome {
    enum class Kind { work, help, version, usage_error };
    Kind kind = Kind::work;
    // The operands in the order given (work).
    std::vector<std::string> operands;
    // The usage error's problem: "unknown option '-x'".
    std::string problem;
};

// Reads args, the program's name first, word by word: the first --help, -h or --version before
// "--" is the answer, unless a usage error comes first. The options' values are handed to their
// takes in order, so the last of a repeated option stands.
Outcome parse(const Tool& tool, const std::vector<std::string>& args);

// The most words after the program's name that a command line of the tool may hold.
std::size_t most_words(const Tool& tool);

// The synopsis on one line: "ds1png [--scale N] ... FILE.ds1 [DIRECTORY]".
std::string synopsis(const Tool& tool);

// The answers to --help (or -h) and --version.
std::string help(const Tool& tool);
std::string version(const Tool& tool);

// The command line of the run: installs the handler of a failed write of standard output,
// asks host::start() for the words, and returns the operands; a usage error or an answer ends
// the run here.
std::vector<std::string> read(const Tool& tool, int argc, char** argv);

} // namespace options
