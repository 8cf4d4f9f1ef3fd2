// Reads arbitrary bytes whole as the Python module does (python/held_map.h), under the layer
// model that the last byte picks, and writes the parts again: the writer must take every file
// the reader gave and give back the same bytes.
#include "fuzz_support.h"
#include "layout/writer.h"
#include "python/held_map.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_support::input_file(data, size);
    if (path.empty())
        return 0;
    const ds1::LayerModel models[] = {ds1::LayerModel::automatic, ds1::LayerModel::header,
                                      ds1::LayerModel::scan, ds1::LayerModel::automatic};
    const ds1::LayerModel model = models[size != 0 ? data[size - 1] & 3 : 0];
    ds1py::HeldMap map;
    if (!ds1py::read_map(path.c_str(), model, map))
        std::abort();
    std::vector<std::string_view> names;
    const ds1::FileParts parts = ds1py::parts_of(map, names);
    if (!ds1::check_parts(parts).empty())
        std::abort();
    std::string written;
    ds1::write_parts(parts, [&written](const unsigned char* bytes, std::size_t n) {
        written.append(reinterpret_cast<const char*>(bytes), n);
    });
    if (written.size() != size || (size != 0 && std::memcmp(written.data(), data, size) != 0))
        std::abort();
    return 0;
}
