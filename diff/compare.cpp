#include "compare.h"

#include "output.h"
#include "picture.h"

#include "host/streams.h"
#include "layout/render.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace diff {

namespace {

using ds1::decimal;
using ds1::LayerModel;

// Cells of the two files compared at a time: a piece of a row from each, in two buffers of
// this size, whatever the grid.
constexpr std::size_t kPiece = 1024;
// Name bytes compared at a time, and what two names share that is kept to be written.
constexpr std::size_t kNamePiece = 256;
constexpr std::size_t kNameHeld = std::size_t{64} << 10;
// The changed cells of a layer that the text keeps to list after the layer's summary line.
// A longer list (--max 0, or more than this) reads the layer a second time to list them.
constexpr std::uint64_t kKept = 4096;


struct ChangedCell {
    std::uint64_t column, row;
    std::int32_t a, b;
};

// One file as the comparison goes over it.
struct Side {
    explicit Side(ds1::Ds1File& file) : reader(file, s) {}
    ds1::Structure s;
    ds1::Reader reader;
};

class Comparison {
public:
    Comparison(ds1::Ds1File& a, ds1::Ds1File& b, const Request& request)
        : a_(a), b_(b), request_(request), out_(request.format, request.a_name, request.b_name) {}

    Result run();

private:
    bool text() const { return request_.format == Format::text; }
    void header_fields(unsigned first, unsigned last);
    void names();
    void grid();
    void layers();
    void layer(std::int64_t k);
    template <class OnChanged>
    void walk_layer(LayerTally& t, ChangePicture* picture, OnChanged&& on_changed);
    ChangePicture* begin_picture(std::int64_t k);
    void end_picture(std::int64_t k, ChangePicture* picture);
    void objects();

