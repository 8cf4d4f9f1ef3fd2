#include "layers.h"

#include "picture.h"

#include "host/output.h"
#include "host/paths.h"
#include "host/streams.h"
#include "layout/name_text.h"
#include "layout/render.h"
#include "picture/picture.h"
#include "picture/whole_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace png {

namespace {

using ds1::decimal;

// The level of the rows coded as matches. Each row is filtered and coded as suits it (see
// LayerPainter); a build for comparison may name a zlib level, which then applies to every
// row, unfiltered, compressed by zlib.
#ifdef DS1PNG_ZLIB_LEVEL
constexpr int kLevel = DS1PNG_ZLIB_LEVEL;
constexpr bool kAdaptive = false;
constexpr picture::Deflater kDeflater = picture::Deflater::kZlib;
#else
constexpr int kLevel = 1;
constexpr bool kAdaptive = true;
constexpr picture::Deflater kDeflater = picture::Deflater::kFastest;
#endif

// The key's first line, and the words of its last lines: the values counted together, and the
// cells that the file does not hold.
constexpr std::string_view kKeyHeader = "value,hex,colour,cells";
constexpr std::string_view kOtherValues = "other values,,,";
constexpr std::string_view kPastEnd = "past the end of the file,,#FFFFFF,";
// How many values --verbose shows of each picture.
constexpr std::size_t kVerboseValues = 10;

constexpr std::string_view kSoftware = "ds1png " DS1_VERSION;

[[noreturn]] void write_failed(const std::string& what, const host::Error& reason) {
    host::exit_on_write_failure("ds1png: can't write " + what, reason, 2);
}

// A key's value in its two notations: the decimal (of the signed 32-bit cell, or of the field
// as an unsigned number), then "0x" and the 8 hexadecimal digits of ds1dump's report, so that
// no reader of the key takes them for a decimal number.
char* put_key_value(char* to, std::uint32_t value, const CellField& field) {
    to = ds1::put_dec(to, field.whole() ? std::int64_t{static_cast<std::int32_t>(value)}
                                        : std::int64_t{value});
    std::memcpy(to, ",0x", 3);
    return ds1::put_hex8(to + 3, value);
}

// "#RRGGBB" of a value's colour.
char* put_colour(char* to, std::uint32_t value) {
    const picture::Rgb c = picture::cell_colour(value);
    *to++ = '#';
    const std::uint32_t rgb = std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    char hex[8];
    ds1::put_hex8(hex, rgb);
    std::memcpy(to, hex + 2, 6);
    return to + 6;
}

// A picture and its key stand together or not at all: the picture is named first (one file is
// open at a time), then its key; when the key cannot be written, the picture goes again. The
// run ends when either cannot be written.
// A file the run writes: its name in the output folder, and its host path, which messages and
// lines give.
struct OutputName {
    std::string name;
    std::string path;
};

template <class Draw, class Key>
void write_pair(const host::Folder& at, const OutputName& picture, Draw&& draw,
                const OutputName& key, Key&& write_key) {
    picture::FileSink picture_file, key_file;
    host::Error reason;
    if (!picture::write_whole(picture_file, at, picture.name, draw, reason))
        write_failed(ds1::name_text(picture.path), reason);
    if (!picture::write_whole(key_file, at, key.name, write_key, reason)) {
        picture_file.withdraw();
        write_failed(ds1::name_text(key.path), reason);
    }
}

// The key of a picture as CSV text: its header, a line per value, most cells first, and the
// lines of the other values and of the cells past the end when there are any. Lines end as the
// host's text does.
bool write_key(const ValueKey& key, const CellField& field, picture::ByteSink& sink) {
    constexpr std::size_t kBuffer = 1 << 16;
    // More than any line takes: a value's takes at most 43 bytes, the last two lines fewer.
    constexpr std::size_t kLongestLine = 80;
    const std::string_view line_end = host::TextOut::crlf() ? "\r\n" : "\n";
    auto buffer = std::make_unique<char[]>(kBuffer);
    char* p = buffer.get();
    auto flush = [&] {
        const auto size = static_cast<std::size_t>(p - buffer.get());
        p = buffer.get();
        return sink.write(reinterpret_cast<const unsigned char*>(buffer.get()), size);
    };
    // Makes room for one more line, whichever: the last lines can follow a buffer that the
    // values have all but filled.
    auto room = [&] {
        return static_cast<std::size_t>(buffer.get() + kBuffer - p) >= kLongestLine || flush();
    };
    auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    put(kKeyHeader);
    put(line_end);
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (!room())
            return false;
        const KeyEntry& e = key.entries()[i];
        p = put_key_value(p, e.value, field);
        *p++ = ',';
        p = put_colour(p, e.value);
        *p++ = ',';
        p = ds1::put_dec(p, e.cells);
        put(line_end);
    }
    if (key.other_cells() != 0) {
        if (!room())
            return false;
        put(kOtherValues);
        p = ds1::put_dec(p, static_cast<std::int64_t>(key.other_cells()));
        put(line_end);
    }
    if (key.past_end_cells() != 0) {
        if (!room())
            return false;
        put(kPastEnd);
        p = ds1::put_dec(p, static_cast<std::int64_t>(key.past_end_cells()));
        put(line_end);
    }
    return flush();
}

