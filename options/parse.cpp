// Reading a command line by the tool's table.
#include "options/options.h"

#include <utility>

namespace options {

namespace {

// Whether args[i] is the option name with its value: "NAME VALUE" (the next word, and i moves on
// to it) or, for a name that begins with "--", "NAME=VALUE" in one word. missing when it is the
// option but no word follows; other for any other word.
enum class OptionWord { other, value, missing };
// Both forms leave the value in value, but only the two-word form moves i, so the caller's loop
// then steps past both words. On missing or other, neither i nor value changes.
OptionWord option_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                        std::string& value) {
    const std::string& arg = args[i];
    if (arg == name) {
        if (i + 1 == args.size())
            return OptionWord::missing;
        // The next word is taken whatever it looks like: in "--scale --help" the value is
        // "--help", and parse() never sees that word as an option.
        value = args[++i];
        return OptionWord::value;
    }
    // The length test keeps arg[name.size()] on a real character, and the '=' test keeps
    // "--scaled" from passing for "--scale". "--scale=4" gives "4", and "--scale=" an empty value.
    if (name.size() > 2 && name.substr(0, 2) == "--" && arg.size() > name.size() &&
        arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return OptionWord::value;
    }
    return OptionWord::other;
}

Outcome answer(Outcome::Kind kind) {
    Outcome outcome;
    outcome.kind = kind;
    return outcome;
}

Outcome usage_error(std::string problem) {
    Outcome outcome = answer(Outcome::Kind::usage_error);
    outcome.problem = std::move(problem);
    return outcome;
}

} // namespace

// The count leaves out the tool's own name. A flag, an option with a value and at most two
// operands make 1 + 2 + 1 + 2 = 6.
std::size_t most_words(const Tool& tool) {
    if (tool.operands.most == kAnyNumber)
        return tool.most_words;
    std::size_t words = 1 + tool.operands.most; // "--" and the operands
    for (const Option& option : tool.options)
        words += option.value.empty() ? std::size_t{1} : std::size_t{2};
    return words;
}

Outcome parse(const Tool& tool, const std::vector<std::string>& args) {
    // The 1 added is for args[0], the tool's name. This test comes first, so a line that is too
    // long is an error even with --help in it.
    if (args.size() > most_words(tool) + 1)
        return usage_error("too many arguments");
    Outcome outcome;
    bool options_end = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options_end) {
            // Words are taken in order: an error further left is reported before this is reached,
            // and options further left have already been through their takes.
            if (arg == "--help" || arg == "-h")
                return answer(Outcome::Kind::help);
            if (arg == "--version")
                return answer(Outcome::Kind::version);
            // Only the first "--" is dropped; a later one finds options_end set and becomes an
            // operand.
            if (arg == "--") {
                options_end = true;
                continue;
            }
            if (arg == "-" && !tool.lone_dash.empty())
                return usage_error(std::string(tool.lone_dash));
        }
        // An empty word and a "-" that the tool doesn't refuse fail this test and go on as
        // operands.
        if (!options_end && arg.size() > 1 && arg[0] == '-') {
            const Option* found = nullptr;
            std::string value;
            for (const Option& option : tool.options) {
                if (option.value.empty()) {
                    // A flag must match the whole word, so a flag written as "--flag=x" ends as an
                    // unknown option.
                    if (arg == option.name)
                        found = &option;
                } else {
                    const OptionWord word = option_value(args, i, option.name, value);
                    if (word == OptionWord::missing)
                        return usage_error(std::string(option.name) + " needs " +
                                           std::string(option.needs));
                    if (word == OptionWord::value)
                        found = &option;
                }
                if (found != nullptr)
                    break;
            }
            if (found == nullptr)
                return usage_error("unknown option '" + arg + "'");
            // A flag's take gets an empty value. An empty answer means the value was accepted;
            // other text ends the parse as its problem.
            std::string problem = found->take(value);
            if (!problem.empty())
                return usage_error(std::move(problem));
            continue;
        }
        if (outcome.operands.size() == tool.operands.most)
            return usage_error("too many arguments");
        outcome.operands.push_back(arg);
    }
    // too_few holds one message for each number of operands that falls short, so its size is the
    // least number allowed. With two messages and one operand given, too_few[1] is the answer.
    if (outcome.operands.size() < tool.operands.too_few.size())
        return usage_error(std::string(tool.operands.too_few[outcome.operands.size()]));
    return outcome;
}

} // namespace options
