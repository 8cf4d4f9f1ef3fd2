// One account of a file across the tools: a byte-built collection exported, drawn and compared
// with an edited copy, each tool under its default layer model. The model taken, the layers,
// where each layer and the object table begin and the object count are the same whichever
// tool shows them; and a name's bytes read the same in the export and the comparison.
#include "support/ds1_bytes.h"
#include "support/files.h"
#include "support/process.h"
#include "support/table_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Ds1Bytes;
using testing_support::host_text;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

// One file of the collection, and what every tool must say of it.
struct Collected {
    const char* name;
    std::string bytes;
    std::string model;
    int layers;
    std::int64_t first_layer;
    std::int64_t layer_bytes;
    std::int64_t objects_offset;
    int object_count;
};

// x1 = 7, a grid of 2 x 2 cells and two names, one of UTF-8 and one of Latin-1, then x3 and
// x4: the header ends at offset 24 + 4 + 5 + 8 = 41.
Ds1Bytes head(std::int64_t x2, std::int64_t x3, std::int64_t x4) {
    return Ds1Bytes().fields({7, 1, 1, 0, x2, 2}).name("a\xC3\xA9").name("caf\xE9").fields({x3, x4});
}

std::vector<Collected> collection() {
    return {
        // The header promises 4 layers (2 x 1 + 1 + 0 + 1) and the object table behind them
        // ends the file; the scan would stop at the second layer, of zeros.
        {"by_header.ds1",
         head(1, 1, 0)
             .fields({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12})
             .fields({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
         "header", 4, 41, 16, 41 + 64, 2},
        // The header promises 9 layers (2 x 3 + 1 + 1 + 1), the file holds 2, the second of
        // zeros where the scan stops, and one object behind them.
        {"by_scan.ds1", head(1, 3, 1).fields({1, 2, 3, 4, 0, 0, 0, 0}).fields({1, 7, 7, 7, 7, 7}),
         "scan", 2, 41, 16, 41 + 32, 1},
    };
}

// The same file with its first object's type and the first cell of every layer that is not
// all 0 one more: the same account, and a difference in every such layer.
std::string edited(const Collected& c) {
    std::string bytes = c.bytes;
    const auto bump = [&bytes](std::int64_t at) { ++bytes[static_cast<std::size_t>(at)]; };
    for (int k = 0; k < c.layers; ++k) {
        const std::int64_t at = c.first_layer + k * c.layer_bytes;
        if (bytes.compare(static_cast<std::size_t>(at), 16, std::string(16, '\0')) != 0)
            bump(at);
    }
    bump(c.objects_offset + 4);
    return bytes;
}

TEST(Account, TheToolsTellTheSameStoryOfEachFile) {
    TempDir dir;
    for (const Collected& c : collection()) {
        dir.write(std::string("maps/") + c.name, c.bytes);
        dir.write(std::string("edited/") + c.name, edited(c));
    }
    const std::string here = dir.path().string();
    const RunResult exported = run(DS1EXPORT, {"maps"}, {.cwd = here});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::vector<std::vector<std::string>> records;
    std::string why;
    ASSERT_TRUE(testing_support::parse_csv(exported.out, records, why, host_text("\n"))) << why;
    ASSERT_EQ(records.size(), 3u);
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (std::size_t r = 1; r < records.size(); ++r)
        for (std::size_t i = 0; i < records[0].size(); ++i)
            rows[records[r][1]][records[0][i]] = records[r][i];

    for (const Collected& c : collection()) {
        SCOPED_TRACE(c.name);
        const std::string stem = fs::path(c.name).stem().string();
        // The export's row.
        const auto& row = rows[c.name];
        EXPECT_EQ(row.at("layer_model"), c.model);
        EXPECT_EQ(row.at("layers"), std::to_string(c.layers));
        EXPECT_EQ(row.at("objects_offset"), std::to_string(c.objects_offset));
        EXPECT_EQ(row.at("object_count"), std::to_string(c.object_count));
        EXPECT_EQ(row.at(c.model + "_bytes_after"), "0");
        EXPECT_EQ(row.at("names"), "a\xC3\xA9|caf%E9");

        // The pictures: one line per layer, each naming the model.
        dir.mkdir("pictures/" + stem);
        const RunResult drawn =
            run(DS1PNG, {std::string("maps/") + c.name, "pictures/" + stem}, {.cwd = here});
        EXPECT_EQ(drawn.status, 0) << drawn.err;
        std::string lines;
        for (int k = 0; k < c.layers; ++k)
            lines += "pictures/" + stem + "/" + stem + ".layer" + std::to_string(k) +
                     ".png: layer " + std::to_string(k) + " of " + std::to_string(c.layers) +
                     " (" + c.model + " model), 2 x 2 cells, 1024 x 1024 pixels\n";
        EXPECT_EQ(drawn.out, host_text(lines));

        // The comparison with the edited copy: the model, each changed layer where the other
        // tools place it, and the object table where the export places it, with its count.
        const std::string a = std::string("maps/") + c.name, b = std::string("edited/") + c.name;
        const RunResult compared = run(DS1DIFF, {"--max", "0", a, b}, {.cwd = here});
        EXPECT_EQ(compared.status, 1) << compared.err;
        std::string want = "files: \"" + a + "\" -> \"" + b + "\"\nlayers: " + c.model + " model\n";
        const auto hex8 = [](std::int64_t v) {
            char text[16];
            std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(v));
            return std::string(text);
        };
        for (int k = 0; k < c.layers; ++k) {
            const std::int64_t at = c.first_layer + k * c.layer_bytes;
            if (c.bytes.compare(static_cast<std::size_t>(at), 16, std::string(16, '\0')) == 0)
                continue;
            const std::int32_t value = static_cast<unsigned char>(c.bytes[static_cast<std::size_t>(at)]);
            want += "layer " + std::to_string(k) + " (at " + hex8(at) + ", " + hex8(at) +
                    "): 1 of 4 cells changed, within (0, 0) to (0, 0)\n";
            want += "layer " + std::to_string(k) + " (0, 0): " + hex8(value) + " -> " +
                    hex8(value + 1) + "\n";
        }
        const std::int32_t type =
            static_cast<unsigned char>(c.bytes[static_cast<std::size_t>(c.objects_offset + 4)]);
        want += "objects (at " + hex8(c.objects_offset) + ", " + hex8(c.objects_offset) +
                "): " + std::to_string(c.object_count) + "\n";
        want += "object 0 type: " + hex8(type) + " -> " + hex8(type + 1) + "\n";
        EXPECT_EQ(compared.out, host_text(want));
    }
}

// A name of UTF-8 and one of Latin-1 read the same in every data output: the export's cell,
// the comparison's lines in both formats.
TEST(Account, NamesReadTheSameInTheExportAndTheComparison) {
    TempDir dir;
    const std::string a = Ds1Bytes().fields({3, 0, 0, 2}).name("a\xC3\xA9").name("caf\xE9").bytes();
    const std::string b = Ds1Bytes().fields({3, 0, 0, 2}).name("b\xC3\xA9").name("caf\xE9!").bytes();
    dir.write("a.ds1", a);
    dir.write("b.ds1", b);
    const std::string here = dir.path().string();
    const RunResult exported = run(DS1EXPORT, {"--format", "jsonl", "a.ds1"}, {.cwd = here});
    EXPECT_NE(exported.out.find("\"names\":[\"a\xC3\xA9\",\"caf%E9\"]"), std::string::npos)
        << exported.out;
    const RunResult text = run(DS1DIFF, {"a.ds1", "b.ds1"}, {.cwd = here});
    EXPECT_EQ(text.out, host_text("files: \"a.ds1\" -> \"b.ds1\"\n"
                                  "name 0: \"a\xC3\xA9\" -> \"b\xC3\xA9\"\n"
                                  "name 1: \"caf%E9\" -> \"caf%E9!\"\n"));
    const RunResult json = run(DS1DIFF, {"--format", "jsonl", "a.ds1", "b.ds1"}, {.cwd = here});
    EXPECT_EQ(json.out, host_text("{\"part\":\"files\",\"a\":\"a.ds1\",\"b\":\"b.ds1\"}\n"
                                  "{\"part\":\"name\",\"index\":0,\"a\":\"a\xC3\xA9\",\"b\":\"b\xC3\xA9\"}\n"
                                  "{\"part\":\"name\",\"index\":1,\"a\":\"caf%E9\",\"b\":\"caf%E9!\"}\n"));
}

} // namespace
