// A PNG picture written row by row in bounded memory: the framing (signature, IHDR, tEXt or
// iTXt, IDAT and IEND chunks), the zlib stream's header and its Adler-32 are ours, the deflate
// blocks libdeflate's where the build found it, else zlib's, but for the rows coded as
// literals alone or as runs, whose blocks are ours. Pictures are 8-bit RGB, not interlaced.
// The decoded rows are the same whichever library compressed them; the compressed bytes
// differ.
//
// The rows are compressed in blocks of kBlockInput bytes, each on its own and ending on a byte
// boundary (the last block finishes the stream), so that the blocks can be compressed side by
// side on a few worker threads and their pieces put one after the other into the one deflate
// stream of the picture. zlib starts each block from the last kWindow bytes before it as its
// dictionary and ends it with a sync flush; libdeflate, which compresses whole buffers, takes
// a block in pieces of its own, each a deflate stream whose final block the writer makes
// non-final and follows by an empty stored block, as a sync flush would. Where the blocks end
// depends only on the rows and their codings: a picture has the same bytes whatever the
// number of workers.
#pragma once

#include "picture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace picture {

// Where the bytes of a picture go. write() takes all of data or returns false.
class ByteSink {
public:
    virtual bool write(const unsigned char* data, std::size_t size) = 0;

protected:
    ~ByteSink() = default;
};

// The filter types a row may name.
inline constexpr unsigned char kFilterNone = 0;
inline constexpr unsigned char kFilterSub = 1;
inline constexpr unsigned char kFilterUp = 2;

// A text chunk: a keyword of 1 to 79 Latin-1 characters and its text, UTF-8 holding no 0 byte:
// a tEXt chunk when the text is ASCII, else an iTXt chunk. Texts longer than kMaxText bytes are
// cut there (where a character begins).
struct TextChunk {
    std::string_view keyword;
    std::string_view text;
};
inline constexpr std::size_t kMaxText = 4096;

// How the rows from here on are coded in the deflate stream.
enum class RowCoding {
    // zlib's matches at any distance (level 1 in the tools), for rows that repeat parts of
    // earlier ones.
    kMatches,
    // Literals and runs of one byte, coded without a library (literals.h), many times faster
    // than kMatches: rows filtered so that what repeats becomes runs of zeros.
    kRuns,
    // Stored as they are: rows of noise, which nothing shortens.
    kStored,
    // Each byte coded alone by a Huffman code of the block's bytes (literals.h): rows of
    // scattered colours, which matches shorten by a quarter at four times the cost.
    kLiterals,
};

// Which library compresses the rows coded as kMatches.
enum class Deflater {
    // libdeflate at the writer's level where the build found it, else zlib.
    kFastest,
    // zlib at the writer's level, for comparisons (bench/png.sh).
    kZlib,
};

// The rows of a picture are compressed in blocks of this many bytes: a block's input and output
// are held for each block of the ring (workers + 1), beside each worker's compressor state, so
// the size is what keeps a run of two workers within the tools' memory bound.
inline constexpr std::size_t kBlockInput = std::size_t{1} << 15;
// The deflate window: how far back a match may reach, and the dictionary of each block.
inline constexpr std::size_t kWindow = std::size_t{1} << 14;
// The most worker threads a writer starts.
inline constexpr unsigned kMaxWorkers = 2;

class PngWriter {
public:
    // Rows coded as kMatches are compressed at this level of the deflater, on
    // default_workers() threads.
    explicit PngWriter(int level, Deflater deflater = Deflater::kFastest);
    // The same on workers threads (at most kMaxWorkers); with 0, every block is compressed on
    // the calling thread. The threads start with the first picture of more than one block.
    PngWriter(int level, unsigned workers, Deflater deflater = Deflater::kFastest);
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
    // A row of size bytes that are the filter type and zeros, which cost no buffer and no pass
    // of the checksum: with kFilterUp, a row that repeats the one above; with kFilterNone, a
    // row of black pixels.
    bool zero_row(unsigned char filter, std::size_t size);
    // How the rows from here on are coded; a change ends the deflate block under way.
    bool code_rows(RowCoding coding);
    // The coding of the rows given last (kMatches at the start of a picture).
    RowCoding coding() const { return coding_; }
    // Ends the picture: the last data chunk and the end chunk. The sink holds a whole picture
    // once it returns true.
    bool finish();

    // The workers of a writer made without a count: the hardware's threads, at most
    // kMaxWorkers, and none on a machine of one.
    static unsigned default_workers();

private:
    class Blocks;

    bool chunk(const char type[4], const unsigned char* data, std::size_t size);
    bool emit_data();
    // Puts bytes of the zlib stream into the data chunk under way.
    bool put_data(const unsigned char* data, std::size_t size);

    std::unique_ptr<Blocks> blocks_;
    RowCoding coding_ = RowCoding::kMatches;
    std::uint32_t adler_ = 1;
    ByteSink* sink_ = nullptr;
    // One chunk being filled: its length and type, up to kChunkData bytes of data, its CRC.
    std::unique_ptr<unsigned char[]> chunk_;
    std::size_t chunk_fill_ = 0;
};

} // namespace picture
