#include "ds1.h"

#include <algorithm>
#include <cstring>

namespace ds1 {

int read_field_slow(Ds1File& file, std::int32_t& holder) {
    unsigned char b[4];
    bool device_error = false;
    const std::size_t got = file.input_.read(b, 4, device_error);
    if (got < 4 && !device_error)
        file.at_end_ = true;
    auto value = static_cast<std::uint32_t>(holder);
    for (std::size_t i = 0; i < got; ++i) {
        const unsigned shift = static_cast<unsigned>(8 * i);
        value = (value & ~(0xFFu << shift)) | static_cast<std::uint32_t>(b[i]) << shift;
    }
    holder = static_cast<std::int32_t>(value);
    return static_cast<int>(got);
}

bool read_name_byte_slow(Ds1File& file, unsigned char& byte) {
    bool device_error = false;
    if (file.input_.read(&byte, 1, device_error) == 1)
        return true;
    if (!device_error)
        file.at_end_ = true;
    return false;
}

std::int64_t current_offset(const Ds1File& file) {
    return file.input_.tell();
}

void reposition(Ds1File& file, std::int64_t offset) {
    file.input_.seek(offset);
    file.at_end_ = false;
}

std::uint64_t read_fields_until(Ds1File& file, std::uint64_t count, std::int32_t& holder,
                                bool stop_at_nonzero, bool& ended) {
    ended = false;
    std::uint64_t made = 0;
    while (made < count) {
        const std::size_t whole = file.at_end_ ? 0 : file.input_.buffered() / 4;
        if (whole == 0) {
            ++made;
            if (read_field(file, holder) == 0) {
                ended = true;
                return made;
            }
            if (stop_at_nonzero && holder != 0)
                return made;
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(whole, count - made));
        const unsigned char* p = file.input_.take(0);
        if (stop_at_nonzero) {
            std::size_t i = 0;
            for (std::uint64_t pair; i + 2 <= n; i += 2) {
                std::memcpy(&pair, p + 4 * i, sizeof pair);
                if (pair != 0)
                    break;
            }
            while (i < n && load_field(p + 4 * i) == 0)
                ++i;
            if (i < n) {
                file.input_.take(4 * (i + 1));
                holder = load_field(p + 4 * i);
                return made + i + 1;
            }
        }
        file.input_.take(4 * n);
        holder = load_field(p + 4 * (n - 1));
        made += n;
    }
    return made;
}

std::int64_t offset_after(const Ds1File& file, std::uint64_t count) {
    const std::int64_t here = file.input_.tell();
    if (file.at_end_)
        return here;
    const std::int64_t size = file.input_.size();
    const auto left = static_cast<std::uint64_t>(size > here ? size - here : 0);
    if (count >= (left + 3) / 4)
        return here + static_cast<std::int64_t>(left);
    return here + static_cast<std::int64_t>(4 * count);
}

void skip_fields(Ds1File& file, std::uint64_t count, std::int32_t& holder) {
    // Short skips are read: seeking would save nothing.
    constexpr std::uint64_t kReadBelow = 64;
    if (count < kReadBelow) {
        for (std::uint64_t i = 0; i < count && !file.at_end_; ++i)
            read_field(file, holder);
        return;
    }
    if (file.at_end_)
        return;
    // Only the last fields read decide what the holder ends with: the last one, and the one
    // before it when the last is partial. Everything before those two is sought over.
    const std::int64_t here = file.input_.tell();
    const std::int64_t size = file.input_.size();
    const auto left = static_cast<std::uint64_t>(size > here ? size - here : 0);
    const std::uint64_t fields_there = (left + 3) / 4;
    const std::uint64_t to_read = count < fields_there ? count : fields_there;
    if (to_read > 2)
        file.input_.seek(here + static_cast<std::int64_t>((to_read - 2) * 4));
    for (std::uint64_t i = to_read > 2 ? to_read - 2 : 0; i < to_read && !file.at_end_; ++i)
        read_field(file, holder);
    // The skip goes on past the end: the next read meets it.
    if (count > to_read)
        read_field(file, holder);
}

} // namespace ds1
