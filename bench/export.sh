#!/usr/bin/env bash
# Prints how fast ds1export tables the bench tree (about 20,000 .ds1 files, 1.7 GB in 2,000
# directories), beside ds1scan tabling the same tree, find reading every byte of its .ds1 files
# and a floor program reading only the bytes the table depends on (export_floor.c), commands
# taking turns with warm caches; then ds1export beside find reading every byte with cold
# caches, the page cache dropped before every run (where the machine lets it); wall-clock and
# CPU time side by side, and what --objects adds per object row beside writing the object
# table's bytes alone. Then ds1export's peak memory on the big tree, on a tree of directories
# of 10,000 entries each, and on a sparse file whose header promises billions of cells; a check
# of the table it wrote; and its system calls per file beside the floor's, where strace is there.
# See common.sh for the environment it reads (RUNS defaults to 10 here), and:
#   BENCH_ENTRIES  files of the tree of large directories (default 100,000: ten directories of
#                  10,000; 1000000 for a million files)
#   COLD_RUNS      rounds with cold caches (default 3); 0 leaves them out

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

RUNS=${RUNS:-10}
COLD_RUNS=${COLD_RUNS:-3}
ENTRIES=${BENCH_ENTRIES:-100000}
bench_scratch 2500
bench_build ds1export ds1scan

work=$BENCH_WORK
gen=$BENCH_SRC/gen_ds1.py
tree=$work/d
start=$work/c/start
mkdir -p "$tree" "$start"
python3 "$gen" tree "$tree" --files 20000 --dirs 2000 --depth 8 >"$work/tree.txt"
summary() { awk -F= -v k="$1" '$1 == k { print $2 }' "$work/tree.txt"; }
ds1_files=$(summary ds1_files)

# The table as ds1export writes it, untimed: checked below, and its size is the floor's.
mkdir -p "$work/check" "$work/out"
status=0
"$DS1EXPORT" -q -o "$work/check/files.csv" --objects "$work/check/objects.csv" "$tree" || status=1
table_bytes=$(stat -c %s "$work/check/files.csv")
objects_bytes=$(stat -c %s "$work/check/objects.csv")
object_rows=$(($(wc -l <"$work/check/objects.csv") - 1))
floor=$work/export_floor
cc -O2 -o "$floor" "$BENCH_SRC/export_floor.c"
# The peer of the object table: the floor over an empty tree writes as many bytes in the same
# blocks of 16 KiB, so that what ds1export adds per object row stands beside writing its bytes.
mkdir -p "$work/empty"

q_tree=$(printf %q "$tree")
q_start=$(printf %q "$start")
q_c=$(printf %q "$work/c")
q_scan=$(printf %q "$DS1SCAN")
q_export=$(printf %q "$DS1EXPORT")
q_floor=$(printf %q "$floor")
q_out=$(printf %q "$work/out")
cat_command="find $q_tree -iname '*.ds1' -exec cat {} + > /dev/null"
export_command="$q_export -q -o $q_out/files.csv $q_tree"
commands=(
    cat "$cat_command"
    scan "cd $q_start && DOS_DRIVE_D=$q_tree DOS_DRIVE_C=$q_c $q_scan 2>/dev/null"
    export "$export_command"
    objects "$q_export -q -o $q_out/files2.csv --objects $q_out/objects.csv $q_tree"
    floor "$q_floor $q_tree $q_out/floor.csv $table_bytes"
    write "$q_floor $(printf %q "$work/empty") $q_out/written.csv $objects_bytes"
)
prepare="rm -f $q_start/all_ds1.txt $q_out/*"
BENCH_PREPARE=$prepare bench_time "$RUNS" "$work/times" "${commands[@]}"
t=$work/times
BENCH_LABEL_WIDTH=48

