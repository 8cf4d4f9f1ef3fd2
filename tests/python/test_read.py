"""ds1tools.read(): the parts of a file as the reader of the tools gives them."""
import os
import re
import resource
import subprocess
import sys

import numpy
import pytest

import ds1tools
from conftest import EXAMPLES, WORKED, export_rows, fields, generate, name, run, tool

MODELS = ("auto", "header", "scan")


def test_the_worked_example_part_by_part(put):
    m = ds1tools.read(put(WORKED))
    assert m.header == {"x1": 7, "width": 1, "height": 0, "act": 0, "x2": 0, "files": 1,
                        "x3": 1, "x4": 1}
    assert (m.columns, m.rows) == (2, 1)
    assert m.names == [b"abc"] and m.name_texts == ["abc"]
    # The header promises 4 layers, which would end past the file's 76 bytes; the scan's two
    # (the second all 0) place the object table where the file ends with it.
    assert m.model == "scan"
    assert m.layers.dtype == numpy.int32 and m.layers.flags.c_contiguous
    assert m.layers.tolist() == [[[1, 2]], [[0, 0]]]
    assert m.partial_layer is None
    assert m.objects.dtype == ds1tools.OBJECT_DTYPE
    assert m.objects.tolist() == [(1, 2, 3, 4, 5)] and m.object_count == 1
    assert m.trailing == b""
    # 6 fields (24 bytes), "abc" and its 0 (28), x3 and x4 (36), two layers of 2 cells (52),
    # the count and one object of 20 bytes (76).
    assert m.offsets == {"names": 24, "layers": 36, "partial_layer": None, "objects": 52,
                         "trailing": 76}
    assert m.placements["scan"] == {"layers": 2, "objects_offset": 52, "object_count": 1,
                                    "bytes_after": 0}
    assert m.placements["header"]["layers"] == 4
    assert m.size == 76


def test_each_model_as_asked(put):
    path = put(WORKED)
    # Under the header's four layers the count and the object are read as cells: 1 and 1
    # (the third layer), 2 and 3 (the fourth); then 4 as the object count at 68, and the file
    # ends 4 bytes into the first of those 4 objects: none whole, 5 the rest.
    m = ds1tools.read(path, layers="header")
    assert m.model == "header"
    assert m.layers.tolist() == [[[1, 2]], [[0, 0]], [[1, 1]], [[2, 3]]]
    assert m.partial_layer is None
    assert m.objects.size == 0 and m.object_count == 4
    assert m.offsets["objects"] == 68 and m.trailing == fields(5)
    assert ds1tools.read(path, layers="scan").layers.shape == (2, 1, 2)


def test_x1_selects_the_fields(put):
    # x1 = 3: no act, x2, x3 or x4; x1 = 8: act but no x2, x3 or x4. Each promises 6 layers.
    three = ds1tools.read(put(fields(3, 0, 0, 1) + name(b"n") + fields(9, 0) + fields(0)))
    assert three.header == {"x1": 3, "width": 0, "height": 0, "act": None, "x2": None,
                            "files": 1, "x3": None, "x4": None}
    # x1, width, height and files: the name at 16, the layer (one cell, 9) behind its 0.
    assert three.offsets["names"] == 16 and three.offsets["layers"] == 18
    # Its 6 layers of one cell would end past the 30 bytes; the scan's two (9, then 0) place
    # the object count 0 at 26, where the file ends with it.
    assert three.model == "scan" and three.layers.tolist() == [[[9]], [[0]]]
    assert three.object_count == 0 and three.trailing == b""
    eight = ds1tools.read(put(fields(8, 0, 0, 4, 0)))
    assert eight.header["act"] == 4 and eight.header["x2"] is None and eight.names == []


def test_a_layer_the_file_ends_inside(put):
    # 2 x 2 cells, a header promising 2 layers (x2 = 1, x3 = x4 = 0), the first layer whole,
    # then 2 cells and 2 bytes of the second.
    data = fields(7, 1, 1, 0, 1, 0, 0, 0) + fields(1, 2, 3, 4) + fields(5, 6) + b"\x07\x00"
    for model in ("auto", "header"):
        m = ds1tools.read(put(data), layers=model)
        assert m.model == "header"
        assert m.layers.tolist() == [[[1, 2], [3, 4]]]
        assert m.partial_layer.dtype == numpy.int32 and m.partial_layer.tolist() == [5, 6]
        assert m.offsets["partial_layer"] == 48 and m.trailing == b"\x07\x00"
        assert m.object_count is None and m.offsets["trailing"] == 56


