// Runs the reading operations and the whole report over arbitrary bytes.
#include "dump/report.h"
#include "fuzz_support.h"
#include "host/streams.h"
#include "layout/reader.h"

#include <cstdint>

namespace {

// The report prints every cell and row of every layer and every name the header promises, also past
// the end of the file. Inputs that promise more than this are passed over, so that the fuzzer
// spends its time on what the bytes decide rather than on printing the same cell a billion
// times.
constexpr std::int32_t kMaxRowsOrColumns = 1 << 10;
constexpr std::int32_t kMaxNames = 1 << 10;

bool small_enough(const std::string& path) {
    ds1::Ds1File file;
    if (!file.open(path.c_str()))
        return false;
    ds1::Structure s;
    ds1::Reader reader(file, s, ds1::PastEnd::holders);
    reader.read_header_start();
    const ds1::ds1_header h = s.header;
    static_cast<void>(file.close());
    // A layer of no columns still prints one empty line per row.
    return ds1::layer_columns(h) <= kMaxRowsOrColumns && ds1::layer_rows(h) <= kMaxRowsOrColumns &&
           h.files <= kMaxNames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_support::input_file(data, size);
    if (path.empty() || !small_enough(path))
        return 0;
    ds1::Ds1File file;
    if (!file.open(path.c_str()))
        return 0;
    dump::print_report(file, path);
    static_cast<void>(file.close());
    host::out().flush();
    return 0;
}