echo "ds1export against find -exec cat, ds1scan and a floor on one tree, warm caches"
echo "  tree: $ds1_files .ds1 files in $(summary directories) directories, $(summary bytes) bytes"
echo "timing: $(bench_method "$RUNS")"
echo "ratios: median over the rounds of the ratio within a round, wall and CPU; the goals are on"
echo "  wall time"
echo
bench_row "find ... -exec cat {} + (every byte)" "$t/cat"
bench_row "ds1scan (the table of drive D)" "$t/scan"
bench_row "ds1export -o files.csv" "$t/export"
bench_row "ds1export -o files.csv --objects objects.csv" "$t/objects"
bench_row "floor: the table's bytes read (export_floor.c)" "$t/floor"
ratio_cat=$(bench_ratio "$t/export" "$t/cat")
bench_ratio_row "ds1export / every byte" "$t/export" "$t/cat" \
    "goal: at most 0.5   $(bench_verdict "$ratio_cat" '<=' 0.5)"
bench_ratio_row "ds1export / ds1scan" "$t/export" "$t/scan"
bench_ratio_row "ds1export with objects / every byte" "$t/objects" "$t/cat"
# Per object row: what --objects adds to a run, and the writing of the object table's bytes
# alone, each divided by the rows, round by round (the median of the rounds).
per_row=$(python3 - "$t" "$object_rows" <<'PY'
import statistics, sys
t, rows = sys.argv[1], int(sys.argv[2])
def times(name, cpu=""):
    return [float(l) for l in open("%s/%s%s" % (t, name, cpu))]
def ns(values):
    return statistics.median(values) * 1e9 / max(rows, 1)
out = []
for cpu in ("", ".cpu"):
    added = [o - e for o, e in zip(times("objects", cpu), times("export", cpu))]
    out += [ns(added), ns(times("write", cpu))]
print("%.0f %.0f %.0f %.0f" % tuple(out))
PY
)
read -r row_wall write_wall row_cpu write_cpu <<<"$per_row"
printf '  %-48s %9s ns wall %9s ns CPU   goal: at most 100 ns   %s\n' \
    "--objects, per object row ($object_rows rows)" "$row_wall" "$row_cpu" \
    "$(bench_verdict "$row_wall" '<=' 100)"
printf '  %-48s %9s ns wall %9s ns CPU\n' "peer: writing the same bytes ($objects_bytes)" \
    "$write_wall" "$write_cpu"
ratio_floor=$(bench_ratio "$t/export" "$t/floor")
bench_ratio_row "ds1export / floor" "$t/export" "$t/floor" \
    "goal: at most 1.3x   $(bench_verdict "$ratio_floor" '<=' 1.3)"

# Cold caches: every run reads the tree from the disk.
echo
if ((COLD_RUNS == 0)); then
    echo "cold caches: left out (COLD_RUNS=0)"
elif ! bench_can_drop_caches; then
    echo "cold caches: skipped, this machine does not let the page cache be dropped" \
        "(/proc/sys/vm/drop_caches)"
else
    BENCH_PREPARE=$prepare bench_time_cold "$COLD_RUNS" "$work/cold" \
        cat "$cat_command" export "$export_command"
    echo "ds1export against find -exec cat on the same tree, cold caches"
    echo "timing: $(BENCH_WARMUP=0 bench_method "$COLD_RUNS"); the page cache dropped before every run"
    echo
    bench_row "find ... -exec cat {} + (every byte)" "$work/cold/cat"
    bench_row "ds1export -o files.csv" "$work/cold/export"
    ratio_cold=$(bench_ratio "$work/cold/export" "$work/cold/cat")
    bench_ratio_row "ds1export / every byte, cold" "$work/cold/export" "$work/cold/cat" \
        "goal: at most 0.8   $(bench_verdict "$ratio_cold" '<=' 0.8)"
fi

# The table: a header and one row per .ds1 file, every row of 32 cells, all read, and every
# file accounted for by its header (the tree's files are made so).
python3 - "$work/check/files.csv" "$tree" <<'PY' || status=1
import csv, subprocess, sys
found = subprocess.run(["find", sys.argv[2], "-iname", "*.ds1", "-printf", "%P\n"],
                       capture_output=True, check=True).stdout.decode().splitlines()
rows = list(csv.reader(open(sys.argv[1], newline="", encoding="utf-8")))
header, rows = rows[0], rows[1:]
problems = []
if len(header) != 32 or any(len(r) != 32 for r in rows):
    problems.append("rows of other than 32 cells")
after = header.index("header_bytes_after")
if any(r[after] != "0" for r in rows):
    problems.append("rows of files that the header does not account for")
