"""What ships with the module: a docstring on every name, a stub that names them all, and an
installation that the host's Python finds."""
import ast
import os
import pydoc
import subprocess
import sys

import ds1tools

PUBLIC = ds1tools.__all__
MAP_NAMES = ["header", "names", "layers", "partial_layer", "objects", "trailing", "model",
             "offsets", "placements", "size", "path", "columns", "rows", "name_texts",
             "object_count", "write"]


def test_every_name_has_its_manual():
    assert ds1tools.__doc__
    for n in PUBLIC:
        value = getattr(ds1tools, n)
        if callable(value):
            assert value.__doc__, n
    for n in ("columns", "rows", "name_texts", "object_count", "write"):
        assert getattr(ds1tools.Map, n).__doc__, n
    manual = pydoc.render_doc(ds1tools.Map, renderer=pydoc.plaintext)
    for n in MAP_NAMES:
        assert n in manual, n


def test_the_stub_names_every_public_name():
    stub = os.path.join(os.path.dirname(ds1tools.__file__), "__init__.pyi")
    tree = ast.parse(open(stub).read())
    top = {getattr(node, "name", None) for node in tree.body} | {
        t.id for node in tree.body if isinstance(node, ast.AnnAssign) for t in [node.target]}
    assert set(PUBLIC) <= top
    (cls,) = [node for node in tree.body if getattr(node, "name", None) == "Map"]
    members = {getattr(n, "name", None) for n in cls.body} | {
        n.target.id for n in cls.body if isinstance(n, ast.AnnAssign)}
    assert set(MAP_NAMES) <= members


def test_installed_where_the_user_python_finds_it(tmp_path):
    # cmake --install --prefix ~/.local, with a home of the test's own: Python finds the
    # module as the user's, and runs it from there.
    base = tmp_path / "home" / ".local"
    subprocess.run(["cmake", "--install", os.environ["DS1_BUILD"], "--prefix", str(base),
                    "--component", "python"], check=True, capture_output=True, timeout=120)
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONUSERBASE"] = str(base)
    program = ("import ds1tools, sys; m = ds1tools.read(sys.argv[1]);"
               " print(ds1tools.__file__, m.layers.tolist())")
    out = subprocess.run([sys.executable, "-c", program,
                          os.path.join(os.environ["DS1_SOURCE"], "examples", "m.ds1")],
                         env=env, capture_output=True, check=True, timeout=60, cwd=tmp_path)
    where, layers = out.stdout.decode().split(" ", 1)
    assert where.startswith(str(base) + "/lib/")
    assert layers.strip() == "[[[1, 2]], [[0, 0]]]"
