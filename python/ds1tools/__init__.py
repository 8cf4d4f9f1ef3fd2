"""ds1tools: .ds1 map files as numpy arrays, and back.

A .ds1 map file is a run of signed 32-bit little-endian fields and 0-terminated names: a
header, the embedded file names, layer grids and an object table. This module reads a file
whole through the same reader as the command-line tools (ds1dump, ds1png, ds1export, ds1diff),
writes it back through the writer beside that reader, and tables a collection as ds1export
does:

    read(path, layers="auto") -> Map      one file, its layers as a numpy array
    Map.write(path)                       the file written whole, byte for byte as read
    export(*paths, layers="auto")         ds1export's rows, one dict per file
    frame(*paths, layers="auto")          the same rows as a pandas DataFrame

No field says how many layers a file holds; `layers` picks the model by which they are
counted, as the tools' --layers option does: "header" (the number the header's fields
promise), "scan" (the layers ds1dump shows, up to the first layer of zeros or the end of the
file) or "auto" (the model that accounts for the file's bytes; `man ds1export` tells the
rule).

Errors are Python's: a missing file raises FileNotFoundError, a directory IsADirectoryError,
a bad model word ValueError, a map that cannot be written consistently ValueError with the
reason (before anything is written).
"""

import errno as _errno
import os as _os

from . import _core


class _LazyNumpy:
    """numpy, imported when first used: export() and name_text() need none of it, and the
    import costs more than a small collection's whole table."""

    def __getattr__(self, name):
        import numpy

        globals()["_numpy"] = numpy
        return getattr(numpy, name)


_numpy = _LazyNumpy()

__all__ = ["Map", "read", "export", "frame", "name_text", "HEADER_FIELDS", "OBJECT_DTYPE",
           "COLUMNS"]

#: The header fields in file order: the keys of Map.header.
HEADER_FIELDS = ("x1", "width", "height", "act", "x2", "files", "x3", "x4")

_OBJECT_FIELDS = ("type", "param0", "param1", "param2", "param3")
_object_dtype_made = None


def _object_dtype():
    """OBJECT_DTYPE, made on first use (it needs numpy)."""
    global _object_dtype_made
    if _object_dtype_made is None:
        _object_dtype_made = _numpy.dtype([(f, _numpy.int32) for f in _OBJECT_FIELDS])
    return _object_dtype_made


def __getattr__(name):
    # OBJECT_DTYPE: the dtype of Map.objects, one record per object, its five fields (type,
    # param0 to param3) as int32 in file order.
    if name == "OBJECT_DTYPE":
        return _object_dtype()
    raise AttributeError("module %r has no attribute %r" % (__name__, name))

#: ds1export's file table as (name, kind) pairs in column order. kind is "text", "field"
#: (a 32-bit field), "count" (a 64-bit count or offset), "boolean" or "names".
COLUMNS = tuple(_core.columns())

_INT32 = (-(1 << 31), (1 << 31) - 1)
_MODEL_WORDS = ("auto", "header", "scan")


def name_text(name):
    """name_text(name: bytes) -> str

    The bytes of a name (or a path) as text by the one rule of every tool's output: bytes of
    well-formed UTF-8 stay as they are, except "%", "|" and the control bytes; those and every
    byte that is not UTF-8 become "%" and two upper-case hex digits.
    urllib.parse.unquote_to_bytes() gives the bytes back.
    """
    return _core.name_text(bytes(name))


# The error numbers of the kinds of failure that the C++ half names (python/held_map.h): the
# kinds of the host's errors, and what stands at the path where that tells more.
_ERRNO_OF_KIND = {
    "missing": _errno.ENOENT,
    "directory": _errno.EISDIR,
    "not_regular": _errno.EINVAL,
    "denied": _errno.EACCES,
    "read_only": _errno.EROFS,
    "exists": _errno.EEXIST,
    "no_space": _errno.ENOSPC,
    "too_large": _errno.EFBIG,
    "too_long": _errno.ENAMETOOLONG,
    "too_many_files": _errno.EMFILE,
    "too_many_links": _errno.ELOOP,
    "busy": _errno.EBUSY,
    "broken_pipe": _errno.EPIPE,
    "no_memory": _errno.ENOMEM,
    "invalid": _errno.EINVAL,
}


def _os_error(kind, problem, path):
    """The OSError of a file that did not open (or could not be written), by its kind."""
    if kind == "missing":
        return FileNotFoundError(_errno.ENOENT, _os.strerror(_errno.ENOENT), path)
    if kind == "directory":
        return IsADirectoryError(_errno.EISDIR, _os.strerror(_errno.EISDIR), path)
    if kind == "not_regular":
        return OSError(_errno.EINVAL, "not a regular file", path)
    # OSError takes the subclass of the number (PermissionError for EACCES, and so on).
    return OSError(_ERRNO_OF_KIND.get(kind, _errno.EIO), problem, path)


