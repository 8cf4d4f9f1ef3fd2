// A PNG picture written row by row in constant memory: the framing (signature, IHDR, tEXt,
// IDAT and IEND chunks), the zlib stream's header and its Adler-32 are ours, the deflate
// blocks zlib's. Pictures are 8-bit RGB, not interlaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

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
inline constexpr unsigned char kFilterSub = 1;
inline constexpr unsigned char kFilterUp = 2;

// A tEXt chunk: a keyword of 1 to 79 Latin-1 characters and its text, which must hold no 0
// byte. Texts longer than kMaxText bytes are cut there.
struct TextChunk {
    std::string_view keyword;
    std::string_view text;
};
inline constexpr std::size_t kMaxText = 4096;

// How the rows from here on are coded in the deflate stream.
enum class RowCoding {
    // zlib's matches at any distance (level 1 in the tool), for rows that repeat parts of
    // earlier ones.
    kMatches,
    // zlib's run-length strategy: only runs of one byte, several times faster than kMatches;
    // rows filtered so that what repeats becomes runs of zeros.
    kRuns,
    // Stored as they are: rows of noise, which nothing shortens.
    kStored,
};

class PngWriter {
public:
    // Rows coded as kMatches are compressed at this zlib level.
    explicit PngWriter(int level);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Starts a picture of width x height pixels (1 to kMaxSide each) into sink: the signature,
    // the header chunk and the texts, the rows coded as kMatches. False when the sink fails or
    // zlib cannot start.
    bool begin(ByteSink& sink, std::uint32_t width, std::uint32_t height,
               std::span<const TextChunk> texts = {});
    // One row: its filter type byte followed by 3 x width bytes of filtered pixels.
    bool row(const unsigned char* data, std::size_t size);
    // How the rows from here on are coded; a change ends the deflate block under way.
    bool code_rows(RowCoding coding);
    // Ends the picture: the last data chunk and the end chunk. The sink holds a whole picture
    // once it returns true.
    bool finish();

private:
    bool chunk(const char type[4], const unsigned char* data, std::size_t size);
    bool deflate_some(int flush);
    bool emit_data();
    // Puts bytes of the zlib stream that are ours (its header and its checksum) into the data
    // chunk under way.
    bool put_data(const unsigned char* data, std::size_t size);

    std::unique_ptr<z_stream_s> z_;
    bool z_ready_ = false;
    RowCoding coding_ = RowCoding::kMatches;
    int level_;
    std::uint32_t adler_ = 1;
    ByteSink* sink_ = nullptr;
    // One chunk being filled: its length and type, up to kChunkData bytes of data, its CRC.
    std::unique_ptr<unsigned char[]> chunk_;
};

} // namespace png