if sorted(r[1] for r in rows) != sorted(found):
    problems.append("the rows do not name the files that find lists")
if any(r[3] != "ok" for r in rows):
    problems.append("rows whose status is not ok")
print("\ncheck of the table: %d rows, one per file find lists: %s"
      % (len(rows), "as expected" if not problems else "NOT as expected: " + "; ".join(problems)))
sys.exit(1 if problems else 0)
PY

# Peak memory: the big tree; directories of 10,000 entries; a sparse file of 5 GiB whose
# header promises layers of 1 GiB.
wide=$work/wide
python3 - "$wide" "$ENTRIES" <<'PY'
import os, struct, sys
root, entries = sys.argv[1], int(sys.argv[2])
data = struct.pack("<10i", 7, 1, 1, 0, 0, 0, 0, 0, 1, 2)
for i in range(entries):
    folder = os.path.join(root, "dir%03d" % (i // 10000))
    if i % 10000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "map%05d.ds1" % (i % 10000)), "wb") as f:
        f.write(data)
PY
sparse=$work/sparse
mkdir -p "$sparse"
python3 "$gen" sparse "$sparse/BIG.DS1" --gib 5 --overrun >/dev/null
bench_peak_kib "$work/rss_big" "$DS1EXPORT" -q -o "$work/out/big.csv" "$tree" 2>/dev/null
wide_start=$EPOCHREALTIME
bench_peak_kib "$work/rss_wide" "$DS1EXPORT" -q -o "$work/out/wide.csv" "$wide" 2>/dev/null
wide_seconds=$(bench_calc "round($EPOCHREALTIME - $wide_start, 2)")
sparse_start=$EPOCHREALTIME
bench_peak_kib "$work/rss_sparse" "$DS1EXPORT" -q -o "$work/out/sparse.csv" "$sparse" 2>/dev/null
sparse_seconds=$(bench_calc "round($EPOCHREALTIME - $sparse_start, 3)")
rss_big=$(cat "$work/rss_big")
rss_wide=$(cat "$work/rss_wide")
rss_sparse=$(cat "$work/rss_sparse")
echo
echo "peak memory of ds1export (max RSS, /usr/bin/time -f %M)"
printf '  %-30s %-40s %-34s %s\n' "big tree" "$ENTRIES files, 10,000 per directory" \
    "one sparse file of 5 GiB" "goal"
printf '  %-30s %-40s %-34s %s\n' "$rss_big KiB" "$rss_wide KiB (in $wide_seconds s)" \
    "$rss_sparse KiB (in $sparse_seconds s)" \
    "within 3.5 MiB (3584 KiB)   $(bench_memory_verdict "$rss_big" "$rss_wide" "$rss_sparse")"
wide_rows=$(($(wc -l <"$work/out/wide.csv") - 1))
[[ $wide_rows == "$ENTRIES" ]] || { echo "  the table of large directories has $wide_rows rows"; status=1; }

# The system calls per file, ds1export's beside the floor's, where strace is there.
if command -v strace >/dev/null; then
    calls() { # NAME CMD...: the calls of a run of CMD, every call, one name a line, into calls.NAME
        strace -f -qq -o "$work/strace" "${@:2}" 2>/dev/null || true
        grep -oE '^[0-9]+ +[a-z_][a-z_0-9]*\(' "$work/strace" | awk '{ print $2 }' | tr -d '(' \
            >"$work/calls.$1"
        rm -f -- "$work/strace"
    }
    calls export "$DS1EXPORT" -q -o "$work/out/s.csv" "$tree"
    calls floor "$floor" "$tree" "$work/out/f.csv" "$table_bytes"
    echo
    python3 - "$ds1_files" "$work/calls.export" "$work/calls.floor" <<'PY'
import collections, sys
files = int(sys.argv[1])
export, floor = (collections.Counter(open(p).read().split()) for p in sys.argv[2:])
print("system calls per file (strace -f, every call)   %9s %9s" % ("ds1export", "floor"))
print("  %-44s %9.2f %9.2f" % ("all", sum(export.values()) / files, sum(floor.values()) / files))
for name, _ in (export + floor).most_common(6):
    print("  %-44s %9.2f %9.2f" % (name, export[name] / files, floor[name] / files))
PY
fi
exit $status
