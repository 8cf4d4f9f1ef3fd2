#!/usr/bin/env python3
"""Writes .ds1 files for the benchmark scripts.

By default every file is well formed: its header promises exactly the layers stored behind
it, and its object table ends the file. Odd files (a header promising other layers, bytes
after the object table, a sparse file whose layers run past its end) come only from the
options that ask for them.

The header promises its layers through x2, x3 and x4 (2 * x3 + x2 + x4 + 1 layers) when x1
is neither 3, 8 nor 12; x1 = 3 and x1 = 8 always promise 6 layers, x1 = 12 always 5. The file,
map and sparse modes write x1 = 7 and pick x2 and x4 (0 or 1) and x3 for the layers wanted.

  gen_ds1.py file OUT [options]
      One file with x1 = 7 (every header field present), a grid of side x side cells,
      `layers` layers of the same non-zero grid, then one layer of zeros (where ds1dump's
      layer scan stops, so that the scan and the header count the same layers), the object
      count and `objects` objects. The cells are random 32-bit values (--cells random), or
      a mix (--cells mixed): nine cells in ten one of eight common small values, the tenth
      a random value.
        --side N           cells on each side of the grid (default: 2048)
        --layers N         layers of the non-zero grid, before the layer of zeros (default: 4)
        --objects N        objects in the object table (default: 10)
        --seed N           seed of the random cells and objects (default: 1)
        --cells KIND       random or mixed (default: random)
        --header-layers N  the header promises N layers, whatever is stored
                           (default: the layers stored, --layers + 1)
        --trailing N       N bytes (1, 2, ..., 255, 1, ...) after the object table (default: 0)

  gen_ds1.py map OUT [options]
      One map-like file of width x height cells: rooms joined by corridors, each room with a
      floor of its own; four layers (floors; walls around every room and corridor, their
      value telling the side; a few things standing on the floors; the region of each room)
      then the layer of zeros, and `objects` objects standing in the rooms (one per room at
      most). The header promises those 5 layers.
        --width N          cells across (default: 128)
        --height N         cells down (default: 96)
        --objects N        objects at most, one per room (default: 10)
        --seed N           seed of the rooms, things and objects (default: 1)
        --header-layers N  the header promises N layers, whatever is stored (default: 5, the
                           layers stored)
        --trailing N       N bytes (1, 2, ..., 255, 1, ...) after the object table (default: 0)

  gen_ds1.py sparse OUT [options]
      A sparse file of a little over N GiB: a header of 16384 x 16384 cells, N layers of
      1 GiB of zeros left as holes (never written), then an object count of 0 ending the
      file; the header promises the N layers. See write_sparse.
        --gib N            layers of 1 GiB, so the file takes N GiB and a few dozen bytes
                           (default: 5)
        --header-layers N  the header promises N layers, whatever is stored
                           (default: the layers stored, --gib)
        --trailing N       N bytes (1, 2, ..., 255, 1, ...) after the object count (default: 0)
        --overrun          instead, a file of exactly N GiB whose header (x1 = 0) promises
                           12 layers of 1 GiB, zeros up to its last field and 77 as that
                           field: read as one layer of zeros, its other layers past the end,
                           77 as the object count (default: off)

  gen_ds1.py tree ROOT [options]
      A directory tree of .ds1 files with headers of the usual shapes (x1 = 7 most often,
      other values with x2, x3 and x4 less often, now and then 3, 8 or 12), each promising
      the 5 to 13 layers
      stored and ended by its object table, a few files per directory, some named in upper
      case, and some other files beside them. Prints one "key=value" line per figure: the
      .ds1 files written, those in the root, the other files, the directories, the deepest
      level and the bytes written.
        --files N          .ds1 files (default: 20000)
        --dirs N           directories under the root (default: 2000)
        --depth N          the deepest level (default: 8)
        --seed N           seed of the tree and its files (default: 1)
        --header-layers N  every header promises N layers, whatever is stored; x1 = 3 and
                           x1 = 8 (always 6) and x1 = 12 (always 5) cannot promise other
                           counts, so those files keep their header and a note on stderr
                           counts them (default: the layers stored)
        --trailing N       N bytes (1, 2, ..., 255, 1, ...) after each .ds1 file's object
                           table (default: 0)

Each file of a tree is put together in memory and written with one call; cells come from
one pattern block made once, so that generating gigabytes costs little more than writing
them. The cells, the objects and the map's drawing depend only on the sizes and the seed,
never on the header's layer fields nor on the odd options, so that runs of the benchmarks
stay comparable.
"""

