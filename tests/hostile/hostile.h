// What the hostile-input runs share: the drives of the ds1scan runs, the fixed texts of the
// ds1dump report, and small builders of the expected texts.
#pragma once

#include "scan/drives.h"
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/report.h"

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

// The fixed texts of ds1dump's report.
using testing_support::banner;
using testing_support::kObjectsHead;
using testing_support::object_rows;
using testing_support::report_of_ended_file;

// "%02lX" of a value, as an object cell shows it.
inline std::string hex2(std::int64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
    return text;
}

} // namespace hostile
