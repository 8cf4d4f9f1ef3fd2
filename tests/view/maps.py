"""The .ds1 files of the browser tests, built from bytes, and what the other tools say of
them: ds1dump's layers and ds1png's pictures, read back in Python."""
import re
import struct
import subprocess
import zlib


def fields(*values):
    """Signed 32-bit little-endian fields; values wrap as the file stores them."""
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def signed(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >> 31 else v


def header_layer_count(x1, x2, x3, x4):
    """The layers the header promises: 2 x3 + x2 + x4 + 1 (wrapping) where x1 selects those
    fields, 5 whatever they are for x1 = 12, else 6."""
    if x1 == 12:
        return 5
    if x1 in (3, 8):
        return 6
    return signed(2 * x3 + x2 + x4 + 1)


class Map:
    """A file's parts: the header fields (those x1 selects are written), the names as bytes,
    layers as lists of rows of values, objects as 5-tuples, and bytes after them. files and
    count, when given, are stored in place of the number of names and of objects; cut, when
    given, is the number of bytes the file is cut to."""

    def __init__(self, x1=7, width=1, height=0, act=0, x2=0, x3=0, x4=0, names=(),
                 layers=(), objects=(), files=None, count=None, tail=b"", cut=None):
        self.x1, self.width, self.height, self.act = x1, width, height, act
        self.x2, self.x3, self.x4 = x2, x3, x4
        self.names = list(names)
        self.layers = [list(layer) for layer in layers]
        self.objects = list(objects)
        self.files = len(self.names) if files is None else files
        self.count = len(self.objects) if count is None else count
        self.tail, self.cut = tail, cut

    @property
    def columns(self):
        return signed(self.width + 1)

    @property
    def rows(self):
        return signed(self.height + 1)

    def header(self):
        """The header fields x1 selects, in file order: (name, offset, value)."""
        names = ["x1", "width", "height"]
        if self.x1 != 3:
            names.append("act")
        if self.x1 not in (3, 8):
            names.append("x2")
        names.append("files")
        values = {"x1": self.x1, "width": self.width, "height": self.height, "act": self.act,
                  "x2": self.x2, "files": self.files, "x3": self.x3, "x4": self.x4}
        out = [(n, 4 * i, signed(values[n])) for i, n in enumerate(names)]
        at = 4 * len(names) + sum(len(n) + 1 for n in self.names)
        if self.x1 not in (3, 8):
            out += [("x3", at, signed(self.x3)), ("x4", at + 4, signed(self.x4))]
        return out

    def name_offsets(self):
        at = 4 * len([f for f in self.header() if f[0] not in ("x3", "x4")])
        out = []
        for n in self.names:
            out.append(at)
            at += len(n) + 1
        return out

    @property
    def layers_offset(self):
        """Where the header ends: behind x3 and x4, or behind the names where x1 leaves them
        out."""
        h = self.header()
        if self.x1 not in (3, 8):
            return h[-1][1] + 4
        return h[-1][1] + 4 + sum(len(n) + 1 for n in self.names)

    def layer_offset(self, k):
        cells = self.columns * self.rows if self.columns > 0 and self.rows > 0 else 0
        return self.layers_offset + 4 * cells * k

    def bytes(self):
        h = dict((n, v) for n, _, v in self.header())
        out = fields(*[v for n, _, v in self.header() if n not in ("x3", "x4")])
        out += b"".join(n + b"\0" for n in self.names)
        if self.x1 not in (3, 8):
            out += fields(h["x3"], h["x4"])
        for layer in self.layers:
            for row in layer:
                out += fields(*row)
        out += fields(self.count)
        for o in self.objects:
            out += fields(*o)
        out += self.tail
        return out if self.cut is None else out[:self.cut]


def grid(columns, rows, cell):
    """A layer of rows x columns cells, cell(c, r) the value of each."""
    return [[cell(c, r) for c in range(columns)] for r in range(rows)]


def text_rule(raw):
    """The text of a name by the tools' rule: well-formed UTF-8 stays, but for "%", "|" and
    the control bytes 0x01-0x1F and 0x7F, which become %HH as every other byte does."""
    out = []
    i = 0
    while i < len(raw):
        b = raw[i]
        if b < 0x80:
            out.append("%%%02X" % b if b < 0x20 or b == 0x7F or chr(b) in "%|" else chr(b))
            i += 1
            continue
        for length in (2, 3, 4):
            try:
                out.append(raw[i:i + length].decode("utf-8"))
                i += length
                break
            except UnicodeDecodeError:
                continue
        else:
            out.append("%%%02X" % b)
            i += 1
    return "".join(out)


def run(command, cwd=None, statuses=(0,)):
    done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=120)
    assert done.returncode in statuses, (command, done.returncode, done.stderr[-2000:])
    return done


def dump_layers(dump, path):
    """ds1dump's layers of a file: {index: (offset, rows of values)}, values as the report
    prints them (a cell past the end of the file repeats the last one read)."""
    report = run([dump, path]).stdout.decode("latin-1").replace("\r\n", "\n")
    layers = {}
    for index, offset, block in re.findall(
            r"^layer (\d+) \(offset ([0-9A-F]+)\)\n((?: [0-9A-F ]+\n|\n)*?)\n", report, re.M):
        rows = [[signed(int(v, 16)) for v in line.split()] for line in block.splitlines()]
        layers[int(index)] = (int(offset, 16), rows)
    return layers


def read_png(data):
    """An 8-bit RGB PNG's (width, height, rows), each row bytes of R, G, B per pixel."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0), (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 3 * width
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prior[i]
            c = prior[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
            else:
                assert kind == 0, kind
        rows.append(bytes(line))
        prior = line
    return width, height, rows