import argparse
import os
import random
import struct
import sys


INT_MIN, INT_MAX = -(1 << 31), (1 << 31) - 1


def fields(*values):
    return struct.pack("<%di" % len(values), *values)


def header_layers(x1, x2, x3, x4):
    """The number of layers a header with these fields promises."""
    n = 6 if x1 in (3, 8) else 2 * x3 + x2 + x4 + 1
    if x1 == 12:
        n = 5
    return n


def layer_fields(n):
    """x2, x3 and x4 of a header (x1 neither 3, 8 nor 12) promising n layers: x2 and x4 are
    0 or 1, x2 being 1 whenever n > 1, and x3 takes the rest, below 0 for a promise of
    fewer than one layer. Raises ValueError when x3 does not fit its field."""
    rest = n - 1
    x2 = 1 if rest >= 1 else 0
    rest -= x2
    x4 = rest % 2
    x3 = (rest - x4) // 2
    if not INT_MIN <= x3 <= INT_MAX:
        raise ValueError("no header can promise %d layers: x3 would not fit 32 bits" % n)
    assert header_layers(7, x2, x3, x4) == n
    return x2, x3, x4


def trailing_bytes(n):
    """n bytes to follow the object table: 1, 2, ..., 255 over and over, none of them 0."""
    run = bytes(range(1, 256))
    return (run * (n // len(run) + 1))[:n]


def mixed_cells(rng, cells):
    """cells fields: nine in ten one of eight common small values, the others random."""
    common = [fields(v) for v in (1, 2, 3, 5, 8, 0x10, 0x21, 0x400)]
    noise = rng.randbytes(4 * cells)
    out = bytearray(noise)
    picks = rng.randbytes(cells)
    for i in range(cells):
        b = picks[i]
        if b < 230:
            out[4 * i:4 * i + 4] = common[b & 7]
    return out


def write_file(args):
    rng = random.Random(args.seed)
    side = args.side
    cells = side * side
    if args.cells == "mixed":
        grid = mixed_cells(rng, cells)
    else:
        # Random cell values: a realistic mix of digits for the hex dump. A random grid holds
        # zero cells here and there but is never all zero, so the scan goes past it.
        grid = bytearray(rng.randbytes(4 * cells))
    grid[0:4] = fields(1)
    stored = args.layers + 1
    x2, x3, x4 = layer_fields(stored if args.header_layers is None else args.header_layers)
    header = fields(7, side - 1, side - 1, 0, x2, 1) + b"m01.dt\0" + fields(x3, x4)
    objects = fields(args.objects) + b"".join(
        fields(rng.randrange(1, 5), rng.randrange(1 << 16), rng.randrange(1 << 16),
               rng.randrange(1 << 16), rng.randrange(1 << 8)) for _ in range(args.objects))
    with open(args.out, "wb") as f:
        f.write(header)
        for _ in range(args.layers):
            f.write(grid)
        f.write(bytes(4 * cells))
        f.write(objects)
        f.write(trailing_bytes(args.trailing))
    print("bytes=%d" % os.path.getsize(args.out))


def write_map(args):
    """Rooms on a grid of places of 24 x 24 cells, joined to their neighbours by corridors. Layer 0 holds the
    floors (each room's own value, 1 to 12, corridors 13), layer 1 the walls on every cell
    beside a floor (0x0100 plus 1 for a wall to the north or south of a floor, 2 east or west,
    3 both), layer 2 a few things on the floors (0x20 to 0x23), layer 3 each room's region
    (0x00010000 times its number, corridors 0x00FF0000); then the layer of zeros. The
    header promises those 5 layers unless --header-layers says otherwise."""
    rng = random.Random(args.seed)
    width, height = args.width, args.height
    floor = [[0] * width for _ in range(height)]
    region = [[0] * width for _ in range(height)]
    cell = 24
    rooms = []
    lefts = range(1, width - cell + 2, cell)
    for top in range(1, height - cell + 2, cell):
        for left in lefts:
            w = rng.randint(6, cell - 4)
            h = rng.randint(5, cell - 4)
            x = left + rng.randint(0, cell - 3 - w)
            y = top + rng.randint(0, cell - 3 - h)
            rooms.append((x, y, w, h, len(rooms)))
            for r in range(y, y + h):
                for c in range(x, x + w):
                    floor[r][c] = 1 + len(rooms) % 12
                    region[r][c] = 0x10000 * len(rooms)

    def corridor(a, b):
        ax, ay = a[0] + a[2] // 2, a[1] + a[3] // 2
        bx, by = b[0] + b[2] // 2, b[1] + b[3] // 2
        for c in range(min(ax, bx), max(ax, bx) + 1):
            for r in (ay, ay + 1):
                if floor[r][c] == 0:
                    floor[r][c], region[r][c] = 13, 0xFF0000
        for r in range(min(ay, by), max(ay, by) + 1):
            for c in (bx, bx + 1):
                if floor[r][c] == 0:
                    floor[r][c], region[r][c] = 13, 0xFF0000

    per_row = len(lefts)
    for i, room in enumerate(rooms):
        if (i + 1) % per_row != 0 and i + 1 < len(rooms):
            corridor(room, rooms[i + 1])
        if i + per_row < len(rooms):
            corridor(room, rooms[i + per_row])
    walls = [[0] * width for _ in range(height)]
    for r in range(height):
        for c in range(width):
            if floor[r][c]:
                continue
            ns = any(0 <= r + d < height and floor[r + d][c] for d in (-1, 1))
            ew = any(0 <= c + d < width and floor[r][c + d] for d in (-1, 1))
            if ns or ew:
                walls[r][c] = 0x100 + (1 if ns else 0) + (2 if ew else 0)
    things = [[0] * width for _ in range(height)]
    objects = []
    for x, y, w, h, n in rooms:
        for _ in range(rng.randint(1, 6)):
            things[y + rng.randrange(h)][x + rng.randrange(w)] = 0x20 + rng.randrange(4)
        if len(objects) < args.objects:
            objects.append(fields(rng.randrange(1, 5), x + rng.randrange(w), y + rng.randrange(h),
                                  rng.randrange(400), rng.randrange(64)))

    def grid(rows):
        return b"".join(struct.pack("<%di" % width, *row) for row in rows)

    layers = (floor, walls, things, region)
    stored = len(layers) + 1
    x2, x3, x4 = layer_fields(stored if args.header_layers is None else args.header_layers)
    header = fields(7, width - 1, height - 1, 0, x2, 1) + b"m01.dt\0" + fields(x3, x4)
    with open(args.out, "wb") as f:
        f.write(header)
        for layer in layers:
            f.write(grid(layer))
        f.write(bytes(4 * width * height))
        f.write(fields(len(objects)) + b"".join(objects))
        f.write(trailing_bytes(args.trailing))
    print("bytes=%d" % os.path.getsize(args.out))


class TreeWriter:
    """Makes the files of one tree; holds the shared pattern blocks."""

    MAX_SIDE = 96
    MAX_LAYERS = 13
    MAX_OBJECTS = 300

    def __init__(self, rng, promise=None, trailing=0):
        self.rng = rng
        # promise: the layers every header promises (None: those stored); x1 = 3, 8 and 12
        # cannot promise other counts than theirs, and such files are counted in `kept`.
        self.promise = promise
        self.kept = {3: 0, 8: 0, 12: 0}
        self.trailing = trailing_bytes(trailing)
        # A repeated run of small non-zero cells, long enough for the largest file's layers.
        unit = b"".join(fields(v) for v in (0x21, 0x1A05, 0x3, 0x400, 0x1, 0x77, 0x2B00, 0x9))
        need = 4 * self.MAX_SIDE * self.MAX_SIDE * self.MAX_LAYERS
        self.cells = (unit * (need // len(unit) + 1))[:need]
        self.objects = b"".join(
            fields(rng.randrange(1, 5), rng.randrange(1000), rng.randrange(400),
                   rng.randrange(400), rng.randrange(64)) for _ in range(self.MAX_OBJECTS))
        self.name_bytes = b"abcdefghijklmnopqrstuvwxyz0123456789_"

    def name(self):
        rng = self.rng
        n = rng.randint(8, 30)
        stem = bytes(rng.choice(self.name_bytes) for _ in range(n - 4))
        # Names read like relative paths with an extension: a backslash and a full stop.
        cut = rng.randint(2, len(stem) - 2)
        return stem[:cut] + b"\\" + stem[cut + 1:] + b".tbl"

    def header(self):
        """Returns the header bytes and the number of layers stored behind them."""
        rng = self.rng
        r = rng.random()
        if r < 0.62:
            x1 = 7
        elif r < 0.80:
            x1 = rng.choice((4, 5, 6, 9, 10, 11, 13, 14, 15, 16, 17, 18))
        elif r < 0.87:
            x1 = 3
        elif r < 0.94:
            x1 = 8
        else:
            x1 = 12
        # Sides lean towards small grids, as most maps are small.
        width = 8 + int(89 * rng.random() ** 1.1) - 1
        height = 8 + int(89 * rng.random() ** 1.1) - 1
        act = rng.randrange(5)
        files = rng.randint(1, 10)
        names = b"".join(self.name() + b"\0" for _ in range(files))
        if x1 in (3, 8):
            layers = 6
        elif x1 == 12:
            layers = 5
        else:
            layers = rng.randint(5, 13)
        if x1 in (3, 8, 12) and self.promise is not None and self.promise != layers:
            self.kept[x1] += 1
        if x1 == 3:
            return fields(x1, width, height, files) + names, width, height, layers
        if x1 == 8:
            return fields(x1, width, height, act, files) + names, width, height, layers
        if x1 == 12:
            # The fields say anything: x1 = 12 promises 5 layers whatever they hold.
            x2, x3, x4 = rng.randint(0, 1), rng.randint(1, 3), rng.randint(0, 1)
        else:
            # 2 * x3 + x2 + x4 + 1 must be the number of layers stored.
            rest = layers - 1
            x3 = rng.randint(1, rest // 2)
            rest -= 2 * x3
            x2 = rng.randint(0, min(rest, 1))
            x4 = rest - x2
            if self.promise is not None:
                # Drawn all the same, so that the rest of the tree is the same bytes.
                x2, x3, x4 = layer_fields(self.promise)
        return (fields(x1, width, height, act, x2, files) + names + fields(x3, x4),
                width, height, layers)

    def ds1(self, path):
        head, width, height, layers = self.header()
        n_cells = (width + 1) * (height + 1) * layers
        n_objects = self.rng.randint(0, self.MAX_OBJECTS)
        data = b"".join((head, self.cells[:4 * n_cells], fields(n_objects),
                         self.objects[:20 * n_objects], self.trailing))
        with open(path, "wb") as f:
            f.write(data)
        return len(data)

    def other(self, path):
        data = self.cells[:self.rng.randint(16, 4096)]
        with open(path, "wb") as f:
            f.write(data)
        return len(data)


def write_tree(args):
    rng = random.Random(args.seed)
    writer = TreeWriter(rng, args.header_layers, args.trailing)
    root = args.root
    os.makedirs(root, exist_ok=True)

    # Directories: a deep spine first, so that the deepest level is reached, then each new
    # directory under a random one not yet at the deepest level.
    dirs = [("", 0)]
    for level in range(1, args.depth + 1):
        dirs.append((os.path.join(dirs[-1][0], "lvl%d" % level), level))
    while len(dirs) < args.dirs + 1:
        parent, level = rng.choice(dirs)
        if level >= args.depth:
            continue
        name = "%s%d" % (rng.choice(("maps", "set", "area", "part", "Zone")), len(dirs))
        dirs.append((os.path.join(parent, name), level + 1))
    for rel, _ in dirs[1:]:
        os.makedirs(os.path.join(root, rel), exist_ok=True)

    # Files: spread evenly, a few per directory, numbered so that no two collide.
    ds1_count = root_count = other_count = total = 0
    for i in range(args.files):
        rel, _ = dirs[i % len(dirs)] if i < len(dirs) else rng.choice(dirs)
        stem = "m%05d" % i
        if rng.random() < 0.15:
            name = stem.upper() + ".DS1"
        elif rng.random() < 0.05:
            name = stem + ".Ds1"
        else:
            name = stem + ".ds1"
        total += writer.ds1(os.path.join(root, rel, name))
        ds1_count += 1
        if rel == "":
            root_count += 1
        # Now and then a file that no tool lists: no .ds1 name, or .ds1 not at the end.
        if rng.random() < 0.08:
            other = rng.choice((stem + ".txt", stem + ".ds1.bak", stem + ".ds1x", stem + ".tg1"))
            total += writer.other(os.path.join(root, rel, other))
            other_count += 1

    print("ds1_files=%d" % ds1_count)
    print("root_ds1_files=%d" % root_count)
    print("other_files=%d" % other_count)
    print("directories=%d" % (len(dirs) - 1))
    print("deepest_level=%d" % max(level for _, level in dirs))
    print("bytes=%d" % total)
    kept = sum(writer.kept.values())
    if kept:
        print("gen_ds1.py: %d .ds1 files keep a header that cannot promise %d layers "
              "(x1 = 3: %d and x1 = 8: %d always promise 6, x1 = 12: %d always 5)"
              % (kept, args.header_layers, writer.kept[3], writer.kept[8], writer.kept[12]),
              file=sys.stderr)


def write_sparse(args):
    """A sparse file of --gib layers of 16384 x 16384 cells (1 GiB each) behind a header of
    x1 = 7 promising them (or --header-layers), then an object count of 0 ending the file
    (and --trailing bytes). The layers are never written: the file is truncated past them,
    so they are holes reading as zeros, and the file takes a few KiB of disk."""
    if args.overrun:
        return write_overrun(args)
    side = 16384
    stored = args.gib
    x2, x3, x4 = layer_fields(stored if args.header_layers is None else args.header_layers)
    header = fields(7, side - 1, side - 1, 0, x2, 1) + b"m01.dt\0" + fields(x3, x4)
    count_at = len(header) + stored * 4 * side * side
    tail = fields(0) + trailing_bytes(args.trailing)
    with open(args.out, "wb") as out:
        out.write(header)
        out.truncate(count_at)
        out.seek(count_at)
        out.write(tail)
    print("bytes=%d" % (count_at + len(tail)))


def write_overrun(args):
    """A sparse file of exactly --gib GiB: a header promising 12 layers of 16384 x 16384
    cells (1 GiB each; x1 = 0, x3 = 5, x4 = 1), zeros (holes) up to the last field, and 77
    as that field. ds1dump reads it as one huge layer of zeros; ds1scan finds the layers past
    the file's end, and reads the 77 as the object count."""
    size = args.gib << 30
    with open(args.out, "wb") as out:
        out.write(fields(0, 16383, 16383, 0, 0, 0, 5, 1))
        out.truncate(size)
        out.seek(size - 4)
        out.write(fields(77))
    print("bytes=%d" % size)


def count(least):
    """An argparse type: a whole number no smaller than `least`."""
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%r is not a whole number" % text)
        if value < least:
            raise argparse.ArgumentTypeError("%d is below %d" % (value, least))
        return value
    parse.__name__ = "count"
    return parse


def promise(text):
    """An argparse type: a number of layers a header of x1 = 7 can promise."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a whole number" % text)
    try:
        layer_fields(value)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e))
    return value


class HelpFormatter(argparse.RawDescriptionHelpFormatter):
    """Keeps the module's text as it is laid out."""


def add_odd(parser, stored, after="the object table"):
    """The options of odd files: a header promising other layers, bytes after the end."""
    parser.add_argument("--header-layers", type=promise, default=None, metavar="N",
                        help="the header promises N layers, whatever is stored "
                             "(default: %s)" % stored)
    parser.add_argument("--trailing", type=count(0), default=0, metavar="N",
                        help="N bytes (1, 2, ..., 255, 1, ...) after %s "
                             "(default: %%(default)s)" % after)


def make_parser():
    parser = argparse.ArgumentParser(
        prog="gen_ds1.py", description=__doc__, formatter_class=HelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True, metavar="MODE",
                                title="modes (each has its own --help)")

    def mode(name, summary):
        return sub.add_parser(name, help=summary, description=summary)

    f = mode("file", "one file of side x side cells: --layers layers of one non-zero grid, "
                     "a layer of zeros, the objects")
    f.add_argument("out", help="the file to write")
    f.add_argument("--side", type=int, default=2048, metavar="N",
                   help="cells on each side of the grid (default: %(default)s)")
    f.add_argument("--layers", type=count(0), default=4, metavar="N",
                   help="layers of the non-zero grid, before the layer of zeros "
                        "(default: %(default)s)")
    f.add_argument("--objects", type=int, default=10, metavar="N",
                   help="objects in the object table (default: %(default)s)")
    f.add_argument("--seed", type=int, default=1, metavar="N",
                   help="seed of the random cells and objects (default: %(default)s)")
    f.add_argument("--cells", choices=("random", "mixed"), default="random",
                   help="random 32-bit cells, or nine in ten one of eight small values "
                        "(default: %(default)s)")
    add_odd(f, "the layers stored, --layers + 1")

    m = mode("map", "one map-like file: rooms, corridors, walls, things and regions, "
                    "a layer of zeros, the objects")
    m.add_argument("out", help="the file to write")
    m.add_argument("--width", type=int, default=128, metavar="N",
                   help="cells across (default: %(default)s)")
    m.add_argument("--height", type=int, default=96, metavar="N",
                   help="cells down (default: %(default)s)")
    m.add_argument("--objects", type=int, default=10, metavar="N",
                   help="objects at most, one per room (default: %(default)s)")
    m.add_argument("--seed", type=int, default=1, metavar="N",
                   help="seed of the rooms, things and objects (default: %(default)s)")
    add_odd(m, "5, the layers stored")

    sp = mode("sparse", "one sparse file of --gib layers of 1 GiB of zeros (holes) and no "
                        "objects")
    sp.add_argument("out", help="the file to write")
    sp.add_argument("--gib", type=count(1), default=5, metavar="N",
                    help="layers of 1 GiB, so the file takes N GiB and a few dozen bytes "
                         "(default: %(default)s)")
    add_odd(sp, "the layers stored, --gib", "the object count")
    sp.add_argument("--overrun", action="store_true",
                    help="instead, a file of exactly --gib GiB whose header (x1 = 0) promises "
                         "12 layers of 1 GiB, zeros up to its last field and 77 as that "
                         "field; goes with neither --header-layers nor --trailing "
                         "(default: off)")

    t = mode("tree", "a directory tree of .ds1 files and other files; prints key=value "
                     "figures")
    t.add_argument("root", help="the directory to fill (made if missing)")
    t.add_argument("--files", type=int, default=20000, metavar="N",
                   help=".ds1 files (default: %(default)s)")
    t.add_argument("--dirs", type=int, default=2000, metavar="N",
                   help="directories under the root (default: %(default)s)")
    t.add_argument("--depth", type=int, default=8, metavar="N",
                   help="the deepest level (default: %(default)s)")
    t.add_argument("--seed", type=int, default=1, metavar="N",
                   help="seed of the tree and its files (default: %(default)s)")
    t.add_argument("--header-layers", type=promise, default=None, metavar="N",
                   help="every header promises N layers, whatever is stored; x1 = 3 and 8 "
                        "(always 6) and x1 = 12 (always 5) cannot promise other counts, so "
                        "those files keep their header and a note on stderr counts them "
                        "(default: the layers stored)")
    t.add_argument("--trailing", type=count(0), default=0, metavar="N",
                   help="N bytes (1, 2, ..., 255, 1, ...) after each .ds1 file's object "
                        "table (default: %(default)s)")
    return parser, {"file": f, "map": m, "sparse": sp, "tree": t}


def main():
    parser, modes = make_parser()
    args = parser.parse_args()
    if args.what == "sparse" and args.overrun and (
            args.header_layers is not None or args.trailing):
        modes["sparse"].error("--overrun makes its own header and ends with its 77: "
                              "--header-layers and --trailing do not go with it")
    if args.what == "file":
        write_file(args)
    elif args.what == "map":
        write_map(args)
    elif args.what == "sparse":
        write_sparse(args)
    else:
        write_tree(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
