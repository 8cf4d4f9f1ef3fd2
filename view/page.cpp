/*
 * Builds an HTML page from one map in a single forward pass. write_page owns the reader, the text
 * output and the blob writer; the reader is given the Structure s, and the helpers in the unnamed
 * namespace turn s into JSON members, offsets and remarks. Each data element is written as soon as
 * the reader has reached what it needs, so the order of the reader calls and the order of the
 * elements are tied together. Counts that depend on the whole pass go into the last data element,
 * and success is judged after the final flush.
 */
#include "page.h"

#include "blob.h"
#include "text.h"

#include "host/paths.h"
#include "layout/name_text.h"
#include "layout/render.h"
#include "picture/colour.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace view {

namespace {

using ds1::decimal;

// The layers listed one by one in ds1-layers; a model may count billions of them in a large
// file of one cell each.
constexpr std::int64_t kMostListed = 1024;
// Cells read at a time, and bytes of a name.
constexpr std::uint64_t kCellRun = 4096;
constexpr std::size_t kNamePiece = 4096;

// Text inside an HTML element: the characters that could begin markup written as references.
void html_text(PageText& out, std::string_view s) {
    // Start of the run not yet written. For a<b the loop stops at i = 1, writes "a" and the
    // reference, sets this to 2, and the line after the loop writes "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char* ref = nullptr;
        switch (s[i]) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        // This continues the for loop, not the switch, so an ordinary character just stays in the
        // pending run.
        default: continue;
        }
        out.bytes(s.data() + plain, i - plain);
        out.text(ref);
        plain = i + 1;
    }
    out.bytes(s.data() + plain, s.size() - plain);
}

// Type and id are written without escaping, so callers must pass plain words; here they are
// literals, with a decimal layer number at most.
void open_data(PageText& out, std::string_view type, std::string_view id) {
    out.text("<script type=\"application/");
    out.text(type);
    out.text("\" id=\"");
    out.text(id);
    out.text("\">");
}
void close_data(PageText& out) {
    out.text("</script>\n");
}

// "key": at the start of a member, after a comma unless it is the first.
void key(PageText& out, std::string_view name, bool first = false) {
    if (!first)
        out.text(",");
    out.string(name);
    out.text(":");
}

// Writes a member that starts with a comma, so it must follow another member of an object that is
// still open.
void colour_tables(PageText& out) {
    key(out, "colours");
    out.text("{");
    key(out, "function", true);
    out.number(picture::kColourFunction);
    key(out, "small");
    out.text("[");
    // The bound is inclusive: kSmallColours is read at kLastSmall too, giving kLastSmall + 1
    // triples of r, g, b.
    for (std::uint32_t v = 0; v <= picture::kLastSmall; ++v) {
        const picture::Rgb c = picture::kSmallColours[v];
        out.text(v == 0 ? "[" : ",[");
        out.number(c.r);
        out.text(",");
        out.number(c.g);
        out.text(",");
        out.number(c.b);
        out.text("]");
    }
    out.text("]");
    key(out, "fold");
    out.text("[");
    for (std::size_t i = 0; i < std::size(picture::kLattice.fold); ++i) {
        if (i != 0)
            out.text(",");
        out.number(picture::kLattice.fold[i]);
    }
    out.text("]");
    key(out, "channel");
    out.text("[");
    for (std::size_t i = 0; i < std::size(picture::kLattice.channel); ++i) {
        if (i != 0)
            out.text(",");
        out.number(picture::kLattice.channel[i]);
    }
    out.text("]}");
}

// The layer count is written whether or not the placement is known. The offset and the bytes after
// become null when it is not, and the object count also needs count_held, so a reader of the page
// can tell "not known" from zero.
void placement(PageText& out, std::string_view name, const ds1::Placement& p) {
    key(out, name);
    out.text("{");
    key(out, "known", true);
    out.boolean(p.known);
    key(out, "layers");
    out.number(p.layers);
    key(out, "objects_offset");
    out.number_or_null(p.known, p.objects_offset);
    key(out, "object_count");
    out.number_or_null(p.known && p.count_held, p.object_count);
    key(out, "bytes_after");
    out.number_or_null(p.known, p.bytes_after);
    out.text("}");
}

