// Output files: written under a temporary name beside the final one, which they get only when
// committed; a discarded or failed file leaves nothing behind.
#include "host/streams.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

// The names in dir that files of the final name p.png are written under meanwhile: "p.png.",
// then what tells them apart, then ".tmp".
std::set<std::string> temporary_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const std::string& name : names_in(dir))
        if (name.starts_with("p.png.") && name.ends_with(".tmp"))
            names.insert(name);
    return names;
}

bool write_text(host::OutputFile& file, const std::string& text, const char*& reason) {
    return file.write(reinterpret_cast<const unsigned char*>(text.data()), text.size(), reason);
}

TEST(OutputFile, CommitReplacesTheFinalNameOnlyWhenWhole) {
    TempDir dir;
    const fs::path final_name = dir.write("p.png", "old");
    host::OutputFile file;
    const char* reason = nullptr;
    ASSERT_TRUE(file.create(final_name.string(), reason)) << reason;
    ASSERT_TRUE(write_text(file, "new ", reason));
    ASSERT_TRUE(write_text(file, "picture", reason));
    // Meanwhile the final name still holds the old file, and the new one sits beside it.
    EXPECT_EQ(read_file(final_name), "old");
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    EXPECT_EQ(temporary_names(dir.path()).size(), 1u);
    ASSERT_TRUE(file.commit(reason)) << reason;
    EXPECT_EQ(read_file(final_name), "new picture");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.png"});
}

TEST(OutputFile, DiscardedAndAbandonedFilesLeaveNothing) {
    TempDir dir;
    const char* reason = nullptr;
    {
        host::OutputFile file;
        ASSERT_TRUE(file.create((dir.path() / "a.png").string(), reason));
        ASSERT_TRUE(write_text(file, "part", reason));
        file.discard();
        EXPECT_TRUE(names_in(dir.path()).empty());
        EXPECT_FALSE(file.commit(reason));
    }
    {
        host::OutputFile file;
        ASSERT_TRUE(file.create((dir.path() / "b.png").string(), reason));
        ASSERT_TRUE(write_text(file, "part", reason));
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(OutputFile, TwoFilesOfOneNameAtOnceGetTheirOwnTemporaryNames) {
    TempDir dir;
    const std::string final_name = (dir.path() / "p.png").string();
    host::OutputFile one, other;
    const char* reason = nullptr;
    ASSERT_TRUE(one.create(final_name, reason));
    ASSERT_TRUE(other.create(final_name, reason));
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    EXPECT_EQ(temporary_names(dir.path()).size(), 2u);
    ASSERT_TRUE(write_text(one, "one", reason));
    ASSERT_TRUE(write_text(other, "other", reason));
    ASSERT_TRUE(one.commit(reason));
    ASSERT_TRUE(other.commit(reason));
    EXPECT_EQ(read_file(final_name), "other");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.png"});
}

TEST(OutputFile, AFileThatCannotBeCreatedSaysWhy) {
    TempDir dir;
    host::OutputFile file;
    const char* reason = nullptr;
    EXPECT_FALSE(file.create((dir.path() / "missing" / "p.png").string(), reason));
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, "No such file or directory");
    EXPECT_FALSE(write_text(file, "x", reason));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(OutputFile, ARenameThatFailsRemovesTheTemporaryFile) {
    TempDir dir;
    // A folder with files in it cannot be replaced by a file.
    dir.write("p.png/inside", "x");
    host::OutputFile file;
    const char* reason = nullptr;
    ASSERT_TRUE(file.create((dir.path() / "p.png").string(), reason));
    ASSERT_TRUE(write_text(file, "picture", reason));
    EXPECT_FALSE(file.commit(reason));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.png"});
    EXPECT_TRUE(fs::is_directory(dir.path() / "p.png"));
}

} // namespace
