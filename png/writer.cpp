#include "writer.h"

#include <zlib.h>

#include <cstring>

namespace png {

namespace {

// Compressed data goes out in chunks of this many bytes (the last one shorter).
constexpr std::size_t kChunkData = 1u << 16;
constexpr std::size_t kChunkFrame = 12; // length, type, CRC

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void put_u32(unsigned char* to, std::uint32_t v) {
    to[0] = static_cast<unsigned char>(v >> 24);
    to[1] = static_cast<unsigned char>(v >> 16);
    to[2] = static_cast<unsigned char>(v >> 8);
    to[3] = static_cast<unsigned char>(v);
}

// zlib counts in uInt; a row is far below its range.
uInt as_uint(std::size_t n) {
    return static_cast<uInt>(n);
}

// Frames the size bytes of a chunk's data that stand at c + 8: their length and the type
// before them, the CRC of type and data behind them. Returns the size of the whole chunk.
std::size_t frame_chunk(unsigned char* c, const char type[4], std::size_t size) {
    put_u32(c, static_cast<std::uint32_t>(size));
    std::memcpy(c + 4, type, 4);
    const uLong crc = crc32(0L, c + 4, as_uint(4 + size));
    put_u32(c + 8 + size, static_cast<std::uint32_t>(crc));
    return size + kChunkFrame;
}

} // namespace

PngWriter::PngWriter(int level)
    : z_(std::make_unique<z_stream_s>()), level_(level),
      chunk_(new unsigned char[kChunkData + kChunkFrame]) {}

PngWriter::~PngWriter() {
    if (z_ready_)
        deflateEnd(z_.get());
}

bool PngWriter::chunk(const char type[4], const unsigned char* data, std::size_t size) {
    // Small chunks (the header, the end) are framed in a buffer of their own; the data chunks
    // are framed in place, in chunk_.
    unsigned char frame[kChunkFrame + 13];
    if (size > 13)
        return false;
    if (size != 0)
        std::memcpy(frame + 8, data, size);
    return sink_->write(frame, frame_chunk(frame, type, size));
}

bool PngWriter::begin(ByteSink& sink, std::uint32_t width, std::uint32_t height) {
    sink_ = &sink;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    z_stream_s& z = *z_;
    if (!z_ready_) {
        z = z_stream_s{};
        if (deflateInit2(&z, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        z_ready_ = true;
    } else if (deflateReset(&z) != Z_OK ||
               (stored_ && deflateParams(&z, level_, Z_DEFAULT_STRATEGY) != Z_OK)) {
        return false;
    }
    stored_ = false;
    z.next_out = chunk_.get() + 8;
    z.avail_out = as_uint(kChunkData);

    unsigned char header[13];
    put_u32(header, width);
    put_u32(header + 4, height);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    header[10] = 0; // compression: deflate
    header[11] = 0; // filter method: adaptive, per row
    header[12] = 0; // no interlace
    return sink.write(kSignature, sizeof kSignature) && chunk("IHDR", header, sizeof header);
}

bool PngWriter::emit_data() {
    const std::size_t size = kChunkData - z_->avail_out;
    if (size != 0 && !sink_->write(chunk_.get(), frame_chunk(chunk_.get(), "IDAT", size)))
        return false;
    z_->next_out = chunk_.get() + 8;
    z_->avail_out = as_uint(kChunkData);
    return true;
}

bool PngWriter::deflate_some(int flush) {
    for (;;) {
        const int result = deflate(z_.get(), flush);
        if (result == Z_STREAM_ERROR)
            return false;
        if (z_->avail_out == 0) {
            if (!emit_data())
                return false;
            continue;
        }
        // Room left in the chunk: zlib has taken all input and, when asked to finish, ended
        // the stream.
        return flush != Z_FINISH || result == Z_STREAM_END;
    }
}

bool PngWriter::row(const unsigned char* data, std::size_t size) {
    z_->next_in = const_cast<Bytef*>(data);
    z_->avail_in = as_uint(size);
    return deflate_some(Z_NO_FLUSH);
}

bool PngWriter::store_rows(bool store) {
    if (store == stored_ || level_ == 0)
        return true;
    // Changing the level ends the block under way; zlib asks for room until it has.
    const int level = store ? 0 : level_;
    for (int tries = 0; tries < 64; ++tries) {
        const int result = deflateParams(z_.get(), level, Z_DEFAULT_STRATEGY);
        if (result == Z_OK) {
            stored_ = store;
            return true;
        }
        if (result != Z_BUF_ERROR || !emit_data())
            return false;
    }
    return false;
}

bool PngWriter::finish() {
    z_->next_in = nullptr;
    z_->avail_in = 0;
    return deflate_some(Z_FINISH) && emit_data() && chunk("IEND", nullptr, 0);
}

} // namespace png