// Where each header field lies: x1 to files one after another from the start, x3 and x4 where
// the names end, when the file holds the names whole (else where they lie is not known).
struct FieldPlaces {
    // Meaningful only where known is true for the same index; a field that is not selected is left
    // out of the page altogether.
    std::int64_t offset[ds1::kHeaderFieldCount] = {};
    bool known[ds1::kHeaderFieldCount] = {};
    bool selected[ds1::kHeaderFieldCount] = {};
};
// Example: with act and x2 both present the offsets are x1 0, width 4, height 8, act 12, x2 16,
// files 20; with neither, files moves up to 12. The list in the loop must stay in file order,
// since each offset is the sum of the fields before it.
FieldPlaces field_places(std::int32_t x1, bool names_whole, std::int64_t names_end) {
    FieldPlaces f;
    const bool act = ds1::has_act(x1);
    const bool more = ds1::has_x2_x3_x4(x1);
    std::int64_t at = 0;
    for (const ds1::HeaderField field :
         {ds1::kX1, ds1::kWidth, ds1::kHeight, ds1::kAct, ds1::kX2, ds1::kFiles}) {
        // An absent field takes no bytes, so it is skipped before the offset moves on.
        if ((field == ds1::kAct && !act) || (field == ds1::kX2 && !more))
            continue;
        // Known speaks of the position alone. A file cut short still gets these offsets; whether
        // the value was read is asked separately through s.has.
        f.selected[field] = f.known[field] = true;
        f.offset[field] = at;
        at += 4;
    }
    if (more) {
        f.selected[ds1::kX3] = f.selected[ds1::kX4] = true;
        f.known[ds1::kX3] = f.known[ds1::kX4] = names_whole;
        // Stored even when the names are not whole; known is then false and the page prints null
        // in place of this number.
        f.offset[ds1::kX3] = names_end;
        f.offset[ds1::kX4] = names_end + 4;
    }
    return f;
}

// Where layer k begins: the layers lie one after another from where the header ends.
std::int64_t layer_offset(const ds1::Structure& s, std::int64_t k) {
    // The product is taken in 64 bits, with 4 bytes to a cell: layer 2 of a map with 100 cells a
    // layer begins 800 bytes after layers_offset.
    return s.layers_offset + k * static_cast<std::int64_t>(s.layer_cells) * 4;
}

// The cells of a layer at offset that the file holds whole.
std::uint64_t cells_held(const ds1::Structure& s, std::int64_t offset) {
    // Without this test a layer past the end would give a negative difference, which the cast
    // below would turn into a huge count.
    if (offset >= s.size)
        return 0;
    // A cell cut by the end does not count: 10 bytes left make 2 cells. The minimum keeps the
    // bytes of later parts from being counted as cells of this layer.
    return std::min<std::uint64_t>(s.layer_cells, static_cast<std::uint64_t>(s.size - offset) / 4);
}

// The layers the model in use claims, which may be more than the file holds. Under the header
// model a promise that is unknown or negative counts as none, so callers can compare the result
// with the started layers directly.
std::int64_t model_layers(const ds1::Structure& s) {
    if (s.model == ds1::LayerModel::scan)
        return s.scan_layers;
    return s.header_whole() ? std::max<std::int64_t>(0, s.header_layers()) : 0;
}

