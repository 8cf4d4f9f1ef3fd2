// The texts that a tool's table makes: the synopsis, the help and the version.
#include "options/options.h"

#include <utility>

namespace options {

namespace {

// The help's synopsis is broken before a word that would take its line past this column.
constexpr std::size_t kHelpWidth = 80;

// The words of the synopsis after the tool's name: an option with its value in brackets, then
// the operands.
std::vector<std::string> synopsis_words(const Tool& tool) {
    std::vector<std::string> words;
    for (const Option& option : tool.options) {
        std::string word = "[";
        word += option.name;
        if (!option.value.empty()) {
            word += ' ';
            word += option.choices.empty() ? option.value : option.choices;
        }
        word += ']';
        words.push_back(std::move(word));
    }
    std::string_view operands = tool.operands.synopsis;
    while (!operands.empty()) {
        const std::size_t blank = operands.find(' ');
        words.emplace_back(operands.substr(0, blank));
        operands.remove_prefix(blank == std::string_view::npos ? operands.size() : blank + 1);
    }
    return words;
}

// An option's lines in the help: its term ("--scale N") from the third column, its help from
// the help column, and each further line of its help under the first.
void add_option_lines(std::string& text, std::string_view term, std::string_view help,
                      std::size_t column) {
    std::string line = "  ";
    line += term;
    line.resize(column > line.size() ? column : line.size() + 1, ' ');
    for (;;) {
        const std::size_t end = help.find('\n');
        text += line;
        text += help.substr(0, end);
        text += '\n';
        if (end == std::string_view::npos)
            return;
        help.remove_prefix(end + 1);
        line.assign(column, ' ');
    }
}

} // namespace

std::string synopsis(const Tool& tool) {
    std::string line(tool.name);
    for (const std::string& word : synopsis_words(tool)) {
        line += ' ';
        line += word;
    }
    return line;
}

std::string help(const Tool& tool) {
    std::string start = "Usage: ";
    start += tool.name;
    std::string text = start;
    std::size_t line_start = 0;
    for (const std::string& word : synopsis_words(tool)) {
        if (text.size() - line_start + 1 + word.size() > kHelpWidth) {
            text += '\n';
            line_start = text.size();
            text.append(start.size(), ' ');
        }
        text += ' ';
        text += word;
    }
    text += '\n';
    text += tool.about;
    text += '\n';
    for (const Option& option : tool.options) {
        std::string term(option.name);
        if (!option.value.empty()) {
            term += ' ';
            term += option.value;
        }
        add_option_lines(text, term, option.help, tool.help_column);
    }
    add_option_lines(text, "-h, --help", "print this text and exit", tool.help_column);
    add_option_lines(text, "--version", "print the version and exit", tool.help_column);
    text += '\n';
    text += tool.exit_status;
    const std::string name(tool.name);
    text +=
        "The manual: man " + name + " (on Windows, " + name + ".txt beside " + name + ".exe).\n";
    return text;
}

std::string version(const Tool& tool) {
    return std::string(tool.name) + " " + std::string(tool.version) + "\n";
}

} // namespace options
