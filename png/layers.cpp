#include "layers.h"

#include "picture.h"

#include "host/streams.h"
#include "layout/layers.h"
#include "layout/render.h"

#include <string_view>

namespace png {

namespace {

// The zlib level of the pictures. Level 1 with rows of noise stored gives nearly the size of
// the default level in a fraction of its time; a build for comparison may name another level,
// which then applies to every row.
#ifdef DS1PNG_ZLIB_LEVEL
constexpr int kLevel = DS1PNG_ZLIB_LEVEL;
constexpr bool kAdaptive = false;
#else
constexpr int kLevel = 1;
constexpr bool kAdaptive = true;
#endif

[[noreturn]] void write_failed(const std::string& what, const char* reason) {
    host::exit_on_write_failure("ds1png: can't write " + what, reason, 2);
}

// The file's last name without its extension: "maps/town1.ds1" gives "town1". The name is
// taken by the host's rules, so that on POSIX "a\b.ds1" gives "a\b".
std::string picture_stem(std::string_view path) {
    std::string_view name = host::last_name(path);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string decimal(std::int64_t v) {
    char digits[24];
    return std::string(digits, ds1::put_dec(digits, v));
}

// The picture's bytes go to its output file; the first failure's reason is kept.
class FileSink final : public ByteSink {
public:
    explicit FileSink(host::OutputFile& file) : file_(file) {}
    bool write(const unsigned char* data, std::size_t size) override {
        return file_.write(data, size, reason_);
    }
    const char* reason() const { return reason_; }

private:
    host::OutputFile& file_;
    const char* reason_ = nullptr;
};

// Draws one layer of the file, from its current offset, into the picture at path; ends the
// run when the picture cannot be written.
void write_picture(LayerPainter& painter, ds1::Ds1File& file, const std::string& path,
                   std::int32_t columns, std::int32_t rows, std::uint32_t scale,
                   std::int32_t& cell_value) {
    host::OutputFile picture;
    const char* reason = nullptr;
    if (!picture.create(path, reason))
        write_failed(path, reason);
    FileSink sink(picture);
    if (!painter.draw(file, columns, rows, scale, cell_value, sink)) {
        picture.discard();
        write_failed(path, sink.reason() != nullptr ? sink.reason() : "zlib failed");
    }
    if (!picture.commit(reason))
        write_failed(path, reason);
}

} // namespace

int draw_layers(ds1::Ds1File& file, const Request& request) {
    // The same reads as the report's, up to the end of its layer scan, into holders that start
    // at 0 as the report's do: the same layers, and the same cells past the end of the file.
    ds1::ds1_header h;
    std::int32_t cell_value = 0;
    ds1::read_header(file, h);
    const std::int64_t layer_count = ds1::scan_layers(file, h, cell_value, [](std::int64_t) {});

    const std::int32_t columns = ds1::layer_columns(h);
    const std::int32_t rows = ds1::layer_rows(h);
    const std::uint32_t scale =
        request.scale != 0 ? request.scale : automatic_scale(columns, rows);
    const std::uint64_t width = picture_side(columns, scale);
    const std::uint64_t height = picture_side(rows, scale);
    const std::string size_text = decimal(static_cast<std::int64_t>(width)) + " x " +
                                  decimal(static_cast<std::int64_t>(height)) + " pixels";
    const std::string stem = picture_stem(request.input);

    LayerPainter painter(kLevel, kAdaptive);
    int status = 0;
    for (std::int64_t k = 0; k < layer_count; ++k) {
        const std::string path =
            host::join_path(request.directory, stem + ".layer" + decimal(k) + ".png");
        if (width == 0 || height == 0) {
            host::err("ds1png: " + path + ": not drawn: the layer has no cells (width + 1 = " +
                      decimal(columns) + ", height + 1 = " + decimal(rows) + ")\n");
            status = 1;
            continue;
        }
        if (width > kMaxSide || height > kMaxSide) {
            host::err("ds1png: " + path + ": not drawn: " + size_text + " at scale " +
                      decimal(scale) + ", more than 65535 on a side\n");
            status = 1;
            file.skip_fields(ds1::layer_cells(h), cell_value);
            continue;
        }
        write_picture(painter, file, path, columns, rows, scale, cell_value);
        host::out().text(path + ": " + decimal(columns) + " x " + decimal(rows) + " cells, " +
                         size_text + "\n");
    }
    return status;
}

} // namespace png
