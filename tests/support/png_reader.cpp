/*
 * Decodes a PNG held in memory in one pass over its chunks, stopping at the first departure from
 * what it expects. decode_png checks each chunk's frame and CRC before using its content. IHDR
 * sizes the buffer and starts zlib, and each IDAT feeds that same stream, so the compressed data
 * may be split anywhere. Only when the stream has ended with exactly the expected size does
 * unfilter turn the raw rows into pixels.
 */
#include "png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

namespace {

// The casts come before the shifts: a byte promotes to int, where 0x80 << 24 would not fit.
std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the estimate is 18, the distances are 8, 2 and 6, and b is taken.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the filters of the rows, in place: each row is its filter byte and 3 x width bytes.
bool unfilter(std::vector<std::uint8_t>& raw, const PngImage& image, std::vector<std::uint8_t>& rgb,
              std::string& error) {
    const std::size_t stride = 3 * static_cast<std::size_t>(image.width);
    rgb.assign(stride * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // A raw row is one byte longer than its rgb row, so the two offsets drift apart by one per
        // row.
        const std::uint8_t* in = raw.data() + y * (stride + 1);
        std::uint8_t* out = rgb.data() + y * stride;
        // The row above is read from rgb, where it is already unfiltered. The filters predict from
        // finished bytes, so rows must go from top to bottom.
        const std::uint8_t* up = y > 0 ? out - stride : nullptr;
        const int filter = in[0];
        ++in;
        for (std::size_t i = 0; i < stride; ++i) {
            // Three bytes back is the same colour channel of the pixel to the left. Neighbours
            // outside the picture count as 0.
            const int a = i >= 3 ? out[i - 3] : 0;
            const int b = up != nullptr ? up[i] : 0;
            const int c = (i >= 3 && up != nullptr) ? up[i - 3] : 0;
            int predicted = 0;
            switch (filter) {
            case 0:
                predicted = 0;
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                // The sum is an int, so 255 + 255 halves to 255 instead of wrapping first.
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = paeth(a, b, c);
                break;
            default:
                error = "row " + std::to_string(y) + " has filter " + std::to_string(filter);
                return false;
            }
            // The addition wraps modulo 256: 250 with a prediction of 10 gives 4.
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    return true;
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool well_formed_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        int length = 0;
        // low and high bound the second byte alone. They narrow where the lead byte admits bad
        // sequences: E0 80 80 would be overlong, ED A0 80 would be the surrogate U+D800, and F4 90
        // 80 80 would lie past U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (b < 0x80)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b == 0xE0)
            length = 3, low = 0xA0;
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            length = 3;
        else if (b == 0xED)
            length = 3, high = 0x9F;
        else if (b == 0xF0)
            length = 4, low = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            length = 4;
        else if (b == 0xF4)
            length = 4, high = 0x8F;
        else
            return false;
        // A sequence cut off by the end of the text is refused before its later bytes are read.
        if (i + static_cast<std::size_t>(length) > text.size())
            return false;
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

} // namespace

bool decode_png(std::string_view bytes, PngImage& image, std::string& error,
                std::uint64_t max_pixels) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t left = bytes.size();
    if (left < 8 || std::memcmp(p, kSignature, 8) != 0) {
        error = "no PNG signature";
        return false;
    }
    p += 8;
    left -= 8;

    image = PngImage{};
    std::vector<std::uint8_t> raw;
    std::size_t raw_size = 0;
    z_stream z{};
    bool inflating = false, stream_ended = false, seen_end = false, data_done = false;
    std::string last_type;
    // inflating is true from a successful inflateInit until the final inflateEnd, so the stream is
    // freed once, and only if it was started.
    auto fail = [&](const std::string& what) {
        error = what;
        if (inflating)
            inflateEnd(&z);
        return false;
    };
    while (left != 0) {
        if (seen_end)
            return fail("bytes behind IEND");
        // A chunk has 12 bytes besides its data: length, type and CRC at 4 each. The check also
        // keeps left - 12 below from wrapping.
        if (left < 12)
            return fail("a chunk cut short");
        const std::uint32_t length = be32(p);
        if (length > 0x7FFFFFFFu || length > left - 12)
            return fail("a chunk longer than the file");
        const std::string type(reinterpret_cast<const char*>(p + 4), 4);
        const unsigned char* data = p + 8;
        // The CRC covers the type and the data but not the length, hence 4 + length bytes from p +
        // 4.
        const uLong crc = crc32(0L, p + 4, static_cast<uInt>(4 + length));
        if (crc != be32(data + length))
            return fail("bad CRC in chunk " + type);
        if (last_type.empty() && type != "IHDR")
            return fail("first chunk is " + type + ", not IHDR");
        if (type == "IHDR") {
            if (!last_type.empty())
                return fail("a second IHDR");
            if (length != 13)
                return fail("IHDR of " + std::to_string(length) + " bytes");
            image.width = be32(data);
            image.height = be32(data + 4);
            if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFFu ||
                image.height > 0x7FFFFFFFu)
                return fail("bad picture size");
            if (data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 || data[12] != 0)
                return fail("not 8-bit RGB, deflate, adaptive filters, no interlace");
            // One side is widened first, since the product of two 31-bit sides can overflow 32
            // bits.
            if (static_cast<std::uint64_t>(image.width) * image.height > max_pixels)
                return fail("picture larger than the reader accepts");
            // A picture of 2 x 2 pixels gives 2 * (1 + 6) = 14 bytes.
            raw_size = static_cast<std::size_t>(image.height) * (1 + 3 * std::size_t{image.width});
            // A picture of the right size never fills the spare byte, so avail_out reaching 0
            // shows that there is too much data.
            raw.assign(raw_size + 1, 0);
            if (inflateInit(&z) != Z_OK)
                return fail("zlib did not start");
            inflating = true;
            z.next_out = raw.data();
            z.avail_out = static_cast<uInt>(raw.size());
        } else if (type == "IDAT") {
            if (data_done)
                return fail("IDAT chunks not in a row");
            // An empty IDAT after the end of the stream is let through and still counted in
            // data_chunks.
            if (stream_ended && length != 0)
                return fail("data behind the end of the zlib stream");
            ++image.data_chunks;
            // Only the input is set anew; the output position and zlib's state carry on from the
            // IDAT before.
            z.next_in = const_cast<Bytef*>(data);
            z.avail_in = length;
            while (z.avail_in != 0 && !stream_ended) {
                const int result = inflate(&z, Z_NO_FLUSH);
                if (result == Z_STREAM_END)
                    stream_ended = true;
                else if (result != Z_OK)
                    return fail(std::string("zlib: ") + (z.msg != nullptr ? z.msg : "error"));
                if (z.avail_out == 0)
                    return fail("more pixel data than the picture holds");
            }
            if (z.avail_in != 0)
                return fail("data behind the end of the zlib stream");
        } else if (type == "tEXt" || type == "iTXt") {
            if (image.data_chunks != 0)
                return fail(type + " behind the pixel data");
            const std::string body(reinterpret_cast<const char*>(data), length);
            const std::size_t zero = body.find('\0');
            if (zero == std::string::npos || zero == 0 || zero > 79)
                return fail(type + " without a keyword of 1 to 79 bytes");
            const std::string keyword = body.substr(0, zero);
            for (const char ch : keyword) {
                const auto u = static_cast<unsigned char>(ch);
                if (u < 32 || (u > 126 && u < 161))
                    return fail(type + " keyword not printable Latin-1");
            }
            // front and back need a keyword that is not empty, which the test of zero above
            // ensures.
            if (keyword.front() == ' ' || keyword.back() == ' ' ||
                keyword.find("  ") != std::string::npos)
                return fail(type + " keyword with stray spaces");
            std::string text = body.substr(zero + 1);
            if (type == "iTXt") {
                // ds1png's iTXt: not compressed, no language tag, no translated keyword, then
                // UTF-8.
                if (text.size() < 4 || text.compare(0, 4, std::string(4, '\0')) != 0)
                    return fail("iTXt compressed, or with a language tag or translated keyword");
                // These four are the compression flag, the compression method and the terminators
                // of the two empty strings.
                text.erase(0, 4);
                if (!well_formed_utf8(text))
                    return fail("iTXt text not UTF-8");
            }
            // For iTXt this must follow the erase, since its four leading bytes are zeros.
            if (text.find('\0') != std::string::npos)
                return fail(type + " text with a 0 byte");
            image.texts.emplace_back(keyword, text);
            image.text_types.push_back(type);
        } else if (type == "IEND") {
            if (length != 0)
                return fail("IEND with data");
            seen_end = true;
        } else {
            return fail("unexpected chunk " + type);
        }
        if (last_type == "IDAT" && type != "IDAT")
            data_done = true;
        last_type = type;
        p += 12 + length;
        left -= 12 + length;
    }
    if (!seen_end)
        return fail("no IEND");
    // zlib reports the end only after its Adler-32 check has passed, so stream_ended also means
    // that the checksum matched.
    if (image.data_chunks == 0 || !stream_ended)
        return fail("the zlib stream does not end");
    // An excess was caught by the spare byte, so a difference here is a shortfall, such as 13
    // bytes where 14 are due.
    if (z.total_out != raw_size)
        return fail("less pixel data than the picture holds");
    // zlib is ended before unfilter runs, because a failure there does not pass through fail.
    inflateEnd(&z);
    inflating = false;
    return unfilter(raw, image, image.rgb, error);
}

} // namespace testing_support
