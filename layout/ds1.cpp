#include "ds1.h"

#include <algorithm>
#include <cstring>

namespace ds1 {

int Ds1File::read_field_unbuffered(std::int32_t& holder) {
    unsigned char b[4];
    bool device_error = false;
    const std::size_t got = input_.read(b, 4, device_error);
    if (got < 4 && !device_error)
        at_end_ = true;
    auto value = static_cast<std::uint32_t>(holder);
    for (std::size_t i = 0; i < got; ++i) {
        const unsigned shift = static_cast<unsigned>(8 * i);
        value = (value & ~(0xFFu << shift)) | static_cast<std::uint32_t>(b[i]) << shift;
    }
    holder = static_cast<std::int32_t>(value);
    return static_cast<int>(got);
}

bool Ds1File::read_byte_unbuffered(unsigned char& byte) {
    bool device_error = false;
    if (input_.read(&byte, 1, device_error) == 1)
        return true;
    if (!device_error)
        at_end_ = true;
    return false;
}

std::size_t Ds1File::read_bytes(unsigned char* dst, std::size_t size) {
    if (at_end_)
        return 0;
    bool device_error = false;
    const std::size_t got = input_.read(dst, size, device_error);
    if (got < size && !device_error)
        at_end_ = true;
    return got;
}

FieldRun Ds1File::read_fields_into(std::int32_t* dst, std::uint64_t count, std::int32_t& holder) {
    FieldRun run;
    if (count == 0)
        return run;
    if (at_end_) {
        run.made = 1;
        run.ended = true;
        return run;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(dst);
    bool device_error = false;
    const std::size_t wanted = static_cast<std::size_t>(4 * count);
    const std::size_t got = input_.read(bytes, wanted, device_error);
    const std::size_t whole = got / 4;
    // The file's order is the machine's on little-endian hosts: the bytes are the values.
    if constexpr (std::endian::native != std::endian::little)
        for (std::size_t i = 0; i < whole; ++i)
            dst[i] = load_field(bytes + 4 * i);
    if (whole != 0)
        holder = dst[whole - 1];
    run.whole = whole;
    run.made = whole;
    if (got == wanted)
        return run;
    // The call that read less than a field: its bytes replace the holder's low-order ones.
    if (!device_error)
        at_end_ = true;
    ++run.made;
    const std::size_t partial = got % 4;
    run.ended = partial == 0;
    auto value = static_cast<std::uint32_t>(holder);
    for (std::size_t i = 0; i < partial; ++i) {
        const unsigned shift = static_cast<unsigned>(8 * i);
        value = (value & ~(0xFFu << shift)) | static_cast<std::uint32_t>(bytes[4 * whole + i])
                                                  << shift;
    }
    holder = static_cast<std::int32_t>(value);
    return run;
}

FieldRun Ds1File::read_zeros(std::uint64_t count, std::int32_t& holder) {
    FieldRun run;
    while (run.made < count) {
        const std::size_t whole = buffered_fields();
        if (whole == 0) {
            ++run.made;
            const int got = read_field(holder);
            if (got == 0) {
                run.ended = true;
                return run;
            }
            run.whole += got == 4;
            if (holder != 0)
                return run;
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(whole, count - run.made));
        const unsigned char* p = input_.peek();
        std::size_t i = 0;
        for (std::uint64_t pair; i + 2 <= n; i += 2) {
            std::memcpy(&pair, p + 4 * i, sizeof pair);
            if (pair != 0)
                break;
        }
        while (i < n && load_field(p + 4 * i) == 0)
            ++i;
        if (i < n) {
            input_.take(4 * (i + 1));
            holder = load_field(p + 4 * i);
            run.made += i + 1;
            run.whole += i + 1;
            return run;
        }
        input_.take(4 * n);
        holder = 0;
        run.made += n;
        run.whole += n;
    }
    return run;
}

std::uint64_t Ds1File::fields_left() const {
    const std::int64_t here = input_.tell();
    const std::int64_t size = input_.size();
    const auto left = static_cast<std::uint64_t>(size > here ? size - here : 0);
    return (left + 3) / 4;
}

std::int64_t Ds1File::offset_after(std::uint64_t count) const {
    const std::int64_t here = input_.tell();
    if (at_end_)
        return here;
    if (count >= fields_left())
        return std::max(here, input_.size());
    return here + static_cast<std::int64_t>(4 * count);
}

namespace {

// A skip longer than this many fields is a reader passing over what it does not want: what
// follows is read only as far as it is wanted (the next layer's first cells, most often), so
// the buffer is refilled with little more than those. After shorter skips (small layers, close
// together) the buffer's requests go on growing, and one read takes the next few layers' first
// cells with all between them: copying a few KiB costs about as much as one more call.
constexpr std::uint64_t kReadOnAfter = 1024;

} // namespace

bool Ds1File::pass_fields(std::uint64_t count) {
    if (count == 0)
        return false;
    if (at_end_)
        return true;
    const std::uint64_t fields_there = fields_left();
    const bool meets = count > fields_there;
    const bool last_partial = count == fields_there && (input_.size() - input_.tell()) % 4 != 0;
    input_.seek(offset_after(count));
    // The calls meet the end when one of them would yield 0, or the last reads a partial field.
    if (meets || last_partial)
        at_end_ = true;
    else if (input_.buffered() == 0 && count > kReadOnAfter)
        input_.expect(4);
    return meets;
}

bool Ds1File::skip_fields(std::uint64_t count, std::int32_t& holder) {
    if (count == 0)
        return false;
    if (at_end_)
        return true;
    const std::uint64_t fields_there = fields_left();
    const bool meets = count > fields_there;
    // Short skips are read: seeking would save nothing.
    constexpr std::uint64_t kReadBelow = 64;
    if (count < kReadBelow) {
        for (std::uint64_t i = 0; i < count && !at_end_; ++i)
            read_field(holder);
        return meets;
    }
    // Only the last fields read decide what the holder ends with: the last one, and the one
    // before it when the last is partial. Everything before those two is sought over.
    const std::int64_t here = input_.tell();
    const std::uint64_t to_read = count < fields_there ? count : fields_there;
    if (to_read > 2)
        input_.seek(here + static_cast<std::int64_t>((to_read - 2) * 4));
    for (std::uint64_t i = to_read > 2 ? to_read - 2 : 0; i < to_read && !at_end_; ++i)
        read_field(holder);
    // The skip goes on past the end: the next read meets it.
    if (count > to_read)
        read_field(holder);
    return meets;
}

} // namespace ds1
