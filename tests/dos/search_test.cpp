// Directory searches on real folders: which entries each mask lets through and with which
// attributes, with entry kinds from the listing and with every kind asked of stat, searches for
// directories only, searches that stay put while others run and the directory changes, the
// release of every search's stream, and the open of an entry replaced after it was listed.
#include "dos_test.h"

#include "host/test_calls.h"
#include "support/dos_attributes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace dos_tests {
namespace {

namespace fs = std::filesystem;

using Found = std::map<std::string, unsigned>;

Found search_all(const char* pattern, unsigned mask) {
    Found found;
    dos::DirSearch search;
    dos::DirEntry entry;
    for (bool more = search.first(pattern, mask, entry); more; more = search.next(entry)) {
        EXPECT_EQ(entry.length, std::strlen(entry.name));
        EXPECT_TRUE(found.emplace(std::string(entry.view()), entry.attributes).second)
            << "twice: " << entry.name;
    }
    return found;
}

std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every entry of a search in the order it came, with its attributes.
using Listing = std::vector<std::pair<std::string, unsigned>>;

Listing list(bool directories_only, const char* pattern, unsigned mask) {
    Listing found;
    dos::DirSearch search;
    dos::DirEntry entry;
    bool more = directories_only ? search.first_directory(pattern, mask, entry)
                                 : search.first(pattern, mask, entry);
    for (; more; more = search.next(entry))
        found.emplace_back(std::string(entry.view()), entry.attributes);
    return found;
}

class Search : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        set_drive('D', base_);
    }
    void TearDown() override {
        host_calls::ignore_listed_kinds(false);
        HostTest::TearDown();
    }
};

// Each case runs twice: with the kinds that the listing gives, and with every kind asked of
// stat, as on a file system whose listing tells none.
class SearchByKind : public Search, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        Search::SetUp();
        host_calls::ignore_listed_kinds(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, SearchByKind, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                             return kind.param ? "AskedOfStat" : "FromTheListing";
                         });

// Entries of every kind: files, hidden names, directories, a FIFO and links to each.
void make_entries_of_each_kind(testing_support::TempDir& tmp, const fs::path& base) {
    tmp.write("plain.ds1", "");
    tmp.write(".hidden.ds1", "");
    tmp.mkdir("sub");
    tmp.mkdir("sub.ds1");
    tmp.mkdir(".hd");
    EXPECT_EQ(::mkfifo((base / "fifo").c_str(), 0644), 0);
    fs::create_symlink("nowhere", base / "dangling");
    fs::create_symlink("plain.ds1", base / "filelink");
    fs::create_symlink("fifo", base / "fifolink");
    fs::create_directory_symlink("sub", base / "dirlink");
}

// The entries of each kind, and more hidden or system by the extended attribute where the file
// system keeps one; says whether it does.
bool make_entries_of_every_kind(testing_support::TempDir& tmp, const fs::path& base) {
    make_entries_of_each_kind(tmp, base);
    tmp.write("xhidden.ds1", "");
    tmp.mkdir("xhd");
    tmp.mkdir("xsys");
    fs::create_directory_symlink("xhd", base / "xhdlink");
    for (const auto& [name, value] :
         {std::pair{"xhidden.ds1", "0x2"}, std::pair{"xhd", "0x12"}, std::pair{"xsys", "0x14"}})
        if (testing_support::set_dos_attributes(base / name, value) != 0)
            return false;
    return true;
}

