// Runs the picture writer over arbitrary bytes: the header reads and the layer scan that
// ds1dump shares, then every layer drawn into memory, decoded by the tests' own PNG reader and
// held cell by cell against a second, plain reading of the same file.
#include "fuzz_support.h"
#include "layout/ds1.h"
#include "layout/layers.h"
#include "png/colour.h"
#include "png/picture.h"
#include "support/png_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Grids larger than this are passed over, and only the first layers are drawn: the fuzzer
// spends its time on what the bytes decide, not on drawing one colour a million times.
constexpr std::int32_t kMaxRowsOrColumns = 512;
constexpr std::int64_t kMaxCells = 8192;
constexpr std::int64_t kMaxLayers = 8;

class MemorySink final : public png::ByteSink {
public:
    bool write(const unsigned char* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz_support::input_file(data, size);
    if (path.empty())
        return 0;
    ds1::Ds1File file, plain;
    if (!file.open(path.c_str()) || !plain.open(path.c_str()))
        return 0;
    ds1::ds1_header h;
    std::int32_t cell_value = 0;
    ds1::read_header(file, h);
    const std::int32_t columns = ds1::layer_columns(h);
    const std::int32_t rows = ds1::layer_rows(h);
    if (columns <= 0 || rows <= 0 || columns > kMaxRowsOrColumns || rows > kMaxRowsOrColumns ||
        std::int64_t{columns} * rows > kMaxCells)
        return 0;
    const std::int64_t first_layer = file.current_offset();
    const std::int64_t layer_count = ds1::scan_layers(file, h, cell_value, [](std::int64_t) {});
    check(layer_count >= 1);
    check(file.current_offset() == first_layer);
    const std::int32_t start_value = cell_value;

    // The scale from the input's last byte, 1 to 4, so that scaled rows are drawn too.
    const std::uint32_t scale = size == 0 ? 1 : 1 + data[size - 1] % 4;
    // The plain reading: the scan again with the same holder, then cell by cell.
    std::int32_t plain_value = 0;
    ds1::ds1_header plain_h;
    ds1::read_header(plain, plain_h);
    ds1::scan_layers(plain, plain_h, plain_value, [](std::int64_t) {});

    // The field from the input's first byte: the whole value half of the time.
    png::CellField field;
    if (size != 0 && data[0] >= 0x80) {
        field.low = data[0] & 31u;
        field.high = field.low + (data[0] >> 2 & 31u) % (32 - field.low);
    }
    const png::TextChunk texts[] = {{"Title", "fuzz"}, {"Description", "a picture"}};
    png::LayerPainter painter(1, true);
    for (std::int64_t k = 0; k < layer_count && k < kMaxLayers; ++k) {
        MemorySink sink;
        check(painter.draw(file, columns, rows, scale, field, texts, cell_value, sink));
        testing_support::PngImage image;
        std::string error;
        check(testing_support::decode_png(sink.bytes, image, error));
        check(image.width == static_cast<std::uint32_t>(columns) * scale);
        check(image.height == static_cast<std::uint32_t>(rows) * scale);
        check(image.texts.size() == 2 && image.texts[0].second == "fuzz");
        // The key: every cell counted once, and no value twice.
        std::uint64_t counted = painter.key().other_cells();
        for (std::size_t i = 0; i < painter.key().size(); ++i) {
            counted += painter.key().entries()[i].cells;
            check(i == 0 || painter.key().entries()[i - 1].cells >= painter.key().entries()[i].cells);
        }
        check(counted == static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows));
        for (std::int32_t r = 0; r < rows; ++r) {
            for (std::int32_t c = 0; c < columns; ++c) {
                plain.read_field(plain_value);
                const png::Rgb want = png::cell_colour(field.of(plain_value));
                const auto x = static_cast<std::uint32_t>(c) * scale + scale - 1;
                const auto y = static_cast<std::uint32_t>(r) * scale + scale - 1;
                const testing_support::Rgb got = image.at(x, y);
                check(got.r == want.r && got.g == want.g && got.b == want.b);
            }
        }
    }
    // The sheet of the layers drawn: decoded, of the size that its shape gives.
    const png::SheetShape shape{layer_count < kMaxLayers ? layer_count : kMaxLayers, columns, rows,
                                scale};
    MemorySink sheet;
    check(painter.draw_sheet(file, first_layer, shape, field, texts, start_value, sheet));
    testing_support::PngImage image;
    std::string error;
    check(testing_support::decode_png(sheet.bytes, image, error));
    check(image.width == shape.width() && image.height == shape.height());
    return 0;
}