    Side a_, b_;
    const Request& request_;
    Writer out_;
    Result result_;
    // The columns of each file's rows, and the grid that both share (0 x 0 when either has
    // no cells).
    std::uint64_t columns_a_ = 0, columns_b_ = 0, shared_columns_ = 0, shared_rows_ = 0;
    std::unique_ptr<ChangedCell[]> kept_;
    std::unique_ptr<ChangePicture> picture_;
    std::string picture_name_;
    // The start that two names share, as far as it is kept.
    std::unique_ptr<unsigned char[]> held_;
};

Result Comparison::run() {
    a_.reader.read_header_start();
    b_.reader.read_header_start();
    header_fields(ds1::kX1, ds1::kFiles);
    names();
    a_.reader.read_header_end();
    b_.reader.read_header_end();
    header_fields(ds1::kX3, ds1::kX4);
    grid();
    layers();
    objects();
    a_.reader.end();
    b_.reader.end();
    return result_;
}

void Comparison::header_fields(unsigned first, unsigned last) {
    for (unsigned f = first; f <= last; ++f) {
        const auto field = static_cast<ds1::HeaderField>(f);
        const Value a{a_.s.has(field), ds1::header_value(a_.s.header, field)};
        const Value b{b_.s.has(field), ds1::header_value(b_.s.header, field)};
        if (a.present == b.present && a.value == b.value)
            continue;
        ++result_.differences;
        out_.header_field(ds1::kHeaderFieldNames[f], a, b);
    }
}

void Comparison::names() {
    unsigned char piece_a[kNamePiece], piece_b[kNamePiece];
    for (std::int64_t i = 0;; ++i) {
        const bool in_a = a_.reader.begin_name(), in_b = b_.reader.begin_name();
        if (!in_a && !in_b)
            return;
        // Both names are read a piece at a time, side by side: pieces of a size, until a name
        // ends, so that equal names give equal pieces. What they share is kept up to
        // kNameHeld bytes, so that names that differ are written whole without being read
        // again; past that, from where they differ.
        bool ended_a = !in_a, ended_b = !in_b;
        bool differ = !in_a || !in_b;
        std::size_t na = 0, nb = 0;
        std::uint64_t same_bytes = 0;
        std::size_t held = 0;
        while (!differ && (!ended_a || !ended_b)) {
            na = nb = 0;
            ended_a = a_.reader.name_piece(kNamePiece, [&](unsigned char c) { piece_a[na++] = c; });
            ended_b = b_.reader.name_piece(kNamePiece, [&](unsigned char c) { piece_b[nb++] = c; });
            if (na != nb || ended_a != ended_b || std::memcmp(piece_a, piece_b, na) != 0) {
                differ = true;
                break;
            }
            if (held < kNameHeld && !(ended_a && same_bytes == 0)) {
                if (held_ == nullptr)
                    held_.reset(new unsigned char[kNameHeld]);
                const std::size_t n = std::min(na, kNameHeld - held);
                std::memcpy(held_.get() + held, piece_a, n);
                held += n;
            }
            same_bytes += na;
        }
        if (!differ)
            continue;
        ++result_.differences;
        // What is written of each side: what they share (when it is all held), the piece in
        // which they differ, and the rest of the name, read on as it is written.
        const bool whole = same_bytes == held;
        const auto side = [&](Side& s, bool present, const unsigned char* piece, std::size_t n,
                              bool ended) {
            return [&, present, piece, n, ended](auto&& action) {
                if (!present)
                    return;
                if (whole)
                    for (std::size_t k = 0; k < held; ++k)
                        action(held_[k]);
                for (std::size_t k = 0; k < n; ++k)
                    action(piece[k]);
                if (!ended)
                    s.reader.name_piece(SIZE_MAX, action);
            };
        };
        out_.name(i, whole ? 0 : same_bytes, in_a, in_b, side(a_, in_a, piece_a, na, ended_a),
                  side(b_, in_b, piece_b, nb, ended_b));
    }
}

void Comparison::grid() {
    const auto columns = [](const Side& side) {
        return side.s.layer_cells == 0
                   ? 0
                   : static_cast<std::uint64_t>(ds1::layer_columns(side.s.header));
    };
    const auto rows = [](const Side& side) {
        return side.s.layer_cells == 0 ? 0
                                       : static_cast<std::uint64_t>(ds1::layer_rows(side.s.header));
    };
    columns_a_ = columns(a_);
    columns_b_ = columns(b_);
    shared_columns_ = std::min(columns_a_, columns_b_);
    shared_rows_ = std::min(rows(a_), rows(b_));
    // The size change is said once, when both files hold the fields that give it.
    const auto sized = [](const Side& side) {
        return side.s.has(ds1::kWidth) && side.s.has(ds1::kHeight);
    };
    const ds1::ds1_header &ha = a_.s.header, &hb = b_.s.header;
    if (!sized(a_) || !sized(b_) ||
        (ds1::layer_columns(ha) == ds1::layer_columns(hb) &&
         ds1::layer_rows(ha) == ds1::layer_rows(hb)))
        return;
    ++result_.differences;
    out_.grid(ds1::layer_columns(ha), ds1::layer_rows(ha), ds1::layer_columns(hb),
              ds1::layer_rows(hb), shared_columns_, shared_rows_);
}

void Comparison::layers() {
    a_.reader.begin_layers(request_.model);
    b_.reader.begin_layers(request_.model);
    if (a_.s.model != b_.s.model)
        ++result_.differences;
    out_.models(a_.s.model, b_.s.model);
    bool in_a = a_.reader.next_layer(), in_b = b_.reader.next_layer();
    for (std::int64_t k = 0; in_a || in_b; ++k) {
        if (in_a && in_b) {
            layer(k);
        } else {
            ++result_.differences;
            const Side& side = in_a ? a_ : b_;
            out_.layer_in_one(k, in_a, side.reader.layer_offset());
        }
        in_a = in_a && a_.reader.next_layer();
        in_b = in_b && b_.reader.next_layer();
    }
}

// How many of n cells differ.
std::size_t changed_cells(const std::int32_t* a, const std::int32_t* b, std::size_t n) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i < n; ++i)
        changed += a[i] != b[i] ? 1 : 0;
    return changed;
}