def _model_word(layers):
    if not isinstance(layers, str):
        raise TypeError("layers must be a str: auto, header or scan, not %r" % (layers,))
    if layers not in _MODEL_WORDS:
        raise ValueError("bad layer model %r (auto, header or scan)" % (layers,))
    return layers


def _count(value, what):
    """A field of 32 bits, signed, as the file stores it."""
    try:
        value = int(value.__index__())
    except AttributeError:
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__)) from None
    if not _INT32[0] <= value <= _INT32[1]:
        raise ValueError("%s = %d does not fit a field of 32 bits (%d to %d)"
                         % (what, value, _INT32[0], _INT32[1]))
    return value


def _int32_array(values, what, shape_ok):
    """values as a C-contiguous int32 array, refused when a value does not fit 32 bits."""
    a = _numpy.asarray(values)
    if a.dtype.fields is not None or not (a.size == 0 or _numpy.issubdtype(a.dtype, _numpy.integer)):
        raise ValueError("%s hold %s values: cells and fields are integers of 32 bits"
                         % (what, a.dtype))
    if not shape_ok(a.shape):
        raise ValueError("%s of shape %s" % (what, a.shape))
    if a.dtype != _numpy.int32 and a.size != 0:
        low, high = int(a.min()), int(a.max())
        if low < _INT32[0] or high > _INT32[1]:
            bad = low if low < _INT32[0] else high
            raise ValueError("%s hold %d, which does not fit a field of 32 bits" % (what, bad))
    return _numpy.ascontiguousarray(a, dtype=_numpy.int32)