TEST_P(SearchByKind, MasksAndAttributes) {
    const std::string longest(255, 'n');
    make_entries_of_each_kind(tmp_, base_);
    tmp_.write("x.ds1x", "");
    tmp_.write(longest, "");
    start_in(base_);

    const Found everything = {
        {"plain.ds1", 0},
        {"x.ds1x", 0},
        {".hidden.ds1", dos::kHidden},
        {longest, 0},
        {"filelink", 0},
        {"sub", dos::kDirectory},
        {"sub.ds1", dos::kDirectory},
        {".hd", dos::kDirectory | dos::kHidden},
        {"dirlink", dos::kDirectory},
        {"fifo", dos::kSystem},
        {"fifolink", dos::kSystem},
        {"dangling", dos::kSystem},
    };
    EXPECT_EQ(search_all("*.*", 0x16), everything);
    EXPECT_EQ(search_all("*", 0x16), everything);

    struct Case {
        const char* pattern;
        unsigned mask;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.*", 0, {"filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*", dos::kReadOnly | dos::kArchive, {"filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*", dos::kHidden, {".hidden.ds1", "filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*",
         dos::kSystem,
         {"dangling", "fifo", "fifolink", "filelink", longest, "plain.ds1", "x.ds1x"}},
        {"*.*",
         dos::kDirectory,
         {"dirlink", "filelink", longest, "plain.ds1", "sub", "sub.ds1", "x.ds1x"}},
        {"*.ds1", dos::kDirectory | 0x20, {"plain.ds1", "sub.ds1"}},
        {"*.DS1", dos::kHidden | dos::kDirectory, {".hidden.ds1", "plain.ds1", "sub.ds1"}},
        {"*.ds1x", 0, {"x.ds1x"}},
        {"?ub", dos::kDirectory, {"sub"}},
        {"nothing.*", 0x16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.mask));
        Found expected;
        for (const std::string& name : c.names)
            expected.emplace(name, everything.at(name));
        EXPECT_EQ(search_all(c.pattern, c.mask), expected);
    }

    // "." and ".." are not listed, even where every bit is in the mask.
    ASSERT_TRUE(dos::change_directory("sub"));
    EXPECT_EQ(search_all("*.*", 0x37), Found{});
}

// A search for directories only yields, in the same order, exactly the directories that the
// search of every entry with the directory bit added to its mask yields, attributes and all.
TEST_P(SearchByKind, DirectoriesOnlyAreTheMaskedSearchsDirectoriesInOrder) {
    const bool extended = make_entries_of_every_kind(tmp_, base_);
    for (int i = 0; i < 40; ++i) {
        tmp_.mkdir("many" + std::to_string(i));
        tmp_.write("file" + std::to_string(i) + ".ds1", "");
    }
    start_in(base_);
    const char* patterns[] = {"*.*", "*", "*.ds1", "?ub", "x*", "many1*", "nothing"};
    const unsigned masks[] = {0, dos::kHidden, dos::kSystem, dos::kDirectory, 0x16, 0x37};
    for (const char* pattern : patterns) {
        for (const unsigned mask : masks) {
            SCOPED_TRACE(std::string(pattern) + " mask " + std::to_string(mask));
            Listing expected;
            for (const auto& found : list(false, pattern, mask | dos::kDirectory))
                if (found.second & dos::kDirectory)
                    expected.push_back(found);
            EXPECT_EQ(list(true, pattern, mask), expected);
        }
    }
    // The kinds and attributes themselves, in a listing's own order.
    Found all;
    for (const auto& [name, attributes] : list(true, "*.*", 0x16))
        all.emplace(name, attributes);
    Found expected = {
        {"sub", dos::kDirectory},
        {"sub.ds1", dos::kDirectory},
        {".hd", dos::kDirectory | dos::kHidden},
        {"xhd", dos::kDirectory | (extended ? dos::kHidden : 0)},
        {"xsys", dos::kDirectory | (extended ? dos::kSystem : 0)},
        {"dirlink", dos::kDirectory},
        {"xhdlink", dos::kDirectory | (extended ? dos::kHidden : 0)},
    };
    for (int i = 0; i < 40; ++i)
        expected.emplace("many" + std::to_string(i), dos::kDirectory);
    EXPECT_EQ(all, expected);
    // Hidden and system directories only where the mask lets them through.
    EXPECT_EQ(list(true, "*.*", dos::kDirectory).size(), 40u + (extended ? 3u : 6u));
}

