"""What the browser tests of ds1view share: the maps built from bytes, their pages as the tool
writes them, ds1dump's and ds1png's accounts of the same files, and one headless Chromium per
test module, driven through webdriver.py."""
import base64
import os

import pytest

import maps
import webdriver
from maps import Map, grid


def pytest_configure(config):
    # CTest reads status 77 as a skipped test and shows the reason beside it.
    reason = webdriver.missing_reason()
    if reason:
        pytest.exit("skipped: " + reason, returncode=77)


def tool(name):
    path = os.environ.get(name.upper())
    assert path, "%s names the built %s" % (name.upper(), name)
    return path


# Values from each range the colours treat apart: 0 to 64, above 64, around 2^21 (where the
# higher bits fold in), and negative ones (high bit set).
ODD = [0, 1, 3, 7, 63, 64, 65, 999, 2**21 - 1, 2**21, 2**21 + 1, 2**31 - 1, -1, -2, -2**31,
       -65, -(2**21), 0x5EADBEEF, 12345678, 41]


def _values():
    # 7 x 5 cells, three layers (x3 = 1: 2 + 0 + 0 + 1), two names that the text rule escapes,
    # two objects: the header's model accounts for the file.
    return Map(x1=7, width=6, height=4, act=-3, x2=0, x3=1, x4=0,
               names=[b"tiles\\floor.dt1", b"<b>&amp;\x7f\xff\xc3\xa9%|"],
               layers=[grid(7, 5, lambda c, r: ODD[(c + 7 * r) % len(ODD)]),
                       grid(7, 5, lambda c, r: ODD[(3 * c + r + 5) % len(ODD)]),
                       grid(7, 5, lambda c, r: (c * 2**26 + r * 977) - 2**30)],
               objects=[(1, -5, 70000, 2**31 - 1, -2**31), (9, 3, 2**21, 5, -1)])


def _cut():
    # 5 x 4 cells; the header promises two layers, and the file ends 2 bytes into the 8th cell
    # of the second.
    m = Map(x1=7, width=4, height=3, x2=1, x3=0, x4=0,
            layers=[grid(5, 4, lambda c, r: ODD[(c + 5 * r) % len(ODD)]),
                    grid(5, 4, lambda c, r: 100 + c + 10 * r)])
    m.cut = m.layer_offset(1) + 4 * 7 + 2
    return m


def _one():
    # One row of 10 cells, the only layer the header promises (x2 = x3 = x4 = 0).
    return Map(x1=7, width=9, height=0, layers=[grid(10, 1, lambda c, r: ODD[c] + 1)])


def _many(count):
    # 3 x 2 cells in each of `count` layers (x3 = (count - 2) / 2, x2 = 1), none all 0.
    return Map(x1=7, width=2, height=1, x2=1, x3=(count - 2) // 2, x4=0,
               layers=[grid(3, 2, lambda c, r, k=k: 1 + k * 6 + c + 3 * r)
                       for k in range(count)],
               objects=[(k, k, k, k, k) for k in range(3)])


