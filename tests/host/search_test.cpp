// Directory searches on real folders: which entries each mask lets through and with which
// attributes, searches that stay put while others run and the directory changes, and the
// release of every search's stream.
#include "host_test.h"

#include "support/dos_attributes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <vector>

namespace host_tests {
namespace {

namespace fs = std::filesystem;

using Found = std::map<std::string, unsigned>;

// Runs one search to its end. first() already delivers an entry, so the body runs before next() is
// called; a false from either ends the loop. The map takes away the directory's own order, which
// the file system doesn't promise.
Found search_all(const char* pattern, unsigned mask) {
    Found found;
    host::DirSearch search;
    host::DirEntry entry;
    for (bool more = search.first(pattern, mask, entry); more; more = search.next(entry)) {
        EXPECT_EQ(entry.length, std::strlen(entry.name));
        // emplace leaves an existing key alone, so without this check an entry delivered twice
        // would go unnoticed in the result.
        EXPECT_TRUE(found.emplace(std::string(entry.view()), entry.attributes).second)
            << "twice: " << entry.name;
    }
    return found;
}

// The iterator's own descriptor is counted too. It adds the same one to every call, so only
// differences between two counts mean anything.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class Search : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // This must follow the base SetUp, which clears every drive variable and gives base_ its
        // value. With drive D rooted at base_, a path of "\\" leads back to the temporary folder.
        set_drive('D', base_);
    }
};

