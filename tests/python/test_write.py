"""Map.write(): every file read is written back byte for byte; a change is written in the
format's order, so that ds1diff shows exactly it; a change that cannot be written raises
ValueError before anything is written."""
import errno
import os

import numpy
import pytest

import ds1tools
from conftest import WORKED, diff_lines, fields, generate, name

MODELS = ("auto", "header", "scan")


def round_trip(path, tmp_path):
    original = open(path, "rb").read()
    for model in MODELS:
        out = str(tmp_path / ("again." + model))
        ds1tools.read(path, layers=model).write(out)
        assert open(out, "rb").read() == original, (path, model)


@pytest.mark.parametrize("arguments", [
    ("file", "--side", "6", "--layers", "2", "--objects", "3"),
    ("file", "--side", "5", "--cells", "mixed", "--header-layers", "2", "--trailing", "300"),
    ("file", "--side", "3", "--layers", "1", "--header-layers", "7"),
    ("map", "--width", "16", "--height", "12"),
    ("map", "--width", "9", "--height", "7", "--header-layers", "3", "--trailing", "5"),
])
def test_generated_files_come_back_byte_for_byte(tmp_path, arguments):
    path = str(tmp_path / "gen.ds1")
    generate(arguments[0], path, *arguments[1:])
    round_trip(path, tmp_path)


def test_a_generated_tree_comes_back_byte_for_byte(tmp_path):
    # The tree's headers of every shape (x1 of 3, 8, 12 and others); the sparse mode makes
    # files of a gibibyte at the least, whose shapes the cut and odd files below take instead.
    root = tmp_path / "tree"
    generate("tree", str(root), "--files", "40", "--dirs", "6", "--depth", "2",
             "--trailing", "3")
    found = [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
             if f.lower().endswith(".ds1")]
    assert len(found) == 40
    for path in found:
        round_trip(path, tmp_path)


# Files to cut at every byte: x1 of 7 (every field), 3 and 8 (fewer), 12 (five layers
# whatever x2, x3 and x4 say); two names, 2 x 2 cells, layers the header and the scan count
# differently, objects, and bytes after the table.
WHOLE_FILES = [
    fields(7, 1, 1, 0, 1, 2) + name(b"ab") + name(b"\xe9") + fields(0, 0)
    + fields(1, 2, 3, 4) + fields(5, 6, 7, 8) + fields(2) + fields(*range(10)) + b"xyz",
    fields(3, 0, 1, 1) + name(b"n") + fields(9, 9) + fields(0, 0) + fields(-1),
    fields(8, 1, 0, 3, 1) + name(b"") + fields(1, 2) + fields(1) + fields(5, 4, 3, 2, 1),
    fields(12, 0, 0, 0, 7, 0, 9, 9) + fields(1, 2, 3, 4, 5) + fields(0) + b"\x00" * 7,
]


@pytest.mark.parametrize("whole", WHOLE_FILES)
def test_files_cut_anywhere_come_back_as_cut(tmp_path, whole):
    for size in range(len(whole) + 1):
        path = str(tmp_path / "cut.ds1")
        with open(path, "wb") as f:
            f.write(whole[:size])
        round_trip(path, tmp_path)


@pytest.mark.parametrize("data", [
    b"",
    fields(7, -1, -1, 0, 0, 0, 0, 0, 0),                  # layers of no cells
    fields(7, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 0),           # a width whose + 1 wraps
    fields(7, 0, 0, 0, 0, 0x7FFFFFFF) + name(b"only"),    # names promised, one held
    fields(7, 0, 0, 0, 0, -3, 0, 0, 4, -2) + b"rest",     # a negative count of names, of objects
    fields(7, 0, 0, 0, 0, 0, 0, 0, 4, 0x7FFFFFFF) + fields(1, 2, 3, 4, 5, 6),
    fields(0, 16383, 16383, 0, 0, 0, 5, 1) + fields(0, 0, 77),   # the sparse overrun's shape
    fields(7, 16383, 16383, 0, 1, 0, 0, 0) + fields(5),
])
def test_odd_files_come_back_byte_for_byte(put, tmp_path, data):
    round_trip(put(data), tmp_path)


