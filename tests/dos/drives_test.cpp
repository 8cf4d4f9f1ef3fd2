// The drive map, the current drive at start and changes of directory by the DOS rules, on
// real folders: the layer's own view (current_drive, current_directory) and the directory it
// holds, where names are opened, must agree after every change, and a failure must leave both
// untouched.
#include "dos_test.h"
#include "support/process.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <vector>

namespace dos_tests {
namespace {

namespace fs = std::filesystem;

// Drive C is the folder c, drive D the temporary folder itself, drive E the folder e; link
// (to a/b) and a/across (to e/x) lead elsewhere on drive D.
class Drives : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        tmp_.mkdir("a/b");
        tmp_.write("a/file", "x");
        tmp_.mkdir("c");
        tmp_.mkdir("e/x");
        fs::create_directory_symlink("a/b", base_ / "link");
        fs::create_directory_symlink("../e/x", base_ / "a/across");
        set_drive('C', base_ / "c");
        set_drive('D', base_);
        set_drive('E', base_ / "e");
    }
};

struct ChangeCase {
    std::vector<const char*> before;
    const char* path;
    bool ok;
    char drive;
    const char* directory;
    // The working directory expected afterwards, below the temporary folder.
    const char* host;
};

TEST_F(Drives, ChangeDirectoryFollowsTheDosRules) {
    const ChangeCase cases[] = {
        {{}, "a", true, 'D', "a", "a"},
        {{}, "a\\b", true, 'D', "a\\b", "a/b"},
        {{}, "a/b/", true, 'D', "a\\b", "a/b"},
        {{}, ".\\a\\.\\b\\..", true, 'D', "a", "a"},
        {{}, "nowhere\\..\\a", true, 'D', "a", "a"},
        {{"a\\b"}, "\\a", true, 'D', "a", "a"},
        {{"a\\b"}, "/", true, 'D', "", ""},
        {{"a"}, "..", true, 'D', "", ""},
        {{}, "..", false, 'D', "", ""},
        {{}, "d:..", false, 'D', "", ""},
        {{"a"}, "..\\..", false, 'D', "a", "a"},
        {{"a"}, "\\..", false, 'D', "a", "a"},
        // A directory entered through a symbolic link: ".." comes back to where it was.
        {{}, "link", true, 'D', "link", "a/b"},
        {{"link"}, "..", true, 'D', "", ""},
        {{"link"}, "..\\a", true, 'D', "a", "a"},
        {{}, "a\\across", true, 'D', "a\\across", "e/x"},
        {{"a\\across"}, "..", true, 'D', "a", "a"},
        {{"a\\across"}, "..\\b", true, 'D', "a\\b", "a/b"},
        {{}, "missing", false, 'D', "", ""},
        {{"a"}, "b\\missing", false, 'D', "a", "a"},
        {{}, "a\\file", false, 'D', "", ""},
        {{}, "", false, 'D', "", ""},
        // Drives: either case, alone or with a path; each keeps its own current directory.
        {{}, "e:", true, 'E', "", "e"},
        {{}, "E:", true, 'E', "", "e"},
        {{}, "e:x", true, 'E', "x", "e/x"},
        {{}, "E:\\x\\", true, 'E', "x", "e/x"},
        {{"e:x"}, "d:", true, 'D', "", ""},
        {{"a", "e:x"}, "d:", true, 'D', "a", "a"},
        {{"e:x", "d:a"}, "e:", true, 'E', "x", "e/x"},
        {{"e:x"}, "d:a", true, 'D', "a", "a"},
        {{"e:"}, "x", true, 'E', "x", "e/x"},
        {{"e:"}, "\\a", false, 'E', "", "e"},
        {{"e:x"}, "\\", true, 'E', "", "e"},
        {{}, "c:", true, 'C', "", "c"},
        {{"a"}, "c:\\", true, 'C', "", "c"},
        // A failed change on a named drive neither changes nor selects it.
        {{}, "e:nowhere", false, 'D', "", ""},
        {{"e:x", "d:"}, "e:..\\..", false, 'D', "", ""},
        {{"e:x", "d:"}, "e:", true, 'E', "x", "e/x"},
        // A drive that does not exist: alone it reports success and changes nothing.
        {{}, "q:", true, 'D', "", ""},
        {{"a"}, "Q:", true, 'D', "a", "a"},
        {{}, "1:", true, 'D', "", ""},
        {{}, "q:\\", false, 'D', "", ""},
        {{"a"}, "q:b", false, 'D', "a", "a"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(std::string("after ") + std::to_string(c.before.size()) + " steps: \"" +
                     c.path + "\"");
        start_in(base_);
        for (const char* step : c.before)
            ASSERT_TRUE(dos::change_directory(step)) << step;
        EXPECT_EQ(dos::change_directory(c.path), c.ok);
        EXPECT_EQ(dos_position::current_drive(), c.drive);
        EXPECT_EQ(dos_position::current_directory(), c.directory);
        EXPECT_TRUE(stands_in(at(c.host)));
    }
}

TEST_F(Drives, DirectoryThatCannotBeEnteredFailsAndChangesNothing) {
    tmp_.mkdir("a/closed/inner");
    fs::permissions(base_ / "a/closed", fs::perms::none);
    // Tells on standard error which expectation failed, so that it also serves in a child.
    const auto entering_fails = [this] {
        start_in(base_ / "a");
        bool ok = true;
        for (const char* path : {"closed", "closed\\inner", "e:\\..\\a\\closed", "d:\\a\\closed"})
            if (dos::change_directory(path)) {
                std::fprintf(stderr, "entered %s\n", path);
                ok = false;
            }
        if (dos_position::current_drive() != 'D' || dos_position::current_directory() != "a" ||
            !stands_in(at("a"))) {
            std::fprintf(stderr, "moved to %c: %s\n", dos_position::current_drive(),
                         dos_position::current_directory().c_str());
            ok = false;
        }
        return ok;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(entering_fails());
        return;
    }
    // Permissions do not bind the superuser: the check runs in a child as an ordinary user,
    // who must be able to reach the test's folder.
    constexpr uid_t kNobody = 65534;
    fs::permissions(base_,
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
    if (!testing_support::user_can_search(base_ / "a", kNobody, kNobody))
        GTEST_SKIP() << "user " << kNobody << " cannot reach " << base_.string()
                     << " (the temporary folder lies below a folder closed to others)";
    const auto as_nobody = [&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            std::_Exit(2);
        std::_Exit(entering_fails() ? 0 : 1);
    };
    EXPECT_EXIT(as_nobody(), ::testing::ExitedWithCode(0), "");
}

// A relative name opens what DOS would open: the file in the current drive's directory.
TEST_F(Drives, RelativeNamesOpenInTheCurrentDirectory) {
    tmp_.write("e/x/here.txt", "on e");
    tmp_.write("a/here.txt", "on d");
    start_in(base_);
    ASSERT_TRUE(dos::change_directory("a"));
    ASSERT_TRUE(dos::change_directory("e:x"));
    EXPECT_EQ(read_here("here.txt"), "on e");
    ASSERT_TRUE(dos::change_directory("d:"));
    EXPECT_EQ(read_here("here.txt"), "on d");
}

// Below the temporary folder: ab, abc, e/x, elink -> e, c, and a file.
class StartDrive : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        tmp_.mkdir("ab");
        tmp_.mkdir("abc");
        tmp_.mkdir("c");
        tmp_.mkdir("e/x");
        tmp_.write("file", "x");
        fs::create_directory_symlink("e", base_ / "elink");
    }
    // A host path as the stand-in drive shows it: below the host root, with backslashes.
    std::string below_host_root(const std::string& relative) const {
        std::string path = at(relative).substr(1);
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
};

struct StartCase {
    std::vector<std::pair<char, const char*>> drives;
    const char* start;
    char drive;
    // Whether the current drive's root is the host root, so that its directory is the whole
    // host path of the start folder.
    bool host_root;
    // The current directory, below the drive's root or else below the temporary folder.
    const char* directory;
};

TEST_F(StartDrive, TheLongestRootHoldingTheStartDirectoryIsCurrent) {
    const StartCase cases[] = {
        {{{'D', ""}, {'E', "e"}}, "e/x", 'E', false, "x"},
        {{{'D', ""}, {'E', "e"}}, "e", 'E', false, ""},
        {{{'D', ""}, {'E', "e"}}, "ab", 'D', false, "ab"},
        {{{'E', "e"}, {'D', ""}}, "elink/x", 'E', false, "x"},
        {{{'D', ""}, {'E', "elink"}}, "e/x", 'E', false, "x"},
        // Equal roots: the first letter.
        {{{'F', ""}, {'D', ""}}, "ab", 'D', false, "ab"},
        // A root holds only whole names: ab does not hold abc.
        {{{'D', "ab"}, {'C', "c"}}, "abc", '\0', true, "abc"},
        {{{'C', "c"}}, "", '\0', true, ""},
        // A variable naming no directory makes no drive.
        {{{'D', "missing"}, {'E', "file"}, {'C', "c"}}, "c", 'C', false, ""},
        {{{'C', "missing"}}, "ab", '\0', true, "ab"},
        // Drive C is the host root when its variable is unset.
        {{}, "ab", 'C', true, "ab"},
        {{{'D', "e"}}, "abc", 'C', true, "abc"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(std::string("start in ") + c.start);
        clear_drives();
        for (const auto& [letter, root] : c.drives)
            set_drive(letter, root[0] == '\0' ? base_ : base_ / root);
        start_in(at(c.start));
        EXPECT_EQ(dos_position::current_drive(), c.drive);
        EXPECT_EQ(dos_position::current_directory(),
                  c.host_root ? below_host_root(c.directory) : c.directory);
        EXPECT_TRUE(stands_in(at(c.start)));
    }
}

TEST_F(StartDrive, OtherDrivesStartAtTheirRoots) {
    set_drive('D', base_);
    set_drive('E', base_ / "e");
    start_in(base_ / "e/x");
    ASSERT_TRUE(dos::change_directory("d:"));
    EXPECT_EQ(dos_position::current_directory(), "");
    EXPECT_TRUE(stands_in(at("")));
    ASSERT_TRUE(dos::change_directory("c:"));
    EXPECT_EQ(dos_position::current_drive(), 'C');
    EXPECT_EQ(dos_position::current_directory(), "");
    EXPECT_TRUE(stands_in("/"));
    ASSERT_TRUE(dos::change_directory("e:"));
    EXPECT_EQ(dos_position::current_directory(), "x");
    EXPECT_TRUE(stands_in(at("e/x")));
}

// The stand-in drive has the host root for its root and no letter to come back by.
TEST_F(StartDrive, StandInDriveWalksFromTheHostRoot) {
    set_drive('C', base_ / "c");
    start_in(base_ / "abc");
    ASSERT_EQ(dos_position::current_drive(), '\0');
    EXPECT_TRUE(dos::change_directory(".."));
    EXPECT_EQ(dos_position::current_directory(), below_host_root(""));
    EXPECT_TRUE(stands_in(at("")));
    EXPECT_TRUE(dos::change_directory("ab"));
    EXPECT_TRUE(stands_in(at("ab")));
    EXPECT_TRUE(dos::change_directory("\\"));
    EXPECT_EQ(dos_position::current_directory(), "");
    EXPECT_TRUE(stands_in("/"));
    EXPECT_FALSE(dos::change_directory(".."));
    EXPECT_TRUE(dos::change_directory("c:"));
    EXPECT_EQ(dos_position::current_drive(), 'C');
    EXPECT_TRUE(stands_in(at("c")));
}

// A chain of directories whose path passes what one host call accepts (4096 bytes).
class LongChain : public HostTest {
protected:
    static constexpr int kLevels = 40;
    void SetUp() override {
        HostTest::SetUp();
        fs::current_path(base_);
        for (int i = 0; i < kLevels; ++i) {
            const std::string name = name_of(i);
            ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
            ASSERT_EQ(::chdir(name.c_str()), 0);
        }
        std::ofstream("deep.txt") << "bottom";
        set_drive('D', base_);
    }
    static std::string name_of(int level) {
        return std::to_string(100 + level) + std::string(117, 'n');
    }
};

TEST_F(LongChain, IsEnteredAndLeftLevelByLevelAndInOneStep) {
    start_in(base_);
    std::string expected;
    for (int i = 0; i < kLevels; ++i) {
        ASSERT_TRUE(dos::change_directory(name_of(i))) << i;
        if (i != 0)
            expected += '\\';
        expected += name_of(i);
    }
    ASSERT_GT(expected.size(), 4096u);
    EXPECT_EQ(dos_position::current_directory(), expected);
    EXPECT_EQ(read_here("deep.txt"), "bottom");
    dos::DirEntry entry;
    dos::DirSearch search;
    ASSERT_TRUE(search.first("*.txt", 0, entry));
    EXPECT_EQ(entry.view(), "deep.txt");

    for (int i = 0; i < kLevels; ++i)
        ASSERT_TRUE(dos::change_directory("..")) << i;
    EXPECT_FALSE(dos::change_directory(".."));
    EXPECT_EQ(dos_position::current_directory(), "");
    EXPECT_TRUE(stands_in(at("")));

    ASSERT_TRUE(dos::change_directory("d:\\" + expected));
    EXPECT_EQ(dos_position::current_directory(), expected);
    EXPECT_EQ(read_here("deep.txt"), "bottom");
    ASSERT_TRUE(dos::change_directory("\\"));
    EXPECT_TRUE(stands_in(at("")));
}

TEST_F(Drives, DirectoryAlreadyOnThePathIsNotEnteredAgain) {
    tmp_.mkdir("p/r");
    tmp_.mkdir("elsewhere");
    fs::create_directory_symlink("../p", base_ / "p/q");
    fs::create_directory_symlink(base_, base_ / "p/up");
    fs::create_directory_symlink("..", base_ / "p/r/s");
    fs::create_directory_symlink("../elsewhere", base_ / "p/side");
    start_in(base_);
    EXPECT_FALSE(dos::change_directory("p\\q"));
    EXPECT_FALSE(dos::change_directory("p\\up"));
    EXPECT_FALSE(dos::change_directory("p\\r\\s"));
    EXPECT_EQ(dos_position::current_directory(), "");
    EXPECT_TRUE(stands_in(at("")));
    ASSERT_TRUE(dos::change_directory("p\\r"));
    EXPECT_FALSE(dos::change_directory("s"));
    EXPECT_FALSE(dos::change_directory("..\\q"));
    EXPECT_EQ(dos_position::current_directory(), "p\\r");
    EXPECT_TRUE(stands_in(at("p/r")));
    // A link to a directory off the path is entered as usual.
    EXPECT_TRUE(dos::change_directory("..\\side"));
    EXPECT_EQ(dos_position::current_directory(), "p\\side");
    EXPECT_TRUE(stands_in(at("elsewhere")));
}

} // namespace
} // namespace dos_tests
