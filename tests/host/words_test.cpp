// DOS wildcard matching and the splitting of response files into words.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The words of text, fed to a splitter in pieces of piece bytes, or whole when piece is 0.
std::vector<std::string> words_of(std::string_view text, std::size_t piece = 0) {
    host::ResponseWords splitter;
    std::vector<std::string> words;
    const auto take = [&words](std::string& word) { words.push_back(std::move(word)); };
    if (piece == 0)
        piece = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += piece)
        splitter.feed(text.substr(at, piece), take);
    splitter.finish(take);
    return words;
}

TEST(MatchPattern, DosWildcardsBlindToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.ds1", "map.ds1", true},
        {"*.ds1", "MAP.DS1", true},
        {"*.DS1", "map.Ds1", true},
        {"*.ds1", "x.ds1x", false},
        {"*.ds1", "ds1", false},
        {"*.ds1", ".ds1", true},
        {"*.ds1", "a.b.ds1", true},
        {"*.*", "noext", true},
        {"*.*", "", true},
        {"*", "", true},
        {"*", "anything.at.all", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"a?c", "AbC", true},
        {"a?c", "ac", false},
        {"*.d?1", "m.ds1", true},
        {"*a*b*", "xxAyyBzz", true},
        {"*a*b*", "ba", false},
        {"*ab", "aab", true},
        {"a**b", "ab", true},
        {"*x*y*z", "xyxyxyz", true},
        {"*x*y*z", "xyxyxyza", false},
        {"\xe9*", "\xe9t\xe9", true},
        {"\xe9*", "\xc9t\xe9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::match_pattern(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" against \"" << c.name << '"';
}

TEST(ResponseWords, BlanksSplitAndQuotesGroup) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"a b", {"a", "b"}},
        {"a\tb\r\nc\n", {"a", "b", "c"}},
        {"  a  \n\n  b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"\"a\tb\nc\"", {"a\tb\nc"}},
        {"\"open to the end", {"open to the end"}},
        {"m.ds1 \"my maps\\n.ds1\"", {"m.ds1", "my maps\\n.ds1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(words_of(c.text), c.words) << '"' << c.text << '"';
}

// Text fed in pieces gives the words the whole text gives, wherever the pieces are cut, even
// inside quotes or between a carriage return and its line feed.
TEST(ResponseWords, PiecesOfAnySizeGiveTheSameWords) {
    const std::string texts[] = {
        "a b",
        "  one\ttwo\r\nthree  \n",
        "\"a b\" c \"\" d\"e f\"g",
        "\"open to the end",
        "m.ds1 \"my maps\\n.ds1\"\r\nlast",
    };
    for (const std::string& text : texts) {
        const auto whole = words_of(text);
        for (std::size_t size = 1; size <= text.size(); ++size)
            EXPECT_EQ(words_of(text, size), whole) << '"' << text << "\" in pieces of " << size;
    }
}

// A word longer than any host can take keeps its first kMaxWord bytes, so that memory stays
// flat; the words around it are untouched.
TEST(ResponseWords, LongestWordIsCut) {
    constexpr std::size_t kMax = host::ResponseWords::kMaxWord;
    const std::string text = "a " + std::string(kMax + 1000, 'x') + " b " + std::string(kMax, 'y') +
                             "\n\"" + std::string(kMax + 1, 'z');
    EXPECT_EQ(words_of(text),
              (std::vector<std::string>{"a", std::string(kMax, 'x'), "b", std::string(kMax, 'y'),
                                        std::string(kMax, 'z')}));
}

} // namespace
