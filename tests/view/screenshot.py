#!/usr/bin/python3
"""Takes a screenshot of ds1view's page of the README's example map, for the README. Run by
hand from the checkout, after a build:

    python3 tests/view/screenshot.py [--ds1view PATH] [--map FILE.ds1] [--cell C,R]
                                     [--zoom Z] [--size WxH] OUT.png

Without --map it makes the map-like map of the README (bench/gen_ds1.py map) in a temporary
folder. The cell, selected as a click selects it, shows its values in the panel."""
import argparse
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
sys.path.insert(0, str(HERE))

import webdriver  # noqa: E402


def built_tool():
    for preset in ("release", "dev"):
        path = SOURCE / "build" / preset / "view" / "ds1view"
        if path.exists():
            return str(path)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="the PNG file to write")
    parser.add_argument("--ds1view", default=built_tool(), help="the ds1view to run")
    parser.add_argument("--map", help="the .ds1 file (default: the README's generated map)")
    parser.add_argument("--cell", default="40,30", help="the cell to select, C,R")
    parser.add_argument("--zoom", type=float, help="cells' size in CSS pixels (default: the "
                        "page's own)")
    parser.add_argument("--size", default="1280x900", help="the window, WxH")
    args = parser.parse_args()
    if not args.ds1view:
        parser.error("no built ds1view found: build it or name it with --ds1view")
    reason = webdriver.missing_reason()
    if reason:
        parser.error(reason)
    width, height = (int(v) for v in args.size.split("x"))
    column, row = (int(v) for v in args.cell.split(","))

    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        # The README's map under the name its commands give it, so that the page names it so.
        given = args.map or "build/example/map.ds1"
        ds1 = pathlib.Path(args.map).resolve() if args.map else folder / given
        if not args.map:
            ds1.parent.mkdir(parents=True)
            subprocess.run([sys.executable, str(SOURCE / "bench" / "gen_ds1.py"), "map",
                            str(ds1)], check=True)
        page = folder / (ds1.stem + ".html")
        subprocess.run([args.ds1view, "-o", str(page), given if not args.map else str(ds1)],
                       cwd=folder, check=True)
        with webdriver.Browser(folder / "browser", width=width, height=height) as browser:
            browser.get(page.as_uri() + "#cell=%d,%d" % (column, row))
            ready = browser.execute("return window.ds1view.ready.then(() => 'resolved',"
                                    " e => 'rejected: ' + e)")
            if ready != "resolved":
                sys.exit("the page is not ready: %s" % ready)
            if args.zoom:
                browser.execute("window.ds1view.view({zoom: arguments[0]})", args.zoom)
            browser.execute("window.scrollTo(0, 0)")
            png = browser.screenshot()
    pathlib.Path(args.out).write_bytes(png)
    print("%s: %d bytes, %s" % (args.out, len(png), args.size))


if __name__ == "__main__":
    main()
