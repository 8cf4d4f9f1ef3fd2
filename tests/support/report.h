// Fixed texts of ds1dump's report and small builders of the expected report, shared by every
// test that compares a report with what it must hold. The texts are written with "\n" line
// ends; crlf() turns them into what the tool writes.
#pragma once

#include <string>

namespace testing_support {

// The banner of the report for a file name.
inline std::string banner(const std::string& name) {
    const std::string rule = "=======================\n";
    return rule + name + "\n" + rule;
}

// The two heading lines of the object table.
inline const std::string kObjectsHead = "   num type     param0   param1   param2    param3\n"
                                        "   --- -------- -------- -------- --------  --------\n";

// The object rows from `first` up to `end`, every value shown as `value` (eight digits): the
// row number right-aligned in three places after three spaces, then the five values.
inline std::string object_rows(int first, int end, const std::string& value) {
    std::string rows;
    for (int i = first; i < end; ++i) {
        const std::string number = std::to_string(i);
        rows += "   " + std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number;
        for (int v = 0; v < 5; ++v)
            rows += " " + value;
        rows += "\n";
    }
    return rows;
}

// The end of a report whose file has ended before its first layer: layer 0 of one cell that
// shows 0, the object count 0 read at the end, and 20 rows of zeros. `offset` is the size of
// the file, with 8 digits in the layer heading and as few as it takes on the object line.
inline std::string report_of_ended_file(const std::string& offset8, const std::string& offset) {
    return "\nlayer 0 (offset " + offset8 + ")\n 00000000\n\nobjects (" + offset +
           ") = 0 (no objects)\n" + kObjectsHead + object_rows(0, 20, "00000000") + "\n\n";
}

} // namespace testing_support
