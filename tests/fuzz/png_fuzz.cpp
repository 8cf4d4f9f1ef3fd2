// Runs the picture writer over arbitrary bytes: the reader's header and layers under a model
// the input picks, then every layer drawn into memory, decoded by the tests' own PNG reader and
// held cell by cell against a second, plain reading of the same file with read_field.
#include "fuzz_support.h"
#include "layout/ds1.h"
#include "layout/reader.h"
#include "picture/colour.h"
#include "png/picture.h"
#include "support/memory_sink.h"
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
    ds1::Structure s;
    ds1::Reader reader(file, s);
    reader.read_header_start();
    reader.read_header_end();
    const std::int32_t columns = ds1::layer_columns(s.header);
    const std::int32_t rows = ds1::layer_rows(s.header);
    if (columns <= 0 || rows <= 0 || columns > kMaxRowsOrColumns || rows > kMaxRowsOrColumns ||
        std::int64_t{columns} * rows > kMaxCells)
        return 0;
    // The model from the input's middle byte.
    const ds1::LayerModel models[] = {ds1::LayerModel::automatic, ds1::LayerModel::header,
                                      ds1::LayerModel::scan};
    reader.begin_layers(size == 0 ? models[0] : models[data[size / 2] % 3]);
    const std::int64_t layers = reader.layers_started();
    check(layers >= 0);
    const auto cells = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows);

    // The scale from the input's last byte, 1 to 4, so that scaled rows are drawn too.
    const std::uint32_t scale = size == 0 ? 1 : 1 + data[size - 1] % 4;
    // The field from the input's first byte: the whole value half of the time.
    png::CellField field;
    if (size != 0 && data[0] >= 0x80) {
        field.low = data[0] & 31u;
        field.high = field.low + (data[0] >> 2 & 31u) % (32 - field.low);
    }
    const picture::TextChunk texts[] = {{"Title", "fuzz"}, {"Description", "a picture"}};
    png::LayerPainter painter(1, true);
    for (std::int64_t k = 0; k < layers && k < kMaxLayers; ++k) {
        check(reader.next_layer());
        check(reader.layer_index() == k);
        const std::int64_t offset = s.layers_offset + static_cast<std::int64_t>(4 * cells) * k;
        check(reader.layer_offset() == offset);
        check(offset < s.size);
        testing_support::MemorySink sink;
        check(painter.draw(reader, columns, rows, scale, field, texts, sink));
        testing_support::PngImage image;
        std::string error;
        check(testing_support::decode_png(sink.bytes, image, error));
        check(image.width == static_cast<std::uint32_t>(columns) * scale);
        check(image.height == static_cast<std::uint32_t>(rows) * scale);
        check(image.texts.size() == 2 && image.texts[0].second == "fuzz");
        // The key: every cell counted once, and no value twice.
        std::uint64_t counted = painter.key().other_cells() + painter.key().past_end_cells();
        for (std::size_t i = 0; i < painter.key().size(); ++i) {
            counted += painter.key().entries()[i].cells;
            check(i == 0 || painter.key().entries()[i - 1].cells >= painter.key().entries()[i].cells);
        }
        check(counted == cells);
        // Each cell the file holds whole in its colour; from the first it does not, none.
        plain.reposition(offset);
        bool held = true;
        std::uint64_t past_end = 0;
        for (std::int32_t r = 0; r < rows; ++r) {
            for (std::int32_t c = 0; c < columns; ++c) {
                std::int32_t value = 0;
                held = held && plain.read_field(value) == 4;
                past_end += held ? 0 : 1;
                const picture::Rgb want =
                    held ? picture::cell_colour(field.of(value)) : png::kNoValueColour;
                const auto x = static_cast<std::uint32_t>(c) * scale + scale - 1;
                const auto y = static_cast<std::uint32_t>(r) * scale + scale - 1;
                const testing_support::Rgb got = image.at(x, y);
                check(got.r == want.r && got.g == want.g && got.b == want.b);
            }
        }
        check(past_end == painter.key().past_end_cells());
    }
    if (layers == 0)
        return 0;
    // The sheet of the layers drawn: decoded, of the size that its shape gives.
    const png::SheetShape shape{layers < kMaxLayers ? layers : kMaxLayers, columns, rows, scale};
    testing_support::MemorySink sheet;
    check(painter.draw_sheet(reader, shape, field, texts, sheet));
    testing_support::PngImage image;
    std::string error;
    check(testing_support::decode_png(sheet.bytes, image, error));
    check(image.width == shape.width() && image.height == shape.height());
    return 0;
}
