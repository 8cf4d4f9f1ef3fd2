// The takes that the tools share.
#include "options/options.h"

namespace options {

// The take holds a reference, so flag must outlive it.
Take set(bool& flag) {
    return [&flag](const std::string&) {
        flag = true;
        return std::string();
    };
}

// Both name and the characters behind option must outlive the take. A refused value leaves name as
// it was.
Take file_name(std::string& name, std::string_view option) {
    return [&name, option](const std::string& value) {
        if (value.empty() || value == "-")
            return std::string(option) + " needs a file name";
        name = value;
        return std::string();
    };
}

std::string bad_value(std::string_view what, const std::string& value, std::string_view expected) {
    return "bad " + std::string(what) + " '" + value + "' (" + std::string(expected) + ")";
}

// Three names give "a, b or c", two give "a or b", one stands alone, and none gives an empty text.
std::string either(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0)
            text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace options
