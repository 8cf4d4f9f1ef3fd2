#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs: small .ds1 files built field by field."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def fields(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def name(text):
    return text + b"\0"


SEEDS = {
    "worked": fields(7, 1, 0, 0, 0, 1) + name(b"abc") + fields(1, 1, 1, 2, 0, 0, 1, 1, 2, 3, 4, 5),
    "x1_3": fields(3, 0, 0, 1) + name(b"n") + fields(9, 0, 0),
    "x1_8": fields(8, 1, 1, 4, 2) + name(b"a") + name(b"b\tc") + fields(1, 2, 3, 4, 0, 0, 0, 0, 2),
    "x1_12": fields(12, 0, 0, 0, 0, 0, 0, 0) + fields(*range(1, 6)) + fields(1, 1, 0, 26, 300, -1),
    "negative_counts": fields(0, -1, -1, 0, 1, -5, 2, 1, -3),
    "cut_in_name": fields(7, 0, 0, 0, 0, 2) + b"ab",
    "three_bytes": b"\x01\x02\x03",
    "many_objects": fields(7, 0, 0, 0, 0, 0, 0, 0, 0, 1000) + fields(*range(50)),
}


# Grids that the picture writer draws: a row of noise and a row of one value, a cell cut
# short, a wrapping width, and a scale picked by the last byte.
def grid(columns, rows, cells):
    return fields(7, columns - 1, rows - 1, 0, 0, 0, 0, 0) + fields(*cells)


PICTURE_SEEDS = {
    "noise_and_runs": grid(40, 4, [i * 7919 + 1 for i in range(40)] + [5] * 40
                           + [i * 31 for i in range(40)] + [9] * 40) + b"\x02",
    "cut_cell": grid(3, 2, [0x11223344, 0x55667788, 0x01020304]) + b"\xaa\xbb",
    "zeros_first": grid(2, 2, [0, 0, 0, 0, 1, 2]),
    "wrapping_width": fields(7, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0, 1),
    "scaled": grid(2, 1, [1, 2, 3, 4]) + b"\x03",
    "wide_noise": grid(300, 3, [i * 7919 + 1 for i in range(300)] + [5] * 300
                       + [i * 31 + 7 for i in range(300)]) + b"\x04",
}


# Pairs for the comparison: two inputs in one, the first byte saying where the second begins
# (at 1 + byte * (size - 1) / 255, as diff_fuzz.cpp cuts them).
def pair(a, b):
    total = 1 + len(a) + len(b)
    for byte in range(256):
        if 1 + byte * (total - 1) // 255 == 1 + len(a):
            return bytes([byte]) + a + b
    raise SystemExit("no first byte cuts at %d" % len(a))


MAP = fields(7, 2, 1, 0, 1, 1) + name(b"ab") + fields(0, 0) + fields(*range(1, 13)) + fields(1, 1, 2, 3, 4, 5)

PAIR_SEEDS = {
    "same": pair(MAP, MAP),
    "cell_changed": pair(MAP, MAP.replace(fields(11), fields(31))),
    "name_longer": pair(MAP, MAP.replace(name(b"ab"), name(b"abc"))),
    "wider_grid": pair(MAP, fields(7, 3, 1, 0, 1, 1) + name(b"ab") + fields(0, 0)
                       + fields(*range(1, 17)) + fields(0)),
    "both_cut": pair(MAP[:0x3B + 8], MAP[:0x3B + 22]),
    "huge_promise": pair(fields(7, 46339, 46339, 0, 1, 0, 0, 0, 1, 2, 3), MAP),
    "object_added": pair(MAP, MAP[:-24] + fields(2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10)),
}


def main():
    for target in sys.argv[1:] or ["dump_fuzz", "row_fuzz", "png_fuzz", "export_fuzz", "diff_fuzz"]:
        folder = os.path.join(here, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        seeds = dict(SEEDS)
        if target in ("png_fuzz", "view_fuzz"):
            seeds.update(PICTURE_SEEDS)
        if target == "diff_fuzz":
            seeds = dict(PAIR_SEEDS)
        for label, data in seeds.items():
            with open(os.path.join(folder, label), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