def changed(path, out, change):
    m = ds1tools.read(path)
    change(m)
    m.write(out)
    return diff_lines(path, out)


def add_object(m):
    m.objects = numpy.append(m.objects, numpy.array([(9, 8, 7, 6, 5)],
                                                    dtype=ds1tools.OBJECT_DTYPE))


LAYERS = {"part": "layers", "a": "scan", "b": "scan"}


# The worked example with one change each, and ds1diff's lines of it (after the one that names
# the files): the second cell of layer 0 is at column 1, row 0; the object table holds one
# object, (1, 2, 3, 4, 5).
@pytest.mark.parametrize("change, lines", [
    (lambda m: m.layers.__setitem__((0, 0, 1), 9),
     [LAYERS, {"part": "cell", "layer": 0, "column": 1, "row": 0, "a": 2, "b": 9}]),
    (lambda m: m.header.__setitem__("act", 4),
     [{"part": "header", "field": "act", "a": 0, "b": 4}]),
    (lambda m: m.names.__setitem__(0, b"abcd"),
     [{"part": "name", "index": 0, "a": "abc", "b": "abcd"}]),
    (add_object,
     [LAYERS, {"part": "object_count", "a": 1, "b": 2},
      {"part": "object", "index": 1, "a": None, "b": [9, 8, 7, 6, 5]}]),
    (lambda m: setattr(m, "objects", m.objects[:0]),
     [LAYERS, {"part": "object_count", "a": 1, "b": 0},
      {"part": "object", "index": 0, "a": [1, 2, 3, 4, 5], "b": None}]),
    (lambda m: m.objects["param2"].__setitem__(0, -7),
     [LAYERS, {"part": "object", "index": 0, "field": "param2", "a": 4, "b": -7}]),
])
def test_a_change_is_exactly_what_ds1diff_shows(put, tmp_path, change, lines):
    assert changed(put(WORKED), str(tmp_path / "new.ds1"), change) == lines


def test_a_name_added_with_its_count(put, tmp_path):
    def change(m):
        m.names.append(b"de")
        m.header["files"] = 2
    new = str(tmp_path / "new.ds1")
    assert changed(put(WORKED), new, change) == [
        {"part": "header", "field": "files", "a": 1, "b": 2},
        {"part": "name", "index": 1, "a": None, "b": "de"}]
    # The name and its 0 byte come between "abc" and x3: 3 bytes more, nothing else moved.
    data = open(new, "rb").read()
    assert data == WORKED[:20] + fields(2) + name(b"abc") + name(b"de") + WORKED[28:]


def test_the_layers_replaced_whole(put, tmp_path):
    m = ds1tools.read(put(WORKED))
    m.layers = numpy.array([[[7, 8]], [[0, 0]]], dtype=numpy.int64)
    new = str(tmp_path / "new.ds1")
    m.write(new)
    assert open(new, "rb").read() == WORKED[:36] + fields(7, 8, 0, 0) + WORKED[52:]


