// Files at the extremes, run through ds1dump and ds1scan: files of 1 to 3 bytes, counts of
// 2147483647 and -2147483648, a name of 4 MiB without its 0 byte, and sparse files of 5 GiB.
// ds1dump's whole reports of the small ones are cases of the report table
// (tests/dump/report_test.cpp); its report of gigabytes is in gibibytes_test.cpp.
#include "hostile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using hostile::banner;
using hostile::hex2;
using hostile::kObjectsHead;
using hostile::object_rows;
using hostile::report_of_ended_file;
using scan_test::Drives;
using scan_test::empty_cells;
using scan_test::expect_rows;
using scan_test::header_line;
using scan_test::repeat;
using scan_test::RowCase;
using testing_support::crlf;
using testing_support::Ds1Bytes;
using testing_support::run;
using testing_support::TempDir;

// Files of 1, 2 and 3 bytes: the bytes there become the low bytes of x1 and its high bytes
// stay 0; every other holder shows 0 and every offset is the file's size.
TEST(HostileRows, FilesOfOneToThreeBytes) {
    expect_rows({
        {"1 byte: x1 12, five layers", Ds1Bytes().raw("\x0C"),
         "\t12\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t0\t0\t5" + repeat("\t1", 5) +
             empty_cells(7) + "\t1\t0"},
        {"1 byte of 0x83: 131, not negative", Ds1Bytes().raw("\x83"),
         "\t131\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t0\t0\t1\t1" + empty_cells(11) + "\t1\t0"},
        {"2 bytes: x1 8, act shown, no x2, x3 or x4", Ds1Bytes().raw(std::string("\x08\0", 2)),
         "\t8\t1\t1\t1\t1\t\t0" + empty_cells(24) + "\t\t" + "\t6" + repeat("\t2", 6) +
             empty_cells(6) + "\t2\t0"},
        {"3 bytes of 0xFF: 16777215, not -1", Ds1Bytes().raw("\xFF\xFF\xFF"),
         "\t16777215\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t0\t0\t1\t3" + empty_cells(11) +
             "\t3\t0"},
    });
}

// Counts at both ends of the 32-bit range: num_layer reached through x2, x3 and x4 with
// wrapping, the object count, the name count, and columns, rows and act + 1 that wrap.
TEST(HostileRows, CountsAtTheEndsOfTheRange) {
    std::string objects;
    std::string object_cells;
    for (int j = 0; j < 182; ++j) {
        objects += Ds1Bytes().fields({j, j + 1, j + 2, j + 3, j + 4}).bytes();
        if (j < 181) {
            object_cells += '\t';
            object_cells += hex2(j);
            for (int k = 1; k < 5; ++k)
                object_cells.append(" - ").append(hex2(j + k));
        }
    }
    const std::string twelve_cells =
        Ds1Bytes().fields({101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112});
    const std::string twelve_offsets = "\t32\t36\t40\t44\t48\t52\t56\t60\t64\t68\t72\t76";
    expect_rows({
        {"x3 1073741823: num_layer 2147483647, twelve layers skipped",
         Ds1Bytes()
             .fields({7, 0, 0, 0, 0, 0})
             .fields({1073741823, 0})
             .raw(twelve_cells)
             .field(1)
             .fields({1, 2, 3, 4, 5}),
         "\t7\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t1073741823\t0\t2147483647" +
             twelve_offsets + "\t80\t1\t01 - 02 - 03 - 04 - 05"},
        {"x3 1073741824 and x4 -1: 2 x x3 wraps, num_layer -2147483648, no layer",
         Ds1Bytes().fields({7, 0, 0, 0, 0, 0}).fields({1073741824, -1}).field(0),
         "\t7\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t1073741824\t-1\t-2147483648" +
             empty_cells(12) + "\t32\t0"},
        {"x2 2147483647: the + 1 wraps, num_layer -2147483648, no layer",
         Ds1Bytes().fields({7, 0, 0, 0, 2147483647, 0}).fields({0, 0}).field(0),
         "\t7\t1\t1\t1\t1\t2147483647\t0" + empty_cells(24) + "\t0\t0\t-2147483648" +
             empty_cells(12) + "\t32\t0"},
        {"object count 2147483647: objects 0 to 180 shown, the 182nd not",
         Ds1Bytes().fields({3, -1, -1, 0}).field(2147483647).raw(objects),
         "\t3\t0\t0\t0\t\t\t0" + empty_cells(24) + "\t\t" + "\t6" + repeat("\t16", 6) +
             empty_cells(6) + "\t16\t2147483647" + object_cells},
        {"object count -2147483648: no object cell",
         Ds1Bytes().fields({3, -1, -1, 0}).field(-2147483648LL).fields({1, 2, 3, 4, 5}),
         "\t3\t0\t0\t0\t\t\t0" + empty_cells(24) + "\t\t" + "\t6" + repeat("\t16", 6) +
             empty_cells(6) + "\t16\t-2147483648"},
        {"files 2147483647 and two names before the end: the other cells empty",
         Ds1Bytes().fields({7, 0, 0, 0, 0, 2147483647}).name("ab").name("cd"),
         "\t7\t1\t1\t1\t1\t0\t2147483647\tab\tcd" + empty_cells(22) + "\t0\t0\t1\t30" +
             empty_cells(11) + "\t30\t0"},
        {"files -2147483648: no name read, x3 and x4 right behind the count",
         Ds1Bytes().fields({7, 0, 0, 0, 0, -2147483648LL}).fields({1, -1}).fields({9, 9}).field(0),
         "\t7\t1\t1\t1\t1\t0\t-2147483648" + empty_cells(24) + "\t1\t-1\t2\t32\t36" +
             empty_cells(10) + "\t40\t0"},
        {"width 2147483647, height -2147483648, act 2147483647: sums and product wrap",
         Ds1Bytes()
             .fields({7, 2147483647, -2147483648LL, 2147483647, 0, 0})
             .fields({0, 0})
             .field(0),
         "\t7\t-2147483648\t-2147483647\t-2147483648\t-2147483648\t0\t0" + empty_cells(24) +
             "\t0\t0\t1\t32" + empty_cells(11) + "\t32\t0"},
    });
}

