#!/usr/bin/env python3
"""Prints the colours of the values 1 to 64 for picture/colour.h (kSmallColours).

The colours are picked one by one from the RGB grid of steps of 15 (0, 15, ..., 255 in each
channel): each is the grid colour farthest, in CIE76 colour difference (sRGB with the D65 white,
CIE L*a*b*), from black, white and the colours already picked, the first such colour in grid
order on a tie. So 1 is as far as can be from black and white, 2 from those and 1, and so on:
the small values, the common ones in a map, get the colours furthest apart.

Grid colours that values above 64 can have (all three channels 40 + (3 t) / 2 for some t from
0 to 127) are left out, so that the colours of 1 to 64 belong to no other value.
"""

import itertools


def linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lab(rgb):
    r, g, b = (linear(c) for c in rgb)
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116

    fx, fy, fz = f(x), f(y), f(z)
    return (116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz))


def distance(a, b):
    return sum((p - q) ** 2 for p, q in zip(a, b)) ** 0.5


def on_lattice(c):
    return 40 <= c <= 230 and (c - 40) % 3 != 2


def main():
    grid = [c for c in itertools.product(range(0, 256, 15), repeat=3)
            if not all(on_lattice(x) for x in c)]
    labs = {c: lab(c) for c in grid}
    nearest = {c: min(distance(labs[c], lab(t)) for t in ((0, 0, 0), (255, 255, 255)))
               for c in grid}
    picked = []
    for _ in range(64):
        best = max(grid, key=lambda c: nearest[c])
        picked.append(best)
        for c in grid:
            nearest[c] = min(nearest[c], distance(labs[c], labs[best]))
    for i in range(0, 64, 4):
        print("    " + " ".join("{0x%02X, 0x%02X, 0x%02X}," % c for c in picked[i:i + 4]))


if __name__ == "__main__":
    main()
