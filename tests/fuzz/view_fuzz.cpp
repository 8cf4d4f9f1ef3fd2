// Runs the page writer of ds1view over arbitrary bytes under a model the input picks, reads
// the page back with the tests' strict reader (every element whole, every JSON element
// parsed, every blob decoded) and holds each layer's cells and the objects against a second,
// plain reading of the same file with read_field.
#include "fuzz_support.h"
#include "layout/ds1.h"
#include "layout/reader.h"
#include "support/memory_sink.h"
#include "support/page_reader.h"
#include "view/page.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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
    const ds1::LayerModel models[] = {ds1::LayerModel::automatic, ds1::LayerModel::header,
                                      ds1::LayerModel::scan};
    const ds1::LayerModel model = size == 0 ? models[0] : models[data[size / 2] % 3];
    testing_support::MemorySink sink;
    const view::PageResult result =
        view::write_page(file, {"dir/<m>.ds1", model, "0"}, sink);
    check(result.whole);
    check(result.shown >= 0 && result.shown <= view::kMostLayers && result.shown <= result.layers);

    testing_support::Page page;
    std::string why;
    check(testing_support::read_page(sink.bytes, page, why));
    testing_support::Json start, names, layers, end;
    check(page.json("ds1-start", start, why) && page.json("ds1-names", names, why) &&
          page.json("ds1-layers", layers, why) && page.json("ds1-end", end, why));
    check(start["size"].integer == static_cast<std::int64_t>(size));
    check(start["name"].string == "<m>.ds1");
    check(layers["shown"].integer == result.shown);
    check(layers["layers_started"].integer == result.layers);
    check(names.items.size() <= static_cast<std::size_t>(view::kMostNames));

    const std::int64_t cells = layers["layer_cells"].integer;
    const testing_support::Json& listed = layers["layers"];
    check(static_cast<std::int64_t>(listed.items.size()) >= result.shown);
    for (std::int64_t k = 0; k < result.shown; ++k) {
        std::vector<std::int32_t> values;
        check(page.fields("ds1-layer-" + std::to_string(k), values, why));
        const std::int64_t offset = listed.items[static_cast<std::size_t>(k)]["offset"].integer;
        check(static_cast<std::int64_t>(values.size()) ==
              listed.items[static_cast<std::size_t>(k)]["cells_held"].integer);
        check(static_cast<std::int64_t>(values.size()) <= cells);
        plain.reposition(offset);
        for (const std::int32_t v : values) {
            std::int32_t field = 0;
            check(plain.read_field(field) == 4 && field == v);
        }
        // Only the end of the file stops a layer short.
        if (static_cast<std::int64_t>(values.size()) < cells) {
            std::int32_t field = 0;
            check(plain.read_field(field) < 4);
        }
    }
    check(!page.has("ds1-layer-" + std::to_string(result.shown)));

    std::vector<std::int32_t> objects;
    check(page.fields("ds1-objects", objects, why));
    check(objects.size() % 5 == 0);
    check(static_cast<std::int64_t>(objects.size() / 5) == end["objects_shown"].integer);
    check(end["objects_shown"].integer <= end["whole_objects"].integer);
    if (!objects.empty()) {
        // The first object lies behind the count.
        plain.reposition(end["objects_offset"].integer + 4);
        for (const std::int32_t v : objects) {
            std::int32_t field = 0;
            check(plain.read_field(field) == 4 && field == v);
        }
    }
    return 0;
}
