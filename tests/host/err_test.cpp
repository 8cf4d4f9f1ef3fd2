// Standard error: a message given in pieces goes out as their text with each line feed as CR LF,
// whatever its length; a failed write of a tool's result is told in one line and ends the run.
#include "host/streams.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using testing_support::read_file;
using testing_support::TempDir;

// What host::err writes while standard error is the file `path`.
template <class Write> std::string written_to_stderr(const std::string& path, Write&& write) {
    const int saved = ::dup(2);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    write();
    ::dup2(saved, 2);
    ::close(saved);
    return read_file(path);
}

TEST(StandardError, PiecesGoOutAsTheirTextWithCrLf) {
    TempDir dir;
    const std::string path = (dir.path() / "err.txt").string();
    // Pieces around the translation buffer's 1024 bytes, with line feeds on both sides of it.
    const std::string long_piece = std::string(1021, 'a') + "\n\nb";
    const std::string got = written_to_stderr(path, [&] {
        host::err({"checking ", long_piece, "", "\n", "end"});
    });
    EXPECT_EQ(got, "checking " + std::string(1021, 'a') + "\r\n\r\nb\r\nend");
    EXPECT_EQ(written_to_stderr(path, [] { host::err({}); }), "");
}

TEST(StandardError, AFailedWriteIsToldInOneLineAndEndsTheRun) {
    EXPECT_EXIT(host::exit_on_write_failure("tool: can't write x",
                                            {host::ErrorKind::broken_pipe, "Broken pipe"}, 3),
                testing::ExitedWithCode(3), "^tool: can't write x: Broken pipe\r\n$");
    EXPECT_EXIT(host::exit_on_write_failure("tool: can't write y", host::Error{}, 2),
                testing::ExitedWithCode(2), "^tool: can't write y: write error\r\n$");
}

} // namespace
