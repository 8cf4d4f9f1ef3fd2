#include "png_writer.h"

#include "checksum.h"
#include "deflate_scan.h"
#include "literals.h"

#include <zlib.h>
#if DS1_PICTURE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace picture {

namespace {

// Compressed data goes out in chunks of this many bytes (the last one shorter).
constexpr std::size_t kChunkData = 1u << 14;
constexpr std::size_t kChunkFrame = 12; // length, type, CRC

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The zlib stream's header: deflate with a window of 32 KiB (CINFO 7: libdeflate's matches
// reach that far, zlib's kWindow), the level named as zlib names its level 1 (the fastest), no
// dictionary; 0x7801 is a multiple of 31.
constexpr unsigned char kZlibHeader[2] = {0x78, 0x01};

// The deflate window of kWindow bytes, and zlib's memory level: 6 gives each z_stream about
// 96 KiB (the window, its chains, a hash of 2^13 heads and a buffer of 2^12 symbols), where
// zlib's default of 8 takes 256 KiB, and codes these rows no worse at level 1.
constexpr int kWindowBits = 14;
static_assert(kWindow == std::size_t{1} << kWindowBits);
constexpr int kMemLevel = 6;

// Pictures wider than this are compressed on the calling thread alone: the rows of such a
// picture take up to 13 bytes a pixel in the painter, and the workers' streams and blocks would
// add about 150 KiB each, which together could pass the 4 MiB that ds1png stays under.
constexpr std::uint32_t kThreadedWidth = 4096;

// A block ends early at this many changes of coding, so that it needs no list of its own size.
constexpr std::size_t kMaxSegments = 64;

// A block's compressed bytes are written here first; a block that codes to more takes a larger
// buffer. Stored, kBlockInput bytes take a few bytes of framing per 16 KiB more.
constexpr std::size_t kOutStart = kBlockInput + kBlockInput / 64 + 1024;

void put_u32(unsigned char* to, std::uint32_t v) {
    to[0] = static_cast<unsigned char>(v >> 24);
    to[1] = static_cast<unsigned char>(v >> 16);
    to[2] = static_cast<unsigned char>(v >> 8);
    to[3] = static_cast<unsigned char>(v);
}

// zlib counts in uInt; a block is far below its range.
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

// One block of rows: its dictionary and input, the codings of its parts, and once compressed
// its piece of the deflate stream.
struct Block {
    struct Segment {
        std::size_t from; // offset in the input where the coding starts
        RowCoding coding;
    };
    // A part of the compressed piece: bytes of out, or input bytes that go out as stored
    // deflate blocks framed by the writer (the last of the stream's when final).
    struct Part {
        bool stored;
        bool final;
        std::size_t from, size;
    };
    enum class State { kFilling, kQueued, kDone };

    // kWindow bytes for the dictionary, which ends where the input starts, then the input.
    std::unique_ptr<unsigned char[]> in{new unsigned char[kWindow + kBlockInput]};
    std::size_t dictionary = 0;
    std::size_t size = 0;
    Segment segments[kMaxSegments];
    std::size_t segment_count = 0;
    bool last = false;
    // The compressed piece: its parts, and out_size bytes of out_capacity. Not zeroed, so that
    // pages that no block writes are never taken: rows stored are not copied there.
    Part parts[kMaxSegments + 1];
    std::size_t part_count = 0;
    std::unique_ptr<unsigned char[]> out{new unsigned char[kOutStart]};
    std::size_t out_capacity = kOutStart;
    std::size_t out_size = 0;
    bool ok = false;
    State state = State::kFilling;

