// ds1tools._core: the C++ half of the Python module. It reads a file whole through the one
// reader of the format (held_map.h), writes one through its writer (layout/writer.h), and walks
// a collection as ds1export does (collection.h). The GIL is released while a file is read or
// written and while the collection is walked, which a thread of its own does. The Python half
// (ds1tools/__init__.py) gives these their shape: Map, read(), export(), frame().
#include "collection.h"
#include "held_map.h"

#include "layout/name_text.h"
#include "layout/reader.h"
#include "layout/writer.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

// Both read_file and export_rows call this before they open a file or start a thread, so a bad
// word raises ValueError with nothing begun.
ds1::LayerModel model_of(const std::string& word) {
    ds1::LayerModel model;
    if (!ds1::parse_layer_model(word, model))
        throw py::value_error("bad layer model '" + word + "' (auto, header or scan)");
    return model;
}

// None keeps "the file does not hold this" apart from a held 0: (false, 0) gives None, (true, 0)
// gives 0. The value is passed either way, so it has to be readable even when it means nothing.
py::object optional(bool held, std::int64_t value) {
    return held ? py::object(py::int_(value)) : py::object(py::none());
}

// Callers check that the placement is known first; only the object count can still be absent here,
// and then it is None.
py::dict placement(const ds1::Placement& p) {
    py::dict d;
    d["layers"] = p.layers;
    d["objects_offset"] = p.objects_offset;
    d["object_count"] = optional(p.count_held, p.object_count);
    d["bytes_after"] = p.bytes_after;
    return d;
}

