// The cells of one row: each case is one .ds1 file alone in the root of drive D, so the table
// holds its row twice (the walk of the root, then the root's second listing).
#include "drives.h"

#include "support/ds1_bytes.h"
#include "support/worked_example.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using scan_test::Drives;
using scan_test::empty_cells;
using scan_test::header_line;
using scan_test::repeat;
using scan_test::RowCase;
using testing_support::crlf;
using testing_support::Ds1Bytes;

// Feeds hand-built .ds1 bytes to the tool and compares the text of its table with rows worked out
// by hand from the byte layout. Two tests put their file on the drive through Drives, run the tool
// and check status, progress lines and the whole table; the other two pass a title, the file's
// bytes and the cells expected after the path to expect_rows. Nearly every expected offset is a
// sum of the bytes before it, so adding, removing or resizing a field in a case also moves the
// offsets that follow.
TEST(ScanRow, WorkedRowOfM) {
    Drives drives;
    drives.on_d("M.DS1", testing_support::kWorkedExample);
    // The offsets add up from the row's own cells: six header fields take 24 bytes, "abc" with its
    // NUL 4, x3 and x4 8, so the first layer starts at 36. A grid of 2 by 1 takes 2 * 4 = 8 bytes
    // a layer, giving 44, 52 and 60, and the object count sits at 68. Four layers fill four of the
    // twelve offset columns, hence the eight empty cells.
    const std::string row = "M.DS1\t7\t2\t1\t2\t1\t0\t1\tabc" + empty_cells(23) +
                            "\t1\t1\t4\t36\t44\t52\t60" + empty_cells(8) + "\t68\t4" +
                            repeat("\t05 - 05 - 05 - 05 - 05", 4) + "\n";
    const auto result = drives.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf("checking M.DS1\nchecking M.DS1\n"));
    EXPECT_EQ(drives.table(), crlf(header_line() + row + row));
}