    unsigned char* input() { return in.get() + kWindow; }
    std::size_t segment_end(std::size_t i) const {
        return i + 1 < segment_count ? segments[i + 1].from : size;
    }
};

#if DS1_PICTURE_LIBDEFLATE
// libdeflate takes the rows of a block in pieces of at most this many bytes. Its fastest level
// ends a deflate block at 8192 matches, which a piece this short never reaches: the piece
// codes to a single block, whose end single_block_end() finds without decoding it.
constexpr std::size_t kPieceInput = 3 * 8192 - 576;
#endif

// What compresses blocks: a z_stream made for them, raw deflate (the zlib framing is ours) with
// the window and memory level above, or libdeflate's compressor at the same level.
class BlockStream {
public:
    // Readies what codes rows as matches: libdeflate's compressor where the build has it (and
    // fastest is asked for), else a z_stream. Each is made when first needed, so that a
    // picture of literals, runs and noise has no compressor (libdeflate's takes 200 KiB).
    bool init(int level, Deflater deflater) {
#if DS1_PICTURE_LIBDEFLATE
        if (deflater == Deflater::kFastest) {
            libdeflate_ = true;
            if (fast_ == nullptr)
                fast_ = libdeflate_alloc_compressor(level < 0 ? 6 : level);
            return fast_ != nullptr;
        }
#else
        (void)deflater;
#endif
        libdeflate_ = false;
        if (!zlib_) {
            z_ = z_stream{};
            zlib_ = deflateInit2(&z_, level, Z_DEFLATED, -kWindowBits, kMemLevel,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
        }
        return zlib_;
    }
    ~BlockStream() { release(); }
    // Gives its memory back; init() makes it anew.
    void release() {
        if (zlib_)
            deflateEnd(&z_);
        zlib_ = false;
#if DS1_PICTURE_LIBDEFLATE
        if (fast_ != nullptr)
            libdeflate_free_compressor(fast_);
        fast_ = nullptr;
#endif
    }
    BlockStream() = default;
    BlockStream(const BlockStream&) = delete;
    BlockStream& operator=(const BlockStream&) = delete;

    // Compresses b into its parts. Stored rows are left where they are, for the writer to
    // frame; rows of literals and of runs are coded alone; each segment of matches goes
    // through a reset stream, made when first needed (zlib's with the kWindow bytes before
    // the segment as its dictionary), ended by a sync flush (or the end of the stream, for the
    // end of the last block). The bytes depend on the block alone.
    bool compress(Block& b, int level, Deflater deflater) {
        b.out_size = 0;
        b.part_count = 0;
        std::size_t i = 0;
        while (i < b.segment_count) {
            const std::size_t from = b.segments[i].from;
            const RowCoding coding = b.segments[i].coding;
            if (b.segment_end(i) == from) {
                // Only the last segment can be empty: a coding named after the last row.
                ++i;
                continue;
            }
            if (coding == RowCoding::kStored) {
                b.parts[b.part_count++] = {true, false, from, b.segment_end(i) - from};
                ++i;
                continue;
            }
            const bool final = b.last && b.segment_end(i) == b.size;
            if (coding == RowCoding::kLiterals || coding == RowCoding::kRuns) {
                const std::size_t n = b.segment_end(i) - from;
                while (b.out_capacity - b.out_size < literals_bound(n))
                    grow(b);
                unsigned char* const out = b.out.get() + b.out_size;
                // The byte before, in this block or at the end of its dictionary.
                const unsigned char* const before =
                    b.dictionary + from != 0 ? b.input() + from - 1 : nullptr;
                const std::size_t size = coding == RowCoding::kLiterals
                                             ? code_literals(b.input() + from, n, final, out)
                                             : code_runs(b.input() + from, n, before, final,
                                                         out);
                b.parts[b.part_count++] = {false, final, b.out_size, size};
                b.out_size += size;
                ++i;
                continue;
            }
            if (!init(level, deflater))
                return false;
            const std::size_t start = b.out_size;
            if (!matches_of(b, i, final))
                return false;
            b.parts[b.part_count++] = {false, final, start, b.out_size - start};
            ++i;
        }
        // The stream of the last block ends in a final deflate block: the last stored part
        // is framed as one, or when the block has no part to end, an empty one is added.
        if (b.last && (b.part_count == 0 || !b.parts[b.part_count - 1].final)) {
            if (b.part_count != 0 && b.parts[b.part_count - 1].stored)
                b.parts[b.part_count - 1].final = true;
            else
                b.parts[b.part_count++] = {true, true, b.size, 0};
        }
        return true;
    }

private:
    // Segment i of b, of matches, compressed by libdeflate or zlib.
    bool matches_of(Block& b, std::size_t i, bool final) {
#if DS1_PICTURE_LIBDEFLATE
        if (libdeflate_)
            return pieces_of(b, b.segments[i].from, b.segment_end(i), final);
#endif
        return zlib_matches_of(b, i, final);
    }

#if DS1_PICTURE_LIBDEFLATE
    // The input of b from from to to, compressed by libdeflate in pieces. Each piece is a
    // deflate stream of its own; unless it ends the picture's stream, its final block is made
    // non-final and an empty stored block follows it (three zero bits of header, zeros to the
    // byte boundary, the length 0 and its complement), so that the next piece starts on a byte
    // boundary, as after a sync flush of zlib's.
    bool pieces_of(Block& b, std::size_t from, std::size_t to, bool final) {
        constexpr unsigned char kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
        for (std::size_t at = from; at != to;) {
            const std::size_t n = std::min(kPieceInput, to - at);
            const bool ends_stream = final && at + n == to;
            const std::size_t room =
                libdeflate_deflate_compress_bound(fast_, n) + 1 + sizeof kEmptyStored;
            while (b.out_capacity - b.out_size < room)
                grow(b);
            unsigned char* const out = b.out.get() + b.out_size;
            std::size_t size = libdeflate_deflate_compress(fast_, b.input() + at, n, out,
                                                           b.out_capacity - b.out_size);
            if (size == 0)
                return false;
            if (!ends_stream) {
                DeflateEnds ends;
                if (!single_block_end(out, size, ends) && !scan_deflate(out, size, ends))
                    return false;
                out[ends.final_block / 8] &=
                    static_cast<unsigned char>(~(1u << (ends.final_block % 8)));
                // The bits after the end are zeros, which serve as the stored block's header
                // where three of them are left in the last byte.
                const std::size_t header_end = (ends.end + 3 + 7) / 8;
                while (size < header_end)
                    out[size++] = 0;
                std::memcpy(out + size, kEmptyStored, sizeof kEmptyStored);
                size += sizeof kEmptyStored;
            }
            b.out_size += size;
            at += n;
        }
        return true;
    }
#endif

    // Segment i of b, coded by zlib from a reset stream.
    bool zlib_matches_of(Block& b, std::size_t i, bool final) {
        if (!zlib_ || deflateReset(&z_) != Z_OK)
            return false;
        const std::size_t from = b.segments[i].from;
        const std::size_t dictionary = std::min(kWindow, b.dictionary + from);
        if (dictionary != 0 &&
            deflateSetDictionary(&z_, b.input() + from - dictionary, as_uint(dictionary)) != Z_OK)
            return false;
        z_.next_in = b.input() + from;
        z_.avail_in = as_uint(b.segment_end(i) - from);
        if (!deflate_all(b, Z_NO_FLUSH))
            return false;
        z_.next_in = nullptr;
        z_.avail_in = 0;
        return deflate_all(b, final ? Z_FINISH : Z_SYNC_FLUSH);
    }

    void aim_out(Block& b) {
        z_.next_out = b.out.get() + b.out_size;
        z_.avail_out = as_uint(b.out_capacity - b.out_size);
    }
    void take_out(Block& b) {
        b.out_size = b.out_capacity - z_.avail_out;
    }
    static void grow(Block& b) {
        const std::size_t capacity = 2 * b.out_capacity;
        std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
        std::memcpy(out.get(), b.out.get(), b.out_size);
        b.out = std::move(out);
        b.out_capacity = capacity;
    }
    bool deflate_all(Block& b, int flush) {
        for (;;) {
            aim_out(b);
            const int result = deflate(&z_, flush);
            take_out(b);
            if (result == Z_STREAM_ERROR)
                return false;
            if (z_.avail_out == 0) {
                // Full: there may be more to come.
                grow(b);
                continue;
            }
            // Room left: zlib has taken all input, flushed as asked, and when asked to finish
            // ended the stream.
            return flush != Z_FINISH || result == Z_STREAM_END;
        }
    }

    z_stream z_{};
    bool zlib_ = false;
#if DS1_PICTURE_LIBDEFLATE
    libdeflate_compressor* fast_ = nullptr;
#endif
    // Whether libdeflate codes the matches (the build has it, and fastest is asked for).
    bool libdeflate_ = false;
};

} // namespace

// The blocks of the picture under way, in a ring: the one being filled, those queued for the
// workers or compressed, written out in order. With no workers, each block is compressed on
// the calling thread as soon as it is full.
class PngWriter::Blocks {
public:
    Blocks(int level, unsigned workers, Deflater deflater)
        : level_(level), deflater_(deflater), workers_(std::min(workers, kMaxWorkers)),
          ring_(workers_ == 0 ? 1 : workers_ + 1) {}