// The ten most frequent values of a key, for --verbose: "  00000001 (1) #0000FF: 5 cells".
void print_short_key(const ValueKey& key, const CellField& field) {
    const std::size_t shown = key.size() < kVerboseValues ? key.size() : kVerboseValues;
    char line[96];
    for (std::size_t i = 0; i < shown; ++i) {
        const KeyEntry& e = key.entries()[i];
        char* p = line;
        *p++ = ' ';
        *p++ = ' ';
        p = ds1::put_hex8(p, e.value);
        *p++ = ' ';
        *p++ = '(';
        p = ds1::put_dec(p, field.whole() ? std::int64_t{static_cast<std::int32_t>(e.value)}
                                          : std::int64_t{e.value});
        *p++ = ')';
        *p++ = ' ';
        p = put_colour(p, e.value);
        std::memcpy(p, ": ", 2);
        p = ds1::put_dec(p + 2, e.cells);
        std::memcpy(p, " cells\n", 7);
        host::out().text(std::string_view(line, static_cast<std::size_t>(p + 7 - line)));
    }
    if (key.size() > shown) {
        std::uint64_t cells = 0;
        for (std::size_t i = shown; i < key.size(); ++i)
            cells += key.entries()[i].cells;
        host::out().text("  and " + decimal(static_cast<std::int64_t>(key.size() - shown)) +
                         " more values in " + decimal(static_cast<std::int64_t>(cells)) +
                         " cells\n");
    }
    if (key.other_cells() != 0)
        host::out().text("  and " + decimal(static_cast<std::int64_t>(key.other_cells())) +
                         " cells of other values\n");
    if (key.past_end_cells() != 0)
        host::out().text("  and " + decimal(static_cast<std::int64_t>(key.past_end_cells())) +
                         " cells past the end of the file\n");
}

// "offset 44 (0000002C)".
std::string offset_text(std::int64_t offset) {
    char hex[24];
    return "offset " + decimal(offset) + " (" +
           std::string(hex, ds1::put_hex(hex, static_cast<std::uint64_t>(offset), 8)) + ")";
}

std::string field_text(const CellField& field) {
    return "bits " + decimal(field.low) + "-" + decimal(field.high);
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
    return decimal(static_cast<std::int64_t>(width)) + " x " +
           decimal(static_cast<std::int64_t>(height)) + " pixels";
}

} // namespace

