#include "whole_file.h"

namespace picture {

bool FileSink::create(const host::Folder& at, std::string_view name, host::Error& reason) {
    reason_ = host::Error{};
    return file_.create(at, name, reason);
}

bool FileSink::write(const unsigned char* data, std::size_t size) {
    return file_.write(data, size, reason_);
}

bool FileSink::end(bool whole, host::Error& reason) {
    if (!whole) {
        file_.discard();
        reason = reason_.kind != host::ErrorKind::none ? reason_ : kCompressionFailed;
        return false;
    }
    return file_.commit(reason);
}

} // namespace picture