// A search reads the extended attribute of every entry it might hand on, and of nothing that
// the listing (or stat) and the name already shut out: files in a search for directories only,
// hidden names and entries that are neither files nor directories when the mask lacks the bit.
TEST_P(SearchByKind, AttributesAreReadOnlyForEntriesThatMayBeHandedOn) {
    if (!make_entries_of_every_kind(tmp_, base_))
        GTEST_SKIP() << "the file system keeps no extended attributes";
    for (int i = 0; i < 20; ++i)
        tmp_.write("file" + std::to_string(i) + ".ds1", "");
    start_in(base_);
    struct Case {
        bool directories_only;
        const char* pattern;
        unsigned mask;
        // The entries whose attribute is read; each one that is handed on among them.
        std::uint64_t reads;
        std::size_t handed_on;
    };
    const Case cases[] = {
        // sub, sub.ds1, dirlink; xhd, xsys and xhdlink shut out by their attribute.
        {true, "*.*", dos::kDirectory, 6, 3},
        // .hd as well.
        {true, "*.*", 0x16, 7, 7},
        {true, "x*", 0, 3, 0},
        // plain.ds1 and the 20 files; xhidden.ds1 shut out by its attribute.
        {false, "*.ds1", dos::kArchive, 22, 21},
        // ... and .hidden.ds1, xhidden.ds1 and sub.ds1 once their bits are in the mask.
        {false, "*.ds1", 0x32, 24, 24},
        // The regular files and filelink; no directory, FIFO or link to nothing.
        {false, "*.*", 0, 23, 22},
        // Every entry but . and .. when every bit is in the mask.
        {false, "*.*", 0x37, 34, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " mask " + std::to_string(c.mask) +
                     (c.directories_only ? " directories only" : ""));
        const std::uint64_t before = host_calls::attribute_reads();
        EXPECT_EQ(list(c.directories_only, c.pattern, c.mask).size(), c.handed_on);
        EXPECT_EQ(host_calls::attribute_reads() - before, c.reads);
    }
}