// The cases cover which fields are present for a given x1, then counts that are negative or too
// large, then files that end early. A value that is absent from the layout leaves its cell empty
// instead of dropping it, which keeps the later columns in place.
TEST(ScanRow, CellsFollowTheFieldsRead) {
    std::string names_a_to_x;
    std::string cells_a_to_x;
    for (char c = 'a'; c <= 'x'; ++c) {
        names_a_to_x += c;
        // The NUL ends each name in the file, so a name takes two bytes and the 24 names 48. In
        // the case with files 30 the layers therefore start at 24 + 48 + 8 = 80.
        names_a_to_x += '\0';
        cells_a_to_x += '\t';
        cells_a_to_x += c;
    }
    // The header is 16 bytes for x1 3, 20 for x1 8, where act joins it, and 24 for x1 0, 7 and 12,
    // where x3 and x4 also follow the names. Width, height and act show one more than the file
    // stores. Where the layer count is computed, the expected value is 2 * x3 + x4 + 1, and one
    // more when x2 is 1: x3 2 and x4 1 give 4 + 1 + 1 + 1 = 7 for x1 0, while x1 12 shows 5 for
    // the same fields.
    const std::vector<RowCase> cases = {
        {"x1 3: no act, x2, x3 or x4; six layers right behind the names",
         Ds1Bytes()
             .fields({3, 0, 0, 1})
             .name("ab")
             .fields({11, 12, 13, 14, 15, 16})
             .field(1)
             .fields({1, 2, 3, 4, 5}),
         "\t3\t1\t1\t1\t\t\t1\tab" + empty_cells(23) + "\t\t" + "\t6\t19\t23\t27\t31\t35\t39" +
             empty_cells(6) + "\t43\t1\t01 - 02 - 03 - 04 - 05"},
        {"x1 8: act shown, no x2, x3 or x4",
         Ds1Bytes().fields({8, 0, 0, 2, 0}).fields({21, 22, 23, 24, 25, 26}).field(0),
         "\t8\t1\t1\t1\t3\t\t0" + empty_cells(24) + "\t\t" + "\t6\t20\t24\t28\t32\t36\t40" +
             empty_cells(6) + "\t44\t0"},
        {"x1 12: five layers whatever x2, x3 and x4 hold",
         Ds1Bytes()
             .fields({12, 0, 0, 0, 1, 0})
             .fields({2, 1})
             .fields({31, 32, 33, 34, 35})
             .field(0),
         "\t12\t1\t1\t1\t1\t1\t0" + empty_cells(24) + "\t2\t1\t5\t32\t36\t40\t44\t48" +
             empty_cells(7) + "\t52\t0"},
        {"x1 0 with x2 1, x3 2, x4 1: seven layers",
         Ds1Bytes()
             .fields({0, 0, 0, 0, 1, 0})
             .fields({2, 1})
             .fields({41, 42, 43, 44, 45, 46, 47})
             .field(0),
         "\t0\t1\t1\t1\t1\t1\t0" + empty_cells(24) + "\t2\t1\t7\t32\t36\t40\t44\t48\t52\t56" +
             empty_cells(5) + "\t60\t0"},
        {"files 30: 24 names shown, x3 read from the first bytes of the 25th name",
         Ds1Bytes()
             .fields({7, 0, 0, 0, 0, 30})
             .raw(names_a_to_x)
             .field(1)
             .field(0)
             .fields({51, 52, 53})
             .field(0),
         "\t7\t1\t1\t1\t1\t0\t30" + cells_a_to_x + "\t1\t0\t3\t80\t84\t88" + empty_cells(9) +
             "\t92\t0"},
        {"names with a space, a tab, a control byte, byte 233, and an empty name",
         Ds1Bytes()
             .fields({3, 0, 0, 4})
             .name("a b")
             .name("c\td\x01!")
             .name("\xE9")
             .name("")
             .fields({61, 62, 63, 64, 65, 66})
             .field(0),
         "\t3\t1\t1\t1\t\t\t4\ta#b\tc#d#!\t\xE9\t" + empty_cells(20) + "\t\t" +
             "\t6\t29\t33\t37\t41\t45\t49" + empty_cells(6) + "\t53\t0"},
        {"files -1 and num_layer -2: no names, no layer offsets; object values in hex",
         Ds1Bytes()
             .fields({7, 0, 0, 0, 0, -1})
             .fields({0, -3})
             .field(1)
             .fields({1, 0, 26, 300, -1}),
         "\t7\t1\t1\t1\t1\t0\t-1" + empty_cells(24) + "\t0\t-3\t-2" + empty_cells(12) +
             "\t32\t1\t01 - 00 - 1A - 12C - FFFFFFFF"},
        {"width -1: layers take no bytes", Ds1Bytes().fields({3, -1, 5, 0}).field(0),
         "\t3\t0\t6\t0\t\t\t0" + empty_cells(24) + "\t\t" + "\t6\t16\t16\t16\t16\t16\t16" +
             empty_cells(6) + "\t16\t0"},
        {"num_layer 20: twelve layers skipped, the 13th holds the object count",
         Ds1Bytes()
             .fields({7, 0, 0, 0, 0, 0})
             .fields({9, 1})
             .fields({101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112})
             .field(2)
             .fields({0x10, 0x11, 0x12, 0x13, 0x14})
             .fields({0xAB, 0xCD, 0xEF, 0x100, 0x7FFFFFFF}),
         "\t7\t1\t1\t1\t1\t0\t0" + empty_cells(24) +
             "\t9\t1\t20\t32\t36\t40\t44\t48\t52\t56\t60\t64\t68\t72\t76\t80\t2"
             "\t10 - 11 - 12 - 13 - 14\tAB - CD - EF - 100 - 7FFFFFFF"},
        {"object count 500: 181 object cells, values past the end repeat the last one",
         Ds1Bytes()
             .fields({3, -1, -1, 0})
             .field(500)
             .fields({1, 2, 3, 4, 5})
             .fields({6, 7, 8, 9, 10}),
         "\t3\t0\t0\t0\t\t\t0" + empty_cells(24) + "\t\t" + "\t6\t16\t16\t16\t16\t16\t16" +
             empty_cells(6) + "\t16\t500\t01 - 02 - 03 - 04 - 05\t06 - 07 - 08 - 09 - 0A" +
             repeat("\t0A - 0A - 0A - 0A - 0A", 179)},
        {"a file cut inside an object's third value: its low bytes replace the second's, and "
         "every later value repeats it",
         Ds1Bytes()
             .fields({3, -1, -1, 0})
             .field(3)
             .fields({1, 0x2A, 0x300, 0x4000, 0x50000})
             .fields({0x66, 0x12345678})
             .raw("\xCD\xAB"),
         "\t3\t0\t0\t0\t\t\t0" + empty_cells(24) + "\t\t" + "\t6\t16\t16\t16\t16\t16\t16" +
             empty_cells(6) + "\t16\t3\t01 - 2A - 300 - 4000 - 50000" +
             "\t66 - 12345678 - 1234ABCD - 1234ABCD - 1234ABCD" +
             "\t1234ABCD - 1234ABCD - 1234ABCD - 1234ABCD - 1234ABCD"},
        {"object count -3: no object cell",
         Ds1Bytes().fields({3, -1, -1, 0}).field(-3).fields({1, 2, 3, 4, 5}),
         "\t3\t0\t0\t0\t\t\t0" + empty_cells(24) + "\t\t" + "\t6\t16\t16\t16\t16\t16\t16" +
             empty_cells(6) + "\t16\t-3"},
        {"a short file with a huge grid: later offsets are the file's size, the count the last "
         "cell, object values past the end 0",
         Ds1Bytes().fields({0, 2147483646, 2147483646, 0, 0, 0}).fields({1, 0}).fields({5, 6, 7}),
         "\t0\t2147483647\t2147483647\t1\t1\t0\t0" + empty_cells(24) + "\t1\t0\t3\t32\t44\t44" +
             empty_cells(9) + "\t44\t7" + repeat("\t00 - 00 - 00 - 00 - 00", 7)},
        {"a file cut inside a name: the cell shows the bytes there and the row goes on",
         Ds1Bytes().fields({3, 0, 0, 2}).raw("abc"),
         "\t3\t1\t1\t1\t\t\t2\tabc" + empty_cells(23) + "\t\t" + "\t6\t19\t19\t19\t19\t19\t19" +
             empty_cells(6) + "\t19\t0"},
        {"a file cut two bytes into the object count: its holder keeps the last cell's high bytes",
         Ds1Bytes()
             .fields({3, 0, 0, 0})
             .fields({1, 2, 3, 4, 5, -65536})
             .raw(std::string("\x02\0", 2)),
         "\t3\t1\t1\t1\t\t\t0" + empty_cells(24) + "\t\t" + "\t6\t16\t20\t24\t28\t32\t36" +
             empty_cells(6) + "\t40\t-65534"},
        {"an empty file: every holder shows 0", Ds1Bytes(), scan_test::kEmptyFileCells},
        {"a file of two bytes: x1 from them, every offset at the end",
         Ds1Bytes().raw(std::string("\x03\0", 2)),
         "\t3\t1\t1\t1\t\t\t0" + empty_cells(24) + "\t\t" + "\t6\t2\t2\t2\t2\t2\t2" +
             empty_cells(6) + "\t2\t0"},
    };
    // Two expected cells rest on 32-bit values. The huge grid has 2147483647 * 2147483647 cells,
    // which is 1 modulo 2^32, so its size cell shows 1. In the cut count, the last layer cell
    // -65536 is FFFF0000; the bytes 02 00 replace its low half and give FFFF0002, which is -65534.
    scan_test::expect_rows(cases);
}

