// The .ds1 layout: the records a .ds1 file holds and the reading operations on which the one
// reader of the format (reader.h) stands. No tool reads a file but through that reader.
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

#include "host/folder.h"
#include "host/input.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// One entry of the object table, in file order.
struct ds1_object {
    std::int32_t type = 0;
    std::int32_t param0 = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::int32_t param3 = 0;
};
inline constexpr int kObjectFields = 5;
// The fields of an object by their names, in file order.
inline constexpr std::string_view kObjectFieldNames[kObjectFields] = {"type", "param0", "param1",
                                                                      "param2", "param3"};
inline std::array<std::int32_t, kObjectFields> object_values(const ds1_object& o) {
    return {o.type, o.param0, o.param1, o.param2, o.param3};
}
inline ds1_object object_of(const std::int32_t (&v)[kObjectFields]) {
    return {v[0], v[1], v[2], v[3], v[4]};
}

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

// The columns and rows of every layer grid: width + 1 and height + 1, wrapping.
inline std::int32_t layer_columns(const ds1_header& h) {
    return wrap_add(h.width, 1);
}
inline std::int32_t layer_rows(const ds1_header& h) {
    return wrap_add(h.height, 1);
}

// The number of cells in one layer, counted without wrapping: rows x columns when both are
// positive, else 0.
inline std::uint64_t layer_cells(const ds1_header& h) {
    const std::int32_t columns = layer_columns(h);
    const std::int32_t rows = layer_rows(h);
    if (columns <= 0 || rows <= 0)
        return 0;
    return static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);
}

// What a run of reads found: the calls of read_field it stands for, how many of them read a
// whole field, and whether the last of them yielded 0 (the end of the file had been met).
struct FieldRun {
    std::uint64_t made = 0;
    std::uint64_t whole = 0;
    bool ended = false;
};

// An open .ds1 file with its end-of-file condition, and the reading operations through which
// the reader of reader.h goes over it front to back. The runs of fields take the bytes straight
// from the input buffer; what the buffer does not hold comes from the device, out of line.
class Ds1File {
public:
    // Opens an existing regular file for reading as stored.
    bool open(const char* name) {
        at_end_ = false;
        return input_.open(name);
    }
    // Opens the file name inside a folder held open; listed: the kind a listing gave it.
    bool open(const host::Folder& at, const char* name,
              host::EntryKind listed = host::EntryKind::other) {
        at_end_ = false;
        return input_.open(at, name, listed);
    }
    // Whether the first read of the file had to wait for the device (host/input.h).
    bool cold() const { return input_.cold(); }
    // Why the last open failed: its kind and the host's words.
    const host::Error& open_problem() const { return input_.problem(); }
    // Closes the file: 0, or -1 when the host reports an error. Each tool decides what that
    // means for its status, so the result must be looked at.
    [[nodiscard]] int close() { return input_.close(); }

    // Reads the next field into holder, the first byte read becoming the least significant
    // one, and returns the number of bytes read:
    //  - 4 normally;
    //  - 1 to 3 for a last, partial field: those bytes replace the holder's low-order bytes and
    //    its high-order bytes keep their previous content; the end of the file has then been
    //    met;
    //  - 0 at the end of the file, leaving the holder unchanged. Once the end has been met
    //    every call yields 0 until the next reposition, even if the file has grown since.
    // A device error yields the bytes it got, like the end of the file, but does not count as
    // meeting the end: the next call tries the device again.
    int read_field(std::int32_t& holder) {
        if (at_end_)
            return 0;
        if (input_.buffered() >= 4) {
            holder = load_field(input_.take(4));
            return 4;
        }
        return read_field_unbuffered(holder);
    }

    // Reads one name: single bytes up to and including a 0 byte. Each byte before the 0 is
    // handed to action at once, in file order, as a value from 1 to 255; the 0 is consumed and
    // not handed on, so a lone 0 byte is an empty name. The end of the file, or a device error,
    // also ends the name, right after the last byte that could be read.
    template <class Action> void read_name(Action&& action) {
        for (;;) {
            unsigned char byte;
            if (at_end_)
                return;
            if (input_.buffered() != 0)
                byte = *input_.take(1);
            else if (!read_byte_unbuffered(byte))
                return;
            if (byte == 0)
                return;
            action(byte);
        }
    }

    // Reads at most `most` bytes of a name, as read_name() reads the whole of it, and returns
    // whether the name has ended (its 0 byte consumed, or the end of the file or a device error
    // met); false when `most` bytes have been handed and the name may go on. A name read in
    // pieces of any size above 0 hands the same bytes as read_name().
    template <class Action> bool read_name_piece(std::size_t most, Action&& action) {
        for (std::size_t handed = 0; handed < most; ++handed) {
            unsigned char byte;
            if (at_end_)
                return true;
            if (input_.buffered() != 0)
                byte = *input_.take(1);
            else if (!read_byte_unbuffered(byte))
                return true;
            if (byte == 0)
                return true;
            action(byte);
        }
        return false;
    }