// An array over memory that a capsule owns: no copy of what was read.
template <class Owner>
py::array_t<std::int32_t> owned_array(Owner owner, const std::int32_t* data,
                                      std::vector<py::ssize_t> shape) {
    // The owner moves to the heap, where the capsule's deleter frees it once the last array or
    // view over it is gone. The data pointer was taken before this move, so Owner must keep its
    // buffer in place when moved, as std::vector does.
    auto* held = new Owner(std::move(owner));
    py::capsule base(held, [](void* p) { delete static_cast<Owner*>(p); });
    std::vector<py::ssize_t> strides(shape.size(), sizeof(std::int32_t));
    // C order, filled from the last axis back: for a shape of {3, 5} both strides start at 4
    // bytes, then strides[0] becomes 4 * 5 = 20.
    for (std::size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    // An empty vector may give a null pointer, for which numpy would allocate memory of its own
    // instead of using the capsule's. Any address serves for an array without elements, as nothing
    // is read through it.
    static const std::int32_t none = 0;
    return py::array_t<std::int32_t>(shape, strides, data != nullptr ? data : &none, base);
}

py::dict read_file(const py::bytes& path, const std::string& layers) {
    const ds1::LayerModel model = model_of(layers);
    const std::string name = path;
    ds1py::HeldMap map;
    // The cells go straight into numpy's memory, taken once the reader knows what the file
    // holds.
    py::array_t<std::int32_t> cells_array(0);
    // read_map calls this while the GIL is released below, so it has to be taken again before
    // numpy is touched. The pointer handed back belongs to cells_array, which therefore must live,
    // and not be reassigned, until the reading is over.
    map.allocate_cells = [&cells_array](std::uint64_t n) {
        py::gil_scoped_acquire locked;
        cells_array = py::array_t<std::int32_t>(static_cast<py::ssize_t>(n));
        return cells_array.mutable_data();
    };
    bool opened;
    {
        // Nothing in this block may touch a Python object except through the callback above; name
        // is a C++ copy of the path for that reason.
        py::gil_scoped_release unlocked;
        opened = ds1py::read_map(name.c_str(), model, map);
    }
    py::dict out;
    // A file that does not open is no exception here: the dict then has just these two keys, and
    // the caller has to look for "failure" first.
    if (!opened) {
        out["failure"] = std::string(map.failure);
        out["problem"] = map.problem;
        return out;
    }
    const ds1::Structure& s = map.structure;
    py::list header;
    for (unsigned f = 0; f < ds1::kHeaderFieldCount; ++f)
        header.append(optional(s.has(ds1::HeaderField(f)),
                               ds1::header_value(s.header, ds1::HeaderField(f))));
    out["header"] = header;
    py::list names;
    // Names go out as raw bytes, undecoded, so that they can be written back unchanged.
    for (std::size_t i = 0; i < map.name_ends.size(); ++i)
        names.append(py::bytes(std::string(map.name(i))));
    out["names"] = names;
    out["last_name_ended"] = map.last_name_ended;

    // With 2 whole layers of 100 cells and 30 cells of a broken one, whole is 200 and held is 230.
    const std::uint64_t whole = map.whole_layers * s.layer_cells;
    const std::uint64_t held = whole + map.partial_cells;
    // The slice is a view that keeps numpy's memory alive and cuts off whatever was allocated
    // beyond the cells held. If the reader asked for no memory, it is taken from the empty array
    // made above.
    out["cells"] = cells_array[py::slice(0, static_cast<py::ssize_t>(held), 1)];
    out["whole_layers"] = map.whole_layers;
    out["partial_layer"] = map.has_partial_layer;
    out["count"] = optional(s.count_present, s.object_count);
    const auto objects = static_cast<py::ssize_t>(map.object_fields.size() / ds1::kObjectFields);
    // Both the count and the pointer are taken before the vector is moved on the next line;
    // afterwards map.object_fields no longer answers for them.
    const std::int32_t* fields = map.object_fields.data();
    out["objects"] = owned_array(std::move(map.object_fields), fields, {objects, ds1::kObjectFields});
    out["trailing"] = py::bytes(map.rest);

    out["size"] = s.size;
    out["model"] = std::string(ds1::layer_model_name(s.model));
    py::dict offsets;
    offsets["names"] = optional(map.names_offset >= 0, map.names_offset);
    offsets["layers"] = optional(s.header_whole(), s.layers_offset);
    offsets["partial_layer"] = optional(map.has_partial_layer, map.partial_offset);
    offsets["objects"] = optional(s.placement(s.model).known, s.objects_offset);
    offsets["trailing"] = map.rest_offset;
    out["offsets"] = offsets;
    // Both placements are reported where known, whichever model was taken, so that the caller can
    // compare them; "model" above names the one in force.
    py::dict placements;
    placements["header"] = s.by_header.known ? py::object(placement(s.by_header)) : py::none();
    placements["scan"] = s.by_scan.known ? py::object(placement(s.by_scan)) : py::none();
    out["placements"] = placements;
    return out;
}

// The cells of an array that the Python half has made C-contiguous int32.
std::span<const std::int32_t> cells_of(const py::array_t<std::int32_t, py::array::c_style>& a) {
    // The span borrows the array's memory and counts elements over all axes, so a (3, 5) array of
    // objects becomes 15 values in row order. The array must outlive it.
    return {a.data(), static_cast<std::size_t>(a.size())};
}

py::object write_file(const py::bytes& path, const std::vector<std::int64_t>& header, unsigned present,
           const std::vector<py::bytes>& names, bool last_name_ended,
           const py::array_t<std::int32_t, py::array::c_style>& cells, bool has_partial,
           const py::array_t<std::int32_t, py::array::c_style>& partial, bool count_present,
           std::int64_t count, const py::array_t<std::int32_t, py::array::c_style>& objects,
           const py::bytes& trailing) {
    // Checked before the loop below, which reads header[f] for every field without a bounds check
    // of its own.
    if (header.size() != ds1::kHeaderFieldCount)
        throw py::value_error("a header of 8 fields");
    ds1::FileParts parts;
    std::int32_t values[ds1::kHeaderFieldCount];
    for (unsigned f = 0; f < ds1::kHeaderFieldCount; ++f)
        values[f] = static_cast<std::int32_t>(header[f]);
    parts.header = {values[0], values[1], values[2], values[3],
                    values[4], values[5], values[6], values[7]};
    parts.present = present;
    // The views point into the bytes objects of names, which the call's arguments keep alive until
    // the file is written. Both views and names must therefore outlast parts.
    std::vector<std::string_view> views;
    views.reserve(names.size());
    for (const py::bytes& n : names) {
        char* data = nullptr;
        py::ssize_t size = 0;
        // Asking for the size as well lets a bytes object with zero bytes inside through; without
        // it Python would refuse such a value.
        PyBytes_AsStringAndSize(n.ptr(), &data, &size);
        views.emplace_back(data, static_cast<std::size_t>(size));
    }
    parts.names = views;
    parts.last_name_ended = last_name_ended;
    parts.cells = cells_of(cells);
    parts.has_partial_layer = has_partial;
    parts.partial_layer = cells_of(partial);
    parts.count_present = count_present;
    parts.object_count = static_cast<std::int32_t>(count);
    parts.object_fields = cells_of(objects);
    char* rest = nullptr;
    py::ssize_t rest_size = 0;
    PyBytes_AsStringAndSize(trailing.ptr(), &rest, &rest_size);
    parts.rest = {reinterpret_cast<const unsigned char*>(rest), static_cast<std::size_t>(rest_size)};

    // Runs with the GIL still held, since a refusal raises ValueError, and ahead of the write, so
    // that refused parts leave the path untouched.
    const std::string why = ds1::check_parts(parts);
    if (!why.empty())
        throw py::value_error(why);
    const std::string name = path;
    host::Error reason;
    bool written;
    {
        // The writer sees only C++ views and the copied path. The scope ends before the results
        // are built, because making None or a tuple needs the GIL.
        py::gil_scoped_release unlocked;
        written = ds1::write_file(parts, name, reason);
    }
    if (written)
        return py::none();
    // The Python half raises the error of the kind, with the path as it was given.
    return py::make_tuple(std::string(ds1py::failure_word(name.c_str(), reason)),
                          std::string(reason.text));
}

// The rows of a collection, made by a thread of its own that waits while kHeld are held, so
// that a walk of any size takes little memory. They are handed over in batches: a wake of the
// reading thread for every row would cost more than the row.
class RowStream final : public ds1py::RowSink {
public:
    // Runs with the GIL held, which the key strings need. They are made once, in column order, and
    // shared by every row's dict. The thread starts last, when all it uses through this is ready.
    RowStream(std::vector<std::string> paths, ds1::LayerModel model) {
        for (const collection::Column& c : collection::file_columns())
            keys_.push_back(py::str(std::string(c.name)));
        worker_ = std::thread([this, paths = std::move(paths), model] {
            try {
                ds1py::export_paths(paths, model, *this);
            } catch (const Stopped&) {
            } catch (...) {
                // Written without the mutex, yet before done_ is set under it. next() reads
                // failure_ only after seeing done_ under the same mutex, which makes this order
                // necessary.
                failure_ = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
            }
            rows_.notify_all();
        });
    }
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;
    ~RowStream() {
        {
            // Setting stop_ under the mutex keeps the wake from being lost between row()'s test
            // and its sleep. A worker waiting for room wakes and throws Stopped; a busy one does
            // so at its next row, and the join lasts until then.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        // The worker never takes the GIL: waiting for it with the GIL held cannot lock up.
        if (worker_.joinable())
            worker_.join();
    }

    void row(ds1py::Row&& row) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Only queue_ counts towards the limit. With 512 rows already swapped into taken_, another
        // 512 can gather here before the worker waits.
        room_.wait(lock, [this] { return queue_.size() < kHeld || stop_; });
        if (stop_)
            throw Stopped{};
        queue_.push_back(std::move(row));
        // Equality is enough: next() always empties the whole queue, so each filling passes 64
        // again, and rows beyond it find the reader's condition already true.
        if (queue_.size() == kBatch)
            rows_.notify_one();
    }

    py::dict next() {
        while (taken_.empty()) {
            bool finished = false;
            {
                // Declared before the lock, so that the mutex is released first and the GIL is
                // taken back after it. The reader thus never waits for the GIL while holding the
                // mutex the worker needs.
                py::gil_scoped_release unlocked;
                std::unique_lock<std::mutex> lock(mutex_);
                // A batch, the end of the walk, or whatever has come within a short while, so
                // that a slow walk still hands its rows on soon.
                rows_.wait_for(lock, kPatience,
                               [this] { return queue_.size() >= kBatch || done_; });
                // taken_ is empty here, so the swap hands over all waiting rows at once and leaves
                // the worker an empty queue, without moving single rows under the lock.
                taken_.swap(queue_);
                // Read under the same lock as the swap: if done_ is set and nothing was taken, no
                // row can still come.
                finished = done_;
            }
            room_.notify_one();
            if (!taken_.empty())
                break;
            if (finished) {
                // Reached only when every row made before the failure has been handed out. The
                // exchange clears the failure, so it is raised once and a further call ends the
                // iteration normally.
                if (failure_)
                    std::rethrow_exception(std::exchange(failure_, nullptr));
                throw py::stop_iteration();
            }
            // Nothing yet: a signal (Ctrl-C) is Python's to act on meanwhile.
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        }
        ds1py::Row row = std::move(taken_.front());
        taken_.pop_front();
        return to_dict(row);
    }

private:
    // Thrown by row() to unwind the walk on the worker thread and caught there, so that an
    // abandoned stream does not count as a failure.
    struct Stopped {};
    static constexpr std::size_t kHeld = 512;
    static constexpr std::size_t kBatch = 64;
    // The longest one wait lasts before signals are checked, and so also about the longest that a
    // few rows short of a batch are kept back.
    static constexpr std::chrono::milliseconds kPatience{20};

    py::dict to_dict(const ds1py::Row& row) const {
        py::dict d;
        const auto columns = collection::file_columns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            py::object value = py::none();
            // A column the row does not hold stays None, which tells it from a held 0, false or
            // empty text. held, texts and values share the column's index, while the names come
            // from the row's own list.
            if (row.held[i]) {
                switch (columns[i].kind) {
                case collection::Kind::text:
                    value = py::str(row.texts[i]);
                    break;
                case collection::Kind::names: {
                    py::list names;
                    for (const std::string& n : row.names)
                        names.append(py::str(n));
                    value = names;
                    break;
                }
                case collection::Kind::boolean:
                    value = py::bool_(row.values[i] != 0);
                    break;
                case collection::Kind::field:
                case collection::Kind::count:
                    value = py::int_(row.values[i]);
                    break;
                }
            }
            d[keys_[i]] = value;
        }
        return d;
    }

    std::vector<py::str> keys_;
    // Guards queue_, done_ and stop_, which both threads use; taken_ belongs to next() alone and
    // is filled under this mutex.
    std::mutex mutex_;
    // Rows to take (a batch, or the end), and room for more.
    std::condition_variable rows_, room_;
    std::deque<ds1py::Row> queue_;
    std::deque<ds1py::Row> taken_;
    bool done_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    // Must be joined before it is destroyed, as a std::thread that is still joinable ends the
    // program; the worker also uses the members above until then.
    std::thread worker_;
};

