// A PNG picture written row by row in constant memory: the framing (signature, IHDR, IDAT and
// IEND chunks) is ours, the compression and the checksums are zlib's. Pictures are 8-bit RGB,
// not interlaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct z_stream_s;

namespace png {

// Where the bytes of a picture go. write() takes all of data or returns false.
class ByteSink {
public:
    virtual bool write(const unsigned char* data, std::size_t size) = 0;

protected:
    ~ByteSink() = default;
};

// The most pixels on a side that a picture may have.
inline constexpr std::uint32_t kMaxSide = 65535;

// The filter types a row may name.
inline constexpr unsigned char kFilterNone = 0;
inline constexpr unsigned char kFilterUp = 2;

class PngWriter {
public:
    // Every row is compressed at this zlib level; store_rows() may ask for some to be stored.
    explicit PngWriter(int level);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Starts a picture of width x height pixels (1 to kMaxSide each) into sink: the signature
    // and the header chunk. False when the sink fails or zlib cannot start.
    bool begin(ByteSink& sink, std::uint32_t width, std::uint32_t height);
    // One row: its filter type byte followed by 3 x width bytes of filtered pixels.
    bool row(const unsigned char* data, std::size_t size);
    // Whether the rows from here on are stored rather than compressed: rows of noise gain
    // nothing from compression, which costs the most on them.
    bool store_rows(bool store);
    // Ends the picture: the last data chunk and the end chunk. The sink holds a whole picture
    // once it returns true.
    bool finish();

private:
    bool chunk(const char type[4], const unsigned char* data, std::size_t size);
    bool deflate_some(int flush);
    bool emit_data();

    std::unique_ptr<z_stream_s> z_;
    bool z_ready_ = false;
    bool stored_ = false;
    int level_;
    ByteSink* sink_ = nullptr;
    // One chunk being filled: its length and type, up to kChunkData bytes of data, its CRC.
    std::unique_ptr<unsigned char[]> chunk_;
};

} // namespace png
