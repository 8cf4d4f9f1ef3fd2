"""ds1tools.export() and frame(): ds1export's rows, the same columns, values and order."""
import os
import sys

import pytest

import ds1tools
from conftest import EXAMPLES, WORKED, export_rows, fields, generate, name, run, tool


def test_the_columns_are_those_of_ds1export():
    header = run(tool("ds1export"), os.path.join(EXAMPLES, "m.ds1")).decode().splitlines()[0]
    assert [n for n, _ in ds1tools.COLUMNS] == header.split(",")


@pytest.fixture
def collection(tmp_path):
    """A tree of generated and byte-built files, with what cannot be read among them."""
    root = tmp_path / "maps"
    generate("tree", str(root), "--files", "30", "--dirs", "5", "--depth", "3")
    odd = root / "odd"
    odd.mkdir()
    (odd / "worked.DS1").write_bytes(WORKED)
    (odd / "cut.ds1").write_bytes(WORKED[:41])
    (odd / "caf\xe9|%.ds1".encode("latin-1").decode("utf-8", "surrogateescape")).write_bytes(
        fields(7, 0, 0, 0, 0, 1) + name(b"\xff\x01|") + fields(0, 0, 1, 0))
    (odd / "empty.ds1").write_bytes(b"")
    os.mkfifo(odd / "fifo.ds1")
    (odd / "walls.ds1").mkdir()
    return str(root)


@pytest.mark.parametrize("layers", ["auto", "header", "scan"])
def test_the_rows_are_those_of_ds1export(collection, layers):
    paths = [collection, os.path.join(EXAMPLES, "m.ds1"), collection,
             os.path.join(collection, "missing.ds1"), os.path.join(EXAMPLES, "drive_d")]
    rows = list(ds1tools.export(*paths, layers=layers))
    assert rows == export_rows(*paths, layers=layers)
    statuses = {r["path"]: r["status"] for r in rows}
    assert statuses["odd/fifo.ds1"] == "can't open: not a regular file"
    assert statuses["missing.ds1"].startswith("can't open: ")
    assert sum(r["root"] == collection for r in rows) > 30


def test_the_frame_is_typed(collection):
    f = ds1tools.frame(collection, os.path.join(EXAMPLES, "drive_d"))
    kinds = dict(ds1tools.COLUMNS)
    expected = {"text": "string", "names": "string", "field": "Int32", "count": "Int64",
                "boolean": "boolean"}
    assert {c: str(t) for c, t in f.dtypes.items()} == {c: expected[k] for c, k in kinds.items()}
    # No conversion before a query: the example drive's M.DS1 is short of its header's table
    # by 76 bytes; every generated file is accounted for by its header.
    odd = set(f.query("header_bytes_after != 0")["path"])
    assert "M.DS1" in odd
    assert all(p == "M.DS1" or p.startswith("odd/") for p in odd)
    one = f[f["path"] == "odd/caf%E9%7C%25.ds1"].iloc[0]
    assert one["names"] == "%FF%01%7C" and one["files"] == 1


def test_the_words_are_checked_at_once():
    with pytest.raises(ValueError):
        ds1tools.export(EXAMPLES, layers="all")
    with pytest.raises(TypeError):
        ds1tools.export()


def test_a_walk_left_early_ends(collection):
    rows = ds1tools.export(collection)
    assert next(rows)["root"] == collection
    del rows
    assert len(list(ds1tools.export(collection))) > 30


def test_a_table_needs_no_numpy(collection):
    # export() alone takes neither numpy's import time nor its memory.
    program = ("import sys, ds1tools; n = sum(1 for _ in ds1tools.export(sys.argv[1]));"
               " print(n, 'numpy' in sys.modules)")
    out = run(sys.executable, "-c", program, collection).decode().split()
    assert int(out[0]) > 30 and out[1] == "False"
