#include "key.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace png {

namespace {

// calloc, whose large blocks are fresh pages of zeros that count only once written to.
template <class T> T* zeroed(std::size_t count) {
    void* p = std::calloc(count, sizeof(T));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

// Zeros what is not zero already: the pages never written stay unwritten.
template <class T, class IsZero> void clear_written(T* begin, T* end, IsZero is_zero) {
    for (T* p = begin; p != end; ++p)
        if (!is_zero(*p))
            *p = T{};
}

} // namespace

void ValueKey::Free::operator()(void* p) const {
    std::free(p);
}

ValueKey::ValueKey()
    : slots_(zeroed<KeyEntry>(kSlots)), seen_(zeroed<std::uint64_t>(kSeenBits / 64)),
      direct_(zeroed<std::uint32_t>(kDirectValues)) {}

void ValueKey::clear() {
    clear_written(slots_.get(), slots_.get() + kSlots,
                  [](const KeyEntry& e) { return e.value == 0 && e.cells == 0; });
    clear_written(seen_.get(), seen_.get() + kSeenBits / 64,
                  [](std::uint64_t w) { return w == 0; });
    clear_written(direct_.get(), direct_.get() + kDirectValues,
                  [](std::uint32_t c) { return c == 0; });
    distinct_ = 0;
    other_cells_ = 0;
    past_end_cells_ = 0;
}

void ValueKey::sort() {
    // The entries in use moved to the front, then ordered there: no memory beyond the table.
    KeyEntry* const begin = slots_.get();
    KeyEntry* end = std::remove_if(begin, begin + kSlots,
                                   [](const KeyEntry& e) { return e.cells == 0; });
    // The small values join them: the table has room for every distinct value.
    for (std::uint32_t v = 0; v < kDirectValues; ++v)
        if (direct_[v] != 0)
            *end++ = {v, direct_[v]};
    std::sort(begin, end, [](const KeyEntry& a, const KeyEntry& b) {
        return a.cells != b.cells ? a.cells > b.cells : a.value < b.value;
    });
}

} // namespace png
