// Runs the table's row writer over arbitrary bytes.
#include "fuzz_support.h"
#include "host/streams.h"
#include "scan/row.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The row writer's output is bounded by what it reads: at most 24 names, 12 layer offsets
    // and 181 objects, whatever the header promises; so no input needs to be passed over.
    const std::string path = fuzz_support::input_file(data, size);
    if (path.empty())
        return 0;
    scan::write_row(path.c_str());
    host::out().text("\n");
    host::out().flush();
    return 0;
}
