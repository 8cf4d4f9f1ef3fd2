// The writer of the .ds1 format, the reader's counterpart (reader.h): a file's parts in the
// order in which the reader takes them, so that the layout is described once, both ways.
//
// A file is given as its parts, each one held whole or not at all, and what follows the last of
// them as bytes no part interprets:
//
//   the header fields x1 selects, the names, x3 and x4 (as x1 selects them), whole layers, the
//   cells of a layer the file ends inside, the object count, whole objects, the rest.
//
// A file that ends early (inside a field, a name, a layer or the object table) is a prefix of
// these parts: what it does not hold is absent, and nothing is invented for it. The rest then
// holds the bytes of the field, cell or object that the file ends inside, so that a file read
// part by part and written from those parts is the same file, byte for byte.
#pragma once

#include "layout/ds1.h"
#include "layout/reader.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace ds1 {

// What one file holds, part by part. The spans point into the caller's memory, which stays as
// it is while the parts are checked and written.
struct FileParts {
    // The header fields, and in `present` (bits of HeaderField) those the file holds: only
    // fields that x1 selects, and from x1 on a run without a gap.
    ds1_header header;
    unsigned present = 0;
    // The names that the file holds, each without its 0 byte (it may hold none); at most
    // max(0, files) of them.
    std::span<const std::string_view> names;
    // False when the file ends inside the last name: its 0 byte is not there.
    bool last_name_ended = true;
    // Whole layers, each layer_cells(header) cells in file order (row after row).
    std::span<const std::int32_t> cells;
    // The cells of a layer that the file ends inside, fewer than a layer holds.
    bool has_partial_layer = false;
    std::span<const std::int32_t> partial_layer;
    // The object count when the file holds it, and its whole objects, kObjectFields values each.
    bool count_present = false;
    std::int32_t object_count = 0;
    std::span<const std::int32_t> object_fields;
    // The bytes after the last part: after the object table, or those of the part that the
    // file ends inside.
    std::span<const unsigned char> rest;
};

// Whether the parts make a file that reads back as those parts: empty when they do, else why
// not, in words for a person (for example "name 2 holds a 0 byte").
std::string check_parts(const FileParts& parts);

// The bytes of the parts in file order, handed to put(const unsigned char* data, size_t size)
// in pieces, the fields least significant byte first. The parts must pass check_parts().
template <class Put> void write_parts(const FileParts& parts, Put&& put);

// Writes the parts as the file `path` whole: under a temporary name (or none) in the same
// directory, given the name only once it is complete, so that a failure leaves what stood there
// as it was. False, with the host's reason, when it cannot be written. The parts must pass
// check_parts().
bool write_file(const FileParts& parts, std::string_view path, host::Error& reason);

// ---------------------------------------------------------------------------------------------

namespace writing {

// Fields go out through a buffer, in the file's byte order whatever the machine's.
template <class Put> class FieldOut {
public:
    explicit FieldOut(Put& put) : put_(put) {}
    FieldOut(const FieldOut&) = delete;
    FieldOut& operator=(const FieldOut&) = delete;
    ~FieldOut() { flush(); }

    void field(std::int32_t value) {
        if (fill_ + 4 > sizeof buffer_)
            flush();
        const auto v = static_cast<std::uint32_t>(value);
        buffer_[fill_] = static_cast<unsigned char>(v & 0xFF);
        buffer_[fill_ + 1] = static_cast<unsigned char>(v >> 8 & 0xFF);
        buffer_[fill_ + 2] = static_cast<unsigned char>(v >> 16 & 0xFF);
        buffer_[fill_ + 3] = static_cast<unsigned char>(v >> 24 & 0xFF);
        fill_ += 4;
    }
    void fields(std::span<const std::int32_t> values) {
        for (const std::int32_t v : values)
            field(v);
    }
    void bytes(const unsigned char* data, std::size_t size) {
        // Names are short: they join the buffer; a long rest goes out as it is.
        if (size <= sizeof buffer_ - fill_) {
            if (size != 0)
                std::memcpy(buffer_ + fill_, data, size);
            fill_ += size;
            return;
        }
        flush();
        put_(data, size);
    }
    void flush() {
        if (fill_ != 0)
            put_(buffer_, fill_);
        fill_ = 0;
    }

private:
    Put& put_;
    unsigned char buffer_[65536];
    std::size_t fill_ = 0;
};

} // namespace writing

template <class Put> void write_parts(const FileParts& parts, Put&& put) {
    writing::FieldOut<Put> out(put);
    const ds1_header& h = parts.header;
    const auto field = [&](HeaderField f) {
        if ((parts.present >> f & 1u) != 0)
            out.field(header_value(h, f));
    };
    field(kX1);
    field(kWidth);
    field(kHeight);
    field(kAct);
    field(kX2);
    field(kFiles);
    for (std::size_t i = 0; i < parts.names.size(); ++i) {
        const std::string_view name = parts.names[i];
        out.bytes(reinterpret_cast<const unsigned char*>(name.data()), name.size());
        if (i + 1 < parts.names.size() || parts.last_name_ended) {
            const unsigned char end = 0;
            out.bytes(&end, 1);
        }
    }
    field(kX3);
    field(kX4);
    out.fields(parts.cells);
    out.fields(parts.partial_layer);
    if (parts.count_present)
        out.field(parts.object_count);
    out.fields(parts.object_fields);
    out.bytes(parts.rest.data(), parts.rest.size());
}

} // namespace ds1
