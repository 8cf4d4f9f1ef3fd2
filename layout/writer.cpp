/*
 * Decides whether a set of file parts would read back as the same parts, and writes such a set to
 * disk. check_parts() walks the parts in file order and records in an Ending the first place where
 * something promised is absent; a later part that is present then contradicts that end and is
 * refused, and the place also bounds how many loose bytes may follow. write_file() streams the
 * parts through write_parts() into a host::OutputFile, then commits or discards it. It does not
 * run check_parts() itself, so the caller has to do that first.
 */
#include "writer.h"

#include "host/output.h"

#include <algorithm>
#include <cstring>

namespace ds1 {

namespace {

// As a bound this refuses nothing: it stays in force when no part is found missing, so a complete
// object table may be followed by any number of bytes.
constexpr std::size_t kAnyRest = SIZE_MAX;
// The bytes that can follow a part at which the file ends before the next: fewer than that part
// would take, so that a reading ends there too.
constexpr std::size_t kBelowField = 3;
// With 5 fields an object takes 20 bytes, so at most 19 can be left over.
constexpr std::size_t kBelowObject = 4 * kObjectFields - 1;

bool selects(std::int32_t x1, HeaderField f) {
    switch (f) {
    case kAct:
        return has_act(x1);
    case kX2:
    case kX3:
    case kX4:
        return has_x2_x3_x4(x1);
    default:
        return true;
    }
}

std::string field_name(HeaderField f) {
    return std::string(kHeaderFieldNames[f]);
}

// Where the file ends, as the parts show it, and how many bytes may follow that.
struct Ending {
    bool ended = false;
    std::string where;
    std::size_t most_rest = kAnyRest;