class Map:
    """One .ds1 map file held whole, as read() gives it.

    Attributes, in the file's order (each may be changed; write() checks them all):

    header : dict
        The header fields as stored, by name: x1, width, height, act, x2, files, x3, x4
        (HEADER_FIELDS). A field is None where the file does not hold it: act when x1 is 3;
        x2, x3 and x4 when x1 is 3 or 8; any field after the end of a file cut short. width
        and height are stored as one less than the columns and rows.
    names : list of bytes
        The embedded names as raw bytes, at most `files` of them (fewer in a file that ends
        inside them). name_texts gives them as text.
    layers : numpy.ndarray of int32, shape (layers, rows, columns), C order
        The layer grids that the file holds whole under the layer model taken (`model`), row
        after row: layers[k, row, column]. A layer of no cells takes no bytes and is not
        counted here.
    partial_layer : numpy.ndarray of int32 (one dimension) or None
        The cells of a layer that the file ends inside, as far as the file holds them whole,
        in file order (row after row); None when the file ends inside no layer. Cells the file
        does not hold are never invented.
    objects : numpy.ndarray of OBJECT_DTYPE
        The object table's whole objects: fields type, param0, param1, param2 and param3.
        Add or remove objects by giving a new array, for example
        numpy.append(m.objects, numpy.array([(1, 2, 3, 4, 5)], dtype=OBJECT_DTYPE)).
    trailing : bytes
        The bytes after the object table, which no part of the format interprets; in a file
        that ends early, the bytes of the field, cell or object that it ends inside.

    Read only, as the file was read:

    model : str
        The layer model taken, "header" or "scan" ("auto" resolved).
    offsets : dict
        Where each part begins in the file as read: names, layers, partial_layer, objects
        (the object count) and trailing; None for a part the file does not reach.
    placements : dict
        For each model ("header", "scan"), where it places the object table: a dict of
        layers, objects_offset, object_count (None when the file does not hold it there) and
        bytes_after (the bytes after that table, negative when the file is short of it), or
        None when the model cannot place it (the header model needs every header field).
    size : int
        The size of the file in bytes.
    path : str or bytes
        The path it was read from.

    Derived from the above, always current:

    columns, rows : int or None
        The true counts of a layer's grid, width + 1 and height + 1 when above 0, else 0, as
        ds1export's columns and rows; None where the header does not hold the field.
    name_texts : list of str
        The names as text by the rule of every tool's output (see name_text()).
    object_count : int or None
        The object count that write() writes: as stored while the number of objects is the
        one read (a count of 0 or less, or one that promises more objects than a file cut
        short holds, stays as it was), else the number of objects; None when the file ends
        before its object count.

    write(path) writes the map whole. Left unchanged, every map that read() gives is written
    back byte for byte the same, a cut or odd file included. After a change the file is
    written in the format's order, so that `ds1diff OLD NEW` shows exactly that change; a
    change that cannot be written consistently raises ValueError with the reason, before
    anything is written: a header field that x1 does not select, a field or cell beyond 32
    bits, layers of another shape than rows x columns, a name holding a 0 byte, more names
    than `files` says (fewer only where the file ends inside the names), objects added to a
    file that ends before or inside its object table, trailing bytes that would be read as
    another part.
    """

    def __init__(self, parts, path):
        """Made by read(); parts is what the reader gave."""
        self.path = path
        self.header = dict(zip(HEADER_FIELDS, parts["header"]))
        self.names = list(parts["names"])
        self._last_name_ended = parts["last_name_ended"]
        cells = parts["cells"]
        whole = parts["whole_layers"]
        rows, columns = self.rows or 0, self.columns or 0
        layer = rows * columns if whole else 0
        self.layers = cells[:whole * layer].reshape(whole, rows, columns)
        self.partial_layer = cells[whole * layer:] if parts["partial_layer"] else None
        self._count = parts["count"]
        self.objects = parts["objects"].view(_object_dtype()).reshape(-1)
        self._objects_read = len(self.objects)
        self.trailing = parts["trailing"]
        self.model = parts["model"]
        self.offsets = parts["offsets"]
        self.placements = parts["placements"]
        self.size = parts["size"]

    def __repr__(self):
        return "<ds1tools.Map %r: %d x %d, %d layers (%s model), %d objects>" % (
            self.path, self.columns or 0, self.rows or 0, len(self.layers), self.model,
            len(self.objects))

    @property
    def columns(self):
        """Cells in a row of a layer: width + 1 when above 0, else 0; None without width."""
        width = self.header.get("width")
        return None if width is None else max(0, width + 1)

    @property
    def rows(self):
        """Rows of a layer: height + 1 when above 0, else 0; None without height."""
        height = self.header.get("height")
        return None if height is None else max(0, height + 1)

    @property
    def name_texts(self):
        """The names as text by the rule of every tool's output (see name_text())."""
        return [name_text(n) for n in self.names]

    @property
    def object_count(self):
        """The object count write() writes: as stored while the number of objects is the one
        read, else the number of objects; None when the file ends before its object count."""
        if self._count is None or len(self.objects) == self._objects_read:
            return self._count
        return len(self.objects)

    def write(self, path):
        """Writes the map whole as the file `path`.

        The file is written under a temporary name (or none) in the same directory and gets
        its name only when it is complete, so that a failure leaves what stood there as it
        was. Raises ValueError, before anything is written, for a change that cannot be
        written consistently (see help(Map)); OSError when the file cannot be written.
        """
        header = self.header
        unknown = [k for k in header if k not in HEADER_FIELDS]
        if unknown:
            raise ValueError("no header field %r (the fields: %s)"
                             % (unknown[0], ", ".join(HEADER_FIELDS)))
        values, present = [], 0
        for i, key in enumerate(HEADER_FIELDS):
            value = header.get(key)
            if value is not None:
                present |= 1 << i
                value = _count(value, key)
            values.append(0 if value is None else value)

        names = []
        for i, n in enumerate(self.names):
            if isinstance(n, str):
                raise TypeError("name %d is a str: names are bytes (encode it)" % i)
            names.append(bytes(n))
        last_name_ended = self._last_name_ended or not names

        rows, columns = self.rows, self.columns
        shape = (rows, columns)
        if rows is None or columns is None:
            layers = _int32_array(self.layers, "layers",
                                  lambda s: len(s) == 3 and s[0] == 0)
        else:
            def layer_shape(s):
                return len(s) == 3 and s[1:] == shape
            a = _numpy.asarray(self.layers)
            if a.ndim != 3 or a.shape[1:] != shape:
                raise ValueError("layers of shape %s: width %d and height %d make layers of "
                                 "%d rows of %d columns, so (layers, %d, %d)"
                                 % (a.shape, header["width"], header["height"], rows, columns,
                                    rows, columns))
            layers = _int32_array(a, "layers", layer_shape)

        has_partial = self.partial_layer is not None
        partial = _int32_array(self.partial_layer if has_partial else (), "partial_layer",
                               lambda s: len(s) == 1)

        objects = _numpy.asarray(self.objects)
        if objects.dtype.names is not None:
            missing = [f for f in _OBJECT_FIELDS if f not in objects.dtype.names]
            if missing:
                raise ValueError("objects without the field %r" % missing[0])
            objects = _numpy.stack([_int32_array(objects[f], "objects", lambda s: len(s) == 1)
                                    for f in _OBJECT_FIELDS], axis=-1) \
                if len(objects) else _numpy.zeros((0, 5), _numpy.int32)
        fields = _int32_array(objects, "objects",
                              lambda s: len(s) == 2 and s[1] == 5 or s == (0,))
        fields = fields.reshape(-1, 5)

        count = self._count
        if count is None:
            if len(fields):
                raise ValueError("the file ends before its object count: objects cannot be "
                                 "added to it")
        elif len(fields) != self._objects_read:
            if max(0, count) > self._objects_read:
                raise ValueError("the file ends inside its object table (%d of the %d objects "
                                 "its count promises): objects cannot be added or removed"
                                 % (self._objects_read, count))
            count = len(fields)

        trailing = self.trailing
        if isinstance(trailing, str):
            raise TypeError("trailing is a str: it holds bytes")
        failure = _core.write(_os.fsencode(path), values, present, names, last_name_ended,
                              layers.reshape(-1), has_partial, partial, count is not None,
                              0 if count is None else count, fields.reshape(-1),
                              bytes(trailing))
        if failure is not None:
            raise _os_error(failure[0], failure[1], path)


