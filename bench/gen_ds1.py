#!/usr/bin/env python3
"""Writes .ds1 files for the benchmark scripts.

  gen_ds1.py file OUT [--side N] [--layers N] [--objects N] [--seed N] [--cells KIND]
      One file with x1 = 7 (every header field present), a grid of side x side cells,
      `layers` layers of the same non-zero grid, then one layer of zeros (where ds1dump's
      layer scan stops), the object count and `objects` objects. The cells are random
      32-bit values (--cells random, the default), or a mix (--cells mixed): nine cells in
      ten one of eight common small values, the tenth a random value.

  gen_ds1.py map OUT [--width N] [--height N] [--objects N] [--seed N]
      One map-like file of width x height cells: rooms joined by corridors, each room with a
      floor of its own; four layers (floors; walls around every room and corridor, their
      value telling the side; a few things standing on the floors; the region of each room)
      then the layer of zeros, and `objects` objects standing in the rooms.

  gen_ds1.py sparse OUT [--gib N]
      A sparse file of N GiB (see write_sparse).

  gen_ds1.py tree ROOT [--files N] [--dirs N] [--depth N] [--seed N]
      A directory tree of .ds1 files with headers of the usual shapes, a few files per
      directory, some named in upper case, and some other files beside them. Prints one
      "key=value" line per figure: the .ds1 files written, those in the root, the other
      files, the directories, the deepest level and the bytes written.

Every file is put together in memory and written with one call; cells come from one
pattern block made once, so that generating gigabytes costs little more than writing them.
"""

import argparse
import os
import random
import struct
import sys


def fields(*values):
    return struct.pack("<%di" % len(values), *values)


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
    header = fields(7, side - 1, side - 1, 0, 1, 1) + b"m01.dt\0" + fields(3, 1)
    objects = fields(args.objects) + b"".join(
        fields(rng.randrange(1, 5), rng.randrange(1 << 16), rng.randrange(1 << 16),
               rng.randrange(1 << 16), rng.randrange(1 << 8)) for _ in range(args.objects))
    with open(args.out, "wb") as f:
        f.write(header)
        for _ in range(args.layers):
            f.write(grid)
        f.write(bytes(4 * cells))
        f.write(objects)
    print("bytes=%d" % os.path.getsize(args.out))


def write_map(args):
    """Rooms on a grid of places of 24 x 24 cells, joined to their neighbours by corridors. Layer 0 holds the
    floors (each room's own value, 1 to 12, corridors 13), layer 1 the walls on every cell
    beside a floor (0x0100 plus 1 for a wall to the north or south of a floor, 2 east or west,
    3 both), layer 2 a few things on the floors (0x20 to 0x23), layer 3 each room's region
    (0x00010000 times its number, corridors 0x00FF0000); then the layer of zeros."""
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

    header = fields(7, width - 1, height - 1, 0, 1, 1) + b"m01.dt\0" + fields(3, 1)
    with open(args.out, "wb") as f:
        f.write(header)
        for layer in (floor, walls, things, region):
            f.write(grid(layer))
        f.write(bytes(4 * width * height))
        f.write(fields(len(objects)) + b"".join(objects))
    print("bytes=%d" % os.path.getsize(args.out))


class TreeWriter:
    """Makes the files of one tree; holds the shared pattern blocks."""

    MAX_SIDE = 96
    MAX_LAYERS = 13
    MAX_OBJECTS = 300

    def __init__(self, rng):
        self.rng = rng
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
        if x1 == 3:
            return fields(x1, width, height, files) + names, width, height, layers
        if x1 == 8:
            return fields(x1, width, height, act, files) + names, width, height, layers
        if x1 == 12:
            x2, x3, x4 = rng.randint(0, 1), rng.randint(1, 3), rng.randint(0, 1)
        else:
            # num_layer = 2 * x3 + x2 + x4 + 1 must be the number of layers stored.
            rest = layers - 1
            x3 = rng.randint(1, rest // 2)
            rest -= 2 * x3
            x2 = rng.randint(0, min(rest, 1))
            x4 = rest - x2
        return (fields(x1, width, height, act, x2, files) + names + fields(x3, x4),
                width, height, layers)

    def ds1(self, path):
        head, width, height, layers = self.header()
        n_cells = (width + 1) * (height + 1) * layers
        n_objects = self.rng.randint(0, self.MAX_OBJECTS)
        data = b"".join((head, self.cells[:4 * n_cells], fields(n_objects),
                         self.objects[:20 * n_objects]))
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
    writer = TreeWriter(rng)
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


def write_sparse(args):
    """A sparse file of --gib GiB: a header promising 12 layers of 16384 x 16384 cells (1 GiB
    each; x1 = 0, x3 = 5, x4 = 1), zeros (holes) up to the last field, and 77 as that field.
    ds1dump reads it as one huge layer of zeros; ds1scan finds the layers past the file's end,
    and reads the 77 as the object count."""
    size = args.gib << 30
    with open(args.out, "wb") as out:
        out.write(fields(0, 16383, 16383, 0, 0, 0, 5, 1))
        out.truncate(size)
        out.seek(size - 4)
        out.write(fields(77))
    print("bytes=%d" % size)


def main():
    parser = argparse.ArgumentParser(description="writes .ds1 files for the benchmarks")
    sub = parser.add_subparsers(dest="what", required=True)
    f = sub.add_parser("file")
    f.add_argument("out")
    f.add_argument("--side", type=int, default=2048)
    f.add_argument("--layers", type=int, default=4)
    f.add_argument("--objects", type=int, default=10)
    f.add_argument("--seed", type=int, default=1)
    f.add_argument("--cells", choices=("random", "mixed"), default="random")
    m = sub.add_parser("map")
    m.add_argument("out")
    m.add_argument("--width", type=int, default=128)
    m.add_argument("--height", type=int, default=96)
    m.add_argument("--objects", type=int, default=10)
    m.add_argument("--seed", type=int, default=1)
    sp = sub.add_parser("sparse")
    sp.add_argument("out")
    sp.add_argument("--gib", type=int, default=5)
    t = sub.add_parser("tree")
    t.add_argument("root")
    t.add_argument("--files", type=int, default=20000)
    t.add_argument("--dirs", type=int, default=2000)
    t.add_argument("--depth", type=int, default=8)
    t.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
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
