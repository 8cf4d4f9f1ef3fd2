#!/usr/bin/env bash
# Prints how fast the Python module ds1tools reads and tables, beside a peer measured in the
# same run, wall-clock and CPU time (user + system) side by side:
#  - ds1tools.read() of a file of 2048 x 2048 cells in 8 layers and a layer of zeros (the 9
#    layers its header promises, 151 MB) into numpy, beside numpy.fromfile() of the same
#    bytes as int32, in one interpreter, the two taking turns (goal: at most 2x);
#  - ds1tools.export() over the bench tree (bench/gen_ds1.py tree: about 20,000 .ds1 files in
#    2,000 directories), every row taken, beside ds1export writing CSV of the same tree to
#    /dev/null, each a process of its own, taking turns (goal: at most 1.5x);
#  - and, as a check, that the two tables hold the same rows.
# See common.sh for the environment it reads (RUNS defaults to 7 here), and:
#   BENCH_FILES  .ds1 files of the tree (default 20000, in a tenth as many directories)
#   PYTHON       the interpreter the module is built for (default /usr/bin/python3)

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

RUNS=${RUNS:-7}
FILES=${BENCH_FILES:-20000}
PYTHON=${PYTHON:-/usr/bin/python3}
bench_scratch 2500
bench_build ds1export
echo "building the Python module in $BENCH_BUILD (release) ..." >&2
cmake -S "$BENCH_REPO" -B "$BENCH_BUILD" -DPython3_EXECUTABLE="$PYTHON" >/dev/null
cmake --build "$BENCH_BUILD" -j8 --target ds1tools_core >/dev/null
export PYTHONPATH=$BENCH_BUILD/python
"$PYTHON" -c 'import ds1tools' || { echo "error: the module does not import" >&2; exit 1; }

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
python3 "$gen" file "$work/big.ds1" --side 2048 --layers 8 >/dev/null
python3 "$gen" tree "$work/tree" --files "$FILES" --dirs $((FILES / 10)) --depth 8 \
    >"$work/tree.txt"

# Both parts timed by the same Python driver: rounds in which the commands take turns, wall
# and CPU time of each, and per round the ratio of the module's time to its peer's; medians
# over the rounds.
"$PYTHON" - "$work" "$RUNS" "$DS1EXPORT" <<'EOF'
import os, resource, statistics, subprocess, sys, time
import numpy
import ds1tools

work, runs, ds1export = sys.argv[1], int(sys.argv[2]), sys.argv[3]
big, tree = os.path.join(work, "big.ds1"), os.path.join(work, "tree")

def in_process(f):
    wall, cpu = time.perf_counter(), time.process_time()
    f()
    return time.perf_counter() - wall, time.process_time() - cpu

def child(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - wall
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def rounds(a, b):
    a(), b()  # warm-up round: caches filled, nothing counted
    times = {"a": [], "b": []}
    for _ in range(runs):
        times["a"].append(a())
        times["b"].append(b())
    return times

def report(title, name_a, name_b, times, goal):
    med = lambda xs: statistics.median(xs)
    wall_a, cpu_a = (med([t[i] for t in times["a"]]) for i in (0, 1))
    wall_b, cpu_b = (med([t[i] for t in times["b"]]) for i in (0, 1))
    ratio = med([a[0] / b[0] for a, b in zip(times["a"], times["b"])])
    cpu_ratio = med([a[1] / b[1] for a, b in zip(times["a"], times["b"]) if b[1] > 0]
                    or [float("nan")])
    print(title)
    print("  %-52s %9.3f s wall %9.3f s CPU" % (name_a, wall_a, cpu_a))
    print("  %-52s %9.3f s wall %9.3f s CPU" % (name_b, wall_b, cpu_b))
    print("  %-52s %9.2f   wall %9.2f   CPU   goal: at most %s   %s" % (
        "ratio (median of the rounds' ratios)", ratio, cpu_ratio, goal,
        "met" if ratio <= goal else "NOT met"))
    print()
    return ratio <= goal

print("timing: %d rounds after one warm-up round, the two commands of a round in turn; "
      "medians over the rounds; CPU is user + system (of the interpreter's threads for "
      "read(), of the child process and all it waited for for the tables)" % runs)
print("ratios: median over the rounds of the module's time / its peer's in the same round, wall "
      "and CPU; the goals are on wall time\n")
size = os.path.getsize(big)
ok = report("reading %d bytes (2048 x 2048 cells, 9 layers) into numpy, warm cache" % size,
            "ds1tools.read(path)", "numpy.fromfile(path, dtype='<i4')",
            rounds(lambda: in_process(lambda: ds1tools.read(big)),
                   lambda: in_process(lambda: numpy.fromfile(big, dtype="<i4"))), 2.0)
m = ds1tools.read(big)
assert m.layers.shape == (9, 2048, 2048)

take = "import sys, ds1tools\nfor row in ds1tools.export(sys.argv[1]): pass\n"
files = sum(1 for _ in ds1tools.export(tree))
ok &= report("tabling the bench tree (%d files), warm cache" % files,
             "ds1tools.export(tree), every row (a python process)",
             "ds1export -q tree > /dev/null (CSV)",
             rounds(lambda: child([sys.executable, "-c", take, tree]),
                    lambda: child([ds1export, "-q", tree])), 1.5)

# The check: the module's rows are ds1export's, row for row.
import json
out = subprocess.run([ds1export, "-q", "--format", "jsonl", tree], capture_output=True,
                     check=True).stdout.decode().splitlines()
same = [json.loads(line) for line in out] == list(ds1tools.export(tree))
print("check: the rows of export() are those of ds1export --format jsonl: %s"
      % ("as expected" if same else "NOT as expected"))
sys.exit(0 if same else 1)
EOF