    ~Blocks() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Starts a picture of width pixels: waits for what an unfinished picture left queued, and
    // starts the first block with no dictionary. A picture wider than kThreadedWidth is
    // compressed on the calling thread, whose rows already take much of the memory.
    bool begin(std::uint32_t width) {
        discard();
        active_ = width <= kThreadedWidth ? workers_ : 0;
        ring_size_ = active_ == 0 ? 1 : active_ + 1;
        fill_ = 0;
        write_ = 0;
        finished_ = false;
        start_block(ring_[0], nullptr);
        return true;
    }

    // The rows from here on are coded so. False when a block shipped to make room could not
    // be written.
    bool code(RowCoding coding) {
        Block& b = ring_[fill_];
        Block::Segment& top = b.segments[b.segment_count - 1];
        if (top.from == b.size) {
            top.coding = coding;
            return true;
        }
        if (b.segment_count == kMaxSegments) {
            if (!ship(false))
                return false;
            ring_[fill_].segments[0].coding = coding;
            return true;
        }
        b.segments[b.segment_count++] = {b.size, coding};
        return true;
    }

    // Takes size bytes of rows; full blocks are shipped.
    bool add(const unsigned char* data, std::size_t size) {
        return fill(size, [&data](unsigned char* to, std::size_t n) {
            std::memcpy(to, data, n);
            data += n;
        });
    }