def test_nothing_is_taken_by_a_promise(put):
    # 36 bytes whose header promises layers of 16384 x 16384 cells (1 GiB each): only what the
    # file holds is read, in a process of its own whose peak memory is told.
    path = put(fields(7, 16383, 16383, 0, 1, 0, 0, 0, 5))
    program = ("import resource, sys, ds1tools\n"
               "m = ds1tools.read(sys.argv[1])\n"
               "print(m.layers.shape, m.partial_layer.tolist(),"
               " resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", program, path], capture_output=True,
                         check=True, timeout=60).stdout.decode().split()
    assert " ".join(out[:4]) == "(0, 16384, 16384) [5]"
    assert int(out[4]) < 200 * 1024, "peak memory %s KiB" % out[4]


def layers_of_the_dump(path):
    """The layer grids of ds1dump's report (the scan model's), as lists of rows of values."""
    report = run(tool("ds1dump"), path).decode("latin-1").replace("\r\n", "\n")
    layers = []
    for block in re.findall(r"^layer \d+ \(offset [0-9A-F]+\)\n((?: [0-9A-F ]+\n)+)", report,
                            re.M):
        rows = [[int(v, 16) - (1 << 32) * (int(v, 16) >> 31) for v in line.split()]
                for line in block.splitlines()]
        layers.append(rows)
    return layers


def test_the_cells_are_those_of_ds1dump(tmp_path):
    path = str(tmp_path / "map.ds1")
    # Large enough for rooms: floors, walls, things and regions, then the layer of zeros.
    generate("map", path, "--width", "32", "--height", "24", "--objects", "3")
    m = ds1tools.read(path, layers="scan")
    assert m.layers.shape == (5, 24, 32)
    assert m.layers.tolist() == layers_of_the_dump(path)


def test_the_counts_are_those_of_ds1export(tmp_path, put):
    # The generated files, the example drive, and files whose header and scan disagree.
    generate("file", str(tmp_path / "a.ds1"), "--side", "5", "--layers", "2")
    generate("file", str(tmp_path / "b.ds1"), "--side", "4", "--header-layers", "2",
             "--trailing", "9")
    generate("map", str(tmp_path / "c.ds1"), "--width", "7", "--height", "6",
             "--header-layers", "9")
    put(WORKED, "d.ds1")
    put(fields(7, 1, 1, 0, 1, 0, 0, 0) + fields(1, 2, 3, 4) + fields(5), "e.ds1")
    paths = [os.path.join(tmp_path, n) for n in sorted(os.listdir(tmp_path))]
    paths += [os.path.join(EXAMPLES, "drive_d", p) for p in
              ("M.DS1", "act1/town/TOWN1.DS1", "act2/cave.ds1")]
    for model in MODELS:
        for path in paths:
            (row,) = export_rows(path, layers=model)
            m = ds1tools.read(path, layers=model)
            assert (m.model, m.offsets["objects"]) == (row["layer_model"], row["objects_offset"])
            if not row["ends_early"]:
                assert len(m.layers) == row["layers"] and m.partial_layer is None
            else:
                assert len(m.layers) + (m.partial_layer is not None) <= row["layers"]
            assert (m.object_count, len(m.objects)) == (row["object_count"],
                                                         row["whole_objects"] or 0)
            assert (m.columns, m.rows) == (row["columns"], row["rows"])
            assert m.name_texts == row["names"] and m.size == row["size"]
            assert m.header["width"] == row["stored_width"]


@pytest.mark.parametrize("make, error", [
    (lambda d: os.path.join(d, "missing.ds1"), FileNotFoundError),
    (lambda d: d, IsADirectoryError),
    (lambda d: (os.mkfifo(os.path.join(d, "fifo.ds1")), os.path.join(d, "fifo.ds1"))[1], OSError),
    (lambda d: os.path.join(d, "no", "such.ds1"), FileNotFoundError),
])
def test_a_file_that_does_not_open(tmp_path, make, error):
    path = make(str(tmp_path))
    with pytest.raises(error) as caught:
        ds1tools.read(path)
    assert caught.value.filename == path


@pytest.mark.parametrize("layers, error", [("Auto", ValueError), ("", ValueError),
                                           ("header ", ValueError), (3, TypeError)])
def test_a_bad_model_word(put, layers, error):
    with pytest.raises(error):
        ds1tools.read(put(WORKED), layers=layers)


def test_paths_of_every_kind(put):
    import pathlib
    path = put(WORKED)
    for given in (path, os.fsencode(path), pathlib.Path(path)):
        assert ds1tools.read(given).path == given
