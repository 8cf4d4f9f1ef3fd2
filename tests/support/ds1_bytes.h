// Builds the bytes of a .ds1 file inside a test, so that a reader sees the bytes beside the
// expectation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

class Ds1Bytes {
public:
    // One field: the value's low 32 bits, least significant byte first.
    Ds1Bytes& field(std::int64_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Ds1Bytes& fields(std::initializer_list<std::int64_t> values) {
        for (const auto v : values)
            field(v);
        return *this;
    }
    // A name: its bytes and the 0 byte that ends it.
    Ds1Bytes& name(std::string_view text) {
        bytes_.append(text);
        bytes_.push_back('\0');
        return *this;
    }
    // Bytes as they are, with no terminator.
    Ds1Bytes& raw(std::string_view text) {
        bytes_.append(text);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }
    operator const std::string&() const { return bytes_; }
    operator std::string_view() const { return bytes_; }

private:
    std::string bytes_;
};

} // namespace testing_support