// 181 object cells whose values take every width from 2 to 8 digits, checked against standard
// formatted output. A name of odd length puts the table off the 4-byte grid, so that the first
// refill of the input buffer, at 4 KiB, falls inside a value of a cell.
TEST(ScanRow, ObjectCellsShowValuesOfEveryWidth) {
    // With its NUL the name takes 1002 bytes, so the count is at 1018 and the first object value
    // at 1022. The 4096-byte mark lies 3074 = 768 * 4 + 2 bytes further on, which splits value 768
    // down the middle. Another length may move the mark to a boundary between values.
    const std::string name(1001, 'n');
    Ds1Bytes bytes;
    // Width and height of -1 show as 0 and make the layers empty; 181 is the largest number of
    // object cells a row shows, so each value written here is also displayed.
    bytes.fields({3, -1, -1, 1}).name(name).field(181);
    std::string cells;
    char hex[16];
    for (std::uint32_t k = 0; k < 181 * 5; ++k) {
        // A top nibble of 8 or more, shifted down by 0 to 7 digits; now and then below 16.
        std::uint32_t v = (0x80000000u | (k * 0x9E3779B9u)) >> (4 * (k % 8));
        // These values run from 0 to 15 and need the leading zero, as 11 does when it shows as 0B.
        // The replacement has to come before the value is stored, so that file and expected text
        // agree.
        if (k % 11 == 0)
            v = k & 0xF;
        bytes.field(v);
        // Five values make one object: the first opens a new cell with a tab and the other four
        // are joined to it by " - ".
        cells += k % 5 == 0 ? "\t" : " - ";
        // The snprintf call is an argument, so it has filled hex before append reads the buffer,
        // and its result is the number of digits to copy. Eight digits and the NUL fit easily in
        // 16 bytes.
        cells.append(hex, static_cast<std::size_t>(std::snprintf(hex, sizeof hex, "%02X", v)));
    }
    // Header 16 bytes, the name 1002: the layers take no bytes and the count is read at 1018.
    scan_test::expect_rows({{"181 objects of every width, across a refill", bytes,
                             "\t3\t0\t0\t0\t\t\t1\t" + name + empty_cells(23) + "\t\t\t6" +
                                 repeat("\t1018", 6) + empty_cells(6) + "\t1018\t181" + cells}});
}

