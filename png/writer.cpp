#include "writer.h"

#include "checksum.h"

#include <zlib.h>

#include <cstring>

namespace png {

namespace {

// Compressed data goes out in chunks of this many bytes (the last one shorter).
constexpr std::size_t kChunkData = 1u << 16;
constexpr std::size_t kChunkFrame = 12; // length, type, CRC

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The zlib stream's header: deflate with a window of 32 KiB, the level named as zlib names its
// level 1 (the fastest), no dictionary.
constexpr unsigned char kZlibHeader[2] = {0x78, 0x01};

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
    put_u32(c + 8 + size, crc32_of(0, c + 4, 4 + size));
    return size + kChunkFrame;
}

struct Coding {
    int level;
    int strategy;
};
Coding zlib_coding(RowCoding coding, int level) {
    switch (coding) {
    case RowCoding::kRuns:
        return {1, Z_RLE};
    case RowCoding::kStored:
        return {0, Z_DEFAULT_STRATEGY};
    case RowCoding::kMatches:
        break;
    }
    return {level, Z_DEFAULT_STRATEGY};
}

} // namespace

PngWriter::PngWriter(int level)
    : z_(std::make_unique<z_stream_s>()), level_(level), chunk_(new unsigned char[kChunkData + kChunkFrame]) {}

PngWriter::~PngWriter() {
    if (z_ready_)
        deflateEnd(z_.get());
}

bool PngWriter::chunk(const char type[4], const unsigned char* data, std::size_t size) {
    // The chunks before the data are framed in chunk_, which the data fill only later.
    if (size > kChunkData)
        return false;
    if (size != 0)
        std::memcpy(chunk_.get() + 8, data, size);
    return sink_->write(chunk_.get(), frame_chunk(chunk_.get(), type, size));
}

bool PngWriter::begin(ByteSink& sink, std::uint32_t width, std::uint32_t height,
                      std::span<const TextChunk> texts) {
    sink_ = &sink;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    z_stream_s& z = *z_;
    const Coding start = zlib_coding(RowCoding::kMatches, level_);
    if (!z_ready_) {
        z = z_stream_s{};
        // A raw deflate stream: the zlib framing around it is written here, so that its
        // checksum is computed by the faster of the two libraries.
        if (deflateInit2(&z, start.level, Z_DEFLATED, -15, 8, start.strategy) != Z_OK)
            return false;
        z_ready_ = true;
    } else if (deflateReset(&z) != Z_OK ||
               (coding_ != RowCoding::kMatches &&
                deflateParams(&z, start.level, start.strategy) != Z_OK)) {
        return false;
    }
    coding_ = RowCoding::kMatches;
    adler_ = 1;

    unsigned char header[13];
    put_u32(header, width);
    put_u32(header + 4, height);
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    header[10] = 0; // compression: deflate
    header[11] = 0; // filter method: adaptive, per row
    header[12] = 0; // no interlace
    if (!sink.write(kSignature, sizeof kSignature) || !chunk("IHDR", header, sizeof header))
        return false;
    for (const TextChunk& t : texts) {
        const std::size_t keyword = t.keyword.size();
        const std::size_t text = t.text.size() < kMaxText ? t.text.size() : kMaxText;
        if (keyword == 0 || keyword > 79)
            return false;
        unsigned char* data = chunk_.get() + 8;
        std::memcpy(data, t.keyword.data(), keyword);
        data[keyword] = 0;
        std::memcpy(data + keyword + 1, t.text.data(), text);
        if (!sink.write(chunk_.get(), frame_chunk(chunk_.get(), "tEXt", keyword + 1 + text)))
            return false;
    }
    z.next_out = chunk_.get() + 8;
    z.avail_out = as_uint(kChunkData);
    return put_data(kZlibHeader, sizeof kZlibHeader);
}

bool PngWriter::put_data(const unsigned char* data, std::size_t size) {
    while (size != 0) {
        if (z_->avail_out == 0 && !emit_data())
            return false;
        const std::size_t n = size < z_->avail_out ? size : z_->avail_out;
        std::memcpy(z_->next_out, data, n);
        z_->next_out += n;
        z_->avail_out -= as_uint(n);
        data += n;
        size -= n;
    }
    return true;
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
    adler_ = adler32_of(adler_, data, size);
    z_->next_in = const_cast<Bytef*>(data);
    z_->avail_in = as_uint(size);
    return deflate_some(Z_NO_FLUSH);
}

bool PngWriter::code_rows(RowCoding coding) {
    if (coding == coding_)
        return true;
    // Changing the coding ends the block under way; zlib asks for room until it has.
    const Coding c = zlib_coding(coding, level_);
    for (int tries = 0; tries < 64; ++tries) {
        const int result = deflateParams(z_.get(), c.level, c.strategy);
        if (result == Z_OK) {
            coding_ = coding;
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
    unsigned char sum[4];
    put_u32(sum, adler_);
    return deflate_some(Z_FINISH) && put_data(sum, sizeof sum) && emit_data() &&
           chunk("IEND", nullptr, 0);
}

} // namespace png