def read(path, layers="auto"):
    """read(path, layers="auto") -> Map

    Reads the .ds1 file at path (a str, bytes or os.PathLike) whole under the layer model
    `layers` ("auto", "header" or "scan"; see the module's help), through the reader of every
    tool, and returns a Map. Memory is taken by what the file holds, never by a count read from
    it: a file whose header promises billions of cells reads in as little as it holds.

    Raises FileNotFoundError for a missing file, IsADirectoryError for a directory, OSError
    for anything else that does not open (each with the path), ValueError for a bad model.
    The GIL is released while the file is read.
    """
    word = _model_word(layers)
    parts = _core.read(_os.fsencode(path), word)
    if "failure" in parts:
        raise _os_error(parts["failure"], parts["problem"], path)
    return Map(parts, path)


def export(*paths, layers="auto"):
    """export(*paths, layers="auto") -> iterator of dict

    The rows of ds1export's file table for the .ds1 files found under each path (a file, or
    a directory walked in byte order of the names), one dict per file with the same columns
    (COLUMNS) and the same values, in the same order: integers as int, absent values as None,
    ends_early as bool, root, path, status and layer_model as str, names as a list of str
    (name texts, see name_text()). A file or directory that cannot be read has its row with
    the reason in `status`, as in the table. A path given twice is exported once.

    The walk runs in a thread of its own, a few hundred rows ahead of the caller, without the
    GIL; raises ValueError at once for a bad model.
    """
    if not paths:
        raise TypeError("export() needs at least one path")
    return _core.export([_os.fsencode(p) for p in paths], _model_word(layers))


_FRAME_TYPES = {"text": "string", "names": "string", "field": "Int32", "count": "Int64",
                "boolean": "boolean"}


_frame_type = None


def _frame_class():
    """A DataFrame whose query() and eval() take pandas' python engine unless told otherwise:
    the numexpr engine of pandas before 2.0 cannot read nullable columns, which would make
    every query of the table need a conversion first."""
    global _frame_type
    if _frame_type is None:
        import pandas

        class Frame(pandas.DataFrame):
            """A pandas.DataFrame of ds1export's table (see ds1tools.frame())."""

            @property
            def _constructor(self):
                return Frame

            def query(self, expr, **kwargs):
                """DataFrame.query(), by the python engine unless another is asked for."""
                kwargs.setdefault("engine", "python")
                return super().query(expr, **kwargs)

            def eval(self, expr, **kwargs):
                """DataFrame.eval(), by the python engine unless another is asked for."""
                kwargs.setdefault("engine", "python")
                return super().eval(expr, **kwargs)

        _frame_type = Frame
    return _frame_type


def frame(*paths, layers="auto"):
    """frame(*paths, layers="auto") -> pandas.DataFrame

    export()'s rows as a DataFrame of typed columns, absent values as <NA>: the fields of 32
    bits as Int32, counts and offsets as Int64, ends_early as boolean, texts as string; names
    is one string per file, the name texts joined by "|" as in ds1export's CSV. So that, for
    example, frame("maps").query("header_bytes_after != 0") needs no conversion (query() and
    eval() of the frame take pandas' python engine unless told otherwise, since the numexpr
    engine of older pandas cannot read nullable columns).
    """
    import pandas

    rows = list(export(*paths, layers=layers))
    data = {}
    for name, kind in COLUMNS:
        values = [r[name] for r in rows]
        if kind == "names":
            values = [None if v is None else "|".join(v) for v in values]
        data[name] = pandas.array(values, dtype=_FRAME_TYPES[kind])
    return _frame_class()(data)
