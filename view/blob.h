// The binary data of a page: 32-bit fields (a layer's cells, the objects' values) carried
// inside the HTML as text that the browser turns back into the same fields with its own
// decoders, in constant memory on both sides.
//
// The fields are laid out as the file stores them, 32-bit little-endian, one after another
// (byte planes and differences from the row above were measured and compress maps worse);
// they go through zlib at gzip's level (RFC 1950, what DecompressionStream("deflate")
// takes) and the compressed bytes are written in base64 (the standard alphabet, "=" padding,
// no line breaks).
#pragma once

#include "text.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace view {

// Fields handed to the compressor at a time.
inline constexpr std::size_t kBlockFields = 16384;

class Blob {
public:
    // A blob is written into out from begin() to finish(); the compressor's state (about
    // 270 KiB) is made once and reused for every blob.
    explicit Blob(PageText& out);
    ~Blob();
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;

    void begin();
    void add(std::int32_t field) {
        const auto v = static_cast<std::uint32_t>(field);
        unsigned char* p = bytes_.get() + 4 * held_;
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
        p[2] = static_cast<unsigned char>(v >> 16);
        p[3] = static_cast<unsigned char>(v >> 24);
        if (++held_ == kBlockFields)
            put_block();
    }
    // Writes what is held and ends the stream: false when the compressor failed (the page is
    // then not whole).
    bool finish();

private:
    void put_block();
    // Hands bytes to zlib with the given flush, and its output to the base64 writer.
    void deflate_bytes(const unsigned char* data, std::size_t size, int flush);
    void base64(const unsigned char* data, std::size_t size);

    PageText& out_;
    struct Stream;
    std::unique_ptr<Stream> z_;
    bool failed_ = false;
    // The fields held, as the file stores them, until a block is full.
    std::unique_ptr<unsigned char[]> bytes_;
    std::unique_ptr<unsigned char[]> compressed_;
    std::size_t held_ = 0;
    // The compressed bytes not yet written as base64: fewer than three between calls.
    unsigned char carry_[3] = {};
    std::size_t carried_ = 0;
};

} // namespace view