int draw_layers(ds1::Ds1File& file, const Request& request) {
    ds1::Structure s;
    ds1::Reader reader(file, s);
    reader.read_header_start();
    reader.read_header_end();
    reader.begin_layers(request.model);
    const std::int64_t layer_count = reader.layers_started();
    const std::string model(ds1::layer_model_name(s.model));
    const std::int64_t model_layers = s.model == ds1::LayerModel::scan ? s.scan_layers
                                      : s.header_whole()
                                          ? std::max<std::int64_t>(0, s.header_layers())
                                          : 0;
    const std::string source = ds1::name_text(request.input);
    const std::string name = ds1::name_text(host::last_name(request.input));

    const std::int32_t columns = ds1::layer_columns(s.header);
    const std::int32_t rows = ds1::layer_rows(s.header);
    const std::string cells_text = decimal(columns) + " x " + decimal(rows) + " cells";
    if (layer_count == 0) {
        if (model_layers > 0 && s.layer_cells == 0)
            host::err("ds1png: " + source + ": not drawn: the layers have no cells (width + 1 = " +
                      decimal(columns) + ", height + 1 = " + decimal(rows) + ")\n");
        else
            host::err("ds1png: " + source + ": the file holds no layer of the " + model +
                      " model\n");
        return 1;
    }
    if (layer_count < model_layers)
        host::err("ds1png: " + source + ": layers " + decimal(layer_count) + " to " +
                  decimal(model_layers - 1) + " of the " + model +
                  " model lie past the end of the file: not drawn\n");

    const std::uint32_t scale =
        request.scale != 0 ? request.scale : picture::automatic_scale(columns, rows);
    const std::uint64_t width = picture::picture_side(columns, scale);
    const std::uint64_t height = picture::picture_side(rows, scale);
    const std::string stem(host::name_stem(request.input));
    const std::string of_layers = " of " + decimal(model_layers) + " (" + model + " model)";
    // What the texts of every picture say of its cells after their number and scale.
    const std::string coloured =
        field_text(request.field) + ", colour function " + decimal(picture::kColourFunction);

    // Every name the run writes is known before the first picture: one that cannot be made
    // is said then, and nothing is written.
    const bool fits = width <= picture::kMaxSide && height <= picture::kMaxSide;
    const auto output = [&](std::string last) {
        std::string path = host::join_path(request.directory, last);
        return OutputName{std::move(last), std::move(path)};
    };
    const auto picture_path = [&](std::int64_t k) {
        return output(stem + ".layer" + decimal(k) + ".png");
    };
    const auto key_path = [&](std::int64_t k) {
        return output(stem + ".layer" + decimal(k) + ".values.csv");
    };
    const OutputName sheet_path = output(stem + ".sheet.png");
    std::vector<OutputName> names;
    for (std::int64_t k = 0; fits && k < layer_count; ++k) {
        names.push_back(picture_path(k));
        names.push_back(key_path(k));
    }
    if (request.sheet)
        names.push_back(sheet_path);
    // The folder is opened once: every name is asked about, written and looked for in it.
    host::Folder folder;
    host::Error reason;
    const bool opened = folder.open_or_here(request.directory, reason);
    for (const OutputName& wanted : names) {
        if (!opened || !host::can_take_name(folder, wanted.name, reason)) {
            host::err("ds1png: can't write " + ds1::name_text(wanted.path) + ": " + reason.text +
                      "\n");
            return 2;
        }
    }

    LayerPainter painter(kLevel, kAdaptive, kDeflater);
    int status = 0;
    while (reader.next_layer()) {
        const std::int64_t k = reader.layer_index();
        const OutputName layer_picture = picture_path(k);
        const std::string& path = layer_picture.path;
        if (!fits) {
            host::err("ds1png: " + ds1::name_text(path) + ": not drawn: " +
                      size_text(width, height) + " at scale " + decimal(scale) +
                      ", more than 65535 on a side\n");
            status = 1;
            continue;
        }
        const std::string title = "layer " + decimal(k) + " of " + name;
        const std::string description = "layer " + decimal(k) + of_layers + " at " +
                                        offset_text(reader.layer_offset()) + ", " + cells_text +
                                        ", scale " + decimal(scale) + ", " + coloured;
        const picture::TextChunk texts[] = {{"Title", title},
                                            {"Source", source},
                                            {"Description", description},
                                            {"Software", kSoftware}};
        write_pair(
            folder, layer_picture,
            [&](picture::ByteSink& sink) {
                return painter.draw(reader, columns, rows, scale, request.field, texts, sink);
            },
            key_path(k),
            [&](picture::ByteSink& sink) { return write_key(painter.key(), request.field, sink); });
        host::out().text(ds1::name_text(path) + ": layer " + decimal(k) + of_layers + ", " +
                         cells_text + ", " + size_text(width, height) + "\n");
        if (request.verbose)
            print_short_key(painter.key(), request.field);
    }

    if (request.sheet) {
        const std::string& path = sheet_path.path;
        SheetShape shape{layer_count, columns, rows, 1};
        const std::int64_t across = layer_count < kSheetColumns ? layer_count : kSheetColumns;
        const std::int64_t bands = (layer_count + kSheetColumns - 1) / kSheetColumns;
        shape.scale = request.scale != 0 ? request.scale
                                         : picture::automatic_scale(across * std::int64_t{columns},
                                                                    bands * std::int64_t{rows});
        if (shape.width() > picture::kMaxSide || shape.height() > picture::kMaxSide) {
            host::err("ds1png: " + ds1::name_text(path) + ": not drawn: " +
                      size_text(shape.width(), shape.height()) + " at scale " +
                      decimal(shape.scale) + ", more than 65535 on a side\n");
            return 1;
        }
        const std::string title = "sheet of " + name;
        const std::string description = "layers 0 to " + decimal(layer_count - 1) + of_layers +
                                        " from " + offset_text(s.layers_offset) + ", each " +
                                        cells_text + ", scale " + decimal(shape.scale) + ", " +
                                        coloured;
        const picture::TextChunk texts[] = {{"Title", title},
                                            {"Source", source},
                                            {"Description", description},
                                            {"Software", kSoftware}};
        picture::FileSink sheet;
        if (!picture::write_whole(
                sheet, folder, sheet_path.name,
                [&](picture::ByteSink& sink) {
                    return painter.draw_sheet(reader, shape, request.field, texts, sink);
                },
                reason))
            write_failed(ds1::name_text(path), reason);
        host::out().text(ds1::name_text(path) + ": " + decimal(layer_count) + " layers of " +
                         cells_text + " (" + model + " model), " +
                         size_text(shape.width(), shape.height()) + "\n");
    }

    // Pictures of the same name beyond this file's layers are another run's: said in one line
    // and left as they are, as nothing tells whose they are.
    std::int64_t beyond = layer_count;
    while (opened && (host::exists(folder, picture_path(beyond).name) ||
                      host::exists(folder, key_path(beyond).name)))
        ++beyond;
    if (beyond > layer_count)
        host::err("ds1png: " + ds1::name_text(picture_path(layer_count).path) +
                  (beyond - layer_count > 1 ? " to " + ds1::name_text(picture_path(beyond - 1).path)
                                            : std::string()) +
                  ": not of this run, which drew " + decimal(layer_count) + " layers of " +
                  source + "; left as they are\n");
    return status;
}

} // namespace png
