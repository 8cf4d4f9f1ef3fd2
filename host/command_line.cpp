// Response files and DOS wildcard matching, for every host's command line.
#include "command_line.h"

#include "input.h"
#include "os.h"

#include <utility>

namespace host {

bool match_pattern(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*")
        return true;
    // Iterative matching with one backtrack point: the last '*' seen and where it began to
    // match. Linear in practice and never recursive, whatever the pattern holds.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || fold_case(static_cast<unsigned char>(pattern[p])) ==
                                             fold_case(static_cast<unsigned char>(name[n])))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

// Adds the words of a response file to args, as long as args holds fewer than limit; false
// when name is not an existing regular file. The file is read a piece at a time, so neither
// its text nor the words past the limit are ever held.
bool add_response_words(const char* name, std::vector<std::string>& args, std::size_t limit) {
    InputFile file;
    if (!file.open(name))
        return false;
    ResponseWords splitter;
    const auto take = [&args, limit](std::string& word) {
        if (args.size() < limit)
            args.push_back(std::move(word));
    };
    // Past the limit nothing more can be kept: the rest of the file need not be read.
    unsigned char chunk[4096];
    bool device_error = false;
    while (args.size() < limit) {
        const std::size_t got = file.read(chunk, sizeof chunk, device_error);
        splitter.feed(std::string_view(reinterpret_cast<const char*>(chunk), got), take);
        if (got < sizeof chunk && !device_error)
            break;
        if (device_error && got == 0)
            break;
    }
    splitter.finish(take);
    file.close();
    return true;
}

} // namespace

std::vector<std::string> command_words(int argc, char** argv, std::size_t used) {
    std::vector<std::string> words = os::command_line(argc, argv);
    // The program's name and the arguments the tool uses.
    const std::size_t limit = used < words.max_size() ? used + 1 : used;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < words.size() && args.size() < limit; ++i) {
        std::string& arg = words[i];
        if (i > 0 && !arg.empty() && arg[0] == '@' &&
            add_response_words(arg.c_str() + 1, args, limit))
            continue;
        args.push_back(std::move(arg));
    }
    return args;
}

} // namespace host
