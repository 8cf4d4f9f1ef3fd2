/*
 * With a block size set, writes gather in one buffer, kept from file to file, and go out as whole
 * blocks. end() sends the short remainder, then commits or discards; a failed write leaves its
 * reason in reason_ for end() to report.
 */
#include "whole_file.h"

#include <cstring>

namespace picture {

bool FileSink::create(const host::Folder& at, std::string_view name, host::Error& reason) {
    // Otherwise end() could blame an earlier file's failure when only this one's compression
    // failed.
    reason_ = host::Error{};
    fill_ = 0;
    return file_.create(at, name, reason);
}

bool FileSink::write(const unsigned char* data, std::size_t size) {
    if (block_ == 0)
        return file_.write(data, size, reason_);
    if (held_ == nullptr)
        held_.reset(new unsigned char[block_]);
    while (size != 0) {
        // Whole blocks that need no copy go as they are; the file stays a whole number of
        // blocks long until the last.
        if (fill_ == 0 && size >= block_) {
            // With block_ 4096 and size 10000, n is 8192; the last 1808 bytes are held.
            const std::size_t n = size - size % block_;
            if (!file_.write(data, n, reason_))
                return false;
            data += n;
            size -= n;
            continue;
        }
        const std::size_t n = size < block_ - fill_ ? size : block_ - fill_;
        std::memcpy(held_.get() + fill_, data, n);
        fill_ += n;
        data += n;
        size -= n;
        if (fill_ == block_ && !flush())
            return false;
    }
    return true;
}

bool FileSink::flush() {
    const std::size_t n = fill_;
    fill_ = 0;
    return n == 0 || file_.write(held_.get(), n, reason_);
}

bool FileSink::end(bool whole, host::Error& reason) {
    // The remainder must go out before commit(); if that fails, the file is discarded.
    if (whole && !flush())
        whole = false;
    fill_ = 0;
    if (!whole) {
        file_.discard();
        reason = reason_.kind != host::ErrorKind::none ? reason_ : kCompressionFailed;
        return false;
    }
    return file_.commit(reason);
}

} // namespace picture
