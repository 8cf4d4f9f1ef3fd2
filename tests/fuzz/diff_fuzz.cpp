// Runs the comparison of ds1diff over two arbitrary inputs, cut from one: its first byte says
// where. Each input compared with itself has no difference; the two compared either way round
// have as many differences, in text as in JSON lines; and every picture decodes to the size of
// the grid the two share.
#include "diff/compare.h"
#include "fuzz_support.h"
#include "host/streams.h"
#include "layout/ds1.h"
#include "layout/reader.h"
#include "support/png_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Pictures are drawn only of grids up to this side, so that the fuzzer spends its time on
// what the bytes decide rather than on drawing one colour a million times.
constexpr std::int32_t kMaxPictureSide = 256;

void check(bool ok) {
    if (!ok)
        std::abort();
}

class MemoryPictures final : public diff::PictureOutput, public picture::ByteSink {
public:
    picture::ByteSink& begin(const std::string&) override {
        bytes_.clear();
        return *this;
    }
    void end(bool whole) override {
        check(whole);
        testing_support::PngImage image;
        std::string error;
        check(testing_support::decode_png(bytes_, image, error));
        check(image.width % columns == 0 && image.height % rows == 0);
        check(image.width / columns == image.height / rows);
    }
    bool write(const unsigned char* data, std::size_t size) override {
        bytes_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::uint32_t columns = 1, rows = 1;

private:
    std::string bytes_;
};

// The grid's columns and rows as the reader finds them, 0 for a grid of no cells.
bool grid_of(const std::string& path, std::int32_t& columns, std::int32_t& rows) {
    ds1::Ds1File file;
    if (!file.open(path.c_str()))
        return false;
    ds1::Structure s;
    ds1::Reader reader(file, s);
    reader.read_header_start();
    reader.read_header_end();
    static_cast<void>(file.close());
    columns = s.layer_cells == 0 ? 0 : ds1::layer_columns(s.header);
    rows = s.layer_cells == 0 ? 0 : ds1::layer_rows(s.header);
    return true;
}

diff::Result compare(const std::string& a, const std::string& b, const diff::Request& request) {
    ds1::Ds1File fa, fb;
    check(fa.open(a.c_str()) && fb.open(b.c_str()));
    const diff::Result r = diff::compare(fa, fb, request);
    static_cast<void>(fa.close());
    static_cast<void>(fb.close());
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quiet_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t split = 1 + data[0] * (size - 1) / 255;
    const std::string a = fuzz_support::input_file(data + 1, split - 1, 0);
    const std::string b = fuzz_support::input_file(data + split, size - split, 1);
    if (a.empty() || b.empty())
        return 0;
    std::int32_t ca = 0, ra = 0, cb = 0, rb = 0;
    check(grid_of(a, ca, ra) && grid_of(b, cb, rb));

    diff::Request request;
    // The first byte also picks the model and how many cells the text lists, so that every
    // model and the second reading of a layer are run.
    const ds1::LayerModel models[] = {ds1::LayerModel::automatic, ds1::LayerModel::header,
                                      ds1::LayerModel::scan, ds1::LayerModel::automatic};
    request.model = models[(data[0] >> 2) & 3];
    request.max = data[0] & 2 ? 0 : 1;
    check(compare(a, a, request).differences == 0);
    check(compare(b, b, request).differences == 0);

    MemoryPictures pictures;
    pictures.columns = static_cast<std::uint32_t>(std::max(0, std::min(ca, cb)));
    pictures.rows = static_cast<std::uint32_t>(std::max(0, std::min(ra, rb)));
    if (pictures.columns != 0 && pictures.rows != 0 && pictures.columns <= kMaxPictureSide &&
        pictures.rows <= kMaxPictureSide)
        request.pictures = &pictures;
    const diff::Result ab = compare(a, b, request);
    request.pictures = nullptr;
    const diff::Result ba = compare(b, a, request);
    request.format = diff::Format::jsonl;
    const diff::Result json = compare(a, b, request);
    check(ab.differences == ba.differences);
    check(ab.differences == json.differences);
    host::out().flush();
    return 0;
}
