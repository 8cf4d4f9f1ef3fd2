#include "blob.h"

#include <zlib.h>

#include <algorithm>

namespace view {

namespace {

// gzip's own level: level 9 makes the data of map-like maps a quarter smaller but takes five to
// eighteen times as long over maps of mixed values.
constexpr int kLevel = 6;
constexpr std::size_t kCompressed = std::size_t{1} << 15;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Four characters for three bytes.
inline char* put_group(char* p, unsigned a, unsigned b, unsigned c) {
    const unsigned v = a << 16 | b << 8 | c;
    p[0] = kAlphabet[v >> 18];
    p[1] = kAlphabet[(v >> 12) & 63];
    p[2] = kAlphabet[(v >> 6) & 63];
    p[3] = kAlphabet[v & 63];
    return p + 4;
}

} // namespace

struct Blob::Stream {
    z_stream z{};
    bool live = false;
};

Blob::Blob(PageText& out)
    : out_(out), z_(std::make_unique<Stream>()),
      bytes_(std::make_unique<unsigned char[]>(4 * kBlockFields)),
      compressed_(std::make_unique<unsigned char[]>(kCompressed)) {
    z_->live = deflateInit(&z_->z, kLevel) == Z_OK;
    failed_ = !z_->live;
}

Blob::~Blob() {
    if (z_->live)
        deflateEnd(&z_->z);
}

void Blob::begin() {
    held_ = 0;
    carried_ = 0;
    if (z_->live && deflateReset(&z_->z) != Z_OK)
        failed_ = true;
}

void Blob::put_block() {
    deflate_bytes(bytes_.get(), 4 * held_, Z_NO_FLUSH);
    held_ = 0;
}

void Blob::deflate_bytes(const unsigned char* data, std::size_t size, int flush) {
    if (failed_)
        return;
    z_stream& z = z_->z;
    // A block is 64 KiB: it fits zlib's counts.
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
        z.next_out = compressed_.get();
        z.avail_out = static_cast<uInt>(kCompressed);
        const int r = deflate(&z, flush);
        if (r == Z_STREAM_ERROR) {
            failed_ = true;
            return;
        }
        base64(compressed_.get(), kCompressed - z.avail_out);
        if (flush == Z_FINISH ? r == Z_STREAM_END : z.avail_out != 0)
            return;
    }
}

void Blob::base64(const unsigned char* data, std::size_t size) {
    std::size_t i = 0;
    // The bytes left over from the last call make a group first.
    if (carried_ != 0) {
        while (carried_ < 3 && i < size)
            carry_[carried_++] = data[i++];
        if (carried_ < 3)
            return;
        out_.commit(put_group(out_.reserve(4), carry_[0], carry_[1], carry_[2]));
        carried_ = 0;
    }
    while (size - i >= 3) {
        // Up to 768 groups at a time into the buffer.
        const std::size_t groups = std::min<std::size_t>((size - i) / 3, 768);
        char* p = out_.reserve(4 * groups);
        for (std::size_t g = 0; g < groups; ++g, i += 3)
            p = put_group(p, data[i], data[i + 1], data[i + 2]);
        out_.commit(p);
    }
    while (i < size)
        carry_[carried_++] = data[i++];
}

bool Blob::finish() {
    if (held_ != 0)
        put_block();
    deflate_bytes(nullptr, 0, Z_FINISH);
    if (carried_ != 0) {
        char* p = out_.reserve(4);
        const unsigned a = carry_[0];
        const unsigned b = carried_ == 2 ? carry_[1] : 0;
        const unsigned v = a << 16 | b << 8;
        p[0] = kAlphabet[v >> 18];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = carried_ == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        p[3] = '=';
        out_.commit(p + 4);
        carried_ = 0;
    }
    return !failed_;
}

} // namespace view
