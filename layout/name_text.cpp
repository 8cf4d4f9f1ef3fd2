/*
 * Turns a whole name into text in one call, and tests for plain ASCII names.
 */
#include "name_text.h"

namespace ds1 {

std::string name_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    NameText put([&text](const char* data, std::size_t size) { text.append(data, size); });
    put.bytes(bytes);
    return text;
}

bool name_text_is_plain(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up fail too, though well-formed UTF-8 would pass unchanged.
        if (b < 0x20 || b >= 0x7F || b == '%' || b == '|')
            return false;
    }
    return true;
}

} // namespace ds1