TEST_F(Search, MasksAndAttributes) {
    // 255 bytes is the longest name common Linux file systems take, so the entry's name buffer is
    // tried at full length.
    const std::string longest(255, 'n');
    tmp_.write("plain.ds1", "");
    tmp_.write("x.ds1x", "");
    tmp_.write(".hidden.ds1", "");
    tmp_.write(longest, "");
    tmp_.mkdir("sub");
    tmp_.mkdir("sub.ds1");
    tmp_.mkdir(".hd");
    ASSERT_EQ(::mkfifo((base_ / "fifo").c_str(), 0644), 0);
    fs::create_symlink("nowhere", base_ / "dangling");
    fs::create_symlink("plain.ds1", base_ / "filelink");
    fs::create_directory_symlink("sub", base_ / "dirlink");
    start_in(base_);

    // Links are judged by their target: one to a file counts as a plain file, one to a folder as a
    // directory. A link to nothing and a FIFO are neither, and appear as system entries. A leading
    // dot makes an entry hidden.
    const Found everything = {
        {"plain.ds1", 0},
        {"x.ds1x", 0},
        {".hidden.ds1", host::kHidden},
        {longest, 0},
        {"filelink", 0},
        {"sub", host::kDirectory},
        {"sub.ds1", host::kDirectory},
        {".hd", host::kDirectory | host::kHidden},
        {"dirlink", host::kDirectory},
        {"fifo", host::kSystem},
        {"dangling", host::kSystem},
    };
    // 0x16 is hidden (0x02), system (0x04) and directory (0x10) together, so nothing is held back.
    // "*.*" also matches names without a dot, such as "sub", and so must give the same as "*".
    EXPECT_EQ(search_all("*.*", 0x16), everything);
    EXPECT_EQ(search_all("*", 0x16), everything);

    struct Case {
        const char* pattern;
        unsigned mask;
        std::vector<std::string> names;
    };
    // Hidden, system and directory entries appear only if the mask has each such bit they carry:
    // ".hd" is both hidden and a directory, so neither bit alone lists it. Plain files pass under
    // any mask, and the read-only and archive bits change nothing. Patterns ignore case and must
    // match the whole name, so "*.ds1" leaves out "x.ds1x".
    const Case cases[] = {
        {"*.*", 0, {"filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*", host::kReadOnly | host::kArchive, {"filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*", host::kHidden, {".hidden.ds1", "filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*", host::kSystem, {"dangling", "fifo", "filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*",
         host::kDirectory,
         {"dirlink", "filelink", longest, "plain.ds1", "sub", "sub.ds1", "x.ds1x"}},
        {"*.ds1", host::kDirectory | 0x20, {"plain.ds1", "sub.ds1"}},
        {"*.DS1", host::kHidden | host::kDirectory, {".hidden.ds1", "plain.ds1", "sub.ds1"}},
        {"*.ds1x", 0, {"x.ds1x"}},
        {"?ub", host::kDirectory, {"sub"}},
        {"nothing.*", 0x16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.mask));
        Found expected;
        // Attributes come from the full table, since a mask chooses entries but doesn't change
        // what is reported. at() throws on a name missing from that table.
        for (const std::string& name : c.names)
            expected.emplace(name, everything.at(name));
        EXPECT_EQ(search_all(c.pattern, c.mask), expected);
    }

    // "." and ".." are not listed, even where every bit is in the mask.
    ASSERT_TRUE(host::change_directory("sub"));
    EXPECT_EQ(search_all("*.*", 0x37), Found{});
}

TEST_F(Search, DosAttributesFromTheExtendedAttribute) {
    struct Case {
        const char* name;
        std::string value;
        unsigned attributes;
    };
    // The attribute's text is a hexadecimal number that ends at the first NUL; the explicit length
    // in the "s.ds1" row keeps the bytes behind it. Leading zeros are harmless, but a number
    // beyond 32 bits, as in "big.ds1", counts as no attributes. So does malformed text as a whole:
    // "0x2z" gives 0, not 0x2.
    const Case cases[] = {
        {"h.ds1", "0x2", host::kHidden},
        {"s.ds1", std::string("0x4\0\x05\x00\x12\x34", 7), host::kSystem},
        {"hs.ds1", "0X06", host::kHidden | host::kSystem},
        {"ra.ds1", "0x21", host::kReadOnly | host::kArchive},
        {"zeros.ds1", "0x0000000022", host::kHidden | host::kArchive},
        {"bad.ds1", "x22", 0},
        {"bad2.ds1", "0x2z", 0},
        {"bad3.ds1", "0x22 ", 0},
        {"empty.ds1", "0x", 0},
        {"big.ds1", "0x123456789", 0},
        {"dir.ds1", "0x12", host::kDirectory | host::kHidden},
    };
    for (const Case& c : cases) {
        const fs::path path =
            c.attributes & host::kDirectory ? tmp_.mkdir(c.name) : tmp_.write(c.name, "");
        SET_DOS_ATTRIBUTES_OR_SKIP(path, c.value);
    }
    start_in(base_);
    Found all;
    for (const Case& c : cases)
        all.emplace(c.name, c.attributes);
    EXPECT_EQ(search_all("*.ds1", 0x16), all);
    // The archive bit in the mask doesn't admit "zeros.ds1", whose 0x22 also holds the hidden bit.
    // "ra.ds1" stays although read-only isn't in the mask.
    EXPECT_EQ(search_all("*.ds1", 0x20), (Found{{"ra.ds1", host::kReadOnly | host::kArchive},
                                                {"bad.ds1", 0},
                                                {"bad2.ds1", 0},
                                                {"bad3.ds1", 0},
                                                {"empty.ds1", 0},
                                                {"big.ds1", 0}}));
    // "?" stands for one character, so "hs.ds1" fails the pattern; "s.ds1" fits it but is a system
    // file, which this mask leaves out.
    EXPECT_EQ(search_all("?.ds1", host::kHidden), (Found{{"h.ds1", host::kHidden}}));
}

TEST_F(Search, SearchesKeepTheirOwnStateAcrossOthersAndChangesOfDirectory) {
    for (const char* name : {"one/1.ds1", "one/2.ds1", "one/3.ds1", "two/4.ds1", "two/5.ds1"})
        tmp_.write(name, "");
    start_in(base_);
    host::DirSearch first, second;
    host::DirEntry entry;
    std::vector<std::string> ones, twos;

    ASSERT_TRUE(host::change_directory("one"));
    // The relative pattern is bound to the current directory, "one", at this call; the later
    // changes of directory must not move the search.
    ASSERT_TRUE(first.first("*.ds1", 0, entry));
    ones.emplace_back(entry.view());
    ASSERT_TRUE(host::change_directory("..\\two"));
    ASSERT_TRUE(second.first("*.ds1", 0, entry));
    twos.emplace_back(entry.view());
    ASSERT_TRUE(host::change_directory("\\"));
    // The searches take turns until both are done. The flags keep next() from being called on a
    // finished one: "two" runs out in the second round, "one" in the third.
    for (bool more_one = true, more_two = true; more_one || more_two;) {
        if (more_one && (more_one = first.next(entry)))
            ones.emplace_back(entry.view());
        if (more_two && (more_two = second.next(entry)))
            twos.emplace_back(entry.view());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(ones.begin(), ones.end());
    std::sort(twos.begin(), twos.end());
    EXPECT_EQ(ones, (std::vector<std::string>{"1.ds1", "2.ds1", "3.ds1"}));
    EXPECT_EQ(twos, (std::vector<std::string>{"4.ds1", "5.ds1"}));
    // A finished search keeps answering false when asked again.
    EXPECT_FALSE(first.next(entry));
}

// A search reads each entry's attributes in its own directory, whichever directory is current
// meanwhile: here a sibling holding the same names with other hidden ones, and the search's
// directory again, entered anew.
TEST_F(Search, AttributesComeFromTheSearchedDirectoryWhateverIsCurrent) {
    // The hidden flags in "two" are the reverse of those in "one". Attributes read from the wrong
    // folder would therefore let b or d through, or lose a or c.
    const std::pair<const char*, bool> files[] = {
        {"one/a.ds1", false}, {"one/b.ds1", true},  {"one/c.ds1", false}, {"one/d.ds1", true},
        {"two/a.ds1", true},  {"two/b.ds1", false}, {"two/c.ds1", true},  {"two/d.ds1", false},
    };
    for (const auto& [name, hidden] : files) {
        const fs::path path = tmp_.write(name, "");
        if (hidden)
            SET_DOS_ATTRIBUTES_OR_SKIP(path, "0x2");
    }
    start_in(base_);
    ASSERT_TRUE(host::change_directory("one"));
    host::DirSearch search;
    host::DirEntry entry;
    std::vector<std::string> found;
    const char* elsewhere[] = {"..\\two", "..\\one", "\\two", "\\one", "..\\two"};
    std::size_t turn = 0;
    for (bool more = search.first("*.ds1", 0, entry); more; more = search.next(entry)) {
        found.emplace_back(entry.view());
        // The move comes after each find, so every next() runs with another directory current than
        // the call before it. The remainder keeps the index in range if more entries than expected
        // turn up.
        ASSERT_TRUE(host::change_directory(elsewhere[turn++ % std::size(elsewhere)]));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.ds1", "c.ds1"}));
}

TEST_F(Search, EverySearchReleasesItsStream) {
    tmp_.write("a.ds1", "");
    tmp_.write("b.ds1", "");
    start_in(base_);
    // Counted after the host layer has started, so that descriptors it may hold are part of the
    // baseline.
    const std::size_t before = open_descriptors();
    host::DirEntry entry;
    {
        host::DirSearch abandoned;
        ASSERT_TRUE(abandoned.first("*.ds1", 0, entry));
        // A search under way holds exactly one descriptor; leaving the block destroys the object
        // before its end is reached, and that must give it back.
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_EQ(open_descriptors(), before);

    host::DirSearch finished;
    ASSERT_TRUE(finished.first("*.ds1", 0, entry));
    ASSERT_TRUE(finished.next(entry));
    // Reaching the end releases the stream at once, while the object is still alive.
    EXPECT_FALSE(finished.next(entry));
    EXPECT_EQ(open_descriptors(), before);

    // Starting again releases the stream of the search before it.
    ASSERT_TRUE(finished.first("*.ds1", 0, entry));
    ASSERT_TRUE(finished.first("*.ds1", 0, entry));
    EXPECT_EQ(open_descriptors(), before + 1);
    // A start that finds nothing also gives up the stream of the search it replaces, and keeps
    // none of its own.
    EXPECT_FALSE(finished.first("none", 0, entry));
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
} // namespace host_tests