    // Takes a row of size bytes (at least 1): the filter type and zeros.
    bool add_zeros(unsigned char filter, std::size_t size) {
        return add(&filter, 1) &&
               fill(size - 1, [](unsigned char* to, std::size_t n) { std::memset(to, 0, n); });
    }

    // Ends the stream with the block under way and writes out every piece.
    bool finish() {
        if (!ship(true))
            return false;
        while (!finished_)
            if (!write_next())
                return false;
        return true;
    }

    // Where each compressed piece goes, in order.
    void set_output(PngWriter* writer) { writer_ = writer; }

private:
    // Puts size bytes into the blocks, put(to, n) writing each n of them; full blocks are
    // shipped.
    template <class Put> bool fill(std::size_t size, Put put) {
        while (size != 0) {
            Block& b = ring_[fill_];
            const std::size_t n = std::min(size, kBlockInput - b.size);
            put(b.input() + b.size, n);
            b.size += n;
            size -= n;
            if (b.size == kBlockInput && !ship(false))
                return false;
        }
        return true;
    }

    // Readies b to be filled after prev (nullptr for a picture's first block): the last kWindow
    // bytes before it become its dictionary where zlib codes the matches, else the last byte
    // alone, which runs may repeat (libdeflate takes no dictionary).
    void start_block(Block& b, const Block* prev) const {
        std::size_t d = 0;
        RowCoding coding = RowCoding::kMatches;
        if (prev != nullptr) {
            // The previous block's input follows its dictionary: together they are the bytes
            // before this block. With a ring of one, prev is b itself.
            const bool zlib = !DS1_PICTURE_LIBDEFLATE || deflater_ != Deflater::kFastest;
            d = std::min(zlib ? kWindow : 1, prev->dictionary + prev->size);
            std::memmove(b.input() - d, prev->in.get() + kWindow + prev->size - d, d);
            coding = prev->segments[prev->segment_count - 1].coding;
        }
        b.dictionary = d;
        b.size = 0;
        b.segment_count = 1;
        b.segments[0] = {0, coding};
        b.last = false;
    }

