// The tests' reader of a page of ds1view: its data elements found by id, the JSON ones parsed
// and the blobs decoded (base64, zlib, 32-bit little-endian fields) back into fields, each
// step strict, so that a test or a fuzz target sees the page as the browser's script does.
#pragma once

#include "support/table_reader.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct Page {
    // The text of each <script type="application/..." id="..."> element by its id.
    std::map<std::string, std::string> elements;
    // The ids in page order.
    std::vector<std::string> order;

    bool has(const std::string& id) const { return elements.count(id) != 0; }
    // The element parsed as JSON; false with the reason when it is missing or not JSON.
    bool json(const std::string& id, Json& value, std::string& why) const;
    // The element decoded as a blob of 32-bit fields; false with the reason on any fault.
    bool fields(const std::string& id, std::vector<std::int32_t>& values, std::string& why) const;
};

// The data elements of a page; false with the reason when the page is not made of whole ones.
bool read_page(std::string_view html, Page& page, std::string& why);

// Strict base64 (the standard alphabet, "=" padding only at the end, no other byte).
bool base64_decode(std::string_view text, std::string& bytes);

} // namespace testing_support