// A name of 4 MiB with no 0 byte, every byte from 1 to 255 in turn, and then the end of the
// file. The end ends the name: ds1scan's first name cell holds every byte (1 to 32 as "#"),
// the second name is empty and the rest of the row is that of a file that has ended; ds1dump
// prints every byte (1 to 31 as a space), then goes on as at the end of the file.
TEST(HostileNames, NameOfFourMebibytesWithoutItsEnd) {
    constexpr std::size_t kLength = 4u << 20;
    std::string name, in_cell, in_report;
    name.reserve(kLength);
    for (std::size_t i = 0; i < kLength; ++i) {
        const auto b = static_cast<unsigned char>(1 + i % 255);
        name.push_back(static_cast<char>(b));
        in_cell.push_back(b <= 32 ? '#' : static_cast<char>(b));
        in_report.push_back(b < 32 ? ' ' : static_cast<char>(b));
    }
    const std::string bytes = Ds1Bytes().fields({7, 0, 0, 0, 0, 2}).raw(name);
    ASSERT_EQ(bytes.size(), 4194328u);

    Drives drives;
    drives.on_d("big.ds1", bytes);
    const auto scan = drives.run();
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.err, crlf("checking big.ds1\nchecking big.ds1\n"));
    const std::string row = "big.ds1\t7\t1\t1\t1\t1\t0\t2\t" + in_cell + empty_cells(23) +
                            "\t0\t0\t1\t4194328" + empty_cells(11) + "\t4194328\t0\n";
    // The expected row holds no line feed of its own: a name's 0x0A shows as "#".
    EXPECT_TRUE(drives.table() == crlf(header_line() + row + row)) << "the table differs";

    const auto dump = run(DS1DUMP, {"big.ds1"}, {.cwd = drives.d().string()});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.err, crlf("checking for layer 0\n"));
    const std::string report = banner("big.ds1") +
                               "x1     = 7\nwidth  = 0 (+1 = 1)\nheight = 0 (+1 = 1)\n"
                               "act    = 0 ( = acte 1)\nx2     = 0\nfiles  = 2\n   file 0 = " +
                               in_report + "\n   file 1 = \nx3     = 0\nx4     = 0\n" +
                               report_of_ended_file("00400018", "400018");
    ASSERT_EQ(dump.out.size(), crlf(report).size());
    EXPECT_TRUE(dump.out == crlf(report)) << "the report differs";
}

// Sparse files of 5 GiB whose header promises layers of 1 GiB or 16 GiB. The offsets of the
// layers that start inside the file are exact past 2 and 4 GiB; those of the layers behind the
// end, and object_offset, are the file's size; the object count is the last field of the file.
// ds1dump is not run on them: it would print every cell up to there, gigabytes of text.
TEST(HostileRows, SparseFilesOfFiveGibibytes) {
    constexpr std::int64_t kSize = std::int64_t{5} << 30;
    const std::string end = "\t5368709120";
    const std::string no_objects = "\t00 - 00 - 00 - 00 - 00";
    const std::vector<RowCase> cases = {
        {"twelve layers of 1 GiB: five start inside the file",
         Ds1Bytes().fields({0, 16383, 16383, 0, 0, 0}).fields({5, 1}),
         "\t0\t16384\t16384\t268435456\t1\t0\t0" + empty_cells(24) +
             "\t5\t1\t12\t32\t1073741856\t2147483680\t3221225504\t4294967328" + repeat(end, 7) +
             end + "\t77" + repeat(no_objects, 77)},
        {"layers of 2^32 cells: (total) wraps to 0, the skip does not",
         Ds1Bytes().fields({3, 65535, 65535, 0}),
         "\t3\t65536\t65536\t0\t\t\t0" + empty_cells(24) + "\t\t\t6\t16" + repeat(end, 5) +
             empty_cells(6) + end + "\t77" + repeat(no_objects, 77)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Drives drives;
        const auto path = drives.on_d("case.ds1", c.bytes);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string last = Ds1Bytes().field(77);
        const bool made =
            ::ftruncate(fd, kSize) == 0 && ::pwrite(fd, last.data(), last.size(), kSize - 4) == 4;
        ::close(fd);
        if (!made)
            GTEST_SKIP() << "the file system refuses a sparse file of 5 GiB";
        const auto result = drives.run();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, crlf("checking case.ds1\nchecking case.ds1\n"));
        const std::string row = "case.ds1" + c.cells + "\n";
        EXPECT_EQ(drives.table(), crlf(header_line() + row + row));
    }
}

} // namespace
