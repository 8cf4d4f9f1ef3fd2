// What the fuzz targets share: a file that holds the input, and quiet standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// Puts the input into a file of its own (kept in memory, never on disk) and returns a path
// that opens it. A target of two inputs puts the second into slot 1, a file of its own too.
inline constexpr int kInputSlots = 2;
std::string input_file(const std::uint8_t* data, std::size_t size, int slot = 0);

// Sends standard output to /dev/null: the targets print whole reports and rows.
void quiet_stdout();

} // namespace fuzz_support