    // Hands the block under way to be compressed and readies the next.
    bool ship(bool last) {
        Block& b = ring_[fill_];
        b.last = last;
        // A block of rows stored or coded as runs costs less to code than to hand to a worker:
        // the calling thread codes it, with no compressor (its stream is never made for it).
        const bool light = std::all_of(
            b.segments, b.segments + b.segment_count, [](const Block::Segment& s) {
                return s.coding == RowCoding::kStored || s.coding == RowCoding::kRuns;
            });
        if (active_ == 0 || light) {
            // When no worker has a block of this picture, the calling thread takes a worker's
            // stream, idle until a block is queued, rather than a compressor of its own. A
            // light block waits in the ring for those before it to be written.
            BlockStream& stream = streams_.empty() || light ? own_ : streams_.front();
            b.ok = stream.compress(b, level_, deflater_);
            b.state = Block::State::kDone;
            if (active_ == 0 && !write_next())
                return false;
        } else {
            // The workers start with the first block that they would compress: a picture of
            // one block is not worth a thread.
            if (threads_.empty() && !last && !start_workers())
                return false;
            if (threads_.empty()) {
                b.ok = own_.compress(b, level_, deflater_);
                b.state = Block::State::kDone;
            } else {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    b.state = Block::State::kQueued;
                    queue_.push_back(&b);
                }
                work_.notify_one();
            }
        }
        if (last)
            return true;
        const std::size_t next = (fill_ + 1) % ring_size_;
        // The next block of the ring must have been written out before it is filled again.
        while (next != fill_ && write_ == next)
            if (!write_next())
                return false;
        // Pieces already compressed go out now, which keeps the sink busy.
        while (write_ != fill_ && done(ring_[write_]))
            if (!write_next())
                return false;
        start_block(ring_[next], &b);
        fill_ = next;
        return true;
    }

    bool done(Block& b) {
        std::lock_guard<std::mutex> lock(mutex_);
        return b.state == Block::State::kDone;
    }

    // Waits for the oldest block to be compressed, writes its piece and frees it.
    bool write_next() {
        Block& b = ring_[write_];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return b.state == Block::State::kDone; });
        }
        b.state = Block::State::kFilling;
        write_ = (write_ + 1) % ring_size_;
        finished_ = b.last;
        if (!b.ok)
            return false;
        for (std::size_t i = 0; i < b.part_count; ++i) {
            const Block::Part& part = b.parts[i];
            if (!part.stored) {
                if (!writer_->put_data(b.out.get() + part.from, part.size))
                    return false;
                continue;
            }
            // Stored deflate blocks of at most 65535 bytes: the header bits (final or not,
            // type 0) on a byte of their own, as the stream stands at a byte boundary here,
            // the length and its complement, the bytes.
            std::size_t at = part.from;
            const std::size_t end = part.from + part.size;
            do {
                const std::size_t n = std::min<std::size_t>(end - at, 65535);
                const bool final = part.final && at + n == end;
                const unsigned char header[5] = {
                    static_cast<unsigned char>(final ? 1 : 0), static_cast<unsigned char>(n),
                    static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(~n),
                    static_cast<unsigned char>(~n >> 8)};
                if (!writer_->put_data(header, sizeof header) ||
                    !writer_->put_data(b.input() + at, n))
                    return false;
                at += n;
            } while (at != end);
        }
        return true;
    }

    // Waits for the workers to be done with every block queued, and forgets their pieces.
    void discard() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] {
            return std::none_of(ring_.begin(), ring_.end(),
                                [](const Block& b) { return b.state == Block::State::kQueued; });
        });
        for (Block& b : ring_)
            b.state = Block::State::kFilling;
    }

    bool start_workers() {
        // From now on the workers' streams serve the calling thread too.
        own_.release();
        streams_ = std::vector<BlockStream>(workers_);
        for (unsigned i = 0; i < workers_; ++i)
            threads_.emplace_back([this, i] { work(streams_[i]); });
        return true;
    }

    void work(BlockStream& stream) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            Block* b = queue_.front();
            queue_.erase(queue_.begin());
            lock.unlock();
            const bool ok = stream.compress(*b, level_, deflater_);
            lock.lock();
            b->ok = ok;
            b->state = Block::State::kDone;
            done_.notify_all();
        }
    }

    int level_;
    Deflater deflater_;
    unsigned workers_;
    std::vector<Block> ring_;
    // The workers and the blocks of the ring that the picture under way uses.
    unsigned active_ = 0;
    std::size_t ring_size_ = 1;
    std::size_t fill_ = 0;  // the block being filled
    std::size_t write_ = 0; // the oldest block not yet written
    bool finished_ = false; // the last block of the picture has been written
    PngWriter* writer_ = nullptr;
    // The calling thread's stream until the workers start: every block when there are none,
    // else the pictures of one block before the first picture that starts them.
    BlockStream own_;

    std::vector<BlockStream> streams_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_, done_;
    std::vector<Block*> queue_; // oldest first; never longer than the ring
    bool stop_ = false;
};