    // Reads up to size bytes as stored into dst and returns how many it delivered: fewer only
    // where the file ends (the end is then met) or the device reports an error (the next read
    // tries again, as for read_field). For the bytes that no field interprets: what follows the
    // object table, or the part of a field that the file ends inside.
    std::size_t read_bytes(unsigned char* dst, std::size_t size);

    // The offset from the start of the file of the next byte a read would deliver; once the
    // end has been met, the size of the file.
    std::int64_t current_offset() const { return input_.tell(); }

    // The size of the file when it was opened: nothing past it is read.
    std::int64_t size() const { return input_.size(); }

    // Whether the end of the file has been met since it was opened or last repositioned: every
    // read then yields nothing until the next reposition.
    bool ended() const { return at_end_; }

    // Makes offset the next byte to be read and clears the end-of-file condition.
    void reposition(std::int64_t offset) {
        input_.seek(offset);
        at_end_ = false;
    }

    // Makes up to `count` calls of read_field into holder, handing each(value) the value of
    // every call that read a whole field, and stops after a call that yields fewer than 4
    // bytes: `made` counts that call too, `whole` does not, and `ended` is set when it yielded
    // 0. The fields already in the buffer are taken in one go.
    template <class Each>
    [[gnu::always_inline]] FieldRun read_fields(std::uint64_t count, std::int32_t& holder,
                                                Each&& each);

    // read_fields() for a caller that keeps the values: they go to dst, which has room for
    // `count` fields, in pieces as large as the input gives (no call per field), so that a
    // whole grid costs little more than its bytes' copy.
    FieldRun read_fields_into(std::int32_t* dst, std::uint64_t count, std::int32_t& holder);

    // Has the effect of five calls of read_field into holder that each read a whole field, when
    // the buffer holds the object whole: its values go to o. False, and nothing read, when it
    // does not hold it.
    bool take_object(ds1_object& o, std::int32_t& holder) {
        if (buffered_fields() < kObjectFields)
            return false;
        const unsigned char* b = input_.take(4 * kObjectFields);
        o = {load_field(b), load_field(b + 4), load_field(b + 8), load_field(b + 12),
             load_field(b + 16)};
        holder = o.param3;
        return true;
    }

    // Makes up to `count` calls of read_field into holder, and stops after a call that yields 0
    // or leaves the holder not 0: how the layer scan looks for a layer's first value. Runs of 0
    // fields in the buffer are passed over a word at a time.
    FieldRun read_zeros(std::uint64_t count, std::int32_t& holder);

    // Has the effect of `count` calls of read_field into holder: the same holder content,
    // offset and end-of-file condition, as long as the file does not change meanwhile; returns
    // whether one of those calls would have yielded 0 (the end of the file met before the last
    // of them), which the size at opening tells without reading. It seeks over what it need
    // not read, so skipping a huge grid costs no more than skipping a small one.
    bool skip_fields(std::uint64_t count, std::int32_t& holder);

    // Tells the input how many bytes the reader is about to read from here (host/input.h):
    // where the buffer must be refilled for them, it asks for that many at once.
    void expect(std::uint64_t bytes) {
        input_.expect(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX)));
    }

    // skip_fields() for a reader to which what a read leaves in a holder never shows (one that
    // reads as stored): the same offset, end-of-file condition and result, reading nothing,
    // so the holder those calls would fill is left out.
    bool pass_fields(std::uint64_t count);

    // The offset that current_offset would give after `count` more calls of read_field, found
    // without reading, as long as the file does not change meanwhile: each call moves on by a
    // field, and nothing moves past the end of the file.
    std::int64_t offset_after(std::uint64_t count) const;

private:
    static std::int32_t load_field(const unsigned char* b) {
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    }
    // read_field and read_name when the buffer runs short: the device is asked.
    int read_field_unbuffered(std::int32_t& holder);
    bool read_byte_unbuffered(unsigned char& byte);
    // The fields left in the buffer, whole, that a read may take without the device.
    std::size_t buffered_fields() const { return at_end_ ? 0 : input_.buffered() / 4; }
    // The fields from the current offset to the end of the file, a last partial one included.
    std::uint64_t fields_left() const;

    host::InputFile input_;
    bool at_end_ = false;
};

// Inlined into each caller, so that the state its each() keeps stays in registers: the cells of
// the report and of the pictures go through here one by one.
template <class Each>
inline FieldRun Ds1File::read_fields(std::uint64_t count, std::int32_t& holder, Each&& each) {
    FieldRun run;
    while (run.made < count) {
        std::size_t whole = buffered_fields();
        if (whole == 0) {
            ++run.made;
            const int got = read_field(holder);
            if (got != 4) {
                run.ended = got == 0;
                return run;
            }
            ++run.whole;
            each(holder);
            continue;
        }
        if (whole > count - run.made)
            whole = static_cast<std::size_t>(count - run.made);
        const unsigned char* b = input_.take(4 * whole);
        std::int32_t value = holder;
        for (const unsigned char* end = b + 4 * whole; b != end; b += 4) {
            value = load_field(b);
            each(value);
        }
        holder = value;
        run.made += whole;
        run.whole += whole;
    }
    return run;
}

// a * b, or the largest count when the product does not fit: a count of fields that large
// reaches past the end of any file, like the true product would.
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

} // namespace ds1
