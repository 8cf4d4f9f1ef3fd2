// Output files: nameless while written where the host allows it, else under a short temporary
// name beside the final one; the final name only when committed, replacing what stood there;
// a discarded or failed file leaves nothing behind. Each test runs both ways.
#include "host/output.h"
#include "host/streams.h"
#include "host/test_calls.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;

bool write_text(host::OutputFile& file, const std::string& text, host::Error& reason) {
    return file.write(reinterpret_cast<const unsigned char*>(text.data()), text.size(), reason);
}

// Runs each case with files without a name (where the file system has them) and with named
// temporaries.
class OutputFile : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { host_calls::refuse_unnamed_files(GetParam()); }
    void TearDown() override { host_calls::refuse_unnamed_files(false); }
    // Whether the files of this case have a temporary name while written in dir: always when
    // they are made named, and where the file system has no nameless files.
    bool named(const fs::path& dir) const {
        if (GetParam())
            return true;
#if defined(O_TMPFILE)
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
#endif
        return true;
    }
};

INSTANTIATE_TEST_SUITE_P(Ways, OutputFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& way) {
                             return way.param ? "NamedTemporary" : "Nameless";
                         });

// The names in dir other than the final ones: the temporaries. Each is hidden and no longer
// than the final name, so that any name the host accepts can be written.
std::set<std::string> temporaries(const fs::path& dir, const std::string& final_name) {
    std::set<std::string> found;
    for (const std::string& name : names_in(dir))
        if (name != final_name) {
            EXPECT_EQ(name[0], '.') << name;
            EXPECT_LE(name.size(), std::max<std::size_t>(final_name.size(), 3)) << name;
            found.insert(name);
        }
    return found;
}

// A file is made, named and removed in the folder it was created in, held open: a folder moved
// away while the file is written takes the file with it, whether it was given held or by a
// path, and nothing appears at the old path, though a new folder stands there.
TEST_P(OutputFile, TheFolderIsHeldFromCreateToWithdraw) {
    TempDir dir;
    for (const bool by_path : {false, true}) {
        SCOPED_TRACE(by_path ? "by path" : "in a held folder");
        dir.mkdir("out");
        host::Folder folder;
        host::Error reason;
        ASSERT_TRUE(folder.open((dir.path() / "out").string().c_str(), reason)) << reason.text;
        host::OutputFile file;
        ASSERT_TRUE(by_path ? file.create((dir.path() / "out" / "p.png").string(), reason)
                            : file.create(folder, "p.png", reason))
            << reason.text;
        fs::rename(dir.path() / "out", dir.path() / "moved");
        dir.mkdir("out");
        ASSERT_TRUE(write_text(file, "new", reason)) << reason.text;
        ASSERT_TRUE(file.commit(reason)) << reason.text;
        EXPECT_EQ(read_file(dir.path() / "moved" / "p.png"), "new");
        EXPECT_EQ(names_in(dir.path() / "out"), std::set<std::string>{});
        dir.write("out/p.png", "another");
        EXPECT_TRUE(file.withdraw());
        EXPECT_EQ(names_in(dir.path() / "moved"), std::set<std::string>{});
        EXPECT_EQ(read_file(dir.path() / "out" / "p.png"), "another");
        fs::remove_all(dir.path() / "out");
        fs::remove_all(dir.path() / "moved");
    }
}

TEST_P(OutputFile, CommitReplacesTheFinalNameOnlyWhenWhole) {
    TempDir dir;
    const fs::path final_name = dir.write("p.png", "old");
    host::OutputFile file;
    host::Error reason;
    ASSERT_TRUE(file.create(final_name.string(), reason)) << reason.text;
    ASSERT_TRUE(write_text(file, "new ", reason));
    ASSERT_TRUE(write_text(file, "picture", reason));
    // Meanwhile the final name still holds the old file; a named temporary sits beside it.
    EXPECT_EQ(read_file(final_name), "old");
    EXPECT_EQ(temporaries(dir.path(), "p.png").size(), named(dir.path()) ? 1u : 0u);
    ASSERT_TRUE(file.commit(reason)) << reason.text;
    EXPECT_EQ(read_file(final_name), "new picture");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.png"});
}

TEST_P(OutputFile, TheLongestNameIsWritten) {
    TempDir dir;
    const std::string longest = std::string(251, 'n') + ".png";
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        host::OutputFile file;
        host::Error reason;
        ASSERT_TRUE(file.create((dir.path() / longest).string(), reason)) << reason.text;
        ASSERT_TRUE(write_text(file, replacing ? "second" : "first", reason));
        ASSERT_TRUE(file.commit(reason)) << reason.text;
        EXPECT_EQ(read_file(dir.path() / longest), replacing ? "second" : "first");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{longest});
    }
}