// What a reader of the file should know that the numbers alone do not say: where the two
// layer models disagree, and what the file lacks or holds beyond its parts.
std::vector<std::string> remarks(const ds1::Structure& s, std::int64_t started,
                                 std::int64_t names_listed, std::int64_t objects_shown) {
    std::vector<std::string> r;
    const std::string model(ds1::layer_model_name(s.model));
    if (!s.header_whole())
        r.push_back("The file ends inside the header: the number of layers the header promises "
                    "is not known.");
    else if (s.header_layers() != s.scan_layers)
        r.push_back("The header promises " + decimal(s.header_layers()) +
                    " layers; the scan, by which ds1dump prints them, finds " +
                    decimal(s.scan_layers) + ".");
    // A negative count promises no names, so it must not be reported as names missing.
    if (s.header.files > 0 && s.names_read < s.header.files)
        r.push_back("The header counts " + decimal(s.header.files) + " names; the file holds " +
                    decimal(s.names_read) + " of them.");
    if (names_listed < s.names_read)
        r.push_back("The page lists the first " + decimal(names_listed) + " names of " +
                    decimal(s.names_read) + ".");
    const std::int64_t counted = model_layers(s);
    // Layers without cells take up no bytes, so this case comes first and replaces the remark on
    // layers past the end. In that other remark, 10 counted and 7 started gives layers 7 to 9.
    if (s.layer_cells == 0 && counted > 0)
        r.push_back("The layers have no cells: width + 1 = " +
                    decimal(ds1::layer_columns(s.header)) + ", height + 1 = " +
                    decimal(ds1::layer_rows(s.header)) + ".");
    else if (started < counted)
        r.push_back("Layers " + decimal(started) + " to " + decimal(counted - 1) + " of the " +
                    model + " model lie past the end of the file.");
    // Only the last started layer can be cut: each earlier one ends where the next begins, which
    // is still inside the file.
    if (started > 0) {
        const std::int64_t last = started - 1;
        const std::uint64_t held = cells_held(s, layer_offset(s, last));
        if (held < s.layer_cells)
            r.push_back("The file ends inside layer " + decimal(last) + ": it holds " +
                        decimal(static_cast<std::int64_t>(held)) + " of its " +
                        decimal(static_cast<std::int64_t>(s.layer_cells)) + " cells.");
    }
    // Both models are checked, not just the one in use, so the remarks show how well each fits the
    // file's length.
    for (const ds1::LayerModel m : {ds1::LayerModel::header, ds1::LayerModel::scan}) {
        const ds1::Placement& p = s.placement(m);
        if (!p.known || p.bytes_after == 0)
            continue;
        const std::string by = "By the " + std::string(ds1::layer_model_name(m)) + " model (" +
                               decimal(p.layers) + " layers), ";
        // The sign tells the case: 12 means 12 bytes left over, -12 means the file is 12 bytes
        // short. The lowest values are told without a number, because negating the minimum of a
        // 64-bit integer overflows.
        if (p.bytes_after > 0)
            r.push_back(by + decimal(p.bytes_after) + " bytes follow the object table.");
        else if (p.bytes_after > std::numeric_limits<std::int64_t>::min() + 1)
            r.push_back(by + "the file ends " + decimal(-p.bytes_after) +
                        " bytes before the end of the object table.");
        else
            r.push_back(by + "the file ends before the end of the object table.");
    }
    if (s.count_present && s.object_count < 0)
        r.push_back("The object count is negative (" + decimal(s.object_count) +
                    "): the table holds no object.");
    if (s.ends_early)
        r.push_back("The file ends before the last object that the count promises.");
    if (objects_shown < s.whole_objects)
        r.push_back("The page shows the first " + decimal(objects_shown) + " objects of " +
                    decimal(s.whole_objects) + ".");
    return r;
}

} // namespace

