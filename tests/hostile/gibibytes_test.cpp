// ds1dump's report of gigabytes: the one run of the suite that takes seconds, labelled "slow"
// so that a quick run can leave it out (ctest -LE slow).
#include "hostile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using hostile::banner;
using hostile::kObjectsHead;
using hostile::object_rows;
using scan_test::repeat;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::run;
using testing_support::TempDir;

// ds1dump of a sparse file whose first layer, 2 GiB of zeros, ends past 2 GiB: the report
// prints every one of its 2^29 cells (4.8 GB of text, counted as it passes, only its end kept)
// and shows the object offset behind it in full, 80000020, never wrapped to 32 bits.
TEST(HostileReports, ObjectOffsetPastTwoGibibytes) {
    if (testing_support::under_emulator())
        GTEST_SKIP() << "gigabytes through wine's pipes take too long";
    constexpr std::int64_t kCells = std::int64_t{1} << 29;
    TempDir dir;
    const auto path = dir.write("m.ds1", Ds1Bytes().fields({7, 32767, 16383, 0, 0, 0, 0, 0}));
    const std::string count = Ds1Bytes().field(3);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const bool made = ::pwrite(fd, count.data(), count.size(), 32 + 4 * kCells) == 4;
    ::close(fd);
    if (!made)
        GTEST_SKIP() << "the file system refuses a sparse file of 2 GiB";

    const auto r = run(DS1DUMP, {"m.ds1"},
                       {.cwd = dir.path().string(),
                        .max_capture = 1u << 20,
                        .keep_tail = true,
                        .timeout_seconds = 600});
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, crlf("checking for layer 0\n"));
    const std::string head =
        crlf(banner("m.ds1") + "x1     = 7\nwidth  = 32767 (+1 = 32768)\n"
                               "height = 16383 (+1 = 16384)\nact    = 0 ( = acte 1)\n"
                               "x2     = 0\nfiles  = 0\nx3     = 0\nx4     = 0\n\n"
                               "layer 0 (offset 00000020)\n");
    const std::string row = repeat(" 00000000", 32768) + "\r\n";
    const std::string tail = crlf("\nobjects (80000020) = 3 (some objets)\n" + kObjectsHead +
                                  object_rows(0, 23, "00000000") + "\n\n");
    EXPECT_EQ(r.out_bytes, head.size() + 16384 * row.size() + tail.size());
    const std::string end = row + row + tail;
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_TRUE(r.out.compare(r.out.size() - end.size(), end.size(), end) == 0)
        << "the report ends with " << r.out.substr(r.out.size() - tail.size());
}

} // namespace
