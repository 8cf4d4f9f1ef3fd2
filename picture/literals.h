// Deflate blocks (RFC 1951) coded without a library: literals alone, each byte coded by a
// Huffman code made for the bytes of the block, no matches looked for, for rows of scattered
// colours, where matches shorten the output by a quarter at four times the cost of finding
// them; and literals and runs of one byte, for rows that are mostly zeros once filtered, which
// only runs shorten. Used by png_writer.cpp and its tests.
#pragma once

#include <cstddef>

namespace picture {

// The most bytes code_literals() writes for size bytes of input.
std::size_t literals_bound(std::size_t size);

// Codes the size bytes at in into out (room for literals_bound(size) bytes) as deflate blocks
// that end on a byte boundary: one block of dynamic Huffman codes, or stored blocks where
// those would be no shorter. When final, the last block ends the stream; else an empty stored
// block follows a coded one, as after a sync flush, so that what follows starts a block on a
// byte of its own. Returns the bytes written. The bytes depend on the input alone.
std::size_t code_literals(const unsigned char* in, std::size_t size, bool final,
                          unsigned char* out);

// The same for literals and runs: a byte that repeats the one before it at least three times
// over is coded as matches at distance 1, any other byte as a literal; one block of dynamic or
// of fixed Huffman codes, whichever is shorter, or stored blocks where neither is. Also within
// literals_bound(size). before, when not null, is the byte that the stream holds before in,
// which the first bytes may repeat.
std::size_t code_runs(const unsigned char* in, std::size_t size, const unsigned char* before,
                      bool final, unsigned char* out);

} // namespace picture
