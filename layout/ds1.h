// The .ds1 layout: the records a .ds1 file holds and the reading operations through which
// both tools read it, front to back.
//
// A .ds1 file is a run of signed 32-bit little-endian fields and 0-terminated names:
//
//   x1, width, height, act (x1 != 3), x2 (x1 not 3 or 8), files, `files` names,
//   x3 and x4 (x1 not 3 or 8), the layer grids, the object count, the objects, the rest.
//
// Each layer grid is (height + 1) rows of (width + 1) fields, both counts computed with 32-bit
// wrapping; a count of 0 or less means a layer of no cells. No field holds the number of
// layers. Each object is five fields, in the order of ds1_object.
#pragma once

#include "host/streams.h"

#include <cstdint>

namespace ds1 {

// The header fields as read, in file order. act, x2, x3 and x4 hold a value only when x1 says
// they are present.
struct ds1_header {
    std::int32_t x1 = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t act = 0;
    std::int32_t x2 = 0;
    std::int32_t files = 0;
    std::int32_t x3 = 0;
    std::int32_t x4 = 0;
};

// One entry of the object table.
struct ds1_object {
    std::int32_t type = 0;
    std::int32_t param0 = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::int32_t param3 = 0;
};
inline constexpr int kObjectFields = 5;

// Which optional header fields x1 selects: exact comparisons of the signed value.
inline bool has_act(std::int32_t x1) {
    return x1 != 3;
}
inline bool has_x2_x3_x4(std::int32_t x1) {
    return x1 != 3 && x1 != 8;
}

// Sums and products of fields wrap in 32-bit two's-complement arithmetic.
inline std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// The number of cells in one layer, counted without wrapping: rows x columns when both are
// positive, else 0.
inline std::uint64_t layer_cells(const ds1_header& h) {
    const std::int32_t columns = wrap_add(h.width, 1);
    const std::int32_t rows = wrap_add(h.height, 1);
    if (columns <= 0 || rows <= 0)
        return 0;
    return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
}

// An open .ds1 file with its end-of-file condition.
class Ds1File {
public:
    // Opens an existing regular file for reading as stored.
    bool open(const char* name) {
        at_end_ = false;
        return input_.open(name);
    }
    // Closes the file: 0, or -1 when the host reports an error.
    int close() { return input_.close(); }

private:
    friend int read_field(Ds1File&, std::int32_t&);
    friend int read_field_slow(Ds1File&, std::int32_t&);
    template <class Action> friend void read_name(Ds1File&, Action&&);
    friend bool read_name_byte_slow(Ds1File&, unsigned char&);
    friend std::int64_t current_offset(const Ds1File&);
    friend bool ended(const Ds1File&);
    friend void reposition(Ds1File&, std::int64_t);
    friend void skip_fields(Ds1File&, std::uint64_t, std::int32_t&);
    friend std::int64_t offset_after(const Ds1File&, std::uint64_t);
    template <class Each> friend void read_fields(Ds1File&, std::uint64_t, std::int32_t&, Each&&);
    friend std::uint64_t read_fields_until(Ds1File&, std::uint64_t, std::int32_t&, bool, bool&);

    host::InputFile input_;
    bool at_end_ = false;
};

int read_field_slow(Ds1File& file, std::int32_t& holder);
inline std::int32_t load_field(const unsigned char* b) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}
bool read_name_byte_slow(Ds1File& file, unsigned char& byte);

// Reads the next field into holder, the first byte read becoming the least significant one,
// and returns the number of bytes read:
//  - 4 normally;
//  - 1 to 3 for a last, partial field: those bytes replace the holder's low-order bytes and its
//    high-order bytes keep their previous content; the end of the file has then been met;
//  - 0 at the end of the file, leaving the holder unchanged. Once the end has been met every
//    call yields 0 until the next reposition, even if the file has grown since.
// A device error yields the bytes it got, like the end of the file, but does not count as
// meeting the end: the next call tries the device again.
inline int read_field(Ds1File& file, std::int32_t& holder) {
    if (file.at_end_)
        return 0;
    if (file.input_.buffered() >= 4) {
        holder = load_field(file.input_.take(4));
        return 4;
    }
    return read_field_slow(file, holder);
}

// Has the effect of `count` calls of read_field into holder, each followed by each(holder):
// the fields already in the buffer are taken in one go.
template <class Each>
void read_fields(Ds1File& file, std::uint64_t count, std::int32_t& holder, Each&& each) {
    while (count != 0) {
        std::size_t whole = file.at_end_ ? 0 : file.input_.buffered() / 4;
        if (whole == 0) {
            read_field(file, holder);
            each(holder);
            --count;
            continue;
        }
        if (whole > count)
            whole = static_cast<std::size_t>(count);
        const unsigned char* b = file.input_.take(4 * whole);
        std::int32_t value = holder;
        for (const unsigned char* end = b + 4 * whole; b != end; b += 4) {
            value = load_field(b);
            each(value);
        }
        holder = value;
        count -= whole;
    }
}

// Makes up to `count` calls of read_field into holder, and stops after a call that yields 0
// or, when stop_at_nonzero, after one that leaves the holder not 0. Returns the number of
// calls made; ended tells whether the last of them yielded 0. Runs of 0 fields in the buffer
// are passed over a word at a time.
std::uint64_t read_fields_until(Ds1File& file, std::uint64_t count, std::int32_t& holder,
                                bool stop_at_nonzero, bool& ended);

// Reads one name: single bytes up to and including a 0 byte. Each byte before the 0 is handed
// to action at once, in file order, as a value from 1 to 255; the 0 is consumed and not handed
// on, so a lone 0 byte is an empty name. The end of the file, or a device error, also ends the
// name, right after the last byte that could be read.
template <class Action> void read_name(Ds1File& file, Action&& action) {
    for (;;) {
        unsigned char byte;
        if (file.at_end_)
            return;
        if (file.input_.buffered() != 0)
            byte = *file.input_.take(1);
        else if (!read_name_byte_slow(file, byte))
            return;
        if (byte == 0)
            return;
        action(byte);
    }
}

// The offset from the start of the file of the next byte a read would deliver; once the end
// has been met, the size of the file.
std::int64_t current_offset(const Ds1File& file);

// Whether the end of the file has been met since it was opened or last repositioned: every
// read then yields nothing until the next reposition.
inline bool ended(const Ds1File& file) {
    return file.at_end_;
}

// Makes offset the next byte to be read and clears the end-of-file condition.
void reposition(Ds1File& file, std::int64_t offset);

// Has the effect of `count` calls of read_field into holder: the same holder content, offset
// and end-of-file condition, as long as the file does not change meanwhile. It seeks over
// what it need not read, so skipping a huge grid costs no more than skipping a small one.
void skip_fields(Ds1File& file, std::uint64_t count, std::int32_t& holder);

// The offset that current_offset would give after `count` more calls of read_field, found
// without reading, as long as the file does not change meanwhile: each call moves on by a
// field, and nothing moves past the end of the file.
std::int64_t offset_after(const Ds1File& file, std::uint64_t count);

// a * b, or the largest count when the product does not fit: a count of fields that large
// reaches past the end of any file, like the true product would.
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

} // namespace ds1
