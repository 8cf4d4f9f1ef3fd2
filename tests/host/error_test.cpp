// The errors that the host hands out: the kind that code decides by, beside the words that
// users see, for what the tools meet most: a missing name, a name through a file, something
// that is no regular file, a name longer than the file system takes.
#include "host/folder.h"
#include "host/input.h"
#include "host/output.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

using testing_support::TempDir;

TEST(HostError, EachFailureHasItsKindBesideTheHostsWords) {
    TempDir dir;
    dir.write("file.ds1", "x");
    dir.mkdir("folder");
    // A plain open of a FIFO for reading waits for a writer, and none ever comes here, so this
    // case also needs an open that returns without one.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    // Each name is tried twice, once as an input file and once as a folder. The kind `none` stands
    // for success and goes with an empty text.
    struct Case {
        const char* name;
        host::ErrorKind input;
        const char* input_text;
        host::ErrorKind folder;
        const char* folder_text;
    };
    const Case cases[] = {
        {"missing.ds1", host::ErrorKind::not_found, "No such file or directory",
         host::ErrorKind::not_found, "No such file or directory"},
        {"file.ds1/inside", host::ErrorKind::not_a_directory, "Not a directory",
         host::ErrorKind::not_a_directory, "Not a directory"},
        {"file.ds1", host::ErrorKind::none, "", host::ErrorKind::not_a_directory,
         "Not a directory"},
        {"folder", host::ErrorKind::not_regular, "not a regular file", host::ErrorKind::none, ""},
        {"fifo", host::ErrorKind::not_regular, "not a regular file",
         host::ErrorKind::not_a_directory, "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        host::InputFile file;
        // The expected result follows from the kind: "folder" expects not_regular, so its open as
        // an input must return false, while "file.ds1" expects none and must return true.
        EXPECT_EQ(file.open(path.c_str()), c.input == host::ErrorKind::none);
        EXPECT_EQ(file.problem().kind, c.input);
        EXPECT_STREQ(file.problem().text, c.input_text);
        host::Folder folder;
        // The input file keeps its error and shows it through problem(); the folder hands its
        // error out through this argument.
        host::Error reason;
        EXPECT_EQ(folder.open(path.c_str(), reason), c.folder == host::ErrorKind::none);
        EXPECT_EQ(reason.kind, c.folder);
        EXPECT_STREQ(reason.text, c.folder_text);
    }
}

TEST(HostError, ANameThatCannotBeTakenSaysWhy) {
    TempDir dir;
    host::Folder folder;
    host::Error reason;
    ASSERT_TRUE(folder.open(dir.path().string().c_str(), reason)) << reason.text;
    // One byte more than the 255 that common Linux file systems allow in a name.
    EXPECT_FALSE(host::can_take_name(folder, std::string(256, 'n'), reason));
    EXPECT_EQ(reason.kind, host::ErrorKind::too_long);
    EXPECT_STREQ(reason.text, "File name too long");
    // Cleared so that too_long from the call above can't be taken for the outcome of the next one.
    reason = {};
    EXPECT_TRUE(host::can_take_name(folder, "folder", reason));
    EXPECT_EQ(reason.kind, host::ErrorKind::none);
    dir.mkdir("folder");
    // The same name was accepted a moment ago: the answer depends on what stands in the folder at
    // the time of the call, even though the folder was opened before this entry existed.
    EXPECT_FALSE(host::can_take_name(folder, "folder", reason));
    EXPECT_EQ(reason.kind, host::ErrorKind::not_regular);
    EXPECT_STREQ(reason.text, "not a regular file");
}

} // namespace
