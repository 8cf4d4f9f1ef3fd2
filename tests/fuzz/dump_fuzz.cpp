// Runs the reading operations and the whole report over arbitrary bytes.
#include "dump/report.h"
#include "fuzz_support.h"
#include "host/streams.h"
#include "layout/ds1.h"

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
    ds1::ds1_header h;
    ds1::read_field(file, h.x1);
    ds1::read_field(file, h.width);
    ds1::read_field(file, h.height);
    if (ds1::has_act(h.x1))
        ds1::read_field(file, h.act);
    if (ds1::has_x2_x3_x4(h.x1))
        ds1::read_field(file, h.x2);
    ds1::read_field(file, h.files);
    file.close();
    // A layer of no columns still prints one empty line per row.
    return ds1::wrap_add(h.width, 1) <= kMaxRowsOrColumns &&
           ds1::wrap_add(h.height, 1) <= kMaxRowsOrColumns && h.files <= kMaxNames;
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
    file.close();
    host::out().flush();
    return 0;
}
