/*
 * Reads a .ds1 file into a HeldMap and presents a held map as ds1::FileParts. read_map() takes
 * header, names, layers and objects in file order through one reader, moving an end offset past
 * each part it keeps; whatever lies behind that offset goes into rest as raw bytes. A file cut
 * short is thus still a success, with flags and counts telling how far it reached. parts_of()
 * relies on those counts to split the cells into whole layers and a partial one.
 */
#include "held_map.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <system_error>

namespace ds1py {

namespace {

constexpr unsigned kStartFields = 1u << ds1::kX1 | 1u << ds1::kWidth | 1u << ds1::kHeight |
                                  1u << ds1::kAct | 1u << ds1::kX2 | 1u << ds1::kFiles;

// Each field takes four bytes, so the set bits give the size: three fields present make 12 bytes.
std::int64_t fields_bytes(unsigned present) {
    return 4 * static_cast<std::int64_t>(std::popcount(present));
}

// Whether every field from x1 to files that x1 selects is held whole: then the names follow.
bool start_whole(const ds1::Structure& s) {
    // The act and x2 fields are required only when x1 selects them, so x1 must be known to be
    // present before the header is asked about them.
    if (!s.has(ds1::kX1) || !s.has(ds1::kWidth) || !s.has(ds1::kHeight) || !s.has(ds1::kFiles))
        return false;
    if (ds1::has_act(s.header.x1) && !s.has(ds1::kAct))
        return false;
    return !ds1::has_x2_x3_x4(s.header.x1) || s.has(ds1::kX2);
}

} // namespace

std::string_view failure_word(const char* path, const host::Error& problem) {
    // The host refuses a directory as it refuses any file that is not a regular one; what
    // stands at the path tells them apart.
    std::error_code error;
    // This overload reports through error instead of throwing. It follows symbolic links, so a
    // link to a directory yields "directory" and a dangling one "missing".
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return "missing";
    if (status.type() == std::filesystem::file_type::directory)
        return "directory";
    // A status that failed has a type other than regular too; without the test of error, such a
    // path would be called "not_regular" instead of getting the word for its own problem.
    if (!error && status.type() != std::filesystem::file_type::regular)
        return "not_regular";
    using host::ErrorKind;
    switch (problem.kind) {
    case ErrorKind::not_found:
    case ErrorKind::not_a_directory:
        return "missing";
    case ErrorKind::is_a_directory:
        return "directory";
    case ErrorKind::not_regular:
        return "not_regular";
    case ErrorKind::own_output:
        return "own_output";
    case ErrorKind::denied:
        return "denied";
    case ErrorKind::read_only:
        return "read_only";
    case ErrorKind::exists:
        return "exists";
    case ErrorKind::no_space:
        return "no_space";
    case ErrorKind::too_large:
        return "too_large";
    case ErrorKind::too_long:
        return "too_long";
    case ErrorKind::too_many_files:
        return "too_many_files";
    case ErrorKind::too_many_links:
        return "too_many_links";
    case ErrorKind::busy:
        return "busy";
    case ErrorKind::broken_pipe:
        return "broken_pipe";
    case ErrorKind::no_memory:
        return "no_memory";
    case ErrorKind::invalid:
        return "invalid";
    case ErrorKind::io:
        return "io";
    case ErrorKind::none:
    case ErrorKind::other:
        break;
    }
    return "other";
}

// Expects a fresh out: names, object fields and whole_layers are added to, not reset. When the
// open fails, only problem and failure are set.
bool read_map(const char* path, ds1::LayerModel model, HeldMap& out) {
    ds1::Ds1File file;
    if (!file.open(path)) {
        out.problem = file.open_problem().text;
        out.failure = failure_word(path, file.open_problem());
        return false;
    }
    ds1::Structure& s = out.structure;
    ds1::Reader reader(file, s);
    reader.read_header_start();
    // Where the last part held whole ends: the bytes after it are kept as they are.
    std::int64_t end = fields_bytes(s.present & kStartFields);

    if (start_whole(s)) {
        out.names_offset = end;
        std::int64_t mark = reader.names_mark();
        while (reader.begin_name()) {
            const std::size_t before = out.name_bytes.size();
            reader.name_piece(SIZE_MAX, [&out](unsigned char b) {
                out.name_bytes.push_back(static_cast<char>(b));
            });
            // Ends are running totals into name_bytes: the names "ab" and "c" give 2 and 3.
            out.name_ends.push_back(out.name_bytes.size());
            // With the mark at 100 and a name of 2 bytes, a new mark of 103 shows that its 0 byte
            // was there.
            const std::int64_t after = reader.names_mark();
            // A name that the end of the file ends has no 0 byte behind it.
            out.last_name_ended =
                after == mark + static_cast<std::int64_t>(out.name_bytes.size() - before) + 1;
            mark = after;
        }
        end = mark;
    }
    reader.read_header_end();
    // These two fields lie behind the names, so they are counted only now, on top of the names'
    // end.
    end += fields_bytes(s.present & (1u << ds1::kX3 | 1u << ds1::kX4));

    reader.survey();
    reader.begin_layers(model);
    const std::uint64_t layer = s.layer_cells;
    if (s.header_whole() && s.layers_offset < s.size) {
        // The cells the file holds whole from the first layer on bound what is taken.
        const auto room = static_cast<std::uint64_t>(s.size - s.layers_offset) / 4;
        const std::uint64_t wanted = std::min(
            ds1::saturating_mul(static_cast<std::uint64_t>(reader.layers_started()), layer), room);
        // A caller's allocator supplies the memory if one is set; otherwise out.cells owns it. The
        // cells start uninitialised and are filled by the loop below.
        if (out.allocate_cells) {
            out.cell_data = out.allocate_cells(wanted);
        } else {
            out.cells = std::make_unique_for_overwrite<std::int32_t[]>(wanted);
            out.cell_data = out.cells.get();
        }
        std::int32_t* cell = out.cell_data;
        std::uint64_t room_left = wanted;
        while (reader.next_layer()) {
            const std::int64_t offset = reader.layer_offset();
            // Where the room ends the file holds no further whole cell: the layer is cut.
            const std::uint64_t got = reader.read_cells_into(std::min(layer, room_left), cell);
            cell += got;
            room_left -= got;
            // With layers of 100 cells and room for 250, two layers are whole and the third is
            // partial with 50. If the room ends exactly between layers and another one starts,
            // that one is partial with 0 cells.
            if (got < layer) {
                out.has_partial_layer = true;
                out.partial_cells = got;
                out.partial_offset = offset;
                break;
            }
            ++out.whole_layers;
        }
        // Cells of a partial layer count as kept, so only what follows the last whole cell is left
        // over.
        end = s.layers_offset + 4 * static_cast<std::int64_t>(cell - out.cell_data);
    }

    if (reader.begin_objects()) {
        const auto room =
            static_cast<std::uint64_t>(s.size - s.objects_offset - 4) / (4 * ds1::kObjectFields);
        // The stored count is only a hint for the reservation: a negative one reserves nothing,
        // and one too large is capped by the objects that fit in the remaining bytes.
        out.object_fields.reserve(
            ds1::kObjectFields *
            std::min<std::uint64_t>(room, static_cast<std::uint64_t>(std::max(0, s.object_count))));
        ds1::ds1_object o;
        while (reader.next_object(o))
            for (const std::int32_t v : ds1::object_values(o))
                out.object_fields.push_back(v);
    }
    reader.end();
    // Counts whole objects only, so the bytes of one cut in the middle land in rest; with no whole
    // object, end stands just behind the four bytes of the count.
    if (s.count_present)
        end = s.objects_offset + 4 +
              4 * ds1::kObjectFields * static_cast<std::int64_t>(s.whole_objects);

    out.rest_offset = end;
    out.rest.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, s.size - end)));
    // The read may deliver less than asked, so rest shrinks to what arrived.
    if (!out.rest.empty())
        out.rest.resize(reader.read_bytes(end, reinterpret_cast<unsigned char*>(out.rest.data()),
                                          out.rest.size()));
    static_cast<void>(file.close());
    return true;
}

// The views refer to storage in map and names, so both must stay alive and unchanged while the
// result is used.
ds1::FileParts parts_of(const HeldMap& map, std::vector<std::string_view>& names) {
    names.clear();
    for (std::size_t i = 0; i < map.name_ends.size(); ++i)
        names.push_back(map.name(i));
    const ds1::Structure& s = map.structure;
    ds1::FileParts p;
    p.header = s.header;
    p.present = s.present;
    p.names = names;
    p.last_name_ended = map.last_name_ended;
    // Whole layers come first in cell_data: with two of 100 cells, the partial layer starts at
    // cell 200.
    const std::uint64_t whole = map.whole_layers * s.layer_cells;
    p.cells = {map.cell_data, static_cast<std::size_t>(whole)};
    p.has_partial_layer = map.has_partial_layer;
    p.partial_layer = {map.cell_data + whole, static_cast<std::size_t>(map.partial_cells)};
    p.count_present = s.count_present;
    p.object_count = s.object_count;
    p.object_fields = map.object_fields;
    p.rest = {reinterpret_cast<const unsigned char*>(map.rest.data()), map.rest.size()};
    return p;
}

} // namespace ds1py
