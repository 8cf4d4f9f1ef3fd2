/*
 * Takes the data elements out of a page's HTML and decodes them on demand. read_page cuts out the
 * text between the tags and files it by id, without decoding it. Page::json hands that text to the
 * JSON parser, while Page::fields passes it through base64_decode and inflate_all and then joins
 * the bytes into integers. The first step of fields to fail leaves its reason in why and ends the
 * decoding.
 */
#include "support/page_reader.h"

#include <zlib.h>

#include <cstring>

namespace testing_support {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Appends the output of one whole zlib stream to out, up to 64 KiB at a time. Input cut short does
// not loop for ever: once inflate can make no progress it returns Z_BUF_ERROR, which counts as a
// failure. out may then hold a part of the data.
bool inflate_all(const std::string& in, std::string& out, std::string& why) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        why = "inflateInit";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[1 << 16];
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) {
            inflateEnd(&z);
            why = "inflate: " + std::to_string(r);
            return false;
        }
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (r != Z_STREAM_END);
    // inflate stops at the end of its stream and leaves what follows unread, so input left over
    // here is stray bytes.
    const bool all = z.avail_in == 0;
    inflateEnd(&z);
    if (!all)
        why = "bytes after the zlib stream";
    return all;
}

} // namespace

bool base64_decode(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pads = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // The zero keeps the sum below correct, and pads tells how many bytes of the group to
            // drop.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pads;
                continue;
            }
            // After one "=" no other character may come, so "TQ=A" is refused.
            if (pads != 0 || (v[k] = sextet(c)) < 0)
                return false;
        }
        // Four sextets make 24 bits: "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100, and with one
        // pad the bytes 0x4D and 0x61 come out.
        const unsigned n = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        bytes += static_cast<char>(n >> 16);
        if (pads < 2)
            bytes += static_cast<char>((n >> 8) & 0xFF);
        if (pads < 1)
            bytes += static_cast<char>(n & 0xFF);
    }
    return true;
}

// page is not cleared first, so an id it already holds counts as a duplicate.
bool read_page(std::string_view html, Page& page, std::string& why) {
    constexpr std::string_view kOpen = "<script type=\"application/";
    std::size_t at = 0;
    while ((at = html.find(kOpen, at)) != std::string_view::npos) {
        const std::size_t id_at = html.find("\" id=\"", at);
        const std::size_t id_end = id_at == std::string_view::npos ? id_at : html.find("\">", id_at);
        if (id_end == std::string_view::npos) {
            why = "an element without its id";
            return false;
        }
        const std::string id(html.substr(id_at + 6, id_end - id_at - 6));
        const std::size_t end = html.find("</script>", id_end);
        if (end == std::string_view::npos) {
            why = "element " + id + " is not closed";
            return false;
        }
        if (page.has(id)) {
            why = "two elements " + id;
            return false;
        }
        page.elements[id] = std::string(html.substr(id_end + 2, end - id_end - 2));
        page.order.push_back(id);
        // The search goes on behind this element's text, so an opening tag inside it is not taken
        // for another element.
        at = end;
    }
    return true;
}

bool Page::json(const std::string& id, Json& value, std::string& why) const {
    const auto it = elements.find(id);
    if (it == elements.end()) {
        why = "no element " + id;
        return false;
    }
    return parse_json(it->second, value, why);
}

bool Page::fields(const std::string& id, std::vector<std::int32_t>& values,
                  std::string& why) const {
    const auto it = elements.find(id);
    if (it == elements.end()) {
        why = "no element " + id;
        return false;
    }
    std::string compressed, bytes;
    if (!base64_decode(it->second, compressed)) {
        why = id + " is not base64";
        return false;
    }
    if (!inflate_all(compressed, bytes, why))
        return false;
    if (bytes.size() % 4 != 0) {
        why = id + " holds a part of a field";
        return false;
    }
    const std::size_t n = bytes.size() / 4;
    values.assign(n, 0);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The bytes FE FF FF FF become 0xFFFFFFFE, which is -2. The shifts are unsigned, so a high top
    // byte does not overflow.
    for (std::size_t i = 0; i < n; ++i, p += 4)
        values[i] = static_cast<std::int32_t>(p[0] | std::uint32_t{p[1]} << 8 |
                                              std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    return true;
}

} // namespace testing_support
