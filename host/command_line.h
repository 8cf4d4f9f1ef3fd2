// The command line as DOS's start-up gave it to a program, on every host: response files, and
// the wildcard patterns that the Windows start-up expands and the DOS searches of dos/ match
// names against. The tools get the words through host::start().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The command line's words, the program's name first, as the host's start-up hands them
// (host/posix/command_line.cpp, host/windows/command_line.cpp), with every `@name` after the
// program's name that names an existing regular file replaced by the words in that file. Only
// the program's name and the first `used` arguments are kept, so that a response file of any
// size costs no memory for the words past them.
std::vector<std::string> command_words(int argc, char** argv, std::size_t used);

// A byte as DOS compares names: the letters a to z as A to Z, every other byte as it is.
inline unsigned char fold_case(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// DOS wildcard matching, blind to case: '*' matches any run of characters, '?' exactly one,
// and "*.*" matches every name.
bool match_pattern(std::string_view pattern, std::string_view name);

// Splits the text of a response file into words: blanks, tabs and line ends separate words,
// double quotes group a word and are removed. The text may come in pieces of any size; a word
// longer than kMaxWord bytes keeps its first kMaxWord bytes, so memory stays flat.
class ResponseWords {
public:
    // Linux takes no longer word on a command line, and no host path is as long.
    static constexpr std::size_t kMaxWord = 128 * 1024;

    // Splits the next piece of text; each word completed is handed to take(word).
    template <class Take> void feed(std::string_view piece, Take&& take) {
        for (const char c : piece) {
            if (c == '"') {
                quoted_ = !quoted_;
                in_word_ = true;
            } else if (!quoted_ && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
                if (in_word_)
                    take(word_);
                word_.clear();
                in_word_ = false;
            } else {
                if (word_.size() < kMaxWord)
                    word_.push_back(c);
                in_word_ = true;
            }
        }
    }
    // The end of the text: a word still open is complete.
    template <class Take> void finish(Take&& take) {
        if (in_word_)
            take(word_);
        word_.clear();
        in_word_ = quoted_ = false;
    }

private:
    std::string word_;
    bool in_word_ = false;
    bool quoted_ = false;
};

} // namespace host