unsigned PngWriter::default_workers() {
    const unsigned threads = std::thread::hardware_concurrency();
    return threads <= 1 ? 0 : std::min(threads, kMaxWorkers);
}

PngWriter::PngWriter(int level, Deflater deflater)
    : PngWriter(level, default_workers(), deflater) {}

PngWriter::PngWriter(int level, unsigned workers, Deflater deflater)
    : blocks_(std::make_unique<Blocks>(level, workers, deflater)),
      chunk_(new unsigned char[kChunkData + kChunkFrame]) {
    blocks_->set_output(this);
}

PngWriter::~PngWriter() = default;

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
    if (!blocks_->begin(width))
        return false;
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
        if (keyword == 0 || keyword > 79)
            return false;
        // A text of ASCII alone is a tEXt chunk, whose text is Latin-1 by the standard; any
        // other is UTF-8 in an iTXt chunk, cut (when it must be) where a character begins.
        bool ascii = true;
        for (const char c : t.text)
            ascii &= static_cast<unsigned char>(c) < 0x80;
        std::size_t text = t.text.size() < kMaxText ? t.text.size() : kMaxText;
        while (!ascii && text < t.text.size() && text > 0 &&
               (static_cast<unsigned char>(t.text[text]) & 0xC0) == 0x80)
            --text;
        unsigned char* data = chunk_.get() + 8;
        std::memcpy(data, t.keyword.data(), keyword);
        data[keyword] = 0;
        std::size_t size = keyword + 1;
        if (!ascii) {
            // Not compressed, no language tag, no translated keyword.
            constexpr unsigned char kPlainUnnamed[4] = {0, 0, 0, 0};
            std::memcpy(data + size, kPlainUnnamed, sizeof kPlainUnnamed);
            size += sizeof kPlainUnnamed;
        }
        std::memcpy(data + size, t.text.data(), text);
        size += text;
        if (!sink.write(chunk_.get(), frame_chunk(chunk_.get(), ascii ? "tEXt" : "iTXt", size)))
            return false;
    }
    chunk_fill_ = 0;
    return put_data(kZlibHeader, sizeof kZlibHeader);
}

bool PngWriter::put_data(const unsigned char* data, std::size_t size) {
    while (size != 0) {
        if (chunk_fill_ == kChunkData && !emit_data())
            return false;
        const std::size_t n = std::min(size, kChunkData - chunk_fill_);
        std::memcpy(chunk_.get() + 8 + chunk_fill_, data, n);
        chunk_fill_ += n;
        data += n;
        size -= n;
    }
    return true;
}

bool PngWriter::emit_data() {
    if (chunk_fill_ != 0 &&
        !sink_->write(chunk_.get(), frame_chunk(chunk_.get(), "IDAT", chunk_fill_)))
        return false;
    chunk_fill_ = 0;
    return true;
}

bool PngWriter::row(const unsigned char* data, std::size_t size) {
    adler_ = adler32_of(adler_, data, size);
    return blocks_->add(data, size);
}

bool PngWriter::zero_row(unsigned char filter, std::size_t size) {
    if (size == 0)
        return true;
    adler_ = adler32_of_zeros(adler32_of(adler_, &filter, 1), size - 1);
    return blocks_->add_zeros(filter, size);
}

bool PngWriter::code_rows(RowCoding coding) {
    if (coding == coding_)
        return true;
    coding_ = coding;
    return blocks_->code(coding);
}

bool PngWriter::finish() {
    unsigned char sum[4];
    put_u32(sum, adler_);
    return blocks_->finish() && put_data(sum, sizeof sum) && emit_data() &&
           chunk("IEND", nullptr, 0);
}

} // namespace picture
