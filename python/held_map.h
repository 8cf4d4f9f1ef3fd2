// One .ds1 file held in memory, part by part, as the Python module hands it on: read through
// the one reader of the format (layout/reader.h) and written again by its writer
// (layout/writer.h). Nothing here knows Python, so that the fuzz target can read and write
// through it too; python/module.cpp turns it into Python's objects.
#pragma once

#include "layout/ds1.h"
#include "layout/reader.h"
#include "layout/writer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ds1py {

// What a reading found, part by part. Memory is taken by what the file holds, never by a count
// read from it: the cells a file holds whole fit in its size, and so do its names and objects.
struct HeldMap {
    // Why the file did not open (failure_word()), empty when it opened, and the host's words
    // for it.
    std::string_view failure;
    std::string problem;

    ds1::Structure structure;
    // Where the first name begins (-1 when the file ends before), and the names: their bytes
    // back to back, each ending at name_ends[i].
    std::int64_t names_offset = -1;
    std::string name_bytes;
    std::vector<std::size_t> name_ends;
    // False when the file ends inside the last name.
    bool last_name_ended = true;

    // The cells the file holds under the model taken: whole_layers layers of
    // structure.layer_cells cells, then the partial_cells cells of a layer the file ends
    // inside (when has_partial_layer), which begins at partial_offset.
    std::unique_ptr<std::int32_t[]> cells;
    // Where the cells go when set: memory for that many cells that the caller owns (the
    // binding hands numpy's own, which large arrays get in huge pages); else `cells`.
    std::function<std::int32_t*(std::uint64_t)> allocate_cells;
    std::int32_t* cell_data = nullptr;
    std::uint64_t whole_layers = 0;
    bool has_partial_layer = false;
    std::uint64_t partial_cells = 0;
    std::int64_t partial_offset = -1;

    // The whole objects, kObjectFields values each (the count is structure.object_count when
    // structure.count_present).
    std::vector<std::int32_t> object_fields;

    // The bytes from rest_offset to the end of the file, which no part read interprets.
    std::int64_t rest_offset = 0;
    std::string rest;

    std::string_view name(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : name_ends[i - 1];
        return std::string_view(name_bytes).substr(start, name_ends[i] - start);
    }
};

// Reads the file at path (a host path) whole under a layer model. False, with out.failure and
// out.problem set, when it does not open.
bool read_map(const char* path, ds1::LayerModel model, HeldMap& out);

// The parts of a held map as the writer takes them; names holds the views of its names.
ds1::FileParts parts_of(const HeldMap& map, std::vector<std::string_view>& names);

// Why a file did not open or could not be written, as a word that the Python half turns into
// its own error: "missing", "directory" or "not_regular" by what stands at the path, else the
// kind of the host's error ("denied", "no_space", "too_long" and the others of
// host::ErrorKind, by their names).
std::string_view failure_word(const char* path, const host::Error& problem);

} // namespace ds1py