// Offsets are byte offsets of the whole file, also beyond 2 GiB. The file is sparse: a header
// whose layers of 2^30 cells (4 GiB each) run past its 3 GiB end.
TEST(ScanRow, OffsetsPastTwoGigabytes) {
    Drives drives;
    // Only the 16 header bytes are written here; the returned path is needed to stretch the file
    // afterwards.
    const auto path = drives.on_d("big.ds1", Ds1Bytes().fields({3, 65535, 16383, 0}));
    // The unsigned 3u matters: the product, 3221225472, fits in 32 unsigned bits but would
    // overflow a signed int.
    constexpr std::uintmax_t kSize = 3u * 1024 * 1024 * 1024;
    // Growing the file adds bytes that read as zero, which agrees with the object count of 0 in
    // the expected row.
    std::filesystem::resize_file(path, kSize);
    const std::string end = "\t3221225472";
    // The grid is 65536 * 16384 = 1073741824 cells. The first layer starts at 16 and would end 4
    // GiB later, so the other five layers and the object count all show the file's size. That
    // number is above 2147483647, so an offset held in a signed 32-bit value would not print like
    // this.
    const std::string row = "big.ds1\t3\t65536\t16384\t1073741824\t\t\t0" + empty_cells(24) +
                            "\t\t\t6\t16" + repeat(end, 5) + empty_cells(6) + end + "\t0\n";
    const auto result = drives.run();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, crlf("checking big.ds1\nchecking big.ds1\n"));
    EXPECT_EQ(drives.table(), crlf(header_line() + row + row));
}

} // namespace
