// The command line on Windows. A Windows program gets one line of text; the start-up of a DOS
// program split it into words, removed the quotes and replaced each unquoted word with
// wildcards by the names it matches. The layer does that here from the line itself, since the
// C++ start-up's argv no longer tells which words were quoted.
#include "../command_line.h"
#include "../os.h"
#include "win.h"

#include <algorithm>
#include <string>
#include <vector>

namespace host {

namespace {

struct Word {
    std::wstring text;
    bool quoted = false;
};

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Splits the command line by the rules of the Windows C runtime: the program's name ends at
// the first blank, or at its closing quote when it begins with one; in the other words, 2n
// backslashes before a quote make n backslashes and the quote opens or closes a quoted part,
// 2n + 1 make n backslashes and a plain quote, other backslashes are plain, and inside a
// quoted part two quotes make one plain quote.
std::vector<Word> split_command_line(const wchar_t* line) {
    std::vector<Word> words;
    if (line == nullptr)
        return words;
    const wchar_t* p = line;
    Word program;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"')
            program.text.push_back(*p++);
        if (*p == L'"')
            ++p;
    } else {
        while (*p != L'\0' && !is_blank(*p))
            program.text.push_back(*p++);
    }
    words.push_back(std::move(program));
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (*p == L'\0')
            break;
        Word word;
        bool in_quotes = false;
        for (;;) {
            std::size_t backslashes = 0;
            while (*p == L'\\') {
                ++backslashes;
                ++p;
            }
            if (*p == L'"') {
                word.text.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    word.text.push_back(L'"');
                    ++p;
                } else if (in_quotes && p[1] == L'"') {
                    word.text.push_back(L'"');
                    p += 2;
                } else {
                    in_quotes = !in_quotes;
                    word.quoted = true;
                    ++p;
                }
                continue;
            }
            word.text.append(backslashes, L'\\');
            if (*p == L'\0' || (!in_quotes && is_blank(*p)))
                break;
            word.text.push_back(*p++);
        }
        words.push_back(std::move(word));
    }
    return words;
}

// The command line's text as UTF-8; a lone surrogate, which no name holds, becomes U+FFFD.
std::string utf8_of(const std::wstring& wide) {
    std::string utf8;
    if (win::to_utf8(wide, utf8))
        return utf8;
    const int size = static_cast<int>(std::min<std::size_t>(wide.size(), 0x7FFFFFFF));
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    utf8.resize(static_cast<std::size_t>(count));
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

// Names sorted without regard to case, and by their bytes where they differ only in case.
bool sorts_before(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = fold_case(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold_case(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Replaces a word holding wildcards in its last name by the names it matches, each behind the
// word's directory part as typed, in sorted order; a word that matches nothing stays as it is.
// Hidden and system entries are not matched, as a DOS search without their bits finds none.
void expand(const std::string& word, std::vector<std::string>& args) {
    const std::size_t name_at = os::name_start(word);
    const std::string directory = word.substr(0, name_at);
    const std::string_view pattern = std::string_view(word).substr(name_at);
    std::wstring search;
    if (pattern.empty() || directory.find_first_of("*?") != std::string::npos ||
        !host_path(win::kHostNames, (directory + "*").c_str(), search)) {
        args.push_back(word);
        return;
    }
    std::vector<std::string> found;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (valid(find)) {
        std::string name;
        do {
            const std::wstring_view wide(data.cFileName);
            if (wide == L"." || wide == L".." ||
                (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
                !win::to_utf8(wide, name) || !match_pattern(pattern, name))
                continue;
            found.push_back(directory + name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    if (found.empty()) {
        args.push_back(word);
        return;
    }
    std::sort(found.begin(), found.end(), sorts_before);
    for (auto& name : found)
        args.push_back(std::move(name));
}

} // namespace

namespace os {

std::vector<std::string> command_line(int, char**) {
    std::vector<std::string> args;
    const std::vector<Word> words = split_command_line(::GetCommandLineW());
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string word = utf8_of(words[i].text);
        if (i > 0 && !words[i].quoted && word.find_first_of("*?") != std::string::npos)
            expand(word, args);
        else
            args.push_back(std::move(word));
    }
    return args;
}

} // namespace os

} // namespace host