// The entry a search has just handed on as a regular file opens without being asked about
// again; whatever took its place since is refused all the same, and nothing blocks.
TEST_P(SearchByKind, AnEntryReplacedAfterItWasListedIsCheckedWhenOpened) {
    struct Case {
        const char* what;
        void (*replace)(const fs::path& path);
        bool opens;
        std::int64_t size;
    };
    const Case cases[] = {
        {"left as it was", [](const fs::path&) {}, true, 3},
        {"another regular file",
         [](const fs::path& p) {
             fs::remove(p);
             std::ofstream(p, std::ios::binary) << "12345";
         },
         true, 5},
        {"a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         },
         false, 0},
        {"a directory",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         false, 0},
        {"a link to a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo((p.parent_path() / "fifo").c_str(), 0644), 0);
             fs::create_symlink("fifo", p);
         },
         false, 0},
        {"nothing", [](const fs::path& p) { fs::remove(p); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = base_ / c.what;
        tmp_.write(fs::path(c.what) / "a.ds1", "abc");
        start_in(dir);
        dos::DirSearch search;
        dos::DirEntry entry;
        ASSERT_TRUE(search.first("*.ds1", 0, entry));
        EXPECT_EQ(entry.view(), "a.ds1");
        c.replace(dir / "a.ds1");
        host::InputFile file;
        EXPECT_EQ(file.open(entry.name), c.opens);
        if (c.opens) {
            EXPECT_EQ(file.size(), c.size);
            EXPECT_EQ(file.close(), 0);
        }
    }
}

// The entry handed on is known only in its own directory: the same name in another directory,
// entered since, is asked about as any name is.
TEST_F(Search, AnEntryListedElsewhereIsCheckedBeforeItOpens) {
    tmp_.write("one/a.ds1", "abc");
    tmp_.mkdir("two");
    ASSERT_EQ(::mkfifo((base_ / "two" / "a.ds1").c_str(), 0644), 0);
    start_in(base_ / "one");
    dos::DirSearch search;
    dos::DirEntry entry;
    ASSERT_TRUE(search.first("*.ds1", 0, entry));
    ASSERT_TRUE(dos::change_directory("..\\two"));
    host::InputFile file;
    EXPECT_FALSE(file.open(entry.name));
    ASSERT_TRUE(dos::change_directory("..\\one"));
    EXPECT_TRUE(file.open(entry.name));
    EXPECT_EQ(file.size(), 3);
    EXPECT_EQ(file.close(), 0);
}

// The attributes are the same however the host reads them: relative to the search's stream,
// or (on a kernel without getxattrat) through /proc.
TEST_F(Search, DosAttributesFromTheExtendedAttribute) {
    struct Case {
        const char* name;
        std::string value;
        unsigned attributes;
    };
    const Case cases[] = {
        {"h.ds1", "0x2", dos::kHidden},
        {"s.ds1", std::string("0x4\0\x05\x00\x12\x34", 7), dos::kSystem},
        {"hs.ds1", "0X06", dos::kHidden | dos::kSystem},
        {"ra.ds1", "0x21", dos::kReadOnly | dos::kArchive},
        {"zeros.ds1", "0x0000000022", dos::kHidden | dos::kArchive},
        {"bad.ds1", "x22", 0},
        {"bad2.ds1", "0x2z", 0},
        {"bad3.ds1", "0x22 ", 0},
        {"empty.ds1", "0x", 0},
        {"big.ds1", "0x123456789", 0},
        {"dir.ds1", "0x12", dos::kDirectory | dos::kHidden},
    };
    for (const Case& c : cases) {
        const fs::path path =
            c.attributes & dos::kDirectory ? tmp_.mkdir(c.name) : tmp_.write(c.name, "");
        SET_DOS_ATTRIBUTES_OR_SKIP(path, c.value);
    }
    start_in(base_);
    Found all;
    for (const Case& c : cases)
        all.emplace(c.name, c.attributes);
    for (const bool through_proc : {false, true}) {
        SCOPED_TRACE(through_proc ? "through /proc" : "relative to the stream");
        host_calls::refuse_relative_attributes(through_proc);
        EXPECT_EQ(search_all("*.ds1", 0x16), all);
        EXPECT_EQ(search_all("*.ds1", 0x20), (Found{{"ra.ds1", dos::kReadOnly | dos::kArchive},
                                                    {"bad.ds1", 0},
                                                    {"bad2.ds1", 0},
                                                    {"bad3.ds1", 0},
                                                    {"empty.ds1", 0},
                                                    {"big.ds1", 0}}));
        EXPECT_EQ(search_all("?.ds1", dos::kHidden), (Found{{"h.ds1", dos::kHidden}}));
    }
    host_calls::refuse_relative_attributes(false);
}

TEST_F(Search, SearchesKeepTheirOwnStateAcrossOthersAndChangesOfDirectory) {
    for (const char* name : {"one/1.ds1", "one/2.ds1", "one/3.ds1", "two/4.ds1", "two/5.ds1"})
        tmp_.write(name, "");
    start_in(base_);
    dos::DirSearch first, second;
    dos::DirEntry entry;
    std::vector<std::string> ones, twos;

    ASSERT_TRUE(dos::change_directory("one"));
    ASSERT_TRUE(first.first("*.ds1", 0, entry));
    ones.emplace_back(entry.view());
    ASSERT_TRUE(dos::change_directory("..\\two"));
    ASSERT_TRUE(second.first("*.ds1", 0, entry));
    twos.emplace_back(entry.view());
    ASSERT_TRUE(dos::change_directory("\\"));
    for (bool more_one = true, more_two = true; more_one || more_two;) {
        if (more_one && (more_one = first.next(entry)))
            ones.emplace_back(entry.view());
        if (more_two && (more_two = second.next(entry)))
            twos.emplace_back(entry.view());
    }
    std::sort(ones.begin(), ones.end());
    std::sort(twos.begin(), twos.end());
    EXPECT_EQ(ones, (std::vector<std::string>{"1.ds1", "2.ds1", "3.ds1"}));
    EXPECT_EQ(twos, (std::vector<std::string>{"4.ds1", "5.ds1"}));
    EXPECT_FALSE(first.next(entry));
}

// A search reads each entry's attributes in its own directory, whichever directory is current
// meanwhile: here a sibling holding the same names with other hidden ones, and the search's
// directory again, entered anew.
TEST_F(Search, AttributesComeFromTheSearchedDirectoryWhateverIsCurrent) {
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
    ASSERT_TRUE(dos::change_directory("one"));
    dos::DirSearch search;
    dos::DirEntry entry;
    std::vector<std::string> found;
    const char* elsewhere[] = {"..\\two", "..\\one", "\\two", "\\one", "..\\two"};
    std::size_t turn = 0;
    for (bool more = search.first("*.ds1", 0, entry); more; more = search.next(entry)) {
        found.emplace_back(entry.view());
        ASSERT_TRUE(dos::change_directory(elsewhere[turn++ % std::size(elsewhere)]));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.ds1", "c.ds1"}));
}

// Each search opens a stream of its own, and lets go of it when it is run to its end,
// abandoned, or started again; a search that stays open throughout keeps its own.
TEST_F(Search, EverySearchReleasesItsStream) {
    tmp_.write("a.ds1", "");
    tmp_.write("b.ds1", "");
    start_in(base_);
    dos::DirEntry entry;
    dos::DirSearch lister;
    ASSERT_TRUE(lister.first("*.ds1", 0, entry));
    const std::size_t before = open_descriptors();
    {
        dos::DirSearch abandoned;
        ASSERT_TRUE(abandoned.first("*.ds1", 0, entry));
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_EQ(open_descriptors(), before);

    dos::DirSearch finished;
    ASSERT_TRUE(finished.first("*.ds1", 0, entry));
    ASSERT_TRUE(finished.next(entry));
    EXPECT_FALSE(finished.next(entry));
    EXPECT_EQ(open_descriptors(), before);

    // Starting again releases the stream of the search before it.
    ASSERT_TRUE(finished.first("*.ds1", 0, entry));
    ASSERT_TRUE(finished.first("*.ds1", 0, entry));
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_FALSE(finished.first("none", 0, entry));
    EXPECT_EQ(open_descriptors(), before);
}

// Searches of one directory, at once and one after another, each yield the whole listing from
// a stream of its own; a search whose directory the walk has left meanwhile goes on to its
// end, and then nothing of either is left open.
TEST_F(Search, SearchesOfOneDirectoryEachListItWhole) {
    const std::vector<std::string> names = {"a.ds1", "b.ds1", "c.ds1", "d.ds1", "e.ds1"};
    for (const std::string& name : names)
        tmp_.write("one/" + name, "");
    start_in(base_);
    const std::size_t at_root = open_descriptors();
    ASSERT_TRUE(dos::change_directory("one"));
    const auto whole = [&names](std::vector<std::string> found) {
        std::sort(found.begin(), found.end());
        return found == names;
    };
    dos::DirEntry entry;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> first_found, second_found;
        dos::DirSearch first, second;
        ASSERT_TRUE(first.first("*.ds1", 0, entry));
        first_found.emplace_back(entry.view());
        ASSERT_TRUE(second.first("*.ds1", 0, entry));
        second_found.emplace_back(entry.view());
        while (first.next(entry))
            first_found.emplace_back(entry.view());
        while (second.next(entry))
            second_found.emplace_back(entry.view());
        EXPECT_TRUE(whole(first_found));
        EXPECT_TRUE(whole(second_found));
    }
    // Started, then left behind by the walk: the drives let go of the directory.
    for (const bool abandoned : {false, true}) {
        SCOPED_TRACE(abandoned ? "abandoned" : "run to its end");
        ASSERT_TRUE(dos::change_directory("\\one"));
        std::vector<std::string> found;
        {
            dos::DirSearch search;
            ASSERT_TRUE(search.first("*.ds1", 0, entry));
            found.emplace_back(entry.view());
            ASSERT_TRUE(dos::change_directory(".."));
            ASSERT_TRUE(search.next(entry));
            found.emplace_back(entry.view());
            if (!abandoned) {
                while (search.next(entry))
                    found.emplace_back(entry.view());
                EXPECT_TRUE(whole(found));
                EXPECT_EQ(open_descriptors(), at_root);
            }
        }
        EXPECT_EQ(open_descriptors(), at_root);
    }
}

} // namespace
} // namespace dos_tests
