// The key of a picture: how many cells hold each value a layer shows, in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace png {

// The most distinct values a key counts one by one; the cells of any value met after that many
// others are counted together.
inline constexpr std::size_t kMaxKeyValues = 65536;

struct KeyEntry {
    std::uint32_t value;
    // A layer has at most 65535 x 65535 cells: a count fits in 32 bits.
    std::uint32_t cells;
};

// The values of one layer and their cells: a count for each value below 4096 (16 KiB), an open
// table of 1.25 x kMaxKeyValues entries (640 KiB) for the others and a bit per value counted
// there (64 KiB), made once and reused for every layer. All three
// start as pages of zeros that the system gives only when first written, so that a layer of
// a few values costs a few pages. The first kMaxKeyValues distinct values met are counted
// exactly; the cells of all others go to other_cells().
class ValueKey {
public:
    ValueKey();

    // Forgets every count, for the next layer.
    void clear();

    // Counts cells cells of value.
    void add(std::uint32_t value, std::uint32_t cells = 1) {
        // The small values that most layers are made of are counted in place, without a
        // search; they count among the distinct values when first met, as any other does.
        if (value < kDirectValues) {
            std::uint32_t& count = direct_[value];
            if (count != 0) {
                count += cells;
            } else if (distinct_ == kMaxKeyValues) {
                other_cells_ += cells;
            } else {
                count = cells;
                ++distinct_;
            }
            return;
        }
        // Once the table is full, most values of a noisy layer are new: the bit of each value
        // counted tells most of them at once, without a search of the table.
        const std::uint32_t bit = seen_bit(value);
        const bool seen = (seen_[bit >> 6] >> (bit & 63)) & 1;
        if (!seen && distinct_ == kMaxKeyValues) {
            other_cells_ += cells;
            return;
        }
        std::size_t i = slot_of(value);
        for (;;) {
            KeyEntry& e = slots_[i];
            if (e.cells == 0)
                break;
            if (e.value == value) {
                e.cells += cells;
                return;
            }
            i = i + 1 == kSlots ? 0 : i + 1;
        }
        if (distinct_ == kMaxKeyValues) {
            other_cells_ += cells;
            return;
        }
        slots_[i] = {value, cells};
        seen_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        ++distinct_;
    }

    // Puts the values in the order of the key: most cells first, and on equal counts the lower
    // value (as an unsigned number) first. Nothing may be added after it until clear().
    void sort();

    // After sort(): the values, entries()[0] to entries()[size() - 1].
    const KeyEntry* entries() const { return slots_.get(); }
    std::size_t size() const { return distinct_; }
    // The cells of the values that were not counted one by one.
    std::uint64_t other_cells() const { return other_cells_; }

    // Counts cells that the file does not hold: they have no value.
    void add_past_end(std::uint64_t cells) { past_end_cells_ += cells; }
    std::uint64_t past_end_cells() const { return past_end_cells_; }

private:
    static constexpr std::size_t kSlots = kMaxKeyValues + kMaxKeyValues / 4;
    // The values below this are counted in direct_, the others in slots_.
    static constexpr std::uint32_t kDirectValues = 4096;
    // The slot where a value's search starts: its mixed bits scaled to the table.
    static std::size_t slot_of(std::uint32_t value) {
        return static_cast<std::size_t>((std::uint64_t{value * 0x9E3779B1u} * kSlots) >> 32);
    }
    // One bit of 2^19 for each value counted, by a hash of its own.
    static constexpr std::size_t kSeenBits = std::size_t{1} << 19;
    static std::uint32_t seen_bit(std::uint32_t value) { return (value * 0x85EBCA77u) >> 13; }

    struct Free {
        void operator()(void* p) const;
    };

    std::unique_ptr<KeyEntry[], Free> slots_;
    std::unique_ptr<std::uint64_t[], Free> seen_;
    std::unique_ptr<std::uint32_t[], Free> direct_;
    std::size_t distinct_ = 0;
    std::uint64_t other_cells_ = 0;
    std::uint64_t past_end_cells_ = 0;
};

} // namespace png
