// The pictures of cells that ds1png and ds1diff draw, and how they reach a file.
//
// A picture shows a grid of cells, each a square of scale x scale pixels of one colour: the
// scale rule below sizes it, colour.h gives a value its colour, and put_cell() lays a cell's
// pixels into a row. A tool fills each row so, chooses its filter and coding, and hands it to a
// PngWriter (png_writer.h), which compresses the rows in blocks, on worker threads, into the
// chunks of a PNG (their sums from checksum.h) and gives the bytes to a ByteSink. FileSink
// (whole_file.h) is the sink of a picture written to a file: the file takes its name only
// once the picture is whole. Nothing here prints or ends a run: every failure comes back with
// the host's reason for the tool's main to tell.
#pragma once

#include "colour.h"

#include <cstdint>

namespace picture {

// The most pixels on a side that a picture may have.
inline constexpr std::uint32_t kMaxSide = 65535;
// The longer side that the automatic scale aims at.
inline constexpr std::uint64_t kAboutSide = 1024;

// The scale when none is given: the longer side about kAboutSide pixels, and at least 1.
std::uint32_t automatic_scale(std::int64_t columns, std::int64_t rows);

// The size of a side of cells at a scale, in pixels (0 for no cells; larger than kMaxSide when
// the picture cannot be drawn).
std::uint64_t picture_side(std::int32_t cells, std::uint32_t scale);

// Writes a cell's square of scale pixels across, in colour c, and returns where the next one
// goes.
inline unsigned char* put_cell(unsigned char* p, Rgb c, std::uint32_t scale) {
    for (std::uint32_t i = 0; i < scale; ++i) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p += 3;
    }
    return p;
}

} // namespace picture
