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

template <bool kStopAtNonzero>
FieldRun Ds1File::read_fields_until(std::uint64_t count, std::int32_t& holder) {
    std::uint64_t made = 0;
    while (made < count) {
        const std::size_t whole = buffered_fields();
        if (whole == 0) {
            ++made;
            if (read_field(holder) == 0)
                return {made, true};
            if (kStopAtNonzero && holder != 0)
                return {made, false};
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(whole, count - made));
        const unsigned char* p = input_.peek();
        if constexpr (kStopAtNonzero) {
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
                return {made + i + 1, false};
            }
        }
        input_.take(4 * n);
        holder = load_field(p + 4 * (n - 1));
        made += n;
    }
    return {made, false};
}

FieldRun Ds1File::read_fields_until_nonzero(std::uint64_t count, std::int32_t& holder) {
    return read_fields_until<true>(count, holder);
}

FieldRun Ds1File::read_fields_until_end(std::uint64_t count, std::int32_t& holder) {
    return read_fields_until<false>(count, holder);
}

void Ds1File::read_objects(std::span<ds1_object> objects, std::int32_t& holder) {
    constexpr auto kFields = static_cast<std::size_t>(kObjectFields);
    ds1_object* o = objects.data();
    ds1_object* const end = o + objects.size();
    while (o != end) {
        // The objects whole in the buffer are taken in one go; one that is not is read field by
        // field.
        const std::size_t whole =
            std::min(buffered_fields() / kFields, static_cast<std::size_t>(end - o));
        if (whole == 0) {
            // The values of a braced list are read in its order.
            const auto next = [&] {
                read_field(holder);
                return holder;
            };
            *o++ = {next(), next(), next(), next(), next()};
            continue;
        }
        const unsigned char* b = input_.take(4 * kFields * whole);
        for (ds1_object* const last = o + whole; o != last; ++o, b += 4 * kFields)
            *o = {load_field(b), load_field(b + 4), load_field(b + 8), load_field(b + 12),
                  load_field(b + 16)};
        holder = o[-1].param3;
    }
}

std::int64_t Ds1File::offset_after(std::uint64_t count) const {
    const std::int64_t here = input_.tell();
    if (at_end_)
        return here;
    const std::int64_t size = input_.size();
    const auto left = static_cast<std::uint64_t>(size > here ? size - here : 0);
    if (count >= (left + 3) / 4)
        return here + static_cast<std::int64_t>(left);
    return here + static_cast<std::int64_t>(4 * count);
}

bool Ds1File::skip_fields_meeting_end(std::uint64_t count, std::int32_t& holder) {
    if (count == 0)
        return false;
    if (at_end_)
        return true;
    const std::int64_t here = input_.tell();
    const std::int64_t size = input_.size();
    const auto left = static_cast<std::uint64_t>(size > here ? size - here : 0);
    const bool meets = count > (left + 3) / 4;
    skip_fields(count, holder);
    return meets;
}

void Ds1File::skip_fields(std::uint64_t count, std::int32_t& holder) {
    // Short skips are read: seeking would save nothing.
    constexpr std::uint64_t kReadBelow = 64;
    if (count < kReadBelow) {
        for (std::uint64_t i = 0; i < count && !at_end_; ++i)
            read_field(holder);
        return;
    }
    if (at_end_)
        return;
    // Only the last fields read decide what the holder ends with: the last one, and the one
    // before it when the last is partial. Everything before those two is sought over.
    const std::int64_t here = input_.tell();
    const std::int64_t size = input_.size();
    const auto left = static_cast<std::uint64_t>(size > here ? size - here : 0);
    const std::uint64_t fields_there = (left + 3) / 4;
    const std::uint64_t to_read = count < fields_there ? count : fields_there;
    if (to_read > 2)
        input_.seek(here + static_cast<std::int64_t>((to_read - 2) * 4));
    for (std::uint64_t i = to_read > 2 ? to_read - 2 : 0; i < to_read && !at_end_; ++i)
        read_field(holder);
    // The skip goes on past the end: the next read meets it.
    if (count > to_read)
        read_field(holder);
}

} // namespace ds1
