// A sink of pictures that keeps every byte in memory, for the tests and fuzz targets that decode
// what the writer made.
#pragma once

#include "picture/png_writer.h"

#include <cstddef>
#include <string>

namespace testing_support {

class MemorySink final : public picture::ByteSink {
public:
    bool write(const unsigned char* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

} // namespace testing_support