    // Only the first call counts: parts are checked in file order, so the earliest gap is where
    // the file ends, and later absences merely follow from it.
    void at(std::string place, std::size_t most) {
        if (ended)
            return;
        ended = true;
        where = std::move(place);
        most_rest = most;
    }
};

} // namespace

std::string check_parts(const FileParts& p) {
    const ds1_header& h = p.header;
    const auto present = [&](HeaderField f) { return (p.present >> f & 1u) != 0; };
    for (unsigned f = 0; f < kHeaderFieldCount; ++f)
        if (present(HeaderField(f)) && !selects(h.x1, HeaderField(f)))
            return "x1 = " + std::to_string(h.x1) + " holds no " + field_name(HeaderField(f)) +
                   " (it must be None)";
    // Bits above the last field would otherwise pass unnoticed, since the loops only look at known
    // fields.
    if ((p.present >> kHeaderFieldCount) != 0)
        return "no header field of that number";

    Ending end;
    // An absent field sets the end, and a selected field present after it is an error, so gaps are
    // refused. With x1 and width present, height absent and files present, the end is "before its
    // field" height and files is then refused. Fields x1 does not select are skipped and make no
    // gap.
    const auto header_field = [&](HeaderField f) -> std::string {
        if (!selects(h.x1, f))
            return {};
        if (!present(f)) {
            end.at("before its field " + field_name(f), kBelowField);
            return {};
        }
        if (end.ended)
            return "the header holds " + field_name(f) + " but the file ends " + end.where;
        return {};
    };
    for (const HeaderField f : {kX1, kWidth, kHeight, kAct, kX2, kFiles})
        if (std::string why = header_field(f); !why.empty())
            return why;

    // An absent or negative files promises no names; clamping before the cast keeps -1 from
    // becoming a huge count.
    const std::size_t promised_names =
        present(kFiles) ? static_cast<std::size_t>(std::max(0, h.files)) : 0;
    if (!p.names.empty() && end.ended)
        return "the file ends " + end.where + ": it can hold no name";
    if (p.names.size() > promised_names)
        return "files = " + std::to_string(h.files) + " promises " +
               std::to_string(promised_names) + " names: " + std::to_string(p.names.size()) +
               " are given";
    for (std::size_t i = 0; i < p.names.size(); ++i)
        if (p.names[i].find('\0') != std::string_view::npos)
            return "name " + std::to_string(i) + " holds a 0 byte, which would end it";
    if (!p.last_name_ended) {
        if (p.names.empty())
            return "the file would end inside a name, but it holds none";
        // A last name with neither a byte nor its 0 byte leaves no trace in the file, so it would
        // read back as one name fewer.
        if (p.names.back().empty())
            return "the file ends inside its last name, which must then hold a byte";
        end.at("inside name " + std::to_string(p.names.size() - 1) + " (it has no 0 byte)", 0);
    } else if (p.names.size() < promised_names) {
        // No rest is allowed here, because a single further byte would already begin the next
        // name.
        end.at("after " + std::to_string(p.names.size()) + " of its " +
                   std::to_string(promised_names) + " names",
               0);
    }
    // x3 and x4 lie behind the names, so they are checked only now, when an end among the names
    // can rule them out.
    for (const HeaderField f : {kX3, kX4})
        if (std::string why = header_field(f); !why.empty())
            return why;

    const std::uint64_t layer = layer_cells(h);
    const bool any_cells = !p.cells.empty() || (p.has_partial_layer && !p.partial_layer.empty());
    if (any_cells && end.ended)
        return "the file ends " + end.where + ": it can hold no layer";
    if (p.has_partial_layer && end.ended)
        return "the file ends " + end.where + ": it can hold no layer";
    // Testing for a layer of 0 cells first also keeps the remainder from dividing by zero. For
    // layers of 6 cells, 12 cells pass and 13 do not.
    if (!p.cells.empty() && (layer == 0 || p.cells.size() % layer != 0))
        return std::to_string(p.cells.size()) + " cells are not whole layers of " +
               std::to_string(layer) + " cells";
    if (p.has_partial_layer) {
        if (layer == 0)
            return "layers of no cells: the file cannot end inside one";
        // No cells at all is accepted: the file then ends within the layer's first cell, whose
        // bytes, up to three, are in the rest.
        if (p.partial_layer.size() >= layer)
            return "the layer the file ends inside holds " +
                   std::to_string(p.partial_layer.size()) + " cells: fewer than the " +
                   std::to_string(layer) + " of a whole layer";
        end.at("inside a layer", kBelowField);
    }

    if (p.count_present) {
        if (end.ended)
            return "the file ends " + end.where + ": it can hold no object count";
    } else {
        end.at("before its object count", kBelowField);
        if (!p.object_fields.empty())
            return "objects but no object count";
    }
    if (p.object_fields.size() % kObjectFields != 0)
        return "objects of other than 5 fields";
    const std::size_t objects = p.object_fields.size() / kObjectFields;
    // A negative count promises no objects, like a negative files.
    const auto promised = static_cast<std::size_t>(std::max(0, p.object_count));
    if (objects > promised)
        return "the object count " + std::to_string(p.object_count) + " promises " +
               std::to_string(promised) + " objects: " + std::to_string(objects) + " are given";
    if (objects < promised)
        end.at("inside its object table (" + std::to_string(objects) + " of " +
                   std::to_string(promised) + " objects)",
               kBelowObject);

    // For a count of 3 with 2 objects given, a rest of 19 bytes passes, while 20 would be read as
    // the third object.
    if (p.rest.size() > end.most_rest) {
        if (end.most_rest == 0)
            return "the file ends " + end.where + ": no byte can follow, it would be read as a name's";
        return "the file ends " + end.where + ": at most " + std::to_string(end.most_rest) +
               " bytes can follow, more would be read as " +
               (end.most_rest == kBelowObject ? "an object" : "a field");
    }
    return {};
}

bool write_file(const FileParts& parts, std::string_view path, host::Error& reason) {
    host::OutputFile file;
    if (!file.create(path, reason))
        return false;
    bool failed = false;
    // write_parts() ignores what its sink returns and cannot be stopped, so a failure is kept in a
    // flag and later pieces are dropped, which also preserves the first reason. The last buffered
    // piece goes out when write_parts() destroys its FieldOut, before it returns, so the flag is
    // final when tested below.
    write_parts(parts, [&](const unsigned char* data, std::size_t size) {
        if (!failed && !file.write(data, size, reason))
            failed = true;
    });
    if (failed) {
        file.discard();
        return false;
    }
    // Committing can fail as well, so its result decides the outcome.
    return file.commit(reason);
}

} // namespace ds1
