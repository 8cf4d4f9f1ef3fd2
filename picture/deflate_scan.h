// Where the blocks of a raw deflate stream (RFC 1951) begin and end, in bits counted from the
// lowest bit of its first byte: what it takes to put streams compressed apart (libdeflate's,
// which compresses whole buffers) one after the other into one stream. Used by png_writer.cpp
// and its tests only.
#pragma once

#include <cstddef>

namespace picture {

struct DeflateEnds {
    std::size_t final_block = 0; // where the header of the final block starts
    std::size_t end = 0;         // the first bit after the final block
};

// Reads the stream of size bytes at data block after block, each to its end code, and finds
// its final block. False when the bytes hold no whole valid stream (nothing is read past size).
bool scan_deflate(const unsigned char* data, std::size_t size, DeflateEnds& ends);

// The same for a stream whose first block is final, without decoding it: the end is the one
// place, in the last byte, where the block's end code stands followed by zero bits alone. False
// when the first block is not final, or when more than one place fits (an end code of zero bits
// alone, as in a block of the fixed codes); scan_deflate() then tells.
bool single_block_end(const unsigned char* data, std::size_t size, DeflateEnds& ends);

} // namespace picture
