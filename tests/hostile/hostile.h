// What the hostile-input runs share: the drives of the ds1scan runs, the fixed texts of the
// ds1dump report, and small builders of the expected texts.
#pragma once

#include "scan/drives.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hostile {

using scan_test::empty_cells;
using scan_test::lines_of;
using scan_test::repeat;
using scan_test::sorted;

// The cells after the path of a row for a file of 4 bytes holding x1 alone (x1 neither 3, 8
// nor 12): every other holder shows 0, num_layer is 1, and every offset is the file's end.
inline std::string x1_only_cells(int x1) {
    return "\t" + std::to_string(x1) + "\t1\t1\t1\t1\t0\t0" + empty_cells(24) + "\t0\t0\t1\t4" +
           empty_cells(11) + "\t4\t0";
}

// The line ds1scan ends with when its table meets a full disk.
inline const std::string kTableFull =
    "ds1scan: can't write all_ds1.txt: No space left on device\r\n";
// The line ds1dump ends with when its report meets a full disk.
inline const std::string kReportFull =
    "ds1dump: can't write the report: No space left on device\r\n";

// The banner of ds1dump's report for a file name.
inline std::string banner(const std::string& name) {
    const std::string rule = "=======================\n";
    return rule + name + "\n" + rule;
}

inline const std::string kObjectsHead = "   num type     param0   param1   param2    param3\n"
                                        "   --- -------- -------- -------- --------  --------\n";

// "%3i" of a row number.
inline std::string row_number(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%3i", i);
    return text;
}

// The object rows from `first` up to `end`, every value shown as `value`.
inline std::string object_rows(int first, int end, const std::string& value) {
    std::string rows;
    for (int i = first; i < end; ++i)
        rows += "   " + row_number(i) + repeat(" " + value, 5) + "\n";
    return rows;
}

// The end of a report whose file has ended before its first layer: layer 0 of one cell that
// shows 0, the object count 0 read at the end, and 20 rows of zeros. `offset` is the size of
// the file, with 8 digits in the layer heading and as few as it takes on the object line.
inline std::string report_of_ended_file(const std::string& offset8, const std::string& offset) {
    return "\nlayer 0 (offset " + offset8 + ")\n 00000000\n\nobjects (" + offset +
           ") = 0 (no objects)\n" + kObjectsHead + object_rows(0, 20, "00000000") + "\n\n";
}

// "%02lX" of a value, as an object cell shows it.
inline std::string hex2(std::int64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
    return text;
}

} // namespace hostile