// Goes over the shared grid of the current layer of both files, row by row and a piece of a
// row at a time, tallying what it finds, handing each changed cell to on_changed, in order,
// for as long as it returns true, and each piece to the picture; the cells of the wider file's
// rows past the shared columns are read over. Once neither file holds anything more of the
// layer, the rest is left to next_layer().
template <class OnChanged>
void Comparison::walk_layer(LayerTally& t, ChangePicture* picture, OnChanged&& on_changed) {
    std::int32_t va[kPiece], vb[kPiece];
    ds1::Reader &ra = a_.reader, &rb = b_.reader;
    const auto skip = [](std::int32_t) {};
    bool handing = true;
    for (std::uint64_t row = 0; row < shared_rows_; ++row) {
        if (ra.cells_left() == 0 && rb.cells_left() == 0)
            break;
        for (std::uint64_t column = 0; column < shared_columns_;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, shared_columns_ - column));
            std::int32_t* pa = va;
            std::int32_t* pb = vb;
            const auto na =
                static_cast<std::size_t>(ra.read_cells(n, [&pa](std::int32_t v) { *pa++ = v; }));
            const auto nb =
                static_cast<std::size_t>(rb.read_cells(n, [&pb](std::int32_t v) { *pb++ = v; }));
            const std::size_t both = std::min(na, nb);
            t.compared += both;
            if (std::memcmp(va, vb, both * sizeof va[0]) != 0) {
                // The piece's first and last changed cells widen the box, which its rows and
                // columns only grow along; its cells are counted side by side, and handed on
                // one by one only while they are wanted.
                std::size_t first = 0, last = both - 1;
                while (va[first] == vb[first])
                    ++first;
                while (va[last] == vb[last])
                    --last;
                if (t.changed == 0) {
                    t.left = column + first;
                    t.right = column + last;
                    t.top = row;
                }
                t.left = std::min(t.left, column + first);
                t.right = std::max(t.right, column + last);
                t.bottom = row;
                t.changed += changed_cells(va + first, vb + first, last + 1 - first);
                for (std::size_t i = first; handing && i <= last; ++i)
                    if (va[i] != vb[i])
                        handing = on_changed(column + i, row, va[i], vb[i]);
            }
            if (na != nb) {
                // A file holds nothing after its end, so these cells run on from the first.
                if (t.one_sided == 0) {
                    t.one_sided_in_a = na > nb;
                    t.from_column = column + both;
                    t.from_row = row;
                }
                t.one_sided += std::max(na, nb) - both;
            }
            if (picture != nullptr)
                picture->cells(va, na, vb, nb, n);
            column += n;
        }
        if (columns_a_ > shared_columns_)
            ra.read_cells(columns_a_ - shared_columns_, skip);
        if (columns_b_ > shared_columns_)
            rb.read_cells(columns_b_ - shared_columns_, skip);
        if (picture != nullptr)
            picture->end_row();
    }
}

ChangePicture* Comparison::begin_picture(std::int64_t k) {
    if (request_.pictures == nullptr)
        return nullptr;
    picture_name_ = request_.picture_stem + ".layer" + decimal(k) + ".png";
    if (picture_ == nullptr)
        picture_ = std::make_unique<ChangePicture>();
    if (shared_columns_ == 0 || shared_rows_ == 0) {
        host::err("ds1diff: " + picture_name_ + ": not drawn: the files share no cell\n");
        ++result_.pictures_not_drawn;
        return nullptr;
    }
    if (!ChangePicture::fits(shared_columns_, shared_rows_)) {
        host::err("ds1diff: " + picture_name_ +
                  ": not drawn: " + decimal(static_cast<std::int64_t>(shared_columns_)) + " x " +
                  decimal(static_cast<std::int64_t>(shared_rows_)) +
                  " shared cells, more than 65535 pixels on a side\n");
        ++result_.pictures_not_drawn;
        return nullptr;
    }
    picture_->begin(request_.pictures->begin(picture_name_), shared_columns_, shared_rows_);
    return picture_.get();
}