@pytest.mark.parametrize("change, reason", [
    (lambda m: setattr(m, "layers", numpy.zeros((2, 2, 2), numpy.int32)), "layers of shape"),
    (lambda m: setattr(m, "layers", numpy.zeros((2, 2), numpy.int32)), "layers of shape"),
    (lambda m: m.names.__setitem__(0, b"a\0b"), "0 byte"),
    (lambda m: m.names.append(b"more"), "promises 1 names: 2"),
    (lambda m: m.header.__setitem__("x2", 1 << 31), "32 bits"),
    (lambda m: m.header.__setitem__("x1", 3), "holds no act"),
    (lambda m: m.header.__setitem__("act", None), "the header holds x2"),
    (lambda m: m.header.__setitem__("colour", 1), "no header field"),
    (lambda m: setattr(m, "layers", m.layers.astype(numpy.int64) - (1 << 31) - 1), "32 bits"),
    (lambda m: setattr(m, "layers", m.layers.astype(numpy.float64)), "float64"),
    (lambda m: setattr(m, "objects", numpy.array([(1 << 32, 0, 0, 0, 0)],
                                                 dtype=[(f, numpy.int64) for f in
                                                        ds1tools.OBJECT_DTYPE.names])),
     "32 bits"),
    (lambda m: setattr(m, "partial_layer", numpy.array([1, 2], numpy.int32)),
     "holds 2 cells: fewer than the 2"),
    (lambda m: setattr(m, "trailing", b"1234"), None),
])
def test_a_change_that_cannot_be_written(put, tmp_path, change, reason):
    path = put(WORKED)
    old = str(tmp_path / "old.ds1")
    with open(old, "wb") as f:
        f.write(b"what stood there")
    m = ds1tools.read(path)
    change(m)
    if reason is None:
        # Bytes after a whole object table are the file's to hold: written as they are.
        m.write(old)
        assert open(old, "rb").read() == WORKED + b"1234"
        return
    with pytest.raises(ValueError, match=reason):
        m.write(old)
    assert open(old, "rb").read() == b"what stood there"


@pytest.mark.parametrize("data, change, reason", [
    # The file ends inside its object table (1 of 3 objects and 7 bytes): no object can be
    # added or removed, nor can bytes be put where an object would be read.
    (fields(7, 0, 0, 0, 0, 0, 0, 0, 1, 3) + fields(1, 2, 3, 4, 5) + b"1234567",
     add_object, "inside its object table"),
    (fields(7, 0, 0, 0, 0, 0, 0, 0, 1, 3) + fields(1, 2, 3, 4, 5),
     lambda m: setattr(m, "trailing", b"x" * 20), "read as an object"),
    # The file ends before its count (2 bytes of it).
    (fields(7, 0, 0, 0, 0, 0, 0, 0, 1) + b"\x01\x00", add_object, "before its object count"),
    # The file ends inside its second name (no 0 byte): nothing can follow it.
    (fields(7, 0, 0, 0, 0, 2) + name(b"a") + b"bc",
     lambda m: setattr(m, "trailing", b"!"), "no byte can follow"),
    (fields(7, 0, 0, 0, 0, 2) + name(b"a") + b"bc",
     lambda m: m.names.__setitem__(1, b""), "must then hold a byte"),
    # The file ends inside x2: what follows cannot be held.
    (fields(7, 0, 0, 0) + b"\x05",
     lambda m: m.header.__setitem__("files", 0), "the header holds files"),
])
def test_a_cut_file_cannot_grow(put, tmp_path, data, change, reason):
    m = ds1tools.read(put(data))
    change(m)
    with pytest.raises(ValueError, match=reason):
        m.write(str(tmp_path / "new.ds1"))
    assert not os.path.exists(tmp_path / "new.ds1")


def test_a_cut_file_changed_stays_cut(put, tmp_path):
    # A cell changed in a layer the file ends inside: the rest comes back as it was.
    data = fields(7, 1, 1, 0, 1, 0, 0, 0) + fields(1, 2, 3, 4) + fields(5, 6) + b"\x07\x00"
    m = ds1tools.read(put(data))
    m.partial_layer[1] = -1
    new = str(tmp_path / "new.ds1")
    m.write(new)
    assert open(new, "rb").read() == data[:52] + fields(-1) + b"\x07\x00"


@pytest.mark.parametrize("where, error, number", [
    (lambda d: d, IsADirectoryError, errno.EISDIR),
    (lambda d: os.path.join(d, "no", "such.ds1"), FileNotFoundError, errno.ENOENT),
    (lambda d: os.path.join(d, "n" * 300 + ".ds1"), OSError, errno.ENAMETOOLONG),
])
def test_a_file_that_cannot_be_written(put, tmp_path, where, error, number):
    m = ds1tools.read(put(WORKED))
    target = where(str(tmp_path))
    with pytest.raises(error) as caught:
        m.write(target)
    assert caught.value.filename == target
    assert caught.value.errno == number
    assert caught.value.strerror == os.strerror(number)
