"""The canvas shows each layer and the sheet in ds1png's colours, pixel for pixel, crisp at
every zoom; the wheel and the keys zoom; the key highlights the cells of a value."""
import pytest

import webdriver
from conftest import Page


def scaled(picture, x, y, w, h, factor):
    """Rows of RGB bytes: the part (x, y, w, h) of a picture, each pixel a square of factor."""
    _, _, rows = picture
    out = []
    for row in rows[y:y + h]:
        line = b"".join(row[3 * i:3 * i + 3] * factor for i in range(x, x + w))
        out += [line] * factor
    return out


def differences(page, picture, factor):
    """Where the canvas at (0, 0) differs from the picture drawn at factor device pixels per
    picture pixel, in tiles as large as the canvas: [(x, y, expected, seen)], a few of them,
    and the number of pixels that differ."""
    width, height, _ = picture
    box = page.canvas_box()
    tile_w = int(box["store"][0] // factor)
    tile_h = int(box["store"][1] // factor)
    assert tile_w > 0 and tile_h > 0, box
    found, count = [], 0
    for ty in range(0, height, tile_h):
        for tx in range(0, width, tile_w):
            page.view(left=tx, top=ty)
            w, h = min(tile_w, width - tx), min(tile_h, height - ty)
            want = scaled(picture, tx, ty, w, h, factor)
            seen = page.pixels(0, 0, w * factor, h * factor)
            stride = 3 * w * factor
            for j, line in enumerate(want):
                got = seen[j * stride:(j + 1) * stride]
                if got == line:
                    continue
                for i in range(0, stride, 3):
                    if got[i:i + 3] != line[i:i + 3]:
                        count += 1
                        if len(found) < 5:
                            found.append((tx + i // 3 // factor, ty + j // factor,
                                          line[i:i + 3].hex(), got[i:i + 3].hex()))
    return found, count


LAYERS = [("values", 3), ("cut", 2), ("one", 1), ("sixteen", 16), ("eighteen", 16),
          ("wide", 1)]


@pytest.mark.parametrize("name,layers", LAYERS, ids=[c[0] for c in LAYERS])
def test_each_layer_is_ds1pngs_picture(page, built, name, layers):
    b = built(name)
    page.open(b.url)
    ratio = page.canvas_box()["ratio"]
    assert ratio == int(ratio)
    for k in range(layers):
        page.view(mode="layer", layer=k, zoom=1, left=0, top=0, bits=[0, 31])
        assert (page.state()["mode"], page.state()["layer"]) == ("layer", k)
        assert differences(page, b.picture(k), int(ratio)) == ([], 0), k


@pytest.mark.parametrize("bits", ["0-0", "3-9", "0-20", "21-31", "31-31"])
def test_the_bits_are_those_of_ds1png(page, built, bits):
    b = built("values")
    page.open(b.url)
    low, high = (int(v) for v in bits.split("-"))
    for k in range(3):
        page.view(mode="layer", layer=k, zoom=1, left=0, top=0, bits=[low, high])
        assert page.state()["bits"] == [low, high]
        assert differences(page, b.picture(k, bits), 1) == ([], 0), k


@pytest.mark.parametrize("name", ["values", "cut", "sixteen"])
def test_the_sheet_is_ds1pngs_sheet(page, built, name):
    b = built(name)
    page.open(b.url)
    page.view(mode="sheet", zoom=1, left=0, top=0, bits=[0, 31])
    assert page.state()["mode"] == "sheet"
    assert differences(page, b.picture("sheet"), 1) == ([], 0)


@pytest.mark.parametrize("zoom", [2, 5, 16])
def test_a_zoomed_cell_is_a_square_of_one_colour(page, built, zoom):
    b = built("values")
    page.open(b.url)
    page.view(mode="layer", layer=1, zoom=zoom, left=0, top=0, bits=[0, 31])
    assert page.state()["zoom"] == zoom
    assert differences(page, b.picture(1), zoom) == ([], 0)


def test_hidpi_cells_are_crisp(built, tmp_path):
    # At two device pixels to the CSS pixel the backing store has four to a cell at zoom 1.
    b = built("values")
    with webdriver.Browser(tmp_path / "browser", scale=2) as browser:
        page = Page(browser).open(b.url)
        box = page.canvas_box()
        assert box["ratio"] == 2 and box["store"][0] == round(box["width"] * 2)
        for zoom in (1, 3):
            page.view(mode="layer", layer=0, zoom=zoom, left=0, top=0, bits=[0, 31])
            assert differences(page, b.picture(0), 2 * zoom) == ([], 0), zoom


def centre_colours(page, picture, box, cells):
    """The colour at the middle of each cell as drawn now, and the picture's colour of it."""
    s = page.state()
    ratio = box["ratio"]
    seen, want = [], []
    for column, row in cells:
        x = int(((column - s["left"]) + 0.5) * s["zoom"] * ratio)
        y = int(((row - s["top"]) + 0.5) * s["zoom"] * ratio)
        if not (0 <= x < box["store"][0] and 0 <= y < box["store"][1]):
            continue
        seen.append(page.pixels(x, y, 1, 1).hex())
        want.append(picture[2][row][3 * column:3 * column + 3].hex())
    return seen, want


def test_keys_and_the_wheel_zoom(page, built):
    b = built("wide")
    page.open(b.url)
    picture = b.picture(0)
    page.view(mode="layer", layer=0, zoom=4, left=0, top=0)
    box = page.canvas_box()
    # Cells whose middle stays on the canvas at zooms from 1 to 64 from (0, 0).
    cells = [(c, r) for c in range(0, 12, 3) for r in range(0, 8, 3)]

    def drawn_at_the_zoom(what):
        # At the zoom reached, from (0, 0), each cell's middle has the cell's colour.
        if page.state()["zoom"] >= 1:
            page.view(left=0, top=0)
            seen, want = centre_colours(page, picture, box, cells)
            assert seen == want, (what, page.state())

    page.b.click(*page.cell_point(1, 1))
    zooms = [page.state()["zoom"]]
    for key in ["+", "+", "-", "-", "-"]:
        page.b.keys(key)
        page.after_frames()
        zooms.append(page.state()["zoom"])
        drawn_at_the_zoom(key)
    assert zooms[0] < zooms[1] < zooms[2] and zooms[2] > zooms[3] > zooms[4] > zooms[5]
    # The wheel zooms around the pointer: the point of the map under it stays under it (to
    # half a device pixel, where the drawing lands on whole pixels).
    page.view(zoom=4, left=0, top=0)
    # The pointer goes to whole CSS pixels: the point of the map there, in cells.
    x, y = (int(v) for v in page.cell_point(40, 20))
    at = ((x - box["left"]) / 4, (y - box["top"]) / 4)
    for delta in (-240, 240, 240):
        before = page.state()["zoom"]
        page.b.wheel(x, y, delta)
        page.after_frames()
        s = page.state()
        assert (s["zoom"] > before) if delta < 0 else (s["zoom"] < before), (delta, before, s)
        slack = 0.5 / (s["zoom"] * box["ratio"]) + 1e-9
        assert abs(s["left"] + (x - box["left"]) / s["zoom"] - at[0]) <= slack, s
        assert abs(s["top"] + (y - box["top"]) / s["zoom"] - at[1]) <= slack, s
        drawn_at_the_zoom(delta)
        page.view(left=s["left"], top=s["top"])


# The entry of a value in #key: the element that says data-value="V", or the innermost one
# whose text is V; null when none does.
_KEY_ENTRY = """
const key = document.getElementById('key'), v = String(arguments[0]);
const marked = key.querySelector('[data-value="' + v + '"]');
if (marked) return marked;
const all = [...key.querySelectorAll('*')].filter(e => e.textContent.trim() === v);
return all.find(e => ![...e.children].some(c => c.textContent.trim() === v)) || null;
"""


def test_a_value_of_the_key_highlights_its_cells(page, built):
    b = built("values")
    page.open(b.url)
    zoom = 8
    layer = b.map.layers[0]
    page.view(mode="layer", layer=0, zoom=zoom, left=0, top=0, bits=[0, 31])
    before = page.pixels(0, 0, 7 * zoom, 5 * zoom)
    # 63 is held by two cells of the 35, (4, 0) and (3, 3): they keep their colour, and
    # every other cell changes.
    value = 63
    holding = {(c, r) for r in range(5) for c in range(7) if layer[r][c] == value}
    assert 0 < len(holding) < 35
    entry = page.js(_KEY_ENTRY, value)
    assert entry, "no entry of %d in #key" % value
    page.js("arguments[0].scrollIntoView({block: 'center'})", entry)
    page.b.click(element=entry)
    page.after_frames()
    assert page.state()["highlight"] == value
    after = page.pixels(0, 0, 7 * zoom, 5 * zoom)

    def block(pixels, c, r):
        stride = 3 * 7 * zoom
        return b"".join(pixels[(r * zoom + j) * stride + 3 * c * zoom:
                               (r * zoom + j) * stride + 3 * (c + 1) * zoom]
                        for j in range(zoom))
    kept = {(c, r) for r in range(5) for c in range(7)
            if block(after, c, r) == block(before, c, r)}
    assert kept == holding
    # A second click clears the highlight.
    page.b.click(element=page.js(_KEY_ENTRY, value))
    page.after_frames()
    assert page.state()["highlight"] is None
    assert page.pixels(0, 0, 7 * zoom, 5 * zoom) == before