TEST_P(OutputFile, DiscardedAndAbandonedFilesLeaveNothing) {
    TempDir dir;
    host::Error reason;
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

TEST_P(OutputFile, TwoFilesOfOneNameAtOnceAreEachWhole) {
    TempDir dir;
    const std::string final_name = (dir.path() / "p.png").string();
    host::OutputFile one, other;
    host::Error reason;
    ASSERT_TRUE(one.create(final_name, reason));
    ASSERT_TRUE(other.create(final_name, reason));
    EXPECT_EQ(temporaries(dir.path(), "p.png").size(), named(dir.path()) ? 2u : 0u);
    ASSERT_TRUE(write_text(one, "one", reason));
    ASSERT_TRUE(write_text(other, "other", reason));
    ASSERT_TRUE(one.commit(reason));
    EXPECT_EQ(read_file(final_name), "one");
    ASSERT_TRUE(other.commit(reason));
    EXPECT_EQ(read_file(final_name), "other");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.png"});
}

TEST_P(OutputFile, AFileThatCannotBeCreatedSaysWhy) {
    TempDir dir;
    host::OutputFile file;
    host::Error reason;
    EXPECT_FALSE(file.create((dir.path() / "missing" / "p.png").string(), reason));
    EXPECT_EQ(reason.kind, host::ErrorKind::not_found);
    EXPECT_STREQ(reason.text, "No such file or directory");
    EXPECT_FALSE(write_text(file, "x", reason));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Only a regular file or a symbolic link is replaced: a device, a FIFO or a folder at the name
// is refused at once (as root, renaming over /dev/null would replace the device itself); a
// link is replaced, not what it points to.
TEST_P(OutputFile, WhatIsNoRegularFileIsNeverReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.png").c_str(), 0644), 0);
    dir.mkdir("folder.png");
    for (const char* name : {"fifo.png", "folder.png"}) {
        SCOPED_TRACE(name);
        host::OutputFile file;
        host::Error reason;
        EXPECT_FALSE(file.create((dir.path() / name).string(), reason));
        EXPECT_EQ(reason.kind, host::ErrorKind::not_regular);
        EXPECT_STREQ(reason.text, "not a regular file");
    }
    EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo.png"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.png"));
    fs::create_symlink("fifo.png", dir.path() / "link.png");
    host::OutputFile file;
    host::Error reason;
    ASSERT_TRUE(file.create((dir.path() / "link.png").string(), reason)) << reason.text;
    ASSERT_TRUE(write_text(file, "picture", reason));
    ASSERT_TRUE(file.commit(reason)) << reason.text;
    EXPECT_FALSE(fs::is_symlink(dir.path() / "link.png"));
    EXPECT_EQ(read_file(dir.path() / "link.png"), "picture");
    EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo.png"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"fifo.png", "folder.png", "link.png"}));
}

TEST_P(OutputFile, ARenameThatFailsRemovesTheTemporaryFile) {
    TempDir dir;
    host::OutputFile file;
    host::Error reason;
    ASSERT_TRUE(file.create((dir.path() / "p.png").string(), reason));
    ASSERT_TRUE(write_text(file, "picture", reason));
    // A folder made at the name meanwhile is not replaced by the file.
    dir.write("p.png/inside", "x");
    EXPECT_FALSE(file.commit(reason));
    EXPECT_EQ(reason.kind, host::ErrorKind::not_regular);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"p.png"});
    EXPECT_TRUE(fs::is_directory(dir.path() / "p.png"));
}

// Named temporaries, two at once, and an end of the run before either is committed: by each
// signal that ends a process and can be caught, raised at once after the files were made (the
// guard is in place before they exist), or by exit_now(). Nothing is left, and the signal still
// ends the run.
TEST(OutputFileEnd, AnEarlyEndRemovesEveryTemporary) {
    const int ends[] = {0, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                        SIGXCPU, SIGVTALRM, SIGPROF};
    for (const int signal_number : ends) {
        SCOPED_TRACE(signal_number == 0 ? "exit_now" : ::strsignal(signal_number));
        TempDir dir;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const struct rlimit no_core = {0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            host_calls::refuse_unnamed_files(true);
            host::OutputFile one, other;
            host::Error reason;
            if (!one.create((dir.path() / "one.png").string(), reason) ||
                !other.create((dir.path() / "other.png").string(), reason) ||
                !write_text(one, "part", reason) || names_in(dir.path()).size() != 2)
                ::_exit(99);
            if (signal_number == 0)
                host::exit_now(7);
            ::raise(signal_number);
            ::_exit(98);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (signal_number == 0)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

} // namespace
