"""What the tests of the Python module share: the built tools, files built from bytes, and
the runs of the tools whose output the module must agree with."""
import json
import os
import struct
import subprocess
import sys

import pytest

SOURCE = os.environ["DS1_SOURCE"]
GEN = os.path.join(SOURCE, "bench", "gen_ds1.py")
EXAMPLES = os.path.join(SOURCE, "examples")


def tool(name):
    return os.environ[name.upper()]


def fields(*values):
    """Fields of 32 bits, least significant byte first; values wrap as the file stores them."""
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def name(text):
    return text + b"\0"


def run(*command):
    """A tool's standard output; a status above 1 (trouble, not a difference) fails the test."""
    done = subprocess.run(command, capture_output=True, timeout=120)
    assert done.returncode in (0, 1), (command, done.returncode, done.stderr[-2000:])
    return done.stdout


def export_rows(*paths, layers="auto"):
    """ds1export's rows as JSON Lines, read back as dicts."""
    out = run(tool("ds1export"), "-q", "--format", "jsonl", "--layers", layers, *paths)
    return [json.loads(line) for line in out.decode().splitlines()]


def diff_lines(a, b):
    """ds1diff's lines of a comparison, as dicts, after the line that names the files."""
    out = run(tool("ds1diff"), "--format", "jsonl", "--max", "0", a, b)
    return [json.loads(line) for line in out.decode().splitlines()][1:]


def generate(*arguments):
    subprocess.run([sys.executable, GEN, *arguments], check=True, capture_output=True,
                   timeout=120)


@pytest.fixture
def put(tmp_path):
    """put(bytes, name="f.ds1") writes a file of the test's own folder and returns its path."""
    def write(data, file_name="f.ds1"):
        path = tmp_path / file_name
        path.write_bytes(data)
        return str(path)
    return write


# The file of the README: x1 = 7, one name, two layers of 2 x 1 cells (the second of zeros,
# where the scan stops), one object. Its header promises 2 x3 + x2 + x4 + 1 = 4 layers.
WORKED = (fields(7, 1, 0, 0, 0, 1) + name(b"abc") + fields(1, 1) + fields(1, 2, 0, 0)
          + fields(1) + fields(1, 2, 3, 4, 5))
