// Strict readers of the export's text formats, for the tests: CSV by RFC 4180 with one kind of
// line end throughout, and JSON Lines. Each refuses what a strict client would (a bare line feed, a
// stray quote, a control byte in a JSON string, bytes that are not UTF-8, a fraction where
// an integer belongs) with the reason, so a test sees the table as pandas or jq would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// The records of a CSV text, each a list of cells, every line ended by line_end; false with
// the reason on a fault.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records,
               std::string& why, std::string_view line_end = "\r\n");

struct Json {
    enum class Type { null, boolean, integer, string, array, object };
    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::string string;
    std::vector<Json> items;
    // An object's members in order: keys[i] names values[i].
    std::vector<std::string> keys;
    std::vector<Json> values;

    // The member of an object by key; a null value when there is none.
    const Json& operator[](std::string_view key) const;
};

// One JSON value that fills the whole text (white space around it allowed); false with the
// reason on a fault. Numbers must be integers that fit 64 bits.
bool parse_json(std::string_view text, Json& value, std::string& why);

// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

// The bytes a text of the export stands for: every "%HH" decoded.
std::string percent_decoded(std::string_view text);

} // namespace testing_support