PageResult write_page(ds1::Ds1File& file, const PageRequest& request, picture::ByteSink& sink) {
    PageText out(sink);
    Blob blob(out);
    PageResult result;
    ds1::Structure s;
    ds1::Reader reader(file, s);
    // Both texts are prepared once and escaped where they are used: html_text for the title,
    // PageText::string for the JSON.
    const std::string path_text = ds1::name_text(request.input);
    const std::string name_text = ds1::name_text(host::last_name(request.input));

    out.text("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
             "<meta name=\"generator\" content=\"ds1view ");
    html_text(out, request.version);
    out.text("\">\n<title>");
    html_text(out, name_text);
    // The three bytes are an en dash in UTF-8, matching the charset declared above.
    out.text(" \xE2\x80\x93 ds1view</title>\n<style>\n");
    // Style, body and script are written as they are, with no escaping, so their sources must not
    // contain the closing tag of the element around them.
    out.text(kPageStyle);
    out.text("</style>\n</head><body>\n");
    out.text(kPageBody);

    open_data(out, "json", "ds1-start");
    out.text("{");
    key(out, "tool", true);
    out.string("ds1view");
    key(out, "version");
    out.string(request.version);
    key(out, "file");
    out.string(path_text);
    key(out, "name");
    out.string(name_text);
    key(out, "size");
    // Written before the first read call below, so it relies on the reader's constructor having
    // set the size.
    out.number(s.size);
    colour_tables(out);
    key(out, "limits");
    out.text("{");
    key(out, "columns", true);
    out.number(kMostColumns);
    key(out, "rows");
    out.number(kMostRows);
    key(out, "layers");
    out.number(kMostLayers);
    key(out, "names");
    out.number(kMostNames);
    key(out, "objects");
    out.number(kMostObjects);
    out.text("}}");
    close_data(out);

    // The names, every one read so that where x3 begins is known, the first kMostNames listed.
    reader.read_header_start();
    open_data(out, "json", "ds1-names");
    out.text("[");
    std::int64_t listed = 0;
    // Receives rendered pieces of a name and escapes them for JSON; the quotes around the whole
    // string are written by the loop.
    const auto put = [&out](const char* data, std::size_t size) {
        out.string_piece(std::string_view(data, size));
    };
    for (;;) {
        // Taken before begin_name, so that it is the offset of the name's first byte.
        const std::int64_t at = reader.names_mark();
        if (!reader.begin_name())
            break;
        if (listed == kMostNames) {
            // Names beyond the limit are still read to their end, with the bytes dropped, because
            // the mark after the last name gives the offset of x3.
            while (!reader.name_piece(kNamePiece, [](unsigned char) {})) {
            }
            continue;
        }
        out.text(listed == 0 ? "{\"offset\":" : ",{\"offset\":");
        out.number(at);
        out.text(",\"text\":\"");
        ds1::NameText<decltype(put)> text(put);
        // name_piece returns true once the name is done, so a long name passes through in pieces
        // and is never held whole.
        while (!reader.name_piece(kNamePiece, [&text](unsigned char b) { text.byte(b); })) {
        }
        // Must come before the closing quote, so that anything still given out lands inside the
        // string.
        text.end();
        out.text("\"}");
        ++listed;
    }
    out.text("]");
    close_data(out);
    // The names are whole when the field that counts them is and the file did not end inside
    // them; then x3 begins where they end.
    const std::int64_t names_end = reader.names_mark();
    const bool names_whole = s.has(ds1::kFiles) && !file.ended() &&
                             s.names_read == std::max<std::int64_t>(0, s.header.files);
    // The end of the names was marked above, before the reader moves on. The survey and the choice
    // of model come next, and the code below uses their results: s.model, both placements and the
    // number of started layers.
    reader.read_header_end();
    reader.survey();
    reader.begin_layers(request.model);

    const std::int32_t columns = ds1::layer_columns(s.header);
    const std::int32_t rows = ds1::layer_rows(s.header);
    const std::int64_t started = reader.layers_started();
    result.model = s.model;
    result.layers = started;
    result.columns = columns;
    result.rows = rows;
    if (s.layer_cells != 0 && started > 0) {
        // One side over its limit is enough: a map of 2049 x 10 shows no cells. The result's shown
        // then stays 0 and the layer loop below writes no layer element.
        if (columns > kMostColumns || rows > kMostRows) {
            result.left_out = "The map has " + decimal(columns) + " x " + decimal(rows) +
                              " cells: the page shows the cells of maps of up to " +
                              decimal(kMostColumns) + " x " + decimal(kMostRows) +
                              ", and holds the report alone.";
        } else {
            // With 20 layers started, 16 are shown and left_out says why; with 16 or fewer it
            // stays empty.
            result.shown = std::min(started, kMostLayers);
            if (started > kMostLayers)
                result.left_out = "The " + std::string(ds1::layer_model_name(s.model)) +
                                  " model finds " + decimal(started) +
                                  " layers in the file: the page shows the first " +
                                  decimal(kMostLayers) + ".";
        }
    }

    open_data(out, "json", "ds1-layers");
    out.text("{");
    key(out, "header", true);
    out.text("[");
    const FieldPlaces places = field_places(s.header.x1, names_whole, names_end);
    bool first = true;
    for (unsigned f = 0; f < ds1::kHeaderFieldCount; ++f) {
        const auto field = static_cast<ds1::HeaderField>(f);
        if (!places.selected[f])
            continue;
        out.text(first ? "{" : ",{");
        first = false;
        key(out, "name", true);
        out.string(ds1::kHeaderFieldNames[f]);
        key(out, "offset");
        out.number_or_null(places.known[f], places.offset[f]);
        key(out, "value");
        // The offset and the value can be null independently: a header cut short has known offsets
        // for fields whose values were not read.
        out.number_or_null(s.has(field), ds1::header_value(s.header, field));
        out.text("}");
    }
    out.text("]");
    key(out, "columns");
    out.number(columns);
    key(out, "rows");
    out.number(rows);
    key(out, "layer_cells");
    out.number(static_cast<std::int64_t>(s.layer_cells));
    key(out, "layers_offset");
    out.number(s.layers_offset);
    key(out, "asked");
    out.string(ds1::layer_model_name(request.model));
    key(out, "model");
    out.string(ds1::layer_model_name(s.model));
    key(out, "model_layers");
    out.number(model_layers(s));
    key(out, "scan_layers");
    out.number(s.scan_layers);
    key(out, "header_layers");
    out.number_or_null(s.header_whole(), s.header_layers());
    placement(out, "by_header", s.by_header);
    placement(out, "by_scan", s.by_scan);
    key(out, "layers_started");
    out.number(started);
    // Caps the list, not the count: with 5000 layers started the list has 1024 entries while
    // layers_started still says 5000. The ds1-end element uses the same bound, so its entries
    // match these by index.
    const std::int64_t listed_layers = std::min(started, kMostListed);
    key(out, "layers");
    out.text("[");
    for (std::int64_t k = 0; k < listed_layers; ++k) {
        out.text(k == 0 ? "{" : ",{");
        key(out, "index", true);
        out.number(k);
        key(out, "offset");
        out.number(layer_offset(s, k));
        key(out, "cells_held");
        out.number(static_cast<std::int64_t>(cells_held(s, layer_offset(s, k))));
        out.text("}");
    }
    out.text("]");
    key(out, "shown");
    out.number(result.shown);
    key(out, "left_out");
    if (result.left_out.empty())
        out.text("null");
    else
        out.string(result.left_out);
    out.text("}");
    close_data(out);

    bool compressed = true;
    // Runs until the reader has no more layers, even past those shown, so that it has gone through
    // them before the object table is begun.
    while (reader.next_layer()) {
        const std::int64_t k = reader.layer_index();
        if (k >= result.shown)
            continue;
        open_data(out, "octet-stream", "ds1-layer-" + decimal(k));
        blob.begin();
        while (reader.cells_left() != 0) {
            // A layer of 10000 cells is read in runs of 4096, 4096 and 1808.
            const std::uint64_t asked = std::min(reader.cells_left(), kCellRun);
            // Fewer cells than asked means the file gave out; the blob is then finished with the
            // cells it has.
            const std::uint64_t handed =
                reader.read_cells(asked, [&blob](std::int32_t v) { blob.add(v); });
            if (handed < asked)
                break;
        }
        // finish() stands on the left so that it runs even after an earlier failure; the other way
        // round, && would skip it and leave this blob open.
        compressed = blob.finish() && compressed;
        close_data(out);
    }

    std::int64_t objects_shown = 0;
    // The element is written even when there is no table, so the page has it in either case, with
    // no values added.
    open_data(out, "octet-stream", "ds1-objects");
    blob.begin();
    const bool table = reader.begin_objects();
    ds1::ds1_object o;
    while (table && reader.next_object(o)) {
        // Objects past the limit are still read, so that the reader's count of whole objects
        // covers the full table.
        if (objects_shown == kMostObjects)
            continue;
        for (const std::int32_t v : ds1::object_values(o))
            blob.add(v);
        ++objects_shown;
    }
    // Comes before the totals in s are used for the result, the ds1-end element and the remarks.
    reader.end();
    compressed = blob.finish() && compressed;
    close_data(out);
    result.objects = s.whole_objects;

    open_data(out, "json", "ds1-end");
    out.text("{");
    key(out, "cells_held", true);
    out.text("[");
    for (std::int64_t k = 0; k < listed_layers; ++k) {
        if (k != 0)
            out.text(",");
        out.number(static_cast<std::int64_t>(cells_held(s, layer_offset(s, k))));
    }
    out.text("]");
    // s.model is the model actually taken, which can differ from the requested one when that was
    // automatic.
    const ds1::Placement& taken = s.placement(s.model);
    key(out, "objects_offset");
    out.number_or_null(taken.known, s.objects_offset);
    key(out, "object_count");
    out.number_or_null(s.count_present, s.object_count);
    key(out, "whole_objects");
    out.number(s.whole_objects);
    key(out, "objects_shown");
    out.number(objects_shown);
    key(out, "ends_early");
    out.boolean(s.ends_early);
    key(out, "bytes_after");
    out.number_or_null(taken.known, taken.bytes_after);
    key(out, "remarks");
    out.text("[");
    first = true;
    // Called this late because the objects shown and the totals in s are final only now. The
    // returned vector lives until the loop ends.
    for (const std::string& remark :
         remarks(s, started, listed, objects_shown)) {
        if (!first)
            out.text(",");
        first = false;
        out.string(remark);
    }
    out.text("]}");
    close_data(out);

    out.text("<script>\n");
    out.text(kPageScript);
    out.text("</script>\n</body></html>\n");
    // Must come before ok(): the last buffered bytes reach the sink here, and a failure to write
    // them would otherwise go unnoticed.
    out.flush();
    result.whole = out.ok() && compressed;
    return result;
}

} // namespace view