void Comparison::layer(std::int64_t k) {
    const std::int64_t offset_a = a_.reader.layer_offset(), offset_b = b_.reader.layer_offset();
    ChangePicture* picture = begin_picture(k);
    LayerTally t;
    if (!text()) {
        walk_layer(t, picture,
                   [&](std::uint64_t c, std::uint64_t r, std::int32_t va, std::int32_t vb) {
                       out_.cell(k, c, r, va, vb);
                       return true;
                   });
    } else {
        // The text says a layer's summary before its cells: the first of them are kept while
        // the layer is read.
        const std::uint64_t keep = request_.max == 0 ? kKept : std::min(request_.max, kKept);
        if (kept_ == nullptr)
            kept_.reset(new ChangedCell[kKept]);
        std::uint64_t kept = 0;
        walk_layer(t, picture,
                   [&](std::uint64_t c, std::uint64_t r, std::int32_t va, std::int32_t vb) {
                       kept_[kept++] = {c, r, va, vb};
                       return kept < keep;
                   });
        if (t.differs())
            out_.layer_summary(k, offset_a, offset_b, t);
        const std::uint64_t wanted =
            request_.max == 0 ? t.changed : std::min(request_.max, t.changed);
        std::uint64_t listed = 0;
        if (wanted <= kept) {
            for (; listed < wanted; ++listed)
                out_.cell(k, kept_[listed].column, kept_[listed].row, kept_[listed].a,
                          kept_[listed].b);
        } else {
            // More than were kept: the layer is read again, to list them.
            a_.reader.restart_layer();
            b_.reader.restart_layer();
            LayerTally again;
            walk_layer(again, nullptr,
                       [&](std::uint64_t c, std::uint64_t r, std::int32_t va, std::int32_t vb) {
                           out_.cell(k, c, r, va, vb);
                           return ++listed < wanted;
                       });
        }
        if (t.changed > listed)
            out_.cells_not_listed(k, t.changed - listed);
    }
    if (!text() && t.one_sided != 0)
        out_.one_sided_cells(k, t);
    result_.differences += t.changed + (t.one_sided != 0 ? 1 : 0);
    end_picture(k, picture);
}

void Comparison::end_picture(std::int64_t, ChangePicture* picture) {
    if (picture == nullptr)
        return;
    request_.pictures->end(picture->finish());
}

void Comparison::objects() {
    const bool counted_a = a_.reader.begin_objects();
    const bool counted_b = b_.reader.begin_objects();
    const Value count_a{counted_a, a_.s.object_count}, count_b{counted_b, b_.s.object_count};
    bool told = false;
    const auto tell = [&] {
        if (told)
            return;
        told = true;
        out_.objects(a_.s.objects_offset, b_.s.objects_offset, count_a, count_b);
    };
    if (count_a.present != count_b.present || count_a.value != count_b.value) {
        ++result_.differences;
        tell();
    }
    ds1::ds1_object oa{}, ob{};
    for (std::int64_t i = 0;; ++i) {
        const bool in_a = a_.reader.next_object(oa), in_b = b_.reader.next_object(ob);
        if (!in_a && !in_b)
            return;
        if (!in_a || !in_b) {
            ++result_.differences;
            tell();
            out_.object_in_one(i, in_a ? &oa : nullptr, in_b ? &ob : nullptr);
            continue;
        }
        const auto fa = ds1::object_values(oa), fb = ds1::object_values(ob);
        for (std::size_t f = 0; f < fa.size(); ++f) {
            if (fa[f] == fb[f])
                continue;
            ++result_.differences;
            tell();
            out_.object_field(i, ds1::kObjectFieldNames[f], fa[f], fb[f]);
        }
    }
}

} // namespace

Result compare(ds1::Ds1File& a, ds1::Ds1File& b, const Request& request) {
    Comparison comparison(a, b, request);
    return comparison.run();
}

} // namespace diff
