"""The page of each map loads from the disk on its own, and its report shows the file's parts
as the file holds them."""
import re

import pytest

from conftest import CASES
from maps import text_rule


@pytest.mark.parametrize("name", list(CASES))
def test_the_page_loads_clean_and_offline(page, built, name):
    b = built(name)
    p = page.open(b.url)
    assert p.ready == "resolved"
    # The page itself is the one thing it asks for; data and blob URLs stay in the browser.
    asked = [u for u in p.requests if not u.startswith(("data:", "blob:", "chrome:"))]
    assert [u.split("#")[0] for u in asked] == [b.url]
    assert [e for e in p.log if e["level"] == "SEVERE"] == []
    assert p.data("ds1-start")["name"] == name + ".ds1"
    # Every number the page shows comes from its data: none is missing from it.
    text = p.js("return document.body.innerText")
    assert re.findall(r".{0,40}\b(?:undefined|NaN)\b", text) == []
    # The panel has a row for each layer the page holds, and a map of no cells none.
    if b.shown:
        p.js("window.ds1view.select(0, 0)")
        assert sorted(int(k) for k in p.panel()["rows"])[:b.shown] == list(range(b.shown))
    else:
        assert p.panel()["rows"] == {}


def table_rows(p):
    """The text of every table row of the page, cell by cell."""
    return p.js("return [...document.querySelectorAll('tr')]"
                ".map(tr => [...tr.cells].map(td => td.textContent.trim()))")


def has_row(rows, *want):
    """Whether a row holds these texts in this order (other cells may come between)."""
    want = [str(w) for w in want]
    for row in rows:
        at = 0
        for cell in row:
            if at < len(want) and cell == want[at]:
                at += 1
        if at == len(want):
            return True
    return False


def hex8(v):
    return "%08X" % (v & 0xFFFFFFFF)


@pytest.mark.parametrize("name", ["values", "cut", "eighteen", "no_columns", "wrapped"])
def test_the_report_shows_the_parts_of_the_file(page, built, name):
    b = built(name)
    m = b.map
    p = page.open(b.url)
    rows = table_rows(p)
    missing = []
    for field, offset, value in m.header():
        if not has_row(rows, field, offset, value, hex8(value)):
            missing.append(("header", field, offset, value))
    for offset, raw in zip(m.name_offsets(), m.names):
        if not has_row(rows, offset, text_rule(raw)):
            missing.append(("name", offset, text_rule(raw)))
    layers = b.shown if name != "eighteen" else 18
    for k in range(layers):
        held = max(0, min(m.columns * m.rows, (b.size - m.layer_offset(k)) // 4))
        if not has_row(rows, k, m.layer_offset(k), held):
            missing.append(("layer", k, m.layer_offset(k), held))
    objects = m.layer_offset(layers) + 4
    for i, o in enumerate(m.objects):
        if not has_row(rows, i, objects + 20 * i, *o):
            missing.append(("object", i, objects + 20 * i, o))
    # A name such as "<b>&amp;..." is shown as text: as markup its text would differ.
    assert missing == []


@pytest.mark.parametrize("name", ["eighteen", "too_wide"])
def test_what_the_page_leaves_out_is_said(page, built, name):
    b = built(name)
    # The tool writes the page of what it can show, says why in one line, and ends with 1.
    assert b.run.returncode == 1
    assert len(b.run.stderr.decode().splitlines()) == 1
    p = page.open(b.url)
    assert p.ready == "resolved"
    assert [e for e in p.log if e["level"] == "SEVERE"] == []
    layers = p.data("ds1-layers")
    assert layers["shown"] == b.shown
    assert p.js("return document.querySelectorAll('[id^=\"ds1-layer-\"]').length") == b.shown
    assert layers["left_out"] and layers["left_out"] in p.js("return document.body.innerText")
    # A map the page shows whole says nothing of the kind.
    whole = built("sixteen")
    assert whole.run.returncode == 0
    assert page.open(whole.url).data("ds1-layers")["left_out"] is None