def _wide():
    # 2000 x 40 cells in one layer: wider than any view of the page at 1 pixel per cell.
    return Map(x1=7, width=1999, height=39,
               layers=[grid(2000, 40, lambda c, r: (c // 3 + 5 * (r // 2)) % 70)])


# The maps of the tests by name, and the number of layers the page holds of each.
CASES = {
    "values": (_values, 3),
    "cut": (_cut, 2),
    "one": (_one, 1),
    "sixteen": (lambda: _many(16), 16),
    "eighteen": (lambda: _many(18), 16),
    "wide": (_wide, 1),
    # One column more than a page draws: the page holds the report alone.
    "too_wide": (lambda: Map(x1=7, width=2048, height=1,
                             layers=[grid(2049, 2, lambda c, r: c % 50)]), 0),
    # Layers of no cells: no column (width -1) under x1 = 3, which leaves act, x2, x3 and x4
    # out; columns that wrap to -2^31.
    "no_columns": (lambda: Map(x1=3, width=-1, height=5, names=[b"a"],
                               objects=[(1, 2, 3, 4, 5)]), 0),
    "wrapped": (lambda: Map(x1=8, width=2**31 - 1, height=2, act=4), 0),
}


class Built:
    """One map written to a folder of its own, with the page ds1view wrote of it."""

    def __init__(self, folder, name, status_expected=(0, 1)):
        make, self.shown = CASES[name]
        self.map = make()
        self.folder = folder
        self.ds1 = folder / (name + ".ds1")
        self.ds1.write_bytes(self.map.bytes())
        self.size = self.ds1.stat().st_size
        self.run = maps.run([tool("ds1view"), self.ds1.name], cwd=folder,
                            statuses=status_expected)
        self.html = folder / (name + ".html")
        self.url = self.html.as_uri()
        self._dump = None
        self._pictures = {}

    def dump(self):
        """ds1dump's layers of the file: {index: (offset, rows)}."""
        if self._dump is None:
            self._dump = maps.dump_layers(tool("ds1dump"), str(self.ds1))
        return self._dump

    def picture(self, layer="sheet", bits=None):
        """ds1png's picture at scale 1 (of a layer, or the sheet) as (width, height, rows)."""
        key = (layer, bits)
        if key not in self._pictures:
            out = self.folder / ("png-%s-%s" % (layer, bits or "all"))
            out.mkdir()
            command = [tool("ds1png"), "--scale", "1"]
            if bits:
                command += ["--bits", bits]
            if layer == "sheet":
                command.append("--sheet")
            maps.run(command + [str(self.ds1), str(out)])
            stem = self.ds1.stem
            file = stem + (".sheet.png" if layer == "sheet" else ".layer%d.png" % layer)
            self._pictures[key] = maps.read_png((out / file).read_bytes())
        return self._pictures[key]

    def held(self, layer, column, row):
        """Whether the file holds the cell whole."""
        offset = self.map.layer_offset(layer) + 4 * (row * self.map.columns + column)
        return offset + 4 <= self.size


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    """built(name): the map of that name and its page, made once per module."""
    made = {}

    def get(name):
        if name not in made:
            made[name] = Built(tmp_path_factory.mktemp(name), name)
        return made[name]
    return get


# Reads the pixels of a rectangle of canvas#map's backing store as base64 of RGBA bytes,
# through a copy when the canvas holds no 2D context.
_READ_PIXELS = """
const [x, y, w, h] = arguments;
const map = document.getElementById('map');
let g = map.getContext('2d');
if (!g) {
    const copy = document.createElement('canvas');
    copy.width = w; copy.height = h;
    g = copy.getContext('2d');
    g.drawImage(map, x, y, w, h, 0, 0, w, h);
    return readBack(g, 0, 0, w, h);
}
return readBack(g, x, y, w, h);
function readBack(g, x, y, w, h) {
    const d = g.getImageData(x, y, w, h).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000)
        s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return btoa(s);
}
"""


class Page:
    """The browser with one page of ds1view open in it."""

    def __init__(self, browser):
        self.b = browser

    def open(self, url):
        """Loads the page afresh and waits for ds1view.ready; the console's entries and the
        URLs the page asked for while loading are kept in log and requests."""
        self.b.get("about:blank")
        self.b.log()
        self.b.requests()
        self.b.get(url)
        self.ready = self.b.execute(
            "return !window.ds1view ? 'no window.ds1view' :"
            " window.ds1view.ready.then(() => 'resolved', e => 'rejected: ' + e)")
        self.log = self.b.log()
        self.requests = self.b.requests()
        return self

    def js(self, script, *args):
        return self.b.execute(script, *args)

    def state(self):
        return self.js("return window.ds1view.state()")

    def view(self, **opts):
        self.js("window.ds1view.view(arguments[0])", opts)
        return self.state()

    def data(self, part):
        """A JSON part of the page's data, as the tool wrote it."""
        return self.js("return JSON.parse(document.getElementById(arguments[0]).textContent)",
                       part)

    def panel(self):
        """The #cell panel: its column, row, whether selected, and its rows by layer."""
        return self.js("""
            const p = document.getElementById('cell');
            const rows = {};
            for (const tr of p.querySelectorAll('tr[data-layer]')) {
                const t = s => { const e = tr.querySelector(s); return e ? e.textContent.trim() : null; };
                rows[tr.dataset.layer] = {value: t('td.value'), hex: t('td.hex'),
                                          offset: t('td.offset'), note: t('td.note')};
            }
            return {column: p.dataset.column, row: p.dataset.row,
                    selected: p.dataset.selected, rows: rows};""")

    def after_frames(self):
        """Waits for two animation frames: what the page does on the next frame is done."""
        self.b.execute_async("const done = arguments[0];"
                             "requestAnimationFrame(() => requestAnimationFrame(() => done()))")

    def canvas_box(self):
        """canvas#map in the viewport (CSS pixels), brought into view first, and the device
        pixel ratio."""
        return self.js("""
            const map = document.getElementById('map');
            map.scrollIntoView({block: 'nearest', inline: 'nearest'});
            const r = map.getBoundingClientRect();
            return {left: r.left, top: r.top, width: r.width, height: r.height,
                    ratio: window.devicePixelRatio, store: [map.width, map.height]};""")

    def cell_point(self, column, row):
        """The viewport point of the middle of a cell as drawn now (layer mode)."""
        box, s = self.canvas_box(), self.state()
        return (box["left"] + (column - s["left"] + 0.5) * s["zoom"],
                box["top"] + (row - s["top"] + 0.5) * s["zoom"])

    def pixels(self, x, y, w, h):
        """The RGB bytes of a rectangle of the backing store (device pixels), row by row."""
        rgba = base64.b64decode(self.js(_READ_PIXELS, x, y, w, h))
        assert len(rgba) == 4 * w * h
        rgb = bytearray(3 * w * h)
        for channel in range(3):
            rgb[channel::3] = rgba[channel::4]
        return bytes(rgb)


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    """One headless Chromium for the module, ended whatever happens."""
    b = webdriver.Browser(tmp_path_factory.mktemp("browser"))
    try:
        yield b
    finally:
        b.close()


@pytest.fixture(scope="module")
def page(browser):
    return Page(browser)