std::unique_ptr<RowStream> export_rows(const std::vector<py::bytes>& paths,
                                       const std::string& layers) {
    const ds1::LayerModel model = model_of(layers);
    std::vector<std::string> given;
    for (const py::bytes& p : paths)
        given.emplace_back(p);
    // Held by pointer because the worker keeps the stream's address: the object can be neither
    // copied nor moved once its thread runs.
    return std::make_unique<RowStream>(std::move(given), model);
}

py::list columns() {
    py::list out;
    for (const collection::Column& c : collection::file_columns()) {
        // Stands for Kind::text, whose case below only breaks. Field and count stay apart here
        // because their widths differ, though to_dict() makes a Python int of both.
        const char* kind = "text";
        switch (c.kind) {
        case collection::Kind::field:
            kind = "field";
            break;
        case collection::Kind::count:
            kind = "count";
            break;
        case collection::Kind::boolean:
            kind = "boolean";
            break;
        case collection::Kind::names:
            kind = "names";
            break;
        case collection::Kind::text:
            break;
        }
        out.append(py::make_tuple(std::string(c.name), kind));
    }
    return out;
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The C++ half of ds1tools: reading, writing and the walk of a collection. Use the "
              "names of ds1tools itself; these are its parts.";
    m.def("read", &read_file, py::arg("path"), py::arg("layers"),
          "read(path: bytes, layers: str) -> dict: the parts of one file as the reader gives "
          "them, or the kind of failure and the host's words for it.");
    m.def("write", &write_file, py::arg("path"), py::arg("header"), py::arg("present"),
          py::arg("names"), py::arg("last_name_ended"), py::arg("cells"), py::arg("has_partial"),
          py::arg("partial"), py::arg("count_present"), py::arg("count"), py::arg("objects"),
          py::arg("trailing"),
          "write(path, ...) -> None or (kind, reason): writes parts as one file whole; "
          "ValueError, before anything is written, when they cannot make a file that reads "
          "back as them; the kind of failure and the host's words when it cannot be written.");
    m.def(
        "name_text", [](const py::bytes& b) { return ds1::name_text(std::string(b)); },
        py::arg("name"),
        "name_text(name: bytes) -> str: a name's bytes as text by the one rule of every tool's "
        "output (%HH for bytes that are not UTF-8, for %, | and control bytes).");
    m.def("columns", &columns,
          "columns() -> list of (name, kind): ds1export's file table, in its order; kind is "
          "text, field (32 bits), count (64 bits), boolean or names.");
    // No constructor is bound, so Python gets a stream only from export(). It is its own iterator
    // and can be walked once.
    py::class_<RowStream>(m, "RowStream",
                          "The rows of a collection, one dict each, made by a thread of its own.")
        .def("__iter__", [](RowStream& s) -> RowStream& { return s; })
        .def("__next__", &RowStream::next, "The next row.");
    // Returns with the walk already under way on its thread; an error in the walk comes out of the
    // stream's __next__, not out of this call.
    m.def("export", &export_rows, py::arg("paths"), py::arg("layers"),
          "export(paths: list of bytes, layers: str) -> RowStream: ds1export's rows.");
}
