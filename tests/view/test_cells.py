"""The panel #cell tells each layer's value of a cell as ds1dump prints it; the pointer, a
click and the address choose the cell."""
import time

import pytest

# Cells of each map: the corners, the middle, and for the cut file the last cell it holds of
# its second layer (row 1 column 1, the 7th), the cell it ends inside and one after it.
CELLS = [
    ("values", [(0, 0), (6, 0), (0, 4), (6, 4), (3, 2)]),
    ("cut", [(0, 0), (4, 0), (1, 1), (2, 1), (3, 1), (0, 3), (4, 3)]),
    ("one", [(0, 0), (9, 0), (5, 0)]),
    ("sixteen", [(0, 0), (2, 1)]),
    ("eighteen", [(2, 0), (0, 1)]),
    ("wide", [(0, 0), (1999, 0), (0, 39), (1999, 39), (1000, 20)]),
]


def expected_panel(b, column, row):
    """What #cell shows of the cell for each layer the page holds, from ds1dump's report."""
    dump = b.dump()
    want = {}
    for k in range(b.shown):
        layer_offset, rows = dump[k]
        offset = str(layer_offset + 4 * (row * b.map.columns + column))
        if b.held(k, column, row):
            v = rows[row][column]
            want[str(k)] = {"value": str(v), "hex": "%08X" % (v & 0xFFFFFFFF),
                            "offset": offset, "note": ""}
        else:
            want[str(k)] = {"value": "", "hex": "", "offset": offset,
                            "note": "past the end of the file"}
    return want


@pytest.mark.parametrize("name,cells", CELLS, ids=[c[0] for c in CELLS])
def test_the_panel_shows_what_ds1dump_prints(page, built, name, cells):
    b = built(name)
    page.open(b.url)
    for column, row in cells:
        page.js("window.ds1view.select(arguments[0], arguments[1])", column, row)
        got = page.panel()
        assert (got["column"], got["row"], got["selected"]) == (str(column), str(row), "true")
        rows = {k: v for k, v in got["rows"].items() if int(k) < b.shown}
        assert rows == expected_panel(b, column, row), (column, row)
        values = page.js("return [...Array(arguments[0]).keys()]"
                         ".map(k => window.ds1view.value(k, arguments[1], arguments[2]))",
                         b.shown, column, row)
        assert values == [int(w["value"]) if w["value"] else None
                          for w in expected_panel(b, column, row).values()]
    # The cut file's second layer holds 7 cells: the 8th is past the end of the file.
    if name == "cut":
        assert page.panel()["rows"]["1"]["note"] == "past the end of the file"


def in_view(page, column, row):
    """Whether the whole cell lies inside canvas#map as drawn now."""
    box, s = page.canvas_box(), page.state()
    x, y = (column - s["left"]) * s["zoom"], (row - s["top"]) * s["zoom"]
    return 0 <= x and x + s["zoom"] <= box["width"] and 0 <= y and y + s["zoom"] <= box["height"]


def test_the_pointer_shows_a_cell_and_a_click_keeps_it(page, built):
    b = built("values")
    page.open(b.url)
    page.view(mode="layer", layer=0, zoom=16, left=0, top=0)
    for column, row in [(0, 0), (6, 4), (3, 2), (5, 1)]:
        x, y = page.cell_point(column, row)
        page.b.move(x, y)
        page.after_frames()
        got = page.panel()
        assert (got["column"], got["row"], got["selected"]) == (str(column), str(row), "false")
        assert got["rows"] == expected_panel(b, column, row)
        assert page.js("return window.ds1view.cellAt(arguments[0], arguments[1])",
                       x, y) == [column, row, 0]
    x, y = page.cell_point(2, 3)
    page.b.click(x, y)
    page.after_frames()
    got = page.panel()
    assert (got["column"], got["row"], got["selected"]) == ("2", "3", "true")
    assert page.state()["selected"] == [2, 3]
    assert page.js("return location.hash") == "#cell=2,3"
    # Moving on leaves the selected cell in the panel; another click selects another.
    page.b.move(*page.cell_point(6, 0))
    page.after_frames()
    assert (page.panel()["column"], page.panel()["row"]) == ("2", "3")
    page.b.click(*page.cell_point(6, 0))
    page.after_frames()
    assert page.js("return location.hash") == "#cell=6,0"
    assert page.panel()["rows"] == expected_panel(b, 6, 0)


@pytest.mark.parametrize("cell", [(1990, 37), (0, 39), (1000, 0)])
def test_the_address_selects_a_cell_and_brings_it_into_view(page, built, cell):
    b = built("wide")
    page.open(b.url + "#cell=%d,%d" % cell)
    assert page.ready == "resolved"
    assert page.state()["selected"] == list(cell)
    got = page.panel()
    assert (got["column"], got["row"], got["selected"]) == (str(cell[0]), str(cell[1]), "true")
    assert got["rows"] == expected_panel(b, *cell)
    assert in_view(page, *cell)
    # A change of the address does the same, from a view far from the cell.
    page.view(zoom=8, left=0, top=0)
    far = (1500 if cell[0] < 1500 else 400, 30)
    assert not in_view(page, *far)
    page.js("location.hash = arguments[0]", "#cell=%d,%d" % far)
    deadline = time.monotonic() + 5
    while page.state()["selected"] != list(far) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert page.state()["selected"] == list(far)
    assert (page.panel()["column"], page.panel()["row"]) == tuple(str(v) for v in far)
    assert in_view(page, *far)
